/*
 * Exports placemarks held in a test store to KML ExtendedData and checks the text, along with the
 * Schema elements that describe it. Building the element of an item also gathers, in a shared
 * export state, the property IDs, feature classes and system flags it used. The schemas are then
 * written from that state alone, so a test exports its items first and asks for the schemas
 * afterwards. Values, links, labels and GUIDs go into the store before the export.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMLExportState.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {
namespace {

// Options and export state are members, and the test framework makes a new fixture for each test,
// so nothing gathered in one test reaches the next.
class KMLExtendedDataExportTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        // The common ground for the tests: custom properties and GUIDs are exported, evaluated
        // scripts are not. A test that needs something else overwrites the entry before it
        // exports.
        options_[TRExportOptionCustomPropertiesToExtendedData] = platform::Value(true);
        options_[TRExportOptionEvaluatedCustomPropertiesToExtendedData] = platform::Value(false);
        options_[TRExportOptionWithGUID] = platform::Value(true);
        options_[TRExportOptionExtendFiles] = platform::Value(false);
        options_[TRExportOptionUseInternalFileNaming] = platform::Value(false);
    }
    void TearDown() override {
        // The manager is shared by the whole process, so a class registered by one test would
        // otherwise still be found by later ones.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropsStoreTest::TearDown();
    }

    // Adds the row to the store and returns a separate object with the same ID, not one read back.
    // The GUID is set by SQL to G followed by the ID, so item 10001 is G10001, which is the name
    // links use for it.
    std::shared_ptr<TRUserPlacemark> storedPlacemark(uint64_t itemID, uint64_t featureClassID = 0) {
        addItem(itemID, kTypePlacemark, featureClassID);
        exec(KSFormat("UPDATE t_item SET guid = 'G%llu' WHERE id = %llu",
                      (unsigned long long)itemID, (unsigned long long)itemID));
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setItemID(itemID);
        placemark->setTitle(std::string("P"));
        // The class ID is given to both the row and the object, so that the two agree.
        placemark->setAssociatedClassID(featureClassID);
        return placemark;
    }

    // The flags here belong to one item, while those in the export state add up over all items
    // exported so far.
    struct Result {
        KSXMLElementDataRef element;
        bool hasSystemData = false;
        bool hasSystemRelationship = false;
    };
    // Property IDs and feature classes are added to the shared state by the call itself. The two
    // flags come back for this item alone and are merged by hand.
    Result extendedData(const std::shared_ptr<TRItem>& item) {
        Result result;
        result.element = TRKMLExportDAO::
            extendedDataOfItemDirPathOptionsImageIDFileHrefsPropertyIDsAddToFeatureClassesAddToHasSystemDataHasSystemRelationship(
                item, testHome(), options_, state_.imageHrefs, &state_.propertyIDs,
                state_.featureClasses, &result.hasSystemData, &result.hasSystemRelationship);
        // Merged with OR, so one item with system data is enough for its schema, and a later item
        // without any does not take it away.
        state_.hasSystemData |= result.hasSystemData;
        state_.hasSystemRelationship |= result.hasSystemRelationship;
        return result;
    }
    // Drops the whitespace between tags, so that expected texts need no indentation. A null
    // element becomes "nil" and fails a comparison readably instead of being dereferenced.
    static std::string text(const Result& result) {
        static const std::regex indentation(">\\s+<");
        return result.element ? std::regex_replace(result.element->xmlStringNotWithNewLine(),
                                                   indentation, "><")
                              : "nil";
    }

    // The schemas as the writer appends them to its output.
    std::string schemasText() {
        std::string path = testHome() + "/schemas.kml";
        EXPECT_TRUE(KSFileCreateFileAtPath(path, nullptr));
        state_.output = KSFileHandleForWritingAtPath(path, nullptr);
        state_.options = &options_;
        // The state gets a plain pointer into this held store, so the schemas have to be written
        // while the local still lives.
        const HeldSharedStore held = dao();
        state_.dao = &*held;
        EXPECT_TRUE(TRKMLWriteSchemas(state_));
        // Closed before the file is read back, so the text compared is complete.
        state_.output->closeFile();
        return readFile(path);
    }

    platform::Dictionary options_;
    TRKMLExportState state_;
};

// Types 0 and 255 stand for values without a mapping of their own: they fall back to "string", as
// the text types do.
TEST(KMLSchemaFieldTypes, ValueTypesMapToTheirFieldTypes) {
    const std::vector<std::pair<uint8_t, std::string>> cases = {
        {2, "int"},    {11, "int"},          {7, "double"},       {13, "double"},
        {12, "bool"},  {20, "dtx:mediaref"}, {21, "dtx:fileref"}, {30, "dtx:script"},
        {1, "string"}, {9, "string"},        {14, "string"},      {15, "string"},
        {0, "string"}, {255, "string"},
    };
    for (const auto& [valueType, expected] : cases)
        EXPECT_EQ(TRKMLExportDAO::schemaFieldTypeStringFromPropertyValueType(valueType), expected)
            << int(valueType);
}

TEST_F(KMLExtendedDataExportTest, OptionOffGivesNoExtendedDataAndNoSchemaEvenWithLabelsAndLinks) {
    auto first = storedPlacemark(10001);
    auto second = storedPlacemark(10002);
    uint64_t text = addProperty("Note", TRPropertyValueTypeText);
    // The item gets a value, a label and a link, each of which would produce output if the option
    // were on.
    setValue(10001, text, DTValue::stringValueOf("n"));
    exec("UPDATE t_item SET short_name = 'label' WHERE id = 10001");
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addLinkWithTypeFromItemOfIDToItemOfID(1, 10001, 10002, error);
    });
    options_[TRExportOptionCustomPropertiesToExtendedData] = platform::Value(false);
    // The result is a null element, not an empty one. Compare the export without GUIDs further
    // down, which still gives an ExtendedData element.
    for (const auto& item : {first, second}) {
        Result result = extendedData(item);
        EXPECT_EQ(result.element, nullptr);
        EXPECT_FALSE(result.hasSystemData);
        EXPECT_FALSE(result.hasSystemRelationship);
    }
    // Even a walk that gathered ids writes no Schema without the option.
    state_.propertyIDs.insert(text);
    // Sets by hand what an export would have gathered, to show that the writer checks the option
    // itself and does not rely on an empty state.
    state_.hasSystemData = true;
    EXPECT_EQ(schemasText(), "");
}

// One property for each way a value is written: script as CDATA, text escaped, number plain, and
// an untyped value as a Data element outside the SchemaData group.
TEST_F(KMLExtendedDataExportTest, ScriptValuesAreCDATAAndOtherTextsPlainForTheWriterToEscape) {
    auto item = storedPlacemark(10001);
    uint64_t script = addProperty("Script", TRPropertyValueTypeScript);
    uint64_t note = addProperty("Note", TRPropertyValueTypeText);
    uint64_t count = addProperty("Count", TRPropertyValueTypeInt32);
    uint64_t any = addProperty("Any", TRPropertyValueTypeAny);
    // Defined in the store but given no value on the item. It must appear neither in the element
    // nor in the schema.
    uint64_t unused = addProperty("Unused", TRPropertyValueTypeBool);
    (void)unused;
    setValue(10001, script, DTValue::javascriptStringValueOf("<b>"));
    setValue(10001, note, DTValue::stringValueOf("a<b"));
    setValue(10001, count, DTValue::int32ValueOf(42));
    setValue(10001, any, DTValue::stringValueOf("x&y"));

    Result result = extendedData(item);
    ASSERT_TRUE(result.element);
    std::string xml = text(result);
    EXPECT_NE(xml.find("<SimpleData name=\"Script\"><![CDATA[<b>]]></SimpleData>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<SimpleData name=\"Note\">a&lt;b</SimpleData>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<SimpleData name=\"Count\">42</SimpleData>"), std::string::npos) << xml;
    // Untyped values stand before the typed group.
    EXPECT_LT(xml.find("<Data name=\"Any\"><value>x&amp;y</value></Data>"),
              xml.find("<SchemaData schemaUrl=\"#TervioCustomProperties\">"))
        << xml;
    EXPECT_FALSE(result.hasSystemData);
    // The untyped property is absent: an ID is gathered only for a value that goes into the typed
    // group, since only those need a SimpleField.
    EXPECT_EQ(state_.propertyIDs, (platform::IndexSet{script, note, count}));

    // Fields follow the gathered IDs, not all properties of the store, so Any and Unused get none.
    // No label was exported, hence no system schema.
    std::string schemas = schemasText();
    EXPECT_NE(schemas.find("<Schema id=\"TervioCustomProperties\">"), std::string::npos);
    EXPECT_NE(schemas.find("<SimpleField type=\"dtx:script\" name=\"Script\"/>"), std::string::npos)
        << schemas;
    EXPECT_NE(schemas.find("<SimpleField type=\"int\" name=\"Count\"/>"), std::string::npos);
    EXPECT_EQ(schemas.find("\"Any\""), std::string::npos) << schemas;
    EXPECT_EQ(schemas.find("\"Unused\""), std::string::npos) << schemas;
    EXPECT_EQ(schemas.find("TervioSystemData"), std::string::npos);
}

// With evaluation on, a script is written twice: its source in the ordinary group and its result
// in a second one. The source 1 + 2 gives 3. The text property is not repeated, as there is
// nothing to evaluate.
TEST_F(KMLExtendedDataExportTest, EvaluatedScriptValuesGetTheirOwnGroupAndStringSchema) {
    options_[TRExportOptionEvaluatedCustomPropertiesToExtendedData] = platform::Value(true);
    auto item = storedPlacemark(10001);
    uint64_t script = addProperty("Sum", TRPropertyValueTypeScript);
    uint64_t note = addProperty("Note", TRPropertyValueTypeText);
    setValue(10001, script, DTValue::javascriptStringValueOf("1 + 2"));
    setValue(10001, note, DTValue::stringValueOf("n"));
    std::string xml = text(extendedData(item));
    EXPECT_NE(xml.find("<SchemaData schemaUrl=\"#TervioCustomProperties\"><SimpleData "
                       "name=\"Sum\">1 + 2</SimpleData><SimpleData name=\"Note\">n</SimpleData>"
                       "</SchemaData><SchemaData "
                       "schemaUrl=\"#TervioEvaluetedScriptCustomProperties\"><SimpleData "
                       "name=\"Sum\">3</SimpleData></SchemaData>"),
              std::string::npos)
        << xml;
    std::string schemas = schemasText();
    // The result is declared as a string, whatever the script returns, and not as dtx:script. The
    // schema text keeps its line breaks, so the indentation is part of what is compared.
    EXPECT_NE(schemas.find("<Schema id=\"TervioEvaluetedScriptCustomProperties\">\n"
                           "      <SimpleField type=\"string\" name=\"Sum\"/>\n"
                           "    </Schema>"),
              std::string::npos)
        << schemas;
}

// A Data element refers to no schema, so with no typed value the state gathers no ID and nothing
// is written.
TEST_F(KMLExtendedDataExportTest, AnUntypedValueAloneWritesNoPublicSchema) {
    auto item = storedPlacemark(10001);
    uint64_t any = addProperty("Any", TRPropertyValueTypeAny);
    setValue(10001, any, DTValue::stringValueOf("v"));
    EXPECT_EQ(text(extendedData(item)),
              "<ExtendedData><Data name=\"Any\"><value>v</value></Data></ExtendedData>");
    EXPECT_EQ(schemasText(), "");
}

TEST_F(KMLExtendedDataExportTest, LinkedItemsNameEachOtherAndLabelsTravelAsSystemData) {
    auto first = storedPlacemark(10001);
    auto second = storedPlacemark(10002);
    auto third = storedPlacemark(10003);
    // Two links of type 1 lead to 10002, and one of type 2 leads from it to 10003. The chain stops
    // at the first link that fails and passes the failure on to the update.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addLinkWithTypeFromItemOfIDToItemOfID(1, 10001, 10002, error) &&
               dao.addLinkWithTypeFromItemOfIDToItemOfID(1, 10003, 10002, error) &&
               dao.addLinkWithTypeFromItemOfIDToItemOfID(2, 10002, 10003, error);
    });
    exec("UPDATE t_item SET short_name = 'a<b' WHERE id = 10003");

    Result linkFrom = extendedData(first);
    EXPECT_EQ(text(linkFrom), "<ExtendedData><SchemaData schemaUrl=\"#TervioSystemRelationship\">"
                              "<SimpleData name=\"LINK_TO\">G10002</SimpleData></SchemaData>"
                              "</ExtendedData>");
    EXPECT_TRUE(linkFrom.hasSystemRelationship);
    EXPECT_FALSE(linkFrom.hasSystemData);
    // Several sources are joined by commas in one value. There is no LINK_TO, although 10002 has a
    // link of type 2 to 10003, so that type is not exported.
    EXPECT_EQ(text(extendedData(second)),
              "<ExtendedData><SchemaData schemaUrl=\"#TervioSystemRelationship\">"
              "<SimpleData name=\"LINK_FROM\">G10001,G10003</SimpleData></SchemaData>"
              "</ExtendedData>");
    // The label contains a character that needs escaping in XML, and it is wrapped in CDATA
    // instead.
    Result labelled = extendedData(third);
    EXPECT_TRUE(labelled.hasSystemData);
    EXPECT_NE(text(labelled).find("<SchemaData schemaUrl=\"#TervioSystemData\"><SimpleData "
                                  "name=\"LABEL_EXPR\"><![CDATA[a<b]]></SimpleData>"),
              std::string::npos)
        << text(labelled);
    EXPECT_LT(text(labelled).find("TervioSystemData"),
              text(labelled).find("TervioSystemRelationship"));

    // Three items were exported, yet each schema stands once, because the state holds flags and
    // not a list. No custom property was used, so the text starts with the system data. LABEL_TEXT
    // and both link directions are declared as a fixed set.
    EXPECT_EQ(schemasText(), "\n    <Schema id=\"TervioSystemData\">\n"
                             "      <SimpleField type=\"string\" name=\"LABEL_EXPR\"/>\n"
                             "      <SimpleField type=\"string\" name=\"LABEL_TEXT\"/>\n"
                             "    </Schema>\n"
                             "\n    <Schema id=\"TervioSystemRelationship\">\n"
                             "      <SimpleField type=\"string\" name=\"LINK_FROM\"/>\n"
                             "      <SimpleField type=\"string\" name=\"LINK_TO\"/>\n"
                             "    </Schema>\n");

    // Without the GUID option links stay out.
    options_[TRExportOptionWithGUID] = platform::Value(false);
    // This item has no label and no properties, so without its link the element remains but is
    // empty.
    Result plain = extendedData(first);
    EXPECT_EQ(text(plain), "<ExtendedData/>");
    EXPECT_FALSE(plain.hasSystemRelationship);
}

// A class is named by its GUID in the schemaUrl even when the item has no values, so that the
// item's class is not lost.
TEST_F(KMLExtendedDataExportTest, AClassWithoutValuesStillNamesItsSchemaAndWritesIt) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle(std::string("Trees"));
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    // The class is added before anything else is done with it, because its ID is needed for the
    // GUID and for the placemarks.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addItemToParentOfID(featureClass, 1, error);
    });
    for (const auto& [name, valueType] : std::vector<std::pair<std::string, TRPropertyValueType>>{
             {"Height", TRPropertyValueTypeNumber}, {"Kind<", TRPropertyValueTypeText}}) {
        // ID 0 marks a property not stored yet, and the relation carries a null value, so the
        // class has fields but no defaults. The name "Kind<" tests escaping in an attribute.
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, valueType, name);
        featureClass->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr));
    }
    // A second save, as the relations were added to the object after the class itself had been
    // stored.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao
            .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                featureClass, 0, {}, nullptr, nullptr, nullptr, nullptr, error);
    });
    // The ampersand must come out as &amp; both in the schemaUrl of the item and in the id of the
    // schema, or the two would not match.
    exec(KSFormat("UPDATE t_item SET guid = 'FC&1' WHERE id = %llu",
                  (unsigned long long)featureClass->itemID()));
    TRUserFeatureClassManager::sharedManager().addFeatureClass(featureClass);

    auto first = storedPlacemark(30001, featureClass->itemID());
    auto second = storedPlacemark(30002, featureClass->itemID());
    EXPECT_EQ(text(extendedData(first)),
              "<ExtendedData><SchemaData schemaUrl=\"#TervioCustomFeatureClass:FC&amp;1\"/>"
              "</ExtendedData>");
    // Called for its effect on the state only: a second item of the same class must not add the
    // class again, or its schema would be written twice.
    extendedData(second);
    ASSERT_EQ(state_.featureClasses.size(), 1u);
    // A number property becomes a double field and a text property a string field, in the order in
    // which they were added to the class.
    EXPECT_EQ(schemasText(), "\n    <Schema id=\"TervioCustomFeatureClass:FC&amp;1\">\n"
                             "      <SimpleField type=\"double\" name=\"Height\"/>\n"
                             "      <SimpleField type=\"string\" name=\"Kind&lt;\"/>\n"
                             "    </Schema>\n");
}

} // namespace
} // namespace tervio::test
