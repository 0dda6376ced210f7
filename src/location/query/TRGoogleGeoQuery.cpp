/*
 * Answers geocoding, place search and directions calls by building a URL and giving it to a reader
 * for that kind of XML. A call checks the API key and composes its query from the static string
 * helpers; accessAPIUrlForGoogleMapAPIOf then adds the key and, with the in-China setting, wraps
 * the whole in a proxy URL. startReader records the reader in slot_ and starts it; at the end its
 * block clears the slot and passes on the results and translated status. cancel() works through
 * the same slot, so it reaches the reader started last.
 */
#include "location/query/TRGoogleGeoQuery.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/KSStringURL.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "location/google/TRGoogleDirectionsXMLParser.h"
#include "location/google/TRGoogleGeocodeXMLParser.h"
#include "location/google/TRGooglePlaceXMLParser.h"
#include "location/query/TRGeoQueryEndpoints.h"
#include "location/query/TRGeoQueryPlaceTypes.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// How long a reader may wait for the service.
constexpr double kGoogleQueryTimeout = 20;

std::string googleQueryValue(std::string_view text) {
    return KSString::urlQueryValueStringByAddingPercentEncoding(text);
}

// Each pair gets a map of its own, so the vector keeps the written order; one shared map would
// sort by key and drop a repeated one.
std::string googleQueryParams(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::map<std::string, std::string>> params;
    for (const auto& [key, value] : pairs)
        params.push_back({{key, value}});
    return KSString::stringByAddingURLQueryParams("", params);
}

} // namespace

TRGoogleGeoQuery::~TRGoogleGeoQuery() = default;

// ---- Pieces of requests ----

std::string TRGoogleGeoQuery::queryStringOfBOOL(bool value) {
    return value ? "true" : "false";
}

// The test for mainland China is made in the coordinate's own type. A point outside goes out
// unconverted, whatever that type is: 48.8584 and 2.2945 print as "48.858400,2.294500".
std::string TRGoogleGeoQuery::queryStringOfCoordinate(const TRCoordinate2D& coordinate) {
    TRCoordinate2D made = TRCoordinate2DMake(coordinate.type, coordinate.latlng.latitude,
                                             coordinate.latlng.longitude);
    TRLocationCoordinate sent = made.latlng;
    if (TRCoordinateIsInMainlandChina(made.type, made.latlng))
        sent = TRCoordinateConvertType(made.type, TRCoordinateTypeGCJ02, made.latlng);
    return KSFormat("%.6f,%.6f", sent.latitude, sent.longitude);
}

std::string TRGoogleGeoQuery::queryStringOfRegion(const TRCoordinateRegionWithType& region) {
    // One target type is chosen for both corners, so a box that straddles the border never mixes
    // two coordinate systems. Unlike a single coordinate, a region wholly outside is converted as
    // well, to the real type.
    TRCoordinateType target = TRCoordinateRegionHasCornerInMainlandChina(region.type, region.region)
                                  ? TRCoordinateTypeGCJ02
                                  : TRCoordinateTypeReal;
    TRCoordinateRegion sent = TRCoordinateRegionConvertType(region.type, target, region.region);
    // The width of 9 pads short numbers on the left: 39.9 fills it as "39.900000", while 1.5 gets
    // one leading blank.
    return KSFormat("%9.6f,%9.6f|%9.6f,%9.6f", sent.southwest.latitude, sent.southwest.longitude,
                    sent.northeast.latitude, sent.northeast.longitude);
}

std::string TRGoogleGeoQuery::queryStringOfSystemLocale() {
    auto languages = platform::preferredLanguages();
    if (languages.empty() || languages.front().empty())
        return "en";
    const std::string& language = languages.front();
    // This test must come before the prefix test below, which "zh-Hant" would also pass.
    if (language == "zh-Hant")
        return "zh-TW";
    // The size check guards the three index reads. "zh-Hans" becomes "zh-CN", while a bare "zh"
    // has no dash and is returned unchanged.
    if (language.size() >= 3 && (language[0] == 'z' || language[0] == 'Z') &&
        (language[1] == 'h' || language[1] == 'H') && language[2] == '-')
        return "zh-CN";
    return language;
}

