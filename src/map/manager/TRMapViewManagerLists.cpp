/*
 * Keeps the item lists and the drawn map in step while items are added, removed, hidden, shown and
 * reloaded. Items are listed in a foreground or a background set; the batch paths change the lists
 * first, collect what must be drawn or erased into one annotation and one overlay array, and then
 * hand each array to the map view. Hiding only moves an item to the background set, so it stays
 * listed and can be shown again. Items with a GIS layer ID take another road: the add and remove
 * paths do not list them but update and redraw the layer that holds them.
 */
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRMapShape.h"

namespace {

// The shared render layer of user shapes: never hidden by id.
constexpr uint64_t listsSharedRenderLayerID = 51;

// A layer ID of 0 means the item stands on its own. Null counts as no member, so callers can ask
// before they check the pointer.
bool listsIsGISLayerMember(const std::shared_ptr<TRMapItem>& item) {
    return item && item->GISLayerID() != 0;
}

bool listsIsAnnotation(const std::shared_ptr<TRMapItem>& item) {
    return dynamic_cast<const TRMapAnnotation*>(item.get()) != nullptr;
}

bool listsIsOverlay(const std::shared_ptr<TRMapItem>& item) {
    return dynamic_cast<const TRMapOverlay*>(item.get()) != nullptr;
}

// The cast comes first because it fails on null, which keeps the second test from dereferencing a
// null item.
bool listsHasLabelBit(const std::shared_ptr<TRMapItem>& item) {
    return dynamic_cast<const TRMapShape*>(item.get()) &&
           item->isDisplayModeMaskEnable(TRShapeDisplayModeLabel);
}

// Items without the show-on-map interface count as visible; only one that has it and says no is
// hidden.
bool listsIsHiddenFromMap(const std::shared_ptr<TRMapItem>& item) {
    auto* support = dynamic_cast<const TRShowOnMapSupportItem*>(item.get());
    return support && !support->isShowOnMap();
}

// An annotation goes to `annotations`, an overlay to `overlays`, anything
// else nowhere.
void listsSortInto(const std::shared_ptr<TRMapItem>& item, TRMapItemArray& annotations,
                   TRMapItemArray& overlays) {
    // Null fails both casts and is dropped, so it needs no check of its own.
    if (listsIsAnnotation(item))
        annotations.push_back(item);
    else if (listsIsOverlay(item))
        overlays.push_back(item);
}

// The held item equal to `given`, moved from one set to the other; nil when
// `from` does not hold it.
std::shared_ptr<TRMapItem> listsMoveBetween(TRMapItemSet& from, TRMapItemSet& to,
                                            const std::shared_ptr<TRMapItem>& given) {
    // The lookup goes by the set's own equality, so `given` may be a different object from the
    // held one. Callers must go on with the returned item.
    auto it = from.find(given);
    if (it == from.end())
        return nullptr;
    // Copied before the erase, which invalidates the iterator and may drop the set's reference.
    std::shared_ptr<TRMapItem> item = *it;
    from.erase(it);
    to.insert(item);
    return item;
}

void listsClearLabelCache(uint64_t itemID) {
    TRTextLabelExpressionManager::sharedManager()->clearCacheForItemOfIDs(
        platform::IndexSet{itemID});
}

} // namespace

// ---- Accepting and leaving ----

bool TRMapViewManager::addItemToList(const std::shared_ptr<TRMapItem>& item) {
    // Both refusals come before any list or counter is touched, so a false result leaves nothing
    // to undo. Callers must not draw a refused item.
    if (auto* online = dynamic_cast<const TRMapOnlineTiledMap*>(item.get());
        online && online->zOrder() == 0)
        return false;
    if (auto* point = dynamic_cast<const TRMapAnnotation*>(item.get());
        point && !point->hasValidCoordinate())
        return false;
    // A grouped member is listed in the background set because its group is drawn in its place.
    // removeItemFromList picks the set by the same test.
    if (item->isInGroup())
        m_backgroundItems.insert(item);
    else
        m_foregroundItems.insert(item);
    // Counts stored top-level items only: a stored item with three stored subitems raises the
    // count by one, not four.
    if (item->isInDB() && !item->superitem())
        m_userItemCount++;
    if (auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item.get());
        indicator && indicator->isIndicatorEnable())
        addIndicatorForItem(item);
    if (auto* remind = dynamic_cast<const TRRemindSupportItem*>(item.get());
        remind && remind->isRemindEnable())
        addRemindForItem(item);
    if (listsHasLabelBit(item))
        showLabelForMapItem(item);
    // An item enters at most one of these lists. A world layer is kept out of the tiled maps and
    // falls through to the GIS layer test.
    if (dynamic_cast<const TRMapAssetPhotoAnnotation*>(item.get()))
        m_albumMediaItems.add(item);
    else if (dynamic_cast<const TRMapTiledMap*>(item.get()) &&
             !dynamic_cast<const TRMapWorldLayer*>(item.get()))
        m_allTiledMaps.add(item);
    else if (dynamic_cast<const TRMapGISLayer*>(item.get()))
        m_allGISLayers.add(item);
    return true;
}

