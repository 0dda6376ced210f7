// Schemas bound to feature classes of the user's store, and photo and file
// values: only files inside the import folder are read, only images become
// photos, and the values the store copy applies later carry checked paths.

#include <filesystem>
#include <set>

#include "io/kmlextended/KMLExtendedDataTestSupport.h"

namespace tervio::test {
namespace {

namespace fs = std::filesystem;

// Fixture for schemas whose id names a feature class. Its tests put a class in the user's store or
// the manager, read a document, then look at what was set aside in the result's relations and at
// what did or did not reach the scratch store.
class FeatureClassBindingTest : public KMLExtendedDataTest {
protected:
    // Resolves symlinks and ".." so that paths compare equal however the test home is reached.
    // fs::canonical throws when the path does not exist, so write the file first.
    std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

    // Property name -> the value the store copy is handed for the item.
    std::map<std::string, std::shared_ptr<TRPropertyRelationItem>> deferredOf(const Read& result,
                                                                              uint64_t itemID) {
        std::map<std::string, std::shared_ptr<TRPropertyRelationItem>> values;
        // An item with nothing set aside gives an empty map, so a caller can check the size or a
        // name without a special case.
        auto found = result.relations.find(itemID);
        if (found == result.relations.end())
            return values;
        for (const auto& relation : found->second) {
            // The assignment below would silently replace an earlier relation of the same name, so
            // a duplicate is reported before it is lost.
            EXPECT_FALSE(values.count(relation->property()->name()))
                << relation->property()->name() << " twice";
            values[relation->property()->name()] = relation;
        }
        return values;
    }
};

TEST_F(FeatureClassBindingTest, SchemaOfAClassNameBindsTheNewestClassAndDropsFieldsItLacks) {
    // Two classes share the title and differ in insert date, 1000 against 2000. Binding the older
    // one would show at once: it has Note but neither Species nor Picture.
    storeFeatureClass("Trees", {{"Height", TRPropertyValueTypeNumber}, {"Note", 1}}, 1000);
    auto newest = storeFeatureClass("Trees",
                                    {{"Height", TRPropertyValueTypeNumber},
                                     {"Species", TRPropertyValueTypeText},
                                     {"Picture", TRPropertyValueTypePhoto}},
                                    2000);
    ASSERT_EQ(writePNG(importFolder() + "/photos/tree.png"), "ok\n");
    // Girth is in neither class and Note only in the older one, so both have to go. Height is
    // declared with the xsd: prefix, and Picture as a plain string although the class holds a
    // photo there.
    std::string schema = "<Schema id=\"TervioCustomFeatureClass/Trees\">"
                         "<SimpleField name=\"Height\" type=\"xsd:double\"/>"
                         "<SimpleField name=\"Species\" type=\"string\"/>"
                         "<SimpleField name=\"Picture\" type=\"string\"/>"
                         "<SimpleField name=\"Girth\" type=\"double\"/>"
                         "<SimpleField name=\"Note\" type=\"string\"/>"
                         "</Schema>";
    // The height is the only part that differs between the two placemarks, so a value leaking from
    // one item to the other would be noticed.
    auto values = [](const std::string& height) {
        return "<SchemaData schemaUrl=\"#TervioCustomFeatureClass/Trees\">"
               "<SimpleData name=\"Height\">" +
               height +
               "</SimpleData><SimpleData name=\"Species\">Oak</SimpleData>"
               "<SimpleData name=\"Picture\">photos/tree.png</SimpleData>"
               "<SimpleData name=\"Girth\">3</SimpleData>"
               "<SimpleData name=\"Note\">n</SimpleData></SchemaData>";
    };
    Read result = read(
        kmlDocument(schema + placemark("Oak1", values("12.5")) + placemark("Oak2", values("8"))));
    ASSERT_TRUE(result.ok);

    for (const auto& [name, height] :
         {std::pair<std::string, std::string>{"Oak1", "12.5"}, {"Oak2", "8"}}) {
        SCOPED_TRACE(name);
        uint64_t itemID = scratchItemNamed(name);
        // The lookup gives 0 when no item has the name; stopping here keeps the later checks from
        // running on an id that belongs to nothing.
        ASSERT_NE(itemID, 0u);
        // The count comes first because operator[] would insert a null class for a missing item,
        // and the next line dereferences it.
        ASSERT_TRUE(result.featureClasses.count(itemID));
        EXPECT_EQ(result.featureClasses[itemID]->itemID(), newest->itemID());
        auto deferred = deferredOf(result, itemID);
        // Five fields go in and three come out: Height, Species and Picture. Girth and Note have
        // no counterpart in the newest class.
        EXPECT_EQ(deferred.size(), 3u);
        ASSERT_TRUE(deferred.count("Height") && deferred.count("Species") &&
                    deferred.count("Picture"));
        // Numbers are compared as formatted text, so 8 must come back as "8" and 12.5 as "12.5",
        // without padding digits.
        EXPECT_EQ(deferred["Height"]->formattedPropertyValue(), height);
        EXPECT_EQ(deferred["Species"]->formattedPropertyValue(), "Oak");
        // The text field carries the photo of the class's photo property.
        EXPECT_EQ(deferred["Picture"]->property()->valueType(), TRPropertyValueTypePhoto);
        // The document says "photos/tree.png", but the value handed on is the full canonical path,
        // so the store copy does not have to resolve it against the import folder again.
        EXPECT_EQ(deferred["Picture"]->value().stringValue(),
                  canonical(importFolder() + "/photos/tree.png"));
        // The class's values wait for the store copy; dropped fields make
        // nothing at all.
        EXPECT_TRUE(scratchValuesOf(itemID).empty());
    }
    // Height is in the list although it was kept: its property belongs to the class in the user's
    // store, so the scratch store must not gain a property row of that name either.
    for (const char* name : {"Girth", "Note", "Height"})
        EXPECT_FALSE(scratch_->sqliteDB()->queryExist("SELECT 1 FROM t_property WHERE name = ?",
                                                      std::string(name)))
            << name;
}

TEST_F(FeatureClassBindingTest, SchemaOfAClassGUIDBindsThatClass) {
    // This class is built by hand and registered with the manager without being saved, so the ids
    // 501 and 77 are the test's own choice and can be checked exactly. The fixture's TearDown
    // empties the manager again.
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(501);
    featureClass->setGuid(std::string("GUID-TREES-1"));
    // The last argument ties the property to the class and has to equal the item id set above.
    auto size = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        77, TRItemPropertyTypeUserDefine, TRPropertyValueTypeInteger, "Size", 501);
    featureClass->customPropertyRelations().push_back(
        TRPropertyRelationItem::relationWithPropertyAndValue(size, nullptr));
    TRUserFeatureClassManager::sharedManager().addFeatureClass(featureClass);

