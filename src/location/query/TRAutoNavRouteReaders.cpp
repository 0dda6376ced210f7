/*
 * Builds route objects from the JSON answers to direction requests. readDirectionsAnswer checks
 * the answer, picks the reader for the travel mode and reports once through the handler. Each
 * reader gives its array of plans to routeReadPlans, along with a callback that makes one route
 * and fills it with steps and their lines; routeFinish then appends the arrival step and says
 * whether to go on. Steps must be added in travel order, because indexes come from the number of
 * steps already in the route and the arrival point from the last coordinate of its line.
 */
#include <algorithm>
#include <functional>
#include <string>

#include "foundation/collections/KSDictionary.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "location/query/TRAutoNavJSONReading.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"

using TRAutoNavJSON::hasText;
using TRAutoNavJSON::localized;

namespace {

using AutoNavDictionary = platform::Dictionary;

std::optional<std::string> routeText(const AutoNavDictionary& d, const char* key) {
    return KSDictionary::textValueForKey(d, key);
}

// Numbers are texts in version-3 answers and JSON numbers in version 4.
double routeNumber(const AutoNavDictionary& d, const char* key, int32_t version) {
    return version == 4 ? TRAutoNavJSON::numberOfJSON(d, key) : TRAutoNavJSON::numberOfText(d, key);
}

// The spoken action of a step, made from the element before it in its
// "steps" array.
std::optional<std::string> routeSpokenAction(const platform::Value* previous,
                                             const AutoNavDictionary& step,
                                             bool takeAssistantAlone) {
    if (!previous || !previous->isDictionary())
        return std::nullopt;
    const AutoNavDictionary& before = previous->dictionary();
    auto action = routeText(before, "action");
    auto assistant = routeText(before, "assistant_action");
    // The action of the element before leads, followed by its assistant action or, failing that,
    // by the road of the current step. "Turn left" with an assistant action "Arrive" gives "Turn
    // left, Arrive".
    if (hasText(action)) {
        if (hasText(assistant))
            return *action + ", " + *assistant;
        auto road = routeText(step, "road");
        if (hasText(road))
            return *action + ", " + KSFormat(localized("Directions_Instruction_EnterRoad"), *road);
        return action;
    }
    // Only the walking and cycling reader asks for this; for driving and for the walks inside a
    // transit plan, an assistant action without a main action is not spoken.
    if (takeAssistantAlone && hasText(assistant))
        return assistant;
    return std::nullopt;
}

// The step's distance and duration, truncated to whole meters and seconds.
void routeSetDistanceDuration(TRMapDirectionStepAnnotation& step, const AutoNavDictionary& d,
                              const char* durationKey, int32_t version) {
    step.setDistanceInMeters(TRAutoNavJSON::truncatedInt32(routeNumber(d, "distance", version)));
    // The key is a parameter because a railway keeps its duration under "time", while the other
    // elements use "duration".
    step.setDurationInSeconds(TRAutoNavJSON::truncatedInt32(routeNumber(d, durationKey, version)));
}

// Makes a step at the first coordinate of the line without adding it to the route. The line must
// not be empty, which the callers check. The index is the current number of steps, so a step has
// to be added before the next one is made, or both would get the same index; the first one, at
// index 0, is the route start.
std::shared_ptr<TRMapDirectionStepAnnotation> routeStepAt(const TRCoordinateList& line,
                                                          const TRUserDirectionRoute& route) {
    TRAnnotationType type =
        route.steps().empty() ? TRAnnotationTypeRouteStart : TRAnnotationTypeRouteStep;
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(line.firstRecordCoordinate(),
                                                               line.recordCoordinateType(), type);
    step->setNeedRotateWithMap(true);
    step->setVerhicleType(TRDirectionVerhicleTypeNone);
    int32_t index = int32_t(route.steps().size());
    step->setIndexInRoute(index);
    step->setIndexInLeg(index);
    return step;
}

// The elements of a "steps" array that have a line, as steps of the route.
void routeAddSteps(TRUserDirectionRoute& route, const platform::Array* steps,
                   TRGeoQueryTravelMode mode, int32_t version, bool takeAssistantAlone) {
    if (!steps)
        return;
    for (size_t i = 0; i < steps->size(); ++i) {
        const platform::Value& element = (*steps)[i];
        if (!element.isDictionary())
            continue;
        const AutoNavDictionary& stepObject = element.dictionary();
        // An element without a usable line is skipped and uses up no index, since routeStepAt
        // counts the steps in the route and not the position in this array.
        auto line = TRAutoNavCoordinateListFromPolyline(routeText(stepObject, "polyline"));
        if (!line || line->count() == 0)
            continue;
        auto step = routeStepAt(*line, route);
        // The element before is the neighbour in the JSON array, even if it was skipped for having
        // no line, so its action still reaches this step.
        step->setInstructionWithSpeechActionAndDetailAction(
            routeSpokenAction(i > 0 ? &(*steps)[i - 1] : nullptr, stepObject, takeAssistantAlone),
            routeText(stepObject, "instruction"));
        routeSetDistanceDuration(*step, stepObject, "duration", version);
        step->setTravelMode(TRDirectionTravelMode(mode));
        route.addStepWithCoordinateList(step, line.get());
    }
}

// Closes the route with its arrival step and keeps it; false when the
// reader has enough routes.
bool routeFinish(const std::shared_ptr<TRUserDirectionRoute>& route, TRGeoQueryTravelMode mode,
                 TRGeoQueryRoutes& results, int32_t maxCount) {
    // A route without coordinates has no arrival point. It is dropped, and true lets the reader go
    // on to the next plan.
    auto line = route->coordinateList();
    if (!line || line->count() == 0)
        return true;
    auto arrival = std::make_shared<TRMapDirectionStepAnnotation>(
        line->lastRecordCoordinate(), line->recordCoordinateType(), TRAnnotationTypeRouteEnd);
    arrival->setNeedRotateWithMap(false);
    arrival->setVerhicleType(TRDirectionVerhicleTypeNone);
    // Read before addEndStep, so the arrival follows the last step: a route with steps 0 to 4 gets
    // an arrival with index 5.
    arrival->setIndexInRoute(int32_t(route->steps().size()));
    arrival->setIndexInLeg(0);
    arrival->setTravelMode(TRDirectionTravelMode(mode));
    route->addEndStep(arrival);
    results.push_back(route);
    // A maxCount of 0 or less sets no limit. The whole result list is counted, including routes it
    // held before this reader started.
    return !(maxCount > 0 && int32_t(results.size()) >= maxCount);
}

// Folds a missing array and an empty one into null, so callers need a single check.
const platform::Array* routeNonEmptyArray(const AutoNavDictionary& d, const char* key) {
    const platform::Array* array = KSDictionary::arrayValueForKey(d, key);
    return array && !array->empty() ? array : nullptr;
}

const AutoNavDictionary* routeObject(const AutoNavDictionary& d, const char* key) {
    return KSDictionary::dictionaryValueForKey(d, key);
}

std::optional<std::string> routeStopName(const AutoNavDictionary& d, const char* stop) {
    const AutoNavDictionary* object = routeObject(d, stop);
    return object ? routeText(*object, "name") : std::nullopt;
}

// "Take <line> from <stop> to <stop>", each part only when its value is set.
std::optional<std::string> routeTransitSubtitle(const std::optional<std::string>& lineName,
                                                const std::optional<std::string>& from,
                                                const std::optional<std::string>& to) {
    // The parts are joined without a separator, so any spacing between them has to come from the
    // localized formats.
    std::string text;
    if (hasText(lineName))
        text += KSFormat(localized("Directions_Instruction_Transit_LineName"), *lineName);
    if (hasText(from))
        text += KSFormat(localized("Directions_Instruction_Transit_From"), *from);
    if (hasText(to))
        text += KSFormat(localized("Directions_Instruction_Transit_To"), *to);
    if (text.empty())
        return std::nullopt;
    return text;
}

void routeSetProperty(TRMapDirectionStepAnnotation& step, const std::optional<std::string>& text,
                      uint64_t propertyID) {
    // A missing text leaves the property unset, while an empty one is still stored.
    if (text)
        step.setStringPropertyValueForID(*text, propertyID);
}

// A bus line of a transit segment; false when it has no line.
bool routeAddBusLine(TRUserDirectionRoute& route, const AutoNavDictionary& busline) {
    // The line is checked before anything is added, so a bus line that fails here leaves the route
    // as it was.
    auto line = TRAutoNavCoordinateListFromPolyline(routeText(busline, "polyline"));
    if (!line || line->count() == 0)
        return false;
    auto step = routeStepAt(*line, route);
    auto name = routeText(busline, "name");
    auto type = routeText(busline, "type");
    auto from = routeStopName(busline, "departure_stop");
    auto to = routeStopName(busline, "arrival_stop");
    // The subtitle falls back to the type when the name is missing or empty; property 315 below
    // gets the name alone, without that fallback.
    step->setSubtitle(routeTransitSubtitle(hasText(name) ? name : type, from, to));
    routeSetDistanceDuration(*step, busline, "duration", 3);
    routeSetProperty(*step, from, 310);
    routeSetProperty(*step, to, 311);
    routeSetProperty(*step, name, 315);
    routeSetProperty(*step, type, 321);
    routeSetProperty(*step, routeText(busline, "via_num"), 314);
    step->setTravelMode(TRGeoQueryTravelModeTransit);
    // The vehicle is derived from the type text, not from the line's name.
    step->setVerhicleType(TRAutoNavGeoQuery::_vehicleTypeOfName(type));
    // Success is judged by whether the route really grew. routeAddSegment relies on this to decide
    // if the railway should still be read.
    size_t before = route.steps().size();
    route.addStepWithCoordinateList(step, line.get());
    return route.steps().size() > before;
}

// The railway of a transit segment: one step over its two stops.
void routeAddRailway(TRUserDirectionRoute& route, const AutoNavDictionary& railway) {
    const AutoNavDictionary* departure = routeObject(railway, "departure_stop");
    const AutoNavDictionary* arrival = routeObject(railway, "arrival_stop");
    auto fromLocation = departure ? routeText(*departure, "location") : std::nullopt;
    auto toLocation = arrival ? routeText(*arrival, "location") : std::nullopt;
    // Both stops need a location. This check also guarantees that departure and arrival are not
    // null where they are dereferenced for their names below.
    if (!hasText(fromLocation) || !hasText(toLocation))
        return;
    TRCoordinateList line(2, TRCoordinateListDimension2D, TRCoordinateListGeometryLine);
    for (const auto& location : {*fromLocation, *toLocation}) {
        auto point = TRAutoNavJSON::readLongitudeLatitude(location);
        // A location that does not parse is passed over and the other may still give a line of one
        // point, whereas one that parses to an invalid coordinate gives up the whole railway.
        if (!point)
            continue;
        if (!TRLocationCoordinateIsValid(*point))
            return;
        line.addCoordinateOfType(*point, TRCoordinateTypeGCJ02);
    }
    if (line.count() == 0)
        return;
    auto step = routeStepAt(line, route);
    auto trip = routeText(railway, "trip");
    auto name = routeText(railway, "name");
    auto type = routeText(railway, "type");
    // The first non-empty of trip and name is shown, with the type as the last resort: an empty
    // trip and the name "K1" give "K1".
    std::optional<std::string> lineName = hasText(trip) ? trip : hasText(name) ? name : type;
    auto from = routeText(*departure, "name");
    auto to = routeText(*arrival, "name");
    step->setSubtitle(routeTransitSubtitle(lineName, from, to));
    routeSetDistanceDuration(*step, railway, "time", 3);
    routeSetProperty(*step, from, 310);
    routeSetProperty(*step, to, 311);
    // Property 315 takes the trip or the name but not the type, which has its own property 321;
    // with neither, it stays unset.
    if (hasText(trip) || hasText(name))
        routeSetProperty(*step, hasText(trip) ? trip : name, 315);
    routeSetProperty(*step, type, 321);
    step->setTravelMode(TRGeoQueryTravelModeTransit);
    step->setVerhicleType(TRAutoNavGeoQuery::_vehicleTypeOfName(type));
    route.addStepWithCoordinateList(step, &line);
}

// The walk is added before the ride because step order is travel order. Each part is optional, so
// a segment may add nothing at all.
void routeAddSegment(TRUserDirectionRoute& route, const AutoNavDictionary& segment) {
    if (const AutoNavDictionary* walking = routeObject(segment, "walking"))
        routeAddSteps(route, KSDictionary::arrayValueForKey(*walking, "steps"),
                      TRGeoQueryTravelModeWalking, 3, false);
    bool tookBus = false;
    if (const AutoNavDictionary* bus = routeObject(segment, "bus")) {
        if (const platform::Array* buslines = KSDictionary::arrayValueForKey(*bus, "buslines")) {
            for (const auto& busline : *buslines) {
                if (busline.isDictionary() && routeAddBusLine(route, busline.dictionary()))
                    tookBus = true;
            }
        }
    }
    // The railway is read only when no bus line gave a step. A "bus" object with an empty or
    // unusable "buslines" array therefore does not hide it.
    if (!tookBus) {
        if (const AutoNavDictionary* railway = routeObject(segment, "railway"))
            routeAddRailway(route, *railway);
    }
}

// Makes the route of one plan from its non-empty parts array; nil for none.
using RouteOfPlanBlock = std::function<std::shared_ptr<TRUserDirectionRoute>(
    const AutoNavDictionary& plan, const platform::Array* parts)>;

// A route for each dictionary of `plans` with a non-empty array under
// `partsKey`, closed with an arrival step of `arrivalMode`, until the reader
// has enough. The number of routes added.
int32_t routeReadPlans(const platform::Array* plans, const char* partsKey,
                       TRGeoQueryTravelMode arrivalMode, TRGeoQueryRoutes& results,
                       int32_t maxCount, const RouteOfPlanBlock& routeOfPlan) {
    if (!plans)
        return 0;
    // The list may already hold routes, so the result is the growth since this point and not the
    // final size.
    size_t before = results.size();
    for (const auto& planValue : *plans) {
        if (!planValue.isDictionary())
            continue;
        const AutoNavDictionary& plan = planValue.dictionary();
        const platform::Array* parts = routeNonEmptyArray(plan, partsKey);
        if (!parts)
            continue;
        auto result = routeOfPlan(plan, parts);
        // A plan for which the callback gives null is left out before routeFinish, so it does not
        // count towards maxCount.
        if (!result)
            continue;
        // The route that reaches the limit has already been stored when this stops the loop, so it
        // is included in the returned number.
        if (!routeFinish(result, arrivalMode, results, maxCount))
            break;
    }
    return int32_t(results.size() - before);
}

} // namespace

