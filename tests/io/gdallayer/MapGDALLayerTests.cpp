#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include <ogr_api.h>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "io/gdal/TRMapGDALLayer.h"
#include "map/platform/OverlayRendererMakers.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/platform/TileDriver.h"
#include "platform/Dispatch.h"
#include "ui/UIClock.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

struct GDALLayerRGBA {
    int r, g, b, a;
};

// Writes a GeoJSON text and turns it into a shapefile with ogr2ogr; without
// `keepPrj` the reference file is removed, as many old shapefiles come.
std::string gdalLayerMakeShapefile(const std::string& name, const std::string& geojson,
                                   bool keepPrj) {
    std::string folder = testHome() + "/shp";
    std::filesystem::create_directories(folder);
    std::string source = writeFileMakingFolders(folder + "/" + name + ".geojson", geojson);
    std::string shp = folder + "/" + name + ".shp";
    CommandResult result = runCommand("ogr2ogr -f 'ESRI Shapefile' " + shellQuoted(shp) + " " +
                                      shellQuoted(source));
    EXPECT_EQ(result.status, 0) << result.output;
    if (!keepPrj)
        std::filesystem::remove(folder + "/" + name + ".prj");
    return shp;
}

std::string gdalLayerPolygonJSON(const std::string& type, const std::string& coordinates) {
    return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":"
           "{\"id\":1},\"geometry\":{\"type\":\"" +
           type + "\",\"coordinates\":" + coordinates + "}}]}";
}

struct GDALLayerTile {
    platform::MapTile tile;
    std::vector<uint8_t> rgba;

    GDALLayerRGBA pixelAt(double longitude, double latitude, double dx = 0, double dy = 0) const {
        TRMapRect rect = platform::TileDriver::mapRectForTile(tile);
        TRMapPoint p = TRMapPointForCoordinate({latitude, longitude});
        int x = int(std::floor((p.x - rect.origin.x) / rect.size.width * 256 + dx));
        int y = int(std::floor((p.y - rect.origin.y) / rect.size.height * 256 + dy));
        EXPECT_TRUE(x >= 0 && x < 256 && y >= 0 && y < 256) << x << "," << y;
        x = std::clamp(x, 0, 255);
        y = std::clamp(y, 0, 255);
        const uint8_t* px = &rgba[(size_t(y) * 256 + x) * 4];
        return {px[0], px[1], px[2], px[3]};
    }
};

GDALLayerTile gdalLayerDraw(const std::shared_ptr<TRMapGDALLayer>& layer, platform::MapTile tile) {
    platform::TileDriver driver(1, 1.0);
    auto renderer = std::make_shared<TRiOSGDALRender>(layer);
    auto bitmap = driver.drawTile({renderer}, tile);
    GDALLayerTile out{tile, std::vector<uint8_t>(256 * 256 * 4)};
    bitmap->copyToRGBA(out.rgba.data());
    return out;
}

void gdalLayerExpectFill(const GDALLayerRGBA& px, const char* where) {
    // Blue at half alpha over nothing.
    EXPECT_LE(px.r, 10) << where;
    EXPECT_LE(px.g, 10) << where;
    EXPECT_GE(px.b, 245) << where;
    EXPECT_NEAR(px.a, 128, 3) << where;
}

void gdalLayerExpectEmpty(const GDALLayerRGBA& px, const char* where) {
    EXPECT_EQ(px.a, 0) << where;
}

// The most yellow pixel within two pixels of a point on an edge.
void gdalLayerExpectYellowNear(const GDALLayerTile& tile, double longitude, double latitude) {
    bool found = false;
    for (int dx = -2; dx <= 2 && !found; ++dx)
        for (int dy = -2; dy <= 2 && !found; ++dy) {
            GDALLayerRGBA px = tile.pixelAt(longitude, latitude, dx, dy);
            found = px.r > 200 && px.g > 200 && px.b < 80 && px.a > 200;
        }
    EXPECT_TRUE(found) << "no yellow edge at " << longitude << ", " << latitude;
}

// Zoom 3: the tile from longitude 0 to 45 and latitude 0 to 41.
constexpr platform::MapTile gdalLayerTile{4, 3, 3};

