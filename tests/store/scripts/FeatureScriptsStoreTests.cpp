// Feature scripts and note preludes over a real item store: class scripts
// of rowless items, data-table queries, linked items, attached files and
// images, and the selection links of note pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "model/script/TRFeatureScripts.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

namespace {

using namespace tervio::test;

// An item's row and the placemark built for it must share one of these ids, since the id is all
// that ties the two together. SelectionLinks also adds 20004 by hand, so a fourth constant must
// not take that number.
constexpr uint64_t kItem = 20001, kChild = 20002, kSource = 20003;

// Stands in for the map and writes down each selection call as one line of text. Single and
// multiple selections go into the same vector, so a test can compare the kind, the ids, the
// animated flag and the order of the calls at once.
class RecordingMap : public TRFeatureSelecting {
public:
    std::vector<std::string> calls;
    bool selectFeatureOfIDAnimated(uint64_t itemID, bool animated) override {
        calls.push_back(KSFormat("one %llu %d", itemID, int(animated)));
        return true;
    }
    bool selectFeatureOfIDsAnimated(const std::vector<uint64_t>& itemIDs, bool animated) override {
        // Each id brings its own leading space, which is why the format below has none after
        // "many". Ids 20001 and 20004 with animation give "many 20001 20004 1"; an empty list
        // would give "many 1".
        std::string ids;
        for (uint64_t id : itemIDs)
            ids += KSFormat(" %llu", id);
        calls.push_back(KSFormat("many%@ %d", ids, int(animated)));
        return true;
    }
};

class FeatureScriptsStoreTest : public PropsStoreTest {
protected:
    void TearDown() override {
        // The manager is shared by the whole process, so classes registered by one test would
        // still be there for the next one if they were not cleared here.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropsStoreTest::TearDown();
    }

    // Builds the item in memory and does not store it. It has just an id, a title and a class id,
    // so property values that turn up in a result were looked up in the store under that id, not
    // carried by the placemark.
    std::shared_ptr<TRUserPlacemark> placemark(uint64_t itemID, uint64_t classID = 0) {
        auto item = std::make_shared<TRUserPlacemark>();
        item->setItemID(itemID);
        item->setTitle("Oak");
        item->setAssociatedClassID(classID);
        return item;
    }

    // Turns the text into a value through a temporary relation of the given type, then stores that
    // value for the item. The type has to be the one the property was added with: "4" for a Number
    // property is read as a number, not as text.
    void setFormatted(uint64_t itemID, uint64_t propertyID, TRPropertyValueType type,
                      const std::string& text) {
        auto relation = TRPropertyRelationItem::relationWithPropertyAndFormattedString(
            propertyItem(propertyID, type), text);
        setValue(itemID, propertyID, relation->value());
    }

    // A data table item with its table file: rows of F and G.
    std::string addDataTable(const std::vector<std::pair<std::string, std::string>>& rows) {
        auto table = std::make_shared<TRUserDataTableItem>();
        table->setTitle("Trees");
        // The item has to be added first, because the path of its table file is made from its id.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(table, 1, error);
        });
        std::string path = folder().itemFilePathOfID(table->itemID());
        KSError error;
        EXPECT_TRUE(table->initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
            path, {"F", "G"}, &error))
            << error.description();
        for (const auto& [f, g] : rows)
            EXPECT_TRUE(table->addValues({{"F", f}, {"G", g}}, &error)) << error.description();
        // The GUID is overwritten with a fixed one so that expected scripts can be written out
        // literally. A second call within one test would give two tables the same GUID.
        exec(KSFormat("UPDATE t_item SET guid = 'TABLE-1' WHERE id = %llu", table->itemID()));
        return "TABLE-1";
    }
};

} // namespace

