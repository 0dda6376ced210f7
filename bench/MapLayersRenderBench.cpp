// The map's overlay layers drawn tile by tile: a GIS layer of 100,000
// placemarks (point features, the default icon) and 1,000 stored lines of
// 1,000 points in the shared render layer, drawn into every 256-pixel tile
// they cover at zoom levels 8, 12 and 16, against Cairo drawing the same
// icons and paths (those the renderers draw: the same culling, icon counts
// per tile, widths and colours) into the same tiles directly. Interleaved
// rounds on one thread; prints the medians and the ratio per zoom (goal
// within 1.5x).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTERVIO_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_MapLayersRenderBench
//   build/bench/bench/bench_MapLayersRenderBench
// TERVIO_BENCH_GIS_POINTS and TERVIO_BENCH_LINES change the sizes.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/platform/TileDriver.h"
#include "map/render/TRMapRenderShareLayer.h"
#include "map/render/TRiOSGISLayerRender.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/graphics/Bitmap.h"

namespace {

// The one id that ties the data together: buildFixture registers the feature class under it and
// sets it on the layer, and main removes the class by it at the end.
constexpr uint64_t kBenchClassID = 3000001;
// The area of the data: a patch of fields of about 9 x 9 km.
constexpr double kSouth = 46.96, kNorth = 47.04, kWest = 7.94, kEast = 8.06;

// Asked again on each call, also on every turn of the insert loop, so the setting has to stay the
// same for the whole run; buildFixture compares the layer's feature count with it at the end.
int pointCount() {
    return UserDataBenchEnvCount("TERVIO_BENCH_GIS_POINTS", 100000);
}
int lineCount() {
    return UserDataBenchEnvCount("TERVIO_BENCH_LINES", 1000);
}

// What drawPlain needs of one stored line, copied out so that the Cairo side calls nothing of the
// line's class while it is timed. Points and bounds are in map points.
struct BenchLine {
    std::vector<TRMapPoint> points;
    TRMapRect bounds;
    double width; // screen points
    KSColor colour;
};

// Holds both sides' data. The renderers draw from the layer and the shared layer; drawPlain draws
// from the features, lines, icon and hotspot, which are taken from those same objects.
struct Fixture {
    std::shared_ptr<TRUserGISLayer> layer;
    std::vector<TRMapGISFeature> features;
    std::shared_ptr<TRMapRenderShareLayer> shared;
    std::vector<BenchLine> lines;
    platform::TileDriver::Renderers renderers;
    std::shared_ptr<KSImage> icon;
    double hotspotX = 0.5, hotspotY = 0.5;
};

// The object is never deleted, so no destructor of a renderer or image runs while the process
// shuts down.
Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

std::vector<platform::MapTile> tilesAtZoom(int32_t z) {
    TRMapPoint nw = TRMapPointForCoordinate({kNorth, kWest});
    TRMapPoint se = TRMapPointForCoordinate({kSouth, kEast});
    double side = TRMapWorldLength / double(int64_t(1) << z);
    std::vector<platform::MapTile> tiles;
    for (int32_t y = int32_t(nw.y / side); y <= int32_t(se.y / side); ++y)
        for (int32_t x = int32_t(nw.x / side); x <= int32_t(se.x / side); ++x)
            tiles.push_back({x, y, z});
    return tiles;
}

bool buildFixture() {
    Fixture& f = fixture();
    // A fixed seed gives the same picture on every run. One generator feeds the points first and
    // the lines after them, so another point count also changes the lines.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> lat(kSouth, kNorth), lng(kWest, kEast);
    // A class that shows the default icon as it is, so that both sides draw
    // the same picture.
    auto k = std::make_shared<TRUserFeatureClass>();
    k->setItemID(kBenchClassID);
    TRStyleDictionary& s = k->baseStyleValues();
    s.setBooleanStyleForID(true, TRFeatureStyleIDPlaceIconDisplay);
    s.setFloatStyleForID(1, TRFeatureStyleIDPlaceIconAlpha);
    s.setFloatStyleForID(1, TRFeatureStyleIDPlaceScale);
    s.setBooleanStyleForID(false, TRFeatureStyleIDPlaceScaleWithMap);
    s.setColorStyleForID(0x64FFFFFF, TRFeatureStyleIDPlaceIconColor);
    s.setBooleanStyleForID(false, TRFeatureStyleIDPlaceLabelDisplay);
    TRUserFeatureClassManager::sharedManager().addFeatureClass(k);

    f.layer = std::make_shared<TRUserGISLayer>();
    f.layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    f.layer->setAssociatedClassID(kBenchClassID);
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(f.layer, TRUserCategoryIDUserRoot, e))
            return false;
        for (int i = 0; i < pointCount(); ++i) {
            auto point = std::make_shared<TRUserPlacemark>();
            point->setRecordCoordinateRecordType({lat(random), lng(random)}, TRCoordinateTypeReal);
            if (!dao.addMapItemToGISLayer(point, f.layer, e))
                return false;
        }
        return true;
    });
    if (!ok) {
        std::fprintf(stderr, "layer not stored: %s\n", error.description().c_str());
        return false;
    }
    f.layer->setAssociatedClassID(kBenchClassID);
    // The layer loads its features for its renderer, and the query below fetches the layer's
    // features into a list for drawPlain. Both ask for the same projection, so the two sides place
    // the icons alike.
    f.layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        dao.addAllFeaturesOfGISLayerToArrayForProjectionID(f.layer.get(), f.features,
                                                           TRMapProjectionIDWebMercator);
    });

    // Random walks across the patch.
    f.shared = std::make_shared<TRMapRenderShareLayer>(51);
    std::normal_distribution<double> step(0, 0.0012);
    std::vector<std::shared_ptr<TRMapItem>> items;
    for (int i = 0; i < lineCount(); ++i) {
        std::vector<TRLocationCoordinate> coords;
        TRLocationCoordinate c{lat(random), lng(random)};
        for (int j = 0; j < 1000; ++j) {
            // A walk that steps over the edge is held on it: 47.0395 plus 0.001 becomes 47.04. So
            // every vertex lies inside the area tilesAtZoom covers.
            c.latitude = std::clamp(c.latitude + step(random), kSouth, kNorth);
            c.longitude = std::clamp(c.longitude + step(random), kWest, kEast);
            coords.push_back(c);
        }
        // The 1000 here, in the loop above, in the copy of the map points below and in the title
        // main prints must change together; a larger number in the copy alone would read past the
        // end of the points.
        auto line = std::make_shared<TRMapPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                coords.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 1000));
        line->setItemID(20000 + uint64_t(i));
        line->setLineWidth(1 + i % 5);
        line->setLineColor(KSColorMake(uint8_t(i * 37), uint8_t(i * 91), 200, 100));
        line->setDisplayMode(TRShapeDisplayModeStroke);
        items.push_back(line);
        BenchLine plain;
        const TRMapPoint* mp = line->coordinateList()->mapPoints();
        plain.points.assign(mp, mp + 1000);
        plain.bounds = line->boundingMapRect();
        // Width and colour are read back from the line, not worked out from i again, so both sides
        // follow what the line itself answers.
        plain.width = line->lineWidth();
        plain.colour = line->lineColor();
        f.lines.push_back(std::move(plain));
    }
    f.shared->addItems(items);
    // Listed in the order drawPlain paints: icons first, then lines.
    f.renderers = {std::make_shared<TRiOSGISLayerRender>(f.layer),
                   std::make_shared<TRiOSRenderSharedRender>(f.shared)};
    auto icon = TRUserImage::defaultGISIcon();
    f.icon = icon->image();
    f.hotspotX = icon->hotspotXOfUnitFraction();
    f.hotspotY = icon->hotspotYOfUnitFraction();
    // A layer with a different number of features would make the two sides draw different amounts,
    // and drawPlain uses the icon without a check, so either case fails here.
    return f.icon && f.layer->countOfFeatures() == uint64_t(pointCount());
}

