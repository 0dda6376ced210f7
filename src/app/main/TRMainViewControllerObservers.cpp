// The main screen keeps the map in step with the data-change posts of every
// screen: items shown, hidden, reloaded and deleted, indicators, labels,
// reminders, selectability, the overlay of the selection, icons, and the
// store and map torn down and built again around a restore of all data. It
// also follows three settings of its own and, while album photos are on the
// map, the photo library; and it starts the item web share.
#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <memory>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaPhotoLibraryWatch.h"
#include "foundation/net/KSNetExtensions.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "location/ui/TRRealtimePanel.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/photos/PhotoLibrary.h"
#include "settings/TRMiscViewController.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"
#include "webshare/panel/TRWebSharPanelViewController.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace {

// The index set under the key; none when absent or of another kind.
const platform::IndexSet* observedIndexSet(const platform::Notification& n, const char* key) {
    // The pointer leads into the notification's own data. It is good while the handler runs and
    // must not be kept for later work.
    auto found = n.userInfo.find(key);
    if (found == n.userInfo.end() || !found->second.isIndexSet())
        return nullptr;
    return &found->second.indexSet();
}

// The on-map operation of an edit post; 0 (none) when absent.
int64_t observedMapOperation(const platform::Notification& n) {
    // A value that is not a number counts as none too, so a malformed edit post does nothing on
    // the map.
    auto found = n.userInfo.find(TRNotificationKeyMapOperation);
    if (found == n.userInfo.end() || !found->second.isNumber())
        return TROnMapOperationNone;
    return found->second.int64Value();
}

// An array under the key: its items; none (and a failed expectation logged)
// when the key holds something else.
std::optional<TRMapItemArray> observedMapItems(const platform::Notification& n, const char* key) {
    // An absent key and an empty list differ: absent gives no value, an array without map items
    // gives an empty array. The import handler stops at the first but goes on with the second.
    auto found = n.userInfo.find(key);
    if (found == n.userInfo.end())
        return std::nullopt;
    if (!found->second.isArray()) {
        KSLogError("Not meet expectation! (%s), function: %s, file %@, line %d.",
                   "[value isKindOfClass:[NSArray class]]", __func__, std::string(__FILE__),
                   int(__LINE__));
        return std::nullopt;
    }
    TRMapItemArray items;
    // Entries that are not map items are left out without a message.
    for (const auto& item : TRNotificationItems(n, key)) {
        if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
            items.push_back(mapItem);
    }
    return items;
}

// Whether the photo library should tell this screen of its changes: only
// while album photos are on the map.
bool albumPhotosConfigured() {
    return TRConfigurationsDAO::sharedDAO().mediaGroup() != nullptr;
}

// The album-changed question of the foreground handler is on screen.
std::atomic<bool>& albumChangedQuestionShown() {
    // One flag for the whole process, not one per screen. It is atomic, so reading and setting it
    // needs no lock.
    static std::atomic<bool> shown{false};
    return shown;
}

} // namespace

// ---- Observing ----

void TRMainViewController::startObserveDefaultNotifications() {
    TRBasicViewController::startObserveDefaultNotifications();
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    using Handler = void (TRMainViewController::*)(const platform::Notification&);
    // Maps each setting's post to the method that answers it. A further setting needs one more
    // entry here, as the loop does the registration.
    const std::pair<const char*, Handler> settings[] = {
        {TRUnitChangeNotification, &TRMainViewController::handleUnitDidChangeNotification},
        {TRMiscViewController::gpsAccuracyChangeNotification,
         &TRMainViewController::handleGPSAccDidChangeNotification},
        {TRMiscViewController::gpsActivityTypeChangeNotification,
         &TRMainViewController::handleGPSActivityTypeDidChangeNotification},
    };
    for (const auto& entry : settings) {
        // The method pointer is copied into the closure because the table is a local and is gone
        // by the time a post arrives.
        Handler handler = entry.second;
        center.addObserver(
            entry.first, nullptr,
            [weak, handler](const platform::Notification& n) {
                // The notification centre holds just a weak reference to the screen through this
                // closure, so observing does not keep the screen alive.
                if (auto self = weak.lock())
                    ((*self).*handler)(n);
            },
            notificationSender());
    }
    // An album remembered from an earlier run is followed at once. Without one, following starts
    // when the user picks an album.
    if (albumPhotosConfigured())
        observePhotoLibraryChanges();
}

