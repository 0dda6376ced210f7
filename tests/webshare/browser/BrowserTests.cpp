// The share pages in a real browser: Debian's headless Chromium, driven by
// python3-selenium through its chromedriver, against both shares running on
// 127.0.0.1 in this process. The browser opens a folder and a placemark and
// sees it on the map over the tiles of an offline MBTiles map, moves it,
// uploads a KML file, exports the folder and downloads it, then lists,
// uploads and downloads through the file share. What the pages did is read
// back from the store's rows and the downloaded files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/net/LocalHTTPServer.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/server/TRWebShareHTTPConnection.h"
#include "webshare/server/TRWebShareHTTPServer.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

// The colour of every tile of the base map: far from the markers' blue, the
// lines' orange and the map's own grey background.
constexpr int kBrowserTileRed = 150, kBrowserTileGreen = 200, kBrowserTileBlue = 120;

bool browserToolsInstalled() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromedriver"})
        if (!fs::exists(path))
            return false;
    return runCommand("/usr/bin/python3 -c 'import selenium'").status == 0;
}

// An MBTiles file (written by python's sqlite3, so our reader is what is
// tried) covering Berlin at zooms 0-14, every tile one flat colour.
std::string writeBerlinMBTiles(const std::string& path) {
    std::string program = R"PY(
import math, sqlite3, struct, sys, zlib
path = sys.stdin.readline().strip()
r, g, b = sys.stdin.read().split()
def png(rgb):
    raw = b"".join(b"\0" + bytes(rgb) * 256 for _ in range(256))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
tile = png((int(r), int(g), int(b)))
west, south, east, north = 13.0, 52.3, 13.8, 52.7
def xy(lat, lng, z):
    n = 2 ** z
    x = int((lng + 180) / 360 * n)
    y = int((1 - math.log(math.tan(math.radians(lat)) + 1 / math.cos(math.radians(lat))) / math.pi) / 2 * n)
    return min(x, n - 1), min(y, n - 1)
c = sqlite3.connect(path)
c.execute("CREATE TABLE metadata (name TEXT, value TEXT)")
c.execute("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)")
c.execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)")
for k, v in (("name", "Berlin base"), ("format", "png"), ("type", "baselayer"), ("minzoom", "0"),
             ("maxzoom", "14"), ("bounds", "%s,%s,%s,%s" % (west, south, east, north))):
    c.execute("INSERT INTO metadata VALUES (?, ?)", (k, v))
count = 0
for z in range(15):
    x0, y0 = xy(north, west, z)
    x1, y1 = xy(south, east, z)
    for x in range(x0, x1 + 1):
        for y in range(y0, y1 + 1):
            c.execute("INSERT INTO tiles VALUES (?, ?, ?, ?)", (z, x, 2 ** z - 1 - y, tile))
            count += 1
c.commit()
print(count)
)PY";
    return runPython(program, KSFormat("%@\n%d %d %d", path, kBrowserTileRed, kBrowserTileGreen,
                                       kBrowserTileBlue));
}

