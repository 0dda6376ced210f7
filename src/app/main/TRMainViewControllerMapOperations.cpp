// What the main screen does with the actions the map reports when they end:
// a dropped pin is named and stored, a moved or edited item is written back,
// a tapped callout opens the overlay or the item picker, a cleared selection
// closes them. A write the store refuses brings the stored item back onto
// the map and says so, so the map never shows what the next start loses.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSLocale.h"
#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

using MapOpItem = std::shared_ptr<TRMapItem>;

// The codes run without gaps from 0 to kMapOpEditingEnded, and handleMapOperationForMapItem()
// drops whatever lies above that last one. A new code added at the end has to become the new upper
// bound there, or it never reaches the switch.
constexpr uint64_t kMapOpUnsupported = 0;
constexpr uint64_t kMapOpDropPin = 1;
constexpr uint64_t kMapOpMoved = 2;
constexpr uint64_t kMapOpOneItemCallout = 3;
constexpr uint64_t kMapOpItemsCallout = 4;
constexpr uint64_t kMapOpDeselected = 5;
constexpr uint64_t kMapOpControlPointChanged = 6;
constexpr uint64_t kMapOpReadDetailAgain = 7;
constexpr uint64_t kMapOpEditingEnded = 8;

// Both constants are 2 but belong to different scales: this one is compared with mapMode(), the
// next with currentMeasuringType(). They are not interchangeable.
constexpr int8_t kMapOpMapModeMeasuring = 2;
constexpr int8_t kMapOpMeasuringLineSegment = 2;
// The column of a text overlay that holds its position.
constexpr uint32_t kMapOpTextOverlayPositionColumn = 13;
// The pins share the labels 1 to this; one more is refused.
constexpr int64_t kMapOpDropPinLimit = 99;
// The overlay or picker keeps clear of this much around the selected items.
constexpr double kMapOpTargetExpandTablet = 30;
constexpr double kMapOpTargetExpandPhone = 5;

// Null counts as not stored, so a caller that passes this check may use the item ID without a
// further test.
bool mapOpIsStored(const MapOpItem& item) {
    return item && item->isInDB();
}

// Null means either that no overlay is open or that the open one belongs to something else.
// Callers treat both alike and need to test only one pointer.
std::shared_ptr<TROnMapOverlayViewController> mapOpOverlayFor(const TRMainViewController& main,
                                                              const MapOpItem& item) {
    auto overlay = main.infoController();
    return overlay && overlay->isForItemOf(item) ? overlay : nullptr;
}

// A shown label that draws the item's own position into its icon.
bool mapOpLabelShowsCoordinate(const TRUserPlacemark& placemark) {
    // A label that is absent or not drawn cannot go stale when the pin moves, so the text is not
    // searched.
    if (!placemark.needDisplayTextOnMap() || !placemark.labelText())
        return false;
    const std::string& label = *placemark.labelText();
    // A placeholder counts anywhere in the text: "Camp [:lon]" fails on the first entry and
    // matches on the second. "[:lat]" is not found inside "[:flat]", because an f follows the
    // colon there, so both spellings have to be listed.
    for (const char* placeholder : {"[:lat]", "[:lon]", "[:flat]", "[:flon]"})
        if (label.find(placeholder) != std::string::npos)
            return true;
    return false;
}

// Writes a placemark's recorded position in one transaction, collecting the
// items that depend on the place.
bool mapOpWritePlace(const TRUserPlacemark& placemark, platform::IndexSet* relatedIDs,
                     TRUserDataDAO::ItemList* relatedShown) {
    KSError error;
    const uint64_t placeID = placemark.itemID();
    const TRCoordinate3D coordinate = placemark.recordCoordinate();
    // The two collections are filled through the pointers while the transaction runs. Callers use
    // them only after a true result; on false they go to mapOpReloadStoredItem() and leave the
    // contents alone.
    return TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
            placeID, coordinate, relatedIDs, relatedShown, e);
    });
}

// For writes that report only a bool. That bool becomes the block's result, so a write that
// returns false is reported to the caller as a refused update.
bool mapOpWriteInTransaction(const std::function<bool(TRUserDataDAO&)>& write) {
    KSError error;
    return TRUserDataDAO::updateWithBlock(&error,
                                          [&](TRUserDataDAO& dao, KSError*) { return write(dao); });
}

} // namespace

