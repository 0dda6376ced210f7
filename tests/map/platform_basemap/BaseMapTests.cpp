// The base map of the platform map: layer types, options, titles, the
// configured ground drawn from real tile databases made by GDAL, the world
// layer while the ground is off, and the projection switch.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/net/LocalHTTPServer.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/platform/TRCircleView.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/platform_basemap/TestBundle.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TileTestSupport.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"
#include "ui/InterfaceStyle.h"
#include "ui/Label.h"
#include "ui/UIClock.h"
#include "ui/Window.h"

namespace {

using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::testHome;

// A screen whose answers about projections and the first layer type the
// test sets, counting the reports of layer changes.
class BaseMapScreen : public map_test::RecordingMapScreen {
public:
    uint32_t customProjection = 0;
    bool inChina = false;
    int64_t initialType = 0;
    int layerChanges = 0;

    uint32_t customSystemMapProjectionIDForMap(TRMapViewManager&) override {
        return customProjection;
    }
    bool maybeUsingInChina() override { return inChina; }
    // The type chosen as the last report gave it (what the settings keep).
    int64_t reportedType = -1;

    int64_t initialMapTileLayerTypeForMap(TRMapViewManager&) override { return initialType; }
    void mapDidChangedTileLayerTypeOrOption(TRMapViewManager& map) override {
        ++layerChanges;
        reportedType = map.requestedMapTileLayerType();
    }
};

// A uniformly coloured picture over 10..11 E, 49..50 N written as an
// MBTiles file by GDAL's own writer, PNG tiles.
std::string baseMapTilesByGDAL(const std::string& name, int red, int green, int blue) {
    const std::string home = testHome();
    const std::string ppm = home + "/" + name + ".ppm";
    runPython("import sys\n"
              "pix = bytes((" +
                  std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue) +
                  ") * (64 * 64))\n"
                  "open(sys.stdin.read().strip(), 'wb').write(b'P6 64 64 255\\n' + pix)\n",
              ppm);
    const std::string tif = home + "/" + name + ".tif";
    auto made = runCommand("gdal_translate -q -of GTiff -a_srs EPSG:4326 -a_ullr 10 50 11 49 '" +
                           ppm + "' '" + tif + "'");
    EXPECT_EQ(made.status, 0) << made.output;
    const std::string path = home + "/" + name + ".mbtiles";
    made = runCommand("gdal_translate -q -of MBTILES -co TILE_FORMAT=PNG '" + tif + "' '" + path +
                      "'");
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
}

struct BaseMapRGBA {
    int r, g, b, a;
};

BaseMapRGBA baseMapPixel(const std::shared_ptr<const platform::Bitmap>& bitmap, uint32_t x,
                         uint32_t y) {
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    const size_t at = (size_t(y) * bitmap->width() + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

class BaseMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UIClock::beginTestTime(1000);
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationErrorLog(std::string("errors.log"));
        // A bundle of our own without the titles, so keys read as themselves.
        bundle_.emplace("test.basemap", "{}");
    }
    void TearDown() override {
        platform::RunLoop::drainMain();
        window_.reset();
        manager_.reset();
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
        platform::setHostUserInterfaceStyle(platform::UserInterfaceStyle::Light);
        platform::setConsoleSink(nullptr);
        KSFileLog::setApplicationErrorLog(nullptr);
        bundle_.reset();
    }

    void make() {
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {256, 256}}, &screen_, &screen_, false);
        ASSERT_TRUE(manager_->platformMapView());
        platform::RunLoop::drainMain();
    }
    platform::MapView& mapView() { return *manager_->platformMapView(); }
    // The map's view tree put into a window.
    void putIntoWindow() {
        platform::View* root = &mapView();
        while (root->superview())
            root = root->superview();
        window_ = platform::Window::makeWindow(platform::Size{256, 256}, 2);
        window_->addSubview(root->sharedView());
    }
    bool worldLayerOnMap() {
        for (const auto& overlay : mapView().overlays())
            if (std::dynamic_pointer_cast<TRMapWorldLayer>(overlay))
                return true;
        return false;
    }
    std::vector<std::string> errorLines() {
        std::vector<std::string> lines;
        const std::string prefix = "[KSLogError] >>>>>>>> ";
        for (const auto& line : console_)
            if (line.starts_with(prefix))
                lines.push_back(line.substr(prefix.size()));
        console_.clear();
        return lines;
    }
    // Shows the tile zoom z around the coordinate at screen scale 1.
    void look(TRLocationCoordinate centre, int z) {
        mapView().setCamera(
            {centre, mapView().altitudeForZoomScale(std::pow(2.0, z - 20), centre.latitude), 0});
    }

    BaseMapScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
    std::shared_ptr<platform::Window> window_;
    std::vector<std::string> console_;
    std::optional<ScopedTestBundle> bundle_;
};

