// The main screen as the location source's and the track recorder's
// delegate: which fixes and compass readings reach the map, the reminders,
// the recorder and the dashboard, and what happens when a recording starts,
// stops, grows and is saved.
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/startup/TRStartupLocalized.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// User locating mode bits of the map.
constexpr int32_t kLocLocatingBit = 2;
constexpr int32_t kLocHeadingBit = 4;
constexpr int32_t kLocAutoCentreBit = 8;
// Locating with the map following the user, with and without the compass.
constexpr int32_t kLocLocatingWithHeading = 14;
constexpr int32_t kLocLocatingWithoutHeading = 10;

// How far above the map's middle (the followed position) a tip ends.
constexpr double kLocTipClearance = 30;
// Fixes coarser than this never reach anyone.
constexpr double kLocWorstAccuracy = 2000;
// The use region is tested with fixes better than this, at most this often.
constexpr double kLocRegionCheckAccuracy = 200;
constexpr double kLocRegionCheckInterval = 300;
// A fix after this pause is taken even without movement.
constexpr double kLocQuietInterval = 30;
// The largest minimum movement, whatever the track setting asks.
constexpr double kLocLargestMinimumMove = 5;
// A fix this much more accurate than the last is taken without movement.
constexpr double kLocAccuracyGain = 3;
// The position marker's address is asked again only under these.
constexpr double kLocAddressAccuracy = 300;
constexpr double kLocAddressSpeedKMH = 8;
constexpr double kLocAddressInterval = 600;
constexpr double kLocAddressDistance = 1000;
// Headings: "none applied yet", a jump, a step, a steady turn.
constexpr double kLocNoHeading = 9999;
constexpr double kLocHeadingJump = 45;
constexpr double kLocHeadingStep = 1;
constexpr double kLocHeadingSteadyTurn = 20;
// Recording starts near enough to see the track grow.
constexpr int32_t kLocRecordingFarthestZoom = 12;
constexpr int32_t kLocRecordingZoom = 17;
// Use regions.
constexpr int64_t kLocRegionMainlandChina = 1;
constexpr int64_t kLocRegionElsewhere = 2;

// What the thinning remembers of the last accepted fix and heading. It lives
// as long as the process: after any pause the next fix is taken anyway.
struct LocThinning {
    // On the clock that never jumps: a clock set back must not stop the
    // checks until it catches up again.
    std::optional<double> lastRegionCheck;
    bool firstLocationSeen = false;
    TRLocationCoordinate lastCoordinate = TRLocationCoordinateInvalid;
    double lastAltitude = 0;
    double lastAccuracy = 0;
    double lastTimestamp = 0;
    double lastAppliedHeading = kLocNoHeading;
    double previousHeading = 0;
};

LocThinning& locThinning() {
    static auto* thinning = new LocThinning;
    return *thinning;
}

// Degrees between two compass readings, the short way round: 359.5 and 0.5
// are one degree apart.
double locHeadingDifference(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

bool locInBackground() {
    return platform::Application::shared().applicationState() ==
           platform::ApplicationState::Background;
}

// Remembers an accepted fix as the one the next is measured against.
void locRemember(const TRLocationFix& location) {
    LocThinning& t = locThinning();
    t.lastCoordinate = location.coordinate;
    if (location.verticalAccuracy >= 0)
        t.lastAltitude = location.altitude;
    t.lastAccuracy = location.horizontalAccuracy;
    t.lastTimestamp = location.timestamp;
}

} // namespace

void TRMainViewController::resetLocationThinningForTesting() {
    locThinning() = LocThinning{};
}

// ---- Starting and stopping ------------------------------------------------------

void TRMainViewController::tryToStartCurrentUserLocating() {
    tryToStartCurrentUserLocatingThen(nullptr);
}

