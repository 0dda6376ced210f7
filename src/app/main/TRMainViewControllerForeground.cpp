// The main screen leaving and returning to the foreground: location and
// compass updates nothing needs in the background stop, and come back with
// the map, the overlay, the live panel and the album photos brought up to
// date.
#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/startup/TRStartupLocalized.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/shape/TRMapPolyline.h"
#include "store/config/TRConfigurationsDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Bits of the map's locating mode, tested one by one with a mask. A mode of 6 has both set and
// touches location and heading, while a mode of 2 touches location alone.
constexpr int32_t kForegroundLocatingBit = 2;
constexpr int32_t kForegroundHeadingBit = 4;

// A null item or one that is not a polyline gives false: the cast yields null and supportSpeech is
// not called.
bool foregroundFollowedItemSpeaks(const std::shared_ptr<TRMapItem>& item) {
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    return line && line->supportSpeech();
}

} // namespace

// The locating mode itself is left as it was, because the return to the foreground reads it again
// to know which updates to restart.
void TRMainViewController::handleApplicationWillResignActiveNotification(
    const platform::Notification&) {
    KSScreenAlwaysOnManager::pause();
    if (!m_mapViewManager || !m_locationManager)
        return;
    const int32_t mode = m_mapViewManager->userLocatingMode();
    auto recorder = TRGPSTrackManager::sharedManager();
    // A recording, an arrival reminder and a speaking guide need fixes in
    // the background too.
    const bool locationNeeded =
        (recorder && recorder->isTracking()) || m_mapViewManager->remindItemCount() != 0 ||
        foregroundFollowedItemSpeaks(m_mapViewManager->currentFollowingItem());
    // With mode 6 and a recording running, location goes on and only heading stops; with mode 6
    // and none of the three needs, both stop.
    if (!locationNeeded && (mode & kForegroundLocatingBit))
        m_locationManager->stopUpdatingLocation();
    if (mode & kForegroundHeadingBit)
        m_locationManager->stopUpdatingHeading();
}

void TRMainViewController::handleApplicationDidBecomeActiveNotification(
    const platform::Notification&) {
    if (!isViewLoaded() || !m_mapViewManager)
        return;
    // A mode with neither bit set restarts nothing, so updates that were off before stay off.
    const int32_t mode = m_mapViewManager->userLocatingMode();
    if (mode & (kForegroundLocatingBit | kForegroundHeadingBit))
        updateLocationManagerWithMapLocatingMode(mode);
    KSScreenAlwaysOnManager::resume();
    auto recorder = TRGPSTrackManager::sharedManager();
    if (recorder && recorder->isShowingOnMap())
        recorder->refreshPathOnMap();
    refreshForegroundOverlayAndMarker(mode);
    // The flag is cleared before the question is asked, so the next return asks again only if the
    // flag has been set anew.
    if (albumMapHasBeenChangedAfterLoaded()) {
        setAlbumMapHasBeenChangedAfterLoaded(false);
        askToReloadChangedAlbum();
    }
    if (m_isShowingRTPanel && m_realtimePanel)
        m_realtimePanel->refresh();
}

// The caller must have checked that the map manager exists, since it is used here without a test.
// The overlay may be null: shown is then null too, and both flags and the last comparison keep the
// overlay from being touched.
void TRMainViewController::refreshForegroundOverlayAndMarker(int32_t mode) {
    auto overlay = m_infoController;
    auto shown = overlay ? std::dynamic_pointer_cast<TRMapItem>(overlay->currentItem()) : nullptr;
    auto marker = m_mapViewManager->currentUserPositionAnnotation();
    auto recorder = TRGPSTrackManager::sharedManager();
    const bool showsMarker = shown && marker && shown == marker;
    const bool showsRecording = shown && recorder && recorder->isCurrentTrackingPath(shown);
    if (showsMarker || showsRecording) {
        overlay->updateTrackPathInfoForCurrentItem();
        overlay->updatePropertyInfo();
    }
    // The marker takes the location manager's latest fix at once instead of waiting for the next
    // update. A missing fix or an invalid coordinate leaves it where it is.
    if ((mode & kForegroundLocatingBit) && marker && marker->isOn() && m_locationManager) {
        auto fix = m_locationManager->location();
        if (fix && TRLocationCoordinateIsValid(fix->coordinate)) {
            m_mapViewManager->updateUserLocation(*fix);
            // The overlay's coordinate is refreshed only after the map has received the fix, so
            // the order of these calls matters.
            if (showsMarker) {
                overlay->updateCoordinateForCurrentItem();
                overlay->updatePropertyInfo();
            }
        }
    }
    auto followed = m_mapViewManager->currentFollowingItem();
    if (followed && shown && followed == shown)
        overlay->reloadAllInfoViews();
}

// One question at a time, however often the album changes before the
// answer.
void TRMainViewController::askToReloadChangedAlbum() {
    if (albumChangedQuestionIsShown())
        return;
    // This check comes before the flag is set; otherwise a missing group would leave the flag set
    // with no alert to clear it.
    auto group = TRConfigurationsDAO::sharedDAO().mediaGroup();
    if (!group)
        return;
    setAlbumChangedQuestionIsShown(true);
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
            TRStartupLocalizedString("Album_Changed_TT"),
            KSFormat(TRStartupLocalizedString("Album_Changed_And_Update_Map_MSG"),
                     group->name().value_or("")),
            TRStartupLocalizedString("No"), nullptr, TRStartupLocalizedString("Yes"),
            [weak] {
                // The group is read again when the answer is yes, so what loads is the group
                // configured at that moment, even if the message named another.
                auto self = weak.lock();
                auto configured = TRConfigurationsDAO::sharedDAO().mediaGroup();
                if (self && configured)
                    self->loadMediasFromGroupToMapWithCompletionBlock(configured, nullptr);
            },
            [] { setAlbumChangedQuestionIsShown(false); }, this);
}
