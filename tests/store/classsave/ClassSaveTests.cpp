// Saving an edited feature class: what changes in the store's rows (read
// back by python3's sqlite3) when one part of the class changes, and that
// a quit leaves rows and files as they were.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRUserCategory.h"
#include "store/classsave/ClassSaveSupport.h"

using namespace tervio::test;
using platform::Value;

namespace {

// ---- Field value types

enum class Expect {
    EveryNonNullIsDefault, // stored values replaced, NULLs and missing rows left
    OnlyClassKeepsValue,   // the members' values go
    EveryMemberHasDefault, // every bound item but GIS layers holds the default
};

// Each default text is parsed with the type next to it: oldDefault for the first save, newDefault
// for the save under test.
struct TypeCase {
    const char* name;
    TRPropertyValueType oldType;
    const char* oldDefault;
    TRPropertyValueType newType;
    const char* newDefault;
    Expect expect;
};

class ClassSaveTypeTest : public ClassSaveTest, public ::testing::WithParamInterface<TypeCase> {};

// Sets up bound items in four states (own value, NULL, no row, GIS layer), changes the field's
// type and default on the class, and compares what each item holds afterwards with the class's own
// value.
TEST_P(ClassSaveTypeTest, MembersValuesFollowTheNewValueType) {
    const TypeCase& c = GetParam();
    uint64_t withValue = addMember();
    uint64_t withNull = addMember();
    uint64_t withoutRow = addMember();
    uint64_t layer = addBoundLayer();
    auto featureClass = storedClass();
    // The members are already bound when the field is first saved, so the different states have to
    // be made after this save.
    featureClass->customPropertyRelations() = {relationOf("size", c.oldType, c.oldDefault)};
    saveOK(featureClass);
    // Read from the object that was just saved, since the save puts the new field's ID into it.
    uint64_t propertyID = featureClass->customPropertyRelations()[0]->property()->propertyID();
    ASSERT_NE(propertyID, 0u);
    // "7" differs from the old and new defaults in the cases below, so a member value that
    // survived the change would not compare equal to the class's value.
    DTValue own = TRPropertyItem::valueWithFormattedStringOfValueType("7", c.oldType);
    setValue(withValue, propertyID, own);
    // Storing a null value leaves a row with NULL, while removing the property leaves no row. The
    // type change may treat the two differently, so both are prepared.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, nullptr, withNull, error) &&
               dao.removePropertyOfIDFromItemOfID(propertyID, withoutRow, error);
    });
    // Taken after the states are in place, so the comparison below covers nothing but the second
    // save.
    Snapshot before = snapshot();

    featureClass = storedClass();
    auto& relation = featureClass->customPropertyRelations()[0];
    relation->property()->setValueType(c.newType);
    // The relation still holds a value of the old type, so a value parsed for the new type has to
    // replace it along with the type.
    DTValue newDefault =
        TRPropertyItem::valueWithFormattedStringOfValueType(c.newDefault, c.newType);
    relation->setValue(&newDefault);
    saveOK(featureClass);

    // The field's definition and the stored values change, while item rows, tags, styles and files
    // must stay as they were.
    EXPECT_EQ(changedTables(before, snapshot()),
              (std::set<std::string>{"t_property", "t_property_lkp"}))
        << c.name;
    // item -> value as python reads it, with the class's own value named.
    std::string rows = sql(KSFormat(
        "SELECT CASE item_id WHEN %llu THEN 'class' WHEN %llu THEN 'value' WHEN %llu THEN 'null' "
        "WHEN %llu THEN 'norow' WHEN %llu THEN 'layer' END, value = (SELECT value FROM "
        "t_property_lkp WHERE item_id = %llu AND property_id = %llu), value IS NULL FROM "
        "t_property_lkp WHERE property_id = %llu ORDER BY item_id",
        (unsigned long long)classID_, (unsigned long long)withValue, (unsigned long long)withNull,
        (unsigned long long)withoutRow, (unsigned long long)layer, (unsigned long long)classID_,
        (unsigned long long)propertyID, (unsigned long long)propertyID));
    // In each printed row the second column is 1 when the value equals the class's, and the third
    // is 1 when it is NULL. Ordering by item_id puts the class first, as SetUp stored it before
    // the members.
    switch (c.expect) {
    case Expect::EveryNonNullIsDefault:
        // Comparing NULL with anything gives NULL in SQL, hence None for the member whose value
        // stays NULL. 'norow' and 'layer' are absent because they still have no row.
        EXPECT_EQ(rows, "('class', 1, 0)\n('value', 1, 0)\n('null', None, 1)\n") << c.name;
        break;
    case Expect::OnlyClassKeepsValue:
        // The NULL row goes too, not just the row with a value.
        EXPECT_EQ(rows, "('class', 1, 0)\n") << c.name;
        break;
    case Expect::EveryMemberHasDefault:
        // The NULL is overwritten and the missing row is created, but the layer still gets none.
        EXPECT_EQ(rows, "('class', 1, 0)\n('value', 1, 0)\n('null', 1, 0)\n('norow', 1, 0)\n")
            << c.name;
        break;
    }
}