// ---- Names and titles ----

TRDirectionVerhicleType
TRAutoNavGeoQuery::_vehicleTypeOfName(const std::optional<std::string>& name) {
    if (!name || name->empty())
        return 0;
    // Matching is by substring and the first hit wins, so the order of the tests matters. A
    // missing, empty or unmatched name gives 0.
    auto has = [&name](const char* text) { return name->find(text) != std::string::npos; };
    if (has("火车"))
        return 2;
    if (has("轻轨"))
        return 3;
    if (has("地铁"))
        return 4;
    // Must come before the plain "电车" test further down: "有轨电车" holds both texts and gives 5,
    // while "电车" alone falls through to 12.
    if (has("电车") && has("轨"))
        return 5;
    if (has("单轨"))
        return 6;
    if (has("重轨"))
        return 7;
    if (has("高铁"))
        return 9;
    if (has("公交车") || has("公共汽车"))
        return 10;
    if (has("长途客车"))
        return 11;
    if (has("电车"))
        return 12;
    if (has("合租车"))
        return 13;
    if (has("渡船"))
        return 14;
    if (has("缆车") || has("索道"))
        return 15;
    return 0;
}

std::optional<std::string> TRAutoNavGeoQuery::routeTitleOfDistanceDuration(double meters,
                                                                           double seconds) {
    // The number readers give 0 for a missing value, so a part that is not above 0 is left out.
    // The comma appears only when both parts are wanted, and with neither there is no title.
    std::string title;
    if (meters > 0)
        title += TRStringFromDistance(true, meters);
    if (meters > 0 && seconds > 0)
        title += ", ";
    if (seconds > 0)
        title += KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(seconds,
                                                                                          2, false)
                     .value_or(std::string());
    if (title.empty())
        return std::nullopt;
    return title;
}

