#pragma once

#include <memory>

#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/render/TRiOSMapItemRender.h"
#include "model/item/TRMapItem.h"

class TRMapShape;
class TRMapTextOverlay;

// Shapes with this display-mode bit are kept with the map's items but never
// drawn on it.
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeNotOnMap = 16;
// What highlighted shapes are stroked in.
inline constexpr KSColor TRShapeHighlightStrokeColor = 0x64FF40FF;

// The width a shape is stroked with, in map units: its line width in screen
// points, or the road width of the zoom scale when it has none; the track
// being recorded (or paused) is never thinner than 3 screen points.
double TRShapeLineWidthInMapUnitsAtZoomScale(const TRMapShape& shape, double zoomScale);
// Whether a shape reaches a rect (a tile grown by what the shape draws
// beside its line): by the bounding rect for circles, ellipses and large
// polygons, whose exact test costs more than drawing an empty tile, else by
// the shape's own hit test.
bool TRShapeReachesMapRectAtZoomScale(const TRMapShape& shape, const TRMapRect& rect,
                                      double zoomScale);

// Draws one shape into one tile of the map: decides whether the shape
// reaches the tile (grown by its line), the line width in map units and the
// highlight colours, and hands them to the shape's own draw call with the
// drawing rect of its whole bounding rect. The zoom scale is pixels of a
// 256-pixel tile per map point. Nothing happens without a shape, a context
// or a renderer.
void TRDrawShapeInMapRect(const TRMapShape* shape, platform::GraphicsContext* context,
                          const TRiOSMapItemRender* renderer, const TRMapRect& mapRect,
                          double zoomScale);

// The renderer of one shape shown as an overlay of its own.
class TRiOSShapeRender : public TRiOSMapItemRender {
public:
    TRiOSShapeRender(std::shared_ptr<TRMapShape> shape,
                     const TRiOSMapEffectManager* effectManager = nullptr);

    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;

private:
    std::shared_ptr<TRMapShape> shape_;
};

// The renderer of a text overlay: the whole overlay is drawn into every
// tile it is asked for (the tile's context clips it), with a font that
// keeps its size relative to the map and a box outline that keeps its
// screen width.
class TRiOSTextOverlayRender : public platform::OverlayRenderer {
public:
    explicit TRiOSTextOverlayRender(std::shared_ptr<TRMapTextOverlay> textOverlay);

    // What a draw hands the overlay's draw call.
    struct DrawArguments {
        platform::Rect drawRect;
        double lineWidth = 0;
        // 0: the overlay fits its text to its box.
        double fontSize = 0;
        double arrowHeadGapDistance = 0;
        bool isEditing = false;
    };
    DrawArguments drawArgumentsAtZoomScale(double zoomScale) const;

    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;

private:
    std::shared_ptr<TRMapTextOverlay> textOverlay_;
};
