// The overlay's tool buttons and the edit and more menus of its item.

#include <algorithm>
#include <set>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Bits of the map's user locating mode.
constexpr int32_t kToolsLocatingBit = 2;
// Tested separately from the locating bit, so modes combine: 18 is 2 + 16, locating with the map
// turning by heading.
constexpr int32_t kToolsTurnWithHeadingBit = 16;
// Chooses between the on and off button for turning toward the followed line, so 34 is locating
// together with this turning.
constexpr int32_t kToolsTurnTowardFollowingBit = 32;

// Layer ID 0 means that the item is in no layer. A null item or one without layer support also
// gives false.
bool toolsIsMember(const std::shared_ptr<TRItem>& item) {
    auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item);
    return member && member->GISLayerID() != 0;
}

// True for the path the recorder is writing right now. A null item or a missing recorder gives
// false.
bool toolsIsRecording(const std::shared_ptr<TRItem>& item) {
    auto recorder = TRGPSTrackManager::sharedManager();
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    return recorder && mapItem && recorder->isCurrentTrackingPath(mapItem);
}

bool toolsIsBeingEdited(const std::shared_ptr<TRItem>& item) {
    auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(item);
    return editable && editable->isEditing();
}

// Gives -1 for anything that is not a point, null included. Callers use type >= 0 to tell points
// from shapes, lines and maps.
int toolsAnnotationType(const std::shared_ptr<TRItem>& item) {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    return point ? point->annotationType() : -1;
}

bool toolsTypeIn(int type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

void toolsAppend(std::vector<int64_t>& list, std::initializer_list<int64_t> ids) {
    list.insert(list.end(), ids);
}

} // namespace

// Working state of one pass over an item. addToolsForItem fills in the shared answers, the helpers
// for the map's mode append buttons, and addToolsForItem then joins the lists.
struct TROnMapOverlayViewController::ToolLists {
    std::vector<int64_t> main;
    // Held back until the edit menu and delete buttons are in main, so these come after them in
    // the row.
    std::vector<int64_t> trailing;
    // Starts true for an item that is not followed in editing mode. The helpers can only turn it
    // off, mostly where the item has its own way of being removed or left.
    bool deleteAllowed = false;
    // Worked out once and used for both the hide button and the hide entry of the edit menu.
    bool hideAllowed = false;
    bool locating = false;
    int32_t locatingMode = 0;
};

// An item in a layer can't be hidden on its own, whichever branch decides.
bool TROnMapOverlayViewController::hideAllowed() const {
    const bool member = toolsIsMember(item_);
    const int type = toolsAnnotationType(item_);
    // Point types 1 to 60 are settled here and never reach the tests below. Type 30 outside a
    // layer can be hidden, type 20 can't in any case.
    if (type >= 1 && type <= 60)
        return !member && !toolsTypeIn(type, {1, 3, 10, 11, 12, 13, 20, 21, 22, 24, 25, 41, 60});
    const bool followed = isFollowedItem();
    // A track being recorded or a line being followed has to stay visible while that goes on.
    if ((std::dynamic_pointer_cast<TRMapTrackPath>(item_) && toolsIsRecording(item_)) || followed)
        return false;
    // In editing mode an item whose points are being changed can't be hidden until that editing
    // ends.
    if (mapIsInEditingMode() && std::dynamic_pointer_cast<TRControlEditableItem>(item_))
        return !toolsIsBeingEdited(item_) && !member;
    return !member;
}

// An item page without an item gets no buttons and does not fall through to the download pages.
// The container check here also covers addToolsForItem and addToolsForPages, which dereference it
// without checking again.
void TROnMapOverlayViewController::insertOrUpdateAllToolViews() {
    if (!toolViewContainer_)
        return;
    if (isForItem()) {
        if (item_)
            addToolsForItem();
        return;
    }
    addToolsForPages();
}

