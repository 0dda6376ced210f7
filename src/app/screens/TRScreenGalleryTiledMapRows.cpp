/*
 * Shows the detail screen of a sample online map in edit mode, then scrolls its table so that the
 * address row is at the top. The map is filled in before the screen is made, and the row is looked
 * up only after the screen has settled.
 */
#include "app/screens/TRScreenGalleryTiledMapRows.h"

#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "platform/Dispatch.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace TRScreenGalleryTiledMapRows {

void tiledMapEditing(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    // Held in memory only: the picture shows the rows and stores nothing.
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Topo"));
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setUrl(std::string("https://{s}.tile.example.com/{z}/{x}/{y}.png"));
    map->setServerParts(std::vector<std::string>{"a", "b", "c"});
    map->setRequestReferer(std::string("https://maps.example.com/"));
    map->setMinTileZoom(3);
    map->setMaxTileZoom(17);
    map->setZOrder(2);
    map->setUserZoomDelta(1);
    map->setProjectionID(13857);
    // Close to the whole world: latitudes from -85 to 85 and all longitudes.
    map->setRecordBoundingRegionWithType(TRCoordinateRegionMake(-85, -180, 85, 180),
                                         TRCoordinateTypeReal);
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        map, TRDetailOpenModeEdit, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // The screen becomes the root of a navigation stack with its bar hidden. Without a window this
    // step is skipped and the screen stays where showScreen put it.
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(screen);
        stack->setNavigationBarHidden(true);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    // Blocks queued on the main queue run first, so that settle() and the row lookup below see
    // their results.
    RunLoop::drainMain();
    driver.settle();
    // The rows of the map's source sit below the region: they are what the
    // picture is about.
    auto* table = screen->tableView();
    // INT64_MAX means that the table has no such row; the picture then stays unscrolled.
    const int64_t row = screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDURL);
    if (!table || row == INT64_MAX)
        return;
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        IndexPath{TRDetailInfoSectionInformations, row}, TableViewScrollPosition::Top, false);
    driver.settle();
}

} // namespace TRScreenGalleryTiledMapRows
