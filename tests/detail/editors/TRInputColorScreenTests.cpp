/*
 * Drives the colour input screen and the table cell that shows a colour. A colour changes through
 * sliders, text fields or the grid, and these must agree with each other and with color(). Saving
 * passes it to the completion, whose answer decides whether the screen closes and the colour joins
 * the recent ones in the shared settings. The tests count on that list being empty at their start.
 * The cell is checked by reading pixels from a rendered window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorsScreenSupport.h"
#include "detail/editors/TRColorViews.h"
#include "detail/editors/TREditorsLocalized.h"
#include "detail/editors/TRInputColorViewController.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/WindowSurfaceTest.h"

namespace {

using ColorScreen = TRInputColorViewController;

// Fixes the titles, so a test names only what it varies. The completion may be left out where
// nothing is saved.
std::shared_ptr<ColorScreen> colorScreen(KSColor color, KSColor invalid, bool disableAlpha,
                                         ColorScreen::Completion completion = {}) {
    return ColorScreen::inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
        "Line colour", std::string("The colour of the track's line"), color, invalid, disableAlpha,
        std::move(completion));
}

// Splits a colour into red, green, blue and alpha, in that order. Colours run to 255 but the alpha
// of a real colour only to 100.
std::vector<int> colorBytesOf(KSColor c) {
    return {KSColorRedByte(c), KSColorGreenByte(c), KSColorBlueByte(c), KSColorAlphaByte(c)};
}

// Uses the same order as colorBytesOf, so both lists can be read by one index.
std::vector<std::string> colorFieldTexts(const ColorScreen& s) {
    return {s.inputRedField()->text(), s.inputGreenField()->text(), s.inputBlueField()->text(),
            s.inputAlphaField()->text()};
}

} // namespace

TEST_F(TREditorsScreenTest, ColorNoColourStartsAtTheInvalidColour) {
    std::vector<KSColor> handed;
    // Refuses each colour but keeps it, so the test can look at what was handed over.
    auto screen = colorScreen(KSColorNone, KSColorBlack, false, [&](KSColor c, auto&) {
        handed.push_back(c);
        return false;
    });
    pushOnStack(screen);
    // Given no colour, the screen starts from the invalid one, here black, and its fields show 0,
    // 0, 0 and alpha 100.
    EXPECT_EQ(screen->color(), KSColorBlack);
    EXPECT_EQ(screen->noneLabel()->text(), TREditorsLocalizedString("InputColor_Invalid"));
    EXPECT_EQ(screen->noneLabel()->textColor(), (platform::Color{0, 0, 0, 1}));
    EXPECT_EQ(screen->noneLabel()->textShadowColor(), (platform::Color{1, 1, 1, 0.5}));
    EXPECT_EQ(colorFieldTexts(*screen), (std::vector<std::string>{"0", "0", "0", "100"}));
    EXPECT_EQ(screen->titleForKeyOperationButton(), "Save");
    screen->onClickKeyOperation();
    // While the invalid colour is still chosen, saving hands over KSColorNone, not the black that
    // color() returns.
    EXPECT_EQ(handed, (std::vector<KSColor>{KSColorNone}));
    // A refused colour is not remembered.
    EXPECT_EQ(TRSettingsDAO::sharedDAO().recentInputColorCount(), 0u);
}

TEST_F(TREditorsScreenTest, ColorSlidersAndFields) {
    auto screen = colorScreen(KSColorNone, KSColorNone, false);
    pushOnStack(screen);
    // With KSColorNone as the invalid colour too, all four fields show 255. That alpha lies above
    // the 100 of a real colour.
    EXPECT_EQ(colorFieldTexts(*screen), (std::vector<std::string>{"255", "255", "255", "255"}));
    // Away from "no colour" by a colour slider: alpha 100, the others 255.
    screen->greenSlider()->setValue(128.7);
    // Sends the event a finger would cause, so the screen hears of the value just set.
    screen->greenSlider()->sendActionsForControlEvents(platform::ControlEventValueChanged);
    // 128.7 is cut to 128, not rounded to 129, and alpha drops from 255 to 100 so that the result
    // is a real colour.
    EXPECT_EQ(colorBytesOf(screen->color()), (std::vector<int>{255, 128, 255, 100}));
    EXPECT_EQ(screen->alphaSlider()->value(), 100);
    // The label gives red, green and blue in hex, 128 being 80, and leaves alpha out.
    EXPECT_EQ(screen->noneLabel()->text(), "#ff80ff");

    struct Case {
        int field;
        std::string typed;
        int byte;
    };
    // The rows run one after another on the same screen, so later ones build on earlier ones.
    // Values are held to 0 to 255, alpha to 0 to 100. Text is read as a leading number: " 17x"
    // gives 17, and "abc" gives 0.
    const std::vector<Case> cases = {{0, "300", 255}, {0, "-5", 0},    {3, "150", 100},
                                     {1, "abc", 0},   {2, " 17x", 17}, {3, "40", 40}};
    std::shared_ptr<platform::TextField> fields[4] = {
        screen->inputRedField(), screen->inputGreenField(), screen->inputBlueField(),
        screen->inputAlphaField()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto field = fields[c.field];
        ASSERT_TRUE(field->becomeFirstResponder());
        field->setText(c.typed);
        // The typed text is taken over when the field loses focus.
        field->resignFirstResponder();
        EXPECT_EQ(colorBytesOf(screen->color())[size_t(c.field)], c.byte);
        // The field is rewritten with the value in force, so "300" turns into "255".
        EXPECT_EQ(field->text(), std::to_string(c.byte));
    }
    // What the last row for each field left: red 0 from "-5", green 0 from "abc", blue 17 and
    // alpha 40.
    EXPECT_EQ(colorBytesOf(screen->color()), (std::vector<int>{0, 0, 17, 40}));
    // A dark colour: white text, unless it is nearly transparent.
    EXPECT_EQ(screen->noneLabel()->textColor(), (platform::Color{1, 1, 1, 1}));
    fields[3]->becomeFirstResponder();
    // White text still holds at alpha 40 but has turned black at 30, so the switch lies between
    // the two.
    fields[3]->setText("30");
    fields[3]->resignFirstResponder();
    EXPECT_EQ(screen->noneLabel()->textColor(), (platform::Color{0, 0, 0, 1}));
}

TEST_F(TREditorsScreenTest, ColorPaletteAndGrid) {
    EXPECT_EQ(colorBytesOf(ColorScreen::systemColorOfIndex(11)),
              (std::vector<int>{0, 122, 255, 100}));
    EXPECT_EQ(colorBytesOf(ColorScreen::systemColorOfIndex(8)),
              (std::vector<int>{91, 58, 27, 100}));
    // The palette ends at index 15 and the recent slots at 7; the first index past either gives no
    // colour and does not fail.
    EXPECT_EQ(ColorScreen::systemColorOfIndex(16), KSColorNone);
    EXPECT_EQ(ColorScreen::recentColorOfIndex(8), KSColorNone);

    // No recent colours: the palette alone in the low grid.
    auto screen = colorScreen(KSColorWhite, KSColorNone, false);
    pushOnStack(screen);
    EXPECT_FALSE(screen->showRecentColor());
    EXPECT_EQ(screen->colorGridView()->cellCount(), 16u);
    EXPECT_EQ(screen->colorGridContainerView()->frame().height, 80);
    // The colour panel, the grid and the description stand below each other with 10 points between
    // them.
    EXPECT_EQ(screen->colorGridContainerView()->frame().y,
              screen->roundRectBGImage()->frame().maxY() + 10);
    EXPECT_EQ(screen->inputDescriptionLabel()->frame().y,
              screen->colorGridContainerView()->frame().maxY() + 10);
    // The grid is set in by 4 points on each side, so 80 - 8 leaves 72 for its two rows.
    EXPECT_EQ(screen->colorGridView()->frame(), (platform::Rect{4, 4, 362, 72}));
}

TEST_F(TREditorsScreenTest, ColorRecentsWithoutAlpha) {
    // Stored before the screen is made, since a recent colour is what brings up the extra row.
    TRSettingsDAO::sharedDAO().addRecentInputColor(KSColorMake(10, 20, 30, 40));
    auto screen = colorScreen(KSColorWhite, KSColorNone, true);
    pushOnStack(screen);
    ASSERT_TRUE(screen->showRecentColor());
    auto grid = screen->colorGridView();
    // 8 recent slots and 16 palette colours. The slots are all counted, though only one is filled.
    EXPECT_EQ(grid->cellCount(), 24u);
    // One more row of 36 points: 80 + 36 = 116.
    EXPECT_EQ(screen->colorGridContainerView()->frame().height, 116);
    // The recent slots come first, so palette colour 0 moves to slot 8.
    EXPECT_EQ(screen->colorAtIndex(8), ColorScreen::systemColorOfIndex(0));
    // Alpha hidden: the panel ends 18 points below the blue label.
    EXPECT_TRUE(screen->alphaSlider()->isHidden());
    EXPECT_TRUE(screen->inputAlphaFieldBGImage()->isHidden());
    EXPECT_EQ(screen->roundRectBGImage()->frame().maxY(), screen->blueLabel()->frame().maxY() + 18);

    // A missing cell ends only this lambda, not the whole test, which then fails on the colour
    // check that follows.
    auto tapSlot = [&](uint64_t index) {
        auto cell = grid->cellAtIndex(index);
        ASSERT_NE(cell, nullptr);
        driver->tap(middle(inWindow(*cell)));
        driver->advance(0.5);
    };
    // An empty recent slot changes nothing; the recent colour comes at 100.
    tapSlot(3);
    EXPECT_EQ(screen->color(), KSColorWhite);
    tapSlot(0);
    // The stored alpha of 40 is dropped, because this screen does not let the user set alpha.
    EXPECT_EQ(colorBytesOf(screen->color()), (std::vector<int>{10, 20, 30, 100}));

    // Return moves on field by field, from blue back to red.
    ASSERT_TRUE(screen->inputBlueField()->becomeFirstResponder());
    // With alpha hidden, blue is the last field, so the focus wraps round to red.
    EXPECT_TRUE(screen->textFieldShouldReturn(*screen->inputBlueField()));
    EXPECT_TRUE(screen->inputRedField()->isFirstResponder());
    EXPECT_TRUE(screen->textFieldShouldReturn(*screen->inputRedField()));
    EXPECT_TRUE(screen->inputGreenField()->isFirstResponder());
}

TEST_F(TREditorsScreenTest, ColorSaveRefusedAndAccepted) {
    // The completion holds this by reference, so the same screen can be refused first and accepted
    // later.
    bool accept = false;
    auto screen = colorScreen(KSColorMake(0, 0, 255, 100), KSColorNone, false,
                              [&](KSColor, std::optional<std::string>& message) {
                                  if (!accept)
                                      message = "Pick a lighter colour";
                                  return accept;
                              });
    pushOnStack(screen);
    screen->onClickKeyOperation();
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->alertTitle());
    // The text the completion wrote into its second argument is what the user sees, in an alert
    // without a title.
    EXPECT_EQ(alert->alertMessage(), "Pick a lighter colour");
    // A refusal leaves the screen open, so the user can choose again.
    EXPECT_EQ(topScreen(), screen);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().recentInputColorCount(), 0u);
    // Takes the alert away at once, so the second save starts with nothing on top of the screen.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    // An older entry, there to show that the saved colour goes in front of it and does not replace
    // it.
    TRSettingsDAO::sharedDAO().addRecentInputColor(KSColorMake(1, 2, 3, 100));
    accept = true;
    screen->onClickKeyOperation();
    driver->advance(1);
    // Acceptance closes the screen and returns to the root of the stack.
    EXPECT_EQ(topScreen(), stackRoot);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().recentInputColorAtIndex(0), KSColorMake(0, 0, 255, 100));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().recentInputColorAtIndex(1), KSColorMake(1, 2, 3, 100));
}

namespace {
using ColorCellTest = WindowSurfaceTest;
} // namespace

// The cell's swatch: a red cross over white for "no colour", the colour
// itself otherwise, at the row's right edge.
TEST_F(ColorCellTest, SwatchPixels) {
    auto cell = std::make_shared<TRColorCell>("color");
    cell->setFrame(platform::Rect{0, 100, 390, 44});
    cell->textLabel()->setText("Fill colour");
    surface->addSubview(cell);
    struct Case {
        KSColor invalid;
        KSColor value;
        bool cross;
        platform::PixelRGBA centre;
    };
    // The cross depends on the value being equal to the invalid colour: black is crossed out when
    // black is invalid, but drawn as black when KSColorNone is.
    const std::vector<Case> cases = {
        {KSColorNone, KSColorNone, true, {255, 51, 51, 255}},
        {KSColorNone, KSColorMake(0, 0, 255, 100), false, {0, 0, 255, 255}},
        {KSColorBlack, KSColorBlack, true, {255, 51, 51, 255}},
        {KSColorNone, KSColorBlack, false, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        // The invalid colour is set first, so the value is then judged against the right one; the
        // same cell serves all rows.
        cell->setInvalidColor(c.invalid);
        cell->setCellColor(c.value);
        driver->settle();
        // No draw colour is the cell's sign for drawing the cross.
        EXPECT_EQ(!cell->drawColor(), c.cross);
        auto swatch = cell->swatchView();
        const platform::Rect r = swatch->convertRectToView(swatch->bounds(), nullptr);
        EXPECT_EQ(r.width, 30);
        EXPECT_LE(r.maxX(), 390 - 8);
        // At least 10 points must stay free between the label's end and the swatch.
        EXPECT_GE(
            r.x - 10,
            cell->textLabel()->convertRectToView(cell->textLabel()->bounds(), nullptr).maxX());
        auto bitmap = driver->render();
        auto at = [&](double x, double y) {
            // The bitmap has two pixels to a point, so the positions in points are doubled.
            return platform::pixelAt(*bitmap, uint32_t((r.x + x) * 2), uint32_t((r.y + y) * 2));
        };
        // The swatch is 30 points wide, so 15 is its middle, where the strokes of the cross meet.
        // The checks below allow 3 steps for rounding in the drawing.
        platform::PixelRGBA centre = at(15, 15);
        EXPECT_NEAR(centre.r, c.centre.r, 3);
        EXPECT_NEAR(centre.g, c.centre.g, 3);
        EXPECT_NEAR(centre.b, c.centre.b, 3);
        // Off the cross inside the border: white when there is no colour.
        platform::PixelRGBA side = at(15, 6);
        if (c.cross)
            EXPECT_EQ(side.r + side.g + side.b, 3 * 255);
        else
            EXPECT_NEAR(side.b, c.centre.b, 3);
    }
}
