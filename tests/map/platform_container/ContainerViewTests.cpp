/*
 * Drives a real map view manager and its platform container through a test window on a simulated
 * clock, checking what the user would see and touch. The fixture builds the manager, takes the
 * container from it, places it in the window and settles the layout. Each fixture test then acts
 * through the driver, the container or the manager, lets test time pass, and reads views, records
 * and recorded callbacks. Time moves when the driver moves it, so checks made before an advance
 * see fades half done. The last test needs none of this and works on bare control records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "map/manager/TRMapHeadlessViews.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRMapHeadlessControlsView.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "map/platform/TRiOSMapView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "ui/ImageView.h"
#include "ui/TestDriver.h"
#include "ui/Touch.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

namespace {

constexpr double kContainerTestPi = 3.14159265358979323846;

// The editor's reports by name.
struct ContainerEditRecorder : TROnMapEditViewDelegate {
    // Kept in order of arrival. The tests compare the first and last entry and not the number of
    // updates, which depends on how a drag is split into moves.
    std::vector<std::string> calls;
    void onmapEditorDidStartEditForItem(TROnMapEditView&,
                                        const std::shared_ptr<TRMapAnnotation>&) override {
        calls.push_back("start");
    }
    void onmapEditorDidUpdateEditForItem(TROnMapEditView&,
                                         const std::shared_ptr<TRMapAnnotation>&) override {
        calls.push_back("update");
    }
    void onmapEditorDidEndEditForItem(TROnMapEditView&,
                                      const std::shared_ptr<TRMapAnnotation>&) override {
        calls.push_back("end");
    }
};

// The screen, hearing taps on the edge-of-map indicators and the scale
// ruler too.
struct ContainerIndicatorScreen : map_test::RecordingMapScreen {
    // One entry per reported tap, each holding the whole group of items passed with it, so the
    // size counts taps and not items.
    std::vector<TRMapItemArray> tappedIndicators;
    // The sequence of reported states. Its length matters as much as its values: a touch that must
    // be ignored shows as a missing entry.
    std::vector<bool> rulerHighlights;
    void mapDidTapIndicatorsOfItemsAtPoint(TRMapViewManager&, const TRMapItemArray& items,
                                           KSGPoint) override {
        tappedIndicators.push_back(items);
    }
    void mapWantStatusBarChangeHighlight(TRMapViewManager&, bool highlight) override {
        rulerHighlights.push_back(highlight);
    }
};

// A map component whose compass cannot be switched off: the map reaches 40
// points past the container's right edge.
class ContainerWideMap : public TRiOSMapView {
public:
    explicit ContainerWideMap(const platform::Rect& frame) : TRiOSMapView(frame) {
        // Matches the frames used below: a map 340 points wide in a container 300 points wide
        // reaches 40 points too far.
        setLayoutExtendRightWidthForCompass(40);
    }
};

// A real manager with its container in a window driven by the test driver;
// the map looks at (4, 4) so that coordinate lies at the container's centre.
class ContainerTest : public ::testing::Test {
protected:
    // Test time starts before the manager exists, so work scheduled while it is built already runs
    // on the simulated clock. A failed assertion here makes the test framework skip the test body
    // but still run TearDown, which therefore has to cope with members that are still empty.
    void SetUp() override {
        platform::UIClock::beginTestTime(1000);
        // The same screen object serves as data source and delegate and is passed by address, so
        // it has to live longer than the manager.
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, false);
        platform::RunLoop::drainMain();
        ASSERT_TRUE(manager_->platformContainerView());
        container_ = manager_->platformContainerView();
        // The window has the size of the manager's frame and the container sits at its origin, so
        // the literal points in the tests can be read in either space.
        window_ = platform::Window::makeWindow(platform::Size{320, 480}, 2);
        window_->addSubview(container_);
        driver_ = std::make_unique<platform::TestDriver>(window_);
        map().setCamera({centre(), 20000, 0});
        driver_->settle();
    }
    // The driver goes first because it works on the window. The main queue is then drained while
    // manager and container are still there, so queued work that touches them finds them. The
    // clock's remaining entries are cancelled before real time returns, which keeps them from
    // running into the next test.
    void TearDown() override {
        driver_.reset();
        platform::RunLoop::drainMain();
        manager_.reset();
        container_.reset();
        window_.reset();
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
    }

    static TRLocationCoordinate centre() { return TRLocationCoordinateMake(4, 4); }
    // Needs a living manager. A test that destroys the manager has to take its own shared pointer
    // to the map view beforehand.
    platform::MapView& map() { return *manager_->platformMapView(); }
    // The editor starts without a delegate; a test that wants its reports sets one later. With the
    // default rotation its handle lies to the right of the centre.
    std::shared_ptr<TROnMapRotateEditor> editorOver(TRLocationCoordinate at, double rotate = 0) {
        auto placemark = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal, 30);
        placemark->setIconRotate(float(rotate));
        return TROnMapEditView::initWithTargetItemDelegate<TROnMapRotateEditor>(placemark, nullptr);
    }
    // The view a new finger at the window point would touch.
    platform::View* touchedView(platform::Point point) {
        // This asks for the target without delivering a touch, yet it is no pure query: the
        // container's hit test closes a shown editor when the point lies beside it. Calling it can
        // thus change what the next check sees.
        const platform::Event event(platform::EventType::Touches, driver_->now());
        return window_->hitTest(point, &event);
    }

    // Declared before the manager, so it is destroyed after it even if TearDown did not get to
    // release the manager.
    ContainerIndicatorScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
    std::shared_ptr<TRMapContainerView> container_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TestDriver> driver_;
};

TEST_F(ContainerTest, HoldsTheMapUnderItsControlsAndLaysThemOutThroughTheManager) {
    const auto& subviews = container_->subviews();
    // A lower bound, since further views may lie on the container. It has to stop the test on
    // failure because the next lines index both entries.
    ASSERT_GE(subviews.size(), 2u);
    EXPECT_EQ(subviews[0], manager_->platformMapView()) << "the map at the bottom";
    auto controls = std::dynamic_pointer_cast<TRMapHeadlessControlsView>(subviews[1]);
    ASSERT_TRUE(controls) << "the control records drawn right above the map";
    // The scale ruler takes touches; elsewhere the drawn controls let them
    // through to the map.
    const KSGRect ruler = manager_->scaleRulerView()->frame();
    ASSERT_GT(ruler.size.width, 0);
    EXPECT_EQ(touchedView(
                  {ruler.origin.x + ruler.size.width / 2, ruler.origin.y + ruler.size.height / 2}),
              controls.get());
    // Same x as the ruler's middle but at half the window's height. The controls view covers this
    // point too, so the result shows that it steps aside where no control takes touches. The map
    // may answer with one of its own subviews, hence the second condition.
    platform::View* hit = touchedView({ruler.origin.x + ruler.size.width / 2, 240});
    EXPECT_TRUE(hit == &map() || hit->isDescendantOfView(&map()));
    ASSERT_TRUE(manager_->iosMapView());
    EXPECT_EQ(manager_->iosMapView()->containerView(), container_.get());
    EXPECT_EQ(manager_->iosMapView()->layoutExtendRightWidthForCompass(), 0);
    EXPECT_EQ(manager_->mapContainerView(), container_.get());
    EXPECT_EQ(manager_->dragItemContainer(), container_.get());

    // A new size reaches the manager's records and, through its layout, the
    // map view and the controls.
    container_->setFrame(platform::Rect{0, 0, 300, 400});
    driver_->settle();
    // The qualified call picks the base class's version, which yields the platform-independent
    // record. The unqualified call above yields the platform view, so both sides of the pair are
    // checked against the new size.
    EXPECT_EQ(manager_->TRMapViewManager::mapContainerView()->bounds().size, (KSGSize{300, 400}));
    EXPECT_EQ(map().frame(), (platform::Rect{0, 0, 300, 400}));
    EXPECT_EQ(controls->frame(), (platform::Rect{0, 0, 300, 400}));

    // The records change with the region: their drawing is made again.
    driver_->render();
    // Rendering has to clear the flag first; otherwise the check after the camera change would
    // pass without the change having done anything.
    ASSERT_FALSE(controls->needsDisplay());
    map().setCamera({centre(), 80000, 0});
    EXPECT_TRUE(controls->needsDisplay());

    // A map view taken out of the container carries its own drag item.
    window_->addSubview(manager_->platformMapView());
    EXPECT_EQ(manager_->mapContainerView(), manager_->platformMapView().get());
}

TEST_F(ContainerTest, EdgeIndicatorsAreViewsThatTakeTapsAndLetOtherTouchesThrough) {
    // Relies on the order checked in the first test: the map at index 0, the controls at index 1.
    auto controls = std::dynamic_pointer_cast<TRMapHeadlessControlsView>(container_->subviews()[1]);
    ASSERT_TRUE(controls);
    // A placemark far east of the view, pointed at from the right edge.
    auto place =
        std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(4, 6), TRCoordinateTypeReal, 30);
    place->setItemID(900);
    place->setIndicatorIndex(1);
    manager_->addItemSelectedAnimated(place, false, false);
    platform::RunLoop::drainMain();
    map().setCamera({centre(), 20000, 0});
    driver_->settle();

    // The lookup takes two steps: the manager finds the record by item, and the controls find the
    // view by the record's address. The record must be the very object the manager holds, not an
    // equal one.
    auto record = manager_->indicatorViewOfItem(place);
    ASSERT_TRUE(record);
    auto view = controls->indicatorViewOfRecord(record.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview(), controls.get());
    EXPECT_EQ(view->item(), place);
    const platform::Rect f = view->frame();
    EXPECT_GT(f.width, 0);
    // 240 is three quarters of the 320 point width, so an indicator merely right of the middle
    // would not pass.
    EXPECT_GT(f.x + f.width / 2, 240) << "on the right, towards the item";
    EXPECT_EQ(record->frame(), (KSGRect{{f.x, f.y}, {f.width, f.height}}))
        << "the record takes its view's place";

    // A tap on it reaches the screen; a touch beside it reaches the map.
    const platform::Point middle{f.x + f.width / 2, f.y + f.height / 2};
    // The frame is in the controls' space, but the controls fill the container from its origin, so
    // the container can do the conversion to window points.
    driver_->tap(container_->convertPointToView(middle, window_.get()));
    // Gives a tap that is recognised with a delay time to be reported before the count is checked.
    driver_->advance(0.5);
    ASSERT_EQ(screen_.tappedIndicators.size(), 1u);
    EXPECT_EQ(screen_.tappedIndicators[0], (TRMapItemArray{place}));
    platform::View* hit = touchedView({40, 300});
    EXPECT_TRUE(hit == &map() || hit->isDescendantOfView(&map())) << hit->className();

    // Brought into view, the indicator goes.
    map().setCamera({TRLocationCoordinateMake(4, 6), 20000, 0});
    driver_->settle();
    EXPECT_FALSE(manager_->indicatorViewOfItem(place));
    // The local pointer keeps the view alive after the controls drop it, which is what allows
    // asking for its superview here.
    EXPECT_EQ(view->superview(), nullptr);
}

TEST_F(ContainerTest, ScaleRulerStretchesOnlyBetweenItsEnds) {
    auto controls = std::dynamic_pointer_cast<TRMapHeadlessControlsView>(container_->subviews()[1]);
    ASSERT_TRUE(controls);
    const KSGRect ruler = manager_->scaleRulerView()->frame();
    // With 40 points the samples below fall at 8, 10, 20 and 32, clear of both end bars. On a much
    // shorter ruler the quarter point could land on the left bar and fail for no good reason.
    ASSERT_GE(ruler.size.width, 40) << "long enough to tell ends from middle";
    auto bitmap = controls->snapshotBitmap(2);
    ASSERT_TRUE(bitmap);
    // Four bytes a pixel, rows packed without padding, as the index arithmetic below assumes.
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    // Takes points and reads the alpha byte of the pixel there. The factor 2 must equal the
    // snapshot's scale: point (10, 5) becomes column 20 in row 10, so the byte at (10 * width +
    // 20) * 4 + 3. Nothing checks the range, so callers stay inside the picture.
    auto alphaAt = [&](double x, double y) {
        return rgba[(size_t(y * 2) * bitmap->width() + size_t(x * 2)) * 4 + 3];
    };
    // The ruler's end bars keep their width of a few points; between them,
    // near its top, it is open. Stretched as a whole, its left bar would
    // cover more than a quarter of its length.
    const double top = ruler.origin.y + 3;
    // 128 is about half of full opacity and the openings are held below 16, so softened edges do
    // not decide the result.
    EXPECT_GT(alphaAt(ruler.origin.x + 1, top), 128) << "left end bar";
    EXPECT_GT(alphaAt(ruler.origin.x + ruler.size.width - 1.5, top), 128) << "right end bar";
    // The quarter point is the telling one: a left bar widened with the whole picture would cover
    // it, while the outer samples show that the bars end within 8 points.
    for (double x : {8.0, ruler.size.width * 0.25, ruler.size.width / 2, ruler.size.width - 8})
        EXPECT_LT(alphaAt(ruler.origin.x + x, top), 16) << "open at " << x;
    EXPECT_GT(
        alphaAt(ruler.origin.x + ruler.size.width / 2, ruler.origin.y + ruler.size.height - 1), 128)
        << "the bottom bar runs through";
}

TEST_F(ContainerTest, TapsOnTheCompassAndTheScaleRulerReachTheManager) {
    // Record frames are in the container's space and the driver wants window points. The result is
    // computed once, so it must be asked for again if the control moves.
    auto middleOf = [&](const KSGRect& r) {
        return container_->convertPointToView(
            {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, window_.get());
    };
    // A one-finger tap on the ruler toggles its highlight and tells the
    // screen; a two-finger tap does nothing.
    const platform::Point ruler = middleOf(manager_->scaleRulerView()->frame());
    // Two taps in a row: the first switches the highlight on, the second off. The loop leaves it
    // off, the state the two-finger check starts from.
    for (bool expected : {true, false}) {
        driver_->tap(ruler);
        driver_->advance(0.5);
        EXPECT_EQ(manager_->isScaleRulerHighlighted(), expected);
    }
    // Both fingers land 8 points to either side of the middle, so both are on the ruler and the
    // finger count alone can be the reason for ignoring them.
    auto fingers = driver_->touchesDown({{ruler.x - 8, ruler.y}, {ruler.x + 8, ruler.y}});
    driver_->touchesUp(fingers);
    driver_->advance(0.5);
    EXPECT_FALSE(manager_->isScaleRulerHighlighted());
    // Exactly two entries: the two-finger tap neither changed the highlight nor reported an
    // unchanged one.
    EXPECT_EQ(screen_.rulerHighlights, (std::vector<bool>{true, false}));

    // The compass of a map the manager turned turns it back north up and
    // goes.
    manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
        -30 * kContainerTestPi / 180, KSGPoint{160, 240}, false, false);
    // The angle is in radians and runs against the heading: -30 degrees, about -0.5236, gives a
    // heading of +30. The point (160, 240) is the middle of the view, so the map turns on the
    // spot.
    driver_->advance(0.5);
    ASSERT_NEAR(map().camera().heading, 30, 1e-6);
    ASSERT_TRUE(manager_->compassButton()) << "a turned map shows its compass";
    // The compass is asked for its frame while it is shown; after the tap the manager returns
    // none.
    const std::shared_ptr<TRMapHeadlessView> compass = manager_->compassButton();
    ASSERT_GT(compass->frame().size.width, 0);
    driver_->tap(middleOf(compass->frame()));
    driver_->advance(1);
    // The remainder brings a heading just below a full turn close to zero as well: 359.9999999
    // gives about -0.0000001, which is north for this check.
    EXPECT_NEAR(std::remainder(map().camera().heading, 360), 0, 1e-6);
    EXPECT_FALSE(manager_->compassButton());
    EXPECT_FALSE(manager_->isScaleRulerHighlighted()) << "the ruler heard nothing";
}

TEST_F(ContainerTest, DragImageIsTransformedOnlyBeyondSinglePrecision) {
    auto image = std::make_shared<KSImage>(20, 40);
    struct Case {
        double scale, rotate;
        // Whether the image view is expected to carry a transform other than the identity.
        bool transformed;
    };
    // 1.0000001 and 1e-8 lie within about 1.2e-7 of the neutral values, the step between single
    // precision numbers just above 1, and count as no change. A scale of 0 also leaves the view
    // untransformed, so the image does not collapse to nothing. Scale and rotation each suffice
    // alone, and a negative angle counts too.
    const std::vector<Case> cases{{1, 0, false},     {1.0000001, 0, false}, {1, 1e-8, false},
                                  {0, 0, false},     {2, 0, true},          {1, 0.5, true},
                                  {1.5, -0.25, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << " " << c.rotate);
        container_->startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
            {100, 100}, image, {0.5, 0.75}, c.scale, c.rotate, {90, 120});
        ASSERT_TRUE(container_->dragImageView());
        EXPECT_EQ(!platform::affineTransformIsIdentity(container_->dragImageView()->transform()),
                  c.transformed);
        // The rounds do not clear in between, so each start also has to cope with the drag item
        // left by the one before.
        EXPECT_EQ(container_->dragImageView()->superview(), container_.get());
    }
    // A new start replaces both views; the target's shadow pulses once a
    // second.
    auto before = container_->dragTargetView();
    // The finger starts at x 90 for an item at x 100, which fixes a horizontal offset of 10 for
    // the whole drag. A finger at (200, 200) therefore aims at (200 + 10, 200 - 50) = (210, 150),
    // the numbers used below.
    container_->startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        {100, 100}, image, {0.5, 0.75}, 1, 0, {90, 120});
    auto target = container_->dragTargetView();
    ASSERT_TRUE(target);
    EXPECT_NE(target, before);
    EXPECT_EQ(before->superview(), nullptr);
    EXPECT_EQ(target->center(), (platform::Point{100, 100}));
    EXPECT_TRUE(target->isAnimating());
    EXPECT_EQ(target->animationDuration(), 1.0);
    EXPECT_EQ(target->animationRepeatCount(), 0);
    // Four pictures in one second, so each stays for a quarter of a second.
    EXPECT_EQ(target->animationImages().size(), 4u);

    // The target is 50 points above the finger with the start's x offset;
    // the image's bottom edge floats the lift height above it.
    EXPECT_EQ(container_->targetPointForDragItemMoveTouchTo({200, 200}),
              (platform::Point{210, 150}));
    // The last argument decides whether the target follows. Without it the target keeps the start
    // point even though the finger has moved far away.
    container_->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint({200, 200}, 20, false);
    EXPECT_EQ(target->center(), (platform::Point{100, 100})) << "target not moved";
    container_->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint({200, 200}, 20, true);
    const platform::Rect f = container_->dragImageView()->frame();
    // The lift is measured from the target point to the image's bottom edge, so the centre alone
    // would not show it: the edge belongs at 150 - 20 = 130.
    EXPECT_DOUBLE_EQ(f.maxY(), 150 - 20);
    EXPECT_DOUBLE_EQ(f.x + f.width / 2, 210);
    EXPECT_EQ(target->center(), (platform::Point{210, 150}));
    // Here both centres go to the given point as it is, without finger offset or lift.
    container_->moveDragItemToDropPoint({60, 70});
    EXPECT_EQ(container_->dragImageView()->center(), (platform::Point{60, 70}));
    EXPECT_EQ(target->center(), (platform::Point{60, 70}));
    // The start point is remembered from the start call, so moves and a drop in between do not
    // lose it.
    container_->moveDragItemToStartPoint();
    EXPECT_EQ(container_->dragImageView()->center(), (platform::Point{100, 100}));
    EXPECT_EQ(target->center(), (platform::Point{100, 100}));

    // Taken before clearing, because the container lets go of its pointers and the views could not
    // be checked for removal afterwards.
    auto lifted = container_->dragImageView();
    container_->clearDragItem();
    EXPECT_FALSE(container_->dragImageView());
    EXPECT_FALSE(container_->dragTargetView());
    EXPECT_EQ(lifted->superview(), nullptr);
    EXPECT_EQ(target->superview(), nullptr);
}

// Zero stands for "no snap point", so a caller cannot tell a marker shown exactly at the origin
// from a hidden one.
TEST_F(ContainerTest, SnapPointReadsZeroWhileHiddenOrTakenOut) {
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{0, 0})) << "never shown";
    container_->showSnapPointAt({30, 40});
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{30, 40}));
    // Hiding leaves the marker where it is. The reported zero comes from its hidden state and not
    // from a moved centre, and showing it again needs no new view.
    container_->hideSnapPoint();
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{0, 0}));
    EXPECT_EQ(container_->snapMarkerView()->center(), (platform::Point{30, 40}))
        << "the marker keeps its last centre";
    container_->showSnapPointAt({50, 60});
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{50, 60}));
    container_->clearSnapPoint();
    // Clearing takes the marker off the container, yet the accessor still returns it. Having a
    // marker view is therefore no sign that it is on screen.
    EXPECT_EQ(container_->snapMarkerView()->superview(), nullptr);
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{0, 0}));

    // The manager shows its snap marker where the drag item is.
    manager_->showSnapPointAt({70, 80});
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{70, 80}));
    // The map view has a snap point of its own. It stays untouched as long as the container is the
    // one that carries the drag item.
    EXPECT_EQ(map().currentSnapPoint(), (platform::Point{0, 0}));
    manager_->hideSnapPoint();
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{0, 0}));
}

TEST_F(ContainerTest, EditorFadesInOverItsItemAndOutWhenReplaced) {
    auto first = editorOver(centre());
    container_->showOnMapEditor(first);
    EXPECT_EQ(container_->onmapEditor(), first);
    EXPECT_EQ(first->superview(), container_.get());
    EXPECT_EQ(first->center(), map().convertCoordinateToPointToView(centre(), container_.get()));
    // The alpha property already holds the end value during a fade, while the presentation value
    // is what is on screen at the moment. Only the latter can show where the fade begins.
    EXPECT_EQ(first->presentationAlpha(), 0) << "fades in from nothing";
    // Longer than the 0.2 second fade, so both alphas have arrived.
    driver_->advance(0.25);
    EXPECT_EQ(first->alpha(), 1);
    EXPECT_EQ(first->presentationAlpha(), 1);
    ASSERT_FALSE(first->animationLog().empty());
    EXPECT_DOUBLE_EQ(first->animationLog().back().duration, 0.2);

    // Showing the shown editor again changes nothing.
    first->clearAnimationLog();
    container_->showOnMapEditor(first);
    driver_->advance(0.3);
    EXPECT_TRUE(first->animationLog().empty());
    EXPECT_EQ(first->alpha(), 1);
    EXPECT_EQ(container_->onmapEditor(), first);

    // Another editor: the first fades out and leaves, the second comes in.
    auto second = editorOver(TRLocationCoordinateMake(4.01, 4.02));
    container_->showOnMapEditor(second);
    // The current editor changes at once, whereas the old view leaves when its fade ends. For that
    // short time two editors lie on the container and one of them is current.
    EXPECT_EQ(container_->onmapEditor(), second);
    ASSERT_FALSE(first->animationLog().empty());
    EXPECT_DOUBLE_EQ(first->animationLog().back().duration, 0.15);
    EXPECT_EQ(first->superview(), container_.get()) << "still fading";
    // Covers the 0.15 second fade out as well as the 0.2 second fade in.
    driver_->advance(0.3);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->alpha(), 1);
    EXPECT_EQ(second->center(), map().convertCoordinateToPointToView(
                                    second->targetItem()->coordinate(), container_.get()));

    // Nil fades the shown one out and leaves none.
    container_->showOnMapEditor(nullptr);
    EXPECT_EQ(container_->onmapEditor(), nullptr);
    EXPECT_EQ(second->superview(), container_.get());
    driver_->advance(0.3);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(second->alpha(), 0);

    // Shown again while it fades out, the editor stays on the container.
    container_->showOnMapEditor(second);
    driver_->advance(0.3);
    container_->hideOnMapEditor();
    // Shorter than the 0.15 second fade out, so the removal is still pending when the editor is
    // shown again.
    driver_->advance(0.05);
    container_->showOnMapEditor(second);
    // Runs past the moment the interrupted fade would have ended. A leftover completion that still
    // removed its view would take the current editor off the container here.
    driver_->advance(0.3);
    EXPECT_EQ(container_->onmapEditor(), second);
    EXPECT_EQ(second->superview(), container_.get());
    EXPECT_EQ(second->alpha(), 1);
}

TEST_F(ContainerTest, EditorFollowsItsItemWhenTheContainerIsLaidOut) {
    auto editor = editorOver(centre());
    container_->showOnMapEditor(editor);
    driver_->advance(0.25);
    // The item stays at (4, 4) while the map's centre moves away, so the item's place on screen is
    // no longer the middle. The layout requested next is what makes the editor catch up.
    map().setCamera({TRLocationCoordinateMake(4.01, 3.99), 20000, 0});
    container_->setNeedsLayout();
    driver_->settle();
    EXPECT_EQ(editor->center(), map().convertCoordinateToPointToView(centre(), container_.get()));
    // Guards the check above, which would also hold if neither the map nor the editor had moved.
    EXPECT_NE(editor->center(), (platform::Point{160, 240}));
}

TEST_F(ContainerTest, TouchOnTheEditorReachesItAndBesideItClosesItAndReachesTheMap) {
    auto editor = editorOver(centre());
    container_->showOnMapEditor(editor);
    driver_->advance(0.25);
    const platform::Point middle = container_->convertPointToView(editor->center(), window_.get());

    struct Case {
        const char* what;
        platform::Point offset;
        bool onEditor;
    };
    // The touch area is a square around the centre, not the ring: (80, 80) is about 113 points
    // away and still hits, while 86 points straight to the right misses. Half the side thus lies
    // between 80 and 86. The last offset gives (10, 20), still inside the window.
    const std::vector<Case> cases{
        {"ring", {-64, 0}, true},
        {"inside the square, off the ring", {80, 80}, true},
        {"just outside", {86, 0}, false},
        {"far away", {-150, -220}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shown again in each round because a touch beside the editor in the round before has
        // closed it. If it is still shown, this changes nothing.
        container_->showOnMapEditor(editor);
        driver_->advance(0.25);
        ASSERT_EQ(container_->onmapEditor(), editor);
        // For the outside cases this hit test alone closes the editor, before a finger is
        // delivered. The same call also has to return the map, so that the closing touch is not
        // lost.
        platform::View* hit = touchedView({middle.x + c.offset.x, middle.y + c.offset.y});
        ASSERT_TRUE(hit);
        if (c.onEditor) {
            EXPECT_EQ(hit, editor.get());
            EXPECT_EQ(container_->onmapEditor(), editor) << "stays";
        } else {
            EXPECT_TRUE(hit == &map() || hit->isDescendantOfView(&map())) << hit->className();
            EXPECT_EQ(container_->onmapEditor(), nullptr) << "closed";
            // Lets the fade out finish, so the next round starts with the editor off the
            // container.
            driver_->advance(0.3);
            EXPECT_EQ(editor->superview(), nullptr);
        }
    }

    // Without an editor the container's own hit test answers.
    EXPECT_EQ(container_->onmapEditor(), nullptr);
    platform::View* hit = touchedView(middle);
    EXPECT_TRUE(hit == &map() || hit->isDescendantOfView(&map()));

    // Real fingers: on the handle the editor hears them; beside it the
    // editor closes and the map's own pan moves the map.
    ContainerEditRecorder recorder;
    editor->setDelegate(&recorder);
    container_->showOnMapEditor(editor);
    driver_->advance(0.25);
    const platform::Point handle{middle.x + 64, middle.y}; // angle 0: right of the centre
    // From right of the centre to below it. With y growing downwards this is a clockwise quarter
    // turn, and the angle becomes plus pi / 2.
    driver_->drag(handle, {middle.x, middle.y + 64}, 6, 0.1);
    EXPECT_EQ(recorder.calls.front(), "start");
    EXPECT_EQ(recorder.calls.back(), "end");
    EXPECT_NEAR(editor->rotateAngle(), kContainerTestPi / 2, 1e-9);
    // The finger ends on the ring, and the hit test at its start found the editor, so the drag
    // does not close it.
    EXPECT_EQ(container_->onmapEditor(), editor);
    const TRLocationCoordinate before = map().centerCoordinate();
    recorder.calls.clear();
    // Starts 140 points left of and 180 above the middle, well outside the editor's square. The
    // path has a vertical part, which is why the latitude can serve as proof of movement.
    driver_->drag({20, 60}, {80, 140}, 6, 0.1);
    driver_->advance(0.5);
    EXPECT_EQ(container_->onmapEditor(), nullptr);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_GT(std::fabs(map().centerCoordinate().latitude - before.latitude), 1e-6)
        << "the map moved under the finger";
}

TEST_F(ContainerTest, ContainerOutlivingItsManagerIsLeftWithoutDelegate) {
    // Keeps the map view alive past its manager, so that its links can be checked after the
    // manager is gone. TearDown resets the manager pointer again, which does nothing on an empty
    // one.
    auto mapView = std::static_pointer_cast<TRiOSMapView>(manager_->platformMapView());
    manager_.reset();
    platform::RunLoop::drainMain();
    EXPECT_EQ(container_->delegate(), nullptr);
    EXPECT_EQ(container_->superview(), nullptr) << "taken off the screen";
    EXPECT_EQ(mapView->containerView(), nullptr);
    EXPECT_EQ(mapView->delegate(), nullptr);
    // Laid out and touched afterwards, it stands alone.
    window_->addSubview(container_);
    container_->setFrame(platform::Rect{0, 0, 200, 300});
    driver_->settle();
    // Inside the new 200 by 300 frame, so the touch really goes through the container that has no
    // delegate to ask.
    driver_->tap({100, 100});
    EXPECT_EQ(container_->currentSnapPoint(), (platform::Point{0, 0}));
}

TEST_F(ContainerTest, MapReportsRotationAndTilt) {
    TRiOSMapView* map = manager_->iosMapView();
    ASSERT_TRUE(map);
    struct Case {
        double heading, pitch;
        bool rotated, tilted;
    };
    // Tilt counts from one full degree in either direction: 0.99 does not, 1 and -1 do. A heading
    // of 359.9 is a tenth of a degree off north, which over 320 points shifts a level line by
    // about half a point, and counts as unturned.
    const std::vector<Case> cases{{0, 0, false, false},        {30, 0, true, false},
                                  {359.9, 0.99, false, false}, {180, 0, false, false},
                                  {90, 1, true, true},         {0, -1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.heading << " " << c.pitch);
        map->setCamera({centre(), 20000, c.heading, c.pitch});
        // A half turn keeps west and east on one line, turned round.
        EXPECT_EQ(map->existRotationInGeometry(), c.rotated);
        EXPECT_EQ(map->existPitchInGeometry(), c.tilted);
    }
    // Turned through the manager's camera by 30 degrees.
    map->setCamera({centre(), 20000, 0, 0});
    manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
        -30 * kContainerTestPi / 180, KSGPoint{160, 240}, false, false);
    driver_->advance(0.5);
    EXPECT_NEAR(map->camera().heading, 30, 1e-6);
    EXPECT_TRUE(map->existRotationInGeometry());
}

TEST_F(ContainerTest, AttributionIsFoundAndHiddenWithTheLogo) {
    TRiOSMapView* map = manager_->iosMapView();
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->logoView()) << "our component shows no logo";
    ASSERT_TRUE(map->copyrightLabel()) << "the map's attribution label";
    EXPECT_EQ(map->copyrightLabel()->superview(), map);
    const platform::Point before = map->copyrightLabel()->center();
    // Works without a logo: the label is hidden and shown although the logo view is missing.
    map->hideSystemCopyrightAndLogo(true);
    EXPECT_TRUE(map->copyrightLabel()->isHidden());
    map->hideSystemCopyrightAndLogo(false);
    EXPECT_FALSE(map->copyrightLabel()->isHidden());
    // No extension: the component's own place is kept.
    map->layoutLogo();
    EXPECT_EQ(map->copyrightLabel()->center(), before);
}

TEST_F(ContainerTest, PicturesInTheLowerHalfOfTheMapMoveToTheMirroredPlaceAtTheTop) {
    // The expected places below are worked out for this height, so another height has to stop the
    // test.
    ASSERT_EQ(map().frame().height, 480);
    // Adds the picture straight to the map, as a direct subview with a frame in the map's own
    // space.
    auto picture = [&](platform::Rect frame) {
        auto view = platform::View::make<platform::ImageView>(std::make_shared<KSImage>(30, 20));
        view->setFrame(frame);
        map().addSubview(view);
        return view;
    };
    struct Case {
        const char* what;
        std::shared_ptr<platform::View> view;
        platform::Rect after;
    };
    auto plain = platform::View::make<platform::View>(platform::Rect{10, 400, 30, 20});
    map().addSubview(plain);
    const platform::Rect label = manager_->iosMapView()->copyrightLabel()->frame();
    // A picture that starts below the middle, at 240, gets y = 480 - y - height: 440 becomes 480 -
    // 440 - 20 = 20, and 250 becomes 210. Starting exactly at 240 is not below it. A plain view
    // and the attribution label stay although they lie low or may do so; being an image view is
    // part of the condition.
    const std::vector<Case> cases{
        {"bottom left", picture({10, 440, 30, 20}), {10, 20, 30, 20}},
        {"just below the middle", picture({200, 250, 30, 20}), {200, 210, 30, 20}},
        {"upper half", picture({10, 100, 30, 20}), {10, 100, 30, 20}},
        {"starting at the middle", picture({50, 240, 30, 20}), {50, 240, 30, 20}},
        {"no picture", plain, {10, 400, 30, 20}},
        {"attribution label", manager_->iosMapView()->copyrightLabel(), label},
    };
    // A drag running on the map view keeps its picture.
    map().startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        {100, 400}, std::make_shared<KSImage>(20, 40), {0.5, 1}, 1, 0, {100, 420});
    ASSERT_TRUE(map().dragImageView());
    // The drag picture is an image view in the lower half as well, so it would qualify by place
    // and kind. Its frame is kept to show that it is left out.
    const platform::Rect dragged = map().dragImageView()->frame();

    // Measured in the map's own space, whatever its transform.
    map().setTransform(platform::affineTransformMakeScale(1, 2));
    // With the map doubled in height its outer frame measures 960 and its middle 480, and a
    // picture at 440 would wrongly count as upper half. The result is false even though two
    // pictures move, so it does not tell whether something was moved.
    EXPECT_FALSE(manager_->setGoogleLogoToTopLeft());
    // Undone before the frames are compared, so the comparison is made with the map in its usual
    // state.
    map().setTransform(platform::affineTransformMakeScale(1, 1));
    for (const Case& c : cases)
        EXPECT_EQ(c.view->frame(), c.after) << c.what;
    EXPECT_EQ(map().dragImageView()->frame(), dragged);
    map().clearDragItem();
}

TEST_F(ContainerTest, MapReachingPastTheContainerKeepsLogoAndAttributionInViewAndUpright) {
    auto container = platform::View::make<platform::View>(platform::Rect{0, 0, 300, 400});
    window_->addSubview(container);
    container->setAdditionalSafeAreaInsets(platform::EdgeInsets{0, 10, 20, 0});
    auto wide = platform::View::make<ContainerWideMap>(platform::Rect{0, 0, 340, 400});
    container->addSubview(wide);
    wide->setContainerView(container.get());
    // The logo's expected centre comes from this 40 by 16 size: 300 - 4 - 20 = 276 across, with a
    // margin of 4 and half the width, and 400 - 2 - 8 - 20 = 370 down, with a margin of 2, half
    // the height and the bottom safe area.
    auto logo = platform::View::make<platform::ImageView>(std::make_shared<KSImage>(40, 16));
    wide->addSubview(logo);
    wide->setLogoView(logo);
    auto label = wide->copyrightLabel();
    ASSERT_TRUE(label);
    // A fixed size, because half of it, 40 and 6, goes into the expected centre.
    label->setFrame(platform::Rect{0, 0, 80, 12});

    // Inside the safe area, at the container's (not the map's) right edge.
    const platform::Point logoAt{300 - 4 - 20, 400 - 2 - 8 - 20};
    // Left safe area 10, half the width 40 and a margin of 4 give 54; the bottom gives 400 - 4 - 6
    // - 20 = 370, level with the logo.
    const platform::Point labelAt{10 + 40 + 4, 400 - 4 - 6 - 20};
    // Converts through the map's transform into the container's space. The raw centres change with
    // each new transform, while these points must not.
    auto onScreen = [&](const std::shared_ptr<platform::View>& view) {
        return wide->convertPointToView(view->center(), container.get());
    };
    // Going through a transform and its inverse leaves rounding errors, so exact equality would be
    // too strict for positions.
    auto near = [](platform::Point a, platform::Point b) {
        return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6;
    };
    wide->layoutLogo();
    EXPECT_TRUE(near(onScreen(logo), logoAt));
    EXPECT_TRUE(near(onScreen(label), labelAt));

    // A new transform of the map lays them out again at once: same places
    // on screen, upright and unscaled.
    const platform::AffineTransform turned = platform::affineTransformConcat(
        platform::affineTransformMakeScale(2, 2), platform::affineTransformMakeRotation(0.5));
    wide->setTransform(turned);
    EXPECT_TRUE(near(onScreen(logo), logoAt));
    EXPECT_TRUE(near(onScreen(label), labelAt));
    // The inverse on each view cancels the map's scale of 2 and its turn of 0.5 radians, which
    // leaves both upright and at their own size.
    EXPECT_EQ(logo->transform(), platform::affineTransformInvert(turned));
    EXPECT_EQ(label->transform(), platform::affineTransformInvert(turned));

    // Our own component reaches no further than its container: its
    // attribution stays where the component put it.
    TRiOSMapView* own = manager_->iosMapView();
    ASSERT_TRUE(own);
    const platform::Point before = own->copyrightLabel()->center();
    own->setTransform(platform::affineTransformMakeScale(2, 2));
    // With no extension there is neither a new place nor an inverse transform: the label is scaled
    // together with the map.
    EXPECT_EQ(own->copyrightLabel()->center(), before);
    EXPECT_TRUE(platform::affineTransformIsIdentity(own->copyrightLabel()->transform()));
    own->setTransform(platform::affineTransformMakeScale(1, 1));
    container->removeFromSuperview();
}

} // namespace

// The control records form a tree that drawing and hit tests walk: a record
// refuses itself or any of its ancestors as a subview, and a plain move
// between branches still works.
TEST(ContainerRecordTreeTest, RefusesLoopsAndKeepsMoves) {
    // The tree is root over a, with b and c below a in that order. The refusal rounds expect
    // exactly this shape again each time.
    auto root = std::make_shared<TRMapHeadlessView>();
    auto a = std::make_shared<TRMapHeadlessView>();
    auto b = std::make_shared<TRMapHeadlessView>();
    auto c = std::make_shared<TRMapHeadlessView>();
    root->addSubview(a);
    a->addSubview(b);
    a->addSubview(c);

    struct Refused {
        std::shared_ptr<TRMapHeadlessView> parent, child;
        const char* what;
    };
    for (const Refused& refused : {Refused{b, root, "grandparent"}, Refused{b, a, "parent"},
                                   Refused{a, a, "itself"}}) {
        SCOPED_TRACE(refused.what);
        // A refusal gives the caller no result to look at; it shows only in the links staying as
        // they were. All rounds therefore share one tree, and a wrongly accepted child would
        // disturb the later ones too.
        refused.parent->addSubview(refused.child);
        // Both directions are checked, since a move given up halfway could leave a child detached
        // from its old parent or listed under two.
        EXPECT_EQ(root->superview(), nullptr);
        EXPECT_EQ(a->superview(), root);
        EXPECT_EQ(b->superview(), a);
        EXPECT_EQ(root->subviews(), std::vector<std::shared_ptr<TRMapHeadlessView>>{a});
        EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<TRMapHeadlessView>>{b, c}));
        EXPECT_TRUE(b->subviews().empty());
    }

    // A sibling's child moving under the other sibling is no loop.
    b->addSubview(c);
    EXPECT_EQ(c->superview(), b);
    // The move takes c out of its old parent's list too, so a drawing walk meets it once.
    EXPECT_EQ(a->subviews(), std::vector<std::shared_ptr<TRMapHeadlessView>>{b});
    EXPECT_EQ(b->subviews(), std::vector<std::shared_ptr<TRMapHeadlessView>>{c});
}
