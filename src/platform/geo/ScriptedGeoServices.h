#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geo/GeoServices.h"

namespace platform {

// Geo services for tests: each request is logged and answered by the
// test's script on a background thread, after the answer's delay unless a
// cancel comes first (then with GeoErrorGeocodeCanceled). A held answer
// waits for cancel or releaseHeldAnswers(). Every wait is bounded, so a
// forgotten request cannot hang a test.
class ScriptedGeoServices : public GeoServices,
                            public std::enable_shared_from_this<ScriptedGeoServices> {
public:
    struct GeocodeCall {
        bool reverse = false;
        std::string address;
        std::optional<CircularRegion> region;
        GeoCoordinate location;
    };
    struct GeocodeAnswer {
        std::vector<GeoPlacemark> placemarks;
        KSError error;
        double delaySeconds = 0;
        bool hold = false;
    };
    using GeocodeScript = std::function<GeocodeAnswer(const GeocodeCall& call)>;

    struct DirectionsAnswer {
        std::optional<DirectionsResponse> response;
        KSError error;
    };
    using DirectionsScript = std::function<DirectionsAnswer(const DirectionsRequest& request)>;

    // The longest any answer waits (a held one included).
    static constexpr double kLongestWait = 10;

    static std::shared_ptr<ScriptedGeoServices> create() {
        return std::shared_ptr<ScriptedGeoServices>(new ScriptedGeoServices);
    }

    void setGeocodeScript(GeocodeScript script);
    void setDirectionsScript(DirectionsScript script);
    std::vector<GeocodeCall> geocodeCalls() const;
    std::vector<DirectionsRequest> directionsRequests() const;
    int64_t cancelCount() const;
    // Lets held answers go now.
    void releaseHeldAnswers();

    std::shared_ptr<Geocoder> makeGeocoder() override;
    std::shared_ptr<Directions> makeDirections() override;

private:
    class ScriptedGeocoder;
    class ScriptedDirections;
    ScriptedGeoServices() = default;
    GeocodeAnswer answerOf(const GeocodeCall& call);
    DirectionsAnswer answerOf(const DirectionsRequest& request);
    // Waits the answer's delay (or while held, until a release after the
    // request's generation); false when cancelled first.
    bool waitForAnswer(const GeocodeAnswer& answer, const std::shared_ptr<bool>& cancelled,
                       int64_t generation);
    void noteCancel();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GeocodeScript geocodeScript_;
    DirectionsScript directionsScript_;
    std::vector<GeocodeCall> geocodeCalls_;
    std::vector<DirectionsRequest> directionsRequests_;
    int64_t cancelCount_ = 0;
    int64_t releaseGeneration_ = 0;
};

} // namespace platform
