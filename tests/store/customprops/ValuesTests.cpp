/*
 * Checks how custom property definitions and the values items hold for them are stored and read
 * back. The fixture puts one placemark into the store, and a test then adds definitions, writes
 * values through the DAO or by plain SQL, and asks the DAO for the result. Where the stored row
 * itself matters, python3's sqlite3 reads it, so that the DAO's own conversions can't hide a
 * difference. Definitions are public without a feature class and private with one, and many tests
 * turn on that split. Definitions are added before their values, because each value row carries
 * the id its definition was given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/KSStringEscaping.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

// The SQL strings in the tests spell this id out as 20010, so a change here has to be made there
// too.
constexpr uint64_t kItem = 20010;

class CustomValuesTest : public PropsStoreTest {
protected:
    // Each test starts with the placemark only. Feature classes (20001) and further placemarks
    // (20011, 20012) are added by the tests that need them.
    void SetUp() override {
        PropsStoreTest::SetUp();
        addItem(kItem, kTypePlacemark);
    }

    // Type 4 marks the definition as an array, and class 0 makes it public. With the default value
    // type 110 the array readers split the text into elements; another one, such as 120, gives an
    // array definition they pass over. The insert hands the new id back through the pointer, so 0
    // means that none was given.
    uint64_t addArrayProperty(const std::string& name, TRPropertyValueType valueType = 110) {
        uint64_t propertyID = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    name, 4, valueType, std::nullopt, nullptr, 0, nullptr, &propertyID, error);
        });
        return propertyID;
    }

    // The element the relation reader gives at the index, "none" without one.
    std::string elementAt(int64_t index) {
        // Only a property named "list" is looked at, so a test has to use that name. A missing
        // list of relations counts as an empty one and ends in "no relation", which keeps "the
        // property was not given at all" apart from "none", a relation without a string.
        auto relations = dao()->customPropertyRelationsForItemOfIDAtIndex(kItem, index);
        for (const auto& relation : relations.value_or(TRUserDataDAO::RelationList()))
            if (relation->property()->name() == "list")
                return relation->value().stringValue().value_or("none");
        return "no relation";
    }

    // "item:value" per row of the property, NULL as "item:NULL"; read by
    // python3's sqlite3.
    std::string valueRows(uint64_t propertyID) {
        // Whatever a non-NULL value holds, it prints as the word "set", so blobs and texts compare
        // alike: a value on 20001 and a NULL on 20012 give "20001:set 20012:NULL". The doubled
        // percent signs survive KSFormat as single ones for python's own formatting. Since print
        // ends the line, a property without rows gives just "\n".
        return pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "rows = c.execute('SELECT item_id, value FROM t_property_lkp WHERE property_id = "
            "%llu ORDER BY item_id').fetchall()\n"
            "print(' '.join('%%d:%%s' %% (i, 'NULL' if v is None else 'set') for i, v in rows))",
            propertyID));
    }
};

// ---- Array properties

struct ElementCase {
    const char* text;
    int64_t index;
    // What elementAt() should answer, with "none" for an element that is empty or past the end.
    const char* element;
};

TEST_F(CustomValuesTest, ElementAtIndexOfAnArrayText) {
    uint64_t list = addArrayProperty("list");
    // White space after a separator is dropped but not before one: in "a,\n  b ,c" the second
    // element is "b " with its trailing blank. Empty elements still take up an index, so "a,,c"
    // has nothing at 1 and its "c" stays at 2. An index past the end and an empty text answer the
    // same way as an empty element.
    const ElementCase cases[] = {
        {"a, b,c", 0, "a"},  {"a, b,c", 1, "b"},  {"a, b,c", 2, "c"},      {"a, b,c", 3, "none"},
        {"a,,c", 1, "none"}, {"a,b,", 2, "none"}, {"a,\n  b ,c", 1, "b "}, {"", 0, "none"},
    };
    for (const ElementCase& c : cases) {
        // Every case writes to the same item and property, so each text has to replace the one
        // before it.
        setValue(kItem, list, DTValue::stringValueOf(c.text));
        EXPECT_EQ(elementAt(c.index), c.element) << c.text << " at " << c.index;
    }
}

// Scalar properties belong to the negative index, arrays to the others.
TEST_F(CustomValuesTest, IndexSeparatesScalarAndArrayProperties) {
    uint64_t list = addArrayProperty("list");
    uint64_t note = addProperty("note", TRPropertyValueTypeText);
    setValue(kItem, list, DTValue::stringValueOf("a,b"));
    setValue(kItem, note, DTValue::stringValueOf("n"));
    // The item holds a value for both properties, so the single relation at -1 shows that the
    // array was left out and not merely empty.
    auto scalars = dao()->customPropertyRelationsForItemOfIDAtIndex(kItem, -1);
    ASSERT_TRUE(scalars);
    ASSERT_EQ(scalars->size(), 1u);
    EXPECT_EQ((*scalars)[0]->property()->propertyID(), note);
    EXPECT_EQ(elementAt(1), "b");
    // Item 0 gives no list at all, which differs from a list without entries.
    EXPECT_FALSE(dao()->customPropertyRelationsForItemOfIDAtIndex(0, -1));
}

TEST_F(CustomValuesTest, ArrayElementsUndoTheSeparatorEscape) {
    uint64_t list = addArrayProperty("list");
    uint64_t other = addArrayProperty("other", 120); // not a text array: no elements
    // The escape keeps the comma inside "x,y" from being read as a separator.
    std::string escaped = KSString::stringByAddingDashExcapseForSeperator("x,y", ',');
    // Three unescaped commas make four elements: "x,y", "z" and two empty ones. This reader keeps
    // the empty ones as empty strings, where the relation reader has no string for them.
    setValue(kItem, list, DTValue::stringValueOf(escaped + ", z,,"));
    setValue(kItem, other, DTValue::stringValueOf("p,q"));
    auto arrays = dao()->customArrayPropertiesForItemOfID(kItem);
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].first->propertyID(), list);
    EXPECT_EQ(arrays[0].second, (std::vector<std::string>{"x,y", "z", "", ""}));
    // The relation reader leaves the escape in place.
    EXPECT_EQ(elementAt(0), escaped);
}

// ---- Time-zone offset

TEST_F(CustomValuesTest, TimeZoneOffsetDefaultsAndItemZeroWritesNothing) {
    // Without a stored row the reader answers 86400, and it does the same for item 0. A caller
    // can't tell a missing offset from a stored one of that size.
    EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(kItem), 86400);
    EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(0), 86400);
    // Both writes are joined by &&, so the second runs only if the first answered yes. The row
    // list below then has the placemark alone, which shows that the 7200 for item 0 left no row.
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.insertOrUpdateTimeZoneOffsetForItemOfID(-3600, kItem, error) &&
               dao.insertOrUpdateTimeZoneOffsetForItemOfID(7200, 0, error);
    });
    EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(kItem), -3600);
    // The offset is an ordinary value row under property 10, held as a four-byte little-endian
    // integer: -3600 is 0xFFFFF1F0, hence the bytes F0 F1 FF FF.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT item_id, hex(value) FROM t_property_lkp "
                              "WHERE property_id = 10').fetchall())"),
              "[(20010, 'F0F1FFFF')]\n");
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteTimeZoneOffsetForItemOfID(kItem, error);
    });
    // Deleting takes the row away, so the reader falls back to its default and does not answer 0.
    EXPECT_EQ(dao()->timeZoneOffsetForItemOfID(kItem), 86400);
}

// ---- Definitions

// A class of 0 looks for a NULL class only: a row stored with 0 is not it.
TEST_F(CustomValuesTest, PropertyIDOfNameWithClassZeroFindsNullClassRowsOnly) {
    // Plain SQL is used to fix the ids and to get a class stored as 0 beside classes stored as
    // NULL. Two rows share the name 'nul' and differ only in their class, and one has no name.
    exec("INSERT INTO t_property (id, order_idx, name, type, value_type, feature_class_id) "
         "VALUES (10100, 1, 'zero', 2, 1, 0), (10101, 2, 'nul', 2, 1, NULL), "
         "(10102, 3, NULL, 2, 1, NULL), (10103, 4, 'nul', 2, 1, 20001)");
    EXPECT_EQ(dao()->propertyIDOfNameTypeValueTypeFeatureClassID(std::string("zero"), 2, 1, 0), 0u);
    EXPECT_EQ(dao()->propertyIDOfNameTypeValueTypeFeatureClassID(std::string("nul"), 2, 1, 0),
              10101u);
    EXPECT_EQ(dao()->propertyIDOfNameTypeValueTypeFeatureClassID(std::string("nul"), 2, 1, 20001),
              10103u);
    // A missing name is a key of its own: it finds the row whose name is NULL, where a plain SQL
    // "name = NULL" would match nothing.
    EXPECT_EQ(dao()->propertyIDOfNameTypeValueTypeFeatureClassID(std::nullopt, 2, 1, 0), 10102u);
    // The value type belongs to the key. Name, type and class fit row 10101, but 7 is not its
    // value type, so the answer is 0 for "not found".
    EXPECT_EQ(dao()->propertyIDOfNameTypeValueTypeFeatureClassID(std::string("nul"), 2, 7, 0), 0u);

    uint64_t reused = 0;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(std::string("nul"), 2, 1,
                                                                     &reused, error);
    });
    // The existing id comes back, so no second 'nul' was added beside it.
    EXPECT_EQ(reused, 10101u);
    // Adding or reusing a public definition takes one stored with class 0
    // too: it is public, and a namesake would split the values.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(std::string("zero"), 2, 1,
                                                                     &reused, error);
    });
    EXPECT_EQ(reused, 10100u);
}

TEST_F(CustomValuesTest, PublicListLeavesOutPrivateSystemAndArrayDefinitions) {
    addItem(20001, kTypeFeatureClass);
    // "b" is added before "a" so that the two orders can be told apart: the public list answers b,
    // a by order index, and the keyword search sorts by name.
    uint64_t b = addProperty("b", TRPropertyValueTypeText);
    uint64_t a = addProperty("a", TRPropertyValueTypeInt32);
    addProperty("private", TRPropertyValueTypeText, 20001);
    addArrayProperty("list");
    // This definition has type 1, and its order index of 0 would put it ahead of the others if the
    // list took it in.
    exec("INSERT INTO t_property (id, order_idx, name, type, value_type) VALUES (10200, 0, "
         "'system', 1, 1)");
    auto publicProperties = dao()->allPublicCustomProperties();
    ASSERT_TRUE(publicProperties);
    ASSERT_EQ(publicProperties->size(), 2u);
    EXPECT_EQ((*publicProperties)[0]->propertyID(), b);
    EXPECT_EQ((*publicProperties)[1]->propertyID(), a);

    // The keyword search takes every scalar definition, by name.
    auto matches = dao()->customPropertyItemsMatchesKeyword(std::string("a"));
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 2u);
    // The keyword may stand anywhere in the name: "a" also finds "private", which the public list
    // leaves out. "b" doesn't contain it.
    EXPECT_EQ((*matches)[0]->name(), "a");
    EXPECT_EQ((*matches)[1]->name(), "private");
    // No match gives no list, not an empty one.
    EXPECT_FALSE(dao()->customPropertyItemsMatchesKeyword(std::string("zz")));
}

// The last public property of the item answers its own id.
TEST_F(CustomValuesTest, NextPublicPropertyOfTheLastAnswersTheGivenID) {
    addItem(20001, kTypeFeatureClass);
    uint64_t first = addProperty("first", TRPropertyValueTypeText);
    uint64_t skipped = addProperty("skipped", TRPropertyValueTypeText); // no row on the item
    uint64_t last = addProperty("last", TRPropertyValueTypeText);
    uint64_t privateOne = addProperty("private", TRPropertyValueTypeText, 20001);
    // The private property gets a value as well, and it was added after "last". It would be the
    // next one if the search did not stay with public definitions.
    for (uint64_t id : {first, last, privateOne})
        setValue(kItem, id, DTValue::stringValueOf("v"));
    // "skipped" comes between the two by order, but the item has no row for it, so the search goes
    // on to "last".
    EXPECT_EQ(
        dao()->firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(first, kItem),
        last);
    // Code that walks through the properties has to stop when it gets back the id it passed in.
    // Waiting for 0 would never end, as 0 is the answer for item 0.
    EXPECT_EQ(
        dao()->firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(last, kItem),
        last);
    EXPECT_EQ(dao()->firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(last, 0),
              0u);
    (void)skipped;
}

// A new private property takes over the members' values of its public
// namesake; asking again reuses it.
TEST_F(CustomValuesTest, AddOrReusePrivatePropertyMovesMembersPublicValues) {
    addItem(20001, kTypeFeatureClass);
    // The fixture adds the placemark without a class. Only members of the class have their values
    // moved, so it has to join before the private property is made.
    exec("UPDATE t_item SET feature_class_id = 20001 WHERE id = 20010");
    uint64_t publicKind = addProperty("kind", TRPropertyValueTypeText);
    setValue(kItem, publicKind, DTValue::stringValueOf("pine"));
    uint64_t privateKind = 0, again = 0;
    update([&](TRUserDataDAO& dao, KSError* error) {
        // Both calls run in one update, so the second has to find the definition that the first
        // has just added.
        return dao.addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
                   std::string("kind"), 2, TRPropertyValueTypeText, 20001, &privateKind, error) &&
               dao.addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
                   std::string("kind"), 2, TRPropertyValueTypeText, 20001, &again, error);
    });
    EXPECT_NE(privateKind, publicKind);
    EXPECT_EQ(again, privateKind);
    // The value is moved and not copied: the public property has no row left, not even one with
    // NULL, and "pine" is read under the new id.
    EXPECT_EQ(valueRows(publicKind), "\n");
    EXPECT_EQ(dao()->customPropertyValueForItemOfIDPropertyID(kItem, privateKind).stringValue(),
              "pine");
}

TEST_F(CustomValuesTest, UpdatingDefinitionWithIDZeroAnswersNoWithoutError) {
    auto property = propertyItem(0, TRPropertyValueTypeText, "x");
    KSError error;
    // The refusal shows only in the answer, and the error stays empty. Callers have to test the
    // returned value.
    EXPECT_FALSE(dao()->updatePublicProperty(property, &error));
    EXPECT_FALSE(error);

    uint64_t id = addProperty("old", TRPropertyValueTypeText);
    // Name, value type and optional values all change in one update, and the stored definition is
    // then compared as a whole with the one passed in.
    property = propertyItem(id, TRPropertyValueTypeNumber, "new");
    property->setOptionalValues(std::vector<std::string>{"1", "2"});
    update([&](TRUserDataDAO& dao, KSError* e) { return dao.updatePublicProperty(property, e); });
    std::shared_ptr<TRPropertyItem> stored = dao()->propertyItemOfID(id);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(TRPropertyItem::propertyIsEqualToProperty(stored.get(), property.get()));
}

// ---- Values of one item

TEST_F(CustomValuesTest, SingleValuesAndIDDictionary) {
    uint64_t depth = addProperty("depth", TRPropertyValueTypeInt32);
    uint64_t cleared = addProperty("cleared", TRPropertyValueTypeText);
    setValue(kItem, depth, DTValue::int32ValueOf(12));
    update([&](TRUserDataDAO& dao, KSError* error) {
        // A null value still writes a row for "cleared", with NULL in it. The checks below depend
        // on that difference between a row without a value and no row.
        return dao.updatePropertyOfIDWithValueForItemOfID(cleared, nullptr, kItem, error) &&
               dao.insertOrUpdateTimeZoneOffsetForItemOfID(60, kItem, error);
    });
    EXPECT_EQ(
        dao()->customPropertyValueForItemOfIDPropertyID(kItem, depth).int32ValueWithDefaultValue(0),
        12);
    // A row with NULL and a property that doesn't exist both read as a null value, so this reader
    // can't tell them apart.
    EXPECT_TRUE(dao()->customPropertyValueForItemOfIDPropertyID(kItem, cleared).isNull());
    EXPECT_TRUE(dao()->customPropertyValueForItemOfIDPropertyID(kItem, 99999).isNull());
    // A system property reads by its own raw type.
    DTValue offset = dao()->customPropertyValueForItemOfIDPropertyID(kItem, 10);
    EXPECT_EQ(offset.rawValueType(), DTValueRawTypeInt32);
    EXPECT_EQ(offset.int32ValueWithDefaultValue(0), 60);

    auto dict = dao()->customPropertyIDValueDictForItemOfIDPropertyIDs(
        kItem, platform::IndexSet{depth, cleared, 99999});
    ASSERT_TRUE(dict);
    // Of the three ids asked for, only "depth" has a value. The NULL row and the unknown id are
    // left out, and when nothing remains, as with "cleared" alone, there is no dictionary.
    EXPECT_EQ(dict->size(), 1u);
    EXPECT_EQ(dict->at(depth).int32ValueWithDefaultValue(0), 12);
    EXPECT_FALSE(
        dao()->customPropertyIDValueDictForItemOfIDPropertyIDs(kItem, platform::IndexSet{cleared}));
    EXPECT_FALSE(
        dao()->customPropertyIDValueDictForItemOfIDPropertyIDs(0, platform::IndexSet{depth}));

    // Rows with a NULL value still count as the item's properties.
    EXPECT_EQ(dao()->publicCustomPropertyIDsForItemOfID(kItem),
              (platform::IndexSet{depth, cleared}));
    // An expected value type of 0 takes any type, so the Int32 and the Text property both count.
    // The time-zone row of property 10, which the item has too, is not among them.
    EXPECT_EQ(dao()->customPropertiesOfItemIDExpectedValueType(kItem, 0).size(), 2u);
    EXPECT_EQ(
        dao()->customPropertiesOfItemIDExpectedValueType(kItem, TRPropertyValueTypeInt32).size(),
        1u);
}

// A private property of the name wins over a public one.
TEST_F(CustomValuesTest, RelationOfNamePrefersThePrivateProperty) {
    addItem(20001, kTypeFeatureClass);
    uint64_t publicKind = addProperty("kind", TRPropertyValueTypeText);
    uint64_t privateKind = addProperty("kind", TRPropertyValueTypeText, 20001);
    // Both namesakes get a row on the item, so the choice between them is the reader's and does
    // not follow from one of the values being absent.
    setValue(kItem, publicKind, DTValue::stringValueOf("public"));
    setValue(kItem, privateKind, DTValue::stringValueOf("private"));
    auto relation =
        dao()->customPropertyRelationOfNameExpectedValueTypeForItemID(std::string("kind"), 0, kItem);
    ASSERT_TRUE(relation);
    EXPECT_EQ(relation->property()->propertyID(), privateKind);
    EXPECT_EQ(relation->value().stringValue(), "private");
    // The expected value type must fit as well: both properties named "kind" are Text, so asking
    // for Int32 finds neither. An empty name finds nothing.
    EXPECT_FALSE(dao()->customPropertyRelationOfNameExpectedValueTypeForItemID(
        std::string("kind"), TRPropertyValueTypeInt32, kItem));
    EXPECT_FALSE(
        dao()->customPropertyRelationOfNameExpectedValueTypeForItemID(std::string(""), 0, kItem));
}

TEST_F(CustomValuesTest, AddOrReplaceAndImportedValuesStampTheItem) {
    // Item 0 is refused before anything is needed from the value, id or error pointers, which are
    // all null here.
    EXPECT_FALSE(dao()->addOrReplacePublicPropertyWithNameTypeValueTypeForItemIDValueIdTo(
        std::string("x"), 2, 1, 0, nullptr, nullptr, nullptr));
    uint64_t id = 0;
    DTValue value = DTValue::stringValueOf("v1");
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addOrReplacePublicPropertyWithNameTypeValueTypeForItemIDValueIdTo(
            std::string("x"), 2, 1, kItem, &value, &id, error);
    });
    EXPECT_NE(id, 0u);
    EXPECT_GT(countOf("SELECT update_date FROM t_item WHERE id = 20010"), 0u);

    // Back to 0, so that the date found at the end can only come from the import and not from the
    // first write.
    exec("UPDATE t_item SET update_date = 0 WHERE id = 20010");
    // "x" already exists as a public text property, so its new value has to land under the same
    // id. "count" is new and gets its definition during the import.
    std::vector<std::pair<std::string, DTValue>> imported{{"x", DTValue::stringValueOf("v2")},
                                                          {"count", DTValue::int32ValueOf(42)}};
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addPublicCustomPropertiesForItemOfID(imported, kItem, error);
    });
    EXPECT_EQ(dao()->customPropertyValueForItemOfIDPropertyID(kItem, id).stringValue(), "v2");
    uint64_t count =
        dao()->propertyIDOfNameTypeValueTypeFeatureClassID(std::string("count"), 2, 1, 0);
    // The number was passed as an Int32 but is kept in a property of value type 1, and it reads
    // back as the text "42".
    EXPECT_EQ(dao()->customPropertyValueForItemOfIDPropertyID(kItem, count).stringValue(), "42");
    EXPECT_GT(countOf("SELECT update_date FROM t_item WHERE id = 20010"), 0u);
}

// ---- Clearing and removing

// The rows stay with NULL values; the photos they named go with their files.
TEST_F(CustomValuesTest, ClearingPublicPhotoPropertyKeepsRowsAndRemovesImages) {
    addItem(20011, kTypePlacemark);
    uint64_t photo = addProperty("photo", TRPropertyValueTypePhoto);
    addImage(30001);
    addImage(30002);
    addImage(30003); // named by nothing: stays
    setValue(kItem, photo, TRPropertyRelationItem::valueOfImageID(30001));
    setValue(20011, photo, TRPropertyRelationItem::valueOfImageID(30002));
    // 5 serves as a mark. Both items still carry it at the end, so clearing a public property does
    // not stamp the items that held values.
    exec("UPDATE t_item SET update_date = 5 WHERE id IN (20010, 20011)");
    ASSERT_EQ(dao()->countOfItemsHaveValueOfPropertyID(photo), 2u);

    auto property = propertyItem(photo, TRPropertyValueTypePhoto);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.clearValueOfPublicProperty(property, error);
    });
    EXPECT_EQ(valueRows(photo), "20010:NULL 20011:NULL\n");
    EXPECT_EQ(dao()->countOfItemsHaveValueOfPropertyID(photo), 0u);
    for (uint64_t image : {30001, 30002}) {
        // An image is a table row and a file on disk. Both have to go, while 30003, which no value
        // named, keeps both.
        EXPECT_FALSE(imageRowExists(image)) << image;
        EXPECT_FALSE(imageFileExists(image)) << image;
    }
    EXPECT_TRUE(imageRowExists(30003));
    EXPECT_TRUE(imageFileExists(30003));
    EXPECT_EQ(countOf("SELECT COUNT(1) FROM t_item WHERE update_date = 5"), 2u);
}

// The same clearing as for photos, but the value names a file: the item's row stays with NULL and
// the row of file 40001 goes.
TEST_F(CustomValuesTest, ClearingPublicFilePropertyRemovesItsFiles) {
    uint64_t file = addProperty("file", TRPropertyValueTypeFile);
    addFile(40001, "pdf");
    setValue(kItem, file, TRPropertyRelationItem::valueOfFileID(40001));
    auto property = propertyItem(file, TRPropertyValueTypeFile);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.clearValueOfPublicProperty(property, error);
    });
    EXPECT_EQ(valueRows(file), "20010:NULL\n");
    EXPECT_FALSE(fileRowExists(40001));
}

// With no member holding a value only the class's default is cleared.
TEST_F(CustomValuesTest, ClearingPrivatePropertyOfClassWithoutValuedMembers) {
    addItem(20001, kTypeFeatureClass);
    DTValue defaultValue = DTValue::stringValueOf("default");
    // The default is kept as a value row on the class item itself, which is why 20001 shows up
    // among the rows of the property.
    uint64_t kind = addProperty("kind", TRPropertyValueTypeText, 20001, &defaultValue);
    addItem(20012, kTypePlacemark, 20001);
    update([&](TRUserDataDAO& dao, KSError* error) {
        // The member gets a row without a value. It has to count as holding nothing, or the
        // clearing would treat it as a changed item.
        return dao.updatePropertyOfIDWithValueForItemOfID(kind, nullptr, 20012, error);
    });
    ASSERT_EQ(valueRows(kind), "20001:set 20012:NULL\n");

    auto property = propertyItem(kind, TRPropertyValueTypeText);
    property->setFeatureClassID(20001);
    // The sets start with ids of their own because the call adds to them. Finding just 7 and 8
    // afterwards shows that it neither emptied them nor put the member or the class in.
    platform::IndexSet changed{7};
    platform::IndexSet shown{8};
    int progressCalls = 0;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao
            .clearValueOfPrivatePropertyOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                property, nullptr, &changed, &shown, [&](float) { ++progressCalls; }, nullptr,
                error);
    });
    EXPECT_EQ(valueRows(kind), "20001:NULL 20012:NULL\n");
    EXPECT_EQ(changed, platform::IndexSet{7});
    EXPECT_EQ(shown, platform::IndexSet{8});
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(CustomValuesTest, RemovingPublicValueDeletesRowAndPhoto) {
    uint64_t photo = addProperty("photo", TRPropertyValueTypePhoto);
    addImage(30001);
    setValue(kItem, photo, TRPropertyRelationItem::valueOfImageID(30001));
    // Zeroed so that a later date proves the stamp. Removing a value dates the item, which
    // clearing a public property does not.
    exec("UPDATE t_item SET update_date = 0 WHERE id = 20010");
    auto item = dao()->itemOfIDWithDetail(kItem, false, nullptr);
    ASSERT_TRUE(item);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePropertyFromItemStyleChangedByValues(
            propertyItem(photo, TRPropertyValueTypePhoto), item, nullptr, error);
    });
    // The row itself is gone, where clearing would have left "20010:NULL".
    EXPECT_EQ(valueRows(photo), "\n");
    EXPECT_FALSE(imageRowExists(30001));
    EXPECT_FALSE(imageFileExists(30001));
    EXPECT_GT(countOf("SELECT update_date FROM t_item WHERE id = 20010"), 0u);
}

TEST_F(CustomValuesTest, OrderChangesAndRemovalOfPublicDefinitions) {
    uint64_t a = addProperty("a", TRPropertyValueTypeText);
    uint64_t b = addProperty("b", TRPropertyValueTypeText);
    uint64_t c = addProperty("c", TRPropertyValueTypeText);
    update([&](TRUserDataDAO& dao, KSError* error) {
        // "c" takes the place of "a" and the others move back, so "abc" becomes "cab".
        return dao.changePublicPropertiesOrderFromIDToID(c, a, error);
    });
    auto order = [&] {
        std::string names;
        for (const auto& p :
             dao()->allPublicCustomProperties().value_or(TRUserDataDAO::PropertyList()))
            names += p->name();
        return names;
    };
    EXPECT_EQ(order(), "cab");
    update([&](TRUserDataDAO& dao, KSError* error) {
        // An index of 100 lies past those of the other two, so "a" goes to the end: "cab" becomes
        // "cba".
        return dao.updatePropertyOrderIndexForID(100, a, error);
    });
    EXPECT_EQ(order(), "cba");
    setValue(kItem, b, DTValue::stringValueOf("v"));
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePublicProperty(propertyItem(b, TRPropertyValueTypeText), error);
    });
    EXPECT_EQ(order(), "ca");
    // Removing the definition takes its value rows along, so none is left pointing to a property
    // that no longer exists.
    EXPECT_EQ(valueRows(b), "\n");
}

} // namespace
