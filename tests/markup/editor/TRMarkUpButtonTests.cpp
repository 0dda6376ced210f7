/*
 * Drives the markup screen through taps and simulated time and checks which buttons show, where
 * they sit and what they do to the selected annotation. A test sets the window if it needs a
 * special one, writes the photo, opens the editor and adds items; the base fixture supplies the
 * editor and the driver. Selecting an item changes the set of buttons, and a tapped button opens
 * an editor or a menu, or changes the canvas. Animations move on when the driver advances the
 * time, so a test must do that before it reads a state that fades or slides.
 */
#include "markup/annotation/MUBezierShape.h"
#include "markup/editor/TRMarkUpScreenTestSupport.h"
#include "markup/editors/MUTextEditor.h"
#include "markup/editors/MUTextSizeEditor.h"
#include "uikit/shadow/KSShadowMenu.h"

using namespace tervio::test;
using platform::Point;
using B = TRMarkUpViewController;

namespace {

// Adds two readers for the buttons. Both take the current state of the views, so they show a
// moment in the middle of an animation if the time was not advanced.
class TRMarkUpButtonTest : public TRMarkUpScreenTest {
protected:
    // Goes through the buttons in enum order, so an expected list must be in that order too, not
    // in the order on the screen. A button more than half faded in counts as shown.
    std::vector<B::Button> shownButtons() const {
        std::vector<B::Button> shown;
        for (size_t i = 0; i < B::ButtonCount; ++i)
            if (editor->button(B::Button(i))->alpha() > 0.5)
                shown.push_back(B::Button(i));
        return shown;
    }
    Point centreOf(B::Button which) const { return editor->button(which)->center(); }
};

// The expected positions are rounded to two decimals, such as 141.78, so an exact comparison would
// fail.
void expectPoint(Point actual, double x, double y) {
    EXPECT_NEAR(actual.x, x, 0.01);
    EXPECT_NEAR(actual.y, y, 0.01);
}

// Searches depth first, starting with the view itself, and returns the first match or null. The
// name must equal what className() reports.
platform::View* findViewOfClass(platform::View& view, const std::string& name) {
    if (view.className() == name)
        return &view;
    for (const auto& sub : view.subviews())
        if (auto* found = findViewOfClass(*sub, name))
            return found;
    return nullptr;
}

} // namespace

// A tablet's buttons: the screen group in the top left corner, the style
// row along the bottom and the item column up the right edge, both from
// the corner cell where hidden buttons wait.
TEST_F(TRMarkUpButtonTest, TabletButtonsFillTheRowAndColumnFromTheCorner) {
    // The window is set before the editor opens, so that the first layout already has the tablet's
    // size.
    useWindow(platform::Size{1024, 768}, true);
    writePhoto();
    open();
    // Cells are 105.78 apart in a row and 100 apart in a column. Save is one step right of back,
    // 36 + 105.78 = 141.78, and recover is one step below it, 32 + 100 = 132.
    expectPoint(centreOf(B::ButtonBack), 36, 32);
    expectPoint(centreOf(B::ButtonRecover), 36, 132);
    expectPoint(centreOf(B::ButtonSave), 141.78, 32);
    // The new line is also selected, which brings up the item and style buttons that are expected
    // next.
    addSelected(TRMarkupItemTypeLine);
    EXPECT_EQ(shownButtons(),
              (std::vector<B::Button>{B::ButtonBack, B::ButtonSave, B::ButtonRecover, B::ButtonAdd,
                                      B::ButtonMove, B::ButtonCopy, B::ButtonBringToFront,
                                      B::ButtonSendToBack, B::ButtonDeleteItem, B::ButtonLineColor,
                                      B::ButtonLineWidth, B::ButtonAlpha}));
    // Style row leftwards in the order alpha, line width, line colour.
    expectPoint(centreOf(B::ButtonAlpha), 882.22, 732);
    // The row starts one step left of the corner cell at 988, which is 1024 - 36: 988 - 105.78 =
    // 882.22 for alpha, then 776.44 and 670.66. Fill and text buttons do not apply to a line and
    // leave no gap between these.
    expectPoint(centreOf(B::ButtonLineWidth), 882.22 - 105.78, 732);
    expectPoint(centreOf(B::ButtonLineColor), 882.22 - 2 * 105.78, 732);
    // Item column upwards: add, copy, delete, move, to back, to front.
    expectPoint(centreOf(B::ButtonAdd), 988, 632);
    // The column climbs from the corner at 732, so add is at 632 and each further button is 100
    // higher, up to 132.
    expectPoint(centreOf(B::ButtonCopy), 988, 532);
    expectPoint(centreOf(B::ButtonDeleteItem), 988, 432);
    expectPoint(centreOf(B::ButtonMove), 988, 332);
    expectPoint(centreOf(B::ButtonSendToBack), 988, 232);
    expectPoint(centreOf(B::ButtonBringToFront), 988, 132);
    // Hidden ones wait in the corner.
    expectPoint(centreOf(B::ButtonFillColor), 988, 732);
    expectPoint(centreOf(B::ButtonDeletePoint), 988, 732);
    expectPoint(centreOf(B::ButtonQuitMove), 988, 732);

    // Move mode: only the button that ends it.
    tapButton(B::ButtonMove);
    EXPECT_TRUE(editor->containerView()->isMoveModeOn());
    EXPECT_EQ(shownButtons(), std::vector<B::Button>{B::ButtonQuitMove});
    // The cell that add held a moment ago: the column is filled again from the corner with the
    // buttons that now show.
    expectPoint(centreOf(B::ButtonQuitMove), 988, 632);
    tapButton(B::ButtonQuitMove);
    EXPECT_FALSE(editor->containerView()->isMoveModeOn());
    EXPECT_EQ(editor->button(B::ButtonBack)->alpha(), 1);
}