const std::string gdalLayerSquare =
    "[[[10,10],[20,10],[20,20],[10,20],[10,10]]]";

} // namespace

TEST(MapGDALLayer, ShapefileWithoutReferenceIsReadThroughTheDefaultTextOrAsMetres) {
    std::string shp =
        gdalLayerMakeShapefile("square", gdalLayerPolygonJSON("Polygon", gdalLayerSquare), false);
    ASSERT_FALSE(std::filesystem::exists(testHome() + "/shp/square.prj"));

    struct Case {
        const char* defaultText;
        double northeastLongitude;
        double northeastLatitude;
    } cases[] = {
        {"+proj=longlat +datum=WGS84 +no_defs", 20, 20},
        // Empty: the degrees are taken as metres of the map's own projection.
        {"", 20 / 111319.49079327357, 20 / 111319.49079327357},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultText);
        auto layer = std::make_shared<TRMapGDALLayer>();
        if (std::string(c.defaultText) != layer->defaultSourceSRSProj4String())
            layer->setDefaultSourceSRSProj4String(c.defaultText);
        layer->setFilePath(shp);
        ASSERT_TRUE(layer->hasLayer());
        TRCoordinateRegion region = layer->recordBoundingRegion();
        EXPECT_NEAR(region.northeast.longitude, c.northeastLongitude, 1e-6);
        EXPECT_NEAR(region.northeast.latitude, c.northeastLatitude, 1e-6);
        EXPECT_NEAR(region.southwest.longitude, c.northeastLongitude / 2, 1e-6);
        EXPECT_NEAR(region.southwest.latitude, c.northeastLatitude / 2, 1e-4);
    }

    // Drawn through the default text: blue inside, yellow on the edge.
    auto layer = std::make_shared<TRMapGDALLayer>();
    layer->setFilePath(shp);
    GDALLayerTile tile = gdalLayerDraw(layer, gdalLayerTile);
    gdalLayerExpectFill(tile.pixelAt(15, 15), "centre");
    gdalLayerExpectEmpty(tile.pixelAt(30, 30), "outside");
    gdalLayerExpectYellowNear(tile, 10, 15);
    gdalLayerExpectYellowNear(tile, 15, 20);

    // Taken as metres, it lies in a speck at the map's origin, not here.
    auto metres = std::make_shared<TRMapGDALLayer>();
    metres->setDefaultSourceSRSProj4String("");
    metres->setFilePath(shp);
    gdalLayerExpectEmpty(gdalLayerDraw(metres, gdalLayerTile).pixelAt(15, 15), "metres");
}

TEST(MapGDALLayer, ShapefileWithReferenceIsReprojected) {
    // The same square in UTM zone 33N metres, with its .prj kept.
    std::string folder = testHome() + "/shp";
    std::string wgs = gdalLayerMakeShapefile(
        "square_wgs", gdalLayerPolygonJSON("Polygon", "[[[13,10],[17,10],[17,14],[13,14],[13,10]]]"),
        true);
    std::string utm = folder + "/square_utm.shp";
    CommandResult result = runCommand("ogr2ogr -f 'ESRI Shapefile' -t_srs EPSG:32633 " +
                                      shellQuoted(utm) + " " + shellQuoted(wgs));
    ASSERT_EQ(result.status, 0) << result.output;

    auto layer = std::make_shared<TRMapGDALLayer>();
    layer->setFilePath(utm);
    TRCoordinateRegion region = layer->recordBoundingRegion();
    // The extent of the UTM box encloses the square it came from.
    EXPECT_NEAR(region.southwest.latitude, 10, 0.1);
    EXPECT_NEAR(region.northeast.latitude, 14, 0.1);
    EXPECT_NEAR(region.southwest.longitude, 13, 0.1);
    EXPECT_NEAR(region.northeast.longitude, 17, 0.1);
    GDALLayerTile tile = gdalLayerDraw(layer, gdalLayerTile);
    gdalLayerExpectFill(tile.pixelAt(15, 12), "centre");
    gdalLayerExpectEmpty(tile.pixelAt(25, 12), "east of it");
}