    // A colon and the GUID follow the prefix here, where the title form uses a slash. Size2 begins
    // with the name of a real field, so matching names by their start would wrongly keep it.
    Read result = read(kmlDocument(
        "<Schema id=\"TervioCustomFeatureClass:GUID-TREES-1\">"
        "<SimpleField name=\"Size\" type=\"int\"/><SimpleField name=\"Size2\" type=\"int\"/>"
        "</Schema>" +
        placemark("G", "<SchemaData schemaUrl=\"#TervioCustomFeatureClass:GUID-TREES-1\">"
                       "<SimpleData name=\"Size\">5</SimpleData>"
                       "<SimpleData name=\"Size2\">6</SimpleData></SchemaData>")));
    ASSERT_TRUE(result.ok);
    uint64_t itemID = scratchItemNamed("G");
    ASSERT_NE(itemID, 0u);
    ASSERT_TRUE(result.featureClasses.count(itemID));
    // Compares the shared pointers, so the very object registered above has to come back, not a
    // copy with equal contents.
    EXPECT_EQ(result.featureClasses[itemID], featureClass);
    auto deferred = deferredOf(result, itemID);
    ASSERT_EQ(deferred.size(), 1u);
    ASSERT_TRUE(deferred.count("Size"));
    // The id 77 proves that the relation uses the class's own property and not one newly made from
    // the schema field.
    EXPECT_EQ(deferred["Size"]->property()->propertyID(), 77u);
    EXPECT_EQ(deferred["Size"]->formattedPropertyValue(), "5");
}

// Property ids of the class are ids of the user's store, not of the scratch
// store: array values of class properties wait for the store copy too.
TEST_F(FeatureClassBindingTest, TrackArraysOfAClassPropertyWaitForTheStoreCopy) {
    // Speeds is passed as an array field, which the helper stores with another property type than
    // the plain field Name. The document gives Name no value, so it must not turn up among the
    // deferred ones.
    auto route =
        storeFeatureClass("Route", {{"Name", TRPropertyValueTypeText}}, 1000, {{"Speeds", 113}});
    // The track has two samples and each array has two values, one per sample. Other is missing
    // from the class and must be dropped together with its values.
    Read result = read(kmlDocument(
        "<Schema id=\"TervioCustomFeatureClass/Route\"><gx:SimpleArrayField name=\"Speeds\" "
        "type=\"float\"/><gx:SimpleArrayField name=\"Other\" type=\"float\"/></Schema>" +
        trackPlacemark("R", "<SchemaData schemaUrl=\"#TervioCustomFeatureClass/Route\">"
                            "<gx:SimpleArrayData name=\"Speeds\"><gx:value>1</gx:value>"
                            "<gx:value>2</gx:value></gx:SimpleArrayData>"
                            "<gx:SimpleArrayData name=\"Other\"><gx:value>3</gx:value>"
                            "<gx:value>4</gx:value></gx:SimpleArrayData></SchemaData>")));
    ASSERT_TRUE(result.ok);
    uint64_t itemID = scratchItemNamed("R");
    ASSERT_NE(itemID, 0u);
    ASSERT_TRUE(result.featureClasses.count(itemID));
    EXPECT_EQ(result.featureClasses[itemID]->itemID(), route->itemID());
    auto deferred = deferredOf(result, itemID);
    ASSERT_EQ(deferred.size(), 1u);
    ASSERT_TRUE(deferred.count("Speeds"));
    // The array travels as one string with commas between the samples: 1 and 2 become "1,2".
    EXPECT_EQ(deferred["Speeds"]->value().stringValue(), "1,2");
    // The query has no condition, so a single stored value of any item or property would fail it.
    EXPECT_FALSE(scratch_->sqliteDB()->queryExist("SELECT 1 FROM t_property_lkp"));
}

// Photo and file contents as a hostile file may write them.
class FileValueTest : public FeatureClassBindingTest {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a folder
    // that lacks its files.
    void SetUp() override {
        FeatureClassBindingTest::SetUp();
        ASSERT_EQ(writePNG(importFolder() + "/photos/tree.png"), "ok\n");
        writeTextFile(importFolder() + "/docs/manual.txt", "manual");
        // The secrets look like images, so only where they are keeps them out.
        ASSERT_EQ(writePNG(testHome() + "/secret.jpg", kSecretMarker), "ok\n");
        // With one secret in the home and one in its "in" folder, both "../secret.jpg" and
        // "../../secret.jpg" name files that exist. A refusal therefore cannot be explained by a
        // missing file.
        ASSERT_EQ(writePNG(testHome() + "/in/secret.jpg", kSecretMarker), "ok\n");
        // The link lies inside the import folder and its target outside, so a check of the path's
        // text alone would accept it. create_symlink throws if the link is already there.
        fs::create_symlink(testHome() + "/secret.jpg", importFolder() + "/link.jpg");
    }

