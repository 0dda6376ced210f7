#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "location/source/TRGPSDLocationSource.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

constexpr double kGPSDT0 = 1718452800; // 2024-06-15 12:00:00 UTC
constexpr int kGPSDEpochs = 5;

std::string gpsdSentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail + "\r\n";
}

// Epoch i of the log: latitude 48 deg 7.i00', speed 10 + 2i knots, course
// 10 + 30i degrees, altitude 545 + i m, heading 30.5 + i.
double gpsdLatitude(int i) {
    return 48 + (7.0 + 0.1 * i) / 60;
}
double gpsdSpeed(int i) {
    return (10 + 2 * i) * 1852.0 / 3600.0;
}
double gpsdCourse(int i) {
    return 10 + 30 * i;
}
double gpsdHeading(int i) {
    return 30.5 + i;
}

std::string gpsdLog(bool withHeadings) {
    std::string log;
    for (int i = 0; i < kGPSDEpochs; ++i) {
        char body[160];
        std::snprintf(body, sizeof body,
                      "GPRMC,1200%02d.00,A,4807.%d00,N,01131.000,E,%d.0,%d.0,150624,,,A", i, i,
                      10 + 2 * i, int(gpsdCourse(i)));
        log += gpsdSentence(body);
        std::snprintf(body, sizeof body,
                      "GPGGA,1200%02d.00,4807.%d00,N,01131.000,E,1,08,0.9,%d.0,M,46.9,M,,", i, i,
                      545 + i);
        log += gpsdSentence(body);
        if (withHeadings) {
            std::snprintf(body, sizeof body, "GPHDT,%.1f,T", gpsdHeading(i));
            log += gpsdSentence(body);
        }
    }
    return log;
}

int gpsdFreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The group's leader runs (a zombie does not count: the machine's first
// process may never reap it).
bool gpsdGroupAlive(pid_t group) {
    std::string stat = readFile("/proc/" + std::to_string(group) + "/stat");
    size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// gpsfake playing a log over and over to a gpsd of its own on 127.0.0.1, in
// a process group of its own so that it and its daemon end together.
class GPSFake {
public:
    ~GPSFake() { stop(); }

    // False when the tools are missing or the command did not start.
    bool start(const std::string& log) {
        std::string folder = testHome() + "/gpsfake";
        std::string logPath = writeFileMakingFolders(folder + "/feed.nmea", log);
        m_outputPath = folder + "/gpsfake.out";
        m_port = gpsdFreePort();
        auto result = runCommand("cd " + shellQuoted(folder) +
                                 " && export PATH=/usr/sbin:/sbin:$PATH; "
                                 "setsid gpsfake -q -c 0.05 -P " +
                                 std::to_string(m_port) + " " + shellQuoted(logPath) + " > " +
                                 shellQuoted(m_outputPath) + " 2>&1 < /dev/null & echo $!");
        m_group = pid_t(std::atol(result.output.c_str()));
        return result.status == 0 && m_group > 0;
    }

    bool isRunning() const { return m_group > 0 && gpsdGroupAlive(m_group); }
    std::string output() const { return readFile(m_outputPath); }
    std::string port() const { return std::to_string(m_port); }

    // SIGINT lets gpsfake end its daemon and remove its files; whatever is
    // left of the group after a few seconds is killed.
    void stop() {
        if (m_group <= 0)
            return;
        kill(-m_group, SIGINT);
        double deadline = platform::monotonicSeconds() + 5;
        while (gpsdGroupAlive(m_group) && platform::monotonicSeconds() < deadline)
            platform::RunLoop::runMainUntil([] { return false; }, 0.02);
        // Its daemon too, should gpsfake have left it behind.
        kill(-m_group, SIGKILL);
        m_group = 0;
    }

private:
    pid_t m_group = 0;
    int m_port = 0;
    std::string m_outputPath;
};

class GPSDRecorder : public TRLocationSourceDelegate {
public:
    void locationSourceDidUpdateLocations(TRLocationSource&,
                                          const std::vector<TRLocationFix>& fixes) override {
        this->fixes.insert(this->fixes.end(), fixes.begin(), fixes.end());
    }
    void locationSourceDidUpdateHeading(TRLocationSource&,
                                        const TRLocationHeading& heading) override {
        headings.push_back(heading);
    }
    void locationSourceDidFailWithError(TRLocationSource&, const KSError& error) override {
        errors.push_back(error.code());
    }

    // The epoch of the fix's latitude, or -1.
    static int epochOf(const TRLocationFix& fix) {
        for (int i = 0; i < kGPSDEpochs; ++i)
            if (std::fabs(fix.coordinate.latitude - gpsdLatitude(i)) < 1e-8)
                return i;
        return -1;
    }
    // Every epoch with its speed and course (the daemon's first report of a
    // GGA before any RMC has neither).
    bool sawEveryEpoch() const {
        std::set<int> seen;
        for (const TRLocationFix& fix : fixes)
            if (fix.speed != -1 && fix.course != -1)
                seen.insert(epochOf(fix));
        return seen.size() >= kGPSDEpochs && !seen.contains(-1);
    }
    bool sawEveryHeading() const {
        std::set<double> seen;
        for (const TRLocationHeading& heading : headings)
            seen.insert(heading.trueHeading);
        return seen.size() >= kGPSDEpochs;
    }

    std::vector<TRLocationFix> fixes;
    std::vector<TRLocationHeading> headings;
    std::vector<int64_t> errors;
};

// Runs the log through gpsfake into a gpsd source until every epoch (and,
// with headings, every heading) has arrived; skips when gpsd cannot run.
std::shared_ptr<GPSDRecorder> gpsdRecord(bool withHeadings) {
    auto recorder = std::make_shared<GPSDRecorder>();
    if (runCommand("PATH=/usr/sbin:/sbin:$PATH command -v gpsfake && "
                   "PATH=/usr/sbin:/sbin:$PATH command -v gpsd")
            .status != 0) {
        ADD_FAILURE() << "gpsfake and gpsd are not installed (packages gpsd, gpsd-clients)";
        return nullptr;
    }
    GPSFake fake;
    if (!fake.start(gpsdLog(withHeadings))) {
        ADD_FAILURE() << "gpsfake did not start: " << fake.output();
        return nullptr;
    }
    auto source = TRGPSDLocationSource::create("127.0.0.1", fake.port(), 0.05);
    source->setDelegate(recorder);
    source->startUpdatingLocation();
    source->startUpdatingHeading();
    bool gone = false;
    bool done = platform::RunLoop::runMainUntil(
        [&] {
            gone = !fake.isRunning();
            return gone ||
                   (recorder->sawEveryEpoch() && (!withHeadings || recorder->sawEveryHeading()));
        },
        60);
    source->stopUpdatingLocation();
    source->stopUpdatingHeading();
    platform::RunLoop::drainMain();
    std::string output = fake.output();
    fake.stop();
    if (gone && recorder->fixes.empty()) {
        std::printf("gpsd cannot run here; gpsfake said:\n%s\n", output.c_str());
        return nullptr;
    }
    EXPECT_TRUE(done) << "not every fix arrived; gpsfake said:\n" << output;
    return recorder;
}

// Every fix lies on an epoch of the log. What the daemon knows it passes on:
// the log's speed, course and time, or -1 (time: not a number) where its
// report has none, as its first report from a GGA before any RMC.
// Every epoch arrives complete at least once.
void expectGPSDFixesOfTheLog(const GPSDRecorder& recorder) {
    ASSERT_FALSE(recorder.fixes.empty());
    bool sawAccuracy = false;
    std::set<int> complete, withAltitude;
    for (const TRLocationFix& fix : recorder.fixes) {
        int i = GPSDRecorder::epochOf(fix);
        SCOPED_TRACE(testing::Message() << "fix at " << fix.coordinate.latitude << " epoch " << i);
        ASSERT_GE(i, 0);
        EXPECT_NEAR(fix.coordinate.longitude, 11 + 31.0 / 60, 1e-8);
        if (fix.speed != -1)
            EXPECT_NEAR(fix.speed, gpsdSpeed(i), 1e-3);
        if (fix.course != -1)
            EXPECT_NEAR(fix.course, gpsdCourse(i), 1e-4);
        bool logTime = std::fabs(fix.timestamp - (kGPSDT0 + i)) < 1e-3;
        EXPECT_TRUE(logTime || std::isnan(fix.timestamp)) << fix.timestamp;
        if (fix.speed != -1 && fix.course != -1 && logTime)
            complete.insert(i);
        EXPECT_TRUE(fix.horizontalAccuracy == -1 || fix.horizontalAccuracy > 0);
        sawAccuracy = sawAccuracy || fix.horizontalAccuracy > 0;
        if (std::fabs(fix.altitude - (545 + i)) < 1e-6)
            withAltitude.insert(i);
    }
    EXPECT_EQ(complete.size(), size_t(kGPSDEpochs));
    EXPECT_TRUE(sawAccuracy) << "the daemon's error estimate becomes the accuracy";
    EXPECT_EQ(withAltitude.size(), size_t(kGPSDEpochs)) << "GGA's altitude above sea level";
}

} // namespace

