// Two browsers on one share: each page follows the action it started by the
// number the share answered, so an export or upload another page starts
// meanwhile neither hides how its own ended nor takes its file away; the
// actions that ended are kept for their pages within bounds.

#include <filesystem>

#include "WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

class ShareTwoBrowsersTest : public WebShareServerTest {
protected:
    // Starts an export of the item as KML; answers its action's number.
    uint64_t startExport(uint64_t itemID) {
        std::string answer = json("id=" + std::to_string(itemID) + "&type=kml", "/export");
        EXPECT_EQ(shareAnswerWithoutAction(answer), "{\"exportStarted\":true}");
        EXPECT_GT(shareActionOfAnswer(answer), 0u) << answer;
        return shareActionOfAnswer(answer);
    }
    std::string progressOf(uint64_t action, const std::string& type) {
        return json("operation=progress&type=" + type + "&action=" + std::to_string(action));
    }
    httptest::RawResponse download(uint64_t itemID, std::optional<uint64_t> action) {
        return get("/download.get?id=" + std::to_string(itemID) + "&type=kml" +
                   (action ? "&action=" + std::to_string(*action) : ""));
    }
    // The placemark names of a KML file, as python3's XML parser reads them.
    static std::string kmlPlacemarkNames(const std::string& kml) {
        return runPython("import sys, xml.etree.ElementTree as ET\n"
                         "ns = '{http://www.opengis.net/kml/2.2}'\n"
                         "root = ET.fromstring(sys.stdin.buffer.read())\n"
                         "names = [p.find(ns + 'name').text for p in root.iter(ns + 'Placemark')]\n"
                         "sys.stdout.write(','.join(sorted(names)))\n",
                         kml);
    }
    static size_t exportFoldersOnDisk() {
        namespace fs = std::filesystem;
        std::string folder = TRWebShareServer::exportFileTempDirectory();
        if (!fs::exists(folder))
            return 0;
        return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

// Browser A exports a folder; before its page asks how the export ended,
// browser B starts an export of the same folder (held running) or an upload
// (its body still arriving). A is told its own export ended done and
// downloads its own file, while B's action runs and after it ended.
TEST_F(ShareTwoBrowsersTest, APageSeesItsOwnExportEndAndFetchesItsFileWhileAnotherActs) {
    struct Case {
        const char* name;
        bool exportAgain; // else an upload
    };
    for (const Case& c : {Case{"B exports the folder again", true}, Case{"B uploads", false}}) {
        SCOPED_TRACE(c.name);
        uint64_t folder = addFolder(std::string("Survey ") + c.name);
        addPlacemark("Camp Alpha", 48.1, 11.5, folder);
        addPlacemark("Camp Beta", 48.2, 11.6, folder);
        uint64_t exportA = startExport(folder);
        waitForJob();

        auto gate = std::make_shared<GatedExporter>();
        std::optional<httptest::RawClient> uploaderB;
        const std::string kmlB = kmlDocument("walk", kmlPlacemark("Stop B", 13.4, 52.5));
        if (c.exportAgain) {
            ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(
                gate, TRItemExportTypeKML));
            uint64_t exportB = startExport(folder);
            EXPECT_NE(exportB, exportA);
            ASSERT_TRUE(gate->waitStarted());
        } else {
            uploaderB.emplace(port_);
            ASSERT_TRUE(uploaderB->connected());
            uploaderB->send("POST /upload?category_id=1 HTTP/1.1\r\nHost: t\r\n"
                            "Content-Type: application/octet-stream\r\nX-File-Name: b.kml\r\n"
                            "Content-Length: " +
                            std::to_string(kmlB.size()) + "\r\n\r\n" + kmlB.substr(0, 10));
        }
        // B's action runs now; the page without a number would see it.
        ASSERT_TRUE(platform::RunLoop::runMainUntil(
            [&] { return json("operation=exclusive") == "{\"idle\":false}"; }, 10));

        EXPECT_EQ(progressOf(exportA, "export").rfind("{\"status\":2, ", 0), 0u);
        auto fileA = download(folder, exportA);
        ASSERT_EQ(fileA.status, 200);
        EXPECT_EQ(kmlPlacemarkNames(fileA.body), "Camp Alpha,Camp Beta");
        // A page of the older form, without the number, gets the newest
        // finished export, not the one being written.
        EXPECT_EQ(download(folder, std::nullopt).body, fileA.body);

        // B's action ends; A's file is still A's.
        if (c.exportAgain) {
            gate->open();
            waitForJob();
            EXPECT_EQ(download(folder, std::nullopt).body, "gated\n");
        } else {
            uploaderB->send(kmlB.substr(10));
            auto answer = uploaderB->readResponse();
            uint64_t upload = shareActionOfAnswer(answer.body);
            EXPECT_EQ(shareAnswerWithoutAction(answer.body), "{\"uploadStart\": true}");
            waitForJob();
            EXPECT_EQ(progressOf(upload, "upload").rfind("{\"status\":2, ", 0), 0u);
            EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'Stop B'"), "1");
        }
        EXPECT_EQ(progressOf(exportA, "export").rfind("{\"status\":2, ", 0), 0u);
        EXPECT_EQ(download(folder, exportA).body, fileA.body);
        EXPECT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(
            std::make_shared<TRKMLExportDAO>(), TRItemExportTypeKML));
    }
}

