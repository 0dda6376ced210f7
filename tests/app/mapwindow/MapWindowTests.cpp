#include <gtest/gtest.h>

#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "app/mapwindow/TRMapWindowOptions.h"
#include "app/mapwindow/TRMapWindowScreen.h"
#include "foundation/net/LocalHTTPServer.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "platform/Paths.h"
#include "settings/backup/TRRestoreSwap.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/ColouredTiles.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

using tervio::test::keepScreenshot;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

// ---- Arguments ----

struct MapWindowArgumentCase {
    std::vector<std::string> arguments;
    bool ok;
    double width, height, scale;
    std::string snapshot;
    std::string message;
};

TEST(MapWindowOptions, ArgumentsAreTakenOrNamedInTheMessage) {
    // clang-format off
    const std::vector<MapWindowArgumentCase> cases = {
        {{}, true, 800, 600, 2, "", ""},
        {{"--snapshot", "a.png", "--size", "400x300", "--scale", "1.5"}, true, 400, 300, 1.5,
         "a.png", ""},
        {{"--snapshot=b.png", "--size=1x4096", "--scale=4", "--headless"}, true, 1, 4096, 4,
         "b.png", ""},
        {{"--size", "8192x8192"}, true, 8192, 8192, 2, "", ""},
        {{"--scale", "4", "--size", "4097x10"}, false, 0, 0, 0, "",
         "--size 4097x10 at --scale 4 makes a picture over 16384 pixels wide or high"},
        {{"--size", "1x8192", "--scale", "2.5"}, false, 0, 0, 0, "",
         "--size 1x8192 at --scale 2.5 makes a picture over 16384 pixels wide or high"},
        {{"--size", "400"}, false, 0, 0, 0, "",
         "--size needs WIDTHxHEIGHT in points (1 to 8192), not 400"},
        {{"--size", "0x10"}, false, 0, 0, 0, "",
         "--size needs WIDTHxHEIGHT in points (1 to 8192), not 0x10"},
        {{"--size", "10.5x10"}, false, 0, 0, 0, "",
         "--size needs WIDTHxHEIGHT in points (1 to 8192), not 10.5x10"},
        {{"--size", "8193x10"}, false, 0, 0, 0, "",
         "--size needs WIDTHxHEIGHT in points (1 to 8192), not 8193x10"},
        {{"--size", "10x-5"}, false, 0, 0, 0, "",
         "--size needs WIDTHxHEIGHT in points (1 to 8192), not 10x-5"},
        {{"--scale", "0"}, false, 0, 0, 0, "",
         "--scale needs a number above 0 and at most 4, not 0"},
        {{"--scale", "nan"}, false, 0, 0, 0, "",
         "--scale needs a number above 0 and at most 4, not nan"},
        {{"--scale", "4.5"}, false, 0, 0, 0, "",
         "--scale needs a number above 0 and at most 4, not 4.5"},
        {{"--snapshot"}, false, 0, 0, 0, "", "--snapshot needs a value"},
        {{"--snapshot="}, false, 0, 0, 0, "", "--snapshot needs a file"},
        {{"--headless=1"}, false, 0, 0, 0, "", "--headless takes no value"},
        {{"--port", "80"}, false, 0, 0, 0, "", "unknown argument --port"},
        {{"map.png"}, false, 0, 0, 0, "", "unknown argument map.png"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& a : c.arguments)
            trace += a + " ";
        SCOPED_TRACE(trace);
        TRMapWindowOptions options;
        std::string message;
        ASSERT_EQ(TRMapWindowParseArguments(c.arguments, &options, &message), c.ok) << message;
        if (!c.ok) {
            EXPECT_EQ(message, c.message);
            continue;
        }
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        EXPECT_EQ(options.scale, c.scale);
        EXPECT_EQ(options.snapshotPath, c.snapshot);
    }
}

// ---- The first look ----

std::shared_ptr<TRUserPlacemark> mapWindowPlace(TRMapPoint at, bool shown = true) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRCoordinateForMapPoint(at), TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setShowOnMap(shown);
    return place;
}

