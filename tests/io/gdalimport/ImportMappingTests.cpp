// What a layer mapping makes of a layer: containers, feature classes,
// system fields, GUID updates and multi-geometries.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "GDALImportTestSupport.h"

using namespace tervio::test;

namespace {

// Imports small GeoJSON files through layer mappings and checks the items, properties and results
// that the store ends up with. A case takes a configuration with one mapping per listed layer,
// ignores or adjusts mappings, runs the import, then looks the items up by title below the target
// category. Mappings are shared pointers, so a change made through one reaches the import, and
// what the import writes into it can be read back afterwards. The reader is shared state:
// sourceConfiguration() or the case itself must set it before run(), which dereferences it.
class GDALImportMappingTest : public GDALImportTest {
protected:
    // The configuration of the source GeoJSON's layers, changed by the case.
    std::shared_ptr<TRLayersMappingConfiguration> sourceConfiguration() {
        // Replaces the fixture's reader as a side effect, so the later run() reads the same file
        // that this configuration was listed from.
        reader_ = TRGeoJSONFileDAO::initWithFilePath(source_);
        auto configuration = configurationOfLayers(layersOfReader(*reader_));
        mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
        return configuration;
    }
    // The one source collection is listed as several layers split by geometry type. The cases use
    // 0 for the feature without geometry, 1 for points, 2 for lines and 3 for polygons, with
    // single and multi geometries under the same number.
    std::shared_ptr<TRLayerMapping> mappingOfType(const TRLayersMappingConfiguration& configuration,
                                                  uint32_t type) {
        for (const auto& mapping : configuration.layerMappings())
            if (mapping->geometryType() == type)
                return mapping;
        // Callers use the result without a null check, so they must ask for a type that the file
        // contains.
        return nullptr;
    }
    // Results may be null, in which case importFile() collects into a dictionary of its own. A
    // caller that wants to read results passes one made with TRImportResultsWithEmptyContainers().
    bool run(const std::shared_ptr<TRLayersMappingConfiguration>& configuration,
             platform::Dictionary* results, KSError* error, uint16_t visibility = 1) {
        platform::Dictionary options;
        // With a configuration already in the options, importFile() does not build its default
        // one, so the case's changes take effect.
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        KSDictionary::setVisibility(options, visibility);
        return importFile(*reader_, options, error, results);
    }

    std::shared_ptr<TRGeoJSONFileDAO> reader_;
};

TEST_F(GDALImportMappingTest, FolderWithANewFeatureClass) {
    auto configuration = sourceConfiguration();
    // Leaves only the polygon mapping active, so Park and Islands are the only features to arrive.
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping->geometryType() != 3);
    auto polygons = mappingOfType(*configuration, 3);
    polygons->setImportAsGISLayer(false);
    polygons->setImportAsFolder(true);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    ASSERT_TRUE(run(configuration, &results, &error)) << error.description();

    // The mapping was built with a null feature class. Reading it back from the same object after
    // the import shows that the import created one, and its nonzero ID that it was stored.
    auto featureClass = polygons->featureClass();
    ASSERT_NE(featureClass->itemID(), 0u);
    EXPECT_EQ(featureClass->title(), std::optional<std::string>("sites"));
    EXPECT_EQ(featureClass->preferType(), TRFeatureClassPreferTypePolygon);
    EXPECT_TRUE(featureClass->subtitle() && !featureClass->subtitle()->empty());
    // Class and folder are both titled "sites"; childTitled() skips feature classes, so this finds
    // the folder.
    auto folder = std::dynamic_pointer_cast<TRUserCategory>(childTitled(targetID_, "sites"));
    ASSERT_TRUE(folder);
    // The order matters here: the new class comes before the folder whose items refer to it.
    auto roots = *KSDictionary::appendedRootItems(results);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], featureClass);
    EXPECT_EQ(roots[1]->itemID(), folder->itemID());

    // Private properties of the fields' types, and the class on the items.
    auto rows = pythonOverStore(KSFormat(
        "db = sqlite3.connect(path)\n"
        "for r in db.execute('SELECT name, type, value_type FROM t_property WHERE "
        "feature_class_id = %llu ORDER BY name'):\n    print(r)\n",
        (unsigned long long)featureClass->itemID()));
    // The rows come sorted by name. The 32-bit "count" and the 64-bit "big" share value type 11,
    // while the date and the date-time differ (14 and 15). "name" is still a property although it
    // also supplies the title.
    EXPECT_EQ(rows, "('big', 2, 11)\n('count', 2, 11)\n('day', 2, 14)\n('depth', 2, 13)\n"
                    "('kind', 2, 1)\n('name', 2, 1)\n('stamp', 2, 15)\n");
    // Park has a hole but is a single polygon, so it lies directly in the folder with no category
    // around it.
    auto park = childTitled(folder->itemID(), "Park");
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserPolygon>(park));
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        EXPECT_EQ(dao.featureClassIDOfItemID(park->itemID()), featureClass->itemID());
    });
    // The islands' two polygons sit in a category of their own.
    auto islands = childTitled(folder->itemID(), "Islands");
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserCategory>(islands));
    EXPECT_EQ(childrenOf(islands->itemID()).size(), 2u);
}

