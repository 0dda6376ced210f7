// The main screen as the main map's data source and delegate: the map's
// start-up answers from the settings, items by id under the store's lock,
// and what happens on the map turned into screen behaviour (tips, banners,
// the saved region, writes after edits, alerts the map asks for).

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <algorithm>
#include <mutex>

#include "app/measure/TREditingInfoPanelViewController.h"
#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/speech/TRInstructionSpeechManager.h"
#include "location/ui/TRLocationDashBoardView.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// User locating mode bits of the map.
constexpr int32_t kMdsLocating = 2;
// The bits add up to one mode: 26 = 2 + 8 + 16 is locating, auto-centred and rotating. A mode
// change is judged bit by bit against the old sum, so one change can switch several bits together.
constexpr int32_t kMdsHeading = 4;
constexpr int32_t kMdsAutoCenter = 8;
constexpr int32_t kMdsRotate = 16;
constexpr int32_t kMdsTowardFollowed = 32;
// Map modes of the map.
constexpr int8_t kMdsModeBrowse = 0;
constexpr int8_t kMdsModeEdit = 1;
constexpr int8_t kMdsModeMeasure = 2;
// Screen-awake reasons: auto-centre on the user, an item followed.
constexpr int64_t kMdsAwakeAutoCenter = 6;
constexpr int64_t kMdsAwakeFollowing = 10;
// Tool views of the overlay: auto-rotate off/on, toward the followed item
// off/on.
constexpr int64_t kMdsToolRotateOff = 38;
// The IDs form off/on pairs. A swap names the tool view now shown and the one to put in its place,
// so the order of the two arguments carries the direction.
constexpr int64_t kMdsToolRotateOn = 39;
constexpr int64_t kMdsToolTowardOff = 40;
constexpr int64_t kMdsToolTowardOn = 41;
// Speech conflict policies: after what is spoken, instead of it.
constexpr int64_t kMdsSpeakQueued = 1;
// Arrival at the end of a followed item uses this one, so the news is not held up behind an older
// instruction; a failure to follow waits its turn.
constexpr int64_t kMdsSpeakInterrupting = 2;
// The tool buttons come and go in this long.
constexpr double kMdsToolButtonsDuration = 0.2;
// A region saved carries this type: the flat map rect rebuilt from it as is
// at the next start.
constexpr uint8_t kMdsSavedRegionType = TRCoordinateTypeInvalid;
// The delayed call that saves the last region of a burst of changes.
constexpr const char* kMdsTrailingSaveKey = "saveMapRegion";
// Status-bar styles asked by the map on newer systems.
constexpr float kMdsStatusBarStyleVersion = 13;

// True for a bit set before and clear after, and for nothing else: from 10 to 2, bit 8 gives 10 &
// 8 = 8 and 2 & 8 = 0, so auto-centre went off. A bit with the same state on both sides gives
// false here and in mdsTurnedOn.
bool mdsTurnedOff(int32_t from, int32_t to, int32_t bit) {
    return (from & bit) && !(to & bit);
}

bool mdsTurnedOn(int32_t from, int32_t to, int32_t bit) {
    return !(from & bit) && (to & bit);
}

// The tip of the other bits, by the first that changed in this order; nil
// when none did.
std::optional<std::string> mdsLocatingTipOfBits(int32_t from, int32_t to) {
    // One change gives at most one tip, so the order decides: from 10 to 58 both 16 and 32 come
    // on, and the rotate tip wins because it is tested before the toward-followed one. Locating
    // going on or off and rotate going off are absent here because the caller sets those tips
    // itself.
    if (mdsTurnedOff(from, to, kMdsTowardFollowed))
        return "Locating_Tips_Following_Rotate_OFF";
    if (mdsTurnedOff(from, to, kMdsAutoCenter))
        return "Locating_Tips_AutoCenter_OFF";
    if (mdsTurnedOn(from, to, kMdsRotate))
        return "Locating_Tips_Rotate_ON";
    if (mdsTurnedOn(from, to, kMdsTowardFollowed))
        return "Locating_Tips_Following_Rotate_ON";
    if (mdsTurnedOn(from, to, kMdsAutoCenter))
        return "Locating_Tips_AutoCenter_ON";
    return std::nullopt;
}

// Speaks for a polyline that supports speech and stays silent for other items. A null item is
// fine: the cast yields null and the call returns.
void mdsSpeakIfSupported(const std::shared_ptr<TRMapItem>& item, const std::string& text,
                         int64_t policy) {
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    if (!line || !line->supportSpeech())
        return;
    if (auto speech = TRInstructionSpeechManager::sharedManager())
        speech->speakTextConflictPolicy(text, policy);
}

