/*
 * Carries reports from any thread to the main queue and decides there, not at the time of the
 * report, whether the delegate hears them. A report call queues a task with a weak pointer to the
 * source; the matching deliver method then checks the switches, stores the last fix or heading and
 * calls the delegate. A fix still queued when updates stop is therefore dropped. The mutex guards
 * the delegate and the last values, the switches are atomics, and the delegate is called with the
 * mutex released.
 */
#include "location/source/TRLocationSource.h"

#include <utility>

#include "platform/Dispatch.h"

namespace {

bool locationSourceAuthorized(int32_t status) {
    return status == TRLocationAuthorizationAlways || status == TRLocationAuthorizationWhenInUse;
}

bool locationSourceRefused(int32_t status) {
    return status == TRLocationAuthorizationRestricted || status == TRLocationAuthorizationDenied;
}

// Runs the member on the main queue while the source lives.
template <typename Member>
void locationSourceOnMain(const std::weak_ptr<TRLocationSource>& source, Member member) {
    // The task holds a weak pointer, so a queued report does not keep the source alive; the strong
    // pointer keeps it alive while the member runs.
    platform::DispatchQueue::main()->async([source, member = std::move(member)] {
        if (auto strong = source.lock())
            member(*strong);
    });
}

} // namespace

std::shared_ptr<TRLocationSourceDelegate> TRLocationSource::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void TRLocationSource::setDelegate(std::weak_ptr<TRLocationSourceDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

TRLocationAuthorizationStatus TRLocationSource::authorizationStatus() const {
    return TRLocationAuthorizationStatus(m_authorization.load());
}

void TRLocationSource::setAuthorizationStatus(TRLocationAuthorizationStatus status) {
    int32_t old = m_authorization.exchange(status);
    if (old == status)
        return;
    // Taken when the status changes; deliverError looks at the switches again when the task runs.
    // Going from status 4 to 2 during updates tells the delegate the new status first and then
    // error 1.
    bool revoked = locationSourceRefused(status) && m_updatingLocation.load();
    locationSourceOnMain(weak_from_this(), [status, revoked](TRLocationSource& source) {
        source.deliverAuthorizationStatus(status);
        if (revoked)
            source.deliverError(TRLocationErrorDenied);
    });
}

void TRLocationSource::requestWhenInUseAuthorization() {
    if (m_authorization.load() == TRLocationAuthorizationNotDetermined)
        setAuthorizationStatus(authorizationRequestAnswer());
}

TRLocationAuthorizationStatus TRLocationSource::authorizationRequestAnswer() const {
    return TRLocationAuthorizationStatus(m_requestAnswer.load());
}

void TRLocationSource::setAuthorizationRequestAnswer(TRLocationAuthorizationStatus status) {
    m_requestAnswer.store(status);
}

void TRLocationSource::startUpdatingLocation() {
    // The exchange makes the hook run just on the step from off to on, so a second start does not
    // open the feed again. The refusal check below runs on both calls.
    bool wasOn = m_updatingLocation.exchange(true);
    if (!wasOn)
        didStartUpdatingLocation();
    // The switch stays on after a refusal: deliverError needs it to let the error through, and
    // fixes begin to pass without another start once the status and services allow them.
    if (locationSourceRefused(m_authorization.load()) || !m_servicesEnabled.load())
        reportErrorCode(TRLocationErrorDenied);
}

void TRLocationSource::stopUpdatingLocation() {
    if (m_updatingLocation.exchange(false))
        didStopUpdatingLocation();
}

void TRLocationSource::startUpdatingHeading() {
    if (!m_updatingHeading.exchange(true))
        didStartUpdatingHeading();
}

void TRLocationSource::stopUpdatingHeading() {
    if (m_updatingHeading.exchange(false))
        didStopUpdatingHeading();
}

std::optional<TRLocationFix> TRLocationSource::location() const {
    std::lock_guard lock(m_mutex);
    return m_lastLocation;
}

std::optional<TRLocationHeading> TRLocationSource::heading() const {
    std::lock_guard lock(m_mutex);
    return m_lastHeading;
}

void TRLocationSource::reportLocations(std::vector<TRLocationFix> locations) {
    // deliverLocations takes the last element, which an empty vector does not have.
    if (locations.empty())
        return;
    locationSourceOnMain(weak_from_this(),
                         [locations = std::move(locations)](TRLocationSource& source) {
                             source.deliverLocations(locations);
                         });
}

void TRLocationSource::reportHeading(TRLocationHeading heading) {
    locationSourceOnMain(weak_from_this(),
                         [heading](TRLocationSource& source) { source.deliverHeading(heading); });
}

void TRLocationSource::reportErrorCode(TRLocationErrorCode code) {
    locationSourceOnMain(weak_from_this(),
                         [code](TRLocationSource& source) { source.deliverError(code); });
}

void TRLocationSource::reportFinished() {
    // No switch is checked here, so the end is told even after updates were stopped.
    locationSourceOnMain(weak_from_this(), [](TRLocationSource& source) {
        if (auto target = source.delegate())
            target->locationSourceDidFinish(source);
    });
}

bool TRLocationSource::mayDeliverLocations() const {
    return m_updatingLocation.load() && locationSourceAuthorized(m_authorization.load()) &&
           m_servicesEnabled.load();
}

void TRLocationSource::deliverLocations(const std::vector<TRLocationFix>& locations) {
    // A fix dropped here does not reach m_lastLocation either, so location() keeps the last one
    // let through.
    if (!mayDeliverLocations())
        return;
    std::shared_ptr<TRLocationSourceDelegate> target;
    {
        // The value and the delegate are taken under one lock, which is released before the call:
        // a delegate that asks for location() would otherwise lock the same non-recursive mutex
        // twice.
        std::lock_guard lock(m_mutex);
        m_lastLocation = locations.back();
        target = m_delegate.lock();
    }
    if (target)
        target->locationSourceDidUpdateLocations(*this, locations);
}

void TRLocationSource::deliverHeading(const TRLocationHeading& heading) {
    if (!m_updatingHeading.load() || !m_headingAvailable.load())
        return;
    std::shared_ptr<TRLocationSourceDelegate> target;
    {
        std::lock_guard lock(m_mutex);
        m_lastHeading = heading;
        target = m_delegate.lock();
    }
    if (target)
        target->locationSourceDidUpdateHeading(*this, heading);
}

void TRLocationSource::deliverError(TRLocationErrorCode code) {
    // An error of the feed means nothing to an owner who stopped listening;
    // a refusal is told whenever location was asked for.
    if (!m_updatingLocation.load() && !m_updatingHeading.load())
        return;
    if (auto target = delegate())
        target->locationSourceDidFailWithError(*this, KSError(TRLocationErrorDomain, code));
}

void TRLocationSource::deliverAuthorizationStatus(TRLocationAuthorizationStatus status) {
    if (auto target = delegate())
        target->locationSourceDidChangeAuthorizationStatus(*this, status);
}
