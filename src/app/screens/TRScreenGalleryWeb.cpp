/*
 * Shows note cells and a note as a web page, and keeps the display that web pages need. A program
 * with a display hands in an opener and a loop runner through setDisplay; openDisplay calls the
 * opener on first need and remembers its answer. noteViews does without the display, while webNote
 * stops after showing its screen when there is none.
 */
#include "app/screens/TRScreenGalleryWeb.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/screens/TRScreenGallerySetup.h"
#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "ui/Label.h"
#include "ui/WebView.h"

using namespace platform;

namespace {

struct GalleryWebHost {
    TRScreenGalleryWeb::DisplayOpener opener;
    TRScreenGalleryWeb::LoopRunner runner;
    // Empty until the opener has been asked; after that it holds the answer, a failure included.
    std::optional<bool> opened;
};

GalleryWebHost& galleryWebHost() {
    static auto* host = new GalleryWebHost; // lives for the whole process
    return *host;
}

void galleryWebCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{20, y, 350, 20});
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(Color{0.13, 0.13, 0.15, 1});
    label->setText(text);
    root.addSubview(label);
}

// A white cell holding `view` at `y`, as tall as the view wants for the
// width; answers the y below it.
template <typename CellView>
double galleryWebCell(View& root, const std::shared_ptr<CellView>& view, double y) {
    // The height is asked for at the same 390 width that the frame gets, so the text wraps as it
    // was measured.
    double height = view->bestHeightThatFitsWidth(390);
    view->setFrame(Rect{0, y, 390, height});
    view->setBackgroundColor(Color::whiteColor());
    root.addSubview(view);
    // Leaves 12 points below the cell: one placed at 44 and 100 high answers 156, where the next
    // caption goes.
    return y + height + 12;
}

const char* const kGalleryWebNote =
    "<h1>Survey point 17</h1>\n"
    "<p>Oak, about <b>120 years</b> old. The trunk splits at 4 m.</p>\n"
    "<div id='block' style='width:120px;height:80px;background:rgb(30,150,90)'></div>\n"
    "<p><a href='https://example.org/oaks'>Oaks of the county</a></p>\n"
    "<table><tr><th>Height</th><td>21 m</td></tr><tr><th>Girth</th><td>3.4 m</td></tr></table>";

} // namespace

namespace TRScreenGalleryWeb {

void setDisplay(DisplayOpener opener, LoopRunner runner) {
    auto& host = galleryWebHost();
    host.opener = std::move(opener);
    host.runner = std::move(runner);
    // A new opener must be asked afresh, so the answer of the earlier one is forgotten.
    host.opened.reset();
}

bool openDisplay() {
    auto& host = galleryWebHost();
    // An empty opener counts as a refusal and is not called. The opener runs once for each
    // setDisplay, even when it fails.
    if (!host.opened)
        host.opened = host.opener && host.opener();
    // A display that opened is still of no use without a runner to drive its loop.
    return *host.opened && host.runner;
}

// The order matters: openDisplay also proves that the runner is set, so an empty function is not
// called here.
bool runDisplayUntil(const std::function<bool()>& done, double seconds) {
    return openDisplay() && galleryWebHost().runner(done, seconds);
}

// Names are compared whole. A picture that is not listed answers false, so a new one with a web
// page needs its name here.
bool needsDisplay(const std::string& name) {
    return name == "web-note" || name == "info-notes-row" || name == "info-direction-route" ||
           name == "overlay-placemark" || name == "overlay-placemark-editing" ||
           name == "overlay-followed-route" || name == "street-view" || name == "cpicker";
}

void noteViews(View& root, TestDriver& driver) {
    double y = 20;
    galleryWebCaption(root, "Note, editing", y);
    auto note = std::make_shared<TRNoteView>(Rect{0, 0, 390, 100});
    note->setText("<h1>Survey point 17</h1>\n<p>Oak, about 120 years old.</p>\n"
                  "<p>The trunk splits at 4 m.</p>");
    note->setEditingAnimated(true, false);
    // A caption is 20 high and 4 points of space follow it, hence the 24.
    y = galleryWebCell(root, note, y + 24);

    galleryWebCaption(root, "Long note (scrolls in 200 points)", y);
    auto longNote = std::make_shared<TRNoteView>(Rect{0, 0, 390, 100});
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "Line " + std::to_string(i) + " of a long field note\n";
    longNote->setText(text);
    longNote->setEditingAnimated(false, false);
    y = galleryWebCell(root, longNote, y + 24);

    galleryWebCaption(root, "Expression text", y);
    auto expression = std::make_shared<TRTextContentCellContentView>(Rect{0, 0, 390, 60});
    expression->setExpression("[height] > 10 && ([kind] == \"oak\" || [kind] == \"beech\")");
    y = galleryWebCell(root, expression, y + 24);

    galleryWebCaption(root, "Text that does not compile", y);
    auto plain = std::make_shared<TRTextContentCellContentView>(Rect{0, 0, 390, 60});
    // The closing bracket has no opening one, which is what keeps this text from compiling.
    plain->setExpression("[Height] > 10)");
    galleryWebCell(root, plain, y + 24);
    driver.settle();
}

// The note as its preview shows it: the page loaded, drawn by WebKit and
// kept as the web view's picture.
void webNote(View& root, TestDriver& driver) {
    auto screen = TRFullScreenWebViewController::viewControllerWithTitleDelegate(
        std::string("Notes - HTML Preview"), nullptr);
    screen->setHTMLString(kGalleryWebNote);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.settle();
    // The screen is already up at this point, so without a display the picture simply lacks the
    // page's content.
    if (!openDisplay() || !screen->webView())
        return;
    auto& runner = galleryWebHost().runner;
    // Waits for the status to leave 0 before the snapshot is asked for, so that the page has been
    // laid out.
    runner([&] { return screen->layoutStatus() != 0; }, 30);
    bool snapped = false;
    screen->webView()->takeSnapshot([&](std::optional<Bytes>) { snapped = true; });
    runner([&] { return snapped; }, 30);
    driver.settle();
}

} // namespace TRScreenGalleryWeb
