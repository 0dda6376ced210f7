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

// Imports gpxpy, from the system's packages when the python3 on the path
// is another.
constexpr const char* kFiguresImportGpxpy =
    "import sys\n"
    "try:\n"
    "    import gpxpy\n"
    "except ImportError:\n"
    "    sys.path.append('/usr/lib/python3/dist-packages')\n"
    "    import gpxpy\n";

// A walk of `count` fixes one second and 1.35 m apart, made with gpxpy: the
// recorder's 10 m filter keeps every eighth, so with 8k + 5 fixes the last
// four come after the last one kept, 5.4 m on.
std::string figuresWriteSlowWalk(const std::string& path, int count) {
    runPython(
        std::string(kFiguresImportGpxpy) +
            "import datetime, gpxpy.gpx, gpxpy.geo, math\n"
            "gpx = gpxpy.gpx.GPX()\n"
            "track = gpxpy.gpx.GPXTrack()\n"
            "gpx.tracks.append(track)\n"
            "segment = gpxpy.gpx.GPXTrackSegment()\n"
            "track.segments.append(segment)\n"
            "start = datetime.datetime(2019, 6, 1, 8, tzinfo=datetime.timezone.utc)\n"
            "lat, lon = 46.5, 7.9\n"
            "for i in range(" +
            std::to_string(count) +
            "):\n"
            "    segment.points.append(gpxpy.gpx.GPXTrackPoint(round(lat, 9), round(lon, 9),\n"
            "        elevation=round(600 + 2 * math.sin(i / 20), 2),\n"
            "        time=start + datetime.timedelta(seconds=i)))\n"
            "    bearing = math.radians(30 + 15 * math.sin(i / 40))\n"
            "    lat += 1.35 * math.cos(bearing) / 111132.0\n"
            "    lon += 1.35 * math.sin(bearing) / (111320.0 * math.cos(math.radians(lat)))\n"
            "open(sys.stdin.read().strip(), 'w').write(gpx.to_xml())\n",
        path);
    return path;
}

// The walk's fixes as NMEA sentences (RMC and GGA of each second, the
// minutes to 7 decimals, a dilution of 1), read off the GPX by gpxpy.
std::string figuresWriteNMEAOfWalk(const std::string& gpxPath, const std::string& path) {
    runPython(
        std::string(kFiguresImportGpxpy) +
            "gpx_path, path = sys.stdin.read().strip().split('\\n')\n"
            "def angle(v, pos, neg, width):\n"
            "    d = int(abs(v))\n"
            "    return '%0*d%010.7f,%s' % (width, d, (abs(v) - d) * 60, pos if v >= 0 else neg)\n"
            "def sentence(body):\n"
            "    sum = 0\n"
            "    for c in body: sum ^= ord(c)\n"
            "    return '$%s*%02X\\r\\n' % (body, sum)\n"
            "out = ''\n"
            "for p in gpxpy.parse(open(gpx_path)).tracks[0].segments[0].points:\n"
            "    at = angle(p.latitude, 'N', 'S', 2) + ',' + angle(p.longitude, 'E', 'W', 3)\n"
            "    hms = p.time.strftime('%H%M%S.00')\n"
            "    out += sentence('GPRMC,%s,A,%s,,,%s,,,A' % (hms, at, p.time.strftime('%d%m%y')))\n"
            "    out += sentence('GPGGA,%s,%s,1,08,1.0,%.2f,M,0.0,M,,' % (hms, at, p.elevation))\n"
            "open(path, 'w').write(out)\n",
        gpxPath + "\n" + path);
    return path;
}

