// The start-up chain of the main screen: map, store, device identifier,
// track manager, upgrade, feature classes, repair, then the items, with the
// guard that turns starts ending during item loading into a repair offer.
#include <algorithm>
#include <cmath>

#include "app/main/TRMainMapHeaderView.h"
#include "app/main/TRMainViewController.h"
#include "app/mapwindow/TRMapWindowScreen.h"
#include "app/startup/TRDeviceIdentifierService.h"
#include "app/startup/TRStartupLocalized.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "settings/backup/TRRestoreSwap.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "ui/ContentReady.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Tested as a bit of the map's locating mode, not compared as a whole: modes 2 and 3 both count as
// locating, while 0 and 1 do not.
constexpr int32_t kStartupLocatingBit = 2;
// The overlay's content type of the downloading map.
constexpr int64_t kStartupDownloadingContent = 5;
// Formats of the gap of a resumed track: the largest unit, as time ago.
constexpr int8_t kStartupGapDurationFormat = 6;
// Error of a missing album (the media lookup's domain and code).
constexpr const char* kStartupMediaErrorDomain = "KSErrorDomainKSMediaUltility";

// The program's page in an app store: none configured here by default, so
// the link cannot open.
std::string appStorePageURL() {
    // A value that is not a string becomes an empty string, so callers get text in either case and
    // need no check of their own.
    platform::Value url = platform::Bundle::main()->infoValueForKey("TRAppStorePageURL");
    return url.isString() ? url.string() : std::string();
}

} // namespace

// ---- 1. Map and store ---------------------------------------------------------

void TRMainViewController::initMapAndDatabase() {
    // The method runs again after a device identifier arrives, after a retry and after a database
    // repair. The map is made on the first run only; the later runs repeat the store part below
    // with the same map.
    if (!m_mapViewManager) {
        // Without a content view the map starts with an empty rectangle instead of failing.
        const platform::Rect bounds = contentView() ? contentView()->bounds() : platform::Rect{};
        // The screen passes itself twice, as data source and as delegate, and the last argument
        // marks this map as the main one.
        m_mapViewManager = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{bounds.x, bounds.y}, {bounds.width, bounds.height}}, this,
                                 this, true);
        m_mapViewManager->handleDidRotateToInterfaceOrientation(1);
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        m_mapViewManager->setMapZoomOutForTripleTapEnabled(settings.mapZoomOutForTripleTap());
        m_mapViewManager->setScaleRulerHighlighted(settings.enableLightStyleForStatusBarOnMap());
        // The map goes in at index 0, beneath the content view's other subviews, so that controls
        // already there stay visible above it.
        if (auto container = m_mapViewManager->platformContainerView()) {
            if (contentView())
                contentView()->insertSubviewAtIndex(container, 0);
        }
        if (contentView())
            contentView()->setNeedsLayout();
    }
    // A restore a kill interrupted is finished (or its staged copy thrown
    // away) before the store opens the data folder.
    TRRestoreSwap::completeInterruptedRestore();
    KSError error;
    // A failed open splits in two. A malformed file keeps the shared store object and hands over
    // to the repair panel; any other failure drops the store object and stops with an alert.
    if (!TRUserDataDAO::buildSharedDAO(&error)) {
        auto dao = TRUserDataDAO::sharedDAO();
        if (dao && dao->diskImageIsMalformed()) {
            // The panel is held in a member so that databaseMalformedPanelControllerDidFinish can
            // recognise it and let it go.
            currentDatabaseMalformedPC_ =
                TRDatabaseMalformedPanelController::panelControllerWithDelegate(
                    selfAs<TRMainViewController>());
            showChildViewControllerAnimatedCompletion(currentDatabaseMalformedPC_, true, nullptr);
            // Start-up pauses here without loading anything. It goes on when the panel reports
            // that it has finished, which calls this method again.
            return;
        }
        // Another failure (not a database at all, no room, no permission):
        // the map would come up empty and nothing would be saved. Start-up
        // stops with the reason; the file is left as it is.
        TRUserDataDAO::destorySharedDAO();
        KSLogError("Cannot open the item database: %@", error.localizedDescription());
        showAlertWithTitleMessage(TRStartupLocalizedString("Database_Open_Failed_TT"),
                                  error ? error.localizedDescription()
                                        : TRStartupLocalizedString("Database_Open_Failed_MSG"));
        return;
    }
    initDataAndMapUI();
}

