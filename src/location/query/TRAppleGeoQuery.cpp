/*
 * Answers place searches, reverse geocoding and directions through the platform's services and
 * turns their answers into placemarks and routes. The geocoder now running sits in a slot guarded
 * by its own mutex, which the query shares with the callbacks and with workers that look up text
 * ends off the caller's thread; cancel empties that slot. Directions first turn the two ends into
 * map items, waiting for a geocoding where an end is text, and then ask for routes. The last
 * function uses such a query to find the address of a placemark.
 */
#include "location/query/TRAppleGeoQuery.h"

#include <chrono>
#include <condition_variable>
#include <limits>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/URLSession.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/query/TRPlacemarkPlaceDetails.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// A cancelled request can be reported by the URL loading or by the geocoder, each with its own
// domain. The code is compared only within its domain, since the same number can mean something
// else in another.
bool appleErrorIsCancel(const KSError& error) {
    return (error.domain() == net::URLErrorDomain && error.code() == net::URLErrorCancelled) ||
           (error.domain() == platform::GeoErrorDomain &&
            error.code() == platform::GeoErrorGeocodeCanceled);
}

bool appleErrorIsNothingFound(const KSError& error) {
    return error.domain() == platform::GeoErrorDomain &&
           error.code() == platform::GeoErrorGeocodeFoundNoResult;
}

// The answer of a geocoding as the handler gets it.
void appleAnswerGeocoding(const std::vector<platform::GeoPlacemark>& placemarks,
                          const KSError& error, bool coordinateOnly,
                          const TRGeoQueryPlacemarksCompletion& handler) {
    if (error) {
        if (appleErrorIsCancel(error)) {
            handler(std::nullopt, TRGeoQueryStatusCanceled, KSError());
        } else if (appleErrorIsNothingFound(error)) {
            handler(std::nullopt, TRGeoQueryStatusSuccess, KSError());
        } else {
            // A failure of the service (no network, no service at all) is
            // not an answer of "nothing here".
            KSLogError("Query Error: %@", error);
            handler(std::nullopt, TRGeoQueryStatusCommonError, error);
        }
        return;
    }
    // An empty list is answered like a search that found nothing, so a handler that does get a
    // list finds at least one place in it.
    if (placemarks.empty()) {
        handler(std::nullopt, TRGeoQueryStatusSuccess, KSError());
        return;
    }
    TRGeoQueryPlacemarks places;
    for (const auto& placemark : placemarks) {
        TRLocationCoordinate at{placemark.location.latitude, placemark.location.longitude};
        // The numbers are kept as the service gave them and are only labelled: GCJ-02 for a place
        // in mainland China, the real type elsewhere.
        TRCoordinateType type = TRCoordinateIsInMainlandChina(TRCoordinateTypeReal, at)
                                    ? TRCoordinateTypeGCJ02
                                    : TRCoordinateTypeReal;
        auto place = std::make_shared<TRUserPlacemark>(at, type, TRAnnotationTypeSearchResult);
        if (!coordinateOnly)
            TRUserPlacemarkGeo::setPropertiesWithCLPlacemark(*place, &placemark);
        places.push_back(std::move(place));
    }
    handler(std::move(places), TRGeoQueryStatusSuccess, KSError());
}

// What a text location's geocoding leaves for the thread waiting for it;
// both hold it, so a late answer lands here unread.
struct AppleGeocodeResult {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    TRCoordinate2D coordinate = TRCoordinate2DInvalid;
};

// The reverse of the switch that starts a directions request; a transport type without a travel
// mode of ours gives TRGeoQueryTravelModeNone.
uint32_t appleTravelModeOf(platform::DirectionsTransportType type) {
    switch (type) {
    case platform::DirectionsTransportType::Automobile:
        return TRGeoQueryTravelModeDriving;
    case platform::DirectionsTransportType::Walking:
        return TRGeoQueryTravelModeWalking;
    case platform::DirectionsTransportType::Transit:
        return TRGeoQueryTravelModeTransit;
    default:
        return TRGeoQueryTravelModeNone;
    }
}

