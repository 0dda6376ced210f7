/*
 * Keeps an ellipse as nothing more than its recorded bounding region and works out centre, radii,
 * handles, path and hit test from that region whenever they are asked for. New shapes, circles and
 * decoded blobs go through setRecordEllipseRegionRecordCoordinateType, which also places the
 * callout; moves and handle edits go through setRecordBoundingRegionWithType, which does not. Both
 * take the write lock, and drawing takes the read lock. Drawing and hit testing share
 * centerMapPointForProjection, whose row is where the upper and lower halves meet.
 */
#include "model/shape/TRMapEllipse.h"

#include <algorithm>
#include <cmath>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRShapeSupport.h"

namespace {

// The order is a contract: titles, positions and the handle array passed back to the edit method
// are all indexed by it. kHandleCount sizes those arrays and must stay last.
enum Handle : size_t { kNorth = 0, kEast, kSouth, kWest, kHandleCount };

constexpr const char* kHandleTitles[kHandleCount] = {
    "MapAct_Control_Point_Title_North", "MapAct_Control_Point_Title_East",
    "MapAct_Control_Point_Title_South", "MapAct_Control_Point_Title_West"};

// The cubic handle factor of a quarter ellipse.
constexpr double kQuarterCurve = 0.5522847498308;

// Puts each handle in the middle of its edge: north and south share the centre's longitude, east
// and west its latitude. Used both to create the handles and to put them back after an edit, so
// the two agree.
void handlePositions(const TRCoordinateRegion& r, TRLocationCoordinate (&out)[kHandleCount]) {
    TRLocationCoordinate c = TRCoordinateRegionGetGeographicCenter(r);
    out[kNorth] = {r.northeast.latitude, c.longitude};
    out[kEast] = {c.latitude, r.northeast.longitude};
    out[kSouth] = {r.southwest.latitude, c.longitude};
    out[kWest] = {c.latitude, r.southwest.longitude};
}

} // namespace

const TRItemClass& TRMapEllipse::classObject() {
    static const TRItemClass cls{"TRMapEllipse", &TRMapShape::classObject(),
                                 &TRItemClassMake<TRMapEllipse>};
    return cls;
}

TRMapEllipse::TRMapEllipse() {
    setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
}

// Delegates first, so the display mode is set before the region and callout are.
TRMapEllipse::TRMapEllipse(const TRCoordinateRegion& region, TRCoordinateType type)
    : TRMapEllipse() {
    setRecordEllipseRegionRecordCoordinateType(region, type);
}

std::shared_ptr<TRMapEllipse>
TRMapEllipse::initCircleWithinRegionRecordCoordinateType(const TRCoordinateRegion& region,
                                                         TRCoordinateType type) {
    // Checked before anything is built, since the map rect below needs a usable region.
    if (!TRCoordinateRegionIsWellFormed(region))
        return nullptr;
    auto ellipse = std::make_shared<TRMapEllipse>();
    // The plain shape's display mode: stroke only.
    ellipse->setDisplayMode(TRShapeDisplayModeStroke);
    TRMapRect rect = TRMapRectFromCoordinateRegion(region);
    // The circle is made in map space, not in degrees: a 400 by 300 rect gives a 300 by 300 square
    // about the same midpoint, which leaves 50 free on the left and on the right.
    double side = std::min(rect.size.width, rect.size.height);
    TRMapRect square = TRMapRectMakeWithCenterAndSize(
        {TRMapRectGetMidX(rect), TRMapRectGetMidY(rect)}, {side, side});
    // The square goes back to a region because that is the form the shape records; the ellipse
    // inscribed in it is the circle.
    ellipse->setRecordEllipseRegionRecordCoordinateType(TRCoordinateRegionFromMapRect(square),
                                                        type);
    return ellipse;
}

std::shared_ptr<TRMapEllipse>
TRMapEllipse::initCircleWithRecordCenterCoordinateCoordinateTypeRadiusInMeters(
    TRLocationCoordinate centre, TRCoordinateType type, double radius) {
    auto ellipse = std::make_shared<TRMapEllipse>();
    ellipse->setCircleRecordCenterCoordinateOfTypeRadiusInMeters(centre, type, radius);
    return ellipse;
}