// The driver is made anew for each pass, while the renderers live in the fixture and carry over
// from pass to pass and from zoom to zoom.
void drawLayers(const std::vector<platform::MapTile>& tiles) {
    platform::TileDriver driver(1, 1);
    for (const auto& tile : tiles) {
        auto bitmap = driver.drawTile(fixture().renderers, tile);
        benchmark::DoNotOptimize(bitmap);
    }
}

// The same tiles with Cairo alone: the icons the layer renderer draws (its
// query rect and per-tile count) and the lines the shared renderer draws
// (its culling), in map units through the tile's transform.
void drawPlain(const std::vector<platform::MapTile>& tiles) {
    Fixture& f = fixture();
    // Borrowed from the icon's bitmap, so it is not destroyed here, unlike the tile surfaces.
    cairo_surface_t* icon = f.icon->bitmap()->surface();
    double iw = f.icon->width(), ih = f.icon->height();
    // Turns the icon's pixels into its own size units: an image 32 wide on a surface of 64 pixels
    // gives 0.5.
    double iconScaleX = iw / cairo_image_surface_get_width(icon);
    double iconScaleY = ih / cairo_image_surface_get_height(icon);
    for (const auto& tile : tiles) {
        TRMapRect r = platform::TileDriver::mapRectForTile(tile);
        double zoomScale = platform::TileDriver::zoomScaleForTile(tile);
        double fpt = TRMapPointsPerScreenPointAtZoomScale(zoomScale);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
        cairo_t* cr = cairo_create(surface);
        // Cairo applies the later call first, so a map point p lands at (p - origin) * zoomScale:
        // with origin 1000 and scale 0.25, 1100 lands on pixel 25. In the other order the origin
        // would be subtracted unscaled and the drawing would miss the tile.
        cairo_scale(cr, zoomScale, zoomScale);
        cairo_translate(cr, -r.origin.x, -r.origin.y);
        // Icons: the features in the tile grown by 128 screen points, at
        // most 2047 + 6976 of them.
        double m = 128 * fpt;
        double x0 = r.origin.x - m, x1 = r.origin.x + r.size.width + m;
        double y0 = r.origin.y - m, y1 = r.origin.y + r.size.height + m;
        int drawn = 0;
        for (const TRMapGISFeature& feature : f.features) {
            const TRMapRect& b = feature.boundingMapRect();
            // Testing the origin alone is enough because the features are points. The margin lets
            // in icons whose point lies outside the tile but whose picture reaches into it.
            if (b.origin.x < x0 || b.origin.x > x1 || b.origin.y < y0 || b.origin.y > y1)
                continue;
            // The 9023rd feature is still painted and the next one ends the loop. When more are in
            // reach, the order of the feature list decides which ones are seen.
            if (++drawn > 9023)
                break;
            double w = iw * fpt, h = ih * fpt;
            // Without the save and restore, each icon's shift and scale would add to those of the
            // icon before it.
            cairo_save(cr);
            // Puts the hotspot on the feature's point, with its y fraction counted from the
            // bottom: 0.5 centres the icon, 0 stands its lower edge on the point.
            cairo_translate(cr, b.origin.x - w * f.hotspotX, b.origin.y - h * (1 - f.hotspotY));
            cairo_scale(cr, fpt * iconScaleX, fpt * iconScaleY);
            cairo_set_source_surface(cr, icon, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (const BenchLine& line : f.lines) {
            double w = line.width * fpt;
            // The tile is grown by the full line width, twice what a stroke reaches to either side
            // of its path, so a line just outside still paints its edge into the tile.
            TRMapRect grown{{r.origin.x - w, r.origin.y - w},
                            {r.size.width + 2 * w, r.size.height + 2 * w}};
            if (!TRMapRectIntersectsRect(grown, line.bounds))
                continue;
            cairo_new_path(cr);
            cairo_move_to(cr, line.points[0].x, line.points[0].y);
            for (size_t i = 1; i < line.points.size(); ++i)
                cairo_line_to(cr, line.points[i].x, line.points[i].y);
            // The width is in map units and the tile's transform shrinks it again, so a line keeps
            // its screen width at every zoom.
            cairo_set_line_width(cr, w);
            cairo_set_source_rgba(cr, KSColorRedByte(line.colour) / 255.0,
                                  KSColorGreenByte(line.colour) / 255.0,
                                  KSColorBlueByte(line.colour) / 255.0, 1);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        benchmark::DoNotOptimize(surface);
        cairo_surface_destroy(surface);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string home = UserDataBenchMakeHome();
    if (home.empty() || !UserDataBenchOpenStore())
        return 1;
    // The item classes are registered and the projection is set before buildFixture stores and
    // loads any item.
    TRMapRegisterTiledMapItemClasses();
    TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
    if (!buildFixture()) {
        std::fprintf(stderr, "fixture not built\n");
        return 1;
    }
    int rounds = BenchRounds(3);
    for (int32_t z : {8, 12, 16}) {
        auto tiles = tilesAtZoom(z);
        std::string name = "zoom " + std::to_string(z);
        // One pass draws all tiles of the zoom once. Each lambda holds its own copy of the tile
        // list.
        RunTwoSidedWholePass(
            name + "/layers", [tiles](benchmark::State&) { drawLayers(tiles); }, name + "/cairo",
            [tiles](benchmark::State&) { drawPlain(tiles); }, rounds,
            std::to_string(tiles.size()) + " tiles at zoom " + std::to_string(z) + ", " +
                std::to_string(pointCount()) + " placemarks and " + std::to_string(lineCount()) +
                " lines of 1000 points",
            1.5);
        // Google Benchmark runs whatever is registered, so without this the pair for zoom 8 would
        // be run again with zoom 12.
        benchmark::ClearRegisteredBenchmarks();
    }
    fixture().layer.reset();
    TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(kBenchClassID);
    // The store is closed before the folder that holds its file is deleted.
    TRUserDataDAO::destorySharedDAO();
    std::filesystem::remove_all(home);
    return 0;
}