TEST_F(BaseMapTest, LayerTypesTitlesAndOptions) {
    make();
    auto& m = *manager_;
    EXPECT_EQ(m.allAvailableLayerTypes(), (std::vector<int64_t>{0, 1, 2, 4}));
    const std::vector<std::pair<int64_t, std::optional<std::string>>> titles = {
        {0, "Layers_iOS_RoadMap"}, {1, "Layers_iOS_SatelliteMap"}, {2, "Layers_iOS_Hybrid"},
        {3, "Layers_iOS_Terrain"}, {4, "Layers_iOS_Disable"},      {5, std::nullopt},
        {-1, std::nullopt}};
    for (const auto& [type, title] : titles)
        EXPECT_EQ(m.localizedTitleForTiledLayerOfType(type), title) << type;

    // The options each type offers, as bits of the options 0x1-0x10.
    const std::vector<std::pair<int64_t, uint32_t>> supported = {
        {0, 0x1 | 0x2 | 0x8 | 0x10}, {1, 0x1}, {2, 0x1 | 0x2 | 0x10}, {3, 0}, {4, 0x1}, {7, 0}};
    for (const auto& [type, bits] : supported)
        for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u})
            EXPECT_EQ(m.supportOptionOfMapTileLayer(bit, type), (bits & bit) != 0)
                << "type " << type << " option " << bit;

    // Forcing the light appearance needs a window in dark mode.
    struct Light {
        bool inWindow;
        platform::UserInterfaceStyle host;
        bool supported;
    };
    for (const Light& c : std::vector<Light>{{false, platform::UserInterfaceStyle::Dark, false},
                                             {true, platform::UserInterfaceStyle::Light, false},
                                             {true, platform::UserInterfaceStyle::Dark, true}}) {
        if (c.inWindow && !window_)
            putIntoWindow();
        platform::setHostUserInterfaceStyle(c.host);
        for (int64_t type : {0, 1, 2, 4})
            EXPECT_EQ(m.supportOptionOfMapTileLayer(0x20, type), c.supported)
                << c.inWindow << " type " << type;
    }

    // 3-D ground: option 0x1 set on a type that offers it.
    struct Ground {
        int64_t type;
        uint32_t option;
        bool viewing;
    };
    for (const Ground& c : std::vector<Ground>{
             {1, 0x1, true}, {4, 0x1 | 0x2, true}, {0, 0x2, false}, {3, 0x1, false}}) {
        m.setMapTileLayerTypeWithOption(c.type, c.option);
        EXPECT_EQ(m.isViewing3DGround(), c.viewing) << c.type << " " << c.option;
    }
}

TEST_F(BaseMapTest, SwitchingTypesMovesTheWorldLayerAndTheCredits) {
    TRBaseMapConfiguration configuration;
    configuration.setSourceForLayerType(
        0, TRBaseMapSource{std::nullopt, baseMapTilesByGDAL("road", 200, 60, 40), "Road credits"});
    configuration.setSourceForLayerType(
        1,
        TRBaseMapSource{std::nullopt, baseMapTilesByGDAL("sat", 20, 90, 30), "Satellite credits"});
    make();
    manager_->setBaseMapConfiguration(configuration);
    auto& m = *manager_;
    ASSERT_EQ(m.mapTileLayerType(), 0);
    const auto label = mapView().attributionLabel();

    struct Step {
        int64_t type;
        int64_t drawnType;
        bool world;
        bool creditsShown;
        std::optional<std::string> ground; // title of the ground drawn
        std::string credits;
    };
    const std::vector<Step> steps = {
        {0, 0, false, true, "roadmap", "Road credits"},
        {4, 4, true, false, std::nullopt, ""},
        {1, 1, false, true, "satellite", "Satellite credits"},
        // Hybrid has no source: the road map, with its credits.
        {2, 0, false, true, "roadmap", "Road credits"},
        {1, 1, false, true, "satellite", "Satellite credits"},
        // Terrain has no ground of its own either.
        {3, 0, false, true, "roadmap", "Road credits"},
        {4, 4, true, false, std::nullopt, ""},
        {0, 0, false, true, "roadmap", "Road credits"},
    };
    int reports = screen_.layerChanges;
    std::shared_ptr<TRMapWorldLayer> firstWorld;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.type);
        m.changeMapTileLayerType(s.type);
        EXPECT_EQ(m.mapTileLayerType(), s.drawnType);
        // All but the first step change the type.
        if (&s != &steps.front())
            ++reports;
        EXPECT_EQ(screen_.layerChanges, reports);
        EXPECT_EQ(worldLayerOnMap(), s.world);
        EXPECT_EQ(bool(m.worldLayer()), s.world);
        EXPECT_EQ(!label->isHidden(), s.creditsShown);
        EXPECT_EQ(label->text(), s.credits);
        EXPECT_EQ(m.baseTiledMap() ? m.baseTiledMap()->title() : std::nullopt, s.ground);
        EXPECT_EQ(bool(mapView().baseRenderer()), s.ground.has_value());
        if (s.world) {
            // A new world layer after each time away from type 4.
            EXPECT_NE(m.worldLayer(), firstWorld);
            firstWorld = m.worldLayer();
        }
    }
    // The same type and options again report nothing.
    m.changeMapTileLayerType(0);
    EXPECT_EQ(screen_.layerChanges, reports);
    // The credit line sits at the bottom left, inside the map.
    const platform::Rect frame = label->frame();
    EXPECT_NEAR(frame.x, 4, 1e-9);
    EXPECT_NEAR(frame.maxY(), 252, 1e-9);
    EXPECT_GT(frame.width, 0);
}

TEST_F(BaseMapTest, ConfiguredGroundIsDrawnUnderTheOverlays) {
    const std::string road = baseMapTilesByGDAL("ground", 30, 160, 90);
    const std::string zoom = runPython(
        "import sqlite3, sys\n"
        "print(sqlite3.connect(sys.stdin.read().strip()).execute('SELECT max(zoom_level) FROM "
        "tiles').fetchone()[0])\n",
        road);
    const int z = std::stoi(zoom);
    TRBaseMapConfiguration configuration;
    configuration.setSourceForLayerType(0, TRBaseMapSource{std::nullopt, road, ""});
    make();
    manager_->setBaseMapConfiguration(configuration);
    look(TRLocationCoordinateMake(49.5, 10.5), z);
    platform::RunLoop::drainMain();

    struct Case {
        int64_t type;
        bool ground;
    };
    // Hybrid has no ground of its own: the road map's.
    for (const Case& c : std::vector<Case>{{0, true}, {2, true}, {4, false}, {0, true}}) {
        manager_->changeMapTileLayerType(c.type);
        platform::RunLoop::drainMain();
        const auto bitmap = mapView().snapshotBitmap(1);
        ASSERT_TRUE(bitmap);
        const BaseMapRGBA centre = baseMapPixel(bitmap, 128, 128);
        const bool isGround = std::abs(centre.r - 30) <= 2 && std::abs(centre.g - 160) <= 2 &&
                              std::abs(centre.b - 90) <= 2 && centre.a == 255;
        EXPECT_EQ(isGround, c.ground)
            << c.type << ": " << centre.r << "," << centre.g << "," << centre.b << "," << centre.a;
    }
    // Far outside the picture the ground has no tiles.
    look(TRLocationCoordinateMake(-30, -60), z);
    const BaseMapRGBA away = baseMapPixel(mapView().snapshotBitmap(1), 128, 128);
    EXPECT_FALSE(away.g == 160 && away.r == 30);
}

