/*
 * Draws a stack of map overlays into square bitmaps, either on the caller's thread or as jobs for
 * a fixed pool of threads. Drawing one tile makes a context, draws the overlays into it and
 * finishes it as a bitmap; the asynchronous and batch calls wrap that same path in jobs. The job
 * queue and the stop flag are shared under one mutex, with a condition variable to wake the pool.
 */
#include "map/platform/TileDriver.h"

#include <algorithm>
#include <utility>

#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDrawingMemory.h"
#include "platform/Device.h"

namespace platform {

TileDriver::TileDriver(int threadCount, double screenScale) {
    prepareAllocatorForTileDrawing();
    // Written as a negation so that NaN also falls back to the device's scale, like zero and
    // negative values.
    if (!(screenScale > 0))
        screenScale = currentDevice().screenScale;
    screenScale_ = screenScale > 1.5 ? 2 : 1;
    threadCount = std::max(threadCount, 1);
    threads_.reserve(static_cast<size_t>(threadCount));
    // A thread starts using the mutex, the queue and the stop flag at once; they are already
    // constructed because threads_ is declared last.
    for (int i = 0; i < threadCount; ++i)
        threads_.emplace_back([this] { runThread(); });
}

TileDriver::~TileDriver() {
    {
        // Setting the flag under the mutex keeps a thread from missing it between testing its wait
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

TRMapRect TileDriver::mapRectForTile(const MapTile& tile) {
    return TRMapRectForTile(tile.z, tile.x, tile.y);
}

double TileDriver::zoomScaleForTile(const MapTile& tile) {
    return TRZoomScaleForZoomLevel(tile.z);
}

std::unique_ptr<GraphicsContext> TileDriver::makeTileContext() const {
    // The context is sized in points: 256 / 2 = 128 a side at scale 2, 256 at scale 1.
    double side = tilePixels / screenScale_;
    return GraphicsContext::makeImageContext({side, side}, false, screenScale_);
}

void TileDriver::drawOverlaysOfTileInContext(const Renderers& renderers, const MapTile& tile,
                                             GraphicsContext& context) {
    TRMapRect mapRect = mapRectForTile(tile);
    double zoomScale = zoomScaleForTile(tile);
    CurrentContextGuard current(&context);
    for (const auto& renderer : renderers) {
        if (!renderer || !renderer->canDrawMapRectZoomScale(mapRect, zoomScale))
            continue;
        // Renderers may leave an alpha, a clip or a transform behind (a
        // text label sets the alpha and keeps it); the next overlay must
        // start from the tile's own state.
        context.saveState();
        OverlayRenderer::PinnedOrigin pin(*renderer);
        renderer->applyDrawingTransform(context, mapRect);
        renderer->drawMapRectZoomScaleInContext(mapRect, zoomScale, context);
        context.restoreState();
    }
}

std::shared_ptr<const Bitmap> TileDriver::drawTile(const Renderers& renderers,
                                                   const MapTile& tile) const {
    auto context = makeTileContext();
    if (!context)
        return nullptr;
    drawOverlaysOfTileInContext(renderers, tile, *context);
    return context->finishBitmap();
}

void TileDriver::drawTileAsync(Renderers renderers, const MapTile& tile, Completion completion) {
    // The job owns its renderers and completion since the caller may be gone when it runs; the
    // bare this holds because the destructor joins the threads first.
    enqueue([this, renderers = std::move(renderers), tile, completion = std::move(completion)] {
        auto bitmap = drawTile(renderers, tile);
        // The bitmap is null when no context could be made.
        if (completion)
            completion(tile, std::move(bitmap));
    });
}

std::vector<std::shared_ptr<const Bitmap>> TileDriver::drawTiles(const Renderers& renderers,
                                                                 const std::vector<MapTile>& tiles) {
    struct Batch {
        std::mutex mutex;
        std::condition_variable done;
        size_t remaining = 0;
        std::vector<std::shared_ptr<const Bitmap>> bitmaps;
    };
    auto batch = std::make_shared<Batch>();
    batch->remaining = tiles.size();
    batch->bitmaps.resize(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        // The renderers can be captured by reference because this call blocks until the last job
        // has drawn. The batch is shared so that its mutex outlives the last job's unlock.
        enqueue([this, &renderers, tile = tiles[i], i, batch] {
            auto bitmap = drawTile(renderers, tile);
            std::lock_guard lock(batch->mutex);
            batch->bitmaps[i] = std::move(bitmap);
            if (--batch->remaining == 0)
                batch->done.notify_all();
        });
    }
    std::unique_lock lock(batch->mutex);
    batch->done.wait(lock, [&] { return batch->remaining == 0; });
    return std::move(batch->bitmaps);
}

void TileDriver::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TileDriver::runThread() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Reached with an empty queue only when stopping, so queued jobs still run before the
            // thread ends.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with the mutex released, so other threads can take jobs meanwhile.
        job();
    }
}

} // namespace platform
