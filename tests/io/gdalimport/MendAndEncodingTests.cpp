// A cancelled import answers NO and leaves nothing; an empty number field
// has no value; texts of a Windows Cyrillic Shapefile read right with the
// encoding chosen and with GDAL's own recoding; a Chinese Shapefile whose
// code page file names its encoding reads right under the UTF-8 a fresh
// install chooses.

#include <gtest/gtest.h>

#include <filesystem>

#include "GDALImportTestSupport.h"
#include "platform/Clock.h"

using namespace tervio::test;

namespace {

class GDALMendTest : public GDALImportTest {
protected:
    void TearDown() override {
        platform::setMonotonicClockForTesting({});
        GDALImportTest::TearDown();
    }
};

TEST_F(GDALMendTest, QuitAfterTheFirstLayerAnswersNOAndStoresNothing) {
    // Two mappings: points (2 features), then lines (2 features).
    auto reader = TRGeoJSONFileDAO::initWithFilePath(source_);
    auto configuration = configurationOfLayers(layersOfReader(*reader));
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping->geometryType() != 1 && mapping->geometryType() != 2);
    uint64_t items = itemCount();
    uint64_t properties = countOf("SELECT count(*) FROM t_property");

    // Every report passes the time rule; the flag is set once the first
    // layer's two features are read.
    double clock = 0;
    platform::setMonotonicClockForTesting([&] { return clock += 1; });
    KSQuitFlag quit{false};
    std::vector<float> reports;
    platform::Dictionary options;
    KSDictionary::setLayersMappingConfiguration(options, configuration);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    bool imported = reader->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        targetID_, options, true,
        [&](float rate) {
            reports.push_back(rate);
            if (rate >= 0.99f * 0.5f)
                quit = true;
        },
        &results, &quit, &error);
    EXPECT_FALSE(imported);
    EXPECT_FALSE(reports.empty());
    EXPECT_LT(reports.back(), 1.0f) << "no final report for a cancelled import";
    EXPECT_EQ(itemCount(), items);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_property"), properties);
    // The class the import made is no stored class after the rollback.
    for (const auto& mapping : configuration->layerMappings())
        EXPECT_EQ(mapping->featureClass()->itemID(), 0u);
}

TEST_F(GDALMendTest, EmptyNumberFieldHasNoValue) {
    // A DBF row whose integer and real cells are blank.
    std::string csv =
        writeFileMakingFolders(gdalHomePath("rows/rows.csv"), "WKT,name,depth,width\n"
                                                              "\"POINT (1 2)\",full,7,2.5\n"
                                                              "\"POINT (3 4)\",empty,,\n");
    std::string shp = gdalHomePath("rows/rows.shp");
    runGDALTool(KSFormat("ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:4326 -oo GEOM_POSSIBLE_NAMES=WKT "
                         "-oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES %@ %@",
                         shellQuoted(shp), shellQuoted(csv)));
    ASSERT_NE(runCommand("ogrinfo -al " + shellQuoted(shp)).output.find("depth (Integer) = (null)"),
              std::string::npos);
    KSError error;
    ASSERT_TRUE(importFile(*TRShapeFileDAO::initWithFilePath(shp), {}, &error))
        << error.description();
    auto layer = childTitled(targetID_, "rows");
    ASSERT_TRUE(layer);
    std::map<std::string, std::map<std::string, std::optional<double>>> values;
    for (const auto& item : childrenOf(layer->itemID()))
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            for (const auto& relation :
                 dao.customPropertyRelationsForItemOfIDOnlyPrivate(item->itemID(), false)
                     .value_or(TRUserDataDAO::RelationList{})) {
                const auto& name = relation->property()->name();
                if (name != "name")
                    values[*item->title()][name] =
                        relation->hasNullValue()
                            ? std::nullopt
                            : std::optional<double>(
                                  relation->value().numberValueWithDefaultValue(NAN));
            }
        });
    EXPECT_EQ(values["full"]["depth"], std::optional<double>(7));
    EXPECT_EQ(values["full"]["width"], std::optional<double>(2.5));
    EXPECT_EQ(values["empty"]["depth"], std::nullopt);
    EXPECT_EQ(values["empty"]["width"], std::nullopt);
}