TEST_F(BaseMapTest, OnlineGroundIsFetchedThroughTheTileStores) {
    // A loopback tile server answering every tile in one colour.
    tervio::test::LocalHTTPServer server([](const tervio::test::HTTPRequest&) {
        tervio::test::HTTPAnswer answer;
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.body = tiles_test::asString(tiles_test::pngTile(256, 220));
        return answer;
    });
    TRBaseMapConfiguration configuration;
    configuration.setSourceForLayerType(
        1, TRBaseMapSource{server.url("/sat/{z}/{x}/{y}.png"), std::nullopt, "Loopback"});
    make();
    manager_->setBaseMapConfiguration(configuration);
    look(TRLocationCoordinateMake(20, 30), 4);
    manager_->changeMapTileLayerType(1);
    ASSERT_TRUE(manager_->baseTiledMap());
    EXPECT_EQ(manager_->baseTiledMap()->tiledMapType(), TRTiledMapTypeOnlineURL);

    auto centreIsServed = [&] {
        const BaseMapRGBA p = baseMapPixel(mapView().snapshotBitmap(1), 128, 128);
        return p.r == 220 && p.g == 100 && p.b == 50 && p.a == 255;
    };
    EXPECT_TRUE(platform::RunLoop::runMainUntil(centreIsServed, 30));
    // Only tiles the view shows were asked for, under the configured
    // template: standard zoom 4 asks tile zoom 3 on a screen of scale 2.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_LE(requests.size(), 9u);
    for (const auto& request : requests)
        EXPECT_TRUE(request.path.starts_with("/sat/3/")) << request.path;
}

// What the settings or a menu ask for is drawn: a type without a source of
// its own is the road map while the road map has one; the menu offers no
// type that would only draw the road map again.
TEST_F(BaseMapTest, ATypeWithoutAGroundOfItsOwnIsTheRoadMap) {
    const std::string road = baseMapTilesByGDAL("own-road", 200, 60, 40);
    const std::string satellite = baseMapTilesByGDAL("own-satellite", 20, 90, 30);
    struct Configuration {
        const char* name;
        bool road, satellite;
        // The type drawn for each type asked for, 0-4.
        std::vector<int64_t> drawn;
        std::vector<int64_t> offered;
    };
    const std::vector<Configuration> configurations = {
        {"nothing", false, false, {0, 1, 2, 3, 4}, {0, 1, 2, 4}},
        {"road map", true, false, {0, 0, 0, 0, 4}, {0, 4}},
        {"road map and satellite", true, true, {0, 1, 0, 0, 4}, {0, 1, 4}},
        // Nothing to fall back to: the type asked for, background alone.
        {"satellite", false, true, {0, 1, 2, 3, 4}, {0, 1, 2, 4}},
    };
    const char* const titles[] = {"Layers_iOS_RoadMap", "Layers_iOS_SatelliteMap",
                                  "Layers_iOS_Hybrid", "Layers_iOS_Terrain", "Layers_iOS_Disable"};
    for (const Configuration& c : configurations) {
        TRBaseMapConfiguration configuration;
        if (c.road)
            configuration.setSourceForLayerType(0, TRBaseMapSource{std::nullopt, road, "Road"});
        if (c.satellite)
            configuration.setSourceForLayerType(1, TRBaseMapSource{std::nullopt, satellite, "Sat"});
        for (int64_t asked = 0; asked <= 4; ++asked) {
            SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(asked));
            // Asked for by the settings before the configuration is known,
            // and again through the menu.
            screen_.initialType = asked;
            make();
            manager_->setBaseMapConfiguration(configuration);
            const int64_t drawn = c.drawn[size_t(asked)];
            EXPECT_EQ(manager_->drawnLayerTypeForLayerType(asked), drawn);
            EXPECT_EQ(manager_->mapTileLayerType(), drawn);
            EXPECT_EQ(manager_->allAvailableLayerTypes(), c.offered);
            EXPECT_EQ(manager_->localizedTitleForTiledLayerOfType(manager_->mapTileLayerType()),
                      std::optional<std::string>(titles[drawn]));
            std::optional<std::string> ground;
            if (drawn == 0 && c.road)
                ground = "roadmap";
            else if (drawn == 1 && c.satellite)
                ground = "satellite";
            EXPECT_EQ(manager_->baseTiledMap() ? manager_->baseTiledMap()->title() : std::nullopt,
                      ground);
            manager_->changeMapTileLayerType(4);
            manager_->changeMapTileLayerType(asked);
            EXPECT_EQ(manager_->mapTileLayerType(), drawn);
            manager_.reset();
        }
    }

    // A first start on a home whose file has only a road map, the settings
    // asking for satellite: the road map from the start, and the settings'
    // choice left as it was (nothing reported), for a satellite source the
    // file may name later.
    std::filesystem::create_directories(platform::paths::library());
    std::ofstream(TRBaseMapConfiguration::defaultPath())
        << R"({"roadmap": {"file": ")" << road << R"(", "attribution": "Road"}})";
    screen_.initialType = 1;
    screen_.layerChanges = 0;
    make();
    EXPECT_EQ(manager_->mapTileLayerType(), 0);
    ASSERT_TRUE(manager_->baseTiledMap());
    EXPECT_EQ(manager_->baseTiledMap()->title(), std::optional<std::string>("roadmap"));
    EXPECT_EQ(mapView().attributionLabel()->text(), "Road");
    EXPECT_EQ(screen_.layerChanges, 0);
}