// Undoes addItemToList by putting the same questions to the item again, so it relies on the item's
// present state. Call it while a grouped item still belongs to its group, because that decides
// which set it is erased from.
void TRMapViewManager::removeItemFromList(const std::shared_ptr<TRMapItem>& item) {
    if (auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item.get());
        indicator && indicator->isIndicatorEnable())
        removeIndicatorOfItem(item);
    if (auto* remind = dynamic_cast<const TRRemindSupportItem*>(item.get());
        remind && remind->isRemindEnable())
        removeRemindOfItem(item);
    // A label shown before the item lost its label bit leaves too.
    if (listsHasLabelBit(item) || isShowingLabelForMapItem(item))
        hideLabelForMapItem(item);
    // The check against zero keeps the counter from going below it.
    if (item->isInDB() && !item->superitem() && m_userItemCount > 0)
        m_userItemCount--;
    // Mirrors the chain in addItemToList, with one more case at the end: an item that is in none
    // of the three lists may be the one being followed, and following then stops.
    if (dynamic_cast<const TRMapAssetPhotoAnnotation*>(item.get()))
        m_albumMediaItems.remove(item);
    else if (dynamic_cast<const TRMapTiledMap*>(item.get()) &&
             !dynamic_cast<const TRMapWorldLayer*>(item.get()))
        m_allTiledMaps.remove(item);
    else if (dynamic_cast<const TRMapGISLayer*>(item.get()))
        m_allGISLayers.remove(item);
    else if (m_currentFollowingItem && m_currentFollowingItem->isEqual(*item))
        setCurrentFollowingItem(nullptr);
    // Blocks still registered for this item go with it, so they are not left waiting for an item
    // that is no longer listed.
    removeAddingComepetionBlockOfItem(item);
    removeAddingInitializeBlockOfItem(item);
    if (item->isInGroup())
        m_backgroundItems.erase(item);
    else
        m_foregroundItems.erase(item);
}

// ---- GIS-layer members ----

void TRMapViewManager::redrawGISLayerOverRect(const std::shared_ptr<TRMapGISLayer>& layer,
                                              const TRMapRect& rect) {
    // A null rect means the layer reported no changed area, so there is nothing to redraw.
    if (!layer || TRMapRectIsNull(rect))
        return;
    updateViewOfOverlayInRect(
        layer, layer->renderMapRectForUpdateRectAtStandardZoomScale(rect, standardZoomScale()));
}

bool TRMapViewManager::reloadGISLayerForMemberChangeIsRemove(
    const std::shared_ptr<TRMapItem>& member, bool isRemove) {
    // The result says whether a holding layer was found, not whether anything was redrawn: a null
    // update rect still gives true. An ID of 0 cannot name a member and is turned away first.
    if (!member || member->itemID() == 0)
        return false;
    std::shared_ptr<TRMapGISLayer> layer = existingGISLayerOfMemberItem(member);
    if (!layer)
        return false;
    // Passing null instead of the member asks the layer to drop the feature; otherwise the member
    // supplies the new state.
    TRMapRect rect =
        layer->updateFeatureOfItemIDFromMapItem(member->itemID(), isRemove ? nullptr : member);
    redrawGISLayerOverRect(layer, rect);
    return true;
}

void TRMapViewManager::refreshGISLayer(const std::shared_ptr<TRMapGISLayer>& layer,
                                       bool accurateRect) {
    // `layer` may be a fresh copy with the same ID. The held object stays on the map and takes
    // over the copy's content, so the lists and the view keep pointing at one object.
    std::shared_ptr<TRMapGISLayer> held = existingGISLayerOfID(layer->itemID());
    if (!held)
        return;
    if (held != layer)
        held->setWithLayer(*layer);
    // The cached labels of the layer's subitems go before the redraw, or it could show text from
    // the old content.
    if (std::optional<platform::IndexSet> ids = held->allSubitemIDs())
        TRTextLabelExpressionManager::sharedManager()->clearCacheForItemOfIDs(*ids);
    updateViewOfOverlayInRect(held, accurateRect ? held->accurateBoundingMapRect()
                                                 : held->boundingMapRect());
}

