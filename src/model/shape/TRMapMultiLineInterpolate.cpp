/*
 * Holds an ordered list of polylines and draws the straight connectors between them, from the end
 * of one to the start of the next, while the lines themselves are not drawn here. Adding a line
 * widens the bounding region over the gap and the line. Drawing and hit testing then take the line
 * ends from lineEndsForProjection and turn each neighbouring pair into a connector with
 * connectorBetween, so what is seen and what can be hit agree. linesMutex_ guards the list alone;
 * loops work on the copy from polylines(), and statistics are gathered from the lines.
 */
#include "model/shape/TRMapMultiLineInterpolate.h"

#include <algorithm>
#include <cmath>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGLineShape.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/shape/TRShapeSupport.h"
#include "platform/Format.h"

namespace {

constexpr KSColor kConnectorColor = 0x64323232;
constexpr double kConnectorWidth = 2.0;

// Guards against coordinates that did not project or convert to real numbers, which would spoil a
// path or an intersection test.
bool isFinitePoint(TRMapPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A connector: from the previous line's end, taken next to the bounding
// rect, to the next line's start, taken next to that end.
struct Connector {
    TRMapPoint start;
    TRMapPoint end;
};

// The order matters: the start is fixed next to the bounds, then the end next to that start. In a
// world 1000 wide, a start at 990 and a next line at 10 give an end at 1010, a connector of 20
// instead of one of 980 across the map.
Connector connectorBetween(const TRMapRect& bounds, TRMapPoint previousLast, TRMapPoint first) {
    TRMapPoint start = TRMapPointOffsetToNearRect(bounds, previousLast);
    return {start, TRMapPointOffsetToNearPoint(start, first)};
}

} // namespace

const TRItemClass& TRMapMultiLineInterpolate::classObject() {
    static const TRItemClass cls{"TRMapMultiLineInterpolate", &TRMapShape::classObject(),
                                 &TRItemClassMake<TRMapMultiLineInterpolate>};
    return cls;
}

TRMapMultiLineInterpolate::TRMapMultiLineInterpolate() {
    // Room for five lines without reallocation; it is no limit.
    polylines_.reserve(5);
    setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeDash);
    setLineColor(kConnectorColor);
    setLineWidth(kConnectorWidth);
}

// Returns a copy, so callers can loop and lock single lines without holding the list's mutex. The
// shared pointers keep a line alive even if it is replaced meanwhile.
std::vector<std::shared_ptr<TRMapPolyline>> TRMapMultiLineInterpolate::polylines() const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return polylines_;
}

void TRMapMultiLineInterpolate::addPolyline(const std::shared_ptr<TRMapItem>& item) {
    // Null and items of other classes both give null here and are ignored.
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    if (!line)
        return;
    auto list = line->coordinateList();
    // A line without points has no ends to connect, so it is not added.
    if (!list || list->count() == 0)
        return;
    TRShapeWriteLock writeLock(*this);
    // Read before the push, as afterwards lastLine() would return the new line itself.
    std::shared_ptr<TRMapPolyline> previous = lastLine();
    {
        // Locked for the push alone: lastLine() and polylines() take the same mutex, which is not
        // recursive, so neither may be called inside this block.
        std::lock_guard<std::mutex> lock(linesMutex_);
        polylines_.push_back(line);
    }
    line->setSuperitem(TRShapeSharedSelf(*this));

    TRCoordinateRegionWithType lineRegion = line->recordBoundingRegionWithType();
    std::shared_ptr<TRCoordinateList> previousList =
        previous ? previous->coordinateList() : nullptr;
    // With no earlier end there is no gap to bridge, so the line's region and its type are taken
    // over as they are.
    if (!previousList || previousList->count() == 0) {
        setRecordBoundingRegionWithType(lineRegion);
        // The callout sits at the middle point: index 2 of 5 points, 2 of 4, and 0 of a single
        // one. The count is at least 1 here, so the index stays in range.
        uint32_t middle = uint32_t(std::floor(list->count() * 0.5));
        setCalloutCoordinate({list->recordCoordinateAtIndex(middle), list->recordCoordinateType()});
        return;
    }
    // The type already recorded stays in force; the later line's coordinates are converted to it,
    // since regions can be united only in one type.
    TRCoordinateRegionWithType present = recordBoundingRegionWithType();
    TRCoordinateType type = present.type;
    TRLocationCoordinate gapStart = TRCoordinateConvertType(
        previousList->recordCoordinateType(), type, previousList->lastRecordCoordinate());
    TRLocationCoordinate gapEnd =
        TRCoordinateConvertType(list->recordCoordinateType(), type, list->firstRecordCoordinate());
    // The box spanned by the connector's two ends is added first, then the line's own region, so
    // that the bounds cover both.
    TRCoordinateRegion region = TRCoordinateRegionNearestUnion(
        present.region, TRCoordinateRegionMakeWithCoordinates(gapStart, gapEnd));
    region = TRCoordinateRegionNearestUnion(
        region, TRCoordinateRegionConvertType(lineRegion.type, type, lineRegion.region));
    setRecordBoundingRegionWithType(region, type);
}

