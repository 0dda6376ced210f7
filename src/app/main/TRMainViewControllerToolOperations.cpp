// What the main screen does for the tool buttons of an item: the overlay's
// buttons, the item menus, the measure panel's save, the moved placemark's
// save and the keyboard's follow all arrive here with a code and an item.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <algorithm>

#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/runtime/KSDevice.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "media/present/TRMediaPresentViewController.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRMapPolyline.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

using ToolOpItem = std::shared_ptr<TRMapItem>;

// TRMainViewControllerToolMenu.cpp keeps its own constants for these two modes, 1 and 2. A change
// of the map's mode numbers has to reach both places.
constexpr int8_t kToolOpMapModeEditing = 1;
constexpr int8_t kToolOpMapModeMeasuring = 2;
// Compared with currentMeasuringType(), not with the map mode, though both happen to use the value
// 2.
constexpr int8_t kToolOpMeasuringLineSegment = 2;
// The locating modes the map-turning buttons set (bits: 2 locating, 4
// heading, 8 centred, 16 turned with the heading, 32 toward the followed).
constexpr int32_t kToolOpLocatingOff = 0;
// The values are sums of the bits above: 10 is 2 + 8, locating and centred.
constexpr int32_t kToolOpCentred = 10;
// 2 + 4 + 8: the heading is followed but the map isn't turned with it.
constexpr int32_t kToolOpCentredWithHeading = 14;
// 2 + 4 + 8 + 16, so it differs from the mode before only by the turning bit.
constexpr int32_t kToolOpTurnedWithHeading = 30;
// 2 + 8 + 32, for devices without a heading.
constexpr int32_t kToolOpTowardFollowed = 42;
// 2 + 4 + 8 + 32: toward the followed item with the heading on, but without the turning bit 16.
constexpr int32_t kToolOpTowardFollowedWithHeading = 46;
// The detail screen of a route opened at its steps.
constexpr int32_t kToolOpRouteDetailOpenMode = 3;
// Previous and next are selected once the pan has settled.
constexpr double kToolOpNeighbourSelectDelay = 0.5;

// Accepts null and answers false, so callers can pass the result of a cast or lookup unchecked.
bool toolOpIsStored(const ToolOpItem& item) {
    return item && item->isInDB();
}

// The overlay when it exists and shows the item.
std::shared_ptr<TROnMapOverlayViewController> toolOpOverlayFor(const TRMainViewController& main,
                                                               const ToolOpItem& item) {
    // Null covers both no overlay and an overlay on some other item. Callers use it to refresh the
    // overlay only when the change concerns what it shows.
    auto overlay = main.infoController();
    return overlay && overlay->isForItemOf(item) ? overlay : nullptr;
}

void toolOpAlert(TRMainViewController& main, const char* titleKey, const char* messageKey) {
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        TRMainLocalizedString(titleKey), TRMainLocalizedString(messageKey), &main);
}

// Asks with the default cancel title and one button that runs `then`.
void toolOpConfirm(TRMainViewController& main, const char* titleKey, const char* messageKey,
                   const char* buttonKey, std::function<void()> then) {
    // Cancelling has no callback, so whatever must depend on the user's consent belongs in `then`.
    // The call doesn't hand back the answer, and callers return right after it.
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            TRMainLocalizedString(titleKey), TRMainLocalizedString(messageKey),
            KSPopAlertController::defaultCancelButtonTitle(), nullptr,
            TRMainLocalizedString(buttonKey), std::move(then), &main);
}

bool toolOpSameAsset(const std::shared_ptr<const platform::photos::Asset>& a,
                     const std::shared_ptr<const platform::photos::Asset>& b) {
    // Two different objects still match when their local identifiers are equal. A missing asset
    // matches nothing, not even another missing one, so photos without assets aren't taken for
    // each other.
    return a && b && (a == b || a->localIdentifier == b->localIdentifier);
}

// A media item of an album photo on the map, placed at its real position.
std::shared_ptr<KSMediaItem> toolOpAlbumMedia(const TRMapAssetPhotoAnnotation& photo) {
    // Gives null when no media can be made from the asset, and callers leave such a photo out.
    auto media = KSMediaItem::mediaWithAsset(photo.mediaAsset());
    if (!media)
        return nullptr;
    const TRLocationCoordinate at = photo.realCoordinate();
    media->setCoordinate(KSMediaCoordinate{at.latitude, at.longitude});
    return media;
}

} // namespace

bool TRMainViewController::selectCurrentTrackPathWhenStartRecording() const {
    return selectCurrentTrackPathWhenStartRecording_;
}

void TRMainViewController::setSelectCurrentTrackPathWhenStartRecording(bool select) {
    selectCurrentTrackPathWhenStartRecording_ = select;
}

// ---- Routing of the overlay's buttons ----

