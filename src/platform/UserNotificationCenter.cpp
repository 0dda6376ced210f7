/*
 * Holds the notifications waiting to be shown, hands them to the presenter when due, and passes
 * user responses and permission answers on. Adding a request records it under a new serial and, if
 * a presenter is installed, arms a delayed call on the main queue, where presentWhenDue shows it
 * only if that serial is still the current one. One mutex guards the state and is released before
 * a presenter, delegate or handler is called, so these may call back into the centre. Install the
 * presenter before adding requests: setting one later arms nothing for those already waiting.
 */
#include "platform/UserNotificationCenter.h"

#include <algorithm>
#include <utility>

#include "platform/Console.h"
#include "platform/Dispatch.h"

namespace platform {

UserNotificationCenter& UserNotificationCenter::current() {
    static auto* center = new UserNotificationCenter; // lives for the whole process
    return *center;
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    // Turns the weak reference into a strong one, so the delegate cannot vanish while the caller
    // uses it; null once it is gone.
    return delegate_.lock();
}

void UserNotificationCenter::setDelegate(
    const std::shared_ptr<UserNotificationCenterDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<UserNotificationPresenter> UserNotificationCenter::presenter() const {
    std::lock_guard lock(mutex_);
    return presenter_;
}

void UserNotificationCenter::setPresenter(std::shared_ptr<UserNotificationPresenter> presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

void UserNotificationCenter::addNotificationRequest(const NotificationRequest& request) {
    addNotificationRequestWithCompletionHandler(request, nullptr);
}

void UserNotificationCenter::addNotificationRequestWithCompletionHandler(
    const NotificationRequest& request, AddCompletion completion) {
    uint64_t serial;
    bool presents;
    {
        std::lock_guard lock(mutex_);
        // Erasing first keeps at most one waiting entry per identifier; a replacement moves to the
        // end of the list.
        std::erase_if(pending_, [&](const auto& r) { return r.identifier == request.identifier; });
        pending_.push_back(request);
        // An armed call cannot be withdrawn, so the serial outdates it: "a" added twice gets 1,
        // then 2; the first call finds 2 stored and does nothing, the second shows the request.
        serial = ++serial_;
        serialOfIdentifier_[request.identifier] = serial;
        presents = presenter_ != nullptr;
    }
    if (presents) {
        // A negative interval counts as due at once.
        double delay = std::max(0.0, request.triggerTimeInterval);
        // Capturing the bare this works because the only instance is the one current() creates and
        // never deletes.
        DispatchQueue::main()->after(delay,
                                     [this, request, serial] { presentWhenDue(request, serial); });
    }
    if (completion)
        DispatchQueue::global()->async([completion = std::move(completion)] { completion({}); });
}

void UserNotificationCenter::presentWhenDue(const NotificationRequest& request, uint64_t serial) {
    std::shared_ptr<UserNotificationPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        auto it = serialOfIdentifier_.find(request.identifier);
        // Replaced by a later one, or removed, before it was due.
        if (it == serialOfIdentifier_.end() || it->second != serial)
            return;
        // The serial and the waiting entry go together, before the presenter is asked, so a
        // request being shown is no longer listed.
        serialOfIdentifier_.erase(it);
        std::erase_if(pending_, [&](const auto& r) { return r.identifier == request.identifier; });
        // The presenter of this moment, not the one at adding; the copy keeps it alive if
        // setPresenter swaps it meanwhile.
        presenter = presenter_;
    }
    if (!presenter)
        return;
    // A failure is only logged; the request has already left the list and is not tried again.
    KSError error;
    if (!presenter->presentNotificationRequest(request, &error))
        consoleWriteLine("Cannot show the notification " + request.identifier + ": " +
                         error.localizedDescription());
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
    // Without its serial an armed call finds nothing and returns, which is what cancels it.
    // Unknown identifiers are ignored.
    for (const std::string& id : ids)
        serialOfIdentifier_.erase(id);
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    // serial_ keeps counting: were it reset, an old armed call could match a new request with the
    // same identifier.
    serialOfIdentifier_.clear();
}

bool UserNotificationCenter::deliverNotificationResponse(const NotificationResponse& response,
                                                         std::function<void()> completion) {
    // Held for the whole call. With no delegate the answer is false and the completion does not
    // run.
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
    std::shared_ptr<UserNotificationPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        // The stored status is only the answer for when there is no presenter.
        status = authorizationStatus_;
        presenter = presenter_;
    }
    // The presenter may ask the desktop, which takes a round trip.
    DispatchQueue::global()->async([handler = std::move(handler), status, presenter] {
        handler(presenter ? presenter->authorizationStatus() : status);
    });
}

void UserNotificationCenter::requestAuthorizationWithOptionsCompletionHandler(
    uint32_t options, AuthorizationHandler handler) {
    bool granted;
    std::shared_ptr<UserNotificationPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        // Recorded even without a handler; the options do not influence the decision.
        requestedAuthorizationOptions_.push_back(options);
        // Only the testing setter can bring about NotDetermined, as the status starts out
        // authorised. The first request settles it, and later ones read the result.
        if (authorizationStatus_ == NotificationAuthorizationStatus::NotDetermined)
            authorizationStatus_ = grantAuthorizationRequests_
                                       ? NotificationAuthorizationStatus::Authorized
                                       : NotificationAuthorizationStatus::Denied;
        granted = authorizationStatus_ == NotificationAuthorizationStatus::Authorized;
        presenter = presenter_;
    }
    if (!handler)
        return;
    // The desktop's service grants what it shows: nobody is asked.
    DispatchQueue::global()->async([handler = std::move(handler), granted, presenter] {
        handler(presenter ? presenter->authorizationStatus() ==
                                NotificationAuthorizationStatus::Authorized
                          : granted);
    });
}

void UserNotificationCenter::setAuthorizationStatusForTesting(
    NotificationAuthorizationStatus status, bool grantRequests) {
    // Leaves the recorded options alone; only resetAuthorizationForTesting clears them.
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
