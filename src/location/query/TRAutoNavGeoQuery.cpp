/*
 * Answers place searches, geocoding, reverse geocoding and directions through a web service that
 * replies in JSON. A public call checks its input, builds a path with the query and hands it to
 * sendRequest; the reply goes to a read...Answer function, which turns it into placemarks or
 * routes and calls the completion. Directions may first need coordinates for text locations or
 * city codes, which are fetched by sub-requests that block a background thread. Those run on
 * worker queries that share the session holder of the query that made them, so cancelling that
 * query reaches their requests too.
 */
#include "location/query/TRAutoNavGeoQuery.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "foundation/collections/KSDictionary.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringURL.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "location/query/TRAutoNavJSONReading.h"
#include "location/query/TRGeoQueryPlaceTypes.h"
#include "location/query/TRPlacemarkPlaceDetails.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"

using TRAutoNavJSON::AnswerKind;

namespace {

// What a sub-request leaves for the thread waiting for it. Both hold it, so
// an answer that comes after the wait has run out lands here, unread,
// instead of in storage that is gone.
template <typename T> struct AutoNavSubResult {
    std::mutex mutex;
    std::condition_variable done;
    // Guarded by the mutex together with the value; the value means something only once this is
    // true.
    bool finished = false;
    T value{};

    // The first value wins and a second call changes nothing. The lock is released before the
    // notification, so the woken thread does not run straight into a held mutex.
    void finish(T v) {
        {
            std::lock_guard lock(mutex);
            if (finished)
                return;
            value = std::move(v);
            finished = true;
        }
        done.notify_all();
    }
    // The value when it came within the wait.
    std::optional<T> waitFor(double seconds) {
        // The predicate covers both a value that arrived before the wait began and a spurious
        // wake-up. A negative wait counts as zero, which still picks up a value that is already
        // there.
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                           [this] { return finished; }))
            return std::nullopt;
        return value;
    }
};

// A search centre or reverse-geocoding point as the service takes it.
TRCoordinate2D autoNavSentCoordinate(const TRCoordinate2D& coordinate) {
    // A point that is not near China goes out in its own coordinate type, and the result carries
    // the type actually used, which the reverse geocoding relies on later.
    if (coordinate.type != TRCoordinateTypeGCJ02 &&
        TRCoordinateIsNearChina(coordinate.type, coordinate.latlng))
        return TRCoordinate2DConvertToType(coordinate, TRCoordinateTypeGCJ02);
    return coordinate;
}

std::string autoNavEncoded(std::string_view text) {
    return KSString::urlQueryValueStringByAddingPercentEncoding(text);
}

void autoNavLogServiceError(const platform::Dictionary& answer) {
    KSLogError("Search Error : %@", KSDictionary::textValueForKey(answer, "info"));
}

// A service error as the place requests hand it over: a nil list with the
// error object, an empty list without one.
void autoNavAnswerServiceError(const platform::Dictionary& answer,
                               const TRGeoQueryPlacemarksCompletion& handler) {
    // With infocode "10003" the handler gets a nil list and an error; with a missing infocode, or
    // "10000" beside a failed status, it gets an empty list. The status is the service error in
    // both cases.
    KSError error = TRAutoNavErrorForInfoCode(KSDictionary::textValueForKey(answer, "infocode"));
    autoNavLogServiceError(answer);
    if (error)
        handler(std::nullopt, TRGeoQueryStatusServiceError, error);
    else
        handler(TRGeoQueryPlacemarks(), TRGeoQueryStatusServiceError, KSError());
}

