#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/net/URLSession.h"
#include "location/directions/TRGeoQuery.h"
#include "location/query/TRGeoQueryEndpoints.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "platform/Value.h"

class TRCoordinateList;

// The domain of the AutoNavi service's own errors.
inline constexpr const char* TRAutoNavQueryAPIErrorDomain = "AutoNavQueryAPIError";

// The error of an info code of the service: none for a missing, empty or
// non-integer code and for 10000; otherwise the code with the localised
// message and suggestion of the code's row.
KSError TRAutoNavErrorForInfoCode(const std::optional<std::string>& infoCode);

// The points of a line text "lng,lat;lng,lat;..." in GCJ-02 (type 1), 2D,
// geometry type 2. Nil for no text, no point, or a pair that does not read
// or is not a valid coordinate (the whole text is refused).
std::shared_ptr<TRCoordinateList>
TRAutoNavCoordinateListFromPolyline(const std::optional<std::string>& polyline);

// The back end over the AutoNavi REST JSON web service, the service of
// choice in mainland China: GET requests through one URL session per
// object, answers read as JSON through the typed readers (a member of
// another type counts as missing), places and routes in GCJ-02. A
// directions request first resolves text locations and, for transit, city
// codes with sub-requests of its own, each waited for at most
// `subRequestWait` seconds on a background queue.
class TRAutoNavGeoQuery : public TRGeoQuery {
public:
    // The program's own key of the service.
    static constexpr const char* kServiceKey = "7b4e2f90c6a85d13e9f07a24b6c85e39";
    // The most locations a directions request takes.
    static constexpr size_t kMaxLocationCount = 18;

    explicit TRAutoNavGeoQuery(double subRequestWait = TRGeoQueryDefaultSubRequestWait);
    ~TRAutoNavGeoQuery() override;

    // ---- Class operations ----
    static std::optional<std::string> queryTypesOfInputStringOnlyOneType(const std::string& text,
                                                                         bool onlyOneType);
    // Distance and duration texts joined by ", "; nil when both are 0.
    static std::optional<std::string> routeTitleOfDistanceDuration(double meters, double seconds);
    static TRDirectionVerhicleType _vehicleTypeOfName(const std::optional<std::string>& name);

    // ---- Answers of place requests ----
    static void readPlaceSearchAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                      const KSError& error,
                                      const TRGeoQueryPlacemarksCompletion& handler);
    static void readGeocodeAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                  const KSError& error, bool coordinateOnly,
                                  const TRGeoQueryPlacemarksCompletion& handler);
    // One place at the coordinate sent, filled from the answer.
    static void readReverseGeocodeAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                         const KSError& error, const TRCoordinate2D& sentCoordinate,
                                         const TRGeoQueryPlacemarksCompletion& handler);

    // ---- Route readers (they never fill the error) ----
    // Reads a directions answer and calls the handler once.
    static void readDirectionsAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                     const KSError& transportError, TRGeoQueryTravelMode travelMode,
                                     bool alternatives, int32_t version,
                                     const TRGeoQueryRoutesCompletion& handler);
    static int32_t _parseDrivingJSONRouteAddResultsToMaxCount(const platform::Dictionary* route,
                                                              TRGeoQueryRoutes& results,
                                                              int32_t maxCount, KSError* error);
    static int32_t _parseTransitJSONRouteAddResultsToMaxCount(const platform::Dictionary* route,
                                                              TRGeoQueryRoutes& results,
                                                              int32_t maxCount, KSError* error);
    static int32_t _parseWalkOrBikeJSONDataTravelModeAddResultsToMaxCountVersion(
        const platform::Dictionary* data, TRGeoQueryTravelMode travelMode,
        TRGeoQueryRoutes& results, int32_t maxCount, int32_t version, KSError* error);

    // ---- Session ----
    // Created on first use under a lock; empty never (a new one follows a
    // cancel).
    std::shared_ptr<net::URLSession> getSession();
    std::shared_ptr<net::URLSession> session() const;

    // ---- TRGeoQuery ----
    void cancel() override;
    void geocodeAddressStringRegionMaxCountCompletionHandler(
        const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
        int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) override;
    void reverseGeocodeCoordinateCompletionHandler(
        const TRCoordinate2D& coordinate,
        TRGeoQueryPlacemarksCompletion completionHandler) override;
    void
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        TRGeoQueryRoutesCompletion completionHandler) override;
    bool isSupportedTypeKeywords(const std::string& keywords) override;
    void searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
        const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) override;
    void searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
        const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) override;

    // ---- Steps ----
    void _searchPlaceForTextMaxCountLocationRadiusCompletionHandler(
        const std::string& text, int32_t maxCount, const TRCoordinate2D& location, double radius,
        TRGeoQueryPlacemarksCompletion completionHandler);
    void _geocodeAddressStringCoordinateOnlyCompletionHandler(
        const std::optional<std::string>& address, bool coordinateOnly,
        TRGeoQueryPlacemarksCompletion completionHandler);
    void
    _directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        const TRGeoQueryRoutesCompletion& completionHandler);
    // Blocks (sub-requests): call off the main thread.
    bool _syncGeocodeLocationsOutCoordinatesCoordinateType(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        std::vector<TRCoordinate2D>* outCoordinates, TRCoordinateType coordinateType);
    std::optional<platform::Dictionary>
    _queryAddressComponentsOfCoordinate(const TRCoordinate2D& coordinate);
    std::optional<std::string> _queryCityCodeOfCoordinate(const TRCoordinate2D& coordinate);

private:
    using AnswerHandler =
        std::function<void(std::shared_ptr<const platform::Bytes> data, const KSError& error)>;
    // Starts a GET of the path below the service's base; false (nothing
    // sent) when there is no session or no request.
    bool sendRequest(const std::string& pathAndQuery, AnswerHandler handler);
    // The same; a request not sent is answered at once with the common error.
    template <class Completion>
    void sendRequestOrFail(const std::string& pathAndQuery, const Completion& completionHandler,
                           AnswerHandler handler);

    // Shared with requests still running after this object has gone.
    struct SessionHolder {
        std::mutex mutex;
        std::shared_ptr<net::URLSession> session;
    };
    // A worker for a request that continues on a background queue: it
    // shares the session but does not end it when it goes.
    TRAutoNavGeoQuery(std::shared_ptr<SessionHolder> holder, double subRequestWait);

    std::shared_ptr<SessionHolder> holder_ = std::make_shared<SessionHolder>();
    double subRequestWait_;
    bool ownsSession_ = true;
};