// From here on each step may finish later, so the chain continues in completions: first the
// identifier, then the upgrade, then afterUserDataUpdated and afterRepairStep.
void TRMainViewController::initDataAndMapUI() {
    auto dao = TRUserDataDAO::sharedDAO();
    const bool malformed = dao && dao->diskImageIsMalformed();
    // With a malformed store the identifier is not asked for, and the chain goes straight on to
    // the track manager and the upgrade step.
    if (!malformed) {
        auto deviceID = TRConfigurationsDAO::sharedDAO().uniqueDeviceID();
        // A missing identifier and an empty one are treated alike.
        if (!deviceID || deviceID->empty()) {
            // The answer may come after the screen has gone. A weak reference lets the screen die
            // in the meantime, and the answer is then dropped.
            std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
            startGetGDIDOnlineOnCompletion(
                [weak](const std::optional<std::string>& identifier, const KSError& error) {
                    // The answer is brought to the main queue before it touches the screen.
                    // Identifier and error are captured by value, because the references need not
                    // outlive the callback.
                    platform::DispatchQueue::main()->async([weak, identifier, error] {
                        if (auto self = weak.lock())
                            self->handleDeviceIdentifierAnswer(identifier, error);
                    });
                });
            // Nothing below runs in this pass. handleDeviceIdentifierAnswer restarts the chain
            // from the store, and with the identifier saved the check above then lets it through.
            return;
        }
    }
    // The chain can pass here more than once, so an existing manager is kept. The delegate is set
    // on each pass, after the manager has been built.
    if (!TRGPSTrackManager::sharedManager())
        TRGPSTrackManager::buildSharedManager();
    if (auto manager = TRGPSTrackManager::sharedManager())
        manager->setDelegate(this);
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    tryToUpdateUserDataWithCompletion([weak] {
        if (auto self = weak.lock())
            self->afterUserDataUpdated();
    });
}

// ---- 2. Device identifier ----------------------------------------------------------

void TRMainViewController::startGetGDIDOnlineOnCompletion(DeviceIdentifierCompletion completion) {
    TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(std::move(completion));
}

void TRMainViewController::handleDeviceIdentifierAnswer(
    const std::optional<std::string>& identifier, const KSError& error) {
    // This takes down the busy screen that the retry button put up, before either a restart or the
    // next alert.
    hideAllBusyScreenAnimated(true);
    if (identifier && !identifier->empty()) {
        // The identifier must be saved before the restart. Otherwise initDataAndMapUI would find
        // none again and ask for another, round and round.
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(identifier);
        // The shared store is dropped first so that initMapAndDatabase builds it afresh.
        TRUserDataDAO::destorySharedDAO();
        initMapAndDatabase();
        return;
    }
    // An answer with neither identifier nor error also ends here. The second argument is then
    // false, and the alert uses the network text.
    showDeviceIdentifierRetryAlert(error, static_cast<bool>(error));
}

