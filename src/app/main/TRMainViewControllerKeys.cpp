// The main screen's side of the external keyboard: whether it can take a
// letter key now, and what each letter does on the map.
#include <algorithm>
#include <cctype>

#include "app/main/TRMainViewController.h"
#include "app/startup/TRStartupLocalized.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/shape/TRMapPolyline.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Turns one letter from an external keyboard into an action on the map screen. A key command
// passes a check that this screen is loaded, on top and not covered; its text is then upper-cased
// and compared with a fixed set of letters, and anything else is ignored. The track and follow
// keys carry rules of their own: recording needs the locating bit, following needs one selected
// line, and where that is missing the user gets an alert.
constexpr int32_t kKeysLocatingBit = 2;
// The tool operation that follows an item.
constexpr int64_t kKeysFollowOperation = 13;

} // namespace

bool TRMainViewController::supportExternalKeyboardShortcut() {
    if (!isViewLoaded() || !KSPopAlertController::currentVisibleAlerts().empty())
        return false;
    if (presentedViewController())
        return false;
    // Something presented by the parent covers this screen too, even when this controller itself
    // has presented nothing.
    if (auto* parent = parentViewController(); parent && parent->presentedViewController())
        return false;
    if (isShowingBusyScreen() || isShowingProgressPanel() || isShowingContentMaskView())
        return false;
    platform::NavigationController* nav = navigationController();
    return nav && nav->topViewController().get() == this;
}

void TRMainViewController::handleExternalKeyboardShortcutWithCommand(
    const platform::KeyCommand& command) {
    if (supportExternalKeyboardShortcut())
        handleKeyPressed(command.input);
}

void TRMainViewController::handleKeyPressed(const std::string& input) {
    std::string key = input;
    // "t" and "T" end in the same branch. The unsigned char parameter matters: toupper is
    // undefined for the negative values a plain char can hold for bytes above 127.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (key == "T")
        handleTrackRecordingKey();
    else if (key == "U")
        chooseFavorite();
    else if (key == "F")
        handleFollowKey();
    else if (key == "I") {
        if (m_mapViewManager)
            if (auto marker = m_mapViewManager->currentUserPositionAnnotation())
                selectItemOnMapIfNotSelected(marker);
    } else if (key == "W")
        chooseAddPointOnly();
    else if (key == "S")
        chooseScreenshot();
}

void TRMainViewController::handleTrackRecordingKey() {
    auto recorder = TRGPSTrackManager::sharedManager();
    if (!recorder || !m_mapViewManager)
        return;
    // A recorder that is neither stopped nor tracking matches neither branch, so the key then
    // changes nothing.
    if (recorder->isStopped()) {
        if (m_mapViewManager->userLocatingMode() & kKeysLocatingBit) {
            m_mapViewManager->deselectAnyItemAnimated(false);
            setSelectCurrentTrackPathWhenStartRecording(true);
            recorder->askToStartTracking();
        } else {
            KSPopAlertController::showAlertWithTitleMessageInViewController(
                TRStartupLocalizedString("GPSTrack_Alert_No_Location_TT"),
                TRStartupLocalizedString("GPSTrack_Alert_No_Location_MSG"), this);
        }
    } else if (recorder->isTracking()) {
        setSelectCurrentTrackPathWhenStartRecording(false);
        recorder->stopAndSaveTracking();
    }
}

void TRMainViewController::handleFollowKey() {
    std::shared_ptr<TRMapPolyline> line;
    if (m_mapViewManager) {
        auto selected = m_mapViewManager->allSelectedItems();
        // With two or more items selected, line stays null and the key ends at the alert instead
        // of picking one of them.
        if (selected && selected->size() == 1)
            line = std::dynamic_pointer_cast<TRMapPolyline>(selected->front());
    }
    auto recorder = TRGPSTrackManager::sharedManager();
    if (line && !(recorder && recorder->isCurrentTrackingPath(line)) &&
        line->supportFollowingNow()) {
        // A non-null line can have come from nowhere but the map manager, so m_mapViewManager
        // needs no second check here. A line already being followed is left as it is, without an
        // alert.
        if (m_mapViewManager->currentFollowingItem() != line)
            handleToolOperationForMapItem(kKeysFollowOperation, line);
        return;
    }
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        TRStartupLocalizedString("Directions_Follow_Alert_No_Target_TT"),
        TRStartupLocalizedString("Directions_Follow_Alert_No_Target_MSG"), this);
}