// Actions that ended stay for their pages, within bounds: those whose page
// was told the end and fetched the file go beyond the newest few (their
// folders removed), one no page asked about yet stays.
TEST_F(ShareTwoBrowsersTest, EndedActionsAreKeptForTheirPagesWithinBounds) {
    uint64_t folder = addFolder("Survey");
    addPlacemark("Camp Alpha", 48.1, 11.5, folder);
    uint64_t unread = startExport(folder);
    waitForJob();
    std::vector<uint64_t> fetched;
    for (size_t i = 0; i < TRWebShareServer::kKeptCollectedActions + 4; ++i) {
        fetched.push_back(startExport(folder));
        waitForJob();
        EXPECT_EQ(progressOf(fetched.back(), "export").rfind("{\"status\":2, ", 0), 0u);
        EXPECT_EQ(download(folder, fetched.back()).status, 200);
    }
    // The next action lets go of what the bounds drop.
    EXPECT_EQ(json("operation=config", "/json/atomic").rfind("{ \"language\"", 0), 0u);
    EXPECT_EQ(exportFoldersOnDisk(), TRWebShareServer::kKeptCollectedActions + 1);
    EXPECT_EQ(download(folder, unread).status, 200);
    EXPECT_EQ(progressOf(unread, "export").rfind("{\"status\":2, ", 0), 0u);
    EXPECT_EQ(download(folder, fetched.front()).status, 404);
    EXPECT_EQ(progressOf(fetched.front(), "export"), "{\"status\":0}");
    EXPECT_EQ(download(folder, fetched.back()).status, 200);
}

// A page's action number is read whole: a number followed by more text, a
// sign, or more than the largest serial names no action, neither for the
// progress nor for the download, and names no other page's.
TEST_F(ShareTwoBrowsersTest, AnActionNumberThatDoesNotReadWholeNamesNoAction) {
    uint64_t folder = addFolder("Survey");
    addPlacemark("Camp Alpha", 48.1, 11.5, folder);
    uint64_t exported = startExport(folder);
    waitForJob();
    const std::string serial = std::to_string(exported);
    for (const std::string& crafted :
         {serial + "x", serial + ".0", serial + "e0", "0" + serial + "abc", "-" + serial,
          std::string("-1"), std::string("abc"), std::string(""),
          std::string("18446744073709551616"), serial + "00000000000000000000000"}) {
        SCOPED_TRACE(crafted);
        EXPECT_EQ(json("operation=progress&type=export&action=" + crafted), "{\"status\":0}");
        EXPECT_EQ(get("/download.get?id=" + std::to_string(folder) + "&type=kml&action=" + crafted)
                      .status,
                  404);
        EXPECT_EQ(json("operation=cancel&action=" + crafted).find("\"succeed\":true"),
                  std::string::npos);
    }
    EXPECT_EQ(progressOf(exported, "export").rfind("{\"status\":2, ", 0), 0u);
    EXPECT_EQ(download(folder, exported).status, 200);
}

// A second share of the process (a panel's, beside the share started at
// launch) comes and goes: the first share's finished export is still its
// page's to fetch, in the temporary folder both use.
TEST_F(ShareTwoBrowsersTest, AnotherShareComingAndGoingLeavesTheExportsOfThisOne) {
    uint64_t folder = addFolder("Survey");
    addPlacemark("Camp Alpha", 48.1, 11.5, folder);
    uint64_t exported = startExport(folder);
    waitForJob();
    {
        KSError error;
        auto panelShare = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
            folder, std::string("127.0.0.1"), {0}, &error);
        ASSERT_TRUE(panelShare) << error.description();
        EXPECT_EQ(download(folder, exported).status, 200);
        EXPECT_TRUE(panelShare->stopSharingWaitingForJob(10));
    }
    auto file = download(folder, exported);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(kmlPlacemarkNames(file.body), "Camp Alpha");
}

} // namespace
} // namespace tervio::test
