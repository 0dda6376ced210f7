#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/MapView.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapOverlay.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

// Tiles drawn side by side must join without a seam: where two tiles of
// one colour meet, at a fractional place on the screen or with the map
// turned, the screen shows that colour and nothing of what lies under it.

namespace {

using platform::MapView;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

constexpr int kSeamRed = 40, kSeamGreen = 120, kSeamBlue = 200;
constexpr double kSeamPi = 3.14159265358979323846;
constexpr double kSeamSide = 256;

// Fills every tile it is asked for with the one colour.
class SeamFillRenderer : public platform::OverlayRenderer {
public:
    using OverlayRenderer::OverlayRenderer;
    void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double,
                                       platform::GraphicsContext& context) override {
        context.setFillColor(platform::Color::rgb(kSeamRed, kSeamGreen, kSeamBlue));
        context.fillRect(rectForMapRect(mapRect));
    }
};

class SeamMapOwner : public platform::MapViewDelegate {
public:
    std::shared_ptr<platform::OverlayRenderer>
    mapViewRendererForOverlay(MapView&, const std::shared_ptr<TRMapOverlay>& overlay) override {
        if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(overlay))
            return std::make_shared<TRiOSTiledMapRender>(tiled);
        return std::make_shared<SeamFillRenderer>(overlay);
    }
};

// An MBTiles file of 4 x 4 tiles of zoom 5 (columns 16-19, rows 12-15 from
// the north), every pixel the one colour, made by GDAL's own tools, with the
// two zooms above it.
std::string seamWriteMBTiles(std::string* failure) {
    const std::string ppm = testHome() + "/seam.ppm";
    const std::string mbtiles = testHome() + "/seam.mbtiles";
    tervio::test::runPython(
        KSFormat("open(%@, 'wb').write(b'P6\\n1024 1024\\n255\\n' + bytes((%d, %d, %d)) * "
                 "(1024 * 1024))\n",
                 "'" + ppm + "'", kSeamRed, kSeamGreen, kSeamBlue));
    const double half = 20037508.342789244;
    const double tile = 2 * half / 32;
    const double west = -half + 16 * tile, north = half - 12 * tile;
    const auto result = runCommand(KSFormat(
        "gdal_translate -q -of MBTILES -a_srs EPSG:3857 -a_ullr %.9f %.9f %.9f %.9f "
        "-co TILE_FORMAT=PNG -co RESAMPLING=NEAREST %@ %@ && gdaladdo -q -r nearest %@ 2 4",
        west, north, west + 4 * tile, north - 4 * tile, shellQuoted(ppm), shellQuoted(mbtiles),
        shellQuoted(mbtiles)));
    if (result.status != 0) {
        *failure = result.output;
        return "";
    }
    return mbtiles;
}

// What differs from the colour in a picture that should be all of it. The
// rasterizer works out each tile's share of a pixel on an edge on its own,
// so on a turned map the shares of a few pixels add up to a few levels more
// or less than the whole; a seam lets the background through by far more.
constexpr int kSeamTolerance = 12;

struct SeamFaults {
    int count = 0;
    int worst = 0;
    std::string first;
};

SeamFaults seamFaultsIn(const platform::Bitmap& bitmap) {
    std::vector<uint8_t> rgba(size_t(bitmap.width()) * bitmap.height() * 4);
    bitmap.copyToRGBA(rgba.data());
    SeamFaults faults;
    for (uint32_t y = 0; y < bitmap.height(); ++y) {
        for (uint32_t x = 0; x < bitmap.width(); ++x) {
            const uint8_t* p = &rgba[(size_t(y) * bitmap.width() + x) * 4];
            const int off = std::max({std::abs(p[0] - kSeamRed), std::abs(p[1] - kSeamGreen),
                                      std::abs(p[2] - kSeamBlue), 255 - p[3]});
            if (off <= kSeamTolerance)
                continue;
            if (faults.count++ == 0)
                faults.first = KSFormat("(%u, %u) is %d %d %d %d", x, y, int(p[0]), int(p[1]),
                                        int(p[2]), int(p[3]));
            faults.worst = std::max(faults.worst, off);
        }
    }
    return faults;
}

struct SeamView {
    const char* name;
    double screenScale;
    double zoomFactor; // of the zoom scale of tile zoom 5
    double heading;
    double dx, dy; // the centre's shift off a tile corner, in screen pixels
};

