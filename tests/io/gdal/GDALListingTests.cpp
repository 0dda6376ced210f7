// What the import option screen sees of a GIS file: its layers, one entry
// per geometry type found, with their counts, fields and CRS.

#include <gtest/gtest.h>

#include <filesystem>

#include "../gdalimport/GDALImportTestSupport.h"

using namespace tervio::test;

namespace {

class GDALListingTest : public ::testing::Test {
protected:
    // Converts a GeoJSON source written here with ogr2ogr.
    std::string convert(const std::string& name, const std::string& source,
                        const std::string& arguments) {
        // The source goes below "src" and the result below "out", so the two cannot overwrite each
        // other even when the result is GeoJSON too.
        std::string input = writeFileMakingFolders(gdalHomePath("src/" + name + ".geojson"), source);
        std::string output = gdalHomePath("out/" + name);
        // The name may contain folders, as in "utm/p.shp", and they have to exist before ogr2ogr
        // creates its output.
        std::filesystem::create_directories(std::filesystem::path(output).parent_path());
        // ogr2ogr takes the destination before the source. The arguments are inserted unquoted so
        // that a test can pass several options; a value with spaces needs its own quotes, as in -f
        // 'MapInfo File'.
        runGDALTool(KSFormat("ogr2ogr %@ %@ %@", arguments, shellQuoted(output), shellQuoted(input)));
        return output;
    }

    // Checks on the way that each field is a user-defined property with ID 0. The result is a map,
    // so the comparisons do not depend on the order of the fields.
    static std::map<std::string, int32_t> fieldTypes(const TRGDALLayer& layer) {
        std::map<std::string, int32_t> types;
        for (const auto& field : layer.fields()) {
            EXPECT_EQ(field->propertyID(), 0u);
            EXPECT_EQ(field->propertyType(), TRItemPropertyTypeUserDefine);
            types[field->name()] = field->valueType();
        }
        return types;
    }
};

TEST_F(GDALListingTest, FieldsListWithTheirValueTypes) {
    std::string geojson = convert(
        "values.geojson",
        R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties":
 {"i": 1, "big": 3000000000, "r": 1.5, "s": "x", "ia": [1, 2], "ra": [1.5, 2.5],
  "sa": ["a", "b"], "ba": [3000000000, 1]},
 "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
        "-f GeoJSON");
    auto layers = layersOfReader(*TRGeoJSONFileDAO::initWithFilePath(geojson));
    ASSERT_EQ(layers.size(), 1u);
    // Both integer widths become 11 and both integer list widths 111, so a large number does not
    // change the value type. Lists have codes of their own: 110 for texts, 111 for integers and
    // 113 for reals.
    EXPECT_EQ(fieldTypes(*layers[0]),
              (std::map<std::string, int32_t>{{"i", 11}, {"big", 11}, {"r", 13}, {"s", 1},
                                              {"ia", 111}, {"ra", 113}, {"sa", 110}, {"ba", 111}}));

    // GDAL's GeoJSON reader recognises these ISO texts as a date, a time and a date with time, and
    // the MapInfo table gets a column type for each. A time and a date with time share value type
    // 15; a plain date is 14.
    std::string tab = convert(
        "dates.tab",
        R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties":
 {"day": "2024-05-17", "clock": "10:20:30", "stamp": "2024-05-17T10:20:30"},
 "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
        "-f 'MapInfo File'");
    layers = layersOfReader(*TRMapInfoFileDAO::initWithFilePath(tab));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(fieldTypes(*layers[0]),
              (std::map<std::string, int32_t>{{"day", 14}, {"clock", 15}, {"stamp", 15}}));
}

TEST_F(GDALListingTest, MixedLayerListsOneEntryPerGeometryTypeUnknownLast) {
    // A geometry collection and a feature without geometry count as unknown.
    std::string source = kGDALSourceGeoJSON;
    // The new feature goes in front of the last "]", which has to be the end of the feature array.
    // It starts with a comma, so the array must already hold a feature.
    source.insert(source.rfind(']'),
                  R"(, {"type": "Feature", "properties": {"name": "Bag"}, "geometry":
 {"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [1, 1]}]}})");
    std::string path = writeFileMakingFolders(gdalHomePath("mixed.geojson"), source);
    auto layers = layersOfReader(*TRGeoJSONFileDAO::initWithFilePath(path));
    std::vector<std::pair<uint32_t, uint64_t>> entries;
    for (const auto& layer : layers) {
        EXPECT_EQ(layer->name(), "sites");
        EXPECT_EQ(layer->fields().size(), 7u);
        // Types 1 to 4 can carry a CRS. The entry for unknown geometry has type 0 and must report
        // neither the ability nor a CRS, although it comes from the same layer as the others.
        bool crsType = layer->geometryType() >= 1 && layer->geometryType() <= 4;
        EXPECT_EQ(layer->canHaveCRS(), crsType);
        EXPECT_EQ(layer->crs().has_value(), crsType);
        entries.emplace_back(layer->geometryType(), layer->featureCount());
    }
    // The comparison is ordered: points, lines, polygons, then type 0 at the end. Its count of 2
    // is the added collection plus the feature without geometry.
    EXPECT_EQ(entries, (std::vector<std::pair<uint32_t, uint64_t>>{{1, 2}, {2, 2}, {3, 2}, {0, 2}}));
    EXPECT_EQ(layers[0]->crs(), std::optional<std::string>("+proj=longlat +datum=WGS84 +no_defs"));
}

TEST_F(GDALListingTest, ShapefileProjectionGivesTheCRS) {
    std::string point = R"({"type": "FeatureCollection", "features": [{"type": "Feature",
 "properties": {"n": 1}, "geometry": {"type": "Point", "coordinates": [13.4, 52.5]}}]})";
    std::string projected =
        convert("utm/p.shp", point, "-f 'ESRI Shapefile' -t_srs EPSG:32633");
    auto layers = layersOfReader(*TRShapeFileDAO::initWithFilePath(projected));
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_TRUE(layers[0]->crs());
    // Only the part that identifies the projection is looked for, since the rest of the PROJ text
    // may differ between GDAL versions.
    EXPECT_NE(layers[0]->crs()->find("+proj=utm +zone=33"), std::string::npos) << *layers[0]->crs();
    EXPECT_TRUE(layers[0]->sourceSpatialReference());

    std::string bare = convert("bare/p.shp", point, "-f 'ESRI Shapefile'");
    // Even without -t_srs a .prj is written, because GeoJSON has WGS84 as its CRS. Removing it
    // leaves a layer that can have a CRS but does not state one, and the two answers must differ.
    std::filesystem::remove(gdalHomePath("out/bare/p.prj"));
    layers = layersOfReader(*TRShapeFileDAO::initWithFilePath(bare));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_TRUE(layers[0]->canHaveCRS());
    EXPECT_FALSE(layers[0]->crs());
}

} // namespace