// Reached both when observing starts and when an album is picked, so it may run several times for
// one screen.
void TRMainViewController::observePhotoLibraryChanges() {
    KSMediaInstallPhotoLibraryFolderWatch();
    // The library keeps an observer once, so a screen already registered
    // is not told twice.
    if (auto library = platform::photos::PhotoLibrary::shared())
        library->registerChangeObserver(selfAs<TRMainViewController>());
}

// The photo library observer is taken back whatever the configuration says now, since it may have
// been registered while an album was still configured.
void TRMainViewController::stopObserveDefaultNotifications() {
    if (auto library = platform::photos::PhotoLibrary::shared())
        library->unregisterChangeObserver(this);
    TRBasicViewController::stopObserveDefaultNotifications();
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
}

// Each bit stands for one of the data handlers below. A handler added or removed there needs its
// bit changed here as well.
uint32_t TRMainViewController::implementedDataNotificationHandlers() const {
    return TRHandlesDidImportItem | TRHandlesDidEditItem | TRHandlesDidDeleteItem |
           TRHandlesDidEditItemByControlItem | TRHandlesWillRestoreAllData |
           TRHandlesDidRestoreAllData | TRHandlesDidEditIcons | TRHandlesDidDeleteIcons;
}

// ---- Items edited ----

void TRMainViewController::handleDidEditItemNotification(const platform::Notification& n) {
    // Turns the operation in an edit post into work on the map and the info overlay. The helper
    // methods use m_mapViewManager without testing it, so this check covers them too.
    if (!m_mapViewManager)
        return;
    const int64_t op = observedMapOperation(n);
    const platform::IndexSet* itemIDs = observedIndexSet(n, TRNotificationKeyItemIDs);
    const platform::IndexSet* shown = observedIndexSet(n, TRNotificationKeyShownItemIDs);
    // For a plain show or a reload the shown IDs take precedence when there are some. With item
    // IDs {1, 2, 3} and shown IDs {2}, a reload touches 2 alone, while show-and-pan uses all
    // three.
    const platform::IndexSet* ids =
        (shown && !shown->empty() && (op == TROnMapOperationShow || op == TROnMapOperationReload))
            ? shown
            : itemIDs;
    // From here on the set exists and is not empty, and the operation lies in the handled range,
    // so the cases may use the set directly.
    if (!ids || ids->empty() || op < TROnMapOperationShow || op > TROnMapOperationSelectableChanged)
        return;
    // May be null, as when a post names several items by ID. The helpers below test it themselves.
    auto item = std::dynamic_pointer_cast<TRMapItem>(TRNotificationItem(n, TRNotificationKeyItem));
    switch (op) {
    case TROnMapOperationShow:
    case TROnMapOperationShowAndPanTo:
        showEditedItemsOfIDs(*ids, op == TROnMapOperationShowAndPanTo);
        break;
    case TROnMapOperationHide: {
        // Members of a layer have no entry of their own in the item IDs; they come under a
        // separate key and are removed by a separate call.
        const platform::IndexSet* members =
            observedIndexSet(n, TRNotificationKeyHideLayerMemberItemIDs);
        auto map = m_mapViewManager;
        // Both removals run inside one access to the store. Unlike the import and delete handlers,
        // the removal of items here passes false for the without-save-editing argument.
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO&) {
            map->removeItemsByIDsAnimatedWithoutSaveEditing(*ids, false, false);
            if (members)
                map->removeGISLayerMemberOfIDsAnimatedWithoutSaveEditing(*members, false, true);
        });
        break;
    }
    case TROnMapOperationReload:
        // The map reloads first, so that the info overlay is refreshed when the map already has
        // the new state.
        reloadEditedItemsOfIDs(*ids, item);
        refreshInfoControllerForEditedIDs(*ids, item);
        break;
    case TROnMapOperationRefreshInfoPanel:
        // For this operation the map is left alone, and the overlay is refreshed just when it
        // shows one of the edited items.
        if (m_infoController && m_infoController->isForItemWithInIDs(*ids))
            refreshInfoControllerForEditedIDs(*ids, item);
        break;
    case TROnMapOperationIndicatorChanged:
        applyEditedIndicatorOfItem(item);
        break;
    case TROnMapOperationLabelShownOrHidden:
        applyEditedLabelOfItem(item);
        break;
    case TROnMapOperationReminderChanged:
        applyEditedReminderOfItem(item);
        break;
    case TROnMapOperationSelectableChanged:
        // The map may hold another object for the same item than the one posted, so the flag is
        // copied to the map's own. If that one is selected, the selection is dropped whichever way
        // the flag went.
        if (auto held = item ? m_mapViewManager->existsItem(item) : nullptr) {
            held->setSelectable(item->isSelectable());
            if (m_mapViewManager->isSelectedItem(held))
                m_mapViewManager->deselectAnyItemAnimated(false);
        }
        break;
    default:
        break;
    }
}

