/*
 * Exercises an ordered list of shared class objects: lookups by id and GUID, changes to the list,
 * removal of icon styles, and reads from several threads during changes. Tests that need a list
 * fill a manager of their own with small classes, then compare the order of ids or, where identity
 * matters, the pointers. The list and its objects behave differently: a list handed out earlier
 * stays as it was, while the class objects are shared, so a style removed through the manager is
 * also gone from the objects a test holds.
 */
#include "model/feature/TRUserFeatureClassManager.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"

using platform::Value;

namespace {

using Class = std::shared_ptr<TRUserFeatureClass>;

Class featureClass(uint64_t itemID, std::optional<std::string> guid = std::nullopt) {
    auto result = std::make_shared<TRUserFeatureClass>();
    result->setItemID(itemID);
    result->setGuid(std::move(guid));
    return result;
}

// Keeps order and duplicates, so one comparison checks positions as well as contents.
std::vector<uint64_t> idsOf(const TRUserFeatureClassManager::FeatureClassList& list) {
    std::vector<uint64_t> ids;
    for (const auto& item : list)
        ids.push_back(item->itemID());
    return ids;
}

TEST(TRUserFeatureClassManagerTests, SharedManagerIsOneInstance) {
    EXPECT_EQ(&TRUserFeatureClassManager::sharedManager(),
              &TRUserFeatureClassManager::sharedManager());
}

TEST(TRUserFeatureClassManagerTests, LookupsHandOutTheListedObjects) {
    TRUserFeatureClassManager manager;
    Class a = featureClass(10001, "DaL10001");
    Class b = featureClass(10002, "DaL10002");
    manager.setFeatureClasses({a, b});

    // Comparing shared pointers compares addresses, so an equal copy would fail here.
    EXPECT_EQ(manager.featureClassOfID(10002), b);
    EXPECT_EQ(manager.featureClassOfGUID(std::string("DaL10001")), a);
    EXPECT_EQ(manager.featureClassOfID(10003), nullptr);
    EXPECT_EQ(manager.featureClassOfGUID(std::string("DaL10003")), nullptr);
}

TEST(TRUserFeatureClassManagerTests, IdZeroAndNilGUIDFindNothing) {
    TRUserFeatureClassManager manager;
    // A class not stored yet has id 0 and no GUID; it is still not found so.
    manager.setFeatureClasses({featureClass(0)});
    EXPECT_EQ(manager.featureClassOfID(0), nullptr);
    EXPECT_EQ(manager.featureClassOfGUID(std::nullopt), nullptr);
}

TEST(TRUserFeatureClassManagerTests, UpdateReplacesInPlaceOrAppends) {
    TRUserFeatureClassManager manager;
    manager.setFeatureClasses({featureClass(1), featureClass(2), featureClass(3)});

    Class replacement = featureClass(2);
    // Id 2 is in the list, so the new object takes over its position.
    manager.updateFeatureClassOfIDWithFeatureClass(2, replacement);
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(manager.featureClasses()[1], replacement);

    // Id 9 is not in the list, so the class is appended.
    manager.updateFeatureClassOfIDWithFeatureClass(9, featureClass(9));
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{1, 2, 3, 9}));
}

TEST(TRUserFeatureClassManagerTests, UpdateWithNoClassIsIgnored) {
    TRUserFeatureClassManager manager;
    manager.setFeatureClasses({featureClass(1)});
    // Null neither removes the listed class 1 nor appends an entry for the unknown id 5.
    manager.updateFeatureClassOfIDWithFeatureClass(1, nullptr);
    manager.updateFeatureClassOfIDWithFeatureClass(5, nullptr);
    ASSERT_EQ(manager.featureClasses().size(), 1u);
    EXPECT_EQ(manager.featureClassOfID(1)->itemID(), 1u);
}

TEST(TRUserFeatureClassManagerTests, SameClassTwiceRemovedFirstByIDAndBothByIDs) {
    TRUserFeatureClassManager manager;
    Class twice = featureClass(7);
    manager.addFeatureClass(featureClass(5));
    manager.addFeatureClass(twice);
    // Adding does not look for duplicates, so the same object is now listed twice.
    manager.addFeatureClasses({featureClass(8), twice});
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{5, 7, 8, 7}));

    // Removal by one id stops at the first match: 5, 7, 8, 7 becomes 5, 8, 7.
    manager.removeFeatureClassOfID(7);
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{5, 8, 7}));

    manager.addFeatureClass(twice);
    // The list is 5, 8, 7, 7 by now, and removal by a set of ids takes out every match. The
    // unknown 99 is passed over.
    manager.removeFeatureClassOfIDs({7, 99});
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{5, 8}));

    manager.removeFeatureClassOfID(99);
    manager.removeFeatureClassOfIDs({});
    manager.addFeatureClasses({});
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{5, 8}));
}

