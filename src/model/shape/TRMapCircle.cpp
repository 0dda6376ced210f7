/*
 * Keeps a circle as a centre, a radius and a ring of points, and draws, hit-tests, snaps and edits
 * it from these. Loading, moving, retyping and dragging all end in
 * setRecordCenterCoordinate2DRadiusInMeters, which builds the ring, swaps the fields and empties
 * the cache of curve handles. Drawing joins the ring's points with cubic curves, whose handles are
 * cached for one projection at a time. The shape's read or write lock is taken before mutex_,
 * which guards the ring and the cache. mutex_ is not recursive, so code holding it must not call
 * coordinateList(), keyPointsCount(), regionID() or geometry().
 */
#include "model/shape/TRMapCircle.h"

#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSMemory.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/measure/TRSphereMeasures.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRCircleBlob.h"
#include "model/shape/TRShapeSupport.h"

namespace {

// The order is that of the ring, north, west, south, east, with the centre last. kHandleTitles and
// the handle arrays are indexed by these values, so a new order has to be carried into them as
// well.
enum Handle : size_t { kNorth = 0, kWest, kSouth, kEast, kCenter, kHandleCount };

constexpr const char* kHandleTitles[kHandleCount] = {
    "MapAct_Control_Point_Title_North", "MapAct_Control_Point_Title_West",
    "MapAct_Control_Point_Title_South", "MapAct_Control_Point_Title_East",
    "MapAct_Control_Point_Title_Center"};

// Feature-class geometry kinds a circle may belong to.
constexpr uint8_t kClassTypeShape = 4;
constexpr uint8_t kClassTypeCircle = 5;

// The cubic handle factor of a quarter circle.
constexpr double kQuarterCurve = 0.5522847498308;

struct DensityStep {
    double radius;   // more than this many metres ...
    double latitude; // ... or at least this latitude
};
// Steps for 8 down to 1 points per quadrant.
constexpr DensityStep kDensity[] = {{4000000, 80}, {3000000, 76}, {2000000, 73}, {1000000, 70},
                                    {500000, 66},  {200000, 63},  {100000, 60},  {10000, 56}};

// A ring owned by the allocator of the geometry library.
struct RingPoints {
    TRLocationCoordinate* points = nullptr;
    uint64_t count = 0;
    RingPoints() = default;
    // Copying is ruled out because two holders would free the same points.
    RingPoints(const RingPoints&) = delete;
    RingPoints& operator=(const RingPoints&) = delete;
    ~RingPoints() { KSMemoryFree(points); }
};

// The ring of a circle: 4n + 4 key points, and with the band two rings
// beside them. The four-point ring of the smallest circles is the north,
// west, south and east point of the one-step ring, which lie exactly
// where a ring of no steps puts them. The radius may come back shrunk.
bool makeRing(RingPoints& ring, double& radius, uint32_t n, bool band,
              TRLocationCoordinate centre) {
    if (n > 0) {
        ring.points = TRCirclePointsMake(&radius, n, band, &ring.count, centre);
        return ring.points != nullptr;
    }
    uint64_t count = 0;
    TRLocationCoordinate* eight = TRCirclePointsMake(&radius, 1, false, &count, centre);
    // The count is checked because the loop below reads the indexes 0, 2, 4 and 6. No RingPoints
    // holds these points yet, so each way out has to free them here.
    if (!eight || count != 8) {
        KSMemoryFree(eight);
        return false;
    }
    // Allocated with KSMemoryAlloc because the destructor of RingPoints releases it with
    // KSMemoryFree.
    auto* four =
        static_cast<TRLocationCoordinate*>(KSMemoryAlloc(4 * sizeof(TRLocationCoordinate)));
    if (!four) {
        KSMemoryFree(eight);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        four[i] = eight[2 * i];
    KSMemoryFree(eight);
    ring.points = four;
    ring.count = 4;
    return true;
}

double distanceBetween(TRMapPoint a, TRMapPoint b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The point moved by a length along the direction from `from` to `to`;
// unchanged when the two coincide.
TRMapPoint moveAlong(TRMapPoint p, TRMapPoint from, TRMapPoint to, double length) {
    double dx = to.x - from.x, dy = to.y - from.y;
    double d = std::hypot(dx, dy);
    // The negated comparison also catches a NaN distance, which d <= 0 would let through.
    if (!(d > 0) || !std::isfinite(length))
        return p;
    return {p.x + dx / d * length, p.y + dy / d * length};
}

// |4/3 tan(a / 4)| of the angle the arc from p to q spans round c.
double arcHandleFactor(TRMapPoint c, TRMapPoint p, TRMapPoint q) {
    double h = distanceBetween(p, c), e = distanceBetween(q, c), d = distanceBetween(q, p);
    // An end on the centre spans no angle and would lead to a division by zero; the factor 0
    // leaves the handle on its point.
    if (!(h > 0) || !(e > 0))
        return 0;
    // The law of cosines gives the angle at c. For h = e = 1 and a quarter turn, d * d is 2, the
    // cosine 0 and the factor 4/3 tan(22.5 degrees) = 0.5523, the same as kQuarterCurve. Rounding
    // can push the quotient just past 1, where acos gives NaN, hence the clamp.
    double cosine = std::clamp((h * h + e * e - d * d) / (2 * h * e), -1.0, 1.0);
    return std::fabs(4.0 / 3.0 * std::tan(std::acos(cosine) / 4));
}

// Map points of the bounding rect to drawing units, moved next to the
// rect's centre first.
struct DrawMapping {
    TRMapRect bounds;
    KSGRect from;
    KSGRect to;
    DrawMapping(const TRMapRect& b, const platform::Rect& r)
        : bounds(b), from(TRShapeKSGRect(b)), to(TRShapeKSGRect(r)) {}
    platform::Point operator()(TRMapPoint p) const {
        // The shift comes before the scaling: a point stored on the far side of the map's seam
        // would otherwise land well outside the drawing.
        p = TRMapPointOffsetToNearRect(bounds, p);
        double x = p.x, y = p.y;
        KSGPointConvertBetweenRects(x, y, from, to);
        return {x, y};
    }
};

} // namespace

// Walks the steps from the densest down and stops at the first one that the radius or the latitude
// reaches. A radius of 250000 at latitude 40 fails five steps, passes the one of 200000 and gives
// 3; a radius of 5000 gives 0 there but 1 at latitude 56. The radius must exceed its limit, so
// exactly 10000 at latitude 40 still gives 0, while a latitude equal to its limit counts.
uint32_t TRMapCircleCountInQuadrantForRadius(double radius, double latitude) {
    double l = std::fabs(latitude);
    uint32_t n = 8;
    for (const DensityStep& step : kDensity) {
        if (radius > step.radius || l >= step.latitude)
            return n;
        --n;
    }
    return 0;
}

const TRItemClass& TRMapCircle::classObject() {
    static const TRItemClass cls{"TRMapCircle", &TRMapShape::classObject(),
                                 &TRItemClassMake<TRMapCircle>};
    return cls;
}

TRMapCircle::TRMapCircle() {
    setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
}

TRMapCircle::TRMapCircle(const TRCoordinate2D& centre, double radius) : TRMapCircle() {
    setRecordCenterCoordinate2DRadiusInMeters(centre, radius);
}

TRMapCircle::~TRMapCircle() = default;

void TRMapCircle::setRecordCenterCoordinate2DRadiusInMeters(const TRCoordinate2D& centre,
                                                            double radius) {
    // Held to the end of the method, so that drawing, which takes the read lock, cannot meet the
    // new ring with the old bounding region.
    TRShapeWriteLock writeLock(*this);
    uint32_t n = TRMapCircleCountInQuadrantForRadius(radius, centre.latlng.latitude);
    bool band = n > 0;
    RingPoints ring;
    // makeRing may shrink r, and the shrunk value is what is kept, so that hit tests and the
    // stored data agree with the ring. The given radius stays untouched for the case without a
    // ring.
    double r = radius;
    std::shared_ptr<TRCoordinateList> list;
    if (makeRing(ring, r, n, band, centre.latlng)) {
        list = std::make_shared<TRCoordinateList>(ring.points, centre.type, nullptr, nullptr,
                                                  TRCoordinateListDimension2D, 0,
                                                  uint32_t(ring.count));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        countInQuadrant_ = n;
        enableSlopeAssist_ = band;
        // Without a ring the given centre and radius are still kept, so a
        // stored circle that cannot be drawn is written back unchanged.
        centre_ = centre;
        radius_ = list ? r : radius;
        // Point 0 is the north point, so the span is twice its distance in latitude from the
        // centre: a centre at 10 and a north point at 10.5 give 1 degree. Perimeter and area are
        // computed from this value.
        latitudeSpan_ = list ? 2 * std::fabs(centre.latlng.latitude - ring.points[0].latitude) : 0;
        coordinateList_ = list;
        // The cached handles belong to the old ring. Projection 0 marks the cache as empty, so the
        // next drawing fills it again.
        bufferedControlPoint1_.clear();
        bufferedControlPoint2_.clear();
        bufferedPointProjID_ = 0;
    }

    if (!list) {
        KSLogError("Can not init circle for coordinate(%.6f, %.6f) with radius %f",
                   centre.latlng.latitude, centre.latlng.longitude, radius);
        // These values are reset as well, or the region, the seam counts and the callout of the
        // previous ring would outlive it.
        setCrossLeftBounderCount(0);
        setCrossRightBounderCount(0);
        setRecordBoundingRegionWithType(TRCoordinateRegionWholeEarth, TRCoordinateTypeReal);
        setCalloutCoordinate(TRCoordinate2DInvalid);
        return;
    }
    // mutex_ must be free by now, because keyPointsCount() takes it. The region is made from the
    // key points alone; the side rings behind them in the list are left out.
    uint32_t keys = keyPointsCount();
    std::vector<double> pairs;
    pairs.reserve(2 * keys);
    for (uint32_t i = 0; i < keys; ++i) {
        pairs.push_back(ring.points[i].latitude);
        pairs.push_back(ring.points[i].longitude);
    }
    uint8_t westTurns = 0, eastTurns = 0;
    TRCoordinateRegion region =
        TRCoordinateRegionOfCoordinates(pairs.data(), keys, true, &westTurns, &eastTurns);
    setCrossLeftBounderCount(westTurns);
    setCrossRightBounderCount(eastTurns);
    setRecordBoundingRegionWithType(region, centre.type);
    setCalloutCoordinate({ring.points[0], centre.type});
}

TRCoordinate2D TRMapCircle::recordCenterCoordinateOfType(TRCoordinateType type) const {
    return centre_.type == type ? centre_ : TRCoordinate2DConvertToType(centre_, type);
}

// With slope assist the list holds three rings of equal length, the key points first. Three points
// per quadrant make 16 key points in a list of 48.
uint32_t TRMapCircle::keyPointsCount() const {
    auto list = coordinateList();
    if (!list)
        return 0;
    return enableSlopeAssist_ ? list->count() / 3 : list->count();
}

std::shared_ptr<TRCoordinateList> TRMapCircle::coordinateList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return coordinateList_;
}

// All three values are read under one lock, so they describe the same circle. The shared pointer
// keeps the list alive for the caller even if an edit replaces it meanwhile.
TRMapCircle::Geometry TRMapCircle::geometry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {coordinateList_, centre_, enableSlopeAssist_};
}