// A loopback port that refuses connections until `serve` makes it answer
// every request with one PNG tile (HTTP/1.0, one connection per tile).
class BaseMapRefusingPort {
public:
    BaseMapRefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~BaseMapRefusingPort() {
        serving_ = false;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    BaseMapRefusingPort(const BaseMapRefusingPort&) = delete;
    BaseMapRefusingPort& operator=(const BaseMapRefusingPort&) = delete;

    int port() const { return port_; }
    bool serve(std::string tile) {
        if (::listen(fd_, 16) != 0)
            return false;
        serving_ = true;
        thread_ = std::thread([this, tile = std::move(tile)] {
            while (serving_) {
                pollfd waiting{fd_, POLLIN, 0};
                if (::poll(&waiting, 1, 50) <= 0)
                    continue;
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    continue;
                std::string head;
                char buffer[1024];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    head.append(buffer, size_t(got));
                }
                const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n"
                                           "Content-Length: " +
                                           std::to_string(tile.size()) +
                                           "\r\nConnection: close\r\n\r\n" + tile;
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> serving_{false};
    std::thread thread_;
};

// The ground's server cannot be reached: the map says so in one small
// notice and one log line, however many tiles fail; a tile arriving once
// the server answers takes the notice away, and a new ground starts quiet.
TEST_F(BaseMapTest, TilesThatCannotBeFetchedAreToldOnceInANotice) {
    BaseMapRefusingPort port;
    ASSERT_GT(port.port(), 0);
    KSSetupApplicationEventLog(std::string("events.log"));
    // Lines come from the fetching workers.
    std::atomic<int> logged{0};
    platform::setConsoleSink([&logged](const std::string& line) {
        logged += line.starts_with("[KSLog] The base map's tiles can not be fetched: ");
    });
    // Gone before the counter, however the test ends.
    struct SinkReset {
        ~SinkReset() {
            platform::setConsoleSink(nullptr);
            KSFileLog::setApplicationEventLog(nullptr);
        }
    } sinkReset;
    TRBaseMapConfiguration configuration;
    configuration.setSourceForLayerType(
        0, TRBaseMapSource{KSFormat("http://127.0.0.1:%d/{z}/{x}/{y}.png", port.port()),
                           std::nullopt, "Loopback"});
    make();
    manager_->setBaseMapConfiguration(configuration);
    look(TRLocationCoordinateMake(20, 30), 4);
    // The bundle of the test has no titles: the key reads as itself.
    const std::string text = "OnMap_BaseMap_Tiles_Unreachable_MSG";
    auto shownNotices = [&] {
        int count = 0;
        for (const auto& view : mapView().subviews())
            if (auto label = std::dynamic_pointer_cast<platform::Label>(view))
                count += !label->isHidden() && label->text() == text;
        return count;
    };
    EXPECT_FALSE(mapView().baseMapNoticeLabel());
    EXPECT_TRUE(platform::RunLoop::runMainUntil(
        [&] {
            mapView().snapshotBitmap(1);
            return shownNotices() > 0;
        },
        30));
    // More tiles asked for and failing, here and elsewhere.
    for (const TRLocationCoordinate& at :
         {TRLocationCoordinateMake(-20, 100), TRLocationCoordinateMake(50, -40)}) {
        look(at, 5);
        for (int i = 0; i < 5; ++i) {
            mapView().snapshotBitmap(1);
            platform::RunLoop::runMainUntil([] { return false; }, 0.2);
        }
    }
    EXPECT_EQ(shownNotices(), 1);
    // The notice lies in the middle of the map's width, in its upper half,
    // inside the map.
    const platform::Rect frame = mapView().baseMapNoticeLabel()->frame();
    EXPECT_NEAR(frame.x + frame.width / 2, 128, 1);
    EXPECT_GT(frame.x, 0);
    EXPECT_LT(frame.maxX(), 256);
    EXPECT_GT(frame.y, 0);
    EXPECT_LT(frame.maxY(), 128);
    EXPECT_EQ(logged.load(), 1);

    // The server answers now: the next tile fetched (at a zoom not asked
    // for before) takes the notice away, and the tiles that failed are
    // asked for again.
    ASSERT_TRUE(port.serve(tiles_test::asString(tiles_test::pngTile(256, 220))));
    auto centreIsServed = [&] {
        const BaseMapRGBA p = baseMapPixel(mapView().snapshotBitmap(1), 128, 128);
        return p.r == 220 && p.g == 100 && p.b == 50 && p.a == 255;
    };
    look(TRLocationCoordinateMake(20, 30), 7);
    EXPECT_TRUE(platform::RunLoop::runMainUntil(centreIsServed, 30));
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return shownNotices() == 0; }, 10));
    look(TRLocationCoordinateMake(20, 30), 4);
    EXPECT_TRUE(platform::RunLoop::runMainUntil(centreIsServed, 30));

    // Another ground that cannot be reached says so again; switched off,
    // the map has nothing to say.
    configuration.setSourceForLayerType(
        0, TRBaseMapSource{"http://127.0.0.1:1/{z}/{x}/{y}.png", std::nullopt, "Elsewhere"});
    manager_->setBaseMapConfiguration(configuration);
    EXPECT_TRUE(platform::RunLoop::runMainUntil(
        [&] {
            mapView().snapshotBitmap(1);
            return shownNotices() == 1;
        },
        30));
    manager_->changeMapTileLayerType(4);
    EXPECT_EQ(shownNotices(), 0);
    EXPECT_EQ(logged.load(), 2);
}

// The ground's server answers with an error instead of tiles (403), or
// refuses connections: one notice says so. When it serves tiles again on
// the same port, a move of the map that brings no new tile into view asks
// for the tiles that failed again, without a zoom: they are drawn and the
// notice goes.
TEST_F(BaseMapTest, AGroundWhoseServerComesBackIsAskedAgainWithoutAZoom) {
    const std::string tile = tiles_test::asString(tiles_test::pngTile(256, 220));
    // The ground's tile under the centre (20 N, 30 E), the one tile of the
    // ground in view.
    const std::string centreTile = "/3/4/3.png";
    const std::string text = "OnMap_BaseMap_Tiles_Unreachable_MSG";
    auto shownNotices = [&] {
        int count = 0;
        for (const auto& view : mapView().subviews())
            if (auto label = std::dynamic_pointer_cast<platform::Label>(view))
                count += !label->isHidden() && label->text() == text;
        return count;
    };
    auto centreIsServed = [&] {
        const BaseMapRGBA p = baseMapPixel(mapView().snapshotBitmap(1), 128, 128);
        return p.r == 220 && p.g == 100 && p.b == 50 && p.a == 255;
    };
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "refused" : "forbidden");
        std::atomic<bool> serving{false};
        std::optional<tervio::test::LocalHTTPServer> server;
        std::optional<BaseMapRefusingPort> port;
        std::string url;
        if (refusing) {
            port.emplace();
            ASSERT_GT(port->port(), 0);
            url = KSFormat("http://127.0.0.1:%d/{z}/{x}/{y}.png", port->port());
        } else {
            server.emplace([&](const tervio::test::HTTPRequest&) {
                tervio::test::HTTPAnswer answer;
                if (!serving.load()) {
                    answer.status = 403;
                    answer.body = "Forbidden";
                    return answer;
                }
                answer.headers = {{"Content-Type", "image/png"}};
                answer.body = tile;
                return answer;
            });
            url = server->url("/{z}/{x}/{y}.png");
        }
        auto askedForCentre = [&] {
            int count = 0;
            for (const auto& request : server->requests())
                count += request.path == centreTile;
            return count;
        };
        TRBaseMapConfiguration configuration;
        configuration.setSourceForLayerType(0, TRBaseMapSource{url, std::nullopt, "Loopback"});
        make();
        manager_->setBaseMapConfiguration(configuration);
        look(TRLocationCoordinateMake(20, 30), 4);
        ASSERT_TRUE(platform::RunLoop::runMainUntil(
            [&] {
                mapView().snapshotBitmap(1);
                return shownNotices() > 0;
            },
            30));
        EXPECT_EQ(shownNotices(), 1);
        if (server)
            EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return askedForCentre() > 0; }, 30));
        // The answers still on their way are settled.
        platform::RunLoop::runMainUntil([] { return false; }, 0.5);
        const int askedBefore = server ? askedForCentre() : 0;

        if (port)
            ASSERT_TRUE(port->serve(tile));
        serving = true;
        // Drawn again over the same view, the map has nothing new to ask.
        EXPECT_FALSE(centreIsServed());
        // Moved by a few map points: the same tiles in view, at the same zoom.
        look(TRLocationCoordinateMake(20, 30.00001), 4);
        EXPECT_TRUE(platform::RunLoop::runMainUntil(centreIsServed, 30));
        EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return shownNotices() == 0; }, 10));
        if (server)
            EXPECT_GT(askedForCentre(), askedBefore);
        manager_.reset();
    }
}

