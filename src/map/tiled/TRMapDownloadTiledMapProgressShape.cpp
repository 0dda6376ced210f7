/*
 * Draws how far a region download has come: the region's outline, with a fill that grows row by
 * row or, once completed, covers the region. The edge shape supplies the geometry for hit tests,
 * the clip path and the bounds, so without one nothing is met or drawn. The last tile is stored
 * together with its projection; drawing loads that pair once and turns it into a rect in the
 * current map projection.
 */
#include "map/tiled/TRMapDownloadTiledMapProgressShape.h"

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/draw/TRPolyShapeDrawing.h"

namespace {

constexpr KSColor kProgressLineColor = 0x50136e1e;
constexpr KSColor kProgressFillColor = 0x280cff00;

// Scales a map rect from bounds into drawRect, so bounds must be the map rect that drawRect stands
// for.
platform::Rect drawRectOf(const TRMapRect& rect, const TRMapRect& bounds,
                          const platform::Rect& drawRect) {
    TRMapRect to{{drawRect.x, drawRect.y}, {drawRect.width, drawRect.height}};
    TRMapRect r = TRMapRectConvertBetweenRects(rect, bounds, to);
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

const TRItemClass& TRMapDownloadTiledMapProgressShape::classObject() {
    static const TRItemClass cls{"TRMapDownloadTiledMapProgressShape", &TRMapShape::classObject(),
                                 &TRItemClassMake<TRMapDownloadTiledMapProgressShape>};
    return cls;
}

TRMapDownloadTiledMapProgressShape::TRMapDownloadTiledMapProgressShape() {
    setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    setLineColor(kProgressLineColor);
    setFillColor(kProgressFillColor);
    setSelectable(false);
}

std::shared_ptr<TRMapDownloadTiledMapProgressShape>
TRMapDownloadTiledMapProgressShape::shapeWithEdgeShapeLastTilePathTileProjectionID(
    std::shared_ptr<TRMapShape> edgeShape, const TRTilePath& lastTilePath,
    TRMapProjectionID tileProjectionID) {
    if (!edgeShape)
        return nullptr;
    auto shape = std::make_shared<TRMapDownloadTiledMapProgressShape>();
    shape->setEdgeShape(std::move(edgeShape));
    shape->lastTile_.store({lastTilePath, tileProjectionID});
    return shape;
}

std::shared_ptr<TRMapShape> TRMapDownloadTiledMapProgressShape::edgeShape() const {
    std::lock_guard lock(edgeMutex_);
    return edgeShape_;
}

// The region is read first because the move at the end empties the pointer. It is a copy taken at
// this call, and the mutex is held just for the pointer swap, not while the inherited setter runs.
void TRMapDownloadTiledMapProgressShape::setEdgeShape(std::shared_ptr<TRMapShape> shape) {
    if (shape)
        setRecordBoundingRegionWithType(shape->recordBoundingRegion(),
                                        shape->recordBoundingRegionType());
    else
        setRecordBoundingRegionWithType(TRCoordinateRegion{}, TRCoordinateTypeReal);
    std::lock_guard lock(edgeMutex_);
    edgeShape_ = std::move(shape);
}

// A negative zoom means no tile. The rect is built in the projection the tile was stored with,
// then converted to the one the map shows now, using the edge shape's region ID or 0 without one.
TRMapRect TRMapDownloadTiledMapProgressShape::lastTileMapRect(const LastTile& tile) const {
    if (tile.path.z < 0)
        return TRMapRectNull;
    std::shared_ptr<TRMapShape> edge = edgeShape();
    TRMapRect rect = TRMapRectForTile(tile.path.z, tile.path.x, tile.path.y);
    return TRMapRectConvertBetweenProjections(tile.projection, TRCurrentMapProjectionID.load(),
                                              edge ? edge->regionID() : 0, rect);
}

TRMapRect
TRMapDownloadTiledMapProgressShape::setLastTilePathUnderProjectionID(const TRTilePath& path,
                                                                     TRMapProjectionID projection) {
    LastTile tile{path, projection};
    lastTile_.store(tile);
    // Worked out from the local value, not from a second load, so the answer belongs to the path
    // passed in even if another thread stores a newer one meanwhile.
    return lastTileMapRect(tile);
}

bool TRMapDownloadTiledMapProgressShape::
    intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const {
    std::shared_ptr<TRMapShape> edge = edgeShape();
    if (!edge)
        return false;
    // The fill is this shape's own, whatever the region's style: asked
    // without a mode, the region answers for its whole area, or a tile
    // inside it that meets no outline would never be drawn.
    if (TRMapItemInteractModeOfOptions(options) == 0 &&
        isDisplayModeMaskEnable(TRShapeDisplayModeFill)) {
        const platform::Dictionary area{
            {TRMapItemInteractModeKey, platform::Value(TRMapItemInteractModeArea)}};
        return edge->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
            rect, zoomScale, projection, joint, &area);
    }
    return edge->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        rect, zoomScale, projection, joint, options);
}

bool TRMapDownloadTiledMapProgressShape::
    drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
        KSColor lineColor, KSColor fillColor, TRShapeRenderMode, double) const {
    std::shared_ptr<TRMapShape> edge = edgeShape();
    if (!edge || !context)
        return false;
    context->saveState();
    std::unique_ptr<platform::Path> path =
        edge->newPathForBoundingDrawRectSkipPointPointCount(drawRect, lineWidth, nullptr);
    // The early return has to undo saveState as well, or the context's state stack would stay one
    // level too deep.
    if (!path) {
        context->restoreState();
        return false;
    }
    context->beginPath();
    context->addPath(*path);
    // The clip lasts until restoreState, so the plain rectangles filled below show only inside the
    // region's outline; the outer half of the stroke is cut off with it.
    context->clip();
    if (KSColorIsNone(lineColor))
        lineColor = this->lineColor();
    if (KSColorIsNone(fillColor))
        fillColor = this->fillColor();
    if (!KSColorIsNone(lineColor))
        context->setStrokeColor(TRDrawingColorOfKSColor(lineColor));
    if (!KSColorIsNone(fillColor))
        context->setFillColor(TRDrawingColorOfKSColor(fillColor));
    context->setLineJoin(platform::LineJoin::Round);
    context->setLineCap(platform::LineCap::Round);
    context->setLineWidth(lineWidth);

    // Read once, so that the path mode and the choice to fill rows agree even if the flag changes
    // during the drawing.
    bool done = completed();
    context->beginPath();
    context->addPath(*path);
    context->drawPath(done ? platform::PathDrawingMode::EOFillStroke
                           : platform::PathDrawingMode::Stroke);

    LastTile last = lastTile_.load();
    if (!done && last.path.x >= 0 && last.path.y >= 0) {
        TRMapRect tile = lastTileMapRect(last);
        TRMapRect bounds = edge->boundingMapRect();
        if (!TRMapRectIsNull(tile) && TRMapRectIntersectsRect(tile, bounds)) {
            // With bounds at (100, 200) sized 400 by 300 and a last tile at (220, 260) sized 20 by
            // 20, above is 400 wide and 60 high, and row starts at (100, 260), 220 + 20 - 100 =
            // 140 wide and 20 high.
            TRMapRect above{bounds.origin, {bounds.size.width, tile.origin.y - bounds.origin.y}};
            TRMapRect row{{bounds.origin.x, tile.origin.y},
                          {tile.origin.x + tile.size.width - bounds.origin.x, tile.size.height}};
            context->fillRect(drawRectOf(above, bounds, drawRect));
            context->fillRect(drawRectOf(row, bounds, drawRect));
        }
    }
    context->restoreState();
    return true;
}