// Relabels the centre without converting its numbers, so the same latitude and longitude are then
// read in the new type. The ring and the region carry the type too, which is why everything is
// rebuilt.
void TRMapCircle::setRecordCoordinateType(TRCoordinateType type) {
    TRCoordinate2D centre = centre_;
    centre.type = type;
    setRecordCenterCoordinate2DRadiusInMeters(centre, radius_);
}

uint32_t TRMapCircle::regionID() const {
    auto list = coordinateList();
    return list ? list->regionID() : 0;
}

bool TRMapCircle::canBeAssociatedWithClassType(uint8_t classType) const {
    return classType == kClassTypeShape || classType == kClassTypeCircle;
}

// Measured from the ring's latitude span and not from radius_; without a ring the span is 0.
double TRMapCircle::distanceInMeters() const {
    return TRCirclePerimeterForLatitudeSpan(latitudeSpan_);
}

double TRMapCircle::areaInSquarMeters() const {
    return TRCircleAreaForLatitudeSpan(latitudeSpan_);
}

// The blob does not contain the coordinate type, so it has to be kept beside it and given back on
// loading. The radius written is the shrunk one if the ring needed that.
std::optional<platform::Bytes> TRMapCircle::encodedCoordinatesData() const {
    return TRCircleEncodedData(centre_.latlng, radius_);
}

