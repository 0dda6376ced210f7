/*
 * Draws tiles through TileDriver with renderers that fill known rects, and checks pixels, the
 * arguments of each draw, and how state and origins are kept apart between overlays. FillRenderer
 * is the main probe: pixelRect() tells it where to fill, it may leave the context altered, and its
 * recorded calls are read back after the draw. Further tests cover the conversion between map
 * points and drawing units, the forwarding of redraw requests, and drawing on several threads. The
 * last one puts a real offline map under a line.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDriver.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/render/TRiOSShapeRender.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/renderers/RendererTestSupport.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TileTestSupport.h"
#include "model/shape/TRMapPolyline.h"
#include "model/item/TRMapOverlay.h"
#include "support/GeometryTestSupport.h"

using namespace renderers_test;
using platform::MapTile;
using platform::OverlayRenderer;
using platform::TileDriver;

namespace {

// Fills a map rect in one colour, optionally leaving state changes behind
// it, and records what each draw was handed.
class FillRenderer : public OverlayRenderer {
public:
    // The area is in map points, so the same renderer can be drawn into different tiles and fills
    // just the part that falls on each.
    FillRenderer(std::shared_ptr<TRMapOverlay> overlay, TRMapRect area, platform::Color colour)
        : OverlayRenderer(std::move(overlay)), area_(area), colour_(colour) {}
    // Alpha to leave in the context after the fill. A negative value leaves it alone, since 0 is
    // itself a value that a test leaves behind.
    double leaveAlpha = -1;
    bool leaveClip = false;
    // The answer given to the driver when it asks whether this renderer can draw. Like the two
    // settings above, it is not covered by the mutex, so set it before drawing starts.
    bool drawable = true;

    bool canDrawMapRectZoomScale(const TRMapRect&, double) override { return drawable; }
    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override {
        {
            // Render threads may draw different tiles with this one renderer at the same time. The
            // lock covers the record only, so the fills themselves can run side by side.
            std::lock_guard lock(mutex_);
            calls_.push_back({mapRect, zoomScale, platform::GraphicsContext::current() == &context});
        }
        // The fill comes first and the changes of state after it, so they can only affect an
        // overlay drawn later.
        context.setFillColor(colour_);
        context.fillRect(rectForMapRect(area_));
        if (leaveAlpha >= 0)
            context.setAlpha(leaveAlpha);
        if (leaveClip)
            context.clipToRect({0, 0, 1, 1});
    }
    // One draw as the renderer saw it, including whether the context passed in was also the
    // current one at that moment.
    struct Call {
        TRMapRect mapRect;
        double zoomScale;
        bool contextIsCurrent;
    };
    // Returns a copy made under the lock, so a caller can walk through it while draws are still
    // adding records.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    TRMapRect area_;
    platform::Color colour_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

// The map rect of pixels (x0, y0)-(x1, y1) of a tile.
TRMapRect pixelRect(const MapTile& tile, double x0, double y0, double x1, double y1) {
    // Converts both corners and subtracts, so (x0, y0) has to be the upper left one for the size
    // to be positive.
    TRMapPoint a = mapPointAtPixel(tile, x0, y0);
    TRMapPoint b = mapPointAtPixel(tile, x1, y1);
    return {a, {b.x - a.x, b.y - a.y}};
}

// Column 300, row 400 of zoom 10. Its zoom scale is 2^-10, so one pixel spans 1024 map points.
const MapTile kTile{300, 400, 10};

} // namespace

// The bitmap has 256 pixels a side at either screen scale, and the renderer is handed the same map
// rect and zoom scale in both.
TEST(TileDriver, TileGeometryAtBothScreenScales) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        TileDriver driver(1, scale);
        EXPECT_EQ(driver.screenScale(), scale);
        auto overlay = std::make_shared<TRMapOverlay>();
        auto render = std::make_shared<FillRenderer>(overlay, pixelRect(kTile, 64, 64, 128, 192),
                                                     platform::Color{1, 0, 0, 1});
        auto bitmap = driver.drawTile({render}, kTile);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width(), 256u);
        EXPECT_EQ(bitmap->height(), 256u);
        Pixels px(bitmap);
        // Inside the filled part, just outside it, and the untouched corner.
        EXPECT_EQ(px.at(65, 65).r, 255);
        // The fill runs from 64 to 128 across and 64 to 192 down, so (127, 191) is the last pixel
        // in it. The outside samples skip one pixel beyond the edge.
        EXPECT_EQ(px.at(127, 191).a, 255);
        EXPECT_EQ(px.at(129, 100).a, 0);
        EXPECT_EQ(px.at(100, 193).a, 0);
        EXPECT_EQ(px.at(0, 0).a, 0);
        auto calls = render->calls();
        ASSERT_EQ(calls.size(), 1u);
        // Zoom 20 has one map point per pixel, so zoom 10 has a scale of 1/1024. Powers of two are
        // exact in a double, which allows a plain comparison.
        EXPECT_EQ(calls[0].zoomScale, std::ldexp(1.0, 10 - 20));
        EXPECT_EQ(calls[0].mapRect.origin.x, TRMapRectForTile(10, 300, 400).origin.x);
        // 256 pixels of 1024 map points each make 2^18.
        EXPECT_EQ(calls[0].mapRect.size.width, std::ldexp(1.0, 18));
        EXPECT_TRUE(calls[0].contextIsCurrent);
    }
}

// The bottom renderer fills the tile red and then leaves its context altered, and the top one
// fills a blue square. If the alpha of 0 or the tiny clip survived into the second draw, the
// square would be missing and (150, 150) would still be red.
TEST(TileDriver, OverlaysDrawBottomFirstEachInItsOwnState) {
    auto overlay = std::make_shared<TRMapOverlay>();
    struct Case {
        const char* name;
        double leaveAlpha;
        bool leaveClip;
    };
    for (const Case& c : {Case{"alpha left at 0.5", 0.5, false}, Case{"alpha left at 0", 0, false},
                          Case{"clip left to one pixel", -1, true}}) {
        SCOPED_TRACE(c.name);
        auto bottom = std::make_shared<FillRenderer>(overlay, pixelRect(kTile, 0, 0, 256, 256),
                                                     platform::Color{1, 0, 0, 1});
        bottom->leaveAlpha = c.leaveAlpha;
        bottom->leaveClip = c.leaveClip;
        auto top = std::make_shared<FillRenderer>(overlay, pixelRect(kTile, 100, 100, 200, 200),
                                                  platform::Color{0, 0, 1, 1});
        TileDriver driver(1, 1);
        Pixels px(driver.drawTile({bottom, top}, kTile));
        RGBA inside = px.at(150, 150);
        EXPECT_EQ(inside.b, 255);
        EXPECT_EQ(inside.r, 0);
        EXPECT_EQ(inside.a, 255);
        // Outside the top square the bottom fill must remain, which shows that the second draw did
        // not clear the tile.
        EXPECT_EQ(px.at(50, 50).r, 255);
    }
}

TEST(TileDriver, RendererThatCannotDrawIsLeftOut) {
    auto overlay = std::make_shared<TRMapOverlay>();
    auto render = std::make_shared<FillRenderer>(overlay, pixelRect(kTile, 0, 0, 256, 256),
                                                 platform::Color{1, 0, 0, 1});
    render->drawable = false;
    TileDriver driver(1, 1);
    // The null entry checks that the driver passes over a missing renderer as well as one that
    // declines.
    Pixels px(driver.drawTile({render, nullptr}, kTile));
    EXPECT_EQ(px.at(128, 128).a, 0);
    // An empty record shows that the draw method was never called, which a transparent pixel alone
    // would not prove.
    EXPECT_TRUE(render->calls().empty());
}

TEST(TileDriver, DrawingUnitsAreRelativeToTheOverlayOrigin) {
    auto shape = std::make_shared<TRMapOverlay>();
    TRCoordinateRegion region{{10, 20}, {12, 24}};
    shape->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    TRMapRect bounds = shape->boundingMapRect();
    // With a null rect the renderer would have no origin to subtract, and the expectations below
    // would not hold.
    ASSERT_FALSE(TRMapRectIsNull(bounds));
    OverlayRenderer render(shape);
    // Lies 10 and 20 map points from the overlay's origin, so it becomes (10, 20) in drawing
    // units. The size is unchanged, since only the origin is shifted.
    TRMapRect r{{bounds.origin.x + 10, bounds.origin.y + 20}, {30, 40}};
    platform::Rect d = render.rectForMapRect(r);
    EXPECT_EQ(d, (platform::Rect{10, 20, 30, 40}));
    EXPECT_EQ(render.pointForMapPoint(r.origin), (platform::Point{10, 20}));
    // The reverse conversions must add the same origin back.
    EXPECT_EQ(render.mapRectForRect(d).origin.x, r.origin.x);
    EXPECT_EQ(render.mapPointForPoint({10, 20}).y, r.origin.y);
    // Without a rect, drawing units are map points.
    OverlayRenderer bare(nullptr);
    EXPECT_EQ(bare.pointForMapPoint({5, 6}), (platform::Point{5, 6}));
}

namespace {

// An overlay whose rect moves a quarter of kTile east and south each time
// it is asked, as when another thread edits it while a tile is drawn.
class MovingOverlay : public TRMapOverlay {
public:
    // The first answer is the tile's own rect and each further one lies 2^18 / 4 = 65536 map
    // points, or 64 pixels, further along both axes. A second look-up during a draw would
    // therefore show as a clear shift.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID) const override {
        TRMapRect tile = TileDriver::mapRectForTile(kTile);
        double step = tile.size.width / 4 * double(asked.fetch_add(1));
        return {{tile.origin.x + step, tile.origin.y + step}, tile.size};
    }
    // Mutable because the rect is asked for through a const method, and atomic because the
    // question may come from several threads.
    mutable std::atomic<int> asked{0};
};

} // namespace

TEST(TileDriver, OneOriginForTheWholeDraw) {
    // The transform the driver sets up and the renderer's own conversions
    // use the same origin: a fill of the tile's map rect covers the tile
    // exactly even though the overlay's rect moves between the two.
    for (double screenScale : {1.0, 2.0}) {
        SCOPED_TRACE(screenScale);
        // A new overlay for each screen scale, so that the count starts from 0 again.
        auto overlay = std::make_shared<MovingOverlay>();
        auto render = std::make_shared<FillRenderer>(overlay, TileDriver::mapRectForTile(kTile),
                                                     platform::Color{0, 1, 0, 1});
        TileDriver driver(1, screenScale);
        Pixels p(driver.drawTile({render}, kTile));
        // Had the driver used the first rect and the renderer the second, the fill would cover
        // pixels -64 to 192 and miss (253, 253). The other way round it would start at 64 and miss
        // (2, 2). Samples near both ends catch either shift.
        for (auto [x, y] : {std::pair{2, 2}, {128, 128}, {253, 253}, {2, 253}}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_EQ(p.at(x, y).g, 255);
            EXPECT_EQ(p.at(x, y).a, 255);
        }
        // One look-up of the rect for the whole draw.
        EXPECT_EQ(overlay->asked.load(), 1);
        // Outside a draw every conversion looks again.
        TRMapPoint o = TileDriver::mapRectForTile(kTile).origin;
        // The two calls get rects a quarter tile apart, so the same map point converts to two
        // different results, whichever call runs first.
        EXPECT_NE(render->pointForMapPoint(o), render->pointForMapPoint(o));
    }
}

// Redraw requests go to whatever handler is set. One without a zoom scale arrives with 0, and one
// without a rect arrives with the overlay's bounding rect.
TEST(TileDriver, DirtyRectsReachTheMap) {
    auto shape = std::make_shared<TRMapOverlay>();
    shape->setRecordBoundingRegionWithType(TRCoordinateRegion{{10, 20}, {12, 24}},
                                           TRCoordinateTypeReal);
    OverlayRenderer render(shape);
    std::vector<std::pair<TRMapRect, double>> got;
    // Without a handler nothing happens.
    render.setNeedsDisplay();
    render.setDisplayHandler([&](const TRMapRect& r, double s) { got.push_back({r, s}); });
    TRMapRect part{{100, 200}, {300, 400}};
    render.setNeedsDisplayInMapRect(part);
    render.setNeedsDisplayInMapRectZoomScale(part, 0.25);
    render.setNeedsDisplay();
    render.setNeedsDisplayInMapRect(TRMapRectNull);
    // Five requests but three reports: the one made before the handler was set is not kept for
    // later, and the one with the null rect is dropped.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first.origin.x, 100);
    EXPECT_EQ(got[0].second, 0);
    EXPECT_EQ(got[1].second, 0.25);
    EXPECT_EQ(got[2].first.origin.x, shape->boundingMapRect().origin.x);
    EXPECT_EQ(got[2].first.size.width, shape->boundingMapRect().size.width);
}

TEST(TileDriver, RenderThreadsDrawWhatTheCallingThreadDraws) {
    auto overlay = std::make_shared<TRMapOverlay>();
    std::vector<MapTile> tiles;
    // Zoom 2 has four columns and four rows, so these 16 tiles cover the whole world.
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 4; ++y)
            tiles.push_back({x, y, 2});
    // A rect over parts of several tiles.
    TRMapRect area{{TRMapWorldLength * 0.3, TRMapWorldLength * 0.2},
                   {TRMapWorldLength * 0.35, TRMapWorldLength * 0.5}};
    // The area spans 0.3 to 0.65 of the world across and 0.2 to 0.7 down, which touches columns 1
    // and 2 and rows 0 to 2. Six tiles get some green and the other ten stay empty.
    auto render = std::make_shared<FillRenderer>(overlay, area, platform::Color{0, 1, 0, 1});
    TileDriver driver(4, 2);
    EXPECT_EQ(driver.threadCount(), 4);
    // Bitmap i belongs to tile i, whichever thread finished first; the loop below depends on that
    // order.
    auto bitmaps = driver.drawTiles({render}, tiles);
    ASSERT_EQ(bitmaps.size(), tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        Pixels pooled(bitmaps[i]);
        Pixels direct(driver.drawTile({render}, tiles[i]));
        // Compares whole bitmaps byte for byte, so a difference in a single edge pixel would fail.
        EXPECT_EQ(pooled.bytes, direct.bytes);
    }
    // Asynchronous draws call back with their tile.
    std::mutex mutex;
    std::condition_variable cv;
    // Collects tiles in the order in which they finish, which may vary, so the test looks at their
    // number and not at their order.
    std::vector<MapTile> done;
    for (const auto& t : tiles)
        driver.drawTileAsync({render}, t, [&](const MapTile& tile, auto bitmap) {
            // Several render threads may call back at once, and the list is also read by the
            // waiting thread.
            std::lock_guard lock(mutex);
            if (bitmap)
                done.push_back(tile);
            cv.notify_all();
        });
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping and after each wake-up, so callbacks that finished
    // early are not missed. The wait also keeps the locals that the callbacks refer to in place
    // until the tiles are done.
    cv.wait(lock, [&] { return done.size() == tiles.size(); });
}

TEST(TileDriver, BaseTilesUnderShapesFromAnOfflineMap) {
    // An MBTiles file with one tile of zoom 5 (column 10, row 10 from the
    // north), all (200, 100, 50).
    std::string path = tiles_test::home("base.mbtiles");
    // MBTiles counts rows from the south, so row 10 from the north at zoom 5 is stored as 2^5 - 1
    // - 10 = 21.
    tiles_test::withSqlite(
        path, "db.execute('CREATE TABLE tiles (zoom_level integer, tile_column integer, "
              "tile_row integer, tile_data blob)')\n"
              "db.execute('CREATE TABLE metadata (name text, value text)')\n"
              "db.execute('INSERT INTO tiles VALUES (5, 10, 21, ?)', (binascii.unhexlify('" +
                  tiles_test::hex(tiles_test::pngTile(256)) + "'),))\n");
    auto map = TRMapOfflineTiledMap::initWithSqliteFilePath(path);
    ASSERT_TRUE(map);
    // The same tile with its row counted from the north, as the driver expects it.
    const MapTile tile{10, 10, 5};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        tervio::test::ScreenScale screen(scale);
        auto base = std::make_shared<TRiOSTiledMapRender>(map);
        // The line runs along row 128 from pixel -10 to 266, so both of its ends fall outside the
        // tile and cannot influence the samples.
        auto line = std::make_shared<TRMapPolyline>(TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            std::vector<TRLocationCoordinate>{
                TRCoordinateForMapPoint(mapPointAtPixel(tile, -10, 128)),
                TRCoordinateForMapPoint(mapPointAtPixel(tile, 266, 128))}
                .data(),
            TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
        // Four wide around row 128, which covers the sample at (128, 128) and stays far from the
        // ground sample at row 30.
        line->setLineWidth(4);
        line->setLineColor(0x64FF0000); // blue
        TileDriver driver(2, scale);
        // Bottom first: the line lies over the base tile, whichever way
        // round they were made.
        Pixels px(driver.drawTile({base, std::make_shared<TRiOSShapeRender>(line)}, tile));
        RGBA ground = px.at(30, 30);
        // The tolerance allows for small rounding of the tile's colour on its way through decoding
        // and drawing.
        EXPECT_NEAR(ground.r, 200, 2);
        EXPECT_NEAR(ground.g, 100, 2);
        EXPECT_NEAR(ground.b, 50, 2);
        EXPECT_EQ(ground.a, 255);
        RGBA onLine = px.at(128, 128);
        EXPECT_EQ(onLine.b, 255);
        // No red from the ground may shine through, so the line is drawn opaque and on top.
        EXPECT_EQ(onLine.r, 0);
        // A tile the map does not have stays empty.
        Pixels missing(driver.drawTile({base}, {11, 10, 5}));
        EXPECT_EQ(missing.at(128, 128).a, 0);
    }
}