void TRMainViewController::showDeviceIdentifierRetryAlert(const KSError& error, bool hasError) {
    std::string title;
    std::string message;
    // Errors of the identifier service's own domain carry a message of their own, and only the
    // title depends on the code. Errors of other domains, or none, get the general network text.
    if (hasError && error.domain() == TRErrorDomainGetGDIDOnline) {
        title = TRStartupLocalizedString(error.code() == TRGetGDIDOnlineErrorInvalidID
                                             ? "GDID_Error_ServerError_InvalidID_TT"
                                             : "GDID_Error_ServerError_Failed_TT");
        message = error.localizedDescription();
    } else {
        title = TRStartupLocalizedString("GDID_Error_NetworkError_TT");
        message = TRStartupLocalizedString("GDID_Error_NetworkError_MSG");
        // The error's text is added only if there is some: a message "No connection" with the
        // error "timed out" reads "No connection (Error: timed out)".
        if (hasError && !error.localizedDescription().empty())
            message += KSFormat(" (Error: %@)", error.localizedDescription());
    }
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    // The alert has one button, so going on means trying again. Its handler holds the screen
    // weakly and does nothing once the screen is gone.
    KSPopAlertController::showAlertWithTitleMessageButtonTitleOnClickedInViewController(
        title, message, TRStartupLocalizedString("GDID_Process_Button_Retry"),
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The busy screen goes up before the restart, since the request may take a while.
            // handleDeviceIdentifierAnswer takes it down again.
            self->showBusyScreenWithTitleCancelButtonAnimated(
                TRStartupLocalizedString("GDID_Process_Processing"), false, true);
            TRUserDataDAO::destorySharedDAO();
            self->initMapAndDatabase();
        },
        this);
}

// ---- 3. After the upgrade -----------------------------------------------------------

void TRMainViewController::afterUserDataUpdated() {
    // The list is filled inside the query and handed over after it. The manager has the feature
    // classes before afterRepairStep starts loading the items.
    TRUserDataDAO::FeatureClassList classes;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { classes = dao.allFeatureClasses(); });
    TRUserFeatureClassManager::sharedManager().setFeatureClasses(classes);

    // The sample is looked for off the main queue. The setting is written only after a successful
    // deletion and back on the main queue, so a try that failed is made again at the next start.
    if (!TRSettingsDAO::sharedDAO().didDeleteAutoAddedOnlineMapSample()) {
        platform::DispatchQueue::global()->async([] {
            if (!tryToDeleteAutoAddedOnlineMapSample())
                return;
            platform::DispatchQueue::main()->async(
                [] { TRSettingsDAO::sharedDAO().setDidDeleteAutoAddedOnlineMapSample(true); });
        });
    }
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    // Items are loaded only once the repair step has reported back, so they are read after any
    // repair.
    tryToRepairDataWithCompletion([weak] {
        if (auto self = weak.lock())
            self->afterRepairStep();
    });
}

// ---- 4. After the repair step ---------------------------------------------------------

void TRMainViewController::afterRepairStep() {
    // With a map present this only begins the loading and returns, so the steps below run while
    // the items are still on their way.
    loadAllMapItems();
    offerInterruptedDownload();
    // The cast gives null for a missing header or one of another kind, and the reload is then
    // skipped.
    if (auto header = std::dynamic_pointer_cast<TRMainMapHeaderView>(headerView()))
        header->reloadInfoViews();
    if (TRSettingsDAO::sharedDAO().areOnMapDashboardVisible())
        showDashboard();
    // The rating question comes last because it gives way to alerts already visible, such as the
    // offer to continue a download.
    checkToShowAlertForRateTheApp();
}

void TRMainViewController::offerInterruptedDownload() {
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    if (!downloads)
        return;
    // The stored map is taken up only if the current one may be replaced. Whether there is
    // anything to offer is decided after that, by canStartNow.
    if (downloads->canChangeCurrentMapNow())
        downloads->setCurrentDownloadingMapFromDB();
    if (!downloads->canStartNow())
        return;
    // The alert may stay open for long, so the download manager is held weakly and looked up again
    // on the click.
    std::weak_ptr<TRTiledMapDownloadManager> weakDownloads = downloads;
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            TRStartupLocalizedString("DownloadMap_Continue_While_AppStart_TT"),
            TRStartupLocalizedString("DownloadMap_Continue_While_AppStart_MSG"),
            TRStartupLocalizedString("DownloadMap_Continue_While_AppStart_Opt_Later"), nullptr,
            TRStartupLocalizedString("DownloadMap_Continue_While_AppStart_Opt_Continue"),
            [weak = selfAs<TRMainViewController>(), weakDownloads] {
                if (auto self = std::weak_ptr<TRMainViewController>(weak).lock())
                    self->showInfoControllerForContent(kStartupDownloadingContent);
                // The overlay is opened before the download starts. The two checks are separate,
                // so the download does not depend on the screen still being there.
                if (auto manager = weakDownloads.lock())
                    manager->startDownloading();
            },
            this);
}

