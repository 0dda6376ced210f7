#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputScreenContent.h"
#include "detail/input/TRInputScreenTestFixture.h"
#include "detail/input/TRInputTextViewController.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// What a completion block saw and how it answers.
struct TextInputRecorder {
    std::vector<std::string> texts;
    bool answer = false;
    std::optional<std::string> message;

    TRInputTextViewController::Completion block() {
        return [this](const std::string& text, std::optional<std::string>* out) {
            texts.push_back(text);
            EXPECT_FALSE(out->has_value());
            *out = message;
            return answer;
        };
    }
};

class TextInputScreenTest : public TRInputScreenTest {
protected:
    std::shared_ptr<TRInputTextViewController>
    show(const std::optional<std::string>& initial, bool notEmpty, int32_t contentType,
         TRInputTextViewController::Completion completion) {
        auto screen = TRInputTextViewController::
            controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeContentTypeCompleton(
                "Title", std::string("The name shown on the map."), initial, notEmpty,
                std::string("Name"), 0, contentType, std::move(completion));
        push(screen);
        return screen;
    }
    static bool saveEnabled(TRInputTextViewController& screen) {
        auto save = toolView(screen, 71);
        return save && save->button()->isEnabled();
    }
};

// Whether the field's drawing holds a clearly coloured (not grey) pixel;
// drawn without the caret and the clear button, outside editing.
bool textInputShowsColour(platform::TestDriver& driver, platform::TextField& field) {
    field.resignFirstResponder();
    driver.settle();
    auto bitmap = driver.render();
    bool coloured = false;
    const platform::Rect r = field.convertRectToView(field.bounds(), nullptr);
    const double scale = 2;
    for (uint32_t y = uint32_t(r.y * scale); y < uint32_t(r.maxY() * scale) && !coloured; ++y) {
        for (uint32_t x = uint32_t(r.x * scale); x < uint32_t(r.maxX() * scale); ++x) {
            const platform::PixelRGBA p = platform::pixelAt(*bitmap, x, y);
            if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 80) {
                coloured = true;
                break;
            }
        }
    }
    field.becomeFirstResponder();
    driver.settle();
    return coloured;
}

bool textInputIsColoured(const platform::TextField& field) {
    if (!field.attributedText())
        return false;
    for (const auto& run : field.attributedText()->runs)
        if (run.color && !(run.color->red == 0 && run.color->green == 0 && run.color->blue == 0))
            return true;
    return false;
}

} // namespace

// An editor that refuses empty text: Save starts off, one character turns
// it on, the clear button turns it off again, and Return on the empty field
// calls nothing and keeps the keyboard.
TEST_F(TextInputScreenTest, EmptyTextDisablesSaveAndReturn) {
    TextInputRecorder recorder;
    auto screen = show(std::string(), true, TRInputTextContentTypePlain, recorder.block());
    auto field = screen->inputTextField();
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(saveEnabled(*screen));
    driver->typeText("a");
    EXPECT_TRUE(saveEnabled(*screen));
    ASSERT_NE(field->clearButton(), nullptr);
    driver->tap(middleOf(*field->clearButton()));
    driver->settle();
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(saveEnabled(*screen));
    typeReturn();
    EXPECT_TRUE(recorder.texts.empty());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(isShown(screen));
}

// The completion's answer and message decide: a refusal with a message
// shows it in an untitled alert, keeps the screen and focuses the field
// again once the alert closes; an acceptance with a message shows the alert
// and closes the screen; Return commits like Save.
TEST_F(TextInputScreenTest, CompletionAnswersDecideAlertAndClose) {
    struct Case {
        bool answer;
        std::optional<std::string> message;
        bool viaReturn;
        bool closes;
    } cases[] = {
        {false, std::string("Bad"), false, false},
        {false, std::string("Bad"), true, false},
        {true, std::string("Saved, but renamed"), false, true},
        {true, std::nullopt, true, true},
        {false, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.answer << " " << c.message.value_or("-") << " " << c.viaReturn);
        TextInputRecorder recorder;
        recorder.answer = c.answer;
        recorder.message = c.message;
        auto screen =
            show(std::string("Well"), false, TRInputTextContentTypePlain, recorder.block());
        driver->typeText(" 14");
        if (c.viaReturn)
            typeReturn();
        else
            tapToolView(*screen, 71);
        EXPECT_EQ(recorder.texts, std::vector<std::string>{"Well 14"});
        EXPECT_EQ(screen->inputValue(), std::optional<std::string>("Well 14"));
        EXPECT_EQ(isShown(screen), !c.closes);
        auto alert = shownAlert();
        ASSERT_EQ(alert != nullptr, c.message.has_value());
        if (alert) {
            EXPECT_FALSE(alert->alertTitle().has_value());
            EXPECT_EQ(alert->alertMessage(), c.message);
            EXPECT_FALSE(screen->inputTextField()->isFirstResponder());
            closeAlert();
            if (!c.closes)
                EXPECT_TRUE(screen->inputTextField()->isFirstResponder());
        }
        if (isShown(screen)) {
            navigation->popToRootViewControllerAnimated(false);
            driver->advance(0.5);
        }
    }
}