// Adding items can bring new tiled maps with a different projection. Counting them before and
// after shows whether that happened: from 2 to 3 the projection is checked, and with an unchanged
// count the user's projection stays.
void TRMainViewController::showEditedItemsOfIDs(const platform::IndexSet& ids, bool panTo) {
    auto map = m_mapViewManager;
    const size_t tiledMapsBefore = map->allTiledMaps().size();
    map->addItemsWithIDsSelectedPantoAnimated(ids, false, panTo, false);
    // The projection changes only if some visible map does not match the present one; the best one
    // for all visible maps is then chosen.
    if (map->allTiledMaps().size() > tiledMapsBefore &&
        !map->isAllVisibleMapsMatchMapProjection(map->mapProjectionID()))
        TRSwitchMapProjection(map.get(), map->bestMapProjectionIDForCurrentVisibleMaps(), this);
}

void TRMainViewController::reloadEditedItemsOfIDs(const platform::IndexSet& ids,
                                                  const std::shared_ptr<TRMapItem>& item) {
    auto map = m_mapViewManager;
    // The posted object is used when it is the one and only item named. Several IDs, no object or
    // a different ID fall back to reloading by ID. The size is tested first, so reading the first
    // element is valid.
    if (ids.size() != 1 || !item || *ids.begin() != item->itemID()) {
        map->reloadItemsWithIDs(ids);
        return;
    }
    // The current position is a live annotation whose icon is all that needs bringing up to date.
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item)) {
        map->updateIconOfAnnotation(item);
        return;
    }
    // When the map reports that nothing was reloaded, the projection is left alone as well.
    if (!map->reloadItem(item))
        return;
    auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(item);
    // Image overlays and maps with projection ID 0 do not make the map change its projection,
    // though both are tiled maps by type.
    if (!tiled || std::dynamic_pointer_cast<TRMapImageOverlay>(item) || tiled->projectionID() == 0)
        return;
    // Compatibility is judged within the map's recorded region, so a differing projection ID alone
    // does not force a switch.
    if (!TRProjectionsAreCompatibleInRegion(
            tiled->projectionID(), tiled->recordBoundingRegionWithType(), map->mapProjectionID()))
        TRSwitchMapProjection(map.get(), tiled->projectionID(), this);
}

void TRMainViewController::refreshInfoControllerForEditedIDs(
    const platform::IndexSet& ids, const std::shared_ptr<TRMapItem>& item) {
    // The local copy keeps the overlay alive through the reload, even if the member is replaced
    // meanwhile.
    auto overlay = m_infoController;
    if (!overlay)
        return;
    // The position annotation is recognised by its type, ahead of the ID test, so its overlay is
    // reloaded whatever IDs came with the post.
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item)) {
        if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(overlay->currentItem()))
            overlay->reloadAllData();
        return;
    }
    if (!overlay->isForItemWithInIDs(ids))
        return;
    auto shown = overlay->currentItem();
    // Stays 0 for an item that belongs to no layer.
    uint64_t layerID = 0;
    if (auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(shown))
        layerID = member->GISLayerID();
    auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(shown);
    auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item);
    // When the shown item is a member of the edited layer, it takes over the layer's class first.
    // The reload below would otherwise show the member with its former class.
    if (ids.count(layerID) && classified && layer)
        classified->setAssociatedClassID(layer->associatedClassID());
    overlay->reloadAllData();
}

