/*
 * Builds a route out of steps and one shared line of points, then derives its totals, markers and
 * texts from them. Steps either arrive one by one, each appending its points to the line until an
 * end step closes the route, or are set together with a finished line. Both ways end in
 * endAddingStep, which computes the region, the running totals and the addresses, so these are
 * stale until it has run. Steps refer to the line by index range, so line and ranges must be
 * changed together. The share texts are put together from the steps on each call.
 */
#include "model/direction/TRUserDirectionRoute.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSStringEscaping.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/item/TRBundleImages.h"
#include "model/shape/TRShapeSupport.h"
#include "model/store/TRItemStore.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// The search-result category: routes kept there are replaced by the next
// search and cannot be edited.
constexpr uint64_t kSearchResultCategoryID = 4;

// The line reserves room for many steps of the first step's size.
constexpr uint64_t kLineCapacityFactor = 20;
// Bounds of the first reservation: a first step of 10 points asks for 200 and gets 512, one of 100
// gets 2000, and one of 1000 asks for 20000 and gets 10240.
constexpr uint64_t kLineCapacityMin = 512;
constexpr uint64_t kLineCapacityMax = 10240;
// Used for steps and segments alike. It is only a first reservation, and longer routes grow beyond
// it.
constexpr size_t kStepsCapacity = 16;

// A range lies within a line of `count` points.
bool rangeInLine(KSRange range, uint64_t count) {
    // The length is compared with the room left, because location + length could wrap around. With
    // 10 points {8, 2} and the empty {10, 0} pass, while {8, 3} fails.
    return range.found() && range.location <= count && range.length <= count - range.location;
}

int32_t saturatedInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// NaN becomes 0, and the value is clamped before the cast because casting an out-of-range double
// to an integer is undefined. Fractions are dropped: 12.9 gives 12.
int32_t truncatedInt32(double value) {
    if (!(value == value))
        return 0;
    return saturatedInt32(int64_t(std::clamp<double>(value, INT32_MIN, INT32_MAX)));
}

// The address up to its first blank, comma or full stop (ASCII, fullwidth
// or ideographic). The separators are whole UTF-8 sequences, so a byte
// search never cuts a character.
std::string firstWordOfAddress(const std::string& address) {
    // A failed search gives npos, the largest size_t, so the minimum below keeps the earliest real
    // separator. "Main St, Berlin" gives "Main"; an address that starts with a separator gives an
    // empty string.
    size_t cut = address.find_first_of(" ,.");
    for (const char* wide : {"\xEF\xBC\x8C", "\xE3\x80\x82"}) // "，" "。"
        cut = std::min(cut, address.find(wide));
    return cut == std::string::npos ? address : address.substr(0, cut);
}

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The recorded coordinate of a marker becomes a point of the line.
void placeStepOnLine(TRMapDirectionStepAnnotation& step, const TRCoordinateList& line) {
    uint64_t count = line.count();
    if (count == 0)
        return;
    KSRange range = step.indexRangeInPoints();
    // A missing range, or one that starts behind the line, falls back to the last point. The end
    // step starts at the point count, so on a line of 10 points it lands on index 9.
    uint64_t index = range.found() && range.location < count ? range.location : count - 1;
    TRCoordinate3D point = line.coordinate3DAtIndex(index);
    step.setRecordCoordinateRecordType(point.latlng, point.type);
    step.setRecordAltitude(point.altitude);
}

} // namespace

// A static inside the function is built on first use, so the parent's class object is ready before
// this one refers to it, whatever the order of static initialization.
const TRItemClass& TRUserDirectionRoute::classObject() {
    static const TRItemClass cls{"TRUserDirectionRoute", &TRMapPolyline::classObject(),
                                 &TRItemClassMake<TRUserDirectionRoute>};
    return cls;
}

TRUserDirectionRoute::TRUserDirectionRoute() {
    setLineColor(TRUserDirectionRouteDefaultLineColor);
    setLineWidth(0);
    following_ = TRMapDirectionRouteFollowingInfo{};
}

// Delegates to the default constructor, so the line defaults and the cleared following state are
// set here too.
TRUserDirectionRoute::TRUserDirectionRoute(int32_t indexInResponse) : TRUserDirectionRoute() {
    indexInResponse_ = indexInResponse;
}