// In TextToNumber the member's text "7" would also read as a number, yet it must end up as the
// default 5: values are replaced, not converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassSaveTypeTest,
    ::testing::Values(TypeCase{"TextToNumber", TRPropertyValueTypeText, "none",
                               TRPropertyValueTypeNumber, "5", Expect::EveryNonNullIsDefault},
                      TypeCase{"TextToScript", TRPropertyValueTypeText, "none",
                               TRPropertyValueTypeScript, "1 + 1", Expect::OnlyClassKeepsValue},
                      TypeCase{"ScriptToText", TRPropertyValueTypeScript, "2 * 3",
                               TRPropertyValueTypeText, "big", Expect::EveryMemberHasDefault}),
    [](const auto& info) { return std::string(info.param.name); });

// Member values refer to the field by its ID, so a rename has to touch the definition row alone.
TEST_F(ClassSaveTest, RenamingAFieldKeepsEveryValue) {
    uint64_t member = addMember();
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {relationOf("size", TRPropertyValueTypeText, "s")};
    saveOK(featureClass);
    uint64_t propertyID = featureClass->customPropertyRelations()[0]->property()->propertyID();
    // A value other than the default "s", so that resetting members to the default would show up
    // as a change in t_property_lkp.
    setValue(member, propertyID, DTValue::stringValueOf("large"));
    Snapshot before = snapshot();

    featureClass = storedClass();
    featureClass->customPropertyRelations()[0]->property()->setName("diameter");
    saveOK(featureClass);

    Snapshot after = snapshot();
    // t_property_lkp is missing from the set, which proves that "large" and the class's own
    // default are untouched.
    EXPECT_EQ(changedTables(before, after), (std::set<std::string>{"t_property"}));
    EXPECT_EQ(sql(KSFormat("SELECT name FROM t_property WHERE id = %llu",
                           (unsigned long long)propertyID)),
              "('diameter',)\n");
}

