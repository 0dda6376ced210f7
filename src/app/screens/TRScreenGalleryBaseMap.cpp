/*
 * Draws the platform map over an offline ground that the gallery makes for itself. Tiles are
 * painted in code, stored in an MBTiles file in the temporary folder, and given to the map manager
 * as the source for layer type 0. The scene sets the camera first, then the ground, then a
 * placemark, and settles; the second picture starts from that scene and switches the layer.
 */
#include "app/screens/TRScreenGalleryBaseMap.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"

using namespace platform;

namespace {

constexpr double kBaseGalleryPi = 3.14159265358979323846;
constexpr int kBaseGalleryZoom = 15;
// The camera, the range of tiles and the placemark all use this one point; moving one apart from
// the others would leave the view off the drawn ground.
const TRLocationCoordinate kBaseGalleryCentre{47.37, 8.54};

// A made-up ground tile: land crossed by streets, a park or a pond in some
// blocks, and a thin edge so the tiles' places show.
std::optional<Bytes> baseGalleryTile(int64_t x, int64_t y) {
    // The tile's numbers alone decide its look, so each run paints the same ground. For x 8580, y
    // 5738: the sum 14318 leaves 2 when divided by 3, so no park; 5 * 8580 + 5738 = 48638 leaves 2
    // when divided by 7, so a pond.
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        256, 256, true, 1, [&](GraphicsContext& context) {
            context.setFillColor(Color::rgb(238, 234, 224));
            context.fillRect(Rect{0, 0, 256, 256});
            if ((x + y) % 3 == 0) {
                context.setFillColor(Color::rgb(190, 222, 170));
                context.fillRect(Rect{70, 70, 116, 116});
            }
            if ((x * 5 + y) % 7 == 2) {
                context.setFillColor(Color::rgb(170, 205, 235));
                context.fillRect(Rect{134, 6, 116, 52});
            }
            // Streets are painted after the park and pond so that they cross over them. They lie
            // at 58 to 68 and 186 to 196 in both directions, at the same places in each tile, so
            // they join up across tile edges.
            context.setFillColor(Color::whiteColor());
            for (double at : {0.0, 128.0}) {
                context.fillRect(Rect{at + 58, 0, 10, 256});
                context.fillRect(Rect{0, at + 58, 256, 10});
            }
            context.setStrokeColor(Color::rgb(205, 200, 190));
            context.setLineWidth(1);
            context.strokeRect(Rect{0.5, 0.5, 255, 255});
        });
    if (!image)
        return std::nullopt;
    return KSImageCodecEncodePNG(*image, {});
}

// An MBTiles file of a few zooms around the centre, made afresh. It is built
// under a name of this process and renamed into place, so two galleries
// drawing at once never remove or read each other's half-made file.
std::string baseGalleryTiles() {
    const std::string path = paths::join(paths::temporary(), "gallery-ground.mbtiles");
    const std::string building = path + "." + std::to_string(::getpid()) + ".tmp";
    // A file left by an earlier process with the same number would already hold the tables, and
    // creating them again would fail.
    std::filesystem::remove(building);
    KSSqliteDatabase db(building);
    if (!db.open())
        return path;
    db.executeUpdate("CREATE TABLE metadata (name text, value text)");
    db.executeUpdate("CREATE TABLE tiles (zoom_level integer, tile_column integer, "
                     "tile_row integer, tile_data blob)");
    db.executeUpdate("INSERT INTO metadata VALUES ('format', 'png')");
    // One transaction around all the inserts spares SQLite a commit for each of the thousands of
    // tiles.
    db.executeUpdate("BEGIN");
    for (int z = kBaseGalleryZoom - 1; z <= kBaseGalleryZoom + 1; ++z) {
        const double n = std::pow(2.0, z);
        const double lat = kBaseGalleryCentre.latitude * kBaseGalleryPi / 180;
        // Web Mercator tile numbers of the centre. At zoom 14, n is 16384 and the column is 188.54
        // / 360 * 16384 = 8580.66, cut to 8580.
        const auto cx = int64_t((kBaseGalleryCentre.longitude + 180) / 360 * n);
        const auto cy =
            int64_t((1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / kBaseGalleryPi) / 2 * n);
        // The reach doubles with each zoom, 4, 8 and 16 tiles for zooms 14, 15 and 16, because
        // tiles halve in size; each zoom so covers about the same land. Rows go twice as far as
        // columns to suit the tall window.
        const int64_t reach = int64_t(4) << (z - kBaseGalleryZoom + 1);
        for (int64_t x = cx - reach; x <= cx + reach; ++x)
            for (int64_t y = cy - 2 * reach; y <= cy + 2 * reach; ++y)
                if (auto png = baseGalleryTile(x, y))
                    db.executeUpdateWithArguments(
                        "INSERT INTO tiles VALUES (?, ?, ?, ?)",
                        Array{Value(int64_t(z)), Value(x), Value(int64_t(n) - 1 - y), Value(*png)});
    }
    db.executeUpdate("COMMIT");
    // Closed before the rename, so the file that appears under the final name is complete.
    db.close();
    std::error_code error;
    std::filesystem::rename(building, path, error);
    if (error)
        std::filesystem::remove(building, error);
    return path;
}

TRiOSMapViewManager& baseGalleryScene(View& root, TestDriver& driver) {
    // The map comes at any height; the ground's tiles want a whole zoom.
    const auto& manager = TRScreenGallerySetup::mapFillingRoot(root, kBaseGalleryCentre, 6000);
    auto& map = *manager->platformMapView();
    // The zoom scale here is 2 to the power 15 - 1 - 20 = -6, or 1/64, turned into a camera
    // altitude at the centre's latitude.
    map.setCamera({kBaseGalleryCentre,
                   map.altitudeForZoomScale(std::pow(2.0, kBaseGalleryZoom - 1 - 20),
                                            kBaseGalleryCentre.latitude),
                   0});
    TRBaseMapConfiguration configuration;
    configuration.setSourceForLayerType(0, TRBaseMapSource{std::nullopt, baseGalleryTiles(),
                                                           "Sample ground, made for the gallery"});
    manager->setBaseMapConfiguration(configuration);

    auto placemark =
        std::make_shared<TRUserPlacemark>(kBaseGalleryCentre, TRCoordinateTypeReal, 30);
    // The placemark is never saved to a store here, so its ID is set by hand.
    placemark->setItemID(1);
    manager->addItemToMapViewSelectedAnimated(placemark, false, false);
    driver.settle();
    return *manager;
}

} // namespace

namespace TRScreenGalleryBaseMap {

void configuredGround(View& root, TestDriver& driver) {
    baseGalleryScene(root, driver);
}

void groundSwitchedOff(View& root, TestDriver& driver) {
    // Only layer type 0 was given a source, so type 4 shows none of the sample ground. The scene
    // has already settled once; the change needs its own settle.
    baseGalleryScene(root, driver).changeMapTileLayerType(4);
    driver.settle();
}

} // namespace TRScreenGalleryBaseMap
