#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/record/RecordingChild.h"
#include "platform/Format.h"
#include "support/TestHome.h"

using record_test::pointsOf;
using record_test::RecordingChild;
using record_test::recoveryStorePath;
using tervio::test::CommandResult;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

// A GPX walk of `count` points a second apart, 0.0001° (11 m) northward.
std::string recoveryWriteWalk(const std::string& path, int count) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < count; ++i)
        gpx += KSFormat("<trkpt lat=\"%.4f\" lon=\"11.0\"><ele>500</ele>"
                        "<time>2026-01-01T%02d:%02d:%02dZ</time><hdop>1</hdop></trkpt>\n",
                        47 + 0.0001 * i, i / 3600, i / 60 % 60, i % 60);
    gpx += "</trkseg></trk></gpx>\n";
    return writeFileMakingFolders(path, gpx);
}

bool recoveryHasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& line : lines)
        if (line.starts_with(prefix))
            return true;
    return false;
}

// The step a child started while it lives stops at (TERVIO_RECORD_STOP_AT).
struct RecoveryStopAt {
    explicit RecoveryStopAt(const std::string& step) {
        setenv("TERVIO_RECORD_STOP_AT", step.c_str(), 1);
    }
    ~RecoveryStopAt() { unsetenv("TERVIO_RECORD_STOP_AT"); }
};

// Runs a child that restores and saves what the last one left, then ends
// before it records.
std::vector<std::string> recoveryRestoreOnly(const std::string& home,
                                             const std::vector<std::string>& arguments,
                                             const std::string& stderrPath) {
    RecoveryStopAt stop("recording");
    RecordingChild child(home, arguments, stderrPath);
    EXPECT_TRUE(child.started());
    EXPECT_TRUE(child.readUntil("Stopping at recording", 60)) << readFile(stderrPath);
    child.waitForExit(60);
    return child.lines();
}

} // namespace

// While one recorder runs, a second on the same home is refused at once and
// records nothing; the first goes on. The lock goes with the first, whether
// it is killed or ends by itself.
TEST(RecordCommandLock, ASecondRecorderOnTheSameHomeIsRefused) {
    std::string walk = recoveryWriteWalk(testHome() + "/walk.gpx", 300);
    std::vector<std::string> arguments{"--replay", walk, "--speed", "10"};
    std::string home = testHome() + "/home";
    std::string firstErrors = testHome() + "/first-stderr.txt";
    std::string secondErrors = testHome() + "/second-stderr.txt";
    for (int end : {SIGKILL, SIGINT, 0}) {
        SCOPED_TRACE(testing::Message() << "the first ends by signal " << end);
        RecordingChild first(home, arguments, firstErrors);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.readUntil("Stored point 2:", 60)) << readFile(firstErrors);
        if (end == 0) {
            first.sendSignal(SIGINT);
            EXPECT_EQ(first.waitForExit(60), 0) << readFile(firstErrors);
            break;
        }
        RecordingChild second(home, arguments, secondErrors);
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.waitForExit(60), 1);
        EXPECT_FALSE(recoveryHasLineStarting(second.lines(), "Recording"))
            << testing::PrintToString(second.lines());
        EXPECT_FALSE(recoveryHasLineStarting(second.lines(), "Restored point"));
        EXPECT_NE(readFile(secondErrors).find("another recorder is running on the home folder"),
                  std::string::npos)
            << readFile(secondErrors);
        EXPECT_TRUE(first.readUntil("Stored point 4:", 60)) << readFile(firstErrors);
        first.sendSignal(end);
        EXPECT_EQ(first.waitForExit(60), end == SIGKILL ? -1 : 0) << readFile(firstErrors);
    }
}

// A recorder holds the whole home, as the window does: the map and a server
// started on it are refused before they touch it (they would open the
// store and clear the temporary folders the home's jobs work in), and the
// recorder goes on.
TEST(RecordCommandLock, NoOtherProgramRunsBesideARecorder) {
    std::string walk = recoveryWriteWalk(testHome() + "/walk.gpx", 300);
    std::string home = testHome() + "/home";
    std::string errors = testHome() + "/recorder-stderr.txt";
    RecordingChild recorder(home, {"--replay", walk, "--speed", "10"}, errors);
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(recorder.readUntil("Stored point 2:", 60)) << readFile(errors);
    std::string staged =
        writeFileMakingFolders(home + "/tmp/com.kesora.export-XYZ/staged.kml", "<kml/>\n");
    std::string picture = testHome() + "/beside.png";
    const std::vector<std::string> others[] = {
        {"--map", "--snapshot", picture},
        {"--headless", "--port", "0", "--file-port", "0"},
    };
    for (const auto& arguments : others) {
        SCOPED_TRACE(arguments.front());
        std::string command = "cd " + shellQuoted(testHome()) +
                              " && env -u DISPLAY TERVIO_HOME=" + shellQuoted(home) +
                              " timeout -s INT 60 " +
                              shellQuoted(std::getenv("TERVIO_TEST_PROGRAM"));
        for (const std::string& argument : arguments)
            command += " " + shellQuoted(argument);
        CommandResult other = runCommand(command + " 2>&1");
        EXPECT_EQ(1, other.status) << other.output;
        EXPECT_NE(other.output.find("tervio: another program runs on the home folder " + home),
                  std::string::npos)
            << other.output;
        EXPECT_EQ(other.output.find("Items on the map"), std::string::npos) << other.output;
        EXPECT_EQ(other.output.find("Item share:"), std::string::npos) << other.output;
        EXPECT_EQ("<kml/>\n", readFile(staged));
    }
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_TRUE(recorder.readUntil("Stored point 4:", 60)) << readFile(errors);
    recorder.sendSignal(SIGINT);
    EXPECT_EQ(recorder.waitForExit(60), 0) << readFile(errors);
}

