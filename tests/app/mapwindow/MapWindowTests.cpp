#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "app/mapwindow/TRMapWindowOptions.h"
#include "app/mapwindow/TRMapWindowScreen.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"
#include "foundation/net/LocalHTTPServer.h"
#include "support/ColouredTiles.h"
#include "support/TestHome.h"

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
    const std::vector<MapWindowArgumentCase> cases = {
        {{}, true, 800, 600, 2, "", ""},
        {{"--snapshot", "a.png", "--size", "400x300", "--scale", "1.5"}, true, 400, 300, 1.5,
         "a.png", ""},
        {{"--snapshot=b.png", "--size=1x8192", "--scale=4", "--headless"}, true, 1, 8192, 4,
         "b.png", ""},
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
    auto place = std::make_shared<TRUserPlacemark>(TRCoordinateForMapPoint(at),
                                                   TRCoordinateTypeReal,
                                                   TRAnnotationTypeUserPlacemark);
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

// The built program with the test's home and no display.
tervio::test::CommandResult mapWindowRun(const std::string& arguments) {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    if (!program)
        return {};
    return runCommand("env -u DISPLAY -u WAYLAND_DISPLAY TERVIO_HOME=" +
                      shellQuoted(testHome()) + " " + shellQuoted(program) + " --map " +
                      arguments + " 2>&1");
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
    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(picture, folder / keptName,
                               std::filesystem::copy_options::overwrite_existing);

    // Read back by ImageMagick into raw RGB.
    const std::string raw = picture + ".rgb";
    const auto decoded =
        runCommand("stream -map rgb -storage-type char " + shellQuoted(picture) + " " +
                   shellQuoted(raw));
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
    for (auto [column, row] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {0, 2}, {1, 1},
                                                               {2, 2}, {0, 3}}) {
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
    for (const Drawn& d : std::vector<Drawn>{{"place 0, 0", 0, 0},
                                             {"place 3, 3", 3, 3},
                                             {"line across 3, 0", 3, 0}}) {
        SCOPED_TRACE(d.what);
        auto [x, y] = middleOnScreen(d.column, d.row);
        auto got = pixel(x, y);
        EXPECT_FALSE(same(got, raster.colourAt(d.column, d.row)))
            << got.r << " " << got.g << " " << got.b;
    }
}

TEST(MapWindowProgram, PictureShowsTheStoredItemsOverTheConfiguredBaseMap) {
    // The base map: coloured tiles of zoom 5 (4 and 3), the road map of the
    // home's configuration, as a tile database named relative to the home
    // and as an online map on a loopback server answering from the same
    // tiles.
    const tervio::test::ColouredTiles raster;
    std::string failure;
    const std::string mbtiles = raster.writeMBTiles(testHome(), "grid.mbtiles", &failure);
    ASSERT_FALSE(mbtiles.empty()) << failure;
    const std::string tiles = testHome() + "/tiles";
    tervio::test::runPython(
        "import sqlite3, os\n"
        "c = sqlite3.connect('" + mbtiles + "')\n"
        "for z, x, y, d in c.execute('SELECT zoom_level, tile_column, tile_row, tile_data FROM "
        "tiles'):\n"
        "    os.makedirs('" + tiles + "/%d/%d' % (z, x), exist_ok=True)\n"
        "    open('" + tiles + "/%d/%d/%d.png' % (z, x, (1 << z) - 1 - y), 'wb').write(d)\n");
    tervio::test::LocalHTTPServer server([&](const tervio::test::HTTPRequest& request) {
        tervio::test::HTTPAnswer answer;
        const std::string body = request.path.find("..") == std::string::npos
                                     ? readFile(tiles + request.path)
                                     : std::string();
        if (body.empty()) {
            answer.status = 404;
            return answer;
        }
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.body = body;
        return answer;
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
        EXPECT_NE(result.output.find("Items on the map: 3\n"), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("Picture written: " + picture + "\n"), std::string::npos);
        mapWindowCheckPicture(raster, picture,
                              std::string("map_window_snapshot_") + source.name + ".png");
    }
    // The online map asked for the tiles it shows, each once.
    const auto requests = server.requests();
    EXPECT_GT(requests.size(), 0u);
    EXPECT_LE(requests.size(), 40u);
}

} // namespace