// Shows the overlay alone on a map turned and placed as the view says and
// answers what in its picture is not the colour.
SeamFaults seamFaultsOfOverlayInView(const std::shared_ptr<TRMapOverlay>& overlay,
                                     const SeamView& v) {
    tervio::test::ScreenScale screen(v.screenScale);
    SeamMapOwner owner;
    auto map = platform::View::make<MapView>(platform::Rect{0, 0, kSeamSide, kSeamSide}, 2,
                                             v.screenScale);
    map->setDelegate(&owner);
    map->addOverlayLevel(overlay, platform::MapOverlayLevel::AboveLabels);
    // The view's middle near the corner where four tiles of zoom 5 meet, in
    // the middle of the coloured area, which covers the whole view at any
    // turn.
    const double tile5 = TRMapWorldLength / 32;
    const double zoomScale = std::pow(2.0, 5 - 20) * v.zoomFactor;
    const double perPixel = 1 / (zoomScale * v.screenScale);
    const TRLocationCoordinate centre = TRCoordinateForMapPoint(
        TRMapPointMake(18 * tile5 + v.dx * perPixel, 14 * tile5 + v.dy * perPixel));
    map->setCamera({centre, map->altitudeForZoomScale(zoomScale, centre.latitude), v.heading, 0});
    platform::RunLoop::drainMain();
    auto bitmap = map->snapshotBitmap(v.screenScale);
    map->setDelegate(nullptr);
    platform::RunLoop::drainMain();
    EXPECT_TRUE(bitmap);
    if (!bitmap)
        return {1, 255, "no picture"};
    EXPECT_EQ(bitmap->width(), uint32_t(kSeamSide * v.screenScale));
    return seamFaultsIn(*bitmap);
}

TEST(TileSeamTest, OneColouredTilesJoinWithoutSeamsWhereverTheyLand) {
    std::string failure;
    const std::string mbtiles = seamWriteMBTiles(&failure);
    ASSERT_FALSE(mbtiles.empty()) << failure;

    struct Source {
        const char* name;
        std::function<std::shared_ptr<TRMapOverlay>()> make;
    };
    const std::vector<Source> sources = {
        {"filled tiles", [] { return std::make_shared<TRMapOverlay>(); }},
        {"offline tiled map",
         [&]() -> std::shared_ptr<TRMapOverlay> {
             return TRMapOfflineTiledMap::initWithSqliteFilePath(mbtiles);
         }},
    };
    // clang-format off
    const std::vector<SeamView> views = {
        {"unturned, whole pixels",         1, 1,    0,   0,    0},
        {"unturned, fractional offset",    1, 1,    0,   0.37, 0.61},
        {"unturned, zoomed between tiles", 1, 1.3,  0,   0.37, 0.61},
        {"unturned, dense screen",         2, 0.85, 0,   0.29, 0.53},
        {"turned 30 degrees",              1, 1,    30,  0,    0},
        {"turned 30, fractional, zoomed",  1, 1.3,  30,  0.37, 0.61},
        {"turned 30, dense screen",        2, 1.2,  30,  0.29, 0.53},
        {"turned 137, zoomed out",         1, 0.8,  137, 0.43, 0.17},
        {"turned 300, dense screen",       2, 0.9,  300, 0.11, 0.77},
    };
    // clang-format on
    for (const Source& source : sources) {
        for (const SeamView& v : views) {
            SCOPED_TRACE(KSFormat("%s, %s", source.name, v.name));
            auto overlay = source.make();
            ASSERT_TRUE(overlay);
            const SeamFaults faults = seamFaultsOfOverlayInView(overlay, v);
            EXPECT_EQ(faults.count, 0) << "worst off by " << faults.worst << ", first " << faults.first;
        }
    }
}

// A tiled map asked for tiles a zoom finer than the map's own and moved by
// an odd number of those tiles' pixels: four of its tiles share each map
// tile, their edges half-way across the map tile's pixels.
TEST(TileSeamTest, FinerTilesMovedByHalfPixelsJoinWithoutSeams) {
    std::string failure;
    const std::string mbtiles = seamWriteMBTiles(&failure);
    ASSERT_FALSE(mbtiles.empty()) << failure;
    // clang-format off
    const std::vector<SeamView> views = {
        {"unturned",                 1, 0.5,  0,  0,    0},
        {"unturned, zoomed",         1, 0.6,  0,  0.37, 0.61},
        {"turned 30, zoomed",        1, 0.68, 30, 0.37, 0.61},
    };
    // clang-format on
    const int32_t pixel5 = 1 << 15; // map points per pixel of tile zoom 5
    for (const SeamView& v : views) {
        SCOPED_TRACE(v.name);
        auto tiled = TRMapOfflineTiledMap::initWithSqliteFilePath(mbtiles);
        ASSERT_TRUE(tiled);
        tiled->setUserZoomDelta(1);
        tiled->setXOffset(3 * pixel5);
        tiled->setYOffset(-pixel5);
        const SeamFaults faults = seamFaultsOfOverlayInView(tiled, v);
        EXPECT_EQ(faults.count, 0) << "worst off by " << faults.worst << ", first " << faults.first;
    }
}

} // namespace
