/*
 * Gives screen tests a configurable screen and a fixture that shows it in a test window. A test
 * calls makeWindow with a size, which rewrites the current device description, builds the window
 * and puts either the given root or a fresh TRTestScreen titled "Root" into it; from then on
 * window, screen and driver are valid and the test moves time through driver. Both makeWindow and
 * TearDown go through closeWindow, so a test may make several windows in turn.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "support/WindowSurfaceTest.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

// A screen whose hooks tests set.
class TRTestScreen : public TRBasicViewController {
public:
    int32_t position = TRLayoutPositionContent;
    bool keyboardAvoiding = false;
    bool fullScreen = false;
    bool loadsHeader = true;
    // Separate from backTitleAnswer because no title is itself an answer: with the flag set and no
    // title stored, the override returns nullopt instead of asking the base class.
    bool backTitleOverridden = false;
    std::optional<std::string> backTitleAnswer;
    std::optional<std::string> keyTitle;
    std::function<std::shared_ptr<platform::View>()> makeContent;
    std::function<void()> onKey;
    int willAppearCalls = 0;
    int didAppearCalls = 0;

    int32_t layoutPosition() const override { return position; }
    bool needLayoutWithKeyboard() const override { return keyboardAvoiding; }
    bool needFullScreen() const override { return fullScreen; }
    bool willLoadHeaderViewWhenInit() const override { return loadsHeader; }
    std::optional<std::string> titleForBackOperationButton() const override {
        return backTitleOverridden ? backTitleAnswer
                                   : TRBasicViewController::titleForBackOperationButton();
    }
    std::optional<std::string> titleForKeyOperationButton() const override { return keyTitle; }
    void onClickKeyOperation() override {
        if (onKey)
            onKey();
    }
    // With no makeContent the content view is left unset, and the base version is not called
    // either.
    void loadContentView() override {
        if (makeContent)
            setContentView(makeContent());
    }
    void viewWillAppear(bool animated) override {
        ++willAppearCalls;
        TRBasicViewController::viewWillAppear(animated);
    }
    void viewDidAppear(bool animated) override {
        ++didAppearCalls;
        TRBasicViewController::viewDidAppear(animated);
    }
    std::string className() const override { return "TRTestScreen"; }
};

// A headless window of a phone or tablet holding a root screen; the device,
// alerts and the keep-awake reasons are restored afterwards.
class TRScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        // Taken before a test can call makeWindow, which overwrites the current device; TearDown
        // puts this copy back.
        savedDevice = platform::currentDevice();
    }
    void TearDown() override {
        // Alerts go first and the driver settles while the window still exists; the driver is null
        // when a test made no window.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (driver)
            driver->settle();
        closeWindow();
        KSScreenAlwaysOnManager::reset();
        platform::setCurrentDevice(savedDevice);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }
    // A window of that size on a phone or tablet (the device description
    // says which), in landscape when wider than tall.
    void makeWindow(platform::Size size, bool tablet = false,
                    std::shared_ptr<TRBasicViewController> root = nullptr) {
        // Only the tablet flag and the screen size change; the other fields keep their current
        // values. The device is set first, so the window and a default root are built under the
        // new description.
        auto device = platform::currentDevice();
        device.isTablet = tablet;
        device.screenWidth = size.width;
        device.screenHeight = size.height;
        platform::setCurrentDevice(device);
        closeWindow();
        window = platform::Window::makeWindow(size, 2);
        // A square size counts as portrait, since only a strictly greater width gives landscape.
        window->setInterfaceOrientation(size.width > size.height
                                            ? platform::InterfaceOrientation::LandscapeLeft
                                            : platform::InterfaceOrientation::Portrait);
        if (!root) {
            auto test = std::make_shared<TRTestScreen>();
            test->setTitle("Root");
            root = test;
        }
        screen = root;
        showInTestWindow(window, driver, screen);
    }
    // Screens leave the window while it is whole.
    void closeWindow() {
        screen.reset();
        closeTestWindow(window, driver);
    }
    static platform::Rect inWindow(const platform::View& view) {
        return view.convertRectToView(view.bounds(), nullptr);
    }
    static platform::Point middle(const platform::Rect& r) {
        return platform::Point{r.x + r.width / 2, r.y + r.height / 2};
    }
    // The one alert shown now, or null.
    static KSPopAlertController::Ptr shownAlert() {
        // Two alerts at once also give null, so a non-null result proves there is exactly one.
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }

    platform::DeviceDescription savedDevice;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TRBasicViewController> screen;
    std::unique_ptr<platform::TestDriver> driver;
};
