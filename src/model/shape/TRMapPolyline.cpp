/*
 * Keeps open lines, polygons and two-point lines over a shared coordinate list, and derives their
 * region, measures, texts, hit tests and drawing from it. Changing the list and recomputing its
 * region and cross counts happen under one write lock. Queries such as hit tests and path building
 * take the read lock, ask the list for map points in a projection and pass them with the part
 * starts to shared geometry functions. Polygons reuse these paths and steer them through virtual
 * answers such as closeSubpath(). The lock is not recursive, so helpers called inside a locked
 * section, such as recordCoordinateType() and regionID(), take no lock themselves.
 */
#include "model/shape/TRMapPolyline.h"

#include <cmath>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/shape/TRShapeMeasureTexts.h"
#include "platform/Format.h"

namespace {

// Holds the shape's read lock for a scope.
class ReadLock {
public:
    // Keeps only a reference, so the shape must outlive the scope. The virtual lock call lets each
    // shape kind use its own lock.
    explicit ReadLock(const TRSafeAccessObject& object) : object_(object) {
        object_.lockForReading();
    }
    ~ReadLock() { object_.unlock(); }
    // A copy would release the same lock a second time, so copying is ruled out.
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    const TRSafeAccessObject& object_;
};

// Holds the write lock for a scope, released on every return path. It needs a non-const shape,
// which keeps const queries from starting a change.
class WriteLock {
public:
    explicit WriteLock(TRSafeAccessObject& object) : object_(object) { object_.lockForWriting(); }
    ~WriteLock() { object_.unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    TRSafeAccessObject& object_;
};

// Region of the recorded coordinates, chained across the antimeridian. A missing list or missing
// coordinates are passed on as a count of 0. The turn counters may be null when the caller wants
// only the region.
TRCoordinateRegion regionOfList(const TRCoordinateList* list, uint8_t* westTurns,
                                uint8_t* eastTurns) {
    const TRLocationCoordinate* coordinates = list ? list->recordCoordinates() : nullptr;
    uint64_t count = coordinates ? list->count() : 0;
    // The cast below reads the coordinates as a flat run of doubles, which needs a struct of
    // exactly two doubles without padding.
    static_assert(sizeof(TRLocationCoordinate) == 2 * sizeof(double));
    return TRCoordinateRegionOfCoordinates(reinterpret_cast<const double*>(coordinates), count,
                                           true, westTurns, eastTurns);
}

// Gives null for a null list, so callers test the returned pointer once instead of testing the
// list and the points separately.
const TRMapPoint* mapPointsOfList(TRCoordinateList* list, TRMapProjectionID projection) {
    return list ? list->mapPointsForProjection(projection) : nullptr;
}

} // namespace

// ---- TRMapPolyline ----

const TRItemClass& TRMapPolyline::classObject() {
    static const TRItemClass cls{"TRMapPolyline", &TRMapShape::classObject(),
                                 &TRItemClassMake<TRMapPolyline>};
    return cls;
}

// The other constructors run this one first, so the lock is ready before setCoordinateList() takes
// it.
TRMapPolyline::TRMapPolyline() {
    pthread_rwlock_init(&lock_, nullptr);
    setDisplayMode(TRShapeDisplayModeStroke);
}

TRMapPolyline::TRMapPolyline(std::shared_ptr<TRCoordinateList> list) : TRMapPolyline() {
    setCoordinateList(std::move(list));
}

// No thread may still hold or wait for the lock here, because destroying a lock in use is
// undefined.
TRMapPolyline::~TRMapPolyline() {
    pthread_rwlock_destroy(&lock_);
}

// A thread holding the write lock must not come here: the lock is not recursive and the thread
// would wait for itself.
void TRMapPolyline::lockForReading() const {
    pthread_rwlock_rdlock(&lock_);
}

void TRMapPolyline::lockForWriting() {
    pthread_rwlock_wrlock(&lock_);
}

// One call ends either kind of hold, so ReadLock and WriteLock share it.
void TRMapPolyline::unlock() const {
    pthread_rwlock_unlock(&lock_);
}

// The new list and its region appear together to readers under the lock. The shape shares
// ownership of the list, so a caller that fetched the old one earlier keeps it alive.
void TRMapPolyline::setCoordinateList(std::shared_ptr<TRCoordinateList> list) {
    WriteLock lock(*this);
    coordinateList_ = std::move(list);
    updateBoundingRegion();
}

// Works from the list as it stands, so it must follow the change. It takes no lock, since its
// callers already hold the write lock and a second request would block.
void TRMapPolyline::updateBoundingRegion(bool moveCallout) {
    uint8_t west = 0, east = 0;
    TRCoordinateRegion region = regionOfList(coordinateList_.get(), &west, &east);
    setCrossLeftBounderCount(west);
    setCrossRightBounderCount(east);
    TRCoordinateType type = recordCoordinateType();
    // Read before the region is stored, because afterwards the old position would be gone and
    // could not be put back.
    TRCoordinate2D callout = calloutCoordinate();
    setRecordBoundingRegionWithType(region, type);
    if (!moveCallout) {
        // The region setter puts the callout at the centre; an edit keeps it.
        setCalloutCoordinate(callout);
        return;
    }
    if (coordinateList_ && coordinateList_->count() > 0) {
        // Rounds down: 5 points give index 2, 4 points also 2, and a single point 0. With at least
        // one point the index is always inside the list.
        uint64_t middle = uint64_t(coordinateList_->count() * 0.5);
        // The qualified name calls the base setter directly, past any override. The recorded point
        // is converted from the list's type to the current projection, so the callout sits on a
        // point of the line and not at the centre of its box.
        TRMapOverlay::setCoordinate(
            TRCoordinateForProjection(type, TRCurrentMapProjectionID.load(), regionID(),
                                      coordinateList_->recordCoordinateAtIndex(middle).latitude,
                                      coordinateList_->recordCoordinateAtIndex(middle).longitude));
    }
}

// The change runs with the write lock held, so it must work on the list it is given and not call
// methods of this shape that lock, such as distanceInMeters(). When it answers false the region is
// not recomputed, so it should then have left the list as it was.
bool TRMapPolyline::changeCoordinateListUnderLock(
    const std::function<bool(TRCoordinateList&)>& change) {
    WriteLock lock(*this);
    if (!coordinateList_ || !change(*coordinateList_))
        return false;
    updateBoundingRegion(false);
    return true;
}

// Passes no turn counters and stores nothing, which is why the read lock is enough.
TRCoordinateRegion TRMapPolyline::recordedDataRegion() const {
    ReadLock lock(*this);
    return regionOfList(coordinateList_.get(), nullptr, nullptr);
}

double TRMapPolyline::directionAngleOfPointAtIndex(uint64_t index) const {
    ReadLock lock(*this);
    if (!coordinateList_ || coordinateList_->count() < 2 || index >= coordinateList_->count())
        return 0;
    const TRMapPoint* points =
        mapPointsOfList(coordinateList_.get(), TRCurrentMapProjectionID.load());
    if (!points)
        return 0;
    // The last point has no segment leaving it, so the one arriving is used: with 3 points, index
    // 2 measures from point 1 to point 2. The count test above ensures that index - 1 does not
    // wrap below zero.
    uint64_t from = index + 1 < coordinateList_->count() ? index : index - 1;
    double angle = TRMapPointAngleToNearPoint(points[from], points[from + 1]);
    // The remainder keeps the sign of the angle, so a negative one needs a full turn added: -pi/2
    // becomes 3pi/2.
    angle = std::fmod(angle, 2 * M_PI);
    return angle < 0 ? angle + 2 * M_PI : angle;
}

void TRMapPolyline::reverseCoordinates() {
    WriteLock lock(*this);
    if (!coordinateList_)
        return;
    coordinateList_->reverse();
    // The callout is placed again too. With an even count it lands on another vertex: of 4 points,
    // index 2 now holds the former point 1.
    updateBoundingRegion();
}

std::optional<platform::Bytes> TRMapPolyline::encodedCoordinatesData() const {
    ReadLock lock(*this);
    if (!coordinateList_)
        return std::nullopt;
    return coordinateList_->encodedData();
}

void TRMapPolyline::setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                                         TRCoordinateType type) {
    // The virtual answer picks the geometry, so polygons decode their data as rings and lines as
    // open parts through this same method.
    uint8_t geometry =
        closeSubpath() ? TRCoordinateListGeometryPolygon : TRCoordinateListGeometryLine;
    setCoordinateList(TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        data, type, geometry));
}