void TRMapEllipse::setRecordEllipseRegionRecordCoordinateType(const TRCoordinateRegion& region,
                                                              TRCoordinateType type) {
    // Held over both the region and the callout, so that a reader with the read lock sees the two
    // change together.
    TRShapeWriteLock lock(*this);
    // Calls the base directly instead of this class's override, which would take the write lock a
    // second time.
    TRMapAreaShapeBase::setRecordBoundingRegionWithType(region, type);
    // A region that is not well-formed has still been handed to the base above; just the callout
    // keeps its old place.
    if (TRCoordinateRegionIsWellFormed(region)) {
        TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
        setCalloutCoordinate({{centre.latitude, region.northeast.longitude}, type});
    }
}

void TRMapEllipse::setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                                   TRCoordinateType type) {
    // Moving and editing keep the callout as the base leaves it.
    TRShapeWriteLock lock(*this);
    TRMapAreaShapeBase::setRecordBoundingRegionWithType(region, type);
}

// Recovers centre and type from the present region and rebuilds the region around them, so a
// region must have been set before.
void TRMapEllipse::setCircleRadiusInMeters(double radius) {
    TRCoordinate2D centre = recordCenterCoordinate();
    setCircleRecordCenterCoordinateOfTypeRadiusInMeters(centre.latlng, centre.type, radius);
}

void TRMapEllipse::setCircleRecordCenterCoordinateOfTypeRadiusInMeters(TRLocationCoordinate centre,
                                                                       TRCoordinateType type,
                                                                       double radius) {
    // The radius becomes the half extent of a region around the centre. The type is passed along
    // as a label for these coordinates; nothing is converted here.
    setRecordEllipseRegionRecordCoordinateType(
        TRCoordinateRegionMakeWithCenterAndRadius(centre.latitude, centre.longitude, radius), type);
}

TRCoordinate2D TRMapEllipse::recordCenterCoordinate() const {
    return {TRCoordinateRegionGetGeographicCenter(recordBoundingRegion()),
            recordBoundingRegionType()};
}

TRCoordinate2D TRMapEllipse::recordCenterCoordinateOfType(TRCoordinateType type) const {
    TRCoordinate2D centre = recordCenterCoordinate();
    // Converts only when the types differ, so a centre asked for in its own type comes back
    // unchanged.
    return centre.type == type ? centre : TRCoordinate2DConvertToType(centre, type);
}

double TRMapEllipse::radiusToInMeters(bool north) const {
    const TRCoordinateRegion r = recordBoundingRegion();
    // One missing dimension is enough for 0 in both directions: a region with height but no width
    // has no north radius either.
    if (!TRCoordinateRegionIsWellFormed(r) || r.southwest.latitude == r.northeast.latitude ||
        r.southwest.longitude == r.northeast.longitude)
        return 0;
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(r);
    // The edge point lies straight north or straight east of the centre, at the same place as the
    // matching handle. The south side is not measured.
    TRLocationCoordinate edge = north
                                    ? TRLocationCoordinate{r.northeast.latitude, centre.longitude}
                                    : TRLocationCoordinate{centre.latitude, r.northeast.longitude};
    return TRMetersBetweenCoordinatesOnEllipsoid(centre, edge);
}

double TRMapEllipse::radiusToNorthInMeters() const {
    return radiusToInMeters(true);
}

double TRMapEllipse::radiusToEastInMeters() const {
    return radiusToInMeters(false);
}

uint32_t TRMapEllipse::regionID() const {
    // The region is passed on each call, and the helper keeps the result. The ID also goes into
    // the projection of the centre, and so affects both drawing and hit testing.
    return regionID_.regionIDOfRegion(recordBoundingRegionWithType());
}

double TRMapEllipse::distanceInMeters() const {
    return TREllipsePerimeterInMeters(recordBoundingRegionType(), recordBoundingRegion());
}

double TRMapEllipse::areaInSquarMeters() const {
    return TREllipseAreaInSquareMeters(recordBoundingRegionType(), recordBoundingRegion());
}

std::optional<platform::Bytes> TRMapEllipse::encodedCoordinatesData() const {
    // The blob is made from the region alone. The coordinate type is not part of it, so whoever
    // stores the blob has to keep the type and hand it back when decoding.
    return TRCoordinateRegionEncodeBlob(recordBoundingRegion());
}