// ---- Adding ----

void TRMapViewManager::iterateAddItemAndSubitemsToListAnnotationsToMapOverlaysToMap(
    const std::shared_ptr<TRMapItem>& item, TRMapItemArray& annotations, TRMapItemArray& overlays) {
    // Lists an item and, when it shows them, its subitems, and collects those to be drawn. Nothing
    // reaches the map view here; the caller does that with the filled arrays.
    if (!item)
        return;
    if (listsIsGISLayerMember(item)) {
        reloadGISLayerForMemberChangeIsRemove(item, false);
        return;
    }
    // The test for a held item comes first so that a duplicate is not counted or given its
    // indicator twice. A refused item also keeps its subitems off the map.
    if (existsItem(item) || !addItemToList(item))
        return;
    // Group members are listed but not collected, since the group's own annotation stands for
    // them.
    if (!item->isInGroup())
        listsSortInto(item, annotations, overlays);
    if (item->shouldShowSubitemsOnMap()) {
        for (const auto& subitem : item->subitems())
            iterateAddItemAndSubitemsToListAnnotationsToMapOverlaysToMap(subitem, annotations,
                                                                         overlays);
    }
}

void TRMapViewManager::addItemSelectedAnimated(const std::shared_ptr<TRMapItem>& item,
                                               bool selected, bool animated) {
    if (!item)
        return;
    // A member has no view of its own, so selecting it goes by feature ID, and only after its
    // layer was found and updated.
    if (listsIsGISLayerMember(item)) {
        if (reloadGISLayerForMemberChangeIsRemove(item, false) && selected)
            selectFeatureOfIDAnimated(item->itemID(), animated);
        return;
    }
    // An item already held is left as it is, and `selected` has no effect on it.
    if (existsItem(item))
        return;
    // Groups, group members and items with subitems need the recursive listing, so they go through
    // the batch path with auto-grouping off. What remains is a single item that can be listed and
    // drawn directly.
    if (item->isInGroup() || item->isGroup() || !item->subitems().empty()) {
        addItemsHandleAutoGroupSelectedAnimated(TRMapItemArray{item}, false, selected, animated);
        return;
    }
    if (addItemToList(item))
        addItemToMapViewSelectedAnimated(item, selected, animated);
}

void TRMapViewManager::addItemsHandleAutoGroupSelectedAnimated(
    const std::optional<TRMapItemArray>& items, bool handleAutoGroup, bool selected,
    bool animated) {
    if (!items)
        return;
    std::shared_ptr<TRMapAnnotationGroup> group;
    // The group must take its members before the loop below lists them, because grouped items go
    // to the background set undrawn. With five items of which three can be grouped, two are
    // collected for drawing on their own and the group is drawn for the other three. A lone
    // groupable item gets no group.
    if (handleAutoGroup) {
        TRMapItemArray groupable;
        for (const auto& item : *items) {
            if (item && item->isAutoGroupingEnable() && !item->isGroup())
                groupable.push_back(item);
        }
        if (groupable.size() > 1) {
            group = std::make_shared<TRMapAnnotationGroup>();
            group->addMembers(groupable);
        }
    }
    TRMapItemArray annotations, overlays;
    annotations.reserve(64);
    overlays.reserve(64);
    for (const auto& item : *items)
        iterateAddItemAndSubitemsToListAnnotationsToMapOverlaysToMap(item, annotations, overlays);
    // The new group is not part of `items`, so it is listed separately, by the same route.
    if (group && !group->isEmpty())
        iterateAddItemAndSubitemsToListAnnotationsToMapOverlaysToMap(group, annotations, overlays);
    // When both kinds are present the overlays take the selection and the annotations are added
    // unselected, so the second call does not select again.
    if (!overlays.empty()) {
        addOverlaysToMapViewSelectedAnimated(overlays, selected, animated);
        selected = false;
    }
    if (!annotations.empty())
        addAnnotationsToMapViewSelectedAnimated(annotations, selected, animated);
    // Runs last, once the new annotations and the group have been handed to the map view.
    if (group)
        autoGroupingMapItemsAnimated(false);
}

