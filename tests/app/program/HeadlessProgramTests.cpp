// The program as a user meets it: started as a child process on a home
// folder of its own, asked through real sockets on 127.0.0.1, stopped by a
// signal, its store read back by the sqlite3 tool.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/program/HeadlessProgram.h"
#include "support/HeldPorts.h"
#include "support/StopSignalMask.h"
#include "support/TestHome.h"

namespace {

using namespace tervio::test;
namespace fs = std::filesystem;

// Start-up and stop of the sanitized program take a few seconds; these
// bounds only keep a broken run from hanging the suite.
constexpr double kStartSeconds = 120;
constexpr double kStopSeconds = 30;

const std::vector<std::string> kAnyFreePorts = {"--port", "0", "--file-port", "0"};

std::string sqliteOf(const std::string& path, const std::string& sql) {
    CommandResult result = runCommand("sqlite3 " + shellQuoted(path) + " " + shellQuoted(sql));
    EXPECT_EQ(0, result.status) << result.output;
    return result.output;
}

// What a sound store answers: integrity, the fixed categories below the
// system root, the current data model.
void expectSoundStore(const std::string& home) {
    std::string path = headlessDatabasePath(home);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ("ok\n", sqliteOf(path, "PRAGMA integrity_check;"));
    EXPECT_EQ("1\n3\n4\n9\n", sqliteOf(path, "SELECT id FROM t_item WHERE parent_id = 20 AND "
                                             "type = 1 ORDER BY id;"));
    EXPECT_EQ("2.8.14\n", sqliteOf(path, "SELECT max(version) FROM t_version;"));
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

// Runs the program until it prints its URLs, then stops it with the signal;
// answers its exit status.
int runAndStop(const std::string& home, int signal) {
    HeadlessProgram program(home, kAnyFreePorts);
    EXPECT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
    program.sendSignal(signal);
    std::optional<int> status = program.waitForExit(kStopSeconds);
    EXPECT_TRUE(status.has_value()) << "still running " << kStopSeconds << " s after the signal";
    return status.value_or(-2);
}

// A listening socket on 127.0.0.1 that keeps its port taken.
class TakenPort {
public:
    TakenPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~TakenPort() { close(fd_); }
    std::string port() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(HeadlessProgram, NewUserGetsHomeStoreAndTwoAnsweringShares) {
    std::string home = testHome() + "/new-user/tervio";
    ASSERT_FALSE(fs::exists(home));
    {
        HeadlessProgram program(home, kAnyFreePorts);
        ASSERT_TRUE(program.started())
            << "TERVIO_TEST_PROGRAM: " << std::getenv("TERVIO_TEST_PROGRAM");
        ASSERT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
        std::regex url("http://127\\.0\\.0\\.1:[1-9][0-9]*/");
        EXPECT_TRUE(std::regex_match(program.itemURL(), url)) << program.itemURL();
        EXPECT_TRUE(std::regex_match(program.fileURL(), url)) << program.fileURL();
        EXPECT_NE(program.itemURL(), program.fileURL());
        EXPECT_EQ(200, headlessStatusOfGet(program.itemURL()));
        EXPECT_EQ(200, headlessStatusOfGet(program.fileURL()));
        for (const char* folder : {"Documents", "Library", "tmp"})
            EXPECT_TRUE(fs::is_directory(home + "/" + folder)) << folder;

        program.sendSignal(SIGINT);
        EXPECT_EQ(0, program.waitForExit(kStopSeconds)) << program.standardError();
    }
    expectSoundStore(home);
    // Started again on its store, and stopped the other way.
    EXPECT_EQ(0, runAndStop(home, SIGTERM));
    expectSoundStore(home);
    EXPECT_EQ(std::vector<std::string>{}, entriesOf(home + "/tmp"));
}

// Every thread of the running program blocks SIGINT and SIGTERM, also one
// a library started before main() (JavaScriptCore's once kept them open,
// and a signal handed to it ended the program by its default action, -15
// or -2 to the caller), so each signal ends it through its stop: status 0,
// a sound store, nothing left in tmp. Rounds of both signals, many more
// with TERVIO_STRESS.
TEST(HeadlessProgram, StopSignalsEndItCleanlyEveryTime) {
    const int rounds = std::getenv("TERVIO_STRESS") ? 20 : 2;
    ProgramsStartWithAnEarlyThread early;
    ASSERT_TRUE(early.available()) << "TERVIO_TEST_EARLY_THREAD_LIBRARY";
    std::string home = testHome() + "/stopped";
    for (int round = 0; round < rounds; ++round) {
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", signal " << signal);
            HeadlessProgram program(home, kAnyFreePorts);
            ASSERT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
            EXPECT_TRUE(processHasThreadNamed(program.pid(), early.threadName));
            EXPECT_EQ(threadsNotBlockingStopSignals(program.pid()), "waiting 1\n");
            program.sendSignal(signal);
            EXPECT_EQ(0, program.waitForExit(kStopSeconds)) << program.standardError();
            expectSoundStore(home);
            EXPECT_EQ(std::vector<std::string>{}, entriesOf(home + "/tmp"));
        }
    }
}

TEST(HeadlessProgram, StoreThatCannotBeOpenedIsLeftAsItWasAndEndsTheProgram) {
    struct StoreCase {
        const char* name;
        bool madeByAFirstRun;
        std::function<void(const std::string& path)> spoil;
    };
    const StoreCase cases[] = {
        {"not a database", false,
         [](const std::string& path) {
             fs::create_directories(fs::path(path).parent_path());
             std::ofstream(path, std::ios::binary) << std::string(3000, 'x');
         }},
        {"a newer data model", true,
         [](const std::string& path) {
             ASSERT_EQ("", sqliteOf(path, "UPDATE t_metadata SET value = '9.1' WHERE name = "
                                          "'version'; UPDATE t_version SET version = '9.1';"));
         }},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = testHome() + "/" + std::string(c.name);
        if (c.madeByAFirstRun)
            ASSERT_EQ(0, runAndStop(home, SIGTERM));
        std::string path = headlessDatabasePath(home);
        c.spoil(path);
        std::string before = readFile(path);

        HeadlessProgram program(home, kAnyFreePorts);
        EXPECT_EQ(1, program.waitForExit(kStartSeconds));
        // Refused when opened, or when its upgrade fails: a file that is no
        // database opens and shows no data model.
        std::smatch reason;
        std::string errors = program.standardError();
        EXPECT_TRUE(std::regex_search(
            errors, reason, std::regex("tervio: cannot (open|upgrade) the item database ")))
            << errors;
        EXPECT_NE(std::string::npos, errors.find("item database " + path + ": ")) << errors;
        EXPECT_EQ(before, readFile(path));
        EXPECT_FALSE(fs::exists(path + "-journal"));
        while (program.readLine(kStopSeconds)) {
        }
        for (const std::string& line : program.lines())
            EXPECT_EQ(std::string::npos, line.find("share: ")) << line;
    }
}

// A store of an older release made by the sqlite3 tool from a fixture of
// the store's upgrade tests, at the path given below the home folder.
void writeOldStore(const std::string& home, const std::string& below, const std::string& fixture,
                   const std::string& extraSQL = "") {
    std::string path = home + "/" + below;
    fs::create_directories(fs::path(path).parent_path());
    fs::create_directories(home + "/Library/com.kesora.tervio/datafile");
    CommandResult made =
        runCommand("{ cat " + shellQuoted(testSourcePath(fixture)) + "; printf '%s' " +
                   shellQuoted(extraSQL) + "; } | sqlite3 " + shellQuoted(path));
    ASSERT_EQ(0, made.status) << made.output;
}

TEST(HeadlessProgram, OlderStoresAreUpgradedBeforeTheSharesStart) {
    const struct {
        const char* name;
        const char* below;
        const char* fixture;
        const char* extraSQL;
    } cases[] = {
        {"2.0.9", "Library/com.kesora.tervio/database/data.sdb",
         "store/upgrade/fixtures/v2_0_9.sql",
         "INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10001, 1, 1, 2);"
         "INSERT INTO t_place (item_id, latitude, longitude) VALUES (10001, -33.5, 151);"},
        {"version 1", "Library/TervioDB/data.sdb", "store/upgradev1/fixtures/v1_1.sql", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = testHome() + "/upgraded " + c.name;
        writeOldStore(home, c.below, c.fixture, c.extraSQL);
        {
            HeadlessProgram program(home, kAnyFreePorts);
            ASSERT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
            EXPECT_EQ("Upgrading the item database", program.lines().front().substr(0, 27));
            EXPECT_EQ(200, headlessStatusOfGet(program.itemURL()));
            program.sendSignal(SIGTERM);
            EXPECT_EQ(0, program.waitForExit(kStopSeconds)) << program.standardError();
        }
        expectSoundStore(home);
        EXPECT_NE("0\n", sqliteOf(headlessDatabasePath(home),
                                  "SELECT count(*) FROM t_item WHERE id > 10000;"));
        // The version-1 files are moved aside once taken in.
        EXPECT_FALSE(fs::exists(home + "/Library/TervioDB"));
    }
}

TEST(HeadlessProgram, StoreWhoseUpgradeFailsIsLeftAsItWasAndEndsTheProgram) {
    // An extra table of the name a later data model adds makes that step fail.
    std::string home = testHome() + "/failing upgrade";
    writeOldStore(home, "Library/com.kesora.tervio/database/data.sdb",
                  "store/upgrade/fixtures/v2_0_9.sql",
                  "CREATE TABLE t_file(id INTEGER PRIMARY KEY);");
    std::string path = headlessDatabasePath(home);
    std::string before = readFile(path);
    ASSERT_FALSE(before.empty());

    HeadlessProgram program(home, kAnyFreePorts);
    EXPECT_EQ(1, program.waitForExit(kStartSeconds));
    EXPECT_NE(std::string::npos,
              program.standardError().find("tervio: cannot upgrade the item database " + path))
        << program.standardError();
    EXPECT_EQ(before, readFile(path));
    EXPECT_FALSE(fs::exists(path + "-journal"));
}

TEST(HeadlessProgram, ShareWithoutAFreePortEndsTheProgram) {
    TakenPort taken;
    ASSERT_NE("0", taken.port());
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--port", taken.port(), "--file-port", "0"}, "cannot start the item share"},
        {{"--port", "0", "--file-port", taken.port()}, "cannot start the file share"},
    };
    std::string home = testHome() + "/busy";
    for (const auto& [arguments, reason] : cases) {
        HeadlessProgram program(home, arguments);
        std::optional<int> status = program.waitForExit(kStartSeconds);
        EXPECT_EQ(1, status) << program.standardError();
        EXPECT_NE(std::string::npos, program.standardError().find("tervio: " + reason))
            << program.standardError();
        EXPECT_NE(std::string::npos, program.standardError().find("port " + taken.port()))
            << program.standardError();
    }
    expectSoundStore(home);
    EXPECT_EQ(std::vector<std::string>{}, entriesOf(home + "/tmp"));
}

// The port of a share URL as printed ("http://127.0.0.1:41234/"); 0 when
// it names none.
int headlessPortOfURL(const std::string& url) {
    std::smatch match;
    static const std::regex port(R"(^http://127\.0\.0\.1:(\d+)/$)");
    return std::regex_match(url, match, port) ? std::stoi(match[1].str()) : 0;
}

// Another program holds the usual ports (a notebook server on 8888): each
// share takes a port the system gives, says where, and answers there.
TEST(HeadlessProgram, SharesWhoseUsualPortsAreTakenListenWhereTheySay) {
    const std::vector<uint16_t> usual = usualSharePorts();
    HeldPorts held(usual);
    for (uint16_t port : usual)
        ASSERT_FALSE(portIsFreeOnLoopback(port)) << port;
    std::string home = testHome() + "/taken";
    HeadlessProgram program(home, {});
    ASSERT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
    const int itemPort = headlessPortOfURL(program.itemURL());
    const int filePort = headlessPortOfURL(program.fileURL());
    ASSERT_GT(itemPort, 0) << program.itemURL();
    ASSERT_GT(filePort, 0) << program.fileURL();
    EXPECT_NE(itemPort, filePort);
    for (int port : {itemPort, filePort})
        EXPECT_EQ(std::find(usual.begin(), usual.end(), port), usual.end()) << port;
    EXPECT_EQ(200, headlessStatusOfGet(program.itemURL()));
    EXPECT_EQ(200, headlessStatusOfGet(program.fileURL()));
    program.sendSignal(SIGTERM);
    EXPECT_EQ(0, program.waitForExit(kStopSeconds)) << program.standardError();
    expectSoundStore(home);
}

TEST(HeadlessProgram, ArgumentsItCannotTakeEndItBeforeAnythingIsMade) {
    std::string home = testHome() + "/untouched";
    {
        HeadlessProgram program(home, {"--port", "http"});
        EXPECT_EQ(2, program.waitForExit(kStartSeconds));
        EXPECT_NE(std::string::npos, program.standardError().find("Usage: tervio"));
    }
    {
        HeadlessProgram program(home, {"--help"});
        std::optional<std::string> first = program.readLine(kStartSeconds);
        EXPECT_EQ(0, program.waitForExit(kStartSeconds));
        EXPECT_EQ("Usage: tervio [--address A] [--port N] [--file-port M]", first.value_or(""));
    }
    EXPECT_FALSE(fs::exists(home));
}

// What a browser does with the running program: uploads a small KML file
// as a form, follows the import, exports the folder it made as KML,
// follows the export and downloads the file. Prints one line per answer
// that matters and the downloaded file's placemark names.
constexpr const char* kUploadExportScript = R"(import http.client, json, sqlite3, sys, time
import urllib.parse, xml.etree.ElementTree as ET
url, kml, db = sys.stdin.read().split('\n')
parts = urllib.parse.urlsplit(url)
def request(method, path, body=None, headers={}):
    c = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    c.request(method, path, body, headers)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data
def form(path, fields):
    return request('POST', path, urllib.parse.urlencode(fields),
                   {'Content-Type': 'application/x-www-form-urlencoded'})[1].decode()
def started(text):
    answer = json.loads(text)
    action = answer.pop('action')
    assert isinstance(action, int) and action > 0, text
    return answer, action
def follow(kind, action):
    deadline = time.monotonic() + 60
    for attempt in range(3000):
        answer = json.loads(form('/json', {'operation': 'progress', 'type': kind,
                                           'action': action}))
        if answer.get('status') != 1 or time.monotonic() > deadline:
            return answer
    return answer
boundary = 'tervio-test-boundary'
body = ('--%s\r\nContent-Disposition: form-data; name="qqfile"; filename="walk.kml"\r\n'
        'Content-Type: application/vnd.google-earth.kml+xml\r\n\r\n' % boundary).encode()
body += open(kml, 'rb').read() + ('\r\n--%s--\r\n' % boundary).encode()
answer, upload = started(request('POST', '/upload?category_id=1', body,
                                 {'Content-Type': 'multipart/form-data; boundary=' + boundary})[1])
print(json.dumps(answer))
print(json.dumps(follow('upload', upload)))
folder = sqlite3.connect(db).execute(
    "SELECT id FROM t_item WHERE type = 1 AND parent_id = 1 AND name = 'walk'").fetchone()[0]
answer, export = started(form('/export', {'id': folder, 'type': 'kml'}))
print(json.dumps(answer))
print(json.dumps(follow('export', export)))
status, data = request('GET', '/download.get?id=%d&type=kml&action=%d' % (folder, export))
print(status)
names = [e.text for e in ET.fromstring(data).iter('{http://www.opengis.net/kml/2.2}name')]
print(' '.join(sorted(n for n in names if n.startswith('Stop'))))
)";