TEST_F(FeatureScriptsStoreTest, RowlessItemGetsItsClassScriptResult) {
    constexpr uint64_t kClass = 30;
    uint64_t height = addProperty("Height", TRPropertyValueTypeNumber, kClass);
    uint64_t calc = addProperty("calc", TRPropertyValueTypeScript, kClass);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(kClass);
    // The script relation holds the source text, which reads Height by name, while the Height
    // relation holds an empty value. What the script returns therefore depends on the item it is
    // evaluated for.
    DTValue none, script = DTValue::javascriptStringValueOf("'h=' + ValueOf('Height')");
    featureClass->customPropertyRelations() = {
        TRPropertyRelationItem::relationWithPropertyAndValue(
            propertyItem(height, TRPropertyValueTypeNumber, "Height"), &none),
        TRPropertyRelationItem::relationWithPropertyAndValue(
            propertyItem(calc, TRPropertyValueTypeScript, "calc"), &script)};
    // The placemarks below name their class by id alone, so the class must be registered before
    // their relations are asked for.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass});

    addItem(kItem, kTypePlacemark, kClass);
    addItem(kChild, kTypePlacemark, kClass);
    // Just kChild gets a height, and neither item gets a value for calc. The same class script
    // then gives "h=" for kItem, where ValueOf finds nothing to add, and "h=4" for kChild.
    setFormatted(kChild, height, TRPropertyValueTypeNumber, "4");

    EXPECT_EQ(TREvaluateScriptPropertyValue(TRPropertyRelationsOfFeature(placemark(kItem, kClass)),
                                            "calc"),
              "h=");
    EXPECT_EQ(TREvaluateScriptPropertyValue(TRPropertyRelationsOfFeature(placemark(kChild, kClass)),
                                            "calc"),
              "h=4");

    // The store's name -> value dictionaries compute scripts now.
    std::optional<std::map<std::string, DTValue>> dictionary;
    // The name filter asks for calc alone, yet the script still has to see Height, which is not
    // among the requested names, to arrive at "h=4".
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        dictionary =
            dao.customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                kChild, std::set<std::string>{"calc"}, featureClass->customPropertyRelations(),
                true);
    });
    ASSERT_TRUE(dictionary && dictionary->count("calc"));
    EXPECT_EQ(dictionary->at("calc").stringValue(), "h=4");
}

TEST_F(FeatureScriptsStoreTest, FieldQueryRecordsThePropertyValueAndSkipsUnknownTables) {
    uint64_t height = addProperty("Height", TRPropertyValueTypeNumber);
    addItem(kItem, kTypePlacemark);
    setFormatted(kItem, height, TRPropertyValueTypeNumber, "12");
    // Two of the three rows have 12 in F and should be found; the row with 13 should not. The
    // quote in the last row checks that values are escaped when they are written into the script.
    std::string guid = addDataTable({{"12", "x"}, {"13", "y"}, {"12", "z\"q"}});

    // The note passes Height as a bare variable, so its value has to be worked out before the
    // query can be. The first and third queries are the same, and the one between them names a
    // table that does not exist.
    std::string note = "<p>rows</p><script>var rows = QueryTableByField(\"" + guid +
                       "\", \"F\", Height);\nvar none = QueryTableByField('UNKNOWN', 'F', Height);"
                       "\nvar again = QueryTableByField(\"" +
                       guid + "\", \"F\", Height);</script>";
    std::optional<std::string> prelude =
        TRFeatureNoteScriptOfItem(placemark(kItem), note, false, nullptr);
    ASSERT_TRUE(prelude);
    EXPECT_NE(prelude->find("feature.property={\n  \"Height\":12\n};\n"), std::string::npos)
        << *prelude;
    // The value 12 of Height ends up in the condition as F=12. The expected text includes the
    // closing bracket of the array, so it also shows that the repeated query adds no second entry.
    EXPECT_NE(prelude->find("feature.tables=[\n{\"table\":\"TABLE-1\", \"condition\":\"F=12\", "
                            "\"data\":[\n{\"F\":\"12\", \"G\":\"x\"},\n"
                            "{\"F\":\"12\", \"G\":\"z\\\"q\"}]}];\n"),
              std::string::npos)
        << *prelude;
    EXPECT_EQ(prelude->find("UNKNOWN"), std::string::npos);
    // Asked directly, an unknown table leaves an array with nothing but a line break in it, not an
    // entry with empty data.
    EXPECT_EQ(TRDataTableQueriesScriptArray({{"UNKNOWN", "F", "12"}}), "[\n]");
}

TEST_F(FeatureScriptsStoreTest, LinkedItemsCarryTheirGUIDs) {
    uint64_t kind = addProperty("Kind", TRPropertyValueTypeText);
    for (uint64_t id : {kItem, kChild, kSource})
        addItem(id, kTypePlacemark);
    setFormatted(kChild, kind, TRPropertyValueTypeText, "pine");
    exec(KSFormat("UPDATE t_item SET guid = 'G-CHILD' WHERE id = %llu", kChild));
    // kItem sits in the middle: a link of type 4 leads from it to kChild, and a link of type 1
    // leads to it from kSource. The two directions are read separately below.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addLinkWithTypeFromItemOfIDToItemOfID(4, kItem, kChild, error) &&
               dao.addLinkWithTypeFromItemOfIDToItemOfID(1, kSource, kItem, error);
    });
    EXPECT_EQ(TRLinkedFeaturesScriptArray(kItem, 4, false, false, false, false, true),
              "[{\n  \":guid\":\"G-CHILD\",\n  \"Kind\":\"pine\"\n}]");
    // With the third argument true the links are followed backwards, from kItem to kSource, which
    // was given neither a GUID nor a property value. The same call with false finds nothing, as no
    // link of type 1 starts at kItem.
    EXPECT_EQ(TRLinkedFeaturesScriptArray(kItem, 1, true, false, false, false, true),
              "[{\n  \":guid\":\"\"\n}]");
    EXPECT_EQ(TRLinkedFeaturesScriptArray(kItem, 1, false, false, false, false, true), "[]");

    std::optional<std::string> prelude = TRFeatureNoteScriptOfItem(
        placemark(kItem), std::string("<script>AllChildren(); AllConnectFrom()</script>"), false,
        nullptr);
    ASSERT_TRUE(prelude);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the prelude begins with this text. What follows it is left open.
    EXPECT_EQ(
        prelude->rfind("var feature = feature || {};\n"
                       "feature.children=[{\n  \":guid\":\"G-CHILD\",\n  \"Kind\":\"pine\"\n}];\n"
                       "feature.connectFroms=[{\n  \":guid\":\"\"\n}];\n",
                       0),
        0u)
        << *prelude;
}

