// The main screen's answers to the album picker the layer menu opens: the
// picked album's photos go onto the map, and the album becomes the one the
// configuration remembers, whose changes the photo library then reports.
#include "app/main/TRMainViewController.h"

#include <memory>

#include "foundation/media/KSMediaItem.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "store/config/TRConfigurationsDAO.h"
#include "ui/NavigationController.h"

void TRMainViewController::mediaPickerDidPickedMediasInGroup(
    const Picker&, const std::vector<std::shared_ptr<KSMediaItem>>& medias,
    const std::shared_ptr<KSMediaItemGroup>& group) {
    closeAlbumPickerPoppingToRoot(true);
    TRConfigurationsDAO::sharedDAO().setMediaGroup(group);
    // An album chosen after observing started is followed from now on; the
    // first change after it is forgotten ends that again.
    if (group)
        observePhotoLibraryChanges();
    if (!m_mapViewManager)
        return;
    TRMapItemArray annotations;
    annotations.reserve(medias.size());
    for (const auto& media : medias)
        if (media)
            annotations.push_back(std::make_shared<TRMapAssetPhotoAnnotation>(*media));
    m_mapViewManager->addItemsSelectedAnimated(annotations, false, false);
    m_mapViewManager->panToAllAlbumMediaItemsAnimated(true);
}

void TRMainViewController::mediaPickerDidCancel(const Picker&) {
    closeAlbumPickerPoppingToRoot(false);
}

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
