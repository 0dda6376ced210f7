// The selected item's overlay, closed with its own button: the selection on
// the map ends with it. Overlays still playing their dismissal are kept
// until it has played.

#include <algorithm>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapDownloadTiledMapProgressShape.h"

void TRMainViewController::controllerDidDismiss(const Controller& controller) {
    std::erase(closingInfoControllers_, controller);
    // The overlay brought the running download's progress onto the map; it goes with it.
    if (controller && controller->isForDownloading() && m_mapViewManager) {
        auto manager = TRTiledMapDownloadManager::sharedManager();
        auto map = manager ? manager->currentDownloadingMap() : nullptr;
        auto progress = map ? map->progressShape() : nullptr;
        if (progress && m_mapViewManager->existsItem(progress))
            m_mapViewManager->removeItemAnimated(progress, false);
    }
    if (controller && controller == m_infoController) {
        setInfoController(nullptr);
        if (m_mapViewManager)
            m_mapViewManager->deselectAnyItemAnimated(true);
    }
    updateStatusBarStyle();
}