TEST_F(FeatureScriptsStoreTest, FilesByNameAndPreviewImagesAsHardLinks) {
    uint64_t file = addProperty("Doc", TRPropertyValueTypeFile);
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    addItem(kItem, kTypePlacemark);
    addFile(40, "pdf");
    addImage(41);
    // The extension in the expected image path comes from this column, so it is set before the
    // image is used.
    exec("UPDATE t_image SET file_type = 'jpg' WHERE id = 41");
    auto fileRelation = TRPropertyRelationItem::relationWithPropertyAndValue(
        propertyItem(file, TRPropertyValueTypeFile, "Doc"), nullptr);
    fileRelation->setFileIDValue(40);
    auto photoRelation = TRPropertyRelationItem::relationWithPropertyAndValue(
        propertyItem(photo, TRPropertyValueTypePhoto, "Photo"), nullptr);
    photoRelation->setImageIDValue(41);

    EXPECT_EQ(TRFeaturePropertiesScriptObject({fileRelation}, false, false, false, {}),
              "{\n  \"Doc\":\"f40.pdf\"\n}");

    std::string object = TRFeaturePropertiesScriptObject({photoRelation}, false, false, true, {});
    // The prefix stops after "?t=" because the value behind it is not fixed; the checks compare
    // just the part in front of it.
    std::string prefix =
        std::string("{\n  \"Photo\":\"files/D") + kStoreTestDeviceID + "M41.jpg?t=";
    EXPECT_EQ(object.rfind(prefix, 0), 0u) << object;
    std::string linked =
        TRFeatureNotePreviewFolderPath() + "/files/D" + kStoreTestDeviceID + "M41.jpg";
    struct stat stored {
    }, link{};
    // Both stat calls must succeed before the inode numbers mean anything. Two paths with the same
    // inode are one file under two names, whereas a copy would have an inode of its own.
    ASSERT_EQ(stat(folder().imageFilePathOfID(41).c_str(), &stored), 0);
    ASSERT_EQ(stat(linked.c_str(), &link), 0) << linked;
    EXPECT_EQ(stored.st_ino, link.st_ino);

    // A second preview replaces the link; a non-image type gives null.
    EXPECT_EQ(
        TRFeaturePropertiesScriptObject({photoRelation}, false, false, true, {}).rfind(prefix, 0),
        0u);
    exec("UPDATE t_image SET file_type = 'txt' WHERE id = 41");
    EXPECT_EQ(TRFeaturePropertiesScriptObject({photoRelation}, false, false, false, {}),
              "{\n  \"Photo\":null\n}");
}

TEST_F(FeatureScriptsStoreTest, PreviewStartsFromAFreshFolder) {
    uint64_t height = addProperty("Height", TRPropertyValueTypeNumber);
    addItem(kItem, kTypePlacemark);
    setFormatted(kItem, height, TRPropertyValueTypeNumber, "3");
    std::string stale = TRFeatureNotePreviewFolderPath() + "/files/stale.jpg";
    // The folder has to exist before the leftover file can be written into it. Both steps are
    // asserted, since the final check would also pass if the file had never been there.
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(TRFeatureNotePreviewFolderPath() + "/files", nullptr));
    ASSERT_TRUE(KSFileWriteContents(stale, platform::Bytes{1}));
    std::optional<std::string> folderAddress;
    std::optional<std::string> prelude = TRFeatureNoteScriptOfItem(
        placemark(kItem), std::string("<script>ValueOf('Height')</script>"), true, &folderAddress);
    ASSERT_TRUE(prelude);
    // Comparing the optional with a string also fails when the address was left unset, so no
    // separate check is needed.
    EXPECT_EQ(folderAddress, "file://" + TRFeatureNotePreviewFolderPath() + "/");
    EXPECT_FALSE(KSFileExistAtPath(stale));
}