// "lat lon altitude time length": the log's last fix and the length gpxpy gives
// it, then the same of the newest track the home's store holds, its points
// read off the shape's blob (a header, latitudes and longitudes, altitudes,
// times) and measured by gpxpy as well.
std::vector<std::string> figuresEndsAndLengths(const std::string& log) {
    std::istringstream out(runPython(
        std::string(kFiguresImportGpxpy) +
            "import sqlite3, struct, gpxpy.gpx\n"
            "log, store = sys.stdin.read().strip().split('\\n')\n"
            "def line(points):\n"
            "    p = points[-1]\n"
            "    s = gpxpy.gpx.GPXTrackSegment(points)\n"
            "    return '%.9f %.9f %.2f %.3f %.3f' % (p.latitude, p.longitude, p.elevation,\n"
            "        p.time.timestamp(), s.length_3d())\n"
            "print(line(gpxpy.parse(open(log)).tracks[0].segments[0].points))\n"
            "db = sqlite3.connect(store)\n"
            "blob, = db.execute('SELECT s.coordinates FROM t_shape s JOIN t_item i ON i.id = '\n"
            "    's.item_id WHERE i.type = 10 ORDER BY i.id DESC LIMIT 1').fetchone()\n"
            "version, mask, geometry, n, parts = struct.unpack_from('<HBBII', blob)\n"
            "assert mask == 7, mask\n"
            "at = struct.unpack_from('<%dd' % (2 * n), blob, 12)\n"
            "alt = struct.unpack_from('<%df' % n, blob, 12 + 16 * n)\n"
            "time = struct.unpack_from('<%dd' % n, blob, 12 + 20 * n)\n"
            "import datetime\n"
            "utc = datetime.timezone.utc\n"
            "print(line([gpxpy.gpx.GPXTrackPoint(at[2 * k], at[2 * k + 1], elevation=alt[k],\n"
            "    time=datetime.datetime.fromtimestamp(time[k], utc)) for k in range(n)]))\n",
        log + "\n" + testHome() + "/Library/com.kesora.tervio/database/data.sdb"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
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

// A slow walk replayed ten times faster and stopped with Ctrl-C after
// "Replay finished", its last fixes too close to the last point kept for
// the distance filter, from GPX and from NMEA: the saved track ends at the
// log's last fix, its place, altitude and time (not at the point before,
// stamped with the last fix's time), and gpxpy measures it as long as the
// log within the filter's smoothing of the walk's bends.
TEST(RecordReplayFigures, AReplayedTrackEndsAtTheLogsLastFix) {
    const int kFixes = 8 * 15 + 5;
    const std::string walk = figuresWriteSlowWalk(testHome() + "/slow-walk.gpx", kFixes);
    const std::string stderrPath = testHome() + "/child-stderr.txt";
    for (const bool nmea : {false, true}) {
        SCOPED_TRACE(nmea ? "NMEA" : "GPX");
        const std::string log =
            nmea ? figuresWriteNMEAOfWalk(walk, testHome() + "/slow-walk.nmea") : walk;
        RecordingChild child(testHome(), {"--replay", log, "--speed", "10"}, stderrPath);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.readUntil("Replay finished", 120)) << readFile(stderrPath);
        child.sendSignal(SIGINT);
        ASSERT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
        bool saved = false;
        for (const std::string& line : child.lines())
            saved = saved || line.starts_with("Saved track of 17 points as item");
        EXPECT_TRUE(saved) << "every eighth fix and the last";

        const std::vector<std::string> figures = figuresEndsAndLengths(walk);
        ASSERT_EQ(figures.size(), 2u);
        std::istringstream logFigures(figures[0]);
        std::istringstream trackFigures(figures[1]);
        double logEnd[5] = {};
        double trackEnd[5] = {};
        for (int i = 0; i < 5; ++i)
            logFigures >> logEnd[i], trackFigures >> trackEnd[i];
        const std::string both = figures[0] + "\n" + figures[1];
        // A centimetre for the NMEA minutes' last decimal.
        EXPECT_NEAR(trackEnd[0], logEnd[0], 1e-7) << both;
        EXPECT_NEAR(trackEnd[1], logEnd[1], 1e-7) << both;
        EXPECT_NEAR(trackEnd[2], logEnd[2], 0.01) << both;
        EXPECT_EQ(trackEnd[3], logEnd[3]) << both;
        EXPECT_NEAR(trackEnd[4], logEnd[4], 1.0) << both;
    }
}