// Converting NaN or a value beyond the range of int32_t is undefined in C++, so these are settled
// first: NaN gives 0, 3e9 gives 2147483647. Other values lose their fraction, so 12.9 becomes 12.
int32_t appleWholeMeters(double meters) {
    if (!(meters == meters))
        return 0;
    if (meters >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (meters <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(meters);
}

} // namespace

TRAppleGeoQuery::TRAppleGeoQuery(double geocodeWait) : geocodeWait_(geocodeWait) {}

// Makes a worker on the slot of another query, so that a cancel there reaches the worker's
// geocoding. ownsSlot_ is false because the end of the worker must not cancel what the query has
// running.
TRAppleGeoQuery::TRAppleGeoQuery(std::shared_ptr<GeocoderSlot> slot, double geocodeWait)
    : slot_(std::move(slot)), geocodeWait_(geocodeWait), ownsSlot_(false) {}

// The owner's end cancels its geocoding, so a caller has to keep the query alive until the answer
// has come.
TRAppleGeoQuery::~TRAppleGeoQuery() {
    if (ownsSlot_)
        cancel();
}

std::shared_ptr<platform::Geocoder> TRAppleGeoQuery::currentGeoCoder() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->geocoder;
}

void TRAppleGeoQuery::setCurrentGeoCoder(std::shared_ptr<platform::Geocoder> geocoder) {
    std::lock_guard lock(slot_->mutex);
    slot_->geocoder = std::move(geocoder);
}

// Clears the slot only when it still holds the geocoder that has answered. If a newer request has
// put its own there meanwhile, that one stays and can still be cancelled.
void TRAppleGeoQuery::clearGeocoder(GeocoderSlot& slot, const platform::Geocoder* geocoder) {
    std::lock_guard lock(slot.mutex);
    if (slot.geocoder.get() == geocoder)
        slot.geocoder = nullptr;
}

void TRAppleGeoQuery::cancel() {
    std::shared_ptr<platform::Geocoder> geocoder;
    {
        // The geocoder is taken out under the lock but cancelled after it. If cancelGeocode ran
        // the callback at once, clearGeocoder would lock the same mutex again, which a std::mutex
        // does not allow on one thread.
        std::lock_guard lock(slot_->mutex);
        geocoder = std::move(slot_->geocoder);
        slot_->geocoder = nullptr;
    }
    if (geocoder)
        geocoder->cancelGeocode();
}

bool TRAppleGeoQuery::isSupportedTypeKeywords(const std::string& keywords) {
    (void)keywords;
    return false;
}

// ---- Places ----

void TRAppleGeoQuery::geocodeAddressStringRegionMaxCountCompletionHandler(
    const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
    int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) {
    (void)maxCount;
    const TRCoordinateRegion& r = region.region;
    TRCoordinate2D centre = TRCoordinate2DInvalid;
    double radius = 0;
    // A region with no height or width, or with unusable corners, gives no circle: the radius
    // stays 0 and the search goes out without a region.
    bool usable = TRCoordinateRegionIsFinite(r) && TRCoordinateRegionIsWellFormed(r) &&
                  r.southwest.latitude != r.northeast.latitude &&
                  r.southwest.longitude != r.northeast.longitude;
    if (usable) {
        centre = {TRCoordinateRegionGetCenter(r), region.type};
        // Half the diagonal, so the circle around the centre reaches about to the corners: corners
        // 10 km apart give 5000 m.
        radius = TRMetersBetweenCoodinates(r.northeast, r.southwest) / 2;
    }
    _geocodeAddressStringCenterRadiusInMetersCoordinateOnlyCompletionHandler(
        address.value_or(std::string()), centre, radius, false, std::move(completionHandler));
}

void TRAppleGeoQuery::searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
    const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    _geocodeAddressStringCenterRadiusInMetersCoordinateOnlyCompletionHandler(
        keywords, coordinate, radiusInMeter, false, std::move(completionHandler));
}

void TRAppleGeoQuery::searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
    const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    _geocodeAddressStringCenterRadiusInMetersCoordinateOnlyCompletionHandler(
        text, coordinate, radiusInMeter, false, std::move(completionHandler));
}