// The common failures of an answer to a place request; true when the
// handler has been answered.
bool autoNavAnsweredFailure(const TRAutoNavJSON::Answer& answer,
                            const TRGeoQueryPlacemarksCompletion& handler) {
    // A caller must stop when this returns true, or the handler would run twice. The object is
    // read only after the switch has ruled out the two kinds without one. A failed request passes
    // its own error on with a nil list, while a reply that is no JSON object gives an empty list
    // and no error.
    switch (answer.kind) {
    case AnswerKind::Failed:
        handler(std::nullopt, TRGeoQueryStatusCommonError, answer.error);
        return true;
    case AnswerKind::NotObject:
        handler(TRGeoQueryPlacemarks(), TRGeoQueryStatusCommonError, KSError());
        return true;
    case AnswerKind::Object:
        break;
    }
    if (!TRAutoNavJSON::statusIsSuccess(answer.object())) {
        autoNavAnswerServiceError(answer.object(), handler);
        return true;
    }
    return false;
}

std::shared_ptr<TRUserPlacemark> autoNavPlaceAt(TRLocationCoordinate coordinate,
                                                TRCoordinateType type) {
    return std::make_shared<TRUserPlacemark>(coordinate, type, TRAnnotationTypeSearchResult);
}

// A "location" text "lng,lat" as a valid coordinate.
std::optional<TRLocationCoordinate> autoNavLocationOf(const platform::Dictionary& d) {
    // The text has the longitude first, as in "116.5,39.9". A missing, unreadable or out-of-range
    // location gives nil, and the readers then leave that place out.
    auto text = KSDictionary::textValueForKey(d, "location");
    if (!text)
        return std::nullopt;
    auto coordinate = TRAutoNavJSON::readLongitudeLatitude(*text);
    if (!coordinate || !TRLocationCoordinateIsValid(*coordinate))
        return std::nullopt;
    return coordinate;
}

void autoNavSetText(TRUserPlacemark& place, const platform::Dictionary& d, const char* key,
                    uint64_t propertyID) {
    // A missing key leaves the property untouched instead of clearing it.
    if (auto text = KSDictionary::textValueForKey(d, key))
        place.setStringPropertyValueForID(*text, propertyID);
}

const char* autoNavStrategyOf(TRGeoQueryAvoid avoid, bool alternatives) {
    // Each choice has two codes, one for a single route and one for alternatives: avoiding tolls
    // gives "1" or "14". Any value without a case of its own takes the default pair "0" and "10".
    switch (avoid) {
    case TRGeoQueryAvoidTolls:
        return alternatives ? "14" : "1";
    case TRGeoQueryAvoidHighways:
        return alternatives ? "13" : "6";
    case TRGeoQueryAvoidBusyTraffic:
        return alternatives ? "12" : "4";
    default:
        return alternatives ? "10" : "0";
    }
}

} // namespace

// ---- Life and session ----

TRAutoNavGeoQuery::TRAutoNavGeoQuery(double subRequestWait) : subRequestWait_(subRequestWait) {
    // The session is made at once here, but getSession makes another whenever the holder is empty,
    // so requests do not depend on this call.
    getSession();
}

// Makes a worker for background sub-requests. It shares the holder, and so the session, but does
// not own it.
TRAutoNavGeoQuery::TRAutoNavGeoQuery(std::shared_ptr<SessionHolder> holder, double subRequestWait)
    : holder_(std::move(holder)), subRequestWait_(subRequestWait), ownsSession_(false) {}

TRAutoNavGeoQuery::~TRAutoNavGeoQuery() {
    // A worker is often destroyed as soon as its queued block ends, while the request it sent is
    // still running. Cancelling then would end that request and the others in the shared session,
    // so only an owner cancels.
    if (ownsSession_)
        cancel();
}

// Creates the session on demand under the lock, so threads that ask at the same time get the same
// one. After a cancel, the next request starts a fresh session through here.
std::shared_ptr<net::URLSession> TRAutoNavGeoQuery::getSession() {
    std::lock_guard lock(holder_->mutex);
    if (!holder_->session)
        holder_->session = net::URLSession::sessionWithConfigurationDelegateQueue(
            net::URLSessionConfiguration::defaultSessionConfiguration(), nullptr);
    return holder_->session;
}

// Unlike getSession this creates nothing, so the result is null after a cancel until another
// request is sent.
std::shared_ptr<net::URLSession> TRAutoNavGeoQuery::session() const {
    std::lock_guard lock(holder_->mutex);
    return holder_->session;
}

