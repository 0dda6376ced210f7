#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "map/tiles/TRAtomicSnapshot.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "model/shape/TRMapShape.h"

// The shape drawn over a region while its tiles download: the region's
// outline, and filled the rows of the highest level already stored (all
// rows above the last stored tile and its own row up to it), or the whole
// region once the download is finished. Tile operation threads move the
// last tile while render threads draw it: the tile and its projection are
// one snapshot, never read half-written.
class TRMapDownloadTiledMapProgressShape : public TRMapShape {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Display mode 3, green lines and fill, not selectable.
    TRMapDownloadTiledMapProgressShape();
    // None without an edge shape.
    static std::shared_ptr<TRMapDownloadTiledMapProgressShape>
    shapeWithEdgeShapeLastTilePathTileProjectionID(std::shared_ptr<TRMapShape> edgeShape,
                                                   const TRTilePath& lastTilePath,
                                                   TRMapProjectionID tileProjectionID);

    std::shared_ptr<TRMapShape> edgeShape() const;
    // Also takes the shape's recorded region (a zero region for none).
    void setEdgeShape(std::shared_ptr<TRMapShape> shape);
    TRTilePath lastTilePath() const { return lastTile_.load().path; }
    TRMapProjectionID tileProjectionID() const { return lastTile_.load().projection; }
    // Stores both; answers the tile's map rect in the current projection.
    TRMapRect setLastTilePathUnderProjectionID(const TRTilePath& path,
                                               TRMapProjectionID projection);
    bool completed() const { return completed_.load(); }
    void setCompleted(bool completed) { completed_.store(completed); }
    double lastAccumulatedUpdateTime() const { return lastAccumulatedUpdateTime_.load(); }
    void setLastAccumulatedUpdateTime(double time) { lastAccumulatedUpdateTime_.store(time); }
    TRMapRect accumulatedUpdateRect() const { return accumulatedUpdateRect_.load(); }
    void setAccumulatedUpdateRect(const TRMapRect& rect) { accumulatedUpdateRect_.store(rect); }

    // The region shape's answer, for its whole area while this shape is
    // filled; NO without one.
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;
    bool drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
        KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode,
        double zoomFactor) const override;

private:
    struct LastTile {
        TRTilePath path = TRTilePathInvalid;
        TRMapProjectionID projection = 0;
    };
    // The tile's map rect in the current projection; null for none.
    TRMapRect lastTileMapRect(const LastTile& tile) const;

    mutable std::mutex edgeMutex_;
    std::shared_ptr<TRMapShape> edgeShape_;
    TRAtomicSnapshot<LastTile> lastTile_;
    std::atomic<bool> completed_{false};
    std::atomic<double> lastAccumulatedUpdateTime_{0};
    TRAtomicSnapshot<TRMapRect> accumulatedUpdateRect_{TRMapRectNull};
};