// Takes the mutex itself, so it must not be called with it held. Null for an empty list.
std::shared_ptr<TRMapPolyline> TRMapMultiLineInterpolate::lastLine() const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return polylines_.empty() ? nullptr : polylines_.back();
}

std::vector<std::shared_ptr<TRMapItem>> TRMapMultiLineInterpolate::subitems() const {
    auto lines = polylines();
    return {lines.begin(), lines.end()};
}

// Swaps a line in place. Its position is kept because the order of the list decides which ends are
// connected.
void TRMapMultiLineInterpolate::replaceSubitemWithItem(const std::shared_ptr<TRMapItem>& subitem,
                                                       const std::shared_ptr<TRMapItem>& item) {
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    if (!subitem || !line)
        return;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        auto it = std::find(polylines_.begin(), polylines_.end(), subitem);
        // An unknown subitem changes nothing, and the new line's superitem is left alone too.
        if (it == polylines_.end())
            return;
        *it = line;
    }
    line->setSuperitem(TRShapeSharedSelf(*this));
}

uint8_t TRMapMultiLineInterpolate::coordinateDimension() const {
    auto lines = polylines();
    // With fewer than two lines there is no connector, and the answer is 1; otherwise the last
    // line decides.
    return lines.size() < 2 ? 1 : lines.back()->coordinateDimension();
}

uint64_t TRMapMultiLineInterpolate::pointCount() const {
    uint64_t count = 0;
    for (const auto& line : polylines()) {
        // Each line is read under its own read lock, one at a time, so no two line locks are held
        // together.
        TRShapeReadLock lock(*line);
        if (auto list = line->coordinateList())
            count += list->count();
    }
    return count;
}

uint32_t TRMapMultiLineInterpolate::regionID() const {
    auto lines = polylines();
    // The first line stands for the whole list.
    return lines.empty() ? 0 : lines.front()->regionID();
}

TRCoordinateStatistics TRMapMultiLineInterpolate::caculateStatics() const {
    TRCoordinateStatistics sum;
    for (const auto& line : polylines()) {
        TRCoordinateStatistics s = line->caculateStatics();
        sum.pointCount += s.pointCount;
        sum.distance += s.distance;
        sum.horizontalDistance += s.horizontalDistance;
        sum.totalClimbUp += s.totalClimbUp;
        sum.totalClimbDown += s.totalClimbDown;
        sum.duration += s.duration;
        sum.calorie += s.calorie;
        // Lines without altitudes say nothing about the extremes.
        if (s.maxAltitude != TRCoordinateAltitudeNone &&
            (sum.maxAltitude == TRCoordinateAltitudeNone || s.maxAltitude > sum.maxAltitude))
            sum.maxAltitude = s.maxAltitude;
        if (s.minAltitude != TRCoordinateAltitudeNone &&
            (sum.minAltitude == TRCoordinateAltitudeNone || s.minAltitude < sum.minAltitude))
            sum.minAltitude = s.minAltitude;
        // Speed extremes are compared, not added up. For the sport type below, the last line with
        // a nonzero value wins.
        sum.maxSpeed = std::max(sum.maxSpeed, s.maxSpeed);
        if (s.sportType != 0)
            sum.sportType = s.sportType;
    }
    // Taken from the totals, not as a mean of the lines' averages: distances of 1000 in 100 and
    // 1000 in 300 give 2000 / 400 = 5, where the mean would be about 6.7. Without a duration it is
    // 0.
    sum.averageSpeed = sum.duration > 0 ? sum.distance / sum.duration : 0;
    return sum;
}

// Adds up the lines' own lengths; the connectors across the gaps are not counted.
double TRMapMultiLineInterpolate::distanceInMeters() const {
    double distance = 0;
    for (const auto& line : polylines()) {
        TRShapeReadLock lock(*line);
        if (auto list = line->coordinateList())
            distance += list->distanceInMeters();
    }
    return distance;
}

int32_t TRMapMultiLineInterpolate::timeZoneUTCOffset() const {
    auto lines = polylines();
    // Reading takes the first line's offset, whereas the setter below writes to all lines, after
    // which they agree.
    return lines.empty() ? TRTimeZoneUTCOffsetNone : lines.front()->timeZoneUTCOffset();
}

void TRMapMultiLineInterpolate::setTimeZoneUTCOffset(int32_t offset) {
    for (const auto& line : polylines())
        line->setTimeZoneUTCOffset(offset);
}

// Collects the first and last map point of each line. Lines without points are left out, so the
// lines on either side of an empty one are connected directly with each other.
std::vector<TRMapMultiLineInterpolate::LineEnds>
TRMapMultiLineInterpolate::lineEndsForProjection(TRMapProjectionID projection) const {
    std::vector<LineEnds> ends;
    for (const auto& line : polylines()) {
        TRShapeReadLock lock(*line);
        auto list = line->coordinateList();
        if (!list || list->count() == 0)
            continue;
        ends.push_back({list->firstMapPointForProjection(projection),
                        list->lastMapPointForProjection(projection)});
    }
    return ends;
}

