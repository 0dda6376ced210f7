/*
 * Checks how tags are named, found, attached to items, ordered and deleted, and how a tag on a
 * feature class or the state of a GIS layer affects what is listed. Tests lay out item rows with
 * plain SQL, change tags through the DAO inside its update runner, and compare the DAO's answers
 * with rows that Python reads from the database. An item's row must exist before it can be tagged,
 * because the tagging helper loads the item first. Several tests set update dates to a small known
 * number so that an unwanted change shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserTag.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {
namespace {

// Item types that get raw rows here: a category serves as a child that does not belong in a GIS
// layer, a shortcut as a tagged row that is left out of counts and lists.
constexpr uint32_t kTypeCategory = 1;
constexpr uint32_t kTypeShortcut = 1001;

using Names = std::vector<std::string>;
using IDs = std::vector<uint64_t>;

// addRow goes straight to the table, which lets a test build odd layouts such as a category inside
// a GIS layer. addTag and tag take the DAO's own path.
class TagsTest : public PropsStoreTest {
protected:
    void SetUp() override {
        TRMapRegisterDownloadAndGISLayerItemClasses();
        PropsStoreTest::SetUp();
    }

    // A t_item row with the columns the tag listings read.
    void addRow(uint64_t itemID, uint32_t type, const std::string& name, uint64_t parentID = 1,
                uint64_t featureClassID = 0, std::optional<int> showOnMap = 1) {
        // A class id of 0 is stored as NULL, and so is a missing shown flag, which the layer tests
        // need to tell from 0. The update date starts at 0, so a later stamp is easy to see.
        ASSERT_TRUE(db()->executeUpdate(
            "INSERT INTO t_item (id, parent_id, type, name, feature_class_id, show_on_map, "
            "update_date) VALUES (?, ?, ?, ?, ?, ?, 0)",
            itemID, parentID, type, name,
            featureClassID == 0 ? platform::Value() : platform::Value(featureClassID),
            showOnMap ? platform::Value(*showOnMap) : platform::Value()));
    }

    // A failed load is reported but does not stop the test; the caller then carries on with a null
    // item.
    std::shared_ptr<TRItem> stored(uint64_t itemID) {
        KSError error;
        std::shared_ptr<TRItem> item = dao()->itemOfIDWithDetail(itemID, false, &error);
        EXPECT_TRUE(item) << itemID << " " << error.description();
        return item;
    }

    // Answers the tag's id through the DAO's out parameter, whether the name is new or already
    // there.
    uint64_t addTag(const std::optional<std::string>& name) {
        uint64_t tagID = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addTagIdTo(name, &tagID, error);
        });
        return tagID;
    }

    // Tags the stored item in a runner of its own; answers the runner's result.
    bool tag(uint64_t itemID, const std::string& name, KSError* error = nullptr) {
        // The item is loaded before the runner starts, so only the tagging itself runs inside the
        // update.
        std::shared_ptr<TRItem> item = stored(itemID);
        return TRUserDataDAO::updateWithBlock(
            error, [&](TRUserDataDAO& dao, KSError* e) { return dao.addTagToItem(name, item, e); });
    }

    IDs listedIDs(uint64_t tagID, bool sortByTitle = false) {
        // A missing list fails the test and answers no ids, while an empty list is a valid answer.
        // The order is kept as the DAO gave it.
        std::optional<TRUserDataDAO::ItemList> items =
            dao()->itemsWithTagIDSortByTitle(tagID, sortByTitle);
        EXPECT_TRUE(items);
        IDs ids;
        if (items)
            for (const auto& item : *items)
                ids.push_back(item->itemID());
        return ids;
    }

    std::string rowsOf(const std::string& sql) {
        // The SQL is placed between double quotes in the Python code, so it must contain none
        // itself. The answer is Python's print of a list of tuples, which is why one column shows
        // as "(1,)" and NULL as None.
        return pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql + "\").fetchall())");
    }
};

TEST_F(TagsTest, NamesMatchExactlyAndAnExistingNameAnswersItsID) {
    // The two names differ only in case and must become two tags.
    uint64_t upper = addTag(std::string("Park"));
    uint64_t lower = addTag(std::string("park"));
    ASSERT_NE(0u, upper);
    EXPECT_EQ(upper + 1, lower) << "ids come from the tag sequence";
    EXPECT_EQ(upper, addTag(std::string("Park")));
    uint64_t unnamed = addTag(std::nullopt);
    // In SQL a comparison with NULL is never true, so a search by equality alone would add a
    // second unnamed tag here.
    EXPECT_EQ(unnamed, addTag(std::nullopt)) << "a nil name finds the NULL tag";

    EXPECT_EQ(
        KSFormat("[(%lu, 'Park', 1), (%lu, 'park', 2), (%lu, None, 3)]\n", upper, lower, unnamed),
        rowsOf("SELECT id, tag, order_idx FROM t_tag ORDER BY id"));
    // A new tag gets the same insert and update date, and a value above 1e9 shows that it is a
    // real time in seconds.
    EXPECT_EQ("[(1,)]\n", rowsOf(KSFormat("SELECT count(*) FROM t_tag WHERE insert_date = "
                                          "update_date AND insert_date > 1e9 AND id = %lu",
                                          upper)));

    // Looking up nil answers 0 although an unnamed tag exists by now: finding the NULL tag is left
    // to the adding call.
    struct Lookup {
        std::optional<std::string> name;
        uint64_t expected;
    } lookups[] = {{std::string("Park"), upper}, {std::string("park"), lower},
                   {std::string("PARK"), 0},     {std::string("Par"), 0},
                   {std::string(""), 0},         {std::nullopt, 0}};
    for (const Lookup& l : lookups)
        EXPECT_EQ(l.expected, dao()->tagIDOfTagNamed(l.name)) << l.name.value_or("(nil)");
}

TEST_F(TagsTest, KeywordFindsNamesInEitherCaseInListOrder) {
    // The names are added out of alphabetical order, so the expected lists can only come from the
    // tags' stored order.
    for (const char* name : {"PARK", "garden", "Parking lot", "Bark"})
        addTag(std::string(name));
    // Rows without a name are never listed.
    exec("INSERT INTO t_tag (id, tag, order_idx) VALUES (900, '', 0), (901, NULL, 0)");

    // The keyword may match anywhere in a name, across a space too: "g L" is found in "Parking
    // lot". An empty or nil keyword lists all named tags.
    struct Search {
        std::optional<std::string> keyword;
        Names expected;
    } searches[] = {
        {std::string("ark"), {"PARK", "Parking lot", "Bark"}},
        {std::string("ARK"), {"PARK", "Parking lot", "Bark"}},
        {std::string("g L"), {"Parking lot"}},
        {std::string("zoo"), {}},
        {std::string(""), {"PARK", "garden", "Parking lot", "Bark"}},
        {std::nullopt, {"PARK", "garden", "Parking lot", "Bark"}},
    };
    for (const Search& s : searches)
        EXPECT_EQ(s.expected, dao()->allTagNamesMatchKeyword(s.keyword))
            << s.keyword.value_or("(nil)");
    // The exact lookup stays sensitive to case although the keyword search is not.
    EXPECT_EQ(0u, dao()->tagIDOfTagNamed(std::string("park")));
    EXPECT_NE(0u, dao()->tagIDOfTagNamed(std::string("PARK")));

    Names titles;
    // This listing leaves out the nameless rows too; with order 0 they would otherwise come first.
    for (const auto& t : dao()->allTagsWithDetail(false))
        titles.push_back(t->title().value_or("(nil)"));
    EXPECT_EQ((Names{"PARK", "garden", "Parking lot", "Bark"}), titles);
}

TEST_F(TagsTest, TaggingKeepsTheItemsOrderAndTaggingTwiceAnswersNO) {
    addRow(10001, kTypePlacemark, "well");
    // "b" is attached before "a", so an alphabetical listing would fail the checks that follow.
    ASSERT_TRUE(tag(10001, "b"));
    ASSERT_TRUE(tag(10001, "a"));
    EXPECT_EQ((Names{"b", "a"}), dao()->allTagNamesOfItemID(10001));
    // The order number belongs to the link between item and tag and counts from 1 for the item.
    EXPECT_EQ("[(1, 'b'), (2, 'a')]\n",
              rowsOf("SELECT k.order_idx, t.tag FROM t_tag_lkp k, t_tag t WHERE t.id = k.tag_id "
                     "AND k.item_id = 10001 ORDER BY k.order_idx"));
    // Tagging stamps the item's update date, which addRow had left at 0.
    EXPECT_EQ("[(1,)]\n", rowsOf("SELECT update_date > 1e9 FROM t_item WHERE id = 10001"));

    // With the date back at 5, the refused second tagging below can be seen to leave both the date
    // and the two links untouched.
    exec("UPDATE t_item SET update_date = 5 WHERE id = 10001");
    KSError error;
    EXPECT_FALSE(tag(10001, "a", &error));
    EXPECT_TRUE(error);
    EXPECT_EQ("[(2, 5.0)]\n", rowsOf("SELECT (SELECT count(*) FROM t_tag_lkp), update_date FROM "
                                     "t_item WHERE id = 10001"));
    EXPECT_EQ((Names{"b", "a"}), dao()->allTagNamesOfItemID(10001));
}

TEST_F(TagsTest, RemovingATagTheItemLacksOrAnUnknownNameAnswersYES) {
    addRow(10001, kTypePlacemark, "well");
    addRow(10002, kTypePlacemark, "pump");
    ASSERT_TRUE(tag(10001, "dry"));
    ASSERT_TRUE(tag(10002, "dry"));
    ASSERT_TRUE(tag(10002, "deep"));
    std::shared_ptr<TRItem> well = stored(10001);

    // Three ways of having nothing to remove: a name no tag has, a tag that only the other item
    // carries, and a name that differs in case. Each succeeds and leaves "dry" in place.
    for (const char* name : {"unknown", "deep", "Dry"}) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removeTagFromItem(std::string(name), well, e);
        })) << name;
        EXPECT_EQ((Names{"dry"}), dao()->allTagNamesOfItemID(10001)) << name;
    }
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.removeTagFromItem(std::string("dry"), well, e);
    });
    EXPECT_EQ(Names{}, dao()->allTagNamesOfItemID(10001));
    // Removing the tag from one item must not touch the other item's links to it.
    EXPECT_EQ((Names{"dry", "deep"}), dao()->allTagNamesOfItemID(10002));
    EXPECT_NE(0u, dao()->tagIDOfTagNamed(std::string("dry"))) << "the tag itself stays";
}

TEST_F(TagsTest, AClassTagCountsAndListsTheClassThenItsMembers) {
    addRow(10001, kTypeFeatureClass, "Zoo");
    addRow(10002, kTypePlacemark, "b", 1, 10001);
    addRow(10003, kTypePlacemark, "a", 1, 10001);
    addRow(10004, kTypePlacemark, "c", 1, 10001);
    addRow(10005, kTypeGISLayer, "layer of the class", 1, 10001);
    addRow(10006, kTypeShortcut, "shortcut");
    ASSERT_TRUE(tag(10001, "survey"));
    // A member tagged as well, and a shortcut, which is never counted.
    ASSERT_TRUE(tag(10003, "survey"));
    // Links the shortcut directly in the table, taking over the tag id from the class's own link.
    exec("INSERT INTO t_tag_lkp SELECT 10006, tag_id, 1 FROM t_tag_lkp WHERE item_id = 10001");
    uint64_t survey = dao()->tagIDOfTagNamed(std::string("survey"));

    // The four are the class and its three placemarks. Placemark 10003 is reached both through the
    // class and by its own link but counts once; the layer of the class and the shortcut do not
    // count.
    EXPECT_EQ(4u, dao()->countOfItemsWithTagID(survey));
    IDs listed = listedIDs(survey);
    ASSERT_EQ(4u, listed.size());
    EXPECT_EQ(10001u, listed[0]) << "the class comes first";
    // The order among the members is not part of the rule, so they are sorted before comparing.
    // The sort starts after the first entry to keep the check on the class's place.
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ((IDs{10001, 10002, 10003, 10004}), listed);
    // By title the order is a, b, c, Zoo, so the class loses its first place.
    EXPECT_EQ((IDs{10003, 10002, 10004, 10001}), listedIDs(survey, true));

    std::vector<std::shared_ptr<TRUserTag>> tags = dao()->allTagsWithDetail(true);
    ASSERT_EQ(1u, tags.size());
    EXPECT_EQ(survey, tags[0]->tagID());
    EXPECT_EQ(4u, tags[0]->subItemCount());
    // Without detail the count is not worked out and stays 0.
    EXPECT_EQ(0u, dao()->allTagsWithDetail(false)[0]->subItemCount());
    // Tag id 0 answers no list at all, not an empty one.
    EXPECT_FALSE(dao()->itemsWithTagIDSortByTitle(0, false));
}

TEST_F(TagsTest, AMemberOfAGISLayerIsListedWithTheLayersShownFlag) {
    // The layer's flag replaces the member's own in both directions, and a layer whose flag is
    // NULL counts as hidden.
    struct Case {
        std::optional<int> layerShown;
        int memberShown;
        bool listedShown;
    } cases[] = {{1, 0, true}, {0, 1, false}, {std::nullopt, 1, false}};
    // Each round moves on by 10 and so gets a layer, a member and a tag of its own, 10010 with
    // 10011 and then 10020 with 10021, and finds exactly one item.
    uint64_t layerID = 10010;
    for (const Case& c : cases) {
        addRow(layerID, kTypeGISLayer, "layer", 1, 0, c.layerShown);
        addRow(layerID + 1, kTypePlacemark, "member", layerID, 0, c.memberShown);
        ASSERT_TRUE(tag(layerID + 1, KSFormat("t%lu", layerID)));
        std::optional<TRUserDataDAO::ItemList> items = dao()->itemsWithTagIDSortByTitle(
            dao()->tagIDOfTagNamed(KSFormat("t%lu", layerID)), false);
        ASSERT_TRUE(items && items->size() == 1u);
        // The list holds plain items, so the shown flag and the layer id are reached through the
        // interfaces the item also implements; a null cast means it lacks one.
        auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(items->front().get());
        auto* member = dynamic_cast<TRGISLayerSupportItem*>(items->front().get());
        ASSERT_TRUE(shown && member);
        EXPECT_EQ(c.listedShown, shown->isShowOnMap()) << layerID;
        EXPECT_EQ(layerID, member->GISLayerID());
        layerID += 10;
    }
    // Outside a layer an item keeps its own flag.
    addRow(10100, kTypePlacemark, "alone", 1, 0, 0);
    ASSERT_TRUE(tag(10100, "alone"));
    auto items =
        dao()->itemsWithTagIDSortByTitle(dao()->tagIDOfTagNamed(std::string("alone")), false);
    ASSERT_TRUE(items && items->size() == 1u);
    // An item outside a layer answers its own stored 0, and its layer id below is 0.
    EXPECT_FALSE(dynamic_cast<TRShowOnMapSupportItem&>(*items->front()).isShowOnMap());
    EXPECT_EQ(0u, dynamic_cast<TRGISLayerSupportItem&>(*items->front()).GISLayerID());
}

TEST_F(TagsTest, AMisplacedMemberOfAGISLayerIsSkippedAndTheListingGoesOn) {
    addRow(10010, kTypeGISLayer, "layer");
    addRow(10011, kTypePlacemark, "first", 10010);
    addRow(10012, kTypeCategory, "misplaced", 10010);
    addRow(10013, kTypePlacemark, "after", 10010);
    addRow(10014, kTypePlacemark, "outside");
    for (uint64_t itemID : {10011, 10012, 10013, 10014})
        ASSERT_TRUE(tag(itemID, "field"));
    uint64_t field = dao()->tagIDOfTagNamed(std::string("field"));
    // Confirms that all four links exist, so that 10012 can be missing below only because the
    // listing skips it and not because the tagging failed.
    ASSERT_EQ("[(10011,), (10012,), (10013,), (10014,)]\n",
              rowsOf("SELECT item_id FROM t_tag_lkp ORDER BY item_id"));
    // The items after the misplaced one must still appear, both inside the layer and outside it.
    EXPECT_EQ((IDs{10011, 10013, 10014}), listedIDs(field));

    // The same inside a tagged class's members.
    addRow(10020, kTypeFeatureClass, "class");
    addRow(10021, kTypePlacemark, "m1", 10010, 10020);
    addRow(10022, kTypeCategory, "misplaced member", 10010, 10020);
    addRow(10023, kTypePlacemark, "m2", 10010, 10020);
    ASSERT_TRUE(tag(10020, "class tag"));
    // Only the class is tagged here. Its members come in through the class, and the misplaced one
    // is passed over in the same way.
    EXPECT_EQ((IDs{10020, 10021, 10023}),
              listedIDs(dao()->tagIDOfTagNamed(std::string("class tag"))));
}

TEST_F(TagsTest, ReorderingMovesATagToTheTargetsPlace) {
    // Moving d onto b gives d the second place and pushes b and c down. Moving b onto d gives b
    // the last place and pulls c and d up. A tag moved onto itself changes nothing.
    struct Case {
        const char* from;
        const char* to;
        Names expected;
    } cases[] = {
        {"d", "b", {"a", "d", "b", "c"}},
        {"b", "d", {"a", "c", "d", "b"}},
        {"a", "a", {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        // Each round starts from an empty tag table, so the order left by the round before cannot
        // affect it.
        exec("DELETE FROM t_tag");
        for (const char* name : {"a", "b", "c", "d"})
            addTag(std::string(name));
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.changeTagsOrderFromIDToID(dao.tagIDOfTagNamed(std::string(c.from)),
                                                 dao.tagIDOfTagNamed(std::string(c.to)), error);
        });
        EXPECT_EQ(c.expected, dao()->allTagNamesMatchKeyword(std::nullopt)) << c.from << c.to;
    }
    // The last round left the list as it was, with order numbers running from 1 to 4 without gaps.
    EXPECT_EQ("[('a', 1), ('b', 2), ('c', 3), ('d', 4)]\n",
              rowsOf("SELECT tag, order_idx FROM t_tag ORDER BY order_idx"));
    KSError error;
    // No tag has the id 99999. An unknown target makes the move fail with an error.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& dao, KSError* e) {
        return dao.changeTagsOrderFromIDToID(dao.tagIDOfTagNamed(std::string("a")), 99999, e);
    }));
    EXPECT_TRUE(error);
}

TEST_F(TagsTest, DeletingATagLeavesItemUpdateDatesAlone) {
    addRow(10001, kTypePlacemark, "well");
    addRow(10002, kTypePlacemark, "pump");
    ASSERT_TRUE(tag(10001, "old"));
    ASSERT_TRUE(tag(10002, "old"));
    ASSERT_TRUE(tag(10002, "kept"));
    // Tagging has just stamped both items, so the dates are put to 5 to show whether the deletion
    // stamps them again.
    exec("UPDATE t_item SET update_date = 5 WHERE id IN (10001, 10002)");
    uint64_t old = dao()->tagIDOfTagNamed(std::string("old"));

    update([&](TRUserDataDAO& dao, KSError*) { return dao.removeTagOfID(old); });
    // The left join would show a link whose tag is gone as a row with None, so the single row
    // proves that the links were deleted along with the tag.
    EXPECT_EQ("[(10002, 'kept')]\n",
              rowsOf("SELECT k.item_id, t.tag FROM t_tag_lkp k LEFT JOIN t_tag t ON t.id = "
                     "k.tag_id ORDER BY k.item_id"));
    EXPECT_EQ("[('kept',)]\n", rowsOf("SELECT tag FROM t_tag"));
    EXPECT_EQ("[(5.0,), (5.0,)]\n",
              rowsOf("SELECT update_date FROM t_item WHERE id IN (10001, 10002) ORDER BY id"));
    // Id 0 stands for no tag; there is nothing to remove, and the call answers YES.
    EXPECT_TRUE(dao()->removeTagOfID(0));
}

TEST_F(TagsTest, AnItemHasATagOfItsOwnOrThroughItsClassButALayerOnlyOfItsOwn) {
    addRow(10001, kTypeFeatureClass, "class");
    addRow(10002, kTypePlacemark, "member", 1, 10001);
    addRow(10003, kTypePlacemark, "free");
    ASSERT_TRUE(tag(10001, "survey"));
    ASSERT_TRUE(tag(10003, "own"));
    uint64_t survey = dao()->tagIDOfTagNamed(std::string("survey"));
    uint64_t own = dao()->tagIDOfTagNamed(std::string("own"));

    // The layers are built in memory and never stored, so the DAO has just their item id and class
    // id to go by.
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setItemID(10004);
    layer->setAssociatedClassID(10001);
    auto ownLayer = std::make_shared<TRUserGISLayer>();
    // Uses the id of the stored item 10003, so the tag linked to that id counts as the layer's
    // own.
    ownLayer->setItemID(10003);
    auto unsaved = std::make_shared<TRUserGISLayer>();

    // Member 10002 and the layer bound to class 10001 differ only in kind here: the class's tag
    // counts for the member and not for the layer. A tag id of 0, an item without an id and a null
    // item all answer false.
    struct Case {
        const char* what;
        uint64_t tagID;
        std::shared_ptr<TRItem> item;
        bool expected;
    } cases[] = {
        {"member through its class", survey, stored(10002), true},
        {"the class itself", survey, stored(10001), true},
        {"item outside the class", survey, stored(10003), false},
        {"item's own tag", own, stored(10003), true},
        {"layer bound to the class", survey, layer, false},
        {"layer's own row", own, ownLayer, true},
        {"tag id 0", 0, stored(10002), false},
        {"unsaved item", survey, unsaved, false},
        {"no item", survey, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, dao()->hasTagOfIDForItem(c.tagID, c.item)) << c.what;
}

TEST_F(TagsTest, AFeatureClassReadsItsOwnTagsInOrder) {
    addRow(10001, kTypeFeatureClass, "class");
    addRow(10002, kTypePlacemark, "member", 1, 10001);
    // "z" comes before "a" so that an alphabetical order would be noticed.
    ASSERT_TRUE(tag(10001, "z"));
    ASSERT_TRUE(tag(10001, "a"));
    ASSERT_TRUE(tag(10002, "member only"));
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(stored(10001));
    ASSERT_TRUE(featureClass);
    // The class reads its own tags in the order they were attached, without the tag that only its
    // member has.
    EXPECT_EQ((Names{"z", "a"}), featureClass->tags());
    EXPECT_EQ((Names{"member only"}), dao()->allTagNamesOfItemID(10002))
        << "an item lists only its own tags";
}

} // namespace
} // namespace tervio::test
