// A KML file uploaded to the item share and imported, against the import
// front importing the same file in process. Ours: a raw upload
// ("X-File-Name") over a socket on 127.0.0.1 to a running item share, which
// writes the body into its upload folder as it arrives and imports it on its
// job, until the job has ended. The anchor: the import front
// (TRUserItemImportDAO) with the same options, reading the file from disk.
// Both import into a fresh empty store each pass; the sides take turns
// round by round, and the medians are compared.
//
//   build/bench/bench/bench_WebShareUploadBench                (20 MB)
//   TERVIO_BENCH_MEGABYTES=5 TERVIO_BENCH_ROUNDS=3 build/bench/bench/bench_WebShareUploadBench

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/import/TRImporterRegistry.h"
#include "io/import/TRUserItemImportDAO.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/server/TRWebShareHTTPConnection.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace fs = std::filesystem;

namespace {

// The time of each of our passes until the upload's answer came (ms).
std::vector<double> gUploadAnswerTimes;

// Filled once by makeScene and then only read by both sides. The server in it keeps running across
// the passes; main stops and drops it before the home folder is removed.
struct Scene {
    std::string home;
    // A closed copy of a store without placemarks. freshStore copies it over the live database
    // before each pass, so no pass finds rows of the pass before.
    std::string emptyStore;
    std::string kmlPath;
    std::string kml; // the file's bytes, which the client sends
    // What a complete import must leave in t_place; main holds the store's count against it. 0
    // means the file was not written.
    int placemarks = 0;
    std::shared_ptr<TRWebShareHTTPServer> server;
    // Read back from the server once it listens, as makeScene asks for port 0.
    uint16_t port = 0;
};

// Placemarks with a name, a description and a point until the file has the
// size.
int writeKML(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">"
           "<Document><name>Wells</name>\n";
    int count = 0;
    // A flat allowance for the heading and the closing tags. It only decides when the loop stops,
    // so the file's size comes out near the wish, not exact.
    size_t written = 200;
    while (written < bytes) {
        // KML wants longitude before latitude. count / 1000 is an integer division, so each run of
        // 1000 placemarks shares a longitude: number 2345 lies at 7.002, 45.345, and no two share
        // a point.
        std::string placemark = KSFormat(
            "<Placemark><name>Well %d</name><description>Depth %d m, checked by the survey "
            "team</description><Point><coordinates>%.7f,%.7f,0</coordinates></Point>"
            "</Placemark>\n",
            count, count % 97, 7.0 + double(count / 1000) * 1e-3, 45.0 + double(count % 1000) * 1e-3);
        out << placemark;
        written += placemark.size();
        ++count;
    }
    out << "</Document></kml>\n";
    // A failed insertion leaves the stream in its failed state, so one test here stands for those
    // above. The 0 makes makeScene answer false.
    return out ? count : 0;
}

// The journal has to go with the database: SQLite could take a leftover "-journal" as belonging to
// the copied file and roll it back into that. Paths that do not exist are no error here.
void removeStoreFiles() {
    fs::remove(TRUserDataDAO::databaseFilePath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::remove_all(TRUserDataDAO::extendFolderPath());
}

// A fresh empty store (outside the timing).
bool freshStore(const Scene& scene) {
    // The shared DAO is let go before its files are removed; UserDataBenchOpenStore opens the
    // store again on the fresh copy.
    TRUserDataDAO::destorySharedDAO();
    removeStoreFiles();
    // copy_file without options fails on an existing target, so the old file must be gone by now.
    fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath());
    return UserDataBenchOpenStore();
}

// Sends the whole request and reads the answer's first bytes.
std::string sendUpload(const Scene& scene) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(scene.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        // The empty answer lacks the text uploadThroughShare looks for, so a refused connection
        // ends as a failed upload there.
        return {};
    }
    // The body follows raw, without multipart framing. Content-Length is what tells the server
    // where it ends, so it must be the exact size of scene.kml.
    std::string header = KSFormat("POST /upload?category_id=1 HTTP/1.1\r\nHost: bench\r\n"
                                  "Content-Type: application/octet-stream\r\n"
                                  "X-File-Name: wells.kml\r\nContent-Length: %lu\r\n\r\n",
                                  (unsigned long)scene.kml.size());
    // With MSG_NOSIGNAL a connection closed by the server gives an error from send; without it
    // SIGPIPE would end the whole benchmark.
    bool sent = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL) == ssize_t(header.size());
    size_t done = 0;
    while (sent && done < scene.kml.size()) {
        // send may take fewer bytes than offered, so each turn goes on from `done`. An error or 0
        // clears `sent`, which ends this loop and skips the reading.
        ssize_t n = ::send(fd, scene.kml.data() + done, scene.kml.size() - done, MSG_NOSIGNAL);
        sent = n > 0;
        done += sent ? size_t(n) : 0;
    }
    std::string answer;
    char buffer[4096];
    // Reads on until recv gives 0, the server having closed its end, or an error. The time until
    // the answer therefore runs to the close of the connection.
    for (ssize_t n; sent && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

// ---- Our side

void uploadThroughShare(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    bool placed = freshStore(scene);
    state.ResumeTiming();
    if (!placed) {
        state.SkipWithError("no empty store");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    std::string answer = sendUpload(scene);
    // Kept beside the benchmark's own time: this part ends with the answer, while the pass goes on
    // until the import job has ended.
    gUploadAnswerTimes.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // The answer only says that the import has started, so the job is waited for within the timed
    // part. The action is tested for null before it is used, and its status counts only after the
    // wait has succeeded.
    auto action = scene.server->currentExclusiveAction();
    if (answer.find("{\"uploadStart\": true}") == std::string::npos || !action ||
        !action->waitForJobWithTimeout(600) || action->status() != TRWebShareActionStatusDone) {
        state.SkipWithError(("upload failed: " + answer).c_str());
        return;
    }
    // Drained before the next pass replaces the store, and kept out of the timing.
    state.PauseTiming();
    // The did-import posts queued for the main thread.
    platform::RunLoop::drainMain();
    state.ResumeTiming();
}

// ---- The anchor

void importInProcess(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    bool placed = freshStore(scene);
    platform::Dictionary options;
    KSDictionary::setSyncWithGUID(options,
                                  TRSettingsDAO::sharedDAO().wirelessTransmissionSyncWithGUID());
    KSDictionary::setVisibility(options, 2);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    state.ResumeTiming();
    if (!placed) {
        state.SkipWithError("no empty store");
        return;
    }
    // Making the DAO from the path stays inside the timed part with the import. A null DAO and a
    // failed import both mark the pass as an error.
    auto dao = TRUserItemImportDAO::initWithFilePath(scene.kmlPath);
    KSError error;
    if (!dao || !dao->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
                    1, options, {}, &results, nullptr, &error))
        state.SkipWithError(("import failed: " + error.description()).c_str());
}

// Each placemark of the file has a point and so gives one row in t_place. The count stays 0 if the
// block does not run or the query yields nothing.
uint64_t placemarksInStore() {
    uint64_t count = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        count = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_place");
    });
    return count;
}

