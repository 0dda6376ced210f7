#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/draw/TRPolyShapeDrawing.h"

class TRCoordinateList;
class TRStyleDictionary;
class TRiOSDrawTextRenderElement;
namespace platform {
class GraphicsContext;
class OverlayRenderer;
} // namespace platform

// The labels a tile's features offer, drawn after all features.
using TRiOSDrawTextRenderElementList = std::vector<std::shared_ptr<TRiOSDrawTextRenderElement>>;

// Where a line's label sits and which way it reads: the midpoint of a
// two-point line, else where the segment crossing the centre of the
// bounds meets the centre line (vertical for wide bounds, horizontal for
// tall ones). NO without points or such a segment.
bool TRLineLabelAnchor(const TRMapPoint* points, uint64_t count, const TRMapRect& bounds,
                       TRMapPoint* anchor, double* angle);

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

    // Icons that scale with the map: 0.3 at level 0, 1 at level 18.
    static double iconScaleForScaleWithMapAtStandardZoomScale(double zoomScale);
    // Draws the icon and offers the label to the list (when given), which
    // the caller draws after all features.
    void drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
        const platform::OverlayRenderer& render, double zoomScale, const TRStyleDictionary& style,
        uint64_t classID, platform::GraphicsContext* context,
        TRiOSDrawTextRenderElementList* labels) const;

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

    // The drawing style of a feature's style values (f: map units per
    // screen point).
    static TRPolyShapeStyle styleFromStyleSetZoomFactorIsPolygon(const TRStyleDictionary& styleSet,
                                                                 double zoomFactor, bool isPolygon);
    void drawForRenderWithStyleSetClassIDInContextIsPolygonAtZoomScaleLabelsAddTo(
        const platform::OverlayRenderer& render, const TRStyleDictionary& styleSet,
        uint64_t classID, platform::GraphicsContext* context, bool isPolygon, double zoomScale,
        TRiOSDrawTextRenderElementList* labels) const;

private:
    uint64_t featureID_ = 0;
    TRMapRect boundingMapRect_ = TRMapRectNull;
    std::shared_ptr<TRCoordinateList> coordinateList_;
};