void TRMainViewController::mapDidFinishedOperationForItem(TRMapViewManager&, uint64_t operation,
                                                          const std::shared_ptr<TRMapItem>& item) {
    handleMapOperationForMapItem(operation, item);
}

void TRMainViewController::handleMapOperationForMapItem(uint64_t operation,
                                                        const std::shared_ptr<TRMapItem>& item) {
    // A null item ends every operation here, even the cleared selection, whose handler takes no
    // item. The handlers below can therefore rely on a non-null pointer.
    if (!item || operation > kMapOpEditingEnded)
        return;
    switch (operation) {
    case kMapOpUnsupported:
        KSLogError("Do not support operation from map: %ld", static_cast<long>(operation));
        break;
    case kMapOpDropPin:
        mapOpDropPin(item);
        break;
    case kMapOpMoved:
        mapOpMoved(item);
        break;
    // Both callout codes take the same path. Whether the overlay or the picker opens is decided
    // later from the items the callout carries, not from the code.
    case kMapOpOneItemCallout:
    case kMapOpItemsCallout:
        if (auto callout = std::dynamic_pointer_cast<TRMapCalloutAnnotation>(item)) {
            hideZoomButtonsAnimated(true);
            // A message callout still hides the zoom buttons but opens nothing, since it only
            // shows text.
            if (!callout->isMessageCallout())
                showSelectedItemsAtCoordinate(callout->calloutItems(), callout->coordinate());
        }
        break;
    case kMapOpDeselected:
        mapOpDeselected();
        break;
    case kMapOpControlPointChanged:
        mapOpControlPointChanged(item);
        break;
    case kMapOpReadDetailAgain:
        // A stored item gets its detail read before the notification below goes out, so listeners
        // find it filled. An item without a stored row is announced as it is.
        if (mapOpIsStored(item))
            TRUserDataDAO::accessWithBlock(
                [&](TRUserDataDAO& dao) { dao.getDetailDataOfItem(item, nullptr); });
        postNotificationForDidChangeOnMapControlPointOfItem(item);
        break;
    case kMapOpEditingEnded:
        if (mapOpIsStored(item))
            saveEditedItemToDBAndNotify(item, true);
        break;
    default:
        break;
    }
}

// The pin is named and stored in one transaction: a refused write leaves no
// half-stored pin, and the too-many alert waits until the store is free.
void TRMainViewController::mapOpDropPin(const std::shared_ptr<TRMapItem>& item) {
    auto pin = std::dynamic_pointer_cast<TRUserPlacemark>(item);
    // Other placemark kinds are left untouched: the labels, the title and the parent category used
    // below belong to dropped pins.
    if (!pin || pin->annotationType() != TRAnnotationTypeDropPin)
        return;
    const bool stampTime = TRSettingsDAO::sharedDAO().setTimeWhileAddingPlace();
    // Running out of labels and a failed write both leave the block with false. This flag carries
    // the difference out, so that the right alert can be chosen afterwards.
    bool noFreeLabel = false;
    KSError error;
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        auto label = dao.nextLabelTextCharacterForAnnotationTypeFromIntegerToInteger(
            TRAnnotationTypeDropPin, 1, kMapOpDropPinLimit);
        if (!label) {
            noFreeLabel = true;
            return false;
        }
        // Label and title are set before the add, so that the new row already holds them. With
        // label "7" the title becomes the localized pin name followed by " 7".
        pin->setLabelText(*label);
        pin->setTitle(TRMainLocalizedString("Placemark_TT_DropPin") + " " + *label);
        // A successful add is not enough: the updates below address the row by itemID(), so the
        // pin must have come out of the add as a stored item.
        if (!dao.addItemToParentOfID(pin, TRUserCategoryIDDropPin, e) || !pin->isInDB())
            return false;
        if (!stampTime)
            return true;
        // Timestamp and zone offset belong to the same transaction as the pin. If either write
        // fails the pin is refused as well, and the offset is not tried after a failed timestamp.
        return dao.updatePlaceOfIDTimestamp(pin->itemID(), platform::wallSeconds(), false) &&
               dao.insertOrUpdateTimeZoneOffsetForItemOfID(KSLocalGMTOffset(), pin->itemID(), e);
    });
    if (!added) {
        // Unnamed, the map does not keep it.
        pin->setLabelText(std::nullopt);
        pin->setTitle(std::nullopt);
        // The add may have given the pin an ID before a later step failed. That ID stands for no
        // stored row, so it is taken back along with the label and title.
        pin->setItemID(0);
        if (noFreeLabel)
            KSPopAlertController::
                showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
                    TRMainLocalizedString("Placemark_Alert_Droppin_Max_TT"),
                    KSFormat(TRMainLocalizedString("Placemark_Alert_Droppin_Max_MSG"),
                             static_cast<long>(kMapOpDropPinLimit)),
                    KSPopAlertController::defaultCancelButtonTitle(), nullptr, std::nullopt,
                    nullptr, this);
        else
            KSPopAlertController::showAlertWithTitleMessageInViewController(
                TRMainLocalizedString("Common_Error_TT"), TRMainLocalizedString("Common_Error_MSG"),
                this);
        return;
    }
    // Sent only once the transaction has succeeded, so a listener that looks the pin up in the
    // store finds it. The address query also waits for that, as a refused pin needs no address.
    postNotificationForDidImportItemCategoryIDTryToShow(pin, TRUserCategoryIDDropPin, false);
    startQueryAddressForAnnotationCompletionBlock(pin, nullptr);
}

