#pragma once

// The import screen over a real store and real files the tests write into
// Documents, with the real import option screen bound as the program binds
// it, and a small HTTP server on 127.0.0.1 for the online samples.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "browser/screen/TRImportOptionScreenSeam.h"
#include "browser/screen/TRImportViewControllerDelegate.h"
#include "documents/import/TRImportViewController.h"
#include "documents/picker/TRDocumentItemCell.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/net/KSFileDownloader.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserCategory.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "support/TestHome.h"
#include "ui/TableView.h"

namespace import_screen_test {

// Answers GET requests on 127.0.0.1 from a table of paths (query left out)
// until it is destroyed; at most `limit` connections, each closed after one
// answer. Unknown paths get 404.
class SampleServer {
public:
    explicit SampleServer(int limit = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, limit] {
            for (int served = 0; served < limit; ++served) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                answer(client);
                ::close(client);
            }
        });
    }
    ~SampleServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    void setBody(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> hold(lock_);
        bodies_[path] = body;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requested() const {
        std::lock_guard<std::mutex> hold(lock_);
        return requested_;
    }

private:
    void answer(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
        const size_t start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        path = path.substr(0, path.find('?'));
        std::optional<std::string> body;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requested_.push_back(path);
            auto found = bodies_.find(path);
            if (found != bodies_.end())
                body = found->second;
        }
        const std::string status = body ? "200 OK" : "404 Not Found";
        const std::string reply = "HTTP/1.1 " + status +
                                  "\r\nContent-Type: text/xml\r\nContent-Length: " +
                                  std::to_string(body ? body->size() : 0) +
                                  "\r\nConnection: close\r\n\r\n" + body.value_or("");
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    std::map<std::string, std::string> bodies_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> requested_;
};

// The browser's side of the hand-back.
class RecordingImportDelegate : public TRImportViewControllerDelegate {
public:
    void importViewControllerWillPostImportNotificationsWithRootItems(
        platform::ViewController&, const std::vector<std::shared_ptr<TRItem>>& rootItems) override {
        std::vector<std::string> titles;
        for (const auto& item : rootItems)
            titles.push_back(item->title().value_or(""));
        calls.push_back(titles);
    }
    std::vector<std::vector<std::string>> calls;
};

class ImportScreenTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        TRUserItemImportDAO::bindDocumentItemMetadataReader();
        TRMapRegisterTiledMapItemClasses();
        TRLayersMappingConfiguration::setLastConfiguration(nullptr);
        // The option screen as the program binds it, remembered when shown.
        TRSetImportOptionScreenMaker(
            [this](const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
                   const std::optional<platform::Dictionary>& options, bool enableSetRemoveFile,
                   TRImportOptionScreenCompletion completion)
                -> std::shared_ptr<platform::ViewController> {
                optionScreen = TRImportOptionViewController::
                    initWithDocumentItemCategoryIDOptionsEnableSetRemoveFileOnCompletion(
                        item, categoryID, options, enableSetRemoveFile, std::move(completion));
                return optionScreen;
            });
    }
    void TearDown() override {
        screen.reset();
        optionScreen.reset();
        NavigationScreenTest::TearDown();
        TRSetImportOptionScreenMaker(nullptr);
        TRUserDataDAO::destorySharedDAO();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRLayersMappingConfiguration::setLastConfiguration(nullptr);
    }

    std::shared_ptr<TRImportViewController>
    pushImport(bool fileOperations,
               const std::shared_ptr<TRImportViewControllerDelegate>& delegate = nullptr,
               TRDocumentPickerContentType type = TRDocumentPickerContentTypeLocal) {
        screen = std::make_shared<TRImportViewController>(type, true, fileOperations, nullptr,
                                                          TRUserCategoryIDUserRoot, delegate);
        root->pushViewControllerAnimated(screen, false);
        driver->advance(0.5);
        EXPECT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
        driver->advance(0.5);
        return screen;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& item : screen->itemList())
            out.push_back(item->title().value_or(""));
        return out;
    }
    std::optional<int64_t> rowOf(const std::string& title) const {
        const auto list = titles();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == title)
                return int64_t(i);
        return std::nullopt;
    }
    void tapRow(const std::string& title) {
        auto row = rowOf(title);
        ASSERT_TRUE(row) << title;
        auto* table = screen->tableView();
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath{0, *row}, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        auto cell = table->cellForRowAtIndexPath(platform::IndexPath{0, *row});
        ASSERT_TRUE(cell) << title;
        driver->tap(middleOf(*cell));
        driver->advance(0.5);
    }
    bool rowSelected() const { return screen->tableView()->indexPathForSelectedRow().has_value(); }

    // The shown sheet's or alert's button titles, cancel included.
    std::vector<std::string> shownButtons() {
        std::vector<std::string> out;
        auto alert = shownAlert();
        if (!alert || !alert->alertView())
            return out;
        for (const auto& button : alert->alertView()->buttons())
            out.push_back(button->titleForState(platform::ControlStateNormal).value_or(""));
        return out;
    }
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "no alert for " << title;
        for (const auto& button : alert->alertView()->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middleOf(*button));
                driver->advance(0.5);
                return;
            }
        FAIL() << "no button " << title;
    }

    // Waits for the option screen to be on top with its reads done.
    bool waitForOptionScreen() {
        return driveUntil([&] {
            return optionScreen && navigation->topViewController() == optionScreen &&
                   !optionScreen->isLoadingDetailInfos() && !optionScreen->isDecodingQRCode();
        });
    }

    // Files made with tools independent of the program.
    void shell(const std::string& command) {
        auto result = tervio::test::runCommand("cd " + tervio::test::shellQuoted(documents) +
                                               " && " + command);
        ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
    }
    static std::string kml(const std::string& name) {
        return "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
               "<name>" +
               name +
               "</name><Placemark><name>Gate</name><Point><coordinates>8.5,47.3</coordinates>"
               "</Point></Placemark></Document></kml>";
    }
    // A shapefile of two points made by ogr2ogr, in a folder under Documents.
    void shapefile(const std::string& folder, const std::string& name) {
        writeFile(
            folder + "/src.geojson",
            R"({"type":"FeatureCollection","features":[)"
            R"({"type":"Feature","properties":{"NAME":"a"},"geometry":{"type":"Point","coordinates":[8.5,47.3]}},)"
            R"({"type":"Feature","properties":{"NAME":"b"},"geometry":{"type":"Point","coordinates":[8.6,47.4]}}]})");
        shell("cd " + tervio::test::shellQuoted(folder) + " && ogr2ogr -f 'ESRI Shapefile' " +
              tervio::test::shellQuoted(name + ".shp") + " src.geojson && rm src.geojson");
    }
    // A zip of the given Documents files made by python's zipfile.
    void zipOf(const std::string& zipName, const std::vector<std::string>& members,
               const std::string& folder = ".") {
        std::string list;
        for (const auto& m : members)
            list += "'" + m + "',";
        tervio::test::runPython(
            "import zipfile, os\nos.chdir(" + tervio::test::shellQuoted(documents + "/" + folder) +
            ")\nwith zipfile.ZipFile(" + tervio::test::shellQuoted(documents + "/" + zipName) +
            ", 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for m in [" +
            list + "]:\n        z.write(m)\n");
    }
    static std::vector<std::string> childrenOf(const std::string& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string unzipTemp() {
        return platform::paths::temporary() + "/" + TRImportViewController::kUnzipDirectoryName;
    }
    static std::string downloadTemp() {
        return platform::paths::temporary() + "/" + KSFileDownloaderTemporaryDirectoryName;
    }
    uint64_t countOf(const std::string& sql) {
        auto dao = TRUserDataDAO::sharedDAO();
        return dao ? dao->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql)
                   : UINT64_MAX;
    }

    std::shared_ptr<TRImportViewController> screen;
    std::shared_ptr<TRImportOptionViewController> optionScreen;
};

} // namespace import_screen_test
