#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "location/gps/TRGPSTrackManager.h"
#include "location/gps_manager/TrackManagerTestSupport.h"

using namespace gps_manager_test;

namespace {

class TrackCommandsTest : public TrackManagerTest {
protected:
    // Records `count` points 10 m and 10 s apart from time `start`, each
    // handed in when the wall clock reads its time plus `lag` (a live
    // receiver: 0; a replayed log: the log's age).
    void recordPoints(int count, double start = 0, double lag = 0) {
        recording();
        for (int i = 0; i < count; ++i) {
            now_ = start + 10.0 * i + lag;
            ASSERT_TRUE(manager().trackLocationWithCoordinateType(
                gpsFix(gpsOffset(kGpsOrigin, 0, 10.0 * i), start + 10.0 * i), 0));
        }
        delegate_.calls.clear();
    }
    // The time of the last point of the track handed over for saving, and
    // its last two points as rows.
    void catchSavedEnd() {
        delegate_.duringSave = [this](TRGPSTrackManager* m) {
            const auto& list = m->trackPath()->coordinateList();
            const uint32_t n = list->count();
            savedEndTime = list->coordinate4DAtIndex(n - 1).timestamp;
            savedEnd = row(list->coordinate4DAtIndex(n - 1));
            savedBeforeEnd = n > 1 ? row(list->coordinate4DAtIndex(n - 2)) : "";
        };
    }
    double savedEndTime = 0;
    std::string savedEnd;
    std::string savedBeforeEnd;
    // The alerts shown so far, as "title|button,button".
    std::vector<std::string> alertLines() const {
        std::vector<std::string> lines;
        for (const auto& alert : presenter_->alerts()) {
            std::string line = alert.title.value_or("") + "|";
            for (size_t i = 0; i < alert.buttons.size(); ++i)
                line += (i ? "," : "") + alert.buttons[i];
            lines.push_back(line);
        }
        return lines;
    }
};

} // namespace

// What the delegate answers decides whether the track and its rows go.
TEST_F(TrackCommandsTest, SavingKeepsTheTrackUntilTheDelegateSavedIt) {
    struct SaveCase {
        bool answer;
        std::vector<std::string> calls;
        size_t pointsAfter;
    };
    const std::vector<SaveCase> cases = {
        {false, {"save edit=1", "stop"}, 3},
        {true, {"save edit=1", "clear", "stop"}, 0},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.answer);
        settings().setGpsStartEditingAfterSave(true);
        recordPoints(3);
        std::vector<std::string> rows = storedRows();
        delegate_.saveAnswer = c.answer;
        EXPECT_EQ(manager().stopAndSaveTracking(), c.answer);
        EXPECT_EQ(delegate_.calls, c.calls);
        EXPECT_TRUE(manager().isStopped());
        EXPECT_EQ(manager().trackedPointCount(), c.pointsAfter);
        EXPECT_EQ(storedRows().size(), c.pointsAfter);
        if (!c.answer) {
            EXPECT_EQ(storedRows(), rows);
            EXPECT_EQ(manager().trackPath()->status(), TRTrackPathStatusStopped);
        }
        manager_.reset();
        delegate_.calls.clear();
    }
}

// With the setting on, the end point is repeated at the time of the save,
// but only with two points or more and a second or more after the last.
TEST_F(TrackCommandsTest, TheDuplicatedEndPointNeedsTwoPointsAndASecond) {
    struct EndCase {
        int points;
        double secondsAfterLast;
        uint64_t handedOver;
    };
    const std::vector<EndCase> cases = {
        {1, 10, 1},
        {2, 0.5, 2},
        {2, 1, 3},
        {3, 30, 4},
    };
    settings().setGpsAddLastPoint(true);
    for (const EndCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, " << c.secondsAfterLast << " s");
        recordPoints(c.points);
        now_ = 10.0 * (c.points - 1) + c.secondsAfterLast;
        delegate_.savedCounts.clear();
        ASSERT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
        EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{c.handedOver});
        manager_.reset();
    }
}