void TRMainViewController::controllerDidSelectedOperationOfIDOnItem(const Controller& controller,
                                                                    int64_t operationID,
                                                                    const Item& item) {
    // The kind of overlay picks the handler, tested in this order, and the first kind that fits
    // ends the routing. The item is cast to what that handler needs; for item and screenshot
    // overlays a failed cast drops the tap.
    if (!controller)
        return;
    if (controller->isForItem()) {
        if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
            handleToolOperationForMapItem(operationID, mapItem);
        return;
    }
    if (controller->isForDownloading() || controller->isForDownloadSet()) {
        auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
        // Deleting a point is the one download operation that works on a map item, so it goes to
        // the item handler. The tool is then refreshed with no item, as the point it was showing
        // is the one being deleted. Without a map item even this code goes to the download
        // handler.
        if (operationID == TRToolOperationDownloadRegionDeletePoint && mapItem) {
            handleToolOperationForMapItem(operationID, mapItem);
            controller->updateDownloadRegionToolForItem(nullptr);
        } else {
            handleDownloadOperation(operationID);
        }
        return;
    }
    // An overlay of none of these kinds is ignored, as is a screenshot operation whose item isn't
    // a screenshot.
    if (controller->isForScreenShot())
        if (auto screenshot = std::dynamic_pointer_cast<TRUserScreenshot>(item))
            handleScreenShotOperationForItem(operationID, screenshot);
}

void TRMainViewController::controllerDidDidTapPhotoOfItem(const Controller&, const Item& item) {
    // A tap on the photo takes the same path as the slideshow button, so toolOpSlideshow decides
    // what can be shown.
    if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
        handleToolOperationForMapItem(TRToolOperationSlideshow, mapItem);
}

// ---- The item handler ----

void TRMainViewController::handleToolOperationForMapItem(int64_t operation,
                                                         const std::shared_ptr<TRMapItem>& item) {
    // The `toolOp` methods called below use `m_mapViewManager` without testing it, and most use
    // the item the same way; this check is what allows it. Code that calls them from elsewhere has
    // to make the same check, and blocks that run later test again for themselves.
    if (!item || !m_mapViewManager)
        return;
    switch (operation) {
    case TRToolOperationZoom:
        return toolOpZoom(item);
    case TRToolOperationDataList:
        return toolOpDataList(item);
    case TRToolOperationStartRecord:
    case TRToolOperationStopRecord:
    case TRToolOperationDiscardRecord:
    case TRToolOperationSaveAndStartRecord:
        return toolOpRecording(operation);
    case TRToolOperationPrevious:
    case TRToolOperationNext:
        // The neighbour may be null at either end of the sequence; toolOpNeighbour then does
        // nothing.
        return toolOpNeighbour(operation == TRToolOperationPrevious ? item->previousItem()
                                                                    : item->nextItem());
    case TRToolOperationRouteStart:
        return toolOpStartFollowing(item);
    case TRToolOperationRouteStop:
        return toolOpStopFollowing(item);
    case TRToolOperationMute:
    case TRToolOperationUnMute:
        return toolOpMute(operation == TRToolOperationMute, item);
    case TRToolOperationSlideshow:
        return toolOpSlideshow(item);
    case TRToolOperationAddFav:
        return toolOpAddToFavorites(item);
    case TRToolOperationDiscard:
        return toolOpDiscardTrack(item);
    case TRToolOperationDelete:
        // Deletion takes two passes: this one only asks, and the alert's button sends
        // TRToolOperationDeleteConfirmed back through this handler, which does the work.
        return toolOpConfirmDelete(item);
    case TRToolOperationDeleteConfirmed:
        return toolOpDelete(item);
    case TRToolOperationDeletePoint:
    case TRToolOperationDownloadRegionDeletePoint:
        return toolOpDeletePoint(item);
    case TRToolOperationEditMenu:
    case TRToolOperationMore:
        return toolOpItemMenu(operation, item);
    case TRToolOperationSaveEdit:
        return toolOpSaveEdit(item);
    case TRToolOperationCancelEdit:
        return toolOpCancelEdit(item);
    case TRToolOperationQuitEdit:
        return m_mapViewManager->stopEditing();
    case TRToolOperationResetMeasure:
        // Outside the measuring mode there is nothing to reset, so a late tap is ignored.
        if (m_mapViewManager->mapMode() == kToolOpMapModeMeasuring)
            resetMeasuring();
        return;
    case TRToolOperationSaveMeasure:
        return toolOpSaveMeasure();
    case TRToolOperationViewPoints:
        // Only items with control points to edit can show them. The selection is cleared first,
        // and TRToolOperationQuitViewPoint below puts it back.
        if (dynamic_cast<TRControlEditableItem*>(item.get())) {
            m_mapViewManager->deselectAnyItemAnimated(true);
            m_mapViewManager->beginEditItemReadyOnly(item, true);
        }
        return;
    case TRToolOperationQuitViewPoint:
        m_mapViewManager->stopEditing();
        // Viewing the points had deselected the item, so it is selected again on the way out. When
        // the code arrives with one of the control points instead, nothing is selected.
        if (!std::dynamic_pointer_cast<TRMapControlPoint>(item))
            m_mapViewManager->selectItemAnimated(item, true);
        return;
    case TRToolOperationHide:
        return toolOpHide(item);
    case TRToolOperationReload:
        // The label's cache is cleared before the reload; in the other order the text could be
        // drawn once more from the cached value.
        if (std::dynamic_pointer_cast<TRMapTextOverlay>(item))
            TRTextLabelExpressionManager::sharedManager()->clearCacheForItemOfID(item->itemID());
        m_mapViewManager->reloadItem(item);
        return;
    case TRToolOperationLocationOff:
        return toolOpLocationOff();
    case TRToolOperationAutoRotateOn:
    case TRToolOperationAutoRotateOff:
    case TRToolOperationTowardFollowingOn:
    case TRToolOperationTowardFollowingOff:
        return toolOpTurnMap(operation);
    case TRToolOperationHideCurrentPosition:
        m_mapViewManager->clearCurrentPositionAnnotation();
        return;
    case TRToolOperationDetail:
        return toolOpDetail(item);
    case TRToolOperationMeasureSetLine:
    case TRToolOperationMeasureSetStartPoint:
    case TRToolOperationMeasureSetEndPoint:
        return toolOpLineSegment(operation, item);
    // An operation without a case here is dropped silently, so a new code needs its own case to
    // have any effect.
    default:
        return;
    }
}