TEST_F(ClassSaveTest, AddedFieldsTakeTheirPlaceAndReachTheMembers) {
    uint64_t member = addMember();
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {relationOf("a", TRPropertyValueTypeText, "x"),
                                               relationOf("b", TRPropertyValueTypeText, "y")};
    saveOK(featureClass);

    featureClass = storedClass();
    // A reference, so relations[0] further down is the new field "c" with the ID the save gave it.
    auto& relations = featureClass->customPropertyRelations();
    // The braced list copies the old pointers before the vector is overwritten, so relations[1]
    // and relations[0] still mean "b" and "a" here. The new field goes first and the old two swap
    // places.
    relations = {relationOf("c", TRPropertyValueTypeText, "z"), relations[1], relations[0]};
    Saved saved = save(featureClass);
    ASSERT_TRUE(saved.ok) << saved.error.description();

    // order_idx follows the position in the list, counted from 1: c, b, a become 1, 2, 3, so the
    // stored fields are renumbered as well.
    EXPECT_EQ(sql(KSFormat("SELECT name, order_idx FROM t_property WHERE feature_class_id = %llu "
                           "ORDER BY order_idx",
                           (unsigned long long)classID_)),
              "('c', 1)\n('b', 2)\n('a', 3)\n");
    // The member was bound before "c" existed, and the save gives it the new field's default.
    EXPECT_EQ(sql(KSFormat("SELECT CAST(value AS TEXT) FROM t_property_lkp WHERE item_id = %llu "
                           "AND property_id = %llu",
                           (unsigned long long)member,
                           (unsigned long long)relations[0]->property()->propertyID())),
              "('z',)\n");
    // The class and its member both count as changed, but only the member, which is set to show on
    // the map, is reported as shown.
    EXPECT_EQ(saved.changed, (platform::IndexSet{classID_, member}));
    EXPECT_EQ(saved.shown, (platform::IndexSet{member}));
}

// A removed field becomes public: members keep their values under it, the
// class loses its default and its definition.
TEST_F(ClassSaveTest, RemovedFieldBecomesAPublicFieldOfTheMembers) {
    // Added before the field, so the "city" found at the end is the default that the first save
    // handed to the member.
    uint64_t member = addMember();
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {
        relationOf("owner", TRPropertyValueTypeText, "city")};
    saveOK(featureClass);

    featureClass = storedClass();
    featureClass->customPropertyRelations().clear();
    saveOK(featureClass);

    // The query asks for the member's and the class's rows together. A single row back means the
    // class no longer holds a value, and None in the second column means the field has no owning
    // class any more.
    EXPECT_EQ(sql(KSFormat("SELECT t_property.name, t_property.feature_class_id, "
                           "CAST(t_property_lkp.value AS TEXT) FROM t_property_lkp JOIN "
                           "t_property ON t_property.id = t_property_lkp.property_id WHERE "
                           "t_property_lkp.item_id IN (%llu, %llu) AND t_property.type = 2",
                           (unsigned long long)member, (unsigned long long)classID_)),
              "('owner', None, 'city')\n");
}

// ---- Class row, notes and tags

TEST_F(ClassSaveTest, ClassRowNotesAndStylesFollowTheObject) {
    auto category = std::make_shared<TRUserCategory>();
    category->setTitle(std::string("Classes"));
    uint64_t categoryID = add(category);
    // The class starts under the default parent, so passing the category's ID to the save has to
    // move it.
    auto featureClass = storedClass();
    featureClass->setGuid(std::string("G-1"));
    featureClass->setTitle(std::string("Valve"));
    featureClass->setSubtitle(std::nullopt);
    featureClass->setIconID(20033);
    featureClass->setPreferType(TRFeatureClassPreferTypeLine);
    featureClass->setNotes(std::string("checked yearly"));
    // The class had no styles before, so the one row read back below must come from this entry.
    featureClass->baseStyleValues() = {{110, Value(true)}};
    Saved saved = save(featureClass, {}, categoryID);
    ASSERT_TRUE(saved.ok) << saved.error.description();

    // parent_id is compared inside the query, so 1 means the class now sits in the category. The
    // cleared subtitle comes back as None in the description column, and the line type as subtype
    // 2.
    EXPECT_EQ(sql(KSFormat("SELECT guid, parent_id = %llu, name, description, icon_id, subtype "
                           "FROM t_item WHERE id = %llu",
                           (unsigned long long)categoryID, (unsigned long long)classID_)),
              "('G-1', 1, 'Valve', None, 20033, 2)\n");
    // The notes are a property value of the class, not a column of t_item. The cast makes Python
    // print text even if the value is stored as a blob.
    EXPECT_EQ(sql(KSFormat("SELECT CAST(value AS TEXT) FROM t_property_lkp WHERE item_id = %llu "
                           "AND property_id = 2",
                           (unsigned long long)classID_)),
              "('checked yearly',)\n");
    EXPECT_EQ(sql(KSFormat("SELECT style FROM t_feature_style_lkp WHERE item_id = %llu",
                           (unsigned long long)classID_)),
              "(110,)\n");
    // No member is bound to the class here, so the class is the only changed item.
    EXPECT_EQ(saved.changed, (platform::IndexSet{classID_}));

    // Nil notes are stored as NULL; a nil GUID leaves the stored one.
    featureClass->setNotes(std::nullopt);
    // The same object is saved a second time without a reload, so the two fields set to nil are
    // its only edits.
    featureClass->setGuid(std::nullopt);
    saveOK(featureClass);
    // "(None,)" shows that the row is still there with a NULL value; a deleted row would have
    // printed nothing.
    EXPECT_EQ(sql(KSFormat("SELECT value FROM t_property_lkp WHERE item_id = %llu AND "
                           "property_id = 2",
                           (unsigned long long)classID_)),
              "(None,)\n");
    EXPECT_EQ(
        sql(KSFormat("SELECT guid FROM t_item WHERE id = %llu", (unsigned long long)classID_)),
        "('G-1',)\n");
}

