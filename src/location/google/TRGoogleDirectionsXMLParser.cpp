/*
 * Builds routes out of a directions answer while its XML is being parsed. A step is read when its
 * element ends, then the leg around it, then the route, so each level can use what the level below
 * has left in the members. The counters and remembered texts describe the route being read and are
 * cleared when the next one starts. They are not locked; the result list is, under m_resultsMutex,
 * and a route enters it once it is complete.
 */
#include "location/google/TRGoogleDirectionsXMLParser.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/directions/TRGeoQuery.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// The service's postal-code label, which ends the useful part of a Chinese
// address.
constexpr std::string_view kPostalCodeLabel = "\xE9\x82\xAE\xE6\x94\xBF\xE7\xBC\x96\xE7\xA0\x81";

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// A missing element and an empty one both come out as an empty string, so callers need just one
// test.
std::string textAt(const KSXMLElementData& data, std::string_view path) {
    return data.objectForKeyedSubscript(path).value_or(std::string());
}

// A count of the answer as a 32-bit value; one that does not fit counts as 0.
int32_t int32At(const KSXMLElementData& data, std::string_view path) {
    auto text = data.objectForKeyedSubscript(path);
    if (!text)
        return 0;
    int64_t value = KSString::integerValue(*text);
    // A value above 2147483647, such as 3000000000, gives 0, while one below the range is raised
    // to -2147483648.
    if (value > std::numeric_limits<int32_t>::max())
        return 0;
    return int32_t(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()));
}

// Brings the 64-bit sums of a segment back to 32 bits: two sub-steps of 2000000000 add up to
// 4000000000, which becomes 2147483647 instead of wrapping to a negative number.
int32_t saturatedInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The point of "<prefix>>lat" and "<prefix>>lng"; invalid when either is
// missing.
TRLocationCoordinate coordinateAt(const KSXMLElementData& data, std::string_view latPath,
                                  std::string_view lngPath) {
    auto lat = data.objectForKeyedSubscript(latPath);
    auto lng = data.objectForKeyedSubscript(lngPath);
    if (!lat || !lng)
        return TRLocationCoordinateInvalid;
    return {KSString::doubleValue(*lat), KSString::doubleValue(*lng)};
}

TRDirectionTravelMode travelModeOfText(const std::string& text) {
    // Built on the first call and not freed, so no destructor takes the table away at exit while a
    // parse may still be reading it.
    static const auto* table = new std::unordered_map<std::string, TRDirectionTravelMode>{
        {"DRIVING", TRGeoQueryTravelModeDriving},
        {"WALKING", TRGeoQueryTravelModeWalking},
        {"BICYCLING", TRGeoQueryTravelModeBicycling},
        {"TRANSIT", TRGeoQueryTravelModeTransit},
    };
    auto it = table->find(text);
    return it == table->end() ? TRDirectionTravelModeNone : it->second;
}

// 0 for a text the table does not know.
TRDirectionVerhicleType vehicleTypeOfText(const std::string& text) {
    // "OTHER" is a known text with the value 1, which keeps it apart from a text outside the
    // table.
    static const auto* table = new std::unordered_map<std::string, TRDirectionVerhicleType>{
        {"RAIL", 2},     {"METRO_RAIL", 3},     {"SUBWAY", 4},         {"TRAM", 5},
        {"MONORAIL", 6}, {"HEAVY_RAIL", 7},     {"COMMUTER_TRAIN", 8}, {"HIGH_SPEED_TRAIN", 9},
        {"BUS", 10},     {"INTERCITY_BUS", 11}, {"TROLLEYBUS", 12},    {"SHARE_TAXI", 13},
        {"FERRY", 14},   {"CABLE_CAR", 15},     {"GONDOLA_LIFT", 16},  {"FUNICULAR", 17},
        {"OTHER", 1},
    };
    auto it = table->find(text);
    return it == table->end() ? TRDirectionVerhicleTypeNone : it->second;
}

// An empty text stores nothing, so an absent detail does not leave an empty property on the step.
void setTextProperty(TRMapDirectionStepAnnotation& step, const std::string& text, uint64_t id) {
    if (!text.empty())
        step.setStringPropertyValueForID(text, id);
}

