#pragma once

// An item share on 127.0.0.1 (any free port) over a store with the survey
// folder, a web root of its own in the test's home, and a raw client.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "http/core/HTTPTestSupport.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/import/TRImporterRegistry.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMLParser.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "support/ShareAnswers.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/json/WebShareJSONTestSupport.h"
#include "webshare/server/TRWebShareConnection.h"
#include "webshare/server/TRWebShareHTTPConnection.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace tervio::test {

// An exporter that holds its job until the test opens the gate or the
// export is cancelled, then writes one line: the export is under way exactly
// as long as the test needs it to be.
class GatedExporter : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>&, const platform::Dictionary*,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError*) override {
        {
            std::unique_lock lock(mutex_);
            started_ = true;
            changed_.notify_all();
            // The quit flag is read between short waits, as a writer reads it
            // between chunks.
            for (int step = 0; step < 2000 && !open_ && !KSQuitRequested(quit); ++step)
                changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (progress)
            progress(0.5f);
        httptest::writeFile(path, "gated\n");
        return !KSQuitRequested(quit);
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitStarted() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool started_ = false;
};

class WebShareServerTest : public WebShareJSONTest {
protected:
    void SetUp() override {
        WebShareJSONTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        auto kml = std::make_shared<TRImporterClass>();
        kml->name = "TRKMLParser";
        kml->initWithFilePath = [](const std::string& path) {
            return std::shared_ptr<TRUserItemImportFromFileSupport>(
                TRKMLParser::initWithFilePath(path));
        };
        ASSERT_TRUE(
            TRImporterRegistry::registerImporterClassForDocumentType(kml, TRDocumentItemTypeKML));
        ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(
            std::make_shared<TRKMLExportDAO>(), TRItemExportTypeKML));
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemImportNotification, nullptr,
            [this](const platform::Notification&) { ++importPosts_; }, this);
        makeWebRoot();
        startServer();
    }
    void TearDown() override {
        if (server_)
            server_->stopSharingWaitingForJob(20);
        server_.reset();
        platform::RunLoop::drainMain();
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        TRImporterRegistry::resetForTesting();
        TRUserItemExportDAO::resetForTesting();
        WebShareJSONTest::TearDown();
    }

    std::string webRoot() const { return platform::paths::join(testHome(), "WebRoot"); }

    // Pages of our own, so the routes are tested apart from the real pages.
    void makeWebRoot() {
        namespace fs = std::filesystem;
        fs::create_directories(webRoot() + "/item");
        fs::create_directories(webRoot() + "/base");
        httptest::writeFile(webRoot() + "/item/main.html", "<html>main</html>");
        httptest::writeFile(webRoot() + "/item/app.css", "body{}");
        httptest::writeFile(webRoot() + "/base/x.html", "<p>x</p>");
        httptest::writeFile(webRoot() + "/base/100%.txt", "hundred");
        httptest::writeFile(webRoot() + "/error.html",
                            "<h1>%%ERROR_TITLE%%</h1><p>%%ERROR_MESSAGE%%</p>");
        // Beside the root, where nothing may reach.
        httptest::writeFile(testHome() + "/secret.txt", "secret");
    }

    void startServer() {
        server_ = TRWebShareHTTPServer::initWithCategoryID(1);
        server_->setType(std::nullopt);
        server_->setDocumentRoot(webRoot());
        server_->setConnectionClass(HTTPConnectionClassOf<TRWebShareHTTPConnection>());
        KSError error;
        ASSERT_TRUE(server_->startOnInterfaceFirstFreeOfPorts(std::string("127.0.0.1"), {0}, &error))
            << error.description();
        port_ = server_->listeningPort();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httptest::RawResponse request(const std::string& text) {
        httptest::RawClient client(port_);
        EXPECT_TRUE(client.connected());
        client.send(text);
        return client.readResponse();
    }
    httptest::RawResponse get(const std::string& target) {
        return request("GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    }
    httptest::RawResponse post(const std::string& target, const std::string& contentType,
                               const std::string& body, const std::string& extraHeaders = "") {
        return request("POST " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" +
                       "Content-Type: " + contentType + "\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body);
    }
    // A form post to "/json" (or another target) of the fields.
    std::string json(const std::string& fields, const std::string& target = "/json") {
        auto r = post(target, "application/x-www-form-urlencoded", fields);
        EXPECT_EQ(r.status, 200) << fields;
        return r.body;
    }

    std::shared_ptr<TRWebShareAction> action() const { return server_->currentExclusiveAction(); }
    // Waits (bounded) for the job of the current action to end.
    void waitForJob() {
        auto current = action();
        ASSERT_TRUE(current);
        ASSERT_TRUE(current->waitForJobWithTimeout(30));
    }
    // Runs the main queue until the did-import posts reached the count.
    bool waitForImportPosts(int count) {
        return platform::RunLoop::runMainUntil([&] { return importPosts_.load() >= count; }, 10);
    }

    // What the sqlite3 tool answers for the query over the store's file.
    static std::string sqlite(const std::string& sql) {
        auto r = runCommand("sqlite3 -readonly " + shellQuoted(TRUserDataDAO::databaseFilePath()) +
                            " " + shellQuoted(sql));
        EXPECT_EQ(r.status, 0) << r.output;
        while (!r.output.empty() && r.output.back() == '\n')
            r.output.pop_back();
        return r.output;
    }

    static std::string kmlDocument(const std::string& name, const std::string& placemarks) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>" +
               name + "</name>" + placemarks + "</Document></kml>\n";
    }
    static std::string kmlPlacemark(const std::string& name, double lon, double lat) {
        return "<Placemark><name>" + name + "</name><Point><coordinates>" +
               KSFormat("%.6f,%.6f", lon, lat) + "</coordinates></Point></Placemark>";
    }

    std::shared_ptr<TRWebShareHTTPServer> server_;
    uint16_t port_ = 0;
    std::atomic<int> importPosts_{0};
};

} // namespace tervio::test