std::optional<std::string>
TRGoogleGeoQuery::queryTypesOfInputStringOnlyOneType(const std::string& text, bool onlyOneType) {
    return TRGeoQueryPlaceTypesOfInputString(TRGooglePlaceTypeTable(), text, onlyOneType);
}

std::string TRGoogleGeoQuery::timeStampSignature() {
    return timeStampSignatureForTime(platform::wallSeconds());
}

// The proxy accepts a signature made within a few minutes of its own clock:
// the minute of the request, mixed by a 64-bit multiplicative hash, spelled
// as 28 letters (five bits of state per letter, refreshed as it is used up).
std::string TRGoogleGeoQuery::timeStampSignatureForTime(double secondsSince1970) {
    // Times in the same minute give the same letters: 60 and 119 seconds both start from 1.
    // Negative times are raised to 0 first, because converting a negative double to an unsigned
    // integer is undefined.
    uint64_t state = uint64_t(std::max(0.0, std::floor(secondsSince1970 / 60)));
    // Unsigned multiplication wraps modulo 2^64, so the overflow is defined and part of the mix.
    // Changing a constant, a shift or the order of steps changes the letters.
    state = (state ^ 0x5445525649304745ull) * 0x9E3779B97F4A7C15ull;
    std::string letters;
    letters.reserve(28);
    for (int i = 0; i < 28; ++i) {
        // Refreshed at letters 0, 12 and 24. Twelve letters use up 60 of the 64 bits, so a longer
        // run would reach bits that did not come from the mix.
        if (i % 12 == 0)
            state = (state ^ (state >> 29)) * 0xBF58476D1CE4E5B9ull + uint64_t(i);
        // The top five bits give 0 to 31, folded into 26 letters: 0 and 26 both give "A", 31 gives
        // "F".
        letters += char('A' + (state >> 59) % 26);
        // Brings the next five bits to the top. The freed low bits take the letter's index, at
        // most 27, which fits in five bits.
        state <<= 5;
        state |= uint64_t(i);
    }
    return letters;
}

TRGeoQueryStatus
TRGoogleGeoQuery::queryStatusOfParseResultStatus(TRGoogleXMLParseResultStatus status) {
    switch (status) {
    case TRGoogleXMLParseResultStatusOK:
    // Finding nothing counts as success: the service did answer, and the handler learns of it from
    // the results, not from an error status.
    case TRGoogleXMLParseResultStatusNotFound:
    case TRGoogleXMLParseResultStatusZeroResults:
        return TRGeoQueryStatusSuccess;
    case TRGoogleXMLParseResultStatusOverQueryLimit:
        return TRGeoQueryStatusOverQueryLimit;
    case TRGoogleXMLParseResultStatusRequestDenied:
        return TRGeoQueryStatusRequestDenied;
    case TRGoogleXMLParseResultStatusInvalidRequest:
    case TRGoogleXMLParseResultStatusMaxWaypointsExceeded:
        return TRGeoQueryStatusInvalidRequest;
    case TRGoogleXMLParseResultStatusCanceled:
        return TRGeoQueryStatusCanceled;
    // A status without a case of its own, including one added to the enum later, is reported as a
    // common error.
    default:
        return TRGeoQueryStatusCommonError;
    }
}

bool TRGoogleGeoQuery::checkCurrentAPIKeyIsValidForSearch() const {
    return TRSettingsDAO::sharedDAO().hasValidGoogleSearchAPIKey();
}

// Expects a URL that already has its "?" and a parameter, since the key is joined on with "&". In
// the proxy form the finished URL is encoded once more as the value of rd; otherwise its own "&"
// separators would be read as parameters of the proxy.
std::optional<std::string>
TRGoogleGeoQuery::accessAPIUrlForGoogleMapAPIOf(const std::string& url) const {
    if (url.empty())
        return std::nullopt;
    auto& settings = TRSettingsDAO::sharedDAO();
    // The key is a query value like any other: one holding "&" or blanks
    // must not cut the request.
    std::string withKey =
        url + "&key=" + googleQueryValue(settings.googleSearchAPIKey().value_or(std::string()));
    if (!settings.isUsingInChina())
        return withKey;
    // The proxy gets the user's key inside the request, so it is reached
    // over HTTPS only.
    return TRGeoQueryCurrentEndpoints().proxyBase +
           "/tools/googleapi.php?sign=" + timeStampSignature() + "&rd=" + googleQueryValue(withKey);
}

