#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRCoordinateList;

// Light records of the GIS layer features that fall into a tile being
// drawn. The layer makes them from its features; the layer renderer draws
// them with the feature class's style.

// One point feature.
class TRiOSDrawPointRenderElement {
public:
    static std::shared_ptr<TRiOSDrawPointRenderElement> elementOfIDPoint(uint64_t featureID,
                                                                         TRMapPoint point);

    uint64_t featureID() const { return featureID_; }
    TRMapPoint mapPoint() const { return mapPoint_; }

private:
    uint64_t featureID_ = 0;
    TRMapPoint mapPoint_;
};

// One line or polygon feature with its points.
class TRiOSDrawPolyShapeRenderElement {
public:
    static std::shared_ptr<TRiOSDrawPolyShapeRenderElement>
    elementOfIDBoundingMapRectList(uint64_t featureID, const TRMapRect& boundingMapRect,
                                   std::shared_ptr<TRCoordinateList> list);

    uint64_t featureID() const { return featureID_; }
    const TRMapRect& boundingMapRect() const { return boundingMapRect_; }
    const std::shared_ptr<TRCoordinateList>& coordinateList() const { return coordinateList_; }
    void setCoordinateList(std::shared_ptr<TRCoordinateList> list) {
        coordinateList_ = std::move(list);
    }

private:
    uint64_t featureID_ = 0;
    TRMapRect boundingMapRect_ = TRMapRectNull;
    std::shared_ptr<TRCoordinateList> coordinateList_;
};
