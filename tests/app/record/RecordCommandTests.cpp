#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/record/RecordingChild.h"
#include "app/record/TRRecordCommand.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "platform/Format.h"
#include "support/StopSignalMask.h"
#include "support/TestHome.h"

using record_test::pointsOf;
using record_test::RecordingChild;
using record_test::recoveryStorePath;
using tervio::test::readFile;
using tervio::test::runPython;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

struct ParseCase {
    std::vector<std::string> arguments;
    bool ok;
    std::string host;
    std::string port;
    std::string replay;
    double speed;
    std::string message;
};

// The points of the log the child replays: 12 m and 1 s apart, northward.
std::vector<std::string> recordLogPoints(int count) {
    std::vector<std::string> points;
    TRLocationCoordinate at{47.0, 11.0};
    for (int i = 0; i < count; ++i) {
        // As the log gives them: to 9 decimals.
        double latitude = std::stod(KSFormat("%.9f", at.latitude));
        double longitude = std::stod(KSFormat("%.9f", at.longitude));
        points.push_back(KSFormat("%.7f %.7f %.3f", latitude, longitude, 1767225600.0 + i));
        at = TRCoordinateAtDistanceAndAzimuth(at, 0, 12);
    }
    return points;
}

std::string recordWriteLog(const std::string& path, int count) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    TRLocationCoordinate at{47.0, 11.0};
    for (int i = 0; i < count; ++i) {
        int minutes = i / 60;
        gpx += KSFormat("<trkpt lat=\"%.9f\" lon=\"%.9f\"><ele>500</ele>"
                        "<time>2026-01-01T%02d:%02d:%02dZ</time><hdop>1</hdop></trkpt>\n",
                        at.latitude, at.longitude, minutes / 60, minutes % 60, i % 60);
        at = TRCoordinateAtDistanceAndAzimuth(at, 0, 12);
    }
    gpx += "</trkseg></trk></gpx>\n";
    return writeFileMakingFolders(path, gpx);
}

// Whether the output tells of a saved track of the points, with or without
// the end point repeated at the time of the save.
bool recordSavedTrack(const std::vector<std::string>& lines, size_t points) {
    for (const auto& line : lines)
        for (size_t n : {points, points + 1})
            if (line.starts_with(KSFormat("Saved track of %zu points as item", n)))
                return true;
    return false;
}

// The item ids of the "Saved track ..." lines, one a line.
std::string recordSavedItemIDs(const std::vector<std::string>& lines) {
    std::string ids;
    for (const auto& line : lines)
        if (size_t at = line.find(" points as item ");
            line.starts_with("Saved track of ") && at != std::string::npos)
            ids += line.substr(at + 16) + "\n";
    return ids;
}

} // namespace

TEST(RecordCommandOptions, ArgumentsAreReadOrRefusedWithAReason) {
    const std::vector<ParseCase> cases = {
        {{"--gpsd", "127.0.0.1:2947"}, true, "127.0.0.1", "2947", "", 1, ""},
        {{"--gpsd=[::1]:3000"}, true, "::1", "3000", "", 1, ""},
        {{"--replay", "a.gpx", "--speed", "50"}, true, "", "", "a.gpx", 50, ""},
        {{"--speed=2.5", "--replay=b.nmea"}, true, "", "", "b.nmea", 2.5, ""},
        {{}, false, "", "", "", 1, "--record needs either --gpsd HOST:PORT or --replay FILE"},
        {{"--gpsd", "h:1", "--replay", "a"},
         false,
         "",
         "",
         "",
         1,
         "--record needs either --gpsd HOST:PORT or --replay FILE"},
        {{"--gpsd", "localhost"}, false, "", "", "", 1, "--gpsd needs HOST:PORT, not localhost"},
        {{"--gpsd", "::1:80"}, false, "", "", "", 1, "--gpsd needs HOST:PORT, not ::1:80"},
        {{"--gpsd", "h:0"}, false, "", "", "", 1, "--gpsd needs HOST:PORT, not h:0"},
        {{"--gpsd", "h:65536"}, false, "", "", "", 1, "--gpsd needs HOST:PORT, not h:65536"},
        {{"--replay", "a", "--speed", "0"},
         false,
         "",
         "",
         "",
         1,
         "--speed needs a positive number, not 0"},
        {{"--replay", "a", "--speed", "nan"},
         false,
         "",
         "",
         "",
         1,
         "--speed needs a positive number, not nan"},
        {{"--replay", "a", "--speed"}, false, "", "", "", 1, "--speed needs a value"},
        {{"--gpsd", "h:1", "--speed", "2"},
         false,
         "",
         "",
         "",
         1,
         "--speed applies to --replay only"},
        {{"--replay", "a", "--port", "1"}, false, "", "", "", 1, "unknown argument --port"},
    };
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        TRRecordOptions options;
        std::string message;
        ASSERT_EQ(TRRecordParseArguments(c.arguments, &options, &message), c.ok);
        if (!c.ok) {
            EXPECT_EQ(message, c.message);
            continue;
        }
        EXPECT_EQ(options.gpsdHost, c.host);
        EXPECT_EQ(options.gpsdPort, c.port);
        EXPECT_EQ(options.replayPath.value_or(""), c.replay);
        EXPECT_EQ(options.speed, c.speed);
    }
}

