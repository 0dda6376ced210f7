#include "platform/UserNotificationCenter.h"

#include <algorithm>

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

} // namespace platform