// ---- Lines ----

std::shared_ptr<TRCoordinateList>
TRAutoNavCoordinateListFromPolyline(const std::optional<std::string>& polyline) {
    if (!polyline || polyline->empty())
        return nullptr;
    size_t length = polyline->size();
    // Estimates the number of points from the text length: a pair such as "116.481028,39.989643;"
    // takes 21 characters, so 2100 characters give a capacity of 100. Estimates below 5 become 4.
    uint32_t capacity = uint32_t(std::min<size_t>(length / 21, UINT32_MAX));
    if (capacity < 5)
        capacity = 4;
    auto list = std::make_shared<TRCoordinateList>(capacity, TRCoordinateListDimension2D,
                                                   TRCoordinateListGeometryLine);
    std::string_view text(*polyline);
    size_t at = 0;
    while (true) {
        size_t used = 0;
        auto point = TRAutoNavJSON::readLongitudeLatitude(text.substr(at), &used);
        // One unreadable or invalid pair discards the whole line, not just that point. This
        // includes a text ending in ";", since the empty rest after it does not read as a pair.
        if (!point || !TRLocationCoordinateIsValid(*point))
            return nullptr;
        list->addCoordinateOfType(*point, TRCoordinateTypeGCJ02);
        // The used count is relative to the substring, so adding it moves to the character right
        // after the pair. A ";" there leads to the next pair; anything else ends the line and
        // keeps the points read so far.
        at += used;
        if (at >= text.size() || text[at] != ';')
            break;
        ++at;
    }
    return list->count() > 0 ? list : nullptr;
}