// Both structures are filled in the order top, left, bottom, right. The fields are passed by
// position, so a reordering on either side would swap edges without a compile error.
KSGEdgeInsets mdsInsets(const platform::EdgeInsets& i) {
    return {i.top, i.left, i.bottom, i.right};
}

} // namespace

// ---- Data source: start-up answers ------------------------------------------------

void TRMainViewController::mapCancelLoadingAlbumMediaItems(TRMapViewManager& map) {
    (void)map;
    // Raises a flag and returns at once; no loading is stopped within this call.
    cancelLoadingAlbumMedias_.store(true);
}

TRCoordinateRegionWithType TRMainViewController::initialRegionForMap(TRMapViewManager& map) {
    (void)map;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const uint8_t type = settings.mapRegionCoordinateType();
    const TRCoordinateRegion region = settings.mapRegion();
    // The tests below are written as !(x > 0), which turns away a zero or negative span and also
    // NaN, since a comparison with NaN is false. A region of 0 by 0 degrees therefore counts as no
    // region.
    const TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(region);
    // Settings that never held a region (or hold one without an area) give
    // no place to look at: the whole world until the items are loaded.
    if (!TRCoordinateRegionIsFinite(region) || !TRCoordinateRegionIsWellFormed(region) ||
        !(span.latitudeDelta > 0) || !(span.longitudeDelta > 0)) {
        // The flag is set on both paths out of this method, so it always matches the region just
        // returned. The fallback world rect carries the saved type as well, yet the flag stays
        // false: the type alone does not tell that the user left the map there.
        mapRegionWasSavedAtStart_ = false;
        return {TRCoordinateRegionFromMapRect(TRMapRectWorld), kMdsSavedRegionType};
    }
    // A region the map saved itself is where the user left it; a first
    // start (no region saved yet) lets the loaded items make the first look.
    mapRegionWasSavedAtStart_ = type == kMdsSavedRegionType;
    // The stored type travels with the region, because it tells the map how to read the
    // coordinates. It must be the value read above together with the region, not a fixed one.
    return {region, static_cast<TRCoordinateType>(type)};
}

// This and the following start-up answers read the settings at the moment of the call and keep no
// copy here, so a setting changed before the map asks again is seen in the next answer.
float TRMainViewController::initialAlphaOfCurrentPosition() {
    return TRSettingsDAO::sharedDAO().gpsCurrentPositionMaxAlpha();
}

int32_t TRMainViewController::initialColorIndexOfCurrentPosition() {
    return TRSettingsDAO::sharedDAO().gpsCurrentPositionColorIndex();
}

// The setting is a switch but the map takes a number, hence 1 for on and 0 for off.
int32_t TRMainViewController::initialSimpleModeOfCurrentPosition() {
    return TRSettingsDAO::sharedDAO().gpsCurrentPositionSimpleModeEnabled() ? 1 : 0;
}

bool TRMainViewController::initialScaleWithMapOfCurrentPosition() {
    return TRSettingsDAO::sharedDAO().gpsCurrentPositionScaleWithMap();
}

int64_t TRMainViewController::initialIconSizeOfCurrentPosition() {
    return TRSettingsDAO::sharedDAO().gpsCurrentPositionSize();
}

int64_t TRMainViewController::initialMapTileLayerTypeForMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().mapType();
}

uint32_t TRMainViewController::initialMapTileLayerOptionForMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().mapOption();
}

bool TRMainViewController::disallowRotateAndTiltMapByGestureForMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().disallowRotateAndTiltMapByGesture();
}

bool TRMainViewController::enableShowZoomLevelOnMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().enableZoomLevelOnMap();
}

bool TRMainViewController::enableCenterIndicatorOnMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().enableCenterIndicatorOnMap();
}

bool TRMainViewController::enableSnapWhenEditingOnMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().enableSnapToPlaceWhenEditing();
}

uint32_t TRMainViewController::customSystemMapProjectionIDForMap(TRMapViewManager& map) {
    (void)map;
    return TRSettingsDAO::sharedDAO().systemMapProjectionID();
}

bool TRMainViewController::maybeUsingInChina() {
    return TRSettingsDAO::sharedDAO().isUsingInChina();
}

// ---- Data source: items by id ---------------------------------------------------

std::shared_ptr<TRMapItem> TRMainViewController::mapItemOfIDLayerLockForAccess(
    uint64_t itemID, const std::shared_ptr<TRMapGISLayer>& layer, bool lockForAccess) {
    (void)layer;
    // Goes through the batch lookup with a set of one, so locking and the filter for map items
    // stay in one place. An unknown ID, or one of an item that is not for the map, gives null.
    TRMapItemArray found = mapItemsOfIDsLockForAccess(platform::IndexSet{itemID}, lockForAccess);
    return found.empty() ? nullptr : found.front();
}

