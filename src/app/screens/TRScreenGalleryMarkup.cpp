/*
 * Puts the markup editor into the states the gallery shows, each on a newly written photo. A drawn
 * image is saved as a temporary JPEG, and a set of annotations is encoded and handed to the editor
 * through its delegate, as the data of an earlier drawing would be. The entry points then differ
 * in which annotation they select and which button they tap. Selection comes before the tap, so
 * that the button has an item to act on. When the photo can't be written the editor is null and
 * the entry points leave the root without it.
 */
#include "app/screens/TRScreenGalleryMarkup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/annotation/MUShapes.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "platform/Format.h"
#include "uikit/drawing/KSDrawingHelpers.h"

using namespace platform;

namespace {

// A farm track between fields under a pale sky, 1600 x 1200 pixels.
std::shared_ptr<KSImage> markupGalleryPhoto() {
    // Everything below is placed in points of an 800 x 600 canvas; the scale of 2 doubles them
    // into pixels. The horizon is at 0.45 of the height, y 270, where the sky's gradient ends and
    // the land begins.
    const double w = 800, h = 600;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(w, h, true, 2, [&](GraphicsContext& c) {
        c.drawLinearGradient(
            Gradient{{{0, Color::rgb(120, 170, 220)}, {1, Color::rgb(225, 235, 240)}}}, Point{0, 0},
            Point{0, h * 0.45}, true, true);
        c.setFillColor(Color::rgb(96, 140, 70));
        c.fillRect(Rect{0, h * 0.45, w, h * 0.55});
        c.setFillColor(Color::rgb(150, 170, 80));
        Path field;
        field.moveTo(Point{0, h * 0.45});
        field.lineTo(Point{w * 0.45, h * 0.45});
        field.lineTo(Point{w * 0.1, h});
        field.lineTo(Point{0, h});
        field.close();
        c.beginPath();
        c.addPath(field);
        c.fillPath();
        // Both edges of the track start near the middle of the horizon, 48 points apart (x 376 to
        // 424), and run to 320 points apart at the bottom (x 280 to 600), which gives the depth.
        Path track;
        track.moveTo(Point{w * 0.47, h * 0.45});
        track.lineTo(Point{w * 0.53, h * 0.45});
        track.lineTo(Point{w * 0.75, h});
        track.lineTo(Point{w * 0.35, h});
        track.close();
        c.setFillColor(Color::rgb(190, 165, 120));
        c.beginPath();
        c.addPath(track);
        c.fillPath();
        c.setFillColor(Color::rgb(60, 90, 50));
        c.fillEllipseInRect(Rect{w * 0.7, h * 0.2, 120, 110});
        c.setFillColor(Color::rgb(90, 60, 40));
        // The trunk begins at y 220, ten points above the crown's lower edge at 230, so the two
        // join. It spans x 615 to 625, centred under the crown's middle at 620.
        c.fillRect(Rect{w * 0.7 + 55, h * 0.2 + 100, 10, 40});
        // Fence posts, each 34 points right of the last and 3 lower: the first stands at (40,
        // 300), the ninth at (312, 324).
        for (int i = 0; i < 9; ++i) {
            c.setFillColor(Color::rgb(110, 80, 50));
            c.fillRect(Rect{w * 0.05 + i * 34, h * 0.5 + i * 3, 4, 34});
        }
    });
}

// Sets what the kinds have in common; callers add arrow ends, text and the like to the returned
// style. An empty fill is stored as empty, which is how the line, the arrows and the ellipse go
// without one. The alpha of 1 covers the whole annotation and is separate from the alpha inside a
// fill colour.
std::shared_ptr<MUAnnotationStyle> markupGalleryStyle(Color stroke, std::optional<Color> fill,
                                                      double width) {
    auto style = MUAnnotationStyle::style();
    style->setColorForStyleOfID(stroke, MUAnnotationStyleIDStrokeColor);
    style->setColorForStyleOfID(fill, MUAnnotationStyleIDFillColor);
    style->setDoubleForStyleOfID(width, MUAnnotationStyleIDLineWidth);
    style->setDoubleForStyleOfID(1, MUAnnotationStyleIDAlpha);
    return style;
}

// One annotation of each kind 1-7, in canvas points of the photo as the
// editor shows it (844 x 633 on a phone).
std::vector<std::shared_ptr<MUAnnotation>> markupGalleryDrawing() {
    // The frames are in the editor's canvas, not in the photo's own points: 844 / 800 is 1.055, so
    // x 100 of the photo is at 105.5 here. They reach no further than x 680 and y 580, inside the
    // 844 x 633 canvas.
    std::vector<std::shared_ptr<MUAnnotation>> out;
    auto line = markupGalleryStyle(Color::rgb(235, 60, 50), std::nullopt, 8);
    line->setBooleanForStyleOfID(true, MUAnnotationStyleIDContrastBorder);
    out.push_back(
        MUAnnotation::initWithRectStyle<MUPolyline>(KSGRect{{40, 40}, {180, 120}}, line.get()));
    auto arrow = markupGalleryStyle(Color::rgb(255, 210, 40), std::nullopt, 8);
    arrow->setIntegerForStyleOfID(MUArrowEndTypeHeadAtEnd, MUAnnotationStyleIDArrowEndType);
    out.push_back(
        MUAnnotation::initWithRectStyle<MUArrow>(KSGRect{{250, 40}, {170, 110}}, arrow.get()));
    // The same class as the arrow above; heads at both ends and a text make it a measure.
    auto measure = markupGalleryStyle(Color::whiteColor(), std::nullopt, 6);
    measure->setIntegerForStyleOfID(MUArrowEndTypeBothHeads, MUAnnotationStyleIDArrowEndType);
    measure->setTextForStyleOfID(std::string("12.5 m"), MUAnnotationStyleIDText);
    measure->setDoubleForStyleOfID(30, MUAnnotationStyleIDTextSize);
    out.push_back(
        MUAnnotation::initWithRectStyle<MUArrow>(KSGRect{{400, 190}, {280, 50}}, measure.get()));
    // The style is a temporary that lives to the end of this statement, so its bare pointer is
    // good for the initializer call and no longer.
    out.push_back(MUAnnotation::initWithRectStyle<MUBox>(
        KSGRect{{40, 260}, {200, 150}},
        markupGalleryStyle(Color::whiteColor(), Color{72 / 255.0, 171 / 255.0, 1, 0.43}, 6).get()));
    out.push_back(MUAnnotation::initWithRectStyle<MUPolygon>(
        KSGRect{{270, 230}, {170, 160}},
        markupGalleryStyle(Color::rgb(80, 220, 90), Color{0.3, 0.85, 0.35, 0.3}, 6).get()));
    auto text = markupGalleryStyle(Color::whiteColor(), Color{0, 0, 0, 0.45}, 2);
    text->setColorForStyleOfID(Color::whiteColor(), MUAnnotationStyleIDTextColor);
    text->setTextForStyleOfID(std::string("Gate"), MUAnnotationStyleIDText);
    text->setDoubleForStyleOfID(50, MUAnnotationStyleIDTextSize);
    out.push_back(
        MUAnnotation::initWithRectStyle<MUText>(KSGRect{{460, 50}, {200, 80}}, text.get()));
    out.push_back(MUAnnotation::initWithRectStyle<MUEllipse>(
        KSGRect{{280, 440}, {220, 140}},
        markupGalleryStyle(Color::rgb(255, 140, 30), std::nullopt, 7).get()));
    return out;
}

// The owner of the gallery's photo: hands in the drawing, reports saves.
class MarkupGalleryOwner : public TRMarkUpViewControllerDelegate {
public:
    // The encoded drawing the editor gets when it asks for earlier markup. A save does not update
    // it, so asking again gives the drawing the editor began with.
    std::optional<Bytes> existing;
    std::optional<Bytes> existingEncodedMarkupDataForVC(TRMarkUpViewController&) override {
        return existing;
    }
    // The new encoded data is dropped and the path alone is reported.
    void markupVCDidSavedMarkupOnImageAtPathWithEncodedData(TRMarkUpViewController&,
                                                            const std::string& path,
                                                            const std::optional<Bytes>&) override {
        TRScreenGallery::report("saved " + path);
    }
    void markupVCDidRestore(TRMarkUpViewController&) override {}
};

// Returns a reference so that the caller can put a new owner in its place; until the first editor
// is made it holds null.
std::shared_ptr<MarkupGalleryOwner>& markupGalleryOwner() {
    static auto* owner = new std::shared_ptr<MarkupGalleryOwner>; // lives for the process
    return *owner;
}

// The editor on a fresh copy of the photo holding the drawing, shown as the
// window's screen; nil when the photo could not be written.
std::shared_ptr<TRMarkUpViewController> markupGalleryEditor() {
    auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(KSMediaTemporaryDirectoryName,
                                                                    "field.jpg");
    KSError error;
    // The test for a path comes first, because the save dereferences it.
    if (!path ||
        !KSImageSaveToURL(markupGalleryPhoto(), {}, KSImageSaveFormatJPEG, *path, &error, 0.9f)) {
        KSLogError("The gallery's photo was not written: %@", error.localizedDescription());
        return nullptr;
    }
    auto& owner = markupGalleryOwner();
    owner = std::make_shared<MarkupGalleryOwner>();
    auto drawing = markupGalleryDrawing();
    // Filled before the editor gets its delegate, so the drawing is there however early the editor
    // asks for it.
    owner->existing = TRMarkUpViewController::encodedDataOfAnnotations(&drawing);
    auto editor = std::make_shared<TRMarkUpViewController>(*path);
    editor->setDelegate(owner);
    return editor;
}

// Null means there was no photo and nothing was shown; callers must test for it before they select
// or tap. The half second afterwards gives the editor time to appear and load.
std::shared_ptr<TRMarkUpViewController> markupGalleryShow(View& root, TestDriver& driver) {
    auto editor = markupGalleryEditor();
    if (!editor)
        return nullptr;
    TRScreenGallerySetup::showScreen(root, driver, editor);
    driver.advance(0.5);
    return editor;
}

// Selects the annotation of a kind and lets the buttons settle.
void markupGallerySelect(TRMarkUpViewController& editor, TestDriver& driver,
                         TRMarkupItemType type) {
    // The loop does not stop at a match. That is enough because the drawing holds one annotation
    // of each kind; with two of a kind, both would be passed to the selection in turn.
    for (const auto& annotation : editor.containerView()->allAnnotations())
        if (TRMarkupItemTypeForAnnotation(annotation.get()) == type)
            editor.containerView()->selectAnnotation(annotation.get());
    driver.advance(0.5);
}

// Taps 24 points in from the button's top left corner, converted to window coordinates at the
// moment of the tap. The button must therefore have reached its final place, which the waits in
// the show and select steps provide for.
void markupGalleryTap(TRMarkUpViewController& editor, TestDriver& driver,
                      TRMarkUpViewController::Button which) {
    const auto& button = editor.button(which);
    driver.tap(button->convertPointToView(Point{24, 24}, nullptr));
    driver.advance(0.5);
}

// Selects the box, which has a stroke, a fill and a line width set, then taps the button that
// opens the wanted style editor.
void markupGalleryBarEditor(View& root, TestDriver& driver, TRMarkUpViewController::Button which) {
    auto editor = markupGalleryShow(root, driver);
    if (!editor)
        return;
    markupGallerySelect(*editor, driver, TRMarkupItemTypeBox);
    markupGalleryTap(*editor, driver, which);
}

} // namespace

