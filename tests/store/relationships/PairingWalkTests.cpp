/*
 * Checks the walk that pairs members of two classes by equal key values, and the queries that list
 * the classes and public properties a selection leads to. For the pairing tests, walk() loads both
 * classes, runs the walk in a query block and returns its answer, count, sets and error, with
 * either a recorder or the test's own block receiving the pairs. The list tests build a traversal
 * from chosen ids and compare the result in order, so a change of sort order fails them as much as
 * a missing entry does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "model/item/TRItem.h"
#include "store/relationships/RelationsTestSupport.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace tervio::test;

namespace {

using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

class PairingWalkTest : public RelationsStoreTest {
protected:
    // Class 10001 (key "Key", default 5) and class 10010 (key "Key", no
    // default), both int32.
    void SetUp() override {
        RelationsStoreTest::SetUp();
        addItem(10001, kTypeFeatureClass);
        addItem(10010, kTypeFeatureClass);
        DTValue five = DTValue::int32ValueOf(5);
        // Only the source field has a default: a source member without a row counts as 5, while a
        // target member without one has no key to pair by.
        key_ = addProperty("Key", TRPropertyValueTypeInt32, 10001, &five);
        targetKey_ = addProperty("Key", TRPropertyValueTypeInt32, 10010);
    }

    // Results of one walk. The pairs are filled only by the built-in recorder, so a test that
    // passes its own process must keep its own list.
    struct Walk {
        bool answer = false;
        Pairs pairs;
        uint64_t matched = 0;
        platform::IndexSet changed;
        platform::IndexSet shown;
        KSError error;
    };

    // Runs one walk from 10001 to 10010. Without a quit flag a null pointer is passed on, and the
    // walk runs until it is done or the process answers no.
    Walk walk(const KSQuitFlag* quit = nullptr,
              const TRUserDataDAO::RelationshipProcessBlock& process = {}) {
        Walk result;
        auto source = loadClass(10001);
        auto target = loadClass(10010);
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            result.answer =
                dao.processRelationshipFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyOnProcessOnProgressMatchedCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                    source, target, field(*source, "Key"), field(*target, "Key"),
                    process ? process
                            : [&](uint64_t from, uint64_t to, bool*, KSError*) {
                                  result.pairs.emplace_back(from, to);
                                  return true;
                              },
                    {}, &result.matched, &result.changed, &result.shown, quit, &result.error);
        });
        return result;
    }

    uint64_t key_ = 0;
    uint64_t targetKey_ = 0;
};

TEST_F(PairingWalkTest, QuitFlagSetAtTheStartAnswersNoAfterFillingTheSets) {
    // Neither source member has a key row, so both count as 5 and would pair with 10011 if the
    // walk were not told to quit; the empty pair list below is due to the flag alone.
    addItem(10002, kTypePlacemark, 10001);
    addItem(10003, kTypePlacemark, 10001);
    addItem(10011, kTypePlacemark, 10010);
    hideItems();
    setShown(10003);
    setValue(10011, targetKey_, DTValue::int32ValueOf(5));
    KSQuitFlag quit{true};
    Walk result = walk(&quit);
    EXPECT_FALSE(result.answer);
    EXPECT_TRUE(result.pairs.empty());
    EXPECT_EQ(result.matched, 0u);
    // The sets are filled before the walk gives up and hold source members only; 10011 is in
    // neither.
    EXPECT_EQ(result.changed, (platform::IndexSet{10002, 10003}));
    EXPECT_EQ(result.shown, (platform::IndexSet{10003}));
}

TEST_F(PairingWalkTest, NullKeysPairWithNothingAndRowlessMembersTakeTheDefault) {
    // Members added after the fields hold no rows of them.
    addItem(10002, kTypePlacemark, 10001); // NULL row
    addItem(10003, kTypePlacemark, 10001); // no row: the default 5
    addItem(10004, kTypePlacemark, 10001); // 7
    addItem(10005, kTypePlacemark, 10001); // 7
    addItem(10006, kTypeGISLayer, 10001);  // 7, but never a member
    addItem(10011, kTypePlacemark, 10010); // 5
    addItem(10012, kTypePlacemark, 10010); // 7
    addItem(10013, kTypePlacemark, 10010); // no row and no default
    addItem(10014, kTypePlacemark, 10010); // NULL row
    // Writes a row that holds NULL, which is not the same as having no row: it hides the default,
    // so 10002 does not count as 5 and does not pair with 10011. Nor does it pair with 10014,
    // whose key is NULL too.
    setValue(10002, key_, DTValue());
    for (uint64_t item : {10004, 10005, 10006})
        setValue(item, key_, DTValue::int32ValueOf(7));
    setValue(10011, targetKey_, DTValue::int32ValueOf(5));
    setValue(10012, targetKey_, DTValue::int32ValueOf(7));
    setValue(10014, targetKey_, DTValue());

    Walk result = walk();
    EXPECT_TRUE(result.answer) << result.error.description();
    // Both members with 7 pair with the same target; every pair counts.
    EXPECT_EQ(result.pairs, (Pairs{{10003, 10011}, {10004, 10012}, {10005, 10012}}));
    EXPECT_EQ(result.matched, 3u);
    // 10002 is listed though it paired with nothing; the layer 10006 is left out in spite of its
    // class and its key 7.
    EXPECT_EQ(result.changed, (platform::IndexSet{10002, 10003, 10004, 10005}));
}

TEST_F(PairingWalkTest, TypedKeysMatchOnlyTheSameType) {
    addItem(10002, kTypePlacemark, 10001);
    addItem(10011, kTypePlacemark, 10010);
    // The same digits as a text never equal the number.
    update([&](TRUserDataDAO& dao, KSError* error) {
        // The target field is declared int32 but is given a text, so only the value's own type
        // tells the keys apart. As bytes they differ as well: 37 for the text, 07000000 for the
        // number.
        DTValue text = DTValue::stringValueOf("7");
        DTValue number = DTValue::int32ValueOf(7);
        return dao.updatePropertyOfIDWithValueForItemOfID(key_, &number, 10002, error) &&
               dao.updatePropertyOfIDWithValueForItemOfID(targetKey_, &text, 10011, error);
    });
    Walk result = walk();
    // Finding no pair is a success, not an error.
    EXPECT_TRUE(result.answer);
    EXPECT_TRUE(result.pairs.empty());
}

// Two sources and two targets share the key 1, so an undisturbed walk would have four pairs to
// report.
TEST_F(PairingWalkTest, ProcessAnsweringNoStopsWithItsErrorAndStopEndsOneSearch) {
    for (uint64_t item : {10002, 10003})
        addItem(item, kTypePlacemark, 10001);
    for (uint64_t item : {10011, 10012})
        addItem(item, kTypePlacemark, 10010);
    for (uint64_t item : {10002, 10003})
        setValue(item, key_, DTValue::int32ValueOf(1));
    for (uint64_t item : {10011, 10012})
        setValue(item, targetKey_, DTValue::int32ValueOf(1));

    Pairs seen;
    // The stop flag ends the search for the current source member only: 10002 skips 10012, then
    // 10003 starts again at 10011.
    Walk stopped = walk(nullptr, [&](uint64_t from, uint64_t to, bool* stop, KSError*) {
        seen.emplace_back(from, to);
        *stop = true;
        return true;
    });
    EXPECT_TRUE(stopped.answer);
    EXPECT_EQ(seen, (Pairs{{10002, 10011}, {10003, 10011}}));
    // Only the pairs handed to the process count, here two of the four.
    EXPECT_EQ(stopped.matched, 2u);

    // A false answer ends the whole walk, and the error set here reaches the caller unchanged.
    Walk failed = walk(nullptr, [](uint64_t, uint64_t, bool*, KSError* error) {
        KSSetError(error, KSError("Test", 42));
        return false;
    });
    EXPECT_FALSE(failed.answer);
    EXPECT_EQ(failed.error.code(), 42);
    // The pair whose process failed is counted as well.
    EXPECT_EQ(failed.matched, 1u);
}

// ---- Classes and public properties of a selection

class RelatedListsTest : public RelationsStoreTest {
protected:
    // The traversal reads through the fixture's dao_, not through the dao a query block is handed.
    std::shared_ptr<TRUserItemTraversal> selection(const std::vector<uint64_t>& ids) {
        return TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(ids, dao_);
    }
    // Keeps the order of the list, so the comparisons check order as well as content.
    static std::vector<uint64_t> idsOf(const TRUserDataDAO::FeatureClassList& classes) {
        std::vector<uint64_t> ids;
        for (const auto& featureClass : classes)
            ids.push_back(featureClass->itemID());
        return ids;
    }
};

TEST_F(RelatedListsTest, ClassesSelectedDirectlyAndInsideCategoriesAreBothFound) {
    // The arguments are the id, the type, the class id and the parent id; a class id of 0 means no
    // class.
    addItem(10100, 1);           // category
    addItem(10101, 1, 0, 10100); // sub-category
    addItem(10001, kTypeFeatureClass, 0, 10100);
    addItem(10002, kTypeFeatureClass, 0, 10101);
    addItem(10003, kTypeFeatureClass);            // selected directly
    addItem(10004, kTypeFeatureClass);            // not selected
    addItem(10005, kTypePlacemark, 10004, 10100); // uses 10004
    std::vector<uint64_t> found;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        found = idsOf(dao.featureClassesWithTraversal(selection({10003, 10100})));
    });
    // In id order, although 10003 comes first in the selection. 10002 is found two levels down,
    // and 10004 is missing because being used by a member is not enough for this query.
    EXPECT_EQ(found, (std::vector<uint64_t>{10001, 10002, 10003}));

    auto category = dao()->itemOfIDWithDetail(10100, false, nullptr);
    auto featureClass = dao()->itemOfIDWithDetail(10003, false, nullptr);
    // Null items must not get into the root list below.
    ASSERT_TRUE(category && featureClass);
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // The same answer is due from loaded items as from ids, again with the class named before
        // the category.
        found = idsOf(dao.featureClassesFromRootItems({featureClass, category}));
    });
    EXPECT_EQ(found, (std::vector<uint64_t>{10001, 10002, 10003}));

    // The used classes add the classes of the members found on the way.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        found = idsOf(dao.relatedFeatureClassesWithTraversal(selection({10003, 10100})));
    });
    EXPECT_EQ(found, (std::vector<uint64_t>{10001, 10002, 10003, 10004}));
}

TEST_F(RelatedListsTest, UsedClassesOfSelectedItemsAndCategoryMembers) {
    for (uint64_t classID : {10001, 10002, 10003})
        addItem(classID, kTypeFeatureClass);
    addItem(10100, 1);
    addItem(10200, kTypePlacemark, 10001);        // selected directly
    addItem(10201, kTypePlacemark, 10002, 10100); // in a selected category
    addItem(10202, kTypePlacemark, 0, 10100);     // no class
    addItem(10203, 1, 0, 10100);                  // an empty sub-category
    addItem(10204, kTypePlacemark, 10003);        // not selected
    std::vector<uint64_t> found;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        found = idsOf(dao.relatedFeatureClassesWithTraversal(selection({10200, 10100})));
    });
    // 10003 is missing because its only member is not selected; the classless 10202 and the empty
    // 10203 add no entry.
    EXPECT_EQ(found, (std::vector<uint64_t>{10001, 10002}));
}

TEST_F(RelatedListsTest, PublicPropertiesComeInListOrderWithoutSystemOrPrivateOnes) {
    addItem(10001, kTypeFeatureClass);
    addItem(10100, 1);
    addItem(10200, kTypePlacemark, 10001);
    addItem(10201, kTypePlacemark, 0, 10100);
    addItem(10202, kTypePlacemark); // not selected
    // Made without a class id, these four are public; "Private" belongs to 10001.
    uint64_t first = addProperty("First", TRPropertyValueTypeText);
    uint64_t second = addProperty("Second", TRPropertyValueTypeText);
    uint64_t third = addProperty("Third", TRPropertyValueTypeText);
    uint64_t unused = addProperty("Unused", TRPropertyValueTypeText);
    uint64_t privateField = addProperty("Private", TRPropertyValueTypeText, 10001);
    // Reordered: Third leads the list, so list order is not id order.
    exec("UPDATE t_property SET order_idx = 0 WHERE id = " + std::to_string(third));
    // A stored system definition is no custom property.
    exec("INSERT INTO t_property (id, order_idx, name, type, value_type) VALUES (500, -1, "
         "'System', 1, 1)");
    // Every property gets a value on some item, so a missing name is due to its kind or to the
    // selection, not to lack of use. The system one, at order_idx -1, would come before "Third" if
    // it were let in.
    setText(10200, first, "a");
    setText(10200, third, "c");
    setText(10200, privateField, "p");
    setText(10200, 500, "s");
    setText(10201, second, "b");
    setText(10202, unused, "u");
    std::vector<std::string> names;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (const auto& property : dao.relatedPublicCustomPropertiesWithTraversal(
                 TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO({10200, 10100},
                                                                           dao.shared_from_this())))
            names.push_back(property->name());
    });
    // "Unused" is missing because only the unselected 10202 holds it; "Second" comes from 10201
    // inside the category.
    EXPECT_EQ(names, (std::vector<std::string>{"Third", "First", "Second"}));
}

} // namespace
