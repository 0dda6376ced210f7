/*
 * Checks the items of the map's library: how they are compared, hashed, sorted and labelled, how
 * they keep properties, and where their icons come from. Equality rests on the item id once there
 * is one and on the object itself before that. Icons are looked up in a shared item store first
 * and then among the bundle images; the icon tests replace both with fakes and reset them after
 * each test. The remaining tests cover the cached bounding rect of overlays, the neighbours and
 * display bits of map items, and user images with their file types.
 */
#include "model/item/TRItem.h"

#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "ItemTestSupport.h"
#include "foundation/collections/KSArrayExtension.h"
#include "foundation/image/KSImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemLabelProvider.h"
#include "model/item/TRMapOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/store/TRItemStore.h"

namespace {

using item_test::localized;
using item_test::titled;

// An item that keeps property values, as placemarks do.
class PropertyHolder : public TRItem {
public:
    // Reads go through this accessor and writes through the mutable one, so both have to hand out
    // the same storage.
    const TRItemProperties* properties() const override { return &values_; }
    TRItemProperties* mutableProperties() override { return &values_; }

private:
    TRItemProperties values_;
};

TEST(Item, IdentityByItemID) {
    auto a = TRItem::itemWithIDTitleSubtitle(10001, "a", std::nullopt);
    // The template argument makes this a TRUserCategory, while a is a plain TRItem with the same
    // id.
    auto b = TRItem::itemWithIDTitleSubtitle<TRUserCategory>(10001, "b", std::nullopt);
    auto c = TRItem::itemWithIDTitleSubtitle(10002, "a", std::nullopt);
    // Same id, different classes: equal both ways, hashed alike.
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_TRUE(b->isEqual(*a));
    // Objects that are equal must have equal hashes, also across classes, or hashed sets would
    // miss them. The id itself serves as the hash.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(a->hash(), 10001u);
    EXPECT_FALSE(a->isEqual(*c));
    EXPECT_FALSE(a->isEqual(nullptr));

    // Unsaved items equal only themselves.
    auto u1 = titled("same");
    auto u2 = titled("same");
    EXPECT_TRUE(u1->isEqual(*u1));
    EXPECT_FALSE(u1->isEqual(*u2));
    // Both ids are 0 here, so the hash of an unsaved item has to come from something other than
    // its id.
    EXPECT_NE(u1->hash(), u2->hash());
    // A stored item is not equal to an unsaved one, nor the other way round.
    EXPECT_FALSE(a->isEqual(*u1));
    EXPECT_FALSE(u1->isEqual(*a));
    EXPECT_FALSE(u1->isInDB());
    EXPECT_TRUE(a->isInDB());

    // Hashed sets and the collections' replacement lookups follow suit.
    std::unordered_set<std::shared_ptr<TRItem>, TRItemPointerHash, TRItemPointerEqual> set{a, u1};
    EXPECT_EQ(set.count(b), 1u);
    EXPECT_EQ(set.count(u2), 0u);
    EXPECT_EQ(a->comparableReplacement().uint64Value(), 10001u);
    std::vector<std::shared_ptr<TRItem>> list{c, a};
    // The list holds a, not b, yet b's replacement value finds a at index 1, because both
    // replacements are 10001.
    EXPECT_EQ(KSArray::firstIndexOfComparableObjectReplacementEqualToObject(
                  list, b->comparableReplacement()),
              1u);
}

TEST(Item, SortsByTitleWithNumbersByValue) {
    std::vector<std::shared_ptr<TRItem>> items{titled("b"),           titled("A"),
                                               titled("a10"),         titled("a9"),
                                               titled(std::string()), titled(std::nullopt)};
    // The two untitled items compare equal, so their identity is what can tell whether the sort
    // kept their order. The pointers are therefore taken before sorting.
    auto untitledEmpty = items[4];
    auto untitledNone = items[5];
    TRItem::sortByTitleOfItems(items);
    std::vector<std::optional<std::string>> titles;
    for (const auto& item : items)
        titles.push_back(item->title());
    // Digits compare as numbers, so a9 comes before a10; character by character the 1 of 10 would
    // come first. Items with an empty title or none go to the end.
    EXPECT_EQ(titles,
              (std::vector<std::optional<std::string>>{"A", "a9", "a10", "b", "", std::nullopt}));
    // The two untitled ones compare equal and keep their order.
    EXPECT_EQ(items[4], untitledEmpty);
    EXPECT_EQ(items[5], untitledNone);
    EXPECT_EQ(TRItem::compareTitlesOfItems(untitledEmpty.get(), untitledNone.get()), 0);
    // A missing item sorts after an existing one.
    EXPECT_EQ(TRItem::compareTitlesOfItems(items[0].get(), nullptr), -1);
}

TEST(Item, PropertyValuesByID) {
    PropertyHolder item;
    EXPECT_EQ(item.propertyValueOfID(5), std::nullopt);
    DTValue number = DTValue::int32ValueOf(7);
    // The value is passed by pointer so that null can mean removal, which is used further down.
    item.setPropertyValueForID(&number, 5);
    EXPECT_EQ(item.propertyValueOfID(5), number);
    EXPECT_EQ(item.stringPropertyValueOfID(5), std::nullopt); // not a text

    item.setStringPropertyValueForID("note", 2);
    EXPECT_EQ(item.stringPropertyValueOfID(2), "note");
    // Nil skipped, then stored as the null value, then removed.
    item.setStringPropertyValueForIDSkipIfNil(std::nullopt, 2, true);
    EXPECT_EQ(item.stringPropertyValueOfID(2), "note");
    item.setStringPropertyValueForIDSkipIfNil(std::nullopt, 2, false);
    // The id is still present and holds a null value. That differs from a removed id, which
    // answers nullopt.
    ASSERT_TRUE(item.propertyValueOfID(2));
    EXPECT_TRUE(item.propertyValueOfID(2)->isNull());
    item.setPropertyValueForID(nullptr, 2);
    EXPECT_EQ(item.propertyValueOfID(2), std::nullopt);
    // The value under id 5 is left, as id 2 was removed and not just set to null.
    EXPECT_EQ(item.properties()->size(), 1u);

    // The base class keeps none and ignores writes.
    TRItem plain;
    // Writing to an item without property storage is allowed and has no effect, so callers need
    // not ask for the class first.
    plain.setPropertyValueForID(&number, 5);
    plain.setStringPropertyValueForID("x", 2);
    EXPECT_EQ(plain.propertyValueOfID(5), std::nullopt);
    EXPECT_EQ(plain.properties(), nullptr);
}

TEST(Item, ListTextsAndLabels) {
    EXPECT_EQ(titled("x")->titleForList(), "x");
    // An empty title and a missing one show the same placeholder text, while the stored title
    // stays as it is.
    EXPECT_EQ(titled(std::string())->titleForList(), localized("Detail_Title_Empty"));
    EXPECT_EQ(titled(std::nullopt)->titleForList(), localized("Detail_Title_Empty"));
    // Until the label expressions exist the label is the title.
    EXPECT_EQ(TRItemLabelProvider::sharedManager()->onMapLabelForItemUseCache(*titled("x"), true),
              "x");
}

// A store that answers one icon id and records how it was asked.
class FakeStore : public TRItemStore {
public:
    // Runs the block at once on the caller's thread with this store, so results can be checked as
    // soon as the call returns.
    void queryWithBlock(const std::function<void(TRItemStore&)>& block) override { block(*this); }
    uint64_t iconIDOfItemID(uint64_t itemID) override {
        askedItemID = itemID;
        // The lock state is noted during the query, because afterwards the lock is released again
        // and the test could not see it.
        lockedWhenAsked = depth > 0;
        return iconID;
    }
    // No item is found under whatever id is asked, which leads the icon lookup to its fallback.
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t, KSError*) override {
        return nullptr;
    }
    // A counter instead of a flag, so nested read locks balance and a missing unlock leaves it
    // above 0.
    void lockForRead() override { ++depth; }
    void unlockForRead() override { --depth; }

