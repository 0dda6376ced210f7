/*
 * Exercises the expression editor view: its height, which controls show in which state, its
 * buttons, and typing through an input method. The fixture puts one view of width 600 in the
 * window with a recording delegate, and the tests compare the recorded list with the exact calls
 * expected. Editing mode is switched by setEditingAnimated, while begin and end are reported as
 * focus comes and goes. Layout is checked only after a frame has been set and the driver has
 * settled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/editors/TREditorsLocalized.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "support/WindowSurfaceTest.h"

namespace {

// Keeps the delegate calls in order as short words, so that one comparison covers their number,
// kind and order.
class ExpressionViewCalls : public TRExpressionEditorViewDelegate {
public:
    std::vector<std::string> calls;
    void expressionViewDidBeginEdit(TRExpressionEditorView&) override { calls.push_back("begin"); }
    void expressionViewDidEditText(TRExpressionEditorView& v) override {
        // Reads the text from the view during the call, which proves that the view already holds
        // the new text when the delegate hears of it.
        calls.push_back("edit:" + v.expressionText());
    }
    void expressionViewDidEndEdit(TRExpressionEditorView&) override { calls.push_back("end"); }
    void expressionViewDidChoosePickProperty(TRExpressionEditorView&) override {
        calls.push_back("property");
    }
    void expressionViewDidChoosePickFunction(TRExpressionEditorView&) override {
        calls.push_back("function");
    }
};

class ExpressionViewTest : public WindowViewsTest {
protected:
    void SetUp() override {
        // Has to run first, because the window and the driver used below come from the base class.
        WindowViewsTest::SetUp();
        view = TRExpressionEditorView::viewWithFrame(platform::Rect{0, 0, 600, 60});
        calls = std::make_shared<ExpressionViewCalls>();
        view->setDelegate(calls);
        window->addSubview(view);
        driver->settle();
    }
    void TearDown() override {
        // Gives up the fixture's reference before the base class cleans up, so the fixture does
        // not keep the view alive past the window.
        view.reset();
        WindowViewsTest::TearDown();
    }
    std::shared_ptr<TRExpressionEditorView> view;
    std::shared_ptr<ExpressionViewCalls> calls;
};

} // namespace

// A long expression stops growing at 100 points of text: 116 in all when
// not editing, 163 with the button row.
TEST_F(ExpressionViewTest, HeightsOfLongAndShortTexts) {
    // 41 comparisons joined together, enough to pass the limit of 100 points at this width.
    std::string longText = "[name] == \"a\"";
    for (int i = 0; i < 40; ++i)
        longText += " || [name] == \"field number " + std::to_string(i) + "\"";
    view->setExpressionText(longText);
    EXPECT_EQ(view->bestHeightThatFitsWidth(600), 116);
    view->setEditingAnimated(true, false);
    // Editing adds 47 points for the button row: 116 + 47 = 163.
    EXPECT_EQ(view->bestHeightThatFitsWidth(600), 163);
    driver->settle();
    // The view does not resize itself here; the test hands the measured height back as the frame,
    // as an owner would.
    view->setFrame(platform::Rect{0, 0, 600, 163});
    driver->settle();
    EXPECT_EQ(view->textView()->frame(), (platform::Rect{10, 8, 580, 100}));
    // The parts stack without gaps at first: text from 8 to 108, then the line of 1 point. The
    // buttons start 12 below it at 121, end at 151, and leave 12 more up to 163.
    EXPECT_EQ(view->seperatorView()->frame(), (platform::Rect{10, 108, 580, 1}));
    const platform::Rect prop = view->insertPropButton()->frame();
    EXPECT_EQ(prop.y, 121);
    EXPECT_EQ(prop.height, 30);
    // The second button follows the measured width of the first, so the check holds for any title
    // length.
    EXPECT_EQ(view->insertFuncButton()->frame().x, 10 + prop.width + 16);
    // The right edge is 580, 20 points in from the view's 600, whereas the text reaches to 590.
    EXPECT_EQ(view->clearButton()->frame(), (platform::Rect{550, 121, 30, 30}));

    // A short text is as high as its lines.
    view->setExpressionText(std::string("[a] > 1"));
    view->setEditingAnimated(false, false);
    const double shortHeight = view->bestHeightThatFitsWidth(600);
    EXPECT_LT(shortHeight, 116);
    // The text gets 600 less 10 on each side, 580, and the 16 is 8 above and 8 below it.
    EXPECT_EQ(shortHeight, view->textView()->sizeThatFits(platform::Size{580, 1e9}).height + 16);
}

TEST_F(ExpressionViewTest, PlaceholderAndEditingControls) {
    auto placeholder = view->placeholderLabel();
    EXPECT_EQ(placeholder->text(),
              TREditorsLocalizedString("PropertyDetail_Condition_Section_Expression_PL"));
    // This is the state before any call to setEditingAnimated: read-only, with the editing
    // controls hidden.
    EXPECT_FALSE(view->textView()->isEditable());
    // The casts give all entries the one pointer type that a braced list in a for loop needs.
    for (auto v : {std::static_pointer_cast<platform::View>(placeholder), view->seperatorView(),
                   std::static_pointer_cast<platform::View>(view->insertPropButton()),
                   std::static_pointer_cast<platform::View>(view->clearButton())})
        EXPECT_TRUE(v->isHidden());

    // Editing, empty, not first responder: the hint shows; it goes while
    // the user edits and comes back after an empty edit.
    view->setEditingAnimated(true, false);
    EXPECT_TRUE(view->textView()->isEditable());
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_FALSE(view->seperatorView()->isHidden());
    EXPECT_FALSE(view->insertFuncButton()->isHidden());
    // Nothing to clear yet, so editing mode alone does not show this button.
    EXPECT_TRUE(view->clearButton()->isHidden());
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_TRUE(placeholder->isHidden());
    view->resignFirstResponder();
    EXPECT_FALSE(placeholder->isHidden());
    // Focus came and went without typing, so no edit entry stands between the two.
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"begin", "end"}));

    // Editing with text: no hint, a clear button; editing off hides both.
    view->setEditingAnimated(false, false);
    view->setExpressionText(std::string("[a] > 1"));
    // The button needs both a text and editing mode; here only the text is present.
    EXPECT_TRUE(view->clearButton()->isHidden());
    view->setEditingAnimated(true, false);
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_FALSE(view->clearButton()->isHidden());
    view->setEditingAnimated(false, false);
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_TRUE(view->clearButton()->isHidden());
}

TEST_F(ExpressionViewTest, ClearAndInsertButtons) {
    view->setExpressionText(std::string("[a] > 1"));
    // Not editable: the clear button does nothing.
    view->onClickClear();
    EXPECT_EQ(view->expressionText(), "[a] > 1");
    EXPECT_TRUE(calls->calls.empty());

    view->setEditingAnimated(true, false);
    driver->settle();
    // Within the window's width, so the taps land.
    view->setFrame(platform::Rect{0, 0, 390, 100});
    // The first frame sets the new width, the second the height measured for it, so that the
    // button row lies within the view and can be hit.
    view->setFrame(platform::Rect{0, 0, 390, view->bestHeightThatFitsWidth(390)});
    driver->settle();
    // Converts the button's bounds to window coordinates, which a null target stands for, and taps
    // the middle.
    auto tapButton = [&](const platform::View& b) {
        platform::Rect r = b.convertRectToView(b.bounds(), nullptr);
        driver->tap(platform::Point{r.x + r.width / 2, r.y + r.height / 2});
    };
    tapButton(*view->insertPropButton());
    tapButton(*view->insertFuncButton());
    // Comes last because clearing empties the text and hides this very button.
    tapButton(*view->clearButton());
    EXPECT_EQ(view->expressionText(), "");
    EXPECT_TRUE(view->clearButton()->isHidden());
    // The two pick buttons only tell the delegate and change no text; clearing reports an edit
    // with an empty text. No begin appears, as the taps do not give the text focus.
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"property", "function", "edit:"}));
}

// Every change is reported; while an input method composes the text is
// left uncoloured, and the composition's end colours it again.
TEST_F(ExpressionViewTest, ComposingReportsWithoutRecolouring) {
    view->setEditingAnimated(true, false);
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setExpressionText(std::string("[a] > "));
    ASSERT_TRUE(view->textView()->attributedText());
    // "[a] > " has 6 characters, so the cursor stands at its end.
    view->textView()->setSelectedRange({6, 6});
    calls->calls.clear();
    // "1" is now provisional text of the input method, with the cursor behind it. The delegate
    // hears of it although it is not final.
    view->textView()->setMarkedTextSelectedRange("1", {1, 1});
    EXPECT_FALSE(view->textView()->attributedText());
    // Replaces the provisional "1" and does not add to it, so the text ends in "2" and not in
    // "12".
    view->textView()->insertText("2");
    ASSERT_TRUE(view->textView()->attributedText());
    EXPECT_EQ(view->expressionText(), "[a] > 2");
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"edit:[a] > 1", "edit:[a] > 2"}));

    // Picked text goes in at the cursor and is coloured with the rest.
    view->textView()->setSelectedRange({0, 0});
    // Goes through the editor view and not its text view, the way picked text comes in; at
    // position 0 it lands before the old text.
    view->insertText("[b] < 3 && ");
    EXPECT_EQ(view->expressionText(), "[b] < 3 && [a] > 2");
    EXPECT_TRUE(view->textView()->attributedText());
}