std::optional<std::string> addressBeforePostalCode(const std::optional<std::string>& address) {
    if (!address)
        return address;
    // The search works on bytes, but the cut falls between characters, because a UTF-8 lead byte
    // cannot occur inside another character. An address that begins with the label becomes empty;
    // one without it is kept whole.
    size_t at = address->find(kPostalCodeLabel);
    return at == std::string::npos ? address : address->substr(0, at);
}

} // namespace

TRGoogleDirectionsXMLParser::TRGoogleDirectionsXMLParser() {
    setExpectedRootElement("DirectionsResponse");
}

TRGoogleDirectionsXMLParser::TRGoogleDirectionsXMLParser(std::shared_ptr<KSConnection> connection)
    : TRGoogleXMLParser(std::move(connection)) {
    setExpectedRootElement("DirectionsResponse");
}

std::optional<TRGoogleDirectionRoutes> TRGoogleDirectionsXMLParser::resultRoutes() const {
    std::lock_guard lock(m_resultsMutex);
    return m_resultRoutes;
}

// Returns nil when the parse fails and an empty list when it succeeds without finding a route. The
// list is therefore created before the parse and not left to the first finished route.
std::optional<TRGoogleDirectionRoutes>
TRGoogleDirectionsXMLParser::parseResultRoutesWithError(KSError* error) {
    {
        // The lock must end before the parse begins, since finishRoute takes the same mutex for
        // each route.
        std::lock_guard lock(m_resultsMutex);
        m_resultRoutes.emplace();
    }
    KSError failure;
    bool parsed = parseWithError(&failure);
    KSSetError(error, failure);
    if (!parsed)
        return std::nullopt;
    return resultRoutes();
}

// Drops the results, stops the parse and clears the counters, in that order. The counters have no
// lock, so they must not be touched before the base class has returned.
bool TRGoogleDirectionsXMLParser::cancel() {
    {
        std::lock_guard lock(m_resultsMutex);
        m_resultRoutes.reset();
    }
    bool canceled = TRGoogleXMLParser::cancel();
    // The parse has ended: nothing reads the counts any more.
    resetIndexes();
    m_routeIndexInResults = 0;
    return canceled;
}

// Clears what belongs to one route, the pointer to it included. The index of the route within the
// results is left alone because it runs across the routes of an answer; the start of a parse and
// cancel set it to 0 themselves.
void TRGoogleDirectionsXMLParser::resetIndexes() {
    m_currentParsingRoute = nullptr;
    m_stepIndexInLeg = 0;
    m_stepIndexInRoute = 0;
    m_stepIndexInRouteOfFirstStepInLeg = 0;
    m_segmentIndexInRoute = 0;
    m_transitCountInRoute = 0;
    m_firstTransitLineNameInRoute.reset();
    m_lastStepArrivalAddressInRoute.reset();
    m_lastLegEndCoordinate = TRLocationCoordinateInvalid;
    m_lastLegEndAddress.reset();
}

void TRGoogleDirectionsXMLParser::didStartParse() {
    TRGoogleXMLParser::didStartParse();
    resetIndexes();
    m_routeIndexInResults = 0;
}

void TRGoogleDirectionsXMLParser::didStartElementAttributes(const std::string& elementName,
                                                            const KSXMLAttributesRef&) {
    if (elementName == "route" && currentPathMatch("route")) {
        startRoute();
    } else if (elementName == "leg" && currentPathMatch("route>leg")) {
        // The index in the leg starts again while the index in the route runs on. After a first
        // leg of 3 steps, the second leg remembers 3 as the position of its first step, which
        // readLeg uses later.
        m_stepIndexInLeg = 0;
        m_stepIndexInRouteOfFirstStepInLeg = m_stepIndexInRoute;
    }
}

void TRGoogleDirectionsXMLParser::startRoute() {
    resetIndexes();
    // The index is raised when a route has been finished, so the first route gets 0 and the second
    // 1.
    m_currentParsingRoute = std::make_shared<TRUserDirectionRoute>(m_routeIndexInResults);
}