// The row is put together in a fixed order: zoom, the tools of the map's mode, edit menu, delete,
// trailing tools, more menu, detail. The order of the calls matters, because the mode helpers may
// withdraw deleteAllowed before it is read.
void TROnMapOverlayViewController::addToolsForItem() {
    auto map = mapViewManager();
    ToolLists lists;
    lists.locatingMode = map ? map->userLocatingMode() : 0;
    lists.locating = (lists.locatingMode & kToolsLocatingBit) != 0;
    lists.hideAllowed = hideAllowed();
    const bool followed = isFollowedItem();
    lists.deleteAllowed = mapIsInEditingMode() && !followed;
    // Zoom is left out for the user's own position while locating is on.
    if (!(isCurrentPositionItem() && lists.locating))
        lists.main.push_back(TRToolOperationZoom);
    if (mapIsInCommonMode() || mapIsInEditingMode())
        addBrowsingOrEditingTools(lists);
    else if (mapIsInMeasuringMode())
        addMeasuringTools(lists);

    // The menu entries are kept in a member, and the button is added only if there are some, so an
    // edit button never opens an empty menu. A followed item gets neither this menu nor the more
    // menu.
    editMenuItemIDs_.clear();
    if (!followed)
        editMenuItemIDs_ = getEditMenuItemIDsWithEnableHide(lists.hideAllowed);
    if (!editMenuItemIDs_.empty())
        lists.main.push_back(TRToolOperationEditMenu);
    if (lists.deleteAllowed)
        lists.main.push_back(TRToolOperationDelete);
    lists.main.insert(lists.main.end(), lists.trailing.begin(), lists.trailing.end());
    moreMenuItemIDs_.clear();
    if (!followed)
        moreMenuItemIDs_ = getMoreMenuItemIDs();
    if (!moreMenuItemIDs_.empty())
        lists.main.push_back(TRToolOperationMore);
    lists.main.push_back(TRToolOperationDetail);
    // Six buttons do not fit a phone's row: a point gives up its more menu
    // first, then anything gives up zooming.
    if (lists.main.size() >= 6 && std::dynamic_pointer_cast<TRMapAnnotation>(item_)) {
        // The entries go together with the button, so that the stored menu matches what the row
        // offers.
        moreMenuItemIDs_.clear();
        std::erase(lists.main, int64_t(TRToolOperationMore));
    }
    // Counted again after the more menu has gone. A point with seven buttons drops to six and then
    // loses zoom too, ending at five; a point with six stops at five and keeps zoom. If the list
    // has no zoom button, nothing is removed.
    if (lists.main.size() >= 6)
        std::erase(lists.main, int64_t(TRToolOperationZoom));
    for (int64_t toolID : lists.main)
        toolViewContainer_->addOrFindButtonOfViewID(toolID);
}

