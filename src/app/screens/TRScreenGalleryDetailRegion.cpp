/*
 * Opens the detail screen of an unsaved region in edit mode and taps the row of its north edge, so
 * that the picture shows the editor for that value. The screen first becomes the root of a
 * navigation controller in the window, then the row is looked up, scrolled to the middle and
 * tapped. Without a window, a table or that row, the function returns early and no editor opens.
 */
#include "app/screens/TRScreenGalleryDetailRegion.h"

#include <memory>
#include <string>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace TRScreenGalleryDetailRegion {

void regionInput(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    // Held in memory only: the picture shows the editor and stores nothing.
    auto area = std::make_shared<TRUserRegion>();
    area->setTitle(std::string("Survey area"));
    area->setRecordBoundingRegionWithType(TRCoordinateRegionMake(46.5512, 7.9487, 46.6204, 8.0811),
                                          TRCoordinateTypeReal);
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        area, TRDetailOpenModeEdit, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    auto* window = root.window();
    if (!window)
        return;
    auto stack = std::make_shared<NavigationController>(screen);
    stack->setNavigationBarHidden(true);
    std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    RunLoop::drainMain();
    driver.settle();
    auto* table = screen->tableView();
    const int64_t row =
        screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDRegionNorth);
    // INT64_MAX is the row index that stands for a cell not found, so it must not reach the index
    // path.
    if (!table || row == INT64_MAX)
        return;
    const IndexPath north{TRDetailInfoSectionInformations, row};
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(north, TableViewScrollPosition::Middle,
                                                          false);
    driver.settle();
    // Converted after the scroll has settled, because scrolling moves the row within the window.
    const Rect rect = table->convertRectToView(table->rectForRowAtIndexPath(north), nullptr);
    driver.tap(Point{rect.x + rect.width / 2, rect.y + rect.height / 2});
    // The editor slides in.
    driver.advance(1);
}

} // namespace TRScreenGalleryDetailRegion
