// The main screen follows the tile download manager: the downloading
// overlay, the progress shape of the downloaded map on the map view, and the
// question what to do with a finished download.

#include <memory>
#include <string>

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/runtime/KSRuntime.h"
#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapDownloadTiledMapProgressShape.h"
#include "platform/Bundle.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Redraws of the progress shape are at most one a second; the rects reported
// in between are merged and drawn with a margin of half their size.
constexpr double kProgressRedrawInterval = 1.0;
// A merged rect 200 wide is thus redrawn as one 300 wide.
constexpr double kProgressRedrawGrowth = 1.5;
constexpr uint32_t kOnMapOperationNone = 0;
// These two values travel with the edit notification sent when a download stops, and tell its
// receivers what to do with the map on the screen.
constexpr uint32_t kOnMapOperationShowAndPan = 2;

} // namespace

// False both when no info panel is open and when the open one shows something else. The callers
// use it to refresh or close only a download panel, and to leave out the finished alert while that
// panel is open.
bool TRMainViewController::infoControllerShowsRunningDownload() const {
    auto info = infoController();
    return info && info->isForDownloading();
}

void TRMainViewController::tiledMapDownloadManagerTiledMapDidChangeProgress(
    TRTiledMapDownloadManager&, const MapRef&) {
    // The report is carried to the main thread before any view is touched. The panel is tested
    // inside the block and not here, because it may be closed or replaced while the block waits.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    KSDispatchAsyncOnMainThread([weak] {
        if (auto self = weak.lock(); self && self->infoControllerShowsRunningDownload())
            self->infoController()->updatePropertyInfo();
    });
}

void TRMainViewController::tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(
    TRTiledMapDownloadManager& manager, const MapRef& map) {
    // The failed count is refreshed with the other properties of the panel, so this takes the same
    // path as a progress report.
    tiledMapDownloadManagerTiledMapDidChangeProgress(manager, map);
}

void TRMainViewController::tiledMapDownloadManagerTiledMapDidChangeStatus(
    TRTiledMapDownloadManager& manager, const MapRef& map) {
    // Screen and manager are both held weakly while the block waits. If either has gone by then,
    // the status change is dropped.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    std::weak_ptr<TRTiledMapDownloadManager> weakManager = manager.weak_from_this();
    KSDispatchAsyncOnMainThread([weak, weakManager, map] {
        auto self = weak.lock();
        auto manager = weakManager.lock();
        if (self && manager)
            self->handleTiledMapDownloadStatusOfMap(*manager, map);
    });
}

void TRMainViewController::handleTiledMapDownloadStatusOfMap(TRTiledMapDownloadManager& manager,
                                                             const MapRef& map) {
    // The status is read when the main thread gets here, not when the change was reported. Two
    // quick changes can therefore both be handled with the later status, so the steps below must
    // bear being repeated.
    int32_t status = manager.status();
    // There is no map to draw or ask about, so a download panel is closed and any other info panel
    // is left open.
    if (status == TRTiledMapDownloadManagerStatusNoMap) {
        if (infoControllerShowsRunningDownload())
            dismissCurrentInfoController();
        return;
    }
    if (auto info = infoController())
        info->reloadAllData();
    auto shape = map ? map->progressShape() : nullptr;
    // True implies that the shape and the map view manager both exist, which is why the branches
    // below use them without testing again.
    bool heldByMap = shape && m_mapViewManager && m_mapViewManager->existsItem(shape);
    if (status == TRTiledMapDownloadManagerStatusDownloading) {
        // The region chosen during the set-up is cleared once the download runs; from here on the
        // progress shape stands for it on the map.
        setDownloadRegionConditionWithShape(nullptr);
        // The status can come back to downloading after a pause. The shape is added only if the
        // map does not hold it yet, so it never gets there twice.
        if (shape && m_mapViewManager && !heldByMap)
            m_mapViewManager->addItemSelectedAnimated(shape, false, false);
    } else if (status == TRTiledMapDownloadManagerStatusPrepared) {
        if (heldByMap)
            m_mapViewManager->reloadItem(shape);
    } else if (map && map->isFinished()) {
        if (heldByMap)
            m_mapViewManager->reloadItem(shape);
        // With the download panel open no alert is needed: the show and hide operations handled by
        // handleDownloadOperation end in the same manager call as the alert's two buttons.
        if (!infoControllerShowsRunningDownload())
            showDownloadDoneAlert(manager);
    }
}

