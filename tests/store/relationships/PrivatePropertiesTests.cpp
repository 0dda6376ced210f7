/*
 * Checks what happens to an item's values of class-private fields when they are made public,
 * cleared, or brought in line with a class the item joins. Each test writes properties and value
 * rows, runs the operation inside update() and compares the item's rows as one string from
 * itemRows(), so a leftover or extra row fails it too. Two of the operations also take the list of
 * public properties and append the ones they create, so that list must match the store before the
 * call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/feature/TRUserFeatureClass.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/property/TRSystemProperty.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

class PrivatePropertiesTest : public PropsStoreTest {
protected:
    // The item's value rows as "name:hex" in property id order (NULL as
    // "name:NULL"), read by python3's sqlite3.
    std::string itemRows(uint64_t itemID) {
        // KSFormat sees the script first: it puts in the item id and turns each doubled percent
        // sign into the single one Python needs. A class-owned property prints with its class, as
        // in "Depth@10001:07000000", a public one without, as in "Depth:03000000". Values whose
        // property has no t_property row drop out in the join.
        return pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "rows = c.execute('SELECT p.name, p.feature_class_id, l.value FROM t_property_lkp l "
            "JOIN t_property p ON p.id = l.property_id WHERE l.item_id = %llu ORDER BY p.id')"
            ".fetchall()\n"
            "print(' '.join('%%s%%s:%%s' %% (n, '@%%d' %% f if f else '', 'NULL' if v is None "
            "else v.hex()) for n, f, v in rows))",
            itemID));
    }

    // Two lower-case digits per byte, the same form as Python's hex(), so the result can be put
    // into an expected itemRows() string. A value without a blob gives an empty text, not "NULL".
    static std::string hex(const DTValue& value) {
        std::string text;
        for (uint8_t byte : value.propertyValueBlob().value_or(platform::Bytes()))
            text += KSFormat("%02x", byte);
        return text;
    }

    // Builds the relation in memory for a property that addProperty has already stored, so the id,
    // type, name and class id must be those of the stored one.
    std::shared_ptr<TRPropertyRelationItem> relation(uint64_t propertyID, TRPropertyValueType type,
                                                     const std::string& name, uint64_t classID,
                                                     const DTValue& value) {
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
            propertyID, TRItemPropertyTypeUserDefine, type, name, classID);
        return TRPropertyRelationItem::relationWithPropertyAndValue(property, &value);
    }

    // A class object with nothing but its id; a test that needs the fields sets the relations
    // itself.
    std::shared_ptr<TRUserFeatureClass> featureClass(uint64_t classID) {
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setItemID(classID);
        return featureClass;
    }
};

TEST_F(PrivatePropertiesTest, PrivateToPublicDropsThePrivateValueWhereThePublicHasOne) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001);
    TRUserDataDAO::PropertyList publicProperties;
    uint64_t publicPhoto =
        addProperty("Photo", TRPropertyValueTypePhoto, 0, nullptr, &publicProperties);
    uint64_t privatePhoto =
        addProperty("Photo", TRPropertyValueTypePhoto, 10001, nullptr, &publicProperties);
    uint64_t privateNote =
        addProperty("Note", TRPropertyValueTypeText, 10001, nullptr, &publicProperties);
    DTValue script = DTValue::javascriptStringValueOf("1");
    uint64_t privateScript =
        addProperty("Sum", TRPropertyValueTypeScript, 10001, &script, &publicProperties);
    addImage(20001);
    addImage(20002);
    // The item holds both photos, so the private one cannot simply move over to its public
    // namesake.
    setValue(10002, privatePhoto, TRPropertyRelationItem::valueOfImageID(20001));
    setValue(10002, publicPhoto, TRPropertyRelationItem::valueOfImageID(20002));
    setValue(10002, privateNote, DTValue::stringValueOf("ab"));
    setValue(10002, privateScript, script); // a stray member row of a script
    setValue(10002, TRSystemPropertyIDNote, DTValue::stringValueOf("n"));
    // Four properties were added with this list, but only the one without a class joined it.
    ASSERT_EQ(publicProperties.size(), 1u);

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.changeAllPrivateCustomPropertiesToPublicForItemOfIDAllPublicCustomProperties(
            10002, publicProperties, error);
    });

    // The private photo went with its image; the note moved to a new public
    // property, which joined the list; the script value is gone.
    EXPECT_FALSE(imageRowExists(20001));
    EXPECT_FALSE(imageFileExists(20001));
    EXPECT_TRUE(imageRowExists(20002));
    ASSERT_EQ(publicProperties.size(), 2u);
    EXPECT_EQ(publicProperties[1]->name(), "Note");
    EXPECT_EQ(publicProperties[1]->valueType(), TRPropertyValueTypeText);
    // 6162 is "ab", moved over unchanged. The new property has the highest id and so comes last.
    EXPECT_EQ(itemRows(10002),
              "Photo:" + hex(TRPropertyRelationItem::valueOfImageID(20002)) + " Note:6162\n");
    // Counted straight from the value table, because this system property does not show up in
    // itemRows(). The conversion leaves its value alone.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp WHERE item_id = 10002 AND "
                      "property_id = " +
                      std::to_string(TRSystemPropertyIDNote)),
              1u);
    // The query gives 1 when the class column is NULL, which is how a public property is stored.
    EXPECT_EQ(countOf("SELECT feature_class_id IS NULL FROM t_property WHERE id = " +
                      std::to_string(publicProperties[1]->propertyID())),
              1u);
    // The class keeps its defaults.
    EXPECT_EQ(itemRows(10001), "Photo@10001:NULL Note@10001:NULL Sum@10001:31\n");
}

TEST_F(PrivatePropertiesTest, ClearingRemovesOnlyPrivateValuesWithTheirImages) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001);
    uint64_t publicText = addProperty("Text", TRPropertyValueTypeText);
    uint64_t privatePhoto = addProperty("Photo", TRPropertyValueTypePhoto, 10001);
    addImage(20001);
    // 10002 is the only holder of image 20001, so clearing its value must take the image row and
    // the file along.
    setValue(10002, privatePhoto, TRPropertyRelationItem::valueOfImageID(20001));
    setValue(10002, publicText, DTValue::stringValueOf("a"));
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.clearAllPrivateCustomPropertiesForItemOfID(10002, error);
    });
    EXPECT_EQ(itemRows(10002), "Text:61\n");
    EXPECT_FALSE(imageRowExists(20001));
    EXPECT_FALSE(imageFileExists(20001));
    // The class's own row for the field stays; only the item's row went.
    EXPECT_EQ(itemRows(10001), "Photo@10001:NULL\n");
}

TEST_F(PrivatePropertiesTest, AssociatingMovesMatchingValuesAndGivesDefaults) {
    addItem(10001, kTypeFeatureClass);
    addItem(10010, kTypeFeatureClass);
    addItem(10003, kTypePlacemark, 10010); // joins 10001 from 10010
    addItem(10004, kTypePlacemark);        // joins 10001 with nothing
    addItem(10005, kTypePlacemark);        // holds the class's value and a public one
    TRUserDataDAO::PropertyList publicProperties;
    // Of the eight properties made in this test only "Depth" and "Other" have no class, so the
    // list starts with two entries.
    uint64_t publicDepth =
        addProperty("Depth", TRPropertyValueTypeInt32, 0, nullptr, &publicProperties);
    uint64_t publicOther =
        addProperty("Other", TRPropertyValueTypeText, 0, nullptr, &publicProperties);
    DTValue depthDefault = DTValue::int32ValueOf(7);
    DTValue kindDefault = DTValue::stringValueOf("pole");
    DTValue script = DTValue::javascriptStringValueOf("2");
    uint64_t depth =
        addProperty("Depth", TRPropertyValueTypeInt32, 10001, &depthDefault, &publicProperties);
    uint64_t kind =
        addProperty("Kind", TRPropertyValueTypeText, 10001, &kindDefault, &publicProperties);
    uint64_t sum = addProperty("Sum", TRPropertyValueTypeScript, 10001, &script, &publicProperties);
    // The old class: a matching field, one without a counterpart, a script.
    uint64_t oldKind =
        addProperty("Kind", TRPropertyValueTypeText, 10010, nullptr, &publicProperties);
    uint64_t oldSize =
        addProperty("Size", TRPropertyValueTypeDouble, 10010, nullptr, &publicProperties);
    uint64_t oldScript =
        addProperty("Old", TRPropertyValueTypeScript, 10010, &script, &publicProperties);
    // 10003 covers one case per value: public with a namesake in the class (4), public without one
    // ("x"), old class with a namesake ("tower"), old class without one (0.5), and a script.
    setValue(10003, publicDepth, DTValue::int32ValueOf(4));
    setValue(10003, publicOther, DTValue::stringValueOf("x"));
    setValue(10003, oldKind, DTValue::stringValueOf("tower"));
    setValue(10003, oldSize, DTValue::doubleValueOf(0.5));
    setValue(10003, oldScript, script);
    // 10005 holds 9 in the class's field and 3 in the public namesake; neither the default 7 nor
    // the 3 may replace the 9.
    setValue(10005, depth, DTValue::int32ValueOf(9));
    setValue(10005, publicDepth, DTValue::int32ValueOf(3));

    auto theClass = featureClass(10001);
    // The items get their defaults from these relations, 7 and "pole". The script is among them,
    // yet it gives no item a row.
    theClass->customPropertyRelations() = {
        relation(depth, TRPropertyValueTypeInt32, "Depth", 10001, depthDefault),
        relation(kind, TRPropertyValueTypeText, "Kind", 10001, kindDefault),
        relation(sum, TRPropertyValueTypeScript, "Sum", 10001, script)};
    // One update covers the three items, and the first failure ends it. They share the public
    // list, so "Size", created for 10003, is already in it when the next item is handled.
    update([&](TRUserDataDAO& dao, KSError* error) {
        for (uint64_t item : {10003, 10004, 10005})
            if (!dao.associatePrivateCustomPropertiesOfFeatureClassToItemOfIDAllPublicCustomProperties(
                    theClass, item, publicProperties, error))
                return false;
        return true;
    });

    // 10003: the public depth became the class's, the old class's kind
    // became this one's, the size went public, scripts went.
    EXPECT_EQ(itemRows(10003), "Other:78 Depth@10001:04000000 Kind@10001:746f776572 "
                               "Size:000000000000e03f\n");
    // "Size" is the only addition: "Depth" and "Kind" found counterparts in the class, and the old
    // script was dropped without becoming public.
    ASSERT_EQ(publicProperties.size(), 3u);
    EXPECT_EQ(publicProperties[2]->name(), "Size");
    // Nothing to move here, so both values are defaults: 07000000 is 7 and 706f6c65 is "pole".
    EXPECT_EQ(itemRows(10004), "Depth@10001:07000000 Kind@10001:706f6c65\n");
    // A public value whose class counterpart holds one stays as it is.
    EXPECT_EQ(itemRows(10005), "Depth:03000000 Depth@10001:09000000 Kind@10001:706f6c65\n");
}

} // namespace