TEST(MapWindowScreen, FirstLookTakesInTheItemsWithAMargin) {
    const TRMapPoint a{1000000, 2000000};
    const TRMapPoint b{1100000, 2050000};
    auto world = std::make_shared<TRMapTiledMap>();
    struct Case {
        const char* what;
        TRMapItemArray items;
        TRMapRect rect;
    };
    const double side = TRMapWindowScreen::minimumSide;
    const std::vector<Case> cases = {
        {"no items: the world", {}, TRMapRectWorld},
        {"a tiled map alone: the world", {world}, TRMapRectWorld},
        {"one place: the smallest square about it",
         {mapWindowPlace(a)},
         TRMapRectMake(a.x - side / 2, a.y - side / 2, side, side)},
        {"two places: their rect and a fifth each side; a tiled map changes nothing",
         {mapWindowPlace(a), world, mapWindowPlace(b)},
         TRMapRectMake(1000000 - 20000, 2000000 - 10000, 140000, 70000)},
        {"a place at the top edge: kept inside the world",
         {mapWindowPlace({1000000, 0})},
         TRMapRectMake(1000000 - side / 2, 0, side, side)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRMapRect r = TRMapWindowScreen::initialMapRectOfItems(c.items);
        EXPECT_NEAR(r.origin.x, c.rect.origin.x, 1e-3);
        EXPECT_NEAR(r.origin.y, c.rect.origin.y, 1e-3);
        EXPECT_NEAR(r.size.width, c.rect.size.width, 1e-3);
        EXPECT_NEAR(r.size.height, c.rect.size.height, 1e-3);
    }
}

// ---- The program ----

// The built program with the test's home and no display; `environment`
// adds NAME=value words.
tervio::test::CommandResult mapWindowRun(const std::string& arguments,
                                         const std::string& environment = "") {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    if (!program)
        return {};
    return runCommand("env -u DISPLAY -u WAYLAND_DISPLAY TERVIO_HOME=" + shellQuoted(testHome()) +
                      " " + environment + " " + shellQuoted(program) + " --map " + arguments +
                      " 2>&1");
}

bool mapWindowAddItem(const std::shared_ptr<TRItem>& item) {
    KSError error;
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, 1, e);
    });
    EXPECT_TRUE(added) << error.description();
    return added;
}

TEST(MapWindowProgram, WithoutADisplayOnlyThePictureOrTheHelpIsShown) {
    struct Case {
        const char* arguments;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--help", 0, "Usage: tervio --map"},
        {"--size 5", 2, "tervio: --size needs WIDTHxHEIGHT"},
        // "no display" (or a build without the window host).
        {"", 1, ": --snapshot FILE.png draws the map into a picture"},
        {"--headless", 1,
         "tervio: no window with --headless: --snapshot FILE.png draws the map into a picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto result = mapWindowRun(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
}

// A restore killed between its two marked renames leaves no data folder,
// the old data aside and the restored data in the staging folder. A
// headless start finishes that swap before it opens the store, rather than
// making a new empty store where the data folder is missing.
TEST(MapWindowProgram, StoreOpensOnTheRestoredDataOfAnInterruptedSwap) {
    namespace fs = std::filesystem;
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    {
        TRHeadlessService first;
        ASSERT_TRUE(first.openStore({}, &message)) << message;
        ASSERT_TRUE(first.stop(10));
    }
    const std::string live = TRUserDataDAO::libraryFolderPath();
    // The staging folder of a restore in a process that is gone: named as a
    // restore names it, but not asked for here (this process's own running
    // restores keep theirs).
    const std::string staging =
        (fs::path(live).parent_path() / (std::string(TRRestoreSwap::kStagingPrefix) + "gone"))
            .string();
    const std::string staged = TRRestoreSwap::stagedDataFolderOfStaging(staging);
    fs::create_directories(staging);
    fs::copy(live, staged, fs::copy_options::recursive);
    tervio::test::writeFileMakingFolders(staged + "/restored.txt", "restored");
    fs::rename(live, staging + "/" + TRRestoreSwap::kAsideName);
    tervio::test::writeFileMakingFolders(platform::paths::library() + "/" +
                                             TRRestoreSwap::kSwapMarkerName,
                                         fs::path(staging).filename().string() + "\n");

    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    EXPECT_TRUE(fs::exists(live + "/restored.txt"));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(service.stop(10));
}

// Builds the store the pictures show: places in the middles of the corner
// tiles (0, 0) and (3, 3), a line across tile (3, 0) and a hidden place in
// tile (1, 1) of the raster.
void mapWindowMakeStore(const tervio::test::ColouredTiles& raster) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    mapWindowAddItem(mapWindowPlace(raster.middleOf(0, 0)));
    mapWindowAddItem(mapWindowPlace(raster.middleOf(3, 3)));
    mapWindowAddItem(mapWindowPlace(raster.middleOf(1, 1), false));
    const double quarter = TRMapWorldLength / 32 / 4;
    const TRMapPoint lineMiddle = raster.middleOf(3, 0);
    std::vector<TRLocationCoordinate> points{
        TRCoordinateForMapPoint({lineMiddle.x - quarter, lineMiddle.y - quarter}),
        TRCoordinateForMapPoint({lineMiddle.x + quarter, lineMiddle.y + quarter})};
    auto line = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    line->setShowOnMap(true);
    mapWindowAddItem(line);
    ASSERT_TRUE(service.stop(10));
}

// Checks the program's picture of that store, 400 x 300 points at scale 2,
// and keeps it under the name for a person to look at.
void mapWindowCheckPicture(const tervio::test::ColouredTiles& raster, const std::string& picture,
                           const std::string& keptName) {
    // Kept for a person to look at.
    std::filesystem::copy_file(picture, tervio::test::screenshotFolder() / keptName,
                               std::filesystem::copy_options::overwrite_existing);

    // Read back by ImageMagick into raw RGB.
    const std::string raw = picture + ".rgb";
    const auto decoded = runCommand("stream -map rgb -storage-type char " + shellQuoted(picture) +
                                    " " + shellQuoted(raw));
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    const std::string bytes = readFile(raw);
    ASSERT_EQ(bytes.size(), size_t(800 * 600 * 3));
    auto pixel = [&](double x, double y) {
        const size_t at = (size_t(std::lround(y * 2)) * 800 + size_t(std::lround(x * 2))) * 3;
        return tervio::test::TileColour{uint8_t(bytes[at]), uint8_t(bytes[at + 1]),
                                        uint8_t(bytes[at + 2])};
    };
    auto same = [](const tervio::test::TileColour& a, const tervio::test::TileColour& b) {
        return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
    };
    // The first look: the items' rect and a fifth of it on each side, as
    // large as fits in 400 x 300 points about its middle. In tile lengths
    // from the raster's corner the items reach from the middle of tile
    // (0, 0) to the line's end a quarter tile right of the middle of tile
    // (3, 0), and from its other end a quarter above that middle down to
    // the middle of tile (3, 3): x 0.5 to 3.75, y 0.25 to 3.5.
    const double tilePoints = 300 / (3.25 * 1.4);
    auto middleOnScreen = [&](int column, int row) {
        return std::pair{200 + (column + 0.5 - 2.125) * tilePoints,
                         150 + (row + 0.5 - 1.875) * tilePoints};
    };
    // Tiles without an item show their own colour at their middle; so does
    // the hidden place's tile.
    for (auto [column, row] :
         std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {0, 2}, {1, 1}, {2, 2}, {0, 3}}) {
        SCOPED_TRACE(KSFormat("tile %d, %d", column, row));
        auto [x, y] = middleOnScreen(column, row);
        auto got = pixel(x, y);
        EXPECT_TRUE(same(got, raster.colourAt(column, row)))
            << got.r << " " << got.g << " " << got.b;
    }
    // Beside the raster the picture is opaque white, as the window shows it.
    auto beside = pixel(20, 150);
    EXPECT_TRUE(same(beside, {255, 255, 255})) << beside.r << " " << beside.g << " " << beside.b;
    // Where a shown item lies, something is drawn over the tile: a place's
    // icon over its point, the line through its middle.
    struct Drawn {
        const char* what;
        int column, row;
    };
    for (const Drawn& d : std::vector<Drawn>{
             {"place 0, 0", 0, 0}, {"place 3, 3", 3, 3}, {"line across 3, 0", 3, 0}}) {
        SCOPED_TRACE(d.what);
        auto [x, y] = middleOnScreen(d.column, d.row);
        auto got = pixel(x, y);
        EXPECT_FALSE(same(got, raster.colourAt(d.column, d.row)))
            << got.r << " " << got.g << " " << got.b;
    }
}