// ---- Items and the crash-loop guard ---------------------------------------------------

void TRMainViewController::loadAllMapItems() {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // The start is counted as failed in advance, and markInitMapDataLoaded sets the count back to
    // 0. After a clean start 0 becomes 1 and nothing happens; if that start dies, the next one
    // reads 1, gets 2 and sets the repair flag.
    const uint32_t failed = settings.startupContinuouslyFailedTimes() + 1;
    settings.setStartupContinuouslyFailedTimes(failed);
    if (failed > 1)
        settings.setStartupNeedRepair(true);
    // On disk before anything that could end the process happens.
    settings.synchronize();

    // The manager must have read the recovery data before recoverTrackAtStart asks it for unsaved
    // points, so this comes before that call is queued.
    if (auto manager = TRGPSTrackManager::sharedManager())
        manager->initDataWithRecoveryDAO();
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    // Recovery is queued rather than called, so that it does not hold up the start of the item
    // loading below.
    platform::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock())
            self->recoverTrackAtStart();
    });
    showBusyScreenWithTitleProgressCancelButtonAnimated(
        TRStartupLocalizedString("OnMap_Loading_Visible_Items"), false, false, true);
    // Without a map the finishing step still runs, with no items and finished as false. It hides
    // the busy screen and lets the failure count be settled.
    if (!m_mapViewManager) {
        finishLoadingItems(std::nullopt, false);
        return;
    }
    mapStartLoadAllItemsWithCompletion(
        *m_mapViewManager, [weak](const std::optional<TRMapItemArray>& items, bool finished) {
            // Items and the finished flag are copied into the block, which runs later on the main
            // queue, where the map may be changed.
            platform::DispatchQueue::main()->async([weak, items, finished] {
                if (auto self = weak.lock())
                    self->finishLoadingItems(items, finished);
            });
        });
}

void TRMainViewController::finishLoadingItems(const std::optional<TRMapItemArray>& items,
                                              bool finished) {
    hideBusyScreenAnimated(true);
    // This counts only items really added to the map. It stays 0 after a loading that did not
    // finish, so no warning about too many items follows.
    size_t loaded = 0;
    if (finished && items && !items->empty() && m_mapViewManager) {
        loaded = items->size();
        // The same items are taken off before they are added, so a second pass of the start-up
        // chain does not leave them on the map twice.
        m_mapViewManager->removeItemsAnimated(*items, false);
        m_mapViewManager->addItemsSelectedAnimated(items, false, false);
    }
    // The map was made before the store opened: unless it starts where the
    // user left it, its first look, as the map viewer's, takes in the items
    // now that they are known.
    if (!itemsFirstLookTaken_ && !mapRegionWasSavedAtStart_ && m_mapViewManager && items &&
        !items->empty()) {
        // The first look is taken once per screen. Later loads leave the map where the user has
        // moved it.
        itemsFirstLookTaken_ = true;
        m_mapViewManager->setVisibleMapRectAnimated(
            TRMapWindowScreen::initialMapRectOfItems(*items), false);
    }
    if (m_mapViewManager && !m_mapViewManager->allTiledMaps().empty()) {
        const TRMapProjectionID best = m_mapViewManager->bestMapProjectionIDForCurrentVisibleMaps();
        // The projection is switched only if the current one does not suit all the visible maps.
        // One that suits them is kept, even if another would rank as best.
        if (!m_mapViewManager->isAllVisibleMapsMatchMapProjection(
                m_mapViewManager->mapProjectionID()))
            TRSwitchMapProjection(m_mapViewManager.get(), best, this);
    }
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // The limit itself is still allowed: the warning needs at least one item more than
    // kTooManyItemsOnMap. The alert does not hold up the chain, which goes on to the album at
    // once.
    if (loaded > kTooManyItemsOnMap && !settings.neverAlertForShowTooManyItem()) {
        KSPopAlertController::
            showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
                TRStartupLocalizedString("OnMap_Alert_Load_Too_Many_Item_TT"),
                TRStartupLocalizedString("OnMap_Alert_Load_Too_Many_Item_MSG"),
                KSPopAlertController::defaultOKButtonTitle(), nullptr,
                TRStartupLocalizedString("Never_Alert"),
                [] { TRSettingsDAO::sharedDAO().setNeverAlertForShowTooManyItem(true); }, this);
    }
    loadAlbumThenFinish();
}

