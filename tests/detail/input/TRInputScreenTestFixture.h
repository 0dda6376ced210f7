/*
 * Gives tests a navigation stack in a headless window that they can drive with taps and typed
 * text. SetUp swaps process-wide state (error log, console sink, current device) before it builds
 * the window, and TearDown undoes that once the screens are gone. The helpers share the driver and
 * the navigation. Those that act, such as push or closeAlert, advance the driver by half a second
 * before they return, so a test can check the result straight away.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

// The screen a value editor is pushed from.
class TRInputRootScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "TRInputRootScreen"; }
};

// A headless phone window holding a navigation whose root screen pushes
// the editor under test; alerts and the device are put back afterwards.
class TRInputScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        savedDevice_ = platform::currentDevice();
        // A copy is edited, so savedDevice_ keeps the original for TearDown and the fields not set
        // here stay as they were.
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        root = std::make_shared<TRInputRootScreen>();
        root->setTitle("Root");
        navigation = std::make_shared<platform::NavigationController>(root);
        navigation->setNavigationBarHidden(true);
        // The driver is still empty when it is passed in; the helpers dereference it unchecked, so
        // they can run only after this call.
        showInTestWindow(window, driver, navigation);
    }
    void TearDown() override {
        // Alerts go first, while the window and the driver that runs their removal still exist.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (driver)
            driver->settle();
        // The fixture drops its own references so that it does not keep the screens alive past the
        // closing of the window.
        navigation.reset();
        root.reset();
        closeTestWindow(window, driver);
        platform::setCurrentDevice(savedDevice_);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }

    void push(const std::shared_ptr<TRBasicViewController>& screen) {
        root->pushViewControllerAnimated(screen, false);
        driver->advance(0.5);
    }
    std::shared_ptr<platform::ViewController> top() const {
        return navigation->topViewController();
    }
    // Compares pointers, so another screen of the same class or a screen that is covered does not
    // count.
    bool isShown(const std::shared_ptr<TRBasicViewController>& screen) const {
        return top() == screen;
    }

    static platform::Point middleOf(const platform::View& view) {
        // The null target asks for window coordinates, which the driver's tap needs: a view at 20,
        // 100 sized 84 x 42 gives 62, 121.
        const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
        return platform::Point{r.x + r.width / 2, r.y + r.height / 2};
    }
    static std::shared_ptr<TRButtonToolView> toolView(TRBasicViewController& screen,
                                                      int64_t viewID) {
        if (!screen.footerView() || !screen.footerView()->toolContainer())
            return nullptr;
        return screen.footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
    }
    // Keeps the order of the subviews, so a test can check placement as well as presence. The
    // footer and its container must exist.
    static std::vector<int64_t> toolViewIDs(TRBasicViewController& screen) {
        std::vector<int64_t> ids;
        for (const auto& v : screen.footerView()->toolContainer()->subviews())
            if (auto tool = std::dynamic_pointer_cast<TRToolView>(v))
                ids.push_back(tool->viewID());
        return ids;
    }
    // A tap on the tool view's button, as a finger does it.
    void tapToolView(TRBasicViewController& screen, int64_t viewID) {
        auto tool = toolView(screen, viewID);
        // A failed assertion leaves this helper but not the calling test, which goes on with
        // nothing tapped.
        ASSERT_NE(tool, nullptr) << "no tool view " << viewID;
        driver->tap(middleOf(*tool->button()));
        driver->advance(0.5);
    }
    // Null stands for no alert and also for more than one.
    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    // Closes the one alert through its first button.
    void closeAlert() {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        // The cast is unchecked and relies on the alert's view being a KSPopAlertView; a view not
        // yet loaded arrives as null and stops at the assertion.
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        driver->tap(middleOf(*view->buttons().at(0)));
        driver->advance(0.5);
    }
    void typeReturn() {
        driver->typeText("\n");
        driver->advance(0.5);
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TRInputRootScreen> root;
    std::shared_ptr<platform::NavigationController> navigation;

private:
    platform::DeviceDescription savedDevice_;
};