    uint64_t iconID = 0;
    uint64_t askedItemID = 0;
    bool lockedWhenAsked = false;
    int depth = 0;
};

// Runs the icon lookups with a bundle in which the image for a name is one distinct object. A
// pointer comparison then tells which name the code under test asked for.
class ItemIcons : public testing::Test {
protected:
    void SetUp() override {
        TRSetBundleImageLoader([this](std::string_view name) {
            // The first request for a name inserts an empty entry, which is filled through the
            // reference; later requests get the same image.
            auto& image = images_[std::string(name)];
            if (!image)
                image = std::make_shared<KSImage>(1, 1);
            return image;
        });
    }
    // Store and loader are shared by the whole process, and the loader captures this fixture. Both
    // have to go before the fixture is destroyed.
    void TearDown() override {
        TRItemStore::setSharedDAO(nullptr);
        TRSetBundleImageLoader(nullptr);
    }
    std::shared_ptr<KSImage> bundle(const std::string& name) { return TRBundleImageNamed(name); }

    std::map<std::string, std::shared_ptr<KSImage>> images_;
};

TEST_F(ItemIcons, StoredIconThenDefaultIcon) {
    auto category = TRUserCategory::categoryWithID(10005);
    // No store: the default icon, and nothing is asked.
    EXPECT_EQ(TRItemStore::sharedDAO(), nullptr);
    // 0 stands for no stored icon, whether the store is missing or the item has none.
    EXPECT_EQ(TRItemStore::sharedIconIDOfItemID(10005), 0u);
    EXPECT_EQ(category->iconImageForList(), bundle("folder_icon_custom"));

    auto store = std::make_shared<FakeStore>();
    TRItemStore::setSharedDAO(store);
    // The fake still answers icon id 0, so the store is asked this time but the default icon
    // remains.
    EXPECT_EQ(category->iconImageForList(), bundle("folder_icon_custom"));
    EXPECT_EQ(store->askedItemID, 10005u);
    EXPECT_TRUE(store->lockedWhenAsked);
    // The read lock taken for the query was released again.
    EXPECT_EQ(store->depth, 0);

    // An icon id: the user image, or the unknown icon when there is none
    // (this fake holds no image rows).
    store->iconID = 20001;
    EXPECT_EQ(category->iconImageForList(), bundle("list_icon_unknown"));

    // Items that are not database rows never ask the store.
    store->askedItemID = 0;
    // A nonzero id alone does not lead to a lookup: a plain TRItem goes straight to the unknown
    // icon.
    auto plain = titled("x", 10006);
    EXPECT_EQ(plain->iconImageForList(), bundle("list_icon_unknown"));
    EXPECT_EQ(store->askedItemID, 0u);
}