void TRMainViewController::toolOpZoom(const std::shared_ptr<TRMapItem>& item) {
    ToolOpItem target = item;
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item);
    // While the route is being followed and the user's position is on the map, zooming goes to the
    // step being run instead of the whole route. If there is no such step, the target stays the
    // route.
    if (route && m_mapViewManager->isCurrentFollowingItem(route) &&
        m_mapViewManager->currentUserPositionAnnotation())
        if (auto step = route->currentRunningStep())
            target = step;
    m_mapViewManager->panToItemCenterlizeZoomInAnimated(target, true, true, true);
}

void TRMainViewController::toolOpDataList(const std::shared_ptr<TRMapItem>& item) {
    // A step has no detail screen of its own here: its route opens, scrolled to the step. The
    // index is stored in the route before the screen is asked for, so the screen can find it when
    // it loads. A step whose superitem isn't a route is ignored.
    if (auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item)) {
        auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(step->superitem());
        if (!route)
            return;
        route->setSelectedStepIndex(step->indexInRoute());
        showDetailInfoViewControllerForItemSubitemEditing(route, step, false);
        return;
    }
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item);
    if (!route)
        return;
    // The route as a whole was chosen, so -1 replaces any step index left from an earlier visit.
    route->setSelectedStepIndex(-1);
    auto detail = TRDetailInfoViewController::controllerWithItemScrollToSubitemsOpenModeDelegate(
        route, true, kToolOpRouteDetailOpenMode, selfAs<TRMainViewController>());
    // On a phone the screen is pushed over the map. Elsewhere it takes the right side beside the
    // map, and the overlay is closed first.
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch()) {
        pushViewControllerAnimated(detail, true);
    } else {
        dismissCurrentInfoController();
        showChildNavigationOnRightWithRootViewControllerAnimated(detail, true);
    }
}

void TRMainViewController::toolOpRecording(int64_t operation) {
    auto recorder = TRGPSTrackManager::sharedManager();
    if (!recorder)
        return;
    // In each case the flag is set before the recorder is called, so anything the recorder
    // triggers during the call already sees the new value. It is true for the two operations that
    // begin a track and false for the two that end one. Both beginnings also clear the selection
    // first.
    switch (operation) {
    case TRToolOperationStartRecord:
        m_mapViewManager->deselectAnyItemAnimated(false);
        setSelectCurrentTrackPathWhenStartRecording(true);
        recorder->askToStartTracking();
        break;
    case TRToolOperationStopRecord:
        setSelectCurrentTrackPathWhenStartRecording(false);
        recorder->stopAndSaveTracking();
        break;
    case TRToolOperationDiscardRecord:
        setSelectCurrentTrackPathWhenStartRecording(false);
        recorder->discardTrackingWithConfirm();
        break;
    // Stands for TRToolOperationSaveAndStartRecord, the last of the four codes the handler routes
    // here. A fifth code added to that route without a case of its own would save the track and
    // start a new one.
    default:
        m_mapViewManager->deselectAnyItemAnimated(false);
        setSelectCurrentTrackPathWhenStartRecording(true);
        recorder->saveAndStartNewTracking();
        break;
    }
}