void TRAutoNavGeoQuery::cancel() {
    // The session is taken out of the holder under the lock but invalidated after it is released.
    // The mutex is not recursive, so a completion run by the invalidation that asked for a session
    // would otherwise block forever.
    std::shared_ptr<net::URLSession> session;
    {
        std::lock_guard lock(holder_->mutex);
        session = std::move(holder_->session);
        holder_->session = nullptr;
    }
    if (session)
        session->invalidateAndCancel();
}

// False means that no session or task could be made and that the handler will not be called; the
// caller has to answer in its place. On true the outcome reaches the handler.
bool TRAutoNavGeoQuery::sendRequest(const std::string& pathAndQuery, AnswerHandler handler) {
    auto session = getSession();
    if (!session)
        return false;
    net::URLRequest request(TRGeoQueryCurrentEndpoints().autoNavBase + pathAndQuery);
    // The URL response is ignored, HTTP status included: the handler judges by the error and the
    // body alone.
    auto task = session->dataTaskWithRequestCompletionHandler(
        request, [handler = std::move(handler)](std::shared_ptr<const platform::Bytes> data,
                                                net::URLResponseRef, const KSError& error) {
            handler(std::move(data), error);
        });
    if (!task)
        return false;
    task->resume();
    return true;
}

template <class Completion>
void TRAutoNavGeoQuery::sendRequestOrFail(const std::string& pathAndQuery,
                                          const Completion& completionHandler,
                                          AnswerHandler handler) {
    // When nothing was sent, the completion runs here, on the calling thread and before the method
    // returns. The completion is passed beside the handler because the handler, which holds its
    // own copy, has been moved away by then.
    if (!sendRequest(pathAndQuery, std::move(handler)))
        completionHandler(std::nullopt, TRGeoQueryStatusCommonError, KSError());
}

// ---- Class operations ----

std::optional<std::string>
TRAutoNavGeoQuery::queryTypesOfInputStringOnlyOneType(const std::string& text, bool onlyOneType) {
    return TRGeoQueryPlaceTypesOfInputString(TRAutoNavPlaceTypeTable(), text, onlyOneType);
}

bool TRAutoNavGeoQuery::isSupportedTypeKeywords(const std::string& keywords) {
    // One type is enough to know that the text is supported, so the lookup is not asked for more.
    auto types = queryTypesOfInputStringOnlyOneType(keywords, true);
    return types && !types->empty();
}

// ---- Places ----

void TRAutoNavGeoQuery::_searchPlaceForTextMaxCountLocationRadiusCompletionHandler(
    const std::string& text, int32_t maxCount, const TRCoordinate2D& location, double radius,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    if (!completionHandler)
        return;
    // Keeps the page size within 1 to 30: a count of 0 asks for one place, 100 for thirty.
    int32_t offset = std::clamp(maxCount, 1, 30);
    std::string path;
    // A search around a point needs a typed, valid centre and a radius strictly between 0 and
    // 50000 metres. Otherwise the centre is dropped and the text is searched without one, so a
    // radius of exactly 50000 already gives an uncentred search.
    if (location.type != TRCoordinateTypeInvalid && TRLocationCoordinateIsValid(location.latlng) &&
        radius > 0 && radius < 50000)
        path =
            KSFormat("/v3/place/around?key=%@&offset=%d&output=JSON&radius=%.0f&location=%.6f,%.6f",
                     std::string(kServiceKey), offset, radius, location.latlng.longitude,
                     location.latlng.latitude);
    else
        path = KSFormat("/v3/place/text?key=%@&offset=%d&output=JSON", std::string(kServiceKey),
                        offset);
    // A text that the type table knows is sent as place types, several if they match; any other
    // text goes out as free keywords. The two parameters are not sent together.
    if (auto types = queryTypesOfInputStringOnlyOneType(text, false))
        path += "&types=" + autoNavEncoded(*types);
    else
        path += "&keywords=" + autoNavEncoded(text);

    // The completion is copied into the handler, not moved, because sendRequestOrFail still needs
    // it if the request cannot be sent.
    sendRequestOrFail(path, completionHandler,
                      [handler = completionHandler](std::shared_ptr<const platform::Bytes> data,
                                                    const KSError& error) {
                          readPlaceSearchAnswer(data, error, handler);
                      });
}

