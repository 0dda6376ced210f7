/*
 * Creates the main map screen, lays out its content and feeds the map with the stored items. The
 * constructor picks a location source and prepares what needs no shared pointer to the screen;
 * viewDidLoad then connects the delegates and observers and starts the map and the store. Item
 * loading is refused until the store is marked ready, and after that it runs on a background
 * queue. The destructor undoes the registrations and stops the location source. The location
 * source factory is shared by the whole process and guarded by a mutex.
 */
#include "app/main/TRMainViewController.h"

#include <mutex>

#include "app/main/TRMainMapHeaderView.h"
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
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Guards the factory below, both when it is replaced and when it is called. The mutex and the
// factory are heap objects that are not freed, so they remain usable during static destruction.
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
    // Leaves m_locationManager set in every case; viewDidLoad relies on that and uses it without a
    // check.
    configureLocationManager();
    initializeGeometryParameters();
    // Observers that need the shared self join in viewDidLoad: a
    // constructor has none yet.
}

TRMainViewController::~TRMainViewController() {
    // Cleared before any other teardown, so a late callback that shares this flag can tell that
    // the screen is going away.
    alive_->store(false);
    // The owner key is the same `this` that viewDidLoad passes with its observers; registering
    // with another key would leave them behind.
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    stopObserveDefaultNotifications();
    if (auto downloads = TRTiledMapDownloadManager::sharedManager())
        downloads->removeDownloadObserver(this);
    if (m_locationManager) {
        m_locationManager->stopUpdatingLocation();
        m_locationManager->stopUpdatingHeading();
    }
    // The delegate is cleared only while it is still this screen, so another object that has taken
    // over the role keeps it.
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
    // Screens that already exist keep their source, since each one asks the factory once. Setting
    // an empty function brings back the source with location services off.
    std::lock_guard<std::mutex> lock(mainLocationFactoryMutex());
    mainLocationFactory() = std::move(factory);
}

void TRMainViewController::configureLocationManager() {
    // A second call changes nothing: neither the source nor the accuracy is read again.
    if (m_locationManager)
        return;
    {
        // The factory runs while the lock is held, and the mutex is not recursive, so a factory
        // must not call setLocationSourceFactory.
        std::lock_guard<std::mutex> lock(mainLocationFactoryMutex());
        if (mainLocationFactory())
            m_locationManager = mainLocationFactory()();
    }
    // Reached when no factory is set and also when the factory returned null.
    if (!m_locationManager) {
        // No receiver and no log: location services are off.
        auto none = TRScriptedLocationSource::create();
        none->setLocationServicesEnabled(false);
        m_locationManager = none;
    }
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const double accuracy = settings.gpsAccuracy();
    // The comparison is exact: a stored value slightly off both constants counts as neither, so
    // best is used and written back.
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
    // The screen is the layouter of its own content view, so that view's layout passes arrive in
    // layoutSubviewsOfView below.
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
    // Handed over as a weak pointer because the screen owns the source; a strong one would form a
    // cycle and keep both alive.
    m_locationManager->setDelegate(std::weak_ptr<TRLocationSourceDelegate>(self));
    startObserveDefaultNotifications();
    if (auto downloads = TRTiledMapDownloadManager::sharedManager())
        downloads->addDownloadObserver(self);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer blocks capture this weak pointer. A strong one would let the notification
    // centre keep the screen alive, and the destructor that removes the observers would not run.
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
    observeSessionEndForRecording();
    // Started last, so that the delegates and observers are in place before the map and the store
    // begin to work.
    initMapAndDatabase();
}

bool TRMainViewController::layoutSubviewsOfView(platform::View& view) {
    // A pass for the content view is handled here alone. A pass for the screen's root view goes to
    // the base class first and then lays out the content, but returns the base class's answer.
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
    // The request is dropped without calling the completion, so a caller must not wait for an
    // answer before the store is ready. The flag is read here, before the work leaves the calling
    // thread.
    if (!m_userDataDAOIsReady)
        return;
    // The block captures the completion alone, neither the screen nor the map, so the screen may
    // be destroyed while items load.
    platform::DispatchQueue::global()->async([completion] {
        std::optional<TRMapItemArray> items;
        if (TRUserDataDAO::sharedDAO()) {
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                auto shown = dao.getAllVisibleItemsOnProgress({});
                if (!shown)
                    return;
                // Creating the array only now keeps two results apart: no value means there was no
                // store or the read failed, an empty array means nothing is shown. Entries that
                // are not TRMapItem are skipped, so five stored items with two of another kind
                // give an array of three.
                items.emplace();
                for (const auto& item : *shown) {
                    if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
                        items->push_back(std::move(mapItem));
                }
            });
        }
        // Runs on the background queue, so a completion that touches the map or views has to move
        // to the main queue itself. The second argument is true even when no items could be read.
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
    // Unlike the full load, this answers at once on the calling thread and does not depend on the
    // store being ready.
    if (completion)
        completion(std::nullopt, true);
}

// ---- Data-change notifications -----------------------------------------------