void TRMapViewManager::addItemsWithIDsSelectedPantoAnimated(const platform::IndexSet& itemIDs,
                                                            bool selected, bool panto,
                                                            bool animated) {
    TRMapItemArray annotations, overlays;
    annotations.reserve(itemIDs.size());
    overlays.reserve(itemIDs.size());
    // The data source is locked once around the whole loop, and each lookup is told not to lock
    // again. Without a data source nothing is added and the map does not move.
    if (m_dataSource) {
        m_dataSource->lockDataSourceForAccess();
        for (uint64_t itemID : itemIDs) {
            // Held items are skipped before they are loaded. They also do not count towards the
            // area to pan to, which covers new items only.
            if (existsItemOfID(itemID))
                continue;
            if (std::shared_ptr<TRMapItem> item =
                    m_dataSource->mapItemOfIDLayerLockForAccess(itemID, nullptr, false))
                iterateAddItemAndSubitemsToListAnnotationsToMapOverlaysToMap(item, annotations,
                                                                             overlays);
        }
        m_dataSource->unlockDataSourceForAccess();
    }
    // Starts as null so that adding nothing leaves it null and ends the method before any panning.
    TRMapRect target = TRMapRectNull;
    if (!annotations.empty()) {
        addAnnotationsToMapViewSelectedAnimated(annotations, selected, animated);
        if (panto)
            target = TRMapItem::unionAllBoundingRectOfItems(annotations);
    }
    if (!overlays.empty()) {
        addOverlaysToMapViewSelectedAnimated(overlays, selected, animated);
        if (panto)
            target =
                TRMapRectNearestUnion(target, TRMapItem::unionAllBoundingRectOfItems(overlays));
    }
    if (!panto || TRMapRectIsNull(target))
        return;
    // A target as wide or as high as the whole world gives no useful place to move to, so the view
    // stays put.
    if (!(target.size.width < TRMapSizeWorld.width && target.size.height < TRMapSizeWorld.height))
        return;
    // A rect can only be fitted when both sides are above zero. One of width 0 and height 500
    // falls through, and the view goes to a radius of 300 around its middle instead.
    if (target.size.width > 0 && target.size.height > 0) {
        setVisibleMapRectAnimated(target, animated);
        return;
    }
    TRLocationCoordinate centre =
        TRCoordinateForMapPoint({TRMapRectGetMidX(target), TRMapRectGetMidY(target)});
    if (TRLocationCoordinateIsValid(centre))
        setVisibleMapRectExceptEdgePaddingAnimated(
            TRMapRectMakeWithCoordinateAndRadius(centre, 300), true, animated);
}

void TRMapViewManager::addItemsToMapViewAnimated(const TRMapItemArray& items, bool animated) {
    TRMapItemArray annotations, overlays;
    // Touches the view only; the items' places in the lists are left to the caller.
    for (const auto& item : items)
        listsSortInto(item, annotations, overlays);
    addAnnotationsToMapViewSelectedAnimated(annotations, false, animated);
    addOverlaysToMapViewSelectedAnimated(overlays, false, animated);
}

// ---- Removing ----

void TRMapViewManager::deselectAndUnhighlight(const std::shared_ptr<TRMapItem>& item) {
    // The deselect call takes no item and drops whatever is selected, so it is made only when this
    // item is the selected one.
    if (isSelectedItem(item))
        deselectAnyItemAnimated(false);
    if (isItemOfIDHighlighted(item->itemID()))
        clearHighlightedItemOfID(item->itemID());
}

