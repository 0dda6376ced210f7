#include "model/shape/TRShapeSupport.h"

#include <algorithm>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapItem.h"
#include "platform/Bundle.h"

std::shared_ptr<TRMapItem> TRShapeSharedSelf(const TRMapItem& item) {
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

TRLocationCoordinate TRShapeHandleCoordinateOfType(const TRMapControlPoint& handle,
                                                   TRCoordinateType type) {
    return TRCoordinate2DConvertToType(handle.recordCoordinate2D(), type).latlng;
}

TRMapRect TRShapeEditRedrawRect(const TRMapRect& rect, double lineWidth, double zoomScale) {
    if (TRMapRectIsNull(rect))
        return rect;
    double margin = std::max(lineWidth, 3.0) * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    return TRMapRectMake(rect.origin.x - margin, rect.origin.y - margin,
                         rect.size.width + 2 * margin, rect.size.height + 2 * margin);
}

uint8_t TRShapeRegionIDOfCorners(TRCoordinateType type, const TRCoordinateRegion& region) {
    uint32_t southwest = TRRegionIDForCoordinate(type, region.southwest);
    uint32_t northeast = TRRegionIDForCoordinate(type, region.northeast);
    return southwest == northeast ? uint8_t(southwest) : uint8_t(100);
}

TRCoordinateRegionWithType TRShapeRegionMovedToCenter(const TRCoordinateRegionWithType& region,
                                                      const TRCoordinate3D& centre) {
    TRCoordinateRegion r = region.region;
    if (region.type != centre.type)
        r = TRCoordinateRegionConvertType(region.type, centre.type, r);
    TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(r);
    return {TRCoordinateRegionMakeWithCenterAndSpan(centre.latlng, span.latitudeDelta,
                                                    span.longitudeDelta),
            centre.type};
}
