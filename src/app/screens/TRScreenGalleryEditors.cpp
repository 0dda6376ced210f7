/*
 * Shows the editors of the detail screens with sample values: whole screens for a script, a time
 * zone and a colour, and loose views for expressions and colour cells. The whole screens go
 * through showScreen with completions that answer true and store nothing. The loose views are
 * added straight to root and stacked by a running y, which for expressions comes from the height
 * each view asks for.
 */
#include "app/screens/TRScreenGalleryEditors.h"

#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "detail/editors/TRColorViews.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRInputColorViewController.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/editors/TRInputTimeZoneViewController.h"
#include "ui/Label.h"

using namespace platform;

namespace {

// The script is handed over as text and not run here. It mixes line and block comments, strings,
// numbers, keywords and an empty line, which gives an editor of JavaScript a bit of each to show.
const char* const kEditorsTileScript =
    "// Tiles of the county survey, by quad key\n"
    "function getTileUrl(x, y, z) {\n"
    "    var key = quadKey(x, y, z);\n"
    "    /* The mirror serves\n"
    "       the even rows. */\n"
    "    if (y % 2 == 0) {\n"
    "        return \"https://a.tiles.example.org/\" + key + \".png\";\n"
    "    }\n"
    "    for (var i = 0; i < 3; i++) {}\n"
    "    return \"https://b.tiles.example.org/\" + key + \".png\";\n"
    "}\n"
    "\n"
    "function quadKey(x, y, z) {\n"
    "    var key = \"\";\n"
    "    // One digit a level\n"
    "    return key;\n"
    "}";

// Quiet owner of the gallery's expression views.
class EditorsExpressionOwner : public TRExpressionEditorViewDelegate {
public:
    void expressionViewDidBeginEdit(TRExpressionEditorView&) override {}
    void expressionViewDidEditText(TRExpressionEditorView&) override {}
    void expressionViewDidEndEdit(TRExpressionEditorView&) override {}
    void expressionViewDidChoosePickProperty(TRExpressionEditorView&) override {}
    void expressionViewDidChoosePickFunction(TRExpressionEditorView&) override {}
};

void editorsCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{20, y, 350, 20});
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(Color{0.13, 0.13, 0.15, 1});
    label->setText(text);
    root.addSubview(label);
}

// An expression view on a white row at `y`; answers the y below it.
double editorsExpressionRow(View& root, double y, const std::string& text, bool editing) {
    // One owner serves all the views and is never freed, so it outlives them whether or not a view
    // keeps its delegate alive.
    static auto* owner =
        new std::shared_ptr<EditorsExpressionOwner>(std::make_shared<EditorsExpressionOwner>());
    auto view = TRExpressionEditorView::viewWithFrame(Rect{0, y, 390, 60});
    view->setBackgroundColor(Color::whiteColor());
    view->setDelegate(*owner);
    view->setExpressionText(text);
    view->setEditingAnimated(editing, false);
    // The height of 60 given at creation is provisional; the real one is asked for after the text
    // and editing state are set, as both may change it.
    view->setFrame(Rect{0, y, 390, view->bestHeightThatFitsWidth(390)});
    root.addSubview(view);
    return view->frame().maxY();
}

} // namespace

namespace TRScreenGalleryEditors {

void multilineJavaScript(View& root, TestDriver& driver) {
    // The false before the completion is the choice to start editing at once, so the screen opens
    // with the script shown but not yet being edited.
    auto screen = TRInputMultilineViewController::
        inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
            "Tile script",
            std::string("getTileUrl(x, y, z) answers the address of each tile of the map."),
            std::string(kEditorsTileScript), TRInputContentTypeJavaScript, false,
            [](const std::string&, std::optional<std::string>&) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
}

void expressionEditor(View& root, TestDriver& driver) {
    (void)driver;
    editorsCaption(root, "Editing a condition", 70);
    // Captions start 20 below the previous view and the next view 26 below its caption's top. If
    // the first view ends at 176, the second caption is at 196 and its view at 222. The last
    // expression joins its parts with the word AND where the first uses &&.
    double y = editorsExpressionRow(
        root, 96, "[height] > 10 && ([kind] == \"oak\" || [kind] == \"beech\")", true);
    editorsCaption(root, "Editing, empty", y + 20);
    y = editorsExpressionRow(root, y + 46, "", true);
    editorsCaption(root, "Not editing; what does not compile shows red", y + 20);
    editorsExpressionRow(root, y + 46, "length([name]) > 3 AND [kind]", false);
}

void timeZonePicker(View& root, TestDriver& driver) {
    // The offset is in seconds: 19800 is 5 hours 30 minutes ahead of UTC, a zone that is not on a
    // full hour.
    auto screen = TRInputTimeZoneViewController::
        inputViewControllerWithTitleSubTitleTimeZoneUTCOffsetCompletion(
            "Time zone", std::string("Times of this item are shown in the zone chosen here."),
            19800, [](int32_t, std::optional<std::string>&) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
}

void colorInput(View& root, TestDriver& driver) {
    // The fourth number of the colour is its opacity out of 100, so the line starts at 80 percent.
    // KSColorNone is passed as the invalid colour, and the false after it leaves opacity open to
    // editing.
    auto screen = TRInputColorViewController::
        inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
            "Line colour", std::string("The colour of the track's line on the map."),
            KSColorMake(0, 122, 255, 80), KSColorNone, false,
            [](KSColor, std::optional<std::string>&) { return true; });
    TRScreenGallerySetup::showScreen(root, driver, screen);
}

void colorCells(View& root, TestDriver& driver) {
    (void)driver;
    // The invalid colour is the one that stands for no colour in that row. The shadow row uses
    // black for both, so its value counts as none, while the first row's blue differs from its
    // invalid colour and is shown.
    struct Row {
        const char* title;
        KSColor color;
        KSColor invalid;
    };
    const std::vector<Row> rows = {
        {"Line colour", KSColorMake(0, 0, 255, 100), KSColorNone},
        {"Fill colour (none)", KSColorNone, KSColorNone},
        {"Label colour, half clear", KSColorMake(238, 129, 49, 50), KSColorNone},
        {"Shadow colour (black means none)", KSColorBlack, KSColorBlack},
        {"Outline colour", KSColorWhite, KSColorNone},
    };
    editorsCaption(root, "Colour cells", 70);
    double y = 100;
    for (const Row& r : rows) {
        auto cell = std::make_shared<TRColorCell>("color");
        cell->setFrame(Rect{0, y, 390, 44});
        cell->setBackgroundColor(Color::whiteColor());
        cell->textLabel()->setText(r.title);
        root.addSubview(cell);
        // The invalid colour is set before the cell's colour, so the cell already knows which
        // value means none when the colour arrives.
        cell->setInvalidColor(r.invalid);
        cell->setCellColor(r.color);
        // Cells are 44 high and start 45 apart, which leaves a gap of one point: the rows begin at
        // 100, 145, 190, 235 and 280.
        y += 45;
    }
}

} // namespace TRScreenGalleryEditors