// Takes an item off the lists and settles what hangs on it: selection, group, subitems and
// editing. Views are mostly just collected, so the caller must erase both arrays and refresh the
// icons of `groupsToUpdate`. An item no longer held ends the recursion at once, which makes
// repeated entries harmless.
void TRMapViewManager::
    iterateRemoveItemAndSubitemsFromListAnnotationsFromMapOverlaysFromMapGroupsNeedToUpdate(
        const std::shared_ptr<TRMapItem>& given, TRMapItemArray& annotations,
        TRMapItemArray& overlays, TRMapItemArray& groupsToUpdate) {
    std::shared_ptr<TRMapItem> item = existsItem(given);
    if (!item)
        return;
    deselectAndUnhighlight(item);
    // Must come before the item leaves its group below, since the group state picks the set to
    // erase from.
    removeItemFromList(item);
    if (std::shared_ptr<TRMapItem> groupItem = item->group()) {
        auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(groupItem);
        // Read before the removal, which may give the group another key member.
        bool wasKey = group && group->keyMember() && group->keyMember()->isEqual(*item);
        if (auto* itemGroup = dynamic_cast<TRMapItemGroup*>(groupItem.get()))
            itemGroup->removeMemberUpdateBoundingRect(item, false);
        deselectAndUnhighlight(groupItem);
        // A group that lost its last member is removed too. The member itself is not collected,
        // because only the group was drawn.
        if (group && group->isEmpty()) {
            if (existsItem(groupItem)) {
                removeItemFromList(groupItem);
                annotations.push_back(groupItem);
            }
        } else if (wasKey && group && group->keyMember()) {
            // The group's icon depends on its key member, so it needs a refresh only when that
            // member left and another has taken its place.
            groupsToUpdate.push_back(groupItem);
        }
    } else {
        listsSortInto(item, annotations, overlays);
        if (auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(item);
            group && !group->isEmpty()) {
            // The members leave the removed group for good, so none of them
            // still counts as grouped once it is drawn on its own.
            TRMapItemArray members = group->members();
            // The member list is copied first, since clearing the group empties it. showItems can
            // then bring the members from the background to the foreground set and draw them.
            group->clearAllmembers();
            showItems(members);
        }
    }
    for (const auto& subitem : item->subitems())
        iterateRemoveItemAndSubitemsFromListAnnotationsFromMapOverlaysFromMapGroupsNeedToUpdate(
            subitem, annotations, overlays, groupsToUpdate);
    if (m_editingPoint && m_editingPoint->isEqual(*item))
        clearEditingPoint();
    // Editing also ends when the edited item is a member of the layer being removed, as members do
    // not pass through here themselves. The test for a non-zero ID stops an ordinary item, whose
    // layer ID is 0, from matching a layer without an ID.
    bool editingThis = m_editingItem && m_editingItem->isEqual(*item);
    bool editingMemberOfLayer = m_editingItem && dynamic_cast<const TRMapGISLayer*>(item.get()) &&
                                m_editingItem->GISLayerID() == item->itemID() &&
                                item->itemID() != 0;
    if (editingThis || editingMemberOfLayer) {
        // The points are moved out and the field is reset before the recursion, so the nested
        // calls cannot alter the array being walked. Each point then reaches the last branch below
        // and loses its link to the target.
        if (m_editingControlPoints) {
            auto points = std::move(*m_editingControlPoints);
            m_editingControlPoints.reset();
            for (const auto& point : points)
                iterateRemoveItemAndSubitemsFromListAnnotationsFromMapOverlaysFromMapGroupsNeedToUpdate(
                    point, annotations, overlays, groupsToUpdate);
        }
        // The delegate is told while m_editingItem is still set, because it is passed along; only
        // afterwards is the editing item cleared. The ignore flag silences the message but not the
        // cleanup.
        if (m_hasUnsavedEditing) {
            if (!m_ignoreUnsavedEditingWhenRemove && m_delegate)
                m_delegate->mapDidFinishedOperationForItem(*this, TRMapOperationEditEndedUnsaved,
                                                           m_editingItem);
            m_hasUnsavedEditing = false;
        }
        setCurrentEditingItem(nullptr);
    } else if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item)) {
        point->setTargetItem(nullptr);
    }
}

void TRMapViewManager::removeItemAnimated(const std::shared_ptr<TRMapItem>& given, bool animated) {
    if (!given)
        return;
    // A layer member is not looked up in the lists. Its selection and highlight are cleared here
    // and the layer then redraws without it.
    if (listsIsGISLayerMember(given)) {
        if (isSelectedItem(given))
            deselectAnyItemAnimated(animated);
        clearHighlightedItemOfID(given->itemID());
        reloadGISLayerForMemberChangeIsRemove(given, true);
        return;
    }
    std::shared_ptr<TRMapItem> item = existsItem(given);
    if (!item)
        return;
    if (isSelectedItem(item))
        deselectAnyItemAnimated(animated);
    clearHighlightedItemOfID(item->itemID());
    // Groups, subitems and running edits need the recursive cleanup of the batch path. Only a
    // plain item is taken off the map and the lists directly.
    if (item->isInGroup() || item->isGroup() || !item->subitems().empty() || isEditingItem(item)) {
        removeItemsAnimated(TRMapItemArray{item}, animated);
        return;
    }
    removeItemFromMapViewAnimated(item, animated);
    removeItemFromList(item);
}

