#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/KSError.h"

class TRUserPlacemark;
class TRUserDirectionRoute;

// How the user travels; routes and steps store the same numbers.
using TRGeoQueryTravelMode = int32_t;
inline constexpr TRGeoQueryTravelMode TRGeoQueryTravelModeNone = 0;
inline constexpr TRGeoQueryTravelMode TRGeoQueryTravelModeDriving = 1;
inline constexpr TRGeoQueryTravelMode TRGeoQueryTravelModeWalking = 2;
inline constexpr TRGeoQueryTravelMode TRGeoQueryTravelModeBicycling = 3;
inline constexpr TRGeoQueryTravelMode TRGeoQueryTravelModeTransit = 4;

// What a route should keep away from (the setting "PK_SEARCH_ROUTE_AVOID").
using TRGeoQueryAvoid = int64_t;
inline constexpr TRGeoQueryAvoid TRGeoQueryAvoidNone = 0;
inline constexpr TRGeoQueryAvoid TRGeoQueryAvoidTolls = 1;
inline constexpr TRGeoQueryAvoid TRGeoQueryAvoidHighways = 2;
// Offered only where the back end knows the traffic.
inline constexpr TRGeoQueryAvoid TRGeoQueryAvoidBusyTraffic = 3;

// The second argument of every completion handler.
using TRGeoQueryStatus = int64_t;
// The service answered; the result list may be empty or nil (no result).
inline constexpr TRGeoQueryStatus TRGeoQueryStatusSuccess = 0;
inline constexpr TRGeoQueryStatus TRGeoQueryStatusCanceled = 1;
inline constexpr TRGeoQueryStatus TRGeoQueryStatusOverQueryLimit = 2;
inline constexpr TRGeoQueryStatus TRGeoQueryStatusRequestDenied = 3;
// The service needs the user's own API key and none is set.
inline constexpr TRGeoQueryStatus TRGeoQueryStatusNoAPIKey = 4;
// Fewer than two usable locations, an unknown travel mode, an empty text,
// or the service called the request invalid.
inline constexpr TRGeoQueryStatus TRGeoQueryStatusInvalidRequest = 5;
inline constexpr TRGeoQueryStatus TRGeoQueryStatusTravelModeNotSupported = 6;
inline constexpr TRGeoQueryStatus TRGeoQueryStatusWaypointsNotSupported = 7;
// A text location of a directions request found no coordinate.
inline constexpr TRGeoQueryStatus TRGeoQueryStatusGeocodingFailed = 8;
// The city codes a transit request needs were not found.
inline constexpr TRGeoQueryStatus TRGeoQueryStatusCityCodeFailed = 9;
// The service's own error; the error, when there is one, carries its code,
// a failure reason and a recovery suggestion.
inline constexpr TRGeoQueryStatus TRGeoQueryStatusServiceError = 10;
// No connection, an unreadable answer, an unknown service status, ...
inline constexpr TRGeoQueryStatus TRGeoQueryStatusCommonError = 11;

// The kind of a directions location.
using TRGeoQueryConditionType = int32_t;
inline constexpr TRGeoQueryConditionType TRGeoQueryConditionTypeNone = 0;
inline constexpr TRGeoQueryConditionType TRGeoQueryConditionTypeCoordinate = 1;
inline constexpr TRGeoQueryConditionType TRGeoQueryConditionTypeText = 2;

// One location of a directions request: a picked item (given as its
// recorded coordinate) or typed text. Built on the main thread and only read
// afterwards, by back ends on any thread.
class TRGeoQueryDirectionCondition {
public:
    // Type 0, no text, the unset coordinate (-180, -180, type 100).
    TRGeoQueryDirectionCondition() = default;

    // Type 1 with the coordinate and no text.
    static std::shared_ptr<TRGeoQueryDirectionCondition>
    conditionOfCoordinate(const TRCoordinate2D& coordinate);
    // Type 2 with the text trimmed of blanks and the unset coordinate.
    static std::shared_ptr<TRGeoQueryDirectionCondition>
    conditionOfText(const std::optional<std::string>& text);

