// Layer mappings: their defaults, copies and the last configuration that a
// later file of the same layout takes over.

#include <gtest/gtest.h>

#include "../gdalimport/GDALImportTestSupport.h"
#include "model/feature/TRUserFeatureClassManager.h"

using namespace tervio::test;

namespace {

// A null feature class is passed on purpose: the mapping then supplies a class of its own with ID
// 0, as the defaults test checks. The fields keep the given order, and their value type is 1,
// which the lookups by name and value type below rely on.
std::shared_ptr<TRLayerMapping> mappingLayerOf(const std::string& name, uint32_t type,
                                               const std::vector<std::string>& fields) {
    auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(name, type, nullptr);
    for (const auto& field : fields)
        mapping->addAttributesMapping(TRAttributeMapping::mappingForAttributeNameValueType(field, 1));
    return mapping;
}

class GDALLayerMappingTest : public ::testing::Test {
protected:
    // The last configuration and the feature class manager are shared by the whole process.
    // Without this reset the settings of one test would carry over into mappings made by the next.
    void TearDown() override {
        TRLayersMappingConfiguration::setLastConfiguration(nullptr);
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
    }
};

TEST_F(GDALLayerMappingTest, NewMappingDefaults) {
    // Types 1 to 3 start as GIS layers and the others as folders; the two flags are opposite in a
    // new mapping.
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 100u}) {
        auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass("l", type, nullptr);
        bool gis = type >= 1 && type <= 3;
        EXPECT_EQ(mapping->importAsGISLayer(), gis) << type;
        EXPECT_EQ(mapping->importAsFolder(), !gis) << type;
        ASSERT_TRUE(mapping->featureClass());
        EXPECT_EQ(mapping->featureClass()->itemID(), 0u);
        EXPECT_TRUE(mapping->attributeMappings().empty());
    }
    // Adding a null attribute mapping has to be tolerated. Nothing is checked afterwards; the call
    // just has to return.
    mappingLayerOf("l", 1, {})->addAttributesMapping(nullptr);
    EXPECT_TRUE(TRAttributeMapping::mappingForAttributeNameValueType("f", 13)->mapToCustomProperty());
    EXPECT_EQ(TRLayerMapping::allSystemFields().size(), 10u);
    // Ten fields are listed; 9 still has a title, while 10 lies past the end and has none.
    EXPECT_FALSE(TRLayerMapping::titleOfSystemField(10));
    EXPECT_TRUE(TRLayerMapping::titleOfSystemField(9));
    for (TRLayerMappingSystemField field : TRLayerMapping::allSystemFields())
        EXPECT_EQ(TRLayerMapping::valueTypeOfSystemField(field), field == 3 || field == 4 ? 7 : 1);
}

// The feature class is shared between a mapping and its copy, but the attribute mappings are
// duplicated. The system fields refer to attribute mappings by pointer, so copying has to redirect
// them to the duplicates.
TEST_F(GDALLayerMappingTest, CopySharesTheClassAndRepointsSystemFields) {
    auto original = mappingLayerOf("roads", 2, {"id", "label"});
    auto label = original->attributeMappings()[1];
    // One attribute may serve several system fields at once; here the label feeds both the title
    // and the notes.
    original->setAttributeMappingForSystemField(label, TRLayerMappingSystemFieldTitle);
    original->setAttributeMappingForSystemField(label, TRLayerMappingSystemFieldNotes);
    original->setCrs(std::string("EPSG:3857"));

    auto copy = original->copy();
    EXPECT_EQ(copy->featureClass(), original->featureClass());
    ASSERT_EQ(copy->attributeMappings().size(), 2u);
    auto copiedLabel = copy->attributeMappings()[1];
    EXPECT_NE(copiedLabel, label);
    // If these still pointed at the original label, a change made through the copy's system field
    // would alter the original mapping.
    EXPECT_EQ(copy->attributeMappingForSystemField(TRLayerMappingSystemFieldTitle), copiedLabel);
    EXPECT_EQ(copy->attributeMappingForSystemField(TRLayerMappingSystemFieldNotes), copiedLabel);
    EXPECT_EQ(copy->crs(), original->crs());

    // Each of these changes touches the copy alone. Passing null clears the notes field there,
    // while the original label still serves both system fields, whose values are 1 and 2.
    copiedLabel->setMapToCustomProperty(false);
    copy->setIgnore(true);
    copy->setAttributeMappingForSystemField(nullptr, TRLayerMappingSystemFieldNotes);
    EXPECT_TRUE(label->mapToCustomProperty());
    EXPECT_FALSE(original->ignore());
    EXPECT_EQ(original->systemFieldsOfAttributeMapping(label),
              (std::set<TRLayerMappingSystemField>{1, 2}));
    EXPECT_TRUE(original->attributeMapToSystemField(label));
    EXPECT_FALSE(original->attributeMapToSystemField(original->attributeMappings()[0]));

    // Copying a configuration copies its layer mappings as well, so the pointers differ while the
    // names stay equal. A lookup by an unknown name gives null.
    auto configuration = TRLayersMappingConfiguration::initWithLayerMappings({original});
    auto configurationCopy = configuration->copy();
    EXPECT_NE(configurationCopy->layerMappings()[0], original);
    EXPECT_EQ(configurationCopy->layerMappingOfName("roads")->layerName(), "roads");
    EXPECT_FALSE(configurationCopy->layerMappingOfName("rivers"));
}