TEST_F(ItemIcons, FixedCategories) {
    // The expected look of one built-in category. A null subtitleKey means that the category shows
    // no subtitle.
    struct Row {
        uint64_t categoryID;
        const char* titleKey;
        const char* subtitleKey;
        const char* icon;
        bool inDB;
    };
    const Row rows[] = {
        {1, "Category_Root_TT", "Category_Root_MSG", "folder_icon_temp", true},
        {3, "Category_DropPin_TT", "Category_DropPin_MSG", "folder_icon_droppin", true},
        {4, "Category_SearchResult_TT", "Category_SearchResult_MSG", "folder_icon_search", true},
        {9, "BuildIn_Category_Name", nullptr, "folder_icon_temp", true},
        {10, "Category_Recents_TT", "Category_Recents_MSG", "folder_icon_recent", false},
        {11, "Category_Tags_TT", "Category_Tags_MSG", "folder_icon_tag", false},
        {12, "Category_Downloading_TT", "Category_Downloading_MSG", "folder_icon_temp", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.categoryID);
        auto category = TRUserCategory::categoryWithID(row.categoryID);
        // The setters are called with other texts to show that the fixed, localized ones win over
        // what is stored.
        category->setTitle("stored");
        category->setSubtitle("stored subtitle");
        EXPECT_EQ(category->title(), localized(row.titleKey));
        // Category 9 has no subtitle key, and the stored subtitle must not show through in its
        // place.
        EXPECT_EQ(category->subtitle(), row.subtitleKey
                                            ? std::optional<std::string>(localized(row.subtitleKey))
                                            : std::nullopt);
        // A nonzero id does not make a category a database row: 10 and 11 are not stored.
        EXPECT_EQ(category->isInDB(), row.inDB);
        EXPECT_FALSE(category->isEditable());
        EXPECT_FALSE(category->hasDetails());
        EXPECT_EQ(category->defaultIconImageForList(), bundle(row.icon));
        EXPECT_EQ(category->iconImageForGrid(), bundle(row.icon));
    }
    // The system root and other ids keep their stored texts.
    for (uint64_t id : {uint64_t(20), uint64_t(2), uint64_t(7), uint64_t(10001)}) {
        auto category = TRUserCategory::categoryWithID(id);
        category->setTitle("stored");
        EXPECT_EQ(category->title(), "stored");
        EXPECT_EQ(category->defaultIconImageForList(), bundle("folder_icon_custom"));
    }
    EXPECT_FALSE(TRUserCategory::systemRootCategory()->isInDB());
    // Id 0 marks a category that was not saved yet.
    EXPECT_FALSE(TRUserCategory::categoryWithID(0)->isInDB());
    EXPECT_FALSE(TRUserCategory::userRootCategory()->isEditable());
    EXPECT_TRUE(TRUserCategory::categoryWithID(10001)->isEditable());
    EXPECT_TRUE(TRUserCategory::categoryWithID(10001)->hasDetails());
    EXPECT_EQ(TRUserCategory::dropPinCategory()->iconColor(), KSColorNone);
}