// ---- Readers ----

int32_t
TRAutoNavGeoQuery::_parseDrivingJSONRouteAddResultsToMaxCount(const platform::Dictionary* route,
                                                              TRGeoQueryRoutes& results,
                                                              int32_t maxCount, KSError* error) {
    (void)error;
    const platform::Array* paths =
        route ? KSDictionary::arrayValueForKey(*route, "paths") : nullptr;
    // The arrival step of a driving route is marked as walking.
    return routeReadPlans(
        paths, "steps", TRGeoQueryTravelModeWalking, results, maxCount,
        [](const AutoNavDictionary& path, const platform::Array* steps) {
            auto result = std::make_shared<TRUserDirectionRoute>();
            result->setTravelMode(TRGeoQueryTravelModeDriving);
            result->setTitle(routeTitleOfDistanceDuration(routeNumber(path, "distance", 3),
                                                          routeNumber(path, "duration", 3)));
            std::string subtitle = routeText(path, "strategy").value_or(std::string());
            // Tolls are truncated before the test, so 0.5 counts as none and 12.8 is shown as 12.
            int64_t tolls = TRAutoNavJSON::truncatedInt32(routeNumber(path, "tolls", 3));
            if (tolls > 0) {
                if (!subtitle.empty())
                    subtitle += ", ";
                subtitle += KSFormat(localized("Directons_Tolls_In_RMB"), tolls);
            }
            if (!subtitle.empty())
                result->setSubtitle(subtitle);
            // The callback returns the route even if no element gave a step; routeFinish then
            // drops it for having no coordinates.
            routeAddSteps(*result, steps, TRGeoQueryTravelModeDriving, 3, false);
            return result;
        });
}

