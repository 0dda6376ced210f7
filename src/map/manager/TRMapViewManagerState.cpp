/*
 * Switches the map mode, redraws items known by id, and keeps the label layer in step with the
 * shapes that show labels. Leaving a mode cleans up by the old mode's number before the delegate
 * hears of the change. Redraws look for an item held by the map first and for a GIS layer
 * containing it second. The label methods change the layer's contents before asking for a redraw,
 * and do nothing while there is no label layer.
 */
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "map/render/TRMapLabelEffectLayers.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapOverlay.h"
#include "model/shape/TRMapShape.h"

// The state of the map that the lists and the editor change in passing:
// the map mode, the redraw of items by id and labels.

void TRMapViewManager::setMapMode(int8_t mode) {
    if (mode == m_mapMode)
        return;
    int8_t old = m_mapMode;
    // The new mode is stored before the cleanup, so methods called from here on already see it;
    // the old one lives on in the local variable to choose the cleanup.
    m_mapMode = mode;
    endFastAddingWithNotification(false);
    if (old == 2) {
        stopEditing();
        _setCurrentMeasureItem(nullptr);
    } else if (old == 1) {
        // Unsaved work is reported while the editing is still open, hence before stopEditing.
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
        // The layer of the previous id is tried first, which spares the general lookup when
        // neighbouring ids share a layer.
        std::shared_ptr<TRMapGISLayer> layer = lastLayer && lastLayer->existsMemberOfID(itemID)
                                                   ? lastLayer
                                                   : existingGISLayerForMemberID(itemID);
        if (!layer)
            continue;
        lastLayer = layer;
        // A feature is not redrawn alone: its layer is, within a rect the layer derives from the
        // feature's bounds and the current zoom scale. A null rect means there is nothing to
        // redraw.
        TRMapRect rect = layer->boundingMapRectForFeatureOfID(itemID);
        if (!TRMapRectIsNull(rect))
            updateViewOfOverlayInRect(layer, layer->renderMapRectForUpdateRectAtStandardZoomScale(
                                                 rect, standardZoomScale()));
    }
}

// Labels of shapes are drawn by the label layer from the shapes it holds:
// a shape that shows its label joins it, and leaves it when hidden or
// taken off the map.
bool TRMapViewManager::isShowingLabelForMapItem(const std::shared_ptr<TRMapItem>& item) const {
    auto* layer = dynamic_cast<TRMapLabelLayer*>(m_labelLayer.get());
    return item && layer && layer->existsMapItem(item) != nullptr;
}

void TRMapViewManager::showLabelForMapItem(const std::shared_ptr<TRMapItem>& item) {
    auto* layer = dynamic_cast<TRMapLabelLayer*>(m_labelLayer.get());
    if (!item || !layer || layer->existsMapItem(item))
        return;
    // Items that are no shapes, and shapes whose label is switched off, do not join the layer.
    auto* shape = dynamic_cast<const TRMapShape*>(item.get());
    if (!shape || !shape->isDisplayModeMaskEnable(TRShapeDisplayModeLabel))
        return;
    layer->addMapItem(item);
    updateViewOfOverlayInRect(m_labelLayer, item->boundingMapRect());
}

void TRMapViewManager::hideLabelForMapItem(const std::shared_ptr<TRMapItem>& item) {
    auto* layer = dynamic_cast<TRMapLabelLayer*>(m_labelLayer.get());
    if (!item || !layer)
        return;
    // Removal comes before the redraw; the other way round the label would still be drawn.
    layer->removeMapItem(item);
    if (dynamic_cast<const TRMapShape*>(item.get()))
        updateViewOfOverlayInRect(m_labelLayer, item->boundingMapRect());
}