class WebShareBrowserTest : public StoreTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
    }
    void TearDown() override {
        if (itemShare_)
            itemShare_->stopSharingWaitingForJob(10);
        if (fileShare_)
            fileShare_->stopSharingWaitingForJob(10);
        itemShare_.reset();
        fileShare_.reset();
        StoreTest::TearDown();
    }

    template <typename T> std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID) {
        KSError error;
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        });
        EXPECT_TRUE(added) << error.description();
        return item;
    }

    // Runs the browser's steps while this thread serves the main queue (the
    // import posts its notification there); answers what the steps saw.
    nlohmann::json runBrowser(const nlohmann::json& arguments, int seconds = 300) {
        std::string input = arguments.dump();
        std::string script = testSourcePath("webshare/browser/browser_steps.py");
        std::string inputPath = testHome() + "/browser-input.json";
        std::ofstream(inputPath) << input;
        auto run = std::async(std::launch::async, [&] {
            // The whole run is bounded; each step inside has its own limit.
            return runCommand(KSFormat("timeout -k 10 %d /usr/bin/python3 ", seconds) +
                              shellQuoted(script) + " < " + shellQuoted(inputPath) + " 2>" +
                              shellQuoted(testHome() + "/browser.log"));
        });
        platform::RunLoop::runMainUntil(
            [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            seconds + 30);
        CommandResult result = run.get();
        std::string log = readFile(testHome() + "/browser.log");
        EXPECT_EQ(result.status, 0) << result.output << log;
        std::string lastLine = result.output;
        while (!lastLine.empty() && lastLine.back() == '\n')
            lastLine.pop_back();
        if (auto at = lastLine.rfind('\n'); at != std::string::npos)
            lastLine = lastLine.substr(at + 1);
        auto seen = nlohmann::json::parse(lastLine, nullptr, false);
        EXPECT_FALSE(seen.is_discarded()) << result.output << log;
        if (seen.is_discarded())
            return nlohmann::json::object();
        EXPECT_FALSE(seen.contains("failed")) << seen.dump(2) << "\n" << log;
        return seen;
    }

    std::shared_ptr<TRWebShareHTTPServer> itemShare_;
    std::shared_ptr<TRFileWebShareHTTPServer> fileShare_;
};

bool contains(const nlohmann::json& list, const std::string& text) {
    if (!list.is_array())
        return false;
    for (const auto& entry : list)
        if (entry.is_string() && entry.get<std::string>() == text)
            return true;
    return false;
}

} // namespace

