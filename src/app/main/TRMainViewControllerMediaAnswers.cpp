// The main screen's answers to the album picker the layer menu opens: the
// picked album's photos go onto the map, and the album becomes the one the
// configuration remembers, whose changes the photo library then reports.
// And to the media browser: a media item is shown on the map, an album
// photo saved as a placemark, a stored one deleted with its item.
#include "app/main/TRMainViewController.h"

#include <memory>

#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "media/present/TRMediaPresentViewController.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/photos/PhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRMediaPlacemarks.h"
#include "ui/NavigationController.h"

namespace {

// Region radius handed to the map when it pans to a media item's coordinate.
constexpr double kMediaAnsShowRadius = 200;

// Pops back to the given screen, which need not be the root of the stack. A missing browser, or
// one outside a navigation controller, leaves the stack alone.
void mediaAnsPopBrowserTo(const TRMediaPresentViewControllerDelegate::Browser& browser,
                          platform::ViewController* screen) {
    if (!browser)
        return;
    if (auto* navigation = browser->navigationController())
        navigation->popToViewControllerAnimated(screen, true);
}

// An empty result means the item has no library asset. Callers that search by identifier must test
// for it first.
std::string mediaAnsLocalIdentifier(const KSMediaItem& media) {
    const auto& asset = media.originalAsset();
    return asset ? asset->localIdentifier : std::string();
}

} // namespace

void TRMainViewController::mediaPickerDidPickedMediasInGroup(
    const Picker&, const std::vector<std::shared_ptr<KSMediaItem>>& medias,
    const std::shared_ptr<KSMediaItemGroup>& group) {
    // The picker is closed before anything else, so it goes away even when there is no map to put
    // the photos on.
    closeAlbumPickerPoppingToRoot(true);
    // The album has to be stored before observing starts: photoLibraryDidChange unregisters this
    // screen when it finds no album configured. A null group is stored too, and then no observing
    // is started here.
    TRConfigurationsDAO::sharedDAO().setMediaGroup(group);
    // An album chosen after observing started is followed from now on; the
    // first change after it is forgotten ends that again.
    if (group)
        observePhotoLibraryChanges();
    if (!m_mapViewManager)
        return;
    // Null entries are skipped, so the reserved size is an upper limit: five picked items with one
    // null give four annotations.
    TRMapItemArray annotations;
    annotations.reserve(medias.size());
    for (const auto& media : medias)
        if (media)
            annotations.push_back(std::make_shared<TRMapAssetPhotoAnnotation>(*media));
    // The photos are added unselected and without animation; the one visible movement is the pan
    // that follows, once all of them are on the map.
    m_mapViewManager->addItemsSelectedAnimated(annotations, false, false);
    m_mapViewManager->panToAllAlbumMediaItemsAnimated(true);
}

// Cancelling goes back to this screen rather than to the root, and leaves the configured album and
// the map's photos as they were.
void TRMainViewController::mediaPickerDidCancel(const Picker&) {
    closeAlbumPickerPoppingToRoot(false);
}

// The picker may have been shown in two ways. A popover is dismissed and the navigation stack
// stays untouched; otherwise the picker is taken to be on the stack and popped, to the root or to
// this screen.
void TRMainViewController::closeAlbumPickerPoppingToRoot(bool toRoot) {
    auto presented = presentedViewController();
    if (presented &&
        presented->modalPresentationStyle() == platform::ModalPresentationStyle::Popover) {
        dismissViewControllerAnimatedCompletion(true, nullptr);
        return;
    }
    auto navigation = navigationController();
    if (!navigation)
        return;
    if (toRoot)
        navigation->popToRootViewControllerAnimated(true);
    else
        navigation->popToViewControllerAnimated(this, true);
}

// ---- Media browser ----------------------------------------------------------------

bool TRMainViewController::mediaVCClickShowOnMapForMedia(const Browser& browser,
                                                         const Media& media) {
    // The browser is popped first, so the user is back at the map even if the item turns out to
    // have no usable position.
    mediaAnsPopBrowserTo(browser, this);
    if (!media || !m_mapViewManager)
        return true;
    const KSMediaCoordinate at = media->coordinate();
    if (!platform::photos::CoordinateIsValid(at))
        return true;
    m_mapViewManager->panToCoordinateOfTypeWithRegionRadiusAnimated(
        TRLocationCoordinate{at.latitude, at.longitude}, TRCoordinateTypeReal, kMediaAnsShowRadius,
        true);
    std::shared_ptr<TRMapItem> holder;
    // A nonzero data ID marks an item of the store, which the map finds by that ID. An album photo
    // has no such ID and is matched by its library identifier against the album photos now on the
    // map.
    if (media->dataID() != 0) {
        holder = m_mapViewManager->existsItemOfID(media->dataID());
    } else if (media->isFromAssetLibrary()) {
        const std::string identifier = mediaAnsLocalIdentifier(*media);
        if (identifier.empty())
            return true;
        for (const auto& shown : m_mapViewManager->allAlbumMediaItems()) {
            auto photo = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(shown);
            if (photo && photo->mediaAsset() &&
                photo->mediaAsset()->localIdentifier == identifier) {
                holder = photo;
                break;
            }
        }
    }
    // Without a match the map has still been panned to the coordinate; there is just nothing to
    // select.
    if (holder)
        m_mapViewManager->selectItemAnimated(holder, true);
    return true;
}

