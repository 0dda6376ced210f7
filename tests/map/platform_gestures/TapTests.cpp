/*
 * Sends taps and long presses to a map holding placemarks, lines, route steps and control points,
 * and checks what gets selected, picked, measured or added and what the screen is told. Items are
 * placed by screen point, turned into coordinates through the current camera, and taps are then
 * aimed at the middle of the view the map really shows. Many tests run a table of cases: some
 * rebuild the whole fixture between cases, others keep one map and clear the recorded reports
 * instead. The map mode and the picking, dragging or fast-adding state set beforehand decide what
 * the same touch does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform_gestures/MapGestureFixture.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "ui/GestureRecognizers.h"

namespace {

using map_gesture_test::MapGestureTest;

class TapTest : public MapGestureTest {
protected:
    std::shared_ptr<TRUserPlacemark> placemarkAt(platform::Point p, uint64_t itemID,
                                                 TRAnnotationType type = 30) {
        // The coordinate lies under p, but the annotation's view need not be centred there, so
        // tests aim at the middle of viewOf(item) rather than at p.
        auto item = std::make_shared<TRUserPlacemark>(coordinateAt(p), TRCoordinateTypeReal, type);
        item->setItemID(itemID);
        add(item);
        return item;
    }
    std::shared_ptr<TRCoordinateList> listThrough(platform::Point a, platform::Point b,
                                                  bool closed = false) {
        std::vector<TRLocationCoordinate> points{coordinateAt(a), coordinateAt(b)};
        // The extra corner makes a triangle of the two points: {0, 0} and {10, 20} become {0, 0},
        // {10, 0}, {10, 20}. It has to go in before points.size() is read below.
        if (closed)
            points.insert(points.begin() + 1, coordinateAt({b.x, a.y}));
        return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal,
            closed ? TRCoordinateListGeometryPolygon : TRCoordinateListGeometryLine, points.size());
    }
    // A stored line across the point, from the upper left to the lower right.
    std::shared_ptr<TRUserPolyline> storedLineAcross(platform::Point p, uint64_t itemID) {
        // For {160, 240} the line runs from {80, 160} to {240, 320}. Its x and y change by equal
        // amounts, which the picking test relies on when it compares the two offsets.
        auto line = std::make_shared<TRUserPolyline>(
            listThrough({p.x - 80, p.y - 80}, {p.x + 80, p.y + 80}));
        line->setItemID(itemID);
        add(line);
        return line;
    }
    // The annotations on the map but the callout.
    size_t pins() {
        size_t n = 0;
        for (const auto& a : mapView().annotations())
            n += a != std::static_pointer_cast<TRMapAnnotation>(manager_->calloutAnnotation());
        return n;
    }
    std::shared_ptr<platform::MapAnnotationView> viewOf(const std::shared_ptr<TRMapItem>& item) {
        return mapView().viewForAnnotation(std::dynamic_pointer_cast<TRMapAnnotation>(item));
    }
};

// Each scene puts items on the map and answers where to tap; the table says
// what the tap selects and what the screen hears.
TEST_F(TapTest, ATapSelectsWhatItHitsInItsOrder) {
    const platform::Point here{160, 240};
    struct Scene {
        const char* what;
        // Puts the items on the map; answers the tap point and the items
        // expected selected, in order.
        std::function<std::pair<platform::Point, TRMapItemArray>()> build;
        std::vector<bool> emptyTaps; // reports heard
    };
    // The scenes are functions and not ready-made items, because each must build on the manager
    // and camera of its own SetUp.
    const std::vector<Scene> scenes = {
        {"a placemark lying on a stored polyline: both, the placemark first",
         [&] {
             // The line is laid through the middle of the placemark's view, not through its
             // coordinate, so that one tap meets both.
             auto placemark = placemarkAt(here, 11001);
             const platform::Point middle = middleOf(*viewOf(placemark));
             auto line = storedLineAcross(middle, 11002);
             return std::make_pair(middle, TRMapItemArray{placemark, line});
         },
         {false}},
        {"a route step on its route: the step",
         [&] {
             auto route = std::make_shared<TRUserDirectionRoute>();
             auto step = std::make_shared<TRMapDirectionStepAnnotation>(coordinateAt(here),
                                                                        TRCoordinateTypeReal, 0);
             // The step goes on the map before its route, because the route's line is drawn
             // through the middle of the step's view, which has to exist to be measured.
             add(step);
             const platform::Point middle = middleOf(*viewOf(step));
             route->setCoordinateList(
                 listThrough({middle.x - 80, middle.y - 80}, {middle.x + 80, middle.y + 80}));
             // This ties the step to the route. The tap then selects the step alone, unlike the
             // placemark above, which shares the tap with an unrelated line.
             step->setSuperitem(route);
             add(route);
             return std::make_pair(middle, TRMapItemArray{step});
         },
         {false}},
        {"a control point on its target: the control point",
         [&] {
             auto target = std::make_shared<TRMapPolyline>(
                 listThrough({here.x - 80, here.y - 80}, {here.x + 80, here.y + 80}));
             add(target);
             auto point = TRMapControlPoint::
                 initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
                     coordinateAt(here), TRCoordinateTypeReal, false, std::string("Vertex 1"),
                     target);
             add(point);
             return std::make_pair(middleOf(*viewOf(point)), TRMapItemArray{point});
         },
         {false}},
        {"a stored line on a map turned by 45 degrees: the line",
         [&] {
             // The turn comes before the line is built, so its ends are converted through the
             // turned camera and it still follows the screen's diagonal. The tap at {210, 290}
             // therefore lies on the line from {80, 160} to {240, 320}.
             manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
                 0.7853981633974483, {here.x, here.y}, false, false);
             // Across the screen's diagonal after the turn.
             auto line = storedLineAcross(here, 11005);
             return std::make_pair(platform::Point{here.x + 50, here.y + 50}, TRMapItemArray{line});
         },
         {false}},
        {"empty map: nothing, reported as empty space",
         [&] { return std::make_pair(here, TRMapItemArray{}); },
         {true}},
        {"a placemark beside a line that passes 40 points away: the placemark only",
         [&] {
             auto placemark = placemarkAt(here, 11003);
             const platform::Point middle = middleOf(*viewOf(placemark));
             // The nearest point of this line is its own middle, 60 points right of the tap and 60
             // above it, about 85 points away in a straight line.
             storedLineAcross({middle.x + 60, middle.y - 60}, 11004);
             return std::make_pair(middle, TRMapItemArray{placemark});
         },
         {false}},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.what);
        auto [at, expected] = scene.build();
        tapAt(at);
        // The arrays are compared element by element, so the order of selection is checked as well
        // as the items.
        EXPECT_EQ(selected(), expected);
        EXPECT_EQ(screen_.emptyTaps, scene.emptyTaps);
        // The next scene on a fresh map.
        TearDown();
        // The screen is replaced while no manager exists. Assigning in place keeps its address,
        // which makeManager hands to the next manager.
        screen_ = map_gesture_test::GestureScreen();
        // This also runs after the last scene, so that the TearDown gtest calls at the end of the
        // test finds a live map to take down.
        SetUp();
    }
}

// One line stays on the map for all cases while the wanted kind changes. A tap that meets only
// items of another kind counts as empty space; one that hands items to the block is reported as
// not empty, though nothing gets selected.
TEST_F(TapTest, PickingHandsTheHitsToTheBlockOfItsKindOnly) {
    const platform::Point here{160, 240};
    auto line = storedLineAcross(here, 12001);
    struct Case {
        const char* what;
        // A bit mask, so kinds can be combined: 0x4 | 0x8 asks for lines and polygons together.
        uint32_t type;
        bool answer;
        // One entry for each call of the block, so an empty list means that it was not called.
        std::vector<TRMapItemArray> blockGot;
        bool pickingEnds;
        std::vector<bool> emptyTaps;
    };
    const std::vector<Case> cases = {
        {"polygons only: a polyline is not picked", 0x8, true, {}, false, {true}},
        {"points only: nor here", 0x2, true, {}, false, {true}},
        {"lines: picked, the block's YES ends picking", 0x4, true, {{line}}, true, {false}},
        {"lines: the block's NO keeps picking", 0x4 | 0x8, false, {{line}}, false, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TRMapItemArray> got;
        std::vector<TRLocationCoordinate> places;
        manager_->beginItemPickingOfTypeWithBlock(
            c.type, [&](const TRMapItemArray& items, TRLocationCoordinate place) {
                got.push_back(items);
                places.push_back(place);
                return c.answer;
            });
        // Reports pile up on the screen from case to case, so the earlier ones are dropped before
        // the tap.
        screen_.emptyTaps.clear();
        tapAt(here);
        EXPECT_EQ(got, c.blockGot);
        // The block hears where the line was met: on the line, inside the
        // 30-point square around the finger.
        for (const auto& place : places) {
            ASSERT_TRUE(TRLocationCoordinateIsValid(place));
            const platform::Point p = pointOf(place);
            // Half of the 30-point square is 15; the extra 0.5 leaves room for rounding in the
            // conversions.
            EXPECT_NEAR(p.x, here.x, 15.5);
            EXPECT_NEAR(p.y, here.y, 15.5);
            EXPECT_NEAR(p.x - here.x, p.y - here.y, 1) << "the line runs along the diagonal";
        }
        // A type of 0 means that no picking is under way. The comparison checks both directions:
        // picking ended where it should, and still running elsewhere.
        EXPECT_EQ(manager_->currentItemPickingType() == 0, c.pickingEnds);
        EXPECT_TRUE(selected().empty()) << "picking selects nothing";
        EXPECT_EQ(screen_.emptyTaps, c.emptyTaps);
        // Picking must end inside the loop body, because the block holds references to got and
        // places, which die with this pass. It also keeps one case's picking out of the next.
        manager_->endItemPicking();
    }
}

// Three taps in one measuring session: on empty map, on a control point and on a placemark. The
// measure item's point count goes 1, 1, 2, which shows that only the control point keeps a tap
// from adding a point.
TEST_F(TapTest, PointMeasuringAddsAPointOnEmptyMapAndSelectsAControlPoint) {
    manager_->setMapMode(2);
    manager_->setCurrentMeasuringType(0);
    const platform::Point empty{100, 120};
    tapAt(empty);
    auto measure = manager_->currentMeasureItem();
    ASSERT_TRUE(measure) << "a measure point was added";
    ASSERT_EQ(measure->coordinateList()->count(), 1u);
    const TRLocationCoordinate added = measure->coordinateList()->coordinateAtIndex(0);
    const TRLocationCoordinate want = coordinateAt(empty);
    EXPECT_NEAR(added.latitude, want.latitude, 1e-9);
    EXPECT_NEAR(added.longitude, want.longitude, 1e-9);
    EXPECT_TRUE(screen_.emptyTaps.empty()) << "the tap was used: no empty-space report";

    // On a control point: the point is selected and no measure point added.
    auto target = std::make_shared<TRMapPolyline>(listThrough({200, 300}, {260, 360}));
    auto point =
        TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
            coordinateAt({220, 320}), TRCoordinateTypeReal, false, std::string("Vertex"), target);
    add(point);
    // A placemark there is no control point: measuring passes it over.
    auto placemark = placemarkAt({60, 400}, 13001);
    tapAt(middleOf(*viewOf(point)));
    EXPECT_EQ(selected(), TRMapItemArray{point});
    EXPECT_EQ(manager_->currentMeasureItem()->coordinateList()->count(), 1u);
    EXPECT_TRUE(screen_.emptyTaps.empty());
    tapAt(middleOf(*viewOf(placemark)));
    // The control point selected by the tap before is no longer selected, and the placemark under
    // the finger has not taken its place.
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(manager_->currentMeasureItem()->coordinateList()->count(), 2u)
        << "a point beside the placemark";
}

// Pins dropped by earlier cases stay on the map, so the cases press at separate points and compare
// the pin count with the one taken just before the press.
TEST_F(TapTest, ALongPressDropsANamedPinAndNothingOnAView) {
    auto placemark = placemarkAt({100, 120}, 14001);
    const platform::Point onView = middleOf(*viewOf(placemark));
    struct Case {
        const char* what;
        platform::Point at;
        std::optional<std::string> label; // the screen gives the pin
        bool reported;                    // operation 1
        bool added;
    };
    const std::vector<Case> cases = {
        {"on empty map, named: reported and added", {200, 300}, "Pin 1", true, true},
        {"on empty map, no name: reported, not added", {220, 360}, std::nullopt, true, false},
        {"on empty map, an empty name: not added", {240, 400}, std::string(), true, false},
        {"on an annotation view: nothing", onView, "Pin 2", false, false},
        {"20 points beside the view (its square still meets it): nothing",
         {onView.x + 20, onView.y},
         "Pin 3",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, or the search below would find the pin of an earlier press.
        screen_.operations.clear();
        screen_.pinLabel = c.label;
        const size_t before = pins();
        const uint64_t finger = driver().touchDown(c.at);
        // The finger rests for 0.7 before it lifts, long enough for the press to count as long;
        // the wait after the release lets the recognisers finish.
        driver().advance(0.7);
        driver().touchUp(finger);
        driver().advance(0.6);
        platform::RunLoop::drainMain();
        std::shared_ptr<TRMapAnnotation> pin;
        for (const auto& [code, item] : screen_.operations)
            if (code == 1)
                pin = std::dynamic_pointer_cast<TRMapAnnotation>(item);
        ASSERT_EQ(pin != nullptr, c.reported);
        EXPECT_EQ(pins() > before, c.added);
        // The checks below hold for a reported pin even when it was not added: it already has its
        // type, its coordinate and its shown flag when the screen hears of it.
        if (!pin)
            continue;
        EXPECT_EQ(pin->annotationType(), TRAnnotationTypeDropPin);
        const TRLocationCoordinate want = coordinateAt(c.at);
        EXPECT_NEAR(pin->coordinate().latitude, want.latitude, 1e-9);
        EXPECT_NEAR(pin->coordinate().longitude, want.longitude, 1e-9);
        EXPECT_TRUE(std::dynamic_pointer_cast<TRUserPlacemark>(pin)->isShowOnMap());
        EXPECT_EQ(mapView().containsAnnotation(pin), c.added);
        if (c.added)
            EXPECT_EQ(selected(), TRMapItemArray{pin}) << "added selected";
        // An added pin comes selected, so the selection is cleared before the next press.
        manager_->deselectAnyItemAnimated(false);
    }
}

TEST_F(TapTest, ALongPressWhileEditingAsksTheScreenFirst) {
    manager_->setMapMode(1);
    screen_.pinLabel = "Pin";
    // The handled press comes first on purpose. It drops nothing, so the second press at the same
    // point still meets empty map; in the other order the first pin could lie under the second
    // press.
    for (bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "the screen handles it" : "the screen leaves it");
        screen_.operations.clear();
        screen_.longPresses.clear();
        screen_.longPressHandled = handled;
        const uint64_t finger = driver().touchDown({150, 200});
        driver().advance(0.7);
        driver().touchUp(finger);
        driver().advance(0.6);
        ASSERT_EQ(screen_.longPresses.size(), 1u);
        EXPECT_NEAR(screen_.longPresses[0].x, 150, 1e-9);
        EXPECT_NEAR(screen_.longPresses[0].y, 200, 1e-9);
        const auto codes = screen_.operationCodes();
        // Operation 1 reports a dropped pin, so its count is 0 when the screen answered true and 1
        // when it answered false.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), handled ? 0 : 1)
            << "a pin dropped only when the screen left the press";
    }
}

} // namespace

namespace {

TEST_F(TapTest, APlacemarkHeldAndReleasedUnmovedKeepsItsTip) {
    auto placemark = placemarkAt({160, 240}, 15001);
    // Dragging is begun on the item before its view is fetched, and the view is then checked to be
    // draggable; without that the hold below would not test a drag.
    manager_->beginDragItem(placemark);
    auto view = std::dynamic_pointer_cast<TRiOSAnnotationView>(viewOf(placemark));
    ASSERT_TRUE(view && view->trDraggable());
    // From here on the record holds just what the hold and release cause.
    screen_.operations.clear();
    const uint64_t finger = driver().touchDown(middleOf(*view));
    driver().advance(0.7);
    driver().touchUp(finger);
    driver().advance(1);
    // The drag goes through to its end state although the finger did not move, and the tip stays
    // up in the callout.
    EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);
    EXPECT_TRUE(manager_->calloutAnnotation()->isShowOnMap());
    // The expected text comes from the bundle by the same key, so the check does not depend on the
    // language in use.
    EXPECT_EQ(manager_->calloutAnnotation()->message(),
              std::optional<std::string>(platform::Bundle::main()->localizedStringForKeyValueTable(
                  "Placemark_MSG_Drag_Tips_Continue", std::nullopt)));
    const auto codes = screen_.operationCodes();
    // Operation 2 would report a finished move, and a release on the same spot must not produce
    // one.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2), 0) << "not moved";
}

} // namespace

namespace {

// Fast adding is begun after the line's last control point, so a tap on empty map extends the line
// at its end. The mode, the editing and the handles must be in place in that order before it can
// start.
TEST_F(TapTest, FastAddingTakesATapOnEmptyMapAndEndsOnAControlPoint) {
    auto line = std::make_shared<TRUserPolyline>(listThrough({60, 100}, {180, 160}));
    line->setItemID(16001);
    manager_->addItemSelectedAnimated(line, false, false);
    manager_->setMapMode(1);
    manager_->beginEditItem(line);
    // The line was added without the add helper, so the settling and draining are done here,
    // before the handles are read.
    driver().settle();
    platform::RunLoop::drainMain();
    ASSERT_TRUE(manager_->editingControlPoints());
    auto last = manager_->editingControlPoints()->back();
    ASSERT_TRUE(manager_->beginFastAddingAfterWithTips(last, false));
    // The line starts with 2 vertices, so the new one is expected at index 2, which is also the
    // old count.
    const uint32_t before = line->coordinateList()->count();
    screen_.emptyTaps.clear();

    const platform::Point empty{250, 400};
    tapAt(empty);
    ASSERT_EQ(line->coordinateList()->count(), before + 1) << "a vertex where the finger was";
    const TRLocationCoordinate added = line->coordinateList()->coordinateAtIndex(before);
    const TRLocationCoordinate want = coordinateAt(empty);
    EXPECT_NEAR(added.latitude, want.latitude, 1e-9);
    EXPECT_NEAR(added.longitude, want.longitude, 1e-9);
    EXPECT_TRUE(manager_->isFastAdding()) << "and it goes on";
    EXPECT_TRUE(screen_.emptyTaps.empty()) << "the tap was used";

    // A tap on a handle ends fast adding and selects the handle.
    driver().settle();
    platform::RunLoop::drainMain();
    // The handle is read again after the new vertex has settled, not kept from before, since the
    // edit may have changed the set of control points.
    auto first = manager_->editingControlPoints()->front();
    auto view = viewOf(first);
    ASSERT_TRUE(view);
    tapAt(middleOf(*view));
    EXPECT_FALSE(manager_->isFastAdding());
    EXPECT_EQ(line->coordinateList()->count(), before + 1) << "no vertex added";
    EXPECT_EQ(selected(), TRMapItemArray{first});
    // The two taps differ in what is reported: the one that added a vertex gave no report, while
    // the one on the handle counts as an ordinary tap that met something.
    EXPECT_EQ(screen_.emptyTaps, std::vector<bool>{false});
}

// Annotation views and overlays have separate limits, so each case goes over one of them with none
// of the other kind: 210 placemarks give 200 and 120 lines give 100. The check is on how many are
// selected, not on which ones.
TEST_F(TapTest, ATapTakesAtMostTwoHundredViewsAndAHundredOverlays) {
    const platform::Point here{160, 240};
    struct Case {
        const char* what;
        size_t placemarks;
        size_t lines;
        size_t most;
    };
    const std::vector<Case> cases = {
        {"210 placemarks on one spot: 200", 210, 0, 200},
        {"120 lines across the spot: 100", 0, 120, 100},
    };
    // Counted up before each use and carried over between the cases, so every item gets its own
    // ID, starting at 17001.
    uint64_t id = 17000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Point at = here;
        for (size_t i = 0; i < c.placemarks; ++i) {
            auto p = placemarkAt(here, ++id);
            // All placemarks share one coordinate, so their views lie on top of each other and the
            // middle of the last one serves for the whole stack. With no placemarks the tap stays
            // at the lines' crossing point.
            at = middleOf(*viewOf(p));
        }
        for (size_t i = 0; i < c.lines; ++i)
            storedLineAcross(here, ++id);
        tapAt(at);
        EXPECT_EQ(selected().size(), c.most);
        TearDown();
        // As in the scene table, the screen is reset between the old manager's end and the new
        // one's start.
        screen_ = map_gesture_test::GestureScreen();
        SetUp();
    }
}

} // namespace