// Children record a replayed log and are killed at random moments, ten
// times in all; each restart restores every point its run printed as
// stored, in order, and at most the one being written, saves them and
// records again. SIGINT at the end stops and saves the last track. Two
// homes take turns, so one child starts while the other records.
TEST(RecordCommandCrash, EveryPointPrintedAsStoredSurvivesAKill) {
    const int kLogPoints = 600;
    const int kChains = 2;
    const int kKillsPerChain = 5;
    std::string log = recordWriteLog(testHome() + "/walk.gpx", kLogPoints);
    std::string stderrPath = testHome() + "/child-stderr.txt";
    std::vector<std::string> expected = recordLogPoints(kLogPoints);
    std::vector<std::string> arguments{"--replay", log, "--speed", "50"};

    unsigned seed = std::random_device()();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, 0.3);

    struct Chain {
        std::string home;
        std::vector<std::string> stored; // printed by the killed run
        size_t kills = 0;
        std::string savedItems; // ids of the saved tracks, one a line
    };
    std::vector<Chain> chains;
    for (int c = 0; c < kChains; ++c)
        chains.push_back({KSFormat("%@/child%d", testHome(), c), {}, 0, ""});

    for (int round = 0; round <= kKillsPerChain; ++round) {
        bool last = round == kKillsPerChain;
        std::vector<std::unique_ptr<RecordingChild>> children;
        for (Chain& chain : chains)
            children.push_back(std::make_unique<RecordingChild>(chain.home, arguments, stderrPath));
        for (int c = 0; c < kChains; ++c) {
            SCOPED_TRACE(testing::Message() << "home " << c << ", round " << round);
            Chain& chain = chains[size_t(c)];
            RecordingChild& child = *children[size_t(c)];
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.readUntil("Recording;", 60)) << readFile(stderrPath);

            std::vector<std::string> restored = pointsOf(child.lines(), "Restored point ");
            ASSERT_GE(restored.size(), chain.stored.size());
            ASSERT_LE(restored.size(), chain.stored.size() + 1);
            for (size_t i = 0; i < restored.size(); ++i) {
                ASSERT_LT(i, expected.size());
                EXPECT_EQ(restored[i], expected[i]) << "point " << i;
                if (i < chain.stored.size())
                    EXPECT_EQ(restored[i], chain.stored[i]) << "point " << i;
            }
            if (!restored.empty())
                EXPECT_TRUE(recordSavedTrack(child.lines(), restored.size()));

            if (last) {
                // All are told to stop first: their ends overlap.
                ASSERT_TRUE(child.readUntil("Stored point 3:", 30));
                child.sendSignal(SIGINT);
                continue;
            }
            child.readFor(moment(random));
            child.sendSignal(SIGKILL);
            child.waitForExit(30);
            chain.savedItems += recordSavedItemIDs(child.lines());
            ++chain.kills;
            chain.stored = pointsOf(child.lines(), "Stored point ");
            EXPECT_EQ(runPython("import sqlite3, sys\n"
                                "db = sqlite3.connect(sys.stdin.read())\n"
                                "print(db.execute('PRAGMA integrity_check').fetchone()[0])\n",
                                recoveryStorePath(chain.home)),
                      "ok\n");
        }
        for (int c = 0; last && c < kChains; ++c) {
            SCOPED_TRACE(testing::Message() << "home " << c << " at the end");
            Chain& chain = chains[size_t(c)];
            RecordingChild& child = *children[size_t(c)];
            ASSERT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
            std::vector<std::string> points = pointsOf(child.lines(), "Stored point ");
            EXPECT_TRUE(recordSavedTrack(child.lines(), points.size()));
            chain.savedItems += recordSavedItemIDs(child.lines());
            // Every saved track is an item of the root category.
            EXPECT_EQ(runPython("import sqlite3, sys\n"
                                "db = sqlite3.connect(sys.stdin.read())\n"
                                "for r in db.execute('SELECT id FROM t_item WHERE "
                                "parent_id = 1 AND type = 10 ORDER BY id'): print(r[0])\n",
                                chain.home + "/Library/com.kesora.tervio/database/data.sdb"),
                      chain.savedItems);
            // The recovery store is empty after the clean end.
            EXPECT_EQ(runPython("import sqlite3, sys\n"
                                "db = sqlite3.connect(sys.stdin.read())\n"
                                "print(db.execute('SELECT count(*) FROM "
                                "t_track_data').fetchone()[0])\n",
                                recoveryStorePath(chain.home)),
                      "0\n");
        }
    }
    size_t kills = 0;
    for (const Chain& chain : chains)
        kills += chain.kills;
    EXPECT_EQ(kills, 10u);
}

