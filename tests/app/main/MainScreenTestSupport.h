// The main screen over a real store in a headless window: the start-up and
// tear-down its fixtures share, and a recorder of the posts a test watches.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "foundation/log/KSFileLog.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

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
    TRiOSMapViewManager& map() { return *main->mapViewManager(); }
    TRScriptedLocationSource& source() {
        return static_cast<TRScriptedLocationSource&>(*main->locationManager());
    }

    std::shared_ptr<TRMainViewController> main;
    std::shared_ptr<platform::NavigationController> navigation;
};
