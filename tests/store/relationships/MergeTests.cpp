/*
 * Checks the merge of a target class's fields into a receiving class whose members are paired with
 * the target's by equal "Code" texts. SetUp fills a store with both classes, merge() runs the
 * operation inside the update runner and gathers what it reports in a Merge, and heights() and
 * picOf() read back what was stored. A second merge() in the same test works on the rows, images
 * and fields the first one left, so values to compare must be read in between.
 */
#include <gtest/gtest.h>

#include <string>

#include "store/dao/TRUserDataDAORelationshipsTesting.h"
#include "store/relationships/RelationsTestSupport.h"

using namespace tervio::test;

namespace {

// Receiving class 10001 (members 10002 "a", 10003 "b", 10004 "c") and target
// class 10010 (members 10011 "a", 10012 "b", 10013 "a") keyed by "Code";
// the target has "Height" (default 1) and "Pic" (default image 20001).
class MergeTest : public RelationsStoreTest {
protected:
    void SetUp() override {
        RelationsStoreTest::SetUp();
        addItem(10001, kTypeFeatureClass);
        addItem(10010, kTypeFeatureClass);
        addImage(20001);
        addImage(20002);
        code_ = addProperty("Code", TRPropertyValueTypeText, 10001);
        targetCode_ = addProperty("Code", TRPropertyValueTypeText, 10010);
        DTValue one = DTValue::int32ValueOf(1);
        DTValue picture = TRPropertyRelationItem::valueOfImageID(20001);
        height_ = addProperty("Height", TRPropertyValueTypeInt32, 10010, &one);
        pic_ = addProperty("Pic", TRPropertyValueTypePhoto, 10010, &picture);
        const char* codes[] = {"a", "b", "c"};
        for (uint64_t i = 0; i < 3; ++i) {
            addItem(10002 + i, kTypePlacemark, 10001);
            setText(10002 + i, code_, codes[i]);
            addItem(10011 + i, kTypePlacemark, 10010);
        }
        // Only 10002 ends up shown, so the shown set and the changed set must come out different.
        hideItems();
        setShown(10002);
        setText(10011, targetCode_, "a");
        setText(10012, targetCode_, "b");
        setText(10013, targetCode_, "a");
        // 10011 and 10013 share the code "a" but hold 10 and 30, so the stored height tells which
        // of the two a receiver took.
        setValue(10011, height_, DTValue::int32ValueOf(10));
        setValue(10012, height_, DTValue::int32ValueOf(20));
        setValue(10013, height_, DTValue::int32ValueOf(30));
        // Two targets hold the same image, which lets the tests see that it is copied once and not
        // once per target.
        setValue(10011, pic_, TRPropertyRelationItem::valueOfImageID(20002));
        setValue(10012, pic_, TRPropertyRelationItem::valueOfImageID(20002));
    }

    // The merge adds to the count and the sets, so a fresh Merge per call keeps one run's numbers
    // out of the next.
    struct Merge {
        bool answer = false;
        uint64_t matched = 0;
        platform::IndexSet changed;
        platform::IndexSet shown;
        TRUserDataDAO::RelationList added;
        KSError error;
    };

    // Merges Height and Pic with the prefix "T_" in a runner with a quit flag.
    Merge merge() {
        Merge result;
        // Loaded anew on each call, so that a second merge sees the T_ fields the first one gave
        // the receiving class.
        auto receiving = loadClass(10001);
        auto target = loadClass(10010);
        // Stays false, so a false answer does not come from quitting.
        KSQuitFlag quit{false};
        result.answer = TRUserDataDAO::updateWithQuitBlock(
            &quit, &result.error, [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* error) {
                return dao
                    .featureClassMergePropertiesOfTargetFeatureClassWithPropertyAndTargetPropertyNamePrefixOnProgressAddedPropertyRelationsAddToMatchedItemCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                        receiving, {field(*target, "Height"), field(*target, "Pic")}, target,
                        field(*receiving, "Code"), field(*target, "Code"), std::string("T_"), {},
                        &result.added, &result.matched, &result.changed, &result.shown, runnerQuit,
                        error);
            });
        return result;
    }

    uint64_t receivingID(const std::string& name) {
        return db()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_property WHERE feature_class_id = 10001 AND name = ?", name);
    }
    // Rows as "item,hex" with the int32's low byte first, so 10 reads 0a000000; a NULL shows as
    // "-", and the class's own row holds the default.
    std::string heights() {
        return rows("SELECT l.item_id, l.value FROM t_property_lkp l JOIN t_property p ON p.id = "
                    "l.property_id WHERE p.name = 'T_Height' ORDER BY l.item_id");
    }
    // Takes a class id too, which gives the default's image; an empty value gives 0.
    uint64_t picOf(uint64_t itemID) {
        return dao()->queryImageIDOfPropertyIDItemID(receivingID("T_Pic"), itemID);
    }