void TRAppleGeoQuery::_geocodeAddressStringCenterRadiusInMetersCoordinateOnlyCompletionHandler(
    const std::string& address, const TRCoordinate2D& center, double radiusInMeters,
    bool coordinateOnly, TRGeoQueryPlacemarksCompletion completionHandler) {
    auto geocoder = platform::makeGeocoder();
    setCurrentGeoCoder(geocoder);
    std::optional<platform::CircularRegion> circle;
    if (radiusInMeters > 0 && TRLocationCoordinateIsValid(center.latlng))
        circle = platform::CircularRegion{
            {center.latlng.latitude, center.latlng.longitude}, radiusInMeters, "none"};
    // The callback holds the slot weakly and the geocoder as a bare pointer, used just for
    // comparing. It keeps neither alive, and an answer after the query's end may find no slot to
    // clear.
    std::weak_ptr<GeocoderSlot> slot = slot_;
    const platform::Geocoder* running = geocoder.get();
    geocoder->geocodeAddressStringInRegion(
        address, circle,
        [slot, running, coordinateOnly, handler = std::move(completionHandler)](
            std::vector<platform::GeoPlacemark> placemarks, const KSError& error) {
            if (auto held = slot.lock())
                clearGeocoder(*held, running);
            if (handler)
                appleAnswerGeocoding(placemarks, error, coordinateOnly, handler);
        });
}

void TRAppleGeoQuery::reverseGeocodeCoordinateCompletionHandler(
    const TRCoordinate2D& coordinate, TRGeoQueryPlacemarksCompletion completionHandler) {
    TRCoordinate2D made = TRCoordinate2DMake(coordinate.type, coordinate.latlng.latitude,
                                             coordinate.latlng.longitude);
    // Inside mainland China the setting picks the coordinate type sent to the service: GCJ-02 when
    // the app is used in China, the real type otherwise. A WGS-84 point in Beijing is thus shifted
    // in the first case and keeps its type in the second. Points elsewhere are not converted here.
    if (TRCoordinateIsInMainlandChina(made.type, made.latlng))
        made = TRCoordinate2DConvertToType(made, TRSettingsDAO::sharedDAO().isUsingInChina()
                                                     ? TRCoordinateTypeGCJ02
                                                     : TRCoordinateTypeReal);
    auto geocoder = platform::makeGeocoder();
    setCurrentGeoCoder(geocoder);
    std::weak_ptr<GeocoderSlot> slot = slot_;
    const platform::Geocoder* running = geocoder.get();
    geocoder->reverseGeocodeLocation(
        {made.latlng.latitude, made.latlng.longitude},
        [slot, running, handler = std::move(completionHandler)](
            std::vector<platform::GeoPlacemark> placemarks, const KSError& error) {
            if (auto held = slot.lock())
                clearGeocoder(*held, running);
            if (handler)
                appleAnswerGeocoding(placemarks, error, false, handler);
        });
}

// ---- Directions ----

void TRAppleGeoQuery::
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid, TRGeoQueryRoutesCompletion completionHandler) {
    if (locations.empty()) {
        if (completionHandler)
            completionHandler(std::nullopt, TRGeoQueryStatusInvalidRequest, KSError());
        return;
    }
    // Via points are not planned.
    std::vector<TRGeoQueryDirectionConditionRef> ends(
        locations.begin(), locations.begin() + std::min<size_t>(2, locations.size()));
    // A coordinate wins over a text when a location has both, so only an end with text alone needs
    // a geocoding.
    bool hasText = false;
    for (const auto& end : ends)
        hasText = hasText || (end && !end->hasCoordinateCondition() && end->hasTextCondition());
    if (!hasText) {
        _directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
            ends, travelMode, arrivalTime, departureTime, alternatives, avoid, completionHandler);
        return;
    }
    // The lookup blocks its thread, so it runs on a global queue. The closure keeps the worker
    // alive for its run, and the worker shares the slot, so cancelling the query also reaches the
    // lookup.
    auto worker = std::shared_ptr<TRAppleGeoQuery>(new TRAppleGeoQuery(slot_, geocodeWait_));
    platform::DispatchQueue::global()->async([worker, ends, travelMode, arrivalTime, departureTime,
                                              alternatives, avoid,
                                              handler = std::move(completionHandler)] {
        worker
            ->_directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                ends, travelMode, arrivalTime, departureTime, alternatives, avoid, handler);
    });
}

