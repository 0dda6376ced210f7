/*
 * Works on the photos in m_albumMediaItems: removes one by its asset's local identifier or all at
 * once, puts them back afresh, and pans to them. Adding and removing go through the manager's
 * general item methods, and nothing here edits the set directly.
 */
#include "map/manager/TRMapViewManager.h"

#include "map/manager/TRMapAssetPhotoAnnotation.h"

// The album photos shown on the map beside the user's items.

bool TRMapViewManager::removeAlbumAnnotationOfMediaLocalIDAnimated(
    const std::string& localIdentifier, bool animated) {
    for (const auto& item : m_albumMediaItems.array()) {
        auto* photo = dynamic_cast<const TRMapAssetPhotoAnnotation*>(item.get());
        if (photo && photo->mediaAsset() &&
            photo->mediaAsset()->localIdentifier == localIdentifier) {
            // The removal changes the ordered set under the loop.
            std::shared_ptr<TRMapItem> found = item;
            removeItemAnimated(found, animated);
            return true;
        }
    }
    return false;
}

void TRMapViewManager::removeAllAlbumMediaItems() {
    TRMapItemArray photos = m_albumMediaItems.array();
    removeItemsAnimated(photos, false);
}

void TRMapViewManager::reloadAllAlbumMediaItemsAnimated(bool animated) {
    if (m_albumMediaItems.size() == 0)
        return;
    // The copy has to be taken before the removal, or there would be nothing left to add back. The
    // second argument of the add is false for one photo and true from two up.
    TRMapItemArray photos = m_albumMediaItems.array();
    removeItemsAnimated(photos, false);
    addItemsHandleAutoGroupSelectedAnimated(photos, photos.size() >= 2, false, animated);
}

void TRMapViewManager::panToAllAlbumMediaItemsAnimated(bool animated) {
    panToItemsAnimated(m_albumMediaItems.array(), animated);
}