// The coloured tiles written into the home twice: as the tile database
// "grid.mbtiles" and as z/x/y.png files (rows counted from the top) below
// the folder "tiles", for a loopback server to answer from.
void mapWindowWriteTiles(const tervio::test::ColouredTiles& raster, std::string* tilesFolder) {
    std::string failure;
    const std::string mbtiles = raster.writeMBTiles(testHome(), "grid.mbtiles", &failure);
    ASSERT_FALSE(mbtiles.empty()) << failure;
    const std::string tiles = testHome() + "/tiles";
    tervio::test::runPython(KSFormat(
        "import sqlite3, os\n"
        "c = sqlite3.connect('%@')\n"
        "for z, x, y, d in c.execute('SELECT zoom_level, tile_column, tile_row, tile_data FROM "
        "tiles'):\n"
        "    os.makedirs('%@/%%d/%%d' %% (z, x), exist_ok=True)\n"
        "    open('%@/%%d/%%d/%%d.png' %% (z, x, (1 << z) - 1 - y), 'wb').write(d)\n",
        mbtiles, tiles, tiles));
    *tilesFolder = tiles;
}

// A loopback tile server's answer from the tiles folder of
// mapWindowWriteTiles: the tile at the request's path, or 404 (also for
// every request while it is not answering).
tervio::test::HTTPAnswer mapWindowTileAnswer(const tervio::test::HTTPRequest& request,
                                             const std::string& tiles, bool answering) {
    tervio::test::HTTPAnswer answer;
    const std::string body = answering && request.path.find("..") == std::string::npos
                                 ? readFile(tiles + request.path)
                                 : std::string();
    if (body.empty()) {
        answer.status = 404;
        return answer;
    }
    answer.headers.push_back({"Content-Type", "image/png"});
    answer.body = body;
    return answer;
}