void TRMainViewController::tryToStartCurrentUserLocatingThen(std::function<void()> then) {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto source = m_locationManager;
    platform::DispatchQueue::global()->async([weak, source, then] {
        const bool enabled = source && source->locationServicesEnabled();
        const bool heading = source && source->headingAvailable();
        platform::DispatchQueue::main()->async([weak, enabled, heading, then] {
            auto self = weak.lock();
            if (!self || !self->m_mapViewManager)
                return;
            if (!enabled) {
                KSPopAlertController::showAlertWithTitleMessageInViewController(
                    TRStartupLocalizedString("Locating_Unavailable_TT"),
                    TRStartupLocalizedString("Locating_Unavailable_MSG"), self.get());
            } else {
                // The map tells the screen of the new mode, which turns the
                // source on.
                self->m_mapViewManager->setUserLocatingMode(heading ? kLocLocatingWithHeading
                                                                    : kLocLocatingWithoutHeading);
            }
            // After the answer to a permission request, which comes on the
            // main queue too.
            if (then)
                platform::DispatchQueue::main()->async(then);
        });
    });
}

void TRMainViewController::updateLocationManagerWithMapLocatingMode(int32_t mode) {
    if (!m_locationManager)
        return;
    if (!(mode & kLocLocatingBit)) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->stopUpdatingHeading();
        if (searchPlaceVC_)
            searchPlaceVC_->updateAllPlaceIndicators();
        return;
    }
    const TRLocationAuthorizationStatus status = m_locationManager->authorizationStatus();
    if (status == TRLocationAuthorizationNotDetermined) {
        // The answer comes through the authorisation callback.
        m_locationManager->requestWhenInUseAuthorization();
        return;
    }
    if (status == TRLocationAuthorizationRestricted || status == TRLocationAuthorizationDenied) {
        showGotoTervioSettingAlertWithTitleMessage(
            TRStartupLocalizedString("Locating_Error_Denied_TT"),
            TRStartupLocalizedString("Locating_Error_Denied_MSG"));
        if (m_mapViewManager)
            m_mapViewManager->setUserLocatingMode(0);
        return;
    }
    m_locationManager->startUpdatingLocation();
    if (mode & kLocHeadingBit)
        m_locationManager->startUpdatingHeading();
    else
        m_locationManager->stopUpdatingHeading();
}

void TRMainViewController::locationSourceDidChangeAuthorizationStatus(
    TRLocationSource& source, TRLocationAuthorizationStatus status) {
    (void)source;
    if (!m_mapViewManager)
        return;
    const int32_t mode = m_mapViewManager->userLocatingMode();
    if (!(mode & (kLocLocatingBit | kLocHeadingBit)))
        return;
    if (status == TRLocationAuthorizationRestricted || status == TRLocationAuthorizationDenied)
        m_mapViewManager->setUserLocatingMode(0);
    else if (status == TRLocationAuthorizationAlways || status == TRLocationAuthorizationWhenInUse)
        updateLocationManagerWithMapLocatingMode(mode);
}

void TRMainViewController::locationSourceDidFailWithError(TRLocationSource& source,
                                                          const KSError& error) {
    (void)source;
    switch (error.code()) {
    case TRLocationErrorDenied:
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("Locating_Error_Denied_TT"),
            TRStartupLocalizedString("Locating_Error_Denied_MSG"), this);
        if (m_mapViewManager)
            m_mapViewManager->setUserLocatingMode(0);
        break;
    case TRLocationErrorNetwork:
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("Locating_Error_Network_TT"),
            TRStartupLocalizedString("Locating_Error_Network_MSG"), this);
        if (ombtnLocation_)
            ombtnLocation_->setShowBusyIndicator(true);
        break;
    case TRLocationErrorLocationUnknown:
        if (ombtnLocation_)
            ombtnLocation_->setShowBusyIndicator(true);
        break;
    default:
        break;
    }
}

// ---- Fixes -----------------------------------------------------------------------

void TRMainViewController::locationSourceDidUpdateLocations(
    TRLocationSource& source, const std::vector<TRLocationFix>& locations) {
    (void)source;
    for (const TRLocationFix& location : locations)
        locationManagerDidUpdateNewLocation(location);
    if (searchPlaceVC_)
        searchPlaceVC_->updateAllPlaceIndicators();
}