    uint64_t code_ = 0, targetCode_ = 0, height_ = 0, pic_ = 0;
};

TEST_F(MergeTest, FirstMergeMakesPrefixedFieldsAndFillsTheMatchedItems) {
    Merge first = merge();
    ASSERT_TRUE(first.answer) << first.error.description();
    ASSERT_EQ(first.added.size(), 2u);
    EXPECT_EQ(first.added[0]->property()->name(), "T_Height");
    EXPECT_EQ(first.added[0]->property()->featureClassID(), 10001u);
    EXPECT_EQ(first.added[1]->property()->name(), "T_Pic");
    // "a" has two targets: the receiver takes one target's values, and the
    // count counts receivers.
    EXPECT_EQ(first.matched, 2u);
    // 10002 took 10 from 10011 and 10003 took 20 from 10012; 10004 with "c" has no target and gets
    // the default 1.
    EXPECT_EQ(heights(), "10001,01000000 10002,0a000000 10003,14000000 10004,01000000\n");
    // 10004 counts as changed though nothing matched it.
    EXPECT_EQ(first.changed, (platform::IndexSet{10002, 10003, 10004}));
    EXPECT_EQ(first.shown, (platform::IndexSet{10002}));

    // One copy per target image, shared by every receiver; the default's
    // image copied for the new field.
    uint64_t copy = picOf(10002);
    uint64_t defaultCopy = picOf(10001);
    EXPECT_NE(copy, 0u);
    EXPECT_NE(copy, 20002u);
    EXPECT_EQ(picOf(10003), copy);
    EXPECT_NE(defaultCopy, 20001u);
    EXPECT_EQ(picOf(10004), defaultCopy);
    // The two images of SetUp and the two copies.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), 4u);
    EXPECT_TRUE(imageFileExists(copy));
    EXPECT_TRUE(imageFileExists(defaultCopy));
}

TEST_F(MergeTest, SecondMergeReusesTheFieldsClearsAllReceiversRefillsMatchedOnes) {
    ASSERT_TRUE(merge().answer);
    uint64_t firstCopy = picOf(10002);
    uint64_t defaultCopy = picOf(10001);
    uint64_t propertyRows = countOf("SELECT COUNT(*) FROM t_property");
    setText(10003, code_, "z"); // no longer matches

    Merge second = merge();
    ASSERT_TRUE(second.answer) << second.error.description();
    EXPECT_TRUE(second.added.empty());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property"), propertyRows);
    EXPECT_EQ(second.matched, 1u);
    // The class keeps its default; unmatched receivers are left empty.
    EXPECT_EQ(heights(), "10001,01000000 10002,0a000000 10003,- 10004,-\n");
    // The cleared values' image went; the refilled receiver got a new copy.
    EXPECT_FALSE(imageRowExists(firstCopy));
    EXPECT_FALSE(imageFileExists(firstCopy));
    // 10004 lost this image in the clearing, but the class's default still holds it.
    EXPECT_TRUE(imageRowExists(defaultCopy));
    uint64_t secondCopy = picOf(10002);
    EXPECT_NE(secondCopy, 0u);
    EXPECT_NE(secondCopy, firstCopy);
    EXPECT_EQ(picOf(10003), 0u);
    // Still four: the second copy took the place of the first.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), 4u);
}

// A target map that cannot be read must not pass for "nothing matched":
// the receivers were already cleared.
TEST_F(MergeTest, FailedTargetMapAnswersNoAndTheRunnerBringsTheClearedValuesBack) {
    ASSERT_TRUE(merge().answer);
    uint64_t copy = picOf(10002);
    std::string before = heights();
    // Set only after the first merge has succeeded, and it fails the map of 10010 alone. The hook
    // belongs to no fixture object, so it is taken out by hand right after the second merge.
    TRSetValueMapQueryFailureForTesting([](uint64_t classID) { return classID == 10010; });
    Merge failed = merge();
    TRSetValueMapQueryFailureForTesting({});
    EXPECT_FALSE(failed.answer);
    EXPECT_EQ(failed.error.domain(), KSSqliteDatabaseErrorDomain);
    EXPECT_EQ(failed.error.code(), KSSqliteErrorQueryFailed);
    EXPECT_EQ(heights(), before);
    EXPECT_TRUE(imageRowExists(copy));
    // Undoing the row changes could not bring back a deleted file, so the file must still be there
    // when the merge fails.
    EXPECT_TRUE(imageFileExists(copy));
    EXPECT_EQ(picOf(10003), copy);
}

} // namespace
