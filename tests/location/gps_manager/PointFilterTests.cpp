#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/gps_manager/TrackManagerTestSupport.h"
#include "ui/Application.h"

using namespace gps_manager_test;

namespace {

// One fix of a sequence: seconds and metres from the last point of the
// sequence that is named by `from` (-1: the origin), toward a bearing.
struct FilterFix {
    int from;
    double bearing;
    double metres;
    double time;
    double accuracy = 5;
};

struct FilterCase {
    const char* name;
    double minTime;
    double minDistance;
    std::vector<FilterFix> fixes;
    // Which fixes became points.
    std::vector<bool> taken;
};

class PointFilterTest : public TrackManagerTest {
protected:
    // Feeds the fixes; answers what the filter said of each.
    std::vector<bool> feed(const std::vector<FilterFix>& fixes) {
        std::vector<TRLocationCoordinate> places;
        std::vector<bool> taken;
        for (const FilterFix& f : fixes) {
            TRLocationCoordinate base = f.from < 0 ? kGpsOrigin : places[size_t(f.from)];
            TRLocationCoordinate at = f.metres == 0 ? base : gpsOffset(base, f.bearing, f.metres);
            places.push_back(at);
            taken.push_back(manager().trackLocationWithCoordinateType(
                gpsFix(at, f.time, f.accuracy), TRCoordinateTypeReal));
        }
        return taken;
    }
};

} // namespace

TEST_F(PointFilterTest, FixesPassTheAccuracyTimeAndDistanceGates) {
    const std::vector<FilterCase> cases = {
        {"accuracy 500 is dropped", 0, 0, {{-1, 0, 0, 0, 500}}, {false}},
        {"accuracy 499.9 is kept", 0, 0, {{-1, 0, 0, 0, 499.9}}, {true}},
        {"a negative accuracy is dropped", 0, 0, {{-1, 0, 0, 0, -1}}, {false}},
        {"the first fix is a point whatever the settings",
         1000,
         1000,
         {{-1, 0, 0, 0}, {0, 0, 5, 1}},
         {true, false}},
        {"the same time stamp is dropped however far",
         0,
         0,
         {{-1, 0, 0, 100}, {0, 90, 5000, 100}},
         {true, false}},
        {"exactly the minimum time passes",
         5,
         0,
         {{-1, 0, 0, 0}, {0, 0, 20, 4.999}, {0, 0, 20, 5}},
         {true, false, true}},
        {"closer than the minimum distance is dropped below 120 s",
         0,
         50,
         {{-1, 0, 0, 0}, {0, 0, 10, 60}, {0, 0, 10, 119.9}},
         {true, false, false}},
        {"closer than the minimum distance but 120 s later is kept",
         0,
         50,
         {{-1, 0, 0, 0}, {0, 0, 10, 120}},
         {true, true}},
        {"an earlier time stamp is dropped", 0, 0, {{-1, 0, 0, 50}, {0, 0, 10, 40}}, {true, false}},
        {"a time that is not a number is dropped",
         0,
         0,
         {{-1, 0, 0, 0}, {0, 0, 10, std::nan("")}, {0, 0, 10, 10}},
         {true, false, true}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setGpsTrackMinTimeToRecord(c.minTime);
        settings().setGpsTrackMinDistanceToRecord(c.minDistance);
        recording();
        EXPECT_EQ(feed(c.fixes), c.taken);
        size_t points = size_t(std::count(c.taken.begin(), c.taken.end(), true));
        EXPECT_EQ(manager().trackedPointCount(), points);
        EXPECT_EQ(storedRows().size(), points) << "the store mirrors the track";
        manager_.reset();
    }
}

// Speeds: a penalty below 5 leaves the next fix checked, a penalty sum of 5
// lets the next fix through unchecked. From a standing start (previous
// speed 0) any speed above 60 km/h costs 5, unless it is 1021.2 m/s or
// more, which costs 1.
TEST_F(PointFilterTest, SpeedPenaltiesDecideWhetherTheNextFixIsChecked) {
    struct SpeedCase {
        const char* name;
        double speed;     // of the refused fix, from the first point
        bool nextIsTaken; // a fix at 100 m/s after it
    };
    const std::vector<SpeedCase> cases = {
        {"1021.2 m/s costs 1", 1021.2, false},
        {"1021.1 m/s costs 5", 1021.1, true},
        {"17 m/s from standing costs 5", 17, true},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        recording();
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(kGpsOrigin, 0), 0));
        TRLocationCoordinate far = gpsOffset(kGpsOrigin, 90, 5000);
        TRCoordinate4D a{kGpsOrigin};
        TRCoordinate4D b{far};
        double d = TRCoordinate4DDistanceInMeters(a, b);
        // The time that makes the speed the case's, to the last bit.
        EXPECT_FALSE(manager().trackLocationWithCoordinateType(gpsFix(far, d / c.speed), 0));
        TRLocationCoordinate next = gpsOffset(kGpsOrigin, 0, 1000);
        EXPECT_EQ(manager().trackLocationWithCoordinateType(gpsFix(next, 10), 0), c.nextIsTaken);
        if (c.nextIsTaken) {
            // The sum returned to 0: the fix after is checked again.
            TRLocationCoordinate jump = gpsOffset(next, 0, 1021.2 * 2);
            EXPECT_FALSE(manager().trackLocationWithCoordinateType(gpsFix(jump, 12), 0));
        }
        manager_.reset();
    }
}