// Created on first use, so routes without properties carry none. The route keeps ownership of the
// returned pointer.
TRItemProperties* TRUserDirectionRoute::mutableProperties() {
    if (!properties_)
        properties_ = std::make_unique<TRItemProperties>();
    return properties_.get();
}

// ---- Building ----

void TRUserDirectionRoute::addStepWithCoordinateList(
    const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
    const TRCoordinateList* coordinates) {
    if (!step || !coordinates)
        return;
    // The number of points decides what can be derived below: two give a heading and a length,
    // three end the simple route.
    uint64_t added = coordinates->count();
    std::shared_ptr<TRCoordinateList> line = coordinateList();
    if (!line) {
        // The first step creates the line and so fixes its dimension for the steps after it.
        uint64_t capacity =
            std::clamp(added * kLineCapacityFactor, kLineCapacityMin, kLineCapacityMax);
        line = std::make_shared<TRCoordinateList>(uint32_t(capacity), coordinates->dimension(),
                                                  TRCoordinateListGeometryLine);
        setCoordinateList(line);
    }
    if (steps_.empty())
        steps_.reserve(kStepsCapacity);

    // The region is computed once the route is finished: steps arrive by the
    // thousand from a long answer.
    lockForWriting();
    // Read before appending, this is the index of the step's first point: 5 points added to a line
    // of 40 give the range {40, 5}.
    uint64_t before = line->count();
    // If the points are refused, the step is dropped as well, so that no step holds a range the
    // line does not have.
    bool appended = line->addCoordinateList(coordinates);
    unlock();
    if (!appended)
        return;
    KSRange range{before, added};
    step->setIndexRangeInPoints(range);
    if (added >= 2) {
        // The icon points along the first two points of the step, its heading at the start.
        step->setIconRotate(float(TRMercatorAngleBetweenCoordinates(
            coordinates->recordCoordinateAtIndex(0), coordinates->recordCoordinateAtIndex(1))));
        // A length that came with the step is kept; only a missing one is measured on the line.
        if (step->distanceInMeters() <= 0)
            step->setDistanceInMeters(truncatedInt32(line->distanceInMetersOfRange(range)));
    }
    distanceInMeters_ += step->distanceInMeters();
    // Added in 64 bits and then limited, so a very long sum stays at the int32 bound instead of
    // overflowing.
    durationInSeconds_ = saturatedInt32(int64_t(durationInSeconds_) + step->durationInSeconds());
    step->setSuperitem(TRShapeSharedSelf(*this));
    steps_.push_back(step);
    if (added >= 3)
        isSimpleRoute_ = false;
}

void TRUserDirectionRoute::addEndStepWithEstimatedTotalTime(
    const std::shared_ptr<TRMapDirectionStepAnnotation>& step, double estimatedTotalTime) {
    if (!step)
        return;
    // The estimate is used only if the steps brought no time of their own. It is shared out by
    // length: 100 s over steps of 300 m and 700 m gives 30 s and 70 s.
    if (distanceInMeters_ > 0 && estimatedTotalTime > 0 && durationInSeconds_ <= 0) {
        int64_t total = 0;
        for (const auto& each : steps_) {
            int32_t share =
                truncatedInt32(each->distanceInMeters() * estimatedTotalTime / distanceInMeters_);
            each->setDurationInSeconds(share);
            // The total is summed from the cut shares so that it agrees with the steps. Three
            // equal steps sharing 100 s get 33 s each, and the route lasts 99 s.
            total += share;
        }
        durationInSeconds_ = saturatedInt32(total);
    }
    // Comes last because it computes the running totals, which need the durations set above.
    addEndStep(step);
}

void TRUserDirectionRoute::addEndStep(const std::shared_ptr<TRMapDirectionStepAnnotation>& step) {
    // An end step cannot open a route: without earlier steps it is ignored and the route is not
    // finished.
    if (!step || steps_.empty())
        return;
    // An empty range just behind the last point: the end step owns no points and adds nothing to
    // the totals.
    step->setIndexRangeInPoints({pointCount(), 0});
    step->setSuperitem(TRShapeSharedSelf(*this));
    steps_.push_back(step);
    endAddingStep();
}

