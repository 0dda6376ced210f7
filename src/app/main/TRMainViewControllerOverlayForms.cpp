// The selected item's overlay, closed with its own button: the selection on
// the map ends with it. Overlays still playing their dismissal are kept
// until it has played.

#include <algorithm>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "map/platform/TRiOSMapViewManager.h"

void TRMainViewController::controllerDidDismiss(const Controller& controller) {
    std::erase(closingInfoControllers_, controller);
    if (!controller || controller != m_infoController)
        return;
    setInfoController(nullptr);
    if (m_mapViewManager)
        m_mapViewManager->deselectAnyItemAnimated(true);
}
