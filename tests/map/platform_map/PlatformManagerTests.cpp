/*
 * Drives a TRiOSMapViewManager through its public calls and reads the results back from the real
 * map view it owns. The fixture supplies a RecordingMapScreen as data source and delegate, a test
 * clock and a way to name overlays, so the tests can compare stacking order, arrival hooks,
 * selection reports, drags and following. Nothing moves by itself: queued work runs when the main
 * run loop is drained, and animations or long presses advance with the clock. Reports pile up in
 * screen_.operations until a test clears them, so a test clears them before the action it wants to
 * judge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/net/LocalHTTPServer.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/render/TRMapLabelEffectLayers.h"
#include "map/render/TRMapRenderShareLayer.h"
#include "map/render/TRiOSGISLayerRender.h"
#include "map/render/TRiOSLabelEffectLayerRender.h"
#include "map/render/TRiOSShapeRender.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "map/tiles/TileTestSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "ui/GestureRecognizers.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

namespace {

// Tips are shown in the user's language: compare with the string table's text.
std::string dragTipsText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

using map_test::RecordingMapScreen;

class PlatformManagerTest : public ::testing::Test {
protected:
    // Test time starts before the manager exists, so whatever the manager schedules while it is
    // being made already runs on the test clock. The drain at the end takes in the arrivals of the
    // manager's own layers, leaving the queue empty for the test.
    void SetUp() override {
        platform::UIClock::beginTestTime(1000);
        // The one screen_ object serves as both data source and delegate. The last argument makes
        // this a manager that isn't the main one.
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, false);
        ASSERT_TRUE(manager_->platformMapView());
        platform::RunLoop::drainMain();
    }
    // The order matters: queued work runs while the manager still lives, then the manager goes,
    // then timers left on the clock are dropped, and last the clock returns to real time.
    void TearDown() override {
        platform::RunLoop::drainMain();
        manager_.reset();
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
    }

    platform::MapView& mapView() { return *manager_->platformMapView(); }

    // Level 1 read back as the names given to the overlays; overlays the
    // manager placed itself (label and shared layer) by their kind.
    std::vector<std::string> stack() {
        // The list runs from the bottom of the level to the top, so the last name is the overlay
        // drawn over the rest.
        std::vector<std::string> names;
        for (auto& overlay : mapView().overlaysInLevel(platform::MapOverlayLevel::AboveLabels)) {
            // A given name wins over the kind, so a test can name a layer of its own and still
            // tell it from the manager's layers. An overlay that is neither named nor of a known
            // kind reads as "embedded".
            auto it = names_.find(overlay.get());
            if (it != names_.end())
                names.push_back(it->second);
            else if (std::dynamic_pointer_cast<TRMapRenderShareLayer>(overlay))
                names.push_back("shared");
            else if (std::dynamic_pointer_cast<TRMapLabelLayer>(overlay))
                names.push_back("label");
            else
                names.push_back("embedded");
        }
        return names;
    }
    // Hands the overlay straight back, so a creation can be wrapped in it and passed on to add in
    // one expression.
    template <typename T> std::shared_ptr<T> named(std::shared_ptr<T> overlay, std::string name) {
        names_[overlay.get()] = std::move(name);
        return overlay;
    }
    std::shared_ptr<TRMapTiledMap> tiledMap(const std::string& name, int32_t z) {
        auto map = std::make_shared<TRMapTiledMap>();
        // The z-order is set before the map is handed out, so the manager finds it when it looks
        // for the overlay's place.
        map->setZOrder(z);
        return named(map, name);
    }
    std::shared_ptr<TRMapGISLayer> gisLayer(const std::string& name, int32_t z) {
        auto layer = std::make_shared<TRMapGISLayer>();
        layer->setZOrder(z);
        return named(layer, name);
    }
    // A line between (10, 10) and (11, 12). With id 0, the default, it gets an entry of its own in
    // the map's overlay list; DidAddHooksFollowArrival shows a line with id 20001 joining the
    // shared layer instead. Passing top marks it as a top-layer overlay.
    std::shared_ptr<TRMapPolyline> line(const std::string& name, bool top = false,
                                        uint64_t itemID = 0) {
        std::vector<TRLocationCoordinate> points{TRLocationCoordinateMake(10, 10),
                                                 TRLocationCoordinateMake(11, 12)};
        auto shape = std::make_shared<TRMapPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
        shape->setItemID(itemID);
        shape->setDisplayModeMaskEnable(TRMapItemDisplayModeTopLayer, top);
        return named(shape, name);
    }
    // Adds without selecting and without animation. It takes overlays and annotations alike, as
    // both are items.
    void add(const std::shared_ptr<TRMapItem>& item) {
        manager_->addItemToMapViewSelectedAnimated(item, false, false);
    }

    RecordingMapScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
    // The keys are plain pointers and keep nothing alive, so a name holds only while the map or
    // the test still owns the overlay.
    std::map<const TRMapOverlay*, std::string> names_;
};

// Starts from the manager's own layers and adds overlays of different kinds one by one. After the
// first addition it checks relations between pairs instead of whole lists, so it doesn't depend on
// how many layers the manager brings.
TEST_F(PlatformManagerTest, OverlaysLandInTheirPlaceOfTheStack) {
    // The manager's own layers are there from the start.
    const auto start = stack();
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(std::count(start.begin(), start.end(), "shared"), 1);
    // The label layer, a top-layer overlay of the manager's own, lies on top.
    ASSERT_EQ(start.back(), "label");
    // Builds the expected stack by putting the new names just before the last entry. If start were
    // shared, label, then with({"plain"}) would be shared, plain, label. It needs a start that
    // isn't empty, which the assertions above ensure.
    auto with = [&](std::vector<std::string> tail) {
        auto all = start;
        all.insert(all.end() - 1, tail.begin(), tail.end());
        return all;
    };
    // Without a top-layer overlay of the user's an ordinary overlay goes
    // just below the label layer.
    add(line("plain"));
    EXPECT_EQ(stack(), with({"plain"}));
    add(gisLayer("gisA", 5));
    // GIS layers sit below ordinary overlays, above the shared layer.
    auto s = stack();
    // Captures s by reference, so after s is read again the same lambda answers for the new stack.
    // A name that isn't there gives s.size().
    auto pos = [&](const std::string& n) { return std::find(s.begin(), s.end(), n) - s.begin(); };
    EXPECT_LT(pos("shared"), pos("gisA"));
    EXPECT_LT(pos("gisA"), pos("plain"));

    // Each step leaves its overlays on the map for the following ones, so the pairs may name
    // overlays from earlier steps.
    struct Step {
        std::string what;
        std::function<void()> run;
        std::vector<std::pair<std::string, std::string>> below; // first below second
    };
    const std::vector<Step> steps = {
        {"two GIS layers of equal z-order: the later above",
         [&] { add(gisLayer("gisB", 5)); },
         {{"gisA", "gisB"}, {"gisB", "plain"}}},
        {"a GIS layer of lower z-order goes below",
         [&] { add(gisLayer("gisLow", 1)); },
         {{"shared", "gisLow"}, {"gisLow", "gisA"}}},
        {"a top-layer overlay is appended", [&] { add(line("top1", true)); }, {{"plain", "top1"}}},
        {"an ordinary overlay lands just below the trailing top-layer run",
         [&] { add(line("plain2")); },
         {{"plain", "plain2"}, {"plain2", "top1"}}},
        {"a tiled map: above tiled maps of lower or equal z-order, below the shared layer",
         [&] {
             // Added with z-orders 3, 1, 3. The second has to slip in beneath the first, and the
             // third has to land above the first although they are equal, giving tiled1, tiled3,
             // tiled3b.
             add(tiledMap("tiled3", 3));
             add(tiledMap("tiled1", 1));
             add(tiledMap("tiled3b", 3));
         },
         {{"tiled1", "tiled3"}, {"tiled3", "tiled3b"}, {"tiled3b", "shared"}}},
        {"ordinary overlays in bulk leave top-layer overlays on top, in order",
         [&] {
             // The top-layer overlay comes first in the array and must still end up last. The two
             // ordinary ones keep the order of the array, below top1 from the earlier step.
             manager_->addOverlaysToMapViewSelectedAnimated(
                 TRMapItemArray{line("top2", true), line("bulk1"), line("bulk2")}, false, false);
         },
         {{"plain2", "bulk1"}, {"bulk1", "bulk2"}, {"bulk2", "top1"}, {"top1", "top2"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        s = stack();
        for (const auto& [lower, upper] : step.below) {
            // Needed before the comparison: an upper overlay that had not arrived would have the
            // position s.size() and pass as being above anything.
            ASSERT_NE(pos(lower), ptrdiff_t(s.size())) << lower;
            ASSERT_NE(pos(upper), ptrdiff_t(s.size())) << upper;
            EXPECT_LT(pos(lower), pos(upper)) << lower << " below " << upper;
        }
    }
    // Top-layer overlays are the last entries, in the order added.
    ASSERT_GE(s.size(), 2u);
    // The label layer, which closed the stack at the start, now lies beneath both: the user's
    // top-layer overlays go over it.
    EXPECT_EQ(s[s.size() - 2], "top1");
    EXPECT_EQ(s.back(), "top2");
    // Every tiled map lies below everything that is no tiled map.
    for (auto name : {"tiled1", "tiled3", "tiled3b"})
        EXPECT_LT(pos(name), pos("shared"));
}

// Compares whole stacks, so a removal that disturbed the order of the remaining overlays would
// show, not just a wrong count.
TEST_F(PlatformManagerTest, RemovingAnAbsentOverlayDoesNothingAndRemovalKeepsOrder) {
    auto a = line("a"), b = line("b"), c = line("c");
    for (auto& x : {a, b, c})
        add(x);
    const auto before = stack();
    manager_->removeItemFromMapViewAnimated(line("never"), false);
    EXPECT_EQ(stack(), before);
    manager_->removeItemFromMapViewAnimated(b, false);
    auto after = before;
    // The erased entry is looked up by name, which works because b was added before the stack was
    // copied.
    after.erase(std::find(after.begin(), after.end(), "b"));
    EXPECT_EQ(stack(), after);
}

// Adds one overlay of each class, fetches the renderer the map got for it and tests its dynamic
// type, whether it has an effect manager, and that it points back to the same overlay.
TEST_F(PlatformManagerTest, EachOverlayClassGetsItsRenderer) {
    auto check = [&](const std::shared_ptr<TRMapOverlay>& overlay, auto probe,
                     bool withEffectManager, const char* what) {
        SCOPED_TRACE(what);
        add(overlay);
        auto renderer = mapView().rendererForOverlay(overlay.get());
        ASSERT_TRUE(renderer);
        EXPECT_TRUE(probe(renderer.get()));
        // The effect manager belongs to item renderers. For a renderer of another kind the cast
        // gives null and the expected flag isn't looked at.
        if (auto item = dynamic_cast<TRiOSMapItemRender*>(renderer.get()))
            EXPECT_EQ(item->effectManager() != nullptr, withEffectManager);
        EXPECT_EQ(renderer->overlay(), overlay);
    };
    check(
        line("shape"), [](auto* r) { return dynamic_cast<TRiOSShapeRender*>(r) != nullptr; }, true,
        "shape");
    check(
        std::make_shared<TRMapTiledMap>(),
        [](auto* r) { return dynamic_cast<TRiOSTiledMapRender*>(r) != nullptr; }, false,
        "tiled map");
    // The world layer is drawn by the same renderer class as a tiled map.
    check(
        std::make_shared<TRMapWorldLayer>(),
        [](auto* r) { return dynamic_cast<TRiOSTiledMapRender*>(r) != nullptr; }, false,
        "world layer");
    check(
        std::make_shared<TRMapTextOverlay>(),
        [](auto* r) { return dynamic_cast<TRiOSTextOverlayRender*>(r) != nullptr; }, false,
        "text overlay");
    check(
        std::make_shared<TRMapGISLayer>(),
        [](auto* r) { return dynamic_cast<TRiOSGISLayerRender*>(r) != nullptr; }, true,
        "GIS layer");
    check(
        std::make_shared<TRMapEffectLayer>(),
        [](auto* r) { return dynamic_cast<TRiOSEffectLayerRender*>(r) != nullptr; }, false,
        "effect layer");
    check(
        std::make_shared<TRMapLabelLayer>(),
        [](auto* r) { return dynamic_cast<TRiOSLabelLayerRender*>(r) != nullptr; }, false,
        "label layer");
    // Anything else draws through the item renderer without effect manager.
    check(
        std::make_shared<TRMapOverlay>(),
        [](auto* r) {
            // The first cast also succeeds for classes derived from the item renderer, so the
            // shape renderer is ruled out explicitly.
            return dynamic_cast<TRiOSMapItemRender*>(r) != nullptr &&
                   dynamic_cast<TRiOSShapeRender*>(r) == nullptr;
        },
        false, "other overlay");
    // The shared layer's renderer has the effect manager.
    auto shared = manager_->shareLayerForUserShapes();
    auto renderer = mapView().rendererForOverlay(shared.get());
    ASSERT_TRUE(dynamic_cast<TRiOSRenderSharedRender*>(renderer.get()));
    EXPECT_TRUE(dynamic_cast<TRiOSMapItemRender*>(renderer.get())->effectManager());
}

// Watches one hook per item at three moments: right after adding, after the queue turned and after
// the animations. Each kind of item is expected to report at its own moment, and at most once.
TEST_F(PlatformManagerTest, DidAddHooksFollowArrival) {
    struct Case {
        const char* what;
        std::shared_ptr<TRMapItem> item;
        // The three flags are cumulative: once a hook has run, the later flags are true as well.
        // Two falses followed by a true mean it ran with the animation.
        bool atOnce;         // the hook ran before the main queue turned
        bool afterDrain;     // the hook ran once the queue turned
        bool afterAnimation; // the hook ran once the views' animations ended
    };
    auto valid = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinateMake(20, 30), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    valid->setItemID(7);
    auto invalid = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinateMake(NAN, 30), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    invalid->setItemID(8);
    auto grouped = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinateMake(21, 30), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    grouped->setItemID(9);
    // Grouping decides the moment for a placemark. With it the hook runs as soon as the view
    // arrives; without it the hook waits until the view has grown to full size.
    grouped->setAutoGroupingEnable(true);
    valid->setAutoGroupingEnable(false);
    const std::vector<Case> cases = {
        {"a placemark arrives once its view has grown up", valid, false, false, true},
        {"a grouped placemark arrives with its view", grouped, false, true, true},
        {"a placemark with an invalid coordinate never arrives", invalid, false, false, false},
        {"a render-shared shape added alone is reported at once", line("stored", false, 20001),
         true, true, true},
        {"an ordinary overlay arrives with its renderer", line("unsaved"), false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int runs = 0;
        // The hook has to be in place before the item is added, because the render-shared line
        // reports from inside the call to add.
        manager_->setAddinggComepetionBlockForItemCompletion(
            c.item, [&runs](const std::shared_ptr<TRMapItem>&) { ++runs; });
        add(c.item);
        EXPECT_EQ(runs, c.atOnce ? 1 : 0);
        platform::RunLoop::drainMain();
        // Comparing with exactly 1 also catches a hook that runs a second time at a later stage.
        EXPECT_EQ(runs, c.afterDrain ? 1 : 0);
        // Two units on the test clock outlast the growing animation. The drain after it runs
        // whatever the end of the animation has queued.
        platform::UIClock::advanceBy(2);
        platform::RunLoop::drainMain();
        EXPECT_EQ(runs, c.afterAnimation ? 1 : 0);
        // The hook refers to runs, which ends with this turn of the loop, so it has to be taken
        // off the manager first.
        manager_->removeAddingComepetionBlockOfItem(c.item);
    }
    EXPECT_TRUE(mapView().containsAnnotation(valid));
    EXPECT_FALSE(mapView().containsAnnotation(invalid));
    // The render-shared shape joined the shared layer, not the overlay list.
    auto stored = cases[3].item;
    EXPECT_TRUE(manager_->shareLayerForUserShapes()->containsItem(stored));
    // No renderer of its own: the line is drawn as part of the shared layer.
    EXPECT_FALSE(mapView().rendererForOverlay(dynamic_cast<TRMapOverlay*>(stored.get())));
    auto withShared = manager_->allOverlaysOnMapIncludeRenderShared(true);
    // Shapes in the shared layer are listed after the map's own overlays. Only "stored" went
    // there, so the two lists differ by one.
    EXPECT_EQ(withShared.back(), stored);
    EXPECT_EQ(manager_->allOverlaysOnMapIncludeRenderShared(false).size() + 1, withShared.size());
}

// Follows one view from a placemark through the reuse queue to the next placemark of the same
// type, and checks that the first owner's dragging doesn't travel along.
TEST_F(PlatformManagerTest, ReusedViewsTakeTheTypeAsIdentifierAndLoseTheirDragging) {
    auto make = [](uint64_t id, TRAnnotationType type) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(1, 2),
                                                       TRCoordinateTypeReal, type);
        place->setItemID(id);
        return place;
    };
    auto first = make(1, TRAnnotationTypeUserPlacemark);
    add(first);
    auto view = mapView().viewForAnnotation(first);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->reuseIdentifier(), "30");
    // Set by hand so there is something to reset; the check on the last line would prove little on
    // a view that was not draggable before.
    view->setDraggable(true);
    manager_->removeItemFromMapViewAnimated(first, false);
    // A pin of another type gets a view of its own.
    auto pin = make(2, TRAnnotationTypeDropPin);
    add(pin);
    // The freed view waits under "30" while the pin asks for "3", so the pin can't be given it.
    EXPECT_NE(mapView().viewForAnnotation(pin), view);
    EXPECT_EQ(mapView().viewForAnnotation(pin)->reuseIdentifier(), "3");
    // A placemark of the same type takes the old view, no longer draggable.
    auto second = make(3, TRAnnotationTypeUserPlacemark);
    add(second);
    EXPECT_EQ(mapView().viewForAnnotation(second), view);
    EXPECT_EQ(view->annotation(), second);
    EXPECT_FALSE(view->isDraggable());
}

// Covers how a redraw request for an overlay becomes map rects, and when the overlay is put back
// with a new renderer instead.
TEST_F(PlatformManagerTest, RedrawsReachTheMapAcrossTheAntimeridian) {
    auto shape = line("shape");
    add(shape);
    platform::RunLoop::drainMain();
    // Clears the mark for a changed extent, so that the first update is a plain redraw. The last
    // part of the test sets the mark again on purpose.
    shape->setIsBoundingRegionChanged(false);
    // Reading the list also empties it, so the rects below come from the next update alone.
    mapView().takeRedrawnMapRects();
    const double world = TRMapWorldLength;
    // The rect runs 200 map points past the end of the world: 100 of its 300 lie before the edge,
    // and the other 200 continue at x = 0. It therefore reaches the map as two rects.
    manager_->updateViewOfOverlayInRect(shape, TRMapRectMake(world - 100, 50, 300, 10));
    auto rects = mapView().takeRedrawnMapRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].origin.x, world - 100);
    EXPECT_EQ(rects[1].origin.x, 0);
    EXPECT_EQ(rects[1].size.width, 200);
    // A null rect redraws nothing; a changed extent puts the overlay back
    // in its place with a new renderer.
    manager_->updateViewOfOverlayInRect(shape, TRMapRectNull);
    EXPECT_TRUE(mapView().takeRedrawnMapRects().empty());
    // Holding the old renderer keeps its address taken, so a new renderer can't look the same by
    // landing in the same memory.
    auto old = mapView().rendererForOverlay(shape.get());
    const auto before = stack();
    shape->setIsBoundingRegionChanged(true);
    manager_->updateViewOfOverlayInRect(shape, TRMapRectNull);
    // Being put back must not lift the overlay to the top of its level: the stack reads as it did
    // before.
    EXPECT_EQ(stack(), before);
    EXPECT_NE(mapView().rendererForOverlay(shape.get()), old);
    EXPECT_TRUE(mapView().rendererForOverlay(shape.get()));
}

// Holds the loading queue shut, asks for one tile and removes the map. After that neither the
// callback nor the server may hear of the request.
TEST_F(PlatformManagerTest, RemovingATiledMapCancelsItsPendingLoadsFirst) {
    // The server would answer any request with a proper picture, so an untouched request list
    // means that no load went out, not that one failed.
    tervio::test::LocalHTTPServer server([](const tervio::test::HTTPRequest&) {
        tervio::test::HTTPAnswer answer;
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.body = tiles_test::asString(tiles_test::pngTile(4));
        return answer;
    });
    auto online = std::make_shared<TRMapOnlineTiledMap>();
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setProjectionID(13857);
    online->setUrl(server.url("/{z}/{x}/{y}.png"));
    online->setItemID(4101); // a tile cache of its own, so loads are queued
    add(named(online, "online"));
    auto store = std::dynamic_pointer_cast<TRTiledMapOnlineDAO>(online->tileDAO());
    ASSERT_TRUE(store);
    // Atomic, so it counts correctly whichever thread the callback runs on.
    std::atomic<int> answered{0};
    {
        // The loads wait behind a closed gate while the map leaves.
        tiles_test::QueueGate gate(store->dispatchQueue(), TRTiledMapOnlineDAO::sharedQueueWidth);
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(
            online, 2, 1, 1, TRMapRectMake(0, 0, 10, 10),
            [&answered](const KSError&, const TRMapRect&) { ++answered; });
        // Shows that the load really is waiting; without this the zero after the removal would say
        // nothing.
        EXPECT_EQ(store->pendingPreparationCount(), 1u);
        manager_->removeItemFromMapViewAnimated(online, false);
        EXPECT_EQ(store->pendingPreparationCount(), 0u);
        const auto left = stack();
        EXPECT_EQ(std::count(left.begin(), left.end(), "online"), 0);
    }
    // The gate ends with the block, so anything still queued could now run. Waiting for the queue
    // to empty makes the zero counts below final rather than merely early.
    TRTiledMapOnlineDAO::sharedOnlineQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(answered.load(), 0);
    EXPECT_TRUE(server.requests().empty());
}

// One long sequence of selections on a single manager. The screen is told 3 when one item is
// selected, 4 for several and 5 when a selection ends, and a new selection over an old one gives
// the 5 first.
TEST_F(PlatformManagerTest, SelectionShowsCalloutAndEffectAndTellsTheScreen) {
    auto a = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(0.001, 0.001),
                                               TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    a->setItemID(11);
    auto b = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(0.002, 0.001),
                                               TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    b->setItemID(12);
    // The layer isn't added to the map. It serves to ask whether a layer counts as selected, which
    // goes by its id 70, the one member carries.
    auto layer = std::make_shared<TRMapGISLayer>();
    layer->setItemID(70);
    auto member =
        std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(0.003, 0.001),
                                          TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    member->setItemID(13);
    member->setGISLayerID(70);
    mapView().setCamera({TRLocationCoordinateMake(0, 0), 2000, 0});
    auto callout = manager_->calloutAnnotation();
    // Returns the codes since the last call and empties the record, so each check sees the effect
    // of the step just before it. Along the way it makes sure that every report names the callout.
    auto operations = [&] {
        std::vector<uint64_t> codes;
        for (auto& [code, item] : screen_.operations) {
            codes.push_back(code);
            EXPECT_EQ(item, callout);
        }
        screen_.operations.clear();
        return codes;
    };
    // On top means last in the level. With the selection gone the effect layer isn't there, and
    // this turns false.
    auto effectOnTop = [&] {
        auto level = mapView().overlaysInLevel(platform::MapOverlayLevel::AboveLabels);
        return !level.empty() && level.back() == manager_->effectLayer();
    };
    const TRLocationCoordinate here = TRLocationCoordinateMake(0.001, 0.001);

    // A point has no selection effect; a shape's effect goes on top.
    manager_->selectItemAtCoodinateWithMessageAnimated(a, here, std::nullopt, false);
    // Nothing was selected before, so there is no 5 in front.
    EXPECT_EQ(operations(), std::vector<uint64_t>{3});
    EXPECT_FALSE(effectOnTop());
    auto shape = line("selected", false, 14);
    add(shape);
    add(line("later"));
    manager_->selectItemAtCoodinateWithMessageAnimated(shape, here, std::nullopt, false);
    EXPECT_EQ(operations(), (std::vector<uint64_t>{5, 3}));
    EXPECT_TRUE(mapView().containsAnnotation(callout));
    EXPECT_TRUE(effectOnTop());
    EXPECT_TRUE(manager_->isSelectedItem(shape));
    EXPECT_TRUE(manager_->isSelectedItemOfID(14));
    // Id 0 is what items without an id share, so it can't identify a selected one.
    EXPECT_FALSE(manager_->isSelectedItemOfID(0)) << "id 0 is never selected";
    // The queue is turned so that the callout's arrival is dealt with before its view is examined.
    platform::RunLoop::drainMain();
    auto calloutView = mapView().viewForAnnotation(callout);
    ASSERT_TRUE(calloutView);
    // The callout's view is filed under its annotation type, 100, like the views of other
    // annotations.
    EXPECT_EQ(calloutView->reuseIdentifier(), "100");
    EXPECT_TRUE(dynamic_cast<TRiOSCalloutAnnotationView*>(calloutView.get()));
    EXPECT_EQ(mapView().selectedAnnotations().size(), 1u);

    // Several items: 4, after the previous selection ended (5).
    manager_->selectItemsAtCoodinateWithMessageAnimated(TRMapItemArray{a, b, shape}, here,
                                                        std::nullopt, false);
    EXPECT_EQ(operations(), (std::vector<uint64_t>{5, 4}));
    EXPECT_TRUE(effectOnTop());
    ASSERT_TRUE(manager_->allSelectedItems());
    EXPECT_EQ(manager_->allSelectedItems()->size(), 3u);
    // The effect layer is a top-layer overlay: an overlay added meanwhile
    // goes below it.
    add(line("after"));
    EXPECT_TRUE(effectOnTop()) << ::testing::PrintToString(stack());

    // A GIS layer counts as selected while one of its members is.
    manager_->selectItemAtCoodinateWithMessageAnimated(member, here, std::nullopt, false);
    EXPECT_EQ(operations(), (std::vector<uint64_t>{5, 3}));
    EXPECT_TRUE(manager_->isSelectedItem(layer));
    EXPECT_TRUE(manager_->isSelectedItemOfID(70));
    // The placemark a was part of the selection of three; choosing member replaced that selection
    // as a whole.
    EXPECT_FALSE(manager_->isSelectedItem(a));

    // Deselecting: 5, callout and effect gone and empty.
    manager_->deselectAnyItemAnimated(false);
    EXPECT_EQ(operations(), std::vector<uint64_t>{5});
    EXPECT_FALSE(mapView().containsAnnotation(callout));
    EXPECT_FALSE(effectOnTop());
    EXPECT_TRUE(callout->isEmpty());
    EXPECT_FALSE(manager_->allSelectedItems());
    EXPECT_FALSE(manager_->isSelectedItem(layer));
    // A second deselect has nothing to end, so no 5 is sent.
    manager_->deselectAnyItemAnimated(false);
    EXPECT_TRUE(operations().empty()) << "nothing was shown";

    // A message callout tells nothing; neither does an empty callout.
    manager_->selectItemAtCoodinateWithMessageAnimated(a, here, std::string("Saved"), false);
    EXPECT_TRUE(operations().empty());
    EXPECT_TRUE(callout->isMessageCallout());
    manager_->deselectAnyItemAnimated(false);
    // Called just to empty the record: what ending a message callout reports isn't part of this
    // check.
    operations();
    // With an empty list there is nothing to show and so nothing to tell the screen.
    manager_->selectItemsAtCoodinateWithMessageAnimated(TRMapItemArray{}, here, std::nullopt,
                                                        false);
    EXPECT_TRUE(operations().empty());
    // A nil item selects nothing.
    manager_->selectItemAtCoodinateWithMessageAnimated(nullptr, here, std::nullopt, false);
    EXPECT_TRUE(operations().empty());
}

// Adds one annotation of each listed type and checks the view the manager gives it: its class, its
// identifier, its dragging and its delegate.
TEST_F(PlatformManagerTest, AnnotationTypesGetTheirViews) {
    struct Case {
        // The identifier must be this number as text. The two flags say which special view class
        // is expected; with both false it must be neither of them.
        TRAnnotationType type;
        const char* identifier;
        bool position, callout;
    };
    const std::vector<Case> cases = {
        {1, "1", true, false},
        {100, "100", false, true},
        {30, "30", false, false},
        {3, "3", false, false},
    };
    uint64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        std::shared_ptr<TRMapAnnotation> annotation;
        if (c.type == 100)
            annotation = std::make_shared<TRMapCalloutAnnotation>(TRLocationCoordinateMake(1, 1),
                                                                  TRCoordinateTypeReal, 100);
        else if (c.type == 1)
            annotation = std::make_shared<TRMapCurrentPositionAnnotation>();
        else
            annotation = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(1, 1),
                                                           TRCoordinateTypeReal, c.type);
        // The position marker is built without a coordinate, unlike the others, so it gets one
        // here before it is added.
        if (c.type == 1)
            annotation->setRecordCoordinateRecordType(TRLocationCoordinateMake(1, 1),
                                                      TRCoordinateTypeReal);
        // Counts up before use, so the items carry the ids 101 to 104 and none is 0.
        annotation->setItemID(++id);
        add(annotation);
        auto view = mapView().viewForAnnotation(annotation);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->reuseIdentifier(), c.identifier);
        EXPECT_EQ(dynamic_cast<TRiOSCurrentPositionAnnotationView*>(view.get()) != nullptr,
                  c.position);
        EXPECT_EQ(dynamic_cast<TRiOSCalloutAnnotationView*>(view.get()) != nullptr, c.callout);
        auto own = std::dynamic_pointer_cast<TRiOSAnnotationView>(view);
        ASSERT_TRUE(own);
        EXPECT_FALSE(view->isDraggable()) << "the platform's own dragging stays off";
        // Among these types a drop pin can be dragged from the start. A user placemark becomes
        // draggable when the manager begins a drag on it.
        EXPECT_EQ(own->trDraggable(), c.type == TRAnnotationTypeDropPin);
        // The cast selects the delegate base of the manager, whose address can differ from that of
        // the manager object itself.
        EXPECT_EQ(own->delegate(), static_cast<TRiOSAnnotationViewDelegate*>(manager_.get()));
    }
}

// Whether a control point can be dragged depends on its operation, not on its type. Since the view
// is reused by type, dragging has to be decided anew for each point it serves.
TEST_F(PlatformManagerTest, ReusedControlPointViewsDropTheirDragging) {
    auto point = [](uint64_t id, int32_t operation) {
        auto p = std::make_shared<TRMapControlPoint>();
        p->setRecordCoordinateRecordType(TRLocationCoordinateMake(3, 3), TRCoordinateTypeReal);
        p->setItemID(id);
        p->setOperation(operation);
        return p;
    };
    auto movable = point(1, TRControlPointOperationMove);
    add(movable);
    auto view =
        std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(movable));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->reuseIdentifier(), "60");
    EXPECT_TRUE(view->trDraggable());
    manager_->removeItemFromMapViewAnimated(movable, false);
    auto fixed = point(2, 0);
    // Operation 0 doesn't include moving, so the view inherited from the movable point must come
    // out fixed.
    add(fixed);
    EXPECT_EQ(mapView().viewForAnnotation(fixed), view) << "reused";
    EXPECT_FALSE(view->trDraggable());
}

// Deleting an icon resets the placemarks that use it to icon id 0 and has their views show the
// default picture. Placemarks with another icon stay as they were.
TEST_F(PlatformManagerTest, DeletedIconsFallBackToTheDefaultOnShownPlacemarks) {
    auto make = [](uint64_t id, uint64_t icon) {
        auto p = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinateMake(2, 2), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        p->setItemID(id);
        p->setMapIconID(icon);
        return p;
    };
    auto withIcon = make(1, 77), other = make(2, 78);
    add(withIcon);
    add(other);
    platform::RunLoop::drainMain();
    auto view =
        std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(withIcon));
    ASSERT_TRUE(view);
    // The views are kept as a set, so the view is listed once. This is the list of views the icon
    // change goes through.
    EXPECT_EQ(mapView().workingAnnotationViews().count(view), 1u);
    manager_->deleteIconID(77);
    EXPECT_EQ(withIcon->mapIconID(), 0u);
    EXPECT_EQ(other->mapIconID(), 78u);
    EXPECT_TRUE(view->image()) << "the default icon is shown";
    // A view taken off the map is no longer walked.
    manager_->removeItemFromMapViewAnimated(other, false);
    manager_->deleteIconID(78);
    // The placemark was removed from the map before its icon was deleted, so it still carries 78.
    EXPECT_EQ(other->mapIconID(), 78u);
}

namespace {

// A main screen whose data source answers feature classes by id.
class IconTestScreen : public RecordingMapScreen {
public:
    // An id without an entry gives null, as class id 0 does for the layer named "none" below.
    std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t classID) override {
        auto it = classes.find(classID);
        return it == classes.end() ? nullptr : it->second;
    }
    std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>> classes;
};

} // namespace

// Extends the icon test to items the manager holds without a view and to GIS layers, whose feature
// class can name an icon in its style. A layer is to be redrawn only if its class uses the icon in
// question.
TEST_F(PlatformManagerTest, ChangedIconReachesHeldPlacemarksAndTheGISLayersThatDrawIt) {
    IconTestScreen screen;
    // The manager gets a plain pointer to a local object. It is set back to screen_ at the end of
    // the test, because the manager lives on into TearDown, after this screen is gone.
    manager_->setDataSource(&screen);
    auto styled = std::make_shared<TRUserFeatureClass>();
    // The style keeps the icon's id as an unsigned 64-bit value. Class 5 thus draws icon 77, while
    // class 6 has no icon in its style.
    styled->baseStyleValues()[TRFeatureStyleIDPlaceIcon] = platform::Value(uint64_t(77));
    screen.classes[5] = styled;
    screen.classes[6] = std::make_shared<TRUserFeatureClass>();

    auto placemark = [&](uint64_t id, uint64_t icon) {
        auto p = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinateMake(2, 2), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        p->setItemID(id);
        p->setMapIconID(icon);
        // Goes through addItemSelectedAnimated, not the fixture's add, so the manager holds the
        // item and can hide it without losing it.
        manager_->addItemSelectedAnimated(p, false, false);
        return p;
    };
    // The third has id 0, which marks it as never stored; the others have ids of their own. Three
    // of them share icon 77, so what sets them apart is how they are held.
    auto shown = placemark(1, 77), held = placemark(2, 77), unsaved = placemark(0, 77),
         otherIcon = placemark(3, 78);
    manager_->hideItem(held);
    manager_->hideItem(unsaved);
    platform::RunLoop::drainMain();
    ASSERT_FALSE(mapView().viewForAnnotation(held)) << "held without a view";

    // The class id also fixes the item id: class 5 gives item 105 and class 0 gives 100. The
    // region from (1, 1) to (5, 5) gives each layer an extent that a redraw can name.
    auto layer = [&](const std::string& name, uint64_t classID) {
        auto l = gisLayer(name, 1);
        l->setItemID(classID + 100);
        l->setAssociatedClassID(classID);
        l->setRecordBoundingRegionWithType(
            TRCoordinateRegion{TRLocationCoordinateMake(1, 1), TRLocationCoordinateMake(5, 5)},
            TRCoordinateTypeReal);
        manager_->addItemSelectedAnimated(l, false, false);
        return l;
    };
    auto drawsIcon = layer("drawsIcon", 5), plain = layer("plain", 6), unclassed = layer("none", 0);
    platform::RunLoop::drainMain();
    // Adding the layers may have asked for redraws of its own; emptying the list leaves those that
    // come from deleting the icon.
    mapView().takeRedrawnMapRects();

    manager_->deleteIconID(77);
    struct Expect {
        const char* what;
        std::shared_ptr<TRUserPlacemark> item;
        uint64_t icon;
    };
    for (const Expect& e : std::vector<Expect>{{"shown", shown, 0},
                                               {"held and stored", held, 0},
                                               {"held, never stored", unsaved, 77},
                                               {"another icon", otherIcon, 78}}) {
        SCOPED_TRACE(e.what);
        // Hiding doesn't shield a stored placemark, which falls back to 0. The one that was never
        // stored keeps 77.
        EXPECT_EQ(e.item->mapIconID(), e.icon);
    }
    const auto redrawn = mapView().takeRedrawnMapRects();
    // Three layers share the same extent, so it is the count of one that shows the other two were
    // passed over.
    ASSERT_EQ(redrawn.size(), 1u) << "only the layer whose style uses the icon";
    TRMapRect expected = drawsIcon->boundingMapRect();
    // The manager's rect is in normalised form, so the expected one is brought into the same form
    // before they are compared.
    TRMapRectNormalize(expected);
    EXPECT_EQ(redrawn.front(), expected);

    // The same id again (a refreshed icon) changes no stored placemark and
    // redraws no layer.
    otherIcon->setMapIconID(78);
    manager_->updateHotspotAndImageOfIconID(78);
    EXPECT_TRUE(mapView().takeRedrawnMapRects().empty());
    manager_->setDataSource(&screen_);
}

// Plays drag states into the manager as a view would report them, without touches. It checks that
// a move is reported as operation 2 only after a real change of place, and what the callout says
// afterwards.
TEST_F(PlatformManagerTest, DragReportsMoveItemsOnlyWhenDroppedAtANewPlace) {
    struct Case {
        const char* what;
        TRAnnotationType type;
        std::vector<TRAnnotationDragState> states;
        bool moved;                         // operation 2 sent
        // No value means a callout without a message. For a pin that wasn't moved, with neither a
        // move nor a message expected, the callout isn't checked at all.
        std::optional<std::string> message; // of the callout afterwards
    };
    // The state lists follow the two ways a drag can go. With a move it passes through 3 and 5,
    // released early it takes 4 instead, and both end in 6.
    const std::vector<Case> cases = {
        {"placemark: long press, move, release",
         30,
         {1, 2, 3, 5, 6},
         true,
         dragTipsText("Placemark_MSG_Drag_Tips_Continue")},
        {"placemark released before moving",
         30,
         {1, 2, 4, 6},
         false,
         dragTipsText("Placemark_MSG_Drag_Tips_Continue")},
        {"drop pin dropped at a new place", 3, {1, 2, 3, 5, 6}, true, std::nullopt},
        {"drop pin released before moving", 3, {1, 2, 4, 6}, false, std::nullopt},
    };
    uint64_t id = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(4, 4),
                                                      TRCoordinateTypeReal, c.type);
        item->setItemID(++id);
        // Gives the item a subtitle, so that the clearing on a moved drop pin can be seen.
        item->setSubtitle(std::string("near the bridge"));
        add(item);
        auto view =
            std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(item));
        ASSERT_TRUE(view);
        EXPECT_TRUE(manager_->canDragItem(item));
        manager_->beginDragItem(item);
        // A placemark becomes draggable through beginDragItem and is then remembered as the
        // dragged one. A pin is draggable anyway, so nothing more is asked of it here.
        if (c.type == TRAnnotationTypeUserPlacemark) {
            EXPECT_TRUE(view->trDraggable());
            EXPECT_EQ(manager_->draggingUserPlacemark(), item);
        }
        // Dropping earlier reports means that a code 2 found later must come from the states
        // played in below.
        screen_.operations.clear();
        TRAnnotationDragState from = 0;
        for (auto to : c.states) {
            // Each call gets the previous state as well, starting from 0, so the manager sees an
            // unbroken chain: 0 to 1, 1 to 2 and so on.
            manager_->annotationViewDidChangeDragingStatusFromStateToState(*view, from, to);
            if (to == TRAnnotationDragStateLifting)
                EXPECT_FALSE(manager_->calloutAnnotation()->isShowOnMap()) << "deselected";
            from = to;
        }
        bool moved = false;
        // Selecting and deselecting add codes of their own, so the list is searched for 2 instead
        // of being compared as a whole.
        for (auto& [code, target] : screen_.operations)
            if (code == 2) {
                moved = true;
                EXPECT_EQ(target, item);
            }
        EXPECT_EQ(moved, c.moved);
        if (c.moved || c.message) {
            EXPECT_TRUE(manager_->calloutAnnotation()->isShowOnMap());
            EXPECT_EQ(manager_->calloutAnnotation()->message(), c.message);
        }
        if (c.type == TRAnnotationTypeDropPin && c.moved)
            EXPECT_FALSE(item->subtitle()) << "cleared while moving";
        manager_->endDrag();
        // Ending the drag undoes what beginDragItem did for a placemark, while a pin keeps the
        // dragging its type gives it.
        EXPECT_EQ(view->trDraggable(), c.type == TRAnnotationTypeDropPin)
            << "pins stay draggable; placemarks only while dragged";
        EXPECT_FALSE(manager_->draggingUserPlacemark());
        manager_->deselectAnyItemAnimated(false);
    }
    // A line is an overlay without an annotation view, so there is nothing to drag.
    EXPECT_FALSE(manager_->canDragItem(line("shape")));
}

// Runs the drag from finger to coordinate: the touch lifts the icon, the map view carries it, and
// the drop is turned back into a place on the ground.
TEST_F(PlatformManagerTest, LongPressDragsOnTheManagersOwnMap) {
    // The map view itself carries the drag item: a placemark made draggable
    // by the manager is lifted, moved and dropped by real touches.
    auto window = platform::Window::makeWindow(platform::Size{320, 480}, 1);
    // The map has to sit in a window for the driver's touches to reach it. With the frame set to
    // the window's size below, window points and map points on screen are the same.
    window->addSubview(manager_->platformMapView());
    platform::TestDriver driver(window);
    mapView().setFrame(platform::Rect{0, 0, 320, 480});
    mapView().setCamera({TRLocationCoordinateMake(4, 4), 20000, 0});

    // The three ways to let go: after moving, after moving with a snap point showing, and while
    // the icon is lifted but not yet moved.
    enum class Release { Moved, OnSnapPoint, BeforeMoving };
    struct Case {
        const char* what;
        TRAnnotationType type;
        Release release;
        std::vector<int> states;
    };
    const std::vector<Case> cases = {
        {"placemark dropped below the finger", 30, Release::Moved, {1, 2, 3, 5, 6}},
        {"placemark dropped on the snap point", 30, Release::OnSnapPoint, {1, 2, 3, 5, 6}},
        {"placemark released before moving", 30, Release::BeforeMoving, {1, 2, 4, 6}},
        {"drop pin dropped below the finger", 3, Release::Moved, {1, 2, 3, 5, 6}},
    };
    uint64_t id = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(4, 4),
                                                      TRCoordinateTypeReal, c.type);
        item->setItemID(++id);
        add(item);
        // Lets the view arrive and finish its animation, so the frame measured next is the final
        // one.
        driver.settle();
        auto view =
            std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(item));
        ASSERT_TRUE(view);
        manager_->beginDragItem(item);
        ASSERT_TRUE(view->trDraggable());
        std::vector<int> states;
        screen_.operations.clear();

        // Touch the icon's middle; the start point is the view's centre.
        const platform::Rect f = view->convertRectToView(view->bounds(), window.get());
        const platform::Point t0{f.x + f.width / 2, f.y + f.height / 2};
        const platform::Point start =
            view->superview()->convertPointToView(view->center(), &mapView());
        const TRLocationCoordinate before = item->recordCoordinate2D().latlng;
        const uint64_t finger = driver.touchDown(t0);
        // Holding still for 0.7 on the test clock is enough for the long press to be recognised
        // and the lift to finish.
        driver.advance(0.7);
        states.push_back(view->trDragState());
        ASSERT_TRUE(mapView().dragImageView()) << "lifted onto the map view";
        // Keeps the last position of the finger, from which the expected drop point is worked out.
        platform::Point t = t0;
        if (c.release != Release::BeforeMoving) {
            // The first move takes the drag into its moving state, and the second sets the
            // position that counts.
            driver.touchMove(finger, {t0.x + 20, t0.y + 30});
            driver.advance(0.2);
            states.push_back(view->trDragState());
            t = {t0.x + 35, t0.y + 60};
            driver.touchMove(finger, t);
            driver.advance(0.2);
        }
        const platform::Point snap{100, 150};
        // Shown while the finger is still down, so at the release the snap point decides the place
        // and not the finger.
        if (c.release == Release::OnSnapPoint)
            mapView().showSnapPointAt(snap);
        driver.touchUp(finger);
        driver.advance(1);
        EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);
        EXPECT_FALSE(mapView().dragImageView()) << "cleared";
        EXPECT_EQ(mapView().currentSnapPoint(), (platform::Point{0, 0})) << "cleared";

        const TRLocationCoordinate now = item->recordCoordinate2D().latlng;
        bool moved = false;
        for (auto& [code, target] : screen_.operations)
            moved = moved || (code == 2 && target == item);
        // Compares all parts of the coordinate exactly: an early release must not even convert the
        // place to the screen and back.
        if (c.release == Release::BeforeMoving) {
            EXPECT_EQ(states, (std::vector<int>{2}));
            EXPECT_EQ(now, before) << "coordinate unchanged";
            EXPECT_FALSE(moved);
        } else {
            EXPECT_EQ(states, (std::vector<int>{2, 3}));
            // The target keeps the icon's sideways distance from the finger and floats 50 points
            // above it. As the finger went 35 right and 60 down, the drop lies 35 right of start.x
            // and 60 - 50 = 10 below t0.y.
            const platform::Point drop = c.release == Release::OnSnapPoint
                                             ? snap
                                             : platform::Point{t.x + (start.x - t0.x), t.y - 50};
            const TRLocationCoordinate at =
                mapView().convertPointToCoordinateFromView(drop, &mapView());
            EXPECT_NEAR(now.latitude, at.latitude, 1e-9);
            EXPECT_NEAR(now.longitude, at.longitude, 1e-9);
            EXPECT_TRUE(moved) << "reported as moved";
        }
        manager_->endDrag();
        manager_->deselectAnyItemAnimated(false);
        // Every case uses the same coordinate, so the item has to go before the next one comes, or
        // the touch could land on the old view.
        manager_->removeItemFromMapViewAnimated(item, false);
        driver.settle();
    }
}

// Interrupts a drag in two ways: by a second start while it is moving, and by taking the dragging
// away once the icon is lifted.
TEST_F(PlatformManagerTest, LongPressDragReportsTheWholeCycleAndItsInterruptions) {
    auto window = platform::Window::makeWindow(platform::Size{320, 480}, 1);
    window->addSubview(manager_->platformMapView());
    platform::TestDriver driver(window);
    mapView().setFrame(platform::Rect{0, 0, 320, 480});
    mapView().setCamera({TRLocationCoordinateMake(4, 4), 20000, 0});
    auto item =
        std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(4, 4), TRCoordinateTypeReal, 30);
    item->setItemID(800);
    add(item);
    driver.settle();
    auto view = std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(item));
    ASSERT_TRUE(view);
    const platform::Rect f = view->convertRectToView(view->bounds(), window.get());
    const platform::Point t0{f.x + f.width / 2, f.y + f.height / 2};

    // A long press beginning while a drag is moving (state 3) is ignored.
    manager_->beginDragItem(item);
    uint64_t finger = driver.touchDown(t0);
    driver.advance(0.7);
    driver.touchMove(finger, {t0.x + 10, t0.y + 10});
    driver.advance(0.2);
    ASSERT_EQ(view->trDragState(), TRAnnotationDragStateMoving);
    auto image = mapView().dragImageView();
    // Sets the recogniser's state directly, since a single finger can't begin the same long press
    // twice.
    view->trDragGesture()->setState(platform::GestureRecognizerState::Began);
    EXPECT_EQ(view->trDragState(), TRAnnotationDragStateMoving);
    // The same image view is still there, so the running drag was neither restarted nor replaced.
    EXPECT_EQ(mapView().dragImageView(), image) << "no new drag item";
    driver.touchUp(finger);
    driver.advance(1);
    EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);

    // Made undraggable once lifted (state 2): straight to 6, the drag item
    // gone, and the finger's release changes nothing any more.
    const TRLocationCoordinate before = item->recordCoordinate2D().latlng;
    // The placemark now stands where it was dropped.
    const platform::Rect g = view->convertRectToView(view->bounds(), window.get());
    const platform::Point t1{g.x + g.width / 2, g.y + g.height / 2};
    // The first finger moved 10 points to the right, and the icon's middle moved with it.
    EXPECT_NEAR(t1.x, t0.x + 10, 1e-6);
    // No new beginDragItem is needed: the drag mode of the placemark outlasts the first drop, so a
    // second long press lifts it again.
    finger = driver.touchDown(t1);
    driver.advance(0.7);
    ASSERT_EQ(view->trDragState(), TRAnnotationDragStateLifted);
    // The first drop reported a move; clearing it keeps that report out of the final check.
    screen_.operations.clear();
    // Called with the finger still down. It drops the lifted item at once and takes the view
    // straight to its end state.
    manager_->endDrag();
    EXPECT_FALSE(view->trDraggable());
    EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);
    EXPECT_FALSE(mapView().dragImageView());
    // The finger goes on moving and then lifts, as it would for a user, and the view must no
    // longer react to it.
    driver.touchMove(finger, {t1.x + 30, t1.y + 30});
    driver.touchUp(finger);
    driver.advance(1);
    EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);
    EXPECT_EQ(item->recordCoordinate2D().latlng, before);
    for (auto& [code, target] : screen_.operations)
        EXPECT_NE(code, 2u) << "nothing moved";
}

// Tests the map view's drag item and snap marker by direct calls, with numbers small enough to
// follow by hand.
TEST_F(PlatformManagerTest, DragItemOfTheMapView) {
    // The image's bottom edge floats the lift height above the target point,
    // which stays 50 points above the finger and keeps the start's x offset.
    auto image = std::make_shared<KSImage>(20, 40);
    // The icon starts at (100, 100) and the finger at (90, 120), so the target will stay 10 points
    // to the right of the finger. The anchor at 0.75 of the 40 point height lies 10 points above
    // the image's bottom edge.
    mapView().startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        {100, 100}, image, {0.5, 0.75}, 1.0000001, 0, {90, 120});
    ASSERT_TRUE(mapView().dragImageView());
    EXPECT_TRUE(platform::affineTransformIsIdentity(mapView().dragImageView()->transform()))
        << "a scale within float precision of 1 is none";
    // Across, 200 + (100 - 90) = 210; down, 200 - 50 = 150. The vertical distance at the start, 20
    // points, plays no part.
    EXPECT_EQ(mapView().targetPointForDragItemMoveTouchTo({200, 200}), (platform::Point{210, 150}));
    mapView().moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint({200, 200}, 20, true);
    // The target is at y = 150 and the lift is 20, so the bottom edge floats at 130. The view's
    // centre is its anchor point, another 10 higher, at 120.
    EXPECT_EQ(mapView().dragImageView()->center(), (platform::Point{210, 200 - 50 - 20 - 10}));
    // The target mark takes no part in the lift and shows the place where the item would land.
    EXPECT_EQ(mapView().dragTargetView()->center(), (platform::Point{210, 150}));
    mapView().moveDragItemToStartPoint();
    EXPECT_EQ(mapView().dragImageView()->center(), (platform::Point{100, 100}));
    // A placemark arriving during the drag goes below the drag item.
    auto arriving = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinateMake(1, 1), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    arriving->setItemID(60);
    add(arriving);
    ASSERT_TRUE(mapView().viewForAnnotation(arriving));
    // Later subviews are drawn over earlier ones, so a smaller index means lying beneath.
    const auto& order = mapView().subviews();
    auto at = [&](const std::shared_ptr<platform::View>& v) {
        return std::find(order.begin(), order.end(), v) - order.begin();
    };
    const auto arrived = at(mapView().viewForAnnotation(arriving));
    EXPECT_LT(arrived, at(mapView().dragImageView()));
    EXPECT_LT(arrived, at(mapView().dragTargetView()));

    struct Start {
        double scale, rotate;
        bool transformed;
    };
    // Scale and rotation are each tried alone, because either is enough to need a transform. Their
    // sums 1, 2 and 1.5 tell the cases apart in the trace.
    for (const Start& s : std::vector<Start>{{1, 0, false}, {2, 0, true}, {1, 0.5, true}}) {
        SCOPED_TRACE(s.scale + s.rotate);
        mapView().startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
            {100, 100}, image, {0.5, 0.5}, s.scale, s.rotate, {100, 100});
        EXPECT_EQ(!platform::affineTransformIsIdentity(mapView().dragImageView()->transform()),
                  s.transformed);
    }
    // Clearing takes away both the image and the target mark.
    mapView().clearDragItem();
    EXPECT_FALSE(mapView().dragImageView());
    EXPECT_FALSE(mapView().dragTargetView());

    // The snap point: hidden reads (0, 0) though the marker keeps its place.
    mapView().showSnapPointAt({30, 40});
    EXPECT_EQ(mapView().currentSnapPoint(), (platform::Point{30, 40}));
    mapView().hideSnapPoint();
    // The point (0, 0) stands for no snap point, so a hidden marker can't attract a drop.
    EXPECT_EQ(mapView().currentSnapPoint(), (platform::Point{0, 0}));
    mapView().showSnapPointAt({50, 60});
    // Clearing reads the same as hiding, even with a marker that was showing a moment ago.
    mapView().clearSnapPoint();
    EXPECT_EQ(mapView().currentSnapPoint(), (platform::Point{0, 0}));
}

// An annotation's frame is that of its view, and an overlay's is a box worked out from its extent.
// Both are given in the coordinates of the view passed in.
TEST_F(PlatformManagerTest, FrameOfAnItemIsItsViewOrItsRectOnTheMap) {
    // The centre is the midpoint of the line's ends (10, 10) and (11, 12), so the whole shape lies
    // around the middle of the map.
    mapView().setCamera({TRLocationCoordinateMake(10.5, 11), 200000, 0});
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinateMake(10.5, 11), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    placemark->setItemID(31);
    add(placemark);
    auto shape = line("shape", false, 32);
    add(shape);
    platform::RunLoop::drainMain();
    auto view = mapView().viewForAnnotation(placemark);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->superview(), &mapView());

    // Compares two different rect types field by field, with a margin for the rounding in the
    // conversions.
    auto near = [](KSGRect a, platform::Rect b) {
        return std::fabs(a.origin.x - b.x) < 1e-6 && std::fabs(a.origin.y - b.y) < 1e-6 &&
               std::fabs(a.size.width - b.width) < 1e-6 &&
               std::fabs(a.size.height - b.height) < 1e-6;
    };
    // The view as placed, icon transform included.
    const KSGRect ofView = manager_->frameOfItemInView(placemark, &mapView());
    EXPECT_TRUE(near(ofView, view->frame()))
        << ofView.origin.x << "," << ofView.origin.y << " " << ofView.size.width;
    EXPECT_GT(ofView.size.width, 0);

    // A shape: the box around its ends' points, turned map or not.
    for (double heading : {0.0, 90.0}) {
        SCOPED_TRACE(heading);
        mapView().setCamera({TRLocationCoordinateMake(10.5, 11), 200000, heading});
        const auto a =
            mapView().convertCoordinateToPointToView(TRLocationCoordinateMake(10, 10), &mapView());
        const auto b =
            mapView().convertCoordinateToPointToView(TRLocationCoordinateMake(11, 12), &mapView());
        // On a turned map the two ends can change sides, so the corner is the smaller of each pair
        // and the size is the plain distance.
        const platform::Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x),
                                 std::fabs(a.y - b.y)};
        EXPECT_TRUE(near(manager_->frameOfItemInView(shape, &mapView()), box));
        // The container's headless record answers the same: the map fills it.
        EXPECT_TRUE(near(manager_->frameOfItemInView(
                             shape, static_cast<const TRMapHeadlessView*>(
                                        manager_->TRMapViewManager::mapContainerView().get())),
                         box));
    }
    // Without an item the answer is an empty frame, not a failure.
    const KSGRect none = manager_->frameOfItemInView(nullptr, &mapView());
    EXPECT_EQ(none.size.width, 0);
}

namespace {

// A followed line that reports a fixed direction of travel.
class HeadingTestLine : public TRMapPolyline {
public:
    using TRMapPolyline::TRMapPolyline;
    // Replaces the direction the line would work out from its points with the number the test has
    // put in heading.
    double headingForCurrentFollowingPoint() const override { return heading; }
    // Always on the way.
    int64_t updateFollowingWithLocation(const TRLocationFix*) override { return 1; }
    // In radians, clockwise from north. The test changes it between updates while the manager is
    // following the line.
    double heading = 0;
};

} // namespace

// Feeds the manager one position with varying modes and directions of travel, and reads the turn
// from both the camera and the manager's own angle.
TEST_F(PlatformManagerTest, FollowingTurnsTheMapTowardsTheFollowedItemsDirection) {
    std::vector<TRLocationCoordinate> points{TRLocationCoordinateMake(10, 10),
                                             TRLocationCoordinateMake(11, 12)};
    auto followed = std::make_shared<HeadingTestLine>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    followed->setItemID(55);
    manager_->setUserLocatingMode(2);
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(10.1, 10.2);
    fix.horizontalAccuracy = 10;
    // A position is taken in first, and following starts after that, so the manager already knows
    // where the user is.
    ASSERT_TRUE(manager_->updateUserLocation(fix));
    manager_->setCurrentFollowingItem(followed);
    ASSERT_EQ(manager_->currentFollowingItem(), followed);

    struct Case {
        const char* what;
        int32_t mode;
        double heading;       // of travel, radians clockwise
        double cameraHeading; // degrees afterwards
    };
    // The cases run on one map, so an expected 270 may be left over from the case before. A
    // heading of -90 degrees becomes -90 + 360 = 270. A heading of 0 counts as no direction, and
    // leaving out 0x20 ignores the direction altogether.
    const std::vector<Case> cases = {
        {"east: the map turns a quarter", 2 | 4 | 8 | 0x20, M_PI / 2, 90},
        {"a negative heading wraps", 2 | 4 | 8 | 0x20, -M_PI / 2, 270},
        {"no direction keeps the rotation", 2 | 4 | 8 | 0x20, 0, 270},
        {"without the turning bit the map keeps its rotation", 2 | 4 | 8, M_PI, 270},
        {"south", 2 | 4 | 8 | 0x20, M_PI, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager_->setUserLocatingMode(c.mode);
        // The manager asks the line for its direction during the update, so the new value has to
        // be set before that call.
        followed->heading = c.heading;
        manager_->updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(
            TRLocationCoordinateMake(10.2, 10.4), false);
        EXPECT_NEAR(mapView().camera().heading, c.cameraHeading, 1e-9);
        // The manager's angle runs the opposite way to the camera's heading, in radians: 90
        // degrees gives 3/2 pi, 270 gives half of pi and 180 gives pi. The remainder keeps a full
        // turn at 0.
        EXPECT_NEAR(manager_->mapRotateAngle(),
                    std::fmod(2 * M_PI - c.cameraHeading * M_PI / 180, 2 * M_PI), 1e-9);
        // The map is centred on the position in every case, also in those where it doesn't turn.
        EXPECT_NEAR(mapView().centerCoordinate().latitude, 10.2, 1e-9);
    }
}

// Takes the marker through a first position, headings, a move and an invalid coordinate, and
// checks that the view and the camera go along with it.
TEST_F(PlatformManagerTest, ThePositionMarkerFollowsLocationAndHeading) {
    mapView().setCamera({TRLocationCoordinateMake(0, 0), 3000, 0});
    manager_->setUserLocatingMode(2 | 4 | 8);
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(10, 20);
    fix.horizontalAccuracy = 10;
    fix.verticalAccuracy = 10;
    EXPECT_TRUE(manager_->updateUserLocation(fix));
    // The marker is there once the first position has been accepted, and the drain after it gives
    // it its view.
    auto marker = manager_->currentUserPositionAnnotation();
    ASSERT_TRUE(marker);
    platform::RunLoop::drainMain();
    auto view = mapView().viewForAnnotation(marker);
    ASSERT_TRUE(dynamic_cast<TRiOSCurrentPositionAnnotationView*>(view.get()));
    EXPECT_EQ(view->reuseIdentifier(), "1");

    // Says whether updateHeadingAngle reports the heading as used under the given mode.
    struct Heading {
        int32_t mode;
        double degrees;
        bool answered;
    };
    // The second mode lacks the bit 4. Its 60 degrees are turned down, and the marker goes on
    // showing the 30 from before.
    for (const auto& h : std::vector<Heading>{{2 | 4 | 8, 30, true}, {2 | 8, 60, false}}) {
        SCOPED_TRACE(h.mode);
        manager_->setUserLocatingMode(h.mode);
        EXPECT_EQ(manager_->updateHeadingAngle(h.degrees), h.answered);
    }
    // The marker stores radians, while the heading was given in degrees.
    EXPECT_NEAR(marker->headingLightAngle(), 30 * M_PI / 180, 1e-12) << "the last one shown";

    // The marker moves, and the map follows it.
    const TRLocationCoordinate next = TRLocationCoordinateMake(10.01, 20.02);
    manager_->updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(next, false);
    EXPECT_NEAR(marker->recordCoordinate().latlng.latitude, 10.01, 1e-12);
    EXPECT_NEAR(mapView().centerCoordinate().longitude, 20.02, 1e-9);
    auto p = mapView().convertCoordinateToPointToView(marker->coordinate(), &mapView());
    // The map and the marker have both moved, so the view is compared with the marker's point
    // under the new camera.
    EXPECT_NEAR(view->center().x, p.x, 1e-6);
    // An invalid coordinate moves nothing.
    manager_->updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(
        TRLocationCoordinateInvalid, false);
    EXPECT_NEAR(marker->recordCoordinate().latlng.latitude, 10.01, 1e-12);
}

// The manager's counterpart to the map view's picture test: tiles and placemarks go in through the
// manager, and the result is written out as an image.
TEST_F(PlatformManagerTest, PlacemarksOverOfflineTilesPicture) {
    // One zoom-5 tile of an MBTiles file, all (200, 100, 50).
    const std::string path = tiles_test::home("manager.mbtiles");
    // MBTiles numbers rows from the south, so row 10 from the north is stored as 31 - 10 = 21 at
    // zoom 5.
    tiles_test::withSqlite(
        path, "db.execute('CREATE TABLE tiles (zoom_level integer, tile_column integer, "
              "tile_row integer, tile_data blob)')\n"
              "db.execute('CREATE TABLE metadata (name text, value text)')\n"
              "db.execute('INSERT INTO tiles VALUES (5, 10, 21, ?)', (binascii.unhexlify('" +
                  tiles_test::hex(tiles_test::pngTile(256)) + "'),))\n");
    auto tiled = TRMapOfflineTiledMap::initWithSqliteFilePath(path);
    ASSERT_TRUE(tiled);
    const TRMapRect tileRect = platform::TileDriver::mapRectForTile({10, 10, 5});
    const TRLocationCoordinate centre = TRCoordinateForMapPoint(
        TRMapPointMake(TRMapRectGetMidX(tileRect), TRMapRectGetMidY(tileRect)));
    // The fixture's 320 by 480 frame is replaced, because 256 points at scale 2^-15 match the
    // single tile the file holds.
    mapView().setFrame(platform::Rect{0, 0, 256, 256});
    mapView().setCamera(
        {centre, mapView().altitudeForZoomScale(std::pow(2.0, 5 - 20), centre.latitude), 0});
    add(tiled);
    uint64_t id = 900;
    for (auto spot :
         {platform::Point{128, 128}, platform::Point{60, 70}, platform::Point{190, 200}}) {
        // The spots are chosen on the screen and turned into coordinates, so the camera has to be
        // set before this loop.
        const auto at = mapView().convertPointToCoordinateFromView(spot, &mapView());
        auto p = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                   TRAnnotationTypeUserPlacemark);
        p->setItemID(++id);
        add(p);
    }
    platform::RunLoop::drainMain();
    // Moves the clock on until the placemarks have grown to full size; the picture would otherwise
    // catch them on the way.
    platform::UIClock::advanceBy(2);
    platform::RunLoop::drainMain();
    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    std::filesystem::create_directories(folder);
    KSError error;
    // What is asserted is that the file could be written. The picture, taken at scale 2, is there
    // to be looked at.
    ASSERT_TRUE(mapView().writeSnapshotPNGToPath(
        (folder / "platform_map_manager_placemarks.png").string(), 2, &error))
        << error.description();
}

// Calls the manager from another thread and shows that its work waits for the main queue and then
// runs in the order of the calls.
TEST_F(PlatformManagerTest, HooksCalledOffTheMainThreadQueueTheirWorkInOrder) {
    const auto before = stack();
    auto a = line("a"), b = line("b"), c = line("c");
    // Joining right away makes sure that all three calls have been made before the stack is read.
    // The queue isn't turned until after that.
    std::thread([&] {
        manager_->addItemToMapViewSelectedAnimated(a, false, false);
        manager_->addOverlaysToMapViewSelectedAnimated(TRMapItemArray{b, c}, false, false);
        // This one depends on the order: if the removal ran before the addition, a would be left
        // on the map.
        manager_->removeItemFromMapViewAnimated(a, false);
    }).join();
    EXPECT_EQ(stack(), before) << "nothing changes off the main thread";
    platform::RunLoop::drainMain();
    // Below the label layer, on top.
    ASSERT_EQ(before.back(), "label");
    auto after = before;
    // Only b and c remain, in the order of the array, inserted just before the last entry.
    after.insert(after.end() - 1, {"b", "c"});
    EXPECT_EQ(stack(), after);
}

} // namespace
