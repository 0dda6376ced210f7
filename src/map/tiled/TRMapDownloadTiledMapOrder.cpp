// How many tiles a region download holds and the order they are fetched in.

#include <algorithm>
#include <cmath>

#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/shape/TRMapShape.h"

namespace {

bool hasArea(const TRMapRect& rect) {
    return !TRMapRectIsNull(rect) && rect.size.width != 0 && rect.size.height != 0;
}

bool isQuit(const std::atomic<bool>* quit) {
    return quit && quit->load();
}

int64_t orderFloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// The tiles of a region's range at zoom z, each once: a range of the whole
// world's width or wider (the world itself, its east edge on the
// antimeridian) names its first columns again past the east edge, where
// the server and the store wrap them; rows end at the world's edges. A
// range across the antimeridian keeps its columns past the east edge.
void orderTileRangeOfRegion(int64_t z, const TRMapRect& bounds, int64_t* x0, int64_t* y0,
                            int64_t* x1, int64_t* y1) {
    TRTileRangeForMapRect(z, x0, y0, x1, y1, bounds);
    const int64_t count = int64_t{1} << z;
    *x1 = std::min(*x1, *x0 + count - 1);
    *y0 = std::max<int64_t>(*y0, 0);
    *y1 = std::min(*y1, count - 1);
}

} // namespace

int64_t TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(
    const TRMapShape* shape, int64_t zoom, TRMapProjectionID projection) {
    if (!shape)
        return 0;
    TRMapRect bounds = shape->boundingMapRectForProjection(projection);
    if (!hasArea(bounds))
        return 0;
    int64_t x0, y0, x1, y1;
    orderTileRangeOfRegion(zoom, bounds, &x0, &y0, &x1, &y1);
    int64_t count = 0;
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t y = y0; y <= y1; ++y)
            if (shape->intersectsMapRectWithProjectionID(TRMapRectForTile(zoom, x, y), projection))
                ++count;
    return count;
}

int64_t TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
    const TRMapShape* shape, const KSIntegerSet* zoomLevels, TRMapProjectionID projection) {
    if (!shape || !zoomLevels || zoomLevels->isEmpty())
        return 0;
    int64_t highest = zoomLevels->lastInteger();
    int64_t total = 0;
    // Level 0 is one tile that the region never needs on its own.
    for (int64_t z = 1; z <= highest; ++z) {
        int64_t count = tilesCountInShapeAtZoomLevelProjectionID(shape, z, projection);
        if (zoomLevels->containsInteger(z))
            total += count;
        if (count <= exactCountLimit)
            continue;
        // Counting every tile of the finer levels would take too long; each
        // level has about four times the tiles of the one above it.
        for (int64_t level = z + 1; level <= highest; ++level)
            if (zoomLevels->containsInteger(level))
                total = int64_t(double(total) + double(count) * std::pow(4.0, double(level - z)));
        break;
    }
    return total;
}

bool TRMapDownloadTiledMap::intersectsTilePath(const TRTilePath& path) const {
    std::shared_ptr<TRMapShape> shape = edgeShape();
    if (!shape)
        return false;
    return shape->intersectsMapRectWithProjectionID(TRMapRectForTile(path.z, path.x, path.y),
                                                    projectionID());
}

void TRMapDownloadTiledMap::enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
    const TilePathBlock& block, const std::vector<TRTilePath>& downloadingTilePaths,
    std::atomic<bool>* quit) const {
    if (!block || isQuit(quit))
        return;
    // Tiles left in flight by an earlier run go first; the walk then hands
    // out nothing until it has passed the last of them.
    TRTilePath last{-1, -1, 0};
    for (const TRTilePath& path : downloadingTilePaths) {
        if (isQuit(quit))
            return;
        block(path);
        last = path;
    }
    if (isQuit(quit))
        return;
    bool started = last.x < 0 || last.y < 0 || last.z < 0;
    auto handOut = [&](const TRTilePath& path) {
        if (started)
            block(path);
        else if (path == last)
            started = true;
    };

    std::shared_ptr<TRMapShape> shape = edgeShape();
    KSIntegerSet levels = tileZoomLevels();
    if (!shape || levels.isEmpty())
        return;
    std::vector<int32_t> coarser; // the other levels, highest first
    levels.enumerateIntegersUsingBlock(
        [&](int64_t level, bool*) { coarser.insert(coarser.begin(), int32_t(level)); });
    int32_t top = coarser.front();
    coarser.erase(coarser.begin());
    TRMapRect bounds = shape->boundingMapRectForProjection(projectionID());
    if (TRMapRectIsNull(bounds))
        return;
    int64_t x0, y0, x1, y1;
    orderTileRangeOfRegion(top, bounds, &x0, &y0, &x1, &y1);

    for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
            if (isQuit(quit))
                return;
            bool outside = false;
            for (int32_t level : coarser) {
                int64_t side = int64_t{1} << (top - level);
                TRTilePath ancestor{int32_t(orderFloorDivide(x, side)), int32_t(y / side), level};
                // A coarser tile is handed out at its first position inside
                // the range, so exactly once; a range of the world's width
                // that starts inside a coarser column meets that column
                // again, wrapped, at its east end: it was handed out at the
                // west end.
                if (x != std::max<int64_t>(ancestor.x * side, x0) ||
                    y != std::max<int64_t>(ancestor.y * side, y0) ||
                    ancestor.x >= orderFloorDivide(x0, side) + (int64_t{1} << level))
                    break;
                if (intersectsTilePath(ancestor))
                    handOut(ancestor);
                else
                    outside = true; // nothing inside it meets the region
                if (isQuit(quit))
                    return;
            }
            TRTilePath tile{int32_t(x), int32_t(y), top};
            if (!outside && intersectsTilePath(tile))
                handOut(tile);
        }
    }
}
