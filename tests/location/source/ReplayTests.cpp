/*
 * Checks the readers that turn NMEA and GPX logs into a track of timed events, and the source that
 * plays such a track to a delegate. Reader tests build small logs in code or load a fixture and
 * compare event by event. The events expected of the NMEA fixture serve twice, for the reader and
 * for the fixes that playback delivers. The main playback test puts a hand-set clock and a list of
 * kept timers in place of the real ones; the last test runs on the real main loop.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml/KSXMLParser.h"
#include "location/source/TRGPXReplayReader.h"
#include "location/source/TRNMEAReplayReader.h"
#include "location/source/TRReplayLocationSource.h"
#include "platform/Clock.h"
#include "support/TestHome.h"

using tervio::test::testHome;
using tervio::test::testSourcePath;
using tervio::test::writeFileMakingFolders;

namespace {

constexpr double kReplayT0 = 1718452800; // 2024-06-15 12:00:00 UTC
// Marks a value that is not expected. NaN compares unequal even to itself, so it has to be looked
// for with std::isnan, never with ==.
constexpr double kReplayNone = std::numeric_limits<double>::quiet_NaN();

// Wraps a body as a full sentence: '$', the body, '*' and the xor of the body's bytes as two
// upper-case hex digits. The body AB gives $AB*03, since 41 xor 42 is 03 in hex. Neither '$' nor
// '*' is part of the sum.
std::string replaySentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    // The xor of bytes stays below 256, so the tail is three characters and the terminating null.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

std::string replayLog(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// What one event of a track should be. A fix has a latitude; a heading a
// heading. Speeds are given as a range where the log has none and the step
// from the fix before gives it.
struct ExpectedReplayEvent {
    double latitude = kReplayNone;
    double longitude = kReplayNone;
    double altitude = kReplayNone; // none: vertical accuracy -1
    double horizontalAccuracy = kReplayNone;
    // Both NaN means the fix must report speed -1. Equal bounds ask for that exact speed, as for
    // the speeds given in knots.
    double speedLow = kReplayNone;
    double speedHigh = kReplayNone;
    double course = kReplayNone; // -1 for none
    double heading = kReplayNone;
    double timestamp = 0;
    double offset = 0;
};

// The sizes are asserted first because the loop indexes both lists. A failed ASSERT leaves only
// this function, so the calling test carries on after it.
void expectReplayTrack(const TRLocationReplayTrack& track,
                       const std::vector<ExpectedReplayEvent>& expected) {
    ASSERT_EQ(track.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i);
        const ExpectedReplayEvent& e = expected[i];
        const TRLocationReplayEvent& event = track[i];
        EXPECT_DOUBLE_EQ(event.offset, e.offset);
        // A NaN heading makes the entry a fix, so a heading entry must set its heading and a fix
        // entry must leave it alone.
        if (std::isnan(e.heading)) {
            ASSERT_TRUE(event.location.has_value());
            EXPECT_FALSE(event.heading.has_value());
            const TRLocationFix& fix = *event.location;
            EXPECT_NEAR(fix.coordinate.latitude, e.latitude, 1e-9);
            EXPECT_NEAR(fix.coordinate.longitude, e.longitude, 1e-9);
            if (std::isnan(e.altitude)) {
                EXPECT_EQ(fix.verticalAccuracy, -1);
            } else {
                EXPECT_NEAR(fix.altitude, e.altitude, 1e-9);
                // With an altitude present, the readers are expected to give the vertical accuracy
                // the same value as the horizontal one.
                EXPECT_DOUBLE_EQ(fix.verticalAccuracy, e.horizontalAccuracy);
            }
            EXPECT_DOUBLE_EQ(fix.horizontalAccuracy, e.horizontalAccuracy);
            if (std::isnan(e.speedLow)) {
                EXPECT_EQ(fix.speed, -1);
            } else {
                EXPECT_GE(fix.speed, e.speedLow);
                EXPECT_LE(fix.speed, e.speedHigh);
            }
            // A plain difference that does not wrap at 360: a course of 359.999 would fail against
            // an expected 0.
            EXPECT_NEAR(fix.course, e.course, 0.01);
            EXPECT_DOUBLE_EQ(fix.timestamp, e.timestamp);
        } else {
            ASSERT_TRUE(event.heading.has_value());
            EXPECT_FALSE(event.location.has_value());
            EXPECT_DOUBLE_EQ(event.heading->trueHeading, e.heading);
            EXPECT_EQ(event.heading->magneticHeading, -1);
            EXPECT_EQ(event.heading->headingAccuracy, 0);
            EXPECT_DOUBLE_EQ(event.heading->timestamp, e.timestamp);
        }
    }
}

// The error check does not stop the test, and the result may be empty, so callers assert the track
// before they dereference it.
std::optional<TRLocationReplayTrack> replayFixture(const std::string& name) {
    KSError error;
    auto track = TRLocationReplayTrackFromFileAtPath(
        testSourcePath("location/source/fixtures/" + name), &error);
    EXPECT_FALSE(error) << error.description();
    return track;
}

// All nine arguments are doubles, so the compiler cannot catch two in the wrong order. The heading
// stays NaN, which is what makes the entry a fix.
ExpectedReplayEvent replayFixAt(double latitude, double longitude, double altitude, double accuracy,
                                double speedLow, double speedHigh, double course, double timestamp,
                                double offset) {
    ExpectedReplayEvent e;
    e.latitude = latitude;
    e.longitude = longitude;
    e.altitude = altitude;
    e.horizontalAccuracy = accuracy;
    e.speedLow = speedLow;
    e.speedHigh = speedHigh;
    e.course = course;
    e.timestamp = timestamp;
    e.offset = offset;
    return e;
}

ExpectedReplayEvent replayHeadingAt(double heading, double timestamp, double offset) {
    ExpectedReplayEvent e;
    e.heading = heading;
    e.timestamp = timestamp;
    e.offset = offset;
    return e;
}

// Metres per second in one knot, about 0.514, so 10 knots in an RMC become about 5.14.
const double kKnot = 1852.0 / 3600.0;
// The logs write degrees and minutes run together: 4807.000 is 48 degrees 7 minutes, or about
// 48.1167 degrees.
const double kLat48_07 = 48 + 7.0 / 60;
const double kLon11_31 = 11 + 31.0 / 60;

// The NMEA fixture: an RMC and GGA epoch with a heading; one in the other
// hemispheres (GGA first, its dilution 2); an RMC without speed and course
// whose GGA has a wrong checksum; a lone GGA without dilution; a GGA
// without checksum; an RMC marked invalid with a heading of another talker;
// a line that is no sentence.
std::vector<ExpectedReplayEvent> replayNMEAFixtureEvents() {
    // 0.1 arc minute of latitude near 48 degrees is about 185.3 m.
    return {
        replayFixAt(kLat48_07, kLon11_31, 545.4, 4.5, 10 * kKnot, 10 * kKnot, 90, kReplayT0, 0),
        replayHeadingAt(91.5, kReplayT0, 0),
        replayFixAt(-kLat48_07, -kLon11_31, 546.0, 10, 20 * kKnot, 20 * kKnot, 180, kReplayT0 + 2,
                    2),
        replayFixAt(-(48 + 7.1 / 60), -kLon11_31, kReplayNone, 5, 184.5, 186, 180, kReplayT0 + 3,
                    3),
        replayHeadingAt(92, kReplayT0 + 3, 3),
        replayFixAt(-(48 + 7.2 / 60), -kLon11_31, 547, 5, 92.25, 93, 180, kReplayT0 + 5, 5),
        replayHeadingAt(93, kReplayT0 + 6, 6),
    };
}

} // namespace

TEST(LocationReplayReaders, NMEAFixture) {
    auto track = replayFixture("replay.nmea");
    ASSERT_TRUE(track);
    expectReplayTrack(*track, replayNMEAFixtureEvents());
}

// The first point has no fix before it, so speed and course are -1. Later speeds come from the
// step: 111.13 m in 10 s is about 11.11 m/s, and 78.85 m in 10 s about 7.885, each inside its
// range.
TEST(LocationReplayReaders, GPXFixture) {
    auto track = replayFixture("replay.gpx");
    ASSERT_TRUE(track);
    // 0.001 degree north at 45 degrees is 111.13 m, east 78.85 m; the last
    // point stands still (speed 0, no course). The point without a readable
    // latitude, the waypoint and the route point are not played.
    expectReplayTrack(
        *track,
        {
            replayFixAt(45, 7, 250.5, 10, kReplayNone, kReplayNone, -1, kReplayT0, 0),
            replayFixAt(45.001, 7, 251, 5, 11.10, 11.12, 0, kReplayT0 + 10, 10),
            replayFixAt(45.001, 7.001, kReplayNone, 5, 7.875, 7.895, 90, kReplayT0 + 20, 20),
            replayFixAt(45.001, 7.001, kReplayNone, 5, 0, 0, -1, kReplayT0 + 30, 30),
        });
}

// A GGA has a time of day but no date, so its day comes from the RMCs around it. A time that falls
// back, as from 235959 to 000001, counts as the next day. With no date at all the stamp is seconds
// since midnight: 120000.5 gives 43200.5, and one second past midnight 86401. The last log goes
// from 2079 back to 1999 and still gives both fixes in file order.
TEST(LocationReplayReaders, NMEADatesAndMidnight) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> timestamps;
    };
    // Twelve hours after the noon of kReplayT0, so the start of 16 June.
    const double midnight = kReplayT0 + 12 * 3600;
    const Case cases[] = {
        {"GGA before the first RMC takes its date",
         replayLog({replaySentence("GPGGA,120000,4807.000,N,01131.000,E,1,08,1.0,5,M,,M,,"),
                    replaySentence("GPGGA,120001,4807.000,N,01131.000,E,1,08,1.0,5,M,,M,,"),
                    replaySentence("GPRMC,120002,A,4807.000,N,01131.000,E,1.0,10,150624,,")}),
         {kReplayT0, kReplayT0 + 1, kReplayT0 + 2}},
        {"midnight without a new date moves to the next day",
         replayLog({replaySentence("GPRMC,235958,A,4807.000,N,01131.000,E,1.0,10,150624,,"),
                    replaySentence("GPGGA,235959,4807.000,N,01131.000,E,1,08,1.0,5,M,,M,,"),
                    replaySentence("GPGGA,000001,4807.000,N,01131.000,E,1,08,1.0,5,M,,M,,")}),
         {midnight - 2, midnight - 1, midnight + 1}},
        {"no date at all: times of day",
         replayLog({replaySentence("GNGGA,120000.5,4807.000,N,01131.000,E,2,08,1.0,5,M,,M,,"),
                    replaySentence("GNGGA,120001.5,4807.000,N,01131.000,E,2,08,1.0,5,M,,M,,")}),
         {43200.5, 43201.5}},
        {"midnight in a log without any date moves to the next day too",
         replayLog({replaySentence("GNGGA,235959,4807.000,N,01131.000,E,2,08,1.0,5,M,,M,,"),
                    replaySentence("GNGGA,000001,4807.000,N,01131.000,E,2,08,1.0,5,M,,M,,"),
                    replaySentence("GNGGA,000002,4807.000,N,01131.000,E,2,08,1.0,5,M,,M,,")}),
         {86399, 86401, 86402}},
        {"years before 80 are of this century, from 80 of the last",
         replayLog({replaySentence("GPRMC,000000,A,4807.000,N,01131.000,E,1.0,10,010179,,"),
                    replaySentence("GPRMC,000001,A,4807.000,N,01131.000,E,1.0,10,311299,,")}),
         {3439756800, 946598401}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRLocationReplayTrack track = TRNMEAReplayTrackFromText(c.text);
        ASSERT_EQ(track.size(), c.timestamps.size());
        for (size_t i = 0; i < track.size(); ++i) {
            ASSERT_TRUE(track[i].location.has_value());
            EXPECT_DOUBLE_EQ(track[i].location->timestamp, c.timestamps[i]);
        }
    }
}

TEST(LocationReplayReaders, NMEASentencesThatGiveNoFix) {
    const std::string good = "GPGGA,120000,4807.000,N,01131.000,E,1,08,1.0,5,M,,M,,";
    // Appends only empty fields and later gets a correct checksum, so what sets this line apart is
    // its length.
    std::string tooLong = good + std::string(TRNMEAReplayMaxSentenceLength, ',');
    std::string rightSum = replaySentence(good);
    // A sentence whose checksum has a letter, written in lower case.
    const std::string lettered =
        "GPGGA,120000,4807.000,N,01131.000,E,1,08,1.0,28,M,,M,,"; // checksum 7B
    std::string lowerSum = replaySentence(lettered);
    // Only the last two characters, the checksum digits, are lowered: 7B becomes 7b and the
    // sentence itself keeps its sum.
    for (size_t i = lowerSum.size() - 2; i < lowerSum.size(); ++i)
        lowerSum[i] = char(std::tolower(static_cast<unsigned char>(lowerSum[i])));
    struct Case {
        const char* name;
        std::string line;
        // Compared with the size of the whole track, so the 0 for the HDT row means that no
        // heading event came out either.
        size_t fixes;
    };
    // Lines made by replaySentence carry a right checksum, so their rows test the fields. The good
    // sentence sums to 44 in hex: *00 is therefore wrong, and cutting the last character leaves
    // *4. Latitude 4860.000 has 60 minutes, one too many, and 9001.000 is one minute past 90
    // degrees.
    const Case cases[] = {
        {"a good sentence", rightSum, 1},
        {"a lower-case checksum", lowerSum, 1},
        {"no checksum", "$" + good, 0},
        {"a wrong checksum", "$" + good + "*00", 0},
        {"a checksum of one digit", rightSum.substr(0, rightSum.size() - 1), 0},
        {"text after the checksum", rightSum + "x", 0},
        {"longer than a sentence may be", replaySentence(tooLong), 0},
        {"quality 0", replaySentence("GPGGA,120000,4807.000,N,01131.000,E,0,08,1.0,5,M,,M,,"), 0},
        {"sixty minutes", replaySentence("GPGGA,120000,4860.000,N,01131.000,E,1,08,1.0,5,M,,M,,"),
         0},
        {"beyond the pole", replaySentence("GPGGA,120000,9001.000,N,01131.000,E,1,08,1.0,5,M,,M,,"),
         0},
        {"no hemisphere", replaySentence("GPGGA,120000,4807.000,,01131.000,E,1,08,1.0,5,M,,M,,"),
         0},
        {"a number with a tail",
         replaySentence("GPGGA,120000,4807.0x0,N,01131.000,E,1,08,1.0,5,M,,M,,"), 0},
        {"an RMC of mode N",
         replaySentence("GPRMC,120000,A,4807.000,N,01131.000,E,1.0,10,150624,,,N"), 0},
        {"a proprietary sentence", replaySentence("PGRMZ,120000,f,3"), 0},
        {"a heading of 361", replaySentence("GPHDT,361.0,T"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRLocationReplayTrack track = TRNMEAReplayTrackFromText(c.line + "\n");
        EXPECT_EQ(track.size(), c.fixes);
    }
}

TEST(LocationReplayReaders, LogsWithoutTimesPlayOneFixASecondFromNow) {
    // The clock is read before and after the reader runs. Rounding down here and up below lets the
    // first stamp be a rounded second, and the test holds even if a second passes in between.
    double before = std::floor(platform::wallSeconds());
    std::string gpx = "<gpx><trk><trkseg><trkpt lat='1' lon='2'/><trkpt lat='1.001' lon='2'/>"
                      "<trkpt lat='1.002' lon='2'/></trkseg></trk></gpx>";
    KSError error;
    auto track = TRGPXReplayTrackFromBytes(
        std::make_shared<const platform::Bytes>(gpx.begin(), gpx.end()), &error);
    ASSERT_TRUE(track) << error.description();
    ASSERT_EQ(track->size(), 3u);
    double first = (*track)[0].location->timestamp;
    EXPECT_GE(first, before);
    EXPECT_LE(first, std::ceil(platform::wallSeconds()));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ((*track)[i].location->timestamp, first + double(i));
        EXPECT_DOUBLE_EQ((*track)[i].offset, double(i));
    }
    // 0.001 degree of latitude near the equator in one second.
    EXPECT_NEAR((*track)[1].location->speed, 110.57, 0.01);
}

TEST(LocationReplayReaders, FilesThatCannotBePlayed) {
    std::string home = testHome();
    std::string oversize = home + "/oversize.nmea";
    // Writes one byte and stretches the file to one byte over the limit, without building that
    // much content in memory.
    std::filesystem::resize_file(writeFileMakingFolders(oversize, "$"),
                                 TRLocationReplayMaxFileSize + 1);
    struct Case {
        const char* name;
        std::string path;
        std::string domain;
        int64_t code;
    };
    // The domain tells where loading failed. Files that are missing, too large or without anything
    // to play give a replay error, while XML trouble keeps the parser's domain: an unclosed
    // document is a Parse error, and <kml/>, well formed but not GPX, a Content error.
    const Case cases[] = {
        {"missing", home + "/missing.gpx", TRLocationReplayErrorDomain, TRLocationReplayErrorFile},
        {"too large", oversize, TRLocationReplayErrorDomain, TRLocationReplayErrorFile},
        {"no sentence",
         writeFileMakingFolders(home + "/text.nmea", "hello\n$GPGGA,,,,,,0,,,,,,,,*7A\n"),
         TRLocationReplayErrorDomain, TRLocationReplayErrorNoData},
        {"GPX without track points",
         writeFileMakingFolders(home + "/empty.gpx", "<gpx><wpt lat='1' lon='2'/></gpx>"),
         TRLocationReplayErrorDomain, TRLocationReplayErrorNoData},
        {"broken XML", writeFileMakingFolders(home + "/broken.gpx", "<gpx><trk><trkseg>"),
         KSErrorDomainXMLParser, KSXMLParserErrorParse},
        {"another XML", writeFileMakingFolders(home + "/other.gpx", "<kml/>"),
         KSErrorDomainXMLParser, KSXMLParserErrorContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(TRLocationReplayTrackFromFileAtPath(c.path, &error));
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        // A source is not made from a file that cannot be read, and a null error pointer is
        // allowed.
        EXPECT_EQ(TRReplayLocationSource::initWithFileAtPathSpeed(c.path, 1, nullptr), nullptr);
    }
}

namespace {

// Joins the fixes of all callbacks into one list, so the counts below are of fixes, not of calls.
class ReplayRecorder : public TRLocationSourceDelegate {
public:
    void locationSourceDidUpdateLocations(TRLocationSource&,
                                          const std::vector<TRLocationFix>& fixes) override {
        // The parameter hides the member of the same name, hence this->.
        this->fixes.insert(this->fixes.end(), fixes.begin(), fixes.end());
    }
    void locationSourceDidUpdateHeading(TRLocationSource&,
                                        const TRLocationHeading& heading) override {
        headings.push_back(heading);
    }
    std::vector<TRLocationFix> fixes;
    std::vector<TRLocationHeading> headings;
};

// The monotonic clock and the main-loop timers of a replay, both in the
// test's hands: timers are kept until the test fires them.
struct ReplayClockFixture {
    double now = 100;
    // The wait asked for, in seconds, and the task to run after it. The wait never passes by
    // itself; the tests only compare it.
    std::deque<std::pair<double, platform::Task>> timers;

    ReplayClockFixture() {
        // The clock and the timers capture this, so the fixture must outlive the source that uses
        // them. The destructor takes the clock out again, or later tests would read a dead object.
        platform::setMonotonicClockForTesting([this] { return now; });
    }
    ~ReplayClockFixture() { platform::setMonotonicClockForTesting({}); }

    TRReplayLocationSource::Timer timer() {
        return [this](double seconds, platform::Task task) {
            timers.emplace_back(seconds, std::move(task));
        };
    }
    // Fires the oldest timer at the given clock and delivers what it reported.
    void fireAt(double time) {
        ASSERT_FALSE(timers.empty());
        // The clock is set first because the task reads it. The timer is taken off the list before
        // it runs, since the task may add the next one; afterwards the list holds just what is
        // still waiting. The drain then hands the queued reports to the delegate.
        now = time;
        platform::Task task = std::move(timers.front().second);
        timers.pop_front();
        task();
        platform::RunLoop::drainMain();
    }
};

} // namespace

TEST(LocationReplaySource, PlaysAtTheChosenSpeedOnTheMonotonicClock) {
    auto track = replayFixture("replay.nmea"); // offsets 0 0 2 3 3 5 6
    ASSERT_TRUE(track);
    ReplayClockFixture clock;
    auto source = TRReplayLocationSource::create(*track, 2);
    auto recorder = std::make_shared<ReplayRecorder>();
    bool finished = false;
    source->setDelegate(recorder);
    source->setTimer(clock.timer());
    source->setFinishedHandler([&] { finished = true; });

    source->startUpdatingLocation();
    source->startUpdatingHeading();
    // Switching headings on while playback already waits sets no second timer.
    ASSERT_EQ(clock.timers.size(), 1u);
    EXPECT_DOUBLE_EQ(clock.timers.front().first, 0);
    clock.fireAt(100);
    EXPECT_EQ(recorder->fixes.size(), 1u);
    EXPECT_EQ(recorder->headings.size(), 1u);
    // The next event is 2 s on in the log: 1 s at speed 2.
    ASSERT_EQ(clock.timers.size(), 1u);
    EXPECT_DOUBLE_EQ(clock.timers.front().first, 1);

    // A timer that fires early delivers nothing and waits for the rest.
    clock.fireAt(100.9);
    EXPECT_EQ(recorder->fixes.size(), 1u);
    ASSERT_EQ(clock.timers.size(), 1u);
    // The event is due at 101 and the clock shows 100.9. The subtraction is not exact in binary,
    // hence the tolerance.
    EXPECT_NEAR(clock.timers.front().first, 0.1, 1e-9);

    // One that fires late delivers everything due by then.
    clock.fireAt(101.5);
    // 1.5 s at speed 2 is 3 s of log, so the events at 2, 3 and 3 are due: two fixes and a
    // heading. Played events are now five.
    EXPECT_EQ(recorder->fixes.size(), 3u);
    EXPECT_EQ(recorder->headings.size(), 2u);
    EXPECT_EQ(source->playedEventCount(), 5u);
    ASSERT_EQ(clock.timers.size(), 1u);
    // The next event is at 5 in the log, due at 102.5, which is 1 s after 101.5.
    EXPECT_DOUBLE_EQ(clock.timers.front().first, 1);

    // Both kinds of updates off: paused; its timer has no effect.
    source->stopUpdatingLocation();
    source->stopUpdatingHeading();
    // Fires the timer set before the pause. It plays nothing and sets no new one, although the
    // clock is far past the remaining events.
    clock.fireAt(150);
    EXPECT_EQ(source->playedEventCount(), 5u);
    EXPECT_TRUE(clock.timers.empty());

    // Going on starts where it stopped, at once, with location only: the
    // last heading is played but not delivered.
    clock.now = 200;
    source->startUpdatingLocation();
    ASSERT_EQ(clock.timers.size(), 1u);
    EXPECT_DOUBLE_EQ(clock.timers.front().first, 0);
    clock.fireAt(200);
    EXPECT_EQ(recorder->fixes.size(), 4u);
    // The time spent paused is not caught up. Playback resumed at clock 200 with the event at 5,
    // so only that one was due, and the event at 6 follows 1 s of log, or 0.5 s, later.
    EXPECT_DOUBLE_EQ(clock.timers.front().first, 0.5);
    EXPECT_FALSE(finished);
    // The last event is a heading and heading updates are off, yet it counts as played, so the
    // track ends and the finished handler runs.
    clock.fireAt(200.5);
    EXPECT_TRUE(source->isFinished());
    EXPECT_TRUE(finished);
    EXPECT_TRUE(clock.timers.empty());
    EXPECT_EQ(recorder->headings.size(), 2u);

    // The fixes are the log's, time stamps included, whatever the speed.
    std::vector<ExpectedReplayEvent> expected;
    for (const ExpectedReplayEvent& e : replayNMEAFixtureEvents())
        if (std::isnan(e.heading))
            expected.push_back(e);
    // Places of the four fixes in the track; events 1, 4 and 6 are headings. The speed is compared
    // with the track's own value, because the expected list has only a range for some.
    const size_t fixEvents[] = {0, 2, 3, 5};
    ASSERT_EQ(recorder->fixes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(recorder->fixes[i].coordinate.latitude, expected[i].latitude, 1e-9);
        EXPECT_DOUBLE_EQ(recorder->fixes[i].timestamp, expected[i].timestamp);
        EXPECT_DOUBLE_EQ(recorder->fixes[i].speed, (*track)[fixEvents[i]].location->speed);
    }
    EXPECT_DOUBLE_EQ(recorder->headings[0].trueHeading, 91.5);
    EXPECT_DOUBLE_EQ(recorder->headings[1].trueHeading, 92);
}

// The gaps of the log are divided by the speed, so 0, a negative number or NaN would give no
// usable wait, and infinity no wait at all. These fall back to 1; 0.5 and 50 are kept as given.
TEST(LocationReplaySource, SpeedsThatAreNoPositiveNumberPlayAtTheLogsPace) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double given;
        double used;
    };
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{kReplayNone, 1}, Case{infinity, 1},
                          Case{0.5, 0.5}, Case{50, 50}}) {
        SCOPED_TRACE(c.given);
        EXPECT_DOUBLE_EQ(TRReplayLocationSource::create({}, c.given)->speed(), c.used);
    }
}

// Sets neither a timer nor a test clock, so this covers the path from the file through the main
// loop's own timers to the delegate.
TEST(LocationReplaySource, PlaysAFileOnTheMainLoopsTimers) {
    KSError error;
    auto source = TRReplayLocationSource::initWithFileAtPathSpeed(
        testSourcePath("location/source/fixtures/replay.gpx"), 1000, &error);
    ASSERT_TRUE(source) << error.description();
    auto recorder = std::make_shared<ReplayRecorder>();
    bool finished = false;
    source->setDelegate(recorder);
    source->setFinishedHandler([&] { finished = true; });
    source->startUpdatingLocation();
    // 30 s of log at speed 1000: 30 ms.
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return finished; }, 20));
    // The finished flag may be set while reports are still queued, so the queue is emptied before
    // the fixes are counted.
    platform::RunLoop::drainMain();
    ASSERT_EQ(recorder->fixes.size(), 4u);
    // Played 10 ms apart, the fixes still carry stamps 10 s apart: the speed changes the waits,
    // not the data.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(recorder->fixes[i].timestamp, kReplayT0 + 10.0 * double(i));
}