// ---- The running reader ----

std::shared_ptr<KSOperation> TRGoogleGeoQuery::curOperation() const {
    // The weak pointer is turned into an owner under the lock, so the reader cannot be destroyed
    // while the caller uses it.
    std::lock_guard lock(slot_->mutex);
    return slot_->operation.lock();
}

void TRGoogleGeoQuery::cancel() {
    // The mutex is free again by the time the reader is cancelled. The completion block takes the
    // same mutex, so holding it here would deadlock if cancelling ran that block at once.
    if (auto operation = curOperation())
        operation->cancel();
}

template <typename Reader>
void TRGoogleGeoQuery::startPlacemarkReader(const std::string& url,
                                            TRGeoQueryPlacemarksCompletion handler) {
    auto reader = KSXMLParser::initWithURLStringTimeout<Reader>(
        accessAPIUrlForGoogleMapAPIOf(url).value_or(std::string()), kGoogleQueryTimeout);
    // The block captures the reader and the handler but not this query object, so the object may
    // be destroyed while a request is running; the status translation is static for the same
    // reason.
    startReader(reader, [reader, handler = std::move(handler)](const KSError& error) {
        if (handler)
            handler(reader->resultPlacemarks(),
                    queryStatusOfParseResultStatus(reader->parseResultStatus()), error);
    });
}

// Starting a second reader replaces the slot's pointer without cancelling the first. The first can
// still end and call its handler, but cancel() no longer reaches it.
void TRGoogleGeoQuery::startReader(const std::shared_ptr<KSXMLParser>& reader,
                                   std::function<void(const KSError& error)> finish) {
    {
        // The slot is filled before the parse starts. In the other order a reader that ended
        // quickly would find nothing to clear, and would be recorded as running afterwards.
        std::lock_guard lock(slot_->mutex);
        slot_->operation = reader;
    }
    // The block holds the reader until the parse has ended; the slot only
    // points at it.
    std::weak_ptr<OperationSlot> slot = slot_;
    // Kept as a raw pointer for the comparison below and never dereferenced.
    const KSXMLParser* running = reader.get();
    reader->startParseOnCancelOrCompletion(
        [slot, running, finish = std::move(finish)](bool, const KSError& error) {
            // If the query object and its slot are gone there is nothing to clear, but finish
            // still runs.
            if (auto held = slot.lock()) {
                std::lock_guard lock(held->mutex);
                // An earlier reader that ends late must not wipe the entry of a newer one, so the
                // slot is cleared only while it still names this reader.
                if (held->operation.lock().get() == running)
                    held->operation.reset();
            }
            // Runs after the lock is released, so a handler may start the next request or call
            // cancel() on the same object without deadlocking.
            finish(error);
        });
}

// ---- Places ----

void TRGoogleGeoQuery::geocodeAddressStringRegionMaxCountCompletionHandler(
    const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
    int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) {
    (void)maxCount;
    // Without a key the handler is called before this method returns and no reader is made, so
    // callers must be ready for an answer during the call itself.
    if (!checkCurrentAPIKeyIsValidForSearch()) {
        if (completionHandler)
            completionHandler(std::nullopt, TRGeoQueryStatusNoAPIKey, KSError());
        return;
    }
    // A missing address is sent as an empty value, not refused. The region goes along as "bounds".
    std::string url = TRGeoQueryCurrentEndpoints().googleAPIPrefix + "/maps/api/geocode/xml?" +
                      googleQueryParams({{"address", address.value_or(std::string())},
                                         {"bounds", queryStringOfRegion(region)},
                                         {"language", queryStringOfSystemLocale()},
                                         {"sensor", "true"}});
    startPlacemarkReader<TRGoogleGeocodeXMLParser>(url, std::move(completionHandler));
}

