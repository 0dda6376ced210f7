// The item tree picker over a real store: which folders are listed, how
// they open and close, the initial item and the pick.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/tree/TRItemPickerPanelController.h"
#include "browser/tree/TreePickerTestSupport.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Bundle.h"
#include "support/HeldSharedStore.h"
#include "uikit/cells/TRValueCells.h"

namespace {

// Shows an item picker over a small store tree and checks which rows it lists, how folders open
// and close, and what a tap reports. The item type given to the panel decides the list: a folder
// appears only if an item of that type lies somewhere below it. The tree is written during set-up,
// and tests that need more items add them before opening the panel that should show them. Picks
// and dismissals are recorded separately, so each test can tell which callback ran.
class ItemTreePickerTest : public TreePickerTest {
protected:
    // Empty > Empty inner (a feature class only); Deep > D2 > D3 > Spring;
    // Wells > North well, Old > Dry well; Loose at the root.
    void SetUp() override {
        // The base class has to run first, since it prepares the store that the folders below are
        // written to.
        TreePickerTest::SetUp();
        auto empty = addCategory("Empty");
        auto inner = addCategory("Empty inner", empty->itemID());
        // The only feature class in the tree. It makes Empty and Empty inner appear for that type
        // and vanish for placemarks.
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(std::string("Survey class"));
        add(cls, inner->itemID());
        // The variable moves down with each new folder, from Deep to D2 to D3, so Spring ends up
        // in D3, at level 3.
        uint64_t parent = addCategory("Deep")->itemID();
        for (const char* title : {"D2", "D3"})
            parent = addCategory(title, parent)->itemID();
        spring = addPlacemark("Spring", std::nullopt, 0, parent);
        auto wells = addCategory("Wells");
        addPlacemark("North well", std::nullopt, 0, wells->itemID());
        auto old = addCategory("Old", wells->itemID());
        addPlacemark("Dry well", std::nullopt, 0, old->itemID());
        addPlacemark("Loose", std::nullopt, 0);
    }

    std::shared_ptr<TRItemPickerPanelController>
    picker(uint32_t type, const std::shared_ptr<TRItem>& initial = nullptr) {
        // Without an initial item no row is checked. The reads must land before the panel is
        // returned, as the tests look at its rows at once.
        auto panel = std::make_shared<TRItemPickerPanelController>(
            "Pick a place", "Only places", type, std::nullopt, initial,
            [this](const std::shared_ptr<TRItem>& item) { picked.push_back(item); },
            [this] { ++dismissed; });
        show(panel);
        settleLoads();
        return panel;
    }

    std::shared_ptr<TRUserPlacemark> spring;
    // Each pick is appended, so a test can check the number of picks as well as the item.
    std::vector<std::shared_ptr<TRItem>> picked;
    int dismissed = 0;
};

} // namespace

TEST_F(ItemTreePickerTest, OnlyFoldersLeadingToItemsAreListedAllOpen) {
    auto panel = picker(TRItemTypePlacemark);
    // The root has no row of its own, so its children start at level 0. Empty is left out although
    // it has a sub-folder, because no placemark lies below it.
    EXPECT_EQ(shownRows(*panel->tableView()),
              (Rows{"Deep@0+", "D2@1+", "D3@2+", "Spring@3", "Wells@0+", "North well@1", "Old@1+",
                    "Dry well@2", "Loose@0"}));
    EXPECT_EQ(*panel->tableViewTitleForHeaderInSection(*panel->tableView(), 0), "Pick a place");
    EXPECT_EQ(*panel->tableViewTitleForFooterInSection(*panel->tableView(), 0), "Only places");
    EXPECT_GE(panel->panelView()->bounds().height,
              TRItemPickerPanelController::kMinimumPhoneHeight);
}

TEST_F(ItemTreePickerTest, ClosingRemovesRowsAndReopeningRestoresTheSubFolders) {
    auto panel = picker(TRItemTypePlacemark);
    auto& table = *panel->tableView();
    // Old is closed before its parent Wells. When Wells opens again, Old must come back still
    // closed, with Dry well hidden.
    tapNode(*cellTitled(table, "Old"));
    EXPECT_EQ(shownRows(table), (Rows{"Deep@0+", "D2@1+", "D3@2+", "Spring@3", "Wells@0+",
                                      "North well@1", "Old@1-", "Loose@0"}));
    tapNode(*cellTitled(table, "Wells"));
    EXPECT_EQ(shownRows(table),
              (Rows{"Deep@0+", "D2@1+", "D3@2+", "Spring@3", "Wells@0-", "Loose@0"}));
    tapNode(*cellTitled(table, "Wells"));
    EXPECT_EQ(shownRows(table), (Rows{"Deep@0+", "D2@1+", "D3@2+", "Spring@3", "Wells@0+",
                                      "North well@1", "Old@1-", "Loose@0"}));
    // Nine rows were listed at first, and only Dry well is missing now.
    EXPECT_EQ(panel->rowsInTable().size(), 8u);
    // One flash at least for each of the three toggles above.
    EXPECT_GE(table.indicatorFlashCount(), 3u);
}