void TRMainViewController::mapOpMoved(const std::shared_ptr<TRMapItem>& item) {
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
        const bool dropPin = placemark->annotationType() == TRAnnotationTypeDropPin;
        // Moving a placemark that is not a dropped pin first saves the item the map is currently
        // editing, if there is one, and only then writes the placemark's own position.
        if (!dropPin) {
            if (auto edited = m_mapViewManager->currentEditingItem())
                handleToolOperationForMapItem(TRToolOperationSaveEdit, edited);
        }
        // Only a dropped pin asks for a new address, and not while measuring. With mapMode() at 2
        // the flag is false even for a dropped pin, and its subtitle stays as it was.
        saveCoordinateOfPlacemarkNeedQueryAddress(
            placemark, dropPin && m_mapViewManager->mapMode() != kMapOpMapModeMeasuring);
    }
    // Runs for items of every kind, not just placemarks. The overlay is looked up after the save
    // because a refused save may have given it the stored item in the meantime.
    if (auto overlay = mapOpOverlayFor(*this, item))
        overlay->updateCoordinateForCurrentItem();
}

void TRMainViewController::mapOpDeselected() {
    if (itemPicker_) {
        itemPicker_->dismiss();
        setItemPicker(nullptr);
    }
    auto overlay = infoController();
    if (!overlay)
        return;
    // An overlay for an item closes, while the download region tool stays open and merely loses
    // its item. An overlay of another kind is left alone.
    if (overlay->isForItem())
        dismissCurrentInfoController();
    else if (overlay->isForDownloadSetRegion())
        overlay->updateDownloadRegionToolForItem(nullptr);
}

void TRMainViewController::mapOpControlPointChanged(const std::shared_ptr<TRMapItem>& item) {
    // Nothing is written to the store here; that happens when the editing ends and
    // kMapOpEditingEnded arrives. Until then the overlay shows geometry that is not yet saved.
    if (auto overlay = mapOpOverlayFor(*this, item)) {
        // Only annotations have their coordinate refreshed. Other items, such as shapes, go
        // straight on to the properties and tool views.
        if (std::dynamic_pointer_cast<TRMapAnnotation>(item))
            overlay->updateCoordinateForCurrentItem();
        overlay->updatePropertyInfo();
        overlay->reloadAllToolViews();
    }
    // Sent with or without an open overlay, since other listeners may follow the control points
    // too.
    postNotificationForDidChangeOnMapControlPointOfItem(item);
}