TEST_F(GDALMendTest, WindowsCyrillicShapefileReadsBothWays) {
    std::string shp = gdalHomePath("cp1251/points.shp");
    std::filesystem::create_directories(gdalHomePath("cp1251"));
    runGDALTool(KSFormat("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1251 "
                         "-where \"OGR_GEOMETRY='POINT'\" %@ %@",
                         shellQuoted(shp), shellQuoted(source_)));
    // The file really holds Windows Cyrillic bytes ("Вода").
    std::string dbf = readFile(gdalHomePath("cp1251/points.dbf"));
    EXPECT_NE(dbf.find("\xC2\xEE\xE4\xE0"), std::string::npos);

    for (uint64_t encoding : {KSWindowsCP1251StringEncoding, uint64_t(0)}) {
        SCOPED_TRACE(encoding);
        platform::Dictionary options;
        KSDictionary::setTextFileEncoding(options, encoding);
        KSError error;
        ASSERT_TRUE(importFile(*TRShapeFileDAO::initWithFilePath(shp), options, &error))
            << error.description();
        auto layer = childTitled(targetID_, "points");
        ASSERT_TRUE(layer);
        std::set<std::string> kinds;
        for (const auto& item : childrenOf(layer->itemID()))
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                for (const auto& relation :
                     dao.customPropertyRelationsForItemOfIDOnlyPrivate(item->itemID(), false)
                         .value_or(TRUserDataDAO::RelationList{}))
                    if (relation->property()->name() == "kind")
                        kinds.insert(relation->value().stringValue().value_or("?"));
            });
        EXPECT_EQ(kinds, (std::set<std::string>{"Вода", "Насос"}));
        // The next round into a new category.
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(std::string("again"));
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        }));
        targetID_ = category->itemID();
    }
}

// GDAL writes the Shapefile in CP936 with a ".cpg" saying so. A fresh
// install's settings choose UTF-8, in which those texts do not decode:
// the code page file (".cpg", or ".cst" as some programs write it) names
// the encoding instead, and no text is stored empty. A chosen encoding the
// texts read in stands. Read back with python's sqlite3.
TEST_F(GDALMendTest, ChineseShapefileReadsInTheEncodingItsCodePageFileNames) {
    std::string source = writeFileMakingFolders(gdalHomePath("cp936/source.geojson"),
                                                R"({"type": "FeatureCollection", "features": [
{"type": "Feature", "properties": {"name": "水井", "类型": "饮用水"}, "geometry": {"type": "Point", "coordinates": [116.4, 39.9]}},
{"type": "Feature", "properties": {"name": "泵站", "类型": "灌溉"}, "geometry": {"type": "Point", "coordinates": [121.5, 31.2]}}]})");
    struct Case {
        const char* name;
        const char* companion; // the code page file kept: "cpg", "cst" or none
        uint64_t chosen;
    } cases[] = {
        {"cpg, UTF-8 chosen", "cpg", KSUTF8StringEncoding},
        {"cst, UTF-8 chosen", "cst", KSUTF8StringEncoding},
        {"cpg, GB18030 chosen", "cpg", KSGB18030StringEncoding},
        {"cpg, none chosen (GDAL recodes)", "cpg", 0},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = gdalHomePath(KSFormat("cp936/%d", ++round));
        std::filesystem::create_directories(folder);
        std::string shp = platform::paths::join(folder, "wells.shp");
        runGDALTool(KSFormat("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP936 %@ %@",
                             shellQuoted(shp), shellQuoted(source)));
        // The file really holds CP936 bytes ("水井"), and GDAL wrote the
        // code page file.
        EXPECT_NE(readFile(platform::paths::join(folder, "wells.dbf")).find("\xCB\xAE\xBE\xAE"),
                  std::string::npos);
        std::string cpg = platform::paths::join(folder, "wells.cpg");
        EXPECT_EQ(readFile(cpg), "CP936");
        if (std::string(c.companion) == "cst")
            std::filesystem::rename(cpg, platform::paths::join(folder, "wells.cst"));

        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(std::string(c.name));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        }));
        targetID_ = category->itemID();
        platform::Dictionary options;
        KSDictionary::setTextFileEncoding(options, c.chosen);
        auto reader = TRShapeFileDAO::initWithFilePath(shp);
        auto layers = layersOfReader(*reader, options);
        ASSERT_EQ(layers.size(), 1u);
        std::vector<std::string> fields;
        for (const auto& field : layers[0]->fields())
            fields.push_back(field->name());
        EXPECT_EQ(fields, (std::vector<std::string>{"name", "类型"}));
        ASSERT_TRUE(importFile(*reader, options, &error)) << error.description();

        auto layer = childTitled(targetID_, "wells");
        ASSERT_TRUE(layer);
        std::string rows = pythonOverStore(KSFormat(
            "db = sqlite3.connect(path)\n"
            "for title, value in db.execute('SELECT t_item.name, value FROM t_item "
            "JOIN t_property_lkp ON item_id = t_item.id JOIN t_property ON t_property.id = "
            "property_id WHERE parent_id = %llu AND t_property.name = ? ORDER BY t_item.name', "
            "('类型',)):\n"
            "    print(title, value if isinstance(value, str) else bytes(value).decode())\n",
            (unsigned long long)layer->itemID()));
        EXPECT_EQ(rows, "水井 饮用水\n泵站 灌溉\n");
    }
}

} // namespace