// Without a completion Save only copies the text into inputValue.
TEST_F(TextInputScreenTest, SaveWithoutCompletionOnlyKeepsTheText) {
    auto screen = show(std::string("a"), false, TRInputTextContentTypePlain, nullptr);
    driver->typeText("b");
    tapToolView(*screen, 71);
    EXPECT_EQ(screen->inputValue(), std::optional<std::string>("ab"));
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(shownAlert(), nullptr);
}

// The middle button sits just before Save in the key style; a tap runs its
// block and commits nothing. An empty title or a missing block gives none.
TEST_F(TextInputScreenTest, MiddleButtonBeforeSaveRunsItsBlockOnly) {
    struct Case {
        std::optional<std::string> title;
        bool block;
        bool shown;
    } cases[] = {
        {std::string("Pick"), true, true},
        {std::string(), true, false},
        {std::nullopt, true, false},
        {std::string("Pick"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.value_or("(none)"));
        TextInputRecorder recorder;
        int clicks = 0;
        auto screen =
            TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
                "Title", std::nullopt, std::string("x"), 0, recorder.block());
        screen->setMiddleButtonClickBlock(
            c.title, c.block ? std::function<void()>([&] { ++clicks; }) : nullptr);
        push(screen);
        const auto ids = toolViewIDs(*screen);
        if (!c.shown) {
            EXPECT_EQ(ids, (std::vector<int64_t>{70, 71}));
        } else {
            EXPECT_EQ(ids, (std::vector<int64_t>{70, 95, 71}));
            EXPECT_EQ(toolView(*screen, 95)->buttonStyle(), 5);
            tapToolView(*screen, 95);
            EXPECT_EQ(clicks, 1);
            EXPECT_TRUE(recorder.texts.empty());
            EXPECT_TRUE(isShown(screen));
        }
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
    }
}

// The keyboard bar by content type: coordinates and expressions get their
// own bars typing into the field, any other type the default bar.
TEST_F(TextInputScreenTest, KeyboardBarFollowsTheContentType) {
    for (int32_t type : {0, 1, 2, 5}) {
        SCOPED_TRACE(type);
        auto screen = show(std::string("[a] > 1"), false, type, nullptr);
        auto field = screen->inputTextField();
        auto bar =
            std::dynamic_pointer_cast<TRKeyboardButtonAccessoryView>(field->inputAccessoryView());
        EXPECT_EQ(bar != nullptr, type == 1 || type == 2);
        EXPECT_NE(field->inputAccessoryView(), nullptr);
        if (bar)
            EXPECT_EQ(screen->currentInputViewForAccessoryView(*bar), field.get());
        // Only expressions are coloured, even a text that compiles.
        EXPECT_EQ(textInputIsColoured(*field), type == 2);
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
    }
}

// Expression colouring: a text that does not compile is plain big black
// text and turns coloured once it compiles; a composition restyles nothing
// until it ends; a restyle of equal length keeps the caret.
TEST_F(TextInputScreenTest, ExpressionColouringFollowsTheCompile) {
    // A closing bracket without its opening one does not compile.
    auto screen = show(std::string("[a] > 1)"), false, TRInputTextContentTypeExpression, nullptr);
    auto field = screen->inputTextField();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    EXPECT_FALSE(field->attributedText().has_value());
    EXPECT_EQ(field->font(), scheme.bigTextFont());
    EXPECT_EQ(field->textColor(), (platform::Color{0, 0, 0, 1}));
    EXPECT_FALSE(textInputShowsColour(*driver, *field));

    field->deleteBackward();
    driver->settle();
    EXPECT_EQ(field->text(), "[a] > 1");
    EXPECT_TRUE(textInputIsColoured(*field));
    EXPECT_EQ(field->attributedText()->string(), "[a] > 1");
    EXPECT_TRUE(textInputShowsColour(*driver, *field));

    // Caret after "]": a blank typed there stays before the caret.
    field->setSelectedTextRange(platform::TextRange{3, 3});
    driver->typeText(" ");
    EXPECT_EQ(field->text(), "[a]  > 1");
    EXPECT_TRUE(textInputIsColoured(*field));
    EXPECT_EQ(field->selectedTextRange(), (platform::TextRange{4, 4}));

    // A composition that makes the text compile restyles nothing until the
    // input method commits it.
    field->setText("[a] == ");
    field->setSelectedTextRange(platform::TextRange{7, 7});
    field->setMarkedTextSelectedRange("'ni'", platform::TextRange{4, 4});
    driver->settle();
    EXPECT_EQ(field->text(), "[a] == 'ni'");
    EXPECT_TRUE(field->markedTextRange().has_value());
    EXPECT_FALSE(field->attributedText().has_value());
    field->insertText("'ni'");
    driver->settle();
    EXPECT_FALSE(field->markedTextRange().has_value());
    EXPECT_EQ(field->text(), "[a] == 'ni'");
    EXPECT_TRUE(textInputIsColoured(*field));

    // Back to a text that does not compile: plain again.
    driver->typeText(")");
    EXPECT_EQ(field->text(), "[a] == 'ni')");
    EXPECT_FALSE(field->attributedText().has_value());
}