// Moves the whole shape by one latitude and longitude difference, measured from the centre of its
// recorded region. With the centre at 10, 20 and a target of 12, 17, each coordinate is shifted by
// +2 and -3. The shape stays put when the region is malformed or its type is invalid.
void TRMapPolyline::setCoordinatesWithNewCenter(const TRCoordinate3D& centre) {
    if (!coordinateList_)
        return;
    TRCoordinateRegion region = recordBoundingRegion();
    TRCoordinateType type = recordBoundingRegionType();
    if (!TRCoordinateRegionIsWellFormed(region) || type == TRCoordinateTypeInvalid)
        return;
    TRLocationCoordinate present =
        TRCoordinateRegionGetCenterInProjection(type, TRCurrentMapProjectionID.load(), region);
    TRLocationCoordinate wanted = centre.latlng;
    // Both centres must be in the type of the recorded region, otherwise the difference would also
    // contain the offset between the two coordinate systems.
    if (centre.type != type)
        wanted = TRCoordinateConvertType(centre.type, type, wanted);
    // A latitude that is not finite would spread through the offset into the coordinates, so the
    // move is dropped.
    if (!std::isfinite(present.latitude) || !std::isfinite(wanted.latitude))
        return;
    WriteLock lock(*this);
    coordinateList_->offsetCoordinatesWithLatitudeDeltaLongitudeDelta(
        wanted.latitude - present.latitude, wanted.longitude - present.longitude);
    // The region is recomputed from the moved list and not shifted itself, which also renews the
    // cross counts and the callout.
    updateBoundingRegion();
}