TEST(MapWindowProgram, PictureShowsTheStoredItemsOverTheConfiguredBaseMap) {
    // The base map: coloured tiles of zoom 5 (4 and 3), the road map of the
    // home's configuration, as a tile database named relative to the home
    // and as an online map on a loopback server answering from the same
    // tiles.
    const tervio::test::ColouredTiles raster;
    std::string tiles;
    ASSERT_NO_FATAL_FAILURE(mapWindowWriteTiles(raster, &tiles));
    tervio::test::LocalHTTPServer server([&](const tervio::test::HTTPRequest& request) {
        return mapWindowTileAnswer(request, tiles, true);
    });
    ASSERT_NO_FATAL_FAILURE(mapWindowMakeStore(raster));

    struct Source {
        const char* name;
        std::string configuration;
    };
    const std::vector<Source> sources = {
        {"file", R"({"roadmap": {"file": "grid.mbtiles", "attribution": "Grid"}})"},
        {"online", R"({"roadmap": {"url": ")" + server.url("/{z}/{x}/{y}.png") +
                       R"(", "attribution": "Online grid"}})"},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        writeFileMakingFolders(testHome() + "/Library/BaseMaps.json", source.configuration);
        const std::string picture = testHome() + "/map_" + source.name + ".png";
        const auto result = mapWindowRun("--headless --snapshot " + shellQuoted(picture) +
                                         " --size 400x300 --scale 2");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("Items on the map: 3\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("Picture written: " + picture + "\n"), std::string::npos);
        mapWindowCheckPicture(raster, picture,
                              std::string("map_window_snapshot_") + source.name + ".png");
    }
    // The online map asked for the tiles it shows, each once.
    const auto requests = server.requests();
    EXPECT_GT(requests.size(), 0u);
    EXPECT_LE(requests.size(), 40u);
}

// The picture as raw RGB bytes, read back by ImageMagick.
std::string mapWindowPixels(const std::string& picture) {
    const std::string raw = picture + ".rgb";
    const auto decoded = runCommand("stream -map rgb -storage-type char " + shellQuoted(picture) +
                                    " " + shellQuoted(raw));
    EXPECT_EQ(decoded.status, 0) << decoded.output;
    return readFile(raw);
}

// The median length of the red and blue runs along row y of a picture
// `width` pixels wide (the runs cut by the picture's edges left out).
double mapWindowMedianStripe(const std::string& rgb, int width, int y) {
    std::vector<int> runs;
    int kind = 0, length = 0;
    bool first = true;
    for (int x = 0; x < width; ++x) {
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
        const int r = uint8_t(rgb[at]), b = uint8_t(rgb[at + 2]);
        const int now = r > b ? 1 : 2;
        if (now == kind) {
            ++length;
            continue;
        }
        if (kind != 0 && !first)
            runs.push_back(length);
        first = kind == 0;
        kind = now;
        length = 1;
    }
    if (runs.empty())
        return 0;
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

TEST(MapWindowProgram, BaseTilesAreDrawnAtOneToTwiceTheirSize) {
    // Every tile of the loopback server: red and blue stripes 8 pixels wide.
    const std::string stripes = testHome() + "/stripes.png";
    tervio::test::runPython(KSFormat(
        "import zlib, struct\n"
        "def chunk(t, d):\n"
        "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
        "row = b''.join(bytes((255, 0, 0) if (x // 8) %% 2 == 0 else (0, 0, 255)) "
        "for x in range(256))\n"
        "raw = b''.join(b'\\0' + row for y in range(256))\n"
        "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 256, 256, 8, 2, "
        "0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
        "open('%@', 'wb').write(png)\n",
        stripes));
    const std::string tile = readFile(stripes);
    ASSERT_FALSE(tile.empty());
    tervio::test::LocalHTTPServer server([&](const tervio::test::HTTPRequest&) {
        tervio::test::HTTPAnswer answer;
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.body = tile;
        return answer;
    });
    writeFileMakingFolders(testHome() + "/Library/BaseMaps.json",
                           R"({"roadmap": {"url": ")" + server.url("/{z}/{x}/{y}.png") + R"("}})");
    // Two places whose rect the first look fits: the map's zoom level then
    // follows the picture's height, a third of a level apart from one
    // height to the next, so one of them lies in the upper half of a level
    // (where a tile taken at the nearest level would be drawn smaller than
    // its size).
    {
        std::string message;
        ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
        TRHeadlessService service;
        ASSERT_TRUE(service.openStore({}, &message)) << message;
        mapWindowAddItem(mapWindowPlace({134000000, 90000000}));
        mapWindowAddItem(mapWindowPlace({134060000, 90040000}));
        ASSERT_TRUE(service.stop(10));
    }
    for (double scale : {1.0, 2.0}) {
        for (int height : {300, 380, 480}) {
            SCOPED_TRACE(KSFormat("scale %g, 400 x %d", scale, height));
            const std::string picture = testHome() + KSFormat("/stripes_%g_%d.png", scale, height);
            const auto result =
                mapWindowRun(KSFormat("--headless --snapshot %@ --size 400x%d --scale %g",
                                      shellQuoted(picture), height, scale));
            ASSERT_EQ(result.status, 0) << result.output;
            keepScreenshot(picture, KSFormat("map_window_stripes_%g_%d.png", scale, height));
            const int width = int(400 * scale);
            const std::string rgb = mapWindowPixels(picture);
            ASSERT_EQ(rgb.size(), size_t(width) * size_t(height * scale) * 3);
            // A stripe is 8 tile pixels: drawn at one to two points each
            // (pixels at scale 1), it is 8 to 16 points wide.
            const double stripe = mapWindowMedianStripe(rgb, width, int(height * scale / 2));
            EXPECT_GE(stripe, 8 * scale - 1);
            EXPECT_LE(stripe, 16 * scale + 1);
        }
    }
}

// The dark (text) pixels of a 800 x 600 picture inside a box.
int mapWindowDarkPixels(const std::string& rgb, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, 600); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, 800); ++x) {
            const size_t at = (size_t(y) * 800 + size_t(x)) * 3;
            count +=
                uint8_t(rgb[at]) < 90 && uint8_t(rgb[at + 1]) < 90 && uint8_t(rgb[at + 2]) < 90;
        }
    return count;
}

