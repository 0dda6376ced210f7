/*
 * Tests the temporary location manager, which is reached through static calls and keeps one
 * instance for the process. A start asks the installed maker for a source and switches on the
 * updates wanted; fixes, headings and errors then come in through the main queue and change the
 * last values, which the static getters return. Tests therefore drain the main queue after feeding
 * a source. A stop drops the instance and its values, so the next start gets a new source.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "location/source/TRScriptedLocationSource.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "platform/Dispatch.h"

namespace {

// Every new shared instance runs on a fresh scripted source, kept here so
// the test can feed it and look at its switches.
class TempLocationTest : public ::testing::Test {
protected:
    // The maker reads the fixture's fields when it is called, so a test sets them before the start
    // that should see them. Changing them later does not alter a source already made.
    void SetUp() override {
        TRTemporaryLocationManager::setLocationSourceMaker([this] {
            ++made;
            auto source = TRScriptedLocationSource::create();
            source->setAuthorizationStatus(authorization);
            source->setLocationServicesEnabled(servicesEnabled);
            source->setHeadingAvailable(headingAvailable);
            sources.push_back(source);
            return std::static_pointer_cast<TRLocationSource>(source);
        });
    }
    void TearDown() override {
        // The stop comes first, then the maker is taken out because it holds a pointer to this
        // fixture, and the drain last runs whatever is still queued while the fixture exists.
        TRTemporaryLocationManager::stopTempManager();
        TRTemporaryLocationManager::setLocationSourceMaker({});
        platform::RunLoop::drainMain();
    }

    // The newest source. There must have been a start before, as the list is empty until the maker
    // runs.
    std::shared_ptr<TRScriptedLocationSource> source() const { return sources.back(); }
    void sendFix(double latitude, double horizontal, double altitude, double vertical) {
        source()->sendLocation(tempFix(latitude, horizontal, altitude, vertical));
        platform::RunLoop::drainMain();
    }
    // The longitude is fixed at 120, so tests tell fixes apart by latitude alone.
    static TRLocationFix tempFix(double latitude, double horizontal, double altitude,
                                 double vertical) {
        TRLocationFix fix;
        fix.coordinate = TRLocationCoordinateMake(latitude, 120);
        fix.horizontalAccuracy = horizontal;
        fix.altitude = altitude;
        fix.verticalAccuracy = vertical;
        return fix;
    }
    // The values that stand for "nothing known": the invalid coordinate, altitude -100000 and
    // heading -1. Zero would not do, being a real altitude and a real heading.
    static void expectNone() {
        TRLocationCoordinate c = TRTemporaryLocationManager::lastTempCoordinate();
        EXPECT_EQ(c.latitude, TRLocationCoordinateInvalid.latitude);
        EXPECT_EQ(c.longitude, TRLocationCoordinateInvalid.longitude);
        EXPECT_EQ(TRTemporaryLocationManager::lastTempAltitude(), -100000.0f);
        EXPECT_EQ(TRTemporaryLocationManager::lastTempTrueNorthHeading(), -1.0);
    }

    TRLocationAuthorizationStatus authorization = TRLocationAuthorizationWhenInUse;
    bool servicesEnabled = true;
    bool headingAvailable = true;
    // Atomic, since a start on a worker thread runs the maker there.
    std::atomic<int> made{0};
    std::vector<std::shared_ptr<TRScriptedLocationSource>> sources;
};

} // namespace

// The first status is a refusal, and source() already needs an entry then, so the manager gets its
// source before it judges the status. When refused it stays off and switches nothing on.
TEST_F(TempLocationTest, StartsOnlyWithAuthorisationToUseLocation) {
    const struct {
        TRLocationAuthorizationStatus status;
        bool on;
    } cases[] = {
        {TRLocationAuthorizationNotDetermined, false}, {TRLocationAuthorizationRestricted, false},
        {TRLocationAuthorizationDenied, false},        {TRLocationAuthorizationAlways, true},
        {TRLocationAuthorizationWhenInUse, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        authorization = c.status;
        TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true);
        EXPECT_EQ(TRTemporaryLocationManager::isOn(), c.on);
        EXPECT_EQ(source()->isUpdatingLocation(), c.on);
        EXPECT_EQ(source()->isUpdatingHeading(), c.on);
        if (!c.on) {
            // A fix the refused source would carry reaches nobody.
            source()->sendLocation(tempFix(30, 5, 10, 5));
            platform::RunLoop::drainMain();
            expectNone();
        }
        // Needed in each pass: a start on a running manager would keep the old source, with the
        // status of the pass before.
        TRTemporaryLocationManager::stopTempManager();
    }
}

TEST_F(TempLocationTest, KeepsTheLastFixWithUsableAccuracies) {
    // Each fix in turn; the values expected afterwards (altitude -100000:
    // none yet).
    const struct {
        // The two accuracies are judged apart: a coordinate is taken for a horizontal accuracy
        // from 0 to 500 inclusive, an altitude for a vertical one from 0 to just below 500. One
        // fix may therefore update one value and leave the other.
        double horizontal;
        double vertical;
        double expectLatitude;
        float expectAltitude;
    } steps[] = {
        {500, 500, 1, -100000}, // horizontal 500 taken, vertical 500 not
        {500.5, 499.9, 1, 2},   // just above 500: old coordinate; altitude taken
        {-1, 0, 1, 3},          // invalid fix keeps the coordinate; vertical 0 taken
        {0, -1, 4, 3},          // exact position; unknown vertical keeps the altitude
        {499, 600, 5, 3},
    };
    TRTemporaryLocationManager::startTempManagerForLocationHeading(true, false);
    double n = 0;
    for (const auto& s : steps) {
        // The step number serves as both latitude and altitude, so a result names the step it came
        // from. After step 4 that is latitude 4 with altitude 3: the vertical accuracy of -1 kept
        // the altitude of step 3.
        ++n;
        SCOPED_TRACE(n);
        sendFix(n, s.horizontal, n, s.vertical);
        EXPECT_EQ(TRTemporaryLocationManager::lastTempCoordinate().latitude, s.expectLatitude);
        EXPECT_EQ(TRTemporaryLocationManager::lastTempAltitude(), s.expectAltitude);
    }
    // Only the last fix of a batch counts, even when an earlier one was good.
    source()->sendLocations({tempFix(50, 5, 50, 5), tempFix(60, -1, 60, -1)});
    platform::RunLoop::drainMain();
    // The batch ends with an invalid fix, so latitude 5 and altitude 3 remain from the steps
    // above; the manager does not go back to the good fix at 50.
    EXPECT_EQ(TRTemporaryLocationManager::lastTempCoordinate().latitude, 5);
    EXPECT_EQ(TRTemporaryLocationManager::lastTempAltitude(), 3.0f);
}

TEST_F(TempLocationTest, TakesHeadingsWithinThirtyDegreesPreferringTrueNorth) {
    const struct {
        // A reading counts when its accuracy lies between 0 and 30, both included. A negative true
        // heading means that it is unknown, and then the magnetic one is used. In the last row a
        // true heading of 0 is a real direction, so the result is 0 and not the magnetic 3.
        double trueHeading;
        double magneticHeading;
        double accuracy;
        double expect;
    } steps[] = {
        {10, 12, 31, -1}, // too inaccurate
        {20, 22, 30, 20}, // 30 is still usable
        {-1, 45, 5, 45},  // no true north: the magnetic one
        {90, 92, -1, 45}, // invalid reading ignored
        {0, 3, 0, 0},
    };
    TRTemporaryLocationManager::startTempManagerForLocationHeading(false, true);
    // A start for headings alone leaves location updates off.
    EXPECT_FALSE(source()->isUpdatingLocation());
    for (const auto& s : steps) {
        SCOPED_TRACE(s.trueHeading);
        TRLocationHeading heading;
        heading.trueHeading = s.trueHeading;
        heading.magneticHeading = s.magneticHeading;
        heading.headingAccuracy = s.accuracy;
        source()->sendHeading(heading);
        platform::RunLoop::drainMain();
        EXPECT_EQ(TRTemporaryLocationManager::lastTempTrueNorthHeading(), s.expect);
    }
}

TEST_F(TempLocationTest, FailureAndStopForgetEverything) {
    TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true);
    auto feed = [this] {
        sendFix(30, 5, 12, 5);
        TRLocationHeading heading{100, 98, 5, 0};
        source()->sendHeading(heading);
        platform::RunLoop::drainMain();
        ASSERT_EQ(TRTemporaryLocationManager::lastTempTrueNorthHeading(), 100);
        ASSERT_EQ(TRTemporaryLocationManager::lastTempCoordinate().latitude, 30);
    };
    feed();
    // An error wipes coordinate, altitude and heading but does not stop the manager, so the next
    // feed fills them again.
    source()->sendErrorCode(TRLocationErrorLocationUnknown);
    platform::RunLoop::drainMain();
    expectNone();
    EXPECT_TRUE(TRTemporaryLocationManager::isOn());

    feed();
    auto first = source();
    TRTemporaryLocationManager::stopTempManager();
    EXPECT_FALSE(TRTemporaryLocationManager::isOn());
    expectNone();
    // No drain is needed here: on the main thread a stop switches the source off before it
    // returns.
    EXPECT_FALSE(first->isUpdatingLocation());
    EXPECT_FALSE(first->isUpdatingHeading());
    // The stopped source no longer reaches a manager.
    first->sendLocation(tempFix(40, 5, 1, 5));
    platform::RunLoop::drainMain();
    expectNone();
    TRTemporaryLocationManager::stopTempManager(); // a second stop is harmless
    // The error and both stops made no new source; only a start does.
    EXPECT_EQ(made.load(), 1);
}

// A start while the manager runs keeps the instance and its values and just sets the switches
// anew: location goes off, heading stays on, and the latitude of 30 can still be read.
TEST_F(TempLocationTest, SecondStartKeepsValuesAndSwitchesUpdates) {
    TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true);
    sendFix(30, 5, 12, 5);
    TRTemporaryLocationManager::startTempManagerForLocationHeading(false, true);
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(TRTemporaryLocationManager::lastTempCoordinate().latitude, 30);
    EXPECT_FALSE(source()->isUpdatingLocation());
    EXPECT_TRUE(source()->isUpdatingHeading());
    // Exactly one stop, so the first start did not stop location updates before turning them on.
    EXPECT_EQ(source()->locationStopCount(), 1);
}

// The manager counts as on even if the device can give neither kind of update. Each missing
// ability holds back its own switch and not the other.
TEST_F(TempLocationTest, UpdatesTheDeviceCannotGiveStayOff) {
    const struct {
        bool services;
        bool compass;
    } cases[] = {{false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.services << c.compass);
        servicesEnabled = c.services;
        headingAvailable = c.compass;
        TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true);
        EXPECT_TRUE(TRTemporaryLocationManager::isOn());
        EXPECT_EQ(source()->isUpdatingLocation(), c.services);
        EXPECT_EQ(source()->isUpdatingHeading(), c.compass);
        TRTemporaryLocationManager::stopTempManager();
    }
}

TEST_F(TempLocationTest, StartsFromManyThreadsMakeOneInstance) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            // Eight threads with 50 turns make 400 starts, mixed with reads of the on state; all
            // of them must find the same instance.
            for (int k = 0; k < 50; ++k) {
                TRTemporaryLocationManager::startTempManagerForLocationHeading(true, false);
                (void)TRTemporaryLocationManager::isOn();
            }
        });
    for (auto& t : threads)
        t.join();
    // Read after the joins, when no thread can call the maker any more.
    EXPECT_EQ(made.load(), 1);
    EXPECT_TRUE(TRTemporaryLocationManager::isOn());
}

namespace {

// Counts the switch turns made away from the main thread.
class TempLocationThreadSource : public TRScriptedLocationSource {
public:
    static std::shared_ptr<TempLocationThreadSource> make() {
        return std::shared_ptr<TempLocationThreadSource>(new TempLocationThreadSource());
    }
    // Atomic, as the thread that adds to it may be the wrong one.
    std::atomic<int> offMain{0};

protected:
    // Like the three methods below, notes the thread and then passes the call on, so the scripted
    // source works as it would without the check.
    void didStartUpdatingLocation() override {
        note();
        TRScriptedLocationSource::didStartUpdatingLocation();
    }
    void didStopUpdatingLocation() override {
        note();
        TRScriptedLocationSource::didStopUpdatingLocation();
    }
    void didStartUpdatingHeading() override {
        note();
        TRScriptedLocationSource::didStartUpdatingHeading();
    }
    void didStopUpdatingHeading() override {
        note();
        TRScriptedLocationSource::didStopUpdatingHeading();
    }

private:
    void note() {
        if (!platform::isMainThread())
            ++offMain;
    }
};

} // namespace

// Start and stop come from any thread (a photo saved on a worker stops the
// manager); the source is switched on the main thread only.
TEST_F(TempLocationTest, StartAndStopFromAWorkerSwitchTheSourceOnTheMainThread) {
    // Takes the place of the fixture's counter of the same name. The maker below fills this list
    // and not the fixture's, so source() has nothing to return in this test.
    std::vector<std::shared_ptr<TempLocationThreadSource>> made;
    TRTemporaryLocationManager::setLocationSourceMaker([&made] {
        made.push_back(TempLocationThreadSource::make());
        return std::static_pointer_cast<TRLocationSource>(made.back());
    });
    // Joins before it returns, so the worker's call is complete when the main thread goes on and
    // the two never use the list at once.
    auto onWorker = [](auto work) { std::thread(work).join(); };

    onWorker([] { TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true); });
    ASSERT_EQ(made.size(), 1u);
    // The manager is on as soon as the worker's start returns, but the source is switched only
    // when the main queue runs, hence the drain before the next checks.
    EXPECT_TRUE(TRTemporaryLocationManager::isOn());
    platform::RunLoop::drainMain();
    EXPECT_TRUE(made[0]->isUpdatingLocation());
    EXPECT_TRUE(made[0]->isUpdatingHeading());

    onWorker([] { TRTemporaryLocationManager::stopTempManager(); });
    EXPECT_FALSE(TRTemporaryLocationManager::isOn());
    // The values are gone at once too; only switching the source off has to wait for the main
    // thread.
    expectNone();
    platform::RunLoop::drainMain();
    EXPECT_FALSE(made[0]->isUpdatingLocation());
    EXPECT_FALSE(made[0]->isUpdatingHeading());

    // Stopped before the main thread's turn came: the source never starts.
    onWorker([] {
        TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true);
        TRTemporaryLocationManager::stopTempManager();
    });
    // Both calls are over before this drain, so the queued start finds its manager stopped and
    // must leave the source alone. The counts show that it was not even switched on briefly.
    platform::RunLoop::drainMain();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->locationStartCount(), 0);
    EXPECT_EQ(made[1]->headingStartCount(), 0);

    // Covers the full start and stop of the first source as well as the second one, which never
    // started.
    for (const auto& source : made)
        EXPECT_EQ(source->offMain.load(), 0);
}

// Registered, the manager is what screens start with the camera and stop
// when they go.
TEST_F(TempLocationTest, ScreensReachTheManagerOnceRegistered) {
    TRTemporaryLocationManagerLocating::registerForScreens();
    auto locating = TRSharedTemporaryLocating();
    ASSERT_TRUE(locating);
    // Registering alone starts nothing.
    EXPECT_FALSE(locating->isOn());
    locating->startUpdatingLocationAndHeading();
    // The registered object works on the same single manager: its start turns on both kinds of
    // update, and its on state agrees with the static one.
    EXPECT_TRUE(TRTemporaryLocationManager::isOn());
    EXPECT_TRUE(source()->isUpdatingLocation());
    EXPECT_TRUE(source()->isUpdatingHeading());
    EXPECT_TRUE(locating->isOn());
    locating->stopUpdatingLocationAndHeading();
    EXPECT_FALSE(TRTemporaryLocationManager::isOn());
    // The registration is shared by the whole process, so it is taken back for the tests that
    // follow.
    TRSetSharedTemporaryLocating(nullptr);
}