void TRMainViewController::toolOpNeighbour(const std::shared_ptr<TRMapItem>& neighbour) {
    if (!neighbour)
        return;
    m_mapViewManager->panToItemCenterlizeZoomInAnimated(neighbour, true, true, true);
    // Runs even when the user has moved on meanwhile.
    std::weak_ptr<TRiOSMapViewManager> weakMap = m_mapViewManager;
    // The block owns the neighbour, so it outlives the wait even if its set changes, but it holds
    // the map weakly and does nothing once the map is gone.
    platform::DispatchQueue::main()->after(kToolOpNeighbourSelectDelay, [weakMap, neighbour] {
        if (auto map = weakMap.lock())
            map->selectItemAtCoodinateWithMessageAnimated(neighbour, neighbour->coordinate(),
                                                          std::nullopt, true);
    });
}

void TRMainViewController::toolOpStartFollowing(const std::shared_ptr<TRMapItem>& item) {
    // Only a line can be followed; other items are ignored without a message.
    if (!std::dynamic_pointer_cast<TRMapPolyline>(item))
        return;
    auto marker = m_mapViewManager->currentUserPositionAnnotation();
    // Following needs the user's position, so the marker must both exist and be on before anything
    // is changed.
    if (!marker || !marker->isOn()) {
        toolOpAlert(*this, "Directions_Follow_Need_Location_TT",
                    "Directions_Follow_Need_Location_MSG");
        return;
    }
    // The map may not accept the item, and the setter's result isn't used here, so the value is
    // read back: nothing followed afterwards means the start failed.
    m_mapViewManager->setCurrentFollowingItem(item);
    if (!m_mapViewManager->currentFollowingItem()) {
        toolOpAlert(*this, "Directions_Follow_Start_Failed_TT",
                    "Directions_Follow_Start_Failed_MSG");
        return;
    }
    // Editing ends only after following has really begun, so a failed start leaves the edit alone.
    // Passing false keeps the selection, and the overlay can then be reloaded for the same item.
    m_mapViewManager->stopEditingWithDeselectAnyItem(false);
    if (auto overlay = toolOpOverlayFor(*this, item))
        overlay->reloadAllData();
}

void TRMainViewController::toolOpStopFollowing(const std::shared_ptr<TRMapItem>& item) {
    // Only the item being followed can stop the following, so a button left over from another item
    // can't end it.
    if (!m_mapViewManager->isCurrentFollowingItem(item))
        return;
    m_mapViewManager->setCurrentFollowingItem(nullptr);
    if (auto overlay = toolOpOverlayFor(*this, item))
        overlay->reloadAllData();
}

void TRMainViewController::toolOpMute(bool mute, const std::shared_ptr<TRMapItem>& item) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // With the setting already as asked there is nothing to store and no button to swap.
    if (settings.muteDirectionRouteSpeech() == mute)
        return;
    settings.setMuteDirectionRouteSpeech(mute);
    auto overlay = toolOpOverlayFor(*this, item);
    // The button shows what the next tap will do: after muting, TRToolOperationMute becomes
    // TRToolOperationUnMute, and after unmuting the reverse. It is swapped only when the overlay
    // shows this item and the item is being followed; the setting itself is stored in either case.
    if (overlay && m_mapViewManager->isCurrentFollowingItem(item))
        overlay->tryToChangeToolViewOperationIDOfTo(
            mute ? TRToolOperationMute : TRToolOperationUnMute,
            mute ? TRToolOperationUnMute : TRToolOperationMute);
}

void TRMainViewController::toolOpSlideshow(const std::shared_ptr<TRMapItem>& item) {
    // A group has no photo of its own to start from, so its detail screen opens instead of the
    // viewer.
    if (item->isGroup()) {
        showDetailInfoViewControllerForItemSubitemEditing(item, nullptr, false);
        return;
    }
    TRMediaPresentViewController::Items medias;
    std::shared_ptr<KSMediaItem> start;
    bool albumPhotos = false;
    // The photos come from one of two places: for an album photo, the album photos now on the map;
    // for a stored annotation, the stored photos of the places under the same parent. Any other
    // item leaves the list empty and ends in the message below.
    if (auto photo = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(item)) {
        albumPhotos = true;
        for (const auto& shown : m_mapViewManager->allAlbumMediaItems()) {
            auto album = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(shown);
            auto media = album ? toolOpAlbumMedia(*album) : nullptr;
            if (!media)
                continue;
            // The first match becomes the start. The asset is compared as well as the pointer,
            // because the map may show the same photo through another annotation than the one
            // tapped. Photos without media were skipped above, so the start is also in the list.
            if (!start &&
                (album == photo || toolOpSameAsset(album->mediaAsset(), photo->mediaAsset())))
                start = media;
            medias.push_back(media);
        }
    } else if (std::dynamic_pointer_cast<TRMapAnnotation>(item) && toolOpIsStored(item)) {
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // A parent ID of 0 means no parent was found, and the list stays empty.
            if (uint64_t parentID = dao.parentIDOfItemID(item->itemID()))
                medias = dao.mediasOfPlacesWithSameParentID(parentID);
        });
        // For these stored photos dataID() holds the ID of the item, not of the media; the markup
        // loading in toolOpPresentMedias relies on the same meaning.
        auto match = std::find_if(medias.begin(), medias.end(), [&](const auto& media) {
            return media && media->dataID() == item->itemID();
        });
        if (match != medias.end())
            start = *match;
    }
    if (medias.empty()) {
        KSPopAlertController::showAlertWithMessageInViewController(
            TRMainLocalizedString("Media_None_For_Slideshow"), this);
        return;
    }
    // The tapped place may have no photo of its own while its neighbours do; the show then begins
    // at the first. The list can't be empty here, because that case returned above.
    if (!start)
        start = medias.front();
    // `start` is a shared pointer of its own, so it stays valid when the list is moved away.
    toolOpPresentMedias(start, std::move(medias), albumPhotos);
}