TEST(MapGDALLayer, MultipolygonIsDrawnPartByPartWithItsHolesOpen) {
    // Two squares; the first has a hole. Shapefiles keep these as one
    // record of several rings.
    std::string shp = gdalLayerMakeShapefile(
        "multi",
        gdalLayerPolygonJSON("MultiPolygon",
                             "[[[[5,5],[20,5],[20,20],[5,20],[5,5]],"
                             "[[10,10],[15,10],[15,15],[10,15],[10,10]]],"
                             "[[[30,5],[40,5],[40,15],[30,15],[30,5]]]]"),
        true);
    auto layer = std::make_shared<TRMapGDALLayer>();
    layer->setFilePath(shp);
    GDALLayerTile tile = gdalLayerDraw(layer, gdalLayerTile);
    gdalLayerExpectFill(tile.pixelAt(7, 7), "first part");
    gdalLayerExpectFill(tile.pixelAt(35, 10), "second part");
    gdalLayerExpectEmpty(tile.pixelAt(12.5, 12.5), "hole");
    gdalLayerExpectEmpty(tile.pixelAt(25, 10), "between the parts");
    gdalLayerExpectYellowNear(tile, 12.5, 10);
}

TEST(MapGDALLayer, LongRingIsThinnedAtLowZoomKeepingItsEnds) {
    auto layer = std::make_shared<TRMapGDALLayer>();
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    // A circle of 10,000 vertices (Mercator metres), 100 km across; its last
    // vertex stops short of the first so that it can be told apart.
    const int count = 10000;
    for (int i = 0; i < count; ++i) {
        double angle = 2 * M_PI * i / count;
        OGR_G_AddPoint_2D(ring, 100000 * std::cos(angle), 100000 * std::sin(angle));
    }
    OGR_G_AddGeometryDirectly(polygon, ring);

    struct Case {
        int zoom;
        size_t atMost;
        size_t atLeast;
    } cases[] = {{5, 70, 3}, {10, 2100, 500}, {20, count + 2, count + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        double scale = TRZoomScaleForZoomLevel(c.zoom);
        double unit = TRMapPointsPerScreenPointAtZoomScale(scale);
        TRMapRect mapRect{{TRMapWorldLength / 2 - 1e6, TRMapWorldLength / 2 - 1e6}, {2e6, 2e6}};
        platform::Rect bounds{0, 0, 2e6, 2e6};
        double minLength = c.zoom == 20 ? 0 : 2 * unit;
        platform::Path path = layer->newPathForPolygonDrawMapRectDrawBoundsMinLineLength(
            polygon, mapRect, bounds, minLength);
        const auto& elements = path.elements();
        EXPECT_LE(elements.size(), c.atMost);
        EXPECT_GE(elements.size(), c.atLeast);
        ASSERT_GE(elements.size(), 3u);
        auto expected = [&](int i) {
            TRMapPoint p = TRMapPointFromMercatorMeters(OGR_G_GetX(ring, i), OGR_G_GetY(ring, i));
            return platform::Point{p.x - mapRect.origin.x, p.y - mapRect.origin.y};
        };
        EXPECT_EQ(elements.front().type, platform::Path::ElementType::MoveTo);
        EXPECT_NEAR(elements.front().points[0].x, expected(0).x, 1e-6);
        EXPECT_NEAR(elements.front().points[0].y, expected(0).y, 1e-6);
        const auto& last = elements[elements.size() - 2];
        EXPECT_EQ(last.type, platform::Path::ElementType::LineTo);
        EXPECT_NEAR(last.points[0].x, expected(count - 1).x, 1e-6);
        EXPECT_NEAR(last.points[0].y, expected(count - 1).y, 1e-6);
        EXPECT_EQ(elements.back().type, platform::Path::ElementType::Close);
    }
    OGR_G_DestroyGeometry(polygon);
}

TEST(MapGDALLayer, TilesDrawnOnSeveralThreadsMatchTilesDrawnOneByOne) {
    std::string shp =
        gdalLayerMakeShapefile("threads", gdalLayerPolygonJSON("Polygon", gdalLayerSquare), false);
    auto layer = std::make_shared<TRMapGDALLayer>();
    layer->setFilePath(shp);
    auto renderer = std::make_shared<TRiOSGDALRender>(layer);
    std::vector<platform::MapTile> tiles;
    for (int x = 16; x < 20; ++x)
        for (int y = 13; y < 16; ++y)
            tiles.push_back({x, y, 5});
    platform::TileDriver many(4, 1.0);
    std::vector<std::shared_ptr<const platform::Bitmap>> together;
    for (int round = 0; round < 3; ++round)
        together = many.drawTiles({renderer}, tiles);
    platform::TileDriver one(1, 1.0);
    size_t drawnTiles = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        std::vector<uint8_t> a(256 * 256 * 4), b(256 * 256 * 4);
        together[i]->copyToRGBA(a.data());
        one.drawTile({renderer}, tiles[i])->copyToRGBA(b.data());
        EXPECT_EQ(a, b) << "tile " << i;
        for (size_t k = 3; k < a.size(); k += 4)
            if (a[k]) {
                ++drawnTiles;
                break;
            }
    }
    EXPECT_GT(drawnTiles, 1u);
}