TEST(HeadlessProgram, UploadedKMLIsImportedAndItsFolderExportsBack) {
    std::string home = testHome() + "/browser";
    std::string kml = testHome() + "/walk.kml";
    std::ofstream(kml)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>walk</name>"
           "<Placemark><name>Stop A</name><Point><coordinates>13.4,52.5,0"
           "</coordinates></Point></Placemark>"
           "<Placemark><name>Stop B</name><Point><coordinates>13.5,52.6,0"
           "</coordinates></Point></Placemark>"
           "</Document></kml>\n";
    {
        HeadlessProgram program(home, kAnyFreePorts);
        ASSERT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
        std::string answers = runPython(kUploadExportScript, program.itemURL() + "\n" + kml + "\n" +
                                                                 headlessDatabasePath(home));
        EXPECT_EQ("{\"uploadStart\": true}\n"
                  "{\"status\": 2, \"progress\": 1.0}\n"
                  "{\"exportStarted\": true}\n"
                  "{\"status\": 2, \"progress\": 1.0}\n"
                  "200\n"
                  "Stop A Stop B\n",
                  answers)
            << program.standardError();
        program.sendSignal(SIGTERM);
        EXPECT_EQ(0, program.waitForExit(kStopSeconds)) << program.standardError();
    }
    expectSoundStore(home);
    EXPECT_EQ("Stop A\nStop B\n",
              sqliteOf(headlessDatabasePath(home),
                       "SELECT name FROM t_item WHERE type = 2 ORDER BY name;"));
    EXPECT_EQ(std::vector<std::string>{}, entriesOf(home + "/tmp"));
}