void TRMainViewController::checkUseRegionWithLocation(const TRLocationFix& location) {
    LocThinning& t = locThinning();
    const double now = platform::monotonicSeconds();
    if (location.horizontalAccuracy >= kLocRegionCheckAccuracy ||
        (t.lastRegionCheck && now - *t.lastRegionCheck <= kLocRegionCheckInterval))
        return;
    t.lastRegionCheck = now;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const bool inChina = TRCoordinateIsInMainlandChina(TRCoordinateTypeReal, location.coordinate);
    const int64_t region = inChina ? kLocRegionMainlandChina : kLocRegionElsewhere;
    if (settings.lastUseRegion() == region)
        return;
    settings.setLastUseRegion(region);
    if (!m_mapViewManager || m_mapViewManager->mapTileLayerType() == 4)
        return;
    const TRMapProjectionID projection = m_mapViewManager->mapProjectionForCurrentMapTileLayer();
    if (m_mapViewManager->mapProjectionID() != projection)
        TRSwitchMapProjection(m_mapViewManager.get(), projection, this);
}

bool TRMainViewController::acceptLocation(const TRLocationFix& location) {
    LocThinning& t = locThinning();
    if (!t.firstLocationSeen) {
        t.firstLocationSeen = true;
        locRemember(location);
        if (ombtnLocation_)
            ombtnLocation_->setShowBusyIndicator(false);
        return true;
    }
    double moved = TRMetersBetweenCoodinates(location.coordinate, t.lastCoordinate);
    if (location.verticalAccuracy >= 0)
        moved = std::hypot(moved, location.altitude - t.lastAltitude);
    const double elapsed = location.timestamp - t.lastTimestamp;
    const double minimum =
        std::min(TRSettingsDAO::sharedDAO().gpsTrackMinDistanceToRecord(), kLocLargestMinimumMove);
    const bool accepted =
        elapsed > kLocQuietInterval ||
        (elapsed > 0 &&
         (location.horizontalAccuracy - t.lastAccuracy < -kLocAccuracyGain || moved >= minimum));
    if (accepted)
        locRemember(location);
    if (location.horizontalAccuracy > 0 && ombtnLocation_)
        ombtnLocation_->setShowBusyIndicator(false);
    return accepted;
}

void TRMainViewController::locationManagerDidUpdateNewLocation(const TRLocationFix& location) {
    const bool background = locInBackground();
    if (location.horizontalAccuracy < 0 || location.horizontalAccuracy > kLocWorstAccuracy)
        return;
    checkUseRegionWithLocation(location);
    if (!acceptLocation(location) || !m_mapViewManager)
        return;
    if (background) {
        m_mapViewManager->updateLocationRelatedItemsWithLocationBackgroundMode(location, true);
    } else {
        m_mapViewManager->updateUserLocation(location);
        m_mapViewManager->updateLocationRelatedItemsWithLocationBackgroundMode(location, false);
        postCoordinateChangeNotificationForItem(m_mapViewManager->currentUserPositionAnnotation());
        updateInfoControllerWithLocation(location);
    }
    feedTrackRecorderWithLocation(location, background);
    if (!background && dashboard_)
        updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
}

void TRMainViewController::updateInfoControllerWithLocation(const TRLocationFix& location) {
    if (!m_infoController)
        return;
    auto position = m_mapViewManager->currentUserPositionAnnotation();
    auto shown = m_infoController->currentItem();
    if (position && shown && m_infoController->isForItemOf(position)) {
        m_infoController->updateCoordinateForCurrentItem();
        m_infoController->updatePropertyInfo();
        // The marker keeps the time as a date; one ahead of now is from a
        // clock since set back and counts as long past.
        const double now = platform::wallSeconds();
        const double since = now - position->lastQueryAddressTime();
        if (location.horizontalAccuracy < kLocAddressAccuracy &&
            location.speed * 3.6 < kLocAddressSpeedKMH &&
            (since > kLocAddressInterval || since < 0) &&
            TRCoordinate2DDistanceInMeters(position->lastQueryAddressCoordinate(),
                                           position->recordCoordinate2D()) > kLocAddressDistance) {
            position->setLastQueryAddressCoordinate(position->recordCoordinate2D());
            position->setLastQueryAddressTime(now);
            startQueryAddressForAnnotationCompletionBlock(position, nullptr);
        }
        return;
    }
    auto following = m_mapViewManager->currentFollowingItem();
    if (following && m_infoController->isForItemOf(following)) {
        m_infoController->reloadAllInfoViews();
        return;
    }
    if (m_infoController->isForItem() && position && position->isOn()) {
        auto remind = std::dynamic_pointer_cast<TRRemindSupportItem>(shown);
        if (remind && remind->isRemindEnable())
            m_infoController->updatePropertyInfo();
    }
}

