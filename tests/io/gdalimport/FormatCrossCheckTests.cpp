// GIS files written by ogr2ogr from one GeoJSON source import with the
// feature counts GDAL's tools report, coordinates within 1e-7 degree of the
// source and every field value equal to what GDAL's python bindings read
// from the file.

#include <gtest/gtest.h>

#include <set>

#include "GDALImportTestSupport.h"

using namespace tervio::test;

namespace {

// One file format to check: how ogr2ogr makes the file from the common source and which reader
// imports it. The test runs the same steps for each row, so a further format needs no more than a
// row.
struct CrossCheckCase {
    const char* name;
    const char* file; // under the test's home
    // Pasted into the command line unquoted, so a row quotes its own arguments where the shell
    // needs it.
    const char* ogr2ogr; // arguments between the output and the source
    // Builds the reader from the finished file's path and returns it as the common base type,
    // which lets the test import the formats through one call.
    std::function<std::shared_ptr<TRGDALDAO>(const std::string&)> reader;
    // The import's text encoding; 0 leaves the option to the setting.
    uint64_t encoding = 0;
};

// Shared by the four Shapefile rows; the reader is returned as a pointer to the base class the
// table asks for.
std::shared_ptr<TRGDALDAO> crossShapeFile(const std::string& path) {
    return TRShapeFileDAO::initWithFilePath(path);
}

// A Shapefile holds one kind of geometry, so the source is split into points, lines and polygons
// by -where, and -nlt lets single and multiple geometries go into one file. MapInfo stores
// coordinates as integers scaled over the layer's bounds, so the tight BOUNDS give steps fine
// enough for the tolerance. The EPSG:3857 row holds metres and must come back as degrees.
const CrossCheckCase kCrossCheckCases[] = {
    {"shapefile points", "shp/points.shp", "-f 'ESRI Shapefile' -where \"OGR_GEOMETRY='POINT'\"",
     crossShapeFile},
    {"shapefile lines", "shp/lines.shp",
     "-f 'ESRI Shapefile' -nlt MULTILINESTRING "
     "-where \"OGR_GEOMETRY IN ('LINESTRING','MULTILINESTRING')\"",
     crossShapeFile},
    {"shapefile polygons", "shp/polygons.shp",
     "-f 'ESRI Shapefile' -nlt MULTIPOLYGON "
     "-where \"OGR_GEOMETRY IN ('POLYGON','MULTIPOLYGON')\"",
     crossShapeFile},
    {"shapefile CP1251", "shp1251/points.shp",
     "-f 'ESRI Shapefile' -lco ENCODING=CP1251 -where \"OGR_GEOMETRY='POINT'\"", crossShapeFile,
     KSWindowsCP1251StringEncoding},
    {"MapInfo", "tab/sites.tab", "-f 'MapInfo File' -lco BOUNDS=-130,0,30,60",
     [](const std::string& path) { return TRMapInfoFileDAO::initWithFilePath(path); }},
    {"GML", "gml/sites.gml", "-f GML",
     [](const std::string& path) { return TRGMLFileDAO::initWithFilePath(path); }},
    {"GeoJSON in EPSG:3857", "merc/sites.geojson", "-f GeoJSON -t_srs EPSG:3857",
     [](const std::string& path) { return TRGeoJSONFileDAO::initWithFilePath(path); }},
};

// Collects what an import put below the target category, so that it can be compared feature by
// feature. The first item with a title is returned in the map and later ones go to a member, which
// the test empties before each call.
class GDALCrossCheckTest : public GDALImportTest {
protected:
    // Every item below the containers titled with the layer name, by title:
    // the feature's item (a category holds a multi-geometry's parts).
    std::map<std::string, std::shared_ptr<TRItem>> featuresOfLayer(const std::string& layer,
                                                                   int* containers) {
        std::map<std::string, std::shared_ptr<TRItem>> features;
        *containers = 0;
        for (const auto& container : childrenOf(targetID_)) {
            // Feature classes are passed over even when they carry the layer's name, since they
            // are not containers of features.
            if (container->title() != layer ||
                std::dynamic_pointer_cast<TRUserFeatureClass>(container))
                continue;
            // One layer may end up in several containers, so their number is counted for the
            // caller and their items are merged into one map.
            ++*containers;
            for (const auto& item : childrenOf(container->itemID())) {
                // An item without a title is filed under the empty string, so two of them would be
                // taken for parts of the same feature.
                std::string title = item->title().value_or("");
                // GIS layer members of a multi-geometry are items of their own.
                if (!features.count(title))
                    features[title] = item;
                else
                    multiParts_[title].push_back(item);
            }
        }
        return features;
    }