// Replaces line and steps together and sums the totals anew. Without a line the route stays as it
// was.
void TRUserDirectionRoute::setStepsWithCoordinateList(
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps,
    std::shared_ptr<TRCoordinateList> coordinates) {
    if (!coordinates)
        return;
    setCoordinateList(coordinates);
    steps_ = std::move(steps);
    // Removed first, since the loops here and in the later methods use each step without a null
    // check.
    std::erase(steps_, nullptr);
    distanceInMeters_ = 0;
    int64_t duration = 0;
    uint64_t count = coordinates->count();
    std::shared_ptr<TRMapItem> self = TRShapeSharedSelf(*this);
    for (const auto& step : steps_) {
        KSRange range = step->indexRangeInPoints();
        // A stored range that runs past the line counts as no range rather
        // than reading points the line does not have.
        if (range.length < 2 || !rangeInLine(range, count)) {
            // The stored length is dropped together with the range, but the step's duration still
            // counts. On 10 points a range {8, 5} ends up here.
            step->setIconRotate(0);
            step->setDistanceInMeters(0);
        } else {
            // The second index is within the line because the test above requires at least two
            // points inside it.
            step->setIconRotate(float(TRMercatorAngleBetweenCoordinates(
                coordinates->recordCoordinateAtIndex(range.location),
                coordinates->recordCoordinateAtIndex(range.location + 1))));
            if (step->distanceInMeters() <= 0)
                step->setDistanceInMeters(
                    truncatedInt32(coordinates->distanceInMetersOfRange(range)));
            if (range.length >= 3)
                isSimpleRoute_ = false;
        }
        // Negative values count as 0 in the route's totals.
        distanceInMeters_ += std::max(step->distanceInMeters(), 0);
        duration += std::max(step->durationInSeconds(), 0);
        step->setSuperitem(self);
    }
    durationInSeconds_ = saturatedInt32(duration);
    endAddingStep();
}

// Common end of both ways of building. It needs the final totals and ranges, and does nothing for
// a route without steps.
void TRUserDirectionRoute::endAddingStep() {
    if (steps_.empty())
        return;
    lockForWriting();
    updateBoundingRegion();
    unlock();

    const auto& first = steps_.front();
    if (steps_.size() > 1) {
        const auto& second = steps_[1];
        // A first step without points has no heading of its own. It takes over that of the second
        // step, provided both icons turn with the map and the second has a real heading.
        if (first->indexRangeInPoints().length == 0 && first->needRotateWithMap() &&
            second->indexRangeInPoints().length >= 2 && second->needRotateWithMap())
            first->setIconRotate(second->iconRotate());
    }
    updateRunningTotals();
    // The addresses are simply the titles of the first and last step, so a missing title leaves
    // that address absent.
    startAddress_ = first->title();
    endAddress_ = steps_.back()->title();

    std::shared_ptr<TRCoordinateList> line = coordinateList();
    // The callout is anchored at the start of the line; an empty line leaves its coordinate
    // unchanged.
    if (line && line->count() > 0)
        setCalloutCoordinate({line->recordCoordinateAtIndex(0), line->recordCoordinateType()});
}

// Gives each step what lies before it and what is left including itself. Steps of 300 m and 700 m
// get 0 done and 1000 left, then 300 done and 700 left; an end step gets 1000 and 0.
void TRUserDirectionRoute::updateRunningTotals() {
    int64_t distanceBefore = 0;
    int64_t durationBefore = 0;
    for (const auto& step : steps_) {
        step->setDistanceFinishedInMeters(saturatedInt32(distanceBefore));
        step->setDurationFinishedInSeconds(saturatedInt32(durationBefore));
        step->setDistanceLeftInMeters(truncatedInt32(distanceInMeters_ - double(distanceBefore)));
        step->setDurationLeftInSeconds(saturatedInt32(durationInSeconds_ - durationBefore));
        // Added only after the step's own values are set, or the step would count itself as
        // finished.
        distanceBefore += step->distanceInMeters();
        durationBefore += step->durationInSeconds();
    }
}

void TRUserDirectionRoute::addSegment(
    const std::shared_ptr<TRMapDirectionSegmentAnnotation>& segment) {
    if (!segment)
        return;
    if (segments_.empty())
        segments_.reserve(kStepsCapacity);
    segments_.push_back(segment);
}