TEST_F(WebShareBrowserTest, ItemAndFileSharePagesInHeadlessChromium) {
    if (!browserToolsInstalled())
        GTEST_SKIP() << "chromium, chromium-driver or python3-selenium is not installed";

    // A folder with a placemark and a line in Berlin, over an offline map
    // shown on the map.
    auto folder = TRUserCategory::categoryWithID(0);
    folder->setTitle("Survey");
    uint64_t folderID = add(folder, TRUserCategoryIDUserRoot)->itemID();
    auto gate =
        std::make_shared<TRUserPlacemark>(TRLocationCoordinate{52.5163, 13.3777},
                                          TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    gate->setTitle("Brandenburg Gate");
    uint64_t placemarkID = add(gate, folderID)->itemID();
    TRLocationCoordinate points[] = {{52.50, 13.30}, {52.51, 13.35}, {52.53, 13.41}};
    auto line = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points, TRCoordinateTypeReal, TRCoordinateListGeometryLine, 3));
    line->setTitle("Spree walk");
    add(line, folderID);

    // The program's road map is an offline tile database; the page draws it
    // through the share's own tile route.
    std::string mbtiles = testHome() + "/Berlin base.mbtiles";
    ASSERT_NE(writeBerlinMBTiles(mbtiles), "") << "MBTiles fixture";
    fs::create_directories(platform::paths::library());
    std::ofstream(TRBaseMapConfiguration::defaultPath())
        << nlohmann::json{{"roadmap", {{"file", mbtiles}, {"attribution", "Berlin tiles"}}}}.dump();

    fs::create_directories(platform::paths::documents());
    std::ofstream(platform::paths::join(platform::paths::documents(), "notes.txt"))
        << "field notes";
    fs::create_directories(platform::paths::join(platform::paths::documents(), "tracks"));
    std::ofstream(platform::paths::join(platform::paths::documents(), "tracks/a.gpx")) << "<gpx/>";
    std::string upload = testHome() + "/upload/trip.txt";
    fs::create_directories(testHome() + "/upload");
    std::ofstream(upload) << "uploaded through the file share";

    KSError error;
    itemShare_ = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
        TRUserCategoryIDUserRoot, std::string("127.0.0.1"), {0}, &error);
    ASSERT_TRUE(itemShare_) << error.description();
    fileShare_ = TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(std::string("127.0.0.1"),
                                                                           {0}, &error);
    ASSERT_TRUE(fileShare_) << error.description();

    std::string out = testHome() + "/browser";
    // Kept for a look by hand when the variable names a folder.
    if (const char* keep = std::getenv("TERVIO_BROWSER_SHOTS"); keep && *keep)
        out = keep;
    fs::create_directories(out);
    const double movedLatitude = 52.5200, movedLongitude = 13.4000;
    nlohmann::json seen = runBrowser({
        {"itemURL", KSFormat("http://127.0.0.1:%u/", unsigned(itemShare_->listeningPort()))},
        {"fileURL", KSFormat("http://127.0.0.1:%u/", unsigned(fileShare_->listeningPort()))},
        {"folderID", folderID},
        {"placemarkID", placemarkID},
        {"moveTo", {movedLatitude, movedLongitude}},
        {"kmlPath", testSourcePath("webshare/browser/fixtures/Lakes.kml")},
        {"fileFolder", "tracks"},
        {"fileUploadPath", upload},
        {"out", out},
    });

    // The folder and the placemark, drawn over the base map's tiles.
    EXPECT_TRUE(contains(seen["rootNames"], "Survey")) << seen.dump(2);
    EXPECT_EQ(seen.value("baseMap", ""), "/basemap.get?z={z}&x={x}&y={y}");
    EXPECT_EQ(seen.value("attribution", ""), "Berlin tiles");
    EXPECT_TRUE(contains(seen["folderNames"], "Brandenburg Gate")) << seen.dump(2);
    EXPECT_EQ(seen.value("drawn", 0), 2);
    EXPECT_EQ(seen.value("panelTitle", ""), "Brandenburg Gate");
    EXPECT_GT(seen.value("tileCount", 0), 0);
    for (const auto& pixel : seen["tilePixels"]) {
        ASSERT_EQ(pixel.size(), 3u);
        EXPECT_NEAR(pixel[0].get<int>(), kBrowserTileRed, 12) << pixel.dump();
        EXPECT_NEAR(pixel[1].get<int>(), kBrowserTileGreen, 12) << pixel.dump();
        EXPECT_NEAR(pixel[2].get<int>(), kBrowserTileBlue, 12) << pixel.dump();
    }
    // The marker covers the tile where the placemark stands.
    const auto& marker = seen["markerPixel"];
    ASSERT_EQ(marker.size(), 3u) << seen.dump(2);
    EXPECT_FALSE(std::abs(marker[0].get<int>() - kBrowserTileRed) < 30 &&
                 std::abs(marker[1].get<int>() - kBrowserTileGreen) < 30 &&
                 std::abs(marker[2].get<int>() - kBrowserTileBlue) < 30)
        << marker.dump();

    // Dragged, then moved to the typed position: the row holds the last.
    ASSERT_TRUE(seen.value("moved", false));
    std::string row = pythonOverStore(KSFormat(
        "c = sqlite3.connect(path)\n"
        "print('%%.6f,%%.6f,%%d' %% c.execute('SELECT latitude, longitude, coord_type FROM t_place "
        "WHERE item_id = %llu').fetchone())\n",
        (unsigned long long)placemarkID));
    EXPECT_EQ(row, KSFormat("%.6f,%.6f,0\n", movedLatitude, movedLongitude));
    ASSERT_EQ(seen["dragged"].size(), 2u);
    EXPECT_NE(seen["dragged"][1].get<double>(), 13.3777);

    // The upload became a folder "Lakes" inside the open folder, listed.
    EXPECT_TRUE(contains(seen["afterUploadNames"], "Lakes")) << seen.dump(2);
    std::string lakes = pythonOverStore(KSFormat(
        "c = sqlite3.connect(path)\n"
        "lakes = c.execute(\"SELECT id FROM t_item WHERE parent_id = %llu AND name = 'Lakes'\")"
        ".fetchall()\n"
        "print(len(lakes), sorted(r[0] for r in c.execute('SELECT name FROM t_item WHERE "
        "parent_id = ?', (lakes[0][0],))) if lakes else [])\n",
        (unsigned long long)folderID));
    EXPECT_EQ(lakes, "1 ['Mueggelsee', 'Wannsee']\n");

    // The folder exported as KML and downloaded under its title.
    EXPECT_EQ(seen.value("downloadName", ""), "Survey.kml");
    for (const char* name : {"Brandenburg Gate", "Spree walk", "Wannsee"})
        EXPECT_TRUE(contains(seen["downloadedNames"], name)) << name << seen.dump(2);

    // A search finds an uploaded placemark by its name.
    EXPECT_EQ(seen["searchNames"], nlohmann::json::array({"Wannsee"})) << seen.dump(2);

    // The file share: listed (folders first), a folder opened, a file
    // uploaded into Documents and downloaded again.
    EXPECT_EQ(seen["fileNames"], nlohmann::json::array({"tracks", "notes.txt"})) << seen.dump(2);
    EXPECT_EQ(seen["fileFolderNames"], nlohmann::json::array({"a.gpx"})) << seen.dump(2);
    EXPECT_TRUE(contains(seen["fileNamesAfterUpload"], "trip.txt")) << seen.dump(2);
    EXPECT_EQ(readFile(platform::paths::join(platform::paths::documents(), "trip.txt")),
              "uploaded through the file share");
    EXPECT_EQ(seen.value("fileDownload", ""), "uploaded through the file share");
}