// Gives one map item for each location, in the same order, or nullopt when there are no locations,
// the slot was emptied or an answer took too long. It may block for a geocoding, so a call with
// text ends belongs off the main thread.
std::optional<std::vector<platform::MapItem>>
TRAppleGeoQuery::_mkMapItemForLocationsCenterRadiusInMeters(
    const std::vector<TRGeoQueryDirectionConditionRef>& locations, const TRCoordinate2D& center,
    double radiusInMeters) {
    if (locations.empty())
        return std::nullopt;
    {
        // Filled before the loop, so that an empty slot found inside it can be taken as a cancel.
        // A geocoder already there is used again.
        std::lock_guard lock(slot_->mutex);
        if (!slot_->geocoder)
            slot_->geocoder = platform::makeGeocoder();
    }
    std::optional<platform::CircularRegion> circle;
    if (radiusInMeters > 0 && TRLocationCoordinateIsValid(center.latlng))
        circle = platform::CircularRegion{
            {center.latlng.latitude, center.latlng.longitude}, radiusInMeters, "none"};
    std::vector<platform::MapItem> items;
    bool stopped = false;
    for (const auto& location : locations) {
        TRCoordinate2D coordinate = TRCoordinate2DInvalid;
        if (location && location->hasCoordinateCondition()) {
            coordinate = location->coordinateCondition();
        } else if (location && location->hasTextCondition()) {
            auto geocoder = currentGeoCoder();
            if (!geocoder) { // cancelled meanwhile
                stopped = true;
                break;
            }
            auto result = std::make_shared<AppleGeocodeResult>();
            std::string text = location->textCondition().value_or(std::string());
            platform::DispatchQueue::global()->async([geocoder, text, circle, result] {
                geocoder->geocodeAddressStringInRegion(
                    text, circle,
                    [result](std::vector<platform::GeoPlacemark> placemarks, const KSError&) {
                        TRCoordinate2D found = TRCoordinate2DInvalid;
                        // Only the first placemark counts. Without one, the invalid coordinate is
                        // passed on, and the waiting thread is woken all the same.
                        if (!placemarks.empty()) {
                            TRLocationCoordinate at{placemarks.front().location.latitude,
                                                    placemarks.front().location.longitude};
                            found = {at, TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, at)
                                             ? TRCoordinateTypeGCJ02
                                             : TRCoordinateTypeReal};
                        }
                        {
                            std::lock_guard lock(result->mutex);
                            result->coordinate = found;
                            result->finished = true;
                        }
                        result->done.notify_all();
                    });
            });
            std::unique_lock lock(result->mutex);
            // The wait applies to one location: with 10 seconds, two text ends can take about 20.
            // The predicate guards against wake-ups without an answer, and a negative wait is
            // raised to 0, which just looks whether the answer is there.
            if (!result->done.wait_for(lock,
                                       std::chrono::duration<double>(std::max(0.0, geocodeWait_)),
                                       [&result] { return result->finished; })) {
                stopped = true;
                break;
            }
            coordinate = result->coordinate;
        }
        if (coordinate.type != TRCoordinateTypeGCJ02 &&
            TRCoordinateIsInMainlandChina(coordinate.type, coordinate.latlng))
            coordinate = TRCoordinate2DConvertToType(coordinate, TRCoordinateTypeGCJ02);
        platform::MapItem item;
        item.coordinate = {coordinate.latlng.latitude, coordinate.latlng.longitude};
        items.push_back(std::move(item));
    }
    setCurrentGeoCoder(nullptr);
    if (stopped || items.size() != locations.size())
        return std::nullopt;
    return items;
}

