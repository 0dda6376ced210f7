#include "markup/editor/TRMarkUpScreenTestSupport.h"
#include "markup/editors/MUColorEditor.h"
#include "markup/editors/MUTextSizeEditor.h"

using namespace tervio::test;
using platform::Color;
using platform::Point;
using B = TRMarkUpViewController;

namespace {

class TRMarkUpDefaultsFlowTest : public TRMarkUpScreenTest {
protected:
    // Taps a colour editor's button, scrolled into view first.
    void tapColour(const std::shared_ptr<MUColorEditor>& colours,
                   const std::shared_ptr<platform::Button>& button) {
        colours->scrollView()->scrollRectToVisibleAnimated(button->frame(), false);
        driver->settle();
        driver->tap(button->convertPointToView(Point{24, 24}, nullptr));
        driver->advance(0.1);
    }
    void closeEditor() {
        driver->tap(Point{200, 400});
        driver->advance(0.5);
    }
};

} // namespace

// The screen's style edits become the defaults: a box's fill taken away is
// no stored fill once the screen is gone; a free-hand stroke's new colour is
// the line default and the hand-drawing ink; a measure's label size is the
// size of new text boxes.
TEST_F(TRMarkUpDefaultsFlowTest, EditsOfTheSelectionBecomeTheDefaults) {
    writePhoto();
    open();
    ASSERT_TRUE(TRSettingsDAO::sharedDAO().markupAreaFillColor()); // the first run's default
    MUAnnotation* box = addSelected(TRMarkupItemTypeBox);
    tapButton(B::ButtonFillColor);
    auto colours = std::dynamic_pointer_cast<MUColorEditor>(editor->currentEditor());
    ASSERT_TRUE(colours && colours->noColorButton());
    tapColour(colours, colours->noColorButton());
    EXPECT_FALSE(box->style()->existStyleOfID(MUAnnotationStyleIDFillColor));
    EXPECT_FALSE(
        editor->defaultStyles().defaultAreaStyle()->existStyleOfID(MUAnnotationStyleIDFillColor));
    closeEditor();

    // A free-hand stroke, drawn open.
    editor->startHandDrawing();
    driver->advance(0.5);
    auto finger = driver->touchDown(Point{80, 300});
    for (int i = 1; i <= 12; ++i) {
        driver->touchMove(finger, Point{80.0 + i * 18, 300.0 + (i % 2) * 20});
        driver->advance(0.02);
    }
    driver->touchUp(finger);
    driver->advance(0.1);
    driver->tap(editor->handDrawView()->doneButton()->convertPointToView(Point{24, 24}, nullptr));
    driver->advance(0.5);
    ASSERT_EQ(TRMarkupItemTypeForAnnotation(editor->containerView()->selectedAnnotation()),
              TRMarkupItemTypeFreeLine);
    tapButton(B::ButtonLineColor);
    colours = std::dynamic_pointer_cast<MUColorEditor>(editor->currentEditor());
    ASSERT_TRUE(colours);
    tapColour(colours, colours->userColorButtons()[11]);
    const Color blue = MUColorEditor::paletteColors()[11];
    EXPECT_EQ(editor->defaultStyles().defaultLineStyle()->colorForStyleOfIDDefaultValue(
                  MUAnnotationStyleIDStrokeColor, std::nullopt),
              blue);
    EXPECT_EQ(editor->defaultStyles().defaultHandDrawStyle()->colorForStyleOfIDDefaultValue(
                  MUAnnotationStyleIDStrokeColor, std::nullopt),
              blue);
    closeEditor();

    // A measure's label at the largest size.
    addSelected(TRMarkupItemTypeMeasure);
    tapButton(B::ButtonTextSize);
    auto sizes = std::dynamic_pointer_cast<MUTextSizeEditor>(editor->currentEditor());
    ASSERT_TRUE(sizes);
    platform::Rect track = sizes->gradientView()->frame();
    driver->tap(sizes->scrollView()->convertPointToView(Point{24, track.y}, nullptr));
    driver->advance(0.1);
    EXPECT_DOUBLE_EQ(editor->defaultStyles().defaultTextStyle()->doubleForStyleOfIDDefaultValue(
                         MUAnnotationStyleIDTextSize, 0),
                     300);
    closeEditor();
    MUAnnotation* text = addSelected(TRMarkupItemTypeText);
    EXPECT_DOUBLE_EQ(text->style()->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDTextSize, 0),
                     300);

    // Leaving writes the defaults.
    tapButton(B::ButtonBack);
    answerAlert(localized("PhotoMarkup_Alert_Confirm_Quit_Act"));
    EXPECT_FALSE(editorIsOpen());
    editor.reset();
    driver->advance(0.5);
    EXPECT_FALSE(TRSettingsDAO::sharedDAO().markupAreaFillColor());
    EXPECT_EQ(TRSettingsDAO::sharedDAO().markupLineStrokeColor(), blue);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().markupHandDrawLineColor(), blue);
    EXPECT_DOUBLE_EQ(TRSettingsDAO::sharedDAO().markupTextSize(), 300);
    EXPECT_EQ(owner->saves, 0); // nothing written to the photo
}