void TRMainViewController::feedTrackRecorderWithLocation(const TRLocationFix& location,
                                                         bool background) {
    auto manager = TRGPSTrackManager::sharedManager();
    if (!manager || !manager->isTracking())
        return;
    if (!manager->trackLocationWithCoordinateType(location, TRCoordinateTypeReal) || background)
        return;
    auto track = manager->trackPath();
    if (m_infoController && track) {
        if (m_infoController->isForItemOf(track)) {
            m_infoController->updatePropertyInfo();
            m_infoController->updateTrackPathInfoForCurrentItem();
        } else if (auto position = m_mapViewManager->currentUserPositionAnnotation();
                   position && m_infoController->isForItemOf(position)) {
            m_infoController->updateTrackPathInfoForCurrentItem();
        }
    }
    postCoordinateChangeNotificationForItem(track);
}

void TRMainViewController::locationSourceDidFinish(TRLocationSource& source) {
    // Every fix of the source counts, also those too close to be shown.
    auto manager = TRGPSTrackManager::sharedManager();
    if (!manager)
        return;
    manager->locationSourceDidFinish(source.location());
}

// ---- Compass ---------------------------------------------------------------------

void TRMainViewController::locationSourceDidUpdateHeading(TRLocationSource& source,
                                                          const TRLocationHeading& heading) {
    (void)source;
    if (!m_mapViewManager || !(m_mapViewManager->userLocatingMode() & kLocHeadingBit))
        return;
    LocThinning& t = locThinning();
    if (heading.headingAccuracy < 0) {
        t.lastAppliedHeading = kLocNoHeading;
        return;
    }
    const double h = heading.trueHeading < 0 ? heading.magneticHeading : heading.trueHeading;
    // Both differences go the short way round north, so readings jittering
    // about 0 are not taken for a turn.
    const double fromApplied = locHeadingDifference(h, t.lastAppliedHeading);
    const double fromPrevious = locHeadingDifference(h, t.previousHeading);
    t.previousHeading = h;
    const bool apply = t.lastAppliedHeading == kLocNoHeading || fromApplied > kLocHeadingJump ||
                       (fromApplied > kLocHeadingStep && fromPrevious < kLocHeadingSteadyTurn);
    if (!apply)
        return;
    if (m_mapViewManager->updateHeadingAngle(h))
        t.lastAppliedHeading = h;
    auto position = m_mapViewManager->currentUserPositionAnnotation();
    if (m_infoController && position && m_infoController->isForItemOf(position))
        m_infoController->updateCurrentPositionHeading();
}

// ---- Track recorder ----------------------------------------------------------------

bool TRMainViewController::gpsTrackManagerSavePathEditAfterSaved(
    TRGPSTrackManager* manager, const std::shared_ptr<TRMapTrackPath>& path, bool editAfterSaved) {
    auto category = preferCategoryForSave();
    const uint64_t categoryID = category ? category->itemID() : 0;
    // Once per recording: a session that ended between the save and the
    // emptying of the recovery store has its track in the store already,
    // and the next start must not save it a second time.
    const std::string session = manager ? manager->recoverySessionGUID() : "";
    bool savedBefore = false;
    std::shared_ptr<TRItem> saved;
    if (path)
        TRSaveRecordedTrackOnce(path, categoryID, session, &savedBefore, &saved);
    if (savedBefore) {
        KSLog("The recorded track of session %@ was saved before", session);
        return true;
    }
    if (!saved) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("GPSTrack_Save_Failed_TT"),
            TRStartupLocalizedString("GPSTrack_Save_Failed_MSG"), this);
        return false;
    }
    auto track = std::dynamic_pointer_cast<TRUserTrackPath>(saved);
    if (!track) {
        KSLogError("Not meet expectation! (%s), function: %s, file %@, line %d.",
                   "[saved isKindOfClass:TRUserTrackPath]", __func__, __FILE__, __LINE__);
        return false;
    }
    if (track->isShowOnMap() && m_mapViewManager) {
        track->setCoordinate(track->lastCoordinate());
        m_mapViewManager->addItemSelectedAnimated(track, false, false);
        m_mapViewManager->deselectAnyItemAnimated(true);
        if (editAfterSaved)
            m_mapViewManager->beginEditItem(track);
    }
    // Shown or not, the browser hears of the new track so it lists it.
    postNotificationForDidImportItemCategoryIDTryToShow(track, categoryID, false);
    return true;
}