TEST_F(ItemTreePickerTest, OnlyTheNodeOrALongPressTogglesAndOnlyItemsArePicked) {
    auto panel = picker(TRItemTypePlacemark);
    auto& table = *panel->tableView();
    // A tap on a folder's title neither picks nor toggles it: D2 stays expanded and all nine rows
    // remain.
    tapTitle(*cellTitled(table, "D2"));
    EXPECT_TRUE(picked.empty());
    EXPECT_TRUE(panel->isExpandedItemID(cellTitled(table, "D2")->item()->itemID()));
    EXPECT_EQ(table.numberOfRowsInSection(0), 9);

    // Closing D2 takes away D3 and Spring, two levels down, which leaves seven of the nine rows.
    longPress(*cellTitled(table, "D2"));
    EXPECT_EQ(shownRows(table), (Rows{"Deep@0+", "D2@1-", "Wells@0+", "North well@1", "Old@1+",
                                      "Dry well@2", "Loose@0"}));
    EXPECT_TRUE(picked.empty());

    // North well is an item and not a folder, so the same kind of tap now picks it and hides the
    // panel.
    tapTitle(*cellTitled(table, "North well"));
    driver->advance(1);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]->titleForList(), "North well");
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(panel->parentViewController(), nullptr) << "the panel hides before the pick";
}

TEST_F(ItemTreePickerTest, TheInitialItemIsCheckedAndScrolledIntoView) {
    auto crowd = addCategory("Crowd");
    // Thirty places ahead of the last one push its row well below the first screenful, so it is
    // visible only if the panel scrolled to it.
    for (int i = 0; i < 30; ++i)
        addPlacemark(KSFormat("Place %02d", i), std::nullopt, 0, crowd->itemID());
    auto last = addPlacemark("Last place", std::nullopt, 0, crowd->itemID());
    // The same item as another read gives it.
    auto initial = tervio::test::heldSharedStore()->itemOfIDWithDetail(last->itemID(), false, nullptr);
    auto panel = picker(TRItemTypePlacemark, initial);
    auto& table = *panel->tableView();
    const auto& rows = panel->rowsInTable();
    // The row is looked up by ID in the panel's own list and not with cellTitled, which would
    // scroll the table and spoil the visibility check. It stays -1 if the item is not listed, and
    // the ASSERT then stops the test.
    int64_t row = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->itemID() == last->itemID())
            row = int64_t(i);
    ASSERT_GE(row, 0);
    auto path = platform::IndexPath::indexPathForRowInSection(row, 0);
    const auto visible = table.indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), path), visible.end());
    auto cell = table.cellForRowAtIndexPath(path);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(hasCheckmark(*cell));
    // Checked last, because finding Place 00 scrolls away from the initial item.
    EXPECT_FALSE(hasCheckmark(*cellTitled(table, "Place 00")));
}

TEST_F(ItemTreePickerTest, FeatureClassesHaveNoMarkAndDeepLevelsIndentAsFourteen) {
    auto panel = picker(TRItemTypeFeatureClass);
    // The reverse of the placemark list: Deep, Wells and Loose are gone, as no feature class lies
    // in them.
    EXPECT_EQ(shownRows(*panel->tableView()),
              (Rows{"Empty@0+", "Empty inner@1+", "Survey class@2"}));
    auto cls = cellTitled(*panel->tableView(), "Survey class");
    EXPECT_FALSE(cls->showTypeIcon());
    EXPECT_EQ(cls->featureClassMark(), nullptr);

    // Twenty-one nested folders, L0 at level 0 to L20 at level 20. The variable ends as the ID of
    // L20, and Bottom lies one level below it.
    uint64_t parent = TRUserCategoryIDUserRoot;
    for (int level = 0; level <= 20; ++level)
        parent = addCategory(KSFormat("L%d", level), parent)->itemID();
    addPlacemark("Bottom", std::nullopt, 0, parent);
    // The first panel is taken away without animation, so that only the new one is on the screen.
    panel->hideFromParentViewControllerAnimatedCompletion(false, nullptr);
    auto deep = picker(TRItemTypePlacemark);
    // The panel keeps the true level, 20, while the cells stop indenting at 14. L20 and Bottom
    // therefore both show 14.
    EXPECT_EQ(deep->levelOfItemID(parent), 20u);
    auto& table = *deep->tableView();
    for (const char* title : {"L13", "L14", "L20", "Bottom"}) {
        auto cell = cellTitled(table, title);
        ASSERT_TRUE(cell) << title;
        EXPECT_EQ(cell->indentationLevel(), std::string(title) == "L13" ? 13 : 14) << title;
    }
}

TEST_F(ItemTreePickerTest, NoItemOfTheTypeGivesOneRowThatCannotBePicked) {
    // The set-up adds no item of this type, so no folder qualifies either.
    auto panel = picker(TRItemTypeGISLayer);
    auto& table = *panel->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 1);
    // The single row is an information cell and not a tree cell, so it has to be fetched by its
    // path.
    auto info = std::dynamic_pointer_cast<TRInfomationCell>(
        table.cellForRowAtIndexPath(platform::IndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->infoLabel()->text(), platform::Bundle::main()->localizedStringForKeyValueTable(
                                             "MyMap_No_Item_TT", "", ""));
    tapIn(*info, platform::Point{100, 20});
    driver->advance(1);
    EXPECT_TRUE(picked.empty());
    // The tap on the information row must leave the panel open as well as report nothing.
    EXPECT_NE(panel->parentViewController(), nullptr);
}

TEST_F(ItemTreePickerTest, CloseAndBackgroundCallOnlyTheDismissBlock) {
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        auto panel = picker(TRItemTypePlacemark);
        if (background)
            panel->clickBackground();
        else
            panel->clickCloseButton();
        driver->advance(1);
        EXPECT_EQ(panel->parentViewController(), nullptr);
    }
    // One dismissal for each of the two panels, which proves that neither way of closing calls the
    // block twice.
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(picked.empty());
}