// Chooses by point type first; items that are not points have type -1 and reach the last two
// branches. Hide and the buttons for following a line are added afterwards, whichever branch ran.
void TROnMapOverlayViewController::addBrowsingOrEditingTools(ToolLists& lists) {
    const bool editing = mapIsInEditingMode();
    const int type = toolsAnnotationType(item_);
    auto recorder = TRGPSTrackManager::sharedManager();
    if (type == TRAnnotationTypeCurrentPosition) {
        // While locating, the buttons switch location, map rotation and recording, each showing
        // the opposite of the current state. With locating off, the marker can be hidden or saved
        // instead, and these two go to the trailing list.
        if (lists.locating) {
            lists.main.push_back(TRToolOperationLocationOff);
            if (headingAvailable())
                lists.main.push_back((lists.locatingMode & kToolsTurnWithHeadingBit)
                                         ? TRToolOperationAutoRotateOff
                                         : TRToolOperationAutoRotateOn);
            lists.main.push_back(recorder && recorder->isTracking() ? TRToolOperationStopRecord
                                                                    : TRToolOperationStartRecord);
        } else {
            toolsAppend(lists.trailing,
                        {TRToolOperationHideCurrentPosition, TRToolOperationAddFav});
        }
        lists.deleteAllowed = false;
    } else if (type == TRAnnotationTypeDropPin || type == TRAnnotationTypeSearchResult) {
        // The confirmed delete stands in for the general delete button, so that one is switched
        // off to avoid offering both.
        toolsAppend(lists.trailing, {TRToolOperationDeleteConfirmed, TRToolOperationAddFav});
        lists.deleteAllowed = false;
    } else if (type == TRAnnotationTypeRouteStart) {
        // The start of a route has no previous step and the end has no next one; the points
        // between get both.
        toolsAppend(lists.main, {TRToolOperationDataList, TRToolOperationNext});
        lists.deleteAllowed = false;
    } else if (type == TRAnnotationTypeRoutePass || type == TRAnnotationTypeRouteStep) {
        toolsAppend(lists.main,
                    {TRToolOperationDataList, TRToolOperationPrevious, TRToolOperationNext});
        lists.deleteAllowed = false;
    } else if (type == TRAnnotationTypeRouteEnd) {
        toolsAppend(lists.main, {TRToolOperationDataList, TRToolOperationPrevious});
        lists.deleteAllowed = false;
    } else if (type == TRAnnotationTypeAlbumAsset) {
        lists.main.push_back(TRToolOperationSlideshow);
        if (editing)
            lists.trailing.push_back(TRToolOperationAddFav);
        lists.deleteAllowed = false;
    } else if (type == TRAnnotationTypeControlPoint) {
        addControlPointTools(lists);
        // Keeps the remaining points away from the branches for lines and other items.
        // deleteAllowed is untouched, so in editing mode they still get the general delete button.
        lists.deleteAllowed = false;
    } else if (type >= 0) {
        // Other points add nothing of their own.
    } else if (std::dynamic_pointer_cast<TRMapTrackPath>(item_) && toolsIsRecording(item_)) {
        // A recording track is ended with its own buttons instead of delete. Saving and starting
        // anew is offered as long as the recorder has not stopped.
        lists.main.push_back(TRToolOperationStopRecord);
        if (recorder && !recorder->isStopped())
            lists.main.push_back(TRToolOperationSaveAndStartRecord);
        lists.main.push_back(TRToolOperationDiscardRecord);
        lists.deleteAllowed = false;
    } else {
        addOtherItemTools(lists);
    }
    // In editing mode hiding is an entry of the edit menu, so the button is for browsing alone.
    if (mapIsInCommonMode() && lists.hideAllowed)
        lists.main.push_back(TRToolOperationHide);
    auto polyline = std::dynamic_pointer_cast<TRMapPolyline>(item_);
    if (polyline && !toolsIsRecording(item_)) {
        // A followed route ends up with zoom, stop, the turn switch, the sound switch and detail:
        // five buttons, so none has to give way.
        if (isFollowedItem()) {
            lists.main.push_back(TRToolOperationRouteStop);
            lists.main.push_back((lists.locatingMode & kToolsTurnTowardFollowingBit)
                                     ? TRToolOperationTowardFollowingOff
                                     : TRToolOperationTowardFollowingOn);
            lists.main.push_back(TRSettingsDAO::sharedDAO().muteDirectionRouteSpeech()
                                     ? TRToolOperationUnMute
                                     : TRToolOperationMute);
        } else if (mapIsInCommonMode() && polyline->supportFollowingNow()) {
            lists.main.push_back(TRToolOperationRouteStart);
        }
    }
}