uint8_t TRMapPolyline::coordinateDimension() const {
    return coordinateList_ ? coordinateList_->dimension() : 0;
}

uint64_t TRMapPolyline::pointCount() const {
    return coordinateList_ ? coordinateList_->count() : 0;
}

bool TRMapPolyline::is3D() const {
    return coordinateList_ && coordinateList_->is3D();
}

uint32_t TRMapPolyline::regionID() const {
    return coordinateList_ ? coordinateList_->regionID() : 0;
}

// Takes no lock because updateBoundingRegion() calls it, like regionID(), while the write lock is
// held.
TRCoordinateType TRMapPolyline::recordCoordinateType() const {
    return coordinateList_ ? coordinateList_->recordCoordinateType() : TRCoordinateTypeInvalid;
}

void TRMapPolyline::setRecordCoordinateType(TRCoordinateType type) {
    WriteLock lock(*this);
    if (!coordinateList_)
        return;
    coordinateList_->setRecordCoordinateType(type);
    // The region is stored together with its type, so a change of type makes the old one stale.
    updateBoundingRegion();
}

TRCoordinateStatistics TRMapPolyline::caculateStatics() const {
    ReadLock lock(*this);
    return coordinateList_ ? coordinateList_->caculateStatics() : TRCoordinateStatistics{};
}

double TRMapPolyline::distanceInMeters() const {
    ReadLock lock(*this);
    // Fewer than two points have no length, so the list is not asked.
    if (!coordinateList_ || coordinateList_->count() <= 1)
        return 0;
    return coordinateList_->distanceInMeters();
}

// ---- Texts ----

