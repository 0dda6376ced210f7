/*
 * Shows the layers screen with four known tile-map layers and reports their stored order after a
 * row is moved. The main map manager is set first, then the store is filled, and only then is the
 * screen made. With a window, the screen becomes the root of a navigation stack. The order in the
 * report is read back from the store, not from the table's rows.
 */
#include "app/screens/TRScreenGalleryLayers.h"

#include <memory>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "browser/layers/TRLayersViewController.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

using namespace platform;

namespace {

struct LayersGalleryLayer {
    const char* title;
    bool shown;
    TRCoordinateRegion region;
};

// Topmost first.
const LayersGalleryLayer kLayersGalleryLayers[] = {
    {"Parcel boundaries", true, {{47.30, 8.45}, {47.45, 8.65}}},
    {"Hiking trails", true, {{46.50, 7.50}, {47.60, 9.00}}},
    {"Flood zones 2024", false, {{47.20, 8.30}, {47.50, 8.70}}},
    {"Night lights", true, {{-85, -180}, {85, 180}}},
};

bool layersGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-layers-");
    return ours;
}

// The listed layers replace whatever tile maps the store holds.
void layersGalleryPrepareStore() {
    // This guard matters because the block below deletes every tile map it finds. If it returns
    // early, the screen still opens, on whatever the store holds.
    if (!layersGalleryStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [](TRUserDataDAO& dao, KSError* e) {
        // False asks for hidden maps as well, so no hidden layer from an earlier picture stays
        // behind.
        for (const auto& map : dao.allTiledMapsWithVisibleOnly(false))
            if (!dao.deleteItem(map, e))
                return false;
        // Counts down from 4, so "Parcel boundaries" gets 4 and "Night lights" gets 1: the higher
        // number lies nearer the top.
        int32_t zOrder = int32_t(std::size(kLayersGalleryLayers));
        for (const LayersGalleryLayer& l : kLayersGalleryLayers) {
            auto layer = std::make_shared<TRUserOnlineTiledMap>();
            layer->setTitle(std::string(l.title));
            layer->setUrl(std::string("http://127.0.0.1:9/{z}/{x}/{y}.png"));
            layer->setShowOnMap(l.shown);
            layer->setRecordBoundingRegionWithType(l.region, TRCoordinateTypeReal);
            // The layer is added first because the z-order is written by item ID. If the add
            // fails, the second call is skipped and the block ends with false.
            if (!dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) ||
                !dao.updateTileMapZOrderOfItemID(zOrder--, layer->itemID()))
                return false;
        }
        return true;
    });
}

// After each move, the stored order as "layers stored: A|B|...".
class LayersGalleryScreen : public TRLayersViewController {
public:
    void tableViewMoveRowAtIndexPathToIndexPath(TableView& tableView, IndexPath from,
                                                IndexPath to) override {
        // The base class handles the move first, so the query after it can read the new order.
        TRLayersViewController::tableViewMoveRowAtIndexPathToIndexPath(tableView, from, to);
        std::string titles;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // Hidden layers are part of the order too, so the report lists them along with the
            // shown ones.
            for (const auto& map : dao.allTiledMapsWithVisibleOnly(false))
                titles += (titles.empty() ? "" : "|") + map->title().value_or("");
        });
        TRScreenGallery::report("layers stored: " + titles);
    }
};

} // namespace

namespace TRScreenGalleryLayers {

void listed(View& root, TestDriver& driver) {
    // The screen restacks the main map's layers: without one it is not made.
    TRMapViewManager::setMainMapViewManager(
        TRScreenGallerySetup::mapFillingRoot(root, {47.37, 8.54}, 60000));
    layersGalleryPrepareStore();
    auto screen = std::make_shared<LayersGalleryScreen>();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(screen);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    RunLoop::drainMain();
    driver.settle();
    driver.advance(0.5);
}

} // namespace TRScreenGalleryLayers