TEST(Overlay, RecordedRegionAndItsCachedRect) {
    auto overlay = std::make_shared<TRMapOverlay>();
    // Nothing recorded: the null rect in every projection.
    for (TRMapProjectionID p : {TRMapProjectionIDWebMercator, TRMapProjectionIDWebMercatorChina,
                                TRMapProjectionIDEPSG4326})
        EXPECT_TRUE(TRMapRectIsNull(overlay->boundingMapRectForProjection(p)));
    EXPECT_EQ(overlay->recordBoundingRegionType(), TRCoordinateTypeInvalid);
    // A new overlay counts as changed, so a first look at the flag already calls for an update.
    EXPECT_TRUE(overlay->isBoundingRegionChanged());

    // The order is south, west, north, east, as the corner points used for the expected rect show.
    TRCoordinateRegion region = TRCoordinateRegionMake(10, 20, 11, 22);
    overlay->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    TRMapRect rect = overlay->boundingMapRectForProjection(TRMapProjectionIDWebMercator);
    EXPECT_EQ(rect, TRMapRectMakeWithSouthwestAndNortheast({10, 20}, {11, 22}));
    EXPECT_EQ(overlay->calloutCoordinate().type, TRCoordinateTypeReal);
    // Without a coordinate of its own the overlay puts the callout at the region's centre: (20 +
    // 22) / 2 = 21.
    EXPECT_NEAR(overlay->calloutCoordinate().latlng.longitude, 21, 1e-9);

    // The same region again changes nothing: the flag stays cleared.
    overlay->setIsBoundingRegionChanged(false);
    overlay->setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    EXPECT_FALSE(overlay->isBoundingRegionChanged());
    EXPECT_EQ(overlay->boundingMapRectForProjection(TRMapProjectionIDWebMercator), rect);

    // Only the type byte changes: the cache is dropped.
    overlay->setRecordBoundingRegionWithType(region, TRCoordinateTypeInvalid);
    // The numbers of the region are the same as before, so comparing these alone would keep the
    // old rect. With an invalid type the rect has to be null.
    EXPECT_TRUE(overlay->isBoundingRegionChanged());
    EXPECT_TRUE(
        TRMapRectIsNull(overlay->boundingMapRectForProjection(TRMapProjectionIDWebMercator)));
}

TEST(Overlay, CalloutFallsBackToTheRegionCentre) {
    // Pins the shared projection, so the result does not depend on what an earlier test left
    // behind.
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto overlay = std::make_shared<TRMapOverlay>();
    overlay->setCoordinate(TRLocationCoordinateInvalid);
    // With neither a valid coordinate nor a region, the answer is 0, 0 with the real type, and not
    // an invalid coordinate.
    EXPECT_EQ(overlay->calloutCoordinate(), (TRCoordinate2D{{0, 0}, TRCoordinateTypeReal}));
    overlay->setRecordBoundingRegionWithType(TRCoordinateRegionMake(40, 0, 42, 4),
                                             TRCoordinateTypeReal);
    // The point lies inside the region but off its centre of 41, 2, so the two sources of the
    // callout position cannot be mixed up.
    overlay->setCoordinate({41.5, 1.5});
    EXPECT_EQ(overlay->coordinate(), TRLocationCoordinateMake(41.5, 1.5));
    // Invalidating the coordinate brings the region's centre back: (40 + 42) / 2 = 41 and (0 + 4)
    // / 2 = 2.
    overlay->setCoordinate(TRLocationCoordinateInvalid);
    EXPECT_NEAR(overlay->calloutCoordinate().latlng.latitude, 41, 1e-9);
    EXPECT_NEAR(overlay->calloutCoordinate().latlng.longitude, 2, 1e-9);
}