std::optional<std::string> TRMapPolyline::subtitleForViewItemCallout() const {
    // Stays empty for a length or area of 0, so an empty shape shows no "0" measure.
    std::optional<std::string> measure;
    if (isClosedShape()) {
        double area = areaInSquarMeters();
        if (area > 0)
            measure = TRShapeAreaText(area);
    } else {
        double length = distanceInMeters();
        if (length > 0)
            measure = TRShapeDistanceText(length);
    }
    std::optional<std::string> subtitle = TRMapShape::subtitleForViewItemCallout();
    bool hasSubtitle = subtitle && !subtitle->empty();
    bool hasMeasure = measure && !measure->empty();
    if (hasSubtitle && hasMeasure) {
        // An inherited subtitle that already contains the measure is returned as it is, so the
        // same text does not appear twice.
        if (subtitle->find(*measure) != std::string::npos)
            return subtitle;
        return KSFormat("%@\n%@", *subtitle, *measure);
    }
    if (hasSubtitle)
        return subtitle;
    if (hasMeasure)
        return measure;
    return std::nullopt;
}

// Collects the figures behind both the share properties and the description. No lock is held here,
// because the measuring methods take the read lock themselves and nesting read locks can deadlock
// when a writer is waiting between them.
TRShapeShareFigures TRMapPolyline::shareFigures() const {
    TRShapeShareFigures f;
    f.closed = isClosedShape();
    f.region = recordBoundingRegion();
    f.regionType = recordBoundingRegionType();
    f.length = distanceInMeters();
    f.area = f.closed ? areaInSquarMeters() : 0;
    // Statistics are gathered for open lines only; a closed shape keeps the default ones and
    // carries its area instead.
    if (!f.closed)
        f.statistics = caculateStatics();
    // The dimension is a set of bits, so altitudes are found with a mask and may be combined with
    // other data.
    f.hasAltitudes = (coordinateDimension() & TRCoordinateListDimensionAltitudes) != 0;
    f.timeZoneUTCOffset = timeZoneUTCOffset();
    return f;
}

platform::Dictionary TRMapPolyline::propertiesForShare() const {
    platform::Dictionary properties;
    TRShapeAddSharePropertiesTo(shareFigures(), properties);
    return properties;
}

std::string TRMapPolyline::formatedSimpleDescription() const {
    return TRShapeSimpleDescription(shareFigures(), "");
}

// ---- Bounds, hit tests, drawing ----

double TRMapPolyline::lineEndsMarkerRadiusForStandardZoomScale(double zoomScale) {
    // Held as a double so that the divisions below keep their fractions. Level 3 gives 6 - 2 * 13
    // / 13 = 4, level 16 gives 6 and level 19 gives 8. Both formulas meet at 6, so the size does
    // not jump there.
    double z = double(TRZoomLevelAdjustedForScreen(TRZoomLevelForZoomScale(zoomScale)));
    if (z <= 16)
        return 6 - 2 * (16 - z) / 13;
    return 6 + 2 * (z - 16) / 3;
}

double
TRMapPolyline::expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(double zoomScale) const {
    double margin = TRMapShape::expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(zoomScale);
    if (!drawLineEndsWithLine())
        return margin;
    // The radius is in screen points and the margin in map points, hence the factor. Taking the
    // larger of the two leaves room for both the stroke and the end marks.
    double marker = lineEndsMarkerRadiusForStandardZoomScale(zoomScale) *
                    TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    return std::max(margin, marker);
}

// Closed shapes are never broken at the world's edge, and an open line only when its region
// recorded at least one crossing. Path building and drawing both ask this, so they split a line
// alike.
bool TRMapPolyline::breakPathIfOutOfBound() const {
    return usingNearestLineMode() && !closeSubpath() &&
           (crossLeftBounderCount() != 0 || crossRightBounderCount() != 0);
}

