// The main screen over a real store in a headless window: the start-up and
// tear-down its fixtures share, and a recorder of the posts a test watches.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserCategory.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/shadow/KSShadowMenu.h"

// Hands every post of the given names to `record` while it lives.
class MainScreenPostObserver {
public:
    MainScreenPostObserver(std::initializer_list<const char*> names,
                           std::function<void(const platform::Notification&)> record) {
        for (const char* name : names)
            tokens_.push_back(
                platform::NotificationCenter::defaultCenter().addObserver(name, nullptr, record));
    }
    ~MainScreenPostObserver() {
        for (const auto& token : tokens_)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    MainScreenPostObserver(const MainScreenPostObserver&) = delete;
    MainScreenPostObserver& operator=(const MainScreenPostObserver&) = delete;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

// The titles of the alerts on screen.
inline std::vector<std::string> visibleAlertTitles() {
    std::vector<std::string> titles;
    for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
        titles.push_back(alert->alertTitle().value_or(""));
    return titles;
}

// One post as an observer saw it.
struct MainScreenPost {
    std::string name;
    platform::Dictionary userInfo;
    platform::IndexSet ids(const char* key) const {
        auto found = userInfo.find(key);
        return found != userInfo.end() && found->second.isIndexSet() ? found->second.indexSet()
                                                                     : platform::IndexSet{};
    }
};

// The posts of the given names in their order, while it lives.
class MainScreenPosts {
public:
    MainScreenPosts(std::initializer_list<const char*> names)
        : observer_(names, [this](const platform::Notification& n) {
              posts.push_back({n.name, n.userInfo});
          }) {}
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& post : posts)
            all.push_back(post.name);
        return all;
    }
    // The on-map operations of the edit posts naming the item.
    std::vector<int64_t> operationsFor(uint64_t itemID) const {
        std::vector<int64_t> operations;
        for (const auto& post : posts) {
            auto op = post.userInfo.find(TRNotificationKeyMapOperation);
            if (post.name == TRItemEditNotification &&
                post.ids(TRNotificationKeyItemIDs).count(itemID) && op != post.userInfo.end())
                operations.push_back(op->second.int64Value());
        }
        return operations;
    }

    std::vector<MainScreenPost> posts;

private:
    MainScreenPostObserver observer_;
};

// The main screen in a navigation without a bar, as the program's root,
// with scripted fixes and a store made on first use.
class MainScreenTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        TRMainViewController::setLocationSourceFactory(
            [] { return TRScriptedLocationSource::create(); });
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        closeWindow();
        navigation.reset();
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRMainViewController::setLocationSourceFactory(nullptr);
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }
    // A phone (or tablet) window, loaded to the screen's first look.
    void start(bool tablet = false) {
        auto device = platform::currentDevice();
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(tablet ? platform::Size{1024, 768} : platform::Size{390, 844}, tablet);
        navigation = std::make_shared<platform::NavigationController>(main);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        ASSERT_TRUE(waitFor([this] { return main->isInitMapDataLoaded(); }));
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        return done();
    }
    // The screen on top of the navigation once it is a T for which `ready`
    // holds, or null when none comes within `seconds`.
    template <class T>
    std::shared_ptr<T> topScreenOnceItIs(double seconds = 5,
                                         const std::function<bool(T&)>& ready = {}) {
        std::shared_ptr<T> top;
        const bool came = waitFor(
            [&] {
                top = std::dynamic_pointer_cast<T>(navigation->topViewController());
                return top && (!ready || ready(*top));
            },
            seconds);
        return came ? top : nullptr;
    }
    TRiOSMapViewManager& map() { return *main->mapViewManager(); }
    TRScriptedLocationSource& source() {
        return static_cast<TRScriptedLocationSource&>(*main->locationManager());
    }
    void add(const std::shared_ptr<TRItem>& item, uint64_t parentID = TRUserCategoryIDUserRoot) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        })) << error.description();
    }
    void exec(const std::string& sql) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(
            &error,
            [&](TRUserDataDAO& dao, KSError*) { return dao.sqliteDB()->executeUpdate(sql); }))
            << sql << " " << error.description();
    }
    // The text in the column of the item's stored row; none when the row or
    // its value is missing.
    std::optional<std::string> storedText(const std::string& column, uint64_t itemID) {
        std::optional<std::string> text;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery("SELECT " + column + " FROM t_item WHERE id = ?",
                                                   itemID);
            if (rs && rs->next() && !rs->columnIndexIsNull(0))
                text = rs->stringForColumnIndex(0);
        });
        return text;
    }
    // The shadow menus on `view` not on their way out, the top one last.
    static std::vector<std::shared_ptr<KSShadowMenu>> shownMenusOn(platform::View& view) {
        std::vector<std::shared_ptr<KSShadowMenu>> menus;
        for (const auto& v : view.subviews())
            if (auto menu = std::dynamic_pointer_cast<KSShadowMenu>(v);
                menu && !menu->isDismissing())
                menus.push_back(menu);
        return menus;
    }
    std::vector<std::shared_ptr<KSShadowMenu>> shownMenus() { return shownMenusOn(*main->view()); }
    // The top menu on the screen, or null.
    std::shared_ptr<KSShadowMenu> shownMenu() {
        auto menus = shownMenus();
        return menus.empty() ? nullptr : menus.back();
    }
    // The alert on screen when it is the only one, else null.
    static std::shared_ptr<KSPopAlertController> onlyAlert() {
        const auto& alerts = KSPopAlertController::currentVisibleAlerts();
        return alerts.size() == 1 ? *alerts.begin() : nullptr;
    }
    // Closes the only alert on screen with its button of the title.
    void answerAlert(const std::string& buttonTitle) {
        auto alert = onlyAlert();
        ASSERT_TRUE(alert) << KSPopAlertController::currentVisibleAlerts().size() << " alerts";
        for (const auto& action : alert->actions())
            if (action->title() == buttonTitle) {
                // The alert and its buttons go with the dismissal.
                auto handler = action->handler();
                KSPopAlertController::dismissAllAlertControllersAnimated(false);
                if (handler)
                    handler();
                platform::RunLoop::drainMain();
                return;
            }
        FAIL() << "no button " << buttonTitle;
    }

    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<platform::NavigationController> navigation;
};

// The main screen with a download manager of its own for each test.
class MainScreenWithDownloadsTest : public MainScreenTest {
protected:
    void SetUp() override {
        MainScreenTest::SetUp();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
    }
    void TearDown() override {
        MainScreenTest::TearDown();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
    }
};