// The repeated end point is stamped on the fixes' own clock: a log
// replayed years after it was made (and a receiver whose clock is off)
// ends its track the time since the last fix after that fix, not at the
// wall clock's time. A track restored from the store, with no fix since
// the start, gets no end point: the time since it stopped was not recorded.
TEST_F(TrackCommandsTest, TheDuplicatedEndPointKeepsTheFixesClock) {
    struct ClockCase {
        const char* name;
        double start; // the log's first time
        double lag;   // wall clock less the fixes' clock
    };
    const double kMay2020 = 1588291200; // 2020-05-01T00:00:00Z
    const ClockCase cases[] = {
        {"live", 1000, 0},
        {"replayed six years on", kMay2020, 6 * 365.25 * 86400},
        {"receiver clock 40 s ahead", 1000, -40},
    };
    settings().setGpsAddLastPoint(true);
    catchSavedEnd();
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        recordPoints(3, c.start, c.lag);
        const double lastFix = c.start + 20;
        now_ = lastFix + c.lag + 7; // seven seconds after the last fix
        delegate_.savedCounts.clear();
        ASSERT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
        EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{4});
        EXPECT_DOUBLE_EQ(savedEndTime, lastFix + 7);
        manager_.reset();
    }

    // Killed while recording a replay: the next process restores the track
    // and saves it with its own end.
    recordPoints(3, kMay2020, 6 * 365.25 * 86400);
    manager_.reset();
    now_ += 3600;
    manager().initDataWithRecoveryDAO();
    ASSERT_TRUE(manager().hasUnsavedData());
    delegate_.savedCounts.clear();
    ASSERT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
    EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{3});
    EXPECT_DOUBLE_EQ(savedEndTime, kMay2020 + 20);
}

// A source that has ended (a replayed log played to its end) ended the
// track at its last fix, its place and its time: stopped 10 s or 30 s later
// on the wall clock, the track keeps the log's end. A last fix the gate kept
// out (too close to the point before), or one the recorder never saw (the
// window thins fixes before), is the track's last point, in the store too;
// one far off stays out as any other would. A fix handed in after the end
// (the source started again) puts the end back on the fixes' clock.
TEST_F(TrackCommandsTest, TheEndPointOfAnEndedSourceIsItsLastFix) {
    enum class Last { Taken, HeldBack, NeverHandedIn, FarOff };
    struct EndedCase {
        const char* name;
        double secondsAfterEnd;
        Last last;
        bool fixGiven; // the source names its last fix
        uint64_t handedOver;
        double endMetres; // where the saved track ends, north of the origin
        double end;       // its time after the third point
        bool endStored;   // the end is a row of the recovery store
    };
    const double kMay2020 = 1588291200;
    const double lag = 6 * 365.25 * 86400;
    const EndedCase cases[] = {
        {"stopped 10 s after the end", 10, Last::Taken, true, 3, 20, 0, true},
        {"stopped 30 s after the end", 30, Last::Taken, true, 3, 20, 0, true},
        {"last fix held back by the gate", 10, Last::HeldBack, true, 4, 21, 5, true},
        {"held back, the source names none", 30, Last::HeldBack, false, 4, 21, 5, true},
        {"last fix never handed in", 10, Last::NeverHandedIn, true, 4, 21, 5, true},
        {"last fix far off", 10, Last::FarOff, true, 4, 20, 5, false},
    };
    settings().setGpsAddLastPoint(true);
    settings().setGpsTrackMinDistanceToRecord(3);
    catchSavedEnd();
    for (const EndedCase& c : cases) {
        SCOPED_TRACE(c.name);
        recordPoints(3, kMay2020, lag);
        TRLocationFix lastFix = gpsFix(gpsOffset(kGpsOrigin, 0, 20), kMay2020 + 20);
        if (c.last != Last::Taken) {
            const double metres = c.last == Last::FarOff ? 2020 : 21;
            lastFix = gpsFix(gpsOffset(kGpsOrigin, 0, metres), kMay2020 + 25);
            now_ = lastFix.timestamp + lag;
            if (c.last != Last::NeverHandedIn)
                EXPECT_FALSE(manager().trackLocationWithCoordinateType(lastFix, 0));
        }
        manager().locationSourceDidFinish(c.fixGiven ? std::optional(lastFix) : std::nullopt);
        const TRCoordinate4D end =
            gpsPoint(gpsFix(gpsOffset(kGpsOrigin, 0, c.endMetres), kMay2020 + 20 + c.end));
        EXPECT_EQ(storedRows().back() == row(end), c.endStored) << storedRows().back();
        now_ = lastFix.timestamp + lag + c.secondsAfterEnd;
        delegate_.savedCounts.clear();
        ASSERT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
        EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{c.handedOver});
        EXPECT_EQ(savedEnd, row(end));
        EXPECT_DOUBLE_EQ(savedEndTime, kMay2020 + 20 + c.end);
        manager_.reset();
    }

    // Started again after its end: the next fixes run on the fixes' clock.
    recordPoints(3, kMay2020, lag);
    manager().locationSourceDidFinish(gpsFix(gpsOffset(kGpsOrigin, 0, 20), kMay2020 + 20));
    now_ = kMay2020 + 60 + lag;
    ASSERT_TRUE(manager().trackLocationWithCoordinateType(
        gpsFix(gpsOffset(kGpsOrigin, 0, 40), kMay2020 + 60), 0));
    now_ += 7;
    delegate_.savedCounts.clear();
    ASSERT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
    EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{5});
    EXPECT_DOUBLE_EQ(savedEndTime, kMay2020 + 67);
}