bool TRMapPolyline::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    bool area = isAreaHitTestWithOptions(options);
    // A cheap rejection by bounds comes first, so distant shapes need neither the lock nor their
    // map points.
    TRMapRect bounds = boundingMapRectForProjection(projection);
    if (!TRMapRectIntersectsRect(bounds, rect))
        return false;
    ReadLock lock(*this);
    TRCoordinateList* list = coordinateList_.get();
    const TRMapPoint* points = mapPointsOfList(list, projection);
    if (!points)
        return false;
    bool nearest = usingNearestLineMode();
    // Runs one query rectangle against the shape. An area test counts the inside of the rings with
    // holes left out; otherwise only the line is tested, including the closing segment when
    // closeSubpath() says so.
    auto test = [&](const TRMapRect& query) {
        if (area)
            return TRMapPolygonWithHolesIntersectsRect(points, list->count(), joint, nearest,
                                                       list->segmentCount(), list->segmentIndexes(),
                                                       query, bounds);
        return TRMapMultiPolylineIntersectsRect(points, list->count(), joint, nearest,
                                                closeSubpath(), list->segmentCount(),
                                                list->segmentIndexes(), query, bounds);
    };
    // The unshifted rectangle is tried first. After a miss the rectangle is moved, not the points:
    // with a left count of 2 it is tried one and then two world lengths to the left. The loops
    // stop at the first hit, so the joint belongs to that copy.
    bool hit = test(rect);
    // The copies of a line that winds round the earth.
    for (int i = 1; !hit && nearest && i <= crossLeftBounderCount(); ++i)
        hit = test({{rect.origin.x - i * TRMapWorldLength, rect.origin.y}, rect.size});
    for (int i = 1; !hit && nearest && i <= crossRightBounderCount(); ++i)
        hit = test({{rect.origin.x + i * TRMapWorldLength, rect.origin.y}, rect.size});
    // A hit on a shifted copy can leave the joint outside the base world, so it is brought back
    // before the caller sees it.
    if (hit && joint)
        TRMapPointNormalize(*joint);
    return hit;
}

std::unique_ptr<platform::Path> TRMapPolyline::newPathForBoundingDrawRectSkipPointPointCount(
    const platform::Rect& drawRect, double skip, uint64_t* pointCount) const {
    // Cleared before the early return, so that a shape without a list reports 0 and not the
    // caller's old value.
    if (pointCount)
        *pointCount = 0;
    ReadLock lock(*this);
    TRCoordinateList* list = coordinateList_.get();
    if (!list)
        return nullptr;
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    // Counts the points of the list, not those remaining in the path after the skip distance has
    // thinned it.
    if (pointCount)
        *pointCount = list->count();
    return TRCreatePathForMapPoints(mapPointsOfList(list, projection), list->count(),
                                    list->segmentCount(), list->segmentIndexes(),
                                    usingNearestLineMode(), breakPathIfOutOfBound(), closeSubpath(),
                                    boundingMapRectForProjection(projection), drawRect, skip);
}