void TRAutoNavGeoQuery::searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
    const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    // Stays invalid when the coordinate or radius is unusable, which makes the search below fall
    // back to one without a centre instead of failing.
    TRCoordinate2D centre = TRCoordinate2DInvalid;
    if (coordinate.type != TRCoordinateTypeInvalid &&
        TRLocationCoordinateIsValid(coordinate.latlng) && radiusInMeter > 0)
        centre = autoNavSentCoordinate(coordinate);
    _searchPlaceForTextMaxCountLocationRadiusCompletionHandler(keywords, 15, centre, radiusInMeter,
                                                               std::move(completionHandler));
}

void TRAutoNavGeoQuery::searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
    const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    // Text and keywords take the same path, since the type lookup further down decides how the
    // words are sent.
    searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
        text, coordinate, radiusInMeter, std::move(completionHandler));
}

void TRAutoNavGeoQuery::geocodeAddressStringRegionMaxCountCompletionHandler(
    const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
    int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) {
    (void)region;
    (void)maxCount;
    // Region and count have no effect on the request. The reader takes the first match alone, so
    // the answer holds at most one placemark.
    _geocodeAddressStringCoordinateOnlyCompletionHandler(address, false,
                                                         std::move(completionHandler));
}

// With coordinateOnly the placemark carries its position but no title or address parts, which is
// all that the directions sub-requests use.
void TRAutoNavGeoQuery::_geocodeAddressStringCoordinateOnlyCompletionHandler(
    const std::optional<std::string>& address, bool coordinateOnly,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    if (!completionHandler)
        return;
    // A nil or empty address is answered at once, before any request is made.
    if (!address || address->empty()) {
        completionHandler(std::nullopt, TRGeoQueryStatusInvalidRequest, KSError());
        return;
    }
    std::string path = KSFormat("/v3/geocode/geo?key=%@&output=JSON&address=%@",
                                std::string(kServiceKey), autoNavEncoded(*address));
    sendRequestOrFail(path, completionHandler,
                      [handler = completionHandler, coordinateOnly](
                          std::shared_ptr<const platform::Bytes> data, const KSError& error) {
                          readGeocodeAnswer(data, error, coordinateOnly, handler);
                      });
}

void TRAutoNavGeoQuery::reverseGeocodeCoordinateCompletionHandler(
    const TRCoordinate2D& coordinate, TRGeoQueryPlacemarksCompletion completionHandler) {
    if (!completionHandler)
        return;
    // The converted point is also handed to the reader, so that the placemark gets the coordinate
    // that was asked about together with its matching type.
    TRCoordinate2D sentCoordinate = autoNavSentCoordinate(coordinate);
    std::string path = KSFormat("/v3/geocode/regeo?key=%@&location=%.6f,%.6f&output=JSON",
                                std::string(kServiceKey), sentCoordinate.latlng.longitude,
                                sentCoordinate.latlng.latitude);
    sendRequestOrFail(path, completionHandler,
                      [handler = completionHandler, sentCoordinate](
                          std::shared_ptr<const platform::Bytes> data, const KSError& error) {
                          readReverseGeocodeAnswer(data, error, sentCoordinate, handler);
                      });
}

// ---- Answers ----

