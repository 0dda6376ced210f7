#include "app/screens/TRScreenGallerySetup.h"

#include "map/platform/TRMapContainerView.h"
#include "platform/Dispatch.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"

using namespace platform;

namespace {

struct GallerySetupHeld {
    std::shared_ptr<TRiOSMapViewManager> map;
    std::shared_ptr<TRBasicViewController> screen;
    std::shared_ptr<Window> window;
};

GallerySetupHeld& gallerySetupHeld() {
    static auto* held = new GallerySetupHeld; // lives for the whole process
    return *held;
}

} // namespace

namespace TRScreenGallerySetup {

const std::shared_ptr<TRiOSMapViewManager>& mapFillingRoot(View& root, TRLocationCoordinate centre,
                                                           double altitude) {
    const Rect b = root.bounds();
    auto& manager = gallerySetupHeld().map;
    manager =
        TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<TRiOSMapViewManager>(
            KSGRect{{0, 0}, {b.width, b.height}}, nullptr, nullptr, false);
    RunLoop::drainMain();
    auto container = manager->platformContainerView();
    container->setFrame(b);
    root.addSubview(container);
    manager->platformMapView()->setCamera({centre, altitude, 0});
    return manager;
}

void showScreen(View& root, TestDriver& driver, std::shared_ptr<TRBasicViewController> screen) {
    auto& held = gallerySetupHeld();
    if (held.screen && held.window)
        held.window->setRootViewController(nullptr);
    held.screen = std::move(screen);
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
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(std::string("row"));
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
        line->setBackgroundColor(Color::white(0.8));
        content.addSubview(line);
        y += 45;
    }
}

} // namespace TRScreenGallerySetup
