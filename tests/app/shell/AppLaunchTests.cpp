#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/main/TRMainViewController.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRNavigationViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

class AppLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([](const std::string&) {});
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // Animations still running would keep their screens past the window.
        if (driver)
            driver->advance(1);
        auto& app = platform::Application::shared();
        app.setApplicationState(platform::ApplicationState::Active);
        app.setDelegate(nullptr);
        platform::UserNotificationCenter::current().setDelegate(nullptr);
        driver.reset();
        if (delegate && delegate->window()) {
            delegate->window()->setRootViewController(nullptr);
            for (auto v : std::vector(delegate->window()->subviews()))
                v->removeFromSuperview();
        }
        delegate.reset();
        TRUserDataDAO::destorySharedDAO();
        KSScreenAlwaysOnManager::reset();
        KSFileLog::setApplicationEventLog(nullptr);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }
    void launch(platform::Size size) {
        delegate = TRAppDelegate::launchApplication(platform::Application::shared(), {}, size, 1);
        driver = std::make_unique<platform::TestDriver>(delegate->window());
        // The main screen's start-up chain loads the (empty) store's items
        // in the background, then settles on the UI clock.
        auto main = delegate->mainViewController();
        EXPECT_TRUE(
            platform::RunLoop::runMainUntil([&] { return main->isInitMapDataLoaded(); }, 20));
        driver->advance(TRMainViewController::kStartupSettledDelay + 1);
    }

    std::shared_ptr<TRAppDelegate> delegate;
    std::unique_ptr<platform::TestDriver> driver;
};

// The window of the screen's size holds the navigation, bar hidden, over
// the main screen titled "Map"; the launch is counted, the screen kept awake
// when the setting says so, and the delegate hears the application.
TEST_F(AppLaunchTest, WindowOfTheMainScreen) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setScreenAlwaysOn(true);
    settings.setAppLaunchTimes(4);
    launch(platform::Size{390, 844});

    EXPECT_EQ(TRAppDelegate::sharedDelegate(), delegate);
    auto window = delegate->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size().width, 390);
    EXPECT_EQ(window->size().height, 844);
    EXPECT_TRUE(window->isKeyWindow());
    auto navigation = delegate->topViewController();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(window->rootViewController(), navigation);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->viewControllers()[0], delegate->mainViewController());
    EXPECT_EQ(delegate->mainViewController()->title(), "Map");
    EXPECT_TRUE(delegate->mainViewController()->isViewLoaded());
    if (const char* keep = std::getenv("SHELL_KEEP_PNG"))
        driver->renderPNG(keep, nullptr);
    // The map header of the main screen is in the window (it shows no
    // title: the map fills the screen).
    EXPECT_NE(driver->dumpTree().find("TRMainMapHeaderView"), std::string::npos);
    EXPECT_FALSE(navigation->interactivePopGestureRecognizer()->isEnabled());
    EXPECT_EQ(platform::ViewController::statusBarStyle(),
              delegate->mainViewController()->preferredStatusBarStyle());

    EXPECT_EQ(settings.appLaunchTimes(), 5);
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    EXPECT_EQ(platform::UserNotificationCenter::current().delegate(), delegate);
    auto eventLog = KSApplicationEventLogFilePath();
    ASSERT_TRUE(eventLog);
    EXPECT_NE(eventLog->find("Documents/log/common.log"), std::string::npos) << *eventLog;

    // The launch is followed by the first activation; leaving writes the
    // settings, and coming back within the day reports nothing new.
    std::optional<double> firstReport = delegate->lastUsageReportTime();
    EXPECT_TRUE(firstReport);
    settings.setAppLaunchTimes(987654321);
    std::string file = platform::UserDefaults::standard().filePath();
    EXPECT_EQ(tervio::test::readFile(file).find("987654321"), std::string::npos);
    auto& app = platform::Application::shared();
    app.setApplicationState(platform::ApplicationState::Background);
    EXPECT_NE(tervio::test::readFile(file).find("987654321"), std::string::npos);
    app.setApplicationState(platform::ApplicationState::Active);
    EXPECT_EQ(delegate->lastUsageReportTime(), firstReport);
}

// The setting off leaves the screen free to sleep.
TEST_F(AppLaunchTest, ScreenSleepsWithoutTheSetting) {
    launch(platform::Size{390, 844});
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

} // namespace