TEST(MapWindowProgram, ANewHomeShowsTheDefaultBaseMapFromItsTileServer) {
    // The program's default base map with its template pointed at a
    // loopback server answering the coloured tiles; no BaseMaps.json in the
    // home.
    const tervio::test::ColouredTiles raster;
    std::string tiles;
    ASSERT_NO_FATAL_FAILURE(mapWindowWriteTiles(raster, &tiles));
    // First every address answers with a network's sign-in page, then the
    // tiles are served, then nothing.
    std::atomic<int> serving{0};
    tervio::test::LocalHTTPServer server([&](const tervio::test::HTTPRequest& request) {
        if (serving.load() == 0) {
            tervio::test::HTTPAnswer page;
            page.headers.push_back({"Content-Type", "text/html"});
            page.body = "<html><body><form action=\"/login\">Sign in to go online</form></body>"
                        "</html>";
            return page;
        }
        return mapWindowTileAnswer(request, tiles, serving.load() == 1);
    });
    ASSERT_NO_FATAL_FAILURE(mapWindowMakeStore(raster));
    ASSERT_FALSE(std::filesystem::exists(testHome() + "/Library/BaseMaps.json"));
    const std::string loopback =
        "TERVIO_DEFAULT_BASEMAP_URL=" + shellQuoted(server.url("/{z}/{x}/{y}.png"));

    struct Case {
        const char* name;
        std::string environment;
        bool tilesShown;
    };
    // The tiles the home's caches keep, counted by python's sqlite3.
    const auto cachedTiles = [] {
        return std::atoi(tervio::test::runPython(
                             KSFormat("import sqlite3, glob\n"
                                      "n = 0\n"
                                      "for f in glob.glob('%@/**/com.kesora.maptile.caches/*', "
                                      "recursive=True):\n"
                                      "    try:\n"
                                      "        n += sqlite3.connect(f).execute('SELECT COUNT(*) "
                                      "FROM t_cached_data').fetchone()[0]\n"
                                      "    except Exception:\n"
                                      "        pass\n"
                                      "print(n)\n",
                                      testHome()))
                             .c_str());
    };
    const std::vector<Case> cases = {
        // Pages that are no tiles: the background, and nothing cached.
        {"sign-in page", loopback, false},
        {"served", loopback, true},
        // The server answers nothing now: the tiles come from the cache.
        {"cached", loopback, true},
        // Nothing listens where the template points, nothing is cached:
        // the background, as without a base map.
        {"no network", "TERVIO_DEFAULT_BASEMAP_URL=http://127.0.0.1:9/{z}/{x}/{y}.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = testHome() + "/default_" + std::string(c.name) + ".png";
        const auto result = mapWindowRun("--headless --snapshot " + shellQuoted(picture) +
                                             " --size 400x300 --scale 2",
                                         c.environment);
        serving.fetch_add(1);
        ASSERT_EQ(result.status, 0) << result.output;
        if (c.tilesShown) {
            mapWindowCheckPicture(raster, picture,
                                  std::string("map_window_default_") + c.name + ".png");
            continue;
        }
        keepScreenshot(picture, std::string("map_window_default_") + c.name + ".png");
        const std::string rgb = mapWindowPixels(picture);
        ASSERT_EQ(rgb.size(), size_t(800 * 600 * 3));
        // The middle of tile (1, 0) of the first look shows no tile colour.
        const size_t at = (size_t(std::lround(150 + (0.5 - 1.875) * 300 / (3.25 * 1.4)) * 2) * 800 +
                           size_t(std::lround(200 + (1.5 - 2.125) * 300 / (3.25 * 1.4)) * 2)) *
                          3;
        const auto& colour = raster.colourAt(1, 0);
        EXPECT_FALSE(std::abs(uint8_t(rgb[at]) - colour.r) <= 3 &&
                     std::abs(uint8_t(rgb[at + 1]) - colour.g) <= 3 &&
                     std::abs(uint8_t(rgb[at + 2]) - colour.b) <= 3);
        // The notice that the tiles cannot be loaded, in the picture's upper
        // middle.
        EXPECT_GT(mapWindowDarkPixels(rgb, 200, 96, 600, 160), 100) << picture;
        if (std::string(c.name) == "sign-in page")
            EXPECT_EQ(cachedTiles(), 0);
    }
    // Each tile was asked for once, by a program naming itself.
    const auto requests = server.requests();
    ASSERT_GT(requests.size(), 0u);
    for (const auto& request : requests) {
        std::string agent;
        for (const auto& [name, value] : request.headers)
            if (strcasecmp(name.c_str(), "User-Agent") == 0)
                agent = value;
        EXPECT_EQ(agent.rfind("Tervio/", 0), 0u) << request.path << ": " << agent;
    }
    // The home's caches keep the fetched tiles, as every online map's do.
    EXPECT_GE(cachedTiles(), 1);
}

TEST(MapWindowProgram, LabelsOfAKMLImportAreDrawnWhereTheirSettingsAskForThem) {
    // Named placemarks (one whose style scales its label in, one whose
    // empty icon leaves the label in its place, one plain), a named line
    // and a named polygon, imported as the import screen does.
    const std::string kml = writeFileMakingFolders(testHome() + "/labels.kml",
                                                   R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>Labels</name>
<Style id="shown"><LabelStyle><scale>1.5</scale></LabelStyle></Style>
<Style id="noicon"><IconStyle><Icon></Icon></IconStyle></Style>
<Placemark><name>Alpha</name><styleUrl>#shown</styleUrl><Point><coordinates>10.0,20.0</coordinates></Point></Placemark>
<Placemark><name>Bravo</name><styleUrl>#noicon</styleUrl><Point><coordinates>10.2,20.05</coordinates></Point></Placemark>
<Placemark><name>Charlie</name><Point><coordinates>10.05,19.85</coordinates></Point></Placemark>
<Placemark><name>Delta line</name><LineString><coordinates>9.9,19.8 10.3,19.8</coordinates></LineString></Placemark>
<Placemark><name>Echo area</name><Polygon><outerBoundaryIs><LinearRing><coordinates>9.95,20.1 10.15,20.1 10.15,20.2 9.95,20.2 9.95,20.1</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document></kml>)");
    {
        std::string message;
        ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
        TRHeadlessService service;
        ASSERT_TRUE(service.openStore({}, &message)) << message;
        auto importer = TRUserItemImportDAO::initWithFilePath(kml);
        ASSERT_TRUE(importer && importer->isSupportedImport());
        KSError error;
        ASSERT_TRUE(importer->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            1, {}, {}, nullptr, nullptr, &error))
            << error.description();
        ASSERT_TRUE(service.stop(10));
    }
    // In the 400 x 300 picture at scale 2 the polygon's box spans about
    // (246, 82) to (453, 196) pixels and the line lies along y 511-517,
    // from x 195 to 604; the placemarks lie between them.
    struct Step {
        const char* name;
        // Shapes' display-mode bit 32 (label shown), as the style screen or
        // a feature class's label display stores it.
        bool shapeLabelsAsked;
    };
    for (const Step& step : {Step{"as imported", false}, Step{"shape labels asked", true}}) {
        SCOPED_TRACE(step.name);
        if (step.shapeLabelsAsked)
            tervio::test::runPython(KSFormat(
                "import sqlite3, glob\n"
                "for f in glob.glob('%@/Library/**/data.sdb', recursive=True):\n"
                "    c = sqlite3.connect(f)\n"
                "    c.execute('UPDATE t_item SET display_mode = display_mode | 32 WHERE type IN "
                "(3, 4)')\n"
                "    c.commit()\n",
                testHome()));
        const std::string picture = testHome() + "/labels.png";
        const auto result = mapWindowRun("--headless --snapshot " + shellQuoted(picture) +
                                         " --size 400x300 --scale 2");
        ASSERT_EQ(result.status, 0) << result.output;
        keepScreenshot(picture,
                       KSFormat("map_window_kml_labels_%d.png", int(step.shapeLabelsAsked)));
        const std::string rgb = mapWindowPixels(picture);
        ASSERT_EQ(rgb.size(), size_t(800 * 600 * 3));
        // The placemarks' own labels (Alpha's and Bravo's; Charlie shows
        // its icon alone) are drawn either way.
        EXPECT_GT(mapWindowDarkPixels(rgb, 0, 210, 800, 480), 300);
        // The polygon's label inside its box, the line's above it.
        const int polygon = mapWindowDarkPixels(rgb, 250, 86, 450, 192);
        // Charlie's icon (a dark ring) stands in the line's band: its box
        // is no label.
        const int line = mapWindowDarkPixels(rgb, 195, 450, 605, 510) -
                         mapWindowDarkPixels(rgb, 328, 450, 372, 484);
        if (step.shapeLabelsAsked) {
            EXPECT_GT(polygon, 300);
            EXPECT_GT(line, 300);
        } else {
            EXPECT_EQ(polygon, 0);
            EXPECT_EQ(line, 0);
        }
    }
}

} // namespace