// Brings an edited indicator from the posted item to the map's own object, then to the map, and
// last to the store. Items the map does not hold, or that have no indicator support, are left out.
void TRMainViewController::applyEditedIndicatorOfItem(const std::shared_ptr<TRMapItem>& item) {
    auto edited = std::dynamic_pointer_cast<TRIndicatorSupportItem>(item);
    if (!edited)
        return;
    auto held = m_mapViewManager->existsItem(item);
    auto heldIndicator = std::dynamic_pointer_cast<TRIndicatorSupportItem>(held);
    if (!heldIndicator)
        return;
    // Copying is needed when the post carries a separate object. When both are the same, the new
    // index is in place already.
    if (held != item)
        heldIndicator->setIndicatorIndex(edited->indicatorIndex());
    if (heldIndicator->isIndicatorEnable()) {
        m_mapViewManager->addIndicatorForItem(held);
        // Adding may switch the indicator off again when there are too many, so the state is asked
        // for a second time. In that case the posted item takes the map's value back, and nothing
        // is stored.
        if (!heldIndicator->isIndicatorEnable()) {
            KSLog("Too Many Indicator!");
            if (held != item)
                edited->setIndicatorIndex(heldIndicator->indicatorIndex());
            return;
        }
    } else {
        m_mapViewManager->removeIndicatorOfItem(held);
    }
    // Reached after the map has accepted the change, so the index stored is the one in effect.
    // Items outside the store keep it in memory only.
    if (held->isInDB()) {
        const uint64_t itemID = held->itemID();
        const int64_t index = heldIndicator->indicatorIndex();
        TRUserDataDAO::accessWithBlock(
            [&](TRUserDataDAO& dao) { dao.updateItemOfIDIndicatorIndex(itemID, index); });
    }
}

// Applies to shapes; posts about other items end here.
void TRMainViewController::applyEditedLabelOfItem(const std::shared_ptr<TRMapItem>& item) {
    if (!std::dynamic_pointer_cast<TRMapShape>(item))
        return;
    auto held = m_mapViewManager->existsItem(item);
    if (!held)
        return;
    // What is on screen is asked of the map, not read from the item's flag: the posted and the
    // held item may be one object, whose flag already has the new value.
    const bool showing = m_mapViewManager->isShowingLabelForMapItem(held);
    const bool display = item->needDisplayTextOnMap();
    held->setNeedDisplayTextOnMap(display);
    // Work is done just when wish and screen differ. Wanted but not showing draws the label,
    // showing but not wanted hides it, and in the two other cases nothing happens.
    if (display && !showing)
        m_mapViewManager->showLabelForMapItem(held);
    else if (!display && showing)
        m_mapViewManager->hideLabelForMapItem(held);
}

void TRMainViewController::applyEditedReminderOfItem(const std::shared_ptr<TRMapItem>& item) {
    auto edited = std::dynamic_pointer_cast<TRRemindSupportItem>(item);
    if (!edited)
        return;
    auto held = m_mapViewManager->existsItem(item);
    auto heldRemind = std::dynamic_pointer_cast<TRRemindSupportItem>(held);
    if (!heldRemind)
        return;
    // Range, direction and repetition go over together, before the enabled test below, which must
    // see the new settings on the map's object.
    if (held != item) {
        heldRemind->setRemindRangeInMeter(edited->remindRangeInMeter());
        heldRemind->setRemindForLeaving(edited->isRemindForLeaving());
        heldRemind->setRemindRepeatEnable(edited->isRemindRepeatEnable());
    }
    // An enabled reminder is updated even if it was enabled before, since its range or direction
    // may have changed. No store write is made here.
    if (heldRemind->isRemindEnable())
        m_mapViewManager->updateRemindOfItem(held);
    else
        m_mapViewManager->removeRemindOfItem(held);
}