TEST(MapGDALLayer, EnvelopeConversionsOnOtherThreadsSurviveReloads) {
    // A layer with a reference of its own, so that both conversions go
    // through transformations a reload destroys and makes anew.
    std::string wgs = gdalLayerMakeShapefile(
        "reload_wgs", gdalLayerPolygonJSON("Polygon", gdalLayerSquare), true);
    std::string utm = testHome() + "/shp/reload_utm.shp";
    CommandResult made = runCommand("ogr2ogr -f 'ESRI Shapefile' -t_srs EPSG:32633 " +
                                    shellQuoted(utm) + " " + shellQuoted(wgs));
    ASSERT_EQ(made.status, 0) << made.output;
    auto layer = std::make_shared<TRMapGDALLayer>();
    layer->setFilePath(utm);
    ASSERT_TRUE(layer->hasLayer());

    const TRGDALEnvelope envelope{500000, 600000, 1000000, 1100000};
    const TRMapRect expectedRect = layer->mapRectOfEnvelop(&envelope);
    ASSERT_FALSE(TRMapRectIsNull(expectedRect));
    TRGDALEnvelope expectedBack;
    ASSERT_TRUE(layer->getEnvelopFromMapRect(&expectedBack, expectedRect));

    std::atomic<bool> reloading{true};
    std::atomic<int> mismatches{0};
    std::atomic<int> conversions{0};
    auto convert = [&](bool forward) {
        // At least a few conversions each, however the threads are scheduled.
        for (int i = 0; reloading.load() || i < 50; ++i) {
            // A reload replaces the transformations under the lock, so a
            // conversion sees the old ones or the new ones, never none.
            if (forward) {
                if (!(layer->mapRectOfEnvelop(&envelope) == expectedRect))
                    ++mismatches;
            } else {
                TRGDALEnvelope back;
                if (!layer->getEnvelopFromMapRect(&back, expectedRect) ||
                    back.MinX != expectedBack.MinX || back.MaxY != expectedBack.MaxY)
                    ++mismatches;
            }
            ++conversions;
        }
    };
    std::thread forward(convert, true);
    std::thread backward(convert, false);
    for (int i = 0; i < 40; ++i)
        layer->reloadGDALDataSet();
    reloading = false;
    forward.join();
    backward.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(conversions.load(), 100);
    EXPECT_EQ(layer->mapRectOfEnvelop(&envelope), expectedRect);
}

TEST(MapGDALLayer, MissingOrUnreadableFileLeavesTheLayerEmpty) {
    std::string junk = writeFileMakingFolders(testHome() + "/junk.shp", "not a shapefile");
    for (const std::string& path : {std::string(), testHome() + "/absent.shp", junk}) {
        SCOPED_TRACE(path);
        auto layer = std::make_shared<TRMapGDALLayer>();
        layer->setFilePath(path);
        layer->reloadGDALDataSet();
        EXPECT_FALSE(layer->hasLayer());
        TRCoordinateRegion world{{-90, -180}, {90, 180}};
        EXPECT_EQ(layer->recordBoundingRegion(), world);
        GDALLayerTile tile = gdalLayerDraw(layer, gdalLayerTile);
        gdalLayerExpectEmpty(tile.pixelAt(15, 15), "nothing drawn");
    }
}

