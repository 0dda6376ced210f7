/*
 * Drives a route with a series of location fixes and checks how it is followed: the match on the
 * line, progress through the steps, arrival, leaving the route, warnings and speech. An update
 * answers 1 while the route is followed, 2 once it has arrived and 0 when the match is lost. The
 * route keeps its record between fixes, so their order and their times decide the outcome, and
 * resetFollowing starts a new run. Coordinates and routes come from the route_test helpers, and a
 * recording speaker collects what is said.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "RouteTestSupport.h"
#include "model/shape/TRLineFollowing.h"

using namespace route_test;

namespace {

// A step that notes what the route asks of it before answering as usual.
class RecordingStep : public TRMapDirectionStepAnnotation {
public:
    struct Call {
        double distance;
        bool force;
        bool prepare;
        bool mute;
    };
    bool speakInstructionAtDistanceSpeedAccuracyForceSpeekPrepareNextAfterSpeakMute(
        double distance, double speed, double accuracy, bool force, bool prepare,
        bool mute) override {
        // Speed and accuracy are passed on but not recorded. The base class still gives the
        // answer, so recording does not alter how the route goes on.
        calls.push_back({distance, force, prepare, mute});
        return TRMapDirectionStepAnnotation::
            speakInstructionAtDistanceSpeedAccuracyForceSpeekPrepareNextAfterSpeakMute(
                distance, speed, accuracy, force, prepare, mute);
    }
    std::vector<Call> calls;
};

constexpr double kAccuracy = 10;

// The speed is fixed at 10 m/s, so tests differ only in place, time and accuracy.
TRLocationFix fixAt(TRLocationCoordinate coordinate, double time, double accuracy = kAccuracy) {
    TRLocationFix fix;
    fix.coordinate = coordinate;
    fix.horizontalAccuracy = accuracy;
    fix.speed = 10;
    fix.timestamp = time;
    return fix;
}

// Compares exactly, floating-point values included, because a fix that is ignored must not cause
// even a recalculation. A field added to the record needs a line here, or its changes go
// unnoticed.
void expectSameRecord(const TRMapDirectionRouteFollowingInfo& a,
                      const TRMapDirectionRouteFollowingInfo& b) {
    EXPECT_EQ(a.nearestPointIndexRange, b.nearestPointIndexRange);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.offsetDistance, b.offsetDistance);
    EXPECT_EQ(a.offsetStartTime, b.offsetStartTime);
    EXPECT_EQ(a.lastTimeForOffsetNotification, b.lastTimeForOffsetNotification);
    EXPECT_EQ(a.hasSignificateOffset, b.hasSignificateOffset);
    EXPECT_EQ(a.nextStepIndex, b.nextStepIndex);
    EXPECT_EQ(a.doneDistance, b.doneDistance);
    EXPECT_EQ(a.leftDistance, b.leftDistance);
    EXPECT_EQ(a.doneDuration, b.doneDuration);
    EXPECT_EQ(a.leftDuration, b.leftDuration);
    EXPECT_EQ(a.distanceToNextStep, b.distanceToNextStep);
}

// Speech on, everything spoken recorded; the fix's time is the clock.
class TRUserDirectionRouteFollowing : public ::testing::Test {
protected:
    void SetUp() override {
        TRSetLineFollowingSpeaker([this](const std::string& text, int64_t policy) {
            spoken.emplace_back(text, policy);
            return true;
        });
        // The switch is global and one test turns it off, so it is turned on again before each
        // test.
        TRSetLineFollowingSpeechEnabled(true);
    }
    void TearDown() override { TRSetLineFollowingSpeaker(nullptr); }

    int64_t update(TRUserDirectionRoute& route, TRLocationCoordinate where, double time,
                   double accuracy = kAccuracy) {
        TRLocationFix fix = fixAt(where, time, accuracy);
        return route.updateFollowingWithLocation(&fix);
    }

    // Two legs of 1 km east, points every 100 m, then the arrival step.
    std::shared_ptr<TRUserDirectionRoute> eastRoute() {
        auto first = pointsAlong(kStart, M_PI / 2, 1000);
        // Starts at the last point of the first leg, so the legs meet without a gap. Bearings are
        // in radians clockwise from north: pi / 2 is east.
        auto second = pointsAlong(first.back(), M_PI / 2, 1000);
        auto route = routeOfLegs({first, second});
        route->resetFollowing();
        return route;
    }

    std::vector<std::pair<std::string, int64_t>> spoken;
};

} // namespace

// With no line to match, the answer is 0 and the record holds no found range.
TEST_F(TRUserDirectionRouteFollowing, ARouteWithoutPointsFails) {
    TRUserDirectionRoute route;
    EXPECT_FALSE(route.supportFollowingNow());
    EXPECT_EQ(update(route, kStart, 10), 0);
    EXPECT_FALSE(route.routeFollowingInfo().nearestPointIndexRange.found());
    EXPECT_EQ(route.routeFollowingInfo().status, 0);
}

// A missing fix, a negative accuracy and an invalid coordinate all repeat the last answer, 1,
// instead of reporting a loss. The fix with accuracy -1 lies 3 km beyond the end of the line, so
// using it would show in the record.
TEST_F(TRUserDirectionRouteFollowing, UnusableFixesChangeNothing) {
    auto route = eastRoute();
    ASSERT_EQ(update(*route, east(kStart, 250), 10), 1);
    // A copy, because the route goes on writing to its own record.
    TRMapDirectionRouteFollowingInfo before = route->routeFollowingInfo();
    EXPECT_EQ(route->updateFollowingWithLocation(nullptr), 1);
    EXPECT_EQ(update(*route, east(kStart, 5000), 20, -1), 1);
    EXPECT_EQ(update(*route, TRLocationCoordinateInvalid, 30), 1);
    expectSameRecord(route->routeFollowingInfo(), before);
}

TEST_F(TRUserDirectionRouteFollowing, ProgressAlongTheSteps) {
    auto route = eastRoute();
    route->steps()[0]->setDurationInSeconds(100);
    route->steps()[1]->setDurationInSeconds(100);
    // Durations changed after building: rebuild the totals as the store does.
    route->setStepsWithCoordinateList(route->steps(), route->coordinateList());
    ASSERT_EQ(route->durationInSeconds(), 200);
    double total = route->distanceInMeters();
    ASSERT_NEAR(total, 2000, 1);
    route->resetFollowing();

    ASSERT_EQ(update(*route, east(kStart, 300), 10), 1);
    // A reference, so the checks after the second update see the new values without fetching the
    // record again.
    const auto& info = route->routeFollowingInfo();
    EXPECT_EQ(info.status, 1);
    // The next step is the one being approached; the running step is the one before it.
    EXPECT_EQ(info.nextStepIndex, 1);
    EXPECT_EQ(route->currentRunningStep(), route->steps()[0]);
    EXPECT_EQ(route->nextFollowingStep(), route->steps()[1]);
    EXPECT_NEAR(info.distanceToNextStep, 700, 1);
    EXPECT_NEAR(info.leftDistance, 700 + route->steps()[1]->distanceLeftInMeters(), 1);
    EXPECT_NEAR(info.doneDistance, total - info.leftDistance, 1e-9);
    // The time left is the step's share ahead over the route's time.
    double ahead = info.distanceToNextStep - info.offsetDistance;
    // With the fix almost on the line this is about 700 * 200 / 1000 = 140 s left, so 60 s are
    // done.
    EXPECT_NEAR(info.leftDuration, ahead * 200 / route->steps()[0]->distanceInMeters(), 1e-6);
    EXPECT_NEAR(info.doneDuration, 200 - info.leftDuration, 1e-9);
    EXPECT_EQ(route->distanceLeftInLine(), info.leftDistance);
    EXPECT_EQ(route->totalDistanceInLine(), total);
    EXPECT_EQ(route->totalDurationInLine(), 200);

    // On into the second leg.
    ASSERT_EQ(update(*route, east(kStart, 1600), 20), 1);
    EXPECT_EQ(info.nextStepIndex, 2);
    EXPECT_NEAR(info.distanceToNextStep, 400, 1);
    EXPECT_NEAR(info.leftDistance, 400, 1);
}

TEST_F(TRUserDirectionRouteFollowing, ArrivalWithin60mOfTheEnd) {
    struct Case {
        double before;
        int64_t answer;
        // Measured on the ellipsoid, 60 m along the line come out a hair over 60.
    } cases[] = {{59.999, 2}, {61, 1}};
    for (const Case& c : cases) {
        auto route = eastRoute();
        TRLocationCoordinate end = route->coordinateList()->lastRecordCoordinate();
        // A first fix in the second leg brings the match near the end, so the second fix tests
        // only the arrival distance.
        ASSERT_EQ(update(*route, east(kStart, 1500), 10), 1);
        EXPECT_EQ(update(*route, toward(end, -M_PI / 2, c.before), 20), c.answer) << c.before;
        const auto& info = route->routeFollowingInfo();
        if (c.answer == 2) {
            EXPECT_TRUE(route->arrived());
            // The route has three steps, so index 3 lies past the last one: there is no next step,
            // and the last one counts as running.
            EXPECT_EQ(info.nextStepIndex, 3);
            // Arrival sets the remaining values to exactly 0 instead of leaving the last 60 m, so
            // distance done equals the whole route.
            EXPECT_EQ(info.leftDistance, 0);
            EXPECT_EQ(info.leftDuration, 0);
            EXPECT_EQ(info.doneDistance, route->distanceInMeters());
            EXPECT_EQ(info.offsetDistance, 0);
            EXPECT_EQ(route->currentRunningStep(), route->steps().back());
            EXPECT_EQ(route->nextFollowingStep(), nullptr);
            // Arrived stays arrived, whatever comes.
            EXPECT_EQ(update(*route, kStart, 30), 2);
            EXPECT_EQ(route->updateFollowingWithLocation(nullptr), 2);
        } else {
            EXPECT_FALSE(route->arrived());
            EXPECT_EQ(info.nextStepIndex, 2);
            EXPECT_NEAR(info.leftDistance, 61, 0.5);
        }
    }
}

// Without an arrival step nothing follows the second leg, so a match there has no next step to
// measure to. The first leg is followed normally, but at 1500 m the answer is 0 and the record is
// cleared.
TEST_F(TRUserDirectionRouteFollowing, AMatchInTheLastStepOfARouteWithoutArrivalStepFails) {
    auto first = pointsAlong(kStart, M_PI / 2, 1000);
    auto second = pointsAlong(first.back(), M_PI / 2, 1000);
    auto route = routeOfLegs({first, second}, false);
    route->resetFollowing();
    ASSERT_EQ(update(*route, east(kStart, 500), 10), 1);
    EXPECT_EQ(update(*route, east(kStart, 1500), 20), 0);
    EXPECT_FALSE(route->routeFollowingInfo().nearestPointIndexRange.found());
    EXPECT_EQ(route->routeFollowingInfo().status, 0);
}

TEST_F(TRUserDirectionRouteFollowing, LostFrom980mOffARouteThatIsNotSimple) {
    struct Case {
        double off;
        int64_t answer;
        // Measured on the ellipsoid, 980 m north come out a hair under 980.
    } cases[] = {{979.99, 1}, {980.001, 0}};
    for (const Case& c : cases) {
        auto route = eastRoute();
        // The 980 m limit holds only for routes that are not simple. A simple one is followed up
        // to 3000 m, so this condition decides which limit is tested.
        ASSERT_FALSE(route->isSimpleRoute());
        EXPECT_EQ(update(*route, north(east(kStart, 500), c.off), 10), c.answer) << c.off;
    }
}

TEST_F(TRUserDirectionRouteFollowing, ASimpleRouteIsFollowedUpTo3000mOff) {
    struct Case {
        double off;
        int64_t answer;
    } cases[] = {{980, 1}, {2999, 1}, {3001, 0}};
    for (const Case& c : cases) {
        // Two points per leg, 5 km and 4 km apart, make the route simple.
        auto route =
            routeOfLegs({{kStart, east(kStart, 5000)}, {east(kStart, 5000), east(kStart, 9000)}});
        ASSERT_TRUE(route->isSimpleRoute());
        route->resetFollowing();
        EXPECT_EQ(update(*route, north(east(kStart, 2000), c.off), 10), c.answer) << c.off;
        // Even 2999 m off does not count as leaving a simple route, whereas on eastRoute 80.1 m is
        // enough.
        EXPECT_FALSE(route->hasSignificateOffset());
    }
}

TEST_F(TRUserDirectionRouteFollowing, AJumpAlongTheLineIsFoundByAWholeLineRetry) {
    auto route = routeOfLegs({pointsAlong(kStart, M_PI / 2, 20000)}); // 201 points
    route->resetFollowing();
    ASSERT_EQ(update(*route, east(kStart, 5000), 10), 1);
    // 10 km on: far outside the window, lost there, found again on the line.
    EXPECT_EQ(update(*route, east(kStart, 15000), 20), 1);
    KSRange match = route->routeFollowingInfo().nearestPointIndexRange;
    // Points lie 100 m apart, so 15000 m is vertex 150. The range is half open: it covers that
    // vertex if it starts at 150 or before and ends at 151 or after.
    EXPECT_LE(match.location, 150u);
    EXPECT_GE(match.location + match.length, 151u);
    EXPECT_LT(route->offsetInMeters(), 1);
}

TEST_F(TRUserDirectionRouteFollowing, OffTheRouteRetriesTheWholeLineFrom20sAndFailsAt60s) {
    // Out 10 km east and back 300 m north of it: a fix 200 m north of vertex
    // 50 lies 100 m from the way back, outside any window around vertex 50.
    auto out = pointsAlong(kStart, M_PI / 2, 10000);
    std::vector<TRLocationCoordinate> back;
    for (auto it = out.rbegin(); it != out.rend(); ++it)
        back.push_back(north(*it, 300));
    auto route = routeOfLegs({out, back});
    route->resetFollowing();
    const auto& info = route->routeFollowingInfo();
    TRLocationCoordinate beside = north(east(kStart, 5000), 200);

    ASSERT_EQ(update(*route, east(kStart, 5000), 0), 1);
    EXPECT_FALSE(route->hasSignificateOffset());
    // The spell begins at 5 s. At 24 s it has lasted 19 s and the match stays on the way out, 200
    // m away; at 25 s it has lasted 20 s and the whole line is searched, which finds the way back
    // at 100 m. That is still off the route, so the spell runs on and fails at 65 s, after 60 s.
    struct Step {
        double time;
        int64_t answer;
        bool onWayBack;
    } steps[] = {{5, 1, false}, {10, 1, false}, {24, 1, false}, {25, 1, true},
                 {40, 1, true}, {64, 1, true},  {65, 0, true}};
    for (const Step& s : steps) {
        EXPECT_EQ(update(*route, beside, s.time), s.answer) << s.time;
        EXPECT_TRUE(route->hasSignificateOffset()) << s.time;
        // Moving the match to the way back must not restart the spell, or the 60 s would never be
        // reached here.
        EXPECT_EQ(info.offsetStartTime, 5) << s.time;
        // The way out has 101 points, indexes 0 to 100, so a location above 101 can only lie on
        // the way back.
        EXPECT_EQ(info.nearestPointIndexRange.location > out.size(), s.onWayBack) << s.time;
        EXPECT_NEAR(route->offsetInMeters(), s.onWayBack ? 100 : 200, 1) << s.time;
    }

    // Back on the route the spell ends.
    route->resetFollowing();
    ASSERT_EQ(update(*route, east(kStart, 5000), 100), 1);
    ASSERT_EQ(update(*route, beside, 101), 1);
    // 30 m is near enough to end the spell, which also sets its start time back to 0.
    ASSERT_EQ(update(*route, north(east(kStart, 5000), 30), 102), 1);
    EXPECT_FALSE(route->hasSignificateOffset());
    EXPECT_EQ(info.offsetStartTime, 0);
}

TEST_F(TRUserDirectionRouteFollowing, OffTheRouteFrom80mWithAccuracy10m) {
    struct Case {
        double off;
        bool offRoute;
    } cases[] = {{79.9, false}, {80.1, true}, {100, true}};
    // A new route for each distance, so no spell is carried over. Being off the route is not the
    // same as being lost: the answer stays 1, and the spell starts at the time of the fix, 11.
    for (const Case& c : cases) {
        auto route = eastRoute();
        ASSERT_EQ(update(*route, east(kStart, 500), 10), 1);
        EXPECT_EQ(update(*route, north(east(kStart, 500), c.off), 11), 1) << c.off;
        EXPECT_EQ(route->hasSignificateOffset(), c.offRoute) << c.off;
        EXPECT_EQ(route->routeFollowingInfo().offsetStartTime, c.offRoute ? 11 : 0) << c.off;
        EXPECT_NEAR(route->offsetInMeters(), c.off, 0.01);
    }
}

// The times are large on purpose. At 1700000000 a float moves in steps of 128 s, so a time
// narrowed to float anywhere on the way could not measure a pause of 15 s.
TEST_F(TRUserDirectionRouteFollowing, OffRouteWarningEvery15s) {
    // Times of the fixes as a device gives them: seconds since 1970.
    constexpr double t0 = 1700000000;
    auto route = eastRoute();
    ASSERT_EQ(update(*route, east(kStart, 500), t0), 1);
    // Drops what the fix on the route may already have said, leaving only the warnings to count.
    spoken.clear();
    TRLocationCoordinate off = north(east(kStart, 500), 100);
    // The pause must be longer than 15 s: 16 comes exactly 15 s after the warning at 1 and stays
    // silent, while 16.5 speaks. The next pause counts from 16.5, so 19 is too early. The spell
    // lasts 18 s in all, short of the 20 s at which the whole line would be searched.
    struct Step {
        double time;
        bool spoken;
    } steps[] = {{1, true}, {10, false}, {16, false}, {16.5, true}, {19, false}};
    for (const Step& s : steps) {
        size_t before = spoken.size();
        ASSERT_EQ(update(*route, off, t0 + s.time), 1) << s.time;
        ASSERT_TRUE(route->hasSignificateOffset());
        ASSERT_EQ(spoken.size(), before + (s.spoken ? 1 : 0)) << s.time;
        if (s.spoken) {
            EXPECT_EQ(spoken.back().first, TRLineFollowingOffsetAlertText(route->offsetInMeters()));
            EXPECT_EQ(spoken.back().second, 0);
            EXPECT_EQ(route->routeFollowingInfo().lastTimeForOffsetNotification, t0 + s.time);
        }
    }

    // Muted, nothing is said but the time moves on.
    route->setSupportSpeech(false);
    EXPECT_FALSE(route->supportSpeech());
    spoken.clear();
    route->resetFollowing();
    ASSERT_EQ(update(*route, east(kStart, 500), t0 + 30), 1);
    ASSERT_EQ(update(*route, off, t0 + 31), 1);
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(route->routeFollowingInfo().lastTimeForOffsetNotification, t0 + 31);
}

// The first fix makes step 1 the new next step. Being more than 1000 m away it is forced to speak,
// so the driver hears something at once; at 999.999 m the step decides for itself.
TEST_F(TRUserDirectionRouteFollowing, ANewNextStepFarAwayIsForcedToSpeak) {
    struct Case {
        double legLength;
        bool force;
        // Measured on the ellipsoid, 1000 m come out a hair over 1000.
    } cases[] = {{999.999, false}, {1001, true}};
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<RecordingStep>> steps;
        TRLocationCoordinate turn = east(kStart, c.legLength);
        // Builds the route from recording steps and hands them back through the last argument, so
        // the calls can be read after each update.
        auto route =
            routeOfLegs<RecordingStep>({{kStart, turn}, {turn, north(turn, 500)}}, true, &steps);
        ASSERT_TRUE(route->isSimpleRoute());
        route->resetFollowing();

        ASSERT_EQ(update(*route, kStart, 10), 1);
        ASSERT_EQ(steps[1]->calls.size(), 1u);
        // The distance passed on is the one to the start of the next step, here the whole first
        // leg.
        EXPECT_NEAR(steps[1]->calls[0].distance, c.legLength, 1e-6);
        EXPECT_EQ(steps[1]->calls[0].force, c.force) << c.legLength;
        EXPECT_TRUE(steps[1]->calls[0].prepare);
        EXPECT_FALSE(steps[1]->calls[0].mute);
        // The same next step again: never forced.
        ASSERT_EQ(update(*route, kStart, 11), 1);
        ASSERT_EQ(steps[1]->calls.size(), 2u);
        EXPECT_FALSE(steps[1]->calls[1].force);
    }
}

TEST_F(TRUserDirectionRouteFollowing, TheNextStepSpeaksThroughTheVoice) {
    auto route = eastRoute();
    ASSERT_EQ(update(*route, east(kStart, 300), 10), 1);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].second, 0);
    // A value above 0 shows that the step has prepared its next announcement and has not fallen
    // silent.
    EXPECT_GT(route->steps()[1]->distanceForNextSpeechNotification(), 0);

    // Muted, the step is still told (and prepares its next distance).
    TRSetLineFollowingSpeechEnabled(false);
    spoken.clear();
    route->resetFollowing();
    ASSERT_EQ(update(*route, east(kStart, 300), 20), 1);
    EXPECT_TRUE(spoken.empty());
}

TEST_F(TRUserDirectionRouteFollowing, HeadingAlongTheLine) {
    TRLocationCoordinate south{0.5, 10};
    TRLocationCoordinate farNorth{0.6, 10};
    TRLocationCoordinate farEast{0.6, 10.1};
    auto route = routeOfLegs({{south, {0.55, 10}, farNorth}, {farNorth, {0.6, 10.05}, farEast}});
    EXPECT_EQ(route->headingForCurrentFollowingPoint(), 0);
    route->resetFollowing();
    ASSERT_EQ(update(*route, {0.52, 10}, 10), 1);
    // North is given as a full turn, not 0. Before any match the heading is 0, as checked above,
    // so the two cases stay apart.
    EXPECT_EQ(route->headingForCurrentFollowingPoint(), 2 * M_PI);
    ASSERT_EQ(update(*route, {0.6, 10.07}, 20), 1);
    EXPECT_NEAR(route->headingForCurrentFollowingPoint(), M_PI / 2, 1e-9);
    // At a vertex: the segment arriving there.
    ASSERT_EQ(update(*route, {0.55, 10}, 30), 1);
    EXPECT_EQ(route->headingForCurrentFollowingPoint(), 2 * M_PI);
}
