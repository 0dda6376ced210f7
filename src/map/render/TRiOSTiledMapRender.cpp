/*
 * Draws a tiled map overlay, using source tiles that may belong to another zoom level or be moved
 * by an offset. Asking whether a rect can be drawn and drawing it both take a snapshot of the
 * overlay and turn it into a plan of source tiles; the first starts preparation of a missing tile,
 * the second paints only what is prepared. Finished preparations report through a handler box that
 * is shared with the callbacks and can outlive the renderer, and redraws are requested on the main
 * thread. Drawing slots shared by the whole process limit how many draws paint tiles at once.
 */
#include "map/render/TRiOSTiledMapRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDrawingMemory.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "model/shape/TRMapShape.h"

namespace {

// One value for all renderers; atomic because render threads read it while another thread may set
// it.
std::atomic<double> slotWaitSeconds{TRTiledMapDrawingSlots::defaultWaitSeconds};

constexpr int32_t kMaxGridZoom = 28;

// The comparisons are strict, so rects that merely share an edge do not intersect and a neighbour
// tile is not drawn for nothing.
bool rectsIntersect(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

platform::Rect offsetRect(const platform::Rect& r, double dx, double dy) {
    return {r.x + dx, r.y + dy, r.width, r.height};
}

// The zoom whose tiles have the side of the draw's map rect; the standard
// zoom when the rect gives none.
int32_t gridZoomForMapRect(const TRMapRect& mapRect, int32_t standardZoom) {
    double side = std::max(mapRect.size.width, mapRect.size.height);
    if (!(side > 0) || !std::isfinite(side))
        return standardZoom;
    // A tile at zoom 28 is one map point wide and doubles with each level down, so a side of 1024
    // gives 28 - 10 = 18. Rounding absorbs small errors in the side.
    double zoom = std::round(double(kMaxGridZoom) - std::log2(side));
    return int32_t(std::clamp(zoom, 0.0, double(kMaxGridZoom)));
}

// The rect with its edges moved to the nearest whole device pixels when the
// context is not turned. Source tiles laid side by side at a fraction of a
// pixel (finer tiles moved by an odd number of their own pixels) would each
// cover part of the pixel they share, and the background would show through
// it as a faint seam; snapped, each covers whole pixels. Neighbours round
// their shared edge alike (ties upward, past the noise of adding up the
// rects), so nothing opens or overlaps between them.
platform::Rect tiledRenderSnappedRect(const platform::GraphicsContext& context,
                                      const platform::Rect& rect) {
    // A turned or skewed context has no pixel rows along the rect's edges, and a zero factor could
    // not be divided out again, so the rect then stays as it is.
    const platform::AffineTransform t = context.transform();
    const double scale = context.scale();
    if (t.b != 0 || t.c != 0 || !(t.a != 0) || !(t.d != 0) || !(scale > 0))
        return rect;
    auto snap = [scale](double user, double factor, double shift) {
        const double device = (factor * user + shift) * scale;
        // Goes to device pixels, rounds and comes back: at scale 2, with factor 1 and no shift,
        // 10.3 becomes 20.6, then 21, then 10.5.
        return (std::floor(device + 0.5 + 1e-6) / scale - shift) / factor;
    };
    const double x0 = snap(rect.x, t.a, t.tx), x1 = snap(rect.maxX(), t.a, t.tx);
    const double y0 = snap(rect.y, t.d, t.ty), y1 = snap(rect.maxY(), t.d, t.ty);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return rect;
    // With a negative factor the edges may trade places; the minimum and the absolute value give a
    // rect with a positive size again.
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

// No error means a tile has arrived and should be shown. Timeouts and a missing drawing slot may
// pass, so they are worth another draw; for other errors no redraw is requested, which keeps a
// lasting failure from causing a loop of draws.
bool isRedrawError(const KSError& error) {
    if (!error)
        return true;
    if (error.domain() == TRTiledMapDAOErrorDomain)
        return error.code() == TRTiledMapDAOErrorTimeout ||
               error.code() == TRTiledMapDAOErrorNoDrawingSlot;
    // -1001 is the URL loading system's timeout code.
    return error.domain() == "NSURLErrorDomain" && error.code() == -1001;
}

} // namespace

// ---- Drawing slots ----

TRTiledMapDrawingSlots& TRTiledMapDrawingSlots::shared() {
    // Created on first use and never destroyed, so a render thread still drawing at process exit
    // does not meet a dead mutex.
    static auto* slots = new TRTiledMapDrawingSlots();
    return *slots;
}

// A true answer obliges the caller to call release() once. A negative wait counts as zero, which
// takes a slot only if one is free now.
bool TRTiledMapDrawingSlots::acquireWithin(double seconds) {
    std::unique_lock lock(mutex_);
    auto limit = std::chrono::duration<double>(std::max(seconds, 0.0));
    // The predicate is checked again after each wake-up, so a spurious one, or a slot taken by
    // another thread first, does not count as success.
    if (!freed_.wait_for(lock, limit, [this] { return free_ > 0; }))
        return false;
    --free_;
    return true;
}

void TRTiledMapDrawingSlots::release() {
    {
        std::lock_guard lock(mutex_);
        // A release without a matching acquire must not push the count above slotCount, or more
        // draws than intended could run together.
        if (!KSExpect(free_ < slotCount))
            return;
        ++free_;
    }
    // Called after the mutex is unlocked, so the woken thread does not at once block on it. One
    // freed slot can serve only one waiter.
    freed_.notify_one();
}

// The number may be out of date as soon as it is returned, so it cannot replace acquireWithin.
int64_t TRTiledMapDrawingSlots::freeSlots() const {
    std::lock_guard lock(mutex_);
    return free_;
}

// ---- The renderer ----

TRiOSTiledMapRender::TRiOSTiledMapRender(std::shared_ptr<TRMapTiledMap> overlay)
    : platform::OverlayRenderer(overlay), overlay_(std::move(overlay)) {
    // Sets up the shared slots and the allocator before this renderer's first draw.
    TRTiledMapDrawingSlots::shared();
    platform::prepareAllocatorForTileDrawing();
}

void TRiOSTiledMapRender::setRedrawHandler(RedrawHandler handler) {
    std::lock_guard lock(handlerBox_->mutex);
    handlerBox_->handler = std::move(handler);
}

void TRiOSTiledMapRender::setFetchHandler(FetchHandler handler) {
    std::lock_guard lock(handlerBox_->mutex);
    handlerBox_->fetchHandler = std::move(handler);
}

// The handler is copied under the lock and called after it, so a handler that sets a new handler
// does not deadlock. It runs on the thread that delivers the result.
void TRiOSTiledMapRender::reportFetch(const std::shared_ptr<HandlerBox>& box, const KSError& error,
                                      const TRMapRect& mapRect, double zoomScale) {
    FetchHandler handler;
    {
        std::lock_guard lock(box->mutex);
        handler = box->fetchHandler;
    }
    if (handler)
        handler(error, mapRect, zoomScale);
}

void TRiOSTiledMapRender::setDrawingSlotWaitSeconds(double seconds) {
    slotWaitSeconds.store(seconds);
}

double TRiOSTiledMapRender::drawingSlotWaitSeconds() {
    return slotWaitSeconds.load();
}

// Drawing units are map points counted from the overlay's own origin: with bounds starting at x =
// 1000, a rect at 1256 is drawn at 256. Null bounds count from 0.
platform::Rect TRiOSTiledMapRender::drawRect(const Snapshot& snap, const TRMapRect& mapRect) {
    TRMapPoint origin = TRMapRectIsNull(snap.bounds) ? TRMapPoint{0, 0} : snap.bounds.origin;
    return {mapRect.origin.x - origin.x, mapRect.origin.y - origin.y, mapRect.size.width,
            mapRect.size.height};
}

void TRiOSTiledMapRender::updateMapRectZoomScale(const TRMapRect& mapRect, double zoomScale,
                                                 const KSError& error) {
    requestRedraw(handlerBox_, mapRect, zoomScale, error);
}

void TRiOSTiledMapRender::requestRedraw(const std::shared_ptr<HandlerBox>& box,
                                        const TRMapRect& mapRect, double zoomScale,
                                        const KSError& error) {
    if (!isRedrawError(error))
        return;
    // The block captures the box and not the renderer, so it can run after the renderer is gone.
    // The handler is looked up when the block runs, so one replaced in the meantime is not called.
    KSDispatchAsyncOnMainThread([box, mapRect, zoomScale] {
        RedrawHandler handler;
        {
            std::lock_guard lock(box->mutex);
            handler = box->handler;
        }
        if (handler)
            handler(mapRect, zoomScale);
    });
}

// The main thread edits the map while render threads draw it: every field a
// draw uses is read once here, so one draw never mixes old and new values.
TRiOSTiledMapRender::Snapshot TRiOSTiledMapRender::takeSnapshot(double zoomScale) const {
    Snapshot s;
    // Set even without an overlay; the data source then stays null and canDrawMapRectZoomScale
    // answers false.
    s.standardZoom = int32_t(TRZoomLevelForZoomScale(zoomScale));
    if (!overlay_)
        return s;
    s.isWorldLayer = dynamic_cast<const TRMapWorldLayer*>(overlay_.get()) != nullptr;
    s.isOffline = dynamic_cast<const TRMapOfflineTiledMap*>(overlay_.get()) != nullptr;
    s.dao = overlay_->tileDAO();
    s.bounds = overlay_->boundingMapRect();
    s.edgeShape = overlay_->edgeShape();
    s.xOffset = overlay_->xOffset();
    s.yOffset = overlay_->yOffset();
    s.alpha = overlay_->alpha();
    s.backgroundColor = overlay_->backgroundColor();
    s.displayMode = overlay_->safeDisplayMode();
    s.minTileZoom = overlay_->minTileZoom();
    s.maxTileZoom = overlay_->maxTileZoom();
    s.tileZoom = overlay_->tileZoomForStandardZoom(s.standardZoom);
    // The tile zoom limits are turned into standard zooms here so that planForMapRect can compare
    // them with the zoom of the draw.
    s.lowestStandardZoom = overlay_->standardZoomForTileZoom(s.minTileZoom);
    s.highestStandardZoom = overlay_->standardZoomForTileZoom(s.maxTileZoom);
    return s;
}

// Picks the source tiles for one draw, or nothing when the zoom is too far from the map's levels.
// The draw's rect is first matched to a grid tile; the source tiles are then that tile itself, one
// larger tile around it, or a square of smaller ones inside it.
std::optional<TRiOSTiledMapRender::Plan>
TRiOSTiledMapRender::planForMapRect(const Snapshot& snap, const TRMapRect& mapRect,
                                    bool forCanDraw) {
    int32_t u = snap.standardZoom;
    int32_t lo = snap.lowestStandardZoom;
    int32_t hi = snap.highestStandardZoom;
    bool inRange = lo <= u && u <= hi;
    if (!inRange) {
        if (!(snap.displayMode & TRTiledMapDisplayModeRenderFromNearbyLevels))
            return std::nullopt;
        // Drawing goes two levels below the lowest one, but canDraw allows that only for offline
        // maps: with lo = 10 an offline map is accepted at 8, another one only from 10. Above the
        // highest level there is no limit here.
        int32_t lowest = (!forCanDraw || snap.isOffline) ? lo - 2 : lo;
        if (u < lowest)
            return std::nullopt;
    }

    Plan plan;
    int32_t a = gridZoomForMapRect(mapRect, u);
    int64_t tx = 0, ty = 0;
    // Looks up the tile by the rect's centre, since a corner lies on a tile border where a
    // rounding error could pick the neighbour.
    TRTileIndexForMapPoint(a, &tx, &ty, mapRect.origin.x + mapRect.size.width / 2,
                           mapRect.origin.y + mapRect.size.height / 2);
    plan.gridMapRect = TRMapRectForTile(a, tx, ty);
    platform::Rect r = drawRect(snap, plan.gridMapRect);
    plan.canvas = r;

    int32_t l = snap.tileZoom;
    // Out of range, the nearest level that has tiles is used. The inner max keeps the upper limit
    // from falling below the lower one, which std::clamp does not allow.
    if (!inRange)
        l = std::clamp(l, snap.minTileZoom, std::max(snap.minTileZoom, snap.maxTileZoom));
    if (l == a) {
        plan.tiles.push_back({int32_t(tx), int32_t(ty), a, r});
    } else if (l < a) {
        if (a - l > 30 || l < 0)
            return plan;
        // One source tile covers p x p grid tiles. For a = 18 and l = 16, p is 4; grid column 1001
        // lies in source column 250 with remainder 1, so the large rect starts one grid tile to
        // the left. The canvas later clips it to the wanted part.
        int64_t p = int64_t(1) << (a - l);
        platform::Rect big{r.x - double(tx % p) * r.width, r.y - double(ty % p) * r.height,
                           r.width * double(p), r.height * double(p)};
        plan.tiles.push_back({int32_t(tx / p), int32_t(ty / p), l, big});
        plan.overZoom = true;
    } else {
        if (l - a >= 31)
            return plan;
        // The grid tile is split into n x n source tiles: l = 18 and a = 16 give n = 4 and 16
        // tiles, each a quarter of the width and height.
        int64_t n = int64_t(1) << (l - a);
        double w = r.width / double(n), h = r.height / double(n);
        for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < n; ++j)
                plan.tiles.push_back({int32_t(tx * n + i),
                                      int32_t(ty * n + j),
                                      l,
                                      {r.x + double(i) * w, r.y + double(j) * h, w, h}});
    }
    return plan;
}

// Rounds the overlay's offset to whole pixels of a 256-pixel source tile, so that moved tiles are
// not resampled at fractions of their own pixels. At z = 18 a pixel is 4 map points, so an offset
// of 10 becomes 12. Only the size of the converted rect is used, so the bounds' origin plays no
// part.
platform::Point TRiOSTiledMapRender::roundedOffset(const Snapshot& snap, int32_t z) {
    platform::Rect units = drawRect(snap, TRMapRectMake(0, 0, snap.xOffset, snap.yOffset));
    double step = std::ldexp(1.0, 20 - z);
    return {std::round(units.width / step) * step, std::round(units.height / step) * step};
}

// Finds the source tiles that cover a rect once their images are moved by the offset. A positive x
// offset moves images right, a positive y offset moves them towards smaller y. With a width of 256
// and an x offset of 100, column x - 1 is placed at -156 and column x at 100, which together cover
// 0 to 256.
std::vector<TRiOSTiledMapRender::PlanTile>
TRiOSTiledMapRender::shiftedNeighbours(int32_t x, int32_t y, int32_t z, const platform::Rect& rect,
                                       platform::Point offset) {
    auto hasRemainder = [](double value, double side) {
        double whole = std::trunc(side);
        // A side below one unit truncates to 0 and cannot be a divisor; any offset then counts as
        // leaving a remainder.
        return whole == 0 ? value != 0 : std::fmod(value, whole) != 0;
    };
    int64_t i0 = -int64_t(std::ceil(offset.x / rect.width));
    int64_t j0 = -int64_t(std::ceil(offset.y / rect.height));
    // A second column is needed only when the offset is not a whole number of tiles: 512 with a
    // width of 256 just takes column x - 2, unmoved. Rows work the same way.
    int kEnd = hasRemainder(offset.x, rect.width) ? 1 : 0;
    int lEnd = hasRemainder(offset.y, rect.height) ? 1 : 0;
    std::vector<PlanTile> out;
    for (int k = 0; k <= kEnd; ++k)
        for (int l = 0; l <= lEnd; ++l) {
            double dx = rect.width * double(i0 + k) + offset.x;
            // The minus sign here goes with y - (j0 + l) below; changing one without the other
            // would put rows in the wrong place.
            double dy = -(rect.height * double(j0 + l) + offset.y);
            out.push_back(
                {int32_t(x + i0 + k), int32_t(y - (j0 + l)), z, offsetRect(rect, dx, dy)});
        }
    return out;
}

// Uses the data source without a check, so callers must have made sure that it is not null.
bool TRiOSTiledMapRender::needsPreparation(const Snapshot& snap, const PlanTile& tile) {
    return snap.dao->needPrepareTileDataForMapTileZoomTileXTileY(overlay_, tile.z, tile.x, tile.y);
}

void TRiOSTiledMapRender::startPreparation(const Snapshot& snap, const PlanTile& tile,
                                           const TRMapRect& mapRect, double zoomScale) {
    // The callback holds the handler box and the zoom scale but not the renderer, so a preparation
    // may finish after the renderer is gone.
    snap.dao->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(
        overlay_, tile.z, tile.x, tile.y, mapRect,
        [box = handlerBox_, zoomScale](const KSError& error, const TRMapRect& rect) {
            // Reported before the rect is checked, so the fetch handler hears of a result even
            // when it leads to no redraw.
            reportFetch(box, error, rect, zoomScale);
            if (TRMapRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0)
                return;
            requestRedraw(box, rect, zoomScale, error);
        });
}

// Returns true only if the source images this tile needs are prepared. It starts at most one
// preparation and then answers false.
bool TRiOSTiledMapRender::canDrawTileOfTileXTileYTileZoomToRectWithinCanvasRectForMapRectZoomScale(
    const Snapshot& snap, int32_t x, int32_t y, int32_t z, const platform::Rect& rect,
    const platform::Rect& canvas, const TRMapRect& mapRect, double zoomScale) {
    if (!snap.dao || !rectsIntersect(rect, canvas))
        return false;
    platform::Point offset = roundedOffset(snap, z);
    if (offset.x == 0 && offset.y == 0) {
        PlanTile tile{x, y, z, rect};
        if (!needsPreparation(snap, tile))
            return true;
        // With the local display mode a missing tile is not requested here, just answered with
        // false.
        if (!(snap.displayMode & TRTiledMapDisplayModeLocal))
            startPreparation(snap, tile, mapRect, zoomScale);
        return false;
    }
    // Neighbours that fall outside the canvas are passed over, as drawing will not use them
    // either.
    for (const PlanTile& tile : shiftedNeighbours(x, y, z, rect, offset)) {
        if (!rectsIntersect(tile.rect, canvas) || !needsPreparation(snap, tile))
            continue;
        startPreparation(snap, tile, mapRect, zoomScale);
        return false;
    }
    return true;
}

// World layers, a missing data source and rects outside the bounds answer false before any plan is
// made. The loop stops at the first tile that is not ready, so one call starts at most one
// preparation and a later call goes on to the next tile.
bool TRiOSTiledMapRender::canDrawMapRectZoomScale(const TRMapRect& mapRect, double zoomScale) {
    Snapshot snap = takeSnapshot(zoomScale);
    if (snap.isWorldLayer || !snap.dao || TRMapRectIsNull(snap.bounds) ||
        !TRMapRectIntersectsRect(snap.bounds, mapRect))
        return false;
    std::optional<Plan> plan = planForMapRect(snap, mapRect, true);
    if (!plan)
        return false;
    // Over-zoom asks with the grid tile's map rect; the others with the draw's.
    TRMapRect askRect = plan->overZoom ? plan->gridMapRect : mapRect;
    for (const PlanTile& tile : plan->tiles)
        if (!canDrawTileOfTileXTileYTileZoomToRectWithinCanvasRectForMapRectZoomScale(
                snap, tile.x, tile.y, tile.z, tile.rect, plan->canvas, askRect, zoomScale))
            return false;
    return true;
}

// ---- Drawing ----

void TRiOSTiledMapRender::drawOneTile(const Snapshot& snap, const PlanTile& tile,
                                      platform::GraphicsContext& context, const TRMapRect& mapRect,
                                      double zoomScale) {
    KSError error;
    std::shared_ptr<KSImage> image = snap.dao->preparedTileImageForMapTileZoomTileXTileY(
        overlay_, tile.z, tile.x, tile.y, &error);
    if (!image) {
        // A missing image without an error is left blank and asks for no redraw; with one,
        // requestRedraw decides by its kind.
        if (error)
            updateMapRectZoomScale(mapRect, zoomScale, error);
        return;
    }
    // Snapped only here, after all moving and splitting, so the rounding does not add up from tile
    // to tile.
    const platform::Rect rect = tiledRenderSnappedRect(context, tile.rect);
    if (!(snap.displayMode & TRTiledMapDisplayModeInvertColor)) {
        KSImageProcess::drawImageInRect(context, *image, rect);
        return;
    }
    context.saveState();
    // Copy puts the image down without mixing in what lies below; Difference with white then turns
    // each channel c into 1 - c, so 0.2 becomes 0.8. The saved state brings the normal blend mode
    // back for the next tile.
    context.setBlendMode(platform::BlendMode::Copy);
    KSImageProcess::drawImageInRect(context, *image, rect);
    context.setBlendMode(platform::BlendMode::Difference);
    context.setFillColor({1, 1, 1, 1});
    context.fillRect(rect);
    context.restoreState();
}

void TRiOSTiledMapRender::
    drawTileOfTileXTileYTileZoomToRectInContextWithinCanvasRectForMapRectZoomScale(
        const Snapshot& snap, int32_t x, int32_t y, int32_t z, const platform::Rect& rect,
        platform::GraphicsContext& context, const platform::Rect& canvas, const TRMapRect& mapRect,
        double zoomScale) {
    if (!snap.dao || !rectsIntersect(rect, canvas))
        return;
    platform::Point offset = roundedOffset(snap, z);
    context.saveState();
    // Source rects may reach past the canvas, as an over-zoomed tile or a moved neighbour does;
    // without the clip they would paint over other tiles.
    context.clipToRect(canvas);
    uint8_t colourAlpha = KSColorAlphaByte(snap.backgroundColor);
    // Alpha bytes 0 and 255 mean no fill. Others count in hundredths, so 50 gives 0.5 at a layer
    // alpha of 1. The fill covers the unmoved rect, whatever the offset.
    if (colourAlpha >= 1 && colourAlpha <= 254) {
        context.setFillColor({KSColorRedByte(snap.backgroundColor) / 255.0,
                              KSColorGreenByte(snap.backgroundColor) / 255.0,
                              KSColorBlueByte(snap.backgroundColor) / 255.0,
                              snap.alpha * colourAlpha / 100.0});
        context.fillRect(rect);
    }
    if (offset.x == 0 && offset.y == 0) {
        drawOneTile(snap, {x, y, z, rect}, context, mapRect, zoomScale);
    } else {
        for (const PlanTile& tile : shiftedNeighbours(x, y, z, rect, offset))
            if (rectsIntersect(tile.rect, canvas))
                drawOneTile(snap, tile, context, mapRect, zoomScale);
    }
    context.restoreState();
}

void TRiOSTiledMapRender::drawBoundsStroke(const Snapshot& snap, platform::GraphicsContext& context,
                                           const platform::Path* clipPath, double lineWidth) {
    // A map as wide as the world has no visible border to mark.
    if (!(snap.displayMode & TRTiledMapDisplayModeDrawBounds) ||
        !(snap.bounds.size.width < TRMapWorldLength))
        return;
    context.setStrokeColor({0, 0, 0, 0.3});
    context.setLineWidth(lineWidth);
    if (clipPath) {
        context.beginPath();
        // The caller has clipped to this same path, so only the inner half of the stroke shows.
        context.addPath(*clipPath);
        context.strokePath();
        return;
    }
    platform::Rect r = drawRect(snap, snap.bounds);
    if (!(r.width > lineWidth))
        return;
    // A stroke is centred on its rect, so the rect is drawn in by half the width: a width of 1000
    // and a line of 32 give 968, starting 16 further in. A rect no wider than the line was turned
    // away above.
    double half = lineWidth / 2;
    context.strokeRect({r.x + half, r.y + half, r.width - lineWidth, r.height - lineWidth});
}

// Clips to the map's edge, waits for a slot, paints the planned tiles, strokes the bounds and
// gives the slot back. The slot has to be released exactly when it was acquired, so a return added
// between the two would lose one for good.
void TRiOSTiledMapRender::drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                                        platform::GraphicsContext& context) {
    Snapshot snap = takeSnapshot(zoomScale);
    if (TRMapRectIsNull(snap.bounds) || !TRMapRectIntersectsRect(snap.bounds, mapRect))
        return;
    double t = 2.0 * double(snap.standardZoom);

    context.saveState();
    std::unique_ptr<platform::Path> clipPath;
    // A null path, whether from the display mode, a missing edge shape or a failed conversion,
    // falls back to the bounding rect below.
    if ((snap.displayMode & TRTiledMapDisplayModeMeticulousBoundary) && snap.edgeShape)
        clipPath = snap.edgeShape->newPathForBoundingDrawRectSkipPointPointCount(
            drawRect(snap, snap.edgeShape->boundingMapRect()), t, nullptr);
    if (clipPath) {
        context.beginPath();
        context.addPath(*clipPath);
        context.clip();
    } else if (snap.bounds.size.width < TRMapWorldLength &&
               snap.bounds.size.height < TRMapWorldLength) {
        context.clipToRect(drawRect(snap, snap.bounds));
    }

    bool hasSlot = TRTiledMapDrawingSlots::shared().acquireWithin(drawingSlotWaitSeconds());
    if (!hasSlot) {
        // The wait ran out: the tiles are left out of this draw and a later one is requested. The
        // bounds are still stroked.
        updateMapRectZoomScale(mapRect, zoomScale,
                               TRTiledMapDAOError(TRTiledMapDAOErrorNoDrawingSlot));
    } else if (std::optional<Plan> plan = planForMapRect(snap, mapRect, false); plan && snap.dao) {
        if (snap.alpha < 1)
            context.setAlpha(snap.alpha);
        // Passes the grid tile's map rect on, so a redraw after a failed tile covers the whole
        // grid tile.
        for (const PlanTile& tile : plan->tiles)
            drawTileOfTileXTileYTileZoomToRectInContextWithinCanvasRectForMapRectZoomScale(
                snap, tile.x, tile.y, tile.z, tile.rect, context, plan->canvas, plan->gridMapRect,
                zoomScale);
    }

    drawBoundsStroke(snap, context, clipPath.get(), t);
    context.restoreState();
    if (hasSlot)
        TRTiledMapDrawingSlots::shared().release();
}