TEST_F(FeatureScriptsStoreTest, SelectionLinks) {
    constexpr uint64_t kClass = 30;
    uint64_t kind = addProperty("Kind", TRPropertyValueTypeText, kClass);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(kClass);
    featureClass->setGuid("C-1");
    DTValue none;
    featureClass->customPropertyRelations() = {TRPropertyRelationItem::relationWithPropertyAndValue(
        propertyItem(kind, TRPropertyValueTypeText, "Kind"), &none)};
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass});
    // An item should be selected by the class link for "pine" when its kind matches and it is
    // shown on the map. That leaves kItem and 20004: kChild is an oak, and kSource is a pine but
    // hidden.
    struct Member {
        uint64_t id;
        const char* kind;
        int shown;
    } members[] = {
        {kItem, "pine", 1}, {kChild, "oak", 1}, {kSource, "pine", 0}, {20004, "pine", 1}};
    for (const Member& m : members) {
        addItem(m.id, kTypePlacemark, kClass);
        setFormatted(m.id, kind, TRPropertyValueTypeText, m.kind);
        exec(KSFormat("UPDATE t_item SET show_on_map = %d WHERE id = %llu", m.shown, m.id));
    }
    exec(KSFormat("UPDATE t_item SET guid = 'G-1' WHERE id = %llu", kItem));

    RecordingMap map;
    // Six links lead to three recorded calls. The unknown GUID, the missing value and the unknown
    // class select nothing and are not passed on as empty selections. The link for "oak" matches
    // one item but is still recorded as "many", because class links use the call that takes a
    // list.
    TRSelectFeaturesOfLink(map, {{"guid", "G-1"}});
    TRSelectFeaturesOfLink(map, {{"guid", "G-unknown"}});
    TRSelectFeaturesOfLink(map, {{"class", "C-1"}, {"field", "Kind"}, {"value", "pine"}});
    TRSelectFeaturesOfLink(map, {{"class", "C-1"}, {"field", "Kind"}});
    TRSelectFeaturesOfLink(map, {{"class", "C-unknown"}, {"field", "Kind"}, {"value", "pine"}});
    TRSelectFeaturesOfLinkRequest(map,
                                  net::URLRequest("trps://select?class=C-1&field=Kind&value=oak"));
    EXPECT_EQ(map.calls,
              (std::vector<std::string>{KSFormat("one %llu 1", kItem),
                                        KSFormat("many %llu %llu 1", kItem, uint64_t(20004)),
                                        KSFormat("many %llu 1", kChild)}));
}

// Every parameter of the link goes to the property screens' action with
// the item's relations; a feature class takes none.
TEST_F(FeatureScriptsStoreTest, PropertyLinksReachTheBoundAction) {
    uint64_t height = addProperty("Height", TRPropertyValueTypeNumber);
    addItem(kItem, kTypePlacemark);
    setFormatted(kItem, height, TRPropertyValueTypeNumber, "2");
    std::vector<std::string> calls;
    // Their values are not used; the two variables just supply distinct addresses, which the
    // action must receive unchanged and in the right order.
    int screen = 0, view = 0;
    TRSetItemPropertyLinkParameterAction([&](const std::shared_ptr<TRItem>& item,
                                             const TRPropertyRelationList& relations,
                                             const std::string& name, const std::string& value,
                                             void* presenting, void* source, KSError*) {
        EXPECT_EQ(presenting, &screen);
        EXPECT_EQ(source, &view);
        calls.push_back(
            KSFormat("%llu %@=%@ of %lu", item->itemID(), name, value, uint64_t(relations.size())));
        return true;
    });
    // Kind is not a property of the item, but it is handed to the action all the same, with %20
    // decoded to a space. The relation count stays 1 because only Height exists.
    net::URLRequest request("trps://setproperties?Height=5&Kind=a%20b");
    TRSetItemPropertiesFromLinkRequest(placemark(kItem), &screen, &view, request);
    TRSetItemPropertiesFromLinkRequest(std::make_shared<TRUserFeatureClass>(), &screen, &view,
                                       request);
    // The action refers to local variables of this test, so it must be unset before they go out of
    // scope. The request sent after that adds nothing to the calls.
    TRSetItemPropertyLinkParameterAction({});
    TRSetItemPropertiesFromLinkRequest(placemark(kItem), &screen, &view, request);
    EXPECT_EQ(calls, (std::vector<std::string>{KSFormat("%llu Height=5 of 1", kItem),
                                               KSFormat("%llu Kind=a b of 1", kItem)}));
}