void TRGoogleGeoQuery::reverseGeocodeCoordinateCompletionHandler(
    const TRCoordinate2D& coordinate, TRGeoQueryPlacemarksCompletion completionHandler) {
    if (!checkCurrentAPIKeyIsValidForSearch()) {
        if (completionHandler)
            completionHandler(std::nullopt, TRGeoQueryStatusNoAPIKey, KSError());
        return;
    }
    // Uses the same service path and reader as the forward search; "latlng" in place of "address"
    // makes it a reverse one.
    std::string url = TRGeoQueryCurrentEndpoints().googleAPIPrefix + "/maps/api/geocode/xml?" +
                      googleQueryParams({{"latlng", queryStringOfCoordinate(coordinate)},
                                         {"language", queryStringOfSystemLocale()},
                                         {"sensor", "true"}});
    startPlacemarkReader<TRGoogleGeocodeXMLParser>(url, std::move(completionHandler));
}

// Asks the same question as the keyword search below, so true means that search would send
// "types=" instead of "keyword=". The first matching row is enough to decide.
bool TRGoogleGeoQuery::isSupportedTypeKeywords(const std::string& keywords) {
    auto types = queryTypesOfInputStringOnlyOneType(keywords, true);
    return types && !types->empty();
}

// The path must end in "?" and the parameters must be a finished name=value with the value already
// encoded, because both are used as they are. The coordinate needs no encoding, having only
// digits, dots, signs and a comma. The radius is rounded to whole metres.
void TRGoogleGeoQuery::searchPlaces(const std::string& path, const std::string& parameters,
                                    const TRCoordinate2D& coordinate, double radius,
                                    TRGeoQueryPlacemarksCompletion handler) {
    std::string url = TRGeoQueryCurrentEndpoints().googlePlaceSearchBase + path +
                      KSFormat("%@&location=%@&radius=%.0f&language=%@&sensor=true", parameters,
                               queryStringOfCoordinate(coordinate), radius,
                               googleQueryValue(queryStringOfSystemLocale()));
    startPlacemarkReader<TRGooglePlaceXMLParser>(url, std::move(handler));
}

void TRGoogleGeoQuery::searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
    const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    if (!checkCurrentAPIKeyIsValidForSearch()) {
        if (completionHandler)
            completionHandler(std::nullopt, TRGeoQueryStatusNoAPIKey, KSError());
        return;
    }
    // Radii below 2000 m are doubled but capped at 3000: 800 becomes 1600, and 1800 becomes 3000
    // instead of 3600. From 2000 m up the radius is used as given.
    double radius = radiusInMeter < 2000 ? std::min(2 * radiusInMeter, 3000.0) : radiusInMeter;
    // A word listed in the table is searched by its place type code. Any other text goes out as a
    // free keyword, in its original untrimmed form.
    auto types = queryTypesOfInputStringOnlyOneType(keywords, true);
    std::string parameter =
        types ? "types=" + googleQueryValue(*types) : "keyword=" + googleQueryValue(keywords);
    searchPlaces("/maps/api/place/nearbysearch/xml?", parameter, coordinate, radius,
                 std::move(completionHandler));
}

void TRGoogleGeoQuery::searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
    const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
    TRGeoQueryPlacemarksCompletion completionHandler) {
    if (!checkCurrentAPIKeyIsValidForSearch()) {
        if (completionHandler)
            completionHandler(std::nullopt, TRGeoQueryStatusNoAPIKey, KSError());
        return;
    }
    // Free text skips the place type table, and the radius is not widened as it is for keywords.
    searchPlaces("/maps/api/place/textsearch/xml?", "query=" + googleQueryValue(text), coordinate,
                 radiusInMeter, std::move(completionHandler));
}

// ---- Directions ----

