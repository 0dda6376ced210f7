#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/record/RecordingChild.h"
#include "platform/Format.h"
#include "support/TestHome.h"

using record_test::RecordingChild;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

std::string recordGpsdSentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Fixes a second apart from `start` (whole seconds since 1970), walking
// north from 47°N 11°E by 0.007' (13 m); the positions as the recorder
// prints them. With `firstWithoutDate` the log opens with a GGA alone, whose
// report from the daemon has no time (no date is known yet); that fix is
// not among the points.
std::string recordGpsdLog(time_t start, int count, std::vector<std::string>* points,
                          bool firstWithoutDate = false) {
    std::string log;
    for (int i = 0; i < count; ++i) {
        time_t t = start + i;
        struct tm parts {};
        gmtime_r(&t, &parts);
        std::string when = KSFormat("%02d%02d%02d.00", parts.tm_hour, parts.tm_min, parts.tm_sec);
        std::string date =
            KSFormat("%02d%02d%02d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year % 100);
        double minutes = 0.007 * i;
        std::string latitude = KSFormat("47%07.4f", minutes);
        bool withoutDate = firstWithoutDate && i == 0;
        if (!withoutDate)
            log += recordGpsdSentence(
                KSFormat("GPRMC,%@,A,%@,N,01100.0000,E,25.0,0.0,%@,,,A", when, latitude, date));
        log += recordGpsdSentence(
            KSFormat("GPGGA,%@,%@,N,01100.0000,E,1,08,0.9,500.0,M,46.9,M,,", when, latitude));
        if (!withoutDate)
            points->push_back(KSFormat("%.7f 11.0000000 %.3f", 47 + minutes / 60, double(t)));
    }
    return log;
}

int recordGpsdFreePort() {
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

// Ends the process group of gpsfake and its daemon when the test ends,
// however it ends.
struct RecordGpsdGroup {
    // gpsfake feeding the log from the folder, its daemon on the port.
    static RecordGpsdGroup start(const std::string& folder, const std::string& logPath, int port,
                                 const std::string& flags) {
        auto started =
            runCommand("cd " + shellQuoted(folder) +
                       " && export PATH=/usr/sbin:/sbin:$PATH; setsid gpsfake -q " + flags +
                       " -P " + std::to_string(port) + " " + shellQuoted(logPath) +
                       " > gpsfake.out 2>&1 < /dev/null & echo $!");
        return RecordGpsdGroup{pid_t(std::atol(started.output.c_str()))};
    }
    RecordGpsdGroup(pid_t g) : group(g) {}
    RecordGpsdGroup(RecordGpsdGroup&& other) : group(other.group) { other.group = 0; }

    pid_t group = 0;
    ~RecordGpsdGroup() {
        if (group <= 0)
            return;
        kill(-group, SIGINT);
        for (int i = 0; i < 50 && kill(-group, 0) == 0; ++i)
            usleep(100000);
        kill(-group, SIGKILL);
    }
};

// The points of the "Stored point N: ..." lines, in the order told.
std::vector<std::string> recordGpsdStoredPoints(const std::vector<std::string>& lines) {
    std::vector<std::string> stored;
    for (const auto& line : lines)
        if (line.starts_with("Stored point "))
            stored.push_back(line.substr(line.find(": ") + 2));
    return stored;
}

} // namespace

// A gpsd fed by gpsfake: the command records its fixes and saves them on
// SIGINT.
TEST(RecordCommandGPSD, RecordsTheDaemonsFixesUntilSIGINT) {
    if (runCommand("PATH=/usr/sbin:/sbin:$PATH command -v gpsfake gpsd").status != 0)
        GTEST_SKIP() << "gpsfake and gpsd are not installed";
    std::vector<std::string> expected;
    std::string folder = testHome() + "/gpsfake";
    std::string logPath = writeFileMakingFolders(folder + "/walk.nmea",
                                                 recordGpsdLog(time(nullptr) + 5, 30, &expected));
    int port = recordGpsdFreePort();
    auto started =
        runCommand("cd " + shellQuoted(folder) +
                   " && export PATH=/usr/sbin:/sbin:$PATH; setsid gpsfake -q -c 0.1 -P " +
                   std::to_string(port) + " " + shellQuoted(logPath) +
                   " > gpsfake.out 2>&1 < /dev/null & echo $!");
    RecordGpsdGroup gpsfake{pid_t(std::atol(started.output.c_str()))};
    ASSERT_GT(gpsfake.group, 0);

    std::string stderrPath = testHome() + "/child-stderr.txt";
    {
        RecordingChild child(testHome() + "/child", {"--gpsd", KSFormat("127.0.0.1:%d", port)},
                             stderrPath);
        ASSERT_TRUE(child.started());
        EXPECT_TRUE(child.readUntil("Stored point 3:", 60))
            << readFile(stderrPath) << readFile(folder + "/gpsfake.out");
        child.sendSignal(SIGINT);
        EXPECT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
        std::vector<std::string> stored = recordGpsdStoredPoints(child.lines());
        bool saved = false;
        for (const auto& line : child.lines())
            saved |= line.starts_with("Saved track of ");
        // The daemon may join the feed anywhere in the log.
        size_t first = 0;
        size_t at = 0;
        for (; at < stored.size() && at < 2; ++at) {
            for (first = 0; first < expected.size() && expected[first] != stored[at]; ++first) {
            }
            if (first < expected.size())
                break;
        }
        ASSERT_LT(first, expected.size()) << testing::PrintToString(stored);
        ASSERT_GE(stored.size() - at, 2u) << testing::PrintToString(stored);
        for (size_t i = 1; at + i < stored.size() && first + i < expected.size(); ++i)
            EXPECT_EQ(stored[at + i], expected[first + i]) << testing::PrintToString(stored);
        EXPECT_TRUE(saved);
    }
}

// The receiver's clock a year behind this machine's, as when a log is
// replayed, and the daemon's first report without a time: that fix is no
// point and no time later fixes are compared with, so every fix after it is
// stored, in order, and saved.
TEST(RecordCommandGPSD, AYearOldLogWhoseFirstReportHasNoTimeIsRecordedWhole) {
    if (runCommand("PATH=/usr/sbin:/sbin:$PATH command -v gpsfake gpsd").status != 0)
        GTEST_SKIP() << "gpsfake and gpsd are not installed (packages gpsd, gpsd-clients)";
    const int kFixes = 16;
    std::vector<std::string> expected;
    // Sentences without a position first: the daemon opens the device once
    // the recorder watches and drops what came before, so these give the
    // recorder time to connect before the first fix.
    std::string log;
    for (int i = 0; i < 60; ++i)
        log += recordGpsdSentence(KSFormat("GPTXT,01,01,02,warming up %d", i));
    log += recordGpsdLog(time(nullptr) - 365 * 86400, kFixes, &expected, true);
    ASSERT_EQ(expected.size(), size_t(kFixes - 1));
    std::string folder = testHome() + "/gpsfake";
    std::string logPath = writeFileMakingFolders(folder + "/year-old.nmea", log);
    int port = recordGpsdFreePort();
    std::string stderrPath = testHome() + "/child-stderr.txt";
    // The recorder first: it connects as soon as the daemon listens.
    RecordingChild child(testHome() + "/child", {"--gpsd", KSFormat("127.0.0.1:%d", port)},
                         stderrPath);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntil("Recording;", 60)) << readFile(stderrPath);
    auto gpsfake = RecordGpsdGroup::start(folder, logPath, port, "-1 -c 0.05");
    ASSERT_GT(gpsfake.group, 0);

    bool last = bool(child.readUntil(KSFormat("Stored point %d:", kFixes - 1), 60));
    std::string fed = readFile(folder + "/gpsfake.out");
    if (!last && fed.find("Traceback") != std::string::npos)
        GTEST_SKIP() << "gpsfake cannot run here:\n" << fed;
    EXPECT_TRUE(last) << readFile(stderrPath) << fed;
    child.sendSignal(SIGINT);
    EXPECT_EQ(child.waitForExit(60), 0) << readFile(stderrPath);
    std::vector<std::string> stored = recordGpsdStoredPoints(child.lines());
    bool saved = false;
    for (const auto& line : child.lines()) {
        // With or without the end point repeated at the time of the save.
        for (int n : {kFixes - 1, kFixes})
            saved |= line.starts_with(KSFormat("Saved track of %d points as item", n));
    }
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(saved) << testing::PrintToString(child.lines());
}