TEST(TRUserFeatureClassManagerTests, FeatureClassesIsASnapshot) {
    TRUserFeatureClassManager manager;
    manager.setFeatureClasses({featureClass(1), featureClass(2)});
    auto snapshot = manager.featureClasses();

    manager.removeFeatureClassOfID(1);
    manager.addFeatureClass(featureClass(3));
    manager.setFeatureClasses({featureClass(4)});

    // The manager has dropped classes 1 and 2; the pointers in the snapshot keep them alive for
    // this reading.
    EXPECT_EQ(idsOf(snapshot), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(idsOf(manager.featureClasses()), (std::vector<uint64_t>{4}));
}

TEST(TRUserFeatureClassManagerTests, RemovingAnIconDropsItsPlaceIconStylesOnly) {
    constexpr uint64_t kIcon = 20001;
    constexpr uint64_t kOtherIcon = 20002;
    Class a = featureClass(1);
    a->baseStyleValues()[TRFeatureStyleIDPlaceIcon] = Value(kIcon);
    a->baseStyleValues()[TRFeatureStyleIDPlaceIconColor] = Value(uint64_t(0xFF0000FF));
    auto ruleWithIcon = std::make_shared<TRUserFeatureClassRule>();
    ruleWithIcon->styleValues()[TRFeatureStyleIDPlaceIcon] = Value(kIcon);
    auto ruleWithOther = std::make_shared<TRUserFeatureClassRule>();
    ruleWithOther->styleValues()[TRFeatureStyleIDPlaceIcon] = Value(kOtherIcon);
    // The icon is named in three places, the base styles of both classes and one rule, so a
    // removal that skips rules or stops after the first class fails.
    a->rules() = {ruleWithIcon, ruleWithOther};
    Class b = featureClass(2);
    b->baseStyleValues()[TRFeatureStyleIDPlaceIcon] = Value(kIcon);

    TRUserFeatureClassManager manager;
    manager.setFeatureClasses({a, b});
    manager.removeAllPlaceIconStylesThatUsesIconOfID(kIcon);

    for (const auto& listed : manager.featureClasses()) {
        // A missing key and another icon both count as not naming the icon; whether the key is
        // erased or replaced is left open.
        auto naming = [&](const TRStyleDictionary& styles) {
            auto it = styles.find(TRFeatureStyleIDPlaceIcon);
            return it != styles.end() && it->second.uint64Value() == kIcon;
        };
        EXPECT_FALSE(naming(listed->baseStyleValues())) << listed->itemID();
        for (const auto& rule : listed->rules())
            EXPECT_FALSE(naming(rule->styleValues())) << listed->itemID();
    }
    // The colour and the rule with the other icon must survive, and they are read through the
    // test's own pointers to the shared objects.
    EXPECT_EQ(a->baseStyleValues().count(TRFeatureStyleIDPlaceIconColor), 1u);
    EXPECT_EQ(ruleWithOther->styleValues().at(TRFeatureStyleIDPlaceIcon).uint64Value(), kOtherIcon);
}

// Render threads look classes up while the main thread replaces the list.
TEST(TRUserFeatureClassManagerTests, LookupsDuringChangesSeeWholeLists) {
    TRUserFeatureClassManager manager;
    manager.setFeatureClasses({featureClass(1), featureClass(2)});
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            // Every list set below holds class 1 and at least two entries, so a failed lookup or a
            // shorter list means that a reader saw a change half done. The two calls are judged
            // separately, because the list may change between them.
            while (!done.load())
                if (!manager.featureClassOfID(1) || manager.featureClasses().size() < 2)
                    ++missing;
        });
    for (int round = 0; round < 500; ++round) {
        manager.updateFeatureClassOfIDWithFeatureClass(2, featureClass(2));
        manager.setFeatureClasses({featureClass(1), featureClass(2), featureClass(3)});
        // Brings the list back to classes 1 and 2, so each round starts from the same state.
        manager.removeFeatureClassOfIDs({3});
    }
    // Has to come before the joins, since the readers loop until they see it.
    done = true;
    for (auto& reader : readers)
        reader.join();
    // Read after the joins, when no reader can add to the count any more.
    EXPECT_EQ(missing.load(), 0);
}

} // namespace