namespace TRScreenGalleryMarkup {

void editor(View& root, TestDriver& driver) {
    if (auto editor = markupGalleryShow(root, driver))
        markupGallerySelect(*editor, driver, TRMarkupItemTypeLine);
}

void textSelected(View& root, TestDriver& driver) {
    if (auto editor = markupGalleryShow(root, driver))
        markupGallerySelect(*editor, driver, TRMarkupItemTypeText);
}

void moveMode(View& root, TestDriver& driver) {
    auto editor = markupGalleryShow(root, driver);
    if (!editor)
        return;
    markupGallerySelect(*editor, driver, TRMarkupItemTypeBox);
    markupGalleryTap(*editor, driver, TRMarkUpViewController::ButtonMove);
}

// A window 320 points wide.
void narrow(View& root, TestDriver& driver) {
    // The width changes before the editor exists, so its first layout is already for 320 points.
    // The height is kept, and a root without a window is left at its size.
    if (auto* window = root.window())
        window->setFrame(Rect{0, 0, 320, window->bounds().height});
    driver.settle();
    if (auto editor = markupGalleryShow(root, driver))
        markupGallerySelect(*editor, driver, TRMarkupItemTypeBox);
}

// The box's fill is a blue with an alpha of 0.43, so the editor has a translucent colour to start
// from.
void colorEditor(View& root, TestDriver& driver) {
    markupGalleryBarEditor(root, driver, TRMarkUpViewController::ButtonFillColor);
}

void alphaEditor(View& root, TestDriver& driver) {
    markupGalleryBarEditor(root, driver, TRMarkUpViewController::ButtonAlpha);
}

void lineWidthEditor(View& root, TestDriver& driver) {
    markupGalleryBarEditor(root, driver, TRMarkUpViewController::ButtonLineWidth);
}

void textSizeEditor(View& root, TestDriver& driver) {
    markupGalleryBarEditor(root, driver, TRMarkUpViewController::ButtonTextSize);
}

// Selects the text annotation itself, as the shared helper for style editors works on the box.
void textEditor(View& root, TestDriver& driver) {
    auto editor = markupGalleryShow(root, driver);
    if (!editor)
        return;
    markupGallerySelect(*editor, driver, TRMarkupItemTypeText);
    markupGalleryTap(*editor, driver, TRMarkUpViewController::ButtonText);
}

// Adding needs no item to act on, so nothing is selected before the tap.
void shapeMenu(View& root, TestDriver& driver) {
    if (auto editor = markupGalleryShow(root, driver))
        markupGalleryTap(*editor, driver, TRMarkUpViewController::ButtonAdd);
}

} // namespace TRScreenGalleryMarkup