TRMapItemArray TRMainViewController::mapItemsOfIDsLockForAccess(const platform::IndexSet& itemIDs,
                                                                bool lockForAccess) {
    // The result can be shorter than the set asked for, and even empty: IDs without a map item are
    // skipped and leave no null behind. Callers must match results by item ID and not by position.
    TRMapItemArray found;
    auto dao = TRUserDataDAO::sharedDAO();
    if (itemIDs.empty() || !dao)
        return found;
    found.reserve(itemIDs.size());
    // The lock is the store's recursive one: a caller holding it through
    // lockDataSourceForAccess reads alike either way.
    if (lockForAccess)
        dao->lockForAccess();
    for (uint64_t itemID : itemIDs) {
        // Categories, feature classes and data items are not for the map.
        if (auto item = std::dynamic_pointer_cast<TRMapItem>(
                dao->itemOfIDWithDetail(itemID, true, nullptr)))
            found.push_back(std::move(item));
    }
    // The test must mirror the one before the loop. Unlocking without having locked here would
    // release a hold that belongs to the caller.
    if (lockForAccess)
        dao->unlockForAccess();
    return found;
}

std::shared_ptr<TRUserFeatureClass> TRMainViewController::featureClassOfID(uint64_t classID) {
    return TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
}

// Must be paired with unlockDataSourceForAccess. Between the two, lookups may pass lockForAccess
// either way, as the recursive lock lets the same thread in again.
void TRMainViewController::lockDataSourceForAccess() {
    if (auto dao = TRUserDataDAO::sharedDAO())
        dao->lockForAccess();
}

void TRMainViewController::unlockDataSourceForAccess() {
    if (auto dao = TRUserDataDAO::sharedDAO())
        dao->unlockForAccess();
}

// ---- Delegate: taps, region and base layer ----------------------------------------

void TRMainViewController::mapDidTapWithTouchedEmptySpace(TRMapViewManager& map, bool emptySpace) {
    // A touch that landed on something is left alone; the steps below are for a tap on bare map,
    // which brings controls back and clears the highlight.
    if (!emptySpace)
        return;
    showZoomButtonsAnimated(true);
    // The button that brings the others back appears only while the setting hides the buttons and
    // they are in fact hidden now. With either condition false there is nothing for it to restore.
    if (TRSettingsDAO::sharedDAO().areOnMapButtonsHidden() && hideAllButtons_ &&
        ombtnShowAllButton_)
        ombtnShowAllButton_->showAnimated(true);
    // The location button stands for the whole main set: when it is out of view, the set is taken
    // to be hidden and is restored as one.
    if (!hideAllButtons_ && ombtnLocation_ && !ombtnLocation_->isVisible())
        restoreMainVisibleButtonsAnimated(true);
    // Clearing the highlight by tapping empty space is limited to the phone layout. The count is
    // checked first so that a tap with nothing highlighted does not start a needless update.
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() && map.countOfHighlightedItems() != 0)
        map.dehighlightAll();
}

// Throttles the writes. A change at least one interval after the last save is written at once; an
// earlier one puts off a delayed save by a full interval. During a long drag the region is thus
// still written about once per interval, and the resting place is written after the drag ends.
void TRMainViewController::mapDidChangedRegion(TRMapViewManager& map) {
    // The same monitor guards saveMapRegionNow, so the time of the last save and the saved region
    // change together. It is recursive, so a save reached again on the same thread does not
    // deadlock.
    std::lock_guard<std::recursive_mutex> monitor(regionSaveMonitor_);
    // Until the first visible rect has been set, region changes come from the map starting up.
    // Writing them would replace the region the user left with a passing one.
    if (!initVisibleMapRect_)
        return;
    const double now = platform::UIClock::now();
    // A clock that went back (a test taking the UI clock over) counts as
    // the interval passed.
    const double sinceLastSave = now - lastRegionSaveTime_;
    // Zero means nothing has been saved in this run, so the first change is written without
    // waiting.
    if (lastRegionSaveTime_ == 0 || sinceLastSave >= kMapRegionSaveInterval || sinceLastSave < 0) {
        // A delayed save still pending would only repeat this one, so it is dropped before the
        // write.
        platform::UIClock::cancelPreviousPerformRequests(this, kMdsTrailingSaveKey);
        saveVisibleRegionOfMap(map, now);
        return;
    }
    // Inside the window the change is not dropped: the last one of a burst
    // is saved once the map has been still for the whole interval.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Cancelling before scheduling keeps at most one call pending under this key. Without it each
    // change of a burst would leave its own save behind.
    platform::UIClock::cancelPreviousPerformRequests(this, kMdsTrailingSaveKey);
    // The region is read from the map when the call fires, not now, so the save takes the final
    // position. The controller is held weakly: a pending call does not keep it alive and does
    // nothing once it is gone.
    platform::UIClock::performAfterDelay(this, kMdsTrailingSaveKey, kMapRegionSaveInterval, [weak] {
        if (auto self = weak.lock())
            self->saveMapRegionNow();
    });
}

