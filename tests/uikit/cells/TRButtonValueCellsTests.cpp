/*
 * Checks table rows that hold a button, a value, an info text or an icon with a title: where their
 * parts lie after layout, how they follow new content and what their controls report. Tests that
 * read frames first pass the cell to show(), which sizes it and lays it out in a 320 by 480
 * window. After a later change the cell needs another layout before its frames mean anything.
 * Control events come either from a tap at a window point or straight from the control, which also
 * works for a hidden one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/cells/TRButtonCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/extension/KSUIKitExtension.h"

using platform::Rect;
using platform::Size;

namespace {

class ButtonValueCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{320, 480}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // The driver is built on the window, so it is let go first; the window follows with the
    // fixture.
    void TearDown() override { driver.reset(); }

    // The frame is set before the layout, which places the parts by the cell's size. It can be
    // called again for the same cell to try another size, as the narrow-row check does.
    void show(const std::shared_ptr<platform::View>& cell, Size size = Size{320, 44}) {
        cell->setFrame(Rect{0, 0, size.width, size.height});
        window->addSubview(cell);
        cell->layoutIfNeeded();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

} // namespace

TEST_F(ButtonValueCellsTest, ButtonCellFrameAndReports) {
    std::vector<std::string> events;
    // Holds a reference to the test's list, so the list is declared before the delegate and
    // outlives it.
    struct Delegate : TRButtonCellDelegate {
        explicit Delegate(std::vector<std::string>& e) : events(e) {}
        void buttonCellDidTap(TRButtonCell& cell) override {
            events.push_back("delegate:" + std::to_string(cell.buttonID()));
        }
        std::vector<std::string>& events;
    };
    auto delegate = std::make_shared<Delegate>(events);
    auto cell =
        TRButtonCell::cellWithTitleButtonBackgroundStyleButtonIDDelegate("Back up", 0, 7, delegate);
    // The block is set in addition to the delegate, not instead of it: one tap must reach both,
    // the delegate first.
    cell->setDidClickBlock([&](TRButtonCell&) { events.push_back("block"); });
    show(cell, Size{320, TRButtonCell::defaultHeight()});
    // With a margin of 10 on each side the button is 320 - 20 = 300 wide. It starts at 20 and is
    // 44 high, which fills the 64-point row to its bottom.
    EXPECT_EQ(cell->button().frame(), (Rect{10, 20, 300, 44}));
    EXPECT_EQ(cell->selectionStyle(), platform::TableViewCellSelectionStyle::None);
    EXPECT_EQ(cell->button().titleForState(platform::ControlStateNormal), "Back up");
    // The tap goes in at the middle of the button in window coordinates, so the touch has to find
    // the button by itself.
    Rect f = cell->button().convertRectToView(cell->button().bounds(), nullptr);
    driver->tap(platform::Point{f.x + f.width / 2, f.y + f.height / 2});
    EXPECT_EQ(events, (std::vector<std::string>{"delegate:7", "block"}));

    cell->setButtonEdgeInsets(platform::EdgeInsets{4, 6, 8, 2});
    cell->layoutIfNeeded();
    // Side insets are added to the margin of 10: x = 10 + 6 and width = 320 - 20 - 8 = 292. The
    // top and bottom insets alone set the height: y = 4 and 64 - 12 = 52, without the usual 20
    // above.
    EXPECT_EQ(cell->button().frame(), (Rect{16, 4, 320 - 20 - 8, 64 - 12}));
}

TEST_F(ButtonValueCellsTest, ButtonBackgroundStyles) {
    // A style without a name is a valid input, up to 255, the largest value the type holds. It
    // must give no image rather than fall back to one of the three.
    struct Case {
        uint8_t style;
        std::optional<std::string> name;
    } cases[] = {{0, "button_bg_rc_green"},
                 {1, "button_bg_rc_red"},
                 {2, "button_bg_rc_gray"},
                 {3, std::nullopt},
                 {255, std::nullopt}};
    auto cell = TRButtonCell::cellWithTitleButtonBackgroundStyleOnClickButton("Repair", 1, nullptr);
    // The order counts: style 3 comes after 2, so the button still has a background to lose when
    // the first unnamed style is set.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        EXPECT_EQ(TRButtonCell::backgroundImageNameOfStyle(c.style), c.name);
        cell->setButtonBackgroundStyle(c.style);
        auto image = cell->button().backgroundImageForState(platform::ControlStateNormal);
        if (c.name) {
            ASSERT_NE(image, nullptr);
            // Compares pixels and not pointers, so the button may hold a different image object
            // with the same content.
            EXPECT_EQ(image->rgba(), KSImageNamed(*c.name)->rgba());
        } else {
            EXPECT_EQ(image, nullptr) << "the button loses its background";
        }
    }
}

TEST_F(ButtonValueCellsTest, ValueRowButtonsFollowTheValue) {
    struct Delegate : TRValueDeletableCellDelegate {
        void valueDeletableCellDidClickValueButton(TRValueDeletableCell&) override { ++adds; }
        void valueDeletableCellDidClickDeleteButton(TRValueDeletableCell&) override { ++deletes; }
        int adds = 0;
        int deletes = 0;
    };
    auto delegate = std::make_shared<Delegate>();
    auto cell = std::make_shared<TRValueDeletableCell>("Name", std::nullopt, delegate, "");
    show(cell);
    // An empty string is a value and only nil is not: with "" the row shows the label and the
    // delete button, although there is no text to see.
    struct Case {
        std::optional<std::string> value;
        bool addShown;
    } cases[] = {{std::nullopt, true}, {"", false}, {"Field 1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(nil)"));
        // Animation is asked for, yet the checks follow without any time passing, so the hidden
        // flags must be right at once.
        cell->setValueAnimated(c.value, true);
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->addButton()->isHidden(), !c.addShown);
        EXPECT_EQ(cell->deleteButton()->isHidden(), c.addShown);
        EXPECT_EQ(cell->valueLabel()->isHidden(), c.addShown);
        double W = cell->contentView()->bounds().width;
        Rect add = cell->addButton()->frame();
        // Ten points from the right edge and centred in the 44-point row: for a content width of
        // 320 that is x = 270, with 2 points above and below. The place is the same whether the
        // button is hidden or not.
        EXPECT_EQ(add, (Rect{W - 10 - 40, 2, 40, 40}));
        Rect title = cell->titleLabel()->frame();
        EXPECT_EQ(title.x, cell->textLabel()->frame().x) << "from the text inset";
        const auto& shownButton = c.addShown ? cell->addButton() : cell->deleteButton();
        EXPECT_LE(title.x + title.width, shownButton->frame().x);
    }
    // Sent straight to the controls, because after the last case the add button is hidden and
    // could not be tapped. Each must reach its own delegate method exactly once.
    cell->addButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    cell->deleteButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(delegate->adds, 1);
    EXPECT_EQ(delegate->deletes, 1);

    // A long value is held to the right half beside the delete button.
    cell->setTitleAndValueAnimated("Name", std::string(200, 'v'), false);
    cell->layoutIfNeeded();
    Rect value = cell->valueLabel()->frame();
    Rect del = cell->deleteButton()->frame();
    double W = cell->contentView()->bounds().width;
    double x0 = cell->textLabel()->frame().x;
    double r = W - 10 - 8;
    EXPECT_DOUBLE_EQ(value.x + value.width, r);
    // With W = 320 and a text inset of 15, say, r is 302. Then 160 - 15 - 8 = 137 goes to the
    // title's side and 40 to the delete button, which leaves 125 for the value.
    EXPECT_DOUBLE_EQ(value.width, r - (W / 2 - x0 - 8) - 40);
    EXPECT_DOUBLE_EQ(del.x + del.width, value.x);

    // A row too narrow for the value leaves it no room rather than a
    // negative width, and the title none either.
    show(cell, Size{60, 44});
    Rect narrow = cell->valueLabel()->frame();
    EXPECT_EQ(narrow.width, 0);
    EXPECT_DOUBLE_EQ(narrow.x, cell->contentView()->bounds().width - 10 - 8)
        << "the value ends where it should, not past it";
    EXPECT_DOUBLE_EQ(cell->deleteButton()->frame().x + 40, narrow.x);
    EXPECT_GE(cell->titleLabel()->frame().width, 0);
}

TEST_F(ButtonValueCellsTest, InfoTextRelaysOutOnlyForAnotherText) {
    auto cell = std::make_shared<TRInfomationCell>(platform::TableViewCellStyle::Default, 1, "");
    platform::Font font = platform::Font::systemFont(21);
    cell->setInfoTextWithFont(std::string("No items"), font);
    show(cell);
    auto label = cell->infoLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font(), font);
    Rect b = cell->contentView()->bounds();
    EXPECT_NEAR(label->center().x, b.width / 2, 1e-9);
    EXPECT_NEAR(label->center().y, b.height / 2, 1e-9);
    // Needed for the next check to mean anything: if a layout were already pending, setting the
    // same text could not be seen to leave it alone.
    ASSERT_FALSE(cell->needsLayout());
    cell->setInfoText(std::string("No items"));
    EXPECT_FALSE(cell->needsLayout()) << "the same text changes nothing";
    // Only the text may change here. The smaller font is passed on purpose, to show that the
    // existing label keeps the one it was made with.
    cell->setInfoTextWithFont(std::string("Loading"), platform::Font::systemFont(9));
    EXPECT_TRUE(cell->needsLayout());
    EXPECT_EQ(label->text(), "Loading");
    EXPECT_EQ(label->font(), font) << "the font counts only when the label is made";
}

// A reused row that said "No Items" and now says "No Results" shows the
// longer text whole: the label takes its new text's width, not the old
// one's. A text wider than the row keeps inside it.
TEST_F(ButtonValueCellsTest, InfoTextTakesTheWidthOfEachNewText) {
    auto cell = std::make_shared<TRInfomationCell>(platform::TableViewCellStyle::Default, 1, "");
    const platform::Font font = platform::Font::boldSystemFont(17);
    cell->setInfoTextWithFont(std::string("No Items"), font);
    show(cell);
    // Measures the text in a label of its own with the same font, so the expected width does not
    // come from the cell under test.
    const auto textWidth = [&](const std::string& text) {
        platform::Label alone;
        alone.setFont(font);
        alone.setText(text);
        return alone.intrinsicContentSize().width;
    };
    // Starting from "No Items", the texts grow, shrink and grow again, so a width kept from an
    // earlier text would show up as too small or off centre.
    for (const std::string text : {"No Results", "No Tags", "No Results Found Anywhere"}) {
        SCOPED_TRACE(text);
        cell->setInfoText(text);
        cell->layoutIfNeeded();
        EXPECT_GE(cell->infoLabel()->frame().width, textWidth(text));
        EXPECT_NEAR(cell->infoLabel()->center().x, cell->contentView()->bounds().width / 2, 1e-9);
    }
    // Two hundred wide letters cannot fit in 320 points, so the label has to be held to the row;
    // both of its edges are checked.
    cell->setInfoText(std::string(200, 'W'));
    cell->layoutIfNeeded();
    const Rect frame = cell->infoLabel()->frame();
    EXPECT_GE(frame.x, 0);
    EXPECT_LE(frame.maxX(), cell->contentView()->bounds().width);
}

TEST_F(ButtonValueCellsTest, TextButtonCentresIconAndTitleAsOneGroup) {
    struct Case {
        const char* name;
        std::shared_ptr<KSImage> icon;
    } cases[] = {{"no icon", nullptr}, {"icon", KSImageNamed("cell_button_detail")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = std::make_shared<TRTextButtonCell>(c.icon, nullptr, "Add a layer", "");
        show(cell);
        Rect b = cell->contentView()->bounds();
        double iw = c.icon ? c.icon->width() : 0;
        // The title may use just the width that the icon leaves, so the icon is subtracted before
        // measuring.
        Size title =
            KSUILabel::sizeThatFitsMaxSize(*cell->textLabel(), Size{b.width - iw, b.height});
        // Icon, a gap of 5 and title are centred together. In a row of 320 with an icon of 20 and
        // a title of 95 the group is 120 wide: it starts at 100 and the title at 125. The gap
        // counts even without an icon.
        double x0 = (b.width - (iw + title.width + 5)) / 2;
        EXPECT_DOUBLE_EQ(cell->imageView()->frame().x, x0);
        EXPECT_DOUBLE_EQ(cell->textLabel()->frame().x, x0 + iw + 5);
        EXPECT_DOUBLE_EQ(cell->textLabel()->frame().width, title.width);
        // Takes the row out of the window, so the next case does not lie on top of it.
        cell->removeFromSuperview();
    }
}

TEST_F(ButtonValueCellsTest, NameAndButtonTitleStopsBeforeTheButton) {
    int taps = 0;
    auto cell = TRNameAndButtonCellTableViewCell::cellWithOnTapBlock(
        [&](TRNameAndButtonCellTableViewCell&) { ++taps; });
    // Eighty letters are more than the row can show, so the title is cut by the button and not by
    // its own length.
    cell->setButtonWithTitleSubtitleCornerRadiusButtonBGColorTextButtonTextColorEnable(
        std::string(80, 'T'), std::string("sub"), 6, platform::Color::white(0.3),
        std::string("Get"), platform::Color::whiteColor(), true);
    show(cell, Size{320, 60});
    Rect button = cell->rightButton()->frame();
    double W = cell->contentView()->bounds().width;
    // For a content width of 320 the button starts at 230, and (60 - 30) / 2 = 15 centres it in
    // the row. The title must then end at 220, 10 points before it.
    EXPECT_EQ(button, (Rect{W - 10 - 80, 15, 80, 30}));
    Rect title = cell->textLabel()->frame();
    EXPECT_DOUBLE_EQ(title.x + title.width, button.x - 10);
    Rect subtitle = cell->detailTextLabel()->frame();
    // The subtitle is short but still gets the title's full width, so both lines stop at the same
    // place.
    EXPECT_DOUBLE_EQ(subtitle.width, title.width);
    auto background = cell->rightButton()->backgroundImageForState(platform::ControlStateNormal);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->width(), 80);
    cell->rightButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(taps, 1);
}

TEST_F(ButtonValueCellsTest, ControlsOutlivingTheirRowCallNothing) {
    // Each case makes a row, keeps one of its controls, lets the row go and
    // then fires the control as a late touch would.
    struct Case {
        const char* name;
        // The row is a local of the function, so it is released when the function returns, and the
        // control that is handed back is all that remains.
        std::function<std::shared_ptr<platform::Control>()> keep;
        // Differs by control: the switch reports a changed value, the buttons a touch that ends
        // inside them.
        uint64_t event;
    } cases[] = {
        {"name-and-button",
         [] {
             auto cell = TRNameAndButtonCellTableViewCell::cellWithOnTapBlock(nullptr);
             return std::static_pointer_cast<platform::Control>(cell->rightButton());
         },
         platform::ControlEventTouchUpInside},
        {"deletable value",
         [] {
             auto cell = std::make_shared<TRValueDeletableCell>("a", std::nullopt, nullptr, "");
             return std::static_pointer_cast<platform::Control>(cell->addButton());
         },
         platform::ControlEventTouchUpInside},
        {"simple cell switch",
         [] {
             auto cell = std::make_shared<TRTableViewCell>();
             cell->setAccessoryViewWithSwitch(true);
             // The accessory is handed out as a plain view, so the cast is a checked one. Were it
             // not a control, the result would be null and the assertion in the loop would stop
             // the test.
             return std::dynamic_pointer_cast<platform::Control>(cell->accessoryView());
         },
         platform::ControlEventValueChanged},
        {"simple cell button",
         [] {
             auto cell = std::make_shared<TRTableViewCell>();
             cell->setEditingAccessoryViewWithButtonOfImageSize(KSImageNamed("cell_button_detail"),
                                                                Size{-1, -1});
             return std::dynamic_pointer_cast<platform::Control>(cell->editingAccessoryView());
         },
         platform::ControlEventTouchUpInside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = c.keep();
        ASSERT_NE(control, nullptr);
        // The call must simply return. A target still registered here would be run for a row that
        // no longer exists.
        control->sendActionsForControlEvents(c.event); // the row is gone: nothing runs
        // The mask picks out the one event of this case: the row must have withdrawn its target
        // when it went, not just ignored the call.
        EXPECT_EQ(control->allControlEvents() & c.event, 0u);
    }
}