void TRAppleGeoQuery::
    _directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        const TRGeoQueryRoutesCompletion& completionHandler) {
    (void)avoid;
    auto answerAtOnce = [&completionHandler](TRGeoQueryStatus status) {
        if (completionHandler)
            completionHandler(std::nullopt, status, KSError());
    };
    platform::DirectionsTransportType transport;
    switch (travelMode) {
    case TRGeoQueryTravelModeDriving:
        transport = platform::DirectionsTransportType::Automobile;
        break;
    case TRGeoQueryTravelModeWalking:
        transport = platform::DirectionsTransportType::Walking;
        break;
    case TRGeoQueryTravelModeTransit:
        transport = platform::DirectionsTransportType::Transit;
        break;
    default:
        return answerAtOnce(TRGeoQueryStatusTravelModeNotSupported);
    }
    auto items = _mkMapItemForLocationsCenterRadiusInMeters(locations, TRCoordinate2DInvalid, 0);
    // A single location ends up here too, as a request needs a source and a destination.
    if (!items || items->size() < 2)
        return answerAtOnce(TRGeoQueryStatusGeocodingFailed);
    platform::DirectionsRequest request;
    request.transportType = transport;
    request.source = (*items)[0];
    request.destination = (*items)[1];
    request.requestsAlternateRoutes = alternatives;
    // Times are passed on for transit alone, and 0 stands for a time not given.
    if (travelMode == TRGeoQueryTravelModeTransit) {
        if (departureTime != 0)
            request.departureDate = departureTime;
        if (arrivalTime != 0)
            request.arrivalDate = arrivalTime;
    }
    // The handler is copied into the closure, since the reference parameter may be gone when the
    // answer comes. Nothing of this object is captured, so a worker can end before the answer.
    platform::makeDirections()->calculateDirectionsWithCompletionHandler(
        request, [handler = completionHandler](std::optional<platform::DirectionsResponse> response,
                                               const KSError& error) {
            if (!handler)
                return;
            // No route between the ends, or an end the service cannot place, is an answer and goes
            // out as success without routes. Unlike in geocoding, the error is handed on, so the
            // handler can tell this case from a response with an empty list.
            if (error && error.domain() == platform::DirectionsErrorDomain &&
                (error.code() == platform::DirectionsErrorPlacemarkNotFound ||
                 error.code() == platform::DirectionsErrorDirectionsNotFound)) {
                handler(std::nullopt, TRGeoQueryStatusSuccess, error);
                return;
            }
            if (error || !response) {
                handler(std::nullopt, TRGeoQueryStatusCommonError, error);
                return;
            }
            if (response->routes.empty()) {
                handler(std::nullopt, TRGeoQueryStatusSuccess, KSError());
                return;
            }
            TRGeoQueryRoutes routes;
            for (const auto& platformRoute : response->routes) {
                // A route that cannot be built comes back as nullptr and is left out, so the list
                // handed on may be shorter than the response, or empty.
                if (auto route = routeOfPlatformRoute(platformRoute, response->destination.name))
                    routes.push_back(std::move(route));
            }
            handler(std::move(routes), TRGeoQueryStatusSuccess, KSError());
        });
}

// Builds our route from the platform's: the texts first, then one step for each polyline with
// points, and last an arrival at the end of the joined line. Without a step or a point to draw it
// gives nullptr.
std::shared_ptr<TRUserDirectionRoute>
TRAppleGeoQuery::routeOfPlatformRoute(const platform::Route& from,
                                      const std::optional<std::string>& destinationName) {
    if (from.steps.empty())
        return nullptr;
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle(from.name);
    route->setTravelMode(int32_t(appleTravelModeOf(from.transportType)));
    std::string subtitle;
    // The separator needs both parts: a distance and a time give "distance, time", while one alone
    // stands without a comma.
    if (from.distance > 0)
        subtitle += TRStringFromDistance(true, from.distance);
    if (from.distance > 0 && from.expectedTravelTime > 0)
        subtitle += ", ";
    if (from.expectedTravelTime > 0)
        subtitle += KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                        from.expectedTravelTime, 2, false)
                        .value_or(std::string());
    if (!subtitle.empty())
        route->setSubtitle(subtitle);
    if (!from.advisoryNotices.empty())
        route->setSummary(from.advisoryNotices.front());

    // Decided once, from the first step that has points, so that the whole line carries one
    // coordinate type even where the route crosses a border.
    std::optional<TRCoordinateType> type;
    for (const auto& step : from.steps) {
        if (step.polyline && !step.polyline->points.empty()) {
            type = TRGeoPolyline::isStartPointInMainlandChina(*step.polyline)
                       ? TRCoordinateTypeGCJ02
                       : TRCoordinateTypeReal;
            break;
        }
    }
    for (const auto& step : from.steps) {
        if (!step.polyline || !type)
            continue;
        auto line = TRGeoPolyline::coordinateListOfType(*step.polyline, *type);
        if (!line || line->count() == 0)
            continue;
        // Counts the steps already added rather than the platform's, so a skipped step leaves no
        // gap: with steps A, B and C and no line in B, A gets 0 and C gets 1. Index 0 also marks
        // the start.
        int32_t index = int32_t(route->steps().size());
        auto annotation = std::make_shared<TRMapDirectionStepAnnotation>(
            line->firstRecordCoordinate(), *type,
            index == 0 ? TRAnnotationTypeRouteStart : TRAnnotationTypeRouteStep);
        annotation->setNeedRotateWithMap(true);
        annotation->setSubtitle(step.instructions);
        annotation->setDistanceInMeters(appleWholeMeters(step.distance));
        annotation->setDurationInSeconds(0);
        annotation->setTravelMode(appleTravelModeOf(step.transportType));
        annotation->setVerhicleType(TRDirectionVerhicleTypeNone);
        annotation->setIndexInRoute(index);
        annotation->setIndexInLeg(index);
        route->addStepWithCoordinateList(annotation, line.get());
    }
    auto line = route->coordinateList();
    if (!line || line->count() == 0)
        return nullptr;
    auto arrival = std::make_shared<TRMapDirectionStepAnnotation>(
        line->lastRecordCoordinate(), line->recordCoordinateType(), TRAnnotationTypeRouteEnd);
    arrival->setNeedRotateWithMap(false);
    arrival->setTravelMode(TRGeoQueryTravelModeWalking);
    arrival->setVerhicleType(TRDirectionVerhicleTypeNone);
    arrival->setIndexInRoute(int32_t(route->steps().size()));
    arrival->setIndexInLeg(0);
    arrival->setTitle(destinationName);
    route->addEndStepWithEstimatedTotalTime(arrival, from.expectedTravelTime);
    return route;
}