// A live recording saved while the gate keeps its last fixes out (standing
// within the distance filter) ends at the last fix, its place and time; the
// end point repeated at the save, when the setting asks for it, repeats
// that fix. A pause between keeps it.
TEST_F(TrackCommandsTest, ASaveEndsTheTrackAtAFixTheGateKeptOut) {
    struct LiveCase {
        bool addLastPoint;
        bool pauseFirst;
        uint64_t handedOver;
    };
    const LiveCase cases[] = {{true, false, 5}, {false, false, 4}, {true, true, 5}};
    settings().setGpsTrackMinDistanceToRecord(3);
    catchSavedEnd();
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "add " << c.addLastPoint << " pause " << c.pauseFirst);
        settings().setGpsAddLastPoint(c.addLastPoint);
        recordPoints(3);
        const TRLocationFix near1 = gpsFix(gpsOffset(kGpsOrigin, 0, 21), 23);
        const TRLocationFix near2 = gpsFix(gpsOffset(kGpsOrigin, 0, 22), 26);
        for (const TRLocationFix& fix : {near1, near2}) {
            now_ = fix.timestamp;
            EXPECT_FALSE(manager().trackLocationWithCoordinateType(fix, 0));
        }
        if (c.pauseFirst)
            ASSERT_TRUE(manager().stopWithoutSaveTracking());
        now_ = 60;
        delegate_.savedCounts.clear();
        ASSERT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
        EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{c.handedOver});
        TRCoordinate4D end = gpsPoint(near2);
        if (c.addLastPoint)
            end.timestamp = 60;
        EXPECT_EQ(savedEnd, row(end));
        const TRLocationFix before =
            c.addLastPoint ? near2 : gpsFix(gpsOffset(kGpsOrigin, 0, 20), 20);
        EXPECT_EQ(savedBeforeEnd, row(gpsPoint(before)));
        manager_.reset();
    }
}

// A refused save takes its duplicated end point back: the track holds what
// the store holds, the last count told is that count, and saving again
// does not pile up copies.
TEST_F(TrackCommandsTest, ARefusedSaveRemovesTheDuplicatedEndPoint) {
    settings().setGpsAddLastPoint(true);
    recordPoints(2);
    delegate_.saveAnswer = false;
    now_ = 100;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        delegate_.savedCounts.clear();
        EXPECT_FALSE(manager().stopAndSaveTrackingWithEditAfterSave(false));
        EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{3});
        EXPECT_EQ(trackRows(), storedRows());
        EXPECT_EQ(manager().trackedPointCount(), 2u);
        EXPECT_EQ(delegate_.lastCount, 2u);
        now_ += 100;
    }
    delegate_.saveAnswer = true;
    delegate_.savedCounts.clear();
    EXPECT_TRUE(manager().stopAndSaveTrackingWithEditAfterSave(false));
    EXPECT_EQ(delegate_.savedCounts, std::vector<uint64_t>{3});
    EXPECT_TRUE(storedRows().empty());
}

TEST_F(TrackCommandsTest, StoppingAnEmptyRecordingDiscardsItAndTellsTheStop) {
    recording();
    manager().askToStopTracking();
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"stop"});
    EXPECT_TRUE(manager().isStopped());
    EXPECT_FALSE(manager().trackPath());
    EXPECT_TRUE(presenter_->alerts().empty());

    recording();
    EXPECT_TRUE(manager().stopAndSaveTracking());
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"stop"}) << "nothing to save";
}

