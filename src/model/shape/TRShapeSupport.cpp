/*
 * Builds move handles for shapes, reads coordinates back from them, and works out region ids,
 * moved regions and redraw rects. TRShapeMakeMoveHandles makes each handle through
 * TRShapeMakeMoveHandle in the order of the positions, so a handle's index tells which point it
 * moves. A list that comes back can be checked with TRShapeHasHandles before
 * TRShapeHandleCoordinateOfType reads its handles. The functions keep no state; only
 * TRShapeCornerRegionID caches a result, in an atomic byte.
 */
#include "model/shape/TRShapeSupport.h"

#include <algorithm>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapItem.h"
#include "platform/Bundle.h"

uint32_t TRShapeCornerRegionID::regionIDOfRegion(const TRCoordinateRegionWithType& region) const {
    uint8_t id = id_.load(std::memory_order_relaxed);
    // A stored id is returned whatever region is passed, so one object must serve one region.
    // Relaxed order is enough: the byte publishes no other data, and threads that race on the same
    // region compute the same id.
    if (id != 0)
        return id;
    id = TRShapeRegionIDOfCorners(region.type, region.region);
    if (region.type != TRCoordinateTypeInvalid && TRCoordinateRegionIsWellFormed(region.region))
        id_.store(id, std::memory_order_relaxed);
    return id;
}

std::shared_ptr<TRMapItem> TRShapeSharedSelf(const TRMapItem& item) {
    // The weak pointer of a const item points to const, hence the const cast. Without a shared
    // owner lock() gives null, which both casts pass on.
    auto self = std::const_pointer_cast<TRItem>(item.weak_from_this().lock());
    return std::static_pointer_cast<TRMapItem>(self);
}

std::string TRShapeLocalizedString(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::shared_ptr<TRMapControlPoint> TRShapeMakeMoveHandle(TRLocationCoordinate coordinate,
                                                         TRCoordinateType type, bool readOnly,
                                                         const char* titleKey,
                                                         const std::shared_ptr<TRMapItem>& target) {
    return TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
        coordinate, type, readOnly, TRShapeLocalizedString(titleKey), target);
}

TRControlPointArray TRShapeMakeMoveHandles(std::span<const TRLocationCoordinate> positions,
                                           std::span<const char* const> titleKeys,
                                           TRCoordinateType type, bool readOnly,
                                           const std::shared_ptr<TRMapItem>& target) {
    TRControlPointArray handles;
    // Stops at the shorter list: 4 positions with 3 keys give 3 handles.
    for (size_t i = 0; i < positions.size() && i < titleKeys.size(); ++i)
        handles.push_back(
            TRShapeMakeMoveHandle(positions[i], type, readOnly, titleKeys[i], target));
    return handles;
}

bool TRShapeHasHandles(const TRControlPointArray& points, size_t count) {
    if (points.size() != count)
        return false;
    for (const auto& handle : points) {
        if (!handle)
            return false;
    }
    return true;
}

TRLocationCoordinate TRShapeHandleCoordinateOfType(const TRMapControlPoint& handle,
                                                   TRCoordinateType type) {
    return TRCoordinate2DConvertToType(handle.recordCoordinate2D(), type).latlng;
}

TRMapRect TRShapeEditRedrawRect(const TRMapRect& rect, double lineWidth, double zoomScale) {
    if (TRMapRectIsNull(rect))
        return rect;
    // With a line width of 2 and 10 map points per screen point the margin is 3 * 10 = 30, so the
    // width and height each grow by 60.
    double margin = std::max(lineWidth, 3.0) * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    return TRMapRectMake(rect.origin.x - margin, rect.origin.y - margin,
                         rect.size.width + 2 * margin, rect.size.height + 2 * margin);
}

uint8_t TRShapeRegionIDOfCorners(TRCoordinateType type, const TRCoordinateRegion& region) {
    uint32_t southwest = TRRegionIDForCoordinate(type, region.southwest);
    uint32_t northeast = TRRegionIDForCoordinate(type, region.northeast);
    // Ids are compared before they are narrowed to a byte. Corners in 3 and 3 give 3, corners in 3
    // and 5 give 100; what lies between the corners is not looked at.
    return southwest == northeast ? uint8_t(southwest) : uint8_t(100);
}

TRCoordinateRegionWithType TRShapeRegionMovedToCenter(const TRCoordinateRegionWithType& region,
                                                      const TRCoordinate3D& centre) {
    TRCoordinateRegion r = region.region;
    // The span must be measured in the centre's type, because it is laid around that centre below.
    if (region.type != centre.type)
        r = TRCoordinateRegionConvertType(region.type, centre.type, r);
    TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(r);
    return {TRCoordinateRegionMakeWithCenterAndSpan(centre.latlng, span.latitudeDelta,
                                                    span.longitudeDelta),
            centre.type};
}

KSGRect TRShapeKSGRect(const TRMapRect& rect) {
    return KSGRect{{rect.origin.x, rect.origin.y}, {rect.size.width, rect.size.height}};
}

KSGRect TRShapeKSGRect(const platform::Rect& rect) {
    return KSGRect{{rect.x, rect.y}, {rect.width, rect.height}};
}