bool TRMapPolyline::drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
    platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
    KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode, double zoomFactor) const {
    // The whole drawing reads the list, which editing may reallocate.
    ReadLock lock(*this);
    TRCoordinateList* list = coordinateList_.get();
    if (!context || !list || list->count() < 2)
        return false;
    // KSColorNone as an argument means "use the shape's own colour". Hiding the stroke or fill is
    // decided further down by the display mode.
    if (KSColorIsNone(lineColor))
        lineColor = this->lineColor();
    if (KSColorIsNone(fillColor))
        fillColor = this->fillColor();
    // A negative width counts as 0. This precedes the thumbnail radius and the dash pattern, which
    // are both derived from the width.
    lineWidth = std::max(lineWidth, 0.0);
    // The effect pass draws only the plain stroke and fill: dashes, halo, arrows, end marks and
    // gradient are all switched off by this flag.
    bool decorations = renderMode != TRShapeRenderModeEffect;
    double markerRadius = 0;
    if (decorations)
        markerRadius =
            lineEndsMarkerRadiusForStandardZoomScale(TRLineWidthFactorAtZoomScale(zoomFactor)) *
            zoomFactor;
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();

    // Holds raw pointers obtained from the list, so it must not be kept beyond the read lock of
    // this call.
    TRPolyShapeGeometry geometry;
    geometry.closed = closeSubpath();
    geometry.bounds = boundingMapRectForProjection(projection);
    geometry.points = mapPointsOfList(list, projection);
    // Altitudes are handed over only for a 3D list; null tells the drawing that there are no
    // values per point.
    geometry.values = list->is3D() ? list->altitudes() : nullptr;
    geometry.count = list->count();
    geometry.partCount = list->segmentCount();
    geometry.partStarts = list->segmentIndexes();

    bool stroke = isDisplayModeMaskEnable(TRShapeDisplayModeStroke);
    TRPolyShapeStyle style;
    // With the stroke mode off, both the width and the colour are cleared, so a shape in fill mode
    // alone gets no outline.
    style.width = stroke ? lineWidth : 0;
    // Thumbnails scale the end marks with the line and not with the zoom level: a width of 5 gives
    // a radius of 4.
    style.endRadius = renderMode == TRShapeRenderModeThumbnail ? 0.8 * lineWidth : markerRadius;
    style.dashed = decorations && isDisplayModeMaskEnable(TRShapeDisplayModeDash);
    style.halo = decorations && isDisplayModeMaskEnable(TRShapeDisplayModeStrokeEdge);
    style.arrows = decorations && isDisplayModeMaskEnable(TRShapeDisplayModeDirectionArrows);
    style.lineEnds = decorations && drawLineEndsWithLine();
    style.gradient = decorations ? gradientTypeForLineRendering() : TRPolyShapeGradientNone;
    style.strokeColor = stroke ? lineColor : KSColorNone;
    TRLineDash dash = TRLineDashPattern(dashPattern(), lineWidth, zoomFactor);
    style.dashPhase = dash.phase;
    style.dashCount = dash.count;
    // Copies all four slots whatever the count is; dashCount tells how many of them apply.
    std::copy(dash.lengths, dash.lengths + 4, style.dashLengths);
    style.fillColor = isDisplayModeMaskEnable(TRShapeDisplayModeFill) ? fillColor : KSColorNone;
    style.nearestMode = usingNearestLineMode();
    style.wrapAtEdges = breakPathIfOutOfBound();
    return TRDrawPolyShapeInContext(context, geometry, style, nullptr, drawRect);
}

std::string TRMapPolyline::debugDescription() const {
    std::string text = TRMapShape::debugDescription();
    // Drops the last character of the inherited text, so that this class's lines go inside the
    // same block. The format below ends with a new closing brace.
    text.pop_back();
    TRCoordinateType type = recordCoordinateType();
    // Stays empty for a type outside the three named ones, so the text does not claim a wrong
    // type.
    std::optional<std::string> typeName;
    if (type == TRCoordinateTypeReal)
        typeName = "TRCoordinateTypeReal";
    else if (type == TRCoordinateTypeGCJ02)
        typeName = "TRCoordinateTypeGCJ02";
    else if (type == TRCoordinateTypeInvalid)
        typeName = "TRCoordinateTypeInvalid";
    text += "  ---- TRMapPolyline ----\n";
    text += KSFormat("  coordinateList(%@) count: %d, type: %@\n}",
                     coordinateList_ ? "TRCoordinateList" : nullptr, int(pointCount()), typeName);
    return text;
}

// ---- TRMapPolygon ----

const TRItemClass& TRMapPolygon::classObject() {
    // Built on first use and only once, even with several threads. It links to the polyline's
    // class object, so that one is created first.
    static const TRItemClass cls{"TRMapPolygon", &TRMapPolyline::classObject(),
                                 &TRItemClassMake<TRMapPolygon>};
    return cls;
}

TRMapPolygon::TRMapPolygon() {
    // Replaces the stroke-only mode that the base constructor has just set.
    setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
}

TRMapPolygon::TRMapPolygon(std::shared_ptr<TRCoordinateList> list) : TRMapPolygon() {
    setCoordinateList(std::move(list));
}

