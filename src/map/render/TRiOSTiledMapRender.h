#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/platform/OverlayRenderer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/KSError.h"
#include "platform/graphics/GraphicsContext.h"

class TRTiledMapDAO;

// The drawing slots every tiled-map renderer shares: a counting semaphore
// that bounds how many draws read tiles at once. A wait that runs out takes
// nothing and gives nothing back.
class TRTiledMapDrawingSlots {
public:
    static constexpr int64_t slotCount = 10;
    static constexpr double defaultWaitSeconds = 3;

    static TRTiledMapDrawingSlots& shared();

    // YES with a slot taken; NO when none became free within the limit.
    bool acquireWithin(double seconds);
    void release();
    int64_t freeSlots() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int64_t free_ = slotCount;
};

// Draws a tiled map, one grid tile per draw, into a graphics context whose
// user space is the renderer's drawing units: map points relative to the
// origin of the map's bounding map rect (applyDrawingTransform sets that up
// for a draw). Draws run on several threads at once; each reads the map's
// fields once at its start.
class TRiOSTiledMapRender : public platform::OverlayRenderer {
public:
    // Asks the map display to draw a map rect again at a zoom scale; called
    // on the main thread.
    using RedrawHandler = std::function<void(const TRMapRect& mapRect, double zoomScale)>;
    // Told how each preparation of a tile ended (no error: the tile is
    // there), with the map rect and zoom scale of the draw that asked for
    // it; called on the thread that fetched it.
    using FetchHandler =
        std::function<void(const KSError& error, const TRMapRect& mapRect, double zoomScale)>;

    explicit TRiOSTiledMapRender(std::shared_ptr<TRMapTiledMap> overlay);

    const std::shared_ptr<TRMapTiledMap>& overlay() const { return overlay_; }
    void setRedrawHandler(RedrawHandler handler);
    void setFetchHandler(FetchHandler handler);

    bool canDrawMapRectZoomScale(const TRMapRect& mapRect, double zoomScale) override;
    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override;

    // Redraws on the main thread for no error, store codes 6 and 7 and the
    // URL time-out; other errors redraw nothing.
    void updateMapRectZoomScale(const TRMapRect& mapRect, double zoomScale, const KSError& error);

    // How long a draw waits for a drawing slot (tests shorten it).
    static void setDrawingSlotWaitSeconds(double seconds);
    static double drawingSlotWaitSeconds();

    // The map's fields as one draw sees them.
    struct Snapshot {
        std::shared_ptr<TRTiledMapDAO> dao;
        TRMapRect bounds = TRMapRectNull;
        std::shared_ptr<TRMapShape> edgeShape;
        int32_t xOffset = 0;
        int32_t yOffset = 0;
        double alpha = 1;
        KSColor backgroundColor = KSColorNone;
        TRMapItemDisplayMode displayMode = 0;
        int32_t minTileZoom = 0;
        int32_t maxTileZoom = 20;
        // The standard zoom of the draw, its tile zoom and the standard
        // zooms of the map's zoom range.
        int32_t standardZoom = 0;
        int32_t tileZoom = 0;
        int32_t lowestStandardZoom = 0;
        int32_t highestStandardZoom = 0;
        bool isOffline = false;
        bool isWorldLayer = false;
    };

    // One source tile of a draw: its address and the rect it is drawn into.
    struct PlanTile {
        int32_t x = 0;
        int32_t y = 0;
        int32_t z = 0;
        platform::Rect rect;
    };
    // The tiles covering a draw, the rect that may be painted (the grid
    // tile's) and the grid tile's map rect.
    struct Plan {
        std::vector<PlanTile> tiles;
        platform::Rect canvas;
        TRMapRect gridMapRect = TRMapRectNull;
        bool overZoom = false;
    };

    bool canDrawTileOfTileXTileYTileZoomToRectWithinCanvasRectForMapRectZoomScale(
        const Snapshot& snap, int32_t x, int32_t y, int32_t z, const platform::Rect& rect,
        const platform::Rect& canvas, const TRMapRect& mapRect, double zoomScale);
    void drawTileOfTileXTileYTileZoomToRectInContextWithinCanvasRectForMapRectZoomScale(
        const Snapshot& snap, int32_t x, int32_t y, int32_t z, const platform::Rect& rect,
        platform::GraphicsContext& context, const platform::Rect& canvas, const TRMapRect& mapRect,
        double zoomScale);

private:
    Snapshot takeSnapshot(double zoomScale) const;
    // rectForMapRect with the overlay's origin as the draw saw it.
    static platform::Rect drawRect(const Snapshot& snap, const TRMapRect& mapRect);
    // Nothing when the draw is out of the map's range (the range rule of
    // the draw, or that of the readiness question).
    static std::optional<Plan> planForMapRect(const Snapshot& snap, const TRMapRect& mapRect,
                                              bool forCanDraw);
    // The offset in drawing units, rounded to whole pixels of tile zoom z.
    static platform::Point roundedOffset(const Snapshot& snap, int32_t z);
    // The tile and its neighbours an offset brings into the rect.
    static std::vector<PlanTile> shiftedNeighbours(int32_t x, int32_t y, int32_t z,
                                                   const platform::Rect& rect,
                                                   platform::Point offset);
    bool needsPreparation(const Snapshot& snap, const PlanTile& tile);
    void startPreparation(const Snapshot& snap, const PlanTile& tile, const TRMapRect& mapRect,
                          double zoomScale);
    void drawOneTile(const Snapshot& snap, const PlanTile& tile, platform::GraphicsContext& context,
                     const TRMapRect& mapRect, double zoomScale);
    static void drawBoundsStroke(const Snapshot& snap, platform::GraphicsContext& context,
                                 const platform::Path* clipPath, double lineWidth);

    // Preparations outlive draws (and may outlive the renderer), so their
    // redraw requests reach the handler through this shared holder.
    struct HandlerBox {
        std::mutex mutex;
        RedrawHandler handler;
        FetchHandler fetchHandler;
    };
    static void reportFetch(const std::shared_ptr<HandlerBox>& box, const KSError& error,
                            const TRMapRect& mapRect, double zoomScale);
    static void requestRedraw(const std::shared_ptr<HandlerBox>& box, const TRMapRect& mapRect,
                              double zoomScale, const KSError& error);

    std::shared_ptr<TRMapTiledMap> overlay_;
    std::shared_ptr<HandlerBox> handlerBox_ = std::make_shared<HandlerBox>();
};