// A folder of 200 placemarks and a track: the list names the kinds by their
// titles, the labels on the map give way to each other instead of piling
// up, and an item chosen in the list is centred and ringed.
TEST_F(WebShareBrowserTest, ACrowdedFolderKeepsItsLabelsApartAndCentresTheChosenItem) {
    if (!browserToolsInstalled())
        GTEST_SKIP() << "chromium, chromium-driver or python3-selenium is not installed";
    auto folder = TRUserCategory::categoryWithID(0);
    folder->setTitle("Crowd");
    uint64_t folderID = add(folder, TRUserCategoryIDUserRoot)->itemID();
    uint64_t chosenID = 0;
    const TRLocationCoordinate chosenAt{52.518, 13.418};
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 20; ++column) {
            const TRLocationCoordinate at{52.50 + row * 0.002, 13.38 + column * 0.002};
            auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                           TRAnnotationTypeUserPlacemark);
            place->setTitle(KSFormat("Survey point %d", row * 20 + column + 1));
            uint64_t id = add(place, folderID)->itemID();
            if (row == 9 && column == 19)
                chosenID = id;
        }
    auto track = std::make_shared<TRUserTrackPath>();
    std::vector<TRLocationCoordinate> points{{52.49, 13.37}, {52.495, 13.39}, {52.498, 13.41}};
    track->setCoordinateList(std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                                2, uint32_t(points.size())));
    track->setTitle("Morning walk");
    add(track, folderID);

    KSError error;
    itemShare_ = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
        TRUserCategoryIDUserRoot, std::string("127.0.0.1"), {0}, &error);
    ASSERT_TRUE(itemShare_) << error.description();
    std::string out = testHome() + "/crowd";
    if (const char* keep = std::getenv("TERVIO_BROWSER_SHOTS"); keep && *keep)
        out = keep;
    fs::create_directories(out);
    nlohmann::json seen = runBrowser({
        {"itemURL", KSFormat("http://127.0.0.1:%u/", unsigned(itemShare_->listeningPort()))},
        {"crowdFolderID", folderID},
        {"crowdChosenID", chosenID},
        {"out", out},
    });

    EXPECT_EQ(seen["kinds"], nlohmann::json::array({"Placemark", "Track"})) << seen.dump(2);
    // Labels are shown, never on top of each other; closer in, more of them.
    EXPECT_GT(seen.value("labelCount", 0), 0) << seen.dump(2);
    EXPECT_LT(seen.value("labelCount", 0), 200);
    EXPECT_EQ(seen.value("labelOverlaps", -1), 0) << seen.dump(2);
    // Nearer, a larger share of the placemarks in view has room for its label.
    ASSERT_GT(seen.value("markersInView", 0), 0) << seen.dump(2);
    ASSERT_GT(seen.value("zoomedMarkersInView", 0), 0) << seen.dump(2);
    EXPECT_GT(seen.value("zoomedLabelCount", 0) / double(seen.value("zoomedMarkersInView", 1)),
              seen.value("labelCount", 0) / double(seen.value("markersInView", 1)))
        << seen.dump(2);
    EXPECT_EQ(seen.value("zoomedLabelOverlaps", -1), 0) << seen.dump(2);
    // The chosen placemark, far from where the map was, is in the middle.
    ASSERT_EQ(seen["centre"].size(), 2u) << seen.dump(2);
    EXPECT_NEAR(seen["centre"][0].get<double>(), chosenAt.latitude, 1e-4);
    EXPECT_NEAR(seen["centre"][1].get<double>(), chosenAt.longitude, 1e-4);
    EXPECT_EQ(seen.value("chosenKind", ""), "Placemark");
    // Ringed in the selection's orange (its label stands on the right).
    for (const auto& pixel : seen["ringPixels"]) {
        ASSERT_EQ(pixel.size(), 3u);
        EXPECT_GT(pixel[0].get<int>(), 200) << pixel.dump();
        EXPECT_GT(pixel[1].get<int>(), 70) << pixel.dump();
        EXPECT_LT(pixel[1].get<int>(), 140) << pixel.dump();
        EXPECT_LT(pixel[2].get<int>(), 60) << pixel.dump();
    }
}

