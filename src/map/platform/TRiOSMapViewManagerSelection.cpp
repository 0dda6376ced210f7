/*
 * Moves the map to a chosen place, fills and shows the callout annotation there, draws the chosen
 * items through the effect overlay and reports the outcome to the delegate. Both select methods
 * first ask a hook that may refuse, then take down the former selection, pan, fill the callout,
 * show it and fill the effect layer, in that order. The callout's shown flag is the shared state
 * that the queries for selected items rely on. Deselecting clears callout and effect layer alike,
 * and calloutViewArrived settles the stacking once the callout has a view.
 */
#include <cmath>

#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/render/TRMapLabelEffectLayers.h"

// The selection on the platform map: the callout annotation with the
// selected items or a message, and the effect layer drawing them, on top.

namespace {

// These go to the same delegate call that reports a dropped pin with 1, so the values must stay
// distinct.
constexpr uint64_t kSelectionOneItem = 3;
constexpr uint64_t kSelectionSeveralItems = 4;
constexpr uint64_t kSelectionEnded = 5;

// The edges count as inside: with a port from x = 0 to 100, a point at exactly 100 causes no pan.
bool selectionPortContains(const KSGRect& port, platform::Point p) {
    return p.x >= port.origin.x && p.y >= port.origin.y &&
           p.x <= port.origin.x + port.size.width && p.y <= port.origin.y + port.size.height;
}

} // namespace

platform::Rect TRiOSMapViewManager::viewportInContanerView() {
    const KSGRect r = TRMapViewManager::viewportInContanerView();
    return platform::Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

void TRiOSMapViewManager::takeDownEffectLayer() {
    // The flag tells whether the overlay was added, so a second call does nothing. The layer keeps
    // its items; callers that want it empty call clear() as well.
    if (m_effectLayer->isShowOnMap()) {
        m_effectLayer->setIsShowOnMap(false);
        if (m_mkMapView)
            m_mkMapView->removeOverlay(m_effectLayer);
    }
}

void TRiOSMapViewManager::panCalloutIntoPort(TRLocationCoordinate coordinate, bool atCenter,
                                             bool animated) {
    if (!m_mkMapView)
        return;
    const KSGRect port = TRMapViewManager::calloutportInContanerView();
    const auto point = m_mkMapView->convertCoordinateToPointToView(coordinate, m_mkMapView.get());
    // A place with no finite screen point cannot be compared with the port, and one already inside
    // needs no move.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || selectionPortContains(port, point))
        return;
    panToCoordinateInContainerRectAtCenterAnimated(coordinate, port, atCenter, animated);
}

void TRiOSMapViewManager::showCallout() {
    if (m_mkMapView)
        m_mkMapView->addAnnotation(m_calloutAnnotation);
    // Set even without a map view, so the selection queries still answer from the callout.
    m_calloutAnnotation->setIsShowOnMap(true);
}

void TRiOSMapViewManager::reportSelectionOfCallout() {
    if (m_calloutAnnotation->isMessageCallout() || !delegate())
        return;
    const uint64_t count = m_calloutAnnotation->calloutItemCount();
    if (count == 0)
        return;
    delegate()->mapDidFinishedOperationForItem(
        *this, count == 1 ? kSelectionOneItem : kSelectionSeveralItems, m_calloutAnnotation);
}

void TRiOSMapViewManager::selectItemAtCoodinateWithMessageAnimated(
    const std::shared_ptr<TRMapItem>& item, TRLocationCoordinate coordinate,
    const std::optional<std::string>& message, bool animated) {
    // Asked before anything changes, so a refusal leaves the present selection as it was.
    if (!item || !willSelectItemAtCoodinateWithMessage(item, coordinate, message))
        return;
    // Needed apart from the deselection below, which runs only while the callout is shown.
    if (m_effectLayer->isShowOnMap()) {
        takeDownEffectLayer();
        m_effectLayer->clear();
    }
    // The delegate therefore hears that the old selection ended before it hears of the new one.
    if (m_calloutAnnotation->isShowOnMap())
        deselectAnyItemAnimated(animated);
    m_selectWhenAddedItem = nullptr;
    panCalloutIntoPort(coordinate, true, animated);
    detachAndShowGrouppedItemCompletion(item, nullptr);
    const TRCoordinate2D typed = TRCoordinate2DMakeForProjection(
        TRCurrentMapProjectionID.load(), 0, coordinate.latitude, coordinate.longitude);
    m_calloutAnnotation->calloutItemWithMessageAtCoordinateOfType(item, message, typed.latlng,
                                                                  typed.type);
    showCallout();
    m_effectLayer->setMapItem(item);
    // With nothing to draw the flag stays false, and takeDownEffectLayer will not try to remove an
    // overlay that was not added.
    if (m_effectLayer->itemCount() > 0 && m_mkMapView) {
        m_mkMapView->addOverlayLevel(m_effectLayer, overlayLevel);
        m_effectLayer->setIsShowOnMap(true);
    }
    if (!m_calloutAnnotation->isMessageCallout() && delegate())
        delegate()->mapDidFinishedOperationForItem(*this, kSelectionOneItem, m_calloutAnnotation);
}

void TRiOSMapViewManager::selectItemsAtCoodinateWithMessageAnimated(
    const TRMapItemArray& items, TRLocationCoordinate coordinate,
    const std::optional<std::string>& message, bool animated) {
    if (!willSelectItemsAtCoodinateWithMessage(items, coordinate, message))
        return;
    if (m_effectLayer->isShowOnMap()) {
        takeDownEffectLayer();
        m_effectLayer->clear();
    }
    if (m_calloutAnnotation->isShowOnMap())
        deselectAnyItemAnimated(animated);
    m_selectWhenAddedItem = nullptr;
    panCalloutIntoPort(coordinate, false, animated);
    // Only a lone item is detached from its group; the size test also keeps front() away from an
    // empty array.
    if (items.size() == 1)
        detachAndShowGrouppedItemCompletion(items.front(), nullptr);
    const TRCoordinate2D typed = TRCoordinate2DMakeForProjection(
        TRCurrentMapProjectionID.load(), 0, coordinate.latitude, coordinate.longitude);
    m_calloutAnnotation->setCalloutItemsAtCoordinateOfType(items, typed.latlng, typed.type);
    showCallout();
    m_effectLayer->setMapItems(items);
    if (m_effectLayer->itemCount() > 0 && m_mkMapView) {
        m_mkMapView->addOverlayLevel(m_effectLayer, overlayLevel);
        m_effectLayer->setIsShowOnMap(true);
    }
    reportSelectionOfCallout();
}

void TRiOSMapViewManager::deselectAnyItemAnimated(bool animated) {
    (void)animated;
    takeDownEffectLayer();
    m_effectLayer->clear();
    if (m_calloutAnnotation->isShowOnMap()) {
        // Cleared before the delegate is told, so a query made from inside that call already finds
        // nothing selected.
        m_calloutAnnotation->setIsShowOnMap(false);
        if (m_mkMapView)
            m_mkMapView->removeAnnotation(m_calloutAnnotation);
        if (delegate())
            delegate()->mapDidFinishedOperationForItem(*this, kSelectionEnded, m_calloutAnnotation);
    }
    // Comes last because the delegate is handed the callout above and can still read from it the
    // items whose selection ended.
    m_calloutAnnotation->clear();
}

void TRiOSMapViewManager::reselectAnimated(bool animated) {
    if (m_effectLayer->isShowOnMap() && m_mkMapView) {
        m_mkMapView->removeOverlay(m_effectLayer);
        m_mkMapView->addOverlayLevel(m_effectLayer, overlayLevel);
    }
    // As the selection was asked to be drawn again: its effect stays empty
    // until the next selection fills it.
    m_effectLayer->clear();
    if (!m_calloutAnnotation->isShowOnMap())
        return;
    panCalloutIntoPort(m_calloutAnnotation->coordinate(), false, animated);
    reportSelectionOfCallout();
}

std::optional<TRMapItemArray> TRiOSMapViewManager::allSelectedItems() const {
    // nullopt means that no callout is shown, while an array, even an empty one, means that one
    // is.
    if (!m_calloutAnnotation->isShowOnMap())
        return std::nullopt;
    return m_calloutAnnotation->calloutItems();
}

TRLocationCoordinate TRiOSMapViewManager::currentSelectedCoordinate() const {
    return m_calloutAnnotation->coordinate();
}

bool TRiOSMapViewManager::isSelectedItemOfID(uint64_t itemID) const {
    // An ID of 0 matches nothing, so items without an ID are not taken for one another.
    if (itemID == 0 || !m_calloutAnnotation->isShowOnMap())
        return false;
    for (const auto& item : m_calloutAnnotation->calloutItems()) {
        if (item->itemID() == itemID)
            return true;
        // A selected member also answers for its layer: item 12 of layer 7 matches both 12 and 7.
        if (auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item))
            if (member->GISLayerID() == itemID)
                return true;
    }
    return false;
}

