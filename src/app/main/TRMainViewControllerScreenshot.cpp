// The map screenshot: a picture of the visible map shown in its own
// overlay, which closes it, stores it as an item or shares it. Nothing is
// stored before the user asks for it.

#include "app/main/TRMainScreenshotShare.h"
#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "media/share/KSActivitySheet.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

void TRMainViewController::chooseScreenshot() {
    if (!m_mapViewManager)
        return;
    if (auto screenshot = TRMainScreenshotOfMap(*m_mapViewManager))
        showInfoControllerForContentWithItem(TROnMapOverlayContentTypeScreenShot, screenshot);
}

void TRMainViewController::handleScreenShotOperationForItem(
    int64_t operation, const std::shared_ptr<TRUserScreenshot>& screenshot) {
    if (!screenshot)
        return;
    switch (operation) {
    case TRToolOperationCancel:
        // The capture goes with the overlay.
        dismissCurrentInfoController();
        break;
    case TRToolOperationSave: {
        auto category = preferCategoryForSave();
        if (!category)
            return;
        const uint64_t categoryID = category->itemID();
        KSError error;
        if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(screenshot, categoryID, e);
            }))
            return; // the overlay stays: the user may try again or share instead

        dismissCurrentInfoController();
        postNotificationForDidImportItemCategoryIDTryToShow(screenshot, categoryID, false);
        showDetailInfoViewControllerForItemSubitemEditing(screenshot, nullptr, false);
        break;
    }
    case TRToolOperationShare: {
        auto overlay = m_infoController;
        KSActivityManager::
            presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
                sharedScreen(), overlay ? overlay->toolViewOfID(TRToolOperationShare) : nullptr,
                TRMainScreenshotActivityItems(screenshot), TRMainScreenshotApplicationActivities(),
                TRMainScreenshotExcludedActivityTypes(), nullptr);
        break;
    }
    default:
        break;
    }
}

// New items and photos go to the working folder of the configuration.
std::shared_ptr<TRUserCategory> TRMainViewController::preferCategoryForSave() {
    return TRConfigurationsDAO::sharedDAO().workingCategory();
}

std::shared_ptr<TRUserCategory> TRMainViewController::preferCategoryForSavePhoto() {
    return TRConfigurationsDAO::sharedDAO().workingCategory();
}
