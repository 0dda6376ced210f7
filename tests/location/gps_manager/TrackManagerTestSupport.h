/*
 * Lets a test drive a TRGPSTrackManager whose clock, settings and listeners it controls, then
 * compare the outcome as plain strings. The manager and the map are built on first use, so a test
 * can change settings or `now_` beforehand; after that the manager reports into `delegate_` while
 * the console sink fills `console_`. The track in memory and the recovery database are printed in
 * one row format, so the two can be compared directly. SetUp changes process-wide state such as
 * the console sink, the bundle variable and the shared settings, and TearDown takes these back.
 */
#pragma once

// Fixtures of the track manager's tests: a bundle whose strings read as
// their keys, caught log lines, settings per test, a recording delegate, a
// recording main map and fixes placed by distance and bearing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"
#include "uikit/host/TRHeadlessAlertPresenter.h"

namespace gps_manager_test {

// Every delegate call as a line; saving answers `saveAnswer`.
class RecordingTrackDelegate : public TRGPSTrackManagerDelegate {
public:
    bool saveAnswer = true;
    // Kept in call order across the callbacks, such as "start", "add 1", "save edit=1", so a test
    // can check the sequence as well as the presence of a call.
    std::vector<std::string> calls;
    // The point count of each track handed over for saving.
    std::vector<uint64_t> savedCounts;
    // Runs inside the save call (to try commands while the manager is busy).
    std::function<void(TRGPSTrackManager*)> duringSave;
    // Count from the latest add. A clear or stop leaves it as it was.
    uint64_t lastCount = 0;

    bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager* manager,
                                               const std::shared_ptr<TRMapTrackPath>& path,
                                               bool editAfterSaved) override {
        // The line and the count are taken before `duringSave` runs, so callbacks it sets off are
        // listed after this one and the count is that of the track as handed over. `saveAnswer` is
        // read last, so the hook can still change the answer.
        calls.push_back(KSFormat("save edit=%d", int(editAfterSaved)));
        savedCounts.push_back(path->pointCount());
        if (duringSave)
            duringSave(manager);
        return saveAnswer;
    }
    void gpsTrackManagerDidStartTracking(TRGPSTrackManager*) override { calls.push_back("start"); }
    void gpsTrackManagerDidStopTracking(TRGPSTrackManager*) override { calls.push_back("stop"); }
    void gpsTrackManagerDidAddPoint(TRGPSTrackManager*, uint64_t count) override {
        calls.push_back(KSFormat("add %llu", (unsigned long long)count));
        lastCount = count;
    }
    void gpsTrackManagerDidClearData(TRGPSTrackManager*) override { calls.push_back("clear"); }
};

class TrackManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed first so that lines logged by the rest of the setup are caught too. The sink
        // captures `this`, which is why TearDown has to remove it.
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        KSSetupApplicationEventLog("log/common.log");
        std::string bundle = tervio::test::testHome() + "/bundle";
        std::filesystem::create_directories(bundle + "/en.lproj");
        // Each temporary stream closes at the end of its statement, so the files are complete on
        // disk before the variable points at them.
        std::ofstream(bundle + "/Info.json") << R"({"CFBundleIdentifier": "test.gps"})";
        std::ofstream(bundle + "/en.lproj/Localizable.json") << "{}";
        if (const char* saved = std::getenv("TERVIO_BUNDLE"))
            savedBundle_ = saved;
        setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        // The reset comes before the three setters, which then act on the new instance. With both
        // minimums at 0, neither elapsed time nor distance should hold a point back unless a test
        // raises them.
        TRSettingsDAO::resetSharedDAOForTesting();
        settings().setGpsTrackMinTimeToRecord(0);
        settings().setGpsTrackMinDistanceToRecord(0);
        settings().setGpsAddLastPoint(false);
    }
    void TearDown() override {
        // Queued main-loop blocks run while the manager, map and delegate still exist; the objects
        // go only afterwards, and the sink last, so lines they log on the way out still have a
        // place to go.
        platform::RunLoop::drainMain();
        manager_.reset();
        map_.reset();
        TRSettingsDAO::resetSharedDAOForTesting();
        platform::setConsoleSink(nullptr);
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

    static TRSettingsDAO& settings() { return TRSettingsDAO::sharedDAO(); }

    // A manager with the recording delegate and the headless presenter, its
    // clock at `now_`.
    TRGPSTrackManager& manager() {
        if (!manager_) {
            manager_ = TRGPSTrackManager::init();
            EXPECT_TRUE(manager_);
            manager_->setDelegate(&delegate_);
            manager_->setAlertPresenter(presenter_);
            // The lambda reads `now_` at each call, so a test moves time on by assigning to it,
            // with no need to set the clock again.
            manager_->setWallClockForTesting([this] { return now_; });
        }
        return *manager_;
    }
    // The manager recording with no track yet.
    TRGPSTrackManager& recording() {
        // Starting makes delegate calls of its own; they are dropped so that a test sees just what
        // follows. Caught log lines, `savedCounts` and `lastCount` are not reset.
        EXPECT_TRUE(manager().discardAndStartNewTracking());
        delegate_.calls.clear();
        return *manager_;
    }
    map_test::RecordingMapViewManager& mainMap() {
        if (!map_)
            map_ = map_test::makeRecordingMap(screen_, true);
        return *map_;
    }

    // Log lines since the last call, without the log prefixes.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        // Iterates over copies, because the prefix is cut from the line itself: "[KSLog] started"
        // comes out as "started".
        for (std::string line : console_) {
            for (const char* prefix : {"[KSLogError] >>>>>>>> ", "[KSLog] "}) {
                if (line.starts_with(prefix))
                    line = line.substr(std::string(prefix).size());
            }
            lines.push_back(line);
        }
        console_.clear();
        return lines;
    }
    // Empties the log through takeLog() even when nothing matches, so a second call can't find a
    // line caught before the first. To check several texts, call takeLog() once and search its
    // result.
    bool logged(const std::string& text) {
        for (const auto& line : takeLog())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The recovery store's rows as python3's sqlite3 reads them:
    // "lat lng alt time" with 7 decimals.
    static std::vector<std::string> storedRows() {
        std::string out = tervio::test::runPython(
            "import sqlite3, sys\n"
            "db = sqlite3.connect(sys.stdin.read())\n"
            "for r in db.execute('SELECT latitude, longitude, altitude, timestamp FROM "
            "t_track_data ORDER BY rowid'):\n"
            "    print('%.7f %.7f %.1f %.3f' % r)\n",
            TRGPSTrackRecoveryDAO::defaultDatabasePath());
        std::vector<std::string> rows;
        size_t start = 0;
        // Takes what stands before each newline, so empty output gives no rows and a last piece
        // without a newline would be dropped.
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            rows.push_back(out.substr(start, end - start));
        return rows;
    }
    // Must keep the same format as the python print in storedRows(). A point at 47, 11 without
    // altitude at time 1000 gives "47.0000000 11.0000000 -100000.0 1000.000". The coordinate type
    // is not printed.
    static std::string row(const TRCoordinate4D& p) {
        return KSFormat("%.7f %.7f %.1f %.3f", p.latlng.latitude, p.latlng.longitude,
                        double(p.altitude), p.timestamp);
    }
    // The track's points as rows.
    std::vector<std::string> trackRows() {
        std::vector<std::string> rows;
        auto track = manager().trackPath();
        // A manager without a track gives an empty list, thanks to the null check in the loop
        // condition.
        for (uint64_t i = 0; track && i < track->pointCount(); ++i)
            rows.push_back(row(track->coordinateList()->coordinate4DAtIndex(i)));
        return rows;
    }

    // The manager gets a raw pointer to this, so it is declared ahead of `manager_`: members are
    // destroyed in reverse order.
    RecordingTrackDelegate delegate_;
    std::shared_ptr<TRHeadlessAlertPresenter> presenter_ =
        std::make_shared<TRHeadlessAlertPresenter>();
    double now_ = 1000;
    map_test::RecordingMapScreen screen_;
    std::shared_ptr<map_test::RecordingMapViewManager> map_;
    std::shared_ptr<TRGPSTrackManager> manager_;

private:
    std::vector<std::string> console_;
    // Empty when the variable was not set at all, which TearDown restores by unsetting it; a
    // variable set to an empty string is put back as such.
    std::optional<std::string> savedBundle_;
};

// The place `metres` from `from` toward `bearing` degrees.
inline TRLocationCoordinate gpsOffset(TRLocationCoordinate from, double bearing, double metres) {
    return TRCoordinateAtDistanceAndAzimuth(from, bearing, metres);
}

// The default vertical accuracy of -1 marks the altitude as unknown, so a test that wants its
// altitude kept must pass a value of 0 or more.
inline TRLocationFix gpsFix(TRLocationCoordinate at, double time, double accuracy = 5,
                            double altitude = 0, double verticalAccuracy = -1) {
    TRLocationFix fix;
    fix.coordinate = at;
    fix.timestamp = time;
    fix.horizontalAccuracy = accuracy;
    fix.altitude = altitude;
    fix.verticalAccuracy = verticalAccuracy;
    fix.speed = 1.5;
    return fix;
}

// The point expected to be recorded for a fix. A fix with altitude 500 and vertical accuracy 3
// gives 500; with accuracy -1 it gives -100000, the stored form of no altitude.
inline TRCoordinate4D gpsPoint(const TRLocationFix& fix) {
    TRCoordinate4D p;
    p.latlng = fix.coordinate;
    p.altitude = fix.verticalAccuracy < 0 ? -100000.f : float(fix.altitude);
    p.timestamp = fix.timestamp;
    return p;
}

inline constexpr TRLocationCoordinate kGpsOrigin{47.0, 11.0};

} // namespace gps_manager_test