#if TERVIO_HAVE_GTK_HOST

namespace {

// A private X display (Xvfb through `xvfb-run -a`, with a window manager)
// in a process group of its own, and the program's map window on it.
// Commands run on it through the shell with DISPLAY set; everything ends
// with the object.
class MapWindowDisplay {
public:
    MapWindowDisplay() {
        const std::string names = testHome() + "/display";
        const std::string group = testHome() + "/display.pid";
        // The session leader's id is the group's: ending the group ends the
        // window manager and the server.
        const std::string script = writeFileMakingFolders(
            testHome() + "/display.sh",
            KSFormat("echo $$ > %@\n"
                     "exec xvfb-run -a -s '-screen 0 1024x768x24 -nolisten tcp' sh -c '"
                     "echo \"$DISPLAY $XAUTHORITY\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && "
                     "{ openbox & } && exec sleep 300' %@\n",
                     shellQuoted(group), shellQuoted(names)));
        runCommand("setsid sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null &");
        mapWindowWaitUntil([&] { return !readFile(names).empty(); }, 20);
        std::istringstream words(readFile(names));
        words >> display_ >> authority_;
        group_ = std::atoi(readFile(group).c_str());
    }
    ~MapWindowDisplay() {
        if (program_ > 0)
            kill(program_, SIGKILL);
        if (group_ <= 0)
            return;
        // The server and the window manager end with their group; whatever
        // is still there after a while is killed.
        kill(-group_, SIGTERM);
        if (!mapWindowWaitUntil([&] { return kill(-group_, 0) != 0; }, 5))
            kill(-group_, SIGKILL);
    }
    bool isReady() const { return !display_.empty() && group_ > 0; }