void TRMainViewController::toolOpPresentMedias(const std::shared_ptr<KSMediaItem>& start,
                                               std::vector<std::shared_ptr<KSMediaItem>> medias,
                                               bool albumPhotos) {
    auto viewer = std::make_shared<TRMediaPresentViewController>();
    viewer->setDelegate(selfAs<TRMainViewController>());
    viewer->setPresentMediaItemWithArray(start, std::move(medias));
    viewer->setLocatingButtonEnable(true);
    // Album photos can be saved but not deleted or marked up; stored photos get the opposite set.
    // So `albumPhotos` must match where the list came from, since the markup block treats dataID()
    // as a stored item's ID.
    viewer->setSaveButtonEnable(albumPhotos);
    if (!albumPhotos) {
        viewer->setDeleteButtonEnable(true);
        std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
        // Missing markup data is passed on as empty bytes, so the handler gets the same value for
        // no data and for empty data.
        viewer->setDidSaveMarkupBlock([weak](const std::shared_ptr<KSMediaItem>& media,
                                             const std::string&,
                                             const std::optional<platform::Bytes>& data) {
            if (auto self = weak.lock())
                self->handleDidSavedMarkupForMediaEncodedData(media,
                                                              data.value_or(platform::Bytes{}));
        });
        // Markup is kept per media and not per item, so the item's ID is first turned into its
        // media ID. Both lookups run in one query. No media, or no markup found, gives an empty
        // optional.
        viewer->setExistingMarkupLoadBlock(
            [](const std::shared_ptr<KSMediaItem>& media) -> std::optional<platform::Bytes> {
                std::optional<platform::Bytes> markup;
                if (!media)
                    return markup;
                TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                    markup =
                        dao.markupDataForImageOfID(dao.mediaIDOfItemID(media->dataID()), nullptr);
                });
                return markup;
            });
    }
    // Pushed last, when the delegate, the list and the blocks are all in place.
    pushViewControllerAnimated(viewer, true);
}

void TRMainViewController::toolOpAddToFavorites(const std::shared_ptr<TRMapItem>& item) {
    // An album photo isn't saved as a map item: it is turned into media and saved the way the
    // viewer's save button does it, with no viewer to pass. Only the first matching photo is
    // handled, and if the photo has left the map, or no media can be made from it, nothing is
    // saved.
    if (auto photo = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(item)) {
        for (const auto& shown : m_mapViewManager->allAlbumMediaItems()) {
            auto album = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(shown);
            if (!album ||
                (album != photo && !toolOpSameAsset(album->mediaAsset(), photo->mediaAsset())))
                continue;
            if (auto media = toolOpAlbumMedia(*album))
                mediaVCClickSaveForMedia(nullptr, media);
            return;
        }
        return;
    }
    auto recorder = TRGPSTrackManager::sharedManager();
    // The track still held by the recorder needs consent first, because saving it also empties the
    // recorder. All other items are saved at once.
    if (recorder && recorder->isCurrentTrackingPath(item)) {
        std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
        toolOpConfirm(*this, "GPSTrack_Save_Act_TT", "GPSTrack_Save_Act_MSG", "GPSTrack_Save",
                      [weak, item] {
                          auto self = weak.lock();
                          // The recorder's data is removed only after the save reported success; a
                          // failed save must leave the track there, as it may be the only copy.
                          if (self && self->saveMapItemToFavoritesSelectAfterAdded(item, true))
                              if (auto manager = TRGPSTrackManager::sharedManager())
                                  manager->removeAllData();
                      });
        return;
    }
    saveMapItemToFavoritesSelectAfterAdded(item, true);
}

