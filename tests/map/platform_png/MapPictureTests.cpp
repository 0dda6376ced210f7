#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "support/ColouredTiles.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

namespace {

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

// The picture: 800 x 600 points drawn at twice the density.
constexpr double kPicWidth = 800;
constexpr double kPicHeight = 600;
constexpr double kPicScale = 2;
constexpr double kPicPi = 3.14159265358979323846;

// The source raster: 4 x 4 tiles of zoom 5 (columns 16-19, rows 12-15 from
// the north: the first quarter of the northern hemisphere east of
// Greenwich), each filled with a colour of its own.
const tervio::test::ColouredTiles kPicRaster;

// The folder where the pictures stay for a person to look at.
std::filesystem::path picScreenshotFolder() {
    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// Where a point of the view goes when the map moves under the fingers:
// kept as an affine map of the view's plane (x' = a x + b y + tx,
// y' = c x + d y + ty), worked out from the gestures alone.
struct PicPlane {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    platform::Point apply(platform::Point p) const {
        return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
    }
    void then(const PicPlane& next) {
        PicPlane r;
        r.a = next.a * a + next.b * c;
        r.b = next.a * b + next.b * d;
        r.c = next.c * a + next.d * c;
        r.d = next.c * b + next.d * d;
        r.tx = next.a * tx + next.b * ty + next.tx;
        r.ty = next.c * tx + next.d * ty + next.ty;
        *this = r;
    }
    static PicPlane shift(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    // Scaled by s about p: p stays.
    static PicPlane scaleAbout(double s, platform::Point p) {
        return {s, 0, 0, s, p.x - s * p.x, p.y - s * p.y};
    }
    // Turned clockwise on screen (y down) by the angle about p: p stays.
    static PicPlane turnAbout(double angle, platform::Point p) {
        const double co = std::cos(angle), si = std::sin(angle);
        return {co, -si, si, co, p.x - co * p.x + si * p.y, p.y - si * p.x - co * p.y};
    }
};

class MapPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {kPicWidth, kPicHeight}}, &screen_, &screen_,
                                 false);
        ASSERT_TRUE(manager_->platformMapView());
        window_ = platform::Window::makeWindow(platform::Size{kPicWidth, kPicHeight}, kPicScale);
        // The whole container: the map with the controls drawn over it.
        ASSERT_TRUE(manager_->platformContainerView());
        window_->addSubview(manager_->platformContainerView());
        driver_ = std::make_unique<platform::TestDriver>(window_);
        manager_->platformContainerView()->setFrame(platform::Rect{0, 0, kPicWidth, kPicHeight});
        driver_->settle();
    }
    void TearDown() override {
        driver_->settle();
        driver_.reset();
        manager_.reset();
        window_.reset();
        platform::RunLoop::drainMain();
    }
    platform::MapView& map() { return *manager_->platformMapView(); }

    // The camera over the middle of the raster at standard zoom 4: the 16
    // tiles fill a square of 512 points in the middle of the view.
    void lookAtTheRaster() {
        const TRMapPoint middle = kPicRaster.middleOf(2, 2);
        const TRMapPoint corner{middle.x - TRMapWorldLength / 64, middle.y - TRMapWorldLength / 64};
        const TRLocationCoordinate centre = TRCoordinateForMapPoint(corner);
        map().setCamera(
            {centre, map().altitudeForZoomScale(std::pow(2.0, 4 - 20), centre.latitude), 0, 0});
        driver_->settle();
        // Where each tile's middle shows, from the zoom alone: 2^(4-20)
        // points per map point about the view's middle.
        start_.clear();
        const double perMapPoint = std::pow(2.0, 4 - 20);
        for (int row = 0; row < kPicRaster.count; ++row) {
            for (int column = 0; column < kPicRaster.count; ++column) {
                const TRMapPoint m = kPicRaster.middleOf(column, row);
                start_.push_back({kPicWidth / 2 + (m.x - corner.x) * perMapPoint,
                                  kPicHeight / 2 + (m.y - corner.y) * perMapPoint});
            }
        }
        plane_ = PicPlane();
    }

    // ---- The gestures, injected as touches, and what each does to the
    // plane: the place under the fingers (their middle) stays under them.
    void pan(double dx, double dy) {
        const platform::Point from{300, 250};
        driver_->drag(from, {from.x + dx, from.y + dy}, 10, 0.2);
        driver_->advance(0.5);
        plane_.then(PicPlane::shift(dx, dy));
    }
    // Two fingers `radius` either side of `at`, their distance scaled in
    // steps.
    void pinch(double scale, platform::Point at, double radius = 60) {
        auto fingers = driver_->touchesDown({{at.x - radius, at.y}, {at.x + radius, at.y}});
        driver_->advance(1.0 / 60);
        for (int i = 1; i <= 8; ++i) {
            const double r = radius * (1 + (scale - 1) * i / 8);
            driver_->touchesMove({{fingers[0], {at.x - r, at.y}}, {fingers[1], {at.x + r, at.y}}});
            driver_->advance(1.0 / 60);
        }
        driver_->touchesUp(fingers);
        driver_->advance(0.5);
        plane_.then(PicPlane::scaleAbout(scale, at));
    }
    // Two fingers turned clockwise about `at` in steps of at most 2 degrees;
    // the map follows the whole turn once it passes its threshold.
    void rotate(double clockwise, platform::Point at, double radius = 70) {
        auto finger = [&](double angle, double side) {
            return platform::Point{at.x + side * radius * std::cos(angle),
                                   at.y + side * radius * std::sin(angle)};
        };
        const double scaleBefore = map().zoomScale();
        auto fingers = driver_->touchesDown({finger(0, -1), finger(0, 1)});
        driver_->advance(1.0 / 60);
        const int steps = int(std::ceil(clockwise / (2 * kPicPi / 180)));
        for (int i = 1; i <= steps; ++i) {
            const double angle = clockwise * i / steps;
            driver_->touchesMove({{fingers[0], finger(angle, -1)}, {fingers[1], finger(angle, 1)}});
            driver_->advance(1.0 / 60);
        }
        driver_->touchesUp(fingers);
        driver_->advance(0.5);
        plane_.then(PicPlane::turnAbout(clockwise, at));
        EXPECT_NEAR(map().zoomScale(), scaleBefore, scaleBefore * 1e-9) << "a turn keeps the scale";
    }

    // Renders the whole window, keeps the PNG under the name and checks
    // every tile whose middle lies well inside the view: its colour shows
    // there, in the bitmap and in the PNG file as python's zlib reads it.
    // Answers how many tiles were checked.
    int checkPicture(const std::string& name) {
        const std::string path = (picScreenshotFolder() / name).string();
        KSError error;
        EXPECT_TRUE(driver_->renderPNG(path, &error)) << error.description();
        auto bitmap = driver_->render();
        EXPECT_TRUE(bitmap);
        if (!bitmap)
            return 0;
        EXPECT_EQ(bitmap->width(), uint32_t(kPicWidth * kPicScale));
        EXPECT_EQ(bitmap->height(), uint32_t(kPicHeight * kPicScale));
        std::vector<platform::Point> probes;
        std::vector<tervio::test::TileColour> expected;
        int checked = 0;
        for (int i = 0; i < kPicRaster.count * kPicRaster.count; ++i) {
            const platform::Point p = plane_.apply(start_[size_t(i)]);
            // The camera puts the tile's middle where the gestures took it.
            const TRMapPoint middle =
                kPicRaster.middleOf(i % kPicRaster.count, i / kPicRaster.count);
            const platform::Point camera =
                map().convertPointToView(map().pointForMapPoint(middle), window_.get());
            EXPECT_NEAR(camera.x, p.x, 0.5) << name << " tile " << i;
            EXPECT_NEAR(camera.y, p.y, 0.5) << name << " tile " << i;
            if (p.x < 20 || p.y < 20 || p.x > kPicWidth - 20 || p.y > kPicHeight - 20)
                continue;
            ++checked;
            const tervio::test::TileColour& tile =
                kPicRaster.colourAt(i % kPicRaster.count, i / kPicRaster.count);
            if (placeTiles_.count(i)) {
                // A place's view sits on the middle of its tile, drawn over it.
                const platform::PixelRGBA got =
                    platform::pixelAt(*bitmap, uint32_t(std::lround(p.x * kPicScale)),
                                      uint32_t(std::lround(p.y * kPicScale)));
                EXPECT_GT(std::abs(got.r - tile.r) + std::abs(got.g - tile.g) +
                              std::abs(got.b - tile.b),
                          30)
                    << name << " place on tile " << i << " at " << p.x << "," << p.y;
                continue;
            }
            const auto px = uint32_t(std::lround(p.x * kPicScale));
            const auto py = uint32_t(std::lround(p.y * kPicScale));
            const platform::PixelRGBA got = platform::pixelAt(*bitmap, px, py);
            const tervio::test::TileColour& want =
                kPicRaster.colourAt(i % kPicRaster.count, i / kPicRaster.count);
            EXPECT_NEAR(got.r, want.r, 3) << name << " tile " << i << " at " << p.x << "," << p.y;
            EXPECT_NEAR(got.g, want.g, 3) << name << " tile " << i;
            EXPECT_NEAR(got.b, want.b, 3) << name << " tile " << i;
            probes.push_back({double(px), double(py)});
            expected.push_back(want);
        }
        // The file itself, decoded by an independent reader (ImageMagick)
        // into raw RGB bytes.
        const std::string raw = path + ".rgb";
        auto decoded = runCommand("stream -map rgb -storage-type char " + shellQuoted(path) + " " +
                                  shellQuoted(raw));
        EXPECT_EQ(decoded.status, 0) << decoded.output;
        const std::string bytes = readFile(raw);
        std::filesystem::remove(raw);
        const size_t width = size_t(kPicWidth * kPicScale);
        EXPECT_EQ(bytes.size(), width * size_t(kPicHeight * kPicScale) * 3);
        for (size_t i = 0; i < probes.size(); ++i) {
            const size_t at = (size_t(probes[i].y) * width + size_t(probes[i].x)) * 3;
            if (at + 3 > bytes.size())
                break;
            EXPECT_NEAR(uint8_t(bytes[at]), expected[i].r, 3) << name << " file probe " << i;
            EXPECT_NEAR(uint8_t(bytes[at + 1]), expected[i].g, 3) << name << " file probe " << i;
            EXPECT_NEAR(uint8_t(bytes[at + 2]), expected[i].b, 3) << name << " file probe " << i;
        }
        return checked;
    }

    map_test::RecordingMapScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TestDriver> driver_;
    std::vector<platform::Point> start_;
    PicPlane plane_;
    // Tiles (row x 4 + column) with a place on their middle.
    std::set<int> placeTiles_;
};

