/*
 * Implements a shape whose whole geometry is one recorded region, so drawing, measuring, storing
 * and hit tests all work from that region or from the map rect made of it. Changes of geometry
 * pass through setRecordBoundingRegionWithType, which keeps the callout in step. For editing, the
 * region is turned into five handles; a drag turns the handles back into a region, and then both
 * the handles and the record are written from that result. The handle order is shared by the
 * positions, the titles and the edit code.
 */
#include "model/shape/TRMapRectangle.h"

#include <algorithm>

#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRShapeSupport.h"

namespace {

// The order of the handles.
enum Handle : size_t { kNE = 0, kNW, kSW, kSE, kCenter, kHandleCount };

// Matched to the positions by index, so the order must stay that of the Handle enum.
constexpr const char* kHandleTitles[kHandleCount] = {
    "MapAct_Control_Point_Title_NE", "MapAct_Control_Point_Title_NW",
    "MapAct_Control_Point_Title_SW", "MapAct_Control_Point_Title_SE",
    "MapAct_Control_Point_Title_Center"};

// Feature-class geometry kinds a rectangle may belong to.
constexpr uint8_t kClassTypeShape = 4;
constexpr uint8_t kClassTypeRegion = 6;

// Corner and centre positions of the handles.
void handlePositions(const TRCoordinateRegion& r, TRLocationCoordinate (&out)[kHandleCount]) {
    out[kNE] = r.northeast;
    out[kNW] = {r.northeast.latitude, r.southwest.longitude};
    out[kSW] = r.southwest;
    out[kSE] = {r.southwest.latitude, r.northeast.longitude};
    out[kCenter] = TRCoordinateRegionGetGeographicCenter(r);
}

// The region spanned by two opposite corners: latitudes sorted, the west
// longitude from the western handle, the east one from the eastern handle.
TRCoordinateRegion regionOfCorners(TRLocationCoordinate westCorner,
                                   TRLocationCoordinate eastCorner) {
    double south = std::min(westCorner.latitude, eastCorner.latitude);
    double north = std::max(westCorner.latitude, eastCorner.latitude);
    // Longitudes are not sorted, since west greater than east is a valid region: 170 to -170 is 20
    // degrees across the antimeridian, and sorting would make it 340 degrees the other way.
    return TRCoordinateRegionMake(south, westCorner.longitude, north, eastCorner.longitude);
}

} // namespace

const TRItemClass& TRMapRectangle::classObject() {
    static const TRItemClass cls{"TRMapRectangle", &TRMapShape::classObject(),
                                 &TRItemClassMake<TRMapRectangle>};
    return cls;
}

TRMapRectangle::TRMapRectangle() {
    setDisplayMode(TRShapeDisplayModeStroke);
}

TRMapRectangle::TRMapRectangle(const TRCoordinateRegion& region, TRCoordinateType type)
    : TRMapRectangle() {
    // The delegated constructor has already set stroke mode, so the callout starts on the north
    // edge.
    setRecordBoundingRegionWithType(region, type);
}

void TRMapRectangle::setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                                     TRCoordinateType type) {
    // Held over both changes, so that a reader under the lock does not meet the new region with
    // the old callout.
    TRShapeWriteLock lock(*this);
    TRMapAreaShapeBase::setRecordBoundingRegionWithType(region, type);
    // The base class has been given the region by now; only the callout keeps its place when the
    // region is malformed.
    if (!TRCoordinateRegionIsWellFormed(region))
        return;
    TRLocationCoordinate callout;
    if (isDisplayModeMaskEnable(TRShapeDisplayModeFill)) {
        callout = TRCoordinateRegionGetGeographicCenter(region);
    } else {
        callout = {region.northeast.latitude,
                   TRCoordinateCenterOfWestAndEast(region.southwest, region.northeast).longitude};
    }
    setCalloutCoordinate({callout, type});
}

uint32_t TRMapRectangle::regionID() const {
    return regionID_.regionIDOfRegion(recordBoundingRegionWithType());
}

bool TRMapRectangle::canBeAssociatedWithClassType(uint8_t classType) const {
    return classType == kClassTypeShape || classType == kClassTypeRegion;
}

double TRMapRectangle::distanceInMeters() const {
    // The distance of a rectangle is its perimeter.
    return TRCoordinateRegionPerimeterInMeters(recordBoundingRegionType(), recordBoundingRegion());
}

double TRMapRectangle::areaInSquarMeters() const {
    return TRCoordinateRegionAreaInSquareMeters(recordBoundingRegionType(), recordBoundingRegion());
}

std::optional<platform::Bytes> TRMapRectangle::encodedCoordinatesData() const {
    // Only the region goes into the blob. Its coordinate type has to be kept elsewhere and given
    // back to setCoordinatesWithDataCoordinateType.
    return TRCoordinateRegionEncodeBlob(recordBoundingRegion());
}

void TRMapRectangle::setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                                          TRCoordinateType type) {
    setRecordBoundingRegionWithType(TRCoordinateRegionFromEncodedBlob(data), type);
}

void TRMapRectangle::setCoordinatesWithNewCenter(const TRCoordinate3D& centre) {
    setRecordBoundingRegionWithType(
        TRShapeRegionMovedToCenter(recordBoundingRegionWithType(), centre));
}