// ---- Address of a placemark ----

void TRPlacemarkQueryAddress(
    const std::shared_ptr<TRUserPlacemark>& placemark,
    std::function<void(bool found, std::optional<std::string> address)> completion) {
    // The completion is not called for a missing placemark or for one whose address is already
    // being asked for; in the second case the request under way still answers its own caller.
    if (!placemark || placemark->isQueryingAddress())
        return;
    placemark->setIsQueryingAddress(true);
    auto query = std::make_shared<TRAppleGeoQuery>();
    // The callback holds the query through this box. Without it the query would end with this
    // function, and its destructor would cancel the geocoding just started.
    auto held = std::make_shared<std::shared_ptr<TRAppleGeoQuery>>(query);
    query->reverseGeocodeCoordinateCompletionHandler(
        placemark->recordCoordinate2D(),
        [placemark, held, completion = std::move(completion)](
            std::optional<TRGeoQueryPlacemarks> places, TRGeoQueryStatus, const KSError&) {
            // The placemark's flag and the completion are handled on the main queue. Emptying the
            // box there ends the query once its answer is in.
            platform::DispatchQueue::main()->async([placemark, held, completion, places] {
                *held = nullptr;
                std::shared_ptr<TRUserPlacemark> first =
                    places && !places->empty() ? places->front() : nullptr;
                std::optional<std::string> text;
                if (first) {
                    auto full = first->stringPropertyValueOfID(101);
                    // In photo mode the text is built from name and street, with property 101 as
                    // the fallback. Otherwise the first text that is not empty is taken, in the
                    // order subtitle, property 101, formatted address; the title comes last and is
                    // used even if empty.
                    if (placemark->isPhotoModeEnable()) {
                        text = first->formattedAddressFromPlaceDetailWithNameStateStreetZipCode(
                            true, false, true, false);
                        if (!text || text->empty())
                            text = full;
                    } else if (auto subtitle = first->subtitle(); subtitle && !subtitle->empty()) {
                        text = subtitle;
                    } else if (full && !full->empty()) {
                        text = full;
                    } else if (auto formatted =
                                   first->formattedAddressFromPlaceDetailWithNameStateStreetZipCode(
                                       true, true, true, false);
                               formatted && !formatted->empty()) {
                        text = formatted;
                    } else {
                        text = first->title();
                    }
                }
                // Cleared before the completion runs, so that the completion may start another
                // query for the same placemark.
                placemark->setIsQueryingAddress(false);
                // An answer without places gives found as false and no text. With a place found
                // the text can still be missing, so both have to be looked at.
                if (completion)
                    completion(first != nullptr, text);
            });
        });
}
