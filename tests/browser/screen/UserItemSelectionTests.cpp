// The item browser's selection over a real store: the selection menu and
// its commands, the footer while selecting, the entries handed to the
// operations and the multiple pick.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "browser/screen/SearchBrowserTestSupport.h"
#include "model/item/TRUserTag.h"
#include "ui/Button.h"

namespace search_browser_test {
namespace {

// Checks the item browser's selection from the user's side: rows are picked by index, commands go
// in through menu entries, footer buttons or direct calls, and the outcome is read back as row
// numbers, footer ids or entries handed on. The fixture stores its placemarks before the browser
// opens, then enters selection mode by the footer. Picks add to what is already selected, so a
// test that wants a fresh start deselects first. The last tests look at what leaves the browser:
// the filtered entry list and the picker's callback.
constexpr int64_t kSelItems = TRUserItemViewController::kItemSection;

using Command = TRUserItemViewController::SelectionCommand;

class BrowserSelectionTest : public SearchBrowserTest {
protected:
    // Titles p0 to p4 land on rows 0 to 4, so a row number in a test names its placemark. A failed
    // assertion here ends this helper alone; the calling test would carry on.
    void openFive() {
        for (const char* title : {"p0", "p1", "p2", "p3", "p4"})
            addPlacemark(title, std::nullopt, 0);
        open();
        tapTool(TRUserItemViewController::kBeginSelectToolViewID);
        ASSERT_TRUE(browser->isSelecting());
    }
    void openMenu() { tapTool(TRUserItemViewController::kSelectionToolViewID); }
    std::vector<std::string> keys(const std::vector<const char*>& list) {
        std::vector<std::string> out;
        for (const char* key : list)
            out.push_back(sbLocalized(key));
        return out;
    }
};

TEST_F(BrowserSelectionTest, TheMenuOffersWhatTheSelectionAllows) {
    openFive();
    selectRows({1, 3});
    openMenu();
    EXPECT_EQ(menuTitles(), keys({"MyMap_Selection_SelectAll", "MyMap_Selection_DeselectAll",
                                  "MyMap_Selection_SelectInverse", "MyMap_Selection_SelectBetween",
                                  "MyMap_Selection_SelectAfter"}));
    tapMenuEntry("MyMap_Selection_SelectBetween");
    // Between fills the gap from the first to the last selected row: 1 and 3 gain row 2.
    EXPECT_EQ(selectedRows(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(shownMenu(), nullptr);

    browser->onClickDeselectAll();
    selectRows({1, 3});
    openMenu();
    tapMenuEntry("MyMap_Selection_SelectAfter");
    // After counts from the last selected row: row 4 joins, while row 2 in the gap stays out.
    EXPECT_EQ(selectedRows(), (std::vector<int64_t>{1, 3, 4}));

    struct Case {
        std::vector<int64_t> selected;
        std::vector<Command> offered;
    };
    // Rows 1 and 2 touch, so there is nothing between them, but 3 and 4 follow. Row 4 is the last,
    // so nothing comes after it. Rows 0 and 4 leave a gap and no row after. An empty selection can
    // just grow, and a full one can just be cleared. The order of the commands counts too, as
    // whole lists are compared.
    const Case cases[] = {
        {{1, 2},
         {Command::SelectAll, Command::DeselectAll, Command::SelectInverse, Command::SelectAfter}},
        {{4}, {Command::SelectAll, Command::DeselectAll, Command::SelectInverse}},
        {{0, 4},
         {Command::SelectAll, Command::DeselectAll, Command::SelectInverse,
          Command::SelectBetween}},
        {{}, {Command::SelectAll}},
        {{0, 1, 2, 3, 4}, {Command::DeselectAll}},
    };
    for (const Case& c : cases) {
        browser->onClickDeselectAll();
        selectRows(c.selected);
        EXPECT_EQ(browser->availableSelectionCommands(), c.offered) << c.selected.size();
    }
}

TEST_F(BrowserSelectionTest, SelectedRowsAreTintedAndTheMenuShowsItsIcons) {
    openFive();
    selectRows({1, 3});
    openMenu();
    driver->advance(0.5);
    auto picture = driver->render();
    ASSERT_NE(picture, nullptr);
    // Reads one pixel of the row's ground, 300 points across and 4 below its top edge. The picture
    // holds two pixels to the point, so both are doubled.
    auto groundOfRow = [&](int64_t row) {
        auto cell = cellAt(IndexPath{kSelItems, row});
        const platform::Rect r = cell->convertRectToView(cell->bounds(), nullptr);
        return platform::pixelAt(*picture, uint32_t(300 * 2), uint32_t((r.y + 4) * 2));
    };
    const platform::PixelRGBA plain = groundOfRow(0);
    for (int64_t row : {1, 3}) {
        const platform::PixelRGBA tinted = groundOfRow(row);
        EXPECT_NE((std::array<int, 3>{tinted.r, tinted.g, tinted.b}),
                  (std::array<int, 3>{plain.r, plain.g, plain.b}));
        // More blue than red tells a tint of the right hue from a mere change of brightness.
        EXPECT_GT(tinted.b, tinted.r) << row;
    }
    EXPECT_EQ(groundOfRow(2).b, plain.b);
    // Each menu row shows its icon: ink left of the title.
    for (const auto& cell : menuCells()) {
        auto* icon = cell->imageView();
        ASSERT_NE(icon->image(), nullptr) << cell->textLabel()->text();
        const platform::Rect r = icon->convertRectToView(icon->bounds(), nullptr);
        // Counts the dark pixels inside the icon's frame. An image that is set but drawn blank
        // would pass the null check above and fail here.
        int inked = 0;
        for (uint32_t y = uint32_t(r.y * 2); y < uint32_t(r.maxY() * 2); ++y)
            for (uint32_t x = uint32_t(r.x * 2); x < uint32_t(r.maxX() * 2); ++x)
                inked += platform::pixelAt(*picture, x, y).r < 150;
        EXPECT_GT(inked, 20) << cell->textLabel()->text();
    }
}

TEST_F(BrowserSelectionTest, InvertAndSelectAllFromTheFooter) {
    openFive();
    selectRows({0, 2});
    openMenu();
    tapMenuEntry("MyMap_Selection_SelectInverse");
    EXPECT_EQ(selectedRows(), (std::vector<int64_t>{1, 3, 4}));
    browser->onClickDeselectAll();
    EXPECT_EQ(footerIDs().back(), TRUserItemViewController::kEndSelectToolViewID);
    tapTool(TRUserItemViewController::kSelectAllToolViewID);
    EXPECT_EQ(selectedRows(), (std::vector<int64_t>{0, 1, 2, 3, 4}));
    EXPECT_NE(toolButton(TRUserItemViewController::kDeselectAllToolViewID), nullptr);
    tapTool(TRUserItemViewController::kDeselectAllToolViewID);
    EXPECT_TRUE(selectedRows().empty());
    tapTool(TRUserItemViewController::kEndSelectToolViewID);
    EXPECT_FALSE(browser->isSelecting());
}

TEST_F(BrowserSelectionTest, TheFooterFollowsTheSelection) {
    openFive();
    selectRows({1, 3});
    EXPECT_EQ(footerIDs(), (std::vector<int64_t>{87, 88, 89, 92, 91}));

    // The tag root keeps the base's back button and enables delete with a
    // selection only.
    auto first = std::dynamic_pointer_cast<TRItem>(browser->items().front());
    ASSERT_TRUE(dao()->addTagToItem(std::string("field"), first, nullptr));
    ASSERT_TRUE(dao()->addTagToItem(std::string("river"), first, nullptr));
    // Selecting ends before the tab changes, so the tag root starts out of selection mode and the
    // next tap enters it anew.
    tapTool(TRUserItemViewController::kEndSelectToolViewID);
    showTab(TRUserItemContentTypeTag);
    ASSERT_EQ(titles(), (std::vector<std::string>{"field", "river"}));
    tapTool(TRUserItemViewController::kBeginSelectToolViewID);
    // Nothing is selected yet: 93 stands where 92 will be once a row is picked, and button 20 is
    // shown but disabled.
    EXPECT_EQ(footerIDs(), (std::vector<int64_t>{70, 20, 93, 91}));
    EXPECT_FALSE(toolButton(20)->button()->isEnabled());
    selectRows({0});
    EXPECT_EQ(footerIDs(), (std::vector<int64_t>{70, 20, 92, 91}));
    EXPECT_TRUE(toolButton(20)->button()->isEnabled());
    // A selected tag counts as no layer member, so it passes the filter, and it comes out as the
    // tag itself.
    ASSERT_EQ(browser->selectedItemsExceptLayerMember(true).size(), 1u);
    EXPECT_NE(
        std::dynamic_pointer_cast<TRUserTag>(browser->selectedItemsExceptLayerMember(true)[0]),
        nullptr);
}

TEST_F(BrowserSelectionTest, LayerMembersAreLeftOutOnlyWhenAsked) {
    addLayerMember("Wells layer");
    addPlacemark("Well 9", std::nullopt, 0);
    open();
    showTab(TRUserItemContentTypeSearch);
    loadAfter([&] { driver->typeText("Well "); });
    ASSERT_EQ(titles(), (std::vector<std::string>{"Well 1", "Well 9"}));
    browser->setSelectingAnimated(true, false);
    selectRows({1, 0});
    std::vector<std::string> all, plain;
    for (const auto& entry : browser->selectedItemsExceptLayerMember(false))
        all.push_back(entry->title().value_or("-"));
    for (const auto& entry : browser->selectedItemsExceptLayerMember(true))
        plain.push_back(entry->title().value_or("-"));
    EXPECT_EQ(all, (std::vector<std::string>{"Well 1", "Well 9"}));
    EXPECT_EQ(plain, std::vector<std::string>{"Well 9"});
}

TEST_F(BrowserSelectionTest, PickingSeveralNeedsTwoAndHandsThemOverInRowOrder) {
    for (const char* title : {"p0", "p1", "p2", "p3"})
        addPlacemark(title, std::nullopt, 0);
    std::vector<std::string> picked;
    int calls = 0;
    // The predicate accepts every item, so the number picked is what decides. Opened this way, the
    // browser is in selection mode from the start.
    open(TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemsBlock(
        "Pick the wells", [](const std::shared_ptr<TRItem>&) { return true; },
        [&](const TRUserItemViewController::Entries& entries) {
            ++calls;
            for (const auto& entry : entries)
                picked.push_back(entry->title().value_or("-"));
        }));
    ASSERT_TRUE(browser->isSelecting());
    struct Case {
        std::vector<int64_t> tap;
        const char* titleKey;
        const char* messageKey;
    };
    const Case cases[] = {
        {{}, "MyMap_MultiplePicker_Alert_NoSelect_TT", "MyMap_MultiplePicker_Alert_NoSelect_MSG"},
        {{3},
         "MyMap_MultiplePicker_Alert_OneSelect_TT",
         "MyMap_MultiplePicker_Alert_OneSelect_MSG"},
    };
    // The turns build on each other: the first confirms with nothing selected, the second adds row
    // 3, which stays selected after its alert.
    for (const Case& c : cases) {
        selectRows(c.tap);
        browser->onClickSelect();
        driver->advance(0.5);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << c.titleKey;
        EXPECT_EQ(alert->alertTitle(), sbLocalized(c.titleKey));
        EXPECT_EQ(alert->alertMessage(), sbLocalized(c.messageKey));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.5);
        EXPECT_EQ(navigation->topViewController(), browser);
    }
    EXPECT_EQ(calls, 0);
    // Row 3 is still selected from the loop, so this makes two, the fewest the picker accepts.
    selectRows({1});
    browser->onClickSelect();
    driver->advance(1);
    // A pick that succeeds closes the browser and calls back once; the entries come by row, p1
    // before p3, though row 3 was tapped first.
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picked, (std::vector<std::string>{"p1", "p3"}));
}

} // namespace
} // namespace search_browser_test