void TRMapCircle::setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                                       TRCoordinateType type) {
    TRLocationCoordinate centre;
    double radius = 0;
    // An unreadable blob also goes through the setter, so the circle held before does not stay
    // behind as if it had been loaded.
    if (TRCircleDecodeData(data, &centre, &radius))
        setRecordCenterCoordinate2DRadiusInMeters({centre, type}, radius);
    else
        setRecordCenterCoordinate2DRadiusInMeters(TRCoordinate2DInvalid, 0);
}

void TRMapCircle::setCoordinatesWithNewCenter(const TRCoordinate3D& centre) {
    setRecordCenterCoordinate2DRadiusInMeters({centre.latlng, centre.type}, radius_);
}

std::shared_ptr<TRCoordinateList>
TRMapCircle::coordinateListForPointsOnCircleWithCountInQuadrant(uint32_t countInQuadrant) const {
    RingPoints ring;
    // A local copy, since makeRing may shrink it and this method must leave the circle as it is. A
    // count of 0 yields 4 points and a count of 3 yields 16, without side rings.
    double radius = radius_;
    if (!makeRing(ring, radius, countInQuadrant, false, centre_.latlng))
        return nullptr;
    return std::make_shared<TRCoordinateList>(
        ring.points, centre_.type, nullptr, nullptr, TRCoordinateListDimension2D,
        TRCoordinateListGeometryPolygon, uint32_t(ring.count));
}