TEST_F(GDALImportMappingTest, GISLayerOfPoints) {
    auto configuration = sourceConfiguration();
    // Only the point mapping stays active, and its container setting is left untouched: the
    // default is a GIS layer.
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping->geometryType() != 1);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    ASSERT_TRUE(run(configuration, &results, &error)) << error.description();
    auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(childTitled(targetID_, "sites"));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isShowOnMap());
    EXPECT_EQ(layer->geoType(), TRMapGISLayerGeometryTypePoint);
    auto members = childrenOf(layer->itemID());
    // Well and Pump are the two point features.
    ASSERT_EQ(members.size(), 2u);
    for (const auto& member : members) {
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(member);
        ASSERT_TRUE(placemark);
        // Being a child of the layer is not enough: each placemark must also carry the layer's ID
        // itself.
        EXPECT_EQ(placemark->GISLayerID(), layer->itemID());
    }
    // Only the layer is listed as shown, not its two placemarks; run() passes visibility 1 by
    // default.
    auto shown = *KSDictionary::showOnMapItems(results);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->itemID(), layer->itemID());
}

TEST_F(GDALImportMappingTest, SystemFieldsAndGUIDs) {
    // An item whose GUID the file names.
    auto stored = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(1, 1),
                                                    TRCoordinateTypeReal,
                                                    TRAnnotationTypeUserPlacemark);
    stored->setTitle(std::string("old"));
    KSError error;
    // The GUID is set by item ID, so the item has to be added first; && stops at the first failure
    // and makes the block report it.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(stored, TRUserCategoryIDUserRoot, e) &&
               dao.updateItemOfIDGUID(stored->itemID(), std::string("Pump"), e);
    })) << error.description();

    auto configuration = sourceConfiguration();
    mapFieldToSystemField(*configuration, "kind", TRLayerMappingSystemFieldNotes);
    // "name" is already mapped to the title, and this adds a second role: the checks below expect
    // "Well" as both title and GUID.
    mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldGUID);
    auto points = mappingOfType(*configuration, 1);
    points->setImportAsGISLayer(false);
    points->setImportAsFolder(true);
    // Compares pointers, so exactly the mapping adjusted above stays active.
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping != points);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(run(configuration, &results, &error)) << error.description();

    auto folder = childTitled(targetID_, "sites");
    ASSERT_TRUE(folder);
    auto well = childTitled(folder->itemID(), "Well");
    ASSERT_TRUE(well);
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // The note is the feature's "kind" value, taken from the same record as the title.
        EXPECT_EQ(dao.noteOfItemID(well->itemID()), std::optional<std::string>("Вода"));
        EXPECT_EQ(dao.itemGUIDOfID(well->itemID()), std::optional<std::string>("Well"));
        // The stored item of GUID "Pump" became the file's Pump, in the folder.
        uint64_t pumpID = dao.itemIDOfGUID(std::string("Pump"));
        // The same ID as before means that the item was updated in place, not replaced by a new
        // one.
        EXPECT_EQ(pumpID, stored->itemID());
        auto pump = dao.itemOfIDWithDetail(pumpID, true, nullptr);
        ASSERT_TRUE(pump);
        EXPECT_EQ(pump->title(), std::optional<std::string>("Pump"));
        EXPECT_EQ(dao.noteOfItemID(pumpID), std::optional<std::string>("Насос"));
        // The item was stored under the root, so the update also moved it.
        EXPECT_EQ(dao.parentOfItemID(pumpID)->itemID(), folder->itemID());
    });
    // Well is a new item and must not be counted as updated.
    EXPECT_EQ(*KSDictionary::updatedItemIDs(results), platform::IndexSet{stored->itemID()});
}

