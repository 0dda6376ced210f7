// The external keyboard on the launched program: the letter keys go from
// the window's responder chain to the delegate, at most once a second and
// only while the main screen is in front and nothing takes text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/shell/KeyboardProgramTest.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRNavigationViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

constexpr double kKeysT0 = 1.8e9;

std::string keysText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class AppKeyboardTest : public KeyboardProgramTest {
protected:
    void SetUp() override {
        KeyboardProgramTest::SetUp();
        TRAppDelegate::setClockForTesting([this] { return now; });
        platform::setMonotonicClockForTesting([this] { return now; });
        ASSERT_NO_FATAL_FAILURE(launch());
        // Locating off: T answers with the no-location alert, which shows
        // that a key was carried out.
        main->mapViewManager()->setUserLocatingMode(0);
    }
    int alertsTitled(const std::string& key) {
        int n = 0;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            n += alert->alertTitle() == keysText(key);
        return n;
    }
    // Presses T at second `at`; answers whether the no-location alert came.
    bool pressTAt(double at) {
        closeAlerts();
        now = kKeysT0 + at;
        driver->pressKey("T");
        driver->advance(0.5);
        return alertsTitled("GPSTrack_Alert_No_Location_TT") == 1;
    }

    double now = kKeysT0;
};

} // namespace

// T at 0 is taken, at 0.8 dropped without moving the clock, at 1.2 taken.
TEST_F(AppKeyboardTest, OneCommandASecond) {
    EXPECT_TRUE(pressTAt(0));
    EXPECT_EQ(delegate->lastKeyCommandTime(), kKeysT0);
    EXPECT_FALSE(pressTAt(0.8));
    EXPECT_EQ(delegate->lastKeyCommandTime(), kKeysT0);
    EXPECT_TRUE(pressTAt(1.2));
    EXPECT_EQ(delegate->lastKeyCommandTime(), kKeysT0 + 1.2);
}

// Nothing happens while a text field is edited, an alert or the busy
// screen is up, another screen is pushed, or the setting is off.
TEST_F(AppKeyboardTest, NothingWhileTheMainScreenIsNotInFront) {
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> undo;
    } cases[] = {
        {"text field",
         [&] {
             auto field = std::make_shared<platform::TextField>(platform::Rect{10, 100, 200, 30});
             main->view()->addSubview(field);
             ASSERT_TRUE(field->becomeFirstResponder());
         },
         [&] {
             for (auto v : std::vector(main->view()->subviews()))
                 if (std::dynamic_pointer_cast<platform::TextField>(v)) {
                     v->resignFirstResponder();
                     v->removeFromSuperview();
                 }
         }},
        {"alert",
         [&] {
             KSPopAlertController::showAlertWithTitleMessageInViewController(
                 std::string("Other"), std::nullopt, main.get());
             driver->advance(0.5);
         },
         [&] { closeAlerts(); }},
        {"busy screen", [&] { main->showBusyScreenAnimated(false); },
         [&] { main->hideAllBusyScreenAnimated(false); }},
        {"pushed screen",
         [&] {
             delegate->topViewController()->pushViewControllerAnimated(
                 std::make_shared<platform::ViewController>(), false);
             driver->advance(1);
         },
         [&] {
             delegate->topViewController()->popViewControllerAnimated(false);
             driver->advance(1);
         }},
        {"setting off", [] { TRSettingsDAO::sharedDAO().setEnableExternalKeyboardControl(false); },
         [] { TRSettingsDAO::sharedDAO().setEnableExternalKeyboardControl(true); }},
    };
    double at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAlerts();
        at += 2;
        now = kKeysT0 + at;
        const double before = delegate->lastKeyCommandTime();
        c.set();
        EXPECT_TRUE(delegate->keyCommands().empty());
        driver->pressKey("T");
        driver->advance(0.5);
        EXPECT_EQ(alertsTitled("GPSTrack_Alert_No_Location_TT"), 0);
        EXPECT_EQ(delegate->lastKeyCommandTime(), before);
        c.undo();
        // Back in front the same key is taken.
        at += 2;
        EXPECT_TRUE(pressTAt(at));
    }
}

// The letters on the main screen: "t" as "T"; F without one followable
// item selected says so; S opens the screenshot page.
TEST_F(AppKeyboardTest, LettersOnTheMainScreen) {
    main->handleKeyPressed("t");
    EXPECT_EQ(alertsTitled("GPSTrack_Alert_No_Location_TT"), 1);
    closeAlerts();

    main->handleKeyPressed("F");
    EXPECT_EQ(alertsTitled("Directions_Follow_Alert_No_Target_TT"), 1);
    closeAlerts();

    main->handleKeyPressed("S");
    driver->advance(1);
    auto overlay = main->infoController();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isForScreenShot());
}
