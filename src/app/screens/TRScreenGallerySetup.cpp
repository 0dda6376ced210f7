/*
 * Keeps the map, screen and window of the current picture in one process-wide record, so that they
 * outlive the function that drew them. mapFillingRoot replaces the map and puts its container into
 * the root. showScreen replaces the screen, taking the old one out of its window first, and
 * shownScreen reads it back. The remaining functions build plain content: table cells, list rows
 * and a notes page that uses those rows.
 */
#include "app/screens/TRScreenGallerySetup.h"

#include "map/platform/TRMapContainerView.h"
#include "platform/Dispatch.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"

using namespace platform;

namespace {

// Strong references that are replaced, never cleared. The map changes independently of the screen
// and window, which change together.
struct GallerySetupHeld {
    std::shared_ptr<TRiOSMapViewManager> map;
    std::shared_ptr<TRBasicViewController> screen;
    std::shared_ptr<Window> window;
};

GallerySetupHeld& gallerySetupHeld() {
    static auto* held = new GallerySetupHeld; // lives for the whole process
    return *held;
}

class GalleryFieldNotesScreen : public TRBasicViewController {
public:
    GalleryFieldNotesScreen(std::vector<std::string> rows, const Color& ink)
        : rows_(std::move(rows)), ink_(ink) {}
    bool willLoadHeaderViewWhenInit() const override { return false; }
    bool willLoadFooterViewWhenInit() const override { return false; }
    void loadContentView() override {
        auto content = std::make_shared<View>(Rect{0, 0, 390, 844});
        content->setBackgroundColor(Color{0.93, 0.94, 0.95, 1});
        auto title = std::make_shared<Label>(Rect{20, 56, 350, 40});
        title->setFont(Font::boldSystemFont(30));
        title->setTextColor(ink_);
        title->setText("Field notes");
        content->addSubview(title);
        // The title ends at y = 96, so the rows, which begin at 110, stay clear of it.
        TRScreenGallerySetup::addListRows(*content, rows_, ink_);
        setContentView(content);
    }

private:
    std::vector<std::string> rows_;
    Color ink_;
};

} // namespace

namespace TRScreenGallerySetup {

const std::shared_ptr<TRiOSMapViewManager>& mapFillingRoot(View& root, TRLocationCoordinate centre,
                                                           double altitude) {
    const Rect b = root.bounds();
    // A reference to the stored slot, so the assignment below releases the previous map. The
    // function returns this same slot: a caller that needs its map beyond the next call must copy
    // the shared_ptr, not keep the reference.
    auto& manager = gallerySetupHeld().map;
    manager =
        TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<TRiOSMapViewManager>(
            KSGRect{{0, 0}, {b.width, b.height}}, nullptr, nullptr, false);
    // Work that creating the manager has queued on the main loop runs here, before its container
    // is asked for and placed.
    RunLoop::drainMain();
    auto container = manager->platformContainerView();
    container->setFrame(b);
    root.addSubview(container);
    manager->platformMapView()->setCamera({centre, altitude, 0});
    return manager;
}

void showScreen(View& root, TestDriver& driver, std::shared_ptr<TRBasicViewController> screen) {
    auto& held = gallerySetupHeld();
    // This has to come before the two assignments below, which may drop the last references to the
    // old screen and window. On the first call both are null and there is nothing to detach.
    if (held.screen && held.window)
        held.window->setRootViewController(nullptr);
    held.screen = std::move(screen);
    // The root must already be in a window, and that window's shared view must be a Window, since
    // the static cast does not check it.
    held.window = std::static_pointer_cast<Window>(root.window()->sharedView());
    held.window->setRootViewController(held.screen);
    driver.settle();
}

std::shared_ptr<TRBasicViewController> shownScreen() {
    return gallerySetupHeld().screen;
}

std::shared_ptr<TableViewCell> textRowCell(TableView& table, const std::string& text) {
    auto cell =
        std::dynamic_pointer_cast<TRSimpleCell>(table.dequeueReusableCellWithIdentifier("row"));
    // The cast gives null both when the table has no cell to reuse and when the cell is of another
    // type. The new cell carries the same "row" identifier, so it can be found for reuse later.
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(std::string("row"));
    // Set on both paths, because a reused cell still shows the text of its former row.
    cell->textLabel()->setText(text);
    return cell;
}

void addListRows(View& content, const std::vector<std::string>& rows, const Color& ink) {
    double y = 110;
    for (const auto& row : rows) {
        auto label = std::make_shared<Label>(Rect{20, y, 300, 44});
        label->setFont(Font::systemFont(17));
        label->setTextColor(ink);
        label->setText(row);
        content.addSubview(label);
        auto line = std::make_shared<View>(Rect{20, y + 44, 400, 0.5});
        // The line sits directly under its 44-point label and fits into the 45-point step: labels
        // start at 110, 155 and 200, with lines at 154, 199 and 244.
        line->setBackgroundColor(Color::white(0.8));
        content.addSubview(line);
        y += 45;
    }
}

std::shared_ptr<TRBasicViewController> fieldNotesScreen(std::vector<std::string> rows,
                                                        const Color& ink) {
    return std::make_shared<GalleryFieldNotesScreen>(std::move(rows), ink);
}

} // namespace TRScreenGallerySetup
