// The figures of a track recorded from a replayed log are the log's own: a
// log made years ago and replayed fast ends its track at the log's time,
// not at the day of the replay.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/record/RecordingChild.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

using record_test::RecordingChild;
using tervio::test::readFile;
using tervio::test::runPython;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

// A winding walk with hills, a point every `step` seconds (30 by default),
// made on 2019-06-01: every step is long and slow enough for the recorder
// to keep it.
std::string figuresWriteWalk(const std::string& path, int count, int step = 30) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    TRLocationCoordinate at{46.5, 7.9};
    for (int i = 0; i < count; ++i) {
        const int seconds = step * i;
        gpx += KSFormat("<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
                        "<time>2019-06-01T%02d:%02d:%02dZ</time><hdop>1</hdop></trkpt>\n",
                        at.latitude, at.longitude, 900 + 35 * std::sin(i / 9.0), 8 + seconds / 3600,
                        seconds / 60 % 60, seconds % 60);
        const double bearing = 40 + 60 * std::sin(i / 12.0);
        const double metres = 42 + 8 * std::sin(i / 5.0);
        at = TRCoordinateAtDistanceAndAzimuth(at, bearing, metres);
    }
    gpx += "</trkseg></trk></gpx>\n";
    return writeFileMakingFolders(path, gpx);
}

struct FiguresOfTrack {
    double distance = 0; // metres, altitude differences included
    double duration = 0; // seconds
    double averageSpeed = 0;
};

// gpxpy's figures of the log.
FiguresOfTrack figuresOfLog(const std::string& path) {
    std::istringstream out(runPython("import sys\n"
                                     "try:\n"
                                     "    import gpxpy\n"
                                     "except ImportError:\n"
                                     "    sys.path.append('/usr/lib/python3/dist-packages')\n"
                                     "    import gpxpy\n"
                                     "gpx = gpxpy.parse(open(sys.stdin.read()))\n"
                                     "d, t = gpx.length_3d(), gpx.get_duration()\n"
                                     "print('%.3f %.3f %.6f' % (d, t, d / t))\n",
                                     path));
    FiguresOfTrack figures;
    out >> figures.distance >> figures.duration >> figures.averageSpeed;
    return figures;
}

// The figures of the one track item the store of the test's home holds, as
// its detail screen computes them.
FiguresOfTrack figuresOfSavedTrack() {
    const std::string ids = runPython("import sqlite3, sys\n"
                                      "db = sqlite3.connect(sys.stdin.read())\n"
                                      "for r in db.execute('SELECT id FROM t_item WHERE type = "
                                      "10'): print(r[0])\n",
                                      testHome() + "/Library/com.kesora.tervio/database/data.sdb");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 1) << ids;
    FiguresOfTrack figures;
    KSError error;
    if (ids.empty() || !TRUserDataDAO::buildSharedDAO(&error)) {
        ADD_FAILURE() << "no track, or the store does not open: " << error.description();
        return figures;
    }
    std::shared_ptr<TRItem> item;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        item = dao.itemOfIDWithDetail(std::stoull(ids), true, nullptr);
    });
    TRUserDataDAO::destorySharedDAO();
    auto track = std::dynamic_pointer_cast<TRMapTrackPath>(item);
    if (!track) {
        ADD_FAILURE() << "item " << ids << " is no track";
        return figures;
    }
    const TRCoordinateStatistics statistics = track->caculateStatics();
    figures.distance = statistics.distance;
    figures.duration = statistics.duration;
    figures.averageSpeed = statistics.averageSpeed;
    return figures;
}

} // namespace

// A log of 40 minutes made seven years ago, replayed 300 times faster and
// stopped with Ctrl-C once played: the saved track has the log's length,
// duration and average speed as gpxpy reads them off the file.
TEST(RecordReplayFigures, ATrackOfAReplayedLogHasTheLogsFigures) {
    const int kPoints = 80;
    const std::string walk = figuresWriteWalk(testHome() + "/walk.gpx", kPoints);
    const std::string stderrPath = testHome() + "/child-stderr.txt";
    const FiguresOfTrack expected = figuresOfLog(walk);
    ASSERT_NEAR(expected.duration, 30.0 * (kPoints - 1), 1e-6);

    RecordingChild child(testHome(), {"--replay", walk, "--speed", "300"}, stderrPath);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntil("Replay finished", 120)) << readFile(stderrPath);
    child.sendSignal(SIGINT);
    ASSERT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
    bool saved = false;
    for (const std::string& line : child.lines())
        for (int n : {kPoints, kPoints + 1})
            saved = saved || line.starts_with(KSFormat("Saved track of %d points as item", n));
    ASSERT_TRUE(saved) << "every point of the log kept and saved";

    const FiguresOfTrack figures = figuresOfSavedTrack();
    EXPECT_NEAR(figures.distance, expected.distance, 0.01 * expected.distance);
    EXPECT_NEAR(figures.duration, expected.duration, 0.01 * expected.duration);
    EXPECT_NEAR(figures.averageSpeed, expected.averageSpeed, 0.01 * expected.averageSpeed);
}

// A log of five minutes replayed to its end, and stopped with Ctrl-C three
// seconds after "Replay finished" (1 % of the log's length, which an end
// point stamped at the stop would add): the track ends at the log's last
// fix, so the saved track has the log's duration as gpxpy reads it. The
// child runs on the real clocks: the three seconds are waited for.
TEST(RecordReplayFigures, AReplayStoppedAfterItsEndKeepsTheLogsDuration) {
    const int kPoints = 60;
    const std::string walk = figuresWriteWalk(testHome() + "/short-walk.gpx", kPoints, 5);
    const std::string stderrPath = testHome() + "/child-stderr.txt";
    const FiguresOfTrack expected = figuresOfLog(walk);
    ASSERT_NEAR(expected.duration, 5.0 * (kPoints - 1), 1e-6);

    RecordingChild child(testHome(), {"--replay", walk, "--speed", "100"}, stderrPath);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntil("Replay finished", 120)) << readFile(stderrPath);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    child.sendSignal(SIGINT);
    ASSERT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
    bool saved = false;
    for (const std::string& line : child.lines())
        saved = saved || line.starts_with(KSFormat("Saved track of %d points as item", kPoints));
    EXPECT_TRUE(saved) << "every point of the log kept, no end point after it";

    const FiguresOfTrack figures = figuresOfSavedTrack();
    EXPECT_NEAR(figures.duration, expected.duration, 0.005 * expected.duration);
    EXPECT_NEAR(figures.distance, expected.distance, 0.01 * expected.distance);
}