void TRMapCircle::updateAllControlPointsBuffersForProjection(TRMapProjectionID projection) const {
    std::lock_guard<std::mutex> lock(mutex_);
    updateBuffersLocked({coordinateList_, centre_, enableSlopeAssist_}, projection);
}

// Fills the two handle buffers for one projection; entry i of each belongs to the curve from key
// point i to the next. The caller must hold mutex_. A ring of four points gets no entries, as the
// path draws it with a fixed factor. bufferedPointProjID_ is set last, so giving up half way
// leaves the cache marked empty and the next call tries again.
void TRMapCircle::updateBuffersLocked(const Geometry& g, TRMapProjectionID projection) const {
    // 0 is the mark of an empty cache, so it is not accepted as a match.
    if (bufferedPointProjID_ == projection && projection != 0)
        return;
    bufferedControlPoint1_.clear();
    bufferedControlPoint2_.clear();
    bufferedPointProjID_ = 0;
    if (!g.list || g.list->count() <= 4)
        return;
    uint32_t total = g.list->count();
    // With side rings, indexes 0 to k - 1 are the key points, k to 2k - 1 the points just before
    // them and 2k to 3k - 1 those just after.
    uint32_t k = g.slopeAssist ? total / 3 : total;
    const TRMapPoint* mapPoints = g.list->mapPointsForProjection(projection);
    if (!mapPoints || k == 0)
        return;
    TRMapPoint c =
        TRMapPointForCoordinateInProjection(g.centre.type, projection, g.list->regionID(),
                                            g.centre.latlng.latitude, g.centre.latlng.longitude);
    // Every point next to the centre, so a circle across the seam is whole.
    std::vector<TRMapPoint> p(mapPoints, mapPoints + total);
    for (TRMapPoint& q : p)
        q = TRMapPointOffsetToNearPoint(c, q);

    bufferedControlPoint1_.resize(k);
    bufferedControlPoint2_.resize(k);
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t next = (i + 1) % k;
        double kappa = arcHandleFactor(c, p[i], p[next]);
        // The projected ring need not be round, so each handle is scaled by the distance of the
        // other end, as for an ellipse. With p[i] 200 from the centre, p[next] 100 and a right
        // angle between them, kappa is 0.5523, the handle at p[i] about 55 long and the one at
        // p[next] about 110.
        double h = distanceBetween(p[i], c), e = distanceBetween(p[next], c);
        TRMapPoint first, second;
        if (g.slopeAssist) {
            // The side rings give the tangent: the point just before a key
            // point to the point just after it.
            first = moveAlong(p[i], p[k + i], p[2 * k + i], e * kappa);
            // Runs from the point after to the point before, so this handle points back towards
            // p[i].
            second = moveAlong(p[next], p[2 * k + next], p[k + next], h * kappa);
        } else {
            // Without side rings, the chord between a point's two neighbours serves as its
            // tangent.
            uint32_t previous = (i + k - 1) % k, afterNext = (next + 1) % k;
            first = moveAlong(p[i], p[previous], p[next], e * kappa);
            second = moveAlong(p[next], p[afterNext], p[i], h * kappa);
        }
        bufferedControlPoint1_[i] = first;
        bufferedControlPoint2_[i] = second;
    }
    bufferedPointProjID_ = projection;
}

