/*
 * Checks a bar of extra keys for the keyboard by tapping its buttons and reading back what
 * happened to a text input. A tap goes to the button with a given tag, the bar asks its delegate
 * for the current input, and the key then edits that input, resigns it, or leaves it alone. The
 * remaining tests build bars from a layout list, by name or through the scheme's factories and
 * check order, widths, insets and titles. Device and screen settings are global, so the fixture
 * saves them before each test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Screen.h"
#include "ui/Button.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::TextRange;

namespace {

// Stands in for the screen that owns the input. The bar keeps a weak reference, so a test must
// hold the shared pointer for as long as its taps are meant to work.
class InputDelegate : public TRKeyboardButtonAccessoryViewDelegate {
public:
    // Not owned: the TestInput behind it has to outlive the taps. Null means there is no current
    // input.
    platform::View* input = nullptr;
    // Counts the bar's questions, so a test can tell a key that asked and got nothing from one
    // that never asked.
    int asked = 0;
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView&) override {
        ++asked;
        return input;
    }
};

// The device and screen as the test found them, restored after.
class KeyboardBarTest : public ::testing::Test {
protected:
    // Reads the globals before the test body can change them through setTablet or a new screen
    // scale.
    void SetUp() override {
        device_ = platform::currentDevice();
        screen_ = platform::mainScreenSize();
        scale_ = platform::mainScreenScale();
    }
    // Runs after a failed assertion too, so a test that stops early in its loop over scales does
    // not pass its last scale on to the next test.
    void TearDown() override {
        platform::setCurrentDevice(device_);
        platform::setMainScreenSizeScale(screen_, scale_);
    }
    // Copies the current description and changes one flag, which leaves the other device
    // properties as they were.
    static void setTablet(bool tablet) {
        auto device = platform::currentDevice();
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
    }

private:
    platform::DeviceDescription device_;
    platform::Size screen_;
    double scale_ = 2;
};

// Sends the control event straight to the button without a hit test, so the bar needs no window,
// frame or layout pass. The fatal assertion leaves this helper alone: after a failed lookup the
// calling test carries on with its next line.
void tapKey(TRKeyboardButtonAccessoryView& bar, int64_t tag) {
    auto* button = dynamic_cast<platform::Button*>(bar.viewWithTag(tag));
    ASSERT_TRUE(button) << tag;
    button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
}

// The selection is a start and an end offset, not a start and a length: {1, 2} in "abc" covers
// just the "b", and equal numbers are a caret.
struct InputState {
    std::string text;
    TextRange selection;
};

// A text field or a text view behind one face, so one table serves both.
struct TestInput {
    // make() sets exactly one of these two pointers, and the other methods pick their branch by
    // whether field is null.
    std::shared_ptr<platform::TextField> field;
    std::shared_ptr<platform::TextView> textView;

    // Sets the text before the selection, because the offsets count into that text.
    static TestInput make(bool useTextView, const InputState& start) {
        TestInput input;
        if (useTextView) {
            input.textView = std::make_shared<platform::TextView>(Rect{0, 0, 300, 100});
            input.textView->setText(start.text);
            input.textView->setSelectedRange(start.selection);
        } else {
            input.field = std::make_shared<platform::TextField>(Rect{0, 0, 300, 30});
            input.field->setText(start.text);
            input.field->setSelectedTextRange(start.selection);
        }
        return input;
    }
    // The cast gives both branches of the conditional one pointer type; the text view's pointer
    // then converts by itself. The result is borrowed from this object.
    platform::View* view() const {
        return field ? static_cast<platform::View*>(field.get()) : textView.get();
    }
    // The two controls name their selection getters differently, which is why the table's checks
    // go through this method.
    InputState state() const {
        if (field)
            return {field->text(), field->selectedTextRange()};
        return {textView->text(), textView->selectedRange()};
    }
};

} // namespace

// Each row builds a bar with a single key, taps it once and compares text and caret. Tag 14 on
// "12" with the caret at 1 gives "1.2" with the caret at 2. Tag 20 types its title, tag 21 types a
// title of two characters and leaves the caret between them, and the tags from 101 to 105 type
// markup. Rows whose expected state equals the start state are keys that must not touch the input.
TEST_F(KeyboardBarTest, EachTagTypesIntoTextFieldAndTextView) {
    struct Case {
        int64_t tag;
        // Tags with a fixed text carry the title "x" to show that the title is not what they type.
        // No value at all is a case of its own for tags 20 and 21, which depend on the title.
        std::optional<std::string> title;
        InputState start;
        InputState expected;
    };
    // Two characters, but four UTF-16 units and eight bytes in UTF-8. Counting units or bytes in
    // place of characters would turn this pair away, or take a single face of two units for a
    // pair.
    const std::string pairOfFaces = "\U0001F600\U0001F601";
    // Carets in the markup rows land where typing goes on: 9 in the image and div rows is just
    // after the opening quote of the id, and 9 in the script row is the empty line after the eight
    // characters of the tag and its line break.
    const std::vector<Case> cases = {
        {11, "x", {"", {0, 0}}, {"\u00B0", {1, 1}}},
        {12, "x", {"", {0, 0}}, {"'", {1, 1}}},
        {13, "x", {"", {0, 0}}, {"\"", {1, 1}}},
        {14, "x", {"12", {1, 1}}, {"1.2", {2, 2}}},
        {15, "x", {"", {0, 0}}, {"-", {1, 1}}},
        {16, "x", {"ab", {1, 1}}, {"ab", {1, 1}}},
        {17, "x", {"ab", {1, 1}}, {"ab", {1, 1}}},
        {18, "x", {"ab", {1, 1}}, {"ab", {1, 1}}},
        {19, "x", {"ab", {1, 1}}, {"ab", {1, 1}}},
        {20, "AND", {"a b", {2, 2}}, {"a ANDb", {5, 5}}},
        {20, std::nullopt, {"ab", {1, 1}}, {"ab", {1, 1}}},
        {21, "()", {"", {0, 0}}, {"()", {1, 1}}},
        {21, "[]", {"ab", {1, 1}}, {"a[]b", {2, 2}}},
        {21, "(", {"ab", {1, 1}}, {"ab", {1, 1}}},
        {21, std::nullopt, {"ab", {1, 1}}, {"ab", {1, 1}}},
        // A pair of signs outside the basic plane: each is one character of
        // two UTF-16 units, and one alone is no pair.
        {21, pairOfFaces, {"", {0, 0}}, {pairOfFaces, {2, 2}}},
        {21, "\U0001F600", {"", {0, 0}}, {"", {0, 0}}},
        // The selection is replaced by the first insertion.
        {21, "\"\"", {"abc", {1, 2}}, {"a\"\"c", {2, 2}}},
        {101, "x", {"", {0, 0}}, {"<br>\n", {5, 5}}},
        {102, "x", {"", {0, 0}}, {"<img id=\"\">", {9, 9}}},
        {103, "x", {"", {0, 0}}, {"<script>\n\n</script>", {9, 9}}},
        {104, "x", {"a", {1, 1}}, {"a=\"\"", {3, 3}}},
        {105, "x", {"", {0, 0}}, {"<div id=\"\"></div>", {9, 9}}},
        {106, "x", {"ab", {1, 1}}, {"ab", {1, 1}}},
        {1, "x", {"ab", {1, 1}}, {"ab", {1, 1}}},
    };
    for (bool useTextView : {false, true}) {
        for (const Case& c : cases) {
            // All rows share the same assertions, so this trace is what names the failing row and
            // the kind of input.
            SCOPED_TRACE(testing::Message() << (useTextView ? "text view" : "text field") << " tag "
                                            << c.tag << " title " << c.title.value_or("(nil)"));
            auto delegate = std::make_shared<InputDelegate>();
            auto bar = TRKeyboardButtonAccessoryView::viewWithLayoutDelegate(
                {TRKeyboardBarItem{c.tag, c.title, 40}}, delegate);
            ASSERT_TRUE(bar);
            TestInput input = TestInput::make(useTextView, c.start);
            // Set after the bar is built, which works because the bar asks for its input at the
            // tap and not when it is made.
            delegate->input = input.view();
            tapKey(*bar, c.tag);
            InputState after = input.state();
            EXPECT_EQ(after.text, c.expected.text);
            // Text alone would not catch a caret left behind the closing sign: "()" has to end
            // with {1, 1}, not {2, 2}.
            EXPECT_EQ(after.selection, c.expected.selection);
        }
    }
}

// The hide key goes through the delegate like every typing key. It resigns the input it is given
// and does not search the window for whatever is focused.
TEST_F(KeyboardBarTest, HideKeyResignsOnlyAnInputTheDelegateGives) {
    auto window = platform::Window::makeWindow(platform::Size{320, 480});
    window->makeKeyAndVisible();
    for (bool useTextView : {false, true}) {
        SCOPED_TRACE(useTextView ? "text view" : "text field");
        TestInput input = TestInput::make(useTextView, {"ab", {2, 2}});
        // The cast brings both branches to one shared pointer type. The input joins the visible
        // key window before it is asked to take focus.
        window->addSubview(input.field ? std::static_pointer_cast<platform::View>(input.field)
                                       : input.textView);
        ASSERT_TRUE(input.view()->becomeFirstResponder());
        auto delegate = std::make_shared<InputDelegate>();
        auto bar = TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRCoordinateInputKBC",
                                                                          delegate);
        ASSERT_TRUE(bar);

        // No input from the delegate: no key does anything, hiding included.
        for (int64_t tag : {11, 15, 10}) {
            tapKey(*bar, tag);
            EXPECT_EQ(input.state().text, "ab");
            EXPECT_TRUE(input.view()->isFirstResponder());
        }
        // Three taps make three questions: building the bar asks nothing, and the hide key asks
        // just as the typing keys do.
        EXPECT_EQ(delegate->asked, 3);

        delegate->input = input.view();
        tapKey(*bar, 10);
        EXPECT_FALSE(input.view()->isFirstResponder());
        // Takes this round's input out of the window, so the text view's round does not start with
        // the text field still in place.
        input.view()->removeFromSuperview();
    }

    // Without a delegate a key is a plain button.
    auto bar =
        TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRCoordinateInputKBC", nullptr);
    // There is no state to compare here; the check is that the tap returns normally with a null
    // delegate.
    tapKey(*bar, 11);
}

// Covers a bar that outlives its delegate. The input stays alive to the end, so an edit made
// through a stale reference would show in its text.
TEST_F(KeyboardBarTest, DelegateIsHeldWeaklyAndKeysDoNothingOnceItIsGone) {
    TestInput input = TestInput::make(false, {"ab", {2, 2}});
    auto delegate = std::make_shared<InputDelegate>();
    delegate->input = input.view();
    auto bar =
        TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRCoordinateInputKBC", delegate);
    ASSERT_TRUE(bar);
    // One tap with the delegate alive proves that the key works, which gives meaning to the
    // unchanged text later on.
    tapKey(*bar, 14);
    EXPECT_EQ(input.state().text, "ab.");

    // The screen that asked for the bar goes; the bar may live on in the
    // field's accessory slot and must not keep it or call into it.
    std::weak_ptr<InputDelegate> gone = delegate;
    // This is the one strong reference the test holds, so the weak pointer expires here unless the
    // bar has kept another.
    delegate.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(bar->delegate());
    for (int64_t tag : {11, 14, 10})
        tapKey(*bar, tag);
    EXPECT_EQ(input.state().text, "ab.");
}

// A separator asked for with width 1 comes out as 1 / scale points, which is one pixel: 0.5 points
// at scale 2. A separator asked for with width 2 stays 2 points wide at each scale.
TEST_F(KeyboardBarTest, SeparatorsAreOnePhysicalPixelWide) {
    const std::vector<TRKeyboardBarItem> layout = {
        {11, std::string("a"), 40}, {2, std::nullopt, 1}, {12, std::string("b"), 40},
        {3, std::nullopt, 1},       {2, std::nullopt, 2}, {10, std::nullopt, 44},
    };
    struct Case {
        double scale;
        double hairline;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0.5}, Case{3, 1.0 / 3}}) {
        SCOPED_TRACE(c.scale);
        // Set before the bar is built and laid out, so both steps see the same scale. The size is
        // passed through unchanged because the setter takes both values.
        platform::setMainScreenSizeScale(platform::mainScreenSize(), c.scale);
        auto bar = TRKeyboardButtonAccessoryView::viewWithLayoutDelegate(layout, nullptr);
        bar->setFrame(Rect{0, 0, 320, 44});
        bar->layoutIfNeeded();
        // Subviews come in layout order, one for each item, so index 1 and 3 are the hairlines,
        // index 4 is the wide separator and index 5 is the hide key.
        const auto& views = bar->subviews();
        ASSERT_EQ(views.size(), layout.size());
        EXPECT_DOUBLE_EQ(views[1]->frame().width, c.hairline);
        EXPECT_DOUBLE_EQ(views[3]->frame().width, c.hairline);
        EXPECT_DOUBLE_EQ(views[4]->frame().width, 2);
        // The views follow each other from the left without gaps.
        EXPECT_EQ(views[0]->frame(), (Rect{0, 0, 40, 44}));
        // Positions add up the widths before them. At scale 2 the second key starts at 40.5 and
        // the wide separator at 40 + 0.5 + 40 + 0.5 = 81.
        EXPECT_DOUBLE_EQ(views[2]->frame().x, 40 + c.hairline);
        EXPECT_DOUBLE_EQ(views[4]->frame().x, 80 + 2 * c.hairline);
        // Separators are not keys.
        EXPECT_FALSE(dynamic_cast<platform::Button*>(views[1].get()));
    }
}

// The bar is 44 points high plus the bottom inset, while its keys stay 44 high at the top. Without
// insets the hide key ends at the right edge, 400 - 44 = 356.
TEST_F(KeyboardBarTest, HeightTakesTheBottomSafeAreaAndHideKeyTheRightOne) {
    auto window = platform::Window::makeWindow(platform::Size{400, 800});
    window->makeKeyAndVisible();
    auto bar = TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRHTMLInputKBC", nullptr);
    bar->setFrame(Rect{0, 0, 400, 44});
    window->addSubview(bar);
    window->layoutIfNeeded();
    EXPECT_EQ(bar->intrinsicContentSize(), (platform::Size{400, 44}));
    EXPECT_EQ(bar->viewWithTag(10)->frame(), (Rect{356, 0, 44, 44}));

    // A bar at the bottom of a window with a home indicator and a notch.
    window->setWindowSafeAreaInsets(platform::EdgeInsets{0, 0, 34, 30});
    // The bar's lower edge meets the window's at 722 + 78 = 800, so the whole 34-point inset lies
    // inside the bar. The height is 44 + 34 = 78, and the hide key moves left by the right inset
    // to 400 - 30 - 44 = 326.
    bar->setFrame(Rect{0, 800 - 78, 400, 78});
    window->layoutIfNeeded();
    EXPECT_EQ(bar->intrinsicContentSize(), (platform::Size{400, 78}));
    EXPECT_EQ(bar->viewWithTag(10)->frame(), (Rect{326, 0, 44, 44}));
}

// On a tablet the hide key stays in the view tree, hidden and with no width, so looking it up by
// tag still succeeds.
TEST_F(KeyboardBarTest, TabletHasNoHideKey) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet);
        // The device kind is changed before the bar is made, and a new bar is built for each kind;
        // nothing here asks an existing bar to follow a change.
        setTablet(tablet);
        auto bar =
            TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRCoordinateInputKBC", nullptr);
        bar->setFrame(Rect{0, 0, 320, 44});
        bar->layoutIfNeeded();
        auto* hide = bar->viewWithTag(10);
        ASSERT_TRUE(hide);
        EXPECT_EQ(hide->isHidden(), tablet);
        EXPECT_EQ(hide->frame().width, tablet ? 0 : 44);
    }
}

TEST_F(KeyboardBarTest, NamedBarsAndTheSchemeFactories) {
    using Keys = std::vector<std::pair<int64_t, std::string>>;
    struct Case {
        std::string name;
        Keys keys;
    };
    // Keys are compared in subview order, with repeated tags told apart by their titles: tag 20
    // stands for six different signs in one bar. Separators and the hide key are not listed.
    const std::vector<Case> cases = {
        {"TRCoordinateInputKBC", {{11, "\u00B0"}, {12, "'"}, {13, "\""}, {14, "."}, {15, "-"}}},
        {"TRExpressionInputKBC",
         {{20, "+"},
          {20, "-"},
          {20, "*"},
          {20, "/"},
          {20, "="},
          {20, ","},
          {21, "()"},
          {21, "[]"},
          {21, "\"\""}}},
        {"TRConditionExpressionInputKBC",
         {{20, "=="}, {20, "!="}, {20, "<"}, {20, ">"}, {20, "AND"}, {20, "OR"}, {21, "()"}}},
        {"TRHTMLInputKBC",
         {{101, "<br>"}, {102, "<img>"}, {103, "<script>"}, {104, "=\"\""}, {105, "<div>"}}},
    };
    // A fixed scale makes separators half a point wide, so the width checks below do not depend on
    // the screen the test started with.
    platform::setMainScreenSizeScale(platform::mainScreenSize(), 2);
    auto delegate = std::make_shared<InputDelegate>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bar = TRKeyboardButtonAccessoryView::viewWithNibNameDelegate(c.name, delegate);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->delegate(), delegate);
        Keys keys;
        bool hideKey = false;
        for (const auto& sub : bar->subviews()) {
            if (sub->tag() == 2 || sub->tag() == 3)
                continue;
            auto* button = dynamic_cast<platform::Button*>(sub.get());
            ASSERT_TRUE(button);
            // The hide key is noted by its presence alone, so its place and title do not enter the
            // comparison of keys.
            if (sub->tag() == 10)
                hideKey = true;
            else
                keys.push_back({sub->tag(), button->titleForState(0).value_or("")});
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_TRUE(hideKey);
        // On the narrowest phone every key shows beside the hide key.
        bar->setFrame(Rect{0, 0, 320, 44});
        bar->layoutIfNeeded();
        // Every other view has to end at or before this edge. With a hide key 44 wide and no
        // insets that leaves 320 - 44 = 276 points for keys and separators.
        double hideLeft = bar->viewWithTag(10)->frame().x;
        for (const auto& sub : bar->subviews()) {
            // Separators are checked too, since they use up the same width as the keys.
            if (sub->tag() != 10)
                EXPECT_LE(sub->frame().x + sub->frame().width, hideLeft) << sub->tag();
            // Each title shows whole on its key.
            if (auto* button = dynamic_cast<platform::Button*>(sub.get());
                button && button->titleForState(0))
                EXPECT_LE(
                    KSUILabel::sizeThatFitsMaxSize(*button->titleLabel(), platform::Size{1e7, 1e7})
                        .width,
                    button->titleLabel()->frame().width)
                    << *button->titleForState(0);
        }
    }
    // An unknown name gives null, not an empty bar, so callers have to check the result.
    EXPECT_FALSE(TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRNoSuchKBC", delegate));

    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The factories return plain views, hence the cast in the loop. Each pair holds a tag that
    // must be found in the bar, which shows that the factory loaded a bar with the expected keys.
    const std::vector<std::pair<std::shared_ptr<platform::View>, int64_t>> made = {
        {scheme.coordinateKeyboardAccessoryViewWithDelagte(delegate), 11},
        {scheme.expressionKeyboardAccessoryViewWithDelagte(delegate), 20},
        {scheme.conditionExpressionKeyboardAccessoryViewWithDelagte(delegate), 21},
        {scheme.htmlKeyboardAccessoryViewWithDelagte(delegate), 101},
    };
    for (const auto& [view, tag] : made) {
        auto bar = std::dynamic_pointer_cast<TRKeyboardButtonAccessoryView>(view);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->delegate(), delegate);
        EXPECT_TRUE(bar->viewWithTag(tag)) << tag;
    }
}
