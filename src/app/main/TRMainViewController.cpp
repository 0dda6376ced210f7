#include "app/main/TRMainViewController.h"

#include <mutex>

#include "app/main/TRMainMapHeaderView.h"
#include "app/startup/TRStartupLocalized.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// User locating mode bits of the map.
constexpr int32_t kMainLocatingBit = 2;
constexpr int32_t kMainHeadingBit = 4;
// Locating with the map following the user, with and without the compass.
constexpr int32_t kMainLocatingWithHeading = 14;
constexpr int32_t kMainLocatingWithoutHeading = 10;

std::mutex& mainLocationFactoryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<std::shared_ptr<TRLocationSource>()>& mainLocationFactory() {
    static auto* factory = new std::function<std::shared_ptr<TRLocationSource>()>;
    return *factory;
}

} // namespace

// ---- Creation ----------------------------------------------------------------

std::shared_ptr<TRMainViewController> TRMainViewController::initWithDefaultNib() {
    return std::make_shared<TRMainViewController>();
}

TRMainViewController::TRMainViewController() {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    setPreferredStatusBarStyle(settings.enableLightStyleForStatusBarOnMap()
                                   ? platform::StatusBarStyle::LightContent
                                   : platform::StatusBarStyle::DarkContent);
    configureLocationManager();
    initializeGeometryParameters();
    // Observers that need the shared self join in viewDidLoad: a
    // constructor has none yet.
}

TRMainViewController::~TRMainViewController() {
    alive_->store(false);
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    stopObserveDefaultNotifications();
    if (auto downloads = TRTiledMapDownloadManager::sharedManager())
        downloads->removeDownloadObserver(this);
    if (m_locationManager) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->stopUpdatingHeading();
    }
    if (auto manager = TRGPSTrackManager::sharedManager(); manager && manager->delegate() == this)
        manager->setDelegate(nullptr);
    if (m_mapViewManager) {
        if (auto container = m_mapViewManager->platformContainerView())
            container->removeFromSuperview();
    }
    currentDatabaseMalformedPC_.reset();
}

void TRMainViewController::setLocationSourceFactory(
    std::function<std::shared_ptr<TRLocationSource>()> factory) {
    std::lock_guard<std::mutex> lock(mainLocationFactoryMutex());
    mainLocationFactory() = std::move(factory);
}

void TRMainViewController::configureLocationManager() {
    if (m_locationManager)
        return;
    {
        std::lock_guard<std::mutex> lock(mainLocationFactoryMutex());
        if (mainLocationFactory())
            m_locationManager = mainLocationFactory()();
    }
    if (!m_locationManager) {
        // No receiver and no log: location services are off.
        auto none = TRScriptedLocationSource::create();
        none->setLocationServicesEnabled(false);
        m_locationManager = none;
    }
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const double accuracy = settings.gpsAccuracy();
    if (accuracy == TRLocationAccuracyBestForNavigation) {
        desiredAccuracy_ = TRLocationAccuracyBestForNavigation;
    } else {
        desiredAccuracy_ = TRLocationAccuracyBest;
        // Only a value that is neither is rewritten: a best-for-navigation
        // choice stays the user's.
        if (accuracy != TRLocationAccuracyBest)
            settings.setGpsAccuracy(TRLocationAccuracyBest);
    }
}

std::shared_ptr<TRMainViewController> TRMainViewController::sharedMainController() {
    return selfAs<TRMainViewController>();
}

std::shared_ptr<TRMapViewManager> TRMainViewController::mainMapViewManager() const {
    return m_mapViewManager;
}

// ---- View loading ---------------------------------------------------------

void TRMainViewController::loadContentView() {
    auto content = std::make_shared<KSCustomLayoutView>(view()->bounds(),
                                                        selfAs<KSCustomLayoutViewLayouter>());
    content->setBackgroundColor(TRUIResourceManager::currentScheme().commonContentBGColor());
    setContentView(content);
}

void TRMainViewController::loadHeaderView() {
    setHeaderView(TRMainMapHeaderView::initWithDelegate(sharedMainController()));
}

void TRMainViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    loadAllOnmapButtonsAnimated(false);
    auto self = sharedMainController();
    m_locationManager->setDelegate(std::weak_ptr<TRLocationSourceDelegate>(self));
    startObserveDefaultNotifications();
    if (auto downloads = TRTiledMapDownloadManager::sharedManager())
        downloads->addDownloadObserver(self);
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<TRMainViewController> weak = self;
    center.addObserver(
        platform::Application::willResignActiveNotification, nullptr,
        [weak](const platform::Notification& n) {
            if (auto screen = weak.lock())
                screen->handleApplicationWillResignActiveNotification(n);
        },
        this);
    center.addObserver(
        platform::Application::didBecomeActiveNotification, nullptr,
        [weak](const platform::Notification& n) {
            if (auto screen = weak.lock())
                screen->handleApplicationDidBecomeActiveNotification(n);
        },
        this);
    observeLeavingForRegionSaving();
    initMapAndDatabase();
}

