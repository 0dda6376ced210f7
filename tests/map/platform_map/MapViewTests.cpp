/*
 * Checks a MapView by itself: the order of overlays, reuse of annotation views, conversions
 * between screen and ground, and the caching of drawn tiles. The map asks TestMapOwner, its
 * delegate, for a view per annotation and a renderer per overlay, and reports arrivals back to it.
 * Those reports wait on the main queue, so a test drains the run loop before it reads them.
 * Conversions and drawing depend on a camera, which tests set through look or setCamera first.
 * Pixel tests rely on the flat colours the owner hands out: red squares for annotations, blue fill
 * for overlays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/MapView.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/renderers/RendererTestSupport.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TileTestSupport.h"
#include "model/item/TRMapOverlay.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

namespace {

using platform::MapAnnotationView;
using platform::MapOverlayLevel;
using platform::MapView;
using renderers_test::Pixels;

// Fills whatever it is asked to draw with one colour and counts its draws.
class FillRenderer : public platform::OverlayRenderer {
public:
    FillRenderer(std::shared_ptr<TRMapOverlay> overlay, platform::Color color)
        : OverlayRenderer(std::move(overlay)), color_(color) {}
    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                       platform::GraphicsContext& context) override {
        (void)zoomScale;
        // Counted once per call, so a tile answered from the map's cache leaves the number
        // unchanged.
        ++draws;
        context.setFillColor(color_);
        // The map rect is first turned into the renderer's drawing coordinates, so the fill covers
        // just the area asked for.
        context.fillRect(rectForMapRect(mapRect));
    }
    // Atomic, so the count stays right whichever thread the map draws on.
    std::atomic<int> draws{0};

private:
    platform::Color color_;
};

// The owner of the map as the tests need it: views with a coloured square,
// renderers chosen per overlay, and every report written down.
class TestMapOwner : public platform::MapViewDelegate {
public:
    // The reuse identifier is the annotation type written as a decimal number, so views pass
    // between annotations of one type and not between types. A user placemark, for example, queues
    // under "30".
    std::shared_ptr<MapAnnotationView>
    mapViewViewForAnnotation(MapView& map, const std::shared_ptr<TRMapAnnotation>& a) override {
        const std::string id = std::to_string(int(a->annotationType()));
        auto view = map.dequeueReusableAnnotationViewWithIdentifier(id);
        if (view) {
            // A dequeued view was made for another annotation, so it must be bound to the new one
            // before it goes back to the map.
            view->setAnnotation(a);
            return view;
        }
        view = platform::View::make<MapAnnotationView>(a, id);
        // The square reaches 6 points to each side of its middle, enough for a test to sample the
        // pixel at the annotation's own spot.
        view->setFrame(platform::Rect{0, 0, 12, 12});
        view->setBackgroundColor(platform::Color::rgb(230, 20, 20));
        return view;
    }
    // A tiled map gets the real tile renderer; any other overlay gets the flat fill. The colour is
    // copied when the renderer is made, so changing fill later doesn't touch renderers already
    // handed out.
    std::shared_ptr<platform::OverlayRenderer>
    mapViewRendererForOverlay(MapView&, const std::shared_ptr<TRMapOverlay>& overlay) override {
        if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(overlay))
            return std::make_shared<TRiOSTiledMapRender>(tiled);
        return std::make_shared<FillRenderer>(overlay, fill);
    }
    // Keeps the size of each batch rather than the views, so a test can tell one report of three
    // from three reports of one.
    void mapViewDidAddAnnotationViews(MapView&, const platform::MapAnnotationViews& v) override {
        viewReports.push_back(v.size());
    }
    void mapViewDidAddOverlayRenderers(MapView&, const platform::MapOverlayRenderers& r) override {
        rendererReports.push_back(r.size());
    }

    platform::Color fill = platform::Color::rgb(20, 20, 230);
    std::vector<size_t> viewReports;
    std::vector<size_t> rendererReports;
};

// Latitude comes first. Without a type the result is a user placemark, which shares one reuse
// queue with every other placemark made that way.
std::shared_ptr<TRUserPlacemark> place(double latitude, double longitude,
                                       TRAnnotationType type = TRAnnotationTypeUserPlacemark) {
    return std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(latitude, longitude),
                                             TRCoordinateTypeReal, type);
}

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        map_ = platform::View::make<MapView>(platform::Rect{0, 0, 256, 256}, 2, 1.0);
        // The delegate is passed as a plain pointer to a member of the fixture, so owner_ has to
        // outlive the map.
        map_->setDelegate(&owner_);
    }
    void TearDown() override {
        // Work still queued by the test runs while the map exists; only then is the map released.
        platform::RunLoop::drainMain();
        map_.reset();
    }
    // Centres the camera so that one screen point shows the zoom scale.
    void look(TRLocationCoordinate centre, double zoomScale, double heading = 0) {
        // Lets tests speak in zoom scales instead of altitudes. At 2^-8, for instance, one screen
        // point covers 256 map points. The altitude is asked for at the centre's own latitude.
        map_->setCamera({centre, map_->altitudeForZoomScale(zoomScale, centre.latitude), heading});
    }

    // Members are built in this order and destroyed in reverse, so the screen scale is set before
    // the map is made and stays until it is gone.
    tervio::test::ScreenScale screen_{1};
    TestMapOwner owner_;
    std::shared_ptr<MapView> map_;
};

// Runs one list of edits against two levels and spells each level as a string, bottom overlay
// first. The steps build on one another, so their order is part of the test.
TEST_F(MapViewTest, OverlayLevelsKeepTheirInsertionOrder) {
    std::vector<std::shared_ptr<TRMapOverlay>> o;
    for (int i = 0; i < 5; ++i)
        o.push_back(std::make_shared<TRMapOverlay>());
    // Overlay o[0] reads as 'a', o[1] as 'b' and so on up to 'e'. An overlay that isn't in o would
    // come out as 'f', since find then gives index 5.
    auto names = [&](MapOverlayLevel level) {
        std::string text;
        for (auto& overlay : map_->overlaysInLevel(level))
            text += char('a' + (std::find(o.begin(), o.end(), overlay) - o.begin()));
        return text;
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        std::string level0, level1;
    };
    const auto L0 = MapOverlayLevel::AboveRoads, L1 = MapOverlayLevel::AboveLabels;
    // Inserting o[4] in level 0 while it is in level 1 moves it: "cadbe" becomes "cadb" and level
    // 0 becomes "e". An overlay is thus on the map once, and the last step can remove it by
    // identity without naming a level.
    const std::vector<Step> steps = {
        {"appended", [&] { map_->addOverlaysLevel({o[0], o[1]}, L1); }, "", "ab"},
        {"inserted at the front", [&] { map_->insertOverlayAtIndexLevel(o[2], 0, L1); }, "", "cab"},
        {"inserted in the middle", [&] { map_->insertOverlayAtIndexLevel(o[3], 2, L1); }, "",
         "cadb"},
        {"an index equal to the count appends",
         [&] { map_->insertOverlayAtIndexLevel(o[4], 4, L1); }, "", "cadbe"},
        {"the other level is its own list", [&] { map_->insertOverlayAtIndexLevel(o[4], 0, L0); },
         "e", "cadb"},
        {"removing an absent overlay does nothing",
         [&] { map_->removeOverlay(std::make_shared<TRMapOverlay>()); }, "e", "cadb"},
        {"removing from the middle", [&] { map_->removeOverlays({o[0], o[4]}); }, "", "cdb"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        // Both levels are compared after each step, so an edit that spills into the other level
        // shows at once.
        EXPECT_EQ(names(L0), step.level0);
        EXPECT_EQ(names(L1), step.level1);
    }
    // The whole list is level 0 then level 1; renderers draw in that order.
    map_->addOverlayLevel(o[4], L0);
    EXPECT_EQ(map_->overlays().front(), o[4]);
    auto renderers = map_->renderersInDrawingOrder();
    // Level 1 still holds c, d and b, and e is back in level 0, which makes four. The assertion
    // ends the test before the indexing below could run past the end.
    ASSERT_EQ(renderers.size(), 4u);
    EXPECT_EQ(renderers[0]->overlay(), o[4]);
    EXPECT_EQ(renderers[3]->overlay(), o[1]);
}

// Two overlays added in separate calls must still come as one report of 2, and three annotations
// as one report of 3, once the main queue turns.
TEST_F(MapViewTest, ArrivalsAreReportedOnTheMainQueueInOneBatch) {
    map_->addOverlayLevel(std::make_shared<TRMapOverlay>(), MapOverlayLevel::AboveLabels);
    map_->addOverlayLevel(std::make_shared<TRMapOverlay>(), MapOverlayLevel::AboveLabels);
    map_->addAnnotations({place(1, 1), place(2, 2), place(3, 3)});
    EXPECT_TRUE(owner_.rendererReports.empty()) << "not before arrival";
    EXPECT_TRUE(owner_.viewReports.empty());
    platform::RunLoop::drainMain();
    // The braces make a list with the single element 2, that is one report of two renderers, not
    // two reports.
    EXPECT_EQ(owner_.rendererReports, std::vector<size_t>{2});
    EXPECT_EQ(owner_.viewReports, std::vector<size_t>{3});
    // An annotation that leaves before the queue turns is not reported.
    auto brief = place(4, 4);
    map_->addAnnotation(brief);
    map_->removeAnnotation(brief);
    platform::RunLoop::drainMain();
    // Still the one report from before: a batch left with nothing in it isn't reported as a batch
    // of size 0 either.
    EXPECT_EQ(owner_.viewReports.size(), 1u);
}

// Adding the same annotation twice keeps one entry, so a, a and pin count as two. Removal detaches
// the view and puts it in the queue of its identifier, where the next annotation of that type
// finds it.
TEST_F(MapViewTest, AnnotationsAreASetWithViewsReusedPerIdentifier) {
    auto a = place(10, 10), b = place(20, 20), pin = place(30, 30, TRAnnotationTypeDropPin);
    map_->addAnnotation(a);
    map_->addAnnotation(a);
    map_->addAnnotation(pin);
    EXPECT_EQ(map_->annotations().size(), 2u);
    auto viewOfA = map_->viewForAnnotation(a);
    auto viewOfPin = map_->viewForAnnotation(pin);
    ASSERT_TRUE(viewOfA && viewOfPin);
    EXPECT_EQ(viewOfA->superview(), map_.get());
    EXPECT_EQ(viewOfA->mapView(), map_.get());
    map_->removeAnnotations({a, pin});
    EXPECT_FALSE(viewOfA->superview());
    EXPECT_FALSE(map_->viewForAnnotation(a));
    // Each identifier has its own queue.
    map_->addAnnotation(b);
    // The same view object returns for b because a and b are both user placemarks; the pin's view,
    // though also free, stays in its own queue.
    EXPECT_EQ(map_->viewForAnnotation(b), viewOfA);
    EXPECT_EQ(viewOfA->annotation(), b);
    auto otherPin = place(5, 5, TRAnnotationTypeDropPin);
    map_->addAnnotation(otherPin);
    EXPECT_EQ(map_->viewForAnnotation(otherPin), viewOfPin);
    // The one view filed under "30" is in use by b again, so that queue has nothing to give.
    EXPECT_FALSE(map_->dequeueReusableAnnotationViewWithIdentifier("30"));
}

// Checks the conversions by direction, by round trip and by scale, on a 256 point view whose
// middle is (128, 128).
TEST_F(MapViewTest, CameraConvertsBetweenCoordinatesMapPointsAndViewPoints) {
    const TRLocationCoordinate centre = TRLocationCoordinateMake(45, 7);
    struct Case {
        double heading;
        // Where a place a little north and one a little east of the centre
        // appear, as unit directions on the screen.
        double northX, northY, eastX, eastY;
    };
    const double s = std::sqrt(0.5);
    // Screen y grows downwards, so north at heading 0 is (0, -1). At heading 90 east points up and
    // north therefore left; at 45 each leans halfway, with sqrt(0.5) on both axes.
    const std::vector<Case> cases = {
        {0, 0, -1, 1, 0},
        {90, -1, 0, 0, -1},
        {180, 0, 1, -1, 0},
        {45, -s, -s, s, -s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        look(centre, std::pow(2.0, -8), c.heading);
        EXPECT_NEAR(map_->zoomScale(), std::pow(2.0, -8), 1e-12);
        const auto mid = map_->convertCoordinateToPointToView(centre, map_.get());
        EXPECT_NEAR(mid.x, 128, 1e-6);
        EXPECT_NEAR(mid.y, 128, 1e-6);
        // Divides the offset from the middle by its length, leaving a unit direction. The
        // coordinate must not be the centre itself, where the length would be 0.
        auto direction = [&](TRLocationCoordinate coordinate) {
            auto p = map_->convertCoordinateToPointToView(coordinate, map_.get());
            const double length = std::hypot(p.x - 128, p.y - 128);
            return std::pair{(p.x - 128) / length, (p.y - 128) / length};
        };
        auto [nx, ny] = direction(TRLocationCoordinateMake(45.01, 7));
        EXPECT_NEAR(nx, c.northX, 1e-3);
        EXPECT_NEAR(ny, c.northY, 1e-3);
        auto [ex, ey] = direction(TRLocationCoordinateMake(45, 7.01));
        EXPECT_NEAR(ex, c.eastX, 1e-3);
        EXPECT_NEAR(ey, c.eastY, 1e-3);
        // Point to coordinate and back.
        for (auto p : {platform::Point{0, 0}, platform::Point{200, 31}, platform::Point{256, 256}}) {
            auto coordinate = map_->convertPointToCoordinateFromView(p, map_.get());
            auto back = map_->convertCoordinateToPointToView(coordinate, map_.get());
            EXPECT_NEAR(back.x, p.x, 1e-6);
            EXPECT_NEAR(back.y, p.y, 1e-6);
            // The same round trip through map points, which leaves coordinates out of it.
            auto viaMap = map_->pointForMapPoint(map_->mapPointForPoint(p));
            EXPECT_NEAR(viaMap.x, p.x, 1e-6);
        }
    }
    // A higher camera shows the ground smaller.
    look(centre, std::pow(2.0, -8));
    const double near = map_->zoomScale();
    auto camera = map_->camera();
    // Twice the height shows half the scale: 2^-8 becomes 2^-9.
    camera.altitude *= 2;
    map_->setCamera(camera);
    EXPECT_NEAR(map_->zoomScale(), near / 2, 1e-15);
    // No camera, no conversion.
    map_->setCamera({});
    EXPECT_EQ(map_->zoomScale(), 0);
    // With a default camera the scale is 0 and a view point has no place on the ground. The answer
    // is an invalid coordinate, which a caller can test for.
    EXPECT_FALSE(TRLocationCoordinateIsValid(
        map_->convertPointToCoordinateFromView({10, 10}, map_.get())));
}

TEST_F(MapViewTest, ViewsSitOnTheirCoordinateAndFollowIt) {
    const TRLocationCoordinate centre = TRLocationCoordinateMake(0, 0);
    look(centre, std::pow(2.0, -10));
    auto a = place(0.05, 0.05);
    map_->addAnnotation(a);
    auto view = map_->viewForAnnotation(a);
    // A lambda rather than a value, because the expected point has to be worked out again after
    // each change of coordinate or camera.
    auto expected = [&] { return map_->convertCoordinateToPointToView(a->coordinate(), map_.get()); };
    EXPECT_NEAR(view->center().x, expected().x, 1e-9);
    EXPECT_NEAR(view->center().y, expected().y, 1e-9);
    EXPECT_LT(view->center().y, 128) << "north is up";
    // The coordinate moves: so does the view.
    a->setRecordCoordinateRecordType(TRLocationCoordinateMake(-0.05, 0.02), TRCoordinateTypeReal);
    // The run loop isn't turned between the change and this check, so the view must follow at
    // once. Latitude -0.05 lies south of the centre and so below the middle.
    EXPECT_GT(view->center().y, 128);
    EXPECT_NEAR(view->center().x, expected().x, 1e-9);
    // The camera turns: so does the view's place. The offset shifts it.
    look(centre, std::pow(2.0, -10), 90);
    // The offset is in screen points and isn't turned with the map: at heading 90 it still moves
    // the view 6 points straight up.
    view->setCenterOffset({0, -6});
    EXPECT_NEAR(view->center().x, expected().x, 1e-9);
    EXPECT_NEAR(view->center().y, expected().y - 6, 1e-9);
}

// Counts the renderer's draws to tell a cached tile from a redrawn one, then checks which map
// rects the map says were redrawn.
TEST_F(MapViewTest, RedrawRequestsDropTheDrawnTilesTheyTouch) {
    const TRLocationCoordinate centre = TRLocationCoordinateMake(10, 10);
    look(centre, std::pow(2.0, -12));
    auto overlay = std::make_shared<TRMapOverlay>();
    map_->addOverlayLevel(overlay, MapOverlayLevel::AboveLabels);
    auto renderer = std::dynamic_pointer_cast<FillRenderer>(map_->rendererForOverlay(overlay.get()));
    ASSERT_TRUE(renderer);
    Pixels first(map_->snapshotBitmap(1));
    EXPECT_EQ(first.at(128, 128).b, 230);
    // The number after the first full picture is the baseline for the checks below.
    const int drawn = renderer->draws.load();
    EXPECT_GT(drawn, 0);
    // Drawn again without a request: the tiles come from the cache.
    map_->setNeedsDisplay();
    map_->snapshotBitmap(1);
    EXPECT_EQ(renderer->draws.load(), drawn);
    // A request far away keeps them; one over the centre drops that tile,
    // also when made on another thread.
    renderer->setNeedsDisplayInMapRect(TRMapRectMake(0, 0, 10, 10));
    map_->snapshotBitmap(1);
    EXPECT_EQ(renderer->draws.load(), drawn);
    const TRMapPoint mid = TRMapPointForCoordinate(centre);
    std::thread([&] { renderer->setNeedsDisplayInMapRect(TRMapRectMake(mid.x, mid.y, 1, 1)); })
        .join();
    // The thread has been joined, so its request is already waiting; turning the main queue
    // delivers it to the map.
    platform::RunLoop::drainMain();
    EXPECT_TRUE(map_->needsDisplay());
    map_->snapshotBitmap(1);
    // The 1 by 1 rect at the centre touches a single tile, hence exactly one more draw.
    EXPECT_EQ(renderer->draws.load(), drawn + 1);
    auto rects = map_->takeRedrawnMapRects();
    // The distant request and the one over the centre are both listed, in the order made, so the
    // centre's comes last.
    ASSERT_GE(rects.size(), 2u);
    EXPECT_EQ(rects.back().origin.x, mid.x);
    // A renderer taken off the map reaches it no more.
    map_->removeOverlay(overlay);
    map_->takeRedrawnMapRects();
    renderer->setNeedsDisplay();
    EXPECT_TRUE(map_->takeRedrawnMapRects().empty());
    Pixels empty(map_->snapshotBitmap(1));
    // Alpha 0 shows that the overlay's cached tiles left with it as well.
    EXPECT_EQ(empty.at(128, 128).a, 0);
}

TEST_F(MapViewTest, PlacemarksOverOfflineTilesDrawIntoAPicture) {
    // An MBTiles file with one tile of zoom 5 (column 10, row 10 from the
    // north), all (200, 100, 50).
    const std::string path = tiles_test::home("base.mbtiles");
    // MBTiles counts rows from the south. With 2^5 = 32 rows at zoom 5, row 10 from the north is
    // stored as 31 - 10 = 21.
    tiles_test::withSqlite(
        path, "db.execute('CREATE TABLE tiles (zoom_level integer, tile_column integer, "
              "tile_row integer, tile_data blob)')\n"
              "db.execute('CREATE TABLE metadata (name text, value text)')\n"
              "db.execute('INSERT INTO tiles VALUES (5, 10, 21, ?)', (binascii.unhexlify('" +
                  tiles_test::hex(tiles_test::pngTile(256)) + "'),))\n");
    auto tiled = TRMapOfflineTiledMap::initWithSqliteFilePath(path);
    ASSERT_TRUE(tiled);
    const platform::MapTile tile{10, 10, 5};
    const TRMapRect tileRect = platform::TileDriver::mapRectForTile(tile);
    // The camera looks at the middle of the tile, so the view and the tile line up and the tile
    // forms the whole background.
    const TRLocationCoordinate centre = TRCoordinateForMapPoint(
        TRMapPointMake(TRMapRectGetMidX(tileRect), TRMapRectGetMidY(tileRect)));
    // At scale 2^-15 the 256 point view spans 256 * 2^15 = 2^23 map points, for which the map
    // picks zoom 5, the one zoom the file has.
    look(centre, std::pow(2.0, 5 - 20));
    EXPECT_EQ(map_->tileZoomForScale(1), 5);
    map_->addOverlayLevel(tiled, MapOverlayLevel::AboveLabels);
    // Three placemarks: at the centre, up and left, down and right.
    std::vector<platform::Point> spots{{128, 128}, {60, 50}, {200, 190}};
    for (auto spot : spots)
        map_->addAnnotation(place(map_->convertPointToCoordinateFromView(spot, map_.get()).latitude,
                                  map_->convertPointToCoordinateFromView(spot, map_.get()).longitude));
    platform::RunLoop::drainMain();

    // The environment variable chooses where the picture is kept; without it the system's
    // temporary folder is used.
    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    std::filesystem::create_directories(folder);
    const std::string shot = (folder / "platform_map_placemarks.png").string();
    KSError error;
    ASSERT_TRUE(map_->writeSnapshotPNGToPath(shot, 1, &error)) << error.description();
    // Read back by python's own PNG decoding (zlib) to check the file.
    const std::string probe = tervio::test::runPython(
        "import zlib, struct\n"
        "d = open(" + tiles_test::py(shot) + ", 'rb').read()\n"
        "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "w, h = struct.unpack('>II', d[16:24])\n"
        "print(w, h)\n");
    EXPECT_EQ(probe, "256 256\n");

    Pixels px(map_->snapshotBitmap(1));
    for (auto spot : spots) {
        // At scale 1 a view point is one pixel, so a spot can be used as the pixel's position
        // directly.
        auto p = px.at(int(spot.x), int(spot.y));
        EXPECT_EQ(p.r, 230) << spot.x;
        EXPECT_EQ(p.b, 20);
    }
    // Well away from the three squares, so this pixel shows the tile alone. A difference of 2 is
    // allowed for the colour's way through decoding and drawing.
    auto ground = px.at(20, 230);
    EXPECT_NEAR(ground.r, 200, 2);
    EXPECT_NEAR(ground.g, 100, 2);
    EXPECT_NEAR(ground.b, 50, 2);
}

} // namespace