void TRMainViewController::toolOpDiscardTrack(const std::shared_ptr<TRMapItem>& item) {
    auto recorder = TRGPSTrackManager::sharedManager();
    // Only the recorder's own track can be discarded, and only once recording has stopped. Whether
    // it is stopped is tested before the question, not again after the answer.
    if (!recorder || !recorder->isCurrentTrackingPath(item) || !recorder->isStopped())
        return;
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    toolOpConfirm(*this, "GPSTrack_Discard_TT", "GPSTrack_Discard_MSG", "GPSTrack_Discard", [weak] {
        auto self = weak.lock();
        auto manager = TRGPSTrackManager::sharedManager();
        if (!self || !manager)
            return;
        // The overlay may be showing the track, or the position marker, when the data goes, so it
        // is closed before removeAllData(). It is looked up after the answer because it may have
        // changed while the alert was open; an overlay on anything else stays.
        if (auto overlay = self->infoController()) {
            auto shown = std::dynamic_pointer_cast<TRMapItem>(overlay->item());
            auto marker = self->m_mapViewManager
                              ? self->m_mapViewManager->currentUserPositionAnnotation()
                              : nullptr;
            if (shown &&
                ((marker && overlay->isForItemOf(marker)) || manager->isCurrentTrackingPath(shown)))
                self->dismissCurrentInfoController();
        }
        manager->removeAllData();
    });
}

void TRMainViewController::toolOpConfirmDelete(const std::shared_ptr<TRMapItem>& item) {
    // The alert keeps the item alive until it is answered but holds the screen weakly. The answer
    // goes back through the handler, which checks the map again.
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            TRMainLocalizedString("Detail_Alert_Delete_Confirm_TT"),
            TRMainLocalizedString("Detail_Alert_Delete_Confirm_MSG"),
            TRMainLocalizedString("Cancel"), TRMainLocalizedString("Delete"),
            [weak, item] {
                if (auto self = weak.lock())
                    self->handleToolOperationForMapItem(TRToolOperationDeleteConfirmed, item);
            },
            this);
}

void TRMainViewController::toolOpDelete(const std::shared_ptr<TRMapItem>& item) {
    // The item leaves the map before the store is touched. One that was never stored is finished
    // with here.
    m_mapViewManager->removeItemAnimated(item, true);
    if (!toolOpIsStored(item))
        return;
    // The update fills these sets, and they are read only after it succeeded. Deleting one item
    // can reach others: those deleted with it, the ones among them that were shown, and those that
    // stay but were changed.
    platform::IndexSet deletedIDs, deletedFeatureClassIDs, deletedAndShownIDs, changedIDs;
    KSError error;
    const bool deleted = TRUserDataDAO::updateWithQuitBlock(
        nullptr, &error, [&](TRUserDataDAO& dao, KSQuitFlag* quit, KSError* e) {
            return dao
                .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                    {item}, nullptr, &deletedIDs, &deletedFeatureClassIDs, &deletedAndShownIDs,
                    &changedIDs, quit, e);
        });
    if (!deleted) {
        // Still stored: it goes back where the user saw it.
        m_mapViewManager->addItemSelectedAnimated(item, false, true);
        toolOpAlert(*this, "Common_Error_TT", "Common_Error_MSG");
        return;
    }
    // The feature classes go first, so that whoever reacts to the notifications no longer finds
    // them in the manager.
    TRUserFeatureClassManager::sharedManager().removeFeatureClassOfIDs(deletedFeatureClassIDs);
    postNotificationForDidDeleteItemOfIDsShownItemOfIDs(deletedIDs, deletedAndShownIDs);
    // The items that remain but were changed by the deletion are announced separately, with a
    // reload, so that the map draws them afresh.
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(changedIDs, nullptr,
                                                             TROnMapOperationReload);
}

void TRMainViewController::toolOpDeletePoint(const std::shared_ptr<TRMapItem>& item) {
    // Points can be deleted only during an edit, and only those that allow it. An item that isn't
    // a control point is ignored.
    auto edited = m_mapViewManager->currentEditingItem();
    auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item);
    if (!edited || !point || !point->enableDelete())
        return;
    // The map gets the point through the same call whatever was done to it, so the mark has to be
    // set before the call for the point to arrive as one being deleted.
    point->setIsDeleting(true);
    m_mapViewManager->handleEditItemWithControlPoint(edited, point);
}

void TRMainViewController::toolOpItemMenu(int64_t operation,
                                          const std::shared_ptr<TRMapItem>& item) {
    // The menu's entries come from the overlay, so without one there is nothing to build.
    auto overlay = infoController();
    platform::View* host = view().get();
    if (!overlay || !host)
        return;
    const auto& entryIDs = operation == TRToolOperationEditMenu ? overlay->editMenuItemIDs()
                                                                : overlay->moreMenuItemIDs();
    auto menu = TRShadowMenu::menu();
    menu->setDelegate(selfAs<TRMainViewController>());
    // The entries keep the overlay's order, and an ID that gives no cell for this item is left
    // out.
    for (uint32_t entryID : entryIDs)
        if (auto cell = toolMenuCellOfIDForMapItem(entryID, item))
            menu->addCell(cell);
    // Phones use the plain menu area, other devices the safe one. If the area chosen is still
    // empty, the whole view is used.
    platform::Rect viewport = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch()
                                  ? onmapMenuViewportInView(host)
                                  : safeOnmapMenuViewportInView(host);
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    // The tool views are found by operation code, the same code that opened the menu, so the menu
    // comes out of the button that was tapped. Without that button the target stays the default
    // rectangle.
    if (auto tool = overlay->toolViewOfID(operation); tool && tool->superview())
        target = tool->superview()->convertRectToView(tool->frame(), host);
    // Kept apart from `toolMenu_`, so opening an item's menu doesn't dismiss the main tool menu.
    // The earlier item menu is dismissed before its pointer is replaced.
    if (itemToolMenu_)
        itemToolMenu_->dismiss();
    itemToolMenu_ = menu;
    menu->presentInViewViewportTargetRectAnimation(host, viewport, target,
                                                   KSShadowPanelPresentAnimationPopOutOfTarget);
}