    // One placemark's two texts and whether each should survive. The flags are separate because
    // the same text can be good for a file and not for a photo.
    struct Case {
        std::string photo;
        std::string file;
        bool photoKept;
        bool fileKept;
    };
    // Rows are found again by index: row 0 becomes item F0. The mixed paths climb out in steps:
    // "photos/../../../secret.jpg" passes import and in and ends at the home's secret, while
    // "docs/../../secret.jpg" ends at the one in "in".
    std::vector<Case> cases() {
        return {
            {"photos/tree.png", "docs/manual.txt", true, true},
            {"../secret.jpg", "../secret.jpg", false, false},
            {"../../secret.jpg", "../../secret.jpg", false, false},
            {"photos/../../../secret.jpg", "docs/../../secret.jpg", false, false},
            {testHome() + "/secret.jpg", testHome() + "/in/secret.jpg", false, false},
            {"link.jpg", "link.jpg", false, false},
            // A text file is no photo, though it may be a file value.
            {"docs/manual.txt", "photos/tree.png", false, true},
            {"http://example.com/tree.png", "file:///etc/hostname", false, false},
            {"", "", false, false},
        };
    }

    // The schema id alone decides where the values go: "plain" sends them to the scratch store, a
    // class id sets them aside in the result. The case texts are pasted into the XML unescaped, so
    // they must not contain "<" or "&".
    std::string document(const std::string& schemaID) {
        std::string body = "<Schema id=\"" + schemaID +
                           "\"><SimpleField name=\"Photo\" type=\"dtx:mediaref\"/>"
                           "<SimpleField name=\"Doc\" type=\"dtx:fileref\"/></Schema>";
        std::vector<Case> all = cases();
        for (size_t i = 0; i < all.size(); ++i)
            body += placemark(KSFormat("F%d", int(i)),
                              "<SchemaData schemaUrl=\"#" + schemaID +
                                  "\"><SimpleData name=\"Photo\">" + all[i].photo +
                                  "</SimpleData><SimpleData name=\"Doc\">" + all[i].file +
                                  "</SimpleData></SchemaData>");
        return kmlDocument(body);
    }