// Expects regionSaveMonitor_ to be held, as both callers do. It notes the time first, which opens
// a new throttling window whichever path led here.
void TRMainViewController::saveVisibleRegionOfMap(TRMapViewManager& map, double now) {
    lastRegionSaveTime_ = now;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // Region and type must be written as a pair. The type written here is what initialRegionForMap
    // compares against at the next start to recognise a region saved by the map; a new region
    // beside an old type would be read wrongly.
    settings.setMapRegion(TRCoordinateRegionFromMapRect(map.visibleMapRectExceptEdgeMargin(false)));
    settings.setMapRegionCoordinateType(kMdsSavedRegionType);
}

// Saves without regard to the interval, for the delayed call and for leaving the application. It
// cancels the delayed call even when it then returns early, so nothing stays scheduled after it.
void TRMainViewController::saveMapRegionNow() {
    std::lock_guard<std::recursive_mutex> monitor(regionSaveMonitor_);
    platform::UIClock::cancelPreviousPerformRequests(this, kMdsTrailingSaveKey);
    if (!initVisibleMapRect_ || !m_mapViewManager)
        return;
    saveVisibleRegionOfMap(*m_mapViewManager, platform::UIClock::now());
}

void TRMainViewController::observeLeavingForRegionSaving() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Leaving (or ending) saves where the map is now and puts it on disk:
    // the application's own write may already have run.
    for (const char* name : {platform::Application::willResignActiveNotification,
                             platform::Application::willTerminateNotification})
        center.addObserver(
            name, nullptr,
            [weak](const platform::Notification&) {
                auto self = weak.lock();
                if (!self)
                    return;
                // The order matters: the region has to be in the settings before synchronize runs,
                // or the write to disk would carry the previous one.
                self->saveMapRegionNow();
                TRSettingsDAO::sharedDAO().synchronize();
            },
            this);
}

// Both values are written whichever of the two changed. They are what
// initialMapTileLayerTypeForMap and initialMapTileLayerOptionForMap answer with at the next start.
void TRMainViewController::mapDidChangedTileLayerTypeOrOption(TRMapViewManager& map) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // The type chosen, not the one drawn in its place.
    settings.setMapType(map.requestedMapTileLayerType());
    settings.setMapOption(map.mapTileLayerOption());
}

// ---- Delegate: following an item ----------------------------------------------------

void TRMainViewController::mapDidChangeFollowingItem(TRMapViewManager& map,
                                                     const std::shared_ptr<TRMapItem>& item) {
    (void)item;
    // The map's present state decides, not the item passed in, so the same call serves for
    // starting, switching and ending. Following has its own awake reason, apart from auto-centre,
    // so that ending one does not switch off the request of the other.
    if (map.currentFollowingItem())
        KSScreenAlwaysOnManager::enableForReason(kMdsAwakeFollowing);
    else
        KSScreenAlwaysOnManager::disableForReason(kMdsAwakeFollowing);
}

void TRMainViewController::mapWillFailFollowingItem(TRMapViewManager& map,
                                                    const std::shared_ptr<TRMapItem>& item) {
    (void)map;
    // Only a panel that belongs to this item is closed; one the user has opened for something else
    // stays. The same rule holds on arrival.
    if (m_infoController && m_infoController->isForItemOf(item))
        dismissCurrentInfoController();
    showAlertWithTitleMessage(TRMainLocalizedString("Directions_Follow_Failed_TT"),
                              TRMainLocalizedString("Directions_Follow_Failed_MSG"));
    mdsSpeakIfSupported(item, TRMainLocalizedString("Directions_Follow_Failed_TT"),
                        kMdsSpeakQueued);
}

void TRMainViewController::mapDidArriveFollowingItem(TRMapViewManager& map,
                                                     const std::shared_ptr<TRMapItem>& item) {
    (void)map;
    if (m_infoController && m_infoController->isForItemOf(item))
        dismissCurrentInfoController();
    // One localized text serves both the tip and the speech, so what is shown and what is heard
    // agree. Arrival uses a passing tip, where a failure uses an alert the user has to answer.
    const std::string done = TRMainLocalizedString("Directions_Follow_Done");
    showTipPanelWithTips(done);
    mdsSpeakIfSupported(item, done, kMdsSpeakInterrupting);
}

// ---- Delegate: locating mode ----------------------------------------------------------

