#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "platform/Value.h"

namespace platform {

// A local notification the program asked to be shown later.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    Dictionary userInfo;
    // A sound file of the main bundle played as it shows; empty: silent.
    std::string soundName;
    // Shown this many seconds after it was added (0: at once), once.
    double triggerTimeInterval = 0;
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

// The desktop's notification service behind the centre: whether it shows
// notifications at all, and showing one. Called on the main queue, except
// the status, which is asked on a background queue.
class UserNotificationPresenter {
public:
    virtual ~UserNotificationPresenter() = default;
    virtual NotificationAuthorizationStatus authorizationStatus() = 0;
    // Answers false (with the reason) when the request could not be shown.
    virtual bool presentNotificationRequest(const NotificationRequest& request, KSError* error) = 0;
};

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
// the delegate that hears the user's responses. Without a presenter nothing
// is shown and the requests stay waiting (a record of what was asked); with
// one, each request is handed to it on the main queue once its trigger time
// has passed and then no longer waits. Any thread; the delegate is called
// on the caller's thread.
class UserNotificationCenter {
public:
    static UserNotificationCenter& current();

    // Not retained: a delegate that is gone is not asked.
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<UserNotificationCenterDelegate>& delegate);

    // The desktop's service (the window host installs one); null: none.
    std::shared_ptr<UserNotificationPresenter> presenter() const;
    void setPresenter(std::shared_ptr<UserNotificationPresenter> presenter);

    // A request of an identifier already waiting replaces it.
    void addNotificationRequest(const NotificationRequest& request);
    // The same; the completion runs on a background queue once the request
    // is waiting (not when it shows), with no error.
    using AddCompletion = std::function<void(const KSError& error)>;
    void addNotificationRequestWithCompletionHandler(const NotificationRequest& request,
                                                     AddCompletion completion);
    std::vector<NotificationRequest> pendingNotificationRequests() const;
    void removePendingNotificationRequestsWithIdentifiers(const std::vector<std::string>& ids);
    void removeAllPendingNotificationRequests();

    // Hands the user's response to the delegate; answers whether one took it.
    bool deliverNotificationResponse(const NotificationResponse& response,
                                     std::function<void()> completion = {});

    // ---- Permission ----
    // The desktop asks nobody. With a presenter the status is the
    // presenter's and a request is granted when it is authorised; without,
    // it is authorised from the start and a request is granted. As on a phone, both answers come on
    // a background queue, never on the caller's thread.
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
    void presentWhenDue(const NotificationRequest& request, uint64_t serial);

    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<NotificationRequest> pending_;
    std::shared_ptr<UserNotificationPresenter> presenter_;
    // Counts additions: a request replaced before it was due is not shown.
    uint64_t serial_ = 0;
    std::map<std::string, uint64_t> serialOfIdentifier_;
    NotificationAuthorizationStatus authorizationStatus_ =
        NotificationAuthorizationStatus::Authorized;
    bool grantAuthorizationRequests_ = true;
    std::vector<uint32_t> requestedAuthorizationOptions_;
};

} // namespace platform