std::unique_ptr<platform::Path> TRMapCircle::newPathForBoundingDrawRectSkipPointPointCount(
    const platform::Rect& drawRect, double skip, uint64_t* pointCount) const {
    (void)skip;
    // Taken before mutex_, as in the setter; with the opposite order here, a drawing and an edit
    // could block each other for good.
    TRShapeReadLock readLock(*this);
    if (pointCount)
        *pointCount = 0;
    if (!(drawRect.width > 0) || !(drawRect.height > 0))
        return nullptr;
    TRMapRect bounds = boundingMapRect();
    if (TRMapRectIsNull(bounds))
        return nullptr;
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    DrawMapping toDraw(bounds, drawRect);

    // Held until the path is finished. A read lock does not keep two drawing threads apart, and
    // this const method may rewrite the shared buffers. coordinateList_ is read directly because
    // coordinateList() would lock mutex_ a second time.
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<TRCoordinateList> list = coordinateList_;
    if (!list || list->count() < 4)
        return nullptr;
    auto path = std::make_unique<platform::Path>();
    if (list->count() > 4) {
        updateBuffersLocked({list, centre_, enableSlopeAssist_}, projection);
        const TRMapPoint* mapPoints = list->mapPointsForProjection(projection);
        size_t k = bufferedControlPoint1_.size();
        if (!mapPoints || k == 0)
            return nullptr;
        path->moveTo(toDraw(mapPoints[0]));
        // The last curve wraps round to point 0. The side rings are not visited, as they only
        // shaped the handles.
        for (size_t i = 0; i < k; ++i) {
            size_t next = (i + 1) % k;
            path->curveTo(toDraw(bufferedControlPoint1_[i]), toDraw(bufferedControlPoint2_[i]),
                          toDraw(mapPoints[next]));
        }
        if (pointCount)
            *pointCount = 2 * k + 1;
    } else {
        const TRMapPoint* mapPoints = list->mapPointsForProjection(projection);
        if (!mapPoints)
            return nullptr;
        platform::Point n = toDraw(mapPoints[0]), w = toDraw(mapPoints[1]);
        platform::Point s = toDraw(mapPoints[2]), e = toDraw(mapPoints[3]);
        // The heights of the upper half (v) and the lower half (u) are taken separately, since the
        // west point need not lie midway between north and south on the map. With north at (50, 0)
        // and west at (0, 50), x and v are both 27.6, and the first curve gets the handles (22.4,
        // 0) and (0, 22.4).
        double x = (n.x - w.x) * kQuarterCurve;
        double v = (w.y - n.y) * kQuarterCurve;
        double u = (s.y - w.y) * kQuarterCurve;
        path->moveTo(n);
        path->curveTo({n.x - x, n.y}, {w.x, w.y - v}, w);
        path->curveTo({w.x, w.y + u}, {s.x - x, s.y}, s);
        path->curveTo({s.x + x, s.y}, {e.x, e.y + u}, e);
        path->curveTo({e.x, e.y - v}, {n.x + x, n.y}, n);
        if (pointCount)
            *pointCount = 5;
    }
    path->close();
    return path;
}