void TRGoogleDirectionsXMLParser::didEndElement(const std::string& elementName) {
    // Most elements are the children of steps: the name decides cheaply
    // whether the whole path needs a look.
    if (elementName == "step") {
        // A sub-step lies one level deeper, at route>leg>step>step, and does not match here. Its
        // data stays in place until the outer step ends and readStep collects it.
        if (currentPathMatch("route>leg>step")) {
            if (auto data = currentElementData())
                readStep(*data);
            // The data is dropped as soon as it has been read, so a long answer does not pile up
            // in memory. The leg therefore finds its steps in the route and not in its own data.
            removeCurrentElementData();
        }
    } else if (elementName == "leg") {
        if (currentPathMatch("route>leg")) {
            if (auto data = currentElementData())
                readLeg(*data);
            removeCurrentElementData();
        }
    } else if (elementName == "route") {
        if (currentPathMatch("route")) {
            finishRoute();
            removeCurrentElementData();
        }
    } else if (elementName == "status") {
        if (currentPathMatch("status"))
            readStatusOfCurrentElement();
    } else if (elementName == "error_message") {
        if (currentPathMatch("error_message"))
            readErrorMessage();
    } else if (m_currentParsingRoute) {
        // These elements need an open route; finishRoute clears the pointer, so nothing is written
        // to a route that is already in the results.
        if (elementName == "summary" && currentPathMatch("route>summary")) {
            std::string summary = currentStringValue();
            // A summary shorter than 2 is ignored, and finishRoute then picks the subtitle as if
            // the answer had none.
            if (KSString::length(summary) >= 2)
                m_currentParsingRoute->setSummary(summary);
        } else if (elementName == "copyrights" && currentPathMatch("route>copyrights")) {
            m_currentParsingRoute->setCopyrights(currentStringValue());
        } else if (elementName == "warning" && currentPathMatch("route>warning")) {
            m_currentParsingRoute->setWarning(currentStringValue());
        } else if (elementName == "points" && currentPathMatch("route>overview_polyline>points")) {
            // The overview line is given both coordinate types, one for mainland China and one for
            // outside, whereas the line of a step is given the single type found from a start
            // point.
            m_currentParsingRoute->setOverviewPolylineCoordinates(
                TRCoordinateList::
                    initWithGoogleEncodedStringCoordinateTypeForMainlandChinaCoordinateTypeForOutOfMainlandChinaGeometryType(
                        currentStringValue(), coordinateTypeForMainlandChina(),
                        coordinateTypeForOutOfMainlandChina(), TRCoordinateListGeometryLine));
        }
    }
}

// Uses the message both as description and as failure reason, and the status read so far as the
// error code, so the code depends on the status element coming first. An empty message sets no
// error, but the parse stops in either case.
void TRGoogleDirectionsXMLParser::readErrorMessage() {
    std::string message = currentStringValue();
    if (!message.empty())
        setError(KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            kGoogleXMLParserErrorDomain, parseResultStatus(), message, message));
    stopParse();
}

// Reads one outer step. Without sub-steps it becomes a plain step of the route. With them it
// becomes a segment: the sub-steps join the route as its steps, and the segment spans their
// points.
void TRGoogleDirectionsXMLParser::readStep(const KSXMLElementData& data) {
    if (!m_currentParsingRoute)
        return;
    TRLocationCoordinate start = coordinateAt(data, "start_location>lat", "start_location>lng");
    // Decided once by the start of the outer step and used for its sub-steps too, so the parts of
    // one segment do not differ in coordinate type.
    TRCoordinateType type = coordinateTypeByChina(start);
    auto subSteps = data.subElementDatasAtPath("step");
    if (!subSteps || subSteps->empty()) {
        addStepOfElement(data, start, type);
        return;
    }
    auto segment = std::make_shared<TRMapDirectionSegmentAnnotation>(start, type);
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> taken;
    int64_t distance = 0, duration = 0;
    for (const auto& subStep : *subSteps) {
        TRLocationCoordinate subStart =
            coordinateAt(*subStep, "start_location>lat", "start_location>lng");
        // A sub-step the route does not take is left out of the sums and of the segment: with 120
        // and 80 metres taken and a third one refused, the segment is 200 metres long.
        if (auto step = addStepOfElement(*subStep, subStart, type)) {
            distance += step->distanceInMeters();
            duration += step->durationInSeconds();
            taken.push_back(std::move(step));
        }
    }
    // Must come before the setters below, because it also writes the outer element's own distance
    // and duration, which the sums then replace. Coming after the sub-steps, it leaves a
    // remembered arrival stop to the first of them.
    setupStepWithElementData(segment, data);
    segment->setDistanceInMeters(saturatedInt32(distance));
    segment->setDurationInSeconds(saturatedInt32(duration));
    segment->setIndexInRoute(m_segmentIndexInRoute);
    if (taken.empty()) {
        // With no step taken, the range is empty and stands at the end of the points read so far.
        segment->setIndexRangeInPoints({m_currentParsingRoute->pointCount(), 0});
    } else {
        // The range runs from the first step's start to the last step's end: {10, 5} and {20, 4}
        // give {10, 14}, which ends at 24 like the last one.
        KSRange first = taken.front()->indexRangeInPoints();
        KSRange last = taken.back()->indexRangeInPoints();
        segment->setIndexRangeInPoints(
            {first.location, last.location + last.length - first.location});
    }
    // Moves the list away, so it has to follow the range calculation, which still reads the list.
    segment->setSteps(std::move(taken));
    m_currentParsingRoute->addSegment(segment);
    ++m_segmentIndexInRoute;
}