void TRGoogleGeoQuery::
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid, TRGeoQueryRoutesCompletion completionHandler) {
    // Holds the handler by reference, so it may be used only before the handler is moved into the
    // reader's block at the end.
    auto answerAtOnce = [&completionHandler](TRGeoQueryStatus status) {
        if (completionHandler)
            completionHandler(std::nullopt, status, KSError());
    };
    std::vector<std::string> places;
    // Null and blank entries are dropped and the later ones move up: A, null, B gives origin A and
    // destination B. A coordinate wins over text when a location has both.
    for (const auto& location : locations) {
        if (!location)
            continue;
        std::string place;
        if (location->hasCoordinateCondition())
            place = queryStringOfCoordinate(location->coordinateCondition());
        else if (location->hasTextCondition())
            place = location->textCondition().value_or(std::string());
        if (!place.empty())
            places.push_back(std::move(place));
    }
    // Counted after the blanks are dropped, and before the key check, so a call failing both tests
    // is answered as an invalid request.
    if (places.size() < 2)
        return answerAtOnce(TRGeoQueryStatusInvalidRequest);
    if (!checkCurrentAPIKeyIsValidForSearch())
        return answerAtOnce(TRGeoQueryStatusNoAPIKey);
    const char* mode = nullptr;
    switch (travelMode) {
    case TRGeoQueryTravelModeDriving:
        mode = "driving";
        break;
    case TRGeoQueryTravelModeWalking:
        mode = "walking";
        break;
    case TRGeoQueryTravelModeBicycling:
        mode = "bicycling";
        break;
    case TRGeoQueryTravelModeTransit:
        mode = "transit";
        break;
    default:
        return answerAtOnce(TRGeoQueryStatusInvalidRequest);
    }
    std::string arrival, departure;
    // Times are sent for transit alone. An arrival time of 0 or less is left out, while a
    // departure time of 0 or less is replaced by the current time.
    if (travelMode == TRGeoQueryTravelModeTransit) {
        if (arrivalTime > 0)
            arrival = KSFormat("&arrival_time=%.0f", arrivalTime);
        departure = KSFormat("&departure_time=%.0f",
                             departureTime > 0 ? departureTime : platform::wallSeconds());
    }
    std::string avoidParameter = avoid == TRGeoQueryAvoidTolls      ? "&avoid=tolls"
                                 : avoid == TRGeoQueryAvoidHighways ? "&avoid=highways"
                                                                    : "";
    // The first two places are the ends of the route and the rest are stops between them: A, B, C,
    // D gives origin A, destination B and waypoints "C|D". The list is joined first and encoded as
    // one value.
    std::string waypoints;
    for (size_t i = 2; i < places.size(); ++i)
        waypoints += (i > 2 ? "|" : "") + places[i];
    if (!waypoints.empty())
        waypoints = "&waypoints=" + googleQueryValue(waypoints);
    // The waypoints, times and avoid pieces carry their own "&name=" or are empty, which is why
    // the format puts no separator before them. Keep the arguments in step with the placeholders.
    std::string url = KSFormat(
        "%@/maps/api/directions/xml?origin=%@&destination=%@%@&mode=%@%@%@&alternatives=%@%@"
        "&language=%@&sensor=true",
        TRGeoQueryCurrentEndpoints().googleAPIPrefix, googleQueryValue(places[0]),
        googleQueryValue(places[1]), waypoints, std::string(mode), arrival, departure,
        queryStringOfBOOL(alternatives), avoidParameter,
        googleQueryValue(queryStringOfSystemLocale()));

    auto reader = KSXMLParser::initWithURLStringTimeout<TRGoogleDirectionsXMLParser>(
        accessAPIUrlForGoogleMapAPIOf(url).value_or(std::string()), kGoogleQueryTimeout);
    startReader(reader,
                [reader, travelMode, handler = std::move(completionHandler)](const KSError& error) {
                    if (!handler)
                        return;
                    auto routes = reader->resultRoutes();
                    // The routes may be absent. Those that came are marked with the requested
                    // travel mode before the handler sees them.
                    if (routes) {
                        for (const auto& route : *routes)
                            route->setTravelMode(travelMode);
                    }
                    handler(std::move(routes),
                            queryStatusOfParseResultStatus(reader->parseResultStatus()), error);
                });
}
