#pragma once

#include <memory>
#include <vector>

#include "map/render/TRMapLabelEffectLayers.h"
#include "map/render/TRiOSMapItemRender.h"

class TRiOSDrawTextRenderElement;

// Draws one label per shape of the label layer (one distance per vertex
// while a line is measured), thinned so that no two overlap in a tile.
// Items reaching into the 3 x 3 tiles around a tile are offered, so a
// label near a tile edge reaches every tile it covers.
class TRiOSLabelLayerRender : public platform::OverlayRenderer {
public:
    explicit TRiOSLabelLayerRender(std::shared_ptr<TRMapLabelLayer> layer);

    // Where an item's label belongs and, when asked, which way it reads.
    static TRMapPoint labelCenterPointForMapItemZoomScaleRotate(const TRMapItem& item,
                                                                double zoomScale, double* rotate);

    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;
    // The labels a draw of the tile shows, in drawing order, with their
    // texts; takes the read lock itself.
    std::vector<std::shared_ptr<TRiOSDrawTextRenderElement>>
    labelsInMapRectAtZoomScale(const TRMapRect& mapRect, double zoomScale) const;

private:
    // The caller holds the layer's read lock.
    std::vector<std::shared_ptr<TRiOSDrawTextRenderElement>>
    labelsInMapRectAtZoomScaleLocked(const TRMapRect& mapRect, double zoomScale) const;

    std::shared_ptr<TRMapLabelLayer> layer_;
};

// Draws a translucent red glow over every selected shape.
class TRiOSEffectLayerRender : public platform::OverlayRenderer {
public:
    explicit TRiOSEffectLayerRender(std::shared_ptr<TRMapEffectLayer> layer);

    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;

private:
    std::shared_ptr<TRMapEffectLayer> layer_;
};