void TRMainViewController::mapDidChangeUserLocationModeFromTo(TRMapViewManager& map, int32_t from,
                                                              int32_t to) {
    if (from == to)
        return;
    if (ombtnLocation_) {
        // The busy sign is cleared when no mode bit is left at all, and before the button takes
        // its new mode, so that it does not go on showing a search for a position that has ended.
        if (to == 0)
            ombtnLocation_->setShowBusyIndicator(false);
        ombtnLocation_->setModeAnimated(to, true);
    }
    std::optional<std::string> tip;
    // The branches exclude one another, so the location manager is updated at most once per
    // change. Locating goes first because it outweighs heading: from 6 to 0 both bits go off, and
    // the single update with 0 covers both.
    if (mdsTurnedOff(from, to, kMdsLocating)) {
        updateLocationManagerWithMapLocatingMode(to);
        // The add-waypoint button is refreshed only if it should now be gone; the branch for
        // locating coming on makes the opposite check. A change that leaves the button as it
        // should be causes no update.
        if (!shouldShowAddWaypointOMButton())
            updateOnMapAddWaypointButtonVisibility();
        tip = "Locating_Tips_Location_OFF";
    } else if (mdsTurnedOn(from, to, kMdsLocating)) {
        if (ombtnLocation_)
            ombtnLocation_->setShowBusyIndicator(true);
        updateLocationManagerWithMapLocatingMode(to);
        if (shouldShowAddWaypointOMButton())
            updateOnMapAddWaypointButtonVisibility();
        tip = "Locating_Tips_Location_ON";
    } else if (mdsTurnedOff(from, to, kMdsHeading) ||
               (mdsTurnedOn(from, to, kMdsHeading) && (to & kMdsLocating))) {
        // Heading coming on matters only while locating is on: 2 to 6 updates the manager, 0 to 4
        // does not. Heading going off updates it in either case.
        updateLocationManagerWithMapLocatingMode(to);
    }
    // Later tips replace earlier ones, and one at most is shown. From 18 to 2 the rotate-off tip
    // stays; from 26 to 2 it is set here and then replaced by the auto-centre-off tip, since bit 8
    // went off as well.
    if (mdsTurnedOff(from, to, kMdsRotate))
        tip = "Locating_Tips_Rotate_OFF";
    if (auto other = mdsLocatingTipOfBits(from, to))
        tip = other;
    if (tip)
        showTipPanelWithTips(TRMainLocalizedString(*tip));
    switchOverlayToolViewsForLocatingMode(map, from, to);
    // Judged by the new mode and not by the change, so each mode change states again whether
    // auto-centre needs the screen awake.
    if (to & kMdsAutoCenter)
        KSScreenAlwaysOnManager::enableForReason(kMdsAwakeAutoCenter);
    else
        KSScreenAlwaysOnManager::disableForReason(kMdsAwakeAutoCenter);
}

// Keeps the buttons of the open overlay in step with the mode when it was changed from elsewhere.
// It needs an open overlay and a known user position; without either it does nothing.
void TRMainViewController::switchOverlayToolViewsForLocatingMode(TRMapViewManager& map,
                                                                 int32_t from, int32_t to) {
    auto position = map.currentUserPositionAnnotation();
    auto overlay = m_infoController;
    if (!position || !overlay)
        return;
    // An overlay for the user's own position carries the rotate switch, and one for the followed
    // item the toward-followed switch. The return after the first case keeps the second pair of
    // tool IDs from being tried on the position's overlay.
    if (overlay->isForItemOf(position)) {
        if (mdsTurnedOff(from, to, kMdsRotate))
            overlay->tryToChangeToolViewOperationIDOfTo(kMdsToolRotateOn, kMdsToolRotateOff);
        else if (mdsTurnedOn(from, to, kMdsRotate))
            overlay->tryToChangeToolViewOperationIDOfTo(kMdsToolRotateOff, kMdsToolRotateOn);
        return;
    }
    auto followed = map.currentFollowingItem();
    if (!followed || !overlay->isForItemOf(followed))
        return;
    if (mdsTurnedOn(from, to, kMdsTowardFollowed))
        overlay->tryToChangeToolViewOperationIDOfTo(kMdsToolTowardOff, kMdsToolTowardOn);
    else if (mdsTurnedOff(from, to, kMdsTowardFollowed))
        overlay->tryToChangeToolViewOperationIDOfTo(kMdsToolTowardOn, kMdsToolTowardOff);
}

// ---- Delegate: map mode and its banners -------------------------------------------------

