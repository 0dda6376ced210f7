// The guided set-up of a tile download on the main map (choose the map, the
// region, the zoom levels) and the buttons of the running download.

#include <memory>
#include <string>

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// The codes reach handleDownloadOperation as plain integers, so a number changed here must change
// wherever the operation is sent from. The gaps, such as 48 and 51, have no case and are ignored
// there.
enum : int64_t {
    kDownloadQuit = 43,
    kDownloadStart = 44,
    kDownloadPrevious = 45,
    kDownloadNext = 46,
    kDownloadHowTo = 47,
    kDownloadChangeRegion = 49,
    kDownloadUseRegion = 50,
    kDownloadDefaultZoom = 52,
    kDownloadOptions = 53,
    kDownloadDiscard = 54,
    kDownloadPause = 55,
    kDownloadContinue = 56,
    kDownloadDoneShow = 57,
    kDownloadDoneHide = 58,
};
constexpr int64_t kDownloadManualTopic = 4;

} // namespace

void TRMainViewController::chooseDownload() {
    // The notice does not hold up the set-up: the panel below opens without waiting for an answer.
    // Only its confirm button stores the setting, so the notice comes back at each call until it
    // has been tapped.
    auto& settings = TRSettingsDAO::sharedDAO();
    if (!settings.neverAlertForDownloadMapCopyright())
        KSPopAlertController::showAlertWithTitleMessageActionsInViewController(
            TRMainLocalizedString("DownloadMap_Copyright_Alert_TT"),
            TRMainLocalizedString("DownloadMap_Copyright_Alert_MSG"),
            {KSPopAlertAction::actionWithTitleHandler(
                TRMainLocalizedString("DownloadMap_Copyright_Alert_Confirm"),
                [] { TRSettingsDAO::sharedDAO().setNeverAlertForDownloadMapCopyright(true); })},
            this);
    // While a map is being downloaded this leads to its progress panel instead of a new set-up.
    // Without a manager the first set-up step is shown.
    auto manager = TRTiledMapDownloadManager::sharedManager();
    showInfoControllerForContent(manager && manager->currentDownloadingMap()
                                     ? TROnMapOverlayContentTypeDownloading
                                     : TROnMapOverlayContentTypeDownloadSetMap);
}

void TRMainViewController::handleDownloadOperation(int64_t operation) {
    // Tested once for all operations, so the helpers can take the manager by reference. Without
    // one, even the operations that do not use it, such as the manual page, do nothing.
    auto manager = TRTiledMapDownloadManager::sharedManager();
    if (!manager)
        return;
    switch (operation) {
    case kDownloadQuit:
        quitDownloadSetUp(*manager);
        break;
    case kDownloadStart:
        startDownloadFromSetUp(*manager);
        break;
    case kDownloadPrevious:
    case kDownloadNext:
        // One helper serves both directions: 46 gives true and moves forward, 45 gives false and
        // moves back.
        moveDownloadSetUpStep(operation == kDownloadNext);
        break;
    case kDownloadHowTo:
        if (auto url = TRManualPageURL(kDownloadManualTopic))
            platform::Application::shared().openURL(*url);
        break;
    case kDownloadUseRegion:
        if (auto info = infoController()) {
            // If the panel's item is not a map shape, the cast yields null and the region
            // condition is set with no shape, the same call the status handler makes when a
            // download begins.
            setDownloadRegionConditionWithShape(
                std::dynamic_pointer_cast<TRMapShape>(info->item()));
            info->reloadAllToolViews();
        }
        break;
    case kDownloadDefaultZoom:
        // The zoom levels belong to the condition, so without one there is nothing to reset. The
        // panel is reloaded either way.
        if (auto condition = manager->preparingCondition())
            condition->resetZoomLevelToDefault();
        if (auto info = infoController())
            info->reloadAllData();
        break;
    case kDownloadChangeRegion:
    case kDownloadOptions:
        // These two only open a menu; the code is passed on so that the menu can tell them apart.
        showDownloadMenuForOperation(operation);
        break;
    case kDownloadDiscard:
        confirmDiscardDownload(*manager);
        break;
    case kDownloadPause:
        manager->pauseDownloading();
        break;
    case kDownloadContinue:
        // The same call as for a first start, but without taking a new map from the set-up, so the
        // current map is carried on.
        manager->startDownloading();
        break;
    case kDownloadDoneShow:
    case kDownloadDoneHide:
        // 57 passes true and 58 passes false, just as the two buttons of the finished alert do.
        manager->doneDownloadingAndShowOnMap(operation == kDownloadDoneShow);
        break;
    default:
        break;
    }
}

