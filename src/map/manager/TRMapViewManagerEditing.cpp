/*
 * Selects items by id, keeps the set of highlighted ids, and runs the editing session together
 * with fast adding, the editing point and item picking. A session starts in
 * beginEditItemReadyOnly, which puts the item's control points on the map. Each edit of a point
 * then goes through handleEditItemWithControlPoint, where the item changes itself and
 * applyEditCompletion brings the map and the points into line. clearEditing ends the session and
 * is also run before a new one begins. The highlighted ids and the picking block each have their
 * own mutex.
 */
#include <algorithm>
#include <set>

#include "foundation/log/KSFileLog.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapOverlay.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"

namespace {

std::string editingLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Gives null both for a null item and for one that cannot be edited, so a single test covers both.
// The pointer does not own the item; the caller has to keep its shared pointer.
TRControlEditableItem* editingEditable(const std::shared_ptr<TRMapItem>& item) {
    return dynamic_cast<TRControlEditableItem*>(item.get());
}

// Compares with isEqual, so two objects can stand for the same item. Null equals nothing, not even
// null: isEditingItem(nullptr) is false when no item is being edited.
bool editingSameItem(const std::shared_ptr<TRMapItem>& a, const std::shared_ptr<TRMapItem>& b) {
    return a && b && a->isEqual(*b);
}

} // namespace

// ---- Selection ----

bool TRMapViewManager::willSelectItemAtCoodinateWithMessage(
    const std::shared_ptr<TRMapItem>& item, TRLocationCoordinate coordinate,
    const std::optional<std::string>& message) {
    return willSelectItemsAtCoodinateWithMessage(TRMapItemArray{item}, coordinate, message);
}

bool TRMapViewManager::willSelectItemsAtCoodinateWithMessage(
    const TRMapItemArray& items, TRLocationCoordinate coordinate,
    const std::optional<std::string>& message) {
    (void)coordinate;
    // The editing point is given up before the delegate is asked, so it stays cleared even if the
    // delegate refuses the selection. With no delegate the selection is allowed.
    if (m_editingPoint)
        clearEditingPoint();
    return m_delegate ? m_delegate->mapWillSelectItemsWithMessage(*this, items, message) : true;
}

void TRMapViewManager::selectItemAnimated(const std::shared_ptr<TRMapItem>& item, bool animated) {
    selectItemWithMessageAnimated(item, std::nullopt, animated);
}

void TRMapViewManager::selectItemWithMessageAnimated(const std::shared_ptr<TRMapItem>& item,
                                                     const std::optional<std::string>& message,
                                                     bool animated) {
    if (!item)
        return;
    selectItemAtCoodinateWithMessageAnimated(item, item->coordinate(), message, animated);
}

std::shared_ptr<TRMapItem> TRMapViewManager::lookUpFeatureOfID(uint64_t itemID) {
    if (itemID == 0)
        return nullptr;
    // An item the manager already holds wins over the data source. Only if there is none is the
    // GIS layer that has the id as a member looked up and the data source asked for the item.
    if (std::shared_ptr<TRMapItem> held = existsItemOfID(itemID))
        return held;
    std::shared_ptr<TRMapGISLayer> layer = existingGISLayerForMemberID(itemID);
    if (!layer || !m_dataSource)
        return nullptr;
    return m_dataSource->mapItemOfIDLayerLockForAccess(itemID, layer, true);
}

bool TRMapViewManager::selectFeatureOfIDAnimated(uint64_t itemID, bool animated) {
    std::shared_ptr<TRMapItem> item = lookUpFeatureOfID(itemID);
    if (!item)
        return false;
    selectItemAnimated(item, animated);
    return true;
}

bool TRMapViewManager::selectFeatureOfIDsAnimated(const std::vector<uint64_t>& itemIDs,
                                                  bool animated) {
    // The set removes duplicates and fixes the order: ids 7, 3, 7 are looked up as 3 and then 7.
    // Ids that lead to no item are passed over, and the call fails only if none is found.
    std::set<uint64_t> ascending(itemIDs.begin(), itemIDs.end());
    TRMapItemArray found;
    TRMapRect unionRect = TRMapRectNull;
    for (uint64_t itemID : ascending) {
        if (std::shared_ptr<TRMapItem> item = lookUpFeatureOfID(itemID)) {
            found.push_back(item);
            unionRect = TRMapRectNearestUnion(unionRect, item->accurateBoundingMapRect());
        }
    }
    if (found.empty())
        return false;
    // The selection is placed at the middle of the joined bounds. If no item contributed a rect,
    // the union is still null and has no middle, so the invalid coordinate is passed on.
    TRLocationCoordinate centre =
        TRMapRectIsNull(unionRect)
            ? TRLocationCoordinateInvalid
            : TRCoordinateForMapPoint({TRMapRectGetMidX(unionRect), TRMapRectGetMidY(unionRect)});
    selectItemsAtCoodinateWithMessageAnimated(found, centre, std::nullopt, animated);
    return true;
}