// While a command runs every other command is refused with the busy alert,
// and the restore logs the conflict.
TEST_F(TrackCommandsTest, CommandsAreRefusedWhileBusyAndTheRestoreWhileRecording) {
    recordPoints(2);
    manager().initDataWithRecoveryDAO();
    EXPECT_TRUE(logged("Failed recovery GPS data while status conflict: 1"));
    EXPECT_EQ(manager().trackedPointCount(), 2u);
    EXPECT_TRUE(manager().isTracking());

    std::vector<bool> answers;
    delegate_.saveAnswer = false;
    delegate_.duringSave = [&](TRGPSTrackManager* m) {
        EXPECT_TRUE(m->isOperating());
        m->initDataWithRecoveryDAO();
        answers = {m->discardTracking(),         m->continueTracking(),
                   m->stopWithoutSaveTracking(), m->discardAndStartNewTracking(),
                   m->saveAndStartNewTracking(), m->stopAndSaveTrackingWithEditAfterSave(false)};
        m->askToStartTracking();
        m->askToStopTracking();
        EXPECT_FALSE(
            m->trackLocationWithCoordinateType(gpsFix(gpsOffset(kGpsOrigin, 0, 500), 500), 0));
    };
    EXPECT_FALSE(manager().stopAndSaveTrackingWithEditAfterSave(false));
    EXPECT_TRUE(logged("Failed recovery GPS data while status conflict: 2"));
    EXPECT_EQ(answers, std::vector<bool>(6, false));
    EXPECT_EQ(alertLines(), std::vector<std::string>(8, "GPSTrack_Busy_Warn_TT|"));
    EXPECT_EQ(manager().trackedPointCount(), 2u);
    EXPECT_EQ(storedRows().size(), 2u);
}

// The interrupted track comes back from the store, stopped and off the map,
// with its length; continuing records on to it.
TEST_F(TrackCommandsTest, TheRestoreRebuildsTheInterruptedTrack) {
    mainMap();
    recordPoints(3);
    std::vector<std::string> rows = storedRows();
    double length = manager().distanceInMetersForDisplay();
    manager_.reset();
    delegate_.calls.clear();
    mainMap().calls.clear();

    EXPECT_TRUE(manager().databaseHasData());
    manager().initDataWithRecoveryDAO();
    ASSERT_TRUE(manager().trackPath());
    EXPECT_EQ(trackRows(), rows);
    EXPECT_EQ(manager().trackPath()->status(), TRTrackPathStatusStopped);
    EXPECT_NE(manager().trackPath()->lock(), nullptr);
    EXPECT_NEAR(manager().distanceInMetersForDisplay(), length, 1e-6);
    EXPECT_FALSE(manager().lastTrackedLocation());
    EXPECT_TRUE(manager().isStopped());
    EXPECT_TRUE(mainMap().calls.empty()) << "the owner puts it on the map";
    EXPECT_TRUE(delegate_.calls.empty());

    EXPECT_TRUE(manager().continueTracking());
    EXPECT_EQ(manager().trackPath()->status(), TRTrackPathStatusRecording);
    ASSERT_TRUE(
        manager().trackLocationWithCoordinateType(gpsFix(gpsOffset(kGpsOrigin, 0, 30), 30), 0));
    EXPECT_EQ(storedRows().size(), 4u);
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"start", "add 4"}));

    // A second restore with the track in memory rewrites the store from it.
    manager().stopWithoutSaveTracking();
    std::vector<std::string> before = storedRows();
    manager().initDataWithRecoveryDAO();
    EXPECT_EQ(storedRows(), before);
    EXPECT_EQ(manager().trackedPointCount(), 4u);
}

// Pausing puts the stop mark on the map; continuing takes it off again.
TEST_F(TrackCommandsTest, PauseAndContinueMoveTheEndMark) {
    mainMap();
    recordPoints(2);
    mainMap().calls.clear();
    EXPECT_TRUE(manager().stopWithoutSaveTracking());
    auto track = manager().trackPath();
    ASSERT_TRUE(track->endAnnotation());
    EXPECT_EQ(track->status(), TRTrackPathStatusStopped);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"stop"});
    auto adds = mainMap().callsNamed("addItemToMapView");
    ASSERT_FALSE(adds.empty());
    EXPECT_EQ(adds.back().items[0], track->endAnnotation());
    EXPECT_TRUE(adds.back().selected);
    EXPECT_EQ(mainMap().callsNamed("updateViewOfOverlay").size(), 1u);
    EXPECT_EQ(manager().speedInMPSForDisplay(), 0) << "stopped";
    EXPECT_EQ(manager().altitudeForDisplay(), -100000.f);
    EXPECT_EQ(manager().durationInSecondsForDisplay(), 10);

    auto end = track->endAnnotation();
    mainMap().calls.clear();
    delegate_.calls.clear();
    EXPECT_TRUE(manager().continueTracking());
    EXPECT_FALSE(track->endAnnotation());
    auto removals = mainMap().callsNamed("removeItemFromMapView");
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].items[0], end);
    EXPECT_FALSE(removals[0].animated);
    EXPECT_EQ(track->status(), TRTrackPathStatusRecording);
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{"start"});
    EXPECT_TRUE(
        manager().trackLocationWithCoordinateType(gpsFix(gpsOffset(kGpsOrigin, 0, 20), 20), 0));
    EXPECT_EQ(manager().speedInMPSForDisplay(), 1.5);
}

