#pragma once

#include "platform/NotificationCenter.h"

// What an observer of the data-change notifications may handle; every
// handler is optional and does nothing unless overridden.
class TRDataNotificationObserver {
public:
    virtual ~TRDataNotificationObserver() = default;

    virtual void handleDidImportItemNotification(const platform::Notification&) {}
    virtual void handleDidEditItemNotification(const platform::Notification&) {}
    virtual void handleDidDeleteItemNotification(const platform::Notification&) {}
    virtual void handleDidEditItemByControlItemNotification(const platform::Notification&) {}
    virtual void handleWillRestoreAllDataNotification(const platform::Notification&) {}
    virtual void handleDidRestoreAllDataNotification(const platform::Notification&) {}
    virtual void handleDidEditIconsNotification(const platform::Notification&) {}
    virtual void handleDidDeleteIconsNotification(const platform::Notification&) {}
};