void TRMainViewController::mapDidChangeMapModeFromTo(TRMapViewManager& map, int8_t from,
                                                     int8_t to) {
    if (from == to)
        return;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Shared by the panels as their completion, so the layout is redone when a banner has finished
    // coming or going. Going from edit to measure it runs twice, once for each panel, which is
    // harmless as it only lays out again.
    auto relayout = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto root = self->viewIfLoaded())
            root->setNeedsLayout();
        if (auto content = self->contentView())
            content->setNeedsLayout();
        self->layoutDashBoard();
        if (self->m_mapViewManager)
            self->m_mapViewManager->layoutOnMapUI();
    };
    if (to == kMdsModeEdit) {
        // An open panel is refreshed and kept. Making a new one would lose the reference to the
        // panel on screen, and nothing here could hide it afterwards.
        if (currentEditingVC_) {
            reloadEditingTopBannerPanel();
        } else {
            // The panel starts with a general title and an empty second text. The completion
            // reloads it with the current state once it is shown, and only then asks for the new
            // layout, so that the layout sees the final text.
            currentEditingVC_ = std::make_shared<TREditingInfoPanelViewController>(
                TRMainLocalizedString("EditTool_Banner_TT_EditingMode"), std::string());
            currentEditingVC_->setDelegate(sharedMainController());
            showChildViewControllerAnimatedCompletion(currentEditingVC_, true, [weak, relayout] {
                if (auto self = weak.lock())
                    self->reloadEditingTopBannerPanel();
                relayout();
            });
        }
    } else {
        // The member is emptied before hiding starts. While the old panel animates away the
        // controller already counts as having none, so going back to edit mode makes a fresh panel
        // and does not refresh the one leaving.
        if (auto editing = std::exchange(currentEditingVC_, nullptr))
            editing->hideFromParentViewControllerAnimatedCompletion(true, relayout);
        if (to == kMdsModeMeasure) {
            if (currentMeasureVC_) {
                reloadMeasuringTopBannerPanelAnimated(false);
            } else {
                currentMeasureVC_ =
                    std::make_shared<TRMeasureInfoPanelViewController>(map.currentMeasuringType());
                currentMeasureVC_->setDelegate(sharedMainController());
                showChildViewControllerAnimatedCompletion(currentMeasureVC_, true, relayout);
            }
        }
    }
    // Separate from the branches above because edit mode must close the measuring panel too. With
    // browse as the new mode, both panels are closed.
    if (to != kMdsModeMeasure) {
        if (auto measuring = std::exchange(currentMeasureVC_, nullptr))
            measuring->hideFromParentViewControllerAnimatedCompletion(true, relayout);
    }
    // The buttons are switched and laid out inside one animation block, so that they fade and move
    // together. The new mode is captured by value, as the block may outlive this call.
    platform::View::animateWithDurationAnimations(kMdsToolButtonsDuration, [weak, to] {
        auto self = weak.lock();
        if (!self)
            return;
        self->showToolButtonsForMapMode(to);
        self->layoutOnMapButtons();
    });
}

void TRMainViewController::showToolButtonsForMapMode(int8_t mode) {
    auto show = [this](const std::shared_ptr<TROnMapButton>& button) {
        // Showing respects hideAllButtons_, while hiding below does not: a button of the mode just
        // left must go even when the user has hidden the buttons. Neither passes an animation of
        // its own, since the calling block supplies it.
        if (button && !hideAllButtons_)
            button->showAnimated(false);
    };
    auto hide = [](const std::shared_ptr<TROnMapButton>& button) {
        if (button)
            button->hideAnimated(false);
    };
    switch (mode) {
    case kMdsModeBrowse:
        hide(ombtnEditTools_);
        hide(ombtnMeasureTools_);
        break;
    case kMdsModeEdit:
        hide(ombtnMeasureTools_);
        show(ombtnEditTools_);
        break;
    case kMdsModeMeasure:
        hide(ombtnEditTools_);
        show(ombtnMeasureTools_);
        break;
    // An unknown mode leaves the buttons as they are.
    default:
        break;
    }
}

void TRMainViewController::mapDidChangedCurrentEditItem(TRMapViewManager& map) {
    // Edit events can arrive when the map is no longer in edit mode; the check keeps them from
    // reloading a panel that is on its way out. The two methods after this one follow the same
    // rule.
    if (map.mapMode() == kMdsModeEdit)
        reloadEditingTopBannerPanel();
}

void TRMainViewController::mapDidEndFastAdding(TRMapViewManager& map) {
    if (map.mapMode() == kMdsModeEdit)
        reloadEditingTopBannerPanel();
}

void TRMainViewController::mapDidChangedCurrentEditingPoint(TRMapViewManager& map) {
    if (map.mapMode() == kMdsModeEdit)
        reloadEditingTopBannerPanel();
}

void TRMainViewController::mapDidChangedCurrentMeasureItem(TRMapViewManager& map) {
    if (map.mapMode() != kMdsModeMeasure)
        return;
    reloadMeasuringTopBannerPanelAnimated(true);
    // With the buttons hidden, a new measured item does not force the tools into view; it offers
    // the show-all button where the setting allows. Otherwise the tools are shown if they are
    // hidden or fully transparent, two states a view can be in independently.
    if (hideAllButtons_) {
        if (TRSettingsDAO::sharedDAO().areOnMapButtonsHidden() && ombtnShowAllButton_)
            ombtnShowAllButton_->showAnimated(true);
    } else if (ombtnMeasureTools_ &&
               (ombtnMeasureTools_->alpha() == 0 || ombtnMeasureTools_->isHidden())) {
        ombtnMeasureTools_->showAnimated(true);
    }
}

