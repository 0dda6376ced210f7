// Which coordinate reference system an import uses: the layer's, the
// option's, none with a calibration, or none at all (a failure).

#include <gtest/gtest.h>

#include <filesystem>

#include "GDALImportTestSupport.h"

using namespace tervio::test;

namespace {

// Makes one-point Shapefiles with a chosen reference system and finds the point again after an
// import. Both helpers work around the target category the fixture holds: the search starts there,
// so a test with several imports has to move the target on between them.
class GDALCRSImportTest : public GDALImportTest {
protected:
    // One point at (x, y) in a Shapefile, without its .prj when asked.
    std::string pointShapefile(const std::string& folder, double x, double y, bool prj,
                               const std::string& srs = "EPSG:4326") {
        std::string geojson = writeFileMakingFolders(
            gdalHomePath(folder + "/p.geojson"),
            KSFormat(R"({"type": "FeatureCollection", "features": [{"type": "Feature",)"
                     R"( "properties": {"name": "P"}, "geometry": {"type": "Point",)"
                     R"( "coordinates": [%.10f, %.10f]}}]})",
                     x, y));
        std::string shp = gdalHomePath(folder + "/p.shp");
        // The -a_srs switch labels the output with a reference system and leaves the numbers
        // alone, so the point keeps the x and y passed in. A transformation would need -t_srs.
        runGDALTool(KSFormat("ogr2ogr -f 'ESRI Shapefile' -a_srs %@ %@ %@", srs, shellQuoted(shp),
                             shellQuoted(geojson)));
        // The .prj beside the .shp carries the reference system. Without it the reader finds the
        // same point but no system to go with it.
        if (!prj)
            std::filesystem::remove(gdalHomePath(folder + "/p.prj"));
        return shp;
    }

    // The only placemark below the target, anywhere.
    std::shared_ptr<TRUserPlacemark> importedPlacemark() {
        // The pending list works as a stack: the last item is taken, and its children are pushed
        // if it is no placemark. The first placemark met is returned without looking for a second,
        // and null if there is none.
        std::vector<std::shared_ptr<TRItem>> pending = childrenOf(targetID_);
        while (!pending.empty()) {
            auto item = pending.back();
            pending.pop_back();
            if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                return placemark;
            for (const auto& child : childrenOf(item->itemID()))
                pending.push_back(child);
        }
        return nullptr;
    }
};

// Runs one import per row and compares either the error or the place of the imported point. Rows
// share one store, so a row that succeeds ends by moving the target to an empty category.
TEST_F(GDALCRSImportTest, CRSChoices) {
    struct Case {
        const char* name;
        double x, y;
        bool prj;
        std::optional<std::string> crsOption;
        KSGAffineTransform2D transform;
        // A nonzero value is the error code expected from the import; the coordinates and the
        // tolerance of such a row are not read.
        int64_t code; // 0: imported
        double longitude, latitude, tolerance;
    };
    const KSGAffineTransform2D identity = KSGAffineTransform2DIdentity;
    // The calibrated row maps x = 3 to 2 * 3 + 10 = 16 and leaves y = 4 as it is. The unknown code
    // fails although its .prj is kept, so a bad option does not fall back to the layer's own
    // system. In the UTM row an easting of 500000 lies on the central meridian of zone 33, which
    // is 15 degrees east.
    const Case cases[] = {
        {"no .prj, no CRS, no calibration", 3, 4, false, std::nullopt, identity, 5, 0, 0, 0},
        {"no .prj, calibrated", 3, 4, false, std::nullopt, KSGAffineTransform2D{2, 0, 0, 1, 10, 0},
         0, 16, 4, 1e-12},
        {"an unknown EPSG code", 3, 4, true, std::string("EPSG:999999"), identity, 6, 0, 0, 0},
        {"ETRS89 by option", 13.4, 52.5, false, std::string("EPSG:4258"), identity, 0, 13.4, 52.5,
         1e-6},
        {"a PROJ.4 text by option", 500000, 5816000, false,
         std::string("+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"), identity, 0, 15.0,
         52.494138, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the import, so that a failing row can show that nothing was stored,
        // whatever earlier rows left behind.
        uint64_t before = itemCount();
        // The row's position in the array names its folder, crs0 to crs4, which keeps the files of
        // one row from meeting those of another.
        std::string path = pointShapefile(KSFormat("crs%d", int(&c - cases)), c.x, c.y, c.prj);
        platform::Dictionary options;
        // Without a choice the key is left out of the options altogether, which is the case the
        // first two rows are about.
        if (c.crsOption)
            KSDictionary::setCRS(options, c.crsOption);
        KSDictionary::setAffineTransform(options, c.transform);
        KSError error;
        bool imported = importFile(*TRShapeFileDAO::initWithFilePath(path), options, &error);
        if (c.code) {
            EXPECT_FALSE(imported);
            EXPECT_EQ(error.domain(), "GDALError");
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(itemCount(), before) << "a failed import stores nothing";
            // A failed row stored nothing, so the target is still empty and the next row can use
            // it.
            continue;
        }
        ASSERT_TRUE(imported) << error.description();
        auto placemark = importedPlacemark();
        ASSERT_TRUE(placemark);
        EXPECT_NEAR(placemark->recordCoordinate().latlng.longitude, c.longitude, c.tolerance);
        EXPECT_NEAR(placemark->recordCoordinate().latlng.latitude, c.latitude, c.tolerance);
        // Next case into an empty category.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            auto category = TRUserCategory::categoryWithID(0);
            category->setTitle(std::string(c.name));
            bool ok = dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
            // The category starts with id 0, so its id is read after it was added to the store.
            // Without the new target the search could return an earlier row's point.
            targetID_ = category->itemID();
            return ok;
        }));
    }
}