int32_t
TRAutoNavGeoQuery::_parseTransitJSONRouteAddResultsToMaxCount(const platform::Dictionary* route,
                                                              TRGeoQueryRoutes& results,
                                                              int32_t maxCount, KSError* error) {
    (void)error;
    if (!route)
        return 0;
    std::optional<std::string> taxiText;
    // The taxi cost belongs to the whole answer, so its text is made once and shared by the plans
    // that have no fare of their own.
    double taxiCost = routeNumber(*route, "taxi_cost", 3);
    if (taxiCost > 0)
        taxiText = KSFormat(localized("Directons_Taxi_Fee_In_RMB"), taxiCost);
    const platform::Array* transits = KSDictionary::arrayValueForKey(*route, "transits");
    return routeReadPlans(
        transits, "segments", TRGeoQueryTravelModeTransit, results, maxCount,
        [&taxiText](const AutoNavDictionary& plan,
                    const platform::Array* segments) -> std::shared_ptr<TRUserDirectionRoute> {
            auto result = std::make_shared<TRUserDirectionRoute>();
            result->setTravelMode(TRGeoQueryTravelModeTransit);
            result->setTitle(routeTitleOfDistanceDuration(routeNumber(plan, "distance", 3),
                                                          routeNumber(plan, "duration", 3)));
            double cost = routeNumber(plan, "cost", 3);
            // The plan's own fare comes first; the taxi text stands in only when the fare is
            // missing, unreadable or not above 0.
            if (cost > 0)
                result->setSubtitle(KSFormat(localized("Directons_Transit_Fee_In_RMB"), cost));
            else if (taxiText)
                result->setSubtitle(taxiText);
            for (const auto& segment : *segments) {
                if (segment.isDictionary())
                    routeAddSegment(*result, segment.dictionary());
            }
            // Null makes routeReadPlans skip a plan whose segments gave no step, so it never gets
            // an arrival step.
            if (result->steps().empty())
                return nullptr;
            return result;
        });
}