bool TRiOSMapViewManager::isSelectedItem(const std::shared_ptr<TRMapItem>& item) const {
    if (!item || !m_calloutAnnotation->isShowOnMap())
        return false;
    // A layer is looked up by ID because the callout may hold its members and not the layer
    // itself.
    if (std::dynamic_pointer_cast<TRMapGISLayer>(item) && item->itemID() != 0)
        return isSelectedItemOfID(item->itemID());
    return m_calloutAnnotation->containsItem(item);
}

void TRiOSMapViewManager::calloutViewArrived(TRiOSCalloutAnnotationView& view) {
    if (!m_mkMapView)
        return;
    m_mkMapView->selectAnnotationAnimated(m_calloutAnnotation, false);
    view.popoutAnimated(true);
    if (m_calloutAnnotation->calloutItemCount() != 1)
        return;
    auto item = m_calloutAnnotation->calloutItems().front();
    // For a grouped item the group's view is the one to raise.
    if (auto group = item->group())
        item = group;
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    auto itemView = annotation ? m_mkMapView->viewForAnnotation(annotation) : nullptr;
    if (!itemView)
        return;
    if (auto parent = itemView->superview())
        parent->bringSubviewToFront(itemView.get());
    // Done after the item's view was raised: a callout with text ends up above it, one without
    // text goes to the back.
    if (auto parent = view.superview()) {
        if (view.hasText())
            parent->bringSubviewToFront(&view);
        else
            parent->sendSubviewToBack(&view);
    }
}