    // Gives 0 when the item has no value of that name, so the tests can compare the id with 0. The
    // name selects the reader: Photo is read as an image id, any other name as a file id.
    uint64_t attachedID(uint64_t itemID, const std::string& name) {
        auto values = scratchValuesOf(itemID);
        if (!values.count(name))
            return 0;
        const DTValue& value = values[name]->value();
        return name == "Photo" ? TRPropertyRelationItem::imageIDFromValue(&value)
                               : TRPropertyRelationItem::fileIDFromValue(&value);
    }
};

TEST_F(FileValueTest, OnlyFilesInsideTheImportFolderAreStoredAndOnlyImagesAsPhotos) {
    ASSERT_TRUE(read(document("plain")).ok);
    std::vector<Case> all = cases();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].photo + " | " + all[i].file);
        uint64_t itemID = scratchItemNamed(KSFormat("F%d", int(i)));
        ASSERT_NE(itemID, 0u);
        EXPECT_EQ(attachedID(itemID, "Photo") != 0, all[i].photoKept);
        EXPECT_EQ(attachedID(itemID, "Doc") != 0, all[i].fileKept);
    }
    // Two cases keep a Doc value: F0 with manual.txt and F6 with tree.png. The default of
    // UINT64_MAX makes a query without a result fail the comparison.
    EXPECT_EQ(scratch_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
                  UINT64_MAX, "SELECT COUNT(*) FROM t_file"),
              2u);
    EXPECT_FALSE(scratchHoldsSecret());
}

TEST_F(FileValueTest, ValuesForTheStoreCopyCarryOnlyCheckedPaths) {
    // The class has the same two field names as the document's schema, so the same cases now take
    // the deferred way.
    storeFeatureClass(
        "Site", {{"Photo", TRPropertyValueTypePhoto}, {"Doc", TRPropertyValueTypeFile}}, 1000);
    Read result = read(document("TervioCustomFeatureClass/Site"));
    ASSERT_TRUE(result.ok);
    std::vector<Case> all = cases();
    std::set<std::string> kept = {canonical(importFolder() + "/photos/tree.png"),
                                  canonical(importFolder() + "/docs/manual.txt")};
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].photo + " | " + all[i].file);
        uint64_t itemID = scratchItemNamed(KSFormat("F%d", int(i)));
        ASSERT_NE(itemID, 0u);
        auto deferred = deferredOf(result, itemID);
        // Refused values must still be present as relations, only without a path; the checks below
        // tell them apart by emptiness.
        ASSERT_TRUE(deferred.count("Photo") && deferred.count("Doc"));
        // A value without a string and one with an empty string both count as refused.
        std::string photo = deferred["Photo"]->value().stringValue().value_or("");
        std::string file = deferred["Doc"]->value().stringValue().value_or("");
        EXPECT_EQ(!photo.empty(), all[i].photoKept) << photo;
        EXPECT_EQ(!file.empty(), all[i].fileKept) << file;
        if (!photo.empty()) {
            // Being non-empty is not enough: the path must be one of the two canonical ones, so a
            // kept path to link.jpg would fail here.
            EXPECT_TRUE(kept.count(photo)) << photo;
        }
        if (!file.empty()) {
            EXPECT_TRUE(kept.count(file)) << file;
        }
    }
    // Clean paths would not show whether bytes were copied along the way, so the scratch folder
    // itself is searched too.
    EXPECT_FALSE(scratchHoldsSecret());
}

} // namespace
} // namespace tervio::test