// Settings are taken over only when the new layers match the stored ones in number, geometry type
// and fields. A single layer may have another name; with two layers the names count as well.
TEST_F(GDALLayerMappingTest, LastConfigurationCarriesOverToTheSameLayout) {
    auto storedClass = std::make_shared<TRUserFeatureClass>();
    storedClass->setItemID(900);
    // Only the class with ID 900 is registered with the manager. The one with ID 901 stays outside
    // it and so plays the part of a deleted class.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({storedClass});
    auto deletedClass = std::make_shared<TRUserFeatureClass>();
    deletedClass->setItemID(901);

    // The last import: one layer "old" of points with fields a, b.
    auto last = mappingLayerOf("old", 1, {"a", "b"});
    // A new mapping of type 1 starts as a GIS layer and without a CRS, so these values differ from
    // the defaults and show whether anything was taken over.
    last->setImportAsGISLayer(false);
    last->setImportAsFolder(true);
    last->setCrs(std::string("EPSG:32633"));
    last->setFeatureClass(storedClass);
    last->attributeMappings()[0]->setMapToCustomProperty(false);
    last->setAttributeMappingForSystemField(last->attributeMappings()[1], 1);
    last->setAttributeMappingForSystemField(last->attributeMappings()[1], 2);
    TRLayersMappingConfiguration::setLastConfiguration(
        TRLayersMappingConfiguration::initWithLayerMappings({last}));
    // The stored copy does not follow later changes.
    last->setIgnore(true);

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<TRLayerMapping>> layers;
        bool carried;
    };
    // The first case differs from the stored layer in name and field order only, so attributes
    // have to be matched by name and not by position. Each of the others breaks one condition:
    // geometry type, number of fields, a field name or number of layers.
    const Case cases[] = {
        {"one layer, another name, fields reordered",
         {mappingLayerOf("new", 1, {"b", "a"})}, true},
        {"another geometry type", {mappingLayerOf("old", 2, {"a", "b"})}, false},
        {"a field more", {mappingLayerOf("old", 1, {"a", "b", "c"})}, false},
        {"another field name", {mappingLayerOf("old", 1, {"a", "x"})}, false},
        {"two layers", {mappingLayerOf("old", 1, {"a", "b"}), mappingLayerOf("old", 1, {"a", "b"})},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(
            c.layers);
        const auto& mapping = *made->layerMappings()[0];
        auto a = mapping.attributeMappingOfNameValueType("a", 1);
        auto b = mapping.attributeMappingOfNameValueType("b", 1);
        // The layers in these cases have type 1 or 2, which do not start as folders, so a true
        // value here comes from the stored configuration.
        EXPECT_EQ(mapping.importAsFolder(), c.carried || mapping.geometryType() == 0);
        EXPECT_EQ(mapping.featureClass() == storedClass, c.carried);
        EXPECT_EQ(mapping.crs().has_value(), c.carried);
        // The ignore flag was set on the source mapping after it had been stored, so it must not
        // show up even in the carried case.
        EXPECT_FALSE(mapping.ignore());
        if (c.carried) {
            // The mapping of b is null for the layer with fields a and x, so the pointers are
            // followed in the carried case alone.
            EXPECT_FALSE(a->mapToCustomProperty());
            EXPECT_TRUE(b->mapToCustomProperty());
            // The system fields must point at the new layer's own b, which is first in its list,
            // and not at the attribute mapping of the stored configuration.
            EXPECT_EQ(mapping.attributeMappingForSystemField(1), b);
            EXPECT_EQ(mapping.attributeMappingForSystemField(2), b);
        } else {
            EXPECT_TRUE(mapping.attributeMappingOfSystemFieldDict().empty());
        }
    }

    // Two layers: names must match too; a deleted class is not taken over,
    // and a CRS of the new layer stays.
    auto first = mappingLayerOf("roads", 2, {"a"});
    auto second = mappingLayerOf("wells", 1, {"a"});
    second->setFeatureClass(deletedClass);
    // This value is not the default for type 1, so finding it later proves that the stored mapping
    // was matched. The check that the deleted class is missing would mean little without that.
    second->setImportAsGISLayer(false);
    TRLayersMappingConfiguration::setLastConfiguration(
        TRLayersMappingConfiguration::initWithLayerMappings({first, second}));
    auto wells = mappingLayerOf("wells", 1, {"a"});
    wells->setCrs(std::string("EPSG:4258"));
    auto made = TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(
        {mappingLayerOf("roads", 2, {"a"}), wells});
    EXPECT_FALSE(made->layerMappings()[1]->importAsGISLayer());
    EXPECT_NE(made->layerMappings()[1]->featureClass(), deletedClass);
    EXPECT_EQ(made->layerMappings()[1]->crs(), std::optional<std::string>("EPSG:4258"));
    // The second layer has the stored geometry type and fields, but "springs" is not "wells", so
    // it keeps the default.
    made = TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(
        {mappingLayerOf("roads", 2, {"a"}), mappingLayerOf("springs", 1, {"a"})});
    EXPECT_TRUE(made->layerMappings()[1]->importAsGISLayer());
}

} // namespace