// Makes one step, offers it to the current route and returns it, or nil when the route did not
// take it. Needs an open route, which readStep has checked.
std::shared_ptr<TRMapDirectionStepAnnotation>
TRGoogleDirectionsXMLParser::addStepOfElement(const KSXMLElementData& data,
                                              TRLocationCoordinate start, TRCoordinateType type) {
    // The first step of the route is the start, the first step of a later leg is a pass point, and
    // the others are plain steps. Two legs of 2 steps each give start, step, pass, step.
    TRAnnotationType annotationType = m_stepIndexInLeg != 0     ? TRAnnotationTypeRouteStep
                                      : m_stepIndexInRoute == 0 ? TRAnnotationTypeRouteStart
                                                                : TRAnnotationTypeRoutePass;
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(start, type, annotationType);
    step->setNeedRotateWithMap(true);
    setupStepWithElementData(step, data);
    step->setIndexInLeg(m_stepIndexInLeg);
    step->setIndexInRoute(m_stepIndexInRoute);
    auto points = data.objectForKeyedSubscript("polyline>points");
    std::shared_ptr<TRCoordinateList> list;
    if (points)
        list = TRCoordinateList::initWithGoogleEncodedStringCoordinateTypeGeometryType(
            *points, type, TRCoordinateListGeometryLine);
    // The number of steps before and after the call shows whether the route took the step. A step
    // without points is offered too, with a null list.
    size_t before = m_currentParsingRoute->steps().size();
    m_currentParsingRoute->addStepWithCoordinateList(step, list.get());
    // Only steps the route took are counted, so that the indexes stay the
    // positions of the steps in the route.
    if (m_currentParsingRoute->steps().size() == before)
        return nullptr;
    ++m_stepIndexInRoute;
    ++m_stepIndexInLeg;
    return step;
}

// Runs after the steps of the leg have been read, so the first of them is already in the route and
// can take the start address as its title. The end point and end address replace those of the leg
// before, which leaves finishRoute with the values of the last leg.
void TRGoogleDirectionsXMLParser::readLeg(const KSXMLElementData& data) {
    if (!m_currentParsingRoute)
        return;
    const auto& steps = m_currentParsingRoute->steps();
    // When the route took no step of this leg, the index equals the number of steps and no title
    // is set.
    if (m_stepIndexInRouteOfFirstStepInLeg >= 0 &&
        size_t(m_stepIndexInRouteOfFirstStepInLeg) < steps.size()) {
        if (auto start = data.objectForKeyedSubscript("start_address"))
            steps[size_t(m_stepIndexInRouteOfFirstStepInLeg)]->setTitle(*start);
    }
    m_lastLegEndAddress = data.objectForKeyedSubscript("end_address");
    m_lastLegEndCoordinate = coordinateAt(data, "end_location>lat", "end_location>lng");
}

