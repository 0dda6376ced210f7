/*
 * Runs the annotation views in a simulated window, where touches are scripted and time passes only
 * when the test driver advances it. The fixture builds a fresh window and driver for each test,
 * and most tests then put a view on an annotation, change the annotation's values and call the
 * view's update method before reading the result. The first tests cover the current position
 * marker with its circle, arrow, heading light and wave. The later ones cover the general
 * annotation view: its anchor, transform, long press drag and highlighting, with a rendered
 * picture of the position marker in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "foundation/image/KSImage.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRCircleView.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "model/image/TRImage.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Screen.h"
#include "ui/TestDriver.h"
#include "map/platform/MapView.h"
#include "ui/Window.h"

namespace {

// Reads the angle from the first column of the matrix. A positive uniform scale multiplies both a
// and b and so cancels out; the result lies between -pi and pi.
double positionTestRotation(const platform::AffineTransform& t) {
    return std::atan2(t.b, t.a);
}

double positionTestWrapped(double angle) {
    double twoPi = 2 * std::numbers::pi;
    angle = std::fmod(angle, twoPi);
    return angle < 0 ? angle + twoPi : angle;
}

class PlatformViews : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen is set up before the window and has the same size. Its diagonal of 1280
        // points is the limit the accuracy circle test expects, and scale 1 lets the screenshot
        // test use points as pixel positions.
        platform::setMainScreenSizeScale({1024, 768}, 1);
        window = platform::Window::makeWindow(platform::Size{1024, 768}, 1);
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override {
        // The driver was built on the window, so it is let go first.
        driver.reset();
        window.reset();
    }

    // The position lies on the equator, so the expected circle radii need no correction for
    // latitude.
    std::shared_ptr<TRMapCurrentPositionAnnotation> makePosition(int32_t status) {
        auto position = std::make_shared<TRMapCurrentPositionAnnotation>(status);
        position->setRecordCoordinateRecordType({0, 10}, TRCoordinateTypeReal);
        return position;
    }
    // Places the marker in the middle of the 1024 x 768 window. The screenshot test counts on this
    // centre when it samples pixels. The window keeps the view until it is removed, so a test that
    // loops over cases has to take each one out.
    std::shared_ptr<TRiOSCurrentPositionAnnotationView>
    makePositionView(const std::shared_ptr<TRMapCurrentPositionAnnotation>& position) {
        auto view = std::make_shared<TRiOSCurrentPositionAnnotationView>(position, "1");
        view->setCenter({512, 384});
        window->addSubview(view);
        return view;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

} // namespace

TEST_F(PlatformViews, AccuracyCircleFollowsAccuracyAndZoom) {
    auto position = makePosition(1);
    auto view = makePositionView(position);
    auto circle = view->accuracyCircleImageView();
    double diagonal = std::hypot(1024.0, 768.0);

    // The steps run on one view and build on each other, so their order matters. The stored radius
    // and the frame can differ: in the second step the radius becomes 337.97 while the frame keeps
    // the first step's width. The third step's diameter of 684 is 13.4 points more than that kept
    // width, and the frame follows. In the last step 335.29 x 8 is about 2682, so the radius is
    // cut to 1280 and the width is 2560.
    struct Step {
        double accuracy;
        double zoomScale;
        double radius;      // stored radius
        double side;        // frame width after the step
        double alpha;
    } steps[] = {
        // 50 x 2^28 / (2 pi 6371000)
        {50, 1, 335.29, 670.58, 1},
        // The diameter grows by 5.4 points: the circle stays.
        {50.4, 1, 337.97, 670.58, 1},
        {51, 1, 342.0, 684.0, 1},
        // Below 15 points: hidden.
        {2, 1, 13.41, 26.82, 0},
        {0, 1, 0, 0, 0},
        // Larger than the screen: cut to its diagonal.
        {50, 8, diagonal, 2 * diagonal, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.accuracy);
        position->setHorizontalAccuracy(s.accuracy);
        view->updateAccuracyCircleForZoomScaleAnimated(s.zoomScale, false);
        EXPECT_NEAR(circle->radius(), s.radius, 0.01);
        EXPECT_NEAR(circle->frame().width, s.side, 0.01);
        EXPECT_EQ(circle->alpha(), s.alpha);
    }

    // Animated: the frame moves in 0.2 s, then the circle redraws.
    position->setHorizontalAccuracy(50);
    // The last step left the frame 2560 points wide, so there is a real change to animate. The
    // frame already reports its final width while the animation is still running.
    view->updateAccuracyCircleForZoomScaleAnimated(1, true);
    EXPECT_NEAR(circle->frame().width, 670.58, 0.01);
    EXPECT_TRUE(circle->hasRunningAnimations());
    driver->advance(0.25);
    EXPECT_FALSE(circle->hasRunningAnimations());
}

TEST_F(PlatformViews, StatusDecidesWhatTheMarkerShows) {
    // The last field is the arrow view's expected highlighted state and is compared only where the
    // arrow is visible. The fourth case repeats status 1 in simple mode, which hides the circle
    // but leaves the arrow as it was.
    struct Case {
        int32_t status;
        bool simple;
        bool circleHidden;
        bool arrowHidden;
        bool dot;
    } cases[] = {
        {1, false, false, false, true},
        {2, false, false, false, false},
        {3, false, true, true, false},
        {1, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto position = makePosition(c.status);
        // Set before the view exists, so the checks below cover what the view takes from its
        // annotation without any update call.
        position->setUseSimpleDisplayMode(c.simple);
        auto view = makePositionView(position);
        EXPECT_EQ(view->accuracyCircleImageView()->isHidden(), c.circleHidden);
        EXPECT_EQ(view->arrowImageView()->isHidden(), c.arrowHidden);
        if (!c.arrowHidden)
            EXPECT_EQ(view->arrowImageView()->isHighlighted(), c.dot);
        EXPECT_EQ(view->currentStatus(), c.status);
        // Nothing to size while off.
        position->setHorizontalAccuracy(50);
        view->updateAccuracyCircleForZoomScaleAnimated(1, false);
        // With status 3 the radius stays at 300 although an accuracy of 50 was set. In simple mode
        // the circle is hidden but still sized, so it gets the same 335.29 as the others.
        EXPECT_NEAR(view->accuracyCircleImageView()->radius(), c.status == 3 ? 300 : 335.29, 0.01);
        view->removeFromSuperview();
    }
}

TEST_F(PlatformViews, MovingFallsBackToStandingWithoutUpdates) {
    auto position = makePosition(2);
    auto view = makePositionView(position);
    EXPECT_FALSE(view->arrowImageView()->isHighlighted());
    driver->advance(3);
    // A new fix restarts the wait.
    view->updateMainIconAnimated(true);
    driver->advance(4.5);
    EXPECT_EQ(position->status(), 2);
    driver->advance(0.6);
    EXPECT_EQ(position->status(), 1);
    EXPECT_EQ(view->currentStatus(), 1);
    EXPECT_TRUE(view->arrowImageView()->isHighlighted());
}

TEST_F(PlatformViews, OneWaveAtATimeAcrossMaps) {
    auto first = makePositionView(makePosition(1));
    auto second = makePositionView(makePosition(1));
    first->playWaveAnimation();
    EXPECT_EQ(first->waveAnimImageView()->alpha(), 0);
    EXPECT_TRUE(first->waveAnimImageView()->hasRunningAnimations());
    driver->advance(0.5);
    first->playWaveAnimation();
    second->playWaveAnimation();
    EXPECT_FALSE(second->waveAnimImageView()->hasRunningAnimations());
    driver->advance(0.6);
    EXPECT_FALSE(first->waveAnimImageView()->hasRunningAnimations());
    EXPECT_NEAR(first->waveAnimImageView()->transform().a, 0.01, 1e-9);
    second->playWaveAnimation();
    EXPECT_TRUE(second->waveAnimImageView()->hasRunningAnimations());
}

TEST_F(PlatformViews, HeadingLightAndArrowKeepTheirCompassDirections) {
    auto position = makePosition(2);
    position->setShowHeadingLight(true);
    position->setMaxAlpha(1);
    position->setHeadingLightAngle(1.0);
    position->setMovingAngle(0.4);
    auto view = makePositionView(position);
    view->updateHeadingLightAnimated(false);
    EXPECT_EQ(view->headingLightImageView()->alpha(), 1);
    // Returning to 30 degrees after 90 shows that the rotation is set anew and does not add up
    // from call to call.
    for (double mapDegrees : {0.0, 30.0, 90.0, 30.0}) {
        SCOPED_TRACE(mapDegrees);
        double mapRotate = mapDegrees * std::numbers::pi / 180;
        view->updateTransformForMapZoomScaleMapRotateAngle(1.0 / 64, mapRotate);
        double own = positionTestRotation(view->transform());
        double light = positionTestRotation(view->headingLightImageView()->transform());
        double arrow = positionTestRotation(view->arrowImageView()->transform());
        // The light and the arrow are turned inside a view that has a rotation of its own, so the
        // angle seen on screen is the sum of both. With the map at 30 degrees, or 0.524, the light
        // must add up to 1.524 and the arrow to 0.924, however the view splits the angle.
        EXPECT_NEAR(positionTestWrapped(own + light), positionTestWrapped(1.0 + mapRotate), 1e-9);
        EXPECT_NEAR(positionTestWrapped(own + arrow), positionTestWrapped(0.4 + mapRotate), 1e-9);
    }
    position->setShowHeadingLight(false);
    // The alpha is read without advancing the clock: even with animation it reports its end value
    // at once.
    view->updateHeadingLightAnimated(true);
    EXPECT_EQ(view->headingLightImageView()->alpha(), 0);
}

namespace {

// Records the new scale each time the hook is called, so a test can tell an accepted scale change
// from an ignored one.
class AnnotationViewProbe : public TRiOSAnnotationView {
public:
    using TRiOSAnnotationView::TRiOSAnnotationView;
    void viewWillChangeScaleFrom(double from, double to) override {
        (void)from;
        scales.push_back(to);
    }
    std::vector<double> scales;
};

} // namespace

TEST_F(PlatformViews, IconHotspotIsTheViewsAnchor) {
    auto annotation = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{10, 10},
                                                        TRCoordinateTypeReal, 30);
    // The fractions count x from the left and y from the bottom. The tip is (100, 100) in each
    // case because setting the centre places the hot spot, not the middle of the picture. For
    // (0.5, 0) the frame begins at (90, 60), and 60 + 40 gives the bottom edge at 100.
    struct Case {
        float fx, fy;
        platform::Point tip; // where the hot spot lands for a centre at (100, 100)
    } cases[] = {
        {0.5f, 0.0f, {100, 100}},
        {0.5f, 0.5f, {100, 100}},
        {0.0f, 1.0f, {100, 100}},
    };
    for (const Case& c : cases) {
        auto view = std::make_shared<TRiOSAnnotationView>(annotation, "30");
        view->setImageWithIcon(std::make_shared<TRImage>(std::make_shared<KSImage>(20, 40),
                                                         c.fx, c.fy));
        view->setCenter({100, 100});
        platform::Rect frame = view->frame();
        EXPECT_EQ(frame.width, 20);
        EXPECT_EQ(frame.height, 40);
        // The hot spot's own point of the picture lies on the centre.
        EXPECT_NEAR(frame.x + c.fx * 20, c.tip.x, 1e-9);
        EXPECT_NEAR(frame.y + (1 - c.fy) * 40, c.tip.y, 1e-9);
    }
    // The middle of the bottom edge for (0.5, 0.0), also when scaled.
    auto view = std::make_shared<TRiOSAnnotationView>(annotation, "30");
    view->setImageWithIcon(
        std::make_shared<TRImage>(std::make_shared<KSImage>(20, 40), 0.5f, 0.0f));
    view->setCenter({100, 100});
    // Scaling happens around the hot spot: the picture grows to 40 x 80 and its frame runs from 20
    // to 100 downwards, so the bottom edge stays in place.
    view->updateTransformForZoomScale(2);
    EXPECT_NEAR(view->frame().y + view->frame().height, 100, 1e-9);
    EXPECT_NEAR(view->frame().x + view->frame().width / 2, 100, 1e-9);
    // Hot spots given in bitmap pixels on 2x icons: the view is sized in
    // points and the hot spot stays on its own point of the picture, not
    // twice as far from the centre.
    struct PixelCase {
        // At scale 2, the pixels (10, 20) are the points (5, 10). Plain pixels count from the left
        // and the bottom, which gives 5 and 40 - 10 = 30 from the top left. Inset pixels count
        // from the right and the top, which gives 20 - 5 = 15 and 10.
        TRImageHotspotUnit unit;
        float hx, hy;         // in pixels of the 40 x 80 bitmap
        platform::Point tip;  // the hot spot's place in the 20 x 40 point view
    } pixelCases[] = {
        {TRImageHotspotUnitPixels, 10, 20, {5, 30}},
        {TRImageHotspotUnitPixels, 40, 0, {20, 40}},
        {TRImageHotspotUnitInsetPixels, 10, 20, {15, 10}},
    };
    for (const PixelCase& c : pixelCases) {
        SCOPED_TRACE(c.hx);
        auto icon = std::make_shared<TRImage>(std::make_shared<KSImage>(40, 80, 2.0), 0.5f, 0.5f);
        // Values and units replace the fractions given to the constructor, and all four are set
        // before the view takes the icon.
        icon->setHotspotX(c.hx);
        icon->setHotspotXUnit(c.unit);
        icon->setHotspotY(c.hy);
        icon->setHotspotYUnit(c.unit);
        auto scaled = std::make_shared<TRiOSAnnotationView>(annotation, "30");
        scaled->setImageWithIcon(icon);
        scaled->setCenter({100, 100});
        platform::Rect frame = scaled->frame();
        EXPECT_EQ(frame.width, 20);
        EXPECT_EQ(frame.height, 40);
        EXPECT_NEAR(frame.x + c.tip.x, 100, 1e-9);
        EXPECT_NEAR(frame.y + c.tip.y, 100, 1e-9);
    }
    // No bitmap: the default icon.
    auto empty = std::make_shared<TRiOSAnnotationView>(annotation, "30");
    empty->setImageWithIcon(std::make_shared<TRImage>());
    EXPECT_EQ(empty->image(), TRImage::defaultIcon()->image());
}

TEST_F(PlatformViews, TransformTakesOnlyRealScaleChanges) {
    auto annotation = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{10, 10},
                                                        TRCoordinateTypeReal, 30);
    auto view = std::make_shared<AnnotationViewProbe>(annotation, "30");
    // One view runs through all steps, so each scale is judged against the last accepted one.
    // 1.005 is too close to the initial 1, and zero and negative scales are refused. 1.5 is taken,
    // and 1.509 is then only 0.009 away from it. The hook may run for the accepted step alone.
    struct Step {
        double scale;
        double expectedScale;
        bool hook;
    } steps[] = {
        {1.005, 1, false}, {0, 1, false}, {-2, 1, false}, {1.5, 1.5, true}, {1.509, 1.5, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.scale);
        size_t before = view->scales.size();
        view->updateTransformForZoomScale(s.scale);
        EXPECT_EQ(view->transformScale(), s.expectedScale);
        EXPECT_NEAR(view->transform().a, s.expectedScale, 1e-12);
        EXPECT_EQ(view->scales.size(), before + (s.hook ? 1 : 0));
    }
    // Offset, then scale, then rotation.
    view->updateTransformForOffsetZoomScaleRotateAngle({10, 0}, 2, std::numbers::pi / 2);
    platform::AffineTransform t = view->transform();
    // A quarter turn at scale 2 gives b = 2. The offset stays 10, not 20, because neither the
    // scale nor the rotation acts on it.
    EXPECT_NEAR(t.b, 2, 1e-9);
    EXPECT_NEAR(t.tx, 10, 1e-9);
    view->prepareForReuse();
    // A reused view must not start out shifted by the offset of its previous item.
    EXPECT_EQ(view->transformTranslate(), (platform::Point{0, 0}));
}

namespace {

// A container whose drag item lands 50 points above the finger and 3 to
// its right, and which may hold a snap point.
class DragTestContainer : public platform::View, public TRMapDragItemContainer {
public:
    using platform::View::View;
    void startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        platform::Point, const std::shared_ptr<KSImage>&, platform::Point, double, double,
        platform::Point) override {
        ++started;
    }
    void moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(platform::Point, double,
                                                               bool) override {}
    platform::Point targetPointForDragItemMoveTouchTo(platform::Point t) override {
        return {t.x + 3, t.y - 50};
    }
    // The origin stands for "no snap point" in these tests: with it, the drop is expected at the
    // finger's target point.
    platform::Point currentSnapPoint() override { return snap; }
    // Only records the point. The view has to reach its ended state without hearing anything back
    // from the container.
    void moveDragItemToDropPoint(platform::Point point) override { dropped = point; }
    void moveDragItemToStartPoint() override { ++returned; }
    void clearDragItem() override { ++cleared; }
    void clearSnapPoint() override {}

    platform::Point snap{0, 0};
    // Empty until a drop happens, which keeps "never dropped" apart from a drop at the origin.
    std::optional<platform::Point> dropped;
    int started = 0, returned = 0, cleared = 0;
};

// Keeps the new states in the order they are reported, as plain numbers to compare with a list.
// The map and container are bare pointers, so the test must keep both objects alive while a drag
// can run.
class DragTestDelegate : public TRiOSAnnotationViewDelegate {
public:
    void annotationViewDidChangeDragingStatusFromStateToState(TRiOSAnnotationView&,
                                                              TRAnnotationDragState,
                                                              TRAnnotationDragState to) override {
        states.push_back(to);
    }
    platform::MapView* mapView() override { return map; }
    platform::View* mapContainerView() override { return container; }
    std::vector<int> states;
    platform::MapView* map = nullptr;
    platform::View* container = nullptr;
};

} // namespace

TEST_F(PlatformViews, LongPressDragCycle) {
    // In the state lists, 3 is moving and 6 is ended. A drop passes through 5, while a release
    // before any movement goes from 2 through 4 and leaves the coordinate alone.
    struct Case {
        const char* name;
        bool move;
        platform::Point snap;
        std::vector<int> states;
        bool coordinateMoves;
    } cases[] = {
        {"dropped under the finger", true, {0, 0}, {1, 2, 3, 5, 6}, true},
        {"dropped on a snap point", true, {150, 120}, {1, 2, 3, 5, 6}, true},
        {"released before moving", false, {0, 0}, {1, 2, 4, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = std::make_shared<DragTestContainer>(platform::Rect{0, 0, 400, 400});
        window->addSubview(container);
        auto map = std::make_shared<platform::MapView>(platform::Rect{0, 0, 400, 400}, 1, 1.0);
        container->addSubview(map);
        platform::MapCamera camera;
        camera.centerCoordinate = {10, 10};
        camera.altitude = 20000;
        map->setCamera(camera);
        // Declared before the view, which is given its bare address. Locals are destroyed in
        // reverse order, so the delegate is still there when the test lets go of the view.
        DragTestDelegate delegate;
        delegate.map = map.get();
        delegate.container = container.get();
        container->snap = c.snap;

        auto annotation = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{10, 10},
                                                            TRCoordinateTypeReal, 30);
        auto view = std::make_shared<TRiOSAnnotationView>(annotation, "30");
        view->setDelegate(&delegate);
        view->setImageWithIcon(
            std::make_shared<TRImage>(std::make_shared<KSImage>(30, 30), 0.5f, 0.5f));
        view->setCenter({200, 200});
        container->addSubview(view);
        view->setTrDraggable(true);

        uint64_t finger = driver->touchDown({200, 200});
        // Holding the finger still for 0.7 s is what starts the long press; the moves come only
        // after that.
        driver->advance(0.7);
        if (c.move) {
            driver->touchMove(finger, {230, 260});
            driver->advance(0.2);
            driver->touchMove(finger, {240, 270});
            driver->advance(0.2);
        }
        driver->touchUp(finger);
        driver->advance(1);
        EXPECT_EQ(delegate.states, c.states);
        EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);
        TRLocationCoordinate now = annotation->recordCoordinate2D().latlng;
        if (c.coordinateMoves) {
            // A snap point wins over the finger. Without one, the last touch at (240, 270) and the
            // container's offset of 3 and -50 give (243, 220).
            platform::Point expected = c.snap.x > 0 ? c.snap : platform::Point{243, 220};
            ASSERT_TRUE(container->dropped);
            EXPECT_EQ(*container->dropped, expected);
            // The expected coordinate comes from the same map and the same container space, so the
            // camera must not change between the drop and this check.
            TRLocationCoordinate at = map->convertPointToCoordinateFromView(expected, container.get());
            EXPECT_NEAR(now.latitude, at.latitude, 1e-9);
            EXPECT_NEAR(now.longitude, at.longitude, 1e-9);
        } else {
            EXPECT_EQ(now, (TRLocationCoordinate{10, 10}));
            EXPECT_EQ(container->returned, 1);
        }
        EXPECT_GE(container->cleared, 1);

        // A second long press starts again from the ended state; one
        // beginning while a drag runs (state 3) is ignored.
        delegate.states.clear();
        finger = driver->touchDown({200, 200});
        driver->advance(0.7);
        driver->touchMove(finger, {210, 230});
        driver->advance(0.2);
        EXPECT_EQ(view->trDragState(), TRAnnotationDragStateMoving);
        int startedBefore = container->started;
        // Sets the recognizer's state directly, which imitates a second beginning without a second
        // finger. The start count must stay as it was.
        view->trDragGesture()->setState(platform::GestureRecognizerState::Began);
        EXPECT_EQ(container->started, startedBefore);
        // Made undraggable mid-drag: straight to the end.
        view->setTrDraggable(false);
        EXPECT_EQ(view->trDragState(), TRAnnotationDragStateEnded);
        EXPECT_FALSE(view->trDragGesture());
        driver->touchUp(finger);
        driver->advance(1);
        // Neither 4 nor 5 appears: switching dragging off skips both the return and the drop, and
        // the later release of the finger adds no state.
        EXPECT_EQ(delegate.states, (std::vector<int>{1, 2, 3, 6}));
        view->removeFromSuperview();
        // The window outlives the loop, so the container is removed to keep it from taking the
        // next case's touches.
        container->removeFromSuperview();
    }
}

TEST_F(PlatformViews, PositionMarkerScreenshotIsKept) {
    window->setBackgroundColor(platform::Color{0.93, 0.91, 0.86, 1});
    auto position = makePosition(2);
    position->setHorizontalAccuracy(20);
    position->setShowHeadingLight(true);
    position->setMaxAlpha(1);
    position->setHeadingLightAngle(0.5);
    auto view = makePositionView(position);
    view->setAccuracyCircleStyle(1);
    view->updateAccuracyCircleForZoomScaleAnimated(1, false);
    view->updateHeadingLightAnimated(false);
    driver->advance(0.5);

    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    // The picture goes to the folder named by the environment variable, or else to one under the
    // system's temporary directory. It is not deleted afterwards.
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    std::filesystem::create_directories(folder);
    const std::string shot = (folder / "position_marker.png").string();
    KSError error;
    ASSERT_TRUE(driver->renderPNG(shot, &error)) << error.description();
    // The circle's outline: its border colour at (512 + radius, 384).
    auto bitmap = driver->render();
    // Four bytes per pixel, which is the layout the copy below fills and the index in blueAt
    // relies on.
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    double radius = view->accuracyCircleImageView()->radius();
    // Measures how much stronger blue is than red. The background gives about 219 - 237 = -18, so
    // a blue outline stands out clearly from it.
    auto blueAt = [&](int x, int y) {
        const uint8_t* px = &rgba[(size_t(y) * bitmap->width() + x) * 4];
        return int(px[2]) - int(px[0]);
    };
    int edge = 0;
    // An accuracy of 20 gives a radius of about 134.1, so the columns 644 to 648 are searched and
    // the strongest one counts. This allows for rounding and a soft edge. The check outside the
    // circle reads column 666.
    for (int dx = -2; dx <= 2; ++dx)
        edge = std::max(edge, blueAt(int(512 + radius) + dx, 384));
    EXPECT_GT(edge, 40);
    EXPECT_LT(blueAt(512 + int(radius) + 20, 384), 10);
}

namespace {

// Zero, the initial value, matches no item in the test, whose annotation has the ID 7.
class HighlightTestDelegate : public TRiOSAnnotationViewDelegate {
public:
    bool isItemOfIDHighlighted(uint64_t itemID) const override { return itemID == highlighted; }
    uint64_t highlighted = 0;
};

} // namespace

TEST_F(PlatformViews, HighlightedItemsShowATintedIcon) {
    auto annotation = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{10, 10},
                                                        TRCoordinateTypeReal, 30);
    annotation->setItemID(7);
    std::vector<uint8_t> white(8 * 8 * 4, 255);
    auto icon = std::make_shared<TRImage>(std::make_shared<KSImage>(8, 8, white), 0.5f, 0.5f);
    HighlightTestDelegate delegate;
    auto view = std::make_shared<TRiOSAnnotationView>(annotation, "30");
    view->setDelegate(&delegate);
    for (uint64_t highlighted : {0u, 7u}) {
        SCOPED_TRACE(highlighted);
        delegate.highlighted = highlighted;
        // The same icon is set again after the delegate's answer has changed, so the view has to
        // ask anew and not keep its earlier picture.
        view->setImageWithIcon(icon);
        // Compares the image objects, not their pixels: an item that is not highlighted must show
        // the icon's own image, and a highlighted one a different object.
        bool tinted = view->image() != icon->image();
        EXPECT_EQ(tinted, highlighted == 7);
    }
}
