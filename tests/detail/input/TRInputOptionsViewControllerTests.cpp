/*
 * Tests a list of fixed options and a text field with suggestions, both of which hand a choice to
 * a completion block that decides whether the screen closes. The tests build a screen with its
 * blocks, push it, then tap rows or type through the driver and read the table cells back. The
 * options list has its rows in section 0, the suggestions are in section 1. A last test lays out
 * the text field row by itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputScreenTestFixture.h"
#include "detail/input/TRInputTextFieldView.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::Value;

namespace {

class OptionsScreenTest : public TRInputScreenTest {
protected:
    static platform::TableView& tableOf(TRBasicTableViewController& screen) {
        return *screen.tableView();
    }
    // 6 for a check mark, 3 for the empty space of its width.
    static int accessoryKindOf(platform::TableView& table, IndexPath path) {
        // 0 means no cell or no accessory and -1 an accessory of another width, so neither can
        // pass for one of the two expected kinds.
        auto cell = table.cellForRowAtIndexPath(path);
        if (!cell || !cell->accessoryView())
            return 0;
        // The image is tested before the width, so a check mark counts as 6 even when it is as
        // wide as the empty space.
        if (std::dynamic_pointer_cast<platform::ImageView>(cell->accessoryView()))
            return 6;
        return cell->accessoryView()->bounds().width == TRSimpleCell::kAccessorySide ? 3 : -1;
    }
    // Returns void because ASSERT_NE requires it. The half second afterwards lets the selection,
    // and a pop or an alert that follows from it, take place.
    void tapRow(platform::TableView& table, IndexPath path) {
        auto cell = table.cellForRowAtIndexPath(path);
        ASSERT_NE(cell, nullptr);
        driver->tap(middleOf(*cell));
        driver->advance(0.5);
    }
    // Reads the suggestions of the text screen, top to bottom. Each row must have a cell, so it
    // suits short lists only.
    static std::vector<std::string> optionTitles(platform::TableView& table) {
        std::vector<std::string> titles;
        for (int64_t row = 0; row < table.numberOfRowsInSection(1); ++row)
            titles.push_back(table.cellForRowAtIndexPath(IndexPath{1, row})->textLabel()->text());
        return titles;
    }
};

// Paired with kOptionValues by position: key 2 belongs to "Satellite". Both lists must keep the
// same length, or no screen is made.
const std::vector<Value> kOptionKeys = {Value(int64_t(1)), Value(int64_t(2)), Value(int64_t(3))};
const std::vector<std::string> kOptionValues = {"Road map", "Satellite", "Hybrid"};

} // namespace

// Keys and values of different counts, or no keys, make no screen.
TEST_F(OptionsScreenTest, MismatchedListsMakeNoScreen) {
    using Screen = TRInputOptionsViewController;
    // Here the counts agree at zero, so it is the lack of keys that is refused; the next call has
    // three keys for two values.
    EXPECT_FALSE(Screen::inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
        "Map", std::nullopt, {}, {}, Value(int64_t(1)), nullptr));
    EXPECT_FALSE(Screen::inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
        "Map", std::nullopt, kOptionKeys, {"Road map", "Satellite"}, Value(int64_t(1)), nullptr));
}

// A selected key that is none of the keys marks no row; a tapped row hands
// its key and value on, and the screen closes on YES.
TEST_F(OptionsScreenTest, SelectedKeyOutsideTheKeysMarksNoRow) {
    std::vector<std::pair<Value, std::string>> picked;
    auto screen = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            "Map", std::string("The ground under the items."), kOptionKeys, kOptionValues,
            Value(int64_t(4)),
            [&](const Value& key, const std::string& value, std::optional<std::string>*) {
                picked.emplace_back(key, value);
                return true;
            });
    ASSERT_NE(screen, nullptr);
    // With no match the index equals the number of keys: 4 is not among 1, 2 and 3, so it is 3,
    // one past the last row. It must not be used to look up a key or value unchecked.
    EXPECT_EQ(screen->selectedIndex(), 3);
    push(screen);
    auto& table = tableOf(*screen);
    ASSERT_EQ(table.numberOfRowsInSection(0), 3);
    // Unmarked rows still carry the empty space, not a missing accessory, which would read as 0.
    for (int64_t row = 0; row < 3; ++row)
        EXPECT_EQ(accessoryKindOf(table, IndexPath{0, row}), 3) << row;
    // The tool with ID 71, which commits the text on the other screen, is absent here: tapping a
    // row is the commit.
    EXPECT_EQ(toolViewIDs(*screen), std::vector<int64_t>{70});
    // Row 1 is the second pair, so key 2 and "Satellite" are expected.
    tapRow(table, IndexPath{0, 1});
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].first, Value(int64_t(2)));
    EXPECT_EQ(picked[0].second, "Satellite");
    EXPECT_FALSE(isShown(screen));
}

// A refusal with a message shows it untitled; the list stays as it was,
// check mark included. Detail lines and icons come from their blocks.
TEST_F(OptionsScreenTest, RefusalKeepsTheCheckMarkWhereItWas) {
    auto screen = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            "Map", std::nullopt, kOptionKeys, kOptionValues, Value(int64_t(2)),
            [](const Value&, const std::string&, std::optional<std::string>* message) {
                *message = "Not offline";
                return false;
            });
    // Set before the push, so that the cells are made with their detail lines. The block gets the
    // key, not the row: row 2 has key 3 and reads "Layer 3".
    screen->setDetailBlock(
        [](const Value& key) { return std::optional<std::string>("Layer " + key.description()); });
    push(screen);
    auto& table = tableOf(*screen);
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath{0, 2})->detailTextLabel()->text(), "Layer 3");
    // Taps a row other than the checked one, so that a mark moved too early would show.
    tapRow(table, IndexPath{0, 0});
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->alertTitle().has_value());
    EXPECT_EQ(alert->alertMessage(), std::optional<std::string>("Not offline"));
    closeAlert();
    EXPECT_TRUE(isShown(screen));
    // Key 2 was selected at the start, so row 1 alone has the check mark, as before the tap on row
    // 0.
    const int expected[] = {3, 6, 3};
    for (int64_t row = 0; row < 3; ++row)
        EXPECT_EQ(accessoryKindOf(table, IndexPath{0, row}), expected[row]) << row;
}

// The option block gets the whole text after every keystroke and the list
// shows exactly its answer; a row is checked only while the text equals
// its title, with its description beside it.
TEST_F(OptionsScreenTest, SuggestionsFollowEveryKeystroke) {
    // Logs each text the option block is asked about, to show that it is called once per keystroke
    // and not more.
    std::vector<std::string> asked;
    const std::vector<std::string> words = {"True", "False", "Trace"};
    auto screen = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            "Value", std::string("Pick or type."), std::string("Name"), 0, std::string(""),
            [&](const std::string& text) {
                asked.push_back(text);
                std::vector<Value> found;
                // A search from position 0 backwards can match only at the start, so this is a
                // prefix test. The empty text is a prefix of every word, which is why all three
                // show at first.
                for (const auto& w : words)
                    if (w.rfind(text, 0) == 0)
                        found.emplace_back(w);
                return found;
            },
            [&](const std::string&) {
                // Returns three descriptions however many options there are. They go with the
                // options by position, so when "True" is the only one left it gets "yes" and the
                // rest are unused.
                return std::vector<std::string>{"yes", "no", "t"};
            },
            nullptr, nullptr);
    push(screen);
    auto& table = tableOf(*screen);
    // Suggestions from the start: the keyboard stays down.
    EXPECT_FALSE(screen->textInputView()->textField()->isFirstResponder());
    EXPECT_EQ(optionTitles(table), words);
    screen->textInputView()->textField()->becomeFirstResponder();
    driver->typeText("T");
    driver->typeText("r");
    // The first, empty entry is the question asked for the initial text, before a key was typed.
    EXPECT_EQ(asked, (std::vector<std::string>{"", "T", "Tr"}));
    EXPECT_EQ(optionTitles(table), (std::vector<std::string>{"True", "Trace"}));
    // "Tr" is only the beginning of "True", and a partial match earns no check mark.
    EXPECT_EQ(accessoryKindOf(table, IndexPath{1, 0}), 3);
    driver->typeText("u");
    driver->typeText("e");
    EXPECT_EQ(optionTitles(table), std::vector<std::string>{"True"});
    // Fetched after the typing, as the list has changed with each keystroke and an earlier cell
    // may no longer stand for this row.
    auto cell = table.cellForRowAtIndexPath(IndexPath{1, 0});
    EXPECT_EQ(accessoryKindOf(table, IndexPath{1, 0}), 6);
    EXPECT_EQ(cell->textLabel()->textColor(),
              TRUIResourceManager::currentScheme().cellSelectedTitleColor());
    EXPECT_EQ(cell->detailTextLabel()->text(), "yes");
    // "Truex" begins none of the words, so the section empties, though the text matched a moment
    // ago.
    driver->typeText("x");
    EXPECT_TRUE(optionTitles(table).empty());
}

// A tapped suggestion is committed at once, without Save.
TEST_F(OptionsScreenTest, TappedSuggestionCommitsAtOnce) {
    std::vector<std::string> committed;
    auto screen = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            "Scale", std::nullopt, std::nullopt, 0, std::string("1"),
            [](const std::string&) {
                // The block ignores the text, so both suggestions show although the field holds
                // "1", which is neither of them.
                return std::vector<Value>{Value(std::string("0.5")), Value(std::string("2"))};
            },
            nullptr, nullptr,
            [&](const std::string& text, std::optional<std::string>*) {
                committed.push_back(text);
                return true;
            });
    push(screen);
    // Row 1 of the suggestions is "2"; the completion gets that and not the "1" in the field.
    tapRow(tableOf(*screen), IndexPath{1, 1});
    EXPECT_EQ(committed, std::vector<std::string>{"2"});
    EXPECT_FALSE(isShown(screen));
}

// Without suggestions the field takes the focus when the screen comes up;
// without a placeholder it shows the default one; a refusal's message is
// shown and the field focused again afterwards.
TEST_F(OptionsScreenTest, NoSuggestionsFocusTheFieldWithTheDefaultPlaceholder) {
    std::vector<std::string> committed;
    auto screen = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            "Scale", std::nullopt, std::nullopt, 0, std::string(),
            [](const std::string&) { return std::vector<Value>{}; }, nullptr, nullptr,
            [&](const std::string& text, std::optional<std::string>* message) {
                committed.push_back(text);
                *message = "Too small";
                // The refusal keeps the screen open, and the message set before it goes into the
                // alert.
                return false;
            });
    push(screen);
    auto field = screen->textInputView()->textField();
    EXPECT_EQ(field->placeholder(), "Enter a value");
    EXPECT_TRUE(field->isFirstResponder());
    // Typing needs no tap first: the field has had the focus since the screen came up.
    driver->typeText("0.1");
    tapToolView(*screen, 71);
    EXPECT_EQ(committed, std::vector<std::string>{"0.1"});
    ASSERT_NE(shownAlert(), nullptr);
    // The focus is away while the alert is up, so its return after closeAlert() is the screen's
    // doing and not a leftover.
    EXPECT_FALSE(field->isFirstResponder());
    closeAlert();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(isShown(screen));
}

// The input row with its background in a 300 x 46 view: the background
// inside the margins, the field 6 points further in.
TEST_F(OptionsScreenTest, InputRowLaysOutInsideItsMargins) {
    auto row =
        std::make_shared<TRInputTextFieldView>(platform::Rect{0, 0, 300, 46}, nullptr, nullptr);
    window->addSubview(row);
    // The frames below are valid only once layout has run.
    driver->settle();
    ASSERT_NE(row->backgroundView(), nullptr);
    // The margins are 10 at the sides and 8 above and below: 300 - 2 * 10 = 280 wide, 46 - 2 * 8 =
    // 30 high. The field starts at 10 + 6 = 16 and is 280 - 6 = 274 wide, so both end at 290 on
    // the right.
    EXPECT_EQ(row->backgroundView()->frame(), (platform::Rect{10, 8, 280, 30}));
    EXPECT_EQ(row->textField()->frame().x, 16);
    EXPECT_EQ(row->textField()->frame().width, 274);
    EXPECT_EQ(row->bestHeightThatFitsWidth(300), 46);
    // Changing the type on a live row takes the existing background away at once, so callers must
    // not count on backgroundView() being there.
    row->setBgType(2);
    EXPECT_EQ(row->backgroundView(), nullptr);
    // The window belongs to the fixture, so the row added to it by hand is taken out again.
    row->removeFromSuperview();
}
