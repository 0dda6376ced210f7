// The main screen's accurate coordinate panel: opened for an item at the
// map's display zoom level, the main screen its delegate.
#include "app/main/TRMainViewController.h"

#include "app/main/TRHRPanelViewController.h"
#include "map/platform/TRiOSMapViewManager.h"

void TRMainViewController::chooseHREditingForItem(const std::shared_ptr<TRMapItem>& item) {
    const int32_t zoom = m_mapViewManager ? m_mapViewManager->displayZoomLevel() : 0;
    auto panel = std::make_shared<TRHRPanelViewController>(item, zoom);
    panel->setDelegate(
        std::static_pointer_cast<TRHRPanelViewControllerDelegate>(sharedMainController()));
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}