// ---- Items imported and deleted ----

void TRMainViewController::handleDidImportItemNotification(const platform::Notification& n) {
    auto map = m_mapViewManager;
    if (!map)
        return;
    // Removals come before reloads and additions, so an item named both to hide and to show is
    // taken off first and then added in its new form.
    if (const platform::IndexSet* hide = observedIndexSet(n, TRNotificationKeyHideItemIDs))
        map->removeItemsByIDsAnimatedWithoutSaveEditing(*hide, false, true);
    if (const platform::IndexSet* members =
            observedIndexSet(n, TRNotificationKeyHideLayerMemberItemIDs))
        map->removeGISLayerMemberOfIDsAnimatedWithoutSaveEditing(*members, false, true);
    if (auto reload = observedMapItems(n, TRNotificationKeyReloadOnMapItems))
        map->reloadItems(*reload);
    // Without a list of items to show, no tiled map can have been added, and the projection check
    // below is not needed.
    auto show = observedMapItems(n, TRNotificationKeyShowItems);
    if (!show)
        return;
    // Same test as in showEditedItemsOfIDs: a grown number of tiled maps means the projection may
    // have to follow.
    const size_t tiledMapsBefore = map->allTiledMaps().size();
    map->addItemsSelectedAnimated(*show, false, false);
    if (map->allTiledMaps().size() <= tiledMapsBefore)
        return;
    // The maps settle on the map first; the projection follows a moment later.
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    platform::UIClock::scheduleAfter(kImportedMapProjectionDelay, [weak] {
        auto self = weak.lock();
        // The map is fetched again after the delay, because a restore of all data may have dropped
        // it. The match is also tested now and not before the wait, so it reflects the maps
        // visible at this moment.
        auto map = self ? self->m_mapViewManager : nullptr;
        if (map && !map->isAllVisibleMapsMatchMapProjection(map->mapProjectionID()))
            TRSwitchMapProjection(map.get(), map->bestMapProjectionIDForCurrentVisibleMaps(),
                                  self.get());
    });
}

// Works from the IDs that were shown, not from all deleted ones, so a post without shown or layer
// member IDs leaves the map as it is.
void TRMainViewController::handleDidDeleteItemNotification(const platform::Notification& n) {
    auto map = m_mapViewManager;
    if (!map)
        return;
    if (const platform::IndexSet* members =
            observedIndexSet(n, TRNotificationKeyHideLayerMemberItemIDs))
        map->removeGISLayerMemberOfIDsAnimatedWithoutSaveEditing(*members, false, true);
    const platform::IndexSet* shown = observedIndexSet(n, TRNotificationKeyShownItemIDs);
    if (shown && !shown->empty())
        map->removeItemsByIDsAnimatedWithoutSaveEditing(*shown, false, true);
}

void TRMainViewController::handleDidEditItemByControlItemNotification(
    const platform::Notification& n) {
    auto item = std::dynamic_pointer_cast<TRMapItem>(TRNotificationItem(n, TRNotificationKeyItem));
    auto control = std::dynamic_pointer_cast<TRMapControlPoint>(
        TRNotificationItem(n, TRNotificationKeyControlItem));
    // Needs both ends of the edit: the item being changed and the control point that was moved.
    if (!item || !control || !m_mapViewManager)
        return;
    // The map applies the edit first; the overlay then reads the coordinate and the properties
    // that result from it. It is updated only if it is open for this control point.
    m_mapViewManager->handleEditItemWithControlPoint(item, control);
    if (m_infoController && m_infoController->isForItemOf(control)) {
        m_infoController->updateCoordinateForCurrentItem();
        m_infoController->updatePropertyInfo();
    }
}

// ---- Icons ----