// Triggers count the writes, because a snapshot would look the same if the save deleted the tag
// rows and inserted them again unchanged.
TEST_F(ClassSaveTest, SameTagsInAnotherOrderWriteNoTagRow) {
    auto featureClass = storedClass();
    featureClass->tags() = {"red", "blue"};
    saveOK(featureClass);
    // Created after the first save, so the rows that stored "red" and "blue" are not counted. The
    // triggers write a fixed 0, as only the number of rows matters.
    exec("CREATE TABLE tag_writes (item_id INTEGER)");
    for (const char* event : {"INSERT", "DELETE", "UPDATE"})
        exec(KSFormat("CREATE TRIGGER tag_%s AFTER %s ON t_tag_lkp BEGIN INSERT INTO tag_writes "
                      "VALUES (0); END",
                      event, event));

    featureClass = storedClass();
    featureClass->tags() = {"blue", "red"};
    saveOK(featureClass);
    // t_tag_lkp has an order_idx column, yet a new order alone must not cause a write.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM tag_writes"), 0u);

    featureClass->tags() = {"blue", "green"};
    saveOK(featureClass);
    // One write removes "red" and one adds "green". "blue" is in both lists and is left alone;
    // rewriting the whole list would give a higher count.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM tag_writes"), 2u);
    // Sorted by tag text, so the check covers which tags are stored and not their order.
    EXPECT_EQ(sql(KSFormat("SELECT t_tag.tag FROM t_tag_lkp JOIN t_tag ON t_tag.id = "
                           "t_tag_lkp.tag_id WHERE item_id = %llu ORDER BY t_tag.tag",
                           (unsigned long long)classID_)),
              "('blue',)\n('green',)\n");
}

// ---- Rules

std::shared_ptr<TRUserFeatureClassRule> ruleOf(const char* title, const char* condition,
                                               TRStyleDictionary styles) {
    // The rule has no row until a class holding it is saved. Its title and condition are built
    // from C strings, so neither may be null.
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setTitle(std::string(title));
    rule->setExpressionWithString(std::string_view(condition));
    rule->styleValues() = std::move(styles);
    return rule;
}