// ---- Delegate: selection and indicators ------------------------------------------------

bool TRMainViewController::mapWillSelectItemsWithMessage(
    TRMapViewManager& map, const TRMapItemArray& items, const std::optional<std::string>& message) {
    (void)map;
    (void)message;
    // Beyond the phone layout, choosing exactly one item clears away the open details to make room
    // for it. Several items, or a null one, leave the details open. The return value is true in
    // either case.
    if (!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() && items.size() == 1 && items.front())
        hideDetailInfoVCForSelectingNewItemAnimated(items.front(), true);
    return true;
}

void TRMainViewController::mapDidTapIndicatorsOfItemsAtPoint(TRMapViewManager& map,
                                                             const TRMapItemArray& items,
                                                             KSGPoint point) {
    if (items.empty())
        return;
    // The point comes in the coordinates of the map container, but the picker is anchored in the
    // content view. Where either view is missing, the point is used unconverted.
    platform::Point at{point.x, point.y};
    auto* container = m_mapViewManager ? m_mapViewManager->mapContainerView() : nullptr;
    (void)map;
    if (container && contentView())
        at = container->convertPointToView(at, contentView().get());
    // A rect of zero size anchors the picker at the tapped point itself.
    showItemPickerForItemsAtTargetRectDelegate(items, platform::Rect{at.x, at.y, 0, 0},
                                               sharedMainController());
}

// ---- Delegate: writes after map edits ----------------------------------------------------

void TRMainViewController::mapDidFinishedPointEditingOperationForPoint(
    TRMapViewManager& map, int32_t operation, const std::shared_ptr<TRMapItem>& point) {
    (void)map;
    (void)operation;
    // Placemarks already in the store are the ones written here. A point not yet stored has no row
    // to update and is left to whatever adds it.
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(point);
    if (!place || !place->isInDB())
        return;
    // The three fields go in together or not at all: a half-written point
    // would come back at the next start neither as edited nor as before.
    KSError error;
    const bool written =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            // The updates stop at the first failure, and its false result reaches updateWithBlock.
            // Only the last one is handed the error object, so a failure of the first two can
            // leave the error empty; that is why the alert below has a general text to fall back
            // on.
            return dao.updateItemOfIDDisplayMode(place->itemID(), place->displayMode()) &&
                   dao.updatePlaceOfIDIconRotate(place->itemID(), place->iconRotate()) &&
                   dao.updatePlaceOfIDCoordinate(place->itemID(), place->recordCoordinate(), e);
        });
    if (!written) {
        KSLogError("Point edit of item %llu not saved: %@",
                   static_cast<unsigned long long>(place->itemID()), error.localizedDescription());
        // The map shows what is stored, not the edit that was refused.
        if (m_mapViewManager)
            m_mapViewManager->reloadItemsWithIDs(platform::IndexSet{place->itemID()});
        showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                  error ? error.localizedDescription()
                                        : TRMainLocalizedString("Common_Error_MSG"));
        return;
    }
    // Reached only after a successful write, so a refused edit leaves the icon caches alone.
    TRUserImage::removeAllIconCachesOfImageID(place->mapIconID());
}

void TRMainViewController::mapFailedAddingIndicatorForItem(TRMapViewManager& map,
                                                           const std::shared_ptr<TRMapItem>& item) {
    (void)map;
    // The item is used through two interfaces: this one gives the indicator index, TRMapItem gives
    // the ID of the row. A null item or one without indicators is skipped.
    auto indicated = std::dynamic_pointer_cast<TRIndicatorSupportItem>(item);
    if (!item || !indicated)
        return;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        // What is stored is the index the item carries at this moment, which brings the store in
        // line with the item in memory.
        dao.updateItemOfIDIndicatorIndex(item->itemID(), indicated->indicatorIndex());
    });
}

// ---- Delegate: arrival reminders (the rangeChanged part; the message and its
// delivery are the reminders' own) ------------------------------------------------

void TRMainViewController::storeRemindRangeOfItem(const std::shared_ptr<TRMapItem>& item) {
    auto remind = std::dynamic_pointer_cast<TRRemindSupportItem>(item);
    if (!item || !remind)
        return;
    // The distance-change notification goes out before the store is written, so a receiver that
    // runs at once should take the range from the item and not from the store.
    postArrivalDistanceChangeNotificationForItem(item);
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        dao.updateItemOfIDRemindDistance(item->itemID(), remind->remindRangeInMeter());
    });
}