void TRMapViewManager::removeItemsAnimated(const TRMapItemArray& items, bool animated) {
    TRMapItemArray annotations, overlays, groupsToUpdate;
    // One deselect clears the selection for the whole batch, so later members are not tested
    // again.
    bool memberDeselected = false;
    for (const auto& item : items) {
        if (!item)
            continue;
        if (listsIsGISLayerMember(item)) {
            if (!memberDeselected && isSelectedItem(item)) {
                deselectAnyItemAnimated(animated);
                memberDeselected = true;
            }
            clearHighlightedItemOfID(item->itemID());
            reloadGISLayerForMemberChangeIsRemove(item, true);
            continue;
        }
        iterateRemoveItemAndSubitemsFromListAnnotationsFromMapOverlaysFromMapGroupsNeedToUpdate(
            item, annotations, overlays, groupsToUpdate);
    }
    if (!annotations.empty())
        removeAnnotationsFromMapViewAnimated(annotations, animated);
    if (!overlays.empty())
        removeOverlaysFromMapViewAnimated(overlays, animated);
    for (const auto& groupItem : groupsToUpdate) {
        auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(groupItem);
        // A group can be queued here and emptied later in the same batch. With members A and B and
        // A as key, removing A queues the group and removing B empties it, so its icon must not be
        // updated any more.
        if (group && !group->isEmpty() && group->keyMember())
            updateIconOfAnnotation(group);
    }
}

void TRMapViewManager::removeItemsByIDsAnimatedWithoutSaveEditing(const platform::IndexSet& itemIDs,
                                                                  bool animated,
                                                                  bool withoutSaveEditing) {
    // Raised only for the length of this removal. The recursive removal reads it to end an edit
    // without telling the delegate of unsaved changes.
    if (withoutSaveEditing)
        m_ignoreUnsavedEditingWhenRemove = true;
    // Clears by ID, so highlights also go for IDs that no held item has.
    clearHighlightedItemOfIDs(&itemIDs);
    TRMapItemArray items;
    for (uint64_t itemID : itemIDs) {
        if (std::shared_ptr<TRMapItem> item = existsItemOfID(itemID))
            items.push_back(item);
    }
    removeItemsAnimated(items, animated);
    m_ignoreUnsavedEditingWhenRemove = false;
}

void TRMapViewManager::removeGISLayerMemberOfIDsAnimatedWithoutSaveEditing(
    const platform::IndexSet& itemIDs, bool animated, bool withoutSaveEditing) {
    if (itemIDs.empty())
        return;
    if (withoutSaveEditing)
        m_ignoreUnsavedEditingWhenRemove = true;
    clearHighlightedItemOfIDs(&itemIDs);
    bool deselected = false;
    for (uint64_t itemID : itemIDs) {
        // Members are not in the lists, so each ID is looked up through its layer. IDs that no
        // layer holds are skipped.
        std::shared_ptr<TRMapGISLayer> layer = existingGISLayerForMemberID(itemID);
        if (!layer)
            continue;
        if (!deselected && isSelectedItemOfID(itemID)) {
            deselectAnyItemAnimated(animated);
            deselected = true;
        }
        // The update returns the area the feature took up in the layer's terms, and just that area
        // is redrawn.
        redrawGISLayerOverRect(layer, layer->updateFeatureOfItemIDFromMapItem(itemID, nullptr));
    }
    m_ignoreUnsavedEditingWhenRemove = false;
}

void TRMapViewManager::removeItemsFromMapViewAnimated(const TRMapItemArray& items, bool animated) {
    TRMapItemArray annotations, overlays;
    annotations.reserve(128);
    overlays.reserve(128);
    // Erases views only and leaves the lists alone, as the counterpart of
    // addItemsToMapViewAnimated.
    for (const auto& item : items)
        listsSortInto(item, annotations, overlays);
    removeAnnotationsFromMapViewAnimated(annotations, animated);
    removeOverlaysFromMapViewAnimated(overlays, animated);
}

// ---- Hiding and showing ----

void TRMapViewManager::moveToBackgroundCollecting(const std::shared_ptr<TRMapItem>& given,
                                                  TRMapItemArray& annotations,
                                                  TRMapItemArray& overlays) {
    // An item not in the foreground set stops the walk, so its subitems are not visited either.
    std::shared_ptr<TRMapItem> item = listsMoveBetween(m_foregroundItems, m_backgroundItems, given);
    if (!item)
        return;
    listsSortInto(item, annotations, overlays);
    // All subitems are followed, whatever the item now says about showing them, so ones shown
    // earlier are hidden as well.
    for (const auto& subitem : item->subitems())
        moveToBackgroundCollecting(subitem, annotations, overlays);
}