TEST(GPSDLocationSource, FixesAndHeadingsOfALogWithHeadings) {
    auto recorder = gpsdRecord(true);
    if (!recorder)
        GTEST_SKIP() << "gpsd cannot start in this machine (see the output above)";
    expectGPSDFixesOfTheLog(*recorder);
    std::set<double> expected, seen;
    for (int i = 0; i < kGPSDEpochs; ++i)
        expected.insert(gpsdHeading(i));
    for (const TRLocationHeading& heading : recorder->headings) {
        seen.insert(heading.trueHeading);
        EXPECT_EQ(heading.magneticHeading, -1);
        EXPECT_EQ(heading.headingAccuracy, 0);
    }
    EXPECT_EQ(seen, expected);
}

TEST(GPSDLocationSource, NoHeadingsWithoutHDT) {
    auto recorder = gpsdRecord(false);
    if (!recorder)
        GTEST_SKIP() << "gpsd cannot start in this machine (see the output above)";
    expectGPSDFixesOfTheLog(*recorder);
    EXPECT_TRUE(recorder->headings.empty());
}

TEST(GPSDLocationSource, AnUnreachableDaemonIsANetworkErrorAndIsTriedAgain) {
    auto recorder = std::make_shared<GPSDRecorder>();
    auto source = TRGPSDLocationSource::create("127.0.0.1", std::to_string(gpsdFreePort()), 0.01);
    source->setDelegate(recorder);
    source->startUpdatingLocation();
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return recorder->errors.size() >= 2; }, 20));
    source->stopUpdatingLocation();
    platform::RunLoop::drainMain();
    for (int64_t code : recorder->errors)
        EXPECT_EQ(code, TRLocationErrorNetwork);
    EXPECT_TRUE(recorder->fixes.empty());
}

namespace {

// A stand-in daemon on 127.0.0.1 for one client: it greets, waits for the
// client's watch request, then sends the given report lines and keeps the
// connection open until it is destroyed.
class GPSDReportServer {
public:
    explicit GPSDReportServer(std::vector<std::string> reports) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bool listening =
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_listener, 1) == 0 &&
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        EXPECT_TRUE(listening);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, reports = std::move(reports)] { serve(reports); });
    }
    ~GPSDReportServer() {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        if (m_client >= 0)
            shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        if (m_client >= 0)
            close(m_client);
    }
    std::string port() const { return std::to_string(m_port); }