bool TRMapCircle::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    bool area = isAreaHitTestWithOptions(options);
    Geometry g = geometry();
    if (!g.list)
        return false;
    // Missing the bounding rect ends the test before the ring has to be examined.
    TRMapRect bounds = boundingMapRectForProjection(projection);
    if (TRMapRectIsNull(bounds) || !TRMapRectIntersectsRect(bounds, rect))
        return false;
    uint32_t hint = g.list->regionID();
    TRCoordinateRegionWithType query =
        TRCoordinateRegionWithTypeForMapRectInProjection(projection, hint, rect);
    // The ring, the centre and the bounding region are in the circle's own type, so the query is
    // brought into it before the numbers are compared.
    if (query.type != g.centre.type)
        query.region = TRCoordinateRegionConvertType(query.type, g.centre.type, query.region);
    // Limits the test to the first third of a list with side rings, so that their points are not
    // taken for part of the outline.
    uint32_t keys = g.slopeAssist ? g.list->count() / 3 : g.list->count();
    TRLocationCoordinate touching = TRLocationCoordinateInvalid;
    if (!TRCoordinateRegionIntersectsCircle(g.list->recordCoordinates(), keys, area, &touching,
                                            query.region, g.centre.latlng, recordBoundingRegion(),
                                            radius_))
        return false;
    if (joint) {
        *joint = TRMapPointForCoordinateInProjection(g.centre.type, projection, hint,
                                                     touching.latitude, touching.longitude);
    }
    return true;
}

bool TRMapCircle::findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(TRMapPoint point,
                                                                         double snapSize,
                                                                         double zoomScale,
                                                                         TRMapPoint* snapAt) const {
    (void)zoomScale;
    Geometry g = geometry();
    if (!g.list)
        return false;
    TRMapPoint centre = TRMapPointForCoordinateInProjection(
        g.centre.type, TRCurrentMapProjectionID.load(), g.list->regionID(),
        g.centre.latlng.latitude, g.centre.latlng.longitude);
    // The direction on the map, clockwise from east, is an azimuth from
    // north less a quarter turn.
    double azimuth = TRMapPointAngleToNearPoint(centre, point) + M_PI / 2;
    // A point due east has the angle 0 and so the azimuth 90 degrees; one due south has 90 and
    // gets 180. The candidate is the place on the circle in that direction, whether the point lies
    // inside or outside.
    TRLocationCoordinate onCircle =
        TRCoordinateAtDistanceAndAzimuth(TRCoordinateForMapPoint(centre), azimuth, radius_);
    TRMapPoint candidate = TRMapPointForCoordinate(onCircle);
    // The square is centred on the given point, so the candidate may be off by half of snapSize
    // along each axis, 10 for a size of 20. On a miss snapAt is not written.
    TRMapRect square = TRMapRectMakeWithCenterAndSize(point, {snapSize, snapSize});
    if (!TRMapRectContainsPoint(square, candidate))
        return false;
    if (snapAt)
        *snapAt = candidate;
    return true;
}

