/*
 * Keeps the last sufficiently accurate position, altitude and heading from a location source. The
 * class operations share one instance behind a mutex: start creates it, stop takes it away, and
 * the switching of the source is passed to the main thread. Reports from the source are filtered
 * into three fields, which the static readers return, or the "none" values when there is no
 * instance.
 */
#include "location/temp/TRTemporaryLocationManager.h"

#include <mutex>
#include <utility>

#include "location/source/TRGPSDLocationSource.h"
#include "platform/Dispatch.h"

namespace {

// The class lock and what it guards; never destroyed, so no order problem
// at exit.
struct TempLocationShared {
    std::mutex mutex;
    std::shared_ptr<TRTemporaryLocationManager> instance;
    TRTemporaryLocationManager::SourceMaker maker;
};

TempLocationShared& tempLocationShared() {
    static TempLocationShared* shared = new TempLocationShared();
    return *shared;
}

// Returns a copy of the pointer taken under the lock, so the instance outlives a stop on another
// thread for as long as the caller holds it.
std::shared_ptr<TRTemporaryLocationManager> tempLocationInstance() {
    auto& shared = tempLocationShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.instance;
}

bool tempLocationAllowed(const TRLocationSource& source) {
    auto status = source.authorizationStatus();
    return status == TRLocationAuthorizationAlways || status == TRLocationAuthorizationWhenInUse;
}

// The caller must hold the shared lock, since the maker is read here without taking it. The maker
// also runs under that lock, so it must not call the class operations: the mutex is not recursive
// and would deadlock.
std::shared_ptr<TRLocationSource> tempLocationMakeSource() {
    auto& shared = tempLocationShared();
    if (shared.maker)
        return shared.maker();
    return TRGPSDLocationSource::create("localhost", "2947");
}

// The source's switches (and the feed a real source opens behind them)
// belong on the main thread, while start and stop may come from any thread.
void tempLocationOnMain(platform::Task task) {
    if (platform::isMainThread())
        task();
    else
        platform::DispatchQueue::main()->async(std::move(task));
}

} // namespace

void TRTemporaryLocationManager::setLocationSourceMaker(SourceMaker maker) {
    auto& shared = tempLocationShared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Takes effect with the next instance; one that is already on keeps its source.
    shared.maker = std::move(maker);
}

void TRTemporaryLocationManager::startTempManagerForLocationHeading(bool location, bool heading) {
    std::shared_ptr<TRTemporaryLocationManager> instance;
    {
        auto& shared = tempLocationShared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The permission belongs to the program, so the source a new
        // instance would run on answers it.
        std::shared_ptr<TRLocationSource> source =
            shared.instance ? shared.instance->coreManager() : tempLocationMakeSource();
        // When permission is refused, a source made just for this question is dropped and no
        // instance is stored, so isOn stays false.
        if (!source || !tempLocationAllowed(*source))
            return;
        if (!shared.instance)
            shared.instance = std::make_shared<TRTemporaryLocationManager>(std::move(source));
        instance = shared.instance;
    }
    // Switched on the main thread, unless a stop released the instance
    // before that turn came.
    tempLocationOnMain([instance = std::move(instance), location, heading] {
        // After start, stop, start from another thread, the first task finds a newer instance and
        // does nothing. The captured pointer keeps the old instance alive, so its address cannot
        // be reused and the comparison is reliable.
        if (tempLocationInstance() == instance)
            instance->startLocationUpdateHeadingUpdate(location, heading);
    });
}

void TRTemporaryLocationManager::stopTempManager() {
    std::shared_ptr<TRTemporaryLocationManager> released;
    {
        auto& shared = tempLocationShared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Moving out leaves the shared pointer null, so isOn and the readers see the stop at once,
        // before the source itself is switched off.
        released = std::move(shared.instance);
    }
    if (!released)
        return;
    // Released outside the lock and on the main thread: its destructor
    // stops the updates.
    tempLocationOnMain([released = std::move(released)]() mutable { released.reset(); });
}

bool TRTemporaryLocationManager::isOn() {
    auto instance = tempLocationInstance();
    return instance && instance->coreManager();
}