void TRAutoNavGeoQuery::readPlaceSearchAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                              const KSError& error,
                                              const TRGeoQueryPlacemarksCompletion& handler) {
    if (!handler)
        return;
    auto answer = TRAutoNavJSON::readAnswer(data, error);
    if (autoNavAnsweredFailure(answer, handler))
        return;
    TRGeoQueryPlacemarks places;
    const platform::Array* pois = KSDictionary::arrayValueForKey(answer.object(), "pois");
    // Both a count of at least 1 and the array are needed. Without them the list is empty, yet the
    // status is still success: finding nothing is not an error.
    if (pois && TRAutoNavJSON::countOf(answer.object()) >= 1) {
        for (const auto& poi : *pois) {
            if (!poi.isDictionary())
                continue;
            auto coordinate = autoNavLocationOf(poi.dictionary());
            // An entry without a usable location is skipped and the others are kept, so the list
            // can be shorter than the count in the answer.
            if (!coordinate)
                continue;
            auto place = autoNavPlaceAt(*coordinate, TRCoordinateTypeGCJ02);
            place->setTitle(KSDictionary::textValueForKey(poi.dictionary(), "name"));
            place->setSubtitle(KSDictionary::textValueForKey(poi.dictionary(), "address"));
            places.push_back(std::move(place));
        }
    }
    handler(std::move(places), TRGeoQueryStatusSuccess, KSError());
}

void TRAutoNavGeoQuery::readGeocodeAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                          const KSError& error, bool coordinateOnly,
                                          const TRGeoQueryPlacemarksCompletion& handler) {
    if (!handler)
        return;
    auto answer = TRAutoNavJSON::readAnswer(data, error);
    if (autoNavAnsweredFailure(answer, handler))
        return;
    TRGeoQueryPlacemarks places;
    const platform::Array* geocodes = KSDictionary::arrayValueForKey(answer.object(), "geocodes");
    // Checks that there is a first entry and that it is a dictionary before using it; further
    // matches are ignored.
    if (TRAutoNavJSON::countOf(answer.object()) > 0 && geocodes && !geocodes->empty() &&
        geocodes->front().isDictionary()) {
        const platform::Dictionary& first = geocodes->front().dictionary();
        if (auto coordinate = autoNavLocationOf(first)) {
            auto place = autoNavPlaceAt(*coordinate, TRCoordinateTypeGCJ02);
            if (!coordinateOnly) {
                place->setTitle(KSDictionary::textValueForKey(first, "formatted_address"));
                autoNavSetText(*place, first, "province", 112);
                autoNavSetText(*place, first, "city", 111);
                autoNavSetText(*place, first, "district", 115);
                auto street = KSDictionary::textValueForKey(first, "street");
                // Property 108 takes the street, with the house number in 109. If the street is
                // missing or empty, the township goes into 108 instead and 109 is not set.
                if (street && !street->empty()) {
                    place->setStringPropertyValueForID(*street, 108);
                    autoNavSetText(*place, first, "number", 109);
                } else {
                    autoNavSetText(*place, first, "township", 108);
                }
            }
            places.push_back(std::move(place));
        }
    }
    handler(std::move(places), TRGeoQueryStatusSuccess, KSError());
}

void TRAutoNavGeoQuery::readReverseGeocodeAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                                 const KSError& error,
                                                 const TRCoordinate2D& sentCoordinate,
                                                 const TRGeoQueryPlacemarksCompletion& handler) {
    if (!handler)
        return;
    auto answer = TRAutoNavJSON::readAnswer(data, error);
    if (autoNavAnsweredFailure(answer, handler))
        return;
    TRGeoQueryPlacemarks places;
    if (const platform::Dictionary* regeocode =
            KSDictionary::dictionaryValueForKey(answer.object(), "regeocode")) {
        // The position comes from the request, not the answer. The regeocode pointer leads into
        // the answer, which stays alive until this function ends.
        auto place = autoNavPlaceAt(sentCoordinate.latlng, sentCoordinate.type);
        TRUserPlacemarkGeo::setPropertiesWithReverseGeocode(*place, regeocode);
        places.push_back(std::move(place));
    }
    handler(std::move(places), TRGeoQueryStatusSuccess, KSError());
}

// ---- Sub-requests that block their thread ----