private:
    void serve(const std::vector<std::string>& reports) {
        int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        m_client = client;
        sendLine(R"({"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,)"
                 R"("proto_minor":14})");
        // The watch request ends with a line end.
        std::string request;
        char c = 0;
        while (request.find('\n') == std::string::npos && recv(client, &c, 1, 0) == 1)
            request += c;
        EXPECT_NE(request.find("?WATCH="), std::string::npos) << request;
        for (const std::string& report : reports)
            sendLine(report);
        // Holds the connection until the destructor shuts it.
        while (recv(client, &c, 1, 0) == 1) {
        }
    }
    void sendLine(const std::string& line) {
        std::string text = line + "\r\n";
        EXPECT_EQ(send(m_client, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }

    int m_listener = -1;
    std::atomic<int> m_client{-1};
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(GPSDLocationSource, ReportsBecomeFixesAndHeadings) {
    GPSDReportServer server({
        R"({"class":"TPV","device":"d","mode":1,"lat":10.0,"lon":20.0})",
        R"({"class":"TPV","device":"d","mode":2,"time":"2024-06-15T12:00:00.000Z","lat":1.5,)"
        R"("lon":2.5,"altMSL":100.0,"epv":7.0,"speed":3.0,"track":45.0})",
        R"({"class":"TPV","device":"d","mode":3,"time":"2024-06-15T12:00:01.500Z","lat":1.6,)"
        R"("lon":2.6,"altMSL":101.5,"epx":4.0,"epy":6.0,"epv":9.0})",
        R"({"class":"TPV","device":"d","mode":3,"lat":1.7,"lon":2.7,"eph":3.5})",
        R"({"class":"SKY","device":"d","hdop":1.0})",
        R"({"class":"ATT","device":"d","heading":359.5})",
        R"({"class":"ATT","device":"d","pitch":3.0})",
        R"({"class":"TPV","device":"d","mode":0})",
        R"({"class":"TPV","device":"d","mode":2,"lat":9.0,"lon":9.0})",
    });
    auto recorder = std::make_shared<GPSDRecorder>();
    auto source = TRGPSDLocationSource::create("127.0.0.1", server.port(), 0.05);
    source->setDelegate(recorder);
    source->startUpdatingLocation();
    source->startUpdatingHeading();
    EXPECT_TRUE(platform::RunLoop::runMainUntil(
        [&] {
            return !recorder->fixes.empty() && recorder->fixes.back().coordinate.latitude == 9.0;
        },
        30));
    source->stopUpdatingLocation();
    source->stopUpdatingHeading();
    platform::RunLoop::drainMain();

    struct Expected {
        double latitude, horizontal, altitude, vertical, speed, course, timestamp;
    };
    // A report without a time gives a fix of unknown time, never this
    // machine's clock.
    const double unknown = NAN;
    const Expected expected[] = {
        // Mode 2: no altitude, whatever the report says; no error estimate.
        {1.5, -1, 0, -1, 3, 45, kGPSDT0},
        // The larger of the two axis errors when no circular one is given.
        {1.6, 6, 101.5, 9, -1, -1, kGPSDT0 + 1.5},
        {1.7, 3.5, 0, -1, -1, -1, unknown},
        {9.0, -1, 0, -1, -1, -1, unknown},
    };
    ASSERT_EQ(recorder->fixes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(testing::Message() << "fix " << i);
        const TRLocationFix& fix = recorder->fixes[i];
        const Expected& e = expected[i];
        EXPECT_DOUBLE_EQ(fix.coordinate.latitude, e.latitude);
        EXPECT_DOUBLE_EQ(fix.horizontalAccuracy, e.horizontal);
        EXPECT_DOUBLE_EQ(fix.altitude, e.altitude);
        EXPECT_DOUBLE_EQ(fix.verticalAccuracy, e.vertical);
        EXPECT_DOUBLE_EQ(fix.speed, e.speed);
        EXPECT_DOUBLE_EQ(fix.course, e.course);
        if (std::isnan(e.timestamp))
            EXPECT_TRUE(std::isnan(fix.timestamp)) << fix.timestamp;
        else
            EXPECT_NEAR(fix.timestamp, e.timestamp, 1e-6);
    }
    ASSERT_EQ(recorder->headings.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder->headings[0].trueHeading, 359.5);
    EXPECT_EQ(recorder->headings[0].headingAccuracy, 0);
    EXPECT_EQ(recorder->headings[0].magneticHeading, -1);
    EXPECT_TRUE(recorder->errors.empty());
}