void TRMainViewController::toolOpSaveEdit(const std::shared_ptr<TRMapItem>& item) {
    ToolOpItem target = item;
    // During an edit the overlay may be on a control point; what gets saved is the item the point
    // belongs to. That may be null, in which case nothing is written and only the edit ends.
    if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item))
        target = point->targetItem();
    if (toolOpIsStored(target)) {
        // Saving and selecting happen while the edit is still open, and the edit is closed last.
        // An item that isn't stored skips both, so it isn't written to the database here.
        saveEditedItemToDBAndNotify(target, true);
        m_mapViewManager->selectItemAnimated(target, true);
    }
    m_mapViewManager->stopEditing();
}

void TRMainViewController::toolOpCancelEdit(const std::shared_ptr<TRMapItem>& item) {
    // The edit is closed first, so the stored copy is loaded onto a map that is no longer editing
    // the item.
    m_mapViewManager->stopEditing();
    ToolOpItem fresh;
    if (toolOpIsStored(item)) {
        // The edited object may already carry the changes, so undoing them means reading the item
        // again from the store, with its details, and giving that copy to the map.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            fresh = std::dynamic_pointer_cast<TRMapItem>(
                dao.itemOfIDWithDetail(item->itemID(), true, nullptr));
        });
        if (fresh)
            m_mapViewManager->reloadItem(fresh);
    }
    // Without a stored copy, because the item was never stored or couldn't be read, the object at
    // hand is selected as it is.
    m_mapViewManager->selectItemAnimated(fresh ? fresh : item, true);
    if (auto overlay = infoController())
        overlay->updateBasicInfoForCurrentItem();
}

void TRMainViewController::toolOpSaveMeasure() {
    // The measurement exists only in the measuring mode, so a save arriving later is ignored.
    if (m_mapViewManager->mapMode() != kToolOpMapModeMeasuring)
        return;
    // With nothing measured yet the save amounts to a reset. Otherwise the item goes to the
    // preferred category, or to ID 0 when there is none.
    if (auto measured = m_mapViewManager->currentMeasureItem()) {
        auto category = preferCategoryForSave();
        auto saved = std::dynamic_pointer_cast<TRMapItem>(
            TRSaveMapItemToCategory(measured, category ? category->itemID() : 0));
        // A save the store refused keeps the measurement on the map, so the
        // user can try again, instead of resetting it away unsaved.
        if (!saved) {
            toolOpAlert(*this, "Common_Error_TT", "Common_Error_MSG");
            return;
        }
        // The saved item is a result of its own, put on the map only if it is marked as shown. It
        // is added before the reset, which ends the measurement it came from.
        auto shown = dynamic_cast<TRShowOnMapSupportItem*>(saved.get());
        if (shown && shown->isShowOnMap())
            m_mapViewManager->addItemSelectedAnimated(saved, true, true);
    }
    resetMeasuring();
}

void TRMainViewController::toolOpHide(const std::shared_ptr<TRMapItem>& item) {
    // The shown flag is kept in the store, so an item that isn't stored, or has no such flag,
    // can't be hidden this way.
    auto flag = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
    if (!flag || !toolOpIsStored(item))
        return;
    // Written first: a flag that did not reach the store would bring the
    // item back at the next start, so the map keeps it then.
    KSError error;
    const bool written =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateShowOnMapOfItem(false, item, e);
        });
    if (!written) {
        // The update was handed the item itself, so its flag is set back explicitly; the object
        // then agrees with the map, where the item is still visible.
        flag->setShowOnMap(true);
        toolOpAlert(*this, "Common_Error_TT", "Common_Error_MSG");
        return;
    }
    flag->setShowOnMap(false);
    m_mapViewManager->removeItemAnimated(item, true);
    // Sent without a map operation, since the item was already taken off the map just above.
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({item->itemID()}, nullptr,
                                                             TROnMapOperationNone);
    // An overlay on some other item stays open; one on the hidden item would have nothing left on
    // the map to refer to.
    if (toolOpOverlayFor(*this, item))
        dismissCurrentInfoController();
}

