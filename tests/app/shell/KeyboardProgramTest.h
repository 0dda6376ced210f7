// The launched program with the external keyboard on, in a phone window:
// the start-up and tear-down the keyboard tests of the shell and of the main
// screen share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/shell/TRAppDelegate.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "location/gps/TRGPSTrackManager.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TestDriver.h"
#include "uikit/alert/KSPopAlertController.h"

// SetUp only prepares the console and settings, so driver, main and closeAlerts() can be used only
// after launch(). TearDown also copes with a test that never launched.
class KeyboardProgramTest : public ::testing::Test {
protected:
    // A fixture installs its clocks and location source between this and
    // launch().
    void SetUp() override {
        platform::setConsoleSink([](const std::string&) {});
        TRSettingsDAO::resetSharedDAOForTesting();
        // Switched on before launch(), so the program starts with keyboard control already
        // enabled.
        TRSettingsDAO::sharedDAO().setEnableExternalKeyboardControl(true);
    }
    // The program in a phone window, its main screen loaded and settled.
    void launch() {
        delegate = TRAppDelegate::launchApplication(platform::Application::shared(), {},
                                                    platform::Size{390, 844}, 1);
        driver = std::make_unique<platform::TestDriver>(delegate->window());
        main = delegate->mainViewController();
        // The map data loads while the main loop runs, for at most 20 seconds. A failed ASSERT
        // leaves only launch(), not the function that called it.
        ASSERT_TRUE(
            platform::RunLoop::runMainUntil([&] { return main->isInitMapDataLoaded(); }, 20));
        // Goes one past the delay, so that work put off until then is done before the test starts.
        driver->advance(TRMainViewController::kStartupSettledDelay + 1);
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // Gives the alerts dismissed above time to go while their window still exists; driver is
        // null if launch() was not called.
        if (driver)
            driver->advance(1);
        // The clocks and the location source are reset whether or not a fixture replaced them, so
        // none reaches the next test.
        TRAppDelegate::setClockForTesting({});
        platform::setMonotonicClockForTesting({});
        TRMainViewController::setLocationSourceFactory(nullptr);
        auto& app = platform::Application::shared();
        app.setApplicationState(platform::ApplicationState::Active);
        app.setDelegate(nullptr);
        platform::UserNotificationCenter::current().setDelegate(nullptr);
        // The driver was built on the delegate's window, so it goes before the delegate does.
        driver.reset();
        main.reset();
        if (delegate && delegate->window()) {
            delegate->window()->setRootViewController(nullptr);
            // Loops over a copy, because removing a view changes the window's own list of
            // subviews.
            for (auto v : std::vector(delegate->window()->subviews()))
                v->removeFromSuperview();
        }
        delegate.reset();
        // The shared manager may be absent; if present, it is cut off from its delegate and
        // emptied before it is destroyed.
        if (auto manager = TRGPSTrackManager::sharedManager()) {
            manager->setDelegate(nullptr);
            manager->removeAllData();
        }
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
        KSScreenAlwaysOnManager::reset();
        KSFileLog::setApplicationEventLog(nullptr);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }
    void closeAlerts() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.5);
    }

    std::shared_ptr<TRAppDelegate> delegate;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TRMainViewController> main;
};
