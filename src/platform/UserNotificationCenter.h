#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace platform {

// A local notification the program asked to be shown later.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    Dictionary userInfo;
};

// The user's answer to a shown notification.
struct NotificationResponse {
    NotificationRequest request;
    std::string actionIdentifier;
};

// Whether the program may show local notifications (arrival reminders).
enum class NotificationAuthorizationStatus : int32_t {
    NotDetermined = 0,
    Denied = 1,
    Authorized = 2,
};

// What a request for permission asks to use.
enum NotificationAuthorizationOption : uint32_t {
    NotificationAuthorizationOptionBadge = 1 << 0,
    NotificationAuthorizationOptionSound = 1 << 1,
    NotificationAuthorizationOptionAlert = 1 << 2,
};

class UserNotificationCenter;

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // The completion must run once the response is handled.
    virtual void userNotificationCenterDidReceiveNotificationResponseWithCompletionHandler(
        UserNotificationCenter& center, const NotificationResponse& response,
        std::function<void()> completion) {
        (void)center;
        (void)response;
        if (completion)
            completion();
    }
};

// The process's local notifications: the requests waiting to be shown and
// the delegate that hears the user's responses. Nothing is shown on this
// desktop; the requests are kept so the program can manage them. Any
// thread; the delegate is called on the caller's thread.
class UserNotificationCenter {
public:
    static UserNotificationCenter& current();

    // Not retained: a delegate that is gone is not asked.
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate);

    // A request of an identifier already waiting replaces it.
    void addNotificationRequest(const NotificationRequest& request);
    std::vector<NotificationRequest> pendingNotificationRequests() const;
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& ids);
    void removeAllPendingNotificationRequests();

    // Hands the user's response to the delegate; answers whether one took it.
    bool deliverNotificationResponse(const NotificationResponse& response,
                                     std::function<void()> completion = {});

    // ---- Permission ----
    // The desktop asks nobody: the status is authorised from the start and
    // a request is granted. As on a phone, both answers come on a
    // background queue, never on the caller's thread.
    using SettingsHandler = std::function<void(NotificationAuthorizationStatus status)>;
    using AuthorizationHandler = std::function<void(bool granted)>;
    void getNotificationSettingsWithCompletionHandler(SettingsHandler handler);
    // While not determined a request decides the status; afterwards it
    // answers the decision without asking again.
    void requestAuthorizationWithOptionsCompletionHandler(uint32_t options,
                                                          AuthorizationHandler handler);
    // The status the next answers start from and how an undecided request
    // is answered; the options of every request so far.
    void setAuthorizationStatusForTesting(NotificationAuthorizationStatus status,
                                          bool grantRequests = true);
    std::vector<uint32_t> requestedAuthorizationOptionsForTesting() const;
    void resetAuthorizationForTesting();

private:
    UserNotificationCenter() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<NotificationRequest> pending_;
    NotificationAuthorizationStatus authorizationStatus_ =
        NotificationAuthorizationStatus::Authorized;
    bool grantAuthorizationRequests_ = true;
    std::vector<uint32_t> requestedAuthorizationOptions_;
};

} // namespace platform
