/*
 * Drives the map view manager's camera through a real map view and checks what both then show. The
 * fixture builds a 320 x 480 manager on a simulated clock and puts the camera at 30N 10E, altitude
 * 100000. Requests go in through the manager, mostly by way of the fixture's short camera call,
 * and the results are read back from the manager's angle and zoom scale, the map's camera and the
 * list of camera animations. Animations move on when a test advances the clock, and work queued
 * for the main loop runs when it is drained, so tests with a duration do both before looking at
 * the end state. Many tables run their rows on one manager, so a row either resets the camera
 * first or builds on the state the row before it left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "support/RecordingMapViewManager.h"

namespace {

constexpr double kCamTestPi = 3.14159265358979323846;

// A screen whose viewport leaves bars round the map.
class CameraTestScreen : public map_test::RecordingMapScreen {
public:
    // The order is top, left, bottom, right. {40, 10, 60, 20} on the 320 x 480 view therefore
    // leaves x from 10 to 300 and y from 40 to 420. All zero leaves the whole view.
    KSGEdgeInsets insets{};
    // Returns the field as it is at the time of the call, so a test can change the insets after
    // the manager has been built.
    KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager&) override { return insets; }
};

// Owns the screen and the manager. The screen is declared first, so it is destroyed last and
// outlives the manager that was given its address.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Simulated time starts before the manager exists, so nothing the manager does from its
        // construction on runs against the real clock.
        platform::UIClock::beginTestTime(1000);
        // The same screen serves as data source and as delegate, so its log and its insets both
        // belong to this one manager.
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, false);
        ASSERT_TRUE(manager_->platformMapView());
        // Runs what the construction queued before the camera is placed, so late set-up work can't
        // disturb the starting position.
        platform::RunLoop::drainMain();
        // Set on the map itself, not through the manager, so the list of camera animations is
        // still empty when a test begins.
        map().setCamera({TRLocationCoordinateMake(30, 10), 100000, 0});
    }
    void TearDown() override {
        // The order matters: queued blocks run while the manager is still there, then the manager
        // goes, then the timers left over are cancelled, and test time ends last. A test may
        // already have reset the manager, and resetting an empty pointer does nothing.
        platform::RunLoop::drainMain();
        manager_.reset();
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
    }
    // Dereferences the manager and its view without a check, so it must not be called after
    // manager_ has been reset. A test that needs the map for longer has to hold its own shared
    // pointer to it.
    platform::MapView& map() { return *manager_->platformMapView(); }
    // Each part has a value that means "leave this as it is": the invalid coordinate for the
    // centre and a negative number for the angle, pitch or altitude. The angle is in radians. The
    // result is false when the request is refused, as during a gesture. It is true for a request
    // that is only buffered behind a running animation, so true does not mean that the map has
    // changed yet.
    bool camera(TRLocationCoordinate centre, double angle, double pitch, double altitude,
                double duration = 0, bool byGesture = false) {
        return manager_->setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
            centre, angle, pitch, altitude, duration, byGesture);
    }
    static constexpr TRLocationCoordinate none = TRLocationCoordinateInvalid;

    CameraTestScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
};

TEST_F(CameraTest, AnglesAndPitchesAreStoredInTheirRanges) {
    // The angle is wrapped into one turn, and the heading is 360 degrees minus it: 1 rad is 57.296
    // degrees, so the heading is 302.704, and -0.5 is stored as 2 pi - 0.5, which gives 28.648. A
    // pitch of 90 or more shows as 0, while 89.5 is kept.
    struct Case {
        double angle, pitch;
        double storedAngle, heading, shownPitch;
    } cases[] = {
        {-0.5, 10, 2 * kCamTestPi - 0.5, 28.647889756541161, 10},
        {1, 90, 1, 302.70422048691768, 0},
        {kCamTestPi / 2, 120, kCamTestPi / 2, 270, 0},
        {2 * kCamTestPi + 0.1, 89.5, 0.1, 354.27042204869177, 89.5},
        {7 * kCamTestPi, 0, kCamTestPi, 180, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        manager_->resetMapViewRotateAndTiltAnimated(false);
        // The turn goes through the rotate call because it takes -0.5 as a real angle. The camera
        // call below would read the same number as "keep", so it gets -1 and sets the pitch alone.
        manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(c.angle, {NAN, NAN},
                                                                          false, false);
        EXPECT_TRUE(camera(none, -1, c.pitch, -1));
        EXPECT_NEAR(manager_->mapRotateAngle(), c.storedAngle, 1e-9);
        EXPECT_NEAR(map().camera().heading, c.heading, 1e-9);
        EXPECT_EQ(map().camera().pitch, c.shownPitch);
        // Centre and altitude, not given, stay.
        EXPECT_EQ(map().camera().altitude, 100000);
        EXPECT_NEAR(map().camera().centerCoordinate.latitude, 30, 1e-12);
    }
    // A negative part given to the camera itself means "keep".
    EXPECT_TRUE(camera(none, -0.5, -1, -1));
    EXPECT_NEAR(manager_->mapRotateAngle(), kCamTestPi, 1e-12);
}

// Turns of 0.5 and 0.9 degrees are dropped and one of 1.5 degrees runs, so the limit lies between
// them. A target of exactly 0 is exempt, or a map turned by half a degree could not be put
// straight.
TEST_F(CameraTest, SmallTurnsAreDroppedButAReturnToNorthRuns) {
    const double degree = kCamTestPi / 180;
    struct Case {
        double from, to;
        bool runs;
    } cases[] = {
        {0.5, 0.5 + 0.5 * degree, false},         {0.5, 0.5 - 0.9 * degree, false},
        {0.5, 0.5 + 1.5 * degree, true},          {0.5 * degree, 0, true},
        {0, 2 * kCamTestPi - 0.5 * degree, true}, // wrapped, still far from 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Puts the map at the row's starting angle through the camera call, so the limit under
        // test is met only by the rotate call that follows.
        camera(none, c.from, -1, -1);
        manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(c.to, {NAN, NAN}, false,
                                                                          false);
        EXPECT_NEAR(manager_->mapRotateAngle(), c.runs ? std::fmod(c.to, 2 * kCamTestPi) : c.from,
                    1e-12);
    }
}

TEST_F(CameraTest, TurningAboutAPivotKeepsThePlaceUnderIt) {
    // Well away from the view's centre at (160, 240), so a turn that ignored the pivot would move
    // the place under it by many points.
    const platform::Point pivot{60, 100};
    const TRLocationCoordinate before = map().convertPointToCoordinateFromView(pivot, &map());
    manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(1.0, {pivot.x, pivot.y}, true,
                                                                      false);
    EXPECT_NEAR(manager_->mapRotateAngle(), 1.0, 1e-12);
    // The centre's latitude changes, but the scale is kept with it.
    const platform::Point after = map().convertCoordinateToPointToView(before, &map());
    EXPECT_NEAR(after.x, pivot.x, 1e-6);
    EXPECT_NEAR(after.y, pivot.y, 1e-6);
    // Without a pivot the centre stays.
    manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(2.0, {NAN, NAN}, true, false);
    const TRLocationCoordinate centre = map().camera().centerCoordinate;
    manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(2.5, {NAN, NAN}, true, false);
    EXPECT_EQ(map().camera().centerCoordinate.latitude, centre.latitude);
}

// The turning rows compare a second place besides the pivot. The pivot alone would stay put even
// if the scale changed about it, while a place 372 points away shows such a change at once.
TEST_F(CameraTest, ACentreMovedWithoutAnAltitudeKeepsTheScale) {
    // The same altitude shows other scales at other latitudes: a centre
    // given alone keeps the scale the map shows, so a turn about an
    // off-centre pivot keeps every place turned about it, and a centre
    // moved north or south does not zoom.
    struct Case {
        const char* what;
        double latitude;
        bool turn;
    };
    const std::vector<Case> cases = {
        {"turn about a pivot on the equator", 0, true},
        {"turn about a pivot at 45N", 45, true},
        {"turn about a pivot at 60N", 60, true},
        {"centre moved alone, 45N to 50N", 45, false},
    };
    const platform::Point pivot{60, 400};
    const platform::Point other{250, 80};
    const double turn = 0.6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager_->resetMapViewRotateAndTiltAnimated(false);
        map().setCamera({TRLocationCoordinateMake(c.latitude, 10), 100000, 0});
        // Taken after the camera is set and before the request, since the scale belonging to
        // altitude 100000 differs from latitude to latitude.
        const double scale = map().zoomScale();
        const TRLocationCoordinate pivotPlace =
            map().convertPointToCoordinateFromView(pivot, &map());
        const TRLocationCoordinate otherPlace =
            map().convertPointToCoordinateFromView(other, &map());
        platform::Point pivotWant = pivot;
        platform::Point otherWant = other;
        if (c.turn) {
            manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
                turn, {pivot.x, pivot.y}, true, false);
            // A counter-clockwise angle on the ground turns the picture
            // clockwise on the screen (y down).
            const double dx = other.x - pivot.x, dy = other.y - pivot.y;
            // Plain rotation about the pivot. With dx = 190, dy = -320 and a turn of 0.6 the other
            // place lands near (397.5, 243.2). That is outside the 320-point view, which does no
            // harm because the conversion is not clipped to it.
            otherWant = {pivot.x + std::cos(turn) * dx - std::sin(turn) * dy,
                         pivot.y + std::sin(turn) * dx + std::cos(turn) * dy};
        } else {
            const TRLocationCoordinate north = TRLocationCoordinateMake(c.latitude + 5, 10);
            // Asked before the move: it is where the new centre lies on the old picture. Moving
            // there brings that point to the view's middle, (160, 240), and at an unchanged scale
            // every other place shifts by the same amount.
            const platform::Point northPoint = map().convertCoordinateToPointToView(north, &map());
            EXPECT_TRUE(camera(north, -1, -1, -1));
            // Everything moves by the centre's way on the screen.
            const double dx = 160 - northPoint.x, dy = 240 - northPoint.y;
            pivotWant = {pivot.x + dx, pivot.y + dy};
            otherWant = {other.x + dx, other.y + dy};
            EXPECT_NE(map().camera().altitude, 100000) << "the altitude follows the latitude";
        }
        EXPECT_NEAR(map().zoomScale(), scale, scale * 1e-9);
        const platform::Point pivotNow = map().convertCoordinateToPointToView(pivotPlace, &map());
        const platform::Point otherNow = map().convertCoordinateToPointToView(otherPlace, &map());
        EXPECT_NEAR(pivotNow.x, pivotWant.x, 1e-6);
        EXPECT_NEAR(pivotNow.y, pivotWant.y, 1e-6);
        EXPECT_NEAR(otherNow.x, otherWant.x, 1e-6);
        EXPECT_NEAR(otherNow.y, otherWant.y, 1e-6);
    }
    // An altitude given with the centre is taken as it is.
    EXPECT_TRUE(camera(TRLocationCoordinateMake(20, 10), -1, -1, 70000));
    EXPECT_EQ(map().camera().altitude, 70000);
}

TEST_F(CameraTest, RequestsDuringAnAnimationReplayOnceWithTheLastOfEachPart) {
    const TRLocationCoordinate a = TRLocationCoordinateMake(31, 11);
    const TRLocationCoordinate b = TRLocationCoordinateMake(32, 12);
    // Starts the animation that the next three requests run into. The manager's angle is already
    // 1.0 while it runs, because the target is stored at the start and not at the end.
    ASSERT_TRUE(camera(a, 1.0, -1, -1, 0.3));
    EXPECT_TRUE(manager_->isUpdatingCamera());
    ASSERT_EQ(manager_->cameraAnimations().size(), 1u);
    EXPECT_EQ(manager_->cameraAnimations()[0].duration, 0.3);
    EXPECT_EQ(manager_->cameraAnimations()[0].curve, platform::AnimationCurve::Linear);

    // Three requests are merged part by part, the later value winning: the centre comes from the
    // second, the altitude from the second as the only one to give it, and angle 3.0 and pitch 10
    // from the third. Centre (40, 40), angle 2.0 and pitch 20 are overwritten and must not show up
    // at any time.
    EXPECT_TRUE(camera(TRLocationCoordinateMake(40, 40), 2.0, 20, -1, 0.5));
    EXPECT_TRUE(camera(b, -1, -1, 5000, 0.5));
    EXPECT_TRUE(camera(none, 3.0, 10, -1, 0));
    // Nothing of them is shown yet.
    EXPECT_NEAR(manager_->mapRotateAngle(), 1.0, 1e-12);
    EXPECT_EQ(manager_->cameraAnimations().size(), 1u);

    platform::UIClock::advanceBy(0.3);
    platform::RunLoop::drainMain();
    ASSERT_EQ(manager_->cameraAnimations().size(), 2u);
    // The replay has a length and a curve of its own. The 0.5, 0.5 and 0 seconds asked for by the
    // buffered requests play no part in it.
    EXPECT_EQ(manager_->cameraAnimations()[1].duration, 0.2);
    EXPECT_EQ(manager_->cameraAnimations()[1].curve, platform::AnimationCurve::EaseOut);
    // The replay has only just begun, yet the map's camera already holds its target values, so
    // they can be read before the clock moves on.
    EXPECT_NEAR(map().camera().centerCoordinate.latitude, 32, 1e-12);
    EXPECT_NEAR(map().camera().centerCoordinate.longitude, 12, 1e-12);
    EXPECT_NEAR(manager_->mapRotateAngle(), 3.0, 1e-12);
    EXPECT_EQ(map().camera().pitch, 10);
    EXPECT_EQ(map().camera().altitude, 5000);
    EXPECT_EQ(manager_->lastMapCameraAltitude(), 5000);

    platform::UIClock::advanceBy(0.2);
    platform::RunLoop::drainMain();
    EXPECT_FALSE(manager_->isUpdatingCamera());
    // Still two: the buffer was emptied by the replay, so the end of the second animation starts
    // nothing further.
    EXPECT_EQ(manager_->cameraAnimations().size(), 2u);
}

TEST_F(CameraTest, GesturesHoldOffOtherRequestsButNotAReset) {
    camera(none, 1.0, 30, -1);
    // Marks a gesture as under way without any touches. A pan and an ordinary camera request are
    // then turned away, a request flagged as made by the gesture passes, and so does a reset.
    manager_->setHandlingGestures(false, true, false);
    const TRLocationCoordinate centre = map().camera().centerCoordinate;
    manager_->panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinateMake(5, 5), false, false);
    EXPECT_EQ(map().camera().centerCoordinate.latitude, centre.latitude);
    EXPECT_FALSE(camera(none, 2.0, -1, -1));
    // The same turn as the line above with the gesture flag set. It is accepted, so the refusal
    // depends on who asks and not on what is asked.
    EXPECT_TRUE(camera(none, 2.0, -1, -1, 0, true));
    manager_->resetMapViewRotateAndTiltAnimated(false);
    EXPECT_EQ(manager_->mapRotateAngle(), 0);
    EXPECT_EQ(map().camera().heading, 0);
    EXPECT_EQ(map().camera().pitch, 0);

    manager_->setHandlingGestures(false, false, false);
    manager_->panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinateMake(5, 5), false, false);
    EXPECT_NEAR(map().camera().centerCoordinate.latitude, 5, 1e-12);
}

TEST_F(CameraTest, ZoomFactorsScaleTheAltitudeAndTheZoomScaleAlike) {
    const double scale = manager_->screenZoomScale();
    ASSERT_GT(scale, 0);
    // Factors that can't change the view sensibly. They are asked for with animation, so an empty
    // animation list shows that they were dropped before anything was started.
    for (double factor : {1.0, 0.0, -2.0, std::nan("")}) {
        manager_->zoomWithScaleFactorAtCenterAnimated(factor, none, true);
        EXPECT_TRUE(manager_->cameraAnimations().empty()) << factor;
        EXPECT_EQ(map().camera().altitude, 100000) << factor;
    }
    // The altitude is divided by the factor: 100000 / 2 = 50000. One animation of 0.5 seconds is
    // recorded although the last argument is false, and the camera holds the new altitude before
    // the clock moves.
    manager_->zoomWithScaleFactorAtCenterAnimated(2, none, false);
    ASSERT_EQ(manager_->cameraAnimations().size(), 1u);
    EXPECT_EQ(manager_->cameraAnimations()[0].duration, 0.5);
    EXPECT_EQ(map().camera().altitude, 50000);
    // One altitude-to-zoom mapping: half the altitude, twice the scale.
    EXPECT_NEAR(manager_->screenZoomScale(), 2 * scale, 1e-9 * scale);
    EXPECT_NEAR(map().altitudeForZoomScale(manager_->screenZoomScale(), 30), 50000, 1e-6);
}

// Altitudes past the zoom levels: the map shows level 0 or the deepest
// level instead of a zoom scale of 0 and an infinite or empty visible rect,
// and an altitude that is no number leaves the camera where it was.
TEST_F(CameraTest, AltitudesStayInsideTheZoomLevelsAndNonFiniteOnesAreRefused) {
    // The zoom scale is 1 at level 20 and halves with each level below it, so a level z has the
    // scale 2^(z - 20).
    const double lowestScale = std::exp2(platform::MapView::minimumZoomLevel - 20.0);
    const double highestScale = std::exp2(platform::MapView::maximumZoomLevel - 20.0);
    const double kept = 100000;
    struct Case {
        const char* what;
        double altitude;
        double zoomScale; // 0: the scale of the kept altitude
    } cases[] = {
        {"1e308: level 0", 1e308, lowestScale},
        {"1e-300: the deepest level", 1e-300, highestScale},
        {"0: the deepest level", 0, highestScale},
        {"inf: refused", INFINITY, 0},
        {"NaN: refused", NAN, 0},
    };
    const TRLocationCoordinate centre = TRLocationCoordinateMake(30, 10);
    for (const Case& c : cases) {
        // Each altitude is tried on the map itself and through the manager, because both are entry
        // points and neither may let a bad value into the camera.
        for (bool throughManager : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (throughManager ? ", camera function" : ", map"));
            map().setCamera({centre, kept, 0});
            const double keptScale = map().zoomScale();
            if (throughManager) {
                // A refused altitude still returns true here: the request as a whole is accepted
                // and just leaves the altitude alone.
                EXPECT_TRUE(camera(none, -1, -1, c.altitude));
            } else {
                platform::MapCamera next = map().camera();
                if (c.altitude != 0) // 0 on the map itself still means no camera
                    next.altitude = c.altitude;
                map().setCamera(next);
            }
            // This row has no meaning for the map itself, so the altitude was not even passed on
            // and there is nothing to compare.
            if (!throughManager && c.altitude == 0)
                continue;
            const double want = c.zoomScale > 0 ? c.zoomScale : keptScale;
            EXPECT_NEAR(map().zoomScale(), want, 1e-9 * want);
            EXPECT_TRUE(std::isfinite(map().camera().altitude));
            EXPECT_GT(map().camera().altitude, 0);
            if (c.zoomScale == 0)
                EXPECT_EQ(map().camera().altitude, kept);
            // The manager has to remember the altitude the map settled on, not the one asked for.
            // After 1e308 the two differ, and later work based on the remembered value would start
            // from the wrong height.
            if (throughManager && c.zoomScale > 0)
                EXPECT_EQ(manager_->lastMapCameraAltitude(), map().camera().altitude);
            const TRMapRect visible = map().visibleMapRect();
            ASSERT_FALSE(TRMapRectIsNull(visible));
            EXPECT_TRUE(std::isfinite(visible.origin.x) && std::isfinite(visible.origin.y));
            // 320 x 480 points at the scale shown.
            EXPECT_NEAR(visible.size.width, 320 / want, 1e-6 * 320 / want);
            EXPECT_NEAR(visible.size.height, 480 / want, 1e-6 * 480 / want);
        }
    }
    // A zoom by a factor stops at the levels too.
    map().setCamera({centre, kept, 0});
    // Dividing 100000 by 1e-300 gives 1e305, which is finite but far past level 0, so the factor
    // is accepted and the result is held at that level.
    manager_->zoomWithScaleFactorAtCenterAnimated(1e-300, none, false);
    EXPECT_NEAR(map().zoomScale(), lowestScale, 1e-9 * lowestScale);
}

TEST_F(CameraTest, TurnsAndZoomsReachEveryIcon) {
    // One icon turns with the map, one keeps its own turn; both grow and
    // shrink with the zoom.
    auto turning = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(30.01, 10),
                                                     TRCoordinateTypeReal, 30);
    turning->setItemID(901);
    turning->setNeedRotateWithMap(true);
    turning->setIconRotate(0.25f);
    auto upright = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(29.99, 10),
                                                     TRCoordinateTypeReal, 30);
    upright->setItemID(902);
    upright->setNeedRotateWithMap(false);
    upright->setIconRotate(0.25f);
    manager_->addItemToMapViewSelectedAnimated(turning, false, false);
    manager_->addItemToMapViewSelectedAnimated(upright, false, false);
    // The annotation views are looked up only after the queue has run, and the check below stops
    // the test if either is missing, since the lambda's result is dereferenced later without a
    // check.
    platform::RunLoop::drainMain();
    auto viewOf = [&](const std::shared_ptr<TRUserPlacemark>& item) {
        return std::dynamic_pointer_cast<TRiOSAnnotationView>(map().viewForAnnotation(item));
    };
    ASSERT_TRUE(viewOf(turning) && viewOf(upright));

    struct Case {
        const char* what;
        double angle, duration, zoomFactor;
    };
    // The rows build on each other. The zoom row leaves the angle at 2.0 (-1 means no turn), and
    // the last one goes from 4 times to a quarter of the first scale, 4 x 1/16, while turning back
    // to 0.
    const std::vector<Case> cases = {
        {"turned at once", 1.0, 0, 1},
        {"turned in an animation", 2.0, 0.3, 1},
        {"zoomed in", -1, 0, 4},
        {"zoomed out, turned back", 0, 0, 1.0 / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.zoomFactor != 1)
            manager_->zoomWithScaleFactorAtCenterAnimated(c.zoomFactor, none, false);
        if (c.angle >= 0)
            camera(none, c.angle, -1, -1, c.duration);
        // Longer than the 0.3-second turn and the 0.5-second zoom, so the views are compared after
        // the animation that the row started has ended.
        platform::UIClock::advanceBy(0.6);
        platform::RunLoop::drainMain();
        const double angle = manager_->mapRotateAngle();
        EXPECT_NEAR(viewOf(turning)->transformRotate(), 0.25 + angle, 1e-6);
        EXPECT_NEAR(viewOf(upright)->transformRotate(), 0.25, 1e-6);
        // The expected size is worked out from the zoom level the manager shows now, so the check
        // follows the icon's own scaling rule instead of repeating it in numbers.
        const double scale = turning->scaleFactorForMapAtZoomLevel(
            TRZoomLevelForZoomScaleOnScreen(manager_->screenZoomScale()));
        EXPECT_NEAR(viewOf(turning)->transformScale(), scale, 0.011);
        EXPECT_NEAR(viewOf(upright)->transformScale(), scale, 0.011);
    }
}

TEST_F(CameraTest, AMapMovedAllDayKeepsOnlyItsLatestAnimations) {
    // Durations run from 0.01 to 0.40 seconds and serve as labels for the entries. The clock moves
    // 0.5 seconds after each request, longer than the longest of them, so each request starts its
    // own animation and none is buffered and merged.
    for (int i = 1; i <= 40; ++i) {
        ASSERT_TRUE(camera(none, -1, -1, 1000.0 * i, i * 0.01));
        platform::UIClock::advanceBy(0.5);
    }
    const auto& kept = manager_->cameraAnimations();
    ASSERT_EQ(kept.size(), TRiOSMapViewManager::keptCameraAnimations);
    EXPECT_DOUBLE_EQ(kept.back().duration, 0.4);
    // From 0.25 to 0.40 in steps of 0.01 is 16 entries, so a different keptCameraAnimations also
    // needs a different number here.
    EXPECT_DOUBLE_EQ(kept.front().duration, 0.25);
}

TEST_F(CameraTest, RegionChangesAreReportedAroundEachCameraMove) {
    // The fixture's own camera placement may have left reports in the log, and those must not be
    // counted with this move.
    screen_.log.clear();
    camera(TRLocationCoordinateMake(10, 10), -1, -1, -1);
    int reports = 0;
    for (const auto& line : screen_.log)
        reports += line == "didChangedRegion";
    EXPECT_EQ(reports, 1);
}

TEST_F(CameraTest, PaddedRectsLieInsideTheViewportInsets) {
    screen_.insets = KSGEdgeInsets{40, 10, 60, 20};
    // A wide and a tall rect: each is tight against one pair of insets.
    const TRMapRect rects[] = {
        TRMapRectMakeWithSouthwestAndNortheast(TRLocationCoordinateMake(20, 0),
                                               TRLocationCoordinateMake(21, 20)),
        TRMapRectMakeWithSouthwestAndNortheast(TRLocationCoordinateMake(0, 5),
                                               TRLocationCoordinateMake(30, 6)),
    };
    // Insets: viewport top - map top + 30, left + 30, bottom + 50, right + 30.
    const double left = 10 + 30, top = 40 + 30, right = 320 - 20 - 30, bottom = 480 - 60 - 50;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        manager_->setVisibleMapRectExceptEdgePaddingAnimated(rects[i], true, false);
        // Map points grow to the east and to the south, so the rect's origin is its north-west
        // corner and must appear as the top left one on the screen.
        const platform::Point a = map().pointForMapPoint(rects[i].origin);
        const platform::Point b = map().pointForMapPoint(TRMapPointMake(
            rects[i].origin.x + rects[i].size.width, rects[i].origin.y + rects[i].size.height));
        EXPECT_GE(a.x, left - 1e-6);
        EXPECT_GE(a.y, top - 1e-6);
        EXPECT_LE(b.x, right + 1e-6);
        EXPECT_LE(b.y, bottom + 1e-6);
        if (i == 0) {
            EXPECT_NEAR(a.x, left, 1e-6);
            EXPECT_NEAR(b.x, right, 1e-6);
        } else {
            EXPECT_NEAR(a.y, top, 1e-6);
            EXPECT_NEAR(b.y, bottom, 1e-6);
        }
    }
}

TEST_F(CameraTest, MalformedRegionsAreIgnoredAndAntimeridianOnesAccepted) {
    struct Case {
        double south, west, north, east;
        bool taken;
        double centreLongitude;
    } cases[] = {
        {20, 10, 10, 20, false, 0}, {10, 10, 20, 181, false, 0}, {10, -181, 20, 0, false, 0},
        {-91, 0, 0, 1, false, 0},   {10, NAN, 20, 1, false, 0},  {10, 170, 20, -170, true, 180},
        {10, 0, 20, 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.west);
        map().setCamera({TRLocationCoordinateMake(30, 10), 100000, 0});
        manager_->setVisibleRegionOfTypeExceptEdgePaddingAnimated(
            {TRLocationCoordinateMake(c.south, c.west), TRLocationCoordinateMake(c.north, c.east)},
            TRCoordinateTypeReal, false, false);
        const TRLocationCoordinate centre = map().camera().centerCoordinate;
        if (!c.taken) {
            EXPECT_EQ(map().camera().altitude, 100000);
            EXPECT_EQ(centre.longitude, 10);
        } else {
            EXPECT_NE(map().camera().altitude, 100000);
            // The centre on the antimeridian may come back as 180 or as -180, which are the same
            // meridian, so the sign is left out.
            EXPECT_NEAR(std::abs(centre.longitude), c.centreLongitude, 1e-6);
        }
    }
}

// The rect is upright in map space, while the viewport's outline is turned in it. The right answer
// is therefore the bounding box of the turned outline, found here from the corners and the middles
// of the sides.
TEST_F(CameraTest, VisibleRectOfATurnedMapHoldsTheViewportEdges) {
    struct Case {
        const char* what;
        KSGEdgeInsets insets;
        double angle;
    } cases[] = {
        {"whole view, turned", {}, 0.7},
        {"bars round the map, turned", {40, 10, 60, 20}, 0.7},
        {"bars round the map, turned the other way", {40, 10, 60, 20}, 5.0},
        {"bars round the map, north up", {40, 10, 60, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.insets = c.insets;
        camera(none, c.angle, -1, -1);
        const TRMapRect rect = manager_->visibleMapRectExceptEdgeMargin(true);
        ASSERT_FALSE(TRMapRectIsNull(rect));
        const double l = c.insets.left, t = c.insets.top, r = 320 - c.insets.right,
                     b = 480 - c.insets.bottom;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (platform::Point p : {platform::Point{l, t}, platform::Point{l, (t + b) / 2},
                                  platform::Point{l, b}, platform::Point{(l + r) / 2, b},
                                  platform::Point{r, b}, platform::Point{r, (t + b) / 2},
                                  platform::Point{r, t}, platform::Point{(l + r) / 2, t}}) {
            const TRMapPoint m = map().mapPointForPoint(p);
            // The first checks make sure that nothing of the viewport is cut off. The minimum and
            // maximum gathered on the way then show that the rect isn't larger than needed either.
            EXPECT_GE(m.x, rect.origin.x - 1e-3) << p.x << "," << p.y;
            EXPECT_LE(m.x, rect.origin.x + rect.size.width + 1e-3);
            EXPECT_GE(m.y, rect.origin.y - 1e-3);
            EXPECT_LE(m.y, rect.origin.y + rect.size.height + 1e-3);
            minX = std::min(minX, m.x), maxX = std::max(maxX, m.x);
            minY = std::min(minY, m.y), maxY = std::max(maxY, m.y);
        }
        // And no more than them: the bars are left out.
        const double slack = 1e-6 * rect.size.width;
        EXPECT_NEAR(rect.origin.x, minX, slack);
        EXPECT_NEAR(rect.origin.x + rect.size.width, maxX, slack);
        EXPECT_NEAR(rect.origin.y, minY, slack);
        EXPECT_NEAR(rect.origin.y + rect.size.height, maxY, slack);
    }
}

TEST_F(CameraTest, RectsThatFitTakeTheViewsShapeAboutTheirCentre) {
    struct Case {
        // The view is 2 wide to 3 high, and the short side is grown about the centre. 100 x 100
        // becomes 100 x 150 and starts 25 higher, at 1975. 20 x 300 becomes 200 x 300 and starts
        // at 10 - 100 = -90.
        TRMapRect in, out;
    } cases[] = {
        {TRMapRectMake(1000, 2000, 100, 100), TRMapRectMake(1000, 1975, 100, 150)},
        {TRMapRectMake(0, 0, 20, 300), TRMapRectMake(-90, 0, 200, 300)},
        {TRMapRectMake(5, 5, 0, 10), TRMapRectMake(5, 5, 0, 10)}, // no size: as given
    };
    for (const Case& c : cases) {
        const TRMapRect got = manager_->visibleMapRectThatFits(c.in);
        EXPECT_NEAR(got.origin.x, c.out.origin.x, 1e-9);
        EXPECT_NEAR(got.origin.y, c.out.origin.y, 1e-9);
        EXPECT_NEAR(got.size.width, c.out.size.width, 1e-9);
        EXPECT_NEAR(got.size.height, c.out.size.height, 1e-9);
    }
}

TEST_F(CameraTest, LeavingATurningModeStraightensTheMap) {
    // The bits 0x10 and 0x20 mark the turning modes. 14 | 0x10 is 30, so the first two rows leave
    // the same mode for different ones. The map is put straight when the new mode has neither bit,
    // while 0x20 to 0x10 keeps the angle, and 10 to 2 never had one to lose.
    struct Case {
        int32_t from, to;
        bool straightened;
    } cases[] = {
        {30, 10, true}, // towards the followed item, and with the heading, end
        {14 | 0x10, 14, true},
        {14 | 0x20, 14, true},
        {14 | 0x20, 14 | 0x10, false}, // now turning with the heading
        {10, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        manager_->setUserLocatingMode(c.from);
        camera(none, 1.0, -1, -1);
        manager_->setUserLocatingMode(c.to);
        // Straightening is animated, so the clock is moved past its end before the angle is read.
        platform::UIClock::advanceBy(0.3);
        platform::RunLoop::drainMain();
        EXPECT_EQ(manager_->mapRotateAngle(), c.straightened ? 0 : 1.0);
        // Leaves a mode without turning and a north-up map, so the next row's result comes from
        // its own two modes.
        manager_->setUserLocatingMode(0);
        manager_->resetMapViewRotateAndTiltAnimated(false);
    }
}

TEST_F(CameraTest, TheCompassComesWithATurnOrTiltAndFollowsTheAngle) {
    ASSERT_FALSE(manager_->compassButton());
    struct Case {
        const char* what;
        double angle, pitch, duration;
        bool hideFirst; // the compass taken away by hand before the request
        bool shown;
        double compassAngle; // the turn its transform shows
    };
    // The rows run in sequence, and -1 keeps what earlier rows set. The third turns to 0 while the
    // pitch of 20 from the second is still there, so the compass stays; the fourth takes the pitch
    // away, and only then is the map both straight and flat and the compass gone.
    const std::vector<Case> cases = {
        {"a turn brings it, turned", 1.0, -1, 0, false, true, 1.0},
        {"a tilt alone leaves its turn", -1, 20, 0, false, true, 1.0},
        {"north up but tilted: kept, straight", 0, -1, 0, false, true, 0},
        {"straight and flat: gone", -1, 0, 0, false, false, 0},
        {"a tilt of a north-up map brings it straight", -1, 30, 0, false, true, 0},
        {"a turn during an animation turns it at once", 2.0, -1, 0.3, false, true, 2.0},
        {"taken away on a turned map, a tilt brings it with the map's turn", -1, 10, 0, true, true,
         2.0},
        {"a turn to north up keeps it for the tilt", 0, -1, 0.3, false, true, 0},
        {"then flat: gone", -1, 0, 0.3, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hideFirst)
            manager_->hideCompassAnimated(false);
        ASSERT_TRUE(camera(none, c.angle, c.pitch, -1, c.duration));
        // Read before the clock moves: in the animated rows too, the compass has to appear, turn
        // or go when the request is made and not when its animation ends.
        const auto& compass = manager_->compassButton();
        ASSERT_EQ(compass != nullptr, c.shown);
        if (compass) {
            // A pure rotation has a = d = cos, b = sin and c = -sin. Checking all four also
            // catches a scale left over in the transform, or a turn the wrong way.
            const KSGAffineTransform2D t = compass->transform();
            EXPECT_NEAR(t.a, std::cos(c.compassAngle), 1e-12);
            EXPECT_NEAR(t.b, std::sin(c.compassAngle), 1e-12);
            EXPECT_NEAR(t.c, -std::sin(c.compassAngle), 1e-12);
            EXPECT_NEAR(t.d, std::cos(c.compassAngle), 1e-12);
        }
        // Ends the row's animation. Otherwise the next request would be buffered, and its effect
        // on the compass would not be there yet when it is checked.
        platform::UIClock::advanceBy(0.3);
        platform::RunLoop::drainMain();
        EXPECT_FALSE(manager_->isUpdatingCamera());
    }
}

TEST_F(CameraTest, AnAnimationEndingAfterItsManagerLeftTouchesNothing) {
    // Keeps the platform view alive past its manager, so that the animation's end has a map it
    // could still change.
    std::shared_ptr<platform::MapView> kept = manager_->platformMapView();
    ASSERT_TRUE(camera(TRLocationCoordinateMake(31, 11), 1.0, -1, 5000, 0.3));
    EXPECT_TRUE(camera(none, 2.0, -1, -1, 0.3)); // buffered for the end
    manager_.reset();
    // Covers the 0.3-second animation and as much again, time enough for a wrongly replayed turn
    // to show.
    platform::UIClock::advanceBy(0.6);
    platform::RunLoop::drainMain();
    EXPECT_EQ(kept->camera().altitude, 5000) << "the buffered turn was not replayed";
    // 302.704 belongs to the first request's angle of 1.0. The buffered angle of 2.0 would have
    // given about 245.4.
    EXPECT_NEAR(kept->camera().heading, 302.70422048691768, 1e-9);
}

TEST_F(CameraTest, PaddingCountsTheMapsReachBeyondTheContainersRightEdge) {
    // The map view reaches 40 points past its container's right edge, out
    // of sight; the padded rect still ends 30 points inside the viewport.
    const auto& container = manager_->platformContainerView();
    ASSERT_TRUE(container);
    ASSERT_EQ(map().superview(), container.get());
    ASSERT_EQ(container->bounds().width, 320);
    // The map's width and its container's now differ, 360 against 320, so padding worked out from
    // one as if it were the other would miss the right edge by 40 points.
    map().setFrame(platform::Rect{0, 0, 360, 480});
    screen_.insets = KSGEdgeInsets{40, 10, 60, 20};
    struct Case {
        const char* what;
        TRMapRect rect;
        bool wide; // tight against left and right, else top and bottom
    } cases[] = {
        {"wide",
         TRMapRectMakeWithSouthwestAndNortheast(TRLocationCoordinateMake(20, 0),
                                                TRLocationCoordinateMake(21, 20)),
         true},
        {"tall",
         TRMapRectMakeWithSouthwestAndNortheast(TRLocationCoordinateMake(0, 5),
                                                TRLocationCoordinateMake(30, 6)),
         false},
    };
    // The limits are in the container's coordinates, so the corners below are converted from the
    // map view to the container before they are compared.
    const platform::Rect v = manager_->viewportInContanerView();
    const double left = v.x + 30, top = v.y + 30, right = v.maxX() - 30, bottom = v.maxY() - 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager_->setVisibleMapRectExceptEdgePaddingAnimated(c.rect, true, false);
        const platform::Point a =
            map().convertPointToView(map().pointForMapPoint(c.rect.origin), container.get());
        const platform::Point b = map().convertPointToView(
            map().pointForMapPoint(TRMapPointMake(c.rect.origin.x + c.rect.size.width,
                                                  c.rect.origin.y + c.rect.size.height)),
            container.get());
        EXPECT_GE(a.x, left - 1e-6);
        EXPECT_GE(a.y, top - 1e-6);
        EXPECT_LE(b.x, right + 1e-6);
        EXPECT_LE(b.y, bottom + 1e-6);
        if (c.wide) {
            EXPECT_NEAR(a.x, left, 1e-6);
            EXPECT_NEAR(b.x, right, 1e-6);
        } else {
            EXPECT_NEAR(a.y, top, 1e-6);
            EXPECT_NEAR(b.y, bottom, 1e-6);
        }
    }
}

TEST_F(CameraTest, ARegionReportAfterThePlatformStraightenedTheMapFollowsIt) {
    struct Case {
        const char* what;
        double angle, pitch; // asked of the manager first
        double shownHeading; // then the map's own camera shows these
        double shownPitch;
        int32_t mode;
        bool animating; // a camera animation of ours still runs
        double angleAfter;
        bool compassAfter;
    };
    // The manager takes over the map's heading only when the map has been put north up behind its
    // back. 302.7 against the exact 302.70422 still counts as turned, so the manager keeps its own
    // angle of 1.0 rather than the rounded one. In mode 30, and while an animation of its own
    // runs, it ignores the difference altogether.
    const std::vector<Case> cases = {
        {"turned, the platform put north up: straightened", 1.0, 0, 0, 0, 0, false, 0, false},
        {"turned and still turned: kept", 1.0, 0, 302.7, 0, 0, false, 1.0, true},
        {"turned half round and still so: kept", kCamTestPi, 0, 180, 0, 0, false, kCamTestPi, true},
        {"north up, tilt gone: the compass goes", 0, 20, 0, 0, 0, false, 0, false},
        {"north up, still tilted: the compass stays", 0, 20, 0, 20, 0, false, 0, true},
        {"the map turns with the heading: left alone", 1.0, 0, 0, 0, 30, false, 1.0, true},
        {"our own animation runs: left alone", 1.0, 0, 0, 0, 0, true, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager_->setUserLocatingMode(c.mode);
        ASSERT_TRUE(camera(none, c.angle, c.pitch, -1));
        ASSERT_EQ(manager_->compassButton() != nullptr, c.angle != 0 || c.pitch != 0);
        // Moves only the centre, so the angle and the pitch set above stay, and the camera change
        // below falls in the middle of this animation.
        if (c.animating)
            ASSERT_TRUE(camera(TRLocationCoordinateMake(31, 11), -1, -1, -1, 0.3));
        platform::MapCamera shown = map().camera();
        shown.heading = c.shownHeading;
        shown.pitch = c.shownPitch;
        map().setCamera(shown); // the platform's own change, with its reports
        // Read without draining the queue: the manager reacts within the map's own report, before
        // setCamera returns.
        EXPECT_NEAR(manager_->mapRotateAngle(), c.angleAfter, 1e-12);
        if (c.angleAfter == 0)
            EXPECT_EQ(map().camera().heading, 0);
        EXPECT_EQ(manager_->compassButton() != nullptr, c.compassAfter);
        // Leaving mode 30 starts a straightening animation, so the clock runs it out before the
        // plain reset prepares the next row.
        manager_->setUserLocatingMode(0); // may straighten the map, animated
        platform::UIClock::advanceBy(0.3);
        platform::RunLoop::drainMain();
        manager_->resetMapViewRotateAndTiltAnimated(false);
    }
}

TEST_F(CameraTest, ARealPinchHoldsOffAPanButNotAReset) {
    auto window = platform::Window::makeWindow(platform::Size{320, 480}, 1);
    const auto& container = manager_->platformContainerView();
    ASSERT_TRUE(container);
    // Touches reach the map through a window, so the container has to be in one. It is taken out
    // again at the end, before the window goes.
    window->addSubview(container);
    container->setFrame(platform::Rect{0, 0, 320, 480});
    platform::TestDriver driver(window);
    driver.settle();
    ASSERT_TRUE(camera(none, 1.0, 30, -1));

    // Two fingers spread apart and held there: the pinch is under way.
    auto fingers = driver.touchesDown({{120, 240}, {200, 240}});
    driver.advance(1.0 / 60);
    for (int i = 1; i <= 4; ++i) {
        driver.touchesMove(
            {{fingers[0], {120.0 - 5 * i, 240}}, {fingers[1], {200.0 + 5 * i, 240}}});
        driver.advance(1.0 / 60);
    }
    ASSERT_LT(map().camera().altitude, 100000) << "the pinch zoomed in";
    const TRLocationCoordinate centre = map().camera().centerCoordinate;
    manager_->panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinateMake(5, 5), false, false);
    EXPECT_EQ(map().camera().centerCoordinate.latitude, centre.latitude);
    EXPECT_EQ(map().camera().centerCoordinate.longitude, centre.longitude);
    EXPECT_FALSE(camera(none, 2.0, -1, -1)) << "refused, not buffered";
    // The reset has to take effect at once, with both fingers still down.
    manager_->resetMapViewRotateAndTiltAnimated(false);
    EXPECT_EQ(manager_->mapRotateAngle(), 0);
    EXPECT_EQ(map().camera().heading, 0);
    EXPECT_EQ(map().camera().pitch, 0);

    driver.touchesUp(fingers);
    // Gives anything held back time to run. A request made during an animation would be replayed
    // at its end, but one refused during a gesture is gone, so the angle stays 0.
    driver.advance(0.5);
    EXPECT_EQ(manager_->mapRotateAngle(), 0) << "the refused turn never comes";
    manager_->panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinateMake(5, 5), false, false);
    EXPECT_NEAR(map().camera().centerCoordinate.latitude, 5, 1e-12);
    container->removeFromSuperview();
}

} // namespace