    // The further items of a title, beyond the one in the returned map. It is filled by the lookup
    // but not cleared there, so parts of an earlier layer would be added to a later one of the
    // same title.
    std::map<std::string, std::vector<std::shared_ptr<TRItem>>> multiParts_;
};

// Two references are used. Geometry is compared with the source in degrees, while counts and field
// values are compared with what GDAL reads from the written file, because a format may change
// fields or their types on the way.
TEST_F(GDALCrossCheckTest, FilesWrittenByOGR2OGRImportWhole) {
    nlohmann::json source = describeGISFile(source_)[0];
    std::map<std::string, nlohmann::json> sourceByName;
    // Features are matched by name throughout, so names in the source have to differ: a repeated
    // one would replace the feature before it.
    for (const auto& feature : source["features"])
        sourceByName[feature["name"]] = feature;

    for (const CrossCheckCase& c : kCrossCheckCases) {
        SCOPED_TRACE(c.name);
        std::string path = gdalHomePath(c.file);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        runGDALTool(KSFormat("ogr2ogr %@ %@ %@", c.ogr2ogr, shellQuoted(path),
                             shellQuoted(source_)));
        // Read from the file by GDAL's own bindings and not through the reader under test, which
        // makes it an independent account of the contents.
        nlohmann::json file = describeGISFile(path);
        ASSERT_TRUE(file.is_array() && !file.empty());

        auto reader = c.reader(path);
        KSError error;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        platform::Dictionary options;
        // GML axes as the program's settings start: GDAL decides.
        KSDictionary::setGMLSwapCoordinatesMode(options, 2);
        // Zero leaves the key out, so the reader does not see an encoding of 0 as if it had been
        // chosen.
        if (c.encoding)
            KSDictionary::setTextFileEncoding(options, c.encoding);
        ASSERT_TRUE(importFile(*reader, options, &error, &results))
            << error.description() << " " << error.localizedFailureReason().value_or("");

        for (const auto& layer : file) {
            std::string layerName = layer["layer"];
            // Needed before each lookup: the points of the plain and the CP1251 Shapefile have the
            // same titles, and leftover parts would be compared twice.
            multiParts_.clear();
            int containers = 0;
            auto features = featuresOfLayer(layerName, &containers);
            EXPECT_GE(containers, 1) << layerName;
            // Parts of a multi-geometry share a title and count once, so the number of titles can
            // equal GDAL's number of features.
            EXPECT_EQ(features.size(), layer["count"].get<size_t>()) << layerName;
            for (const auto& feature : layer["features"]) {
                std::string name = feature["name"];
                SCOPED_TRACE(name);
                // Asserted because the lookup below uses the map's brackets, which would insert a
                // null item for a missing name and then dereference it.
                ASSERT_TRUE(features.count(name));
                auto item = features[name];
                auto children = childrenOf(item->itemID());
                nlohmann::json parts = partsOfItem(item, children);
                // A multi-geometry is either a category with its parts as children or several
                // items of one title in a GIS layer. The children were gathered above; here the
                // other items join, so both forms give one list of parts.
                for (const auto& part : multiParts_[name])
                    for (auto& p : partsOfItem(part, {}))
                        parts.push_back(p);
                // The source's parts are the measure even for the file in metres, so an error in
                // writing, transforming or reading shows up here.
                expectSamePoints(parts, sourceByName[name]["parts"], 1e-7, name);
                // A feature without any geometry must still be imported, as a plain data item.
                if (sourceByName[name]["parts"].size() == 0)
                    EXPECT_TRUE(std::dynamic_pointer_cast<TRUserDataItem>(item));

                // The values sit on the feature's item (on each part of a
                // multi-geometry).
                auto valued = std::dynamic_pointer_cast<TRUserCategory>(item) && !children.empty()
                                  ? children.front()
                                  : item;
                std::map<std::string, DTValue> values;
                TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                    // The false asks for more than the private values, so fields defined by a
                    // feature class are included. A missing list is treated as an empty one, and
                    // null values are left out of the comparison.
                    for (const auto& relation :
                         dao.customPropertyRelationsForItemOfIDOnlyPrivate(valued->itemID(), false)
                             .value_or(TRUserDataDAO::RelationList{}))
                        if (!relation->hasNullValue())
                            values[relation->property()->name()] = relation->value();
                });
                // Each property comes as a pair, first the kind and then the value, and the kind
                // decides which accessor of the imported value is compared.
                for (const auto& [field, typed] : feature["props"].items()) {
                    SCOPED_TRACE(field);
                    // Stops before the bracket lookup, which would otherwise add an empty value
                    // under the missing field and also spoil the count checked at the end.
                    ASSERT_TRUE(values.count(field));
                    const DTValue& value = values[field];
                    std::string kind = typed[0];
                    // The defaults make an unreadable number visible: an integer shows as -1, and
                    // a real as NaN, which equals nothing, not even itself.
                    if (kind == "int")
                        EXPECT_EQ(value.int64ValueWithDefaultValue(-1), typed[1].get<int64_t>());
                    else if (kind == "real")
                        EXPECT_DOUBLE_EQ(value.numberValueWithDefaultValue(NAN),
                                         typed[1].get<double>());
                    else if (kind == "date")
                        EXPECT_EQ(value.dateValue(), std::optional<double>(typed[1].get<double>()));
                    else
                        EXPECT_EQ(value.stringValue(),
                                  std::optional<std::string>(typed[1].get<std::string>()));
                }
                // The loop shows that the fields GDAL reads are there; the equal count shows that
                // the import added no others.
                EXPECT_EQ(values.size(), feature["props"].size());
            }
        }
        // Next case into a fresh category.
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(std::string(c.name));
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        }));
        // Taken after the category was stored, since it was created with id 0. Layer names such as
        // "points" and "sites" repeat between rows, and in a shared target the features of an
        // earlier row would be mixed into the next.
        targetID_ = category->itemID();
    }
}

} // namespace
