// A selected item shown in an overlay form until the screen's own info
// panels take over: a banner on a phone-sized screen, a panel beside the
// item on a tablet-sized one. Closing the form ends the selection on the
// map; a new selection or a cleared one closes the form.

#include <algorithm>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayBannerViewController.h"
#include "app/overlay/TROnMapOverlayPanelViewController.h"
#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"

namespace {

constexpr uint64_t kOverlayFormsOneItemCallout = 3;
constexpr uint64_t kOverlayFormsSelectionEnded = 5;
// A screen whose short side reaches this is laid out as a tablet's.
constexpr double kOverlayFormsTabletShortSide = 600;
// The panel keeps clear of this square around the item's point.
constexpr double kOverlayFormsTargetSide = 30;

} // namespace

void TRMainViewController::mapDidFinishedOperationForItem(TRMapViewManager&, uint64_t operation,
                                                          const std::shared_ptr<TRMapItem>& item) {
    if (operation == kOverlayFormsOneItemCallout) {
        auto callout = std::dynamic_pointer_cast<TRMapCalloutAnnotation>(item);
        if (callout && !callout->isMessageCallout() && callout->calloutItemCount() == 1)
            showOverlayFormForItemAtCoordinate(callout->calloutItems().front(),
                                               callout->coordinate());
        return;
    }
    if (operation == kOverlayFormsSelectionEnded) {
        closeOverlayForm();
        return;
    }
    handleMapOperationForMapItem(operation, item);
}

void TRMainViewController::showOverlayFormForItemAtCoordinate(
    const std::shared_ptr<TRMapItem>& item, TRLocationCoordinate coordinate) {
    auto content = contentView();
    if (!content || !item)
        return;
    closeOverlayForm();
    const platform::Rect bounds = content->bounds();
    auto owner = selfAs<TRMainViewController>();
    std::shared_ptr<TROnMapOverlayViewController> overlay;
    platform::Rect viewport = bounds;
    platform::Rect target;
    if (std::min(bounds.width, bounds.height) >= kOverlayFormsTabletShortSide) {
        overlay = TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(item, owner);
        viewport = safeOnmapMenuViewportInView(content.get());
        if (m_mapViewManager) {
            const platform::Point at =
                m_mapViewManager->convertCoordinateToPointToView(coordinate, content.get());
            target = {at.x - kOverlayFormsTargetSide / 2, at.y - kOverlayFormsTargetSide / 2,
                      kOverlayFormsTargetSide, kOverlayFormsTargetSide};
        }
    } else {
        overlay = TROnMapOverlayBannerViewController::bannerControllerForItemDelegate(item, owner);
    }
    setInfoController(overlay);
    overlay->presentInViewViewportTargetRect(content, viewport, target);
}

void TRMainViewController::closeOverlayForm() {
    auto overlay = m_infoController;
    if (!overlay || !overlay->isForItem())
        return;
    // Kept until its dismissal has played and taken its views away.
    closingInfoControllers_.push_back(overlay);
    setInfoController(nullptr);
    overlay->dismiss();
}

void TRMainViewController::controllerDidDismiss(const Controller& controller) {
    std::erase(closingInfoControllers_, controller);
    if (!controller || controller != m_infoController)
        return;
    // Closed with its own button: the selection on the map ends with it.
    setInfoController(nullptr);
    if (m_mapViewManager)
        m_mapViewManager->deselectAnyItemAnimated(true);
}
