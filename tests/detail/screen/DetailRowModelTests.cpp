/*
 * Checks the row model beneath the detail screen without opening a window: which text a row offers
 * for copying, which cell ids count as copyable, which title key an id gets for a given item
 * class, and which title and icon a link type has. The tests run tables of cases or ranges of ids
 * through these functions and tag the looped expectations with the case, so a failure names its
 * row. They share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "detail/model/TRDetailCellID.h"
#include "detail/model/TRDetailLinkInfo.h"
#include "detail/model/TRDetailListItem.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRUserPlacemark.h"

namespace {

// Quotes a text that is there and leaves the nil bare, so an empty text and even the word nil stay
// distinct from no text when two results are compared.
std::string orNil(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "nil";
}

struct CopyCase {
    const char* what;
    bool supportCopy;
    std::optional<std::string> shown;
    std::optional<std::string> copy;
    std::optional<std::string> expected;
};

} // namespace

TEST(DetailRowModel, CopyTextFallsBackToTheShownTextOnlyForCopyableRows) {
    // A copy text of its own wins whenever it is given, even with supportCopy false, as "x" shows.
    // The shown text steps in only when copying is supported, and with neither text the flag alone
    // yields nothing.
    const CopyCase cases[] = {
        {"copyable, no copy text", true, "51°30'N", std::nullopt, "51°30'N"},
        {"copyable, own copy text", true, "51°30'N", "51.500000", "51.500000"},
        {"plain, no copy text", false, "51°30'N", std::nullopt, std::nullopt},
        {"plain, own copy text", false, "51°30'N", "x", "x"},
        {"copyable, nothing shown", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto row = TRDetailListItem::itemWithIDWithTextValueSupportCopyValueForCopyEditable(
            TRDetailCellIDLatitude, c.shown, c.supportCopy, c.copy, false);
        EXPECT_EQ(orNil(row->valueForCopy()), orNil(c.expected)) << c.what;
    }
    // The factory without copy arguments leaves copying off, so "12 m" is not offered although the
    // row can be edited: the two flags are independent.
    auto plain =
        TRDetailListItem::itemWithIDWithTextValueEditable(TRDetailCellIDAltitude, "12 m", true);
    EXPECT_FALSE(plain->supportValueCopy());
    EXPECT_TRUE(plain->editable());
    EXPECT_EQ(plain->valueForCopy(), std::nullopt);
    auto bare = TRDetailListItem::itemWithIDEditable(TRDetailCellIDDirectionStep, false);
    EXPECT_EQ(bare->textValue(), std::nullopt);
    EXPECT_EQ(bare->intValue(), 0);
}

TEST(DetailRowModel, CopySupportIsExactlyTheCatalogueList) {
    std::set<int64_t> copyable;
    // The scattered ids; the loops below add the closed ranges. Ids in the gaps, such as 55 or 61,
    // must answer false.
    for (int64_t id :
         {4, 5, 6, 7, 8, 11, 13, 14, 15, 16, 17, 62, 63, 72, 74, 77, 78, 79, 84, 85, 95, 96, 97})
        copyable.insert(id);
    for (int64_t id = 20; id <= 39; ++id)
        copyable.insert(id);
    for (int64_t id = 43; id <= 54; ++id)
        copyable.insert(id);
    for (int64_t id = 56; id <= 60; ++id)
        copyable.insert(id);
    // The sweep runs past both ends of the set, so a negative id and those above 97 are checked
    // too. An id in this range that becomes copyable must also join the set above.
    for (int64_t id = -1; id <= 110; ++id)
        EXPECT_EQ(TRDetailSupportValueCopyForCellID(id), copyable.contains(id)) << id;
}

TEST(DetailRowModel, TitlesFollowTheCatalogueAndTheItemClass) {
    auto download = std::make_shared<TRUserDownloadTiledMap>();
    auto online = std::make_shared<TRMapOnlineTiledMap>();
    auto overlay = std::make_shared<TRMapImageOverlay>();
    auto place = std::make_shared<TRUserPlacemark>();
    struct TitleCase {
        int64_t cellID;
        // A plain pointer: the shared pointers above own the items and have to outlive the table.
        const TRItem* item;
        std::optional<std::string> key;
    };
    // Ids 55 and 69 choose their key by the item's class, so each appears twice with different
    // items. Id 20 has no key although it is copyable, so neither property follows from the other.
    const TitleCase cases[] = {
        {4, place.get(), "Detail_Title_Latitude"},
        {6, place.get(), "AssistCType_UTM_TT"},
        {19, place.get(), "FeatureClass_StyleTT_NeatCallout"},
        {83, place.get(), "Detail_Title_CoordsType"},
        {98, place.get(), "Data"},
        {55, download.get(), "Detail_Title_TiledMap_FormatType"},
        {55, online.get(), "Detail_Title_TiledMap_Type"},
        {69, overlay.get(), "Detail_Edit_TiledMap_Image_ValidDuration_TT"},
        {69, online.get(), "Detail_Title_TiledMap_ValidDuration"},
        {20, place.get(), std::nullopt},
        {41, place.get(), std::nullopt},
        {91, place.get(), std::nullopt},
        {92, place.get(), std::nullopt},
        {93, place.get(), std::nullopt},
        {99, place.get(), std::nullopt},
        {100, place.get(), std::nullopt},
        {101, place.get(), std::nullopt},
        {102, place.get(), std::nullopt},
        {103, place.get(), std::nullopt},
        {3, place.get(), std::nullopt},
        {39, place.get(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orNil(TRDetailTitleKeyForCellID(c.cellID, c.item)), orNil(c.key)) << c.cellID;
    // The localised title of a catalogue key; none where the key is none.
    EXPECT_EQ(TRDetailTitleStringForCellID(4, nullptr), "Latitude");
    EXPECT_EQ(TRDetailTitleStringForCellID(41, nullptr), std::nullopt);
}

TEST(DetailRowModel, LinkKindsHaveTitlesAndIconsOnlyForTypesOneToFour) {
    struct LinkCase {
        int32_t type;
        bool forwards;
        std::optional<std::string> title;
        std::optional<std::string> icon;
    };
    // The flag picks the direction within a type: type 1 gives "Link_From" for false and "Link_To"
    // for true. Types 0 and 5 are the neighbours just outside the valid range.
    const LinkCase cases[] = {
        {1, false, "Link_From", "linkicon_business_from"},
        {1, true, "Link_To", "linkicon_business_to"},
        {2, false, "Refer_By", "linkicon_refer_from"},
        {2, true, "Refer_To", "linkicon_refer_to"},
        {3, false, "Snap_By", "linkicon_snap_from"},
        {3, true, "Snap_To", "linkicon_snap_to"},
        {4, false, "Logical_From", "linkicon_topo_from"},
        {4, true, "Logical_To", "linkicon_topo_to"},
        {0, false, std::nullopt, std::nullopt},
        {0, true, std::nullopt, std::nullopt},
        {5, false, std::nullopt, std::nullopt},
        {5, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto info = TRDetailLinkInfo::infoWithLinkTypeLinkForwardsItemItemGUID(
            c.type, c.forwards, std::make_shared<TRUserPlacemark>(), "G");
        EXPECT_EQ(orNil(TRDetailLinkInfo::titleKeyOfLinkTypeLinkForwards(c.type, c.forwards)),
                  orNil(c.title))
            << c.type << c.forwards;
        EXPECT_EQ(orNil(TRDetailLinkInfo::iconNameOfLinkTypeLinkForwards(c.type, c.forwards)),
                  orNil(c.icon))
            << c.type << c.forwards;
        // Only the presence of the instance's title is compared; the exact key is checked through
        // the static call above.
        EXPECT_EQ(info->title().has_value(), c.title.has_value()) << c.type;
        // The icons are images of the bundle.
        EXPECT_EQ(info->iconImage() != nullptr, c.icon.has_value()) << c.type << c.forwards;
    }
}