bool TRAutoNavGeoQuery::_syncGeocodeLocationsOutCoordinatesCoordinateType(
    const std::vector<TRGeoQueryDirectionConditionRef>& locations,
    std::vector<TRCoordinate2D>* outCoordinates, TRCoordinateType coordinateType) {
    // Turns every location into a valid coordinate of the wanted type, or returns false at the
    // first one that fails. Text locations are looked up one after another, so with a wait of 10
    // seconds three of them can block the thread for up to 30.
    if (locations.empty() || !outCoordinates)
        return false;
    // One slot per location, so results keep the order of the input. After a failure the later
    // slots are still invalid, so the vector is usable only when true is returned.
    outCoordinates->assign(locations.size(), TRCoordinate2DInvalid);
    for (size_t i = 0; i < locations.size(); ++i) {
        const auto& location = locations[i];
        if (!location)
            return false;
        TRCoordinate2D coordinate = TRCoordinate2DInvalid;
        // A coordinate takes precedence over a text when a location has both, which saves a
        // request. With neither, the coordinate stays invalid and fails the check at the end of
        // the loop.
        if (location->hasCoordinateCondition()) {
            coordinate = location->coordinateCondition();
        } else if (location->hasTextCondition()) {
            auto result = std::make_shared<AutoNavSubResult<std::optional<TRCoordinate2D>>>();
            // The block holds the worker, not this query, so it can still run safely after the
            // wait has run out and this method has returned.
            auto worker =
                std::shared_ptr<TRAutoNavGeoQuery>(new TRAutoNavGeoQuery(holder_, subRequestWait_));
            auto text = location->textCondition();
            platform::DispatchQueue::global()->async([worker, text, result] {
                worker->_geocodeAddressStringCoordinateOnlyCompletionHandler(
                    text, true,
                    [result](std::optional<TRGeoQueryPlacemarks> places, TRGeoQueryStatus,
                             const KSError&) {
                        std::optional<TRCoordinate2D> found;
                        if (places && !places->empty() && places->front())
                            found = places->front()->recordCoordinate2D();
                        // Called even when no place was found, so the waiting thread goes on at
                        // once instead of sitting out the whole wait.
                        result->finish(found);
                    });
            });
            auto answered = result->waitFor(subRequestWait_);
            // The outer optional is empty when the wait ran out, the inner one when an answer came
            // without a place. Both make the whole call fail.
            if (!answered || !*answered)
                return false;
            coordinate = **answered;
        }
        // An invalid coordinate is not converted, so that the check below still sees it as
        // invalid.
        if (coordinate.type != coordinateType && coordinate.type != TRCoordinateTypeInvalid)
            coordinate = TRCoordinate2DConvertToType(coordinate, coordinateType);
        if (coordinate.type == TRCoordinateTypeInvalid ||
            !TRLocationCoordinateIsValid(coordinate.latlng))
            return false;
        (*outCoordinates)[i] = coordinate;
    }
    return true;
}

std::optional<platform::Dictionary>
TRAutoNavGeoQuery::_queryAddressComponentsOfCoordinate(const TRCoordinate2D& coordinate) {
    if (coordinate.type == TRCoordinateTypeInvalid ||
        !TRLocationCoordinateIsValid(coordinate.latlng))
        return std::nullopt;
    // Converted whatever the region, unlike a search centre. For directions this changes nothing,
    // as their coordinates already have this type.
    TRCoordinate2D sent = TRCoordinate2DConvertToType(coordinate, TRCoordinateTypeGCJ02);
    std::string path =
        KSFormat("/v3/geocode/regeo?key=%@&location=%.6f,%.6f&output=JSON",
                 std::string(kServiceKey), sent.latlng.longitude, sent.latlng.latitude);
    auto result = std::make_shared<AutoNavSubResult<platform::Dictionary>>();
    auto worker =
        std::shared_ptr<TRAutoNavGeoQuery>(new TRAutoNavGeoQuery(holder_, subRequestWait_));
    platform::DispatchQueue::global()->async([worker, path, result] {
        bool sent = worker->sendRequest(path, [result](std::shared_ptr<const platform::Bytes> data,
                                                       const KSError& error) {
            // Stays empty on a transport error, a failed status or a missing part. The waiting
            // side reads an empty dictionary as nil, so the reason for the failure is not passed
            // on.
            platform::Dictionary components;
            auto answer = TRAutoNavJSON::readAnswer(data, error);
            if (answer.kind == AnswerKind::Object &&
                TRAutoNavJSON::statusIsSuccess(answer.object())) {
                const auto* regeocode =
                    KSDictionary::dictionaryValueForKey(answer.object(), "regeocode");
                const auto* found =
                    regeocode ? KSDictionary::dictionaryValueForKey(*regeocode, "addressComponent")
                              : nullptr;
                if (found)
                    components = *found;
            }
            result->finish(std::move(components));
        });
        // The handler does not run when nothing was sent, so the result is finished here;
        // otherwise the waiting thread would block for the full time.
        if (!sent)
            result->finish({});
    });
    auto components = result->waitFor(subRequestWait_);
    if (!components || components->empty())
        return std::nullopt;
    return components;
}