TEST_F(GDALImportMappingTest, TouchingLinesBecomeOnePolylineInAFeatureCategory) {
    auto configuration = sourceConfiguration();
    auto lines = mappingOfType(*configuration, 2);
    lines->setImportAsGISLayer(false);
    lines->setImportAsFolder(true);
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping != lines);
    KSError error;
    ASSERT_TRUE(run(configuration, nullptr, &error)) << error.description();
    auto folder = childTitled(targetID_, "sites");
    ASSERT_TRUE(folder);
    // Roads stays wrapped in a category because it came from a multi-line, even though merging
    // leaves a single child.
    auto roads = std::dynamic_pointer_cast<TRUserCategory>(childTitled(folder->itemID(), "Roads"));
    ASSERT_TRUE(roads);
    auto parts = childrenOf(roads->itemID());
    ASSERT_EQ(parts.size(), 1u);
    auto polyline = std::dynamic_pointer_cast<TRUserPolyline>(parts[0]);
    ASSERT_TRUE(polyline);
    // The parts (1,1)-(2,2) and (2,2)-(3,1.5) meet at (2,2). They become one segment of four
    // points, with the shared vertex kept twice. The comparison is exact, without a tolerance.
    EXPECT_EQ(partsOfList(*polyline->coordinateList()),
              nlohmann::json::parse("[[[1.0,1.0],[2.0,2.0],[2.0,2.0],[3.0,1.5]]]"));
    // Canal is a plain line, so it is a polyline directly in the folder.
    EXPECT_TRUE(std::dynamic_pointer_cast<TRUserPolyline>(childTitled(folder->itemID(), "Canal")));
}

TEST_F(GDALImportMappingTest, UnknownMappingImportsDataItems) {
    auto configuration = sourceConfiguration();
    // Type 0 holds the feature whose geometry is null, which here is Ledger alone.
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping->geometryType() != 0);
    KSError error;
    ASSERT_TRUE(run(configuration, nullptr, &error)) << error.description();
    auto folder = childTitled(targetID_, "sites");
    ASSERT_TRUE(folder);
    auto items = childrenOf(folder->itemID());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRUserDataItem>(items[0]));
    EXPECT_EQ(items[0]->title(), std::optional<std::string>("Ledger"));
}

TEST_F(GDALImportMappingTest, IconScaleAndRotationFields) {
    auto configuration = sourceConfiguration();
    // Well has depth 12.5 and count 3, which give the scale and rotation expected below.
    mapFieldToSystemField(*configuration, "depth", TRLayerMappingSystemFieldScale);
    mapFieldToSystemField(*configuration, "count", TRLayerMappingSystemFieldIconRotate);
    for (const auto& mapping : configuration->layerMappings())
        mapping->setIgnore(mapping->geometryType() != 1);
    KSError error;
    ASSERT_TRUE(run(configuration, nullptr, &error)) << error.description();
    auto layer = childTitled(targetID_, "sites");
    ASSERT_TRUE(layer);
    auto well = std::dynamic_pointer_cast<TRUserPlacemark>(childTitled(layer->itemID(), "Well"));
    ASSERT_TRUE(well);
    EXPECT_FLOAT_EQ(well->iconScale(), 12.5f);
    // The field is read as degrees and stored as radians: 3 becomes about 0.0524.
    EXPECT_FLOAT_EQ(well->iconRotate(), float(3 * M_PI / 180));
}

