#include "platform/UserNotificationCenter.h"

#include <algorithm>
#include <utility>

#include "platform/Dispatch.h"

namespace platform {

UserNotificationCenter& UserNotificationCenter::current() {
    static auto* center = new UserNotificationCenter; // lives for the whole process
    return *center;
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserNotificationCenter::setDelegate(
    const std::shared_ptr<UserNotificationCenterDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void UserNotificationCenter::addNotificationRequest(const NotificationRequest& request) {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](const auto& r) { return r.identifier == request.identifier; });
    pending_.push_back(request);
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void UserNotificationCenter::removePendingNotificationRequestsWithIdentifiers(
    const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](const auto& r) {
        return std::find(ids.begin(), ids.end(), r.identifier) != ids.end();
    });
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    std::lock_guard lock(mutex_);
    pending_.clear();
}

bool UserNotificationCenter::deliverNotificationResponse(const NotificationResponse& response,
                                                         std::function<void()> completion) {
    auto d = delegate();
    if (!d)
        return false;
    d->userNotificationCenterDidReceiveNotificationResponseWithCompletionHandler(
        *this, response, std::move(completion));
    return true;
}

// ---- Permission ----

void UserNotificationCenter::getNotificationSettingsWithCompletionHandler(SettingsHandler handler) {
    if (!handler)
        return;
    NotificationAuthorizationStatus status;
    {
        std::lock_guard lock(mutex_);
        status = authorizationStatus_;
    }
    DispatchQueue::global()->async([handler = std::move(handler), status] { handler(status); });
}

void UserNotificationCenter::requestAuthorizationWithOptionsCompletionHandler(
    uint32_t options, AuthorizationHandler handler) {
    bool granted;
    {
        std::lock_guard lock(mutex_);
        requestedAuthorizationOptions_.push_back(options);
        if (authorizationStatus_ == NotificationAuthorizationStatus::NotDetermined)
            authorizationStatus_ = grantAuthorizationRequests_
                                       ? NotificationAuthorizationStatus::Authorized
                                       : NotificationAuthorizationStatus::Denied;
        granted = authorizationStatus_ == NotificationAuthorizationStatus::Authorized;
    }
    if (handler)
        DispatchQueue::global()->async(
            [handler = std::move(handler), granted] { handler(granted); });
}

void UserNotificationCenter::setAuthorizationStatusForTesting(
    NotificationAuthorizationStatus status, bool grantRequests) {
    std::lock_guard lock(mutex_);
    authorizationStatus_ = status;
    grantAuthorizationRequests_ = grantRequests;
}

std::vector<uint32_t> UserNotificationCenter::requestedAuthorizationOptionsForTesting() const {
    std::lock_guard lock(mutex_);
    return requestedAuthorizationOptions_;
}

void UserNotificationCenter::resetAuthorizationForTesting() {
    std::lock_guard lock(mutex_);
    authorizationStatus_ = NotificationAuthorizationStatus::Authorized;
    grantAuthorizationRequests_ = true;
    requestedAuthorizationOptions_.clear();
}

} // namespace platform