// The type chosen outlives the road map standing in for it: a change of
// option meanwhile reports the type chosen (which the settings keep), and a
// configuration that names a ground for it later draws that ground. A type
// the person picks replaces the choice.
TEST_F(BaseMapTest, TheChosenTypeIsKeptWhileTheRoadMapStandsIn) {
    const std::string road = baseMapTilesByGDAL("chosen-road", 200, 60, 40);
    const std::string satellite = baseMapTilesByGDAL("chosen-satellite", 20, 90, 30);
    TRBaseMapConfiguration roadOnly;
    roadOnly.setSourceForLayerType(0, TRBaseMapSource{std::nullopt, road, "Road"});
    TRBaseMapConfiguration both = roadOnly;
    both.setSourceForLayerType(1, TRBaseMapSource{std::nullopt, satellite, "Sat"});

    screen_.initialType = 1;
    make();
    manager_->setBaseMapConfiguration(roadOnly);
    EXPECT_EQ(manager_->mapTileLayerType(), 0);
    EXPECT_EQ(manager_->requestedMapTileLayerType(), 1);
    manager_->changeMapTileLayerOption(0x1);
    EXPECT_EQ(screen_.reportedType, 1);
    manager_->changeMapTileLayerType(0);
    EXPECT_EQ(manager_->requestedMapTileLayerType(), 1);

    manager_->setBaseMapConfiguration(both);
    EXPECT_EQ(manager_->mapTileLayerType(), 1);
    ASSERT_TRUE(manager_->baseTiledMap());
    EXPECT_EQ(manager_->baseTiledMap()->title(), std::optional<std::string>("satellite"));
    EXPECT_EQ(screen_.reportedType, 1);

    manager_->setBaseMapConfiguration(roadOnly);
    manager_->changeMapTileLayerType(4);
    EXPECT_EQ(screen_.reportedType, 4);
    manager_->changeMapTileLayerType(0);
    EXPECT_EQ(screen_.reportedType, 0);
    manager_->setBaseMapConfiguration(both);
    EXPECT_EQ(manager_->mapTileLayerType(), 0);
}

