/*
 * Holds the geo services in force and supplies a default whose requests all fail with a "not
 * available" error. An empty slot stands for the default, which currentGeoServices creates on
 * demand under the mutex. The free functions makeGeocoder and makeDirections fetch the current
 * services and let them build the object, so objects handed out earlier are unaffected by a later
 * switch.
 */
#include "platform/geo/GeoServices.h"

#include <mutex>

#include "platform/Dispatch.h"

namespace platform {

namespace {

KSError geoNotAvailableError(const char* domain, int64_t code) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        domain, code, "not available", "This system has no geocoding or directions service.");
}

// Linux has no geocoder: every request answers "not available" on a
// background thread, as a real service would answer.
class UnavailableGeocoder : public Geocoder {
public:
    void geocodeAddressStringInRegion(const std::string&, const std::optional<CircularRegion>&,
                                      GeocodeCompletion completion) override {
        answer(std::move(completion));
    }
    void reverseGeocodeLocation(GeoCoordinate, GeocodeCompletion completion) override {
        answer(std::move(completion));
    }
    // Nothing is ever in progress here; an answer already queued still arrives as "not available",
    // not as cancelled.
    void cancelGeocode() override {}

private:
    static void answer(GeocodeCompletion completion) {
        // Calling an empty std::function would throw on the queue's thread, so a request without a
        // completion ends here.
        if (!completion)
            return;
        // The block owns the completion and holds nothing of the geocoder, which may be gone
        // before the block runs.
        DispatchQueue::global()->async([completion = std::move(completion)] {
            completion({}, geoNotAvailableError(GeoErrorDomain, GeoErrorNotAvailable));
        });
    }
};

class UnavailableDirections : public Directions {
public:
    void calculateDirectionsWithCompletionHandler(const DirectionsRequest&,
                                                  DirectionsCompletion completion) override {
        if (!completion)
            return;
        DispatchQueue::global()->async([completion = std::move(completion)] {
            completion(std::nullopt,
                       geoNotAvailableError(DirectionsErrorDomain, DirectionsErrorNotAvailable));
        });
    }
};

class UnavailableGeoServices : public GeoServices {
public:
    std::shared_ptr<Geocoder> makeGeocoder() override {
        return std::make_shared<UnavailableGeocoder>();
    }
    std::shared_ptr<Directions> makeDirections() override {
        return std::make_shared<UnavailableDirections>();
    }
};

std::mutex& geoServicesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<GeoServices>& installedGeoServices() {
    static auto* services = new std::shared_ptr<GeoServices>;
    return *services;
}

} // namespace

std::shared_ptr<GeoServices> currentGeoServices() {
    std::lock_guard lock(geoServicesMutex());
    auto& installed = installedGeoServices();
    // Also reached after setGeoServicesForTesting was given null: the next caller builds a new
    // default.
    if (!installed)
        installed = std::make_shared<UnavailableGeoServices>();
    return installed;
}

void setGeoServicesForTesting(std::shared_ptr<GeoServices> services) {
    std::lock_guard lock(geoServicesMutex());
    installedGeoServices() = std::move(services);
}

std::shared_ptr<Geocoder> makeGeocoder() {
    // The mutex is already released when the factory method runs, so an installed service may call
    // currentGeoServices itself without a deadlock.
    return currentGeoServices()->makeGeocoder();
}

std::shared_ptr<Directions> makeDirections() {
    return currentGeoServices()->makeDirections();
}

} // namespace platform