// Called while browsing or editing. A control point that is not one of the target's data points
// adds nothing.
void TROnMapOverlayViewController::addControlPointTools(ToolLists& lists) {
    auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item_);
    if (!point || !point->isDataPointOfTarget())
        return;
    if (mapIsInCommonMode()) {
        lists.main.push_back(TRToolOperationQuitViewPoint);
        return;
    }
    auto target = point->targetItem();
    auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(target);
    // Both the point and its target must allow deletion. As a trailing tool this comes after the
    // edit menu button.
    if (point->enableDelete() && editable && editable->supportDeletePointInEditing())
        lists.trailing.push_back(TRToolOperationDeletePoint);
    if (editable && editable->isEditing()) {
        auto map = mapViewManager();
        // Unsaved changes turn the way out of editing into a save; without changes it is a plain
        // quit.
        lists.trailing.push_back(map && map->hasUnsavedEditing() ? TRToolOperationSaveEdit
                                                                 : TRToolOperationQuitEdit);
    }
}

// Handles items that are neither points nor the track being recorded. A followed item returns
// early, before the buttons for its points.
void TROnMapOverlayViewController::addOtherItemTools(ToolLists& lists) {
    const bool followed = isFollowedItem();
    const bool beingEdited = toolsIsBeingEdited(item_);
    const bool reloadable = std::dynamic_pointer_cast<TRMapTiledMap>(item_) ||
                            std::dynamic_pointer_cast<TRMapTextOverlay>(item_);
    // Reloading is withheld while the item's points are being edited.
    if (reloadable && !beingEdited)
        lists.main.push_back(TRToolOperationReload);
    else if (std::dynamic_pointer_cast<TRUserDirectionRoute>(item_) && !followed)
        lists.main.push_back(TRToolOperationDataList);
    auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(item_);
    if (!editable || followed)
        return;
    if (mapIsInEditingMode()) {
        // An item under editing can be cancelled, saved or left, but not deleted until that is
        // over.
        if (beingEdited) {
            lists.main.push_back(TRToolOperationCancelEdit);
            auto map = mapViewManager();
            lists.main.push_back(map && map->hasUnsavedEditing() ? TRToolOperationSaveEdit
                                                                 : TRToolOperationQuitEdit);
            lists.deleteAllowed = false;
        }
    } else if (beingEdited) {
        // Outside editing mode, an item in its editing state is one whose points are merely being
        // viewed, so the button leaves that view and there is nothing to save.
        lists.main.push_back(TRToolOperationQuitViewPoint);
    } else if (editable->supportReadonlyEditing() &&
               !std::dynamic_pointer_cast<TRUserPlacemark>(item_)) {
        lists.main.push_back(TRToolOperationViewPoints);
    }
}