TEST_F(BaseMapTest, ChangedOnlineSourceDrawsItsOwnTilesNotTheCachedOnes) {
    // Two sources on one loopback server, each answering its own colour.
    tervio::test::LocalHTTPServer server([](const tervio::test::HTTPRequest& request) {
        tervio::test::HTTPAnswer answer;
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.body = tiles_test::asString(
            tiles_test::pngTile(256, request.path.starts_with("/a/") ? 220 : 40));
        return answer;
    });
    make();
    look(TRLocationCoordinateMake(20, 30), 4);
    auto centreIsRed = [&](int red) {
        return [&, red] {
            const BaseMapRGBA p = baseMapPixel(mapView().snapshotBitmap(1), 128, 128);
            return p.r == red && p.g == 100 && p.b == 50 && p.a == 255;
        };
    };
    struct Step {
        const char* path;
        int red;
    };
    // The template edited and edited back: each source's tiles, never the
    // other's kept in the cache of the road map.
    for (const Step& s : std::vector<Step>{{"/a/{z}/{x}/{y}.png", 220},
                                           {"/b/{z}/{x}/{y}.png", 40},
                                           {"/a/{z}/{x}/{y}.png", 220}}) {
        SCOPED_TRACE(s.path);
        TRBaseMapConfiguration configuration;
        configuration.setSourceForLayerType(
            0, TRBaseMapSource{server.url(s.path), std::nullopt, "Loopback"});
        manager_->setBaseMapConfiguration(configuration);
        EXPECT_TRUE(platform::RunLoop::runMainUntil(centreIsRed(s.red), 30));
    }
    // The types' caches stay apart too.
    EXPECT_NE(TRBaseMapConfiguration::cacheIDForLayerTypeURL(0, "u"),
              TRBaseMapConfiguration::cacheIDForLayerTypeURL(1, "u"));
}

TEST_F(BaseMapTest, UnreadableSourcesDrawTheBackgroundAlone) {
    const std::string home = testHome();
    std::ofstream(home + "/garbage.mbtiles") << std::string(4096, '\x5a');
    std::ofstream(home + "/empty.mbtiles");
    std::filesystem::create_directories(home + "/folder.mbtiles");
    runPython("import sqlite3, sys\n"
              "c = sqlite3.connect(sys.stdin.read().strip())\n"
              "c.execute('CREATE TABLE other(a)')\n"
              "c.commit()\n",
              home + "/other.mbtiles");
    // A server answering no picture.
    tervio::test::LocalHTTPServer server([](const tervio::test::HTTPRequest& request) {
        tervio::test::HTTPAnswer answer;
        answer.status = request.path.starts_with("/missing/") ? 404 : 200;
        answer.body = "no picture";
        return answer;
    });
    struct Case {
        std::optional<std::string> url, file;
        bool online;
    };
    const std::vector<Case> cases = {
        {std::nullopt, home + "/garbage.mbtiles", false},
        {std::nullopt, home + "/empty.mbtiles", false},
        {std::nullopt, home + "/folder.mbtiles", false},
        {std::nullopt, home + "/other.mbtiles", false},
        {std::nullopt, home + "/none.mbtiles", false},
        {"no template at all", std::nullopt, true},
        {"http://127.0.0.1:1/{z}/{x}/{y}.png", std::nullopt, true},
        {server.url("/missing/{z}/{x}/{y}.png"), std::nullopt, true},
        {server.url("/text/{z}/{x}/{y}.png"), std::nullopt, true},
        {server.url("/{z}/{x}/{y}/{q}/{-y}/{zz}/{"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or(c.file.value_or("")));
        make();
        look(TRLocationCoordinateMake(20, 30), 4);
        TRBaseMapConfiguration configuration;
        configuration.setSourceForLayerType(0, TRBaseMapSource{c.url, c.file, "Credits"});
        manager_->setBaseMapConfiguration(configuration);
        EXPECT_EQ(bool(manager_->baseTiledMap()), c.online);
        EXPECT_EQ(mapView().attributionLabel()->text(), c.online ? "Credits" : "");
        for (int i = 0; i < 3; ++i) {
            const auto bitmap = mapView().snapshotBitmap(1);
            ASSERT_TRUE(bitmap);
            const BaseMapRGBA p = baseMapPixel(bitmap, 128, 128);
            EXPECT_FALSE(p.g == 100 && p.b == 50 && p.a == 255);
            platform::RunLoop::drainMain();
        }
        // Going away with fetches still out.
        manager_.reset();
        platform::RunLoop::drainMain();
    }
}

TEST_F(BaseMapTest, ConfigurationFileIsReadByTypeName) {
    const std::string home = platform::paths::home();
    struct Case {
        const char* text;
        std::optional<TRBaseMapSource> road, satellite, hybrid;
        bool error;
    };
    const std::vector<Case> cases = {
        {R"({"roadmap": {"url": "https://t.example/{z}/{x}/{y}.png", "attribution": "(c) T"},
             "satellite": {"file": "/maps/sat.mbtiles"}})",
         TRBaseMapSource{"https://t.example/{z}/{x}/{y}.png", std::nullopt, "(c) T"},
         TRBaseMapSource{std::nullopt, "/maps/sat.mbtiles", ""}, std::nullopt, false},
        // Relative files lie in the home folder; the URL wins over a file.
        {R"({"hybrid": {"file": "Maps/h.mbtiles"}, "roadmap": {"url": "http://a/{z}", "file": "/x"}})",
         TRBaseMapSource{"http://a/{z}", std::nullopt, ""}, std::nullopt,
         TRBaseMapSource{std::nullopt, home + "/Maps/h.mbtiles", ""}, false},
        // Entries without a source, of other kinds, or of unknown names.
        {R"({"roadmap": {"attribution": "x"}, "satellite": "sat.mbtiles", "terrain": {"url": "u"},
             "hybrid": {"url": "", "file": 5, "attribution": 7}})",
         std::nullopt, std::nullopt, std::nullopt, false},
        {R"([{"roadmap": {"url": "u"}}])", std::nullopt, std::nullopt, std::nullopt, true},
        {"{\"roadmap\": ", std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KSError error;
        const auto read = TRBaseMapConfiguration::configurationWithText(c.text, &error);
        EXPECT_EQ(bool(error), c.error);
        EXPECT_EQ(read.sourceForLayerType(0), c.road);
        EXPECT_EQ(read.sourceForLayerType(1), c.satellite);
        EXPECT_EQ(read.sourceForLayerType(2), c.hybrid);
        EXPECT_FALSE(read.sourceForLayerType(3));
    }
    // A missing file is no configuration and no error.
    KSError error;
    EXPECT_TRUE(TRBaseMapConfiguration::configurationAtPath(home + "/none.json", &error).isEmpty());
    EXPECT_FALSE(error);
}