// Which style buttons a kind of annotation gets.
TEST_F(TRMarkUpButtonTest, StyleButtonsFollowTheSelectedKind) {
    // The items are added to one canvas in turn, so the buttons have to disappear as well as
    // appear when the selection moves to another kind.
    writePhoto();
    open();
    struct Case {
        TRMarkupItemType type;
        // The text flag stands for two buttons, text and text size, which are expected to show
        // together. Alpha has no flag because all these kinds have it.
        bool lineColor, fill, width, text;
    };
    const Case cases[] = {
        {TRMarkupItemTypeLine, true, false, true, false},
        {TRMarkupItemTypeArrow, true, false, true, false},
        {TRMarkupItemTypeMeasure, true, false, true, true},
        {TRMarkupItemTypeBox, true, true, true, true},
        {TRMarkupItemTypePolygon, true, true, true, false},
        {TRMarkupItemTypeText, true, true, false, true},
        {TRMarkupItemTypeCircle, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        addSelected(c.type);
        EXPECT_EQ(editor->button(B::ButtonLineColor)->alpha(), c.lineColor ? 1 : 0);
        EXPECT_EQ(editor->button(B::ButtonFillColor)->alpha(), c.fill ? 1 : 0);
        EXPECT_EQ(editor->button(B::ButtonLineWidth)->alpha(), c.width ? 1 : 0);
        EXPECT_EQ(editor->button(B::ButtonText)->alpha(), c.text ? 1 : 0);
        EXPECT_EQ(editor->button(B::ButtonTextSize)->alpha(), c.text ? 1 : 0);
        EXPECT_EQ(editor->button(B::ButtonAlpha)->alpha(), 1);
    }
    // Nothing selected: only the screen's own buttons and "add".
    editor->containerView()->deselectAllAnnotation();
    // The buttons fade after the selection is dropped; read at once, they could still count as
    // shown.
    driver->advance(0.5);
    EXPECT_EQ(shownButtons(), (std::vector<B::Button>{B::ButtonBack, B::ButtonSave,
                                                      B::ButtonRecover, B::ButtonAdd}));
}

// The line colour of a text box is its text colour; a text box and a box
// without a size of their own start the size editor at the size they are
// drawn with.
TEST_F(TRMarkUpButtonTest, TextColourAndTheSizeEditorsStart) {
    writePhoto();
    open();
    // This pointer is used again at the end of the test, after other items have been added and
    // selected.
    MUAnnotation* text = addSelected(TRMarkupItemTypeText);
    text->style()->removeStyleOfID(MUAnnotationStyleIDTextSize);
    tapButton(B::ButtonLineColor);
    auto colours = std::dynamic_pointer_cast<MUColorEditor>(editor->currentEditor());
    ASSERT_TRUE(colours);
    // A text box must keep a text colour, so the editor offers no button for having none.
    EXPECT_FALSE(colours->noColorButton());
    auto red = colours->userColorButtons()[4];
    // The tap goes to a point on the screen, so the colour button must first be scrolled into
    // view, and the scrolling must have settled before the point is worked out.
    colours->scrollView()->scrollRectToVisibleAnimated(red->frame(), false);
    driver->settle();
    // Converting to a null view gives window coordinates, which the driver's taps use.
    driver->tap(red->convertPointToView(Point{24, 24}, nullptr));
    EXPECT_EQ(
        text->style()->colorForStyleOfIDDefaultValue(MUAnnotationStyleIDTextColor, std::nullopt),
        platform::Color::rgb(181, 15, 0));
    // The same button sets the stroke colour for other kinds; a stroke entry here would mean that
    // the colour went to the wrong style.
    EXPECT_FALSE(text->style()->existStyleOfID(MUAnnotationStyleIDStrokeColor));
    driver->tap(Point{200, 40}); // outside: closes
    driver->advance(0.5);
    EXPECT_FALSE(editor->currentEditor());

    struct Case {
        TRMarkupItemType type;
        double start;
    };
    // The fallback depends on the kind, 50 for a text box and 30 for a box or a measure, but the
    // limits of 15 and 300 are the same for all three.
    for (const Case& c : {Case{TRMarkupItemTypeText, 50}, Case{TRMarkupItemTypeBox, 30},
                          Case{TRMarkupItemTypeMeasure, 30}}) {
        SCOPED_TRACE(int(c.type));
        MUAnnotation* a = addSelected(c.type);
        // Removed before the editor opens, because the start value is checked as it is on opening.
        a->style()->removeStyleOfID(MUAnnotationStyleIDTextSize);
        tapButton(B::ButtonTextSize);
        auto sizes = std::dynamic_pointer_cast<MUTextSizeEditor>(editor->currentEditor());
        ASSERT_TRUE(sizes);
        EXPECT_DOUBLE_EQ(sizes->textSizeValue(), c.start);
        EXPECT_DOUBLE_EQ(sizes->textSizeMinValue(), 15);
        EXPECT_DOUBLE_EQ(sizes->textSizeMaxValue(), 300);
        sizes->dismissFromContainer();
        driver->advance(0.5);
    }

    // Tapping the selected text box opens the text editor; typing changes it.
    editor->containerView()->selectAnnotation(text);
    driver->advance(0.5);
    tapButton(B::ButtonText);
    auto typing = std::dynamic_pointer_cast<MUTextEditor>(editor->currentEditor());
    ASSERT_TRUE(typing);
    // The typed character is expected after the default text, so editing starts with the cursor at
    // the end and the existing text kept.
    driver->typeText("!");
    EXPECT_EQ(text->style()->textForStyleOfIDDefaultValue(MUAnnotationStyleIDText, std::nullopt),
              localized("PhotoMarkup_Default_Text") + "!");
    EXPECT_TRUE(editor->hasUnsavedChange());
}

// A copy moves down and right by 30, or left when the right edge is near.
TEST_F(TRMarkUpButtonTest, DuplicateMovesTheCopyInsideTheCanvas) {
    writePhoto();
    open();
    MUAnnotation* box = addSelected(TRMarkupItemTypeBox);
    KSGRect before = box->geometryBounds();
    tapButton(B::ButtonCopy);
    ASSERT_EQ(editor->containerView()->countOfMarkups(), 2u);
    MUAnnotation* copy = editor->containerView()->selectedAnnotation();
    // The copy becomes the selection. If the original were still selected, the offsets below would
    // be measured against itself.
    ASSERT_NE(copy, box);
    EXPECT_NEAR(copy->geometryBounds().origin.x - before.origin.x, 30, 1e-6);
    EXPECT_NEAR(copy->geometryBounds().origin.y - before.origin.y, 30, 1e-6);
    // Against the right edge.
    double width = editor->containerView()->canvasSize().width;
    // Moves the copy until its right side touches that of the canvas. With a canvas 1000 wide and
    // a box from 300 to 500, the offset would be 500.
    copy->editWithOffset(
        width - (copy->geometryBounds().origin.x + copy->geometryBounds().size.width), 0);
    // Read after the move, since the next copy is placed relative to this position.
    KSGRect edge = copy->geometryBounds();
    tapButton(B::ButtonCopy);
    MUAnnotation* third = editor->containerView()->selectedAnnotation();
    // Another 30 to the right would leave the canvas, so x turns to -30 while y still goes down by
    // 30.
    EXPECT_NEAR(third->geometryBounds().origin.x - edge.origin.x, -30, 1e-6);
    EXPECT_NEAR(third->geometryBounds().origin.y - edge.origin.y, 30, 1e-6);
}

// The shape menu adds a box through real taps; free drawing runs the
// overlay through its states and a closed stroke becomes an area with a
// copy of the area style.
TEST_F(TRMarkUpButtonTest, ShapeMenuAndHandDrawing) {
    writePhoto();
    open();
    tapButton(B::ButtonAdd);
    // The search uses the reported name "TRShadowMenu", although the C++ type is KSShadowMenu. A
    // failed search gives null, which the cast passes on to the assertion.
    auto* menu = dynamic_cast<KSShadowMenu*>(findViewOfClass(*editor->view(), "TRShadowMenu"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->numberOfAllCells(), 8u);
    // Row 3 of the first section is the box entry; a new shape placed before it in the menu would
    // shift this index.
    auto boxCell = menu->menuListView()->cellForRowAtIndexPath(platform::IndexPath{0, 3});
    ASSERT_TRUE(boxCell);
    driver->tap(boxCell->convertPointToView(Point{60, boxCell->bounds().height / 2}, nullptr));
    driver->advance(0.5);
    ASSERT_EQ(editor->containerView()->countOfMarkups(), 1u);
    EXPECT_EQ(TRMarkupItemTypeForAnnotation(editor->containerView()->selectedAnnotation()),
              TRMarkupItemTypeBox);

    EXPECT_EQ(editor->uiState(), TRMarkUpUIStateNormal);
    // The selection is dropped at once, but the state passes through a transition and reaches hand
    // drawing after the time has advanced.
    editor->startHandDrawing();
    EXPECT_EQ(editor->uiState(), TRMarkUpUIStateTransition);
    EXPECT_EQ(editor->containerView()->selectedAnnotation(), nullptr);
    driver->advance(0.3);
    EXPECT_EQ(editor->uiState(), TRMarkUpUIStateHandDrawing);
    // The state has already changed, but the buttons get a little more time to finish fading
    // before they are checked for exactly 0.
    driver->advance(0.3);
    for (size_t i = 0; i < B::ButtonCount; ++i)
        EXPECT_EQ(editor->button(B::Button(i))->alpha(), 0) << i;
    auto overlay = editor->handDrawView();
    ASSERT_TRUE(overlay);
    // Done stays disabled until there is a stroke to keep, so it is checked both before and after
    // drawing.
    EXPECT_FALSE(overlay->doneButton()->isEnabled());
    // A loop back to where it started.
    auto finger = driver->touchDown(Point{100, 300});
    // Walks a circle of radius 50 around (150, 300) in 24 steps of 15 degrees. Step 6 is at (150,
    // 350) and step 24 is back at (100, 300), where the finger went down, which is what makes the
    // stroke closed. Time advances between the moves so that they arrive as separate samples.
    for (int i = 1; i <= 24; ++i) {
        double a = i * 2 * 3.14159265 / 24;
        driver->touchMove(finger, Point{150 - 50 * std::cos(a), 300 + 50 * std::sin(a)});
        driver->advance(0.02);
    }
    driver->touchUp(finger);
    driver->advance(0.3);
    EXPECT_TRUE(overlay->doneButton()->isEnabled());
    EXPECT_EQ(overlay->tips()->alpha(), 0);
    driver->tap(overlay->doneButton()->convertPointToView(Point{24, 24}, nullptr));
    EXPECT_EQ(editor->uiState(), TRMarkUpUIStateTransition);
    driver->advance(0.3);
    EXPECT_EQ(editor->uiState(), TRMarkUpUIStateNormal);
    EXPECT_FALSE(editor->handDrawView());
    // The box from the menu and the drawn stroke.
    ASSERT_EQ(editor->containerView()->countOfMarkups(), 2u);
    MUAnnotation* drawn = editor->containerView()->selectedAnnotation();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(TRMarkupItemTypeForAnnotation(drawn), TRMarkupItemTypeFreeArea);
    // The drawn area must have a style object of its own, or editing it would change the default
    // directly. The count and the stroke colour then show that the contents were taken over.
    EXPECT_NE(drawn->style(), editor->defaultStyles().defaultAreaStyle());
    EXPECT_EQ(drawn->style()->styles().size(),
              editor->defaultStyles().defaultAreaStyle()->styles().size());
    EXPECT_EQ(drawn->style()->colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, {}),
              editor->defaultStyles().defaultAreaStyle()->colorForStyleOfIDDefaultValue(
                  MUAnnotationStyleIDStrokeColor, {}));
    // The fill button shows that the new area is selected and treated as an area, since a line has
    // none.
    EXPECT_EQ(editor->button(B::ButtonFillColor)->alpha(), 1);
}
