#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapOverlay.h"

// The state of the map that the lists and the editor change in passing:
// the map mode, the redraw of items by id and labels.

void TRMapViewManager::setMapMode(int8_t mode) {
    if (mode == m_mapMode)
        return;
    int8_t old = m_mapMode;
    m_mapMode = mode;
    endFastAddingWithNotification(false);
    if (old == 2) {
        stopEditing();
        _setCurrentMeasureItem(nullptr);
    } else if (old == 1) {
        reportUnsavedEditing();
        stopEditing();
    } else if (old == 0) {
        stopEditing();
    }
    if (m_delegate)
        m_delegate->mapDidChangeMapModeFromTo(*this, old, mode);
}

void TRMapViewManager::updateViewOfItemIDs(const platform::IndexSet& itemIDs) {
    std::shared_ptr<TRMapGISLayer> lastLayer;
    for (uint64_t itemID : itemIDs) {
        if (std::shared_ptr<TRMapItem> held = existsItemOfID(itemID)) {
            if (dynamic_cast<const TRMapAnnotation*>(held.get()))
                updateIconOfAnnotation(held);
            else if (dynamic_cast<const TRMapOverlay*>(held.get()))
                updateViewOfOverlayInRect(held, held->boundingMapRect());
            continue;
        }
        std::shared_ptr<TRMapGISLayer> layer = lastLayer && lastLayer->existsMemberOfID(itemID)
                                                   ? lastLayer
                                                   : existingGISLayerForMemberID(itemID);
        if (!layer)
            continue;
        lastLayer = layer;
        TRMapRect rect = layer->boundingMapRectForFeatureOfID(itemID);
        if (!TRMapRectIsNull(rect))
            updateViewOfOverlayInRect(layer, layer->renderMapRectForUpdateRectAtStandardZoomScale(
                                                 rect, standardZoomScale()));
    }
}

// Labels of shapes are drawn by the label layer; without one nothing shows.
void TRMapViewManager::showLabelForMapItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item || !m_labelLayer)
        return;
    updateViewOfOverlayInRect(m_labelLayer, item->boundingMapRect());
}

void TRMapViewManager::hideLabelForMapItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item || !m_labelLayer)
        return;
    updateViewOfOverlayInRect(m_labelLayer, item->boundingMapRect());
}
