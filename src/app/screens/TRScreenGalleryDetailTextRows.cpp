/*
 * Opens detail screens on stored items and scrolls the rows of interest to the middle: the tags of
 * a placemark being edited, and the progress of a tiled map whose download figures are written by
 * hand. Both scenes go through textRowsShow and textRowsScrollTo, and neither adds anything to the
 * store unless textRowsGalleryStoreIsOurs agrees. The items are prepared inside function-local
 * statics, so that work runs once however often a scene is drawn.
 */
#include "app/screens/TRScreenGalleryDetailTextRows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/collections/KSIntegerSet.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "map/tiles/TRTiledMapTRTilesDAO.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// The gallery's own store: it exists once the placemark picture's item was
// stored in it (never a person's store).
bool textRowsGalleryStoreIsOurs() {
    return TRScreenGalleryDetail::placemarkItem()->isInDB();
}

// Shows the screen and, when root is in a window, makes it the root of a navigation stack with a
// hidden bar. Without a window it stays as showScreen left it. The queued main work is run before
// settling, and the screen is returned so that the caller can scroll it.
std::shared_ptr<TRDetailInfoViewController>
textRowsShow(View& root, TestDriver& driver, const std::shared_ptr<TRItem>& item, int32_t mode) {
    TRDetailScreenBindAppParts();
    auto screen =
        TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, mode, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(screen);
        stack->setNavigationBarHidden(true);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    RunLoop::drainMain();
    driver.settle();
    return screen;
}

// A row the section does not have leaves the table where it is, though the driver still settles.
// The scroll is not animated, so the position is final at once.
void textRowsScrollTo(TRDetailInfoViewController& screen, TestDriver& driver, IndexPath at) {
    if (auto* table = screen.tableView();
        table && table->numberOfRowsInSection(at.section) > at.row)
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(at, TableViewScrollPosition::Middle,
                                                              false);
    driver.settle();
}

} // namespace

namespace TRScreenGalleryDetailTextRows {

void tagsEditing(View& root, TestDriver& driver) {
    auto item = TRScreenGalleryDetail::placemarkItem();
    // Runs on the first call only, so drawing the scene again does not add the tags again. Five
    // tags go into the store but only two onto the item, which leaves three that it does not
    // carry. The first failing step ends the block with false.
    static const bool tagged = [&] {
        if (!textRowsGalleryStoreIsOurs())
            return false;
        return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            for (const char* name : {"bridge", "river", "survey", "night walk", "photo spot"})
                if (!dao.addTagIdTo(std::string(name), nullptr, e))
                    return false;
            return dao.addTagToItem(std::string("bridge"), item, e) &&
                   dao.addTagToItem(std::string("river"), item, e);
        });
    }();
    (void)tagged;
    auto screen = textRowsShow(root, driver, item, TRDetailOpenModeEdit);
    textRowsScrollTo(*screen, driver, IndexPath{TRDetailInfoSectionTags, 0});
}

void downloadProgress(View& root, TestDriver& driver) {
    // The outer pointer is always set; the inner one is empty when the store is not the gallery's
    // or no download map could be made, and the scene then draws nothing.
    static const auto* map = []() -> std::shared_ptr<TRUserDownloadTiledMap>* {
        if (!textRowsGalleryStoreIsOurs())
            return new std::shared_ptr<TRUserDownloadTiledMap>(); // lives for the whole run
        auto online = std::make_shared<TRUserOnlineTiledMap>();
        online->setTitle(std::string("Topo"));
        online->setTiledMapType(TRTiledMapTypeOnlineURL);
        online->setUrl(std::string("https://tiles.test/{z}/{x}/{y}.png"));
        online->setMinTileZoom(2);
        online->setMaxTileZoom(16);
        auto region = std::make_shared<TRUserRegion>();
        region->setRecordBoundingRegionWithType(TRCoordinateRegionMake(46.54, 7.96, 46.58, 8.02),
                                                TRCoordinateTypeReal);
        auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{12, 13, 14});
        auto download = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(
            online, region, levels.get());
        if (download) {
            download->setTitle(std::string("Lake shore, zoom 12-14"));
            // The map is stored under the user's root category before it is prepared, and its
            // status is then set by hand, so the screen opens on a map marked as downloading.
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(download, TRUserCategoryIDUserRoot, e);
            });
            download->prepareForDownload();
            download->setDownloadStatus(TRMapDownloadStatusDownloading);
        }
        return new std::shared_ptr<TRUserDownloadTiledMap>(download); // lives for the whole run
    }();
    if (!*map)
        return;
    auto screen = textRowsShow(root, driver, *map, TRDetailOpenModeView);
    // Tiles came in after the screen opened: the rows follow the report.
    if (auto dao = (*map)->downloadDAO()) {
        TRTiledMapDownloadInfo info = (*map)->downloadInfoInDAO();
        // Two fifths of the walk, a few tiles missing on the server.
        info.downloadedTilesCount = std::max<int64_t>(1, info.expectedTilesCount * 2 / 5);
        info.failedTilesCount = std::max<int64_t>(1, info.expectedTilesCount / 100);
        info.downloadedDataLength = 7 * 1024 * 1024 + 300 * 1024;
        dao->updateDownloadInfo(info, nullptr);
    }
    // Calls the screen's progress callback directly. It comes after the new figures are written,
    // so they are there to be read when the screen handles it.
    if (auto manager = TRTiledMapDownloadManager::sharedManager())
        screen->tiledMapDownloadManagerTiledMapDidChangeProgress(*manager, *map);
    // Looked up after the report, so the index fits the rows as they stand then; INT64_MAX means
    // there is no progress row to scroll to.
    const int64_t row =
        screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDDownloadProgress);
    if (row != INT64_MAX)
        textRowsScrollTo(*screen, driver, IndexPath{TRDetailInfoSectionInformations, row});
}

} // namespace TRScreenGalleryDetailTextRows