TEST(MapItem, NeighboursAndDisplayBits) {
    // A parent whose subitems are fixed.
    struct Parent : TRMapItem {
        std::vector<std::shared_ptr<TRMapItem>> kids;
        std::vector<std::shared_ptr<TRMapItem>> subitems() const override { return kids; }
    };
    auto parent = std::make_shared<Parent>();
    auto a = std::make_shared<TRMapItem>(), b = std::make_shared<TRMapItem>();
    auto stray = std::make_shared<TRMapItem>();
    parent->kids = {a, b};
    // stray names the parent as its superitem too, but the parent does not list it.
    for (auto& item : {a, b, stray})
        item->setSuperitem(parent);
    // Neighbours come from the superitem's list of subitems, and the list does not wrap round: the
    // first item has no previous one and the last no next one.
    EXPECT_EQ(a->previousItem(), nullptr);
    EXPECT_EQ(a->nextItem(), b);
    EXPECT_EQ(b->previousItem(), a);
    EXPECT_EQ(b->nextItem(), nullptr);
    // An item that its superitem does not list has no position there and so no neighbours.
    EXPECT_EQ(stray->nextItem(), nullptr);
    EXPECT_EQ(std::make_shared<TRMapItem>()->previousItem(), nullptr);

    TRMapItem item;
    EXPECT_TRUE(item.isSelectable());
    // The bit is kept in the negative, so a display mode of 0 means selectable and clearing the
    // property sets a bit.
    item.setSelectable(false);
    EXPECT_EQ(item.displayMode(), TRMapItemDisplayModeNotSelectable);
    item.setNeatCallout(true);
    // One matching bit of the mask is enough: the neat callout bit is set and bit 1 is not, as the
    // next check shows.
    EXPECT_TRUE(item.isDisplayModeMaskEnable(TRMapItemDisplayModeNeatCallout | 1));
    EXPECT_FALSE(item.isDisplayModeMaskEnable(1));
    // The base item has no extent, so it does not meet even the rect of the whole world.
    EXPECT_FALSE(
        item.intersectsMapRectWithProjectionID(TRMapRectWorld, TRMapProjectionIDWebMercator));
    EXPECT_EQ(item.subtitleForViewItemCallout(), std::nullopt);
    item.setSubtitle("s");
    EXPECT_EQ(item.subtitleForViewItemCallout(), "s");
    // The union starts from the null rect, so an empty list is allowed and gives that.
    EXPECT_TRUE(TRMapRectIsNull(
        TRMapItem::unionAllBoundingRectOfItems(std::vector<std::shared_ptr<TRMapItem>>{})));
}

TEST(UserImage, RecordIdentityAndFileTypes) {
    TRUserImage plain;
    EXPECT_EQ(plain.originalFileType(), "jpg");
    EXPECT_EQ(TRUserImage(TRUserImageTypeItemIcon).originalFileType(), "png");
    EXPECT_EQ(TRUserImage(TRUserImageTypeMediaThumbnailIcon).originalFileType(), "png");
    TRUserImage photo(TRUserImageTypePhoto);
    // The original and the presented file can differ in type: a photo with markup is presented as
    // jpg although its original is a png.
    photo.setOriginalFileType("png");
    photo.setMarkuped(true);
    EXPECT_EQ(photo.presentFileType(), "jpg");

    photo.setImageID(20002);
    photo.setReferenceImageID(20001);
    photo.setHref("http://example.com/i.png");
    std::shared_ptr<TRUserImage> copy = photo.clone();
    // Equality and hash follow the image id, as they follow the item id for items.
    EXPECT_TRUE(copy->isEqual(photo));
    EXPECT_EQ(copy->hash(), 20002u);
    EXPECT_EQ(copy->referenceImageID(), 0u); // not copied
    EXPECT_EQ(copy->href(), photo.href());
    EXPECT_TRUE(copy->isMarkuped());
    TRUserImage other;
    // Neither image has an id yet, so they differ although their fields agree.
    EXPECT_FALSE(other.isEqual(plain));
    EXPECT_TRUE(other.isEqual(other));

    // Id 0 means no image and is answered with null.
    EXPECT_EQ(TRUserImage::imageWithIDForUsageUseCache(0, TRUserImageUsageList, true), nullptr);
    // No open item store: no stored image either.
    EXPECT_EQ(TRUserImage::imageWithIDForUsageUseCache(20001, TRUserImageUsageList, true), nullptr);
    EXPECT_EQ(TRUserImage::defaultUserIcon()->imageType(), TRUserImageTypeMemoryIcon);
    EXPECT_EQ(TRUserImage::defaultGISIcon()->originalFileType(), "png");
}

} // namespace
