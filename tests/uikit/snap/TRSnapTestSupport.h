#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "support/WindowSurfaceTest.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

// Content that wants a fixed size and remembers what it was offered.
class TRSnapTestContent : public platform::View, public KSContentView {
public:
    explicit TRSnapTestContent(platform::Size wanted) : wanted(wanted) {}
    platform::Size contentSizeThatFits(platform::Size size) override {
        offers.push_back(size);
        return wanted;
    }
    // Answers -1 by -1 while nothing has been offered, so that no call can be told from an offer
    // of zero size.
    platform::Size lastOffer() const {
        return offers.empty() ? platform::Size{-1, -1} : offers.back();
    }

    platform::Size wanted;
    std::vector<platform::Size> offers;
};

class TRSnapTestDelegate : public TRBasicSnapPanelViewDelegate {
public:
    platform::EdgeInsets viewportPaddingForSnapPanelView(TRBasicSnapPanelView& view) override {
        (void)view;
        return padding;
    }
    std::shared_ptr<KSImage> fullscreenImageForSnapPanelView(TRBasicSnapPanelView& view) override {
        (void)view;
        return image;
    }

    platform::EdgeInsets padding;
    std::shared_ptr<KSImage> image;
};

// A snap panel screen of the mode, showing `content` (none when null).
class TRSnapTestScreen : public TRBasicSnapPanelViewController {
public:
    TRSnapTestScreen(int32_t mode, std::shared_ptr<platform::View> content)
        : mode_(mode), content_(std::move(content)) {}
    int32_t defaultSnapPanelViewMode() const override { return mode_; }
    std::shared_ptr<platform::View> panelContentView() override { return content_; }
    void handleDidShowInParentViewController() override { ++didShowCalls; }

    int didShowCalls = 0;

private:
    int32_t mode_;
    std::shared_ptr<platform::View> content_;
};

// The screen the snap panels are shown over: a plain content (white unless
// told otherwise), no bars.
class TRSnapHostScreen : public TRBasicViewController {
public:
    bool willLoadHeaderViewWhenInit() const override { return false; }
    bool willLoadFooterViewWhenInit() const override { return false; }
    void loadContentView() override {
        auto content = std::make_shared<platform::View>();
        content->setBackgroundColor(background);
        setContentView(content);
    }

    platform::Color background{1, 1, 1, 1};
};

// A headless phone or tablet window with a host screen; the device is
// restored afterwards.
class TRSnapTest : public ::testing::Test {
protected:
    void SetUp() override {
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        // Must be taken before a test calls setDevice, which replaces the current device.
        savedDevice = platform::currentDevice();
    }
    void TearDown() override {
        // The window goes first, while the device it was built for is still the current one.
        closeWindow();
        platform::setCurrentDevice(savedDevice);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }
    // Starts from the current device, so fields not named here, such as screenHeight, keep their
    // values.
    static void setDevice(double windowWidth, bool tablet, const std::string& version = "16.0") {
        auto device = platform::currentDevice();
        device.isTablet = tablet;
        device.screenWidth = windowWidth;
        device.systemVersion = version;
        platform::setCurrentDevice(device);
    }
    void makeWindow(platform::Size size, bool tablet, const platform::EdgeInsets& safeArea) {
        setDevice(size.width, tablet);
        closeWindow();
        window = platform::Window::makeWindow(size, 2);
        window->setWindowSafeAreaInsets(safeArea);
        host = std::make_shared<TRSnapHostScreen>();
        // loadContentView copies this colour into the content it creates, so it has to be set
        // before the host is shown.
        host->background = hostBackground;
        showInTestWindow(window, driver, host);
    }
    void closeWindow() {
        // Gives up the fixture's own reference before the window is closed. This also runs ahead
        // of the first window, when window and driver are still null.
        host.reset();
        closeTestWindow(window, driver);
    }
    // The panel's untransformed frame: where it rests once any transition
    // has ended.
    static platform::Rect restingFrame(const platform::View& view) {
        const platform::Rect b = view.bounds();
        const platform::Point a = view.anchorPoint();
        const platform::Point c = view.center();
        // For example, bounds of 320 by 160 with anchor (0.5, 0.5) and centre (160, 400) give x =
        // 160 - 160 = 0 and y = 400 - 80 = 320.
        return platform::Rect{c.x - a.x * b.width, c.y - a.y * b.height, b.width, b.height};
    }

    // The host screen's colour for the next makeWindow.
    platform::Color hostBackground{1, 1, 1, 1};
    platform::DeviceDescription savedDevice;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TRSnapHostScreen> host;
    std::unique_ptr<platform::TestDriver> driver;
};