bool TRMainViewController::mediaVCClickSaveForMedia(const Browser& browser, const Media& media) {
    mediaAnsPopBrowserTo(browser, this);
    if (!media || !media->isFromAssetLibrary())
        return true;
    auto category = preferCategoryForSavePhoto();
    // With no preferred category the placemark goes under the user's root category.
    const uint64_t categoryID = category ? category->itemID() : TRUserCategoryIDUserRoot;
    // The identifier is copied now because the import's callback delivers the placemark and an
    // error, not the media item. It is needed later to find the album photo on the map.
    const std::string identifier = mediaAnsLocalIdentifier(*media);
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Type 100 with no position: the asset's own location is taken.
    TRImportAssetAsPlacemark(
        media->originalAsset(), TRCoordinateTypeInvalid, true, categoryID, true, nullptr, nullptr,
        [weak, identifier, categoryID](const std::shared_ptr<TRUserPlacemark>& placemark,
                                       const KSError&) {
            // The rest touches the map and may show an alert, so it is moved to the main queue.
            // The screen is locked there, when the work runs, and a screen that is gone by then is
            // skipped.
            platform::DispatchQueue::main()->async([weak, placemark, identifier, categoryID] {
                if (auto self = weak.lock())
                    self->finishMediaSaveWithPlacemark(placemark, identifier, categoryID);
            });
        },
        TRLocationCoordinateInvalid.latitude, TRLocationCoordinateInvalid.longitude,
        TRCoordinateAltitudeNone);
    return true;
}

// Second half of a save, run on the main queue. A null placemark is how a failed import arrives;
// it ends in an alert, with the album photo left on the map.
void TRMainViewController::finishMediaSaveWithPlacemark(
    const std::shared_ptr<TRUserPlacemark>& placemark, const std::string& localIdentifier,
    uint64_t categoryID) {
    if (!placemark) {
        showAlertWithTitleMessage(std::nullopt,
                                  platform::Bundle::main()->localizedStringForKeyValueTable(
                                      "Camera_Take_Photo_Save_Failed", "", ""));
        return;
    }
    if (m_mapViewManager) {
        // The placemark must be on the map before it can be panned to and selected, hence add,
        // pan, select.
        if (placemark->isShowOnMap()) {
            m_mapViewManager->addItemSelectedAnimated(placemark, false, true);
            m_mapViewManager->panToItemCenterlizeZoomInAnimated(placemark, true, false, true);
            m_mapViewManager->selectItemAnimated(placemark, true);
        }
        // The album photo is taken off even when the placemark itself is not shown, since the
        // stored placemark now stands for it.
        if (!m_mapViewManager->removeAlbumAnnotationOfMediaLocalIDAnimated(localIdentifier, true))
            KSLogError("Not Existing of media of ID :%@", localIdentifier);
    }
    // This post does not depend on the map, so it goes out also when there is none.
    postNotificationForDidImportItemCategoryIDTryToShow(placemark, categoryID, false);
}

// The result tells the browser whether the item was deleted. Album photos carry data ID 0 and are
// refused here, so this path does not touch the photo library.
bool TRMainViewController::mediaVCClickDeleteForMedia(const Browser&, const Media& media) {
    if (!media || media->dataID() == 0)
        return false;
    const uint64_t itemID = media->dataID();
    KSError error;
    // The item is loaded with its detail inside the same update that deletes it. An item that no
    // longer exists makes the block return false, like a refused delete.
    const bool deleted =
        TRUserDataDAO::updateWithBlock(&error, [itemID](TRUserDataDAO& dao, KSError* e) {
            auto item = dao.itemOfIDWithDetail(itemID, true, e);
            return item && dao.deleteItem(item, e);
        });
    if (!deleted)
        return false;
    // The same set is given as the deleted and as the shown items. This screen's delete handler
    // removes from the map by the shown IDs, so the second one is what takes the item off it.
    const platform::IndexSet ids{itemID};
    postNotificationForDidDeleteItemOfIDsShownItemOfIDs(ids, ids);
    return true;
}
