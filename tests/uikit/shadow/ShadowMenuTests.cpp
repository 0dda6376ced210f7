/*
 * Checks how a shadow menu reacts to the user and to its owner: row taps, switch and button
 * accessories, check actions, reloads, added cells, layout numbers and dismissal. The interaction
 * cases build rows, present the menu through the fixture, tap through the driver and let time
 * pass, then read the outcome from the menu's superview, which is null once the menu has gone.
 * Blocks steer the menu through the bool pointer they receive and, for row selection, through a
 * check action. Loops show their menus on one surface, so a menu still up is dismissed before the
 * next is presented.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/Switch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/ShadowMenuFixture.h"

using platform::IndexPath;
using platform::Point;
using platform::Rect;
using platform::Size;
using CellPtr = std::shared_ptr<KSSimpleCell>;
using SectionPtr = std::shared_ptr<KSSimpleCellSection>;

namespace {

CellPtr shadowMenuRow(const std::string& title, KSSimpleCell::DidSelectRowBlock block = {}) {
    return KSSimpleCell::cellWithTitleIconNameDidSelectRowBlock(title, std::nullopt,
                                                                std::move(block));
}

using ShadowMenuTest = ShadowMenuFixture;

} // namespace

// Leaving the close flag alone closes the menu and clearing it keeps the menu up. In both cases
// the block runs once and the row does not stay selected.
TEST_F(ShadowMenuTest, SelectionBlockDecidesWhetherTheMenuCloses) {
    for (bool stayOpen : {false, true}) {
        int runs = 0;
        auto menu = TRShadowMenu::menuWithCells(
            {shadowMenuRow("A", [&](KSSimpleCell&, bool* close, KSSimpleCellCheckAction*) {
                ++runs;
                if (stayOpen)
                    *close = false;
            })});
        present(menu);
        tapRow(menu, IndexPath{0, 0});
        // Gives a closing menu time to fade and leave its superview; checked right after the tap,
        // it could still be attached. The dismissal tests below see the fade end within 0.3
        // seconds, so 0.5 is enough.
        driver->advance(0.5);
        EXPECT_EQ(runs, 1) << stayOpen;
        EXPECT_EQ(menu->superview() != nullptr, stayOpen) << stayOpen;
        EXPECT_FALSE(menu->menuListView()->indexPathForSelectedRow().has_value()) << stayOpen;
        if (stayOpen)
            menu->dismissWithAnimationCompletion(0, {});
    }
}

// Rows are tried at index 1. A row that can be chosen gets an index path back from willSelectRow
// and closes the menu when tapped; a separator or a row of selection style None gets nothing back.
TEST_F(ShadowMenuTest, WhichRowsCanBeChosen) {
    struct Case {
        const char* name;
        CellPtr cell;
        bool closes;
    };
    auto noneStyle = shadowMenuRow("none");
    noneStyle->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    const Case cases[] = {
        {"no block", shadowMenuRow("plain"), true},
        {"separator", KSSimpleCell::seperatorLineCellWithColor(platform::Color{0, 0, 0, 1}), false},
        {"style none", noneStyle, false},
    };
    for (const auto& c : cases) {
        // The filler keeps the menu open if it is hit, so a tap that misses row 1 makes the "no
        // block" case fail instead of passing by accident.
        auto filler = shadowMenuRow(
            "filler", [](KSSimpleCell&, bool* close, KSSimpleCellCheckAction*) { *close = false; });
        auto menu = TRShadowMenu::menuWithCells({filler, c.cell});
        present(menu);
        // A separator is one point high: ask the menu, as the table does.
        auto answer = menu->willSelectRow(IndexPath{0, 1});
        EXPECT_EQ(answer.has_value(), c.closes) << c.name;
        if (c.cell->isSeperatorLineCell()) {
            EXPECT_DOUBLE_EQ(menu->heightForRow(IndexPath{0, 1}), 1);
        } else {
            tapRow(menu, IndexPath{0, 1});
            driver->advance(0.5);
            EXPECT_EQ(menu->superview() == nullptr, c.closes) << c.name;
        }
        if (menu->superview())
            menu->dismissWithAnimationCompletion(0, {});
    }
}

// The switch starts off and the row asks to turn it on when selected. One tap in the middle of the
// row must turn the switch on and run the switch block once, and what that block writes to the
// flag settles whether the menu closes.
TEST_F(ShadowMenuTest, SwitchRowTurnedOnBySelectionLetsItsBlockDecide) {
    for (bool closeFromSwitch : {false, true}) {
        int switchRuns = 0;
        bool sawFlag = false;
        auto cell = KSSimpleCell::
            cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
                "S", std::nullopt, std::nullopt, false, true, {},
                [&](KSSimpleCell&, platform::Switch&, bool* close) {
                    ++switchRuns;
                    sawFlag = close != nullptr;
                    if (close)
                        *close = closeFromSwitch;
                });
        auto menu = TRShadowMenu::menuWithCells({cell});
        present(menu);
        tapRow(menu, IndexPath{0, 0});
        driver->advance(0.5);
        auto theSwitch = std::dynamic_pointer_cast<platform::Switch>(cell->accessoryView());
        ASSERT_NE(theSwitch, nullptr);
        EXPECT_TRUE(theSwitch->isOn());
        EXPECT_EQ(switchRuns, 1);
        EXPECT_TRUE(sawFlag);
        EXPECT_EQ(menu->superview() == nullptr, closeFromSwitch);
        if (menu->superview())
            menu->dismissWithAnimationCompletion(0, {});
    }
}

TEST_F(ShadowMenuTest, CheckActionsOnRadioRows) {
    struct Case {
        KSSimpleCellCheckAction action;
        std::vector<bool> before;
        std::vector<bool> after; // row 1 is chosen
    };
    // Action 1 checks row 1, 2 unchecks it, and 4 checks it while clearing the others in its
    // section. Under 5 the state before the tap matters: from true, true, true only row 1 is
    // cleared, giving true, false, true; from true, false, true row 1 becomes the single checked
    // row.
    const Case cases[] = {
        {1, {false, false, false}, {false, true, false}},
        {2, {true, true, true}, {true, false, true}},
        {3, {false, true, false}, {false, true, false}},
        {4, {true, false, true}, {false, true, false}},
        {5, {true, true, true}, {true, false, true}},   // checked: unchecked alone
        {5, {true, false, true}, {false, true, false}}, // unchecked: as 4
    };
    for (const auto& c : cases) {
        std::vector<CellPtr> cells;
        for (size_t i = 0; i < 3; ++i) {
            auto cell = shadowMenuRow(
                "R", [&c](KSSimpleCell&, bool* close, KSSimpleCellCheckAction* action) {
                    *close = false;
                    *action = c.action;
                });
            cell->setChecked(c.before[i]);
            cells.push_back(cell);
        }
        // A second section keeps its own check marks.
        auto other = shadowMenuRow("other");
        // Checked from the start, so an action 4 that cleared marks beyond its own section would
        // be caught here.
        other->setChecked(true);
        auto menu = std::make_shared<TRShadowMenu>(std::vector<SectionPtr>{
            KSSimpleCellSection::sectionWithCells(cells),
            KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{other})});
        present(menu);
        tapRow(menu, IndexPath{0, 1});
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(cells[i]->isChecked(), c.after[i]) << c.action << " row " << i;
        EXPECT_TRUE(other->isChecked());
        menu->dismissWithAnimationCompletion(0, {});
    }
}

// Reads the table's update log after each reload of one shown menu: three sections to one, one to
// two, then two to a single section of cells. Each reload must give one batch in which the section
// present before and after is reloaded and only the surplus is deleted or inserted.
TEST_F(ShadowMenuTest, ReloadsLogTheirTableChanges) {
    using Kind = platform::TableViewUpdate::Kind;
    auto three = std::vector<SectionPtr>{
        KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{shadowMenuRow("a")}),
        KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{shadowMenuRow("b")}),
        KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{shadowMenuRow("c")})};
    auto menu = std::make_shared<TRShadowMenu>(three);
    present(menu);
    auto& table = *menu->menuListView();
    double before = menu->frame().height;
    table.clearUpdateLog();
    menu->reloadWithSectionsAnimated({three[0]}, false);
    ASSERT_EQ(table.updateLog().size(), 1u);
    const auto& batch = table.updateLog()[0];
    EXPECT_FALSE(batch.inconsistent) << batch.problem;
    // Section 0 is in both lists and is reloaded; 1 and 2 exist only in the old one and are
    // deleted. The comparison is ordered, so the reload must be logged before the deletion.
    std::vector<platform::TableViewUpdate> expected = {
        {Kind::ReloadSections, {}, {0}, platform::TableViewRowAnimation::None},
        {Kind::DeleteSections, {}, {1, 2}, platform::TableViewRowAnimation::None}};
    EXPECT_EQ(batch.updates, expected);
    // Two sections of one 48-point row each are gone, so the frame must already be 96 points
    // shorter, with no time advanced in between.
    EXPECT_DOUBLE_EQ(before - menu->frame().height, 2 * 48);

    // One to two, animated: 0 reloaded, 1 inserted, with a fade.
    table.clearUpdateLog();
    menu->reloadWithSectionsAnimated({three[0], three[1]}, true);
    ASSERT_EQ(table.updateLog().size(), 1u);
    expected = {{Kind::ReloadSections, {}, {0}, platform::TableViewRowAnimation::Fade},
                {Kind::InsertSections, {}, {1}, platform::TableViewRowAnimation::Fade}};
    EXPECT_EQ(table.updateLog()[0].updates, expected);

    // Cells replace everything with one section.
    table.clearUpdateLog();
    // Two sections are present at this point, so section 1 is deleted and section 0 is reloaded
    // with the new row. Here the deletion is logged first, the other way round from the section
    // reload above.
    menu->reloadWithCellsAnimated({shadowMenuRow("x")}, false);
    expected = {{Kind::DeleteSections, {}, {1}, platform::TableViewRowAnimation::None},
                {Kind::ReloadSections, {}, {0}, platform::TableViewRowAnimation::None}};
    ASSERT_EQ(table.updateLog().size(), 1u);
    EXPECT_EQ(table.updateLog()[0].updates, expected);
    EXPECT_FALSE(table.updateLog()[0].inconsistent);
    menu->dismissWithAnimationCompletion(0, {});
}

// A menu made without a section list gets its first section when a cell is added, and a null cell
// is ignored. A menu given an empty list behaves differently: the added cell is not taken in and
// the count stays 0.
TEST_F(ShadowMenuTest, AddCellFollowsTheSectionList) {
    auto noList = std::make_shared<TRShadowMenu>(std::nullopt);
    noList->addCell(shadowMenuRow("a"));
    noList->addCell(nullptr);
    ASSERT_TRUE(noList->sections().has_value());
    EXPECT_EQ(noList->sections()->size(), 1u);
    EXPECT_EQ(noList->numberOfAllCells(), 1u);
    auto emptyList = std::make_shared<TRShadowMenu>(std::vector<SectionPtr>{});
    emptyList->addCell(shadowMenuRow("a"));
    EXPECT_EQ(emptyList->numberOfAllCells(), 0u);
    auto cell = shadowMenuRow("b");
    auto menu = TRShadowMenu::menu();
    menu->addCell(cell);
    EXPECT_EQ(menu->sectionOfCell(cell.get()), menu->lastSection());
}

// Passing true as the second argument takes 8 off each of the four paddings: 14, 18, 22, 18
// becomes 6, 10, 14, 10.
TEST_F(ShadowMenuTest, ProductLookPaddingAndRows) {
    auto withArrow = TRShadowMenu::menuWithCellCapacity(4);
    auto without = TRShadowMenu::menuWithCellCapacity(4, true);
    EXPECT_EQ(withArrow->contentEdgePadding(), (KSGEdgeInsets{14, 18, 22, 18}));
    EXPECT_EQ(without->contentEdgePadding(), (KSGEdgeInsets{6, 10, 14, 10}));
    EXPECT_EQ(without->layoutMode(), 0);
    EXPECT_DOUBLE_EQ(withArrow->rowHeight(), 48);
    // Unlike the constructor, which accepts a missing section list, this maker returns null for
    // it.
    EXPECT_EQ(TRShadowMenu::menuWithSections(std::nullopt), nullptr);
}

// Blocks are gone as soon as the dismissal starts, while the menu itself is still attached and
// fading, even though the call passes false for animated. After 0.1 seconds the alpha is below 1,
// and after 0.3 in total the menu has left the surface.
TEST_F(ShadowMenuTest, DismissAllFadesAndDropsEveryBlock) {
    auto cell = shadowMenuRow("a", [](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {});
    auto menu = TRShadowMenu::menuWithCells({cell});
    present(menu);
    KSUIView::dismissAllSubShadowMenuAnimated(*surface, false);
    EXPECT_TRUE(menu->isDismissing());
    EXPECT_FALSE(cell->didSelectRowBlock());
    EXPECT_FALSE(cell->didTapButtonBlock());
    EXPECT_FALSE(cell->didChangeSwitchBlock());
    EXPECT_EQ(menu->superview(), surface.get()); // still fading
    driver->advance(0.1);
    EXPECT_LT(menu->presentationAlpha(), 1);
    driver->advance(0.2);
    EXPECT_EQ(menu->superview(), nullptr);
}

TEST_F(ShadowMenuTest, ImageOrDrawnFace) {
    // With an image the menu is an image panel: no drawn arrow or corners,
    // so nothing but the image's padding widens an empty menu.
    struct Case {
        bool image;
        double radius;
        KSGSize arrow;
        KSGEdgeInsets padding;
        double emptyWidth;
    };
    // An empty menu is as wide as its fixed parts. With an image that is the padding given to the
    // constructor, 12 + 12 = 24. Without one it is two corner radii, the arrow width and the drawn
    // face's own padding, 2 * 2 + 16 + 18 + 18 = 56.
    const Case cases[] = {
        {true, 0, {0, 0}, {4, 12, 16, 12}, 24},
        {false, 2, {16, 16}, {16, 18, 20, 18}, 2 * 2 + 16 + 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        auto image = c.image ? KSImageNamed("onmap_popup_panel_bg") : nullptr;
        ASSERT_EQ(image != nullptr, c.image);
        auto menu = std::make_shared<KSShadowMenu>(std::vector<SectionPtr>{}, 40, image,
                                                   KSGEdgeInsets{4, 12, 16, 12});
        EXPECT_EQ(menu->backgroundImage(), image);
        EXPECT_EQ(menu->drawCornerRadius(), c.radius);
        EXPECT_EQ(menu->drawArrowSize().width, c.arrow.width);
        EXPECT_EQ(menu->drawArrowSize().height, c.arrow.height);
        EXPECT_EQ(menu->contentEdgePadding(), c.padding);
        EXPECT_EQ(menu->layoutMode(), 0);
        EXPECT_DOUBLE_EQ(menu->rowHeight(), 40);
        present(menu);
        EXPECT_DOUBLE_EQ(menu->frame().width, c.emptyWidth);
        menu->dismissWithAnimationCompletion(0, {});
    }
}

TEST_F(ShadowMenuTest, AccessoryEventsOfAShownMenu) {
    // The button's block closes the menu unless it clears the flag; the
    // switch's block keeps it open unless it sets the flag.
    struct Case {
        const char* name;
        bool isSwitch;
        // Unset means the block leaves the flag as it got it, which shows the default for that
        // kind of accessory.
        std::optional<bool> blockSets;
        bool closes;
    };
    const Case cases[] = {
        {"button, flag left", false, std::nullopt, true},
        {"button, flag cleared", false, false, false},
        {"switch, flag left", true, std::nullopt, false},
        {"switch, flag set", true, true, true},
    };
    auto buttonImage = KSImageNamed("accessary_edit");
    ASSERT_NE(buttonImage, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        bool sawFlag = false;
        CellPtr cell;
        if (c.isSwitch) {
            // The second false keeps row selection from turning the switch on, so the block runs
            // only because of the tap on the switch itself.
            cell = KSSimpleCell::
                cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
                    "S", std::nullopt, std::nullopt, false, false, {},
                    [&](KSSimpleCell&, platform::Switch&, bool* close) {
                        ++runs;
                        sawFlag = close != nullptr;
                        if (close && c.blockSets)
                            *close = *c.blockSets;
                    });
        } else {
            cell = KSSimpleCell::
                cellWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
                    "B", std::nullopt, std::nullopt, buttonImage, Size{48, 48}, {},
                    [&](KSSimpleCell&, platform::Button&, bool* close) {
                        ++runs;
                        sawFlag = close != nullptr;
                        if (close && c.blockSets)
                            *close = *c.blockSets;
                    });
        }
        auto menu = TRShadowMenu::menuWithCells({cell});
        present(menu);
        auto accessory = cell->accessoryView();
        ASSERT_NE(accessory, nullptr);
        // The tap must land on the accessory and not on the rest of the row, where it would count
        // as a selection.
        Rect r = accessory->convertRectToView(accessory->bounds(), nullptr);
        driver->tap(Point{r.x + r.width / 2, r.y + r.height / 2});
        driver->advance(0.5);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(sawFlag);
        EXPECT_EQ(menu->superview() == nullptr, c.closes);
        if (menu->superview())
            menu->dismissWithAnimationCompletion(0, {});
    }
}

// The rows are split over two sections, so clearing the blocks of the first section alone would
// not be enough. The three kinds of block must be gone right after dismiss, before any time has
// passed.
TEST_F(ShadowMenuTest, DismissalDropsTheBlocksOfEveryCell) {
    std::vector<CellPtr> cells;
    for (int i = 0; i < 3; ++i) {
        auto cell = shadowMenuRow("r", [](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {});
        cell->setDidTapButtonBlock([](KSSimpleCell&, platform::Button&, bool*) {});
        cell->setDidChangeSwitchBlock([](KSSimpleCell&, platform::Switch&, bool*) {});
        cells.push_back(cell);
    }
    auto menu = std::make_shared<TRShadowMenu>(std::vector<SectionPtr>{
        KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{cells[0], cells[1]}),
        KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{cells[2]})});
    present(menu);
    menu->dismiss();
    for (const auto& cell : cells) {
        EXPECT_FALSE(cell->didSelectRowBlock());
        EXPECT_FALSE(cell->didTapButtonBlock());
        EXPECT_FALSE(cell->didChangeSwitchBlock());
    }
    driver->advance(0.3);
    EXPECT_EQ(menu->superview(), nullptr);
}

// Replaces the rows of a menu that is already showing, once through cells and once through
// sections, then taps the switch of the new row. Both ways must connect the new row to the menu,
// which shows as a non-null flag that closes it.
TEST_F(ShadowMenuTest, RowsReloadedIntoAShownMenuReportToIt) {
    // A switch row put in while the menu is shown: its block gets the close
    // flag and closes the menu, as the rows shown from the start do.
    struct Case {
        const char* name;
        bool bySections;
    };
    const Case cases[] = {{"cells", false}, {"sections", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool sawFlag = false;
        auto menu = TRShadowMenu::menuWithCells({shadowMenuRow("first")});
        present(menu);
        auto row = KSSimpleCell::
            cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
                "S", std::nullopt, std::nullopt, false, false, {},
                [&](KSSimpleCell&, platform::Switch&, bool* close) {
                    sawFlag = close != nullptr;
                    if (close)
                        *close = true;
                });
        if (c.bySections)
            menu->reloadWithSectionsAnimated(
                {KSSimpleCellSection::sectionWithCells(std::vector<CellPtr>{row})}, false);
        else
            menu->reloadWithCellsAnimated({row}, false);
        // Lets the table place the new row before its accessory is located for the tap.
        driver->settle();
        auto accessory = row->accessoryView();
        ASSERT_NE(accessory, nullptr);
        Rect r = accessory->convertRectToView(accessory->bounds(), nullptr);
        driver->tap(Point{r.x + r.width / 2, r.y + r.height / 2});
        driver->advance(0.5);
        EXPECT_TRUE(sawFlag);
        EXPECT_EQ(menu->superview(), nullptr);
        if (menu->superview())
            menu->dismissWithAnimationCompletion(0, {});
    }
}