bool TRMainViewController::layoutSubviewsOfView(platform::View& view) {
    if (contentView() && &view == contentView().get()) {
        layoutSubviewsOfContentView();
        return true;
    }
    const bool handled = TRBasicViewController::layoutSubviewsOfView(view);
    // New paddings leave the content's frame as it was: its pass decides
    // by its remembered state whether anything moves.
    if (contentView() && &view == viewIfLoaded().get())
        layoutSubviewsOfContentView();
    return handled;
}

// ---- Map data source --------------------------------------------------------

void TRMainViewController::mapStartLoadAllItemsWithCompletion(TRMapViewManager& map,
                                                              const LoadCompletion& completion) {
    (void)map;
    if (!m_userDataDAOIsReady)
        return;
    platform::DispatchQueue::global()->async([completion] {
        std::optional<TRMapItemArray> items;
        if (TRUserDataDAO::sharedDAO()) {
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                auto shown = dao.getAllVisibleItemsOnProgress({});
                if (!shown)
                    return;
                items.emplace();
                for (const auto& item : *shown) {
                    if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
                        items->push_back(std::move(mapItem));
                }
            });
        }
        if (completion)
            completion(items, true);
    });
}

void TRMainViewController::mapStartLoadMapItemsInMapRectCompletion(
    TRMapViewManager& map, const TRMapRect& rect, const LoadCompletion& completion) {
    (void)rect;
    // All shown items are on the map from the start: a region has none to
    // add.
    (void)map;
    if (completion)
        completion(std::nullopt, true);
}

// ---- GPS track manager ---------------------------------------------------------

bool TRMainViewController::gpsTrackManagerSavePathEditAfterSaved(
    TRGPSTrackManager* manager, const std::shared_ptr<TRMapTrackPath>& path, bool editAfterSaved) {
    (void)manager;
    (void)path;
    (void)editAfterSaved;
    // Saving a recorded track comes with the track recorder's callbacks; until
    // then the recorder keeps its data.
    KSLog("%@ is not available yet", "gpsTrackManagerSavePathEditAfterSaved");
    return false;
}

void TRMainViewController::gpsTrackManagerDidStartTracking(TRGPSTrackManager* manager) {
    (void)manager;
    if (dashboard_)
        updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
}

void TRMainViewController::gpsTrackManagerDidStopTracking(TRGPSTrackManager* manager) {
    (void)manager;
    if (dashboard_)
        updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
}

void TRMainViewController::gpsTrackManagerDidAddPoint(TRGPSTrackManager* manager, uint64_t count) {
    (void)manager;
    (void)count;
}

// ---- Data-change notifications -----------------------------------------------

// ---- Locating -----------------------------------------------------------------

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
                self->m_mapViewManager->setUserLocatingMode(heading ? kMainLocatingWithHeading
                                                                    : kMainLocatingWithoutHeading);
                self->updateLocationManagerWithMapLocatingMode(
                    self->m_mapViewManager->userLocatingMode());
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
    if (!(mode & kMainLocatingBit)) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->stopUpdatingHeading();
        return;
    }
    const TRLocationAuthorizationStatus status = m_locationManager->authorizationStatus();
    if (status == TRLocationAuthorizationNotDetermined) {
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
    if (mode & kMainHeadingBit)
        m_locationManager->startUpdatingHeading();
    else
        m_locationManager->stopUpdatingHeading();
}

void TRMainViewController::locationSourceDidUpdateLocations(
    TRLocationSource& source, const std::vector<TRLocationFix>& locations) {
    (void)source;
    if (!m_mapViewManager || locations.empty())
        return;
    m_mapViewManager->updateUserLocation(locations.back());
    if (dashboard_)
        updateDashboardInfoAndLayoutSubviewResizeIfNeeded(true, true);
}

void TRMainViewController::locationSourceDidChangeAuthorizationStatus(
    TRLocationSource& source, TRLocationAuthorizationStatus status) {
    (void)source;
    if (!m_mapViewManager)
        return;
    const int32_t mode = m_mapViewManager->userLocatingMode();
    if (!(mode & (kMainLocatingBit | kMainHeadingBit)))
        return;
    if (status == TRLocationAuthorizationRestricted || status == TRLocationAuthorizationDenied)
        m_mapViewManager->setUserLocatingMode(0);
    else if (status == TRLocationAuthorizationAlways || status == TRLocationAuthorizationWhenInUse)
        updateLocationManagerWithMapLocatingMode(mode);
}

// ---- Mail -------------------------------------------------------------------------

void TRMainViewController::mailComposeControllerDidFinishWithResult(
    platform::MailComposeViewController& controller, platform::MailComposeResult result,
    const KSError& error) {
    (void)result;
    (void)error;
    if (mailComposer_.get() == &controller) {
        mailComposer_->dismissViewControllerAnimatedCompletion(true, nullptr);
        mailComposer_.reset();
    }
}
