/*
 * Plays finger movements on the map and checks what the manager does with the camera, the rotation
 * angle and the following of the user's position. Helpers in the fixture turn, pinch and pan in
 * small timed steps, since the recognisers depend on both movement and time. Most checks note
 * which coordinate lies under a screen point before the gesture and look for it again afterwards,
 * which catches errors in scale, centre and angle together. Other tests ask the recogniser
 * delegate directly, or remove the manager or switch rotation off while fingers are still down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "geometry/mappoints/TRMapRect.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform_gestures/MapGestureFixture.h"
#include "model/item/TRUserPlacemark.h"
#include "ui/GestureRecognizers.h"

namespace {

using map_gesture_test::MapGestureTest;

constexpr double kGestureTestPi = 3.14159265358979323846;

class GestureTest : public MapGestureTest {
protected:
    // Two fingers either side of the middle, turned by the angles (degrees,
    // clockwise on screen) in turn, then lifted.
    void twoFingerTurn(platform::Point middle, double radius, const std::vector<double>& degrees) {
        // side is -1 or 1 and puts the two fingers on opposite ends of one diameter. With middle
        // (160, 240) and radius 60, side 1 is at (220, 240) for 0 degrees and at (160, 300) for
        // 90, which is clockwise since y grows downwards.
        auto at = [&](double deg, double side) {
            const double a = deg * kGestureTestPi / 180;
            return platform::Point{middle.x + side * radius * std::cos(a),
                                   middle.y + side * radius * std::sin(a)};
        };
        auto fingers = driver().touchesDown({at(0, -1), at(0, 1)});
        // Time passes between the touch and the first move, and after each move, so that the
        // recognisers see a movement and not one jump.
        driver().advance(1.0 / 60);
        for (double deg : degrees) {
            // In steps of at most 2 degrees, as fingers move.
            for (int i = 1; i <= 5; ++i) {
                // Goes from the last target to the next in five equal parts: from 15 to 25 the
                // fingers stand at 17, 19, 21, 23 and 25.
                const double d = lastDegrees_ + (deg - lastDegrees_) * i / 5;
                driver().touchesMove({{fingers[0], at(d, -1)}, {fingers[1], at(d, 1)}});
                driver().advance(1.0 / 60);
            }
            lastDegrees_ = deg;
            // One angle is noted per target, not per move, so afterTurn lines up with the list
            // that was passed in.
            if (manager_)
                afterTurn.push_back(manager_->mapRotateAngle());
        }
        driver().touchesUp(fingers);
        driver().advance(0.5);
        // The next turn puts new fingers down at 0 degrees, so its first step must be counted from
        // there.
        lastDegrees_ = 0;
    }
    // Two fingers about the middle, their distance scaled in steps.
    void twoFingerPinch(platform::Point middle, double radius, double scale) {
        // The fingers lie on a horizontal line, so the pinch changes their distance and never
        // their angle.
        auto fingers =
            driver().touchesDown({{middle.x - radius, middle.y}, {middle.x + radius, middle.y}});
        driver().advance(1.0 / 60);
        for (int i = 1; i <= 8; ++i) {
            // Grows in eight equal parts from the starting radius: 40 with scale 2 gives 45, 50
            // and so on up to 80, so the final ratio of the distances is exactly the scale.
            const double r = radius * (1 + (scale - 1) * i / 8);
            driver().touchesMove(
                {{fingers[0], {middle.x - r, middle.y}}, {fingers[1], {middle.x + r, middle.y}}});
            driver().advance(1.0 / 60);
        }
        driver().touchesUp(fingers);
        driver().advance(0.5);
    }
    // One finger down, moved through the points (offsets from the start),
    // lifted.
    void pan(platform::Point start, const std::vector<platform::Point>& offsets) {
        const uint64_t finger = driver().touchDown(start);
        driver().advance(1.0 / 60);
        for (const auto& o : offsets) {
            // Offsets count from the start and not from the last point, so {12, 0} followed by {5,
            // 0} is a move back to the left.
            driver().touchMove(finger, {start.x + o.x, start.y + o.y});
            driver().advance(1.0 / 60);
        }
        driver().touchUp(finger);
        driver().advance(0.5);
    }
    // Compares in degrees. A tolerance of 0 asks for exactly the same values.
    void expectSamePlace(TRLocationCoordinate a, TRLocationCoordinate b, double tolerance = 1e-6) {
        EXPECT_NEAR(a.latitude, b.latitude, tolerance);
        EXPECT_NEAR(a.longitude, b.longitude, tolerance);
    }

    // Grows with each twoFingerTurn(); a test that reads it has to clear it first.
    std::vector<double> afterTurn;
    // The angle at which the fingers stand between two targets of the same turn.
    double lastDegrees_ = 0;
};

TEST_F(GestureTest, DoubleAndTripleTapsZoomAboutTheTappedPlaceWithinTheirLevels) {
    struct Case {
        const char* what;
        int32_t level;
        uint64_t taps;
        double factor; // of the altitude; 0: unchanged
    };
    // The pairs sit on both sides of each limit: zooming in still works at level 19 but not at 20,
    // and zooming out works at 3 but not at 2.
    const std::vector<Case> cases = {
        {"double tap at level 10: in by four", 10, 2, 0.25},
        {"double tap at level 19: in", 19, 2, 0.25},
        {"double tap at level 20: nothing", 20, 2, 0},
        {"triple tap at level 10: out by four", 10, 3, 4},
        {"triple tap at level 3: out", 3, 3, 4},
        {"triple tap at level 2: nothing", 2, 3, 0},
    };
    const platform::Point at{100, 150};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same camera, since the case before may have moved and zoomed
        // it.
        mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});
        zoomToLevel(c.level);
        const double before = mapView().camera().altitude;
        // Has to be read before the tap, because the zoom changes which place lies under the
        // point.
        const TRLocationCoordinate tapped = coordinateAt(at);
        const TRLocationCoordinate centre = mapView().centerCoordinate();
        screen_.emptyTaps.clear();
        tapAt(at, c.taps);
        driver().advance(0.6); // the 0.5 s camera move
        if (c.factor == 0) {
            // Exact equality is meant: at the limit the camera must not be set again, not even to
            // nearly the same place.
            EXPECT_EQ(mapView().camera().altitude, before);
            expectSamePlace(mapView().centerCoordinate(), centre, 0);
        } else {
            EXPECT_NEAR(mapView().camera().altitude, before * c.factor, before * 1e-9);
            // The tapped place becomes the new centre; it does not stay under the finger as it
            // does in a pinch.
            expectSamePlace(mapView().centerCoordinate(), tapped, 1e-9);
            ASSERT_FALSE(manager_->cameraAnimations().empty());
            EXPECT_EQ(manager_->cameraAnimations().back().duration, 0.5);
        }
        // The screen hears of a single tap only once no further tap can follow, so a double or
        // triple tap must leave this list empty.
        EXPECT_TRUE(screen_.emptyTaps.empty()) << "the single tap waited and gave up";
    }

    // Switched off, a triple tap zooms out no more.
    manager_->setMapZoomOutForTripleTapEnabled(false);
    mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});
    zoomToLevel(10);
    const double before = mapView().camera().altitude;
    tapAt(at, 3);
    driver().advance(0.6);
    // Only a rise is ruled out. The altitude may stay or fall, since other tap recognisers are
    // still switched on.
    EXPECT_LE(mapView().camera().altitude, before);
}

TEST_F(GestureTest, APinchZoomsAboutTheFingersAndTheMapsOwnPanFollowsOneFinger) {
    struct Case {
        const char* what;
        double scale;
    };
    for (const Case& c : std::vector<Case>{{"apart: in", 2}, {"together: out", 0.5}}) {
        SCOPED_TRACE(c.what);
        mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});
        const platform::Point middle{110, 170};
        // The place between the fingers is noted now and must lie under the same point after the
        // pinch.
        const TRLocationCoordinate under = coordinateAt(middle);
        const double zoom = mapView().zoomScale();
        twoFingerPinch(middle, 40, c.scale);
        // The tolerance is relative to the expected zoom, as zoom scales are very small or large
        // numbers depending on the altitude.
        EXPECT_NEAR(mapView().zoomScale(), zoom * c.scale, zoom * c.scale * 1e-9);
        // The altitude goes with the scale (a little off 1 / scale as the
        // centre moved in latitude).
        EXPECT_NEAR(mapView().camera().altitude, 20000 / c.scale, 20000 * 1e-4);
        expectSamePlace(coordinateAt(middle), under, 1e-6);
        // The manager remembers the altitude the camera ended with; the two have to agree exactly
        // after a gesture.
        EXPECT_EQ(manager_->lastMapCameraAltitude(), mapView().camera().altitude);
    }

    // One finger drags the map: the place under it comes along; our pan
    // recogniser reports the pan once it ends.
    mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});
    const platform::Point start{160, 240};
    const TRLocationCoordinate under = coordinateAt(start);
    const double scale = mapView().zoomScale();
    // Clears the count, so the single pan expected below is the one of this drag.
    screen_.pans = 0;
    driver().drag(start, {200, 300}, 10, 0.2);
    driver().advance(0.5);
    expectSamePlace(coordinateAt({200, 300}), under, 1e-6);
    EXPECT_EQ(screen_.pans, 1);
    EXPECT_NEAR(mapView().zoomScale(), scale, scale * 1e-9) << "a pan does not zoom";

    // On a turned map too.
    manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(0.5, {160, 240}, false,
                                                                      false);
    // Read again because the rotation has changed which place lies under the start point.
    const TRLocationCoordinate under2 = coordinateAt(start);
    driver().drag(start, {120, 330}, 10, 0.2);
    driver().advance(0.5);
    expectSamePlace(coordinateAt({120, 330}), under2, 1e-6);
}

TEST_F(GestureTest, ARotationPastTwentyDegreesTurnsTheMapFromItsStartAngle) {
    const platform::Point middle{160, 240};
    struct Case {
        const char* what;
        double startAngle;           // radians, counter-clockwise heading
        std::vector<double> degrees; // the fingers' turn in steps
        std::vector<double> angles;  // the map's angle after each step
    };
    const double deg = kGestureTestPi / 180;
    // On a map facing north the turn counts only past 20 degrees, but then in full: 15 gives 0 and
    // 25 gives 25, not 5. Once it has begun, it follows back below 20. A map that is already
    // turned has no such threshold, so 30 plus 10 gives 40 at once.
    const std::vector<Case> cases = {
        {"15 degrees on a north-up map: nothing", 0, {15}, {0}},
        {"15 then 25: the whole 25 once past 20", 0, {15, 25}, {0, 25 * deg}},
        {"past 20 then back to 10: it follows", 0, {25, 10}, {25 * deg, 10 * deg}},
        {"a turned map follows at once", 30 * deg, {10}, {40 * deg}},
        {"against the clock", 30 * deg, {-10}, {20 * deg}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to north first, as the threshold depends on the angle at which the map starts.
        manager_->resetMapViewRotateAndTiltAnimated(false);
        if (c.startAngle != 0)
            manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
                c.startAngle, {middle.x, middle.y}, false, false);
        // The expected angles build on this start, so a wrong one ends the test here.
        ASSERT_NEAR(manager_->mapRotateAngle(), c.startAngle, 1e-9);
        const TRLocationCoordinate under = coordinateAt(middle);
        afterTurn.clear();
        twoFingerTurn(middle, 60, c.degrees);
        ASSERT_EQ(afterTurn.size(), c.angles.size());
        for (size_t i = 0; i < c.angles.size(); ++i)
            EXPECT_NEAR(afterTurn[i], c.angles[i], 1e-6) << "step " << i;
        // The heading runs the other way round from the map's angle: 25 degrees gives 335. The
        // remainder turns 360 into 0 for a map that faces north.
        EXPECT_NEAR(mapView().camera().heading, std::fmod(360 - c.angles.back() / deg, 360), 1e-6);
        expectSamePlace(coordinateAt(middle), under, 1e-6);
    }

    // Turning switched off: nothing turns.
    manager_->resetMapViewRotateAndTiltAnimated(false);
    manager_->disallowRotateAndTiltMapByGesture(true);
    // The switch covers tilting as well as turning, which shows in the map view's own pitch
    // setting.
    EXPECT_FALSE(mapView().isPitchEnabled());
    twoFingerTurn(middle, 60, {40});
    // 40 degrees is well past the threshold, so only the switch can have held the map still.
    EXPECT_EQ(manager_->mapRotateAngle(), 0);
    manager_->disallowRotateAndTiltMapByGesture(false);
    EXPECT_TRUE(mapView().isPitchEnabled());
    twoFingerTurn(middle, 60, {40});
    EXPECT_NEAR(manager_->mapRotateAngle(), 40 * deg, 1e-6);
}

TEST_F(GestureTest, APanLeavesFollowingOnlyWhenItsWayDoesNotCancelOut) {
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(10, 10);
    fix.horizontalAccuracy = 10;
    // Following is the bit 8 here: a pan that leaves it takes the mode from 10 to 2 and keeps the
    // other bit.
    manager_->setUserLocatingMode(2 | 8);
    // The fix and the position annotation are preconditions; without a position there would be
    // nothing to follow.
    ASSERT_TRUE(manager_->updateUserLocation(fix));
    ASSERT_TRUE(manager_->currentUserPositionAnnotation());
    struct Case {
        const char* what;
        std::vector<platform::Point> way; // the finger's offsets; past 10 points it pans
        int32_t modeAfter;
    };
    // The mode stays where x and y of the last offset add up to 0, as in (5, -5) and (40, -40),
    // and is left where they do not, as in (5, 0) and (0, 30). The length of the way makes no
    // difference.
    const std::vector<Case> cases = {
        {"ending at (+5, 0): leaves", {{12, 0}, {5, 0}}, 2},
        {"ending at (+5, -5): keeps following", {{8, -8}, {5, -5}}, 2 | 8},
        {"a long way down and left along the diagonal: keeps", {{20, -20}, {40, -40}}, 2 | 8},
        {"down: leaves", {{0, 15}, {0, 30}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because a case that leaves the mode would spoil the next.
        manager_->setUserLocatingMode(2 | 8);
        screen_.pans = 0;
        pan({160, 240}, c.way);
        EXPECT_EQ(manager_->userLocatingMode(), c.modeAfter);
        // The pan is reported whether or not it ends the following.
        EXPECT_EQ(screen_.pans, 1);
    }
}

TEST_F(GestureTest, TheRecognisersDelegateAnswers) {
    const auto& ours = manager_->gestureRecognizers();
    // The pointers are used without a check further down, so a missing recogniser has to stop the
    // test here.
    ASSERT_TRUE(ours.longPress && ours.tripleTap && ours.doubleTap && ours.tap && ours.pinch &&
                ours.pan && ours.rotation);
    for (const auto& r : {ours.longPress, ours.tripleTap, ours.doubleTap, ours.tap, ours.pinch,
                          ours.pan, ours.rotation}) {
        // All seven sit on the map view itself, which the answers for pairs below rely on when
        // they compare views.
        EXPECT_EQ(r->view(), &mapView());
        EXPECT_TRUE(manager_->gestureRecognizerShouldBegin(*r));
    }

    // Recognisers of others: on the map view and on a view elsewhere.
    auto elsewhere = platform::View::make<platform::View>(platform::Rect{0, 0, 10, 10});
    // Put in the window beside the map, not inside it, so that its recogniser belongs to a
    // different view.
    window_->addSubview(elsewhere);
    auto otherSingle = std::make_shared<platform::TapGestureRecognizer>();
    auto otherDouble = std::make_shared<platform::TapGestureRecognizer>();
    otherDouble->setNumberOfTapsRequired(2);
    auto otherPinch = std::make_shared<platform::PinchGestureRecognizer>();
    auto otherRotation = std::make_shared<platform::RotationGestureRecognizer>();
    auto otherPan = std::make_shared<platform::PanGestureRecognizer>();
    auto farTap = std::make_shared<platform::TapGestureRecognizer>();
    for (const auto& r : {otherSingle, otherDouble})
        mapView().addGestureRecognizer(r);
    mapView().addGestureRecognizer(otherPinch);
    mapView().addGestureRecognizer(otherRotation);
    mapView().addGestureRecognizer(otherPan);
    elsewhere->addGestureRecognizer(farTap);

    // One question to the delegate: ours is always the first argument and other the second, and
    // the two flags are the answers expected from the two methods called in the loop.
    struct Pair {
        const char* what;
        platform::GestureRecognizer* ours;
        platform::GestureRecognizer* other;
        bool simultaneous;
        bool requiredToFail;
    };
    // On the map view, our taps and long press do not run together with another recogniser, while
    // pinch, rotation and pan do. A recogniser on a different view may run together even with our
    // tap. The second answer does not depend on the view: our tap holds back another single tap
    // wherever it sits, but our triple tap does not hold back a double tap, nor our pan another
    // pan.
    const std::vector<Pair> pairs = {
        {"our tap, another single tap", ours.tap.get(), otherSingle.get(), false, true},
        {"our double tap, another single tap", ours.doubleTap.get(), otherSingle.get(), false,
         true},
        {"our triple tap, another double tap", ours.tripleTap.get(), otherDouble.get(), false,
         false},
        {"our long press, the map's pan", ours.longPress.get(),
         mapView().panGestureRecognizer().get(), false, false},
        {"our pinch, another pinch", ours.pinch.get(), otherPinch.get(), true, true},
        {"our pinch, a rotation", ours.pinch.get(), otherRotation.get(), true, false},
        {"our rotation, another rotation", ours.rotation.get(), otherRotation.get(), true, true},
        {"our pan, the map's pan", ours.pan.get(), mapView().panGestureRecognizer().get(), true,
         false},
        {"our pan, another pan", ours.pan.get(), otherPan.get(), true, false},
        {"our tap, a tap on another view", ours.tap.get(), farTap.get(), true, true},
        {"our long press, a tap on another view", ours.longPress.get(), farTap.get(), true, false},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(manager_->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
                      *p.ours, *p.other),
                  p.simultaneous);
        EXPECT_EQ(
            manager_->gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(*p.ours, *p.other),
            p.requiredToFail);
    }
}

TEST_F(GestureTest, TouchesOnTheCalloutOrOnAViewReachOnlySomeRecognisers) {
    auto placemark =
        std::make_shared<TRUserPlacemark>(coordinateAt({160, 240}), TRCoordinateTypeReal, 30);
    placemark->setItemID(21001);
    add(placemark);
    auto view = mapView().viewForAnnotation(placemark);
    // The long press cases below turn on the view being an annotation view, so its type is checked
    // first.
    ASSERT_TRUE(dynamic_cast<TRiOSAnnotationView*>(view.get()));
    // A tap selects it: the callout comes.
    tapAt(middleOf(*view));
    auto callout = mapView().viewForAnnotation(manager_->calloutAnnotation());
    ASSERT_TRUE(callout);
    // The touches are made by hand and given their view directly, because the delegate is asked
    // without any gesture being played.
    platform::Touch onCallout(1, middleOf(*callout), 0);
    onCallout.setView(callout);
    auto inside = platform::View::make<platform::View>(platform::Rect{0, 0, 4, 4});
    // Stands for content inside the callout: a touch on a view nested in it must be refused just
    // like one on the callout itself.
    callout->addSubview(inside);
    platform::Touch insideCallout(2, middleOf(*inside), 0);
    insideCallout.setView(inside);
    platform::Touch onView(3, middleOf(*view), 0);
    onView.setView(view);
    platform::Touch onMap(4, {20, 20}, 0);
    onMap.setView(manager_->platformMapView());

    const auto& ours = manager_->gestureRecognizers();
    struct Case {
        const char* what;
        int8_t mapMode;
        const platform::Touch* touch;
        platform::GestureRecognizer* recognizer;
        bool receives;
    };
    // The callout refuses the touch in both map modes. On an annotation view only the long press
    // is refused, and only in mode 0; a tap there gets through, as does a long press on the bare
    // map.
    const std::vector<Case> cases = {
        {"inside the callout: no", 0, &insideCallout, ours.tap.get(), false},
        {"the callout itself: no", 0, &onCallout, ours.tap.get(), false},
        {"inside the callout while editing: no", 1, &insideCallout, ours.pan.get(), false},
        {"long press on an annotation view: no", 0, &onView, ours.longPress.get(), false},
        {"long press on an annotation view while editing: yes", 1, &onView, ours.longPress.get(),
         true},
        {"tap on an annotation view: yes", 0, &onView, ours.tap.get(), true},
        {"long press on the map: yes", 0, &onMap, ours.longPress.get(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set just before the question because the same touch gets a different answer
        // in mode 1.
        manager_->setMapMode(c.mapMode);
        EXPECT_EQ(manager_->gestureRecognizerShouldReceiveTouch(*c.recognizer, *c.touch),
                  c.receives);
    }
}

} // namespace

namespace {

// The screen may drop the manager while fingers are still on its map, or
// while a tap or a press waits for its time: nothing of the manager is
// touched afterwards, nor is it kept alive by its recognisers.
TEST_F(GestureTest, AManagerGoneMidGestureIsNotReachedByItsRecognisers) {
    struct Case {
        const char* what;
        std::function<void()> begin; // leaves a gesture running
        std::function<void()> end;   // the rest of it, with the manager gone
    };
    // Shared by begin and end through references, so it has to be declared before the cases and
    // live as long as they do.
    std::vector<uint64_t> fingers;
    const platform::Point a{120, 240}, b{200, 240};
    const std::vector<Case> cases = {
        {"a pinch under way",
         [&] {
             fingers = driver().touchesDown({a, b});
             for (int i = 1; i <= 4; ++i) {
                 // Moves both fingers out by 10 points a step, from 80 to 160 points apart, so the
                 // pinch is well under way when the manager goes.
                 driver().touchesMove(
                     {{fingers[0], {a.x - 10 * i, a.y}}, {fingers[1], {b.x + 10 * i, b.y}}});
                 driver().advance(1.0 / 60);
             }
         },
         [&] {
             driver().touchesMove({{fingers[0], {40, 240}}, {fingers[1], {280, 240}}});
             driver().advance(1.0 / 60);
             driver().touchesUp(fingers);
         }},
        {"a turn past twenty degrees",
         [&] {
             fingers = driver().touchesDown({a, b});
             for (int i = 1; i <= 10; ++i) {
                 // Three degrees a step, up to 30, which takes the map past the 20-degree
                 // threshold while the fingers stay down.
                 const double r = 3 * i * kGestureTestPi / 180;
                 driver().touchesMove(
                     {{fingers[0], {160 - 40 * std::cos(r), 240 - 40 * std::sin(r)}},
                      {fingers[1], {160 + 40 * std::cos(r), 240 + 40 * std::sin(r)}}});
                 driver().advance(1.0 / 60);
             }
         },
         [&] { driver().touchesUp(fingers); }},
        {"a pan under way",
         [&] {
             fingers = {driver().touchDown(a)};
             driver().touchMove(fingers[0], {a.x + 30, a.y});
             driver().advance(1.0 / 60);
         },
         [&] {
             driver().touchMove(fingers[0], {a.x + 60, a.y});
             driver().touchUp(fingers[0]);
         }},
        {"a press before its time", [&] { fingers = {driver().touchDown(a)}; },
         [&] {
             // Time runs on with the finger still down, so that the wait for a long press runs out
             // with no manager to report to.
             driver().advance(0.7);
             driver().touchUp(fingers[0]);
         }},
        {"a tap waiting for a second one", [&] { driver().tap(a); }, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.begin();
        std::weak_ptr<TRiOSMapViewManager> gone = manager_;
        // Keeps the map view and with it the recognisers alive, so that the rest of the gesture
        // can still reach them.
        auto kept = manager_->platformMapView();
        manager_.reset();
        // The fixture held the last lasting reference, so a recogniser or timer that owns the
        // manager would show here.
        EXPECT_TRUE(gone.expired()) << "its recognisers do not keep it";
        c.end();
        // Lets a waiting single tap or press run out before the screen's records are checked.
        driver().advance(1);
        platform::RunLoop::drainMain();
        // None of the begun gestures may be reported late; the screen has to look as if nothing
        // had been completed.
        EXPECT_TRUE(screen_.emptyTaps.empty());
        EXPECT_EQ(screen_.pans, 0);
        EXPECT_TRUE(screen_.operations.empty());
        EXPECT_EQ(kept->superview(), nullptr) << "the map left the window with its manager";
        // The view is released before the fixture is torn down and set up again for the next case.
        kept.reset();
        TearDown();
        // The records of this case must not count in the next one; the new manager made by SetUp()
        // gets the same screen object.
        screen_ = map_gesture_test::GestureScreen();
        SetUp();
    }
}

} // namespace

namespace {

// Turning switched off while two fingers turn the map: the turn is
// cancelled where it stood, and the map takes camera requests again.
TEST_F(GestureTest, TurningSwitchedOffMidTurnLeavesTheCameraFree) {
    const platform::Point middle{160, 240};
    auto at = [&](double deg, double side) {
        const double r = deg * kGestureTestPi / 180;
        return platform::Point{middle.x + side * 60 * std::cos(r),
                               middle.y + side * 60 * std::sin(r)};
    };
    auto fingers = driver().touchesDown({at(0, -1), at(0, 1)});
    driver().advance(1.0 / 60);
    // Fifteen moves of 2 degrees, ending at 30, past the threshold for a map that faces north.
    for (int deg = 2; deg <= 30; deg += 2) {
        driver().touchesMove({{fingers[0], at(deg, -1)}, {fingers[1], at(deg, 1)}});
        driver().advance(1.0 / 60);
    }
    const double reached = manager_->mapRotateAngle();
    // Without a running turn the rest would prove nothing, so this is an ASSERT.
    ASSERT_NEAR(reached, 30 * kGestureTestPi / 180, 1e-6);
    manager_->disallowRotateAndTiltMapByGesture(true);
    // The fingers go on to 45 degrees after the switch; the map has to stay at the 30 it had
    // reached.
    driver().touchesMove({{fingers[0], at(45, -1)}, {fingers[1], at(45, 1)}});
    driver().advance(1.0 / 60);
    driver().touchesUp(fingers);
    driver().advance(0.5);
    EXPECT_NEAR(manager_->mapRotateAngle(), reached, 1e-9) << "no further turn";

    // A request that is no gesture's runs.
    const TRLocationCoordinate there = TRLocationCoordinateMake(10.01, 10.02);
    // The last argument marks the request as not coming from a gesture. A turn that still counted
    // as running after the switch could hold it back, so both the result and the camera are
    // checked.
    EXPECT_TRUE(manager_->setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
        there, -1, -1, 10000, 0, false));
    driver().advance(0.5);
    expectSamePlace(mapView().centerCoordinate(), there, 1e-9);
    EXPECT_NEAR(mapView().camera().altitude, 10000, 1e-6);
}

} // namespace

namespace {

// The map's own pan moves the map under the finger as a whole: every place
// keeps its offset from the finger and the scale stays, wherever the drag
// takes the centre (the ground per point changes with the latitude).
TEST_F(GestureTest, TheMapsOwnPanKeepsTheScaleAndEveryPlaceWithTheFinger) {
    struct Case {
        const char* what;
        TRLocationCoordinate centre;
        double turn; // radians
        platform::Point from, to;
    };
    const std::vector<Case> cases = {
        {"north at 35 degrees", TRLocationCoordinateMake(35, 10), 0, {160, 100}, {160, 420}},
        {"south at 35 degrees", TRLocationCoordinateMake(35, 10), 0, {160, 420}, {160, 100}},
        {"diagonal at 60 degrees south",
         TRLocationCoordinateMake(-60, -70),
         0,
         {40, 60},
         {280, 400}},
        {"on a turned map at 50 degrees",
         TRLocationCoordinateMake(50, 8),
         0.6,
         {200, 400},
         {120, 80}},
    };
    // The finger's own place and four places around it, in different directions and at different
    // distances, so that a wrong scale or angle shows even if the place under the finger is right.
    const std::vector<platform::Point> offsets = {
        {0, 0}, {-120, -200}, {130, -180}, {-100, 190}, {110, 210}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager_->resetMapViewRotateAndTiltAnimated(false);
        mapView().setCamera({c.centre, 20000, 0});
        if (c.turn != 0)
            manager_->rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(c.turn, {160, 240},
                                                                              false, false);
        driver().advance(0.5);
        const double scale = mapView().zoomScale();
        std::vector<TRLocationCoordinate> places;
        // Noted before the drag. Some points lie off the screen at first: (160, 100) with the
        // offset (130, -180) is (290, -80).
        for (const auto& o : offsets)
            places.push_back(coordinateAt({c.from.x + o.x, c.from.y + o.y}));
        driver().drag(c.from, c.to, 10, 0.2);
        driver().advance(0.5);
        EXPECT_NEAR(mapView().zoomScale(), scale, scale * 1e-9);
        for (size_t i = 0; i < offsets.size(); ++i) {
            const platform::Point p = pointOf(places[i]);
            // Each place must arrive at the same offset from the finger's new point: in the first
            // case the one at (290, -80) ends at (290, 240).
            EXPECT_NEAR(p.x, c.to.x + offsets[i].x, 1e-6) << "place " << i;
            EXPECT_NEAR(p.y, c.to.y + offsets[i].y, 1e-6) << "place " << i;
        }
    }
}

} // namespace

namespace {

// A pinch zooms by the fingers' ratio about the place between them, also
// where the centre moves across latitudes (the ground per point changes
// with the latitude): every place keeps its offset from the fingers' middle,
// scaled by the ratio.
TEST_F(GestureTest, APinchScalesByTheFingersRatioAboutThePlaceBetweenThem) {
    struct Case {
        const char* what;
        TRLocationCoordinate centre;
        double altitude;
        platform::Point middle;
        double scale;
    };
    // Middles away from the centre of the screen make the camera's centre change latitude during
    // the pinch, more so at the high altitudes used for 60 degrees north and 55 south.
    const std::vector<Case> cases = {
        {"in, near the equator", TRLocationCoordinateMake(10, 10), 20000, {110, 170}, 2},
        {"in, a country at 60 degrees", TRLocationCoordinateMake(60, 15), 2.0e6, {160, 60}, 2},
        {"out, a country at 60 degrees", TRLocationCoordinateMake(60, 15), 2.0e6, {160, 420}, 0.5},
        {"in, far south", TRLocationCoordinateMake(-55, -68), 1.0e6, {60, 400}, 1.6},
    };
    const std::vector<platform::Point> offsets = {{0, 0}, {-50, -80}, {60, 90}, {100, -40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mapView().setCamera({c.centre, c.altitude, 0});
        // Gives the new camera time to take effect before scale and places are read from it.
        driver().advance(0.5);
        const double zoom = mapView().zoomScale();
        std::vector<TRLocationCoordinate> places;
        // Must come before the pinch, for these are the places that are looked up again at the
        // end.
        for (const auto& o : offsets)
            places.push_back(coordinateAt({c.middle.x + o.x, c.middle.y + o.y}));
        twoFingerPinch(c.middle, 40, c.scale);
        EXPECT_NEAR(mapView().zoomScale(), zoom * c.scale, zoom * c.scale * 1e-9);
        // Checked here too because at these latitudes the altitude does not follow from the scale
        // alone.
        EXPECT_EQ(manager_->lastMapCameraAltitude(), mapView().camera().altitude);
        for (size_t i = 0; i < offsets.size(); ++i) {
            const platform::Point p = pointOf(places[i]);
            // Offsets grow with the ratio while the middle stays put: with middle (110, 170) and
            // scale 2, the place at offset (60, 90) goes from (170, 260) to (230, 350).
            EXPECT_NEAR(p.x, c.middle.x + offsets[i].x * c.scale, 1e-6) << "place " << i;
            EXPECT_NEAR(p.y, c.middle.y + offsets[i].y * c.scale, 1e-6) << "place " << i;
        }
    }
}

} // namespace