void TRMapEllipse::setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                                        TRCoordinateType type) {
    // Decoding takes the same way as a new region, so the callout is placed again at the east end
    // when the decoded region is well-formed.
    setRecordEllipseRegionRecordCoordinateType(TRCoordinateRegionFromEncodedBlob(data), type);
}

void TRMapEllipse::setCoordinatesWithNewCenter(const TRCoordinate3D& centre) {
    setRecordBoundingRegionWithType(
        TRShapeRegionMovedToCenter(recordBoundingRegionWithType(), centre));
}

// Projects the centre itself instead of taking the middle of the projected bounds. In Mercator the
// two differ in y, and that difference gives the halves their different heights.
TRMapPoint TRMapEllipse::centerMapPointForProjection(TRMapProjectionID projection) const {
    TRCoordinate2D centre = recordCenterCoordinate();
    return TRMapPointForCoordinateInProjection(centre.type, projection, regionID(),
                                               centre.latlng.latitude, centre.latlng.longitude);
}

// Builds the outline from four cubic quarter curves fitted to the draw rect. The skip distance is
// ignored, as there are no intermediate points to leave out.
std::unique_ptr<platform::Path> TRMapEllipse::newPathForBoundingDrawRectSkipPointPointCount(
    const platform::Rect& drawRect, double skip, uint64_t* pointCount) const {
    (void)skip;
    TRShapeReadLock lock(*this);
    // Cleared first, so that each early return reports 0 points.
    if (pointCount)
        *pointCount = 0;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(drawRect.width > 0) || !(drawRect.height > 0))
        return nullptr;
    TRMapRect bounds = boundingMapRect();
    if (TRMapRectIsNull(bounds))
        return nullptr;
    // The projected centre can lie a world width away from bounds that cross the date line, so it
    // is moved next to them before conversion. It uses the current projection, to match the
    // bounds.
    TRMapPoint centre = TRMapPointOffsetToNearRect(
        bounds, centerMapPointForProjection(TRCurrentMapProjectionID.load()));
    double cx = centre.x, cy = centre.y;
    KSGPointConvertBetweenRects(cx, cy, TRShapeKSGRect(bounds), TRShapeKSGRect(drawRect));
    if (!std::isfinite(cx) || !std::isfinite(cy))
        return nullptr;

    double minX = drawRect.x, maxX = drawRect.maxX();
    double minY = drawRect.y, maxY = drawRect.maxY();
    // Both halves share the horizontal handle length, but each has its own vertical one. For a
    // rect 200 wide and 100 high with cy 60 above minY, h is about 55.2, vu about 33.1 and vl
    // about 22.1.
    double h = drawRect.width * kQuarterCurve / 2;
    double vu = (cy - minY) * kQuarterCurve;
    double vl = (maxY - cy) * kQuarterCurve;
    auto path = std::make_unique<platform::Path>();
    // Runs from the middle of the minY edge through maxX, maxY and minX back to the start. Handles
    // are horizontal at the minY and maxY ends and vertical at the sides, so the unequal halves
    // join without a corner.
    path->moveTo({cx, minY});
    path->curveTo({cx + h, minY}, {maxX, cy - vu}, {maxX, cy});
    path->curveTo({maxX, cy + vl}, {cx + h, maxY}, {cx, maxY});
    path->curveTo({cx - h, maxY}, {minX, cy + vl}, {minX, cy});
    path->curveTo({minX, cy - vu}, {cx - h, minY}, {cx, minY});
    path->close();
    // Counts the start point and the four curve ends; the eight control points are left out.
    if (pointCount)
        *pointCount = 5;
    return path;
}

bool TRMapEllipse::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    bool area = isAreaHitTestWithOptions(options);
    TRMapRect bounds = boundingMapRectForProjection(projection);
    // The cheap rectangle test comes first, so the ellipse is examined only for a query that
    // touches its bounds.
    if (TRMapRectIsNull(bounds) || !TRMapRectIntersectsRect(bounds, rect))
        return false;
    // The split row of the two half-ellipses, in the projection tested.
    double splitY = centerMapPointForProjection(projection).y;
    return TRMapRectIntersectsEllipse(area, joint, rect, bounds, splitY);
}