// A, B 10 m on, C 100 m on from B, then N 40 m from B: C was a jump and is
// replaced by N, in the track and in the store, and its length comes off.
TEST_F(PointFilterTest, ADetourIsCorrectedInTrackStoreAndDistance) {
    recording();
    mainMap();
    auto a = gpsFix(kGpsOrigin, 0);
    auto b = gpsFix(gpsOffset(kGpsOrigin, 0, 10), 10);
    auto c = gpsFix(gpsOffset(b.coordinate, 0, 100), 20);
    auto n = gpsFix(gpsOffset(b.coordinate, 90, 40), 30);
    for (const auto& fix : {a, b, c})
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(fix, 0));
    EXPECT_NEAR(manager().distanceInMetersForDisplay(), 110, 1e-6);
    mainMap().calls.clear();
    delegate_.calls.clear();

    ASSERT_TRUE(manager().trackLocationWithCoordinateType(n, 0));
    std::vector<std::string> expected{row(gpsPoint(a)), row(gpsPoint(b)), row(gpsPoint(n))};
    EXPECT_EQ(trackRows(), expected);
    EXPECT_EQ(storedRows(), expected);
    EXPECT_NEAR(manager().distanceInMetersForDisplay(), 110 - 100 + 40, 1e-6);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"add 3"});
    // One redraw covering both the removed and the new segment.
    auto redraws = mainMap().callsNamed("updateViewOfOverlay");
    ASSERT_EQ(redraws.size(), 1u);
    const TRMapRect& r = redraws[0].rect;
    for (const auto& fix : {b, c, n}) {
        TRMapPoint p = TRMapPointForCoordinate(fix.coordinate);
        EXPECT_TRUE(p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
                    p.y <= r.origin.y + r.size.height);
    }
}

