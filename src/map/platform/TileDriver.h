#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/platform/OverlayRenderer.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

// A tile of the common tile scheme: column from the west, row from the
// north, tile zoom.
struct MapTile {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    bool operator==(const MapTile&) const = default;
};

// The map's drawing of overlays into 256-pixel tiles: the overlays of a
// list are drawn bottom first, each inside a saved and restored graphics
// state, so that what one renderer leaves in the state (an alpha, a clip, a
// transform) never reaches the next. Tiles are drawn on the calling thread
// or on a pool of render threads, several at once.
//
// A tile of zoom z is 256 pixels a side and has the zoom scale 2^(z - 20)
// (pixels per map point) at either screen scale; on a screen of scale 2 it
// is 128 points of 2 pixels each, so line widths and fonts given in screen
// points come out twice as many pixels wide.
class TileDriver {
public:
    using Renderers = std::vector<std::shared_ptr<OverlayRenderer>>;
    using Completion = std::function<void(const MapTile& tile, std::shared_ptr<const Bitmap>)>;

    static constexpr int32_t tilePixels = 256;

    // Screen scale 1 or 2 (a value above 1.5 counts as 2); 0 takes the
    // device's. At least one render thread.
    explicit TileDriver(int threadCount = 4, double screenScale = 0);
    // Draws what is still queued, then ends the render threads.
    ~TileDriver();
    TileDriver(const TileDriver&) = delete;
    TileDriver& operator=(const TileDriver&) = delete;

    double screenScale() const { return screenScale_; }
    int threadCount() const { return static_cast<int>(threads_.size()); }

    static TRMapRect mapRectForTile(const MapTile& tile);
    static double zoomScaleForTile(const MapTile& tile);

    // A transparent tile-sized context at the driver's screen scale.
    std::unique_ptr<GraphicsContext> makeTileContext() const;
    // Draws the overlays into a tile-sized context, on the calling thread;
    // the context is the thread's current one meanwhile.
    static void drawOverlaysOfTileInContext(const Renderers& renderers, const MapTile& tile,
                                            GraphicsContext& context);
    // One tile on the calling thread.
    std::shared_ptr<const Bitmap> drawTile(const Renderers& renderers, const MapTile& tile) const;
    // One tile on a render thread; the completion runs there.
    void drawTileAsync(Renderers renderers, const MapTile& tile, Completion completion);
    // The tiles on the render threads, in the order given; waits for all.
    // Not to be called from a render thread of the same driver.
    std::vector<std::shared_ptr<const Bitmap>> drawTiles(const Renderers& renderers,
                                                         const std::vector<MapTile>& tiles);

private:
    void enqueue(std::function<void()> job);
    void runThread();

    double screenScale_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace platform