// ---- Highlight ----

void TRMapViewManager::addHighlightedItemOfID(uint64_t itemID) {
    if (itemID == 0)
        return;
    std::lock_guard lock(m_highlightMutex);
    m_highlightedItemIDs.insert(itemID);
}

void TRMapViewManager::addHighlightedItemOfIDs(const platform::IndexSet* itemIDs) {
    if (!itemIDs)
        return;
    std::lock_guard lock(m_highlightMutex);
    for (uint64_t itemID : *itemIDs) {
        // Id 0 stands for no item and is skipped here as in the single-id method; the clearing
        // methods need no such test, since erasing an absent id does nothing.
        if (itemID != 0)
            m_highlightedItemIDs.insert(itemID);
    }
}

void TRMapViewManager::clearHighlightedItemOfID(uint64_t itemID) {
    std::lock_guard lock(m_highlightMutex);
    m_highlightedItemIDs.erase(itemID);
}

void TRMapViewManager::clearHighlightedItemOfIDs(const platform::IndexSet* itemIDs) {
    if (!itemIDs)
        return;
    std::lock_guard lock(m_highlightMutex);
    for (uint64_t itemID : *itemIDs)
        m_highlightedItemIDs.erase(itemID);
}

bool TRMapViewManager::isItemOfIDHighlighted(uint64_t itemID) const {
    std::lock_guard lock(m_highlightMutex);
    return m_highlightedItemIDs.count(itemID) != 0;
}

uint64_t TRMapViewManager::countOfHighlightedItems() const {
    std::lock_guard lock(m_highlightMutex);
    return m_highlightedItemIDs.size();
}

void TRMapViewManager::highlightedItemOfIDs(const platform::IndexSet& itemIDs) {
    if (itemIDs.empty())
        return;
    // The mutex is taken and released inside this call, before the views are updated. Drawing code
    // can then call isItemOfIDHighlighted without waiting for this caller.
    addHighlightedItemOfIDs(&itemIDs);
    updateViewOfItemIDs(itemIDs);
}

void TRMapViewManager::dehighlightedItemOfIDs(const platform::IndexSet& itemIDs) {
    if (itemIDs.empty())
        return;
    clearHighlightedItemOfIDs(&itemIDs);
    updateViewOfItemIDs(itemIDs);
}

void TRMapViewManager::toggleHightlightForItemOfID(uint64_t itemID) {
    if (isItemOfIDHighlighted(itemID))
        dehighlightedItemOfIDs(platform::IndexSet{itemID});
    else
        highlightedItemOfIDs(platform::IndexSet{itemID});
}

void TRMapViewManager::dehighlightAll() {
    platform::IndexSet copy;
    {
        std::lock_guard lock(m_highlightMutex);
        if (m_highlightedItemIDs.empty())
            return;
        // The swap empties the set and keeps the old ids for the update below, which runs after
        // the lock is released. By then those ids already read as not highlighted.
        copy.swap(m_highlightedItemIDs);
    }
    updateViewOfItemIDs(copy);
}

// ---- Editing ----

void TRMapViewManager::redrawOverlayIfNeededForEditing(const std::shared_ptr<TRMapItem>& item) {
    auto* editable = editingEditable(item);
    // Only overlays whose look depends on the editing state are redrawn; the cast also rules out a
    // null item before it is used.
    if (dynamic_cast<const TRMapOverlay*>(item.get()) && editable &&
        editable->needRedrawWhileEditingChanged())
        updateViewOfOverlayInRect(item, item->boundingMapRect());
}