std::shared_ptr<TRMapPolygon> TRMapPolygon::polygonForRegionType(const TRCoordinateRegion& region,
                                                                 TRCoordinateType type) {
    // The middle points halve the north and south edges. Longitudes chain to the nearest copy, so
    // an edge 200 degrees wide would run the 160 degrees the other way round, while two halves of
    // 100 degrees each keep the intended direction.
    double s = region.southwest.latitude, w = region.southwest.longitude;
    double n = region.northeast.latitude, e = region.northeast.longitude;
    TRLocationCoordinate southMiddle = TRCoordinateCenterOfWestAndEast({s, w}, {s, e});
    TRLocationCoordinate northMiddle = TRCoordinateCenterOfWestAndEast({n, w}, {n, e});
    TRLocationCoordinate ring[6] = {{n, e}, {s, e}, southMiddle, {s, w}, {n, w}, northMiddle};
    return std::make_shared<TRMapPolygon>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            ring, type, TRCoordinateListGeometryPolygon, 6));
}

std::shared_ptr<TRMapPolygon> TRMapPolygon::polygonForDisplayCoordinatesCountProjectionID(
    const TRLocationCoordinate* coordinates, uint64_t count, TRMapProjectionID projection) {
    // The list takes a 32-bit count, so a larger one is refused here; the cast below would
    // otherwise cut it off silently.
    if (!coordinates || count == 0 || count > UINT32_MAX)
        return nullptr;
    auto list = std::make_shared<TRCoordinateList>(uint32_t(count), TRCoordinateListDimension2D,
                                                   TRCoordinateListGeometryPolygon);
    for (uint64_t i = 0; i < count; ++i) {
        TRCoordinate2D c = TRCoordinate2DMakeForProjection(projection, 0, coordinates[i].latitude,
                                                           coordinates[i].longitude);
        list->addCoordinate2D(c);
    }
    return std::make_shared<TRMapPolygon>(list);
}

double TRMapPolygon::areaInSquarMeters() const {
    // coordinateList() takes no lock itself, so the read lock is held over both fetching and
    // measuring. Without a list the area is 0.
    ReadLock lock(*this);
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    return list ? list->polygonAreaInSquareMeters() : 0;
}

bool TRMapPolygon::containsPointOfProjectionID(TRMapPoint point,
                                               TRMapProjectionID projection) const {
    // Points outside the bounds are rejected before the lock is taken and the rings are walked.
    TRMapRect bounds = boundingMapRectForProjection(projection);
    if (!TRMapRectContainsPoint(bounds, point))
        return false;
    ReadLock lock(*this);
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    const TRMapPoint* points = mapPointsOfList(list.get(), projection);
    if (!points)
        return false;
    // The part starts separate the outline from the holes. Nearest mode is passed as a fixed true,
    // in line with usingNearestLineMode(), which this class does not override.
    return TRMapPolygonWithHolesContainsPoint(points, list->count(), true, list->segmentCount(),
                                              list->segmentIndexes(), point.x, point.y, bounds);
}

// ---- TRMapLine ----

const TRItemClass& TRMapLine::classObject() {
    static const TRItemClass cls{"TRMapLine", &TRMapPolyline::classObject(),
                                 &TRItemClassMake<TRMapLine>};
    return cls;
}

// The base constructor has already prepared the lock and the stroke mode, so the setter can be
// used right away.
TRMapLine::TRMapLine(TRLocationCoordinate start, TRLocationCoordinate end, TRCoordinateType type) {
    setStartCoordinateEndCoordinateCoordinateType(start, end, type);
}

void TRMapLine::setStartCoordinateEndCoordinateCoordinateType(TRLocationCoordinate start,
                                                              TRLocationCoordinate end,
                                                              TRCoordinateType type) {
    // The order fixes the direction of the line. With 2 points the middle index is 1, so the
    // callout ends up at the end coordinate and not halfway along.
    TRLocationCoordinate points[2] = {start, end};
    setCoordinateList(TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points, type, TRCoordinateListGeometryLine, 2));
}