int32_t TRAutoNavGeoQuery::_parseWalkOrBikeJSONDataTravelModeAddResultsToMaxCountVersion(
    const platform::Dictionary* data, TRGeoQueryTravelMode travelMode, TRGeoQueryRoutes& results,
    int32_t maxCount, int32_t version, KSError* error) {
    (void)error;
    // Other travel modes are refused before anything is read, leaving the results untouched.
    if (!data ||
        (travelMode != TRGeoQueryTravelModeWalking && travelMode != TRGeoQueryTravelModeBicycling))
        return 0;
    // Both callers pass the object that holds "paths": "route" for walking and "data" for cycling.
    const platform::Array* paths = KSDictionary::arrayValueForKey(*data, "paths");
    return routeReadPlans(
        paths, "steps", travelMode, results, maxCount,
        [travelMode, version](const AutoNavDictionary& path, const platform::Array* steps) {
            auto result = std::make_shared<TRUserDirectionRoute>();
            result->setTravelMode(travelMode);
            // The version decides how numbers are read: 4 expects JSON numbers and any other value
            // expects texts. A mismatch would give 0 for distances and durations.
            double distance = routeNumber(path, "distance", version);
            double duration = routeNumber(path, "duration", version);
            if (distance > 0 || duration > 0)
                result->setTitle(routeTitleOfDistanceDuration(distance, duration));
            routeAddSteps(*result, steps, travelMode, version, true);
            return result;
        });
}