    tervio::test::CommandResult run(const std::string& command) const {
        return runCommand("DISPLAY=" + display_ + " XAUTHORITY=" + shellQuoted(authority_) +
                          " timeout 20 " + command + " 2>&1");
    }

    // Starts "tervio --map" with the arguments and answers its window's id.
    // The toolkit keeps much of what it allocates to the end, and the leak
    // check at exit stops every toolkit thread to scan it (it has crashed
    // doing so under load): as for the other window programs, it is off;
    // the suite's other sanitizer options stay.
    std::string startMap(const std::string& arguments) {
        const std::string home = testHome();
        const std::string script = writeFileMakingFolders(
            home + "/map.sh",
            KSFormat("DISPLAY=%@ XAUTHORITY=%@ TERVIO_HOME=%@ "
                     "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                     "%@ --map %@ > %@ 2>&1 < /dev/null &\n"
                     "echo $! > %@\n"
                     "wait $!\n"
                     "echo $? > %@\n",
                     display_, shellQuoted(authority_), shellQuoted(home),
                     shellQuoted(std::getenv("TERVIO_TEST_PROGRAM")), arguments,
                     shellQuoted(home + "/map.log"), shellQuoted(home + "/map.pid"),
                     shellQuoted(home + "/map.status")));
        runCommand("sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null &");
        mapWindowWaitUntil([&] { return !readFile(home + "/map.pid").empty(); }, 10);
        program_ = std::atoi(readFile(home + "/map.pid").c_str());
        auto found = run("xdotool search --sync --name '^Tervio - Map$'");
        std::string window = found.output.substr(0, found.output.find('\n'));
        return found.status == 0 ? window : "";
    }
    // Ends the program as a stop signal does (SIGTERM: a background job
    // of the shell ignores SIGINT); its exit status, -1 when it did not end.
    int stopMap() {
        if (program_ <= 0)
            return -1;
        kill(program_, SIGTERM);
        program_ = -1;
        const std::string status = testHome() + "/map.status";
        if (!mapWindowWaitUntil([&] { return !readFile(status).empty(); }, 30))
            return -1;
        return std::atoi(readFile(status).c_str());
    }