void TRMapViewManager::setCurrentEditingItem(const std::shared_ptr<TRMapItem>& item) {
    // Compares pointers, not isEqual, so another object for the same item still replaces the
    // current one and receives the editing flag.
    if (item == m_editingItem)
        return;
    std::shared_ptr<TRMapGISLayer> oldLayer;
    if (m_editingItem && m_editingItem->GISLayerID() != 0) {
        oldLayer = existingGISLayerOfMemberItem(m_editingItem);
        if (oldLayer && oldLayer->editingItem()) {
            // The rect must be read before the layer's editing item is cleared, as afterwards
            // there is nothing left to ask for the area to redraw.
            TRMapRect rect = oldLayer->editingItem()->boundingMapRect();
            oldLayer->setEditingItem(nullptr);
            updateViewOfOverlayInRect(oldLayer, rect);
        }
    }
    if (item && item->GISLayerID() != 0) {
        if (std::shared_ptr<TRMapGISLayer> layer = existingGISLayerOfMemberItem(item)) {
            // A layer other than the old one may still hold an editing item of its own. Its area
            // is redrawn too, since that item is about to be replaced.
            if (layer != oldLayer && layer->editingItem())
                updateViewOfOverlayInRect(layer, layer->editingItem()->boundingMapRect());
            layer->setEditingItem(item);
            updateViewOfOverlayInRect(layer, item->boundingMapRect());
        }
    }
    if (std::shared_ptr<TRMapItem> old = m_editingItem) {
        if (auto* editable = editingEditable(old))
            editable->setEditing(false);
        redrawOverlayIfNeededForEditing(old);
    }
    m_editingItem = item;
    if (item) {
        if (auto* editable = editingEditable(item))
            editable->setEditing(true);
        redrawOverlayIfNeededForEditing(item);
    }
    // Told last, once both items have their flags and m_editingItem holds the new value. This also
    // happens when editing ends and the new item is null.
    if (m_delegate)
        m_delegate->mapDidChangedCurrentEditItem(*this);
}

void TRMapViewManager::reportUnsavedEditing() {
    // The delegate hears of unsaved changes only while there is an item to name. The flag is
    // cleared in every case, so the same changes are not reported twice.
    if (m_hasUnsavedEditing && m_editingItem && m_delegate)
        m_delegate->mapDidFinishedOperationForItem(*this, TRMapOperationEditEndedUnsaved,
                                                   m_editingItem);
    m_hasUnsavedEditing = false;
}

void TRMapViewManager::beginEditItemReadyOnly(const std::shared_ptr<TRMapItem>& item,
                                              bool readOnly) {
    auto* editable = editingEditable(item);
    if (!editable || !(readOnly ? editable->supportReadonlyEditing() : editable->supportEditing()))
        return;
    if (m_editingItem) {
        // Starting again on the item being edited leaves the session as it is, control points
        // included. The readOnly argument has no effect then.
        if (editingSameItem(m_editingItem, item)) {
            KSLog("Start Edit Self again %@", item->title());
            return;
        }
        // Has to come before beginEditItemNow, which clears the unsaved flag first and would lose
        // the report.
        reportUnsavedEditing();
    }
    beginEditItemNow(item, readOnly);
}

void TRMapViewManager::beginEditItemNow(const std::shared_ptr<TRMapItem>& item, bool readOnly) {
    m_hasUnsavedEditing = false;
    // The old session must end before the new points are stored, because clearEditing removes
    // whatever m_editingControlPoints holds at that moment.
    clearEditing();
    clearEditingPoint();
    // The cast is not checked here: callers must pass an item that supports editing, as
    // beginEditItemReadyOnly has made sure.
    m_editingControlPoints = editingEditable(item)->initialControlPointsForReadOnly(readOnly);
    // An item without control points does not become the editing item. The user is told, if the
    // delegate can show alerts, and the list stays present but empty.
    if (m_editingControlPoints->empty()) {
        if (m_delegate && m_delegate->respondsToShowAlertWithTitleMessgae())
            m_delegate->mapShowAlertWithTitleMessgae(
                *this, editingLocalized("MapAct_Not_Support_Control_TT"),
                editingLocalized("MapAct_Not_Support_Control_MSG"));
        return;
    }
    setCurrentEditingItem(item);
    TRMapItemArray points(m_editingControlPoints->begin(), m_editingControlPoints->end());
    addItemsHandleAutoGroupSelectedAnimated(points, false, false, true);
    if (points.size() == 1) {
        // A lone point is selected with a drag tip after a quarter of a second. The manager may be
        // gone or the session over by then, so it is held weakly and the points are checked again.
        std::weak_ptr<TRMapViewManager> weak = weak_from_this();
        performOnMainQueueAfterDelay(0.25, [weak] {
            std::shared_ptr<TRMapViewManager> self = weak.lock();
            if (!self || !self->m_editingControlPoints || self->m_editingControlPoints->empty())
                return;
            self->selectItemWithMessageAnimated(
                self->m_editingControlPoints->back(),
                editingLocalized("Placemark_MSG_Drag_Tips_Control_Update"), true);
        });
    }
}