// Replaces one of two stored rules with a new one and restyles the other, then checks the removed
// rule's leftovers, which rows were rewritten, and the new order.
TEST_F(ClassSaveTest, RemovedRuleLeavesNoRowsAndKeptRulesAreRewritten) {
    auto featureClass = storedClass();
    featureClass->rules() = {ruleOf("small", "size < 2", {{110, Value(true)}}),
                             ruleOf("large", "size > 9", {{110, Value(false)}})};
    saveOK(featureClass);
    featureClass = storedClass();
    // An ASSERT, since the lines below index both rules and would read past the end of a shorter
    // list.
    ASSERT_EQ(featureClass->rules().size(), 2u);
    // Taken before the list is replaced; afterwards nothing in the object leads to the removed
    // rule's ID.
    uint64_t removedID = featureClass->rules()[0]->itemID();
    uint64_t keptID = featureClass->rules()[1]->itemID();
    exec("CREATE TABLE condition_writes (item_id INTEGER)");
    // Conditions are stored under property 600. The trigger is added after the first save, so the
    // inserts of "small" and "large" are not counted.
    exec("CREATE TRIGGER condition_written AFTER INSERT ON t_property_lkp WHEN "
         "new.property_id = 600 BEGIN INSERT INTO condition_writes VALUES (new.item_id); END");

    // Holds the stored rule while the list is replaced. Saving this same object, with its ID, is
    // what makes it a kept rule and not a new one.
    auto kept = featureClass->rules()[1];
    kept->styleValues() = {{120, Value(true)}};
    // "small" is simply left out, and that alone makes the save delete it. "medium" takes first
    // place and "large" stays second.
    featureClass->rules() = {ruleOf("medium", "size = 5", {}), kept};
    saveOK(featureClass);

    // A rule has an item row, a condition value and style rows, so each of the three tables is
    // checked for leftovers.
    for (const char* check : {"SELECT COUNT(*) FROM t_item WHERE id = %llu",
                              "SELECT COUNT(*) FROM t_property_lkp WHERE item_id = %llu",
                              "SELECT COUNT(*) FROM t_feature_style_lkp WHERE item_id = %llu"})
        EXPECT_EQ(countOf(KSFormat(check, (unsigned long long)removedID)), 0u) << check;
    // The unchanged condition is not written again (the added rule's is);
    // the styles are.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM condition_writes"), 1u);
    // Together with the total of 1 above, this shows that the single insert belongs to "medium".
    EXPECT_EQ(countOf(KSFormat("SELECT COUNT(*) FROM condition_writes WHERE item_id = %llu",
                               (unsigned long long)keptID)),
              0u);
    // The first save stored style 110 for this rule; only 120 remains, so the old style rows are
    // replaced and not added to.
    EXPECT_EQ(sql(KSFormat("SELECT style FROM t_feature_style_lkp WHERE item_id = %llu",
                           (unsigned long long)keptID)),
              "(120,)\n");
    // Rules are items whose parent is the class, numbered from 1 in list order.
    EXPECT_EQ(sql(KSFormat("SELECT name, order_idx FROM t_item WHERE parent_id = %llu ORDER BY "
                           "order_idx",
                           (unsigned long long)classID_)),
              "('medium', 1)\n('large', 2)\n");

    // A changed condition and title are written.
    featureClass = storedClass();
    // After the reload index 1 is still "large", the rule keptID names, so the query below reads
    // the right row.
    featureClass->rules()[1]->setExpressionWithString(std::string_view("size > 7"));
    featureClass->rules()[1]->setTitle(std::string("larger"));
    saveOK(featureClass);
    EXPECT_EQ(sql(KSFormat("SELECT CAST(value AS TEXT) FROM t_property_lkp WHERE item_id = %llu "
                           "AND property_id = 600",
                           (unsigned long long)keptID)),
              "('size > 7',)\n");
    EXPECT_EQ(storedClass()->rules()[1]->title(), std::optional<std::string>("larger"));
}

// ---- Files given as field defaults

class ClassSaveFileTest : public ClassSaveTest {
protected:
    // A file chosen in the document list.
    std::shared_ptr<TRDocumentItem> document(const std::string& name, const std::string& text) {
        // Writes a real file to an inbox folder under the test home and wraps its URL. A save
        // moves the file away, so a test needing another one calls this again, even for the same
        // name.
        std::string dir = testHome() + "/Inbox";
        // The folder may already exist from an earlier call, so the result is ignored and the
        // write below is what gets checked.
        KSFileCreateDirectoryAtPath(dir, nullptr);
        std::string path = dir + "/" + name;
        EXPECT_TRUE(KSFileWriteContents(path, platform::Bytes(text.begin(), text.end())));
        return TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
    }
    // Goes by position and not by name: it returns the ID of the first field, which the photo test
    // uses for its "picture" field.
    uint64_t manualID(const std::shared_ptr<TRUserFeatureClass>& featureClass) {
        return featureClass->customPropertyRelations()[0]->property()->propertyID();
    }
    // Reloads the class first, so this is the stored file ID and not what a test's object holds.
    // It is 0 when the field has no file.
    uint64_t classFileID() {
        auto featureClass = storedClass();
        return featureClass->customPropertyRelations()[0]->fileIDValue();
    }
};

