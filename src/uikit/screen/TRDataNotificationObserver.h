/*
 * Gives a screen empty handlers for the data-change notifications and one bit for each of them, so
 * that a subclass overrides what it needs and reports it in its mask.
 */
#pragma once

#include <cstdint>

#include "platform/NotificationCenter.h"

// The data-change handlers a screen may implement. A screen says which it
// implements (a mask of TRDataNotificationHandler bits); startObserve-
// DefaultNotifications subscribes it to exactly those.
enum TRDataNotificationHandler : uint32_t {
    // Each value is a single bit, so they combine with a bitwise or: import and delete give 1 + 4
    // = 5.
    TRHandlesDidImportItem = 1 << 0,
    TRHandlesDidEditItem = 1 << 1,
    TRHandlesDidDeleteItem = 1 << 2,
    TRHandlesDidEditItemByControlItem = 1 << 3,
    TRHandlesWillRestoreAllData = 1 << 4,
    TRHandlesDidRestoreAllData = 1 << 5,
    TRHandlesDidEditIcons = 1 << 6,
    TRHandlesDidDeleteIcons = 1 << 7,
};

class TRDataNotificationObserver {
public:
    virtual ~TRDataNotificationObserver() = default;
    // With 0 nothing is subscribed. An overridden handler is subscribed only when its bit is
    // returned here too; a bit without an override leads to an empty handler.
    virtual uint32_t implementedDataNotificationHandlers() const { return 0; }
    virtual void handleDidImportItemNotification(const platform::Notification& n) { (void)n; }
    virtual void handleDidEditItemNotification(const platform::Notification& n) { (void)n; }
    virtual void handleDidDeleteItemNotification(const platform::Notification& n) { (void)n; }
    virtual void handleDidEditItemByControlItemNotification(const platform::Notification& n) {
        (void)n;
    }
    virtual void handleWillRestoreAllDataNotification(const platform::Notification& n) { (void)n; }
    virtual void handleDidRestoreAllDataNotification(const platform::Notification& n) { (void)n; }
    virtual void handleDidEditIconsNotification(const platform::Notification& n) { (void)n; }
    virtual void handleDidDeleteIconsNotification(const platform::Notification& n) { (void)n; }
};