std::optional<std::string>
TRAutoNavGeoQuery::_queryCityCodeOfCoordinate(const TRCoordinate2D& coordinate) {
    // Blocks for up to one sub-request wait. Nil covers a failed lookup as well as an address
    // without a city code.
    auto components = _queryAddressComponentsOfCoordinate(coordinate);
    if (!components)
        return std::nullopt;
    return KSDictionary::textValueForKey(*components, "citycode");
}

// ---- Directions ----

void TRAutoNavGeoQuery::
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid, TRGeoQueryRoutesCompletion completionHandler) {
    if (!completionHandler)
        return;
    // Runs the completion on the calling thread before the method returns. It holds the completion
    // by reference, so it must not be used after the move into the block further down.
    auto answerAtOnce = [&completionHandler](TRGeoQueryStatus status) {
        completionHandler(std::nullopt, status, KSError());
    };
    if (locations.size() < 2)
        return answerAtOnce(TRGeoQueryStatusInvalidRequest);
    if (travelMode == TRGeoQueryTravelModeNone)
        return answerAtOnce(TRGeoQueryStatusTravelModeNotSupported);
    // Driving is the one mode that takes waypoints; the others need exactly two locations.
    if (travelMode != TRGeoQueryTravelModeDriving && locations.size() >= 3)
        return answerAtOnce(TRGeoQueryStatusWaypointsNotSupported);
    // More locations than the service takes are refused whole rather than
    // cut short.
    if (locations.size() > kMaxLocationCount)
        return answerAtOnce(TRGeoQueryStatusInvalidRequest);
    // Transit has to wait even between two coordinates, because its city codes come from
    // sub-requests. Other modes wait only if a location has a text and no coordinate. A null
    // location does not count here and fails later as a geocoding error.
    bool mustWait =
        travelMode == TRGeoQueryTravelModeTransit ||
        std::any_of(locations.begin(), locations.end(), [](const auto& location) {
            return location && !location->hasCoordinateCondition() && location->hasTextCondition();
        });
    if (!mustWait) {
        _directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
            locations, travelMode, arrivalTime, departureTime, alternatives, avoid,
            completionHandler);
        return;
    }
    // The blocking part runs on a worker, with its own copy of the locations, so this query may be
    // destroyed before the block has run.
    auto worker =
        std::shared_ptr<TRAutoNavGeoQuery>(new TRAutoNavGeoQuery(holder_, subRequestWait_));
    platform::DispatchQueue::global()->async([worker, locations, travelMode, arrivalTime,
                                              departureTime, alternatives, avoid,
                                              handler = std::move(completionHandler)] {
        worker
            ->_directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                locations, travelMode, arrivalTime, departureTime, alternatives, avoid, handler);
    });
}

