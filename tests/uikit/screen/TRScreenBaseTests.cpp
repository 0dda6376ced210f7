#include <gtest/gtest.h>

#include "ui/Application.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Size;

namespace {

void baseTapAlertButton(platform::TestDriver& driver, const KSPopAlertController::Ptr& alert,
                        size_t index) {
    auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
    ASSERT_NE(view, nullptr);
    const auto& button = *view->buttons().at(index);
    const platform::Rect r = button.convertRectToView(button.bounds(), nullptr);
    driver.tap(platform::Point{r.x + r.width / 2, r.y + r.height / 2});
    driver.advance(0.5);
}

} // namespace

// A busy request made while the busy screen fades out brings it back for
// good: the end of the fade does not take it away.
TEST_F(TRScreenTest, BusyRequestDuringTheFadeKeepsTheBusyScreen) {
    makeWindow(Size{390, 844});
    screen->showBusyScreenAnimated(true);
    driver->advance(0.5);
    screen->hideBusyScreenAnimated(true);
    driver->advance(0.1);
    screen->showBusyScreenAnimated(true);
    driver->advance(0.5);
    EXPECT_EQ(screen->busyScreenCount(), 1);
    EXPECT_TRUE(screen->isShowingBusyScreen());
    EXPECT_EQ(screen->busyScreen()->alpha(), 1);
    screen->hideBusyScreenAnimated(true);
    driver->advance(0.5);
    EXPECT_FALSE(screen->isShowingBusyScreen());
}

// The default status-bar style: light content under a header; without one
// dark content on newer systems and the default before them.
TEST_F(TRScreenTest, DefaultStatusBarStyleFollowsHeaderAndSystem) {
    struct Case {
        std::string version;
        bool header;
        platform::StatusBarStyle style;
    } cases[] = {
        {"16.0", false, platform::StatusBarStyle::DarkContent},
        {"12.4", false, platform::StatusBarStyle::Default},
        {"16.0", true, platform::StatusBarStyle::LightContent},
        {"12.4", true, platform::StatusBarStyle::LightContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto device = platform::currentDevice();
        device.systemVersion = c.version;
        platform::setCurrentDevice(device);
        auto s = std::make_shared<TRTestScreen>();
        s->loadsHeader = c.header;
        // Before the view loads no header decides.
        EXPECT_EQ(s->preferredStatusBarStyle(), c.style);
    }
}

// The settings alert's second button goes to the URL opener with the
// open-settings address; the first only closes.
TEST_F(TRScreenTest, SettingsAlertOpensTheSettingsAddress) {
    makeWindow(Size{390, 844});
    std::vector<std::string> opened;
    platform::Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::string cancel = KSPopAlertController::defaultCancelButtonTitle();
    for (const std::string& press : {cancel, std::string("Settings")}) {
        screen->showGotoTervioSettingAlertWithTitleMessage(std::string("Camera"), "Allow it");
        driver->settle();
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        std::vector<std::string> titles;
        for (const auto& action : alert->actions())
            titles.push_back(action->title());
        // The cancel button last, on the right.
        ASSERT_EQ(titles, (std::vector<std::string>{"Settings", cancel}));
        baseTapAlertButton(*driver, alert, press == cancel ? 1 : 0);
        EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
    }
    EXPECT_EQ(opened, std::vector<std::string>{TRBasicViewController::kOpenSettingsURL});
    platform::Application::shared().setURLOpener(nullptr);
}

// As an alert presenter a screen answers the index of the button pressed
// once the alert has closed; no buttons means one OK button.
TEST_F(TRScreenTest, AlertPresenterAnswersTheButtonIndex) {
    makeWindow(Size{390, 844});
    struct Case {
        std::vector<std::string> buttons;
        size_t press;
        std::vector<std::string> titles;
    } cases[] = {
        {{}, 0, {KSPopAlertController::defaultOKButtonTitle()}},
        {{"Keep", "Delete"}, 1, {"Keep", "Delete"}},
        {{"Keep", "Delete"}, 0, {"Keep", "Delete"}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> answers;
        TRAlertPresenter& presenter = *screen;
        presenter.showAlertWithTitleMessageButtonsCompletion(
            std::nullopt, "Delete 3 items?", c.buttons,
            [&](int64_t index) { answers.push_back(index); });
        driver->settle();
        EXPECT_TRUE(answers.empty());
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        std::vector<std::string> titles;
        for (const auto& action : alert->actions())
            titles.push_back(action->title());
        EXPECT_EQ(titles, c.titles);
        baseTapAlertButton(*driver, alert, c.press);
        EXPECT_EQ(answers, std::vector<int64_t>{int64_t(c.press)});
    }
}
