#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/image/TRImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "support/RecordingMapViewManager.h"

namespace {

using map_test::RecordingMapScreen;

// The visible area is the map view's, whatever margins the screen keeps:
// snapping only needs an area around the dragged item.
class SnappingTestManager : public TRiOSMapViewManager {
public:
    TRMapRect visibleMapRectExceptEdgeMargin(bool exceptMargin) const override {
        (void)exceptMargin;
        return platformMapView()->visibleMapRect();
    }
};

class SnappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UIClock::beginTestTime(1000);
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            SnappingTestManager>(KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, false);
        ASSERT_TRUE(manager_->platformMapView());
        manager_->setSnapWhenEditingEnable(true);
        // About 20 m of ground per screen point near the equator.
        mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});
        platform::RunLoop::drainMain();
    }
    void TearDown() override {
        platform::RunLoop::drainMain();
        manager_.reset();
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
    }

    platform::MapView& mapView() { return *manager_->platformMapView(); }
    // The marker where the manager shows it: on the container holding the
    // map, where a drop reads it.
    platform::Point shownSnap() { return manager_->dragItemContainer()->currentSnapPoint(); }

    // A placemark shown at the screen point.
    std::shared_ptr<TRiOSAnnotationView> placemarkView(platform::Point at, uint64_t itemID) {
        auto item = std::make_shared<TRUserPlacemark>(
            mapView().convertPointToCoordinateFromView(at, &mapView()), TRCoordinateTypeReal,
                                                      TRAnnotationTypeUserPlacemark);
        item->setItemID(itemID);
        manager_->addItemToMapViewSelectedAnimated(item, false, false);
        return std::dynamic_pointer_cast<TRiOSAnnotationView>(mapView().viewForAnnotation(item));
    }
    // A view's centre is its anchor: the item's place on the map.
    platform::Point centreOf(const platform::View& view) {
        return view.superview()->convertPointToView(view.center(), &mapView());
    }
    // A line that starts at the screen point and runs away from it, so the
    // point of the line nearest to anything before its start is the start.
    std::shared_ptr<TRMapPolyline> lineFrom(platform::Point start) {
        std::vector<TRLocationCoordinate> points{
            mapView().convertPointToCoordinateFromView(start, &mapView()),
            mapView().convertPointToCoordinateFromView({start.x + 60, start.y + 60}, &mapView())};
        auto line = std::make_shared<TRMapPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
        manager_->addItemToMapViewSelectedAnimated(line, false, false);
        return line;
    }
    // Each test waits out the spacing of snap tests first.
    void snapAt(TRiOSAnnotationView& dragged, platform::Point target) {
        platform::UIClock::advanceBy(2.5);
        manager_->annotationViewSnapForPointInMapContainerView(dragged, target);
    }

    RecordingMapScreen screen_;
    std::shared_ptr<SnappingTestManager> manager_;
};

void expectNear(platform::Point got, platform::Point want) {
    EXPECT_NEAR(got.x, want.x, 0.5);
    EXPECT_NEAR(got.y, want.y, 0.5);
}

