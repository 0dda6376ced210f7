/*
 * Exercises how the data-access object creates and deletes property definitions and reads and
 * writes the values that tie a property to an item. Definitions sit in t_property and values in
 * t_property_lkp, one row per item and property. Tests write through the fixture's update runner,
 * or with raw SQL where a row must hold particular bytes, then check the reader methods or the
 * stored rows. Stored numbers are little-endian, so 10010 (0x271A) shows as 1A27 followed by zero
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

class PropertiesTest : public PropsStoreTest {
protected:
    // The value rows of a property: "item:hex" per row in item order, NULL as
    // "item:NULL"; read by python3's sqlite3.
    std::string valueRows(uint64_t propertyID) {
        // KSFormat runs over the script first: %llu takes the ID here, while %%d and %%s reach
        // Python as its own %d and %s. A blob arrives as bytes, which have hex(); a value stored
        // as SQL text would arrive as str and make the script raise. print ends the line, so a
        // property without rows gives just a newline.
        return pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "rows = c.execute('SELECT item_id, value FROM t_property_lkp WHERE property_id = "
            "%llu ORDER BY item_id').fetchall()\n"
            "print(' '.join('%%d:%%s' %% (i, 'NULL' if v is None else v.hex()) for i, v in "
            "rows))",
            propertyID));
    }
};

// ---- Creating definitions

TEST_F(PropertiesTest, PrivatePropertyMatchingAPublicOneMovesTheMembersValues) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001); // member with a public value
    addItem(10003, kTypePlacemark, 10001); // member without one
    addItem(10004, kTypePlacemark);        // not a member
    addItem(10005, kTypeGISLayer, 10001);  // styled by the class, never a member
    TRUserDataDAO::PropertyList publicProperties;
    uint64_t depth = addProperty("Depth", TRPropertyValueTypeInt32, 0, nullptr, &publicProperties);
    // Creating a public definition also adds it to the caller's list, and the same list is then
    // handed to the private insertion.
    ASSERT_EQ(publicProperties.size(), 1u);
    EXPECT_EQ(publicProperties[0]->propertyID(), depth);
    // Each value is the item ID less 10000, so a moved value can be told from a default: 2 can
    // only have come from item 10002.
    for (uint64_t item : {10002, 10004, 10005})
        setValue(item, depth, DTValue::int32ValueOf(int32_t(item - 10000)));

    DTValue defaultValue = DTValue::int32ValueOf(7);
    uint64_t privateDepth =
        addProperty("Depth", TRPropertyValueTypeInt32, 10001, &defaultValue, &publicProperties);
    ASSERT_NE(privateDepth, 0u);
    EXPECT_EQ(publicProperties.size(), 1u); // private ones are not public

    // The class row holds the default 7. Member 10002 keeps its 2, now under the private property,
    // and 10003, which had nothing to move, gets the default.
    EXPECT_EQ(valueRows(privateDepth), "10001:07000000 10002:02000000 10003:07000000\n");
    // Only the member's row left the public property. Layer 10005 keeps its value although its
    // feature_class_id names the same class, because its type is not a member type.
    EXPECT_EQ(valueRows(depth), "10004:04000000 10005:05000000\n");
}

TEST_F(PropertiesTest, MatchingNeedsTheSameNameAndValueType) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001);
    TRUserDataDAO::PropertyList publicProperties;
    // Two near misses for a private Int32 "Depth": this one has the name but another value type,
    // the next has the value type but differs in letter case.
    uint64_t text = addProperty("Depth", TRPropertyValueTypeText, 0, nullptr, &publicProperties);
    uint64_t lower = addProperty("depth", TRPropertyValueTypeInt32, 0, nullptr, &publicProperties);
    setValue(10002, text, DTValue::stringValueOf("deep"));
    setValue(10002, lower, DTValue::int32ValueOf(3));
    DTValue defaultValue = DTValue::int32ValueOf(1);
    uint64_t privateDepth =
        addProperty("Depth", TRPropertyValueTypeInt32, 10001, &defaultValue, &publicProperties);
    // Member 10002 starts with the default 1 instead of taking over 3 or "deep", and both public
    // values stay where they were (64656570 is "deep" in hex).
    EXPECT_EQ(valueRows(privateDepth), "10001:01000000 10002:01000000\n");
    EXPECT_EQ(valueRows(text), "10002:64656570\n");
    EXPECT_EQ(valueRows(lower), "10002:03000000\n");
}

TEST_F(PropertiesTest, PrivateScriptPropertyCreatesOnlyTheClassDefault) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001);
    DTValue script = DTValue::javascriptStringValueOf("1+1");
    uint64_t property = addProperty("Sum", TRPropertyValueTypeScript, 10001, &script);
    // Member 10002 gets no row, whereas the Int32 and Text properties in these tests give each
    // member one. 312b31 is the text 1+1 in hex.
    EXPECT_EQ(valueRows(property), "10001:312b31\n");
}

TEST_F(PropertiesTest, NilDefaultGivesNullRows) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001);
    addItem(10003, kTypePlacemark, 10001);
    uint64_t property = addProperty("Note", TRPropertyValueTypeText, 10001);
    // Without a default the rows are still created, holding NULL. That differs from having no row:
    // existPropertyOfIDForItemID answers true for a NULL row.
    EXPECT_EQ(valueRows(property), "10001:NULL 10002:NULL 10003:NULL\n");
}

TEST_F(PropertiesTest, DefinitionRowsTakeTheirOrderWithinTheirList) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypeFeatureClass);
    uint64_t a = addProperty("A", TRPropertyValueTypeText);
    uint64_t b = addProperty("B", TRPropertyValueTypeText, 10001);
    addProperty("C", TRPropertyValueTypeText, 10001);
    addProperty("D", TRPropertyValueTypeText);
    addProperty("E", TRPropertyValueTypeText, 10002);
    // IDs run on across lists, even though B belongs to a class and A is public.
    EXPECT_EQ(b, a + 1);
    // B and C count 1, 2 within class 10001 and E starts again at 1 for class 10002, while the
    // public D gets 3, one above the highest order_idx written before it. The last column is 1
    // when both dates of a new row are equal.
    EXPECT_EQ(pythonOverStore(
                  "c = sqlite3.connect(path)\n"
                  "for r in c.execute('SELECT name, order_idx, feature_class_id, type, value_type, "
                  "options, insert_date = update_date FROM t_property ORDER BY id'):\n"
                  "    print(r)"),
              "('A', 1, None, 2, 1, None, 1)\n"
              "('B', 1, 10001, 2, 1, None, 1)\n"
              "('C', 2, 10001, 2, 1, None, 1)\n"
              "('D', 3, None, 2, 1, None, 1)\n"
              "('E', 1, 10002, 2, 1, None, 1)\n");
}

TEST_F(PropertiesTest, DefinitionKeepsItsOptionsAndANilName) {
    uint64_t propertyID = 0;
    // Calls the insertion directly because addProperty always passes a name and never passes
    // options.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao
            .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                std::nullopt, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText,
                std::vector<std::string>{"a|b", "c"}, nullptr, 0, nullptr, &propertyID, error);
    });
    // One option contains the bar that separates options in the column, so the expected text comes
    // from the model's own combining function instead of a literal.
    EXPECT_EQ(db()->queryString("SELECT options FROM t_property WHERE id = ?", propertyID),
              TRPropertyItem::combinedStringOfOptionalValues(std::vector<std::string>{"a|b", "c"}));
    EXPECT_TRUE(
        db()->queryExist("SELECT 1 FROM t_property WHERE id = ? AND name IS NULL", propertyID));
}

// ---- Deleting definitions

TEST_F(PropertiesTest, DeletingAPhotoPropertyDeletesEachImageOnceAndTouchesItsItems) {
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    addItem(10003, kTypePlacemark);
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    uint64_t other = addProperty("Other", TRPropertyValueTypeText);
    addImage(10010);
    addImage(10011);
    // Items 10001 and 10002 name the same image, the second through a 4-byte number, so the
    // deletion meets 10010 twice in two widths and must still succeed.
    setValue(10001, photo, TRPropertyRelationItem::valueOfImageID(10010));
    setValue(10002, photo, DTValue::uint32ValueOf(10010));
    setValue(10003, photo, TRPropertyRelationItem::valueOfImageID(10011));
    setValue(10003, other, DTValue::stringValueOf("x"));

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteProperty(propertyItem(photo, TRPropertyValueTypePhoto), error);
    });
    EXPECT_FALSE(imageRowExists(10010));
    EXPECT_FALSE(imageFileExists(10010));
    EXPECT_FALSE(imageRowExists(10011));
    EXPECT_FALSE(db()->queryExist("SELECT 1 FROM t_property WHERE id = ?", photo));
    // No value row is left for the photo property; the newline is what print adds to an empty
    // list.
    EXPECT_EQ(valueRows(photo), "\n");
    EXPECT_EQ(valueRows(other), "10003:78\n");
    // addItem writes update_date 0, so a date above 1.7e9 shows that the item was touched since.
    // The bound on id keeps the store's fixed rows out of the count.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE id > 10000 AND update_date > 1.7e9"), 3u);
}

TEST_F(PropertiesTest, DeletingAFilePropertyKeepsFilesOtherValuesStillName) {
    addItem(10001, kTypePlacemark);
    uint64_t doc = addProperty("Doc", TRPropertyValueTypeFile);
    uint64_t copy = addProperty("Copy", TRPropertyValueTypeFile);
    addFile(10020, "pdf");
    addFile(10021, "");
    setValue(10001, doc, TRPropertyRelationItem::valueOfFileID(10020));
    setValue(10001, copy, TRPropertyRelationItem::valueOfFileID(10020));
    // The blob is 0x2725, file 10021. Item 10002 has no t_item row, so the files to delete have to
    // be found from the value rows alone.
    exec(KSFormat("INSERT INTO t_property_lkp VALUES (10002, %llu, x'2527000000000000')", doc));
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteProperty(propertyItem(doc, TRPropertyValueTypeFile), error);
    });
    // Copy still names 10020 on the same item, so both its row and its file must survive the
    // deletion of Doc.
    EXPECT_TRUE(fileRowExists(10020));
    EXPECT_TRUE(KSFileExistAtPath(folder().filePathOfIDWithExtension(10020, "pdf")));
    // Nothing else names 10021, so row and file go, also with an empty extension.
    EXPECT_FALSE(fileRowExists(10021));
    EXPECT_FALSE(KSFileExistAtPath(folder().filePathOfIDWithExtension(10021, "")));
}

TEST_F(PropertiesTest, FailedDeletionAnswersWithTheConnectionsError) {
    addItem(10001, kTypePlacemark);
    uint64_t note = addProperty("Note", TRPropertyValueTypeText);
    setValue(10001, note, DTValue::stringValueOf("x"));
    // Deleting a property updates the items that had it, and this trigger aborts such an update.
    // It is created after the set-up writes so that it meets only the deletion.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON t_item BEGIN SELECT RAISE(ABORT, 'refused'); "
         "END");
    KSError error;
    // The runner is called directly because update() expects success. The error must be set
    // already inside the block, when deleteProperty returns, and must also reach the caller of the
    // runner.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        bool deleted = dao.deleteProperty(propertyItem(note, TRPropertyValueTypeText), e);
        EXPECT_TRUE(e && *e);
        return deleted;
    }));
    EXPECT_EQ(error.domain(), KSSqliteDatabaseErrorDomain);
    // The definition is still stored: a failed block leaves no half-done deletion behind.
    EXPECT_TRUE(db()->queryExist("SELECT 1 FROM t_property WHERE id = ?", note));
}

// ---- Values

TEST_F(PropertiesTest, ScalarReadersTakeExactSizesOnly) {
    addItem(10001, kTypePlacemark);
    // One row for each shape of value: 4 bytes, 2 bytes, empty blob, NULL, 8 bytes and SQL text.
    // No t_property rows are needed, since these readers look only at the value table.
    exec("INSERT INTO t_property_lkp VALUES (10001, 1, x'2A000000'), (10001, 2, x'2A00'), "
         "(10001, 3, x''), (10001, 4, NULL), (10001, 5, x'000000000000F83F'), "
         "(10001, 6, 'words')");
    struct Case {
        uint64_t propertyID;
        int32_t int32;
        double number;
        // The text reader hands back the bytes as they are, whatever their number. The expected
        // strings are built with a length because a zero byte would otherwise end them early.
        std::optional<std::string> text;
    } cases[] = {
        {1, 42, -1, std::string("*\0\0\0", 4)},
        {2, -1, -1, std::string("*\0", 2)},
        {3, -1, -1, std::string()},
        {4, -1, -1, std::nullopt},
        {5, -1, 1.5, std::string("\0\0\0\0\0\0\xF8?", 8)},
        {6, -1, -1, std::string("words")},
        {99, -1, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.propertyID);
        // Only 4 bytes make an int32 and only 8 a double; other sizes answer the default -1. So
        // 2A000000 gives 42, 2A00 gives -1, and 000000000000F83F gives 1.5 as a double but -1 as
        // an int32.
        EXPECT_EQ(dao()->queryInt32ValueOfPropertyIDItemIDDefaultValue(c.propertyID, 10001, -1),
                  c.int32);
        EXPECT_EQ(dao()->queryDoubleValueOfPropertyIDItemIDDefaultValue(c.propertyID, 10001, -1),
                  c.number);
        EXPECT_EQ(dao()->queryStringValueOfPropertyIDItemID(c.propertyID, 10001), c.text);
    }
    EXPECT_FALSE(dao()->existPropertyOfIDForItemID(1, 0));
    // A row holding NULL counts as existing; only a missing row or item ID 0 does not.
    EXPECT_TRUE(dao()->existPropertyOfIDForItemID(4, 10001));
    EXPECT_FALSE(dao()->existPropertyOfIDForItemID(99, 10001));
}

TEST_F(PropertiesTest, IdReadersAndCollectorsLeaveOutZero) {
    // In hex 271A is 10010, 271B is 10011 and 271D is 10013. Property 30 also has a 4-byte ID, a
    // zero and a NULL.
    exec("INSERT INTO t_property_lkp VALUES (10001, 30, x'1A27000000000000'), "
         "(10002, 30, x'1A270000'), (10003, 30, x'0000000000000000'), (10004, 30, NULL), "
         "(10005, 30, x'1B27000000000000'), (10001, 31, x'1D27000000000000'), "
         "(10002, 31, x'0000000000000000')");
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(30, 10001), 10010u);
    // An ID stored in 4 bytes reads the same as one in 8, unlike the exact sizes the scalar
    // readers ask for.
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(30, 10002), 10010u);
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(30, 10003), 0u);
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(30, 10009), 0u);
    EXPECT_EQ(dao()->queryFileIDOfPropertyIDItemID(31, 10001), 10013u);
    // Image 10010 is named by two items but appears once in the set, and neither the zero nor the
    // NULL adds an entry.
    EXPECT_EQ(dao()->allImageIDsOfPhotoPropertyID(30), (platform::IndexSet{10010, 10011}));
    EXPECT_EQ(dao()->allFileIDsOfFilePropertyID(31), (platform::IndexSet{10013}));
}

TEST_F(PropertiesTest, ValueRowsAreReplacedAndRemoved) {
    addItem(10001, kTypePlacemark);
    DTValue first = DTValue::stringValueOf("a");
    DTValue second = DTValue::stringValueOf("");
    // The chain stops at the first failing write, and its result decides whether the runner
    // succeeds. Property 10020 is written twice to show that the second value replaces the first.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updatePropertyOfIDWithValueForItemOfID(10020, &first, 10001, error) &&
               dao.updatePropertyOfIDWithValueForItemOfID(10020, &second, 10001, error) &&
               dao.updatePropertyOfIDWithValueForItemOfID(10021, nullptr, 10001, error) &&
               dao.updatePropertyOfIDWithValueForItemOfID(201, &first, 10001, error);
    });
    // An empty text stays an empty blob, not NULL.
    EXPECT_EQ(valueRows(10020), "10001:\n");
    // A null value pointer stores a NULL row; it does not remove the row.
    EXPECT_EQ(valueRows(10021), "10001:NULL\n");
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.removePropertyOfIDFromItemOfID(10020, 10001, error) &&
               dao.deleteSystemPropertyOfIDForItemID(201, 10001, error);
    });
    // The one row left is the NULL of property 10021.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp"), 1u);
}

TEST_F(PropertiesTest, RelationNeedsANamedDefinitionOfAValueType) {
    addItem(10001, kTypePlacemark);
    // Only 10020 and 10024 can form a relation. 10021 has an empty name, and 10022 and 10023 have
    // value types that are not accepted.
    exec("INSERT INTO t_property (id, name, type, value_type, feature_class_id, options) VALUES "
         "(10020, 'Depth', 2, 2, 10005, 'a|b|'), (10021, '', 2, 2, NULL, NULL), "
         "(10022, 'Zero', 2, 0, NULL, NULL), (10023, 'Array', 2, 110, NULL, NULL), "
         "(10024, 'Note', 2, 1, NULL, NULL)");
    // The rejected definitions get value rows too, so it is the definition and not a missing value
    // that makes them answer nothing.
    exec("INSERT INTO t_property_lkp VALUES (10001, 10020, x'05000000'), (10001, 10021, x'01'), "
         "(10001, 10022, x'01'), (10001, 10023, x'01'), (10001, 10024, NULL)");
    auto relation = dao()->customPropertyRelationOfIDForItemOfID(10020, 10001);
    ASSERT_TRUE(relation);
    EXPECT_EQ(relation->property()->name(), "Depth");
    EXPECT_EQ(relation->property()->featureClassID(), 10005u);
    // The closing bar of "a|b|" does not produce a third, empty option.
    EXPECT_EQ(relation->property()->optionalValues(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(relation->intValue(), 5);
    auto empty = dao()->customPropertyRelationOfIDForItemOfID(10024, 10001);
    // A NULL value still gives a relation, which reports it through hasNullValue.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hasNullValue());
    // 10099 stands for an ID with neither definition nor value.
    for (uint64_t propertyID : {10021, 10022, 10023, 10099})
        EXPECT_FALSE(dao()->customPropertyRelationOfIDForItemOfID(propertyID, 10001)) << propertyID;
    EXPECT_FALSE(dao()->customPropertyRelationOfIDForItemOfID(0, 10001));
    EXPECT_FALSE(dao()->customPropertyRelationOfIDForItemOfID(10020, 0));
}

} // namespace