void TRMapViewManager::handleEditItemWithControlPoint(
    const std::shared_ptr<TRMapItem>& item, const std::shared_ptr<TRMapControlPoint>& point) {
    // A point left over from another item is ignored, and so is a null one. Since editingSameItem
    // is false for null, the item is known to exist from here on.
    if (!point || !editingSameItem(point->targetItem(), item))
        return;
    auto* editable = editingEditable(item);
    if (!editable)
        return;
    bool applied = false;
    {
        std::lock_guard lock(m_selfLock);
        // Without a session the edit gets an empty array of its own, and what it adds there is
        // dropped when the block ends.
        TRControlPointArray scratch;
        TRControlPointArray& points = m_editingControlPoints ? *m_editingControlPoints : scratch;
        applied = editable->editWithControlPointAtZoomScaleInArrayCompletion(
            point, standardZoomScale(), points,
            [this, item, point](const TRControlPointArray& added,
                                const TRControlPointArray& updated,
                                const TRControlPointArray& removed, const TRMapRect& rect) {
                applyEditCompletion(item, point, added, updated, removed, rect);
            });
    }
    // Handled after the lock is released, so the alert is not raised while m_selfLock is held by
    // this method.
    if (!applied) {
        alertEditFailure(point);
        return;
    }
    // Mode 2 is measuring: it reports through its own delegate call below and does not mark the
    // edit as unsaved.
    if (m_mapMode != 2)
        m_hasUnsavedEditing = true;
    bool itemIsAnnotation = dynamic_cast<const TRMapAnnotation*>(item.get()) != nullptr;
    // Renews a selection that already exists and does not create one. For an annotation the item
    // itself is selected, even if it was the point that was selected before; for other items it is
    // the point.
    if (isSelectedItem(point) || (itemIsAnnotation && isSelectedItem(item)))
        selectItemAnimated(itemIsAnnotation ? item : std::static_pointer_cast<TRMapItem>(point),
                           true);
    if (!m_delegate)
        return;
    if (m_mapMode == 2)
        m_delegate->mapDidChangedCurrentMeasureItem(*this);
    else
        m_delegate->mapDidFinishedOperationForItem(*this, TRMapOperationControlEditApplied, item);
}

void TRMapViewManager::alertEditFailure(const std::shared_ptr<TRMapControlPoint>& point) {
    if (!m_delegate || !m_delegate->respondsToShowAlertWithTitleMessgae())
        return;
    const char* key = nullptr;
    // The order decides the message: a point being deleted reports the failed deletion even if it
    // could also be inserted or moved. Its deleting flag is taken back, since the point stays.
    if (point->isDeleting()) {
        key = "MapAct_Control_Edit_Failed_Delete_MSG";
        point->setIsDeleting(false);
    } else if (point->enableInsert()) {
        key = "MapAct_Control_Edit_Failed_Insert_MSG";
    } else if (point->enableMove()) {
        key = "MapAct_Control_Edit_Failed_Move_MSG";
    }
    if (!key)
        return;
    std::string message = editingLocalized(key);
    // An empty text shows no alert, and a point that fits none of the three cases has already
    // returned above.
    if (!message.empty())
        m_delegate->mapShowAlertWithTitleMessgae(
            *this, editingLocalized("MapAct_Control_Edit_Failed_TT"), message);
}