void TRMainViewController::handleDidEditIconsNotification(const platform::Notification& n) {
    // Posts sent by this screen itself are passed over, as are those that come before its view or
    // its map exists.
    if (!isViewLoaded() || isOwnNotification(n) || !m_mapViewManager)
        return;
    const platform::IndexSet* iconIDs = observedIndexSet(n, TRNotificationKeyIconIDs);
    if (iconIDs && !iconIDs->empty())
        m_mapViewManager->updateHotspotAndImageOfIconIDs(*iconIDs);
}

void TRMainViewController::handleDidDeleteIconsNotification(const platform::Notification& n) {
    // The same conditions as for edited icons, but here the map drops the icons instead of
    // refreshing them.
    if (!isViewLoaded() || isOwnNotification(n) || !m_mapViewManager)
        return;
    const platform::IndexSet* iconIDs = observedIndexSet(n, TRNotificationKeyIconIDs);
    if (iconIDs && !iconIDs->empty())
        m_mapViewManager->deleteIconIDs(*iconIDs);
}

// ---- Restore of all data ----

void TRMainViewController::handleWillRestoreAllDataNotification(const platform::Notification&) {
    // Takes down whatever may still use the old data, from the outside in: picker and overlay,
    // then the map, then the store and the track manager. A screen whose view was not loaded has
    // built nothing to take down.
    if (!isViewLoaded())
        return;
    if (auto picker = itemPicker()) {
        picker->dismiss();
        setItemPicker(nullptr);
    }
    if (m_infoController) {
        // The local copy keeps the overlay alive while the member is cleared. Code that runs
        // during dismiss() then no longer finds it as the current overlay.
        auto overlay = m_infoController;
        setInfoController(nullptr);
        overlay->dismiss();
    }
    closingInfoControllers_.clear();
    if (m_mapViewManager) {
        // The container view is reached through the map manager, so it must leave the screen
        // before the manager is released.
        if (auto container = m_mapViewManager->platformContainerView())
            container->removeFromSuperview();
        m_mapViewManager.reset();
    }
    // The shared store goes after the map that was showing its items.
    TRUserDataDAO::destorySharedDAO();
    if (auto manager = TRGPSTrackManager::sharedManager()) {
        // The delegate is cleared only if it is this screen; another object's delegate stays set.
        if (manager->delegate() == this)
            manager->setDelegate(nullptr);
        // Drops this function's own reference, so that it does not keep the manager alive past the
        // destroy call that follows.
        manager.reset();
        TRGPSTrackManager::destorySharedManager();
    }
    // Both flags go back to their starting state, so that until the rebuild the data does not
    // count as loaded or ready.
    isInitMapDataLoaded_ = false;
    setUserDataDAOIsReady(false);
}

void TRMainViewController::handleDidRestoreAllDataNotification(const platform::Notification&) {
    // The same condition as in the teardown, so a screen that took nothing down does not build
    // anything here.
    if (!isViewLoaded())
        return;
    // The member is cleared before the panel is hidden; the local copy keeps the panel alive for
    // that call.
    if (auto panel = currentDatabaseMalformedPC_) {
        currentDatabaseMalformedPC_.reset();
        hideChildViewControllerAnimatedCompletion(panel, true, nullptr);
    }
    // Builds the map and the store again through the usual start, after the panel about a damaged
    // database has been told to go.
    initMapAndDatabase();
}

// ---- Settings ----

void TRMainViewController::handleUnitDidChangeNotification(const platform::Notification&) {
    // The panel and the scale ruler both show figures in the chosen unit, and each is refreshed on
    // its own if it exists.
    if (m_realtimePanel)
        m_realtimePanel->refresh();
    if (m_mapViewManager)
        m_mapViewManager->updateScaleRulerDisplay();
}

void TRMainViewController::handleGPSAccDidChangeNotification(const platform::Notification&) {
    if (!m_locationManager)
        return;
    // Two outcomes are possible: the navigation setting is taken as it is, and every other setting
    // becomes the best ordinary accuracy.
    desiredAccuracy_ =
        TRSettingsDAO::sharedDAO().gpsAccuracy() == TRLocationAccuracyBestForNavigation
            ? TRLocationAccuracyBestForNavigation
            : TRLocationAccuracyBest;
}