// Chooses by point type as the browsing helper does, but puts its buttons straight into main.
// Measuring type 2 works with a start and an end, so there nearly all points can be taken as
// either.
void TROnMapOverlayViewController::addMeasuringTools(ToolLists& lists) {
    auto map = mapViewManager();
    const bool segment = map && map->currentMeasuringType() == 2;
    // Does nothing for other measuring types, so it can be called without testing for that first.
    auto endPoints = [&] {
        if (segment)
            toolsAppend(lists.main,
                        {TRToolOperationMeasureSetStartPoint, TRToolOperationMeasureSetEndPoint});
    };
    const int type = toolsAnnotationType(item_);
    if (type == TRAnnotationTypeCurrentPosition) {
        lists.main.push_back(lists.locating ? TRToolOperationLocationOff
                                            : TRToolOperationHideCurrentPosition);
        // The start and end buttons take the place of the rotation switch, so the two never appear
        // together.
        if (segment)
            endPoints();
        else if (lists.locating && headingAvailable())
            lists.main.push_back((lists.locatingMode & kToolsTurnWithHeadingBit)
                                     ? TRToolOperationAutoRotateOff
                                     : TRToolOperationAutoRotateOn);
    } else if (type == TRAnnotationTypeControlPoint) {
        auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item_);
        if (!point || !point->isDataPointOfTarget()) {
            endPoints();
        } else if (segment) {
            lists.main.push_back(TRToolOperationQuitViewPoint);
            endPoints();
        } else if (auto target = point->targetItem();
                   target && map &&
                   target == std::static_pointer_cast<TRMapItem>(map->currentMeasureItem())) {
            auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(target);
            if (point->enableDelete() && editable && editable->supportDeletePointInEditing())
                lists.main.push_back(TRToolOperationDeletePoint);
            lists.main.push_back(TRToolOperationResetMeasure);
            auto line = std::dynamic_pointer_cast<TRMapPolyline>(target);
            const bool polygon = std::dynamic_pointer_cast<TRMapPolygon>(target) != nullptr;
            // A measured polygon can be saved from three points on, an open line from two. A
            // closed line that is not a polygon is not offered for saving.
            if (line && ((polygon && line->pointCount() > 2) ||
                         (!polygon && !line->closeSubpath() && line->pointCount() >= 2)))
                lists.main.push_back(TRToolOperationSaveMeasure);
        }
    } else if (type >= 0) {
        // At most one of these cases applies, and the start and end buttons follow after it in
        // every case.
        if (type == TRAnnotationTypeDropPin)
            lists.main.push_back(TRToolOperationDeleteConfirmed);
        else if (toolsTypeIn(type, {4, 20, 21, 22, 24, 25, 30}) && lists.hideAllowed)
            lists.main.push_back(TRToolOperationHide);
        else if (type == TRAnnotationTypeRouteStart)
            toolsAppend(lists.main, {TRToolOperationDataList, TRToolOperationNext});
        else if (type == TRAnnotationTypeRoutePass || type == TRAnnotationTypeRouteStep)
            toolsAppend(lists.main, {TRToolOperationPrevious, TRToolOperationNext});
        else if (type == TRAnnotationTypeRouteEnd)
            toolsAppend(lists.main, {TRToolOperationDataList, TRToolOperationPrevious});
        else if (type == TRAnnotationTypeAlbumAsset)
            lists.main.push_back(TRToolOperationSlideshow);
        endPoints();
    } else {
        if (auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(item_)) {
            // As in browsing, the editing state here means that the points are being viewed, so
            // the button offers to leave the view.
            if (editable->isEditing())
                lists.main.push_back(TRToolOperationQuitViewPoint);
            else if (editable->supportReadonlyEditing() &&
                     !std::dynamic_pointer_cast<TRUserPlacemark>(item_))
                lists.main.push_back(TRToolOperationViewPoints);
        }
        if (std::dynamic_pointer_cast<TRUserDirectionRoute>(item_))
            lists.main.push_back(TRToolOperationDataList);
        if (lists.hideAllowed)
            lists.main.push_back(TRToolOperationHide);
        // A whole line can be taken for the measurement at once instead of a start and an end
        // point.
        if (segment && std::dynamic_pointer_cast<TRMapPolyline>(item_))
            lists.main.push_back(TRToolOperationMeasureSetLine);
    }
    // The general delete is never offered while measuring; dropped pins and measured points have
    // their own delete buttons above.
    lists.deleteAllowed = false;
}

// ---- Menus ----

std::vector<uint32_t> TROnMapOverlayViewController::cleanedMenu(std::vector<uint32_t> ids) {
    // Lets the menu builders add separators freely. Neighbouring repeats are merged first, so one
    // removal at each end is enough: separator, adjust, separator, hide becomes adjust, separator,
    // hide. A lone separator leaves an empty list, which is why emptiness is tested again before
    // the back is read.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!ids.empty() && ids.front() == TRToolMenuItemSeparator)
        ids.erase(ids.begin());
    if (!ids.empty() && ids.back() == TRToolMenuItemSeparator)
        ids.pop_back();
    return ids;
}