// Creates the handles in the order of Handle. A ring has 4n + 4 key points, so its quarters fall
// exactly on north, west, south and east: 0, 4, 8 and 12 of 16, or 0 to 3 in the smallest ring.
// Without a ring there are no handles.
TRControlPointArray TRMapCircle::initialControlPointsForReadOnly(bool readOnly) {
    Geometry g = geometry();
    if (!g.list)
        return {};
    uint32_t k = keyPointsCount();
    const uint32_t keyIndexes[4] = {0, k / 4, k / 2, 3 * k / 4};
    TRLocationCoordinate positions[kHandleCount];
    for (size_t i = 0; i < 4; ++i)
        positions[i] = g.list->recordCoordinateAtIndex(keyIndexes[i]);
    positions[kCenter] = g.centre.latlng;
    return TRShapeMakeMoveHandles(positions, kHandleTitles, g.list->recordCoordinateType(),
                                  readOnly, TRShapeSharedSelf(*this));
}

// Moves the existing handle objects onto the new ring, so pointers held to them remain usable
// during a drag. The array must have kHandleCount entries, which the editing method checks
// beforehand. Without a ring only the centre handle is placed.
void TRMapCircle::placeHandles(const TRControlPointArray& points) const {
    Geometry g = geometry();
    if (!g.list) {
        points[kCenter]->setRecordCoordinateRecordType(g.centre.latlng, g.centre.type);
        return;
    }
    uint32_t k = keyPointsCount();
    const uint32_t keyIndexes[4] = {0, k / 4, k / 2, 3 * k / 4};
    TRCoordinateType type = g.list->recordCoordinateType();
    for (size_t i = 0; i < 4; ++i)
        points[i]->setRecordCoordinateRecordType(g.list->recordCoordinateAtIndex(keyIndexes[i]),
                                                 type);
    points[kCenter]->setRecordCoordinateRecordType(g.centre.latlng, type);
}

// Dragging the centre handle moves the circle and keeps its radius; a different point sets the
// radius to its distance from the unchanged centre. The direction of such a drag is dropped: the
// north handle pulled 300 metres to the east gives a radius of 300, and placeHandles then puts it
// back in the north.
bool TRMapCircle::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    if (!point || !TRShapeHasHandles(points, kHandleCount))
        return false;
    // Read before the setter replaces the bounding region; the area the old circle covered has to
    // be redrawn too.
    TRMapRect oldRect = boundingMapRect();
    TRCoordinate2D centre = centre_;
    double radius = radius_;
    if (point.get() == points[kCenter].get()) {
        centre = point->recordCoordinate2D();
    } else {
        radius = TRCoordinate2DDistanceInMeters(point->recordCoordinate2D(), centre_);
        // Turns away 0 and NaN while the circle and its handles are still unchanged.
        if (!(radius > 0))
            return false;
    }
    setRecordCenterCoordinate2DRadiusInMeters(centre, radius);
    placeHandles(points);

    // The setter has released the write lock on return, so the callback can read or draw the
    // shape.
    if (completion) {
        TRMapRect rect = TRShapeEditRedrawRect(
            TRMapRectFromCoordinateRegion(recordBoundingRegion()), lineWidth(), zoomScale);
        TRControlPointArray changed(points.begin(), points.end());
        completion({}, changed, {}, TRMapRectNearestUnion(rect, oldRect));
    }
    return true;
}
