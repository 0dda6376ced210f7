#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "location/directions/TRGeoQuery.h"
#include "location/query/TRGeoQueryEndpoints.h"
#include "platform/geo/GeoServices.h"

class TRUserPlacemark;

// The back end over the platform's own geocoder and directions service
// (src/platform/geo). Places come back as search results filled with the
// placemarks' details, routes with one step per platform step that has a
// line. Linux has no such service: every request then ends with the
// service's "not available" error.
class TRAppleGeoQuery : public TRGeoQuery {
public:
    // `geocodeWait`: how long a directions request waits for a text
    // location to be geocoded, in seconds.
    explicit TRAppleGeoQuery(double geocodeWait = TRGeoQueryDefaultSubRequestWait);
    // As cancel.
    ~TRAppleGeoQuery() override;

    // The geocoder of the running request; empty when none runs. Written
    // from the calling thread, background queues and completions alike, so
    // it sits under a lock.
    std::shared_ptr<platform::Geocoder> currentGeoCoder() const;
    void setCurrentGeoCoder(std::shared_ptr<platform::Geocoder> geocoder);

    // ---- TRGeoQuery ----
    // Cancels a running geocoding (not a running directions request).
    void cancel() override;
    void geocodeAddressStringRegionMaxCountCompletionHandler(
        const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
        int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) override;
    void reverseGeocodeCoordinateCompletionHandler(
        const TRCoordinate2D& coordinate,
        TRGeoQueryPlacemarksCompletion completionHandler) override;
    // An empty location list stands for no list (status 5); one location
    // cannot be planned (status 8).
    void
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        TRGeoQueryRoutesCompletion completionHandler) override;
    // No category search here: false for every text.
    bool isSupportedTypeKeywords(const std::string& keywords) override;
    void searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
        const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) override;
    void searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
        const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) override;

    // ---- Steps ----
    void _geocodeAddressStringCenterRadiusInMetersCoordinateOnlyCompletionHandler(
        const std::string& address, const TRCoordinate2D& center, double radiusInMeters,
        bool coordinateOnly, TRGeoQueryPlacemarksCompletion completionHandler);
    // Blocks while text locations are geocoded: call off the main thread
    // when there is one. Nil unless every location became an item.
    std::optional<std::vector<platform::MapItem>> _mkMapItemForLocationsCenterRadiusInMeters(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations, const TRCoordinate2D& center,
        double radiusInMeters);
    void
    _directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        const TRGeoQueryRoutesCompletion& completionHandler);

    // A platform route as a route of ours; null when none of its steps has
    // a line.
    static std::shared_ptr<TRUserDirectionRoute>
    routeOfPlatformRoute(const platform::Route& route,
                         const std::optional<std::string>& destinationName);

private:
    struct GeocoderSlot {
        mutable std::mutex mutex;
        std::shared_ptr<platform::Geocoder> geocoder;
    };
    TRAppleGeoQuery(std::shared_ptr<GeocoderSlot> slot, double geocodeWait);
    // Clears the slot when it still holds this geocoder.
    static void clearGeocoder(GeocoderSlot& slot, const platform::Geocoder* geocoder);

    std::shared_ptr<GeocoderSlot> slot_ = std::make_shared<GeocoderSlot>();
    double geocodeWait_;
    bool ownsSlot_ = true;
};

// Looks up the address of a placemark with the platform geocoder; the
// completion runs on the main queue with whether an address was found and
// its text. A placemark already being looked up is left alone (no
// completion).
void TRPlacemarkQueryAddress(
    const std::shared_ptr<TRUserPlacemark>& placemark,
    std::function<void(bool found, std::optional<std::string> address)> completion);