namespace {

// An overlay class the map knows nothing of, below a registered one.
class GDALLayerTestSubclass : public TRMapGDALLayer {
public:
    static const TRItemClass& classObject() {
        static const TRItemClass cls{"GDALLayerTestSubclass", &TRMapGDALLayer::classObject(),
                                     nullptr};
        return cls;
    }
    const TRItemClass& itemClass() const override { return classObject(); }
};

} // namespace

TEST(MapGDALLayer, TheManagersMapDrawsTheLayerThroughItsRenderer) {
    // The map library cannot name the file layer's renderer: the layer's
    // library registers it, and the platform manager's map then draws it.
    platform::UIClock::beginTestTime(1000);
    {
        map_test::RecordingMapScreen screen;
        auto manager = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {256, 256}}, &screen, &screen, false);
        ASSERT_TRUE(manager->platformMapView());
        platform::RunLoop::drainMain();
        platform::MapView& map = *manager->platformMapView();

        std::string shp = gdalLayerMakeShapefile(
            "onmap", gdalLayerPolygonJSON("Polygon", gdalLayerSquare), false);
        struct Case {
            const char* what;
            std::shared_ptr<TRMapGDALLayer> layer;
        } cases[] = {
            {"the file layer", std::make_shared<TRMapGDALLayer>()},
            {"a subclass of it", std::make_shared<GDALLayerTestSubclass>()},
        };
        uint64_t id = 40;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.layer->setItemID(++id);
            c.layer->setFilePath(shp);
            ASSERT_TRUE(c.layer->hasLayer());
            manager->addItemToMapViewSelectedAnimated(c.layer, false, false);
            platform::RunLoop::drainMain();
            auto renderer = map.rendererForOverlay(c.layer.get());
            ASSERT_TRUE(std::dynamic_pointer_cast<TRiOSGDALRender>(renderer));
            EXPECT_EQ(renderer->overlay(), c.layer);

            // The map's own tile driver draws the square from the file.
            platform::TileDriver driver(1, 1.0);
            auto bitmap = driver.drawTile(map.renderersInDrawingOrder(), gdalLayerTile);
            GDALLayerTile tile{gdalLayerTile, std::vector<uint8_t>(256 * 256 * 4)};
            bitmap->copyToRGBA(tile.rgba.data());
            gdalLayerExpectFill(tile.pixelAt(15, 15), "inside");
            manager->removeItemFromMapViewAnimated(c.layer, false);
            platform::RunLoop::drainMain();
            EXPECT_FALSE(map.rendererForOverlay(c.layer.get()));
        }
        platform::RunLoop::drainMain();
    }
    platform::UIClock::cancelAll();
    platform::UIClock::endTestTime();
}

TEST(MapGDALLayer, RendererMakersFollowTheClassChainAndCanBeReplaced) {
    TRiOSGDALRenderRegister();
    TRiOSGDALRenderRegister();
    auto layer = std::make_shared<GDALLayerTestSubclass>();
    EXPECT_TRUE(std::dynamic_pointer_cast<TRiOSGDALRender>(
        platform::makeRegisteredRendererForOverlay(layer)))
        << "the nearest registered superclass answers";
    EXPECT_FALSE(platform::makeRegisteredRendererForOverlay(std::make_shared<TRMapOverlay>()))
        << "unregistered classes get none here";
    EXPECT_FALSE(platform::makeRegisteredRendererForOverlay(nullptr));

    // A maker of the subclass itself wins over its superclass's; removing
    // it hands the subclass back.
    int made = 0;
    platform::registerOverlayRendererMakerForClass(
        GDALLayerTestSubclass::classObject(), [&made](const std::shared_ptr<TRMapOverlay>& o) {
            ++made;
            return std::make_shared<platform::OverlayRenderer>(o);
        });
    auto own = platform::makeRegisteredRendererForOverlay(layer);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(std::dynamic_pointer_cast<TRiOSGDALRender>(own));
    platform::registerOverlayRendererMakerForClass(GDALLayerTestSubclass::classObject(), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRiOSGDALRender>(
        platform::makeRegisteredRendererForOverlay(layer)));
}