bool TRMainViewController::mapDidReachRemindingItemDistanceInMeterRangeChanged(
    TRMapViewManager& map, const std::shared_ptr<TRMapItem>& item, double metres,
    bool rangeChanged) {
    (void)map;
    // The range is stored from the item's own value; the metres passed in serve the message alone.
    // Without a changed range nothing is written, so repeated arrivals do not touch the store.
    if (rangeChanged)
        storeRemindRangeOfItem(item);
    postArrivalNotificationWithSoundAndMessage(arrivalMessageForReachingItemDistance(item, metres));
    return false;
}

bool TRMainViewController::mapDidLeaveRemindingItemDistanceInMeterRangeChanged(
    TRMapViewManager& map, const std::shared_ptr<TRMapItem>& item, double metres,
    bool rangeChanged) {
    (void)map;
    (void)metres;
    if (rangeChanged)
        storeRemindRangeOfItem(item);
    postArrivalNotificationWithSoundAndMessage(arrivalMessageForLeavingItem(item));
    return false;
}

// ---- Delegate: insets, frames, alerts, links, status bar ----------------------------------

KSGEdgeInsets TRMainViewController::viewportEdgeInsetsOfMap(TRMapViewManager& map) {
    (void)map;
    return mdsInsets(visibleViewportEdgeInsetsForMap());
}

KSGRect TRMainViewController::dashboardFrameOfMap(TRMapViewManager& map) {
    (void)map;
    auto* container = m_mapViewManager ? m_mapViewManager->mapContainerView() : nullptr;
    // Without a dashboard or a map container the answer is an empty rect at the origin. Otherwise
    // the dashboard's bounds are converted into the container's coordinates, which stays right
    // however deep the dashboard sits in the view tree.
    if (!dashboard_ || !container)
        return {};
    const platform::Rect r = dashboard_->convertRectToView(dashboard_->bounds(), container);
    return {{r.x, r.y}, {r.width, r.height}};
}

KSGEdgeInsets TRMainViewController::calloutportEdgeInsetsOfMap(TRMapViewManager& map) {
    (void)map;
    // The larger inset wins on each edge by itself. With 80 and 50 at the top and 0 and 60 at the
    // left, the callout area begins 80 down and 60 in, clear of both the bars and the buttons.
    // Adding them would count the same strip twice.
    const platform::EdgeInsets a = visibleViewportEdgeInsetsForMap();
    const platform::EdgeInsets b = onMapButtonsInsetsForCallout();
    return {std::max(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

void TRMainViewController::mapShowAlertWithTitleMessgae(TRMapViewManager& map,
                                                        const std::string& title,
                                                        const std::string& message) {
    (void)map;
    KSPopAlertController::showAlertWithTitleMessageInViewController(title, message, this);
}

void TRMainViewController::
    mapShowAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletion(
        TRMapViewManager& map, const std::string& title, const std::string& message,
        const std::string& cancelTitle, const std::function<void()>& onCancel,
        const std::string& otherTitle, const std::function<void()>& onOther,
        const std::function<void()>& completion) {
    (void)map;
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonCompletionInViewController(
            title, message, cancelTitle, onCancel, otherTitle, onOther, completion, this);
}

void TRMainViewController::mapGetLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
    TRMapViewManager& map, uint8_t type, uint64_t itemID, TRMapItemArray* fromItemsTo,
    TRMapItemArray* toItemsTo, bool withDetail) {
    (void)map;
    TRUserDataDAO::ItemList from;
    TRUserDataDAO::ItemList to;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        // A list the caller did not ask for is passed on as null. The results go into local lists
        // first, because the store returns items of every kind while the map takes map items
        // alone.
        dao.getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
            type, itemID, fromItemsTo ? &from : nullptr, toItemsTo ? &to : nullptr, withDetail);
    });
    auto keepMapItems = [](const TRUserDataDAO::ItemList& items, TRMapItemArray* into) {
        for (const auto& item : items)
            if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
                into->push_back(std::move(mapItem));
    };
    if (fromItemsTo)
        keepMapItems(from, fromItemsTo);
    if (toItemsTo)
        keepMapItems(to, toItemsTo);
}

void TRMainViewController::mapWantStatusBarChangeHighlight(TRMapViewManager& map, bool highlight) {
    (void)map;
    // The choice is stored on every system version, ahead of the version check, so it is kept even
    // where the style is not applied here.
    TRSettingsDAO::sharedDAO().setEnableLightStyleForStatusBarOnMap(highlight);
    if (KSDevice::currentDeviceVersion() < kMdsStatusBarStyleVersion)
        return;
    // The dark style exists from iOS 13 on, hence the check above. The preferred style must be set
    // before the update, which is what makes the status bar take it.
    setPreferredStatusBarStyle(highlight ? platform::StatusBarStyle::LightContent
                                         : platform::StatusBarStyle::DarkContent);
    updateStatusBarStyle();
}