    // Type 1 with a typed coordinate inside latitude +-90 and longitude +-180.
    bool hasCoordinateCondition() const;
    // Type 2 with a text that is not empty.
    bool hasTextCondition() const;
    // The coordinate of a type-1 condition (valid or not), else the unset one.
    TRCoordinate2D coordinateCondition() const;
    // The text of a type-2 condition, else nil.
    std::optional<std::string> textCondition() const;
    bool isValidForSearch() const { return hasCoordinateCondition() || hasTextCondition(); }

    TRGeoQueryConditionType type() const { return _type; }
    void setType(TRGeoQueryConditionType type) { _type = type; }
    const std::optional<std::string>& text() const { return _text; }
    void setText(std::optional<std::string> text) { _text = std::move(text); }
    const TRCoordinate2D& coordinate2D() const { return _coordinate2D; }
    void setCoordinate2D(const TRCoordinate2D& coordinate) { _coordinate2D = coordinate; }

private:
    TRGeoQueryConditionType _type = TRGeoQueryConditionTypeNone;
    std::optional<std::string> _text;
    TRCoordinate2D _coordinate2D = TRCoordinate2DInvalid;
};

using TRGeoQueryDirectionConditionRef = std::shared_ptr<const TRGeoQueryDirectionCondition>;
using TRGeoQueryPlacemarks = std::vector<std::shared_ptr<TRUserPlacemark>>;
using TRGeoQueryRoutes = std::vector<std::shared_ptr<TRUserDirectionRoute>>;

// Handlers get the results (nil or empty: none), the status and the error
// ("no error" when there is none). Places are new, unstored placemarks of
// annotation type 4; routes new, unstored routes, one per alternative.
using TRGeoQueryPlacemarksCompletion = std::function<void(
    std::optional<TRGeoQueryPlacemarks> placemarks, TRGeoQueryStatus status, const KSError& error)>;
using TRGeoQueryRoutesCompletion = std::function<void(
    std::optional<TRGeoQueryRoutes> routes, TRGeoQueryStatus status, const KSError& error)>;

// The one interface of every place search, geocoding and directions back
// end. What every back end keeps:
// 1. One request at a time per object; a new request replaces the reference
//    to the previous one.
// 2. An empty handler is allowed: the work is skipped or the result dropped.
// 3. Failures found before anything is sent (no API key, too few locations,
//    an unsupported mode) call the handler at once, on the calling thread,
//    before the operation returns, with nil results.
// 4. Answers of a service call the handler later on a background thread;
//    callers move to the main queue themselves.
// 5. Callers look at the status first; status 0 with nil or empty results
//    means no result. A back end may hand over what it had read when an
//    error came.
// 6. After cancel the handler may still run once, with status 1, or with 11
//    and the cancellation error; callers that cancel ignore it.
// No operation raises for bad input: it becomes a status (5, 6, 7, 8) or is
// dropped.
class TRGeoQuery {
public:
    virtual ~TRGeoQuery() = default;

    // Stops the running request of this back end.
    virtual void cancel() = 0;
    // The region biases the search (the visible map); the web-service back
    // ends ignore the maximum count.
    virtual void geocodeAddressStringRegionMaxCountCompletionHandler(
        const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
        int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) = 0;
    virtual void
    reverseGeocodeCoordinateCompletionHandler(const TRCoordinate2D& coordinate,
                                              TRGeoQueryPlacemarksCompletion completionHandler) = 0;
    // Locations in the order start, destination, via points. Times are
    // seconds since 1970; 0 or less means not given.
    virtual void
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid, TRGeoQueryRoutesCompletion completionHandler) = 0;
    // Whether the text names a place category of the back end, so that a
    // search can ask for the category instead of a keyword.
    virtual bool isSupportedTypeKeywords(const std::string& keywords) = 0;
    virtual void searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
        const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) = 0;
    virtual void searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
        const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) = 0;
};
