#pragma once

#include <cstdint>
#include <memory>

#include "map/render/TRiOSMapItemRender.h"
#include "model/style/TRFeatureStyle.h"

class TRMapGISLayer;
class TRMapViewManager;

// Draws one GIS layer, tile by tile. A layer may hold tens of thousands of
// features, so a tile draws at most a bounded number of them: the first
// ones in their feature class's full style, later ones in a cheap shared
// style; highlighted features come last in the highlight colour, and the
// labels in a pass after all features.
class TRiOSGISLayerRender : public TRiOSMapItemRender {
public:
    // Features fetched for one tile, and those drawn in the full style.
    static constexpr int64_t maxFeaturesPerTile = 16000;
    static constexpr uint64_t maxFullStyledFeatures = 2047;
    static constexpr KSColor highlightColor = 0x64FF40FF;

    TRiOSGISLayerRender(std::shared_ptr<TRMapGISLayer> layer,
                        const TRiOSMapEffectManager* effectManager = nullptr);

    // The shared cheap style of a geometry type; nil for other types.
    static const TRStyleDictionary* simpleStyleForGeoType(uint8_t geoType);

    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;

private:
    std::shared_ptr<TRMapGISLayer> layer_;
};

// The map view manager's highlight set as the renderers ask for it; the
// manager answers under its own lock, so render threads may ask. Not
// retained: the manager owns the renderers.
class TRMapViewManagerEffectManager : public TRiOSMapEffectManager {
public:
    explicit TRMapViewManagerEffectManager(const TRMapViewManager* manager) : manager_(manager) {}
    bool isItemOfIDHighlighted(uint64_t itemID) const override;
    uint64_t countOfHighlightedItems() const override;

private:
    const TRMapViewManager* manager_;
};