TEST_F(BaseMapTest, ManagerReadsTheLibraryFileWhenTheMapIsMade) {
    const std::string road = baseMapTilesByGDAL("library", 10, 20, 30);
    EXPECT_EQ(TRBaseMapConfiguration::defaultPath(), platform::paths::library() + "/BaseMaps.json");
    {
        std::ofstream file(TRBaseMapConfiguration::defaultPath());
        file << R"({"roadmap": {"file": ")" << road << R"(", "attribution": "Lib"}})";
    }
    make();
    ASSERT_TRUE(manager_->baseTiledMap());
    auto offline = std::dynamic_pointer_cast<TRMapOfflineTiledMap>(manager_->baseTiledMap());
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->filePath(), road);
    // Our base maps are on WGS-84 web Mercator whatever the format assumes.
    EXPECT_EQ(manager_->baseTiledMap()->projectionID(), TRMapProjectionIDWebMercator);
    EXPECT_EQ(mapView().attributionLabel()->text(), "Lib");
    // So does a map made without a screen to ask for its first layer type.
    auto alone =
        TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<TRiOSMapViewManager>(
            KSGRect{{0, 0}, {256, 256}}, nullptr, nullptr, false);
    ASSERT_TRUE(alone->baseTiledMap());
    EXPECT_TRUE(alone->platformMapView()->baseRenderer());
    alone.reset();

    // A broken file: logged, and only the background.
    manager_.reset();
    std::ofstream(TRBaseMapConfiguration::defaultPath()) << "not json";
    errorLines();
    make();
    EXPECT_FALSE(manager_->baseTiledMap());
    EXPECT_FALSE(mapView().baseRenderer());
    const auto lines = errorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("The base maps are not read: ")) << lines[0];
}

TEST_F(BaseMapTest, PositionCircleTakesTheStyleOfTheGround) {
    make();
    manager_->setUserLocatingMode(2);
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(10.1, 10.2);
    fix.horizontalAccuracy = 10;
    ASSERT_TRUE(manager_->updateUserLocation(fix));
    platform::RunLoop::drainMain();
    auto view = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(
        mapView().viewForAnnotation(manager_->currentUserPositionAnnotation()));
    ASSERT_TRUE(view);
    // Blue on drawn maps, white over imagery; switched off keeps the last.
    const platform::Color blue{0, 0.5, 1.0, 0.4};
    const platform::Color white{1.0, 1.0, 1.0, 0.6};
    struct Case {
        int64_t type;
        platform::Color circle;
    };
    for (const Case& c :
         std::vector<Case>{{1, white}, {4, white}, {0, blue}, {2, white}, {3, blue}, {4, blue}}) {
        manager_->changeMapTileLayerType(c.type);
        ASSERT_TRUE(view->accuracyCircleImageView()->borderColor()) << c.type;
        EXPECT_EQ(*view->accuracyCircleImageView()->borderColor(), c.circle) << c.type;
    }
}

TEST_F(BaseMapTest, ForcedLightOptionOverridesTheMapsAppearance) {
    make();
    using platform::UserInterfaceStyle;
    struct Case {
        uint32_t option;
        UserInterfaceStyle style;
    };
    for (const Case& c : std::vector<Case>{{0x20, UserInterfaceStyle::Light},
                                           {0x20 | 0x2, UserInterfaceStyle::Light},
                                           {0x2, UserInterfaceStyle::Unspecified},
                                           {0x20, UserInterfaceStyle::Light},
                                           {0, UserInterfaceStyle::Unspecified}}) {
        manager_->changeMapTileLayerOption(c.option);
        EXPECT_EQ(mapView().overrideUserInterfaceStyle(), c.style) << c.option;
    }
}

TEST_F(BaseMapTest, RoadMapProjectionAndUnsupportedIDs) {
    struct Case {
        uint32_t custom;
        bool inChina;
        TRMapProjectionID roadMap;
    };
    for (const Case& c : std::vector<Case>{{0, false, 13857}, {0, true, 3}, {2, true, 2}}) {
        SCOPED_TRACE(c.roadMap);
        screen_.customProjection = c.custom;
        screen_.inChina = c.inChina;
        make();
        EXPECT_EQ(manager_->mapProjectionForTileLayerTypeRoadMap(), c.roadMap);
        EXPECT_EQ(manager_->mapProjectionForCurrentMapTileLayer(), c.roadMap);
        EXPECT_EQ(manager_->mapProjectionID(), c.roadMap);
        manager_->setMapProjectionID(14326);
        EXPECT_EQ(manager_->mapProjectionID(), 14326u);
        errorLines();
        manager_->setMapProjectionID(4326);
        EXPECT_EQ(manager_->mapProjectionID(), c.roadMap);
        EXPECT_EQ(errorLines(),
                  std::vector<std::string>{
                      "Try to set map projection to 4326, which is not supported. reset to " +
                      std::to_string(c.roadMap) + " instead."});
        manager_->changeMapTileLayerType(4);
        EXPECT_EQ(manager_->mapProjectionForCurrentMapTileLayer(), 0u);
        manager_.reset();
    }
}

