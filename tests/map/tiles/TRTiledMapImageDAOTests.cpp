/*
 * Cuts map tiles out of a single picture laid over a region and checks their format, the fallback
 * for an unreadable picture and the queueing of preparations. An overlay supplies the region,
 * while the store holds the picture's path and, with a non-zero cache ID, a cache and a queue. The
 * helper tileAt picks a tile by a point, so a test can choose a zoom at which the tile lies inside
 * the picture or sticks out of it.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "foundation/files/KSFileUtilities.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiles/TRTiledMapCache.h"
#include "map/tiles/TRTiledMapImageDAO.h"
#include "TileTestSupport.h"

using namespace tiles_test;

namespace {

std::shared_ptr<TRMapImageOverlay> overlayOver(double south, double west, double north,
                                               double east) {
    auto overlay = std::make_shared<TRMapImageOverlay>();
    overlay->setProjectionID(13857);
    overlay->setRecordBoundingRegionWithType(TRCoordinateRegionMake(south, west, north, east),
                                             TRCoordinateTypeReal);
    overlay->setValidDuration(-1);
    return overlay;
}

// The tile of a zoom that holds the point.
TRTilePath tileAt(int32_t z, double latitude, double longitude) {
    TRMapPoint p = TRMapPointForCoordinate(TRLocationCoordinate{latitude, longitude});
    int64_t column = 0, row = 0;
    TRTileIndexForMapPoint(z, &column, &row, p.x, p.y);
    return TRTilePath{int32_t(column), int32_t(row), z};
}

bool isJPEG(const platform::Bytes& data) {
    // JPEG data starts with the bytes FF D8; the size test comes first so that short data is not
    // indexed out of range.
    return data.size() > 2 && data[0] == 0xFF && data[1] == 0xD8;
}

} // namespace

TEST(TRTiledMapImageDAO, CutsTilesAndChoosesTheirFormat) {
    std::string path = home("picture.png");
    ASSERT_TRUE(KSFileWriteContents(path, pngTile(512)));
    auto overlay = overlayOver(0, 0, 10, 10);
    auto store = TRTiledMapImageDAO::initWithImageFilePathCacheID(path, 77);
    EXPECT_EQ(store->imageSizeInPixel(), (KSGSize{512, 512}));
    EXPECT_EQ(store->fileSize(), KSFileSizeAtPath(path));
    EXPECT_TRUE(store->ignoreSameTilePreparation());

    // A tile inside the picture is opaque: JPEG, as the store caches.
    TRTilePath inside = tileAt(10, 5, 5);
    KSError error;
    // At zoom 10 a tile spans 360 / 1024, about 0.35 degrees of longitude, so the one around 5, 5
    // lies wholly within the 10 degree picture.
    auto data = store->tileDataForMapTileZoomTileXTileY(overlay, inside.z, inside.x, inside.y,
                                                        &error);
    ASSERT_TRUE(data) << error.description();
    EXPECT_TRUE(isJPEG(*data));
    auto decoded = KSImageCodecDecodeData(*data, nullptr);
    ASSERT_TRUE(decoded);
    // JPEG is lossy, so the channel may differ from 200 by up to 4.
    EXPECT_NEAR(decoded->pixelAt(128, 128)[0], 200, 4);

    // A tile the picture covers in part keeps transparency: PNG.
    TRTilePath edge = tileAt(4, 5, 5);
    // At zoom 4 a tile spans 360 / 16 = 22.5 degrees of longitude, more than the picture, so its
    // corner pixel has nothing under it and must have alpha 0.
    data = store->tileDataForMapTileZoomTileXTileY(overlay, edge.z, edge.x, edge.y, &error);
    ASSERT_TRUE(data);
    EXPECT_FALSE(isJPEG(*data));
    decoded = KSImageCodecDecodeData(*data, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelAt(0, 0)[3], 0);

    // Without a cache even opaque tiles are PNG.
    auto uncached = TRTiledMapImageDAO::initWithImageFilePathCacheID(path, 0);
    EXPECT_FALSE(uncached->cache());
    EXPECT_FALSE(uncached->dispatchQueue());
    data = uncached->tileDataForMapTileZoomTileXTileY(overlay, inside.z, inside.x, inside.y,
                                                      nullptr);
    ASSERT_TRUE(data);
    EXPECT_FALSE(isJPEG(*data));
}

TEST(TRTiledMapImageDAO, AnUnreadablePictureIsReplacedByTheBundlesStandIn) {
    // Failing with code 2 is left for a bundle without the stand-in picture.
    auto store = TRTiledMapImageDAO::initWithImageFilePathCacheID(home("none.png"), 0);
    EXPECT_EQ(store->imageSizeInPixel(), (KSGSize{}));
    KSError error;
    auto data =
        store->tileDataForMapTileZoomTileXTileY(overlayOver(0, 0, 1, 1), 3, 4, 3, &error);
    ASSERT_TRUE(data) << error.description();
    EXPECT_FALSE(data->empty());
    EXPECT_EQ(store->imageSizeInPixel(), (KSGSize{512, 512}));
}

TEST(TRTiledMapImageDAO, ASecondRequestOfAQueuedTileIsRefusedAtOnce) {
    std::string path = home("picture.png");
    ASSERT_TRUE(KSFileWriteContents(path, pngTile(512)));
    auto overlay = overlayOver(0, 0, 10, 10);
    auto store = TRTiledMapImageDAO::initWithImageFilePathCacheID(path, 78);
    TRTilePath tile = tileAt(8, 5, 5);
    const TRMapRect a = TRMapRectMake(10, 10, 5, 5), b = TRMapRectMake(20, 20, 5, 5);
    std::mutex mutex;
    std::vector<std::pair<int64_t, TRMapRect>> first, second;
    std::promise<void> done;
    {
        // The gate holds the queue so that the first request is still waiting when the second
        // arrives; it lets go at the end of this block.
        QueueGate gate(store->dispatchQueue(), 1);
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(
            overlay, tile.z, tile.x, tile.y, a, [&](const KSError& e, const TRMapRect& r) {
                std::lock_guard guard(mutex);
                first.push_back({e ? e.code() : 0, r});
                done.set_value();
            });
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(
            overlay, tile.z, tile.x, tile.y, b, [&](const KSError& e, const TRMapRect& r) {
                std::lock_guard guard(mutex);
                second.push_back({e ? e.code() : 0, r});
            });
        // Declared after the gate, so it is destroyed first: the mutex is free by the time the
        // queued job wants to report.
        std::lock_guard guard(mutex);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].first, 4);
        EXPECT_EQ(second[0].second, b);
        EXPECT_TRUE(first.empty());
    }
    done.get_future().wait();
    // The promise is set inside the callback, before the job is over. After this wait no job is
    // left that could touch the vectors, so they are read without the mutex.
    store->dispatchQueue()->waitUntilAllOperationsAreFinished();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, 0);
    EXPECT_EQ(first[0].second, a);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(store->cache()->tilesCount(), 1);
    EXPECT_FALSE(store->needPrepareTileDataForMapTileZoomTileXTileY(overlay, tile.z, tile.x, tile.y));
}

TEST(TRTiledMapImageDAO, ANewPathDropsThePicture) {
    std::string path = home("picture.png");
    ASSERT_TRUE(KSFileWriteContents(path, pngTile(300)));
    auto store = TRTiledMapImageDAO::initWithImageFilePathCacheID(std::nullopt, 0);
    EXPECT_EQ(store->imageSizeInPixel(), (KSGSize{}));
    EXPECT_FALSE(store->thumbnailForSize(60, 40));
    store->setImageFilePath(path);
    EXPECT_EQ(store->imageSizeInPixel(), (KSGSize{300, 300}));
    // Setting no path also drops the picture already read, so its size does not linger.
    store->setImageFilePath(std::nullopt);
    EXPECT_EQ(store->imageSizeInPixel(), (KSGSize{}));
}