// A stop signal while the replay runs, sent the moment the third point is
// stored: every thread of the recorder blocks both stop signals, also one a
// library started before main() (JavaScriptCore's once kept them open, and
// a signal handed to it ended the process by its default action, the track
// unsaved), the recorder
// ends with status 0, the track is the one item of the root category and
// the recovery store is empty. Rounds of both signals, many more with
// TERVIO_STRESS.
TEST(RecordCommandStop, SignalDuringTheReplayEndsCleanlyAndSavesTheTrack) {
    const int rounds = std::getenv("TERVIO_STRESS") ? 20 : 2;
    tervio::test::ProgramsStartWithAnEarlyThread early;
    ASSERT_TRUE(early.available()) << "TERVIO_TEST_EARLY_THREAD_LIBRARY";
    std::string log = recordWriteLog(testHome() + "/stop-walk.gpx", 600);
    std::string stderrPath = testHome() + "/stop-stderr.txt";
    for (int round = 0; round < rounds; ++round) {
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", signal " << signal);
            std::string home = KSFormat("%@/stop-%d-%d", testHome(), round, signal);
            RecordingChild child(home, {"--replay", log, "--speed", "50"}, stderrPath);
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.readUntil("Stored point 3:", 60)) << readFile(stderrPath);
            EXPECT_TRUE(tervio::test::processHasThreadNamed(child.pid(), early.threadName));
            EXPECT_EQ(tervio::test::threadsNotBlockingStopSignals(child.pid()), "waiting 1\n");
            child.sendSignal(signal);
            ASSERT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
            std::vector<std::string> points = pointsOf(child.lines(), "Stored point ");
            ASSERT_GE(points.size(), 3u);
            EXPECT_TRUE(recordSavedTrack(child.lines(), points.size()));
            // The sqlite3 module reads what the recorder left.
            EXPECT_EQ(runPython("import sqlite3, sys\n"
                                "home = sys.stdin.read()\n"
                                "base = home + '/Library/com.kesora.tervio/database/'\n"
                                "items = sqlite3.connect(base + 'data.sdb')\n"
                                "print(items.execute('SELECT count(*) FROM t_item WHERE "
                                "parent_id = 1 AND type = 10').fetchone()[0])\n"
                                "store = sqlite3.connect(base + 'track_recovery.sdb')\n"
                                "print(store.execute('SELECT count(*) FROM "
                                "t_track_data').fetchone()[0])\n",
                                home),
                      "1\n0\n");
        }
    }
}