void TRMapViewManager::moveToForegroundCollecting(const std::shared_ptr<TRMapItem>& given,
                                                  TRMapItemArray& annotations,
                                                  TRMapItemArray& overlays) {
    std::shared_ptr<TRMapItem> item = listsMoveBetween(m_backgroundItems, m_foregroundItems, given);
    if (!item)
        return;
    listsSortInto(item, annotations, overlays);
    // Unlike hiding, showing follows the subitems only when the item wants them on the map;
    // otherwise they stay in the background set.
    if (item->shouldShowSubitemsOnMap()) {
        for (const auto& subitem : item->subitems())
            moveToForegroundCollecting(subitem, annotations, overlays);
    }
}

void TRMapViewManager::hideCollected(const TRMapItemArray& annotations,
                                     const TRMapItemArray& overlays) {
    if (!annotations.empty())
        removeAnnotationsFromMapViewAnimated(annotations, false);
    if (!overlays.empty())
        removeOverlaysFromMapViewAnimated(overlays, false);
}

void TRMapViewManager::hideItem(const std::shared_ptr<TRMapItem>& given) {
    // The item must be in the foreground set; if it is already hidden or unknown, nothing happens.
    std::shared_ptr<TRMapItem> item = listsMoveBetween(m_foregroundItems, m_backgroundItems, given);
    if (!item)
        return;
    removeItemFromMapViewAnimated(item, false);
    TRMapItemArray subitems = item->subitems();
    if (!subitems.empty())
        hideItems(subitems);
}

void TRMapViewManager::hideItems(const TRMapItemArray& items) {
    TRMapItemArray annotations, overlays;
    annotations.reserve(16);
    overlays.reserve(16);
    for (const auto& item : items)
        moveToBackgroundCollecting(item, annotations, overlays);
    hideCollected(annotations, overlays);
}

// Hides rather than drops: the items move to the background set, stay listed and can be brought
// back with showItems.
void TRMapViewManager::removeItemsWithIDs(const platform::IndexSet& itemIDs) {
    TRMapItemArray annotations, overlays;
    annotations.reserve(16);
    overlays.reserve(16);
    for (uint64_t itemID : itemIDs) {
        if (itemID == listsSharedRenderLayerID)
            continue;
        if (std::shared_ptr<TRMapItem> item = existsItemOfID(itemID))
            moveToBackgroundCollecting(item, annotations, overlays);
    }
    hideCollected(annotations, overlays);
}

void TRMapViewManager::showItem(const std::shared_ptr<TRMapItem>& given) {
    // Works only for items that are already listed in the background; a new item has to come in
    // through the add methods.
    std::shared_ptr<TRMapItem> item = listsMoveBetween(m_backgroundItems, m_foregroundItems, given);
    if (!item)
        return;
    addItemToMapViewSelectedAnimated(item, false, false);
    TRMapItemArray subitems = item->subitems();
    if (item->shouldShowSubitemsOnMap() && !subitems.empty())
        showItems(subitems);
}

void TRMapViewManager::showItems(const TRMapItemArray& items) {
    TRMapItemArray annotations, overlays;
    for (const auto& item : items)
        moveToForegroundCollecting(item, annotations, overlays);
    if (!annotations.empty())
        addAnnotationsToMapViewSelectedAnimated(annotations, false, false);
    if (!overlays.empty())
        addOverlaysToMapViewSelectedAnimated(overlays, false, false);
}

// ---- Reloading ----