// About 20 MB of placemarks; answers how many.
int writeLargeKML(const std::string& path) {
    std::string count = runPython(R"(import sys
path = sys.stdin.read()
n = 0
size = 0
with open(path, 'w') as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>big</name>\n')
    while size < 20 * 1024 * 1024:
        n += 1
        text = ('<Placemark><name>Point %d</name><description>A point of the large upload, '
                'number %d.</description><Point><coordinates>%.6f,%.6f,0</coordinates></Point>'
                '</Placemark>\n') % (n, n, -179 + (n % 358), -80 + (n % 160) / 1.0)
        out.write(text)
        size += len(text)
    out.write('</Document></kml>\n')
print(n)
)",
                                  path);
    return std::atoi(count.c_str());
}

// Uploads the file to the item share's root category as a raw body, then
// asks for the upload's progress until its import job has begun (the
// progress falls back from the body's 1.0) or the action has ended.
// Prints the upload's answer and the last progress answer.
std::string uploadAndAwaitImport(const std::string& itemURL, const std::string& path) {
    return runPython(R"(import http.client, json, sys, time, urllib.parse
url, path = sys.stdin.read().split('\n')
parts = urllib.parse.urlsplit(url)
body = open(path, 'rb').read()
c = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
c.request('POST', '/upload?category_id=1', body,
          {'Content-Type': 'application/octet-stream', 'X-File-Name': 'big.kml'})
print(c.getresponse().read().decode())
c.close()
last = ''
deadline = time.monotonic() + 60
for attempt in range(5000):
    if time.monotonic() > deadline:
        break
    c = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    c.request('POST', '/json', 'operation=progress&type=upload',
              {'Content-Type': 'application/x-www-form-urlencoded'})
    last = c.getresponse().read().decode()
    c.close()
    answer = json.loads(last)
    if answer.get('status') != 1 or answer.get('progress', 1) < 1:
        break
print(last)
)",
                     itemURL + "\n" + path);
}