void TRUserDirectionRoute::setSegments(
    std::vector<std::shared_ptr<TRMapDirectionSegmentAnnotation>> segments) {
    segments_ = std::move(segments);
    // As in addSegment, null entries are kept out, because segments are used without a check when
    // the route is moved.
    std::erase(segments_, nullptr);
}

// ---- Item behaviour ----

std::vector<std::shared_ptr<TRMapItem>> TRUserDirectionRoute::subitems() const {
    // Only the steps count as subitems, not the segments. The returned list shares ownership of
    // them.
    return {steps_.begin(), steps_.end()};
}

// Requires an item ID and a parent other than 0, and that parent must not be the search-result
// category.
bool TRUserDirectionRoute::isEditable() const {
    if (itemID() == 0)
        return false;
    uint64_t parent = TRItemStore::sharedParentIDOfItemID(itemID());
    return parent != 0 && parent != kSearchResultCategoryID;
}

void TRUserDirectionRoute::setCoordinatesWithNewCenter(const TRCoordinate3D& centre) {
    // The line has to move first, since each marker below reads its new coordinate from it.
    TRMapPolyline::setCoordinatesWithNewCenter(centre);
    std::shared_ptr<TRCoordinateList> line = coordinateList();
    if (!line)
        return;
    for (const auto& step : steps_)
        placeStepOnLine(*step, *line);
    for (const auto& segment : segments_) {
        placeStepOnLine(*segment, *line);
        // A segment's own list of steps may hold null entries, so these are checked one by one.
        for (const auto& step : segment->steps()) {
            if (step)
                placeStepOnLine(*step, *line);
        }
    }
}

std::shared_ptr<KSImage> TRUserDirectionRoute::defaultIconImageForList() const {
    static constexpr const char* icons[] = {"search_route_icon_unknown", "search_route_icon_car",
                                            "search_route_icon_walk", "search_route_icon_bike",
                                            "search_route_icon_transit"};
    // The mode is used as an index, so the names must stay in the order of the mode values from 0
    // up. Values outside give no image instead of reading past the array.
    if (travelMode_ < 0 || travelMode_ > TRDirectionRouteTravelModeTransit)
        return nullptr;
    return TRBundleImageNamed(icons[travelMode_]);
}

// ---- Texts ----

std::string TRUserDirectionRoute::stringForDistanceAndDuration() const {
    std::string text;
    std::optional<std::string> distance =
        KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
            float(distanceInMeters_), TRSettingsDAO::sharedDAO().distanceFormat(), 0);
    if (hasText(distance))
        text = *distance;
    std::optional<std::string> duration =
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(durationInSeconds_,
                                                                                 4, true);
    if (hasText(duration))
        text += ", " + *duration;
    return text;
}

std::optional<std::string> TRUserDirectionRoute::stringForStartAndEndAddress() const {
    // Both addresses must be present, or there is no title at all. Each is shortened to its first
    // word before it goes into the text.
    if (!startAddress_ || !endAddress_)
        return std::nullopt;
    return KSFormat(TRShapeLocalizedString("Directions_Route_Title_Fmt"),
                    firstWordOfAddress(*startAddress_), firstWordOfAddress(*endAddress_));
}

std::string TRUserDirectionRoute::formatedRichDescriptionFooterForShare() const {
    // The shapes above have no footer of their own yet: the step list is
    // the whole footer.
    std::string list = "<ul>\n";
    for (const auto& step : steps_) {
        std::optional<std::string> turning = step->instructionForTurningWithHTMLTags(true);
        std::optional<std::string> travel = step->instructionForDistance();
        // A step with neither text is left out, so no empty entry appears in the list.
        if (!hasText(turning) && !hasText(travel))
            continue;
        if (hasText(turning))
            list += KSFormat("<li>%@<br/>\n", *turning);
        if (hasText(travel))
            list += KSFormat("<span style=\"color:#808080\">%@</span><br/>\n", *travel);
        // Tested like the opening tag above, so that the two are written in pairs.
        if (hasText(turning))
            list += "</li>\n";
    }
    list += "</ul>";
    return KSFormat("<div>\n%@\n</div>", list);
}