TEST_F(MapPictureTest, ColouredTilesLandWhereTheGesturesPutThem) {
    std::string failure;
    const std::string mbtiles = kPicRaster.writeMBTiles(testHome(), "grid.mbtiles", &failure);
    ASSERT_FALSE(mbtiles.empty()) << failure;

    // The same tiles as a tiled map among the overlays and as the map's own
    // base map (road map type, from the base-map configuration).
    struct Source {
        const char* name;
        std::function<void()> show;
        std::function<void()> hide;
    };
    std::shared_ptr<TRMapOfflineTiledMap> tiled;
    const std::vector<Source> sources = {
        {"overlay",
         [&] {
             tiled = TRMapOfflineTiledMap::initWithSqliteFilePath(mbtiles);
             ASSERT_TRUE(tiled);
             manager_->addItemToMapViewSelectedAnimated(tiled, false, false);
         },
         [&] { manager_->removeItemFromMapViewAnimated(tiled, false); }},
        {"basemap",
         [&] {
             TRBaseMapConfiguration configuration;
             configuration.setSourceForLayerType(0, TRBaseMapSource{std::nullopt, mbtiles, ""});
             manager_->setBaseMapConfiguration(configuration);
             manager_->setMapTileLayerTypeWithOption(0, 0);
         },
         [&] { manager_->setBaseMapConfiguration(TRBaseMapConfiguration()); }},
    };

    struct Step {
        const char* picture;
        std::function<void()> gesture;
        int atLeast; // tiles whose middle must still be in view
    };
    // clang-format off
    const std::vector<Step> steps = {
        {"start", [] {}, 16},
        {"pan", [&] { pan(120, -70); }, 9},
        {"pinch", [&] { pinch(2, {380, 260}); }, 3},
        {"rotate", [&] { rotate(30 * kPicPi / 180, {420, 320}); }, 3},
        {"pinch_out", [&] { pinch(0.5, {500, 300}); }, 9},
    };
    // clang-format on
    // Two places on tile middles, the first selected: the annotation views
    // and the callout are drawn with the container and move with the map.
    uint64_t placeID = 900;
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    for (auto [column, row] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRCoordinateForMapPoint(kPicRaster.middleOf(column, row)), TRCoordinateTypeReal,
            TRAnnotationTypeUserPlacemark);
        place->setItemID(++placeID);
        place->setTitle(std::string("Place"));
        manager_->addItemToMapViewSelectedAnimated(place, false, false);
        places.push_back(place);
        placeTiles_.insert(row * kPicRaster.count + column);
    }
    driver_->settle();
    manager_->selectItemAnimated(places[0], false);
    driver_->advance(0.5);

    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        source.show();
        manager_->resetMapViewRotateAndTiltAnimated(false);
        lookAtTheRaster();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.picture);
            step.gesture();
            EXPECT_GE(checkPicture(KSFormat("platform_png_%s_%s.png", source.name, step.picture)),
                      step.atLeast);
        }
        source.hide();
    }
}

} // namespace
