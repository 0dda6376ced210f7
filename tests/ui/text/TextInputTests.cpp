/*
 * Drives text fields, a text view, the edit menu and the pasteboard through a test window and
 * checks the text, selections, delegate calls and notifications that come out. Text goes in
 * through the driver's taps, keys and typing or by direct calls on the view, and positions count
 * UTF-16 units either way. The fixture puts one field with a logging delegate into the window, and
 * a test clears that log before the step it looks at. The application's keyboard and the general
 * pasteboard are shared objects that outlive a test, so the simulated keyboard and the host
 * binding are put back after use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "ui/Application.h"
#include "ui/MenuController.h"
#include "ui/Pasteboard.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "support/WindowSurfaceTest.h"

using namespace platform;

namespace {

// Counts the notifications of some names while it lives.
class NotificationCounter {
public:
    // Each observer keeps a pointer to this counter and its own copy of the name, so the counter
    // must stay where it was made until its destructor has run.
    explicit NotificationCounter(std::vector<std::string> names) {
        for (const auto& n : names)
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                n, nullptr, [this, n](const Notification&) { seen.push_back(n); }));
    }
    // Without the removal, a notification posted after the test would push into a vector that is
    // gone.
    ~NotificationCounter() {
        for (auto& t : tokens_)
            NotificationCenter::defaultCenter().removeObserver(t);
    }
    // A name that was not given to the constructor counts 0, the same as one that was never
    // posted.
    size_t count(const std::string& name) const {
        return size_t(std::count(seen.begin(), seen.end(), name));
    }
    // One entry for each notification in the order posted, so a test can compare the whole
    // sequence and not just the counts.
    std::vector<std::string> seen;

private:
    std::vector<NotificationCenter::Token> tokens_;
};

// Logs the calls it gets in order. Comparing the whole list with an expected one also shows that
// no other logged call came in between.
class FieldDelegate : public TextFieldDelegate {
public:
    std::vector<std::string> calls;
    // While set, a replacement holding an ASCII digit is turned down. It is logged all the same.
    bool refuseDigits = false;
    bool textFieldShouldBeginEditing(TextField&) override {
        calls.push_back("shouldBegin");
        return true;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
    // Logged as start+length and the new text: typing "a" into an empty field gives "change 0+0
    // 'a'", and deleting an emoji after one letter gives "change 1+2 ''", as the emoji takes two
    // units.
    bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange range,
                                                                 const std::string& s) override {
        calls.push_back("change " + std::to_string(range.start) + "+" +
                        std::to_string(range.length()) + " '" + s + "'");
        return !(refuseDigits && s.find_first_of("0123456789") != std::string::npos);
    }
    bool textFieldShouldClear(TextField&) override {
        calls.push_back("shouldClear");
        return true;
    }
    bool textFieldShouldReturn(TextField&) override {
        calls.push_back("shouldReturn");
        return true;
    }
};

class TextInputTest : public WindowViewsTest {
protected:
    void SetUp() override {
        // Set before the field is made, so that its layout uses the fixed metrics from the start
        // and does not depend on installed fonts.
        setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
        WindowViewsTest::SetUp();
        field = std::make_shared<TextField>(Rect{20, 100, 300, 40});
        delegate = std::make_shared<FieldDelegate>();
        field->setDelegate(delegate);
        window->addSubview(field);
        driver->settle();
    }
    void TearDown() override {
        // A test may end with its field still editing or the keyboard not yet hidden. Both the
        // height and the shown keyboard live outside the fixture and would carry over into the
        // next test.
        setSimulatedKeyboardHeight(0);
        if (Application::shared().isKeyboardShown())
            Application::shared().hideKeyboard(0);
        WindowViewsTest::TearDown();
    }
    std::shared_ptr<TextField> field;
    std::shared_ptr<FieldDelegate> delegate;
};

// The text takes four units: "a" at 0, the emoji's pair at 1 and 2, "b" at 3. Position 2 is the
// one inside the pair, and whatever would land there is moved back to 1.
TEST_F(TextInputTest, PositionsCountUTF16UnitsAndNeverSplitAPair) {
    const std::string kText = "a\U0001F600b";
    // The action runs on a field that has just been given kText; text and selection are what it
    // must leave behind.
    struct Case {
        const char* name;
        std::function<void(TextField&)> act;
        std::string text;
        TextRange selection;
    };
    const Case cases[] = {
        {"caret after the emoji",
         [](TextField& f) {
             f.setSelectedTextRange({3, 3});
         },
         kText,
         {3, 3}},
        {"caret inside the pair moves to its start",
         [](TextField& f) {
             f.setSelectedTextRange({2, 2});
         },
         kText,
         {1, 1}},
        {"a range ending inside the pair",
         [](TextField& f) {
             // The end moves from 2 to 1, so the selection shrinks to the "a" and does not grow to
             // take in the emoji.
             f.setSelectedTextRange({0, 2});
         },
         kText,
         {0, 1}},
        {"delete backward after the emoji removes it whole",
         [](TextField& f) {
             f.setSelectedTextRange({3, 3});
             // One call removes units 1 and 2 together, which leaves the caret at 1 between "a"
             // and "b".
             f.deleteBackward();
         },
         "ab",
         {1, 1}},
        {"delete backward with the caret mended into the pair",
         [](TextField& f) {
             // The caret is moved to 1 as it is set, so the deletion takes the "a" before it and
             // leaves the pair whole.
             f.setSelectedTextRange({2, 2});
             f.deleteBackward();
         },
         "\U0001F600b",
         {0, 0}},
        {"replacing a range that starts inside the pair",
         [](TextField& f) {
             // The start moves from 2 to 1, so the whole emoji is replaced and the caret ends
             // behind the "x", at 2.
             f.replaceRangeWithText({2, 3}, "x");
         },
         "axb",
         {2, 2}},
        {"out of range clamps",
         [](TextField& f) {
             f.setSelectedTextRange({-5, 99});
         },
         kText,
         {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, as the case before may have changed the text.
        field->setText(kText);
        EXPECT_EQ(field->endOfDocument(), 4);
        EXPECT_EQ(field->positionFromPositionOffset(field->beginningOfDocument(), 3), 3);
        // Two units on from 0 is inside the pair, so the answer is its start. An offset past the
        // end, 5 here, gives no position at all, whereas a selection out of range is clamped.
        EXPECT_EQ(field->positionFromPositionOffset(0, 2), 1);
        EXPECT_EQ(field->positionFromPositionOffset(0, 5), std::nullopt);
        c.act(*field);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->selectedTextRange(), c.selection);
    }
    // The last case changed only the selection, so the field still holds kText. Units 0 to 3 are
    // the "a" and both halves of the pair.
    EXPECT_EQ(field->textInRange({0, 3}), "a\U0001F600");
}

// Marked text is already part of text(), and each new marked string replaces the one before it:
// "n" and then "ni" give "ni", not "nni".
TEST_F(TextInputTest, CompositionStaysMarkedUntilCommitted) {
    NotificationCounter changes({TextField::textDidChangeNotification});
    // The point lies inside the field, which spans 20 to 320 across and 100 to 140 down, so the
    // tap starts editing.
    driver->tap(Point{100, 120});
    ASSERT_TRUE(field->isEditing());
    field->setMarkedTextSelectedRange("n", {1, 1});
    field->setMarkedTextSelectedRange("ni", {2, 2});
    EXPECT_EQ(field->text(), "ni");
    EXPECT_EQ(field->markedTextRange(), (TextRange{0, 2}));
    EXPECT_EQ(field->selectedTextRange(), (TextRange{2, 2}));
    // Typed text takes the place of the marked part and ends the composition. The new character is
    // a single unit, so the caret stands at 1.
    driver->typeText("\u4f60");
    EXPECT_EQ(field->text(), "\u4f60");
    EXPECT_EQ(field->markedTextRange(), std::nullopt);
    EXPECT_EQ(field->selectedTextRange(), (TextRange{1, 1}));
    // Two marked strings and the commit: a step of the composition is announced as a change just
    // as the final text is.
    EXPECT_EQ(changes.count(TextField::textDidChangeNotification), 3u);

    // Composing after text: the marked part sits at the caret; unmarking
    // keeps what was typed.
    field->setMarkedTextSelectedRange("ha", {2, 2});
    EXPECT_EQ(field->text(), "\u4f60ha");
    EXPECT_EQ(field->markedTextRange(), (TextRange{1, 3}));
    // The selection given with marked text counts from the start of that text, so the caret is at
    // 1 + 2 = 3. The deletion takes the "a", and the marked range shrinks with it from {1, 3} to
    // {1, 2}.
    field->deleteBackward();
    EXPECT_EQ(field->text(), "\u4f60h");
    EXPECT_EQ(field->markedTextRange(), (TextRange{1, 2}));
    field->unmarkText();
    EXPECT_EQ(field->markedTextRange(), std::nullopt);
    EXPECT_EQ(field->text(), "\u4f60h");
}

TEST_F(TextInputTest, DelegateSeesEditsAndReturnNeedsText) {
    // With this on, the return key works only while the field has text.
    field->setEnablesReturnKeyAutomatically(true);
    driver->tap(Point{100, 120});
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldBegin", "didBegin"}));
    delegate->calls.clear();
    EXPECT_FALSE(field->isReturnKeyEnabled());
    driver->pressKey("\r");
    EXPECT_TRUE(delegate->calls.empty()) << "return is off without text";

    delegate->refuseDigits = true;
    driver->typeText("a");
    // The delegate is asked and refuses, so the text stays "a". That is why the emoji after it is
    // again offered at 1+0.
    driver->typeText("1");
    driver->typeText("\U0001F600");
    EXPECT_EQ(field->text(), "a\U0001F600");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"change 0+0 'a'", "change 1+0 '1'",
                                                         "change 1+0 '\U0001F600'"}));
    delegate->calls.clear();
    // The delegate is asked about both units of the emoji in one call, so it can never be offered
    // half of a pair here.
    driver->pressKey("\b");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"change 1+2 ''"}));
    EXPECT_TRUE(field->isReturnKeyEnabled());
    delegate->calls.clear();
    // Return asks the delegate and puts no line break into the field, even though the delegate
    // answers true.
    driver->pressKey("\r");
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldReturn"}));
    EXPECT_EQ(field->text(), "a");
    delegate->calls.clear();
    field->resignFirstResponder();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didEnd"}));
}

TEST_F(TextInputTest, ClearButtonModes) {
    struct Case {
        TextFieldViewMode mode;
        bool editing;
        bool shown;
    };
    const Case cases[] = {
        {TextFieldViewMode::Never, false, false},
        {TextFieldViewMode::Never, true, false},
        {TextFieldViewMode::WhileEditing, false, false},
        {TextFieldViewMode::WhileEditing, true, true},
        {TextFieldViewMode::UnlessEditing, false, true},
        {TextFieldViewMode::UnlessEditing, true, false},
        {TextFieldViewMode::Always, false, true},
        {TextFieldViewMode::Always, true, true},
    };
    for (const Case& c : cases) {
        // The trace shows the mode's number times ten, plus 1 while editing.
        SCOPED_TRACE(int(c.mode) * 10 + c.editing);
        // The text matters: an empty field shows no button in any of these modes, as the end of
        // the test checks for Always.
        field->setText("abc");
        field->setClearButtonMode(c.mode);
        // The field is shared by the rows, so a row without editing has to end what the row before
        // it began.
        if (c.editing)
            field->becomeFirstResponder();
        else
            field->resignFirstResponder();
        driver->settle();
        EXPECT_EQ(field->clearButton() != nullptr, c.shown);
        // The text gives way to the button.
        Rect text = field->textRectForBounds(field->bounds());
        // The bounds are 300 wide. The text reaches at least 290 without the button and must stop
        // short of that with it.
        EXPECT_EQ(text.maxX() < 290, c.shown);
    }
    // Mode 3 clears on a tap, asking first; the empty field shows none.
    field->resignFirstResponder();
    field->setClearButtonMode(TextFieldViewMode::Always);
    driver->settle();
    ASSERT_NE(field->clearButton(), nullptr);
    // The rows above left their begin and end calls in the log.
    delegate->calls.clear();
    Rect r = field->clearButton()->frame();
    // The button's frame is in the field's coordinates, while the driver taps in the window's;
    // converting to a null view gives the latter.
    driver->tap(field->convertPointToView(Point{r.x + r.width / 2, r.y + r.height / 2}, nullptr));
    driver->advance(0.5);
    EXPECT_EQ(field->text(), "");
    // Only the first call is compared: the question has to come before anything else the tap sets
    // off.
    EXPECT_EQ(delegate->calls.front(), "shouldClear");
    EXPECT_EQ(field->clearButton(), nullptr);
}

TEST_F(TextInputTest, SecureTextNeverLeavesTheField) {
    Pasteboard& board = Pasteboard::generalPasteboard();
    board.setString("before");
    // Taken after the write above, so that any later write shows, even one that would put the same
    // string back.
    int64_t changes = board.changeCount();
    field->setSecureTextEntry(true);
    field->setText("pw\U0001F600");
    field->becomeFirstResponder();
    // Selecting stays allowed in a secure field. The range is 4 because the emoji counts two
    // units.
    field->performAction("selectAll", nullptr);
    EXPECT_EQ(field->selectedTextRange(), (TextRange{0, 4}));
    EXPECT_FALSE(field->canPerformActionWithSender("copy", nullptr));
    EXPECT_FALSE(field->canPerformActionWithSender("cut", nullptr));
    // The actions are sent although the field has said it cannot perform them: the refusal must
    // hold here too, and a cut must not delete the text.
    field->performAction("copy", nullptr);
    field->performAction("cut", nullptr);
    EXPECT_EQ(board.string(), "before");
    EXPECT_EQ(board.changeCount(), changes);
    EXPECT_EQ(field->text(), "pw\U0001F600");
    std::string dump = driver->dumpTree();
    // Three bullets for four units, one for each character. Half an emoji is never shown as a
    // bullet of its own.
    EXPECT_NE(dump.find("text=\"\u2022\u2022\u2022\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("pw"), std::string::npos) << dump;

    // A plain field copies, cuts and pastes through the pasteboard.
    field->setSecureTextEntry(false);
    // Turning secure entry off keeps the text, so "pw" can now be selected and cut.
    field->setSelectedTextRange({0, 2});
    EXPECT_TRUE(field->performAction("cut", nullptr));
    EXPECT_EQ(board.string(), "pw");
    EXPECT_EQ(field->text(), "\U0001F600");
    // The emoji that is left is two units long, so 2 is the end of the text and the paste goes
    // behind it.
    field->setSelectedTextRange({2, 2});
    EXPECT_TRUE(field->performAction("paste", nullptr));
    EXPECT_EQ(field->text(), "\U0001F600pw");
}

TEST_F(TextInputTest, SimulatedKeyboardShowsWhileEditing) {
    setSimulatedKeyboardHeight(300);
    auto second = std::make_shared<TextField>(Rect{20, 200, 300, 40});
    window->addSubview(second);
    // Made before the field takes the focus, or the first notification would be missed.
    NotificationCounter kb(
        {Application::keyboardWillShowNotification, Application::keyboardDidShowNotification,
         Application::keyboardWillHideNotification, Application::keyboardDidHideNotification});
    field->becomeFirstResponder();
    driver->advance(0.3);
    EXPECT_EQ(kb.seen, (std::vector<std::string>{Application::keyboardWillShowNotification,
                                                 Application::keyboardDidShowNotification}));
    // The keyboard sits at the bottom of the 844-point window: 844 - 300 = 544.
    EXPECT_EQ(Application::shared().keyboardFrame(), (Rect{0, 544, 390, 300}));
    second->becomeFirstResponder();
    driver->advance(0.3);
    EXPECT_EQ(kb.seen.size(), 2u) << "moving between fields keeps the keyboard";
    second->resignFirstResponder();
    driver->advance(0.3);
    EXPECT_EQ(kb.count(Application::keyboardDidHideNotification), 1u);
}

TEST_F(TextInputTest, TextViewWrapsEditsAndTellsItsDelegate) {
    class Recorder : public TextViewDelegate {
    public:
        std::vector<std::string> calls;
        void textViewDidBeginEditing(TextView&) override { calls.push_back("begin"); }
        void textViewDidChange(TextView&) override { calls.push_back("change"); }
        void textViewDidEndEditing(TextView&) override { calls.push_back("end"); }
    };
    auto view = std::make_shared<TextView>(Rect{0, 300, 120, 100});
    auto recorder = std::make_shared<Recorder>();
    view->setTextViewDelegate(recorder);
    window->addSubview(view);
    // Set before the view edits, so the delegate must hear nothing of it.
    view->setText("one");
    // 12-point text: 7.2 points a character, 14.4 a line.
    Size one = view->sizeThatFits(Size{120, 1000});
    // These 27 characters take 194.4 points on one line, too many for a width of 120, and so they
    // wrap into two. The heights are ceil(14.4) + 16 = 31 and ceil(28.8) + 16 = 45.
    view->setText("one two three four five six");
    Size wrapped = view->sizeThatFits(Size{120, 1000});
    EXPECT_EQ(one.height, std::ceil(14.4) + 16);
    EXPECT_EQ(wrapped.height, std::ceil(2 * 14.4) + 16) << "two lines of 16 characters";
    EXPECT_TRUE(recorder->calls.empty()) << "text set from code is no edit";

    view->becomeFirstResponder();
    view->setSelectedRange({3, 3});
    // The string goes in as one edit. The caret moves from 3 past the break, one unit, and the
    // emoji, two units, to 6.
    driver->typeText("\n\U0001F600");
    EXPECT_EQ(view->text(), "one\n\U0001F600 two three four five six");
    EXPECT_EQ(view->selectedRange(), (TextRange{6, 6}));
    view->setSelectedRange({5, 5});
    // Unit 5 is the second half of the emoji at 4, so the caret goes back to 4, as in a text
    // field.
    EXPECT_EQ(view->selectedRange(), (TextRange{4, 4}));
    view->setMarkedTextSelectedRange("x", {1, 1});
    // Replaces the marked "x" rather than going in behind it.
    view->insertText("X");
    EXPECT_EQ(view->markedTextRange(), std::nullopt);
    EXPECT_EQ(view->text(), "one\nX\U0001F600 two three four five six");
    view->resignFirstResponder();
    // The three changes are the typed string, the marked "x" and the "X" that replaces it. Moving
    // the selection is not reported as a change.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"begin", "change", "change", "change", "end"}));

    // Turns away insertText, while code can still set the text, as the next call does.
    view->setEditable(false);
    view->insertText("no");
    EXPECT_EQ(view->text(), "one\nX\U0001F600 two three four five six");
    view->setAttributedText(AttributedText{{{"bold", Font::boldSystemFont(12), std::nullopt},
                                            {" plain", std::nullopt, Color::rgb(255, 0, 0)}}});
    EXPECT_EQ(view->text(), "bold plain");
    driver->settle();
    EXPECT_EQ(view->contentSize().height, view->sizeThatFits(Size{120, 1000}).height);
}

// A view that takes the first responder and one that answers an action.
class ActionView : public View {
public:
    using View::View;
    std::vector<std::string> actions;
    bool canFocus = false;
    // When off, even "custom" is left to the base class.
    bool handles = true;
    bool canBecomeFirstResponder() const override { return canFocus; }
    // What this view does not handle goes to View::performAction, which hands it on to the
    // superview; the test of the edit menu rests on that.
    bool performAction(const std::string& action, Responder* sender) override {
        if (action != "custom" || !handles)
            return View::performAction(action, sender);
        actions.push_back(action);
        return true;
    }
};

TEST_F(TextInputTest, EditMenuSendsItsActionsAlongTheChain) {
    // The target starts at (50, 450) in the window, so the rect {10, 10, 20, 20} in it starts at
    // (60, 460) and has its middle at x 70. The menu's frame is checked against these numbers.
    auto container = std::make_shared<ActionView>(Rect{0, 400, 390, 200});
    auto target = std::make_shared<ActionView>(Rect{50, 50, 100, 40});
    target->canFocus = true;
    target->handles = false;
    container->addSubview(target);
    window->addSubview(container);
    driver->settle();
    NotificationCounter menus(
        {MenuController::didShowMenuNotification, MenuController::didHideMenuNotification});
    MenuController& menu = MenuController::sharedMenuController();
    menu.setMenuItems({{"Copy", "copy"}, {"Custom", "custom"}, {"Paste", "paste"}});
    menu.setTargetRectInView(Rect{10, 10, 20, 20}, target);
    // The menu's action starts at the first responder. The target declines it, and the container
    // above has to answer.
    target->becomeFirstResponder();
    menu.setMenuVisibleAnimated(true, true);
    EXPECT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.menuItems()[1].title, "Custom");
    EXPECT_EQ(menu.targetRect(), (Rect{10, 10, 20, 20}));
    Rect f = menu.menuFrame();
    EXPECT_LT(f.maxY(), 460) << "above the target rect";
    EXPECT_NEAR(f.x + f.width / 2, 70, 0.01);

    EXPECT_TRUE(menu.performItemAtIndex(1));
    EXPECT_EQ(container->actions, (std::vector<std::string>{"custom"}))
        << "the target passed it on to its superview";
    EXPECT_FALSE(menu.isMenuVisible());
    // The item has already hidden the menu. Hiding it again must not post a second notification.
    menu.setMenuVisible(false);
    EXPECT_EQ(menus.count(MenuController::didShowMenuNotification), 1u);
    EXPECT_EQ(menus.count(MenuController::didHideMenuNotification), 1u);
    EXPECT_FALSE(menu.performItemAtIndex(0)) << "a hidden menu does nothing";
}

TEST_F(TextInputTest, PasteboardFollowsTheHostBinding) {
    Pasteboard& board = Pasteboard::generalPasteboard();
    std::vector<std::string> written;
    std::optional<std::vector<std::string>> host;
    // Both functions hold references to the locals above, so they must not outlive this test.
    board.setHostBinding([&](const std::vector<std::string>& s) { written = s; },
                         [&] { return host; });
    board.setStrings({"one", "two"});
    EXPECT_EQ(written, (std::vector<std::string>{"one", "two"}));
    // Changed after the binding was set: the pasteboard asks the host when it is read and does not
    // answer with the strings written before.
    host = std::vector<std::string>{"from host"};
    EXPECT_EQ(board.string(), "from host");
    EXPECT_TRUE(board.hasStrings());
    // The general pasteboard lives on. Left bound, it would call functions whose locals are gone.
    board.setHostBinding(nullptr, nullptr);
}

} // namespace

namespace {

// Takes the field off the screen when editing ends, as a form closing on
// its last field does; nothing else holds the field.
class TextInputClosingDelegate : public TextFieldDelegate {
public:
    // Drops the window's reference while the field's own resignFirstResponder is still running.
    void textFieldDidEndEditing(TextField& f) override { f.removeFromSuperview(); }
};

struct TextInputCountedField : TextField {
    using TextField::TextField;
    ~TextInputCountedField() override { ++gone; }
    // Shared by all objects of the type and never reset on its own, so the test sets it to 0
    // first.
    static inline int gone = 0;
};

} // namespace

TEST_F(TextInputTest, AFieldRemovedByItsDelegateWhenEditingEndsIsNotUsedAfterwards) {
    setSimulatedKeyboardHeight(300);
    auto closing = std::make_shared<TextInputClosingDelegate>();
    auto own = std::make_shared<TextInputCountedField>(Rect{20, 200, 300, 40});
    own->setDelegate(closing);
    window->addSubview(own);
    ASSERT_TRUE(own->becomeFirstResponder());
    TextField* raw = own.get();
    own.reset(); // the window holds it alone now
    TextInputCountedField::gone = 0;
    // The last owner lets go in the middle of this call, so the field has to stay alive until the
    // call returns its answer.
    EXPECT_TRUE(raw->resignFirstResponder());
    // Checked without letting time pass: the field is destroyed once, by the time the call is
    // over, and nothing keeps it longer.
    EXPECT_EQ(TextInputCountedField::gone, 1);
    EXPECT_EQ(window->firstResponder(), nullptr);
}