void TRMainViewController::toolOpLocationOff() {
    auto recorder = TRGPSTrackManager::sharedManager();
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    // A running recording depends on locating, so the user is asked first, and until the answer
    // nothing changes. The block tests the screen and its map again, because either may be gone by
    // then.
    if (recorder && recorder->isTracking()) {
        toolOpConfirm(*this, "Locating_Stop_While_Tracking_TT", "Locating_Stop_While_Tracking_MSG",
                      "Locating_Stop_While_Tracking_Stop", [weak] {
                          auto self = weak.lock();
                          if (!self || !self->m_mapViewManager)
                              return;
                          self->m_mapViewManager->deselectAnyItemAnimated(true);
                          // The recorder is stopped before locating is switched off, so it isn't
                          // left recording without positions.
                          if (auto manager = TRGPSTrackManager::sharedManager())
                              manager->stopWithoutSaveTracking();
                          self->m_mapViewManager->setUserLocatingMode(kToolOpLocatingOff);
                      });
        return;
    }
    m_mapViewManager->deselectAnyItemAnimated(true);
    // Following needs the position too, as toolOpStartFollowing requires, so it ends before
    // locating goes off. The item is kept in `followed` because the map no longer knows it when
    // the overlay is looked up.
    if (auto followed = m_mapViewManager->currentFollowingItem()) {
        m_mapViewManager->setCurrentFollowingItem(nullptr);
        if (auto overlay = toolOpOverlayFor(*this, followed))
            overlay->reloadAllData();
    }
    m_mapViewManager->setUserLocatingMode(kToolOpLocatingOff);
}

void TRMainViewController::toolOpTurnMap(int64_t operation) {
    // Heading support is asked for at each operation. No location manager counts as no heading.
    const bool heading = m_locationManager && m_locationManager->headingAvailable();
    if (!heading) {
        if (operation == TRToolOperationAutoRotateOn || operation == TRToolOperationAutoRotateOff)
            KSLogError("Change rotate while not support heading");
        // Without a heading only two modes are left: 42 for TRToolOperationTowardFollowingOn and
        // 10 for the other three codes. The two rotation codes are logged but still set the
        // centred mode.
        m_mapViewManager->setUserLocatingMode(
            operation == TRToolOperationTowardFollowingOn ? kToolOpTowardFollowed : kToolOpCentred);
        return;
    }
    switch (operation) {
    case TRToolOperationAutoRotateOn:
        m_mapViewManager->setUserLocatingMode(kToolOpTurnedWithHeading);
        // The last known heading is applied right away, so the map turns at once instead of
        // waiting for the next reading. With no reading yet, the first update does it.
        if (auto reading = m_locationManager->heading())
            locationSourceDidUpdateHeading(*m_locationManager, *reading);
        break;
    case TRToolOperationTowardFollowingOn:
        m_mapViewManager->setUserLocatingMode(kToolOpTowardFollowedWithHeading);
        break;
    // Serves both of the codes that switch something off. From 30 it drops the turning bit 16,
    // from 46 the bit 32, and either way 14 remains: centred, with the heading still on.
    default:
        m_mapViewManager->setUserLocatingMode(kToolOpCentredWithHeading);
        break;
    }
}

void TRMainViewController::toolOpDetail(const std::shared_ptr<TRMapItem>& item) {
    // The detail opens for editing only if the map is in the editing mode, the item has a layer ID
    // other than 0 and it says it is editable; otherwise it opens for reading.
    bool editing = false;
    if (m_mapViewManager->mapMode() == kToolOpMapModeEditing)
        editing = item->GISLayerID() != 0 && item->isEditable();
    showDetailInfoViewControllerForItemSubitemEditing(item, nullptr, editing);
}

void TRMainViewController::toolOpLineSegment(int64_t operation,
                                             const std::shared_ptr<TRMapItem>& item) {
    // The three codes make sense only while a line segment is being measured and its panel exists,
    // as the panel is what holds the line and the two points.
    auto panel = currentMeasureVC();
    if (m_mapViewManager->mapMode() != kToolOpMapModeMeasuring ||
        m_mapViewManager->currentMeasuringType() != kToolOpMeasuringLineSegment || !panel)
        return;
    // The selection is cleared before the item's type is checked, so an item of the wrong type is
    // deselected as well, but the panel keeps what it had.
    m_mapViewManager->deselectAnyItemAnimated(true);
    if (operation == TRToolOperationMeasureSetLine) {
        if (std::dynamic_pointer_cast<TRMapPolyline>(item))
            panel->setLineSegmentMeasureLine(item);
    } else if (std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
        // The handler routes just three codes here and the line was dealt with above, so what
        // isn't the start point is the end point.
        if (operation == TRToolOperationMeasureSetStartPoint)
            panel->setLineSegmentMeasureStartPoint(item);
        else
            panel->setLineSegmentMeasureEndPoint(item);
    }
}
