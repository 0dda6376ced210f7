#pragma once

#include <memory>

#include "map/render/TRMapLabelEffectLayers.h"
#include "map/render/TRiOSMapItemRender.h"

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

private:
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