void TRMainViewController::quitDownloadSetUp(TRTiledMapDownloadManager& manager) {
    // Without a condition there is no region outline to take off the map, and only the panel is
    // closed.
    if (auto condition = manager.preparingCondition()) {
        // The outline is taken off the map before the condition lets go of it, because the
        // condition is where this method finds the shape. Clearing it first would leave the
        // outline on the map with nothing here to remove it by.
        auto shape = condition->edgeShape();
        if (shape && m_mapViewManager && m_mapViewManager->existsItem(shape))
            m_mapViewManager->removeItemAnimated(shape, true);
        condition->setEdgeShape(nullptr);
    }
    dismissCurrentInfoController();
}

void TRMainViewController::startDownloadFromSetUp(TRTiledMapDownloadManager& manager) {
    // The prepared choices must become the current map before the download can start. If they do
    // not, the alert explains it and the set-up panel stays open, so the user can go on from
    // there.
    if (!manager.setCurrentDownloadingMapFromPreparingCondition()) {
        showAlertWithTitleMessage(
            TRMainLocalizedString("DownloadMap_Start_Error_No_Condition"),
            TRMainLocalizedString("DownloadMap_Start_Error_No_Condition_Desc"));
        return;
    }
    manager.startDownloading();
    // Replaces the set-up panel, so later progress reports find a download panel to refresh.
    showInfoControllerForContent(TROnMapOverlayContentTypeDownloading);
}

void TRMainViewController::moveDownloadSetUpStep(bool forward) {
    auto info = infoController();
    if (!info)
        return;
    // The open panel is the only record of the current step. The order is map, region, zoom
    // levels: from the region, forward leads to the zoom levels and back to the map. Forward from
    // the zoom levels, back from the map, or any other content changes nothing.
    int32_t content = info->contentType();
    if (forward && content == TROnMapOverlayContentTypeDownloadSetMap)
        showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
    else if (forward && content == TROnMapOverlayContentTypeDownloadSetRegion)
        showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetZoomLevels);
    else if (!forward && content == TROnMapOverlayContentTypeDownloadSetZoomLevels)
        showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetRegion);
    else if (!forward && content == TROnMapOverlayContentTypeDownloadSetRegion)
        showInfoControllerForContent(TROnMapOverlayContentTypeDownloadSetMap);
}

void TRMainViewController::confirmDiscardDownload(TRTiledMapDownloadManager& manager) {
    // The alert may stay open for long, so it holds the manager weakly. Cancel has no handler and
    // leaves the download as it is.
    std::weak_ptr<TRTiledMapDownloadManager> weak = manager.weak_from_this();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonActionsCompletionInViewController(
            TRMainLocalizedString("DownloadMap_Discard_Confirm_Alert_TT"),
            TRMainLocalizedString("DownloadMap_Discard_Confirm_Alert_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), nullptr,
            {KSPopAlertAction::actionWithTitleStyleHandler(
                TRMainLocalizedString("DownloadMap_Discard_Confirm_Alert_Act"),
                KSPopAlertActionStyleDestructive,
                [weak] {
                    // Reached only through the destructive button; nothing is stopped or cleared
                    // before that tap.
                    if (auto manager = weak.lock())
                        manager->stopAndClearDownloading(true);
                })},
            nullptr, this);
}
