#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

// The plain root screen of the navigation.
class NavigationRootScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "NavigationRootScreen"; }
};

// A phone window with a navigation over a plain root screen, which pushes
// the screen under test or shows it as a child; the Documents folder of the
// test's home is ready for files the test writes.
class NavigationScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error log lies outside Documents: a line logged while a test
        // lists Documents must not add a file to the list.
        KSFileLog::setApplicationErrorLog(std::make_shared<KSFileLog>(
            platform::paths::join(tervio::test::testHome(), "errors.log")));
        platform::setConsoleSink([](const std::string&) {});
        savedDevice_ = platform::currentDevice();
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        documents = platform::paths::documents();
        std::filesystem::create_directories(documents);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        root = std::make_shared<NavigationRootScreen>();
        navigation = std::make_shared<platform::NavigationController>(root);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (driver)
            driver->settle();
        navigation.reset();
        root.reset();
        closeTestWindow(window, driver);
        platform::setCurrentDevice(savedDevice_);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }

    static std::string localized(const std::string& key) {
        return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
    }
    // Workers of the screen run on real threads: the main queue is driven
    // until the condition holds (at most about ten seconds of work).
    bool driveUntil(const std::function<bool()>& condition, int rounds = 1000) {
        for (int i = 0; i < rounds; ++i) {
            if (condition())
                return true;
            driver->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    void writeFile(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path path = std::filesystem::path(documents) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static platform::Point middleOf(const platform::View& view) {
        const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
        return platform::Point{r.x + r.width / 2, r.y + r.height / 2};
    }
    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }

    std::string documents;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<NavigationRootScreen> root;
    std::shared_ptr<platform::NavigationController> navigation;

private:
    platform::DeviceDescription savedDevice_;
};