namespace {

// A folder of `rows` x `columns` placemarks a fixed step apart around
// Berlin, titled "Survey point <n>", added in one transaction; answers the
// folder's id and the id of the placemark at (`chosenRow`, `chosenColumn`).
std::pair<uint64_t, uint64_t> addGridFolder(const std::string& title, int rows, int columns,
                                            int chosenRow, int chosenColumn) {
    auto folder = TRUserCategory::categoryWithID(0);
    folder->setTitle(title);
    uint64_t chosenID = 0;
    KSError error;
    bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(folder, TRUserCategoryIDUserRoot, e))
            return false;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const TRLocationCoordinate at{52.50 + row * 0.002, 13.38 + column * 0.002};
                auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                               TRAnnotationTypeUserPlacemark);
                place->setTitle(KSFormat("Survey point %d", row * columns + column + 1));
                if (!dao.addItemToParentOfID(place, folder->itemID(), e))
                    return false;
                if (row == chosenRow && column == chosenColumn)
                    chosenID = place->itemID();
            }
        return true;
    });
    EXPECT_TRUE(added) << error.description();
    return {folder->itemID(), chosenID};
}

// A copy of the bundle's pages whose item script is the one from before
// the labels (kept as a test fixture), for a share to serve beside the
// current one.
std::string pagesBeforeTheLabels() {
    const std::string root = testHome() + "/WebRoot-before-labels";
    fs::remove_all(root);
    fs::copy(TRWebShareHTTPServer::webRootDirectory(), root, fs::copy_options::recursive);
    fs::copy_file(testSourcePath("webshare/browser/fixtures/item-without-labels.js"),
                  root + "/base/item.js", fs::copy_options::overwrite_existing);
    return root;
}

bool browserIsOrange(const nlohmann::json& pixel) {
    return pixel.size() == 3 && pixel[0].get<int>() > 200 && pixel[1].get<int>() > 70 &&
           pixel[1].get<int>() < 140 && pixel[2].get<int>() < 60;
}

} // namespace

// Thousands of placemarks: the folder opens within twice the time the page
// took before item titles stood on the map (timed in turns in this run,
// against a second share serving that page), a zoom step within half a
// second; the labels still give way to each other and to the icons, and a
// placemark chosen amid them keeps its label and its ring over its
// neighbours' icons. Pictures at 200 and 2,000 placemarks.
//
// Its times are the browser's own drawing: the suite runs with no other
// test beside it, as a person's machine is not drawing thirty other
// programs at once.
class WebShareBrowserCrowdAlone : public WebShareBrowserTest {};