// The store refused the new geometry: the map goes back to what is stored,
// which is what the next start shows. An overlay open for the item moves to
// the stored one too, or it would keep showing (and acting on) the refused
// geometry.
void TRMainViewController::mapOpReloadStoredItem(const std::shared_ptr<TRMapItem>& item) {
    // Stays null when the store has no such row or returns something that is not a map item. The
    // map and the overlay are then left as they are and only the alert appears.
    MapOpItem stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        stored = std::dynamic_pointer_cast<TRMapItem>(
            dao.itemOfIDWithDetail(item->itemID(), true, nullptr));
    });
    if (stored && m_mapViewManager) {
        m_mapViewManager->reloadItem(stored);
        // The overlay is found through the refused item, which is the one it was opened for, and
        // then switched to the freshly read object.
        if (auto overlay = mapOpOverlayFor(*this, item)) {
            overlay->setItem(stored);
            overlay->reloadAllData();
        }
    }
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        TRMainLocalizedString("Common_Error_TT"), TRMainLocalizedString("Common_Error_MSG"), this);
}

void TRMainViewController::saveEditedItemToDBAndNotify(const std::shared_ptr<TRMapItem>& item,
                                                       bool notify) {
    // Each kind of item has its own write below, and an item of none of these kinds passes through
    // without effect. A refused write leaves at once through mapOpReloadStoredItem(), so no
    // notification announces a change that was not stored. Passing false for notify suppresses
    // only the notifications, not the write.
    if (!mapOpIsStored(item))
        return;
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
        platform::IndexSet relatedIDs;
        TRUserDataDAO::ItemList relatedShown;
        if (!mapOpWritePlace(*placemark, &relatedIDs, &relatedShown))
            return mapOpReloadStoredItem(item);
        // The announced IDs are those the store call collected as depending on the place; the
        // placemark's own ID is not added here. With none collected nothing is sent.
        if (notify && !relatedIDs.empty())
            postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(relatedIDs, nullptr,
                                                                     TROnMapOperationReload);
    } else if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item)) {
        if (!mapOpWriteInTransaction([&](TRUserDataDAO& dao) {
                return dao.updateCoordinatesAndCoordinateTypeOfShape(shape);
            }))
            return mapOpReloadStoredItem(item);
        // A shape is announced with a reload and no key item. Image and text overlays below pass
        // themselves as the key item with TROnMapOperationNone instead.
        if (notify)
            postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({item->itemID()}, nullptr,
                                                                     TROnMapOperationReload);
    } else if (auto image = std::dynamic_pointer_cast<TRMapImageOverlay>(item)) {
        if (!mapOpWriteInTransaction([&](TRUserDataDAO& dao) {
                return dao.updateTileMapBoundingRegionCoordinateTypeOfItemID(
                    image->recordBoundingRegion(), image->recordBoundingRegionType(),
                    image->itemID());
            }))
            return mapOpReloadStoredItem(item);
        // Only after the write has succeeded: a refused move keeps its tiles, which still fit the
        // stored place. This happens whatever notify says.
        mapOpClearTileCacheOfMovedImage(*image);
        if (notify)
            postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({item->itemID()}, item,
                                                                     TROnMapOperationNone);
    } else if (auto text = std::dynamic_pointer_cast<TRUserTextOverlay>(item)) {
        if (!mapOpWriteInTransaction([&](TRUserDataDAO& dao) {
                return dao.updateColumnOfTextOverlay(kMapOpTextOverlayPositionColumn, text);
            }))
            return mapOpReloadStoredItem(item);
        if (notify)
            postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({item->itemID()}, item,
                                                                     TROnMapOperationNone);
    }
}

// Tiles cut for the old place are wrong for the new one.
void TRMainViewController::mapOpClearTileCacheOfMovedImage(TRMapImageOverlay& image) {
    // Read before the removal, because the tip reports how much was freed. An empty cache ends
    // here, without a tip.
    const uint64_t cached = image.cacheSize();
    if (cached == 0)
        return;
    TRTiledMapCache::removeTileCacheOfID(image.cacheID());
    // The image must not go on with a tile DAO that refers to the cache just removed.
    image.invalidateTileDAO();
    showTipPanelWithTips(KSFormat(TRMainLocalizedString("Detail_Operation_ClearCache_Done"),
                                  TRStringFromDataSize(cached)));
}