void TRAutoNavGeoQuery::readDirectionsAnswer(const std::shared_ptr<const platform::Bytes>& data,
                                             const KSError& transportError,
                                             TRGeoQueryTravelMode travelMode, bool alternatives,
                                             int32_t version,
                                             const TRGeoQueryRoutesCompletion& handler) {
    // Without a handler nobody can receive the routes, so nothing is parsed.
    if (!handler)
        return;
    auto answer = TRAutoNavJSON::readAnswer(data, transportError);
    // JSON that is not an object ends here too, with an empty error, since readAnswer sets one
    // only for failed answers.
    if (answer.kind != TRAutoNavJSON::AnswerKind::Object) {
        handler(std::nullopt, TRGeoQueryStatusCommonError, answer.error);
        return;
    }
    const platform::Dictionary& object = answer.object();
    int32_t maxCount = alternatives ? 3 : 1;
    // Cycling answers have another envelope, "errcode" and "data" in place of "status", "count"
    // and "route", so they are handled apart and return before the common checks.
    if (travelMode == TRGeoQueryTravelModeBicycling) {
        auto code = object.find("errcode");
        // A missing or non-numeric "errcode" becomes -1 and is thus treated as a service error;
        // only an explicit 0 goes on.
        double errcode =
            code != object.end() && code->second.isNumber() ? code->second.doubleValue() : -1;
        if (errcode != 0) {
            auto detail = routeText(object, "errdetail");
            KSError error =
                KSError::errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
                    TRAutoNavQueryAPIErrorDomain, 0,
                    hasText(detail) ? *detail : localized("Geocode_API_AutoNav_Err_UNKNOWN_ERROR"),
                    localized("Geocode_Error_Suggestion_ContactUsOrTryLater"));
            KSLogError("Search Error : %@", routeText(object, "info"));
            handler(std::nullopt, TRGeoQueryStatusServiceError, error);
            return;
        }
        const platform::Dictionary* routeData = KSDictionary::dictionaryValueForKey(object, "data");
        // Success without "data" hands over no list at all, whereas data without usable paths
        // gives an empty list below.
        if (!routeData) {
            handler(std::nullopt, TRGeoQueryStatusSuccess, KSError());
            return;
        }
        TRGeoQueryRoutes routes;
        routes.reserve(3);
        _parseWalkOrBikeJSONDataTravelModeAddResultsToMaxCountVersion(
            routeData, TRGeoQueryTravelModeBicycling, routes, maxCount, version, nullptr);
        handler(std::move(routes), TRGeoQueryStatusSuccess, KSError());
        return;
    }
    if (!TRAutoNavJSON::statusIsSuccess(object)) {
        KSError error = TRAutoNavErrorForInfoCode(routeText(object, "infocode"));
        KSLogError("Search Error : %@", routeText(object, "info"));
        handler(std::nullopt, TRGeoQueryStatusServiceError, error);
        return;
    }
    int64_t count = TRAutoNavJSON::countOf(object);
    const platform::Dictionary* route = KSDictionary::dictionaryValueForKey(object, "route");
    // A count below 1 is a successful answer without routes, even if a "route" object is present.
    // A missing or unreadable "count" reads as 0 and ends here as well.
    if (count < 1 || !route) {
        handler(std::nullopt, TRGeoQueryStatusSuccess, KSError());
        return;
    }
    TRGeoQueryRoutes routes;
    // The count is at least 1 here, so the cast cannot wrap, and the cap of 3 matches the largest
    // maxCount: a count of 50 still reserves 3.
    routes.reserve(size_t(std::min<int64_t>(count, 3)));
    switch (travelMode) {
    case TRGeoQueryTravelModeDriving:
        _parseDrivingJSONRouteAddResultsToMaxCount(route, routes, maxCount, nullptr);
        break;
    case TRGeoQueryTravelModeTransit:
        _parseTransitJSONRouteAddResultsToMaxCount(route, routes, maxCount, nullptr);
        break;
    case TRGeoQueryTravelModeWalking:
        _parseWalkOrBikeJSONDataTravelModeAddResultsToMaxCountVersion(
            route, TRGeoQueryTravelModeWalking, routes, maxCount, version, nullptr);
        break;
    // A mode without a reader still reaches the handler, as a success with an empty list.
    default:
        break;
    }
    handler(std::move(routes), TRGeoQueryStatusSuccess, KSError());
}