TEST_F(SnappingTest, NearestSnappableViewOrTheFirstShapeThatSnaps) {
    auto dragged = placemarkView({160, 240}, 501);
    auto other = placemarkView({100, 150}, 502);
    ASSERT_TRUE(dragged && other);
    const platform::Point centre = centreOf(*other);
    ASSERT_GT(centre.x, 30);
    ASSERT_GT(centre.y, 30);

    struct Case {
        const char* what;
        platform::Point offset; // of the target from the other view's centre
        bool withShape;         // a line starting 4 points right and below the target
        enum { Centre, Shape, None } snapped;
    };
    const std::vector<Case> cases = {
        {"half a point from a view: its centre", {0.5, 0}, false, Case::Centre},
        {"half a point from a view, a shape there too: the view ends the search", {0.5, 0},
         true, Case::Centre},
        {"15 points from a view: its centre", {15, 0}, false, Case::Centre},
        {"15 points from a view, a shape snaps: the shape", {15, 0}, true, Case::Shape},
        {"25 points from any view: nothing", {0, 25}, false, Case::None},
        {"25 points from any view, a shape snaps: the shape", {0, 25}, true, Case::Shape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::Point target{centre.x + c.offset.x, centre.y + c.offset.y};
        const platform::Point lineStart{target.x + 4, target.y + 4};
        std::shared_ptr<TRMapPolyline> line;
        if (c.withShape)
            line = lineFrom(lineStart);
        manager_->annotationViewDidBeginDragAnnotation(*dragged);
        EXPECT_EQ(manager_->snapCandidates().size(), c.withShape ? 1u : 0u);
        manager_->showSnapPointAt({1, 1});
        snapAt(*dragged, target);
        switch (c.snapped) {
        case Case::Centre:
            expectNear(shownSnap(), centre);
            break;
        case Case::Shape:
            expectNear(shownSnap(), lineStart);
            break;
        case Case::None:
            EXPECT_EQ(shownSnap(), (platform::Point{0, 0})) << "marker hidden";
            break;
        }
        manager_->annotationViewDidEndDragAnnotation(*dragged);
        EXPECT_TRUE(manager_->snapCandidates().empty());
        if (line)
            manager_->removeItemFromMapViewAnimated(line, false);
    }
}

TEST_F(SnappingTest, ViewsSnapAtTheirItemsPlaceWhateverTheIconsTransform) {
    auto dragged = placemarkView({160, 240}, 551);
    auto other = placemarkView({100, 150}, 552);
    ASSERT_TRUE(dragged && other);
    platform::RunLoop::drainMain(); // the views' arrival gives them the zoom's scale
    auto item = std::dynamic_pointer_cast<TRUserPlacemark>(other->annotation());
    const TRLocationCoordinate place = item->coordinate();
    // A pin 40 points tall standing on its place: its middle is 20 points
    // (times its scale) above the place.
    other->setImageWithIcon(
        std::make_shared<TRImage>(std::make_shared<KSImage>(20, 40), 0.5f, 0.0f));
    ASSERT_EQ(other->anchorPoint(), (platform::Point{0.5, 1}));

    struct Case {
        const char* what;
        float iconScale;
        double altitude; // of the camera; the icon's scale follows the zoom
    };
    const std::vector<Case> cases = {
        {"as made", 1, 20000},
        {"a little out, an icon twice as large", 2, 30000},
        {"far out: the icon shrinks", 1, 400000},
        {"zoomed in, a large icon", 2, 10000},
    };
    double lastScale = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        item->setIconScale(c.iconScale);
        mapView().setCamera({TRLocationCoordinateMake(10, 10), c.altitude, 0});
        // The zoom step gave every view its scale for the new zoom.
        const double scale = other->transformScale();
        EXPECT_NEAR(scale,
                    item->scaleFactorForMapAtZoomLevel(
                        TRZoomLevelForZoomScaleOnScreen(manager_->screenZoomScale())),
                    0.011);
        if (&c != &cases.front())
            EXPECT_NE(scale, lastScale);
        lastScale = scale;

        const platform::Point at = mapView().convertCoordinateToPointToView(place, &mapView());
        snapAt(*dragged, {at.x + 6, at.y - 8});
        const platform::Point snap = shownSnap();
        expectNear(snap, at);
        // Dropped there, the dragged item lands on the other one.
        const TRLocationCoordinate landed =
            mapView().convertPointToCoordinateFromView(snap, &mapView());
        const platform::Point back = mapView().convertCoordinateToPointToView(landed, &mapView());
        expectNear(back, at);
    }
}

TEST_F(SnappingTest, TestsAreSpacedAndSwitchedOffOrOutsideHidesTheMarker) {
    auto dragged = placemarkView({160, 240}, 601);
    auto first = placemarkView({100, 150}, 602);
    auto second = placemarkView({220, 350}, 603);
    ASSERT_TRUE(dragged && first && second);
    const platform::Point a = centreOf(*first);
    const platform::Point b = centreOf(*second);
    ASSERT_GT(std::hypot(a.x - b.x, a.y - b.y), 40) << "the views must stand apart";

    snapAt(*dragged, a);
    expectNear(shownSnap(), a);
    struct Case {
        const char* what;
        double after; // seconds since the last test that ran
        bool runs;
    };
    const std::vector<Case> cases = {
        {"0.1 s later: the marker stays", 0.1, false},
        {"0.19 s later: the marker stays", 0.19, false},
        {"a quarter second later: runs", 0.25, true},
        {"2 s later: runs", 2, true},
    };
    platform::Point shown = a;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::Point toward = shown == a ? b : a;
        platform::UIClock::advanceBy(c.after);
        manager_->annotationViewSnapForPointInMapContainerView(*dragged, toward);
        if (c.runs)
            shown = toward;
        expectNear(shownSnap(), shown);
        // The next case measures from a test that ran.
        if (!c.runs) {
            platform::UIClock::advanceBy(2.5);
            manager_->annotationViewSnapForPointInMapContainerView(*dragged, shown);
        }
    }

    // Outside the container, or snapping switched off: hidden without a test.
    snapAt(*dragged, a);
    expectNear(shownSnap(), a);
    snapAt(*dragged, {-3, 40});
    EXPECT_EQ(shownSnap(), (platform::Point{0, 0}));
    snapAt(*dragged, a);
    manager_->setSnapWhenEditingEnable(false);
    manager_->annotationViewSnapForPointInMapContainerView(*dragged, a);
    EXPECT_EQ(shownSnap(), (platform::Point{0, 0}));
    manager_->showSnapPointAt({10, 10});
    manager_->annotationViewDidBeginDragAnnotation(*dragged);
    EXPECT_EQ(shownSnap(), (platform::Point{0, 0}));
}