void TRAutoNavGeoQuery::
    _directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        const TRGeoQueryRoutesCompletion& completionHandler) {
    (void)arrivalTime;
    (void)departureTime;
    if (!completionHandler)
        return;
    auto answerAtOnce = [&completionHandler](TRGeoQueryStatus status) {
        completionHandler(std::nullopt, status, KSError());
    };
    // The public method turns away just the none mode; this range check also stops values outside
    // the known modes, which would otherwise be planned as transit by the path choice below.
    if (travelMode < TRGeoQueryTravelModeDriving || travelMode > TRGeoQueryTravelModeTransit)
        return answerAtOnce(TRGeoQueryStatusTravelModeNotSupported);
    if (locations.size() < 2 || locations.size() > kMaxLocationCount)
        return answerAtOnce(TRGeoQueryStatusInvalidRequest);
    if (travelMode != TRGeoQueryTravelModeDriving && locations.size() >= 3)
        return answerAtOnce(TRGeoQueryStatusWaypointsNotSupported);

    // The version selects the URL and is also passed to the reader along with the answer, so both
    // have to use the same one.
    int32_t version = travelMode == TRGeoQueryTravelModeBicycling ? 4 : 3;
    const char* path = travelMode == TRGeoQueryTravelModeDriving     ? "driving"
                       : travelMode == TRGeoQueryTravelModeWalking   ? "walking"
                       : travelMode == TRGeoQueryTravelModeBicycling ? "bicycling"
                                                                     : "transit/integrated";
    std::vector<TRCoordinate2D> coordinates;
    // When all locations are coordinates this sends nothing and does not block, which is why the
    // public method can call straight in for them.
    if (!_syncGeocodeLocationsOutCoordinatesCoordinateType(locations, &coordinates,
                                                           TRCoordinateTypeGCJ02))
        return answerAtOnce(TRGeoQueryStatusGeocodingFailed);

    // The destination is the second location, not the last. Locations A, B, C, D give a route from
    // A to B with the waypoints C and D.
    const TRLocationCoordinate& origin = coordinates[0].latlng;
    const TRLocationCoordinate& destination = coordinates[1].latlng;
    std::string url =
        KSFormat("/v%d/direction/%@?key=%@&origin=%.6f,%.6f&destination=%.6f,%.6f&output=JSON",
                 version, std::string(path), std::string(kServiceKey), origin.longitude,
                 origin.latitude, destination.longitude, destination.latitude);
    if (travelMode == TRGeoQueryTravelModeTransit) {
        auto city = _queryCityCodeOfCoordinate(coordinates[0]);
        std::optional<std::string> cityd;
        // The second lookup is skipped when the first gave no code, since the request needs both
        // and another wait would be wasted.
        if (TRAutoNavJSON::hasText(city))
            cityd = _queryCityCodeOfCoordinate(coordinates[1]);
        if (!TRAutoNavJSON::hasText(city) || !TRAutoNavJSON::hasText(cityd))
            return answerAtOnce(TRGeoQueryStatusCityCodeFailed);
        // The codes come from the service's own answers; escaped so that an
        // odd one cannot add parameters to the request.
        url += "&city=" + autoNavEncoded(*city) + "&cityd=" + autoNavEncoded(*cityd);
    }
    if (travelMode == TRGeoQueryTravelModeDriving) {
        url += "&strategy=";
        url += autoNavStrategyOf(avoid, alternatives);
        std::string waypoints;
        // Waypoints start at index 2, after origin and destination, and are joined as
        // "lng,lat;lng,lat" in the order given. With two locations the text stays empty and the
        // parameter is left out.
        for (size_t i = 2; i < coordinates.size(); ++i) {
            if (!TRLocationCoordinateIsValid(coordinates[i].latlng))
                continue;
            if (!waypoints.empty())
                waypoints += ";";
            waypoints += KSFormat("%.6f,%.6f", coordinates[i].latlng.longitude,
                                  coordinates[i].latlng.latitude);
        }
        if (!waypoints.empty())
            url += "&waypoints=" + waypoints;
    }
    // The handler captures values and not this object, because a worker may be gone before the
    // answer arrives.
    sendRequestOrFail(url, completionHandler,
                      [completionHandler, travelMode, alternatives,
                       version](std::shared_ptr<const platform::Bytes> data, const KSError& error) {
                          readDirectionsAnswer(data, error, travelMode, alternatives, version,
                                               completionHandler);
                      });
}