bool TRMapViewManager::reloadItem(const std::shared_ptr<TRMapItem>& item) {
    // Replaces the held item with `item`, which may be the same object or a newer copy, and keeps
    // selection and group where it can. False means null, not held, or a member without a layer.
    if (!item)
        return false;
    // A layer is refreshed in place instead of being removed and added again.
    if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item)) {
        refreshGISLayer(layer, false);
        return true;
    }
    if (listsIsGISLayerMember(item))
        return reloadGISLayerForMemberChangeIsRemove(item, false);
    std::shared_ptr<TRMapItem> held = existsItem(item);
    if (!held)
        return false;
    listsClearLabelCache(held->itemID());
    // A subitem is reloaded through its parent: the new copy takes the old one's place and the
    // parent is reloaded, climbing until an item has no superitem. A part within a track within a
    // folder thus ends up reloading the folder.
    if (std::shared_ptr<TRMapItem> superitem = held->superitem()) {
        if (held != item)
            superitem->replaceSubitemWithItem(held, item);
        return reloadItem(superitem);
    }
    // Asked before the removal below, which drops the selection.
    bool selected = isSelectedItem(held);
    // A selected overlay's new copy takes over the held one's coordinate, so reselecting it does
    // not shift that point.
    if (selected && held != item && listsIsOverlay(item))
        item->setCoordinate(held->coordinate());
    std::shared_ptr<TRMapAnnotationGroup> group =
        std::dynamic_pointer_cast<TRMapAnnotationGroup>(held->group());
    // With one member or none the group will be empty and gone after the removal, so there is
    // nothing to rejoin.
    if (group && group->memberCount() <= 1)
        group = nullptr;
    removeItemAnimated(held, false);
    // An item now marked as hidden is removed and not put back, which still counts as a successful
    // reload. Joining the group comes before adding, so that the item is listed as a grouped
    // member.
    if (!listsIsHiddenFromMap(item)) {
        if (group && item->needAutoGroupWithItemGroupClassAtStandardZoomScale(group, nullptr,
                                                                              standardZoomScale()))
            group->addMember(item);
        addItemSelectedAnimated(item, selected, false);
    }
    return true;
}

void TRMapViewManager::reloadItems(const TRMapItemArray& items) {
    if (items.empty())
        return;
    // The single case goes to reloadItem because that one restores selection and group, which the
    // batch below does not.
    if (items.size() == 1) {
        reloadItem(items.front());
        return;
    }
    // The selection survives only when exactly one item is selected and it is not being reloaded.
    // With A selected, reloading B and C keeps it, while reloading A and B clears it.
    std::optional<TRMapItemArray> selectedItems = allSelectedItems();
    bool keepSelection = false;
    if (selectedItems && selectedItems->size() == 1) {
        keepSelection = true;
        for (const auto& item : items) {
            if (item && item->isEqual(*selectedItems->front()))
                keepSelection = false;
        }
    }
    if (!keepSelection)
        deselectAnyItemAnimated(false);
    TRMapItemArray toRemove, toAdd;
    for (const auto& given : items) {
        if (!given)
            continue;
        if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(given)) {
            refreshGISLayer(layer, true);
            continue;
        }
        if (listsIsGISLayerMember(given)) {
            listsClearLabelCache(given->itemID());
            reloadGISLayerForMemberChangeIsRemove(given, false);
            continue;
        }
        std::shared_ptr<TRMapItem> held = existsItem(given);
        if (!held)
            continue;
        listsClearLabelCache(held->itemID());
        std::shared_ptr<TRMapItem> fresh = given;
        // The parent stands in for the subitem in both arrays. Two subitems of one parent queue it
        // twice, and the second removal then finds nothing held.
        if (std::shared_ptr<TRMapItem> superitem = held->superitem()) {
            if (held != fresh)
                superitem->replaceSubitemWithItem(held, fresh);
            held = superitem;
            fresh = superitem;
        }
        toRemove.push_back(held);
        if (!listsIsHiddenFromMap(fresh))
            toAdd.push_back(fresh);
    }
    // All removals come before the additions, because a new copy equals the held item and would be
    // turned away as already present.
    removeItemsAnimated(toRemove, false);
    addItemsSelectedAnimated(toAdd, false, false);
}

void TRMapViewManager::reloadItemsWithIDs(const platform::IndexSet& itemIDs) {
    if (itemIDs.empty() || !m_dataSource)
        return;
    reloadItems(m_dataSource->mapItemsOfIDsLockForAccess(itemIDs, true));
}

void TRMapViewManager::reloadMapItemsInRectAnimated(const TRMapRect& rect, bool animated) {
    if (!m_dataSource)
        return;
    // The load may finish after the manager is gone, so the block holds it weakly and does not
    // keep it alive.
    std::weak_ptr<TRMapViewManager> weak = weak_from_this();
    m_dataSource->mapStartLoadMapItemsInMapRectCompletion(
        *this, rect, [weak, animated](const std::optional<TRMapItemArray>& items, bool finished) {
            std::shared_ptr<TRMapViewManager> self = weak.lock();
            // Results passed before the final call are ignored; items are added once, when loading
            // has finished.
            if (self && items && finished)
                self->addItemsSelectedAnimated(*items, false, animated);
        });
}