// Tells the order of the two steps apart by their units: the file is in metres while the
// calibration is meant in degrees.
TEST_F(GDALCRSImportTest, ProjectedLayerIsTransformedBeforeTheCalibration) {
    std::string merc = gdalHomePath("merc/sites.geojson");
    // The folder has to exist before ogr2ogr writes into it.
    std::filesystem::create_directories(gdalHomePath("merc"));
    runGDALTool(KSFormat("ogr2ogr -f GeoJSON -t_srs EPSG:3857 %@ %@", shellQuoted(merc),
                         shellQuoted(source_)));
    auto reader = TRGeoJSONFileDAO::initWithFilePath(merc);
    auto configuration = configurationOfLayers(layersOfReader(*reader));
    mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
    // Just the point layers are imported; the check below needs a single point with known
    // coordinates.
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping->geometryType() != 1);
    platform::Dictionary options;
    KSDictionary::setLayersMappingConfiguration(options, configuration);
    // Degrees after the transformation: one degree east, half a degree south.
    KSDictionary::setAffineTransform(options, KSGAffineTransform2D{1, 0, 0, 1, 1, -0.5});
    KSError error;
    ASSERT_TRUE(importFile(*reader, options, &error)) << error.description();
    auto layer = childTitled(targetID_, "sites");
    ASSERT_TRUE(layer);
    auto well = std::dynamic_pointer_cast<TRUserPlacemark>(childTitled(layer->itemID(), "Well"));
    ASSERT_TRUE(well);
    // Expects 11.1234567 east and 45.2654321 north. Had the calibration been applied to the metres
    // first, it would have moved the point by about a hundred-thousandth of a degree, far from the
    // shift of a whole degree checked here.
    EXPECT_NEAR(well->recordCoordinate().latlng.longitude, 10.1234567 + 1, 1e-7);
    EXPECT_NEAR(well->recordCoordinate().latlng.latitude, 45.7654321 - 0.5, 1e-7);
}

} // namespace
