#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorsScreenSupport.h"
#include "detail/editors/TRCodeColouring.h"
#include "detail/editors/TRInputMultilineViewController.h"

using platform::Color;

namespace {

using MultilineScreen = TRInputMultilineViewController;

std::shared_ptr<MultilineScreen> multilineScreen(TRInputContentType type, const std::string& text,
                                                 MultilineScreen::Completion completion = {},
                                                 bool startEditing = false) {
    return MultilineScreen::
        inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
            "Tile script", std::string("Runs for every tile"), text, type, startEditing,
            std::move(completion));
}

// The colour of the text view's run holding a UTF-8 byte offset.
std::optional<Color> multilineColourAt(const platform::TextView& view, size_t byte) {
    const auto& text = view.attributedText();
    if (!text)
        return std::nullopt;
    size_t at = 0;
    for (const auto& run : text->runs) {
        if (byte < at + run.text.size())
            return run.color;
        at += run.text.size();
    }
    return std::nullopt;
}

} // namespace

TEST_F(TREditorsScreenTest, MultilineSaveWithAndWithoutCompletion) {
    // No completion: the text is taken, nothing else happens.
    auto bare = multilineScreen(TRInputContentTypePlain, "one");
    pushOnStack(bare);
    bare->inputTextView()->setText("two");
    bare->onClickKeyOperation();
    driver->advance(1);
    EXPECT_EQ(bare->inputValue(), "two");
    EXPECT_EQ(topScreen(), bare);
    EXPECT_EQ(shownAlert(), nullptr);

    // Refused with a message: an alert without title, the screen stays;
    // accepted: the screen goes.
    std::vector<std::string> handed;
    bool accept = false;
    auto screen = multilineScreen(TRInputContentTypeJavaScript, "return 1;",
                                  [&](const std::string& text, std::optional<std::string>& m) {
                                      handed.push_back(text);
                                      if (!accept)
                                          m = "The script does not compile";
                                      return accept;
                                  });
    pushOnStack(screen);
    EXPECT_EQ(screen->titleForKeyOperationButton(), "Save");
    screen->onClickKeyOperation();
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->alertTitle());
    EXPECT_EQ(alert->alertMessage(), "The script does not compile");
    EXPECT_EQ(topScreen(), screen);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    accept = true;
    screen->onClickKeyOperation();
    driver->advance(1);
    EXPECT_EQ(topScreen(), stackRoot);
    EXPECT_EQ(handed, (std::vector<std::string>{"return 1;", "return 1;"}));
}

TEST_F(TREditorsScreenTest, MultilineURLTemplateGetsALowTextArea) {
    struct Case {
        TRInputContentType type;
        double background;
    };
    for (const Case& c : {Case{TRInputContentTypeURL, 150}, Case{TRInputContentTypeLua, 240}}) {
        SCOPED_TRACE(c.type);
        auto screen = multilineScreen(c.type, "https://t.example.org/{z}/{x}/{y}.png");
        pushOnStack(screen);
        const platform::Rect bg = screen->inputTextViewBG()->frame();
        EXPECT_EQ(bg.height, c.background);
        EXPECT_EQ(screen->inputTextView()->frame().height, c.background - 10);
        EXPECT_EQ(screen->inputDescriptionLabel()->frame().y, bg.maxY() + 10);
        EXPECT_EQ(screen->inputDescriptionLabel()->text(), "Runs for every tile");
    }
}

// Typing recolours the whole text in the text view's runs; while an input
// method composes nothing is coloured, and the colouring comes back when
// the composition ends.
TEST_F(TREditorsScreenTest, MultilineTypingRecoloursButNotWhileComposing) {
    auto screen = multilineScreen(TRInputContentTypeJavaScript, "var a", {}, true);
    pushOnStack(screen);
    auto view = screen->inputTextView();
    ASSERT_TRUE(view->isFirstResponder());
    const Color keyword = Color::rgb(140, 20, 120), comment = Color::rgb(30, 100, 30);
    EXPECT_EQ(multilineColourAt(*view, 0), keyword);
    // The code font is the view's own: runs need no font of their own.
    EXPECT_EQ(view->font(), (platform::Font{platform::kMonospaceFontFamily, 15, true}));
    for (const auto& run : view->attributedText()->runs)
        EXPECT_FALSE(run.font);

    view->setSelectedRange({5, 5});
    driver->typeText("\n//");
    EXPECT_EQ(view->text(), "var a\n//");
    EXPECT_EQ(multilineColourAt(*view, 6), comment);

    view->setMarkedTextSelectedRange("x", {1, 1});
    driver->settle();
    EXPECT_EQ(view->text(), "var a\n//x");
    EXPECT_FALSE(view->attributedText());
    view->insertText("y");
    driver->settle();
    EXPECT_EQ(view->text(), "var a\n//y");
    ASSERT_TRUE(view->attributedText());
    EXPECT_EQ(multilineColourAt(*view, 8), comment);
}

// A recolouring of the same length puts the selection back: a letter
// typed over a selected one leaves the caret after it, not at the end.
TEST_F(TREditorsScreenTest, MultilineRecolouringKeepsTheSelection) {
    auto screen = multilineScreen(TRInputContentTypeURL, "t/{z}/{x}.png", {}, true);
    pushOnStack(screen);
    auto view = screen->inputTextView();
    view->setSelectedRange({3, 4});
    driver->typeText("q");
    EXPECT_EQ(view->text(), "t/{q}/{x}.png");
    EXPECT_EQ(view->selectedRange(), (platform::TextRange{4, 4}));
    EXPECT_EQ(multilineColourAt(*view, 2), Color::rgb(199, 46, 154));
    view->setSelectedRange({1, 6});
    screen->updateStyledTextFor(view->text());
    EXPECT_EQ(view->selectedRange(), (platform::TextRange{1, 6}));
}

// An expression is coloured by the expression engine; plain text is not
// followed at all.
TEST_F(TREditorsScreenTest, MultilineExpressionAndPlainTexts) {
    auto expression = multilineScreen(TRInputContentTypeExpression, "[height] > 10");
    pushOnStack(expression);
    ASSERT_TRUE(expression->inputTextView()->attributedText());
    EXPECT_GT(expression->inputTextView()->attributedText()->runs.size(), 1u);
    EXPECT_NE(expression->keyboardAccessoryView(), nullptr);

    auto plain = multilineScreen(TRInputContentTypePlain, "12.5, 48.1\n12.6, 48.2", {}, true);
    pushOnStack(plain);
    driver->typeText("{z}");
    EXPECT_FALSE(plain->inputTextView()->attributedText());
    EXPECT_EQ(plain->inputTextView()->text(), "12.5, 48.1\n12.6, 48.2{z}");
}