void TRMainViewController::loadAlbumThenFinish() {
    auto localID = TRSettingsDAO::sharedDAO().mediaGroupLocalID();
    // Without a chosen album there is nothing to wait for, and the start is complete here.
    if (!localID || localID->empty()) {
        markInitMapDataLoaded();
        return;
    }
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    TRConfigurationsDAO::sharedDAO().startGetMediaItemGroupWithBlock(
        [weak](const std::shared_ptr<KSMediaItemGroup>& group, const KSError& error) {
            platform::DispatchQueue::main()->async([weak, group, error] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (error || !group) {
                    std::string message;
                    // A missing album is named in the message, with an empty name if none is
                    // stored. Other errors, and a null group without an error, get the general
                    // text.
                    if (error.domain() == kStartupMediaErrorDomain &&
                        error.code() == TRConfigurationsMediaGroupNotFoundCode)
                        message = KSFormat(
                            TRStartupLocalizedString("Album_Loading_Error_Group_Not_Exist_Format"),
                            TRSettingsDAO::sharedDAO().mediaGroupName().value_or(""));
                    else
                        message = TRStartupLocalizedString("Album_Loading_Error_UnKnown");
                    self->showAlertWithTitleMessage(std::nullopt, message);
                    // A failed album still completes the start. Otherwise the failure count would
                    // stay up and a missing album would look like a crash during loading.
                    self->markInitMapDataLoaded();
                    return;
                }
                // The outcome of loading the media is not looked at: success and failure both end
                // the start in the same way.
                self->loadMediasFromGroupToMapWithCompletionBlock(
                    group, [weak](bool, const KSError&) {
                        auto loadedSelf = weak.lock();
                        if (!loadedSelf)
                            return;
                        // The regrouping waits for kAlbumRegroupDelay and checks screen and map
                        // again when it runs. The start is marked as loaded without waiting for
                        // it.
                        platform::DispatchQueue::main()->after(kAlbumRegroupDelay, [weak] {
                            if (auto later = weak.lock(); later && later->m_mapViewManager)
                                later->m_mapViewManager->autoGroupingMapItemsAnimated(true);
                        });
                        loadedSelf->markInitMapDataLoaded();
                    });
            });
        });
}

void TRMainViewController::markInitMapDataLoaded() {
    // The flag is set before the notification goes out, so an observer that asks at once finds it
    // true.
    isInitMapDataLoaded_ = true;
    platform::NotificationCenter::defaultCenter().post(
        platform::applicationContentReadyNotification);
    // A start still counts as failed until it has settled; a screen gone by
    // then (the program ended) settled nothing.
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    platform::DispatchQueue::main()->after(kStartupSettledDelay, [weak] {
        if (!weak.lock())
            return;
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        // Count and repair flag are cleared together and written out at once. Were the count left
        // at 1, the next start would reach 2 and set the repair flag although nothing had failed.
        settings.setStartupContinuouslyFailedTimes(0);
        settings.setStartupNeedRepair(false);
        settings.synchronize();
    });
}

// ---- Track recovery --------------------------------------------------------------------