TRLocationCoordinate TRTemporaryLocationManager::lastTempCoordinate() {
    auto instance = tempLocationInstance();
    return instance ? instance->lastCoordinate() : TRLocationCoordinateInvalid;
}

float TRTemporaryLocationManager::lastTempAltitude() {
    auto instance = tempLocationInstance();
    return instance ? instance->lastAltitude() : kNoAltitude;
}

double TRTemporaryLocationManager::lastTempTrueNorthHeading() {
    auto instance = tempLocationInstance();
    return instance ? instance->lastTrueNorthHeading() : kNoHeading;
}

TRTemporaryLocationManager::TRTemporaryLocationManager(
    std::shared_ptr<TRLocationSource> coreManager)
    : coreManager_(std::move(coreManager)) {}

TRTemporaryLocationManager::~TRTemporaryLocationManager() {
    if (!coreManager_)
        return;
    // The source may have other owners and outlive this object, so it is switched off and its
    // delegate cleared rather than merely released.
    coreManager_->stopUpdatingLocation();
    coreManager_->stopUpdatingHeading();
    coreManager_->setDelegate({});
    coreManager_.reset();
}

void TRTemporaryLocationManager::startLocationUpdateHeadingUpdate(bool location, bool heading) {
    if (!coreManager_)
        return;
    // Set here and not in the constructor, where weak_from_this would still be empty, and before
    // the switches so that the first report has a receiver.
    coreManager_->setDelegate(weak_from_this());
    // A flag that is false actively switches its kind off: a start with (true, false) after one
    // with (true, true) keeps location running and stops the heading.
    if (location && coreManager_->locationServicesEnabled())
        coreManager_->startUpdatingLocation();
    else
        coreManager_->stopUpdatingLocation();
    if (heading && coreManager_->headingAvailable())
        coreManager_->startUpdatingHeading();
    else
        coreManager_->stopUpdatingHeading();
}

void TRTemporaryLocationManager::locationSourceDidUpdateLocations(
    TRLocationSource&, const std::vector<TRLocationFix>& locations) {
    if (locations.empty())
        return;
    // Only the last fix of a batch counts; if it is too inaccurate, earlier ones are not tried and
    // the old values stay.
    const TRLocationFix& fix = locations.back();
    // A negative accuracy marks an invalid value. Position and altitude are judged apart:
    // accuracies of 20 and -1 update the coordinate and keep the previous altitude. Exactly 500
    // passes for the position but not for the altitude.
    if (fix.horizontalAccuracy >= 0 && fix.horizontalAccuracy <= 500)
        lastCoordinate_ = fix.coordinate;
    if (fix.verticalAccuracy >= 0 && fix.verticalAccuracy < 500)
        lastAltitude_ = static_cast<float>(fix.altitude);
}

void TRTemporaryLocationManager::locationSourceDidUpdateHeading(TRLocationSource&,
                                                                const TRLocationHeading& heading) {
    // The negated form also refuses a NaN accuracy.
    if (!(heading.headingAccuracy >= 0 && heading.headingAccuracy <= 30))
        return;
    // A negative true heading means it is unknown, so the magnetic one stands in: true -1 with
    // magnetic 87 stores 87.
    lastTrueNorthHeading_ = heading.trueHeading < 0 ? heading.magneticHeading : heading.trueHeading;
}

// Forgets old values so that a picture taken after a failure does not get a stale position. The
// instance stays on, and later reports fill the values again.
void TRTemporaryLocationManager::locationSourceDidFailWithError(TRLocationSource&, const KSError&) {
    resetValues();
}

void TRTemporaryLocationManager::resetValues() {
    lastCoordinate_ = TRLocationCoordinateInvalid;
    lastTrueNorthHeading_ = kNoHeading;
    lastAltitude_ = kNoAltitude;
}

// The registered object has no state of its own and forwards to the class operations, so it can be
// registered before any start and stays valid across stops.
void TRTemporaryLocationManagerLocating::registerForScreens() {
    TRSetSharedTemporaryLocating(std::make_shared<TRTemporaryLocationManagerLocating>());
}