std::unique_ptr<platform::Path>
TRMapMultiLineInterpolate::newPathForBoundingDrawRectSkipPointPointCount(
    const platform::Rect& drawRect, double skip, uint64_t* pointCount) const {
    // Keeps the bounding region from changing while the connectors are placed relative to it.
    TRShapeReadLock readLock(*this);
    if (pointCount)
        *pointCount = 0;
    TRMapRect bounds = boundingMapRect();
    if (TRMapRectIsNull(bounds))
        return nullptr;
    // The ends must be in the projection of the bounds, or the conversion to the draw rect would
    // misplace them.
    std::vector<LineEnds> ends = lineEndsForProjection(TRCurrentMapProjectionID.load());
    KSGRect from{{bounds.origin.x, bounds.origin.y}, {bounds.size.width, bounds.size.height}};
    KSGRect to{{drawRect.x, drawRect.y}, {drawRect.width, drawRect.height}};
    std::unique_ptr<platform::Path> path;
    uint64_t points = 0;
    // Starts at 1 because each connector needs a predecessor: three lines give two connectors, and
    // one line gives none.
    for (size_t i = 1; i < ends.size(); ++i) {
        Connector c = connectorBetween(bounds, ends[i - 1].last, ends[i].first);
        double x1 = c.start.x, y1 = c.start.y, x2 = c.end.x, y2 = c.end.y;
        KSGPointConvertBetweenRects(x1, y1, from, to);
        KSGPointConvertBetweenRects(x2, y2, from, to);
        if (!isFinitePoint({x1, y1}) || !isFinitePoint({x2, y2}))
            continue;
        // Measured after conversion, so skip is in draw units: from (10, 10) to (12, 11) is about
        // 2.2 long and is dropped at a skip of 3.
        if (skip > 0 && std::hypot(x2 - x1, y2 - y1) < skip)
            continue;
        // Created with the first connector that is kept, so the result is null when there is
        // nothing to draw.
        if (!path)
            path = std::make_unique<platform::Path>();
        // Each connector starts with its own move, so that the path does not run on along the line
        // between two connectors.
        path->moveTo({x1, y1});
        path->lineTo({x2, y2});
        points += 2;
    }
    if (pointCount)
        *pointCount = points;
    return path;
}

bool TRMapMultiLineInterpolate::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    (void)options;
    // Works on a copy, because normalizing changes the rect and the caller's is const.
    TRMapRect query = rect;
    TRMapRectNormalize(query);
    TRMapRect bounds = boundingMapRectForProjection(projection);
    if (TRMapRectIsNull(bounds) || !TRMapRectIntersectsRect(bounds, query))
        return false;
    // The connectors are strokes, so with stroking off there is nothing to hit.
    if (!isDisplayModeMaskEnable(TRShapeDisplayModeStroke))
        return false;
    std::vector<LineEnds> ends = lineEndsForProjection(projection);
    for (size_t i = 1; i < ends.size(); ++i) {
        Connector c = connectorBetween(bounds, ends[i - 1].last, ends[i].first);
        if (!isFinitePoint(c.start) || !isFinitePoint(c.end))
            continue;
        // The query taken next to the connector's start.
        TRMapPoint centre = TRMapPointOffsetToNearPoint(
            c.start, {TRMapRectGetMidX(query), TRMapRectGetMidY(query)});
        // Only the horizontal shift is needed, as map copies lie side by side. In a world 1000
        // wide, a start at 1010 and a query centred at 20 give dx = 1000.
        double dx = centre.x - TRMapRectGetMidX(query);
        KSGPoint corner1{query.origin.x + dx, query.origin.y};
        KSGPoint corner2{query.origin.x + dx + query.size.width,
                         query.origin.y + query.size.height};
        double x = 0, y = 0;
        // The first connector in list order that meets the box ends the search, even if a later
        // one lies nearer. The joint is reported in the shifted position, next to the connector's
        // start.
        if (KSGSegmentIntersectsBox(false, &x, &y, {c.start.x, c.start.y}, {c.end.x, c.end.y},
                                    corner1, corner2)) {
            if (joint)
                *joint = {x, y};
            return true;
        }
    }
    return false;
}

std::string TRMapMultiLineInterpolate::debugDescription() const {
    std::string text = TRMapShape::debugDescription();
    // Removes the last character of the base text so that this section continues inside it; the
    // brace added at the end closes it again. The base text must not be empty.
    text.pop_back();
    text += "  ---- TRMapMultiLineInterpolate ----\n  polylines{\n";
    int position = 0;
    for (const auto& line : polylines())
        text += KSFormat("[%d], %@\n", position++, line->title());
    return text + "\n}";
}