    static bool mapWindowWaitUntil(const std::function<bool()>& condition, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    std::string display_;
    std::string authority_;
    pid_t group_ = -1;
    pid_t program_ = -1;
};

} // namespace

TEST(MapWindowProgram, WindowPansAndZoomsUnderThePointer) {
    if (runCommand("command -v xvfb-run xdotool import openbox").status != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool, import and openbox";
    const tervio::test::ColouredTiles raster;
    std::string failure;
    ASSERT_FALSE(raster.writeMBTiles(testHome(), "grid.mbtiles", &failure).empty()) << failure;
    writeFileMakingFolders(testHome() + "/Library/BaseMaps.json",
                           R"({"roadmap": {"file": "grid.mbtiles"}})");
    ASSERT_NO_FATAL_FAILURE(mapWindowMakeStore(raster));

    MapWindowDisplay display;
    ASSERT_TRUE(display.isReady());
    const std::string window = display.startMap("--size 400x300");
    ASSERT_FALSE(window.empty()) << readFile(testHome() + "/map.log");

    // Where the middles of tiles show: the first look as in the picture,
    // then every move of the map applied to it.
    const double tilePoints = 300 / (3.25 * 1.4);
    std::vector<std::pair<double, double>> middles;
    for (int i = 0; i < raster.count * raster.count; ++i)
        middles.push_back({200 + (i % raster.count + 0.5 - 2.125) * tilePoints,
                           150 + (i / raster.count + 0.5 - 1.875) * tilePoints});
    // Tiles without an item on their middle.
    const std::vector<int> probed = {1, 2, 4, 6, 9, 11, 13, 14};
    int shot = 0;
    auto showsTiles = [&](const std::string& name) {
        const std::string png = testHome() + "/" + name + ".png";
        const std::string raw = testHome() + "/" + name + ".rgb";
        int matched = 0, inView = 0;
        const bool settled = MapWindowDisplay::mapWindowWaitUntil(
            [&] {
                if (display.run("import -window " + window + " " + shellQuoted(png)).status != 0 ||
                    runCommand("stream -map rgb -storage-type char " + shellQuoted(png) + " " +
                               shellQuoted(raw))
                            .status != 0)
                    return false;
                const std::string bytes = readFile(raw);
                if (bytes.size() != size_t(400 * 300 * 3))
                    return false;
                matched = inView = 0;
                for (int i : probed) {
                    auto [x, y] = middles[size_t(i)];
                    if (x < 10 || y < 10 || x > 390 || y > 290)
                        continue;
                    ++inView;
                    const size_t at = (size_t(std::lround(y)) * 400 + size_t(std::lround(x))) * 3;
                    const auto& want = raster.colourAt(i % raster.count, i / raster.count);
                    matched += std::abs(uint8_t(bytes[at]) - want.r) <= 3 &&
                               std::abs(uint8_t(bytes[at + 1]) - want.g) <= 3 &&
                               std::abs(uint8_t(bytes[at + 2]) - want.b) <= 3;
                }
                return inView > 0 && matched == inView;
            },
            20);
        keepScreenshot(png, KSFormat("map_window_%d_%@.png", ++shot, name));
        EXPECT_TRUE(settled) << name << ": " << matched << " of " << inView << " tiles in place";
        EXPECT_GE(inView, 4) << name;
    };
    showsTiles("first_look");

    // The primary button drags the map: the place under the pointer comes
    // along.
    const std::string press = KSFormat("xdotool mousemove --window %@ 200 150 mousedown 1", window);
    ASSERT_EQ(display.run(press).status, 0);
    for (int step = 1; step <= 6; ++step)
        display.run(KSFormat("xdotool mousemove --window %@ %d %d", window, 200 + step * 10,
                             150 + step * 6));
    ASSERT_EQ(display.run("xdotool mouseup 1").status, 0);
    for (auto& [x, y] : middles) {
        x += 60;
        y += 36;
    }
    showsTiles("dragged");

    // Ctrl and three clicks of the wheel up: a pinch opening by a tenth a
    // click about the pointer.
    ASSERT_EQ(display
                  .run(KSFormat("xdotool mousemove --window %@ 150 120 keydown ctrl click 4 "
                                "click 4 click 4 keyup ctrl",
                                window))
                  .status,
              0);
    const double zoom = std::pow(1.1, 3);
    for (auto& [x, y] : middles) {
        x = 150 + (x - 150) * zoom;
        y = 120 + (y - 120) * zoom;
    }
    showsTiles("zoomed");

    // Ctrl and the wheel down, one click at a time: the pinch closing by a
    // tenth a click, about the pointer, zooms out as far as the wheel up
    // zoomed in.
    for (int click = 0; click < 3; ++click)
        ASSERT_EQ(display
                      .run(KSFormat("xdotool mousemove --window %@ 250 180 keydown ctrl click 5 "
                                    "keyup ctrl",
                                    window))
                      .status,
                  0);
    for (auto& [x, y] : middles) {
        x = 250 + (x - 250) / zoom;
        y = 180 + (y - 180) / zoom;
    }
    showsTiles("zoomed_out");

    // The plain wheel over the map zooms as a desktop map does: the same
    // pinch about the pointer, so the place under it stays there. Up twice
    // in one go, then down once a click at another point.
    ASSERT_EQ(display.run(KSFormat("xdotool mousemove --window %@ 120 200 click 4 click 4", window))
                  .status,
              0);
    const double wheelZoom = std::pow(1.1, 2);
    for (auto& [x, y] : middles) {
        x = 120 + (x - 120) * wheelZoom;
        y = 200 + (y - 200) * wheelZoom;
    }
    showsTiles("wheel_zoomed");
    for (int click = 0; click < 2; ++click)
        ASSERT_EQ(
            display.run(KSFormat("xdotool mousemove --window %@ 280 110 click 5", window)).status,
            0);
    for (auto& [x, y] : middles) {
        x = 280 + (x - 280) / wheelZoom;
        y = 110 + (y - 110) / wheelZoom;
    }
    showsTiles("wheel_zoomed_out");

    EXPECT_EQ(display.stopMap(), 0) << readFile(testHome() + "/map.log");
}

#endif