TEST_F(BaseMapTest, ProjectionSwitchKeepsTheCentreAndTheOverlayOrder) {
    screen_.inChina = true;
    make();
    auto& m = *manager_;
    m.setMapProjectionID(13857);
    // Beijing, where the two projections show a place some 500 m apart.
    const TRLocationCoordinate beijing = TRLocationCoordinateMake(39.9, 116.4);
    m.panToCoordinateKeepAutoCenterAnimated(beijing, true, false);
    auto placemark = std::make_shared<TRUserPlacemark>(beijing, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
    placemark->setItemID(700);
    m.addItemToMapViewSelectedAnimated(placemark, false, false);
    std::vector<TRLocationCoordinate> points{TRLocationCoordinateMake(39.8, 116.3),
                                             TRLocationCoordinateMake(40, 116.5)};
    for (int i = 0; i < 3; ++i) {
        auto line = std::make_shared<TRMapPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
        m.addItemToMapViewSelectedAnimated(line, false, false);
    }
    platform::RunLoop::drainMain();
    const auto view = mapView().viewForAnnotation(placemark);
    ASSERT_TRUE(view);
    EXPECT_NEAR(view->center().x, 128, 0.5);
    EXPECT_NEAR(view->center().y, 128, 0.5);

    using platform::MapOverlayLevel;
    const auto roads = mapView().overlaysInLevel(MapOverlayLevel::AboveRoads);
    const auto labels = mapView().overlaysInLevel(MapOverlayLevel::AboveLabels);
    ASSERT_GE(labels.size(), 3u);
    std::vector<std::shared_ptr<platform::OverlayRenderer>> renderers;
    for (const auto& overlay : labels)
        renderers.push_back(mapView().rendererForOverlay(overlay.get()));
    const TRLocationCoordinate before = mapView().centerCoordinate();

    m.setMapProjectionID(3);
    platform::RunLoop::drainMain();
    EXPECT_EQ(m.mapProjectionID(), 3u);
    EXPECT_EQ(mapView().overlaysInLevel(MapOverlayLevel::AboveRoads), roads);
    EXPECT_EQ(mapView().overlaysInLevel(MapOverlayLevel::AboveLabels), labels);
    for (size_t i = 0; i < labels.size(); ++i)
        if (renderers[i])
            EXPECT_NE(mapView().rendererForOverlay(labels[i].get()), renderers[i]) << i;
    // The camera moved with the shown place, and the placemark stays under
    // the centre.
    const TRLocationCoordinate after = mapView().centerCoordinate();
    EXPECT_GT(std::hypot(after.latitude - before.latitude, after.longitude - before.longitude),
              1e-3);
    EXPECT_NEAR(view->center().x, 128, 0.5);
    EXPECT_NEAR(view->center().y, 128, 0.5);
}

} // namespace

// A home without its own file shows the bundle's: the standard
// OpenStreetMap road map and its credit line. The test programs leave it
// out (their variable is set empty), and a test names a server in its
// template's place.
TEST(BaseMapDefault, AHomeWithoutItsOwnFileTakesTheBundlesOpenStreetMapRoadMap) {
    const std::string saved = std::getenv(TRBaseMapConfiguration::defaultURLVariable);
    struct Case {
        const char* what;
        std::optional<std::string> variable;
        std::optional<std::string> roadURL;
    };
    const std::vector<Case> cases = {
        {"unset: the public template", std::nullopt,
         std::string("https://tile.openstreetmap.org/{z}/{x}/{y}.png")},
        {"a template: in its place", std::string("http://127.0.0.1:9/{z}/{x}/{y}.png"),
         std::string("http://127.0.0.1:9/{z}/{x}/{y}.png")},
        {"empty: no default", std::string(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.variable)
            setenv(TRBaseMapConfiguration::defaultURLVariable, c.variable->c_str(), 1);
        else
            unsetenv(TRBaseMapConfiguration::defaultURLVariable);
        KSError error;
        const TRBaseMapConfiguration read = TRBaseMapConfiguration::homeConfiguration(&error);
        EXPECT_FALSE(error);
        const std::optional<TRBaseMapSource> road = read.sourceForLayerType(0);
        ASSERT_EQ(road.has_value(), c.roadURL.has_value());
        if (road) {
            EXPECT_EQ(road->url, c.roadURL);
            EXPECT_EQ(road->attribution, "© OpenStreetMap contributors");
        }
        EXPECT_FALSE(read.sourceForLayerType(1));
        EXPECT_FALSE(read.sourceForLayerType(2));
    }
    // The home's own file wins, whatever the variable says.
    unsetenv(TRBaseMapConfiguration::defaultURLVariable);
    std::filesystem::create_directories(platform::paths::library());
    std::ofstream(TRBaseMapConfiguration::defaultPath()) << R"({"satellite": {"url": "http://s"}})";
    KSError error;
    const TRBaseMapConfiguration own = TRBaseMapConfiguration::homeConfiguration(&error);
    EXPECT_FALSE(own.sourceForLayerType(0));
    ASSERT_TRUE(own.sourceForLayerType(1));
    EXPECT_EQ(own.sourceForLayerType(1)->url, std::optional<std::string>("http://s"));
    setenv(TRBaseMapConfiguration::defaultURLVariable, saved.c_str(), 1);
}