TEST_F(GDALImportMappingTest, CoordinateErrorsFailOrSkipTheFeature) {
    std::string path = writeFileMakingFolders(
        gdalHomePath("bad/points.geojson"),
        R"({"type": "FeatureCollection", "features": [
{"type": "Feature", "properties": {"name": "far"}, "geometry": {"type": "Point", "coordinates": [190, 10]}},
{"type": "Feature", "properties": {"name": "near"}, "geometry": {"type": "Point", "coordinates": [10, 10]}},
{"type": "Feature", "properties": {"name": "wide"}, "geometry": {"type": "LineString", "coordinates": [[170, 10], [190, 10]]}}]})");
    // Set by hand because this case does not go through sourceConfiguration().
    reader_ = TRGeoJSONFileDAO::initWithFilePath(path);
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        // Built anew for each pass, since an import can write into its mappings.
        auto configuration = configurationOfLayers(layersOfReader(*reader_));
        mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
        platform::Dictionary options;
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        // run() has no parameter for this option, so the case fills the options and calls
        // importFile() directly.
        KSDictionary::setIgnoreItemWithCoordinateError(options, ignore);
        uint64_t before = itemCount();
        KSError error;
        bool imported = importFile(*reader_, options, &error);
        if (!ignore) {
            EXPECT_FALSE(imported);
            EXPECT_EQ(error.code(), 7);
            // One bad point fails the whole import, and the unchanged count shows that nothing of
            // it stays behind, not even the valid "near".
            EXPECT_EQ(itemCount(), before);
            continue;
        }
        ASSERT_TRUE(imported) << error.description();
        std::set<std::string> titles;
        // Points and lines land in separate containers, and the collection has no name to look
        // them up by, so the titles are gathered from every container.
        for (const auto& container : childrenOf(targetID_))
            for (const auto& item : childrenOf(container->itemID()))
                titles.insert(item->title().value_or(""));
        // Only "far", a point at longitude 190, is dropped. The line from 170 to 190 is kept, so a
        // vertex beyond 180 is no error there.
        EXPECT_EQ(titles, (std::set<std::string>{"near", "wide"}));
    }
}

TEST_F(GDALImportMappingTest, FolderItemsHoldEachFieldOfTheirClassOnce) {
    // A feature without a field, one whose field is null, one with every
    // field: each item holds every field of the new class once, a missing
    // one empty.
    std::string path =
        writeFileMakingFolders(gdalHomePath("gaps/gaps.geojson"),
                               R"({"type": "FeatureCollection", "name": "gaps", "features": [
{"type": "Feature", "properties": {"name": "whole", "depth": 2.5, "kind": "a"}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
{"type": "Feature", "properties": {"name": "nulled", "depth": null, "kind": "b"}, "geometry": {"type": "Point", "coordinates": [3, 4]}},
{"type": "Feature", "properties": {"name": "lacking", "kind": "c"}, "geometry": {"type": "Point", "coordinates": [5, 6]}}]})");
    reader_ = TRGeoJSONFileDAO::initWithFilePath(path);
    auto configuration = configurationOfLayers(layersOfReader(*reader_));
    mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
    for (const auto& mapping : configuration->layerMappings()) {
        mapping->setImportAsGISLayer(false);
        mapping->setImportAsFolder(true);
    }
    KSError error;
    ASSERT_TRUE(run(configuration, nullptr, &error)) << error.description();
    // The third column tells whether property and item belong to the same class: 1 if so, None if
    // either side is NULL. quote() prints blobs as hex, which keeps an empty value (NULL) apart
    // from stored bytes.
    auto rows = pythonOverStore(
        "db = sqlite3.connect(path)\n"
        "for r in db.execute('SELECT i.name, p.name, p.feature_class_id = i.feature_class_id, "
        "quote(l.value) FROM t_property_lkp l JOIN t_item i ON i.id = l.item_id "
        "JOIN t_property p ON p.id = l.property_id ORDER BY i.name, p.name'):\n    print(r)\n");
    // The class's own rows hold its defaults.
    EXPECT_EQ(rows, "('gaps', 'depth', None, 'NULL')\n('gaps', 'kind', None, 'NULL')\n"
                    "('gaps', 'name', None, 'NULL')\n"
                    "('lacking', 'depth', 1, 'NULL')\n('lacking', 'kind', 1, \"X'63'\")\n"
                    "('lacking', 'name', 1, \"X'6C61636B696E67'\")\n"
                    "('nulled', 'depth', 1, 'NULL')\n('nulled', 'kind', 1, \"X'62'\")\n"
                    "('nulled', 'name', 1, \"X'6E756C6C6564'\")\n"
                    "('whole', 'depth', 1, \"X'322E35'\")\n"
                    "('whole', 'kind', 1, \"X'61'\")\n('whole', 'name', 1, \"X'77686F6C65'\")\n");
}

} // namespace
