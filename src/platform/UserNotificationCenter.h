#pragma once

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

private:
    UserNotificationCenter() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<NotificationRequest> pending_;
};

} // namespace platform