// The store refuses C (a trigger another connection added stands in for a
// store that stays busy or fails): the track keeps C in memory and says it
// is not stored. N then corrects the detour C: the track drops C, the store
// keeps B, its last row, and both end as A, B, N.
TEST_F(PointFilterTest, APointTheStoreRefusedIsToldOfAndADetourKeepsTheStoredPoints) {
    recording();
    auto a = gpsFix(kGpsOrigin, 0);
    auto b = gpsFix(gpsOffset(kGpsOrigin, 0, 10), 10);
    auto c = gpsFix(gpsOffset(b.coordinate, 0, 100), 20);
    auto n = gpsFix(gpsOffset(b.coordinate, 90, 40), 30);
    for (const auto& fix : {a, b}) {
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(fix, 0));
        EXPECT_TRUE(manager().lastPointIsInRecoveryStore());
    }
    ASSERT_EQ(tervio::test::runPython(
                  "import sqlite3, sys\n"
                  "db = sqlite3.connect(sys.stdin.read())\n"
                  "db.execute(\"CREATE TRIGGER refuse BEFORE INSERT ON t_track_data "
                  "WHEN NEW.timestamp = 20 BEGIN SELECT RAISE(ABORT, 'refused'); END\")\n"
                  "db.commit()\n"
                  "print('ok')\n",
                  TRGPSTrackRecoveryDAO::defaultDatabasePath()),
              "ok\n");
    ASSERT_TRUE(manager().trackLocationWithCoordinateType(c, 0));
    EXPECT_FALSE(manager().lastPointIsInRecoveryStore());
    EXPECT_EQ(trackRows(),
              (std::vector<std::string>{row(gpsPoint(a)), row(gpsPoint(b)), row(gpsPoint(c))}));
    EXPECT_EQ(storedRows(), (std::vector<std::string>{row(gpsPoint(a)), row(gpsPoint(b))}));

    ASSERT_TRUE(manager().trackLocationWithCoordinateType(n, 0));
    EXPECT_TRUE(manager().lastPointIsInRecoveryStore());
    std::vector<std::string> expected{row(gpsPoint(a)), row(gpsPoint(b)), row(gpsPoint(n))};
    EXPECT_EQ(trackRows(), expected);
    EXPECT_EQ(storedRows(), expected);
}

// Detours refused for their speed still count: after five of them in a row
// the sixth is taken as an ordinary step and the jump stays.
TEST_F(PointFilterTest, TheSixthDetourInARowIsNotCorrected) {
    struct DetourCase {
        int refusedDetours;
        bool corrected;
    };
    for (const DetourCase& c : {DetourCase{4, true}, DetourCase{5, false}}) {
        SCOPED_TRACE(c.refusedDetours);
        recording();
        TRLocationCoordinate a = kGpsOrigin;
        TRLocationCoordinate b = gpsOffset(a, 0, 2);
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(a, 0), 0));
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(b, 1), 0));
        // Five refusals of 1 each (far too fast) let the jump C in unchecked.
        for (int i = 1; i <= 5; ++i)
            ASSERT_FALSE(manager().trackLocationWithCoordinateType(
                gpsFix(gpsOffset(b, 90, 5000), 1 + i * 0.01), 0));
        TRLocationCoordinate jump = gpsOffset(b, 0, 900);
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(jump, 1.1), 0));
        // Back near B, but at 2000 m/s: each is a detour refused with 1.
        TRLocationCoordinate back = gpsOffset(b, 90, 400);
        for (int i = 0; i < c.refusedDetours; ++i)
            ASSERT_FALSE(
                manager().trackLocationWithCoordinateType(gpsFix(back, 1.2 + i * 0.001), 0));
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(back, 5), 0));
        EXPECT_EQ(manager().trackedPointCount(), c.corrected ? 3u : 4u);
        EXPECT_EQ(storedRows().size(), c.corrected ? 3u : 4u);
        double ab = TRCoordinate4DDistanceInMeters(TRCoordinate4D{a}, TRCoordinate4D{b});
        double bc = TRCoordinate4DDistanceInMeters(TRCoordinate4D{b}, TRCoordinate4D{jump});
        double bn = TRCoordinate4DDistanceInMeters(TRCoordinate4D{b}, TRCoordinate4D{back});
        double cn = TRCoordinate4DDistanceInMeters(TRCoordinate4D{jump}, TRCoordinate4D{back});
        EXPECT_NEAR(manager().distanceInMetersForDisplay(), c.corrected ? ab + bn : ab + bc + cn,
                    1e-6);
        manager_.reset();
    }
}