void TRMapViewManager::applyEditCompletion(const std::shared_ptr<TRMapItem>& item,
                                           const std::shared_ptr<TRMapControlPoint>& point,
                                           const TRControlPointArray& added,
                                           const TRControlPointArray& updated,
                                           const TRControlPointArray& removed,
                                           const TRMapRect& rect) {
    // A null or empty rect means no redraw, but the control points below are still added,
    // refreshed and removed.
    if (!TRMapRectIsNull(rect) && rect.size.width != 0 && rect.size.height != 0) {
        if (item->GISLayerID() != 0) {
            if (std::shared_ptr<TRMapGISLayer> layer = existingGISLayerOfMemberItem(item)) {
                // The layer's feature is brought up to date before the redraw, so the tiles are
                // drawn from the new shape.
                layer->updateFeatureOfItemIDFromMapItem(item->itemID(), item);
                updateViewOfOverlayInRect(layer, rect);
            }
        } else if (dynamic_cast<const TRMapOverlay*>(item.get())) {
            updateViewOfOverlayInRect(item, rect);
            std::shared_ptr<TRMapItem> target = point->targetItem();
            // Labels are drawn in a layer of their own, which needs a separate update. It covers
            // the item's whole bounds and not just the changed rect.
            if (m_labelLayer && dynamic_cast<const TRMapShape*>(target.get()) &&
                target->isDisplayModeMaskEnable(TRShapeDisplayModeLabel))
                updateViewOfOverlayInRect(m_labelLayer, item->boundingMapRect());
        }
    }
    if (!added.empty())
        addItemsHandleAutoGroupSelectedAnimated(TRMapItemArray(added.begin(), added.end()), false,
                                                false, true);
    for (const auto& refreshed : updated) {
        updateViewPositionOfAnnotation(refreshed);
        updateIconOfAnnotation(refreshed);
    }
    if (!removed.empty())
        removeItemsAnimated(TRMapItemArray(removed.begin(), removed.end()), true);
}

void TRMapViewManager::clearEditing() {
    if (m_editingItem) {
        // Cleared without a report. A caller that wants the delegate to hear of unsaved changes
        // has to call reportUnsavedEditing first.
        m_hasUnsavedEditing = false;
        setCurrentEditingItem(nullptr);
    }
    endFastAddingWithNotification(false);
    if (m_editingControlPoints) {
        // The points are copied and the member is reset before the removal, so code that runs
        // during the removal finds no control points of a current session.
        TRMapItemArray points(m_editingControlPoints->begin(), m_editingControlPoints->end());
        m_editingControlPoints.reset();
        if (!points.empty())
            removeItemsAnimated(points, true);
    }
}

void TRMapViewManager::stopEditingWithDeselectAnyItem(bool deselect) {
    // Needed besides the one in clearEditing, which leaves the flag alone when there is no editing
    // item.
    m_hasUnsavedEditing = false;
    clearEditing();
    if (deselect)
        deselectAnyItemAnimated(true);
}

bool TRMapViewManager::isEditingItem(const std::shared_ptr<TRMapItem>& item) const {
    return editingSameItem(m_editingItem, item);
}

// ---- Fast adding ----

bool TRMapViewManager::isFastAddingAfter(const std::shared_ptr<TRMapControlPoint>& point) const {
    // Compares the objects themselves. A null point gives false even when no fast adding is going
    // on, because the base must exist.
    return m_fastAddBaseAnnotation && m_fastAddBaseAnnotation == point;
}

bool TRMapViewManager::beginFastAddingAfterWithTips(const std::shared_ptr<TRMapControlPoint>& point,
                                                    bool tips) {
    // Only a data point of the item being edited can serve as the base. A refused call leaves the
    // earlier base in place.
    if (!point || !point->isDataPointOfTarget() ||
        !editingSameItem(point->targetItem(), m_editingItem))
        return false;
    auto* editable = editingEditable(m_editingItem);
    if (!editable || !editable->supportAddPointInEditing())
        return false;
    m_fastAddBaseAnnotation = point;
    if (tips)
        selectItemWithMessageAnimated(point, editingLocalized("OnMap_Fast_Edit_After_Tips"), true);
    return true;
}

void TRMapViewManager::endFastAddingWithNotification(bool notify) {
    // Ending twice is harmless: the delegate is told only when a base was really dropped, and only
    // if the caller asks for it.
    if (!m_fastAddBaseAnnotation)
        return;
    m_fastAddBaseAnnotation = nullptr;
    if (notify && m_delegate)
        m_delegate->mapDidEndFastAdding(*this);
}

