/*
 * Checks the style editors through real touches: the bar editors for opacity, text size, line
 * width and colour, and the full-size text editor. The fixture shows a bar editor over a button,
 * records each value it reports and answers with a flag that decides whether the editor may close.
 * The tests compare layout, reported values and the count of dismissals. Closing has two stages:
 * the editor stops showing at once, but leaves its container and reports the dismissal only after
 * sliding out, so tests advance the clock by 0.3 seconds in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "markup/editors/MUAlphaEditor.h"
#include "markup/editors/MUColorEditor.h"
#include "markup/editors/MULineWidthEditor.h"
#include "markup/editors/MUTextEditor.h"
#include "markup/editors/MUTextSizeEditor.h"
#include "support/WindowSurfaceTest.h"
#include "ui/TestDriver.h"

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

// A container as tall as a landscape phone (844 high) and a 48-point button
// whose centre the bar editors stand under.
class MUStyleEditorTest : public WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        // Recent colours are shared by all colour editors and outlive them, so they are cleared
        // here and again in TearDown to keep tests independent.
        MUColorEditor::removeAllRecentColors();
        container = std::make_shared<platform::View>(Rect{0, 0, 390, 844});
        surface->addSubview(container);
        button = std::make_shared<platform::View>(Rect{330, 700, 48, 48});
        container->addSubview(button);
        driver->settle();
    }
    void TearDown() override {
        container->removeFromSuperview();
        MUColorEditor::removeAllRecentColors();
        WindowSurfaceTest::TearDown();
    }

    template <class T>
    std::shared_ptr<T> show(const MUEditorValue& value, const MUEditor::Options& options) {
        // The callbacks write into the fixture, so an editor must not report after the fixture is
        // gone. The value is recorded before the answer is returned, which means a report that
        // closes the editor is still seen.
        auto editor = MUBarEditor::editorWithInitValue<T>(
            value, options,
            [this](const MUEditorValue& reported) {
                values.push_back(reported);
                return answer;
            },
            [this] { ++dismissals; });
        editor->showInContainerAtTargetView(container, button);
        // Lets the slide-in finish, so that taps hit the editor at its final place.
        driver->advance(0.3);
        return editor;
    }
    // A point of a view's own coordinates in the window.
    Point inWindow(const platform::View& view, Point point) {
        return view.convertPointToView(point, nullptr);
    }
    // Picks the float reports out of values and skips colours, texts and nil. It builds a new list
    // on each call, so call it again after further taps.
    std::vector<float> numbers() const {
        std::vector<float> out;
        for (const auto& v : values)
            if (auto n = std::get_if<float>(&v))
                out.push_back(*n);
        return out;
    }

    std::shared_ptr<platform::View> container;
    std::shared_ptr<platform::View> button;
    // Grows across every editor shown in a test; clear it before counting the reports of one step.
    std::vector<MUEditorValue> values;
    // Returned to the editor for each report: false keeps it open, true lets it close.
    bool answer = false;
    int dismissals = 0;
};

} // namespace

TEST_F(MUStyleEditorTest, BarEditorsStandOnTheBottomEdgeUnderTheirButton) {
    button->setCenter(Point{354, 724});
    auto alpha = show<MUAlphaEditor>(0.5f, std::nullopt);
    Rect frame = alpha->frame();
    // Centred under the button and flush with the bottom: 354 - 56 / 2 = 326 and 844 - 312 = 532.
    EXPECT_DOUBLE_EQ(frame.x, 326);
    EXPECT_DOUBLE_EQ(frame.y, 532);
    EXPECT_DOUBLE_EQ(frame.width, 56);
    EXPECT_DOUBLE_EQ(frame.height, 312);
    EXPECT_EQ(alpha->frameThatFits(container->bounds()).y, 532);
    // Fixed content taller than 400 is cut to 400 and scrolls.
    auto widths = show<MULineWidthEditor>(std::monostate{}, std::nullopt);
    EXPECT_DOUBLE_EQ(widths->contentFullHeight(), 532);
    EXPECT_DOUBLE_EQ(widths->frame().height, 400);
    // 844 - 400, so the cut comes off the top and the bar still stands on the bottom edge.
    EXPECT_DOUBLE_EQ(widths->frame().y, 444);
    EXPECT_DOUBLE_EQ(widths->scrollView()->contentSize().height, 532);
    // Without a target view there is no frame.
    auto loose =
        MUBarEditor::editorWithInitValue<MUAlphaEditor>(1.0f, std::nullopt, nullptr, nullptr);
    EXPECT_TRUE(loose->frameThatFits(container->bounds()).width == 0);
}

TEST_F(MUStyleEditorTest, OpacitySliderRunsFromTopForZeroToBottomForOne) {
    struct Case {
        MUEditorValue initial;
        double value;
    };
    // A missing value counts as fully opaque, and values outside 0 to 1 are clamped: 7 becomes 1
    // and -2 becomes 0.
    const Case cases[] = {{0.0f, 0}, {1.0f, 1}, {std::monostate{}, 1}, {7.0f, 1}, {-2.0f, 0}};
    for (const auto& c : cases) {
        auto editor = show<MUAlphaEditor>(c.initial, std::nullopt);
        Rect track = editor->gradientView()->frame();
        EXPECT_DOUBLE_EQ(editor->alphaValue(), c.value);
        // The knob's centre stops 12 points short of each end of the track.
        double expected = c.value == 0 ? track.y + 12 : track.y + track.height - 12;
        EXPECT_DOUBLE_EQ(editor->dragView()->center().y, expected);
        editor->dismissFromContainer();
        driver->advance(0.3);
    }
    // A tap in the middle of the track reports one half; one outside the
    // track's ends clamps.
    auto editor = show<MUAlphaEditor>(0.0f, std::nullopt);
    Rect track = editor->gradientView()->frame();
    values.clear();
    driver->tap(inWindow(*editor->scrollView(), Point{24, track.y + track.height / 2}));
    // Two points down is above the knob's zero position at 12, so the value would be negative
    // without the clamp.
    driver->tap(inWindow(*editor->scrollView(), Point{24, track.y + 2}));
    ASSERT_EQ(numbers().size(), 2u);
    EXPECT_NEAR(numbers()[0], 0.5, 1e-6);
    EXPECT_EQ(numbers()[1], 0);
    EXPECT_DOUBLE_EQ(editor->dragView()->center().y, track.y + 12);
}

TEST_F(MUStyleEditorTest, TextSizeLimitsAndTheTrackWithLargeSizesOnTop) {
    struct Case {
        float value;
        MUEditor::Options options;
        double minimum, maximum;
    };
    // Limits adapt to the value. With an empty dictionary 48 gets 10 either side, 38 to 58.
    // Without options the range runs from 4 up to the value, but spans at least 10, so 2 gives 4
    // to 14. A value above the given maximum raises it: 500 against 300 gives 490 to 500.
    const Case cases[] = {
        {70,
         platform::Dictionary{{kMUTextSizeEditorMinValue, 15.0f},
                              {kMUTextSizeEditorMaxValue, 300.0f}},
         15, 300},
        {48, platform::Dictionary{}, 38, 58},
        {48, std::nullopt, 4, 48},
        {2, std::nullopt, 4, 14},
        {500, platform::Dictionary{{kMUTextSizeEditorMaxValue, 300.0f}}, 490, 500},
    };
    for (const auto& c : cases) {
        auto editor = show<MUTextSizeEditor>(c.value, c.options);
        EXPECT_DOUBLE_EQ(editor->textSizeMinValue(), c.minimum) << c.value;
        EXPECT_DOUBLE_EQ(editor->textSizeMaxValue(), c.maximum) << c.value;
        Rect track = editor->gradientView()->frame();
        // Unlike the opacity slider, the largest value is at the top and the range uses the whole
        // track, with no 12-point inset.
        EXPECT_DOUBLE_EQ(editor->valueForY(track.y), c.maximum);
        EXPECT_DOUBLE_EQ(editor->valueForY(track.y + track.height), c.minimum);
        editor->dismissFromContainer();
        driver->advance(0.3);
    }
    // A tap at the top reports 300; the slider goes there.
    auto editor =
        show<MUTextSizeEditor>(70.0f, platform::Dictionary{{kMUTextSizeEditorMinValue, 15.0f},
                                                           {kMUTextSizeEditorMaxValue, 300.0f}});
    Rect track = editor->gradientView()->frame();
    // 285 is 300 - 15. A size of 70 lies 55 / 285, about 0.19, up from the bottom, hence about
    // 0.81 of the track down from the top.
    EXPECT_NEAR(editor->dragView()->center().y, track.y + (1 - (70.0 - 15) / 285) * track.height,
                1e-9);
    values.clear();
    driver->tap(inWindow(*editor->scrollView(), Point{24, track.y}));
    ASSERT_EQ(numbers().size(), 1u);
    EXPECT_EQ(numbers()[0], 300);
    EXPECT_DOUBLE_EQ(editor->dragView()->center().y, track.y);
    // A drag reports as it goes and once more at its end.
    values.clear();
    // Starts near the knob, which the tap left at the top, and ends on the bottom edge. The number
    // of reports on the way is left open; only the final 15 is fixed.
    driver->drag(inWindow(*editor->scrollView(), Point{24, track.y + 10}),
                 inWindow(*editor->scrollView(), Point{24, track.y + track.height}), 10, 0.3);
    ASSERT_GE(numbers().size(), 2u);
    EXPECT_EQ(numbers().back(), 15);
}

TEST_F(MUStyleEditorTest, LineWidthButtonsReportTheRoundedWidthsOfTheirRange) {
    auto editor = show<MULineWidthEditor>(23.0f, std::nullopt);
    // The initial value is chosen against 1..60: 1 + 7.375 * 3 rounds to 23.
    ASSERT_EQ(editor->widthButtons().size(), 9u);
    // Nine buttons split the range into eight steps, here 59 / 8 = 7.375, so 23 belongs to index
    // 3.
    EXPECT_EQ(editor->highlightedBtn(), editor->widthButtons()[3].get());
    // The step is now 9 / 8 = 1.125. Index 4 stands for 3 + 4.5 = 7.5, which rounds up to 8 and so
    // matches the current value.
    editor->setMinLineWidthMaxLineWidthWithCurrentValue(3, 12, 8);
    EXPECT_EQ(editor->highlightedBtn(), editor->widthButtons()[4].get());
    // The button of the current width is disabled, so choosing the same width twice reports
    // nothing.
    EXPECT_FALSE(editor->widthButtons()[4]->isEnabled());
    EXPECT_TRUE(editor->widthButtons()[3]->isEnabled());
    const double radii[] = {8, 10, 12, 14, 16, 18, 20, 22, 24};
    values.clear();
    for (size_t i = 0; i < 9; ++i) {
        auto& b = editor->widthButtons()[i];
        // The row is the dot's diameter plus 24 points: 40 for the first and 72 for the last.
        EXPECT_DOUBLE_EQ(b->frame().height, 2 * radii[i] + 24);
        // The rows are taller together than the 400-point bar, so a later button must be scrolled
        // in before it can be hit.
        editor->scrollView()->scrollRectToVisibleAnimated(b->frame(), false);
        driver->settle();
        // Index 4 starts out disabled, but the taps before it have moved the highlight away, so
        // its width is reported too.
        driver->tap(inWindow(*b, Point{24, b->bounds().height / 2}));
    }
    // The steps of 1.125 give 3, 4.125, 5.25, 6.375, 7.5, 8.625, 9.75, 10.875 and 12. Rounding
    // skips 7.
    EXPECT_EQ(numbers(), (std::vector<float>{3, 4, 5, 6, 8, 9, 10, 11, 12}));
    EXPECT_EQ(editor->highlightedBtn(), editor->widthButtons()[8].get());
    EXPECT_TRUE(editor->widthButtons()[4]->isEnabled());
}

TEST_F(MUStyleEditorTest, RecentColoursKeepTheLastPaletteChoiceOfEachOpening) {
    auto tapButton = [&](const std::shared_ptr<platform::Button>& b,
                         const std::shared_ptr<MUColorEditor>& editor) {
        // The palette is taller than the bar, so lower buttons need scrolling into view.
        editor->scrollView()->scrollRectToVisibleAnimated(b->frame(), false);
        driver->settle();
        driver->tap(inWindow(*b, Point{24, 24}));
    };
    const auto& palette = MUColorEditor::paletteColors();
    ASSERT_EQ(palette.size(), 15u);
    EXPECT_EQ(palette[4], Color::rgb(181, 15, 0));

    auto editor = show<MUColorEditor>(std::monostate{}, std::nullopt);
    EXPECT_FALSE(editor->noColorButton());
    EXPECT_FALSE(editor->imagePickerButton());
    // Fifteen buttons of 48 points with gaps of 4, and no gap after the last one.
    EXPECT_DOUBLE_EQ(editor->contentFullHeight(), 15 * 52 - 4);
    tapButton(editor->userColorButtons()[5], editor);
    tapButton(editor->userColorButtons()[9], editor);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::get<Color>(values[1]), palette[9]);
    EXPECT_EQ(dismissals, 0); // a colour leaves the editor open when the block says NO
    editor->dismissFromContainer();
    driver->advance(0.3);
    EXPECT_EQ(dismissals, 1);
    // Both taps were reported, but only the last choice of this opening is remembered; index 5
    // leaves no trace.
    EXPECT_EQ(MUColorEditor::recentColors(), (std::vector<Color>{palette[9]}));

    // A recent colour reports but is not pushed again.
    editor = show<MUColorEditor>(std::monostate{}, std::nullopt);
    ASSERT_EQ(editor->recentColorButtons().size(), 1u);
    EXPECT_DOUBLE_EQ(editor->recentColorButtons()[0]->center().y, 24);
    // The recent button takes a row of 52 and a further 4 points separate it from the palette, so
    // the first palette centre is at 80.
    EXPECT_DOUBLE_EQ(editor->userColorButtons()[0]->center().y, 24 + 52 + 4);
    values.clear();
    tapButton(editor->recentColorButtons()[0], editor);
    EXPECT_EQ(std::get<Color>(values.at(0)), palette[9]);
    editor->dismissFromContainer();
    driver->advance(0.3);
    EXPECT_EQ(MUColorEditor::recentColors().size(), 1u);

    // Three more push the oldest out.
    for (size_t i : {1u, 2u, 3u}) {
        editor = show<MUColorEditor>(std::monostate{}, std::nullopt);
        tapButton(editor->userColorButtons()[i], editor);
        editor->dismissFromContainer();
        driver->advance(0.3);
    }
    // The list holds three colours with the oldest first, so the fourth choice drops palette[9].
    EXPECT_EQ(MUColorEditor::recentColors(),
              (std::vector<Color>{palette[1], palette[2], palette[3]}));
}

TEST_F(MUStyleEditorTest, NoColourAndImageButtonsComeFirstAndMayClose) {
    auto editor = show<MUColorEditor>(
        std::monostate{}, platform::Dictionary{{kMUColorEditorOptionAllowClearColor, true},
                                               {kMUColorEditorOptionAllowImagePicker, true}});
    ASSERT_TRUE(editor->noColorButton() && editor->imagePickerButton());
    EXPECT_DOUBLE_EQ(editor->imagePickerButton()->center().y, 24);
    EXPECT_DOUBLE_EQ(editor->noColorButton()->center().y, 76);
    // Rows are 52 apart, and the palette again starts 4 points lower: 76 + 52 + 4 = 132.
    EXPECT_DOUBLE_EQ(editor->userColorButtons()[0]->center().y, 132);
    driver->tap(inWindow(*editor->noColorButton(), Point{24, 24}));
    ASSERT_EQ(values.size(), 1u);
    // No colour is reported as the clear colour, not as nil, because nil is the request for the
    // image picker below.
    EXPECT_EQ(std::get<Color>(values[0]), Color::clearColor());
    answer = true; // the image request closes the editor
    driver->tap(inWindow(*editor->imagePickerButton(), Point{24, 24}));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(MUEditorValueIsNil(values[1]));
    EXPECT_FALSE(editor->isShowing());
    driver->advance(0.3);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(editor->superview(), nullptr);
    // Neither the clear colour nor the image request counts as a palette choice, so nothing is
    // remembered after closing.
    EXPECT_TRUE(MUColorEditor::recentColors().empty());
}

TEST_F(MUStyleEditorTest, ATouchOutsideClosesTheEditorAndGoesOn) {
    int buttonTaps = 0;
    auto other = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // Placed far from the bar at the right, so that a tap at (50, 50) is outside the editor but
    // inside this button.
    other->setFrame(Rect{20, 20, 60, 60});
    other->addTargetActionForControlEvents(
        this, [&](platform::Control&, const platform::Event*) { ++buttonTaps; },
        platform::ControlEventTouchUpInside);
    container->addSubview(other);
    auto editor = show<MUAlphaEditor>(0.5f, std::nullopt);
    // Inside: stays.
    driver->tap(inWindow(*editor, Point{28, 100}));
    EXPECT_TRUE(editor->isShowing());
    driver->tap(Point{50, 50});
    // The closing touch is not swallowed: the button beneath gets its tap from the same touch.
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_FALSE(editor->isShowing());
    driver->advance(0.1);
    EXPECT_EQ(editor->superview(), container.get()); // still sliding down
    EXPECT_GT(editor->presentationCenter().y, editor->frameThatFits(container->bounds()).y);
    // Together with the 0.1 above this makes the 0.3 seconds of the slide, after which the
    // dismissal is reported.
    driver->advance(0.2);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(editor->superview(), nullptr);
    // The close button closes as well.
    editor = show<MUAlphaEditor>(0.5f, std::nullopt);
    driver->tap(inWindow(*editor->closeButton(), Point{24, 24}));
    driver->advance(0.3);
    EXPECT_EQ(dismissals, 2);
}

TEST_F(MUStyleEditorTest, TextEditorReportsEveryChangeAndDoneClosesWhenAnswered) {
    std::vector<std::string> texts;
    bool closeOnDone = true;
    int gone = 0;
    // Built without show, as this editor fills the container and needs no target button. It has
    // its own callbacks, so values and dismissals of the fixture stay untouched.
    auto editor = MUTextEditor::editorWithInitValue(
        std::string("???"), platform::Dictionary{},
        [&](const MUEditorValue& v) {
            // Every report must carry a string; std::get throws on any other kind of value.
            texts.push_back(std::get<std::string>(v));
            return closeOnDone;
        },
        [&] { ++gone; });
    editor->showInContainer(container);
    driver->advance(0.3);
    EXPECT_EQ(editor->frame(), container->bounds());
    EXPECT_EQ(editor->textField()->text(), "???");
    EXPECT_TRUE(editor->textField()->isFirstResponder());
    // 390 wide: field 195, gap ((390 - 195) / 2 - 48) / 2 = 24.75.
    EXPECT_DOUBLE_EQ(editor->textField()->frame().width, 195);
    EXPECT_DOUBLE_EQ(editor->inputGroup()->center().y, 0.3 * 844);
    // The field is centred from 97.5 to 292.5, and 24 is half a button. The button centres are
    // therefore at 48.75 and 341.25, mirrored about the middle.
    EXPECT_NEAR(editor->closeButton()->center().x, 97.5 - 24.75 - 24, 1e-9);
    EXPECT_NEAR(editor->doneButton()->center().x, 292.5 + 24.75 + 24, 1e-9);
    driver->typeText("A");
    driver->typeText("b");
    // Each keystroke reports the whole text, not just the added letter. The callback already
    // answers true here, yet that answer closes the editor only on Done.
    EXPECT_EQ(texts, (std::vector<std::string>{"???A", "???Ab"}));
    EXPECT_TRUE(editor->isShowing()); // typing never closes
    driver->tap(inWindow(*editor->doneButton(), Point{24, 24}));
    EXPECT_EQ(texts.back(), "???Ab");
    EXPECT_FALSE(editor->isShowing());
    // The keyboard focus is given up at once, while the view stays in the container until the
    // animation ends.
    EXPECT_FALSE(editor->textField()->isFirstResponder());
    driver->advance(0.3);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(editor->superview(), nullptr);
}
