/*
 * Checks simple list cells and the sections that hold them: storing and indexing cells, the header
 * that comes and goes with the title, the reports of switches and buttons, and row sizes. The
 * fixture gives each test a 320 by 480 window and a settled driver. Cells come from factory
 * functions and are asked directly, with no table around them. Only the switch cell is put into
 * the window, because a tap by the driver needs a place on screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/table/KSSimpleCellSection.h"

using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

class SimpleCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{320, 480}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // Ends the driver ahead of the window it works on, which lives until the fixture is destroyed.
    void TearDown() override { driver.reset(); }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

// A cell with a title only: no icon and no selection block.
std::shared_ptr<KSSimpleCell> row(const char* title) {
    return KSSimpleCell::cellWithTitleIconNameDidSelectRowBlock(title, std::nullopt, nullptr);
}

} // namespace

TEST_F(SimpleCellsTest, SectionListsAndIndexes) {
    // No list and an empty list both give a section with no cells, not a null section.
    EXPECT_EQ(KSSimpleCellSection::sectionWithCells(std::nullopt)->cellsCount(), 0u);
    EXPECT_EQ(KSSimpleCellSection::sectionWithCells(std::vector<KSSimpleCellSection::CellPtr>{})
                  ->cellsCount(),
              0u);
    std::vector<KSSimpleCellSection::CellPtr> cells{row("a"), row("b")};
    auto section = KSSimpleCellSection::sectionWithCells(cells);
    // The third cell goes into the local list alone; it stays outside the section until it is
    // added at the end of the test.
    cells.push_back(row("c"));
    EXPECT_EQ(section->cellsCount(), 2u) << "the section keeps its own copy of the list";
    // A null cell is ignored, so the count stays at 2.
    section->addCell(nullptr);
    EXPECT_EQ(section->cellsCount(), 2u);
    // Index 2 must answer null although the local list has a third cell, since the section holds
    // two. Negative indexes down to INT64_MIN answer null as well.
    struct Case {
        int64_t index;
        KSSimpleCell* cell;
    } cases[] = {{-1, nullptr},
                 {0, cells[0].get()},
                 {1, cells[1].get()},
                 {2, nullptr},
                 {INT64_MIN, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(section->cellAtIndex(c.index).get(), c.cell) << c.index;

    // Both cells start checked, so the next call is seen to clear the one and leave the other as
    // it was.
    for (auto& cell : section->cells())
        cell->setChecked(true);
    section->uncheckAllCellsExcept(cells[1].get());
    EXPECT_FALSE(cells[0]->isChecked());
    EXPECT_TRUE(cells[1]->isChecked());
    section->addCellChecked(cells[2], true);
    EXPECT_FALSE(cells[2]->isChecked()) << "adding leaves the check state";
}

TEST_F(SimpleCellsTest, HeaderViewExistsOnlyWhileTheTitleHasText) {
    platform::Font font = platform::Font::systemFont(14);
    // Top, left, bottom and right all differ, so the sums below show which edges were counted: 12
    // + 3 = 15 across, 5 and 7 down.
    EdgeInsets padding{5, 12, 7, 3};
    auto section =
        KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
            std::string("Layers"), font, platform::Color::whiteColor(), platform::Color::white(0.2),
            padding, 4);
    auto header = section->headerView();
    ASSERT_NE(header, nullptr);
    auto label = section->headerLabel();
    Size fit = label->sizeThatFits(Size{320, 1e6});
    Size size = section->sizeOfHeaderThatFitsWidth(320);
    // The width is rounded up after the padding is added, the height before it; with whole-number
    // padding both ways give the same.
    EXPECT_DOUBLE_EQ(size.width, std::ceil(fit.width + 15));
    EXPECT_DOUBLE_EQ(size.height, 5 + std::ceil(label->bounds().height) + 7);
    // The side padding alone needs 15, yet the answer is cut to the 10 on offer.
    EXPECT_DOUBLE_EQ(section->sizeOfHeaderThatFitsWidth(10).width, 10) << "at most the width";
    header->setFrame(Rect{0, 0, 320, 40});
    header->layoutIfNeeded();
    EXPECT_EQ(label->frame().x, 12);
    EXPECT_EQ(label->frame().y, 5);

    // A later title with other looks keeps the first font and colours.
    section->setHeaderViewWithTitleFontColorBackgroundColorContentPadding(
        std::string("Maps"), platform::Font::systemFont(30), platform::Color::clearColor(),
        std::nullopt, padding);
    // The same header and label objects are reused; only the text changes.
    EXPECT_EQ(section->headerView(), header);
    EXPECT_EQ(label->text(), "Maps");
    EXPECT_EQ(label->font(), font);

    // Empty text and no text must both remove the header. Each round first sets a title again, so
    // there is a header to remove.
    for (const std::optional<std::string>& cleared :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        section->setHeaderViewWithTitleFontColorBackgroundColorContentPadding(
            std::string("Again"), font, platform::Color::whiteColor(), std::nullopt, padding);
        section->setHeaderViewWithTitleFontColorBackgroundColorContentPadding(
            cleared, font, platform::Color::whiteColor(), std::nullopt, padding);
        EXPECT_EQ(section->headerView(), nullptr);
        EXPECT_EQ(section->sizeOfHeaderThatFitsWidth(320).width, 0);
        EXPECT_EQ(section->sizeOfHeaderThatFitsWidth(320).height, 0);
    }
    EXPECT_EQ(KSSimpleCellSection::section()->headerView(), nullptr);
    EXPECT_EQ(KSSimpleCellSection::section()->sizeOfHeaderThatFitsWidth(320).height, 0);
}

TEST_F(SimpleCellsTest, AccessoryEventsOutsideAMenuRunBlocksWithNullFlags) {
    std::vector<std::pair<bool, bool>> switchCalls; // (switch on, flag pointer null)
    std::vector<bool> buttonFlagsNull;
    // The switch starts off, so a single tap must report it as on. The subtitle is what gives this
    // cell the Subtitle style.
    auto switchCell = KSSimpleCell::
        cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
            "Grid", std::string("on the map"), std::nullopt, false, true, nullptr,
            [&](KSSimpleCell&, platform::Switch& s, bool* dismiss) {
                switchCalls.push_back({s.isOn(), dismiss == nullptr});
            });
    EXPECT_TRUE(switchCell->turnOnSwitchWhenSelected());
    EXPECT_EQ(switchCell->style(), platform::TableViewCellStyle::Subtitle);
    switchCell->setFrame(Rect{0, 0, 320, 44});
    window->addSubview(switchCell);
    switchCell->layoutIfNeeded();
    auto theSwitch = std::dynamic_pointer_cast<platform::Switch>(switchCell->accessoryView());
    ASSERT_NE(theSwitch, nullptr);
    // Converting to a null view gives window coordinates, in which the driver taps. The layout
    // pass above has to come first, as it places the accessory.
    Rect f = theSwitch->convertRectToView(theSwitch->bounds(), nullptr);
    driver->tap(platform::Point{f.x + f.width / 2, f.y + f.height / 2});
    EXPECT_EQ(switchCalls, (std::vector<std::pair<bool, bool>>{{true, true}}));

    auto buttonCell = KSSimpleCell::
        cellWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
            "Share", std::nullopt, nullptr, KSImageNamed("cell_button_detail"), Size{30, 30},
            nullptr, [&](KSSimpleCell&, platform::Button&, bool* dismiss) {
                // The blocks refer to the test's local vectors, so they may run only while the
                // test body does.
                buttonFlagsNull.push_back(dismiss == nullptr);
            });
    auto button = std::dynamic_pointer_cast<platform::Button>(buttonCell->accessoryView());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->bounds(), (Rect{0, 0, 30, 30}));
    // This cell isn't in the window, so the event is sent to the button directly instead of by a
    // tap.
    button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(buttonFlagsNull, std::vector<bool>{true});

    // A handler takes the events in the blocks' stead.
    struct Handler : KSSimpleCellAccessoryEventHandler {
        void cellDidTapAccessoryButton(KSSimpleCell&, platform::Button&) override { ++taps; }
        void cellDidChangeSwitch(KSSimpleCell&, platform::Switch&) override { ++switches; }
        int taps = 0;
        int switches = 0;
    };
    // The local reference keeps the handler alive for both cells, however they hold it.
    auto handler = std::make_shared<Handler>();
    buttonCell->setAccessoryEventHandler(handler);
    switchCell->setAccessoryEventHandler(handler);
    button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    theSwitch->sendActionsForControlEvents(platform::ControlEventValueChanged);
    EXPECT_EQ(handler->taps, 1);
    EXPECT_EQ(handler->switches, 1);
    // Both counts stay at the one call made before the handler was set.
    EXPECT_EQ(buttonFlagsNull.size(), 1u);
    EXPECT_EQ(switchCalls.size(), 1u);

    // Dismissal drops the block, and with it the references to the test's locals.
    switchCell->prepareForDismiss();
    EXPECT_FALSE(switchCell->didChangeSwitchBlock());
}

TEST_F(SimpleCellsTest, SeperatorRowsAndRowHeights) {
    auto line = KSSimpleCell::seperatorLineCellWithColor(platform::Color::white(0.5));
    EXPECT_TRUE(line->isSeperatorLineCell());
    EXPECT_EQ(line->reuseIdentifier(), "seperator");
    EXPECT_EQ(line->selectionStyle(), platform::TableViewCellSelectionStyle::None);
    // The line asks for no width and a height of 1, whatever it is offered.
    EXPECT_EQ(line->sizeThatFits(Size{320, 44}).width, 0);
    EXPECT_EQ(line->sizeThatFits(Size{320, 44}).height, 1);
    auto plain = row("x");
    EXPECT_FALSE(plain->isSeperatorLineCell());
    // A plain row names no height of its own and answers -1, while sizeThatFits hands back the
    // offered 44.
    EXPECT_EQ(plain->heightOfRowThatFitsWidth(320), -1);
    EXPECT_EQ(plain->sizeThatFits(Size{320, 44}).height, 44);
    auto named = KSSimpleCell::cellWithTitleSubtitleIconNameDidSelectRowBlock(
        "Edit", std::nullopt, std::string("accessary_edit"), nullptr);
    EXPECT_EQ(named->imageView()->image(), KSImageNamed("accessary_edit"));
    // Only the plain name was passed; the highlighted image is the one whose name has "_hl" added.
    EXPECT_EQ(named->imageView()->highlightedImage(), KSImageNamed("accessary_edit_hl"));
    // Without a subtitle the cell keeps the Default style, even from the factory that takes one.
    EXPECT_EQ(named->style(), platform::TableViewCellStyle::Default);
}
