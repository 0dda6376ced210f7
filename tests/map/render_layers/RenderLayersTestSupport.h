/*
 * Builds shapes at pixel positions of one fixed tile and lets tests see how they were drawn.
 * Pixels become map points through px, then coordinates through layerListOf, and recordedShape
 * puts such a list into a shape that logs its draw calls. Recorded and LayerHighlights guard their
 * data with a mutex, so a test can read or change them while other threads draw.
 */
#pragma once

// Shapes, tiles and highlight sets of the render-layer tests.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDriver.h"
#include "map/render/TRiOSMapItemRender.h"
#include "map/renderers/RendererTestSupport.h"
#include "model/shape/TRMapPolyline.h"

namespace render_layers_test {

using renderers_test::mapPointAtPixel;
using renderers_test::Pixels;
using renderers_test::RGBA;

// One call of a shape's draw.
struct LayerDrawCall {
    // The arguments exactly as the caller passed them, before the shape's own drawing uses them.
    platform::Rect drawRect;
    double lineWidth;
    KSColor lineColor;
    KSColor fillColor;
    TRShapeRenderMode renderMode;
    double zoomFactor;
};

// A shape of any kind that records its draw calls, then draws as usual.
template <class Base> class Recorded : public Base {
public:
    using Base::Base;
    bool drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
        KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode,
        double zoomFactor) const override {
        {
            // The lock covers the log entry and is released before the real drawing, so threads
            // drawing the same shape do not wait for each other. With several threads the order of
            // entries is the order in which they got the lock.
            std::lock_guard lock(mutex_);
            calls_.push_back({drawRect, lineWidth, lineColor, fillColor, renderMode, zoomFactor});
        }
        return Base::drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
            context, drawRect, lineWidth, lineColor, fillColor, renderMode, zoomFactor);
    }
    // Returns a copy, so the caller can walk through it while further draws are logged.
    std::vector<LayerDrawCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Mutable because drawing is const and still has to log.
    mutable std::mutex mutex_;
    mutable std::vector<LayerDrawCall> calls_;
};

class LayerHighlights : public TRiOSMapEffectManager {
public:
    // The IDs form a set: adding one twice counts once, and removing an unknown one does nothing.
    void add(uint64_t id) {
        std::lock_guard lock(mutex_);
        ids_.insert(id);
    }
    void remove(uint64_t id) {
        std::lock_guard lock(mutex_);
        ids_.erase(id);
    }
    bool isItemOfIDHighlighted(uint64_t itemID) const override {
        std::lock_guard lock(mutex_);
        return ids_.count(itemID) != 0;
    }
    // Locks separately from isItemOfIDHighlighted, so two calls in a row may see different states
    // if another thread changes the set between them.
    uint64_t countOfHighlightedItems() const override {
        std::lock_guard lock(mutex_);
        return ids_.size();
    }

private:
    mutable std::mutex mutex_;
    std::set<uint64_t> ids_;
};

inline std::shared_ptr<TRCoordinateList> layerListOf(const std::vector<TRMapPoint>& points,
                                                     uint8_t geometry) {
    // The list is made from coordinates, so map points are converted first and pick up rounding on
    // the way.
    std::vector<TRLocationCoordinate> coords;
    for (auto p : points)
        coords.push_back(TRCoordinateForMapPoint(p));
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        coords.data(), TRCoordinateTypeReal, geometry, uint32_t(coords.size()));
}

// A tile of zoom 12 near the middle of the world.
inline const platform::MapTile kLayerTile{2048, 1400, 12};

// Pixels of kLayerTile as map points.
inline TRMapPoint px(double x, double y) {
    // Values outside 0 to 255 are allowed and fall into the neighbouring tiles.
    return mapPointAtPixel(kLayerTile, x, y);
}

// A square of pixels (x0, y0)-(x1, y1) of the tile as a shape's points.
inline std::vector<TRMapPoint> squarePixels(double x0, double y0, double x1, double y1) {
    // The corners go round in order, and the first is not repeated at the end.
    return {px(x0, y0), px(x1, y0), px(x1, y1), px(x0, y1)};
}

template <class Shape>
std::shared_ptr<Recorded<Shape>> recordedShape(uint64_t itemID, const std::vector<TRMapPoint>& points,
                                               uint8_t geometry) {
    // Shape needs a default constructor, because ID and points are set afterwards.
    auto shape = std::make_shared<Recorded<Shape>>();
    shape->setItemID(itemID);
    shape->setCoordinateList(layerListOf(points, geometry));
    return shape;
}

// A filled square polygon in one opaque colour, without outline.
inline std::shared_ptr<Recorded<TRMapPolygon>> filledSquare(uint64_t itemID, double x0, double y0,
                                                           double x1, double y1, KSColor colour) {
    auto shape = recordedShape<TRMapPolygon>(itemID, squarePixels(x0, y0, x1, y1),
                                             TRCoordinateListGeometryPolygon);
    // Fill alone leaves the outline out, although a line width is set below.
    shape->setDisplayMode(TRShapeDisplayModeFill);
    shape->setFillColor(colour);
    shape->setLineWidth(1);
    return shape;
}

// The alpha check keeps transparent pixels from passing as black. With the default tolerance a
// channel may be 8 off, but not 9.
inline bool isColour(const RGBA& p, int r, int g, int b, int tolerance = 8) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance && p.a > 200;
}

} // namespace render_layers_test