// The user's start and stop requests offer their choices through the
// presenter; the answer runs the chosen command.
TEST_F(TrackCommandsTest, RequestsOfferTheirChoices) {
    struct ChoiceCase {
        const char* answer;
        bool askStop;
        std::string alert;
        int32_t statusAfter;
        uint64_t pointsAfter;
        size_t saves;
    };
    const std::string stopAlert =
        "GPSTrack_Stop_Act_TT|Cancel,GPSTrack_Pause,GPSTrack_Stop_And_Save,"
        "GPSTrack_Save_And_Start_New,GPSTrack_Discard";
    const std::string startAlert =
        "GPSTrack_StartConflict_TT|Cancel,GPSTrack_Save_And_Start_New,GPSTrack_Continue";
    const std::vector<ChoiceCase> cases = {
        {"Cancel", true, stopAlert, 1, 2, 0},
        {"GPSTrack_Pause", true, stopAlert, 0, 2, 0},
        {"GPSTrack_Stop_And_Save", true, stopAlert, 0, 0, 1},
        {"GPSTrack_Save_And_Start_New", true, stopAlert, 1, 0, 1},
        {"GPSTrack_Continue", false, startAlert, 1, 2, 0},
        {"GPSTrack_Save_And_Start_New", false, startAlert, 1, 0, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << (c.askStop ? " on stop" : " on start"));
        recordPoints(2);
        if (!c.askStop)
            ASSERT_TRUE(manager().stopWithoutSaveTracking());
        presenter_ = std::make_shared<TRHeadlessAlertPresenter>(c.answer);
        manager().setAlertPresenter(presenter_);
        delegate_.savedCounts.clear();
        if (c.askStop)
            manager().askToStopTracking();
        else
            manager().askToStartTracking();
        platform::RunLoop::drainMain();
        ASSERT_EQ(presenter_->alerts().size(), 1u);
        EXPECT_EQ(alertLines()[0], c.alert);
        EXPECT_EQ(manager().status(), c.statusAfter);
        EXPECT_EQ(manager().trackedPointCount(), c.pointsAfter);
        EXPECT_EQ(delegate_.savedCounts.size(), c.saves);
        manager_.reset();
    }
}

// Discarding from the stop request asks once more; "No" keeps the track.
TEST_F(TrackCommandsTest, DiscardAsksForConfirmation) {
    for (const char* confirm : {"No", "GPSTrack_Discard"}) {
        SCOPED_TRACE(confirm);
        recordPoints(2);
        presenter_ = std::make_shared<TRHeadlessAlertPresenter>(confirm);
        manager().setAlertPresenter(presenter_);
        manager().discardTrackingWithConfirm();
        platform::RunLoop::drainMain();
        EXPECT_EQ(alertLines(),
                  std::vector<std::string>{"GPSTrack_Discard_TT|No,GPSTrack_Discard"});
        bool discarded = std::string(confirm) != "No";
        EXPECT_EQ(manager().trackedPointCount(), discarded ? 0u : 2u);
        EXPECT_EQ(storedRows().size(), discarded ? 0u : 2u);
        manager_.reset();
    }
}

// A recovery file that reads as garbage is set aside and recording goes on
// in a fresh store.
TEST_F(TrackCommandsTest, AGarbageRecoveryFileIsSetAsideAndRecordingGoesOn) {
    std::string path = TRGPSTrackRecoveryDAO::defaultDatabasePath();
    tervio::test::writeFileMakingFolders(path, std::string(4096, 'x'));
    recordPoints(2);
    EXPECT_EQ(storedRows().size(), 2u);
    bool setAside = false;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        setAside |= e.path().filename().string().starts_with("track_recovery.sdb.broken-");
    EXPECT_TRUE(setAside);
    EXPECT_EQ(tervio::test::readFile(path).find("xxxx"), std::string::npos);
}

TEST_F(TrackCommandsTest, TheSharedManagerLivesUntilDestroyed) {
    EXPECT_FALSE(TRGPSTrackManager::sharedManager());
    TRGPSTrackManager::buildSharedManager();
    auto shared = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(shared);
    EXPECT_EQ(TRGPSTrackManager::sharedManager(), shared);
    TRGPSTrackManager::destorySharedManager();
    EXPECT_FALSE(TRGPSTrackManager::sharedManager());
}
