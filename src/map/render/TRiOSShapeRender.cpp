/*
 * Draws single shapes and text overlays into map tiles. For a shape, the line width is worked out
 * in map units first, because the tile is grown by it before the reach test; only a shape that
 * passes gets its highlight colours and is drawn. The width and reach functions are shared with
 * the glow pass, so both agree on which line a shape has. Text overlays skip the reach test and
 * only have their sizes converted for the zoom scale.
 */
#include "map/render/TRiOSShapeRender.h"

#include <algorithm>
#include <utility>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"

namespace {

// Above this many points a polygon's exact hit test costs more than drawing
// an empty tile, so its bounding rect decides.
constexpr uint64_t kShapeRenderExactTestMaxPoints = 50;

// A polygon of 50 points still gets the exact test, one of 51 the rect test.
bool shapeRenderUsesRectTest(const TRMapShape& shape) {
    if (dynamic_cast<const TRMapCircle*>(&shape) || dynamic_cast<const TRMapEllipse*>(&shape))
        return true;
    auto polygon = dynamic_cast<const TRMapPolygon*>(&shape);
    return polygon && polygon->pointCount() > kShapeRenderExactTestMaxPoints;
}

// Keeps the highlight as see-through as the shape's own fill, but a little stronger: an alpha of
// 40 becomes 50, 0 becomes 10, and anything from 90 up becomes 100.
KSColor shapeRenderHighlightFill(KSColor own) {
    uint32_t alpha = std::min<uint32_t>(KSColorAlphaByte(own), 90) + 10;
    return KSColorMake(255, 64, 255, uint8_t(alpha));
}

} // namespace

// With f = 2 a line width of 3 gives 6 map units; a width of 0 takes the road width instead.
double TRShapeLineWidthInMapUnitsAtZoomScale(const TRMapShape& shape, double zoomScale) {
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    double width = shape.lineWidth() > 0 ? shape.lineWidth() * f : TRRoadWidthAtZoomScale(zoomScale);
    // The track being recorded (or paused) stays visible at any zoom.
    auto track = dynamic_cast<const TRMapTrackPath*>(&shape);
    // Only a track without a width of its own gets the minimum; with f = 2 it is at least 6 map
    // units wide.
    if (track && shape.lineWidth() == 0 && track->status() != 0)
        width = std::max(width, 3 * f);
    return width;
}

bool TRShapeReachesMapRectAtZoomScale(const TRMapShape& shape, const TRMapRect& rect,
                                      double zoomScale) {
    return shapeRenderUsesRectTest(shape)
               ? TRMapRectIntersectsRect(rect, shape.boundingMapRect())
               : shape.intersectsMapRectAtStandardZoomScaleJointAt(rect, zoomScale, nullptr);
}

void TRDrawShapeInMapRect(const TRMapShape* shape, platform::GraphicsContext* context,
                          const TRiOSMapItemRender* renderer, const TRMapRect& mapRect,
                          double zoomScale) {
    if (!shape || !context || !renderer)
        return;
    TRMapRect bounds = shape->boundingMapRect();
    if (shape->isDisplayModeMaskEnable(TRShapeDisplayModeNotOnMap))
        return;
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    double width = TRShapeLineWidthInMapUnitsAtZoomScale(*shape, zoomScale);
    // Takes the larger of the two, as the shape may draw further out than its line; too small a
    // margin would cut it off at tile edges.
    double margin =
        std::max(width, shape->expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(zoomScale));
    TRMapRect testRect{{mapRect.origin.x - margin, mapRect.origin.y - margin},
                       {mapRect.size.width + 2 * margin, mapRect.size.height + 2 * margin}};
    if (!TRShapeReachesMapRectAtZoomScale(*shape, testRect, zoomScale))
        return;
    // Both stay KSColorNone for a shape that is not highlighted, so no replacement colour is
    // handed to the draw call.
    KSColor stroke = KSColorNone;
    KSColor fill = KSColorNone;
    if (renderer->isItemOfIDHighlighted(shape->itemID())) {
        stroke = TRShapeHighlightStrokeColor;
        KSColor own = shape->fillColor();
        // An unfilled shape gets only the highlight stroke, and so does one whose fill alpha byte
        // is 0xFF.
        if (shape->isDisplayModeMaskEnable(TRShapeDisplayModeFill) && KSColorAlphaByte(own) <= 0xFE)
            fill = shapeRenderHighlightFill(own);
    }
    platform::Rect drawRect = renderer->rectForMapRect(bounds);
    shape->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        context, drawRect, width, stroke, fill, TRShapeRenderModeMap, f);
}

// The base is handed the shape before the move into shape_ empties the parameter.
TRiOSShapeRender::TRiOSShapeRender(std::shared_ptr<TRMapShape> shape,
                                   const TRiOSMapEffectManager* effectManager)
    : TRiOSMapItemRender(shape, effectManager), shape_(std::move(shape)) {}

void TRiOSShapeRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                                     platform::GraphicsContext& context) {
    TRDrawShapeInMapRect(shape_.get(), &context, this, mapRect, zoomScale);
}

TRiOSTextOverlayRender::TRiOSTextOverlayRender(std::shared_ptr<TRMapTextOverlay> textOverlay)
    : platform::OverlayRenderer(textOverlay), textOverlay_(std::move(textOverlay)) {}

// Without an overlay the defaults come back, with zero sizes.
TRiOSTextOverlayRender::DrawArguments
TRiOSTextOverlayRender::drawArgumentsAtZoomScale(double zoomScale) const {
    DrawArguments a;
    if (!textOverlay_)
        return a;
    double f = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    // One screen point at zoom level 19: the text is 14 points times its
    // scale there and grows and shrinks with the map.
    double u = TRMapPointsPerScreenPointAtZoomScale(TRZoomScaleForZoomLevel(19));
    a.drawRect = rectForMapRect(textOverlay_->boundingMapRect());
    // Uses u, which does not depend on the zoom scale: at scale 1 the text is 14 screen points
    // high at level 19 and 7 at level 18.
    a.fontSize = textOverlay_->enableAutoAdjustFontSize() ? 0 : u * 14 * textOverlay_->textScale();
    // Uses f of the current zoom scale, so the outline and the arrow gap keep their size on
    // screen.
    a.lineWidth = f * textOverlay_->lineWidth();
    a.arrowHeadGapDistance = f * 15;
    a.isEditing = textOverlay_->isEditing();
    return a;
}

void TRiOSTextOverlayRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect,
                                                           double zoomScale,
                                                           platform::GraphicsContext& context) {
    (void)mapRect;
    if (!textOverlay_)
        return;
    DrawArguments a = drawArgumentsAtZoomScale(zoomScale);
    textOverlay_->drawInContextDrawRectLineWidthFontSizeArrowHeadGapDistanceIsEditing(
        context, a.drawRect, a.lineWidth, a.fontSize, a.arrowHeadGapDistance, a.isEditing);
}