// A recording follows the position in the middle of the map: its tip goes
// in the upper half of the visible map, clear of the position's marker,
// instead of the middle of the window over it. Where that half is too small
// for the tip it stays where it was shown.
namespace {
void locPlaceTipAboveTheMapCentre(TRMainViewController& main) {
    const auto& panel = main.tipPanel();
    const auto& content = main.contentView();
    platform::View* host = panel ? panel->superview() : nullptr;
    if (!panel || !content || !host)
        return;
    const platform::EdgeInsets insets = main.visibleViewportEdgeInsetsForMap();
    const platform::Rect b = content->bounds();
    const double top = b.y + insets.top;
    const double middle = top + std::max(0.0, b.height - insets.top - insets.bottom) / 2;
    const platform::Rect upper{b.x + insets.left, top,
                               std::max(0.0, b.width - insets.left - insets.right),
                               std::max(0.0, middle - kLocTipClearance - top)};
    const platform::Size fits = panel->sizeThatFits(platform::Size{upper.width, upper.height});
    if (fits.width <= 0 || fits.height <= 0)
        return;
    panel->layoutInViewViewport(host, content->convertRectToView(upper, host));
}
} // namespace

void TRMainViewController::gpsTrackManagerDidStartTracking(TRGPSTrackManager* manager) {
    (void)manager;
    showTipPanelWithTips(TRStartupLocalizedString("GPSTrack_Tips_Record"));
    locPlaceTipAboveTheMapCentre(*this);
    if (ombtnLocation_)
        ombtnLocation_->setStatus(1);
    TRSettingsDAO::sharedDAO().setGpsAutoResumeTracking(true);
    updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
    if (!m_mapViewManager)
        return;
    if (m_mapViewManager->displayZoomLevel() <= kLocRecordingFarthestZoom)
        m_mapViewManager->zoomToDisplayLevelAnimated(kLocRecordingZoom, true);
    if (!(m_mapViewManager->userLocatingMode() & kLocAutoCentreBit)) {
        const bool heading = m_locationManager && m_locationManager->headingAvailable();
        m_mapViewManager->setUserLocatingMode(heading ? kLocLocatingWithHeading
                                                      : kLocLocatingWithoutHeading);
    }
}

void TRMainViewController::gpsTrackManagerDidStopTracking(TRGPSTrackManager* manager) {
    (void)manager;
    showTipPanelWithTips(TRStartupLocalizedString("GPSTrack_Tips_Stop"));
    if (ombtnLocation_)
        ombtnLocation_->setStatus(0);
    TRSettingsDAO::sharedDAO().setGpsAutoResumeTracking(false);
    updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
}

void TRMainViewController::gpsTrackManagerDidAddPoint(TRGPSTrackManager* manager, uint64_t count) {
    if (!selectCurrentTrackPathWhenStartRecording_ || count != 1 || !manager ||
        !manager->trackPath() || !m_mapViewManager)
        return;
    auto position = m_mapViewManager->currentUserPositionAnnotation();
    const TRLocationCoordinate at =
        position ? position->coordinate() : manager->trackPath()->lastCoordinate();
    m_mapViewManager->selectItemAtCoodinateWithMessageAnimated(manager->trackPath(), at,
                                                               std::nullopt, true);
}

void TRMainViewController::selectItemOnMapIfNotSelected(const std::shared_ptr<TRMapItem>& item) {
    if (!item) {
        KSLogError("Can not select a nil item on map");
        return;
    }
    if (!m_mapViewManager || (m_infoController && m_infoController->isForItemOf(item)))
        return;
    auto manager = TRGPSTrackManager::sharedManager();
    const TRLocationCoordinate at = [&] {
        if (manager && manager->isCurrentTrackingPath(item)) {
            if (auto track = std::dynamic_pointer_cast<TRMapTrackPath>(item))
                return track->lastCoordinate();
        }
        return item->coordinate();
    }();
    m_mapViewManager->selectItemAtCoodinateWithMessageAnimated(item, at, std::nullopt, true);
}