// sameContent both picks the second file's text and is the expected answer of the checks on the
// old file.
struct FileCase {
    const char* name;
    bool sameContent;
};

class ClassSaveFileReplaceTest : public ClassSaveFileTest,
                                 public ::testing::WithParamInterface<FileCase> {};

// Saves a default file, then saves a second one under the same file name, so the contents are all
// that differs between the two cases.
TEST_P(ClassSaveFileReplaceTest, OldDefaultFileGoesUnlessTheNewOneIsTheSame) {
    const FileCase& c = GetParam();
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {
        relationOf("manual", TRPropertyValueTypeFile, std::nullopt)};
    // The field itself starts without a value; the file reaches it through the document whose key
    // equals the field's name.
    saveOK(featureClass, {{"manual", document("manual.pdf", "first")}});
    uint64_t firstID = classFileID();
    ASSERT_NE(firstID, 0u);
    // The path comes from the file's ID and extension, so it can be kept and tested after the
    // second save.
    std::string firstPath = folder().filePathOfIDWithExtension(firstID, "pdf");
    ASSERT_TRUE(KSFileExistAtPath(firstPath));

    saveOK(storedClass(), {{"manual", document("manual.pdf", c.sameContent ? "first" : "second")}});

    uint64_t secondID = classFileID();
    // With "first" twice, the stored file is reused: same ID, row and path. With "second", the
    // default gets another ID, and both the old row and the old file must be gone.
    EXPECT_EQ(secondID == firstID, c.sameContent) << c.name;
    EXPECT_EQ(fileRowExists(firstID), c.sameContent) << c.name;
    EXPECT_EQ(KSFileExistAtPath(firstPath), c.sameContent) << c.name;
    EXPECT_EQ(readFile(folder().filePathOfIDWithExtension(secondID, "pdf")),
              c.sameContent ? "first" : "second");
    // The chosen file moved into the store once the save committed.
    EXPECT_FALSE(KSFileExistAtPath(testHome() + "/Inbox/manual.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassSaveFileReplaceTest,
                         ::testing::Values(FileCase{"OtherContent", false},
                                           FileCase{"SameContent", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cleared photo default goes with the save unless a member still shows it.
struct PhotoCase {
    const char* name;
    bool memberHoldsIt;
};

class ClassSavePhotoTest : public ClassSaveFileTest,
                           public ::testing::WithParamInterface<PhotoCase> {};

// Gives the class a default photo, clears it, and checks that the image's row and file disappear
// together or stay together, depending on whether a member refers to it.
TEST_P(ClassSavePhotoTest, ClearedDefaultPhotoGoesUnlessAMemberHoldsIt) {
    const PhotoCase& c = GetParam();
    uint64_t member = addMember();
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {
        relationOf("picture", TRPropertyValueTypePhoto, std::nullopt)};
    // The contents are plain text; the save still has to store them as an image and give the field
    // an image ID.
    saveOK(featureClass, {{"picture", document("front.jpg", "not really a jpeg")}});
    featureClass = storedClass();
    uint64_t imageID = featureClass->customPropertyRelations()[0]->imageIDValue();
    ASSERT_NE(imageID, 0u);
    // Points the member's value at the same image ID, so clearing the class's default does not
    // remove the last reference.
    if (c.memberHoldsIt)
        setValue(member, manualID(featureClass), TRPropertyRelationItem::valueOfImageID(imageID));

    // Clears the value but keeps the field in the list, unlike removing the field, so its row for
    // the class must survive with NULL.
    featureClass->customPropertyRelations()[0]->setValue(nullptr);
    saveOK(featureClass);

    EXPECT_EQ(imageRowExists(imageID), c.memberHoldsIt) << c.name;
    EXPECT_EQ(imageFileExists(imageID), c.memberHoldsIt) << c.name;
    EXPECT_EQ(
        sql(KSFormat("SELECT value FROM t_property_lkp WHERE item_id = %llu AND "
                     "property_id = %llu",
                     (unsigned long long)classID_, (unsigned long long)manualID(featureClass))),
        "(None,)\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassSavePhotoTest,
                         ::testing::Values(PhotoCase{"OnlyTheClass", false},
                                           PhotoCase{"HeldByAMember", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A document named for no field of the class is passed over.
TEST_F(ClassSaveFileTest, DocumentOfAnUnknownFieldIsPassedOver) {
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {
        relationOf("manual", TRPropertyValueTypeFile, std::nullopt)};
    // The class has only the field "manual", so the key "leaflet" matches nothing. The save must
    // still succeed.
    Saved saved = save(featureClass, {{"leaflet", document("leaflet.pdf", "x")}});
    ASSERT_TRUE(saved.ok) << saved.error.description();
    EXPECT_EQ(classFileID(), 0u);
    // Not even an unattached file row may remain from the document.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_file"), 0u);
}

// ---- Quit

TEST_F(ClassSaveFileTest, QuitDuringRestylingRollsBackRowsAndFiles) {
    // Several members make the progress rise in steps, so the quit comes after earlier members
    // were already restyled.
    for (int i = 0; i < 3; ++i)
        addMember();
    auto featureClass = storedClass();
    featureClass->customPropertyRelations() = {
        relationOf("manual", TRPropertyValueTypeFile, std::nullopt)};
    // Stores the field first, so that the save under test renames an existing field besides adding
    // a new one.
    saveOK(featureClass);
    Snapshot before = snapshot();

    // The edits below reach the class row, styles, tags, rules, a renamed field, an added field
    // and a file, so a part left out of the rollback would show in the snapshot.
    featureClass = storedClass();
    featureClass->setTitle(std::string("Valve"));
    featureClass->baseStyleValues() = {{110, Value(false)}};
    featureClass->tags() = {"checked"};
    featureClass->rules() = {ruleOf("small", "manual = 1", {{120, Value(true)}})};
    featureClass->customPropertyRelations()[0]->property()->setName("handbook");
    featureClass->customPropertyRelations().push_back(
        relationOf("owner", TRPropertyValueTypeText, "city"));
    // Keyed below by "handbook", the name the field gets in this same save, and not by its stored
    // name "manual".
    auto manual = document("handbook.pdf", "pages");
    std::string sourcePath = KSURL::path(*manual->url());
    // Starts as false, so the save begins normally and the quit comes from the progress block.
    KSQuitFlag quit{false};
    bool restyled = false;
    // The last member is styled when the fraction reaches 1.
    Saved saved = save(featureClass, {{"handbook", manual}}, 0, &quit, [&](float fraction) {
        if (fraction >= 1.0f) {
            restyled = true;
            quit = true;
        }
    });

    EXPECT_FALSE(saved.ok);
    // Without this check the test could pass on a save that failed early, before there was
    // anything to roll back.
    EXPECT_TRUE(restyled);
    Snapshot after = snapshot();
    // The snapshot also lists the attached-file folder, so this covers copied files as well as
    // rows.
    EXPECT_EQ(changedTables(before, after), std::set<std::string>());
    // Repeats the comparison table by table, so that a failure prints the rows themselves and not
    // just a table name.
    for (const auto& [table, rows] : after)
        EXPECT_EQ(rows, before[table]) << table;
    // The chosen file is still the user's.
    EXPECT_EQ(readFile(sourcePath), "pages");
}

} // namespace