namespace {

// The time from a track's last point to now, at least a second, as the
// recovery alerts say it; "1s" without a time.
std::string startupGapTextSince(double lastPointTime) {
    // This text is also the fallback when the formatter returns nothing.
    std::string gapText = "1s";
    if (lastPointTime > 0) {
        // The lower limit covers very recent points and a clock that was set back: a gap of 0.4 or
        // of -30 seconds both become 1.
        const double gap = std::max(1.0, platform::wallSeconds() - lastPointTime);
        gapText = KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                      gap, kStartupGapDurationFormat, false)
                      .value_or(gapText);
    }
    return gapText;
}

} // namespace

// A track an interrupted session left (the process killed, the machine
// stopped) is saved at once, as the command-line recorder saves one: it
// neither waits for locating, which may never come, nor for the user to
// find it on the map. A recording that was running goes on in a new track
// once locating has started. Only a track that cannot be saved stays in
// memory, on the map, and goes on itself.
void TRMainViewController::recoverTrackAtStart() {
    auto manager = TRGPSTrackManager::sharedManager();
    if (!manager || !m_mapViewManager)
        return;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const bool wasRecording = settings.gpsAutoResumeTracking();
    bool savedInterrupted = false;
    double lastPointTime = 0;
    // Only a track that is both unsaved and stopped is saved here. One that is still running is
    // left alone.
    if (manager->hasUnsavedData() && manager->isStopped()) {
        // The end time is read before the save, because the alerts need it later, when the manager
        // may already hold a new track.
        lastPointTime = manager->trackPath()->timestampEnd();
        savedInterrupted = manager->stopAndSaveTrackingWithEditAfterSave(false);
        if (savedInterrupted)
            KSLog("The interrupted track was restored and saved");
    }
    // What the manager still holds after the save attempt is put on the map, without being
    // selected.
    if (auto path = manager->trackPath())
        m_mapViewManager->addItemSelectedAnimated(path, false, false);
    // Resuming needs a recording that was running and a track that was recovered, saved or not.
    // With the setting on but nothing recovered, no recording is resumed.
    const bool resume = wasRecording && (savedInterrupted || manager->hasUnsavedData());
    // The user is told of the save right away only if no recording is to go on. Otherwise the
    // message waits for continueIfLocating, which knows how that went.
    if (savedInterrupted && !resume) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("GPSTrack_Recovered_Saved_TT"),
            KSFormat(TRStartupLocalizedString("GPSTrack_Recovered_Saved_MSG"),
                     startupGapTextSince(lastPointTime)),
            this);
    }
    const bool autoStart = settings.gpsAutoStart();
    // Automatic start alone still goes on to start locating. continueIfLocating then returns at
    // its first check, because there is nothing to resume.
    if (!autoStart && !resume)
        return;
    // Runs later from the main queue: the screen may be gone by then.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // The block may run after this method has returned, so it captures values only. The manager is
    // held strongly, the screen weakly.
    auto continueIfLocating = [weak, manager, resume, savedInterrupted, lastPointTime] {
        auto self = weak.lock();
        if (!resume || !self || !self->m_mapViewManager)
            return;
        const bool locating = self->m_mapViewManager->userLocatingMode() & kStartupLocatingBit;
        // Without locating, neither manager call is made. With it, a saved track is followed by a
        // new one, while an unsaved track goes on itself, so its points are not discarded.
        if (!locating || !(savedInterrupted ? manager->discardAndStartNewTracking()
                                            : manager->continueTracking())) {
            // Saved, but nothing records: the user hears of the save.
            if (savedInterrupted)
                KSPopAlertController::showAlertWithTitleMessageInViewController(
                    TRStartupLocalizedString("GPSTrack_Recovered_Saved_TT"),
                    KSFormat(TRStartupLocalizedString("GPSTrack_Recovered_Saved_MSG"),
                             startupGapTextSince(lastPointTime)),
                    self.get());
            return;
        }
        // The path is read after recording has gone on. Its end time serves only for a track that
        // continues; after a save the time noted earlier is used, as the new track does not know
        // the gap.
        auto path = manager->trackPath();
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("GPSTrack_AutoRecovery_Alert_TT"),
            KSFormat(TRStartupLocalizedString(savedInterrupted
                                                  ? "GPSTrack_AutoRecovery_Saved_Alert_MSG"
                                                  : "GPSTrack_AutoRecovery_Alert_MSG"),
                     startupGapTextSince(savedInterrupted ? lastPointTime
                                         : path           ? path->timestampEnd()
                                                          : 0)),
            self.get());
    };
    // If the map is already locating there is no start to wait for, and the recording goes on at
    // once.
    if (m_mapViewManager->userLocatingMode() & kStartupLocatingBit) {
        continueIfLocating();
        return;
    }
    // Locating starts after the location services answered; the recording
    // goes on only once it has.
    tryToStartCurrentUserLocatingThen(continueIfLocating);
}