bool makeScene(Scene& scene, size_t bytes) {
    // Opened once so that the database file exists, then let go, so that the template is copied
    // from a file no longer in use.
    if (!UserDataBenchOpenStore())
        return false;
    TRUserDataDAO::destorySharedDAO();
    scene.emptyStore = scene.home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyStore);
    scene.kmlPath = scene.home + "/wells.kml";
    scene.placemarks = writeKML(scene.kmlPath, bytes);
    // Read back from the disk, so that the socket carries the very bytes the anchor reads from the
    // file.
    std::ifstream in(scene.kmlPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    scene.kml = text.str();

    // Has to be registered before either side imports. The lambda turns the parser into the base
    // pointer that the registry's class entry hands out.
    auto kml = std::make_shared<TRImporterClass>();
    kml->name = "TRKMLParser";
    kml->initWithFilePath = [](const std::string& path) {
        return std::shared_ptr<TRUserItemImportFromFileSupport>(TRKMLParser::initWithFilePath(path));
    };
    TRImporterRegistry::registerImporterClassForDocumentType(kml, TRDocumentItemTypeKML);

    // Category 1 is the target throughout: here, in the upload's query and in importInProcess.
    scene.server = TRWebShareHTTPServer::initWithCategoryID(1);
    scene.server->setType(std::nullopt);
    scene.server->setDocumentRoot(TRWebShareHTTPServer::webRootDirectory());
    scene.server->setConnectionClass(HTTPConnectionClassOf<TRWebShareHTTPConnection>());
    KSError error;
    // Port 0 leaves the choice to the system, so a run does not collide with a port already taken;
    // the real number is read just below.
    if (!scene.server->startOnInterfaceFirstFreeOfPorts(std::string("127.0.0.1"), {0}, &error)) {
        std::fprintf(stderr, "the share did not start: %s\n", error.description().c_str());
        return false;
    }
    scene.port = scene.server->listeningPort();
    return scene.placemarks > 0 && UserDataBenchOpenStore();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Scene scene;
    size_t megabytes = size_t(UserDataBenchEnvCount("TERVIO_BENCH_MEGABYTES", 20));
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    // The shift turns megabytes into bytes by 1024 * 1024: 20 becomes 20971520.
    if (!makeScene(scene, megabytes << 20))
        return 1;
    int rounds = BenchRounds(3);

    RunTwoSidedWholePass(
        "BM_UploadThroughShare", [&](benchmark::State& s) { uploadThroughShare(scene, s); },
        "BM_ImportFrontInProcess", [&](benchmark::State& s) { importInProcess(scene, s); }, rounds,
        KSFormat("A KML file of %lu MB (%d placemarks): uploaded to the item share and imported, "
                 "against the import front in process",
                 (unsigned long)megabytes, scene.placemarks),
        1.3);

    std::printf("  of ours, the upload until its answer: %.2f ms (median)\n",
                BenchMedian(gUploadAnswerTimes));
    // The last pass was the anchor's; one more upload checks ours lands whole.
    bool placed = freshStore(scene);
    std::string answer = sendUpload(scene);
    // A refused upload may leave no action; `ended` is then false and the result below is reported
    // as missing rows.
    auto action = scene.server->currentExclusiveAction();
    bool ended = action && action->waitForJobWithTimeout(600);
    platform::RunLoop::drainMain();
    uint64_t landed = placemarksInStore();
    // The count alone is not enough: the store must have been fresh and the job must have ended,
    // or the number could come from another pass or from an import still running.
    bool same = placed && ended && landed == uint64_t(scene.placemarks);
    std::printf("  uploaded and imported: %lu of %d placemarks -> %s\n", (unsigned long)landed,
                scene.placemarks, same ? "all there" : "MISSING ROWS");
    // The share is stopped before the store is let go and the folder removed, since its job writes
    // into both.
    scene.server->stopSharingWaitingForJob(30);
    scene.server.reset();
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