std::vector<uint32_t>
TROnMapOverlayViewController::getEditMenuItemIDsWithEnableHide(bool enableHide) const {
    // Outside editing mode the list is empty, and so the edit menu button does not appear there.
    if (!mapIsInEditingMode() || !item_)
        return {};
    std::vector<uint32_t> ids;
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    auto editable = std::dynamic_pointer_cast<TRControlEditableItem>(item_);
    if (point) {
        const int type = point->annotationType();
        if (type == TRAnnotationTypeDropPin) {
            ids = {TRToolMenuItemMoveByDistanceAndAngle, TRToolMenuItemDragOnMap};
        } else if (type == TRAnnotationTypeUserPlacemark) {
            ids = {TRToolMenuItemRotate, TRToolMenuItemSeparator,
                   TRToolMenuItemMoveByDistanceAndAngle, TRToolMenuItemDragOnMap};
        } else if (type == TRAnnotationTypeControlPoint) {
            auto control = std::static_pointer_cast<TRMapControlPoint>(point);
            auto target = control->targetItem();
            auto targetEditable = std::dynamic_pointer_cast<TRControlEditableItem>(target);
            if (control->isDataPointOfTarget() && targetEditable) {
                // This assignment replaces the list, so it has to come before the entries pushed
                // below. If moving is not allowed, the separator that follows ends up in front and
                // cleanedMenu removes it.
                if (control->enableMove() && targetEditable->supportMovePointInEditing())
                    ids = {TRToolMenuItemMoveByDistanceAndAngle, TRToolMenuItemDragOnMap};
                ids.push_back(TRToolMenuItemSeparator);
                auto map = mapViewManager();
                auto edited = map ? map->currentEditingItem() : nullptr;
                // Appending is withheld while a track path is the edited item, and also when fast
                // adding already continues from this very point.
                if (targetEditable->supportAddPointInEditing() &&
                    !std::dynamic_pointer_cast<TRMapTrackPath>(edited) &&
                    !(map && map->isFastAddingAfter(control)))
                    ids.push_back(TRToolMenuItemFastAppend);
                // The target decides by the point's index whether it can be divided there.
                if (targetEditable->supportDividingAtPointOfIndex(control->index()))
                    ids.push_back(TRToolMenuItemDivideLine);
            }
        }
    } else if (editable && !toolsIsRecording(item_) && !editable->isEditing()) {
        if (std::dynamic_pointer_cast<TRUserDirectionRoute>(item_)) {
            // The route is tested before the polyline, so it gets its own conversion and not the
            // entries for lines.
            ids.push_back(TRToolMenuItemPolylineFromRoute);
        } else if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(item_);
                   line && !std::dynamic_pointer_cast<TRMapPolygon>(item_)) {
            ids.push_back(TRToolMenuItemReverse);
            // A polygon needs at least three points, so a line of two can be reversed but not
            // converted. An editable line of three that may be hidden gets reverse, polygon,
            // separator, adjust, separator, hide.
            if (line->pointCount() > 2)
                ids.push_back(TRToolMenuItemPolygonFromPath);
        } else if (std::dynamic_pointer_cast<TRMapRectangle>(item_)) {
            ids.insert(ids.end(), {TRToolMenuItemInputSize, TRToolMenuItemSeparator,
                                   TRToolMenuItemBulkDelete, TRToolMenuItemBulkProperty});
        }
        if (editable->supportEditing())
            ids.insert(ids.end(), {TRToolMenuItemSeparator, TRToolMenuItemAdjustPoints});
    }
    if (enableHide)
        ids.insert(ids.end(), {TRToolMenuItemSeparator, TRToolMenuItemHide});
    return cleanedMenu(std::move(ids));
}