TEST_F(WebShareBrowserCrowdAlone, ThousandsOfPlacemarksOpenAndZoomWithoutWaiting) {
    if (!browserToolsInstalled())
        GTEST_SKIP() << "chromium, chromium-driver or python3-selenium is not installed";
    const int largeRows = 40, largeColumns = 50;
    const int largeCount = largeRows * largeColumns;
    auto [smallID, smallChosen] = addGridFolder("Crowd of 200", 10, 20, 0, 0);
    auto [largeID, chosenID] = addGridFolder("Crowd of 2000", largeRows, largeColumns, 20, 25);
    (void)smallChosen;
    ASSERT_NE(chosenID, 0u);

    KSError error;
    itemShare_ = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
        TRUserCategoryIDUserRoot, std::string("127.0.0.1"), {0}, &error);
    ASSERT_TRUE(itemShare_) << error.description();
    auto before = TRWebShareHTTPServer::initWithCategoryID(TRUserCategoryIDUserRoot);
    before->setDocumentRoot(pagesBeforeTheLabels());
    before->setConnectionClass(HTTPConnectionClassOf<TRWebShareHTTPConnection>());
    ASSERT_TRUE(before->startOnInterfaceFirstFreeOfPorts(std::string("127.0.0.1"), {0}, &error))
        << error.description();

    std::string out = testHome() + "/thousands";
    if (const char* keep = std::getenv("TERVIO_BROWSER_SHOTS"); keep && *keep)
        out = keep;
    fs::create_directories(out);
    nlohmann::json seen = runBrowser(
        {
            {"itemURL", KSFormat("http://127.0.0.1:%u/", unsigned(itemShare_->listeningPort()))},
            {"timing",
             {{"oldItemURL", KSFormat("http://127.0.0.1:%u/", unsigned(before->listeningPort()))},
              {"smallID", smallID},
              {"smallCount", 200},
              {"largeID", largeID},
              {"largeCount", largeCount},
              {"chosenID", chosenID},
              {"chosenTitle", KSFormat("Survey point %d", 20 * largeColumns + 25 + 1)}}},
            {"out", out},
        },
        600);
    before->stopSharingWaitingForJob(10);

    // Each page's best of its two turns.
    ASSERT_EQ(seen["openOld"].size(), 2u) << seen.dump(2);
    ASSERT_EQ(seen["openNew"].size(), 2u) << seen.dump(2);
    const double oldOpen =
        std::min(seen["openOld"][0].get<double>(), seen["openOld"][1].get<double>());
    const double newOpen =
        std::min(seen["openNew"][0].get<double>(), seen["openNew"][1].get<double>());
    EXPECT_LE(newOpen, 2 * oldOpen) << seen.dump(2);
    std::fprintf(stderr, "2,000 placemarks open in %.2f s (the page before the labels: %.2f s)\n",
                 newOpen, oldOpen);
    ASSERT_EQ(seen["zoomSteps"].size(), 10u) << seen.dump(2);
    for (const auto& milliseconds : seen["zoomSteps"])
        EXPECT_LT(milliseconds.get<double>(), 500) << seen.dump(2);

    // Labels shown, apart from each other and off the other icons, at
    // both zooms; closer in, more of them.
    EXPECT_GT(seen.value("largeLabels", 0), 0) << seen.dump(2);
    EXPECT_LT(seen.value("largeLabels", 0), largeCount);
    ASSERT_GT(seen.value("largeMarkersInView", 0), 0) << seen.dump(2);
    ASSERT_GT(seen.value("zoomedMarkersInView", 0), 0) << seen.dump(2);
    EXPECT_GT(seen.value("zoomedLabels", 0) / double(seen.value("zoomedMarkersInView", 1)),
              seen.value("largeLabels", 0) / double(seen.value("largeMarkersInView", 1)))
        << seen.dump(2);
    for (const char* key :
         {"largeOverlaps", "zoomedOverlaps", "largeIconsUnderLabels", "zoomedIconsUnderLabels"})
        EXPECT_EQ(seen.value(key, -1), 0) << key << seen.dump(2);
    EXPECT_GT(seen.value("smallLabels", 0), 0) << seen.dump(2);

    // The chosen placemark amid its neighbours: its label shown, its ring
    // drawn in the selection's orange where neighbours' icons stand.
    EXPECT_TRUE(seen.value("chosenLabelShown", false)) << seen.dump(2);
    EXPECT_GT(seen.value("iconsUnderRing", 0), 0) << seen.dump(2);
    ASSERT_EQ(seen["chosenRingPixels"].size(), 3u) << seen.dump(2);
    for (const auto& pixel : seen["chosenRingPixels"])
        EXPECT_TRUE(browserIsOrange(pixel)) << pixel.dump();
}