void TRMainViewController::showSelectedItemsAtCoordinate(const TRMapItemArray& items,
                                                         TRLocationCoordinate coordinate) {
    if (items.empty())
        return;
    const double expand = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch()
                              ? kMapOpTargetExpandPhone
                              : kMapOpTargetExpandTablet;
    // The rectangle tells the overlay or the picker which part of the map to keep clear, with 5
    // added on a phone and 30 on a tablet. The coordinate is the default handed along with the
    // items.
    const platform::Rect target =
        targetRectForMapItemsDefaultCoordinateExpand(items, coordinate, expand);
    auto overlay = infoController();
    // A group counts as several items even when it comes alone. Two placemarks or one group open
    // the picker, while one single placemark goes on to the overlay. Reading front() relies on the
    // empty check above.
    if (items.size() > 1 || std::dynamic_pointer_cast<TRMapAnnotationGroup>(items.front())) {
        // The download region tool survives a selection of several items but loses its current
        // one, as it works with one item at a time. Any other overlay makes way for the picker.
        if (overlay && overlay->isForDownloadSetRegion())
            overlay->updateDownloadRegionToolForItem(nullptr);
        else if (overlay)
            dismissCurrentInfoController();
        showItemPickerForItemsAtTargetRectDelegate(items, target, selfAs<TRMainViewController>());
        return;
    }
    const auto& item = items.front();
    // While the download region tool is open, a tapped item becomes that tool's item and is marked
    // on the map with its list title. Its own info overlay does not open.
    if (overlay && overlay->isForDownloadSetRegion()) {
        m_mapViewManager->selectItemWithMessageAnimated(item, item->titleForList(), true);
        overlay->updateDownloadRegionToolForItem(item);
        return;
    }
    showInfoControllerForItemAtTargetRect(item, target);
}

void TRMainViewController::saveCoordinateOfPlacemarkNeedQueryAddress(
    const std::shared_ptr<TRUserPlacemark>& placemark, bool needQueryAddress) {
    // A placemark without a stored row has nothing to update, and the address query at the end is
    // skipped for it too.
    if (!mapOpIsStored(placemark))
        return;
    const int8_t mapMode = m_mapViewManager->mapMode();
    platform::IndexSet relatedIDs;
    TRUserDataDAO::ItemList relatedShown;
    if (!mapOpWritePlace(*placemark, &relatedIDs, &relatedShown))
        return mapOpReloadStoredItem(placemark);
    // A placemark of a GIS layer adds its own ID, so the reload notification at the end covers it
    // as well. The set is then never empty, and the icon is not updated separately.
    if (placemark->GISLayerID() != 0) {
        relatedIDs.insert(placemark->itemID());
    } else if (mapOpLabelShowsCoordinate(*placemark)) {
        // Both caches go before the icon is updated. Otherwise a label such as "[:lat]" could be
        // drawn again with the latitude of the old position.
        TRTextLabelExpressionManager::sharedManager()->clearCacheForItemOfID(placemark->itemID());
        TRUserImage::removeAllIconCachesOfImageID(placemark->mapIconID());
        m_mapViewManager->updateIconOfAnnotation(placemark);
    }
    if (mapMode == kMapOpMapModeMeasuring &&
        m_mapViewManager->currentMeasuringType() == kMapOpMeasuringLineSegment) {
        if (auto panel = currentMeasureVC()) {
            // A copy, so that the placemark's own ID reaches the panel without entering the
            // notification below. If placemark 7 moves and item 12 depends on it, the panel gets 7
            // and 12, the notification only 12.
            platform::IndexSet changed = relatedIDs;
            changed.insert(placemark->itemID());
            panel->handleDidEditItemOfIDs(changed);
        }
    }
    if (needQueryAddress) {
        // The old address is cleared and the overlay refreshed before the query starts, so the
        // address of the previous place is not shown while the new one is being looked up.
        placemark->setSubtitle(std::nullopt);
        if (auto overlay = mapOpOverlayFor(*this, placemark))
            overlay->updateBasicInfoForCurrentItem();
        startQueryAddressForAnnotationCompletionBlock(placemark, nullptr);
    }
    if (!relatedIDs.empty())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(relatedIDs, nullptr,
                                                                 TROnMapOperationReload);
}