// The end of the session (the window closed, a stop signal) saves a track
// being recorded or held unsaved, as the command-line recorder does, rather
// than leaving it to the recovery store and the next start. One that cannot
// be saved stays there.
void TRMainViewController::observeSessionEndForRecording() {
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::Application::willTerminateNotification, nullptr,
        [](const platform::Notification&) {
            // The manager is looked up when the notification arrives, not when the observer is
            // added, because it may be built after that.
            auto manager = TRGPSTrackManager::sharedManager();
            if (!manager || !manager->hasUnsavedData())
                return;
            // The argument is false so that no editor opens after the save, while the program is
            // ending.
            if (manager->stopAndSaveTrackingWithEditAfterSave(false))
                KSLog("The recorded track was saved at the end of the session");
            else
                KSLogError("The recorded track could not be saved at the end of the session; "
                           "it stays in the recovery store for the next start");
        },
        this);
}

// ---- Rating ----------------------------------------------------------------------------------

void TRMainViewController::checkToShowAlertForRateTheApp() {
    // A visible alert puts the question off without changing its date, so it can come up again at
    // a later start.
    if (!KSPopAlertController::currentVisibleAlerts().empty())
        return;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    if (!settings.shouldShowAlertForRateTheAppNow())
        return;
    KSPopAlertActions actions;
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRStartupLocalizedString("App_Ask_Rate_The_App_Now"), KSPopAlertActionStyleDefault, [] {
            // The next date moves only if the page really opened. After a failed opening the
            // question remains due.
            platform::Application::shared().openURL(appStorePageURL(), [](bool success) {
                if (success)
                    TRSettingsDAO::sharedDAO().setNextAlertTimestampForDone();
            });
        }));
    // Later means one day on, counted by the settings.
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRStartupLocalizedString("App_Ask_Rate_The_App_Later"), KSPopAlertActionStyleDefault,
        [] { TRSettingsDAO::sharedDAO().setNextAlertTimestampForDaysLater(1); }));
    // This sets the same date as a successful visit to the page, so both answers have the same
    // effect on when the question returns.
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRStartupLocalizedString("App_Ask_Rate_The_App_NextVersion"), KSPopAlertActionStyleDefault,
        [] { TRSettingsDAO::sharedDAO().setNextAlertTimestampForDone(); }));
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRStartupLocalizedString("App_Ask_Rate_The_App_Never"), KSPopAlertActionStyleDefault,
        [] { TRSettingsDAO::sharedDAO().setNextAlertTimestampForNever(); }));
    KSPopAlertController::showAlertWithTitleMessageActionsInViewController(
        TRStartupLocalizedString("App_Ask_Rate_The_App_Title"),
        TRStartupLocalizedString("App_Ask_Rate_The_App_Message"), actions, this);
}

// ---- Malformed database panel ---------------------------------------------------------

void TRMainViewController::databaseMalformedPanelControllerDidFinish(
    TRDatabaseMalformedPanelController& panel) {
    // The member is cleared only if it still holds the panel that reports. A newer panel put there
    // meanwhile is kept.
    if (currentDatabaseMalformedPC_.get() == &panel)
        currentDatabaseMalformedPC_.reset();
    showTipPanelWithTips(TRStartupLocalizedString("DBFix_Malformed_Tip_Succeed_TT"));
    // The repaired file is in place: start again from the store.
    initMapAndDatabase();
}
