/*
 * Checks the menu row class TRShadowMenuCell: the check mark and its transparent placeholder, the
 * numbered accessory types, the factory functions and the radio choice inside a shown menu. Plain
 * TEST cases inspect a row by itself, while the TEST_F cases present a TRShadowMenu through the
 * fixture, because frames, rendered pixels and taps need a laid-out table. Rows mostly come from
 * menuCellRow; an image accessory is read back through menuCellAccessoryImage and compared with a
 * named image or tested for full transparency by menuCellIsClearStandIn.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/ShadowMenuFixture.h"
#include "uikit/shadow/TRShadowMenuCell.h"

using platform::IndexPath;
using platform::Point;
using platform::Rect;
using platform::Size;
using CellPtr = std::shared_ptr<KSSimpleCell>;
using MenuCellPtr = std::shared_ptr<TRShadowMenuCell>;

namespace {

// Rows made here have no icon and no button, so whatever accessory they later show comes from the
// check state or the accessory type.
MenuCellPtr menuCellRow(const std::string& title, KSSimpleCell::DidSelectRowBlock block = {}) {
    return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        title, std::nullopt, nullptr, std::move(block));
}

// Gives null both for a row without an accessory and for one whose accessory is another kind of
// view, such as a button; callers that must tell these apart look at accessoryView directly.
std::shared_ptr<platform::ImageView> menuCellAccessoryImage(const KSSimpleCell& cell) {
    return std::dynamic_pointer_cast<platform::ImageView>(cell.accessoryView());
}

// The unchecked row's stand-in for the check mark: the mark's size, every
// pixel transparent.
bool menuCellIsClearStandIn(const std::shared_ptr<KSImage>& image) {
    auto mark = KSImageNamed("accessary_checkmark");
    if (!image || !mark || image->width() != mark->width() || image->height() != mark->height())
        return false;
    const std::vector<uint8_t>& rgba = image->rgba();
    // Walks the fourth byte of each pixel, at indexes 3, 7, 11 and so on, which holds alpha.
    // Colour bytes are ignored, because a pixel with zero alpha shows nothing whatever its colour.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 0)
            return false;
    return true;
}

using ShadowMenuCellTest = ShadowMenuFixture;

} // namespace

// Compares three rows with the same title, so a difference in text width comes from the accessory
// alone: one checked, one set to unchecked and one whose check state is never set.
TEST_F(ShadowMenuCellTest, UncheckedRowKeepsTheCheckMarksWidth) {
    auto checked = menuCellRow("Satellite map");
    auto unchecked = menuCellRow("Satellite map");
    auto never = menuCellRow("Satellite map");
    checked->setChecked(true);
    // False is the value a new row already holds: the placeholder still
    // comes, since the check state was never shown.
    unchecked->setChecked(false);
    EXPECT_TRUE(unchecked->hasInitializedCheckStatus());
    EXPECT_FALSE(never->hasInitializedCheckStatus());
    auto menu = TRShadowMenu::menuWithCells({checked, unchecked, never});
    present(menu);

    auto mark = KSImageNamed("accessary_checkmark");
    ASSERT_NE(mark, nullptr);
    auto checkedView = menuCellAccessoryImage(*checked);
    auto placeholder = menuCellAccessoryImage(*unchecked);
    ASSERT_NE(checkedView, nullptr);
    ASSERT_NE(placeholder, nullptr);
    // Image pointers are compared here and below, so the test needs KSImageNamed to return the
    // same object for the same name.
    EXPECT_EQ(checkedView->image(), mark);
    EXPECT_TRUE(menuCellIsClearStandIn(placeholder->image()));
    EXPECT_EQ(placeholder->highlightedImage(), nullptr);
    EXPECT_EQ(placeholder->frame().width, checkedView->frame().width);
    EXPECT_EQ(placeholder->frame().width, mark->width());
    EXPECT_EQ(placeholder->frame().x, checkedView->frame().x);

    // Laid out by the menu's table: the same text room either way, more
    // without any accessory.
    double checkedText = checked->textLabel()->frame().width;
    EXPECT_GT(checkedText, 0);
    EXPECT_DOUBLE_EQ(unchecked->textLabel()->frame().width, checkedText);
    EXPECT_GT(never->textLabel()->frame().width, checkedText);

    // In the picture the unchecked row shows nothing where the mark would
    // be: every pixel there is the row's own ground.
    auto picture = driver->render();
    ASSERT_TRUE(picture);
    // Converting to a null view gives window coordinates, which the picture uses at two pixels per
    // point.
    Rect spot = placeholder->convertRectToView(placeholder->bounds(), nullptr);
    Rect row = unchecked->convertRectToView(unchecked->bounds(), nullptr);
    // The reference colour is sampled 4 points left of the placeholder and 2 points below the
    // row's top edge. With spot.x at 300 and row.y at 100, that is pixel 592, 204. The place must
    // stay clear of text and of the accessory, or the comparisons below are made against the wrong
    // colour.
    platform::PixelRGBA ground =
        platform::pixelAt(*picture, uint32_t((spot.x - 4) * 2), uint32_t((row.y + 2) * 2));
    int marked = 0;
    for (uint32_t y = uint32_t(spot.y * 2); y < uint32_t(spot.maxY() * 2); ++y)
        for (uint32_t x = uint32_t(spot.x * 2); x < uint32_t(spot.maxX() * 2); ++x) {
            platform::PixelRGBA p = platform::pixelAt(*picture, x, y);
            // The three channel differences are summed and up to 6 is tolerated: differences of 2,
            // 2 and 2 still count as ground, while 3, 2 and 2 count as marked.
            if (std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 6)
                ++marked;
        }
    EXPECT_EQ(marked, 0) << "no dot where the check mark would be";
    // The checked row does show its mark there, so the probe can see one.
    Rect markSpot = checkedView->convertRectToView(checkedView->bounds(), nullptr);
    int markPixels = 0;
    for (uint32_t y = uint32_t(markSpot.y * 2); y < uint32_t(markSpot.maxY() * 2); ++y)
        for (uint32_t x = uint32_t(markSpot.x * 2); x < uint32_t(markSpot.maxX() * 2); ++x) {
            platform::PixelRGBA p = platform::pixelAt(*picture, x, y);
            if (std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 6)
                ++markPixels;
        }
    // A count of zero above proves something only if the same scan finds the real mark, hence the
    // lower bound here. It reuses the ground colour of the unchecked row, so both rows must share
    // a background.
    EXPECT_GT(markPixels, 20);
    menu->dismissWithAnimationCompletion(0, {});
}

// Follows one row through checked, checked again and unchecked, to show that the accessory is
// rebuilt on a change of state and not on each call.
TEST(ShadowMenuCell, CheckStateDrivesTheAccessoryOnce) {
    auto cell = menuCellRow("Row");
    cell->setChecked(true);
    auto first = menuCellAccessoryImage(*cell);
    ASSERT_NE(first, nullptr);
    // The same value again changes nothing, even an accessory set since.
    cell->setAccessoryViewOfType(TRShadowMenuCellAccessoryTypeNone);
    cell->setChecked(true);
    EXPECT_EQ(cell->accessoryView(), nullptr);
    cell->setChecked(false);
    ASSERT_NE(menuCellAccessoryImage(*cell), nullptr);
    EXPECT_TRUE(menuCellIsClearStandIn(menuCellAccessoryImage(*cell)->image()));
    EXPECT_FALSE(cell->isChecked());
}

// Sets each type over an existing accessory, then reads back the image, highlighted image and
// size. Type 0 must leave no accessory view at all, while type 4 must leave a view that has a size
// but no visible pixel.
TEST(ShadowMenuCell, AccessoryTypes) {
    auto mark = KSImageNamed("accessary_checkmark");
    ASSERT_NE(mark, nullptr);
    struct Case {
        uint8_t type;
        const char* image; // nullptr: no accessory view
        const char* highlighted;
    };
    const Case cases[] = {
        {0, nullptr, nullptr},
        {1, "accessary_indicator", "accessary_indicator_hl"},
        {2, "accessary_edit", "accessary_edit_hl"},
        {3, "accessary_checkmark", "accessary_checkmark_hl"},
        {4, "", nullptr}, // the clear stand-in
    };
    for (const auto& c : cases) {
        auto cell = menuCellRow("Row");
        cell->setAccessoryViewOfType(1); // something to replace
        cell->setAccessoryViewOfType(c.type);
        auto view = menuCellAccessoryImage(*cell);
        if (!c.image) {
            EXPECT_EQ(cell->accessoryView(), nullptr) << int(c.type);
            continue;
        }
        ASSERT_NE(view, nullptr) << int(c.type);
        auto image = *c.image ? KSImageNamed(c.image) : view->image();
        ASSERT_NE(image, nullptr) << c.image;
        if (*c.image)
            EXPECT_EQ(view->image(), image) << int(c.type);
        else
            EXPECT_TRUE(menuCellIsClearStandIn(image));
        // Type 4 expects null here: with a highlighted image the unchecked row would show
        // something while it is highlighted.
        EXPECT_EQ(view->highlightedImage(), c.highlighted ? KSImageNamed(c.highlighted) : nullptr)
            << int(c.type);
        // Natural size, or the mark's for the placeholder.
        Size expected = c.type == 4 ? Size{mark->width(), mark->height()}
                                    : Size{image->width(), image->height()};
        EXPECT_EQ(view->bounds().width, expected.width) << int(c.type);
        EXPECT_EQ(view->bounds().height, expected.height) << int(c.type);
    }
    // Other types change nothing.
    auto cell = menuCellRow("Row");
    cell->setAccessoryViewOfType(2);
    auto before = cell->accessoryView();
    cell->setAccessoryViewOfType(5);
    cell->setAccessoryViewOfType(200);
    EXPECT_EQ(cell->accessoryView(), before);
}

// Runs the same checks over five makers that differ in how the icon is given, whether there is a
// subtitle and whether a tap block is taken. The icon passed by name and the one passed as an
// image are the same picture, so one expectation covers both.
TEST(ShadowMenuCell, MakersGiveMenuRowsWithA48PointButton) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto button = KSImageNamed("accessary_edit");
    auto icon = KSImageNamed("accessary_indicator");
    ASSERT_NE(button, nullptr);
    int selects = 0, taps = 0;
    auto onSelect = [&](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) { ++selects; };
    auto onTap = [&](KSSimpleCell&, platform::Button&, bool*) { ++taps; };
    struct Case {
        const char* name;
        MenuCellPtr cell;
        bool subtitle;
        bool tapBlock;
    };
    const Case cases[] = {
        {"name, subtitle, tap",
         TRShadowMenuCell::
             cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
                 "T", std::string("S"), std::string("accessary_indicator"), button, onSelect,
                 onTap),
         true, true},
        {"name, tap",
         TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
             "T", std::string("accessary_indicator"), button, onSelect, onTap),
         false, true},
        {"image, subtitle, tap",
         TRShadowMenuCell::
             cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
                 "T", std::string("S"), icon, button, onSelect, onTap),
         true, true},
        {"name",
         TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
             "T", std::string("accessary_indicator"), button, onSelect),
         false, false},
        {"image, subtitle",
         TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
             "T", std::string("S"), icon, button, onSelect),
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.cell, nullptr);
        EXPECT_EQ(c.cell->className(), "TRShadowMenuCell");
        EXPECT_EQ(c.cell->textLabel()->text(), "T");
        EXPECT_EQ(c.cell->imageView()->image(), icon);
        EXPECT_EQ(c.cell->style(), c.subtitle ? platform::TableViewCellStyle::Subtitle
                                              : platform::TableViewCellStyle::Default);
        // The scheme's menu look.
        EXPECT_EQ(c.cell->backgroundColor(), scheme.menuCellBGColor());
        ASSERT_NE(c.cell->selectedBackgroundView(), nullptr);
        EXPECT_EQ(c.cell->selectedBackgroundView()->backgroundColor(),
                  scheme.menuCellSelectedBGColor());
        EXPECT_EQ(c.cell->textLabel()->font(), scheme.menuCellTitleFont());
        EXPECT_EQ(c.cell->textLabel()->textColor(), scheme.menuCellTitleColor());
        EXPECT_EQ(c.cell->textLabel()->highlightedTextColor(), scheme.menuCellTextColorHL());
        if (c.subtitle) {
            ASSERT_NE(c.cell->detailTextLabel(), nullptr);
            EXPECT_EQ(c.cell->detailTextLabel()->text(), "S");
            EXPECT_EQ(c.cell->detailTextLabel()->font(), scheme.menuCellSubtitleFont());
            EXPECT_EQ(c.cell->detailTextLabel()->textColor(), scheme.menuCellSubtitleColor());
        }
        EXPECT_FALSE(c.cell->hasInitializedCheckStatus());
        // The cast gives null for a plain image view, so passing means the button image came
        // wrapped in a button.
        auto accessory = std::dynamic_pointer_cast<platform::Button>(c.cell->accessoryView());
        ASSERT_NE(accessory, nullptr);
        EXPECT_EQ(accessory->bounds().width, 48);
        EXPECT_EQ(accessory->bounds().height, 48);
        EXPECT_TRUE(bool(c.cell->didSelectRowBlock()));
        EXPECT_EQ(bool(c.cell->didTapButtonBlock()), c.tapBlock);
    }
    // Without a button image there is no button.
    EXPECT_EQ(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock("T", std::nullopt,
                                                                                  nullptr, {})
                  ->accessoryView(),
              nullptr);
    // The separator keeps the menu row class but takes its colour from the scheme's separator
    // line, and style None keeps a selection from highlighting it.
    auto line = TRShadowMenuCell::seperatorLineCell();
    EXPECT_EQ(line->className(), "TRShadowMenuCell");
    EXPECT_TRUE(line->isSeperatorLineCell());
    EXPECT_EQ(line->reuseIdentifier(), "seperator");
    EXPECT_EQ(line->backgroundColor(), scheme.commonSeperatorLineColor());
    EXPECT_EQ(line->selectionStyle(), platform::TableViewCellSelectionStyle::None);
}

TEST_F(ShadowMenuCellTest, RadioChoiceMovesTheCheckMark) {
    // Check action 4 on rows that show their check state: the mark moves to
    // the chosen row and the others keep the placeholder's width.
    std::vector<MenuCellPtr> rows;
    std::vector<CellPtr> cells;
    for (const char* title : {"Standard", "Satellite", "Hybrid"}) {
        auto row = menuCellRow(title, [](KSSimpleCell&, bool* close, KSSimpleCellCheckAction* a) {
            *a = 4;
            *close = false;
        });
        // The list is still empty only on the first pass, so Standard starts checked and the other
        // two start with the placeholder. Calling setChecked on each row, false included, is what
        // makes the placeholder appear.
        row->setChecked(rows.empty());
        rows.push_back(row);
        cells.push_back(row);
    }
    auto menu = TRShadowMenu::menuWithCells(cells);
    present(menu);
    // Row 2 is Hybrid. Its block clears the close flag, so the menu is still up when the rows are
    // examined.
    tapRow(menu, IndexPath{0, 2}, 0.25);
    auto mark = KSImageNamed("accessary_checkmark");
    // Only the row at index 2 may be checked: Standard has lost its mark, and Satellite, which was
    // not tapped, still has its placeholder.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->isChecked(), i == 2) << i;
        ASSERT_NE(menuCellAccessoryImage(*rows[i]), nullptr) << i;
        auto shown = menuCellAccessoryImage(*rows[i])->image();
        if (i == 2)
            EXPECT_EQ(shown, mark) << i;
        else
            EXPECT_TRUE(menuCellIsClearStandIn(shown)) << i;
        EXPECT_EQ(menuCellAccessoryImage(*rows[i])->bounds().width, mark->width()) << i;
    }
    EXPECT_EQ(menu->superview(), surface.get());
    menu->dismissWithAnimationCompletion(0, {});
}
