/*
 * Builds the light feature records used for tile drawing by filling a default-made element; the
 * geometry is only stored, without checks.
 */
#include "map/render/TRiOSDrawRenderElements.h"

#include <utility>

#include "geometry/coordlist/TRCoordinateList.h"

std::shared_ptr<TRiOSDrawPointRenderElement>
TRiOSDrawPointRenderElement::elementOfIDPoint(uint64_t featureID, TRMapPoint point) {
    auto element = std::make_shared<TRiOSDrawPointRenderElement>();
    element->featureID_ = featureID;
    element->mapPoint_ = point;
    return element;
}

std::shared_ptr<TRiOSDrawPolyShapeRenderElement>
TRiOSDrawPolyShapeRenderElement::elementOfIDBoundingMapRectList(
    uint64_t featureID, const TRMapRect& boundingMapRect, std::shared_ptr<TRCoordinateList> list) {
    auto element = std::make_shared<TRiOSDrawPolyShapeRenderElement>();
    element->featureID_ = featureID;
    element->boundingMapRect_ = boundingMapRect;
    // The list is shared with its other holders, not copied. A null list is accepted, and drawing
    // such an element does nothing.
    element->coordinateList_ = std::move(list);
    return element;
}