void TRMainViewController::handleGPSActivityTypeDidChangeNotification(
    const platform::Notification&) {
    // Without a location manager the new setting is not taken over here.
    if (!m_locationManager)
        return;
    activityType_ = TRSettingsDAO::sharedDAO().gpsActivityType();
}

void TRMainViewController::handleBusinessSettingsDidChangeNotification(
    const platform::Notification&) {}

// ---- Photo library ----

void TRMainViewController::photoLibraryDidChange(platform::photos::PhotoLibrary& library) {
    // Observing ends at this point rather than when the album is forgotten: the first change that
    // arrives without an album unregisters the screen and is otherwise ignored.
    if (!albumPhotosConfigured()) {
        library.unregisterChangeObserver(this);
        return;
    }
    // The change is just noted. No map work is done in this callback, and the atomic flag can be
    // set from whatever thread it arrives on.
    albumMapHasBeenChangedAfterLoaded_.store(true);
}

// Reads the process-wide flag, so a question raised by one screen is seen by all.
bool TRMainViewController::albumChangedQuestionIsShown() {
    return albumChangedQuestionShown().load();
}

void TRMainViewController::setAlbumChangedQuestionIsShown(bool shown) {
    albumChangedQuestionShown().store(shown);
}

// ---- The item web share ----

void TRMainViewController::alertWebShareNotStarted(const std::vector<uint16_t>& portsTried,
                                                   const KSError& error) {
    // Every port tried is named, not only the usual one.
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        TRMainLocalizedString("Share_Web_Failed_TT"),
        KSFormat(TRMainLocalizedString("Share_Web_Failed_MSG"), KSPortListText(portsTried)),
        nullptr);
    KSLogError("Can not start HTTP Service on port, error :%@", error);
}

// Starts the server over the user's root category and then shows its panel. The result tells
// whether the share is running; on failure the user has already been alerted, so the caller need
// not do it again.
bool TRMainViewController::startHTTPService() {
    const std::vector<uint16_t>& ports = TRWebSharePanelPorts();
    KSError error;
    // The whole list of ports is handed over, so one occupied port need not end the attempt. A
    // null server is the sign of failure, with the reason in error.
    auto server = TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
        TRUserCategoryIDUserRoot, std::nullopt, ports, &error);
    if (!server) {
        alertWebShareNotStarted(TRWebSharePortsToName(ports), error);
        return false;
    }
    // The panel is created after the server has started, and is given it to work with.
    auto panel = std::make_shared<TRWebSharPanelViewController>(
        server, TRMainLocalizedString("Share_Web_Title"), TRMainLocalizedString("Share_Web_Guide"));
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    return true;
}

// ---- The screen's own posts ----

void TRMainViewController::postCoordinateChangeNotificationForItem(
    const std::shared_ptr<TRMapItem>& item) {
    // A null item sends no post, so observers of this notification can count on one being
    // requested for a real item.
    if (!item)
        return;
    // The sender is taken now and captured as a plain pointer, so the block does not use the
    // screen itself. The item is captured by shared pointer and lives until the post is done.
    const void* sender = notificationSender();
    // Posting is put on the main queue, so the caller returns before any observer has run, even
    // when it is on the main thread already.
    platform::DispatchQueue::main()->async([sender, item] {
        platform::Notification n{TRItemCoordsChangeNotification, sender, {}};
        TRNotificationSetItem(n, TRNotificationKeyItem, item);
        platform::NotificationCenter::defaultCenter().post(n);
    });
}

void TRMainViewController::postArrivalDistanceChangeNotificationForItem(
    const std::shared_ptr<TRMapItem>& item) {
    if (!item)
        return;
    // As in the coordinate post above, the sender's address is fixed before the block is queued,
    // and the block holds the item but not the screen.
    const void* sender = notificationSender();
    platform::DispatchQueue::main()->async([sender, item] {
        platform::Notification n{TRArrivalDistanceNotification, sender, {}};
        TRNotificationSetItem(n, TRNotificationKeyItem, item);
        platform::NotificationCenter::defaultCenter().post(n);
    });
}