TEST(HeadlessProgram, SignalDuringALargeImportStopsInTimeAndLeavesAWholeStore) {
    std::string home = testHome() + "/importing";
    std::string kml = testHome() + "/big.kml";
    int placemarks = writeLargeKML(kml);
    ASSERT_GT(placemarks, 50000);
    ASSERT_GE(fs::file_size(kml), 20u * 1024 * 1024);
    {
        HeadlessProgram program(home, kAnyFreePorts);
        ASSERT_TRUE(program.readShareURLs(kStartSeconds)) << program.standardError();
        std::string answers = uploadAndAwaitImport(program.itemURL(), kml);
        ASSERT_EQ(0u, answers.find("{\"uploadStart\": true, \"action\":")) << answers;

        auto signalled = std::chrono::steady_clock::now();
        program.sendSignal(SIGTERM);
        std::optional<int> status = program.waitForExit(kStopSeconds);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        ASSERT_TRUE(status.has_value()) << "still running after " << seconds << " s";
        EXPECT_EQ(0, *status) << program.standardError();
        EXPECT_LT(seconds, kStopSeconds);
        // The stop leaves no upload and no import scratch behind.
        EXPECT_EQ(std::vector<std::string>{}, entriesOf(home + "/tmp"));
    }
    // Started again, the store is sound and holds all of the file or none.
    EXPECT_EQ(0, runAndStop(home, SIGTERM));
    expectSoundStore(home);
    std::string stored =
        sqliteOf(headlessDatabasePath(home), "SELECT count(*) FROM t_item WHERE type = 2;");
    EXPECT_TRUE(stored == "0\n" || stored == std::to_string(placemarks) + "\n") << stored;
    EXPECT_EQ(std::vector<std::string>{}, entriesOf(home + "/tmp"));
}

} // namespace