void TRMainViewController::showDownloadDoneAlert(TRTiledMapDownloadManager& manager) {
    std::weak_ptr<TRTiledMapDownloadManager> weakManager = manager.weak_from_this();
    // Shared by both buttons, which differ only in the flag. The manager is held weakly, so an
    // alert left open does not keep it alive, and a late tap after it has gone does nothing.
    auto done = [weakManager](bool show) {
        if (auto manager = weakManager.lock())
            manager->doneDownloadingAndShowOnMap(show);
    };
    KSPopAlertController::showAlertWithTitleMessageActionsInViewController(
        TRMainLocalizedString("DownloadMap_Done_Alert_TT"),
        TRMainLocalizedString("DownloadMap_Done_Alert_MSG"),
        {KSPopAlertAction::actionWithTitleHandler(
             TRMainLocalizedString("DownloadMap_Done_Alert_Opt_Show"), [done] { done(true); }),
         KSPopAlertAction::actionWithTitleHandler(
             TRMainLocalizedString("DownloadMap_Done_Alert_Opt_Hide"), [done] { done(false); })},
        this);
}

void TRMainViewController::tiledMapDownloadManagerWillStopDownloadingMap(TRTiledMapDownloadManager&,
                                                                         const MapRef& map) {
    // The manager can report a stop without a map, and then there is neither a shape to remove nor
    // an item to announce.
    if (!map)
        return;
    if (auto shape = map->progressShape(); shape && m_mapViewManager)
        m_mapViewManager->removeItemAnimated(shape, false);
    // Only a map stored in the database is announced as edited. If it is to be shown, the
    // notification asks to show it and pan to it (2), otherwise it asks for nothing on the map
    // (0).
    if (map->isInDB())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
            platform::IndexSet{map->itemID()}, map,
            map->isShowOnMap() ? kOnMapOperationShowAndPan : kOnMapOperationNone);
}

// Reports come from the tile operations' threads; the accumulated rect and
// the time of the last redraw are read and written on the main queue only,
// so two reports never lose each other's rect.
void TRMainViewController::tiledMapDownloadManagerDidDownloadMapAtRect(TRTiledMapDownloadManager&,
                                                                       const MapRef& map,
                                                                       const TRMapRect& rect) {
    // Reports that have nothing to draw are dropped on the reporting thread, before they take up
    // the main queue.
    if (!map || !map->progressShape())
        return;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    KSDispatchAsyncOnMainThread([weak, map, rect] {
        if (auto self = weak.lock())
            self->accumulateDownloadedRectOfMap(map, rect);
    });
}

void TRMainViewController::accumulateDownloadedRectOfMap(const MapRef& map, const TRMapRect& rect) {
    // Asked for again, because the shape may have gone between the report and this block.
    auto shape = map->progressShape();
    if (!shape)
        return;
    double now = platform::UIClock::now();
    TRMapRect merged = TRMapRectNearestUnion(shape->accumulatedUpdateRect(), rect);
    // If the last redraw was at 10.0, a report at 10.4 is only merged and stored, while one at
    // 11.1 draws the stored rect together with its own. No timer is set, so a stored rect waits
    // for the next report that comes late enough.
    if (now - shape->lastAccumulatedUpdateTime() < kProgressRedrawInterval) {
        shape->setAccumulatedUpdateRect(merged);
        return;
    }
    // The report that triggers the redraw is drawn with the rects before it,
    // so the newest tiles do not wait for a later report.
    shape->setAccumulatedUpdateRect(TRMapRectNull);
    shape->setLastAccumulatedUpdateTime(now);
    // The rect and the time were already reset above, so a rect that arrives while the map does
    // not hold the shape is dropped rather than kept for later.
    if (m_mapViewManager && m_mapViewManager->existsItem(shape) && !TRMapRectIsNull(merged))
        m_mapViewManager->updateViewOfOverlayInRect(shape,
                                                    TRMapRectScale(merged, kProgressRedrawGrowth));
}