std::string TRUserDirectionRoute::stepListForShareWithSubtitles(bool subtitles) const {
    std::string text;
    text.reserve(256);
    text += KSFormat("%@:\n", TRShapeLocalizedString("ShareItem_Direction_Default_Title"));
    std::string steps;
    for (const auto& step : steps_) {
        // Only steps travelled in the route's own mode are listed; the modes are compared as plain
        // numbers.
        if (int64_t(step->travelMode()) != int64_t(travelMode_))
            continue;
        std::optional<std::string> line;
        // With subtitles a step that has none is skipped. Otherwise the turning text falls back to
        // the title or a standard phrase, so such a step is still listed.
        if (subtitles) {
            std::optional<std::string> subtitle = step->subtitle();
            if (subtitle)
                line = KSString::stringByDeletingHTMLTags(*subtitle);
        } else {
            line = step->instructionForTurningWithHTMLTags(false);
        }
        if (hasText(line))
            steps += KSFormat("%@, ", *line);
    }
    // Removes the separator after the last step: "A, B, " becomes "A, B". The size test comes
    // first because size() - 2 would wrap around on an empty list.
    if (steps.size() >= 2 && steps.compare(steps.size() - 2, 2, ", ") == 0)
        steps.resize(steps.size() - 2);
    text += steps;
    text += "\n";
    text += KSFormat(TRShapeLocalizedString("ShareItem_Footer_ShareFrom"), TRAppInfo::appName());
    return text;
}

std::string TRUserDirectionRoute::formatedSimpleDescription() const {
    return stepListForShareWithSubtitles(false);
}

std::string TRUserDirectionRoute::formatedSMSDescription() const {
    return stepListForShareWithSubtitles(true);
}

std::string TRUserDirectionRoute::debugDescription() const {
    std::string text = TRMapPolyline::debugDescription();
    // Drops the last character of the parent's text so that this section continues the same block;
    // the brace in the last format closes it again. The parent's text must not be empty here.
    text.pop_back();
    const TRMapDirectionRouteFollowingInfo& f = following_;
    text += "  ---- TRUserDirectionRoute ----\n";
    text += KSFormat("  travelMode: %d, steps: %lu, segments: %lu\n", travelMode_,
                     (unsigned long)steps_.size(), (unsigned long)segments_.size());
    text += KSFormat("  summary: %@\n  copyrights: %@\n  warning: %@\n", summary_, copyrights_,
                     warning_);
    text += KSFormat("  startAddress: %@\n  endAddress: %@\n", startAddress_, endAddress_);
    text += KSFormat("  indexInResponse: %d, distanceInMeters: %f, durationInSeconds: %d\n",
                     indexInResponse_, distanceInMeters_, durationInSeconds_);
    text += KSFormat("  selectedStepIndex: %d, isShowOnMap: %d, isSimpleRoute: %d\n",
                     selectedStepIndex_, int(isShowOnMap()), int(isSimpleRoute_));
    text += KSFormat(
        "  properties: %lu, overviewPolylineCoordinates: %lu\n",
        (unsigned long)(properties_ ? properties_->size() : 0),
        (unsigned long)(overviewPolylineCoordinates_ ? overviewPolylineCoordinates_->count() : 0));
    // A range that was not found is printed with location -1.
    text += KSFormat("  following nearestPointIndexRange: {%lld, %llu}, status: %d\n",
                     f.nearestPointIndexRange.found() ? (long long)f.nearestPointIndexRange.location
                                                      : -1LL,
                     (unsigned long long)f.nearestPointIndexRange.length, f.status);
    text += KSFormat("  following offsetDistance: %f, offsetStartTime: %f, "
                     "lastTimeForOffsetNotification: %f, hasSignificateOffset: %d\n",
                     f.offsetDistance, f.offsetStartTime, f.lastTimeForOffsetNotification,
                     int(f.hasSignificateOffset));
    text += KSFormat("  following nextStepIndex: %d, doneDistance: %f, doneDuration: %f, "
                     "leftDistance: %f, leftDuration: %f, distanceToNextStep: %f\n}",
                     f.nextStepIndex, f.doneDistance, f.doneDuration, f.leftDistance,
                     f.leftDuration, f.distanceToNextStep);
    return text;
}