// A new home has no base maps of its own: the share draws the bundle's road
// map, as the map window does, its tiles asked of the server the template
// names (a loopback one here).
TEST_F(WebShareBrowserTest, AFreshHomeDrawsTheBundlesRoadMap) {
    if (!browserToolsInstalled())
        GTEST_SKIP() << "chromium, chromium-driver or python3-selenium is not installed";
    ASSERT_FALSE(fs::exists(TRBaseMapConfiguration::defaultPath()));
    const std::string tile = runPython(KSFormat(
        "import struct, sys, zlib\n"
        "raw = b''.join(b'\\0' + bytes((%d, %d, %d)) * 256 for _ in range(256))\n"
        "def chunk(kind, data):\n"
        "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', "
        "zlib.crc32(kind + data))\n"
        "png = (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 256, 256, 8, 2, "
        "0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))\n"
        "sys.stdout.write(png.hex())\n",
        kBrowserTileRed, kBrowserTileGreen, kBrowserTileBlue));
    ASSERT_FALSE(tile.empty());
    std::string png;
    for (size_t i = 0; i + 1 < tile.size(); i += 2)
        png.push_back(char(std::stoi(tile.substr(i, 2), nullptr, 16)));
    LocalHTTPServer tiles([&](const HTTPRequest& request) {
        HTTPAnswer answer;
        int z = 0, x = 0, y = 0;
        if (std::sscanf(request.path.c_str(), "/road/%d/%d/%d.png", &z, &x, &y) != 3) {
            answer.status = 404;
            return answer;
        }
        answer.headers = {{"Content-Type", "image/png"}};
        answer.body = png;
        return answer;
    });
    const char* variable = TRBaseMapConfiguration::defaultURLVariable;
    std::optional<std::string> old;
    if (const char* value = std::getenv(variable))
        old = value;
    setenv(variable, tiles.url("/road/{z}/{x}/{y}.png").c_str(), 1);

    KSError error;
    itemShare_ = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
        TRUserCategoryIDUserRoot, std::string("127.0.0.1"), {0}, &error);
    ASSERT_TRUE(itemShare_) << error.description();
    std::string out = testHome() + "/fresh-base-map";
    if (const char* keep = std::getenv("TERVIO_BROWSER_SHOTS"); keep && *keep)
        out = keep;
    fs::create_directories(out);
    nlohmann::json seen = runBrowser({
        {"itemURL", KSFormat("http://127.0.0.1:%u/", unsigned(itemShare_->listeningPort()))},
        {"baseMapOnly", true},
        {"out", out},
    });
    if (old)
        setenv(variable, old->c_str(), 1);
    else
        unsetenv(variable);

    EXPECT_EQ(seen.value("baseMap", ""), "/basemap.get?z={z}&x={x}&y={y}") << seen.dump(2);
    EXPECT_NE(seen.value("attribution", "").find("OpenStreetMap"), std::string::npos)
        << seen.dump(2);
    ASSERT_EQ(seen["tilePixels"].size(), 3u) << seen.dump(2);
    for (const auto& pixel : seen["tilePixels"]) {
        ASSERT_EQ(pixel.size(), 3u);
        EXPECT_NEAR(pixel[0].get<int>(), kBrowserTileRed, 12) << pixel.dump();
        EXPECT_NEAR(pixel[1].get<int>(), kBrowserTileGreen, 12) << pixel.dump();
        EXPECT_NEAR(pixel[2].get<int>(), kBrowserTileBlue, 12) << pixel.dump();
    }
    // Asked of the loopback server, by the share (the page asks the share).
    const auto requests = tiles.requests();
    EXPECT_FALSE(requests.empty());
    for (const HTTPRequest& request : requests)
        EXPECT_EQ(request.path.rfind("/road/", 0), 0u) << request.path;
}