std::vector<uint32_t> TROnMapOverlayViewController::getMoreMenuItemIDs() const {
    const int type = toolsAnnotationType(item_);
    // Items that are not points have type -1, which is not in the list, so they never have a more
    // menu.
    if (!toolsTypeIn(type, {1, 3, 4, 20, 21, 22, 24, 25, 30, 41, 60}))
        return {};
    // While editing or measuring, a control point leaves its place in the row to the tools for its
    // line.
    if (type == TRAnnotationTypeControlPoint && !mapIsInCommonMode())
        return {};
    std::vector<uint32_t> ids;
    if (mapIsInCommonMode() || mapIsInEditingMode()) {
        ids = {TRToolMenuItemRouteFrom, TRToolMenuItemRoutePassBy, TRToolMenuItemRouteTo};
        auto map = mapViewManager();
        const bool locating = map && (map->userLocatingMode() & kToolsLocatingBit);
        // Handing a route to another app is left out for the user's own position while locating is
        // on.
        if (!(type == TRAnnotationTypeCurrentPosition && locating))
            ids.push_back(TRToolMenuItemRouteInOtherApp);
        ids.insert(ids.end(), {TRToolMenuItemSeparator, TRToolMenuItemStreetView});
    } else if (mapIsInMeasuringMode()) {
        // Routing entries are left out while measuring, which leaves the street view alone.
        ids = {TRToolMenuItemStreetView};
    }
    return cleanedMenu(std::move(ids));
}

// ---- Pages of the map download and the screenshot ----

void TROnMapOverlayViewController::addToolsForPages() {
    auto& tools = *toolViewContainer_;
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto condition = downloads ? downloads->preparingCondition() : nullptr;
    auto baseMap = condition ? condition->baseMap() : nullptr;
    switch (contentType_) {
    case TROnMapOverlayContentTypeDownloadSetMap:
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadQuitSet, 5);
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadOpenHowTo, 5);
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadNextStep, 3)
            ->setEnable(baseMap != nullptr);
        break;
    case TROnMapOverlayContentTypeDownloadSetRegion: {
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadPrevStep, 2);
        auto edge = condition ? condition->edgeShape() : nullptr;
        auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item_);
        auto shape = std::dynamic_pointer_cast<TRMapShape>(item_);
        // One button at most, by what is selected: a point of the current region can be deleted,
        // another suitable shape can become the region, and with no map item selected the region
        // can be changed. Any other map item gets none of the three.
        if (point && edge && point->targetItem() == std::static_pointer_cast<TRMapItem>(edge))
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadRegionDeletePoint, 5);
        else if (shape && shape != edge && TRDownloadRegionShapeType(shape.get()) != 0)
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadRegionUse, 5);
        else if (!std::dynamic_pointer_cast<TRMapItem>(item_))
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadRegionChange, 5);
        bool enable = false;
        // Going on needs a region with an extent in the projection of the chosen map. A null
        // rectangle, or one without width or height, such as points along a straight horizontal
        // line give, keeps the button disabled.
        if (baseMap && edge) {
            TRMapRect rect = edge->boundingMapRectForProjection(baseMap->projectionID());
            enable = !TRMapRectIsNull(rect) && rect.size.width != 0 && rect.size.height != 0;
        }
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadNextStep, 3)
            ->setEnable(enable);
        break;
    }
    case TROnMapOverlayContentTypeDownloadSetZoomLevels:
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadPrevStep, 2);
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadDefaultZoom, 5);
        // Starting needs at least one chosen zoom level.
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadStart, 5)
            ->setEnable(condition && !condition->zoomLevels().isEmpty());
        break;
    case TROnMapOverlayContentTypeDownloading:
        if (!downloads)
            break;
        // The manager is asked about each action separately, so several groups of buttons can
        // appear together. Continue is withheld while it waits for a connection.
        if (downloads->canStopAndClearNow()) {
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadDiscard, 5);
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadingOption, 5);
        }
        if (downloads->canPauseNow())
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadPause, 5);
        if (downloads->canStartNow() && !downloads->isWaitingConnection())
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadContinue, 5);
        if (downloads->canFinishNow()) {
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadDoneAndShow, 5);
            tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationDownloadDoneAndNotShow, 5);
        }
        break;
    case TROnMapOverlayContentTypeScreenShot:
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationCancel, 5);
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationSave, 5);
        tools.addOrFindButtonOfViewIDWithStyle(TRToolOperationShare, 5);
        break;
    default:
        break;
    }
}