std::unique_ptr<platform::Path> TRMapRectangle::newPathForBoundingDrawRectSkipPointPointCount(
    const platform::Rect& drawRect, double skip, uint64_t* pointCount) const {
    (void)skip;
    TRShapeReadLock lock(*this);
    // Cleared before the early return, so the caller gets 0 points along with a null path.
    if (pointCount)
        *pointCount = 0;
    if (!(drawRect.width > 0) || !(drawRect.height > 0))
        return nullptr;
    auto path = std::make_unique<platform::Path>();
    // The edges follow parallels and meridians, so the draw rect itself is the outline and no
    // vertices are projected.
    path->moveTo({drawRect.x, drawRect.y});
    path->lineTo({drawRect.x, drawRect.maxY()});
    path->lineTo({drawRect.maxX(), drawRect.maxY()});
    path->lineTo({drawRect.maxX(), drawRect.y});
    path->close();
    // The corners; the closing edge adds no point.
    if (pointCount)
        *pointCount = 4;
    return path;
}

// Goes from cheap to costly: overlap of the bounds, containment, then the outline. What remains
// after these is a query rect lying wholly inside the shape.
bool TRMapRectangle::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    bool area = isAreaHitTestWithOptions(options);
    TRMapRect bounds = boundingMapRectForProjection(projection);
    if (TRMapRectIsNull(bounds) || !TRMapRectIntersectsRect(bounds, rect))
        return false;
    // Overlap settles an area test; the rest is needed only to find the joint.
    if (area && !joint)
        return true;
    // The query surrounds the shape, so no edge need cross it. The joint is then the centre for an
    // area and the origin corner for an outline.
    if (TRMapRectContainsRect(rect, bounds)) {
        if (joint) {
            *joint = area ? TRMapPoint{TRMapRectGetMidX(bounds), TRMapRectGetMidY(bounds)}
                          : bounds.origin;
        }
        return true;
    }
    double x = bounds.origin.x, y = bounds.origin.y;
    double w = bounds.size.width, h = bounds.size.height;
    // Closed by repeating the first point. The extra points halfway along the two horizontal edges
    // keep each segment to at most half the width of the bounds.
    const TRMapPoint ring[7] = {
        {x, y}, {x, y + h}, {x + w / 2, y + h}, {x + w, y + h}, {x + w, y}, {x + w / 2, y}, {x, y}};
    if (TRMapPolylineIntersectsRect(ring, 7, joint, false, true, rect, bounds))
        return true;
    // The query is inside without touching an edge, which is a hit for an area but a miss for an
    // outline.
    if (!area)
        return false;
    if (joint)
        *joint = {TRMapRectGetMidX(rect), TRMapRectGetMidY(rect)};
    return true;
}

TRControlPointArray TRMapRectangle::initialControlPointsForReadOnly(bool readOnly) {
    TRCoordinateRegionWithType region = recordBoundingRegionWithType();
    TRLocationCoordinate positions[kHandleCount];
    handlePositions(region.region, positions);
    return TRShapeMakeMoveHandles(positions, kHandleTitles, region.type, readOnly,
                                  TRShapeSharedSelf(*this));
}

TRCoordinateRegion TRMapRectangle::regionForEditedHandle(const TRControlPointArray& points,
                                                         const TRMapControlPoint* handle) const {
    TRCoordinateRegionWithType recorded = recordBoundingRegionWithType();
    TRLocationCoordinate c[kHandleCount];
    // The handles may be in another coordinate type, so they are brought into the recorded one
    // before being combined.
    for (size_t i = 0; i < kHandleCount; ++i)
        c[i] = TRShapeHandleCoordinateOfType(*points[i], recorded.type);

    TRCoordinateRegion region = recorded.region;
    // Handles are told apart by address, so the one dragged must be an element of points; for
    // another object the recorded region is returned.
    if (handle == points[kCenter].get()) {
        TRCoordinate3D centre{c[kCenter], recorded.type};
        region = TRShapeRegionMovedToCenter(recorded, centre).region;
    } else if (handle == points[kNE].get() || handle == points[kSW].get()) {
        // Only the dragged corner and its opposite count, as the other two still have their old
        // places. With SW at 0, 0 and NE dragged to latitude 12, longitude 25, the region spans 0
        // to 12 and 0 to 25.
        region = regionOfCorners(c[kSW], c[kNE]);
    } else if (handle == points[kNW].get() || handle == points[kSE].get()) {
        region = regionOfCorners(c[kNW], c[kSE]);
    }
    return TRCoordinateRegionIsWellFormed(region) ? region : recorded.region;
}

bool TRMapRectangle::editWithControlPointAtZoomScaleInArrayCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
    const TRControlPointArray& points, const TRControlEditCompletion& completion) {
    if (!TRShapeHasHandles(points, kHandleCount))
        return false;
    // Taken before the record changes, so that the redraw also covers the place the rectangle
    // leaves.
    TRMapRect oldRect = TRMapRectFromCoordinateRegion(recordBoundingRegion());
    TRCoordinateType type = recordBoundingRegionType();
    TRCoordinateRegion region = regionForEditedHandle(points, point.get());

    TRLocationCoordinate positions[kHandleCount];
    handlePositions(region, positions);
    // All five are rewritten, not just the dragged one. This moves the neighbours along, puts a
    // refused drag back, and returns NE to the upper corner after it was dragged below SW.
    for (size_t i = 0; i < kHandleCount; ++i)
        points[i]->setRecordCoordinateRecordType(positions[i], type);
    setRecordBoundingRegionWithType(region, type);

    if (completion) {
        TRMapRect rect = TRMapRectNearestUnion(TRMapRectFromCoordinateRegion(region), oldRect);
        completion({}, points, {}, TRShapeEditRedrawRect(rect, lineWidth(), zoomScale));
    }
    return true;
}