TEST_F(SnappingTest, CandidatesStopAtTwoThousandAndTheLastSnapIsAskedFirst) {
    auto dragged = placemarkView({160, 240}, 701);
    ASSERT_TRUE(dragged);
    std::vector<std::shared_ptr<TRMapPolyline>> lines;
    for (int i = 0; i < 2005; ++i)
        lines.push_back(lineFrom({100 + (i % 40) * 2.0, 100 + (i / 40) * 2.0}));
    manager_->annotationViewDidBeginDragAnnotation(*dragged);
    EXPECT_EQ(manager_->snapCandidates().size(), 2000u);

    // A target far from the first candidate but on a later one: that one
    // snaps and moves to the front.
    const auto before = manager_->snapCandidates();
    snapAt(*dragged, {20, 400});
    EXPECT_EQ(shownSnap(), (platform::Point{0, 0})) << "nothing near";
    const platform::Point far{100 + 39 * 2.0 + 60, 100 + 49 * 2.0 + 60};
    snapAt(*dragged, far);
    ASSERT_GT(shownSnap().x, 0);
    const auto& after = manager_->snapCandidates();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.front() != before.front()) << "the shape that snapped is asked first";
    const auto moved = std::find(before.begin(), before.end(), after.front()) - before.begin();
    EXPECT_GT(moved, 0);
    EXPECT_EQ(after[static_cast<size_t>(moved)], before.front()) << "swapped, not shifted";
    manager_->annotationViewDidEndDragAnnotation(*dragged);
}

TEST_F(SnappingTest, APlacemarkDraggedNearAnotherLandsOnItAndTakesItsReminderAlong) {
    // Real touches on the manager's container in a window: a long press
    // lifts the placemark, the finger brings its target point near another
    // placemark, and the release drops it on that one's place.
    auto window = platform::Window::makeWindow(platform::Size{320, 480}, 1);
    const auto& container = manager_->platformContainerView();
    ASSERT_TRUE(container);
    window->addSubview(container);
    container->setFrame(platform::Rect{0, 0, 320, 480});
    platform::TestDriver driver(window);
    driver.settle();
    mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});

    auto dragged = placemarkView({200, 330}, 581);
    auto other = placemarkView({100, 150}, 582);
    ASSERT_TRUE(dragged && other);
    auto item = std::dynamic_pointer_cast<TRUserPlacemark>(dragged->annotation());
    item->setRemindEnable(true);
    item->setRemindRangeInMeter(200);
    manager_->updateRemindOfItem(item);
    driver.settle();
    ASSERT_TRUE(manager_->remindCircleOfItem(item));
    const TRLocationCoordinate target = other->annotation()->coordinate();
    const platform::Point place = centreOf(*other);

    manager_->beginDragItem(item);
    ASSERT_TRUE(dragged->trDraggable());
    screen_.operations.clear();
    // The target point keeps the touch's offset from the view's centre and
    // stands 50 points above the finger.
    const platform::Rect f = dragged->convertRectToView(dragged->bounds(), window.get());
    const platform::Point t0{f.x + f.width / 2, f.y + f.height / 2};
    const platform::Point start = centreOf(*dragged);
    const platform::Point finger{place.x + 6 - (start.x - t0.x), place.y - 5 + 50};
    const uint64_t touch = driver.touchDown(t0);
    driver.advance(0.7);
    ASSERT_EQ(dragged->trDragState(), TRAnnotationDragStateLifted);
    driver.touchMove(touch, {(t0.x + finger.x) / 2, (t0.y + finger.y) / 2});
    driver.advance(0.3);
    driver.touchMove(touch, finger);
    driver.advance(0.3);
    expectNear(shownSnap(), place);
    driver.touchUp(touch);
    driver.advance(1);
    ASSERT_EQ(dragged->trDragState(), TRAnnotationDragStateEnded);

    const TRLocationCoordinate landed = item->coordinate();
    EXPECT_NEAR(landed.latitude, target.latitude, 1e-9);
    EXPECT_NEAR(landed.longitude, target.longitude, 1e-9);
    size_t moves = 0;
    for (auto& [code, what] : screen_.operations)
        moves += code == 2 && what == item;
    EXPECT_EQ(moves, 1u) << "reported moved once";
    const auto circle = manager_->remindCircleOfItem(item);
    ASSERT_TRUE(circle);
    EXPECT_NEAR(circle->recordCenterCoordinate().latlng.latitude, target.latitude, 1e-9);
    EXPECT_NEAR(circle->recordCenterCoordinate().latlng.longitude, target.longitude, 1e-9);
    manager_->endDrag();
    container->removeFromSuperview();
}

} // namespace
