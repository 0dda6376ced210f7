/*
 * Builds user categories, shortcuts, screenshots, tags, data items and a text overlay and checks
 * what they answer about titles, icons, identity and storage. Shortcuts are driven through a
 * category set as their origin, and the registry test goes from type number to class object to a
 * made instance. Two things outlive a test body: the global bundle image loader, which the tag
 * test sets and must take out again, and a table file under the test home, which the last test
 * writes through one item and reads back through a second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "ItemTestSupport.h"
#include "foundation/image/KSImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTag.h"
#include "model/item/TRUserTextOverlay.h"
#include "support/TestHome.h"

using item_test::localized;

TEST(TRUserCategoryFixed, OnlyStoredUserCategoriesAreEditable) {
    auto root = TRUserCategory::userRootCategory();
    EXPECT_FALSE(root->isEditable());
    EXPECT_FALSE(root->hasDetails());
    EXPECT_TRUE(root->isInDB());
    auto user = TRUserCategory::categoryWithID(10001);
    EXPECT_TRUE(user->isEditable());
    EXPECT_TRUE(user->hasDetails());
    // The boundary lies between 10000 and 10001, so a comparison that is off by one fails here.
    EXPECT_FALSE(TRUserCategory::categoryWithID(10000)->isEditable());
}

TEST(TRUserCategoryFixed, RecentsTagsAndSystemRootLiveOnlyInMemory) {
    auto recents = TRUserCategory::categoryWithID(TRUserCategoryIDRecents);
    EXPECT_FALSE(recents->isInDB());
    EXPECT_EQ(recents->title(), localized("Category_Recents_TT"));
    EXPECT_EQ(recents->subtitle(), localized("Category_Recents_MSG"));
    // The ids kept in memory form no single range: 11 is one of them, while 9 and 12 around it are
    // stored.
    for (uint64_t id : {0ull, 11ull, 20ull})
        EXPECT_FALSE(TRUserCategory::categoryWithID(id)->isInDB()) << id;
    for (uint64_t id : {1ull, 3ull, 4ull, 9ull, 12ull, 10001ull})
        EXPECT_TRUE(TRUserCategory::categoryWithID(id)->isInDB()) << id;
}

TEST(TRUserCategoryFixed, TextsOfFixedIdsComeFromTheTableOthersAreStored) {
    auto builtIn = TRUserCategory::buildInDataCategory();
    // Set to show that the stored text is passed over: for this fixed id the subtitle comes out as
    // nullopt, not as "stored".
    builtIn->setSubtitle(std::string("stored"));
    EXPECT_EQ(builtIn->title(), localized("BuildIn_Category_Name"));
    EXPECT_EQ(builtIn->subtitle(), std::nullopt);
    auto systemRoot = TRUserCategory::systemRootCategory();
    // The system root takes the other path and gives back the title it was handed.
    systemRoot->setTitle(std::string("All"));
    EXPECT_EQ(systemRoot->title(), std::optional<std::string>("All"));
    // The names are C strings, so EXPECT_STREQ compares their characters, where EXPECT_EQ would
    // compare addresses.
    EXPECT_STREQ(TRUserCategory::listIconNameOfCategoryID(20), "folder_icon_custom");
    EXPECT_STREQ(TRUserCategory::listIconNameOfCategoryID(3), "folder_icon_droppin");
    EXPECT_STREQ(TRUserCategory::listIconNameOfCategoryID(7), "folder_icon_custom");
    EXPECT_EQ(TRUserCategory().iconColor(), KSColorNone);
}

TEST(TRUserShortcut, WithoutOriginItHasNoTitleAndIsNotEditable) {
    TRUserShortcut shortcut;
    // An id of its own gives a shortcut nothing to show; texts and icon stay empty until an origin
    // is set.
    shortcut.setItemID(10005);
    EXPECT_EQ(shortcut.title(), std::nullopt);
    EXPECT_EQ(shortcut.subtitle(), std::nullopt);
    EXPECT_EQ(shortcut.subtitleForList(), std::nullopt);
    EXPECT_EQ(shortcut.iconImageForList(), nullptr);
    EXPECT_FALSE(shortcut.isEditable());
}

TEST(TRUserShortcut, AnswersWhatItsOriginAnswers) {
    TRUserShortcut shortcut;
    auto origin = TRUserCategory::categoryWithID(10002);
    origin->setTitle(std::string("Trails"));
    origin->setSubtitle(std::string("2026"));
    // The texts were set on the category and not on the shortcut, so the answers below can come
    // from nowhere but the origin.
    shortcut.setOriginItem(origin);
    EXPECT_EQ(shortcut.title(), std::optional<std::string>("Trails"));
    EXPECT_EQ(shortcut.subtitle(), std::optional<std::string>("2026"));
    EXPECT_TRUE(shortcut.isEditable());
    // A fixed category stays uneditable behind a shortcut.
    shortcut.setOriginItem(TRUserCategory::dropPinCategory());
    EXPECT_FALSE(shortcut.isEditable());
    EXPECT_EQ(shortcut.title(), localized("Category_DropPin_TT"));
}

TEST(TRUserScreenshot, KeepsItsRegionAsGiven) {
    TRUserScreenshot shot;
    // An infinite corner and the invalid type mark a region not yet given, which keeps it apart
    // from a real region at 0, 0.
    EXPECT_TRUE(std::isinf(shot.recordBoundingRegion().southwest.latitude));
    EXPECT_EQ(shot.recordBoundingRegionType(), TRCoordinateTypeInvalid);
    TRCoordinateRegion region = TRCoordinateRegionMake(1, 2, 3, 4);
    shot.setRecordBoundingRegionWithType(region, TRCoordinateTypeReal);
    EXPECT_EQ(shot.recordBoundingRegionWithType(),
              (TRCoordinateRegionWithType{region, TRCoordinateTypeReal}));
    auto image = std::make_shared<KSImage>(1, 1);
    // Shared pointers compare by address: the 1 by 1 image asked for at 30 by 30 is handed back
    // itself, neither scaled nor copied.
    EXPECT_EQ(TRUserScreenshot::preparedMediaThumbnailForSize(image, 30, 30), image);
}

TEST(TRUserDataItem, BelongsOnlyToDataRecordClasses) {
    TRUserDataItem item;
    EXPECT_EQ(item.GISLayerID(), 0u);
    EXPECT_EQ(item.associatedClassID(), 0u);
    EXPECT_TRUE(item.canBeAssociatedWithClassType(100));
    // 99 and 101 pin the match to exactly 100. The kind is cast for the message because a uint8_t
    // would be printed as a character.
    for (uint8_t kind : {0, 1, 2, 3, 4, 99, 101})
        EXPECT_FALSE(item.canBeAssociatedWithClassType(kind)) << int(kind);
}

namespace {

// Adds nothing but a second dynamic type, which is what the class check in isEqual is tried with.
class SpecialTag : public TRUserTag {};

} // namespace

TEST(TRUserTag, StoredTagsAreEqualOnlyWithinExactlyOneClass) {
    TRUserTag a, b;
    SpecialTag special;
    a.setTagID(5);
    b.setTagID(5);
    special.setTagID(5);
    EXPECT_TRUE(a.isEqual(b));
    // Both directions are asked because equality must be symmetric; a test for "is some TRUserTag"
    // would accept the subclass from one side and refuse it from the other.
    EXPECT_FALSE(a.isEqual(special));
    EXPECT_FALSE(special.isEqual(a));
    // Equal stored tags share an id and so a hash, as hashed containers need.
    EXPECT_EQ(a.hash(), 5u);
    b.setTagID(6);
    EXPECT_FALSE(a.isEqual(b));
}

TEST(TRUserTag, UnsavedTagsAreEqualOnlyToThemselves) {
    TRUserTag a, b;
    EXPECT_TRUE(a.isEqual(a));
    EXPECT_FALSE(a.isEqual(b));
    // Without an id the hash is the object's address, in step with equality. It changes once an id
    // is given, so a tag must not get its id while it sits in a hashed container.
    EXPECT_EQ(a.hash(), uint64_t(reinterpret_cast<uintptr_t>(&a)));
    EXPECT_NE(a.hash(), b.hash());
}

TEST(TRUserTag, ListTextsAndIcon) {
    std::vector<std::string> asked;
    // The loader is global and holds a reference to the local vector, so it has to be removed
    // before the test returns.
    TRSetBundleImageLoader([&](std::string_view name) {
        asked.emplace_back(name);
        return std::make_shared<KSImage>(1, 1);
    });
    TRUserTag tag;
    EXPECT_EQ(tag.subtitleForList(), std::nullopt);
    // A fresh tag has no subtitle, a count of 1 uses a text of its own, and 12 gives "12 items".
    tag.setSubItemCount(1);
    EXPECT_EQ(tag.subtitleForList(), localized("Count_Of_1item"));
    tag.setSubItemCount(12);
    EXPECT_EQ(tag.subtitleForList(), std::optional<std::string>("12 items"));
    EXPECT_TRUE(tag.iconImageForGrid());
    TRSetBundleImageLoader(nullptr);
    // One entry proves that the grid icon was loaded once and that reading the subtitles loaded no
    // image.
    EXPECT_EQ(asked, std::vector<std::string>{"icon_tag"});
}

TEST(TRUserStoredKinds, NonMapKindsAndTheTextOverlayAreRegistered) {
    struct Case {
        TRItemType type;
        const TRItemClass* cls;
    };
    const Case cases[] = {
        {TRItemTypeShortcut, &TRUserShortcut::classObject()},
        {TRItemTypeScreenshot, &TRUserScreenshot::classObject()},
        {TRItemTypeDataItem, &TRUserDataItem::classObject()},
        {TRItemTypeDataTableItem, &TRUserDataTableItem::classObject()},
        {TRItemTypeTextOverlay, &TRUserTextOverlay::classObject()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls->name);
        EXPECT_EQ(TRItemClassOfType(c.type), c.cls);
        EXPECT_EQ(TRItemTypeOfClass(*c.cls), c.type);
        std::shared_ptr<TRItem> made = c.cls->make();
        ASSERT_TRUE(made);
        // Compared by address: a kind that merely inherited its parent's itemClass would report
        // the parent here.
        EXPECT_EQ(&made->itemClass(), c.cls);
        EXPECT_TRUE(std::dynamic_pointer_cast<TRUserItem>(made));
    }
    TRUserTextOverlay text;
    EXPECT_FALSE(text.isShowOnMap());
    text.setShowOnMap(true);
    EXPECT_TRUE(text.isShowOnMap());
    EXPECT_TRUE(
        TRUserTextOverlay::classObject().isSubclassOfClass(TRMapTextOverlay::classObject()));
}

TEST(TRUserDataTableItem, WithoutAFileItAnswersNothing) {
    TRUserDataTableItem item;
    EXPECT_EQ(item.dataCount(), 0u);
    EXPECT_TRUE(item.fieldNames().empty());
    // The null error pointer has to be accepted; failure shows in the return value alone.
    EXPECT_FALSE(item.addValues({{"a", "1"}}, nullptr));
    EXPECT_EQ(item.valuesOfFieldNamesForCondition(std::nullopt, std::nullopt), nullptr);
    EXPECT_FALSE(item.renameFieldOfNameWithName("a", "b", nullptr));
}

TEST(TRUserDataTableItem, ForwardsToTheTableOfItsFile) {
    std::string path = tervio::test::testHome() + "/table.sdb";
    // The structure is written into a file that exists and is empty. Opening it for output creates
    // it and also empties one left at this path by an earlier run.
    std::ofstream(path).close();
    TRUserDataTableItem item;
    KSError error;
    ASSERT_TRUE(item.initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
        path, {"name", "depth"}, &error));
    EXPECT_EQ(item.fieldNames(), (std::vector<std::string>{"name", "depth"}));
    ASSERT_TRUE(item.addValues({{"name", "Well 1"}, {"depth", "12"}}, &error));
    EXPECT_EQ(item.dataCount(), 1u);
    // Values come back in the order in which the fields were declared.
    EXPECT_EQ(item.valuesAtIndex(0), (std::vector<std::string>{"Well 1", "12"}));

    // Reopened from the file, the row is there.
    TRUserDataTableItem reopened;
    ASSERT_TRUE(reopened.initializeDatabaseFromFileAtPath(path, &error));
    EXPECT_EQ(reopened.dataCount(), 1u);
    // A file that is no table leaves the item without one.
    EXPECT_FALSE(reopened.initializeDatabaseFromFileAtPath(
        tervio::test::testHome() + "/missing/x.sdb", nullptr));
    // The count falls from 1 to 0, so the failed open does not leave the item answering from the
    // table it had before.
    EXPECT_EQ(reopened.dataCount(), 0u);
}