TRControlPointArray TRMapEllipse::initialControlPointsForReadOnly(bool readOnly) {
    TRCoordinateRegionWithType region = recordBoundingRegionWithType();
    TRLocationCoordinate positions[kHandleCount];
    handlePositions(region.region, positions);
    return TRShapeMakeMoveHandles(positions, kHandleTitles, region.type, readOnly,
                                  TRShapeSharedSelf(*this));
}

bool TRMapEllipse::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    // The handles are read by fixed index below, so the array is checked before any access.
    if (!TRShapeHasHandles(points, kHandleCount))
        return false;
    // Taken before the change: it gives the type for reading the handles, the old area to redraw
    // and the region to fall back on.
    TRCoordinateRegionWithType recorded = recordBoundingRegionWithType();
    TRMapRect oldRect = TRMapRectFromCoordinateRegion(recorded.region);
    TRLocationCoordinate c[kHandleCount];
    for (size_t i = 0; i < kHandleCount; ++i)
        c[i] = TRShapeHandleCoordinateOfType(*points[i], recorded.type);
    // A north handle dragged below the south one turns the ellipse over instead of giving an
    // inverted region: north at 30 and south at 40 become south 30 and north 40.
    if (c[kSouth].latitude > c[kNorth].latitude)
        std::swap(c[kSouth], c[kNorth]);
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(TRCoordinateRegionMake(
        c[kSouth].latitude, c[kWest].longitude, c[kNorth].latitude, c[kEast].longitude));

    // Dragging an edge handle sideways moves the whole ellipse with it.
    bool vertical = point.get() == points[kNorth].get() || point.get() == points[kSouth].get();
    bool horizontal = point.get() == points[kEast].get() || point.get() == points[kWest].get();
    double latitudeShift = 0, longitudeShift = 0;
    // Example: longitudes 100 to 110, centre 105, and the north handle dragged to latitude 22,
    // longitude 107. The shift is 2, so the region runs from 102 to 112 with its north edge at 22.
    if (vertical || horizontal) {
        TRLocationCoordinate dragged = TRShapeHandleCoordinateOfType(*point, recorded.type);
        if (vertical)
            longitudeShift = dragged.longitude - centre.longitude;
        else
            latitudeShift = dragged.latitude - centre.latitude;
    }
    TRLocationCoordinate northeast{c[kNorth].latitude + latitudeShift,
                                   c[kEast].longitude + longitudeShift};
    TRLocationCoordinate southwest{c[kSouth].latitude + latitudeShift,
                                   c[kWest].longitude + longitudeShift};
    // The shift can carry a corner past the 180th meridian, so both longitudes are brought back
    // into range before the region is checked.
    TRCoordinateNormalizeLongitude(northeast, true);
    TRCoordinateNormalizeLongitude(southwest, true);
    TRCoordinateRegion region{southwest, northeast};
    // An unusable result keeps the recorded region, and the handles then return to their old
    // places.
    if (!TRCoordinateRegionIsWellFormed(region))
        region = recorded.region;

    TRLocationCoordinate positions[kHandleCount];
    handlePositions(region, positions);
    // Rewrites all four handles, the dragged one included, so that each sits on its axis again
    // and, after a turnover, north is once more the northern one.
    for (size_t i = 0; i < kHandleCount; ++i)
        points[i]->setRecordCoordinateRecordType(positions[i], recorded.type);
    TRControlPointArray changed;
    if (vertical)
        changed = {points[kEast], points[kWest], point};
    else
        changed = {points[kNorth], points[kSouth], point};
    // Stored before the completion runs, so that the callback finds the new region in the shape.
    setRecordBoundingRegionWithType(region, recorded.type);

    if (completion) {
        // The old place is redrawn too: the whole ellipse may have moved.
        TRMapRect rect = TRMapRectNearestUnion(TRMapRectFromCoordinateRegion(region), oldRect);
        completion({}, changed, {}, TRShapeEditRedrawRect(rect, lineWidth(), zoomScale));
    }
    // Reports the edit as handled even when the region fell back to the old one or no completion
    // was given.
    return true;
}