bool TRMapViewManager::handleFastAddAtCoordinate(TRLocationCoordinate coordinate) {
    // Local shared pointers keep the base and the item alive through the calls below, which can
    // replace the members.
    std::shared_ptr<TRMapControlPoint> base = m_fastAddBaseAnnotation;
    std::shared_ptr<TRMapItem> item = m_editingItem;
    auto* editable = editingEditable(item);
    if ((m_mapMode != 1 && m_mapMode != 2) || !base || !base->isDataPointOfTarget() ||
        !editingSameItem(base->targetItem(), item) || !editable ||
        !editable->supportAddPointInEditing() || !m_editingControlPoints ||
        m_editingControlPoints->empty() || !TRLocationCoordinateIsValid(coordinate))
        return false;
    TRControlPointArray& points = *m_editingControlPoints;
    auto found = std::find(points.begin(), points.end(), base);
    if (found == points.end())
        return false;
    TRCoordinate2D typed = TRCoordinate2DMakeForProjection(
        m_mapProjectionID, 0, coordinate.latitude, coordinate.longitude);
    // A point after the base must be an insertable one, which is moved to the coordinate and
    // applied. With points A, m, B and base A, m takes the coordinate; with base B there is no
    // next point and the line is extended further down.
    if (found + 1 != points.end()) {
        std::shared_ptr<TRMapControlPoint> next = *(found + 1);
        if (!next->enableInsert())
            return false;
        next->setRecordCoordinateRecordType(typed.latlng, typed.type);
        handleEditItemWithControlPoint(item, next);
        // The base moves on only if the edit has turned this point into a data point of the item.
        // Otherwise the old base stays, though the call still returns true.
        beginFastAddingAfterWithTips(next, false);
        return true;
    }
    // Past the last point only a polyline can grow; for other items the call returns false and the
    // array is unchanged.
    auto* polyline = dynamic_cast<TRMapPolyline*>(item.get());
    if (!polyline)
        return false;
    std::shared_ptr<TRMapControlPoint> added =
        polyline->makeFastAddPointAtCoordinate2DAfterPoint(typed, base);
    if (!added)
        return false;
    // The block is set before the point is added, so it is in place when the add completes. Both
    // references are weak, so the stored block keeps neither the manager nor the point alive.
    std::weak_ptr<TRMapViewManager> weak = weak_from_this();
    std::weak_ptr<TRMapControlPoint> weakPoint = added;
    setAddinggComepetionBlockForItemCompletion(
        added, [weak, weakPoint](const std::shared_ptr<TRMapItem>&) {
            std::shared_ptr<TRMapViewManager> self = weak.lock();
            if (std::shared_ptr<TRMapControlPoint> point = weakPoint.lock(); self && point)
                self->beginFastAddingAfterWithTips(point, false);
        });
    // The point joins the array first, because the edit below works on that array and expects to
    // find the point in it.
    points.push_back(added);
    addItemSelectedAnimated(added, false, true);
    handleEditItemWithControlPoint(item, added);
    return true;
}

// ---- Editing point ----

void TRMapViewManager::setEditingPointForOperation(const std::shared_ptr<TRMapAnnotation>& point,
                                                   int32_t operation) {
    // The same point with another operation counts as a change and is announced; only an identical
    // pair is ignored.
    if (point == m_editingPoint && operation == m_editingPointOperation)
        return;
    m_editingPoint = point;
    m_editingPointOperation = operation;
    if (m_delegate)
        m_delegate->mapDidChangedCurrentEditingPoint(*this);
}

void TRMapViewManager::beginEditingPointForOperation(const std::shared_ptr<TRMapAnnotation>& point,
                                                     int32_t operation) {
    setEditingPointForOperation(point, operation);
}

void TRMapViewManager::clearEditingPoint() {
    if (m_editingPoint)
        setEditingPointForOperation(nullptr, 0);
}

// ---- Item picking ----

void TRMapViewManager::beginItemPickingOfTypeWithBlock(uint32_t type, TRMapItemPickingBlock block) {
    // The selection is dropped in either case, also when a null block turns the call into the end
    // of picking.
    deselectAnyItemAnimated(false);
    if (!block) {
        endItemPicking();
        return;
    }
    // The block is stored before the type is set, and endItemPicking resets the type before the
    // block. Code that sees a non-zero type between these steps therefore still finds a block.
    setItemPickingResultBlock(std::move(block));
    m_itemPickingType = type;
}

void TRMapViewManager::endItemPicking() {
    m_itemPickingType = 0;
    setItemPickingResultBlock(nullptr);
}

TRMapItemPickingBlock TRMapViewManager::itemPickingResultBlock() const {
    std::lock_guard lock(m_itemPickingMutex);
    // Returns a copy, so the caller runs the block outside the lock. A block that itself calls
    // endItemPicking then does not deadlock on the mutex.
    return m_itemPickingResultBlock;
}

void TRMapViewManager::setItemPickingResultBlock(TRMapItemPickingBlock block) {
    std::lock_guard lock(m_itemPickingMutex);
    m_itemPickingResultBlock = std::move(block);
}