// Completes the open route with an arrival step, a title and a subtitle, then adds it to the
// results. The counters still describe this route here, since they are cleared when the next one
// starts.
void TRGoogleDirectionsXMLParser::finishRoute() {
    auto route = std::move(m_currentParsingRoute);
    m_currentParsingRoute = nullptr;
    if (!route)
        return;
    // Counted before the arrival step joins.
    int64_t stepCount = int64_t(route->steps().size());

    // The arrival step goes first: finishing the route gives it the start
    // and end addresses the subtitle may need.
    TRLocationCoordinate end = m_lastLegEndCoordinate;
    TRCoordinateType endType = coordinateTypeByChina(end);
    auto line = route->coordinateList();
    if (!TRLocationCoordinateIsValid(end) && line && line->count() > 0) {
        // An answer without the leg's end point: the arrival sits where the
        // line ends rather than nowhere.
        end = line->lastRecordCoordinate();
        endType = line->recordCoordinateType();
    }
    auto arrival =
        std::make_shared<TRMapDirectionStepAnnotation>(end, endType, TRAnnotationTypeRouteEnd);
    arrival->setNeedRotateWithMap(false);
    // Refused steps were not counted, so this is the number of steps before the arrival and hence
    // its own position.
    arrival->setIndexInRoute(m_stepIndexInRoute);
    arrival->setIndexInLeg(0);
    // The end address is cut at the postal-code label, while the start addresses set by readLeg
    // stay whole.
    arrival->setTitle(addressBeforePostalCode(m_lastLegEndAddress));
    route->addEndStep(arrival);

    route->setTitle(route->stringForDistanceAndDuration());
    std::optional<std::string> subtitle;
    // The first case that applies wins: the summary, the name of a single transit line, the two
    // addresses, the transit count. A summary "A1" stands alone for 1 step and is joined with the
    // step count from 2 steps on.
    if (hasText(route->summary())) {
        subtitle = stepCount < 2 ? *route->summary()
                                 : KSFormat(localized("Directions_SummaryWith_Steps"),
                                            *route->summary(), stepCount);
    } else if (m_transitCountInRoute == 1 && hasText(m_firstTransitLineNameInRoute)) {
        subtitle = KSFormat(localized("Directions_Instruction_Transit_Sth"),
                            *m_firstTransitLineNameInRoute);
    } else if (m_transitCountInRoute < 2) {
        // Reached without any transit step, and also with a single one whose line has no name.
        subtitle = route->stringForStartAndEndAddress();
    } else {
        // With 3 transit steps, the text for the count 3 takes the place of the line name in the
        // same phrase.
        auto count =
            KSMeasurementFormatter::stringFromCountWithFormat(uint64_t(m_transitCountInRoute), 4);
        subtitle = KSFormat(localized("Directions_Instruction_Transit_Sth"), count.value_or(""));
    }
    route->setSubtitle(subtitle);

    {
        std::lock_guard lock(m_resultsMutex);
        // The list may still be nil, as it is created beforehand only by
        // parseResultRoutesWithError.
        if (!m_resultRoutes)
            m_resultRoutes.emplace();
        // Added last, so a caller of resultRoutes does not see a route that still lacks its
        // arrival step or texts.
        m_resultRoutes->push_back(std::move(route));
    }
    ++m_routeIndexInResults;
}

// Fills what steps and segments have in common. It also moves the state of the route forward,
// namely the transit count and the last arrival stop, so elements have to pass through it in
// travel order.
void TRGoogleDirectionsXMLParser::setupStepWithElementData(
    const std::shared_ptr<TRMapDirectionStepAnnotation>& step, const KSXMLElementData& data) {
    if (!step)
        return;
    TRDirectionTravelMode mode = travelModeOfText(textAt(data, "travel_mode"));
    step->setTravelMode(mode);
    step->setVerhicleType(TRDirectionVerhicleTypeNone);
    // Set before the transit details are read, because they may replace this text, and before the
    // walking case, which tests whether it is missing.
    step->setSubtitle(data.objectForKeyedSubscript("html_instructions"));
    step->setDurationInSeconds(int32At(data, "duration>value"));
    step->setDistanceInMeters(int32At(data, "distance>value"));
    if (mode == TRDirectionTravelModeTransit) {
        ++m_transitCountInRoute;
        if (auto details = data.subElementDataAtPath("transit_details"))
            readTransitDetails(*step, *details);
    }
    // A walk without instructions shows in bold where the ride before it ended: after a ride to
    // "Central" its subtitle is "Central".
    if (mode == TRDirectionTravelModeWalking && !hasText(step->subtitle()) &&
        hasText(m_lastStepArrivalAddressInRoute))
        step->setSubtitle(KSFormat("<b>%@</b>", *m_lastStepArrivalAddressInRoute));
    // A step of another mode uses up the remembered stop, so a later walk does not show a stop
    // that lies further back.
    if (mode != TRDirectionTravelModeTransit)
        m_lastStepArrivalAddressInRoute.reset();
}

