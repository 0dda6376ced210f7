/*
 * Checks which pixels the tiled-map render paints and when it asks for a redraw. Offline tests
 * build an SQLite tile file whose colours identify column and row, draw one grid tile through
 * draw() and probe the resulting Canvas; online tests fetch tiles from a local HTTP server
 * instead. Redraw requests are gathered in a Redraws bound to the render, and settle() has to run
 * before they are counted, because fetches finish on another queue. The drawing slots and the slot
 * wait time are shared by the whole process, so the test that takes or changes them also puts them
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "foundation/net/LocalHTTPServer.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "map/tiles/TileTestSupport.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Dispatch.h"
#include "support/GeometryTestSupport.h"

using namespace tiles_test;
using tervio::test::HTTPAnswer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;

namespace {

struct RGBA {
    int r, g, b, a;
};

// Fixture tiles of zoom 5, columns and rows 8 to 13: red tells the column,
// green the row.
constexpr int kZoom = 5;
// Columns 8 to 13 give 20 to 120 in steps of 20, far wider than the tolerance of expectColour, so
// a neighbouring tile cannot pass for the right one. From column 20 on the value would exceed 255
// and wrap.
uint8_t redOf(int x) {
    return uint8_t(20 * (x - 7));
}
uint8_t greenOf(int y) {
    return uint8_t(20 * (y - 7));
}

// With a ramp, blue is the pixel's column within the tile, so probes can
// tell which part of a tile landed where.
platform::Bytes colourTile(uint8_t red, uint8_t green, bool ramp = false) {
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = green;
        // i / 4 is the pixel index, and modulo the width of 256 it gives the column: pixel 300 is
        // column 44 of the second row.
        rgba[i + 2] = ramp ? uint8_t((i / 4) % 256) : 0;
        rgba[i + 3] = 255;
    }
    KSImage image(256, 256, std::move(rgba));
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    return *KSImageCodecEncodePNG(image, {});
}

// Ten decimals matter for small bounds. One pixel of a zoom-18 tile is about 0.000005 degrees
// wide, which a shorter text would round away.
std::string coord(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", v);
    return text;
}

// The MBTiles bounds text "west,south,east,north" of a map rect.
std::string boundsOf(const TRMapRect& rect) {
    // Map points grow eastwards and southwards, so the rect's origin is its north-west corner and
    // origin plus size its south-east one. The bounds text wants west and south first, hence the
    // mixed order below.
    TRLocationCoordinate nw = TRCoordinateForMapPoint(rect.origin);
    TRLocationCoordinate se = TRCoordinateForMapPoint(
        {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height});
    return coord(nw.longitude) + "," + coord(se.latitude) + "," + coord(se.longitude) + "," +
           coord(nw.latitude);
}

// Builds a Python script that creates the MBTiles tables and inserts 36 tiles, then opens the file
// it wrote. A file that does not open is reported by EXPECT_TRUE, since gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::shared_ptr<TRMapOfflineTiledMap> offlineMap(const std::string& name,
                                                 const std::string& bounds = "-180,-85,180,85",
                                                 bool ramp = false) {
    std::string path = home(name);
    std::string body = "db.execute('CREATE TABLE tiles (zoom_level integer, tile_column integer, "
                       "tile_row integer, tile_data blob)')\n"
                       "db.execute('CREATE TABLE metadata (name text, value text)')\n"
                       "db.execute(\"INSERT INTO metadata VALUES ('bounds', '" +
                       bounds + "')\")\n";
    // MBTiles counts rows from the south, the render's tiles from the north, so row y is stored as
    // 31 - y: row 10 goes in as 21. Without the flip the green probes would find the wrong rows.
    for (int x = 8; x <= 13; ++x)
        for (int y = 8; y <= 13; ++y)
            body += "db.execute('INSERT INTO tiles VALUES (5, " + std::to_string(x) + ", " +
                    std::to_string((1 << kZoom) - 1 - y) + ", ?)', (binascii.unhexlify('" +
                    hex(colourTile(redOf(x), greenOf(y), ramp)) + "'),))\n";
    withSqlite(path, body);
    auto map = TRMapOfflineTiledMap::initWithSqliteFilePath(path);
    EXPECT_TRUE(map);
    return map;
}

// One grid tile drawn into a 256-point context at scale 1.
struct Canvas {
    // Holds four bytes a pixel, rows top to bottom. The size must match the 256-point context in
    // draw(), because copyToRGBA gets only a bare pointer.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(256 * 256 * 4);
    RGBA at(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * 256 + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Pixels per map point, 1 at zoom 20 and halved with each level below. A zoom-5 tile is 2^23 map
// points wide, and at a scale of 2^-15 that makes 256 pixels.
double zoomScaleOf(int zoom) {
    return std::ldexp(1.0, zoom - 20);
}

// The transform has to be applied first, since the render draws in map points and the context is
// only 256 points wide. Pixels that nothing was painted on read back with alpha 0, which the tests
// use to tell "not drawn" from "drawn black".
Canvas draw(TRiOSTiledMapRender& render, int zoom, int x, int y) {
    auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
    TRMapRect rect = TRMapRectForTile(zoom, x, y);
    render.applyDrawingTransform(*context, rect);
    render.drawMapRectZoomScaleInContext(rect, zoomScaleOf(zoom), *context);
    Canvas canvas;
    context->finishBitmap()->copyToRGBA(canvas.pixels.data());
    return canvas;
}

void expectColour(const RGBA& got, int r, int g, int b, int a, const char* where) {
    // Adds the probe's name to a failure message, which would otherwise point only at the shared
    // lines below.
    SCOPED_TRACE(where);
    EXPECT_NEAR(got.r, r, 2);
    EXPECT_NEAR(got.g, g, 2);
    // Blue gets a wider tolerance because scaling a ramp tile averages neighbouring columns.
    EXPECT_NEAR(got.b, b, 3);
    EXPECT_NEAR(got.a, a, 2);
}

// Redraw requests as the map display would receive them.
struct Redraws {
    std::mutex mutex;
    std::vector<std::pair<TRMapRect, double>> calls;
    // The handler keeps a pointer to this object, so the object must be alive whenever the render
    // may call back. The lock lets the handler and count() run on different threads.
    void bind(TRiOSTiledMapRender& render) {
        render.setRedrawHandler([this](const TRMapRect& rect, double scale) {
            std::lock_guard lock(mutex);
            calls.push_back({rect, scale});
        });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// The order matters: the queue is emptied first, then the main loop runs whatever the finished
// operations posted there. Draining first could miss the redraw of a fetch still under way.
void settle() {
    TRTiledMapOnlineDAO::sharedOnlineQueue()->waitUntilAllOperationsAreFinished();
    platform::RunLoop::drainMain();
}

HTTPAnswer pngAnswer() {
    HTTPAnswer a;
    a.headers.push_back({"Content-Type", "image/png"});
    // The same tile answers any path. 90 is not a multiple of 20, so this colour cannot be
    // confused with a tile of the offline files.
    a.body = asString(colourTile(90, 90));
    return a;
}

std::shared_ptr<TRMapOnlineTiledMap> onlineMap(const std::string& url, uint64_t itemID) {
    auto map = std::make_shared<TRMapOnlineTiledMap>();
    map->setItemID(itemID);
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setUrl(url);
    // Corners are given as latitude, longitude, south-west first. The region spans nearly the
    // whole world, so none of the tiles used here falls outside it.
    map->setRecordBoundingRegionWithType(TRCoordinateRegion{{-85, -180}, {85, 180}},
                                         TRCoordinateTypeReal);
    return map;
}

// Screen scale 1: tile zoom = standard zoom for maps without a zoom delta.
class TRiOSTiledMapRenderTest : public ::testing::Test {
    // A member, so that it is in place before the test body starts and lasts until it ends.
    tervio::test::ScreenScale scale_{1};
};

} // namespace

TEST_F(TRiOSTiledMapRenderTest, TheWorldLayerIsNeverDrawn) {
    TRiOSTiledMapRender render(std::make_shared<TRMapWorldLayer>());
    for (int zoom : {0, 5, 18})
        EXPECT_FALSE(
            render.canDrawMapRectZoomScale(TRMapRectForTile(zoom, 0, 0), zoomScaleOf(zoom)));
}

// One render serves all the draws while the map's settings change in between, so this also checks
// that a draw uses the current settings and not those from construction.
TEST_F(TRiOSTiledMapRenderTest, OwnZoomOffsetsAndInvertedColours) {
    auto map = offlineMap("own.mbtiles");
    TRiOSTiledMapRender render(map);
    ASSERT_TRUE(
        render.canDrawMapRectZoomScale(TRMapRectForTile(kZoom, 11, 10), zoomScaleOf(kZoom)));
    Canvas own = draw(render, kZoom, 11, 10);
    expectColour(own.at(3, 3), redOf(11), greenOf(10), 0, 255, "own corner");
    expectColour(own.at(252, 252), redOf(11), greenOf(10), 0, 255, "own far corner");

    // Half a tile east: the western neighbour fills the left half.
    map->setXOffset(int32_t(std::ldexp(1.0, 28 - kZoom - 1)));
    // The offset is 2^22 map points, half of a zoom-5 tile's 2^23, so the seam lies at pixel 128
    // and the probes at 64 and 192 sit in the middle of either half.
    Canvas east = draw(render, kZoom, 11, 10);
    expectColour(east.at(64, 128), redOf(10), greenOf(10), 0, 255, "left half");
    expectColour(east.at(192, 128), redOf(11), greenOf(10), 0, 255, "right half");

    // Half a tile north: the southern neighbour fills the lower half.
    map->setXOffset(0);
    map->setYOffset(int32_t(std::ldexp(1.0, 28 - kZoom - 1)));
    Canvas north = draw(render, kZoom, 11, 10);
    expectColour(north.at(128, 64), redOf(11), greenOf(10), 0, 255, "upper half");
    expectColour(north.at(128, 192), redOf(11), greenOf(11), 0, 255, "lower half");

    map->setYOffset(0);
    map->setInvertColorModeEnbale(true);
    Canvas inverted = draw(render, kZoom, 11, 10);
    // Inversion acts on the colours and leaves alpha alone: 80, 60, 0 becomes 175, 195, 255, still
    // opaque.
    expectColour(inverted.at(128, 128), 255 - redOf(11), 255 - greenOf(10), 255, 255, "inverted");
}

// The ramp tiles show both which tile was used and which part of it, so a wrong crop or scale
// fails even when the tile is right.
TEST_F(TRiOSTiledMapRenderTest, NearbyLevelsDrawFinerAndCoarserTiles) {
    auto map = offlineMap("nearby.mbtiles", "-180,-85,180,85", true);
    map->setRenderFromNearbyLevelsEnbale(false);
    TRiOSTiledMapRender render(map);
    // Zoom 3 and 7 are outside the file's zoom 5 without the nearby bit.
    EXPECT_FALSE(render.canDrawMapRectZoomScale(TRMapRectForTile(3, 2, 2), zoomScaleOf(3)));
    EXPECT_FALSE(render.canDrawMapRectZoomScale(TRMapRectForTile(7, 44, 41), zoomScaleOf(7)));
    map->setRenderFromNearbyLevelsEnbale(true);

    // Standard zoom 3: 16 tiles of zoom 5, (8..11, 8..11), each 64 points.
    EXPECT_TRUE(render.canDrawMapRectZoomScale(TRMapRectForTile(3, 2, 2), zoomScaleOf(3)));
    // Zoom 3 is two levels below the file's zoom 5 and is served; zoom 2 is three below and is
    // refused even with the nearby bit set.
    EXPECT_FALSE(render.canDrawMapRectZoomScale(TRMapRectForTile(2, 1, 1), zoomScaleOf(2)));
    Canvas under = draw(render, 3, 2, 2);
    // Pixel 32 is the middle of the first 64-point tile: its column 128.
    expectColour(under.at(32, 32), redOf(8), greenOf(8), 128, 255, "first finer tile");
    // 224 / 64 is 3 and 96 / 64 is 1, so the probe lies in tile (8 + 3, 8 + 1). Each pixel covers
    // four source columns, here 128 to 131, whose average of 129.5 is within the blue tolerance.
    expectColour(under.at(224, 96), redOf(11), greenOf(9), 128, 255, "last column");

    // Standard zoom 7: a quarter of tile (11, 10) of zoom 5, scaled four times.
    EXPECT_TRUE(render.canDrawMapRectZoomScale(TRMapRectForTile(7, 44, 41), zoomScaleOf(7)));
    Canvas over = draw(render, 7, 44, 41);
    // Grid column 44 is the first of four in tile 11: source columns 0-63.
    expectColour(over.at(128, 3), redOf(11), greenOf(10), 32, 255, "over-zoom middle");
    // One source column covers four pixels, so pixel 252 shows column 63, the last of this
    // quarter. Blue near 255 would mean that the whole tile was drawn instead.
    expectColour(over.at(252, 252), redOf(11), greenOf(10), 63, 255, "over-zoom far corner");
}

TEST_F(TRiOSTiledMapRenderTest, TheEdgeShapeClipsOnlyWithTheMeticulousBit) {
    auto map = offlineMap("edge.mbtiles");
    TRMapRect tile = TRMapRectForTile(kZoom, 11, 10);
    TRLocationCoordinate nw = TRCoordinateForMapPoint(tile.origin);
    // The edge shape covers only the western half of the tile, so pixel 64 lies inside it and
    // pixel 192 outside.
    TRLocationCoordinate se = TRCoordinateForMapPoint(
        {tile.origin.x + tile.size.width / 2, tile.origin.y + tile.size.height});
    map->setEdgeShape(std::make_shared<TRMapRectangle>(
        TRCoordinateRegion{{se.latitude, nw.longitude}, {nw.latitude, se.longitude}},
        TRCoordinateTypeReal));
    TRiOSTiledMapRender render(map);

    Canvas whole = draw(render, kZoom, 11, 10);
    EXPECT_EQ(whole.at(192, 128).a, 255);
    map->setMeticulousBoundaryEnbale(true);
    Canvas clipped = draw(render, kZoom, 11, 10);
    expectColour(clipped.at(64, 128), redOf(11), greenOf(10), 0, 255, "inside the edge");
    EXPECT_EQ(clipped.at(192, 128).a, 0);
}

TEST_F(TRiOSTiledMapRenderTest, BackgroundFillsEachTileRectAtTheMapAlpha) {
    auto map = offlineMap("background.mbtiles");
    map->setAlpha(0.5f);
    map->setBackgroundColor(KSColorMake(0, 0, 255, 100));
    TRiOSTiledMapRender render(map);
    // No tile at (20, 20): only the background, filled at 0.5 within the
    // draw's alpha of 0.5.
    Canvas empty = draw(render, kZoom, 20, 20);
    // 0.5 times 0.5 is 0.25, or 64 of 255. The colour's own alpha byte of 100 does not enter the
    // result, and blue reads 255 because the pixels come back unpremultiplied.
    expectColour(empty.at(128, 128), 0, 0, 255, 64, "background only");
    // A tile over it: both at 0.5.
    Canvas tile = draw(render, kZoom, 11, 10);
    RGBA p = tile.at(128, 128);
    // The tile at 0.5 leaves half of the background's 0.25 visible: 0.5 + 0.125 = 0.625, about 159
    // of 255.
    EXPECT_NEAR(p.a, 159, 3);

    // Alpha bytes 0 and 255 (no colour) draw no background.
    for (KSColor colour : {KSColorMake(0, 0, 255, 0), KSColorNone}) {
        map->setBackgroundColor(colour);
        EXPECT_EQ(draw(render, kZoom, 20, 20).at(128, 128).a, 0);
    }
}

TEST_F(TRiOSTiledMapRenderTest, AnEleventhDrawWithoutASlotDrawsOnlyTheBoundsStroke) {
    // Bounds: the middle half of a zoom-18 grid tile inside tile (11, 10).
    const int zoom = 18;
    // Zoom 18 is 13 levels above zoom 5, and 2^13 is 8192, so these indices lie 100 grid tiles
    // inside tile (11, 10) on both axes.
    const int64_t gx = 11 * 8192 + 100, gy = 10 * 8192 + 100;
    TRMapRect grid = TRMapRectForTile(zoom, gx, gy);
    TRMapRect bounds =
        TRMapRectMake(grid.origin.x + grid.size.width / 4, grid.origin.y + grid.size.height / 4,
                      grid.size.width / 2, grid.size.height / 2);
    auto map = offlineMap("slots.mbtiles", boundsOf(bounds));
    map->setRenderFromNearbyLevelsEnbale(true);
    map->setDrawBoundsEnbale(true);
    TRiOSTiledMapRender render(map);
    Redraws redraws;
    redraws.bind(render);

    // With a slot: the tile inside the bounds, the stroke (2 x 18 map
    // points, 9 pixels) along their inner edge, nothing outside.
    Canvas drawn = draw(render, zoom, gx, gy);
    // The bounds run from pixel 64 to 192 and the stroke from 64 to 73. So 128 probes the tile, 68
    // the stroke and 30 the empty outside.
    expectColour(drawn.at(128, 128), redOf(11), greenOf(10), 0, 255, "tile");
    EXPECT_EQ(drawn.at(30, 128).a, 0);
    RGBA edge = drawn.at(68, 128);
    // The stroke is black at about 0.3 alpha over the tile, which takes red from 80 down to about
    // 56.
    EXPECT_LT(edge.r, redOf(11));

    auto& slots = TRTiledMapDrawingSlots::shared();
    // Checked before taking any, since the slots are shared: a slot kept by an earlier draw would
    // show up here.
    ASSERT_EQ(slots.freeSlots(), 10);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(slots.acquireWithin(0));
    // The wait is a static setting, so it is restored right after the one draw that needs it. The
    // short value keeps the test from sitting out the normal wait.
    double saved = TRiOSTiledMapRender::drawingSlotWaitSeconds();
    TRiOSTiledMapRender::setDrawingSlotWaitSeconds(0.05);
    Canvas starved = draw(render, zoom, gx, gy);
    TRiOSTiledMapRender::setDrawingSlotWaitSeconds(saved);
    platform::RunLoop::drainMain();

    EXPECT_EQ(starved.at(128, 128).a, 0);
    expectColour(starved.at(68, 128), 0, 0, 0, 77, "stroke alone");
    EXPECT_EQ(starved.at(30, 128).a, 0);
    // Must be an ASSERT, as the next lines index into calls.
    ASSERT_EQ(redraws.count(), 1u);
    EXPECT_EQ(redraws.calls[0].first, grid);
    EXPECT_EQ(redraws.calls[0].second, zoomScaleOf(zoom));
    // The starved draw never got a slot, so it must not release one either. A stray release would
    // show here as a free slot.
    EXPECT_EQ(slots.freeSlots(), 0);
    EXPECT_FALSE(slots.acquireWithin(0));
    // Gives back the ten taken above; later draws in the same process would otherwise find none.
    for (int i = 0; i < 10; ++i)
        slots.release();
    EXPECT_EQ(slots.freeSlots(), 10);
}

// Twelve threads compete for ten slots, so draws may have to wait for one another. A slot lost on
// any path would leave fewer than ten free at the end.
TEST_F(TRiOSTiledMapRenderTest, ConcurrentDrawsGiveEverySlotBack) {
    auto map = offlineMap("threads.mbtiles");
    TRiOSTiledMapRender render(map);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    std::atomic<int> painted{0};
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([&, t] {
            // The probe at pixel 192 holds under all of the editor's changes: the eastward offset
            // still leaves the tile itself in the right half, alpha 0.5 gives about 128, above the
            // limit of 120, and inversion does not touch alpha. Columns and rows wrap within 8 to
            // 13, where the file has tiles.
            for (int i = 0; i < 8; ++i)
                if (draw(render, kZoom, 8 + (t + i) % 6, 8 + i % 6).at(192, 128).a >= 120)
                    ++painted;
        });
    // Another thread edits the map meanwhile, as the main thread does.
    std::thread editor([&] {
        for (int i = 0; !done.load(); ++i) {
            map->setXOffset(i % 2 ? int32_t(std::ldexp(1.0, 28 - kZoom - 1)) : 0);
            map->setAlpha(i % 2 ? 0.5f : 1.0f);
            map->setInvertColorModeEnbale(i % 3 == 0);
        }
    });
    for (auto& thread : threads)
        thread.join();
    // Set only after the workers have joined, so that edits go on through all the draws, and
    // before editor.join(), which would otherwise never return.
    done.store(true);
    editor.join();
    EXPECT_EQ(painted.load(), 12 * 8);
    EXPECT_EQ(TRTiledMapDrawingSlots::shared().freeSlots(), 10);
}

TEST_F(TRiOSTiledMapRenderTest, MissingCachedTilesArePreparedOutsideLocalMode) {
    LocalHTTPServer server([](const HTTPRequest&) { return pngAnswer(); });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"), 701);
    TRiOSTiledMapRender render(map);
    Redraws redraws;
    redraws.bind(render);
    TRMapRect rect = TRMapRectForTile(kZoom, 11, 10);

    map->setLocalModeEnbale(true);
    EXPECT_FALSE(render.canDrawMapRectZoomScale(rect, zoomScaleOf(kZoom)));
    // Lets any fetch that was started finish first, so that zero requests means none was made and
    // not merely none yet.
    settle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(redraws.count(), 0u);

    // An offset still prepares the missing neighbours in local mode, one
    // per question.
    map->setXOffset(int32_t(std::ldexp(1.0, 28 - kZoom - 1)));
    // With the half-tile offset the rect needs tiles (10, 10) and (11, 10). The first question
    // fetches one, the second the other, and only the third finds both cached, hence two requests
    // and two redraws.
    EXPECT_FALSE(render.canDrawMapRectZoomScale(rect, zoomScaleOf(kZoom)));
    settle();
    EXPECT_FALSE(render.canDrawMapRectZoomScale(rect, zoomScaleOf(kZoom)));
    settle();
    EXPECT_TRUE(render.canDrawMapRectZoomScale(rect, zoomScaleOf(kZoom)));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(redraws.count(), 2u);

    map->setXOffset(0);
    map->setLocalModeEnbale(false);
    TRMapRect other = TRMapRectForTile(kZoom, 3, 3);
    // With the offset gone and local mode off, a single missing tile is fetched: the answer is
    // still no, but the redraw for the same rect tells the display to ask again.
    EXPECT_FALSE(render.canDrawMapRectZoomScale(other, zoomScaleOf(kZoom)));
    settle();
    ASSERT_EQ(redraws.count(), 3u);
    EXPECT_EQ(redraws.calls[2].first, other);
    EXPECT_TRUE(render.canDrawMapRectZoomScale(other, zoomScaleOf(kZoom)));
    expectColour(draw(render, kZoom, 3, 3).at(128, 128), 90, 90, 0, 255, "fetched tile");
}

// The 404 is requested once and then left alone. A redraw here would make the display put the same
// question again and start another fetch.
TEST_F(TRiOSTiledMapRenderTest, AFailedFetchAsksForNoRedraw) {
    LocalHTTPServer server([](const HTTPRequest&) {
        HTTPAnswer a;
        a.status = 404;
        return a;
    });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"), 702);
    TRiOSTiledMapRender render(map);
    Redraws redraws;
    redraws.bind(render);
    EXPECT_FALSE(
        render.canDrawMapRectZoomScale(TRMapRectForTile(kZoom, 11, 10), zoomScaleOf(kZoom)));
    settle();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(redraws.count(), 0u);
}

// The world layer is never drawn, so the redraws counted here come only from the direct calls to
// updateMapRectZoomScale.
TEST_F(TRiOSTiledMapRenderTest, RedrawsFollowTheErrorKind) {
    TRiOSTiledMapRender render(std::make_shared<TRMapWorldLayer>());
    Redraws redraws;
    redraws.bind(render);
    struct Case {
        KSError error;
        bool redraw;
    };
    // A success or a wait that ran out leads to a redraw, other failures do not. The same error
    // domain appears with both outcomes, so the decision cannot rest on the domain alone.
    const Case cases[] = {
        {KSError(), true},
        {TRTiledMapDAOError(TRTiledMapDAOErrorTimeout), true},
        {TRTiledMapDAOError(TRTiledMapDAOErrorNoDrawingSlot), true},
        {KSError("NSURLErrorDomain", -1001), true},
        {KSError("NSURLErrorDomain", -1004), false},
        {TRTiledMapDAOError(TRTiledMapDAOErrorNoData), false},
        {KSError("TRDownloadMapTileError", 6), false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        render.updateMapRectZoomScale(TRMapRectMake(0, 0, 10, 10), 1, c.error);
        platform::RunLoop::drainMain();
        // The count is cumulative: it climbs to 4 over the first four cases and has to stay there
        // for the last three. Draining after each call ties a wrong count to the case that caused
        // it.
        expected += c.redraw ? 1 : 0;
        EXPECT_EQ(redraws.count(), expected) << c.error.domain() << " " << c.error.code();
    }
}