TEST_F(PointFilterTest, PointsAreStoredInWGS84WithTheirAltitudeAndTime) {
    recording();
    TRLocationCoordinate china{39.9, 116.4};
    TRLocationCoordinate shifted =
        TRCoordinateConvertType(TRCoordinateTypeReal, TRCoordinateTypeGCJ02, china);
    auto withAltitude = gpsFix(shifted, 100, 5, 512.5, 3);
    auto withoutAltitude = gpsFix(gpsOffset(china, 0, 50), 160, 5, 800, -1);
    // An altitude that is not a number counts as none, whatever its accuracy.
    auto unreadableAltitude = gpsFix(gpsOffset(china, 0, 100), 220, 5, std::nan(""), 3);
    ASSERT_TRUE(manager().trackLocationWithCoordinateType(withAltitude, TRCoordinateTypeGCJ02));
    ASSERT_TRUE(manager().trackLocationWithCoordinateType(withoutAltitude, TRCoordinateTypeReal));
    ASSERT_TRUE(
        manager().trackLocationWithCoordinateType(unreadableAltitude, TRCoordinateTypeReal));
    TRCoordinate4D first = gpsPoint(withAltitude);
    first.latlng = TRCoordinateConvertType(TRCoordinateTypeGCJ02, TRCoordinateTypeReal, shifted);
    TRCoordinate4D third = gpsPoint(unreadableAltitude);
    third.altitude = -100000;
    std::vector<std::string> expected{row(first), row(gpsPoint(withoutAltitude)), row(third)};
    EXPECT_EQ(storedRows(), expected);
    EXPECT_EQ(trackRows(), expected);
    EXPECT_EQ(manager().trackPath()->recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_NEAR(first.latlng.latitude, china.latitude, 1e-4);
}

TEST_F(PointFilterTest, FixesOutsideRecordingAreIgnored) {
    EXPECT_FALSE(manager().trackLocationWithCoordinateType(gpsFix(kGpsOrigin, 0), 0)) << "stopped";
    recording();
    EXPECT_FALSE(
        manager().trackLocationWithCoordinateType(gpsFix(TRLocationCoordinateInvalid, 0), 0));
    EXPECT_FALSE(manager().trackPath());
    EXPECT_TRUE(storedRows().empty());
}

// The first point puts the track on the main map; later points redraw only
// the new segment, and nothing is drawn while the program is in the
// background.
TEST_F(PointFilterTest, TheMapShowsTheTrackAndRedrawsOnlyInTheForeground) {
    recording();
    mainMap();
    ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(kGpsOrigin, 0), 0));
    // The track goes on as an overlay, its start mark as an annotation.
    auto adds = mainMap().callsNamed("addOverlaysToMapView");
    ASSERT_EQ(adds.size(), 1u);
    ASSERT_EQ(mainMap().callsNamed("addAnnotationsToMapView").size(), 1u);
    EXPECT_EQ(adds[0].items[0], manager().trackPath());
    EXPECT_FALSE(adds[0].selected);
    EXPECT_TRUE(adds[0].animated);
    EXPECT_TRUE(manager().isShowingOnMap());
    EXPECT_EQ(manager().trackPath()->status(), TRTrackPathStatusRecording);
    EXPECT_TRUE(manager().trackPath()->startAnnotation());
    EXPECT_NE(manager().trackPath()->lock(), nullptr) << "the manager's lock guards the points";

    struct DrawCase {
        platform::ApplicationState state;
        size_t redraws;
    };
    double time = 10;
    for (DrawCase c : {DrawCase{platform::ApplicationState::Active, 1},
                       DrawCase{platform::ApplicationState::Background, 0}}) {
        platform::Application::shared().setApplicationState(c.state);
        mainMap().calls.clear();
        TRLocationCoordinate at = gpsOffset(kGpsOrigin, 0, time);
        ASSERT_TRUE(manager().trackLocationWithCoordinateType(gpsFix(at, time), 0));
        EXPECT_EQ(mainMap().callsNamed("updateViewOfOverlay").size(), c.redraws);
        time += 10;
    }
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
}