void TRGoogleDirectionsXMLParser::readTransitDetails(TRMapDirectionStepAnnotation& step,
                                                     const KSXMLElementData& details) {
    std::string departure = textAt(details, "departure_stop>name");
    std::string arrival = textAt(details, "arrival_stop>name");
    std::string headSign = textAt(details, "headsign");
    std::string lineName = textAt(details, "line>short_name");
    // The short name of a line is preferred; the full name is the fallback.
    if (lineName.empty())
        lineName = textAt(details, "line>name");
    std::string vehicleName = textAt(details, "line>vehicle>name");
    std::string vehicleType = textAt(details, "line>vehicle>type");
    setTextProperty(step, departure, TRDirectionPropertyDepartureStop);
    setTextProperty(step, arrival, TRDirectionPropertyArrivalStop);
    setTextProperty(step, headSign, TRDirectionPropertyHeadSign);
    setTextProperty(step, textAt(details, "headway"), TRDirectionPropertyHeadway);
    setTextProperty(step, textAt(details, "num_stops"), TRDirectionPropertyNumberOfStops);
    setTextProperty(step, lineName, TRDirectionPropertyLineName);
    setTextProperty(step, vehicleName, TRDirectionPropertyVehicleName);
    setTextProperty(step, vehicleType, TRDirectionPropertyVehicleType);
    setTextProperty(step, textAt(details, "line>vehicle>local_icon"),
                    TRDirectionPropertyVehicleIcon);
    setTextProperty(step, textAt(details, "line>agency>name"), TRDirectionPropertyAgencyName);
    setTextProperty(step, textAt(details, "line>agency>phone"), TRDirectionPropertyAgencyPhone);
    setTextProperty(step, textAt(details, "line>agency>url"), TRDirectionPropertyAgencyURL);
    // A text outside the table gives 0: the step then keeps the type None set earlier, and its raw
    // type text is the one stored above.
    if (TRDirectionVerhicleType vehicle = vehicleTypeOfText(vehicleType)) {
        step.setVerhicleType(vehicle);
        step.setStringPropertyValueForID(KSFormat("%ld", int64_t(vehicle)),
                                         TRDirectionPropertyVehicleTypeText);
    }
    // Keeps the first line name found in the route, which finishRoute shows when the transit count
    // is 1.
    if (!lineName.empty() && !hasText(m_firstTransitLineNameInRoute))
        m_firstTransitLineNameInRoute = lineName;
    // Stored even when empty, so that a ride without a named arrival stop does not leave the stop
    // of an earlier ride to the next walk.
    m_lastStepArrivalAddressInRoute = arrival;

    std::string text;
    // The vehicle name stands in for a missing line name in this instruction only; the line name
    // property and the remembered first line do without it.
    std::string line = lineName.empty() ? vehicleName : lineName;
    if (!line.empty())
        text += KSFormat(localized("Directions_Instruction_Transit_LineName"), line);
    if (!departure.empty())
        text += KSFormat(localized("Directions_Instruction_Transit_From"), departure);
    if (!arrival.empty())
        text += KSFormat(localized("Directions_Instruction_Transit_To"), arrival);
    // Left out when the text already contains it, as with a head sign "Airport" on a ride that
    // also arrives at "Airport".
    if (!headSign.empty() && text.find(headSign) == std::string::npos)
        text += KSFormat(localized("Directions_Instruction_Transit_HeadSign"), headSign);
    // When no part was found, the step keeps the instructions that came with the answer.
    if (!text.empty())
        step.setSubtitle(text);
}
