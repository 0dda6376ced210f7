/*
 * Runs selection queries and bulk writes of TRUserDataDAO against a real store and compares
 * counts, visit orders and ID sets with expected ones. A selection is a list of root items, each
 * given by ID and type; the calls walk down from them, and much of the checking is about which
 * containers a walk enters, above all whether it goes into layers. Fixtures run the base SetUp
 * first and then insert rows, so tests can add to or change the seeded tree with SQL before
 * asking. Written rows are read back with separate queries rather than through the call under
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/bulkops/BulkOpsTestSupport.h"
#include "store/media/TRStaticMediaInfo.h"
#include "store/undo/TRStaticFileInfo.h"

namespace tervio::test {
namespace {

using TypeSet = TRUserDataDAO::TypeSet;

// The expectations rest on this tree: under category 10001 lie places 10002 and 10003, category
// 10004 with place 10005, layer 10006 with places 10007 and 10008, and shortcut 10009. Place 10010
// lies outside that category. Changing the scene shifts the counts, orders and ID lists in these
// tests.
class SelectionWalksTest : public BulkOpsTest {
protected:
    void SetUp() override {
        BulkOpsTest::SetUp();
        addSelectionScene();
    }
};

// ---- Counting and the root walk

TEST_F(SelectionWalksTest, CountsFollowTheTypeSetAndTheContainerRule) {
    // With no types named, the 7 are 10002, 10003, 10005, 10007, 10008, 10009 and 10010. Asking
    // for containers adds 10001, 10004 and 10006, which gives 10.
    struct Case {
        TypeSet types;
        bool includeContainer;
        uint64_t count;
    };
    // An empty type set means no filter. Naming the layer type opens the layer: 4 places become 6
    // through 10007 and 10008. With containers the layer itself makes 7, while the categories stay
    // out because their type is not in the set.
    const Case cases[] = {
        // Everything but containers, layer members included.
        {{}, false, 7},
        {{}, true, 10},
        // Places only (the selected one among them): layers are not entered.
        {{kTypePlacemark}, false, 4},
        {{kTypePlacemark, kTypeGISLayer}, false, 6},
        {{kTypePlacemark, kTypeGISLayer}, true, 7},
        {{kTypeShortcut}, false, 1},
    };
    // The two roots do not overlap, so a plain sum is right: 6 items below 10001 plus 10010
    // itself.
    auto roots = TRUserDataDAO::ItemList{root(10001, kTypeCategory), root(10010, kTypePlacemark)};
    for (const Case& c : cases)
        EXPECT_EQ(dao()->itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(
                      roots, c.types, c.includeContainer, nullptr),
                  c.count)
            << c.types.size() << " types, containers " << c.includeContainer;
    // Cross-check the first case with python3: every row below 10001 that is
    // no container, plus the selected place.
    EXPECT_EQ(rows("WITH RECURSIVE t(id, type) AS (SELECT id, type FROM t_item WHERE id = 10001 "
                   "UNION ALL SELECT i.id, i.type FROM t_item i JOIN t ON i.parent_id = t.id) "
                   "SELECT count(*) + 1 FROM t WHERE type NOT IN (1, 42, 70)"),
              "7\n");
}

// Both blocks append to one list, so the order shows the nesting: the end block of a container
// comes after those of its children, as in +10004 +10005 -10005 -10004.
TEST_F(SelectionWalksTest, TheRootWalkVisitsKeptTypesAndCategoriesDepthFirst) {
    std::vector<std::string> calls;
    dao()->traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
        {root(10001, kTypeCategory), root(10010, kTypePlacemark)}, {kTypePlacemark},
        [&](uint64_t itemID, uint32_t, bool*) { calls.push_back(KSFormat("+%lu", itemID)); },
        [&](uint64_t itemID, uint32_t, bool*) { calls.push_back(KSFormat("-%lu", itemID)); },
        nullptr);
    // Inside the category only places and categories are asked for: the
    // layer is not entered.
    EXPECT_EQ(calls, (std::vector<std::string>{"+10001", "+10002", "-10002", "+10003", "-10003",
                                               "+10004", "+10005", "-10005", "-10004", "-10001",
                                               "+10010", "-10010"}));

    calls.clear();
    // Without a type filter the walk does enter the layer. Setting stop at 10007 ends the whole
    // walk, not just that layer, so neither 10008 nor 10009 is reported. The end block and the
    // quit flag may both be null.
    dao()->traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
        {root(10001, kTypeCategory)}, {},
        [&](uint64_t itemID, uint32_t itemType, bool* stop) {
            calls.push_back(KSFormat("%lu:%u", itemID, itemType));
            *stop = itemID == 10007;
        },
        nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"10001:1", "10002:2", "10003:2", "10004:1",
                                               "10005:2", "10006:70", "10007:2"}));
}

// The shortcut 10009 is passed as a root and also lies in the category, yet it appears in neither
// role. Only the IDs of the loaded items are compared, in the order returned.
TEST_F(SelectionWalksTest, MapItemsAreTheQualifyingRootsThenEachContainersChildren) {
    auto ids = [&](const TypeSet& filter) {
        std::vector<uint64_t> result;
        for (const auto& item : dao()->mapItemsFromRootItemsFilterTypes({root(10010, kTypePlacemark),
                                                                        root(10001, kTypeCategory),
                                                                        root(10009, kTypeShortcut)},
                                                                       filter))
            result.push_back(item->itemID());
        return result;
    };
    // Root 10010 comes first, then the children of 10001, then 10005 from category 10004, then
    // 10007 and 10008 from the layer. The containers themselves are not in the result.
    EXPECT_EQ(ids({}), (std::vector<uint64_t>{10010, 10002, 10003, 10005, 10007, 10008}));
    // The filter applies to roots and children alike: the scene's places are all dropped when only
    // polylines are wanted.
    EXPECT_EQ(ids({kTypePolyline}), std::vector<uint64_t>{});
}

// ---- Search results

TEST_F(SelectionWalksTest, ClearingPlaceResultsKeepsRoutesAndTheReverse) {
    // Parent 4 holds the search results here. The last number is the show-on-map flag, so of each
    // type one row is shown and one is hidden, which tells the deleted set apart from the shown
    // set.
    add({10030, kTypePlacemark, 4, 1});
    add({10031, kTypeRoute, 4, 1});
    add({10032, kTypePlacemark, 4, 0});
    add({10033, kTypeRoute, 4, 0});
    platform::IndexSet deleted, shown;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao.clearSearchPlaceResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
            &deleted, &shown, e);
    }));
    EXPECT_EQ(deleted, (platform::IndexSet{10030, 10032}));
    EXPECT_EQ(shown, platform::IndexSet{10030});
    EXPECT_EQ(rows("SELECT id FROM t_item WHERE parent_id = 4 ORDER BY id"), "10031 10033\n");

    // The call adds to the set it is given, so the place IDs from the first call must be cleared
    // or they would turn up in the second comparison.
    deleted.clear();
    // The set for shown items is optional: null is passed here and the deleted IDs are still
    // collected.
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao.clearSearchDirectionResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
            &deleted, nullptr, e);
    }));
    EXPECT_EQ(deleted, (platform::IndexSet{10031, 10033}));
    EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE parent_id = 4"), "0\n");
}

// ---- Questions about a selection

TEST_F(SelectionWalksTest, ExistenceQuestionsLookInsideLayersOnlyWhenAsked) {
    add({10040, kTypeCategory, 1});
    add({10041, kTypeGISLayer, 10040});
    add({10042, kTypePlacemark, 10041});
    auto roots = TRUserDataDAO::ItemList{root(10040, kTypeCategory)};
    // The last argument keeps the search to categories. With true, place 10042 stays unseen
    // because its parent is a layer; with false it is found. The layer itself is a child of the
    // category and is found even with true.
    EXPECT_FALSE(
        dao()->hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory({kTypePlacemark}, roots, true));
    EXPECT_TRUE(dao()->hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory({kTypePlacemark}, roots,
                                                                            false));
    EXPECT_TRUE(
        dao()->hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory({kTypeGISLayer}, roots, true));

    // A track with time stamps, once at the top and once inside a category.
    add({10043, kTypeTrack, 10040});
    // The shape row has to exist before the later UPDATE, which would otherwise change nothing.
    // The answer then depends on coord_dimension alone: 3 gives no, 7 gives yes.
    exec("INSERT INTO t_shape (item_id, coord_dimension) VALUES (10043, 3)");
    EXPECT_FALSE(dao()->hasTrackPathWithTimeFromRootItems(roots));
    exec("UPDATE t_shape SET coord_dimension = 7 WHERE item_id = 10043");
    EXPECT_TRUE(dao()->hasTrackPathWithTimeFromRootItems(roots));
    EXPECT_TRUE(dao()->hasTrackPathWithTimeFromRootItems({root(10043, kTypeTrack)}));

    // A logical link ending at a child.
    EXPECT_FALSE(dao()->hasLinkOfTypeFromRootItems(4, roots));
    // The link starts at 10002, which is outside the roots, so its target end 10043 is what makes
    // the answer yes. Asking for type 3 still gives no, so the link type has to match too.
    exec("INSERT INTO t_link (type, from_item_id, to_item_id) VALUES (4, 10002, 10043)");
    EXPECT_TRUE(dao()->hasLinkOfTypeFromRootItems(4, roots));
    EXPECT_FALSE(dao()->hasLinkOfTypeFromRootItems(3, roots));
}

TEST_F(SelectionWalksTest, TypesOfACategoryLeaveItsOwnTypeOutUnlessNested) {
    add({10040, kTypeCategory, 1});
    add({10041, kTypeGISLayer, 10040});
    add({10042, kTypeTrack, 10041});
    add({10043, kTypePlacemark, 10040});
    // The track 10042 is missing because it sits inside the layer, which is listed but not
    // entered.
    EXPECT_EQ(dao()->typesOfItemsInCategory(root(10040, kTypeCategory)),
              (TypeSet{kTypePlacemark, kTypeGISLayer}));
    // Here the category type does appear, owing to the nested category 10004 and not to 10001
    // itself.
    EXPECT_EQ(dao()->typesOfItemsInCategory(root(10001, kTypeCategory)),
              (TypeSet{kTypeCategory, kTypePlacemark, kTypeGISLayer, kTypeShortcut}));
    // From root items the layer's members count too.
    EXPECT_EQ(dao()->typesOfItemsFromRootItems({root(10040, kTypeCategory)}),
              (TypeSet{kTypeCategory, kTypePlacemark, kTypeGISLayer, kTypeTrack}));

    // A stored class ID of 0 is returned as a member of the set, not dropped, so callers have to
    // expect it. The layer's own class counts as well.
    exec("UPDATE t_item SET feature_class_id = 0 WHERE id = 10043");
    exec("UPDATE t_item SET feature_class_id = 10050 WHERE id = 10041");
    EXPECT_EQ(dao()->featureClassIDsOfItemsInCategoryOfID(10040), (platform::IndexSet{0, 10050}));
}

TEST_F(SelectionWalksTest, ClassesAndPropertiesComeFromRootsThenCategoriesThenPublicValues) {
    // Two classes with one field each: one on a selected place, one on a
    // place inside the category; a public value under the category; a layer
    // member's class is not looked at.
    auto makeClass = [&](uint64_t classID, const std::string& field) {
        // The field's property takes the ID after the class, for example 30002 for class 30001.
        // Class IDs therefore need gaps between them, and the test spaces them ten apart.
        addItem(classID, kTypeFeatureClass);
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setItemID(classID);
        featureClass->customPropertyRelations().push_back(std::make_shared<TRPropertyRelationItem>(
            propertyItem(classID + 1, TRPropertyValueTypeText, field), DTValue()));
        return featureClass;
    };
    // The manager is shared by the whole process, so these classes would leak into later tests if
    // the list were not emptied again below.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses(
        {makeClass(30001, "Inside"), makeClass(30011, "Selected"), makeClass(30021, "Member")});
    exec("UPDATE t_item SET feature_class_id = 30001 WHERE id = 10005");
    exec("UPDATE t_item SET feature_class_id = 30011 WHERE id = 10010");
    exec("UPDATE t_item SET feature_class_id = 30021 WHERE id = 10007");
    setValue(10002, addProperty("Public", TRPropertyValueTypeText), DTValue::stringValueOf("x"));

    auto roots = TRUserDataDAO::ItemList{root(10001, kTypeCategory), root(10010, kTypePlacemark)};
    std::vector<std::string> names;
    for (const auto& property : dao()->relatedCustomPropertiesFromRootItems(roots))
        names.push_back(property->name());
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
    // Selected comes first although its root 10010 is second in the list, because classes of the
    // roots go before classes found inside categories. Inside belongs to 10005, one category
    // deeper, and Public comes last from the value on 10002.
    EXPECT_EQ(names, (std::vector<std::string>{"Selected", "Inside", "Public"}));

    // The manager is already empty at this point, so these answers do not need the class objects
    // to be registered.
    EXPECT_TRUE(dao()->hasItemAssociatedFeatureClassFromRootItems(roots));
    EXPECT_TRUE(dao()->hasItemAssociatedFeatureClassFromRootItems({root(10001, kTypeCategory)}));
    // Class 0 counts as unclassified here. Place 10007 in the layer still has class 30021, yet
    // that does not change the answer.
    exec("UPDATE t_item SET feature_class_id = 0 WHERE id = 10005");
    // Only the layer's member is classified now: the walk stays in categories.
    EXPECT_FALSE(dao()->hasItemAssociatedFeatureClassFromRootItems({root(10001, kTypeCategory)}));
}

// ---- Media and file statistics

class SelectionStatisticsTest : public BulkOpsTest {
protected:
    // A category with a photo and a video attached to two places, and a
    // place with a photo property value; one place at the top with a file
    // value.
    void SetUp() override {
        BulkOpsTest::SetUp();
        add({10001, kTypeCategory});
        add({10002, kTypePlacemark, 10001});
        add({10003, kTypePlacemark, 10001});
        add({10004, kTypePlacemark, 10001});
        add({10005, kTypePlacemark});
        addImage(30, TRUserImageTypePhoto);
        addImage(31, TRUserImageTypePhoto);
        addImage(32, TRUserImageTypeMediaProperty);
        exec("UPDATE t_image SET file_type = 'jpg' WHERE id IN (30, 32)");
        // Image 31 has the same image type as 30; the mp4 file type is what makes it count as a
        // video.
        exec("UPDATE t_image SET file_type = 'mp4' WHERE id = 31");
        exec("UPDATE t_item SET image_id = 30 WHERE id = 10002");
        exec("UPDATE t_item SET image_id = 31 WHERE id = 10003");
        uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
        setValue(10004, photo, TRPropertyRelationItem::valueOfImageID(32));
        uint64_t file = addProperty("Plan", TRPropertyValueTypeFile);
        addFile(40, "pdf");
        setValue(10005, file, TRPropertyRelationItem::valueOfFileID(40));
        // The place without a picture comes first, so the search for the first medium has to pass
        // over it and go on into the category.
        roots_ = {root(10005, kTypePlacemark), root(10001, kTypeCategory)};
    }
    TRUserDataDAO::ItemList roots_;
};

TEST_F(SelectionStatisticsTest, MediaCountsAndTheFirstMediumUnlessOnlyCounting) {
    auto counted = dao()->staticMediaAttachmentFromRootItemsOnlyCountQuit(roots_, true, nullptr);
    ASSERT_TRUE(counted);
    // The two images are 30, attached to 10002, and 32, the photo value of 10004. Only 30 is an
    // attachment, and 31 goes to the video count alone.
    EXPECT_EQ(counted->imageCount, 2u);
    EXPECT_EQ(counted->attachmentImageCount, 1u);
    EXPECT_EQ(counted->videoCount, 1u);
    // When only counting, the details of the first medium keep their empty state, so callers must
    // not read them as a result.
    EXPECT_EQ(counted->firstMediaID, 0u);
    EXPECT_FALSE(counted->firstMediaFileType);
    EXPECT_FALSE(counted->firstMediaFilePath);
    EXPECT_FALSE(counted->firstImage);

    auto full = dao()->staticMediaAttachmentFromRootItemsOnlyCountQuit(roots_, false, nullptr);
    EXPECT_EQ(full->imageCount, 2u);
    EXPECT_EQ(full->firstMediaID, 30u);
    EXPECT_EQ(full->firstMediaFileType, "jpg");
    EXPECT_EQ(full->firstMediaFilePath, folder().imageFilePathOfID(30));

    // The flag is raised before the call, so the walk stops before counting anything. The result
    // is still an object with zero counts, not null.
    KSQuitFlag quit{true};
    auto quitted = dao()->staticMediaAttachmentFromRootItemsOnlyCountQuit(roots_, false, &quit);
    EXPECT_EQ(quitted->imageCount + quitted->videoCount, 0u);

    EXPECT_TRUE(
        dao()->hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(roots_, false));
    // Place 10004 has no attached image, only a photo value, so the last argument alone decides
    // between no and yes.
    auto onlyPhotoValue = TRUserDataDAO::ItemList{root(10004, kTypePlacemark)};
    EXPECT_FALSE(dao()->hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(
        onlyPhotoValue, false));
    EXPECT_TRUE(
        dao()->hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(onlyPhotoValue, true));
}

TEST_F(SelectionStatisticsTest, FileCountsAndTheFirstFileUnlessOnlyCounting) {
    EXPECT_TRUE(dao()->hasFileAttachmentFromRootItems(roots_));
    // The category has photos and a video but no file value, and media do not count as files.
    EXPECT_FALSE(dao()->hasFileAttachmentFromRootItems({root(10001, kTypeCategory)}));
    auto counted = dao()->staticFileAttachmentFromRootItemsOnlyCountQuit(roots_, true, nullptr);
    EXPECT_EQ(counted->fileCount(), 1u);
    EXPECT_EQ(counted->firstFileID(), 0u);
    EXPECT_FALSE(counted->firstFileName());
    auto full = dao()->staticFileAttachmentFromRootItemsOnlyCountQuit(roots_, false, nullptr);
    EXPECT_EQ(full->firstFileID(), 40u);
    EXPECT_EQ(full->firstFileName(), "f40.pdf");
}

// ---- A named property's value

TEST_F(SelectionStatisticsTest, TheBulkValueSkipsRowlessItemsAndItemsThatShowTheTextAlready) {
    uint64_t depth = addProperty("Depth", TRPropertyValueTypeText);
    setValue(10002, depth, DTValue::stringValueOf("3"));
    setValue(10003, depth, DTValue::stringValueOf("5"));
    // The odd start value shows that the call overwrites the count instead of adding to it: 99 has
    // to become 1.
    uint64_t count = 99;
    platform::IndexSet changed;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao.bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
            std::string("5"), "Depth", {10002, 10003, 10004}, &count, &changed, e);
    }));
    EXPECT_EQ(count, 1u);
    // 10003 already shows 5 and 10004 has no row for the property, so only 10002 goes from 3 to 5.
    EXPECT_EQ(changed, platform::IndexSet{10002});
    // python3 reads the value rows: 10004 still has none.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print([(i, bytes(v).decode()) for i, v in c.execute("
                              "'SELECT item_id, value FROM t_property_lkp WHERE property_id = ? "
                              "ORDER BY item_id', (" +
                              std::to_string(depth) + ",))])"),
              "[(10002, '5'), (10003, '5')]\n");

    // A nil text removes nothing but empties the values that have one.
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        // Again only 10002 is counted, because 10004 still has no row to empty. The set of changed
        // items is optional and left out here.
        return dao.bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
            std::nullopt, "Depth", {10002, 10004}, &count, nullptr, e);
    }));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(rows("SELECT count(*) FROM t_property_lkp WHERE item_id = 10004 AND property_id = " +
                   std::to_string(depth)),
              "0\n");
}

// Text overlays that show a set item's values are reported with it, so they
// are redrawn; an overlay of an item that took nothing is not.
TEST_F(SelectionStatisticsTest, TheBulkValueReportsTheTextOverlaysOfTheItemsItSet) {
    uint64_t depth = addProperty("Depth", TRPropertyValueTypeText);
    setValue(10002, depth, DTValue::stringValueOf("3"));
    add({10006, uint32_t(TRItemTypeTextOverlay)});
    add({10007, uint32_t(TRItemTypeTextOverlay)});
    // Each link runs from the overlay to the item whose values it shows: 10006 to 10002 and 10007
    // to 10004. Since 10004 has no Depth row, it takes no value and 10007 must stay out of the
    // report.
    exec("INSERT INTO t_link (type, from_item_id, to_item_id) VALUES (2, 10006, 10002), "
         "(2, 10007, 10004)");
    uint64_t count = 0;
    platform::IndexSet changed;
    ASSERT_TRUE(run([&](TRUserDataDAO& dao, KSError* e) {
        return dao.bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
            std::string("4"), "Depth", {10002, 10004}, &count, &changed, e);
    }));
    EXPECT_EQ(count, 1u);
    // The count stays at 1 while the set holds two IDs: overlays are reported as changed but not
    // counted as items that were set.
    EXPECT_EQ(changed, (platform::IndexSet{10002, 10006}));
}

} // namespace
} // namespace tervio::test