// A second connection holds the recovery store's lock for 2.5 s while points
// come in (a little over 2 s, past the wait of the store's connection
// alone). The points wait for it and are stored; a point is printed as
// stored only once its row is committed: a kill right after the lock is
// gone loses none of them at the next start.
TEST(RecordCommandRecovery, NoPointPrintedWhileTheStoreWasLockedIsLostToAKill) {
    std::string walk = recoveryWriteWalk(testHome() + "/walk.gpx", 300);
    std::vector<std::string> arguments{"--replay", walk, "--speed", "10"};
    std::string home = testHome() + "/home";
    std::string errors = testHome() + "/child-stderr.txt";
    std::vector<std::string> printed;
    {
        RecordingChild child(home, arguments, errors);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.readUntil("Stored point 3:", 60)) << readFile(errors);

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(recoveryStorePath(home).c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 10000);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(other);
        child.readFor(2.5);
        size_t duringLock = pointsOf(child.lines(), "Stored point ").size();
        EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);

        EXPECT_TRUE(child.readUntil(KSFormat("Stored point %zu:", duringLock + 3), 60))
            << readFile(errors);
        child.sendSignal(SIGKILL);
        child.waitForExit(60);
        printed = pointsOf(child.lines(), "Stored point ");
    }
    std::vector<std::string> restored =
        pointsOf(recoveryRestoreOnly(home, arguments, errors), "Restored point ");
    // Every printed point, and at most the one being written at the kill.
    ASSERT_GE(restored.size(), printed.size()) << testing::PrintToString(restored);
    ASSERT_LE(restored.size(), printed.size() + 1);
    for (size_t i = 0; i < printed.size(); ++i)
        EXPECT_EQ(restored[i], printed[i]) << "point " << i + 1;
    EXPECT_EQ(readFile(errors).find("could not be written to the recovery store"),
              std::string::npos)
        << readFile(errors);
}

// A restored track is saved once whatever step of its save a kill ends:
// before the save, after the track's session id is kept, after the item is
// committed (the recovery store still full) and after the store is
// emptied. The next start saves what is left; each round adds one track to
// the item store and leaves the recovery store empty. A round starts the
// program twice (over a second each with the sanitizers): each step once by
// default, 20 rounds with TERVIO_STRESS=1.
TEST(RecordCommandRecovery, AKillAtEveryStepOfASaveLeavesOneTrack) {
    const char* steps[] = {"restored", "session", "saved", "cleared"};
    const int kRounds = std::getenv("TERVIO_STRESS") ? 20 : 4;
    std::string walk = recoveryWriteWalk(testHome() + "/walk.gpx", 3);
    std::vector<std::string> arguments{"--replay", walk};
    std::string home = testHome() + "/home";
    std::string errors = testHome() + "/child-stderr.txt";
    std::string dataPath = home + "/Library/com.kesora.tervio/database/data.sdb";
    for (int round = 0; round < kRounds; ++round) {
        std::string step = steps[round % 4];
        SCOPED_TRACE(testing::Message() << "round " << round << ", stopped at " << step);
        // An interrupted track of five points, as a killed recorder leaves it.
        ASSERT_EQ(runPython(KSFormat("import os, sqlite3, sys\n"
                                     "path = sys.stdin.read()\n"
                                     "os.makedirs(os.path.dirname(path), exist_ok=True)\n"
                                     "db = sqlite3.connect(path)\n"
                                     "db.execute('CREATE TABLE IF NOT EXISTS t_track_data("
                                     "latitude Double, longitude Double, altitude Double, "
                                     "timestamp Double)')\n"
                                     "for i in range(5):\n"
                                     "    db.execute('INSERT INTO t_track_data VALUES(?,?,?,?)', "
                                     "(40 + %d * 0.01 + i * 0.0001, 11, 500, 1767225600 + %d * "
                                     "100 + i))\n"
                                     "db.commit()\n"
                                     "print(db.execute('SELECT count(*) FROM "
                                     "t_track_data').fetchone()[0])\n",
                                     round, round),
                            recoveryStorePath(home)),
                  "5\n");
        {
            RecoveryStopAt stop(step);
            RecordingChild child(home, arguments, errors);
            ASSERT_TRUE(child.started());
            EXPECT_TRUE(child.readUntil("Stopping at " + step, 60)) << readFile(errors);
            EXPECT_EQ(child.waitForExit(60), -1) << "killed";
        }
        std::vector<std::string> lines = recoveryRestoreOnly(home, arguments, errors);
        if (step == "cleared")
            EXPECT_FALSE(recoveryHasLineStarting(lines, "Restored point"));
        else
            EXPECT_EQ(pointsOf(lines, "Restored point ").size(), 5u)
                << testing::PrintToString(lines);
        EXPECT_EQ(runPython("import sqlite3, sys\n"
                            "db = sqlite3.connect(sys.stdin.read())\n"
                            "print(db.execute('SELECT count(*) FROM t_item WHERE parent_id = 1 "
                            "AND type = 10').fetchone()[0])\n",
                            dataPath),
                  KSFormat("%d\n", round + 1));
        EXPECT_EQ(
            runPython("import sqlite3, sys\n"
                      "db = sqlite3.connect(sys.stdin.read())\n"
                      "print(db.execute('SELECT count(*) FROM t_track_data').fetchone()[0])\n",
                      recoveryStorePath(home)),
            "0\n");
    }
}
