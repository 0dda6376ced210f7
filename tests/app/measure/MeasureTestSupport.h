/*
 * Gives view tests a repeatable setting: fixed text metrics, a chosen device description and a
 * window whose views are laid out and drawn through a driver. A test may change the device, then
 * must call makeWindow before show or renderAndKeep, since both use the window or driver
 * unchecked. TearDown puts back the device found at the start.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/graphics/Text.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace measure_test {

// Fixed text metrics, a phone (or a tablet) as the device, and a window
// driven by the test driver.
class MeasureViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        // Must come before useDevice, which builds on this saved description and replaces the
        // current one.
        savedDevice_ = platform::currentDevice();
        useDevice(false, 390);
    }
    void TearDown() override {
        driver.reset();
        // Loops over its own vector, because removing a view can change the window's list.
        if (window)
            for (auto& v : std::vector<std::shared_ptr<platform::View>>(window->subviews()))
                v->removeFromSuperview();
        window.reset();
        platform::RunLoop::drainMain();
        platform::setTextMeasurerForTesting(nullptr);
        platform::setCurrentDevice(savedDevice_);
    }
    void useDevice(bool tablet, double width) {
        // Starts from the saved device, so repeated calls don't build up; useDevice(true, 1024)
        // gives 1024 by 768.
        auto device = savedDevice_;
        device.isTablet = tablet;
        device.screenWidth = width;
        device.screenHeight = tablet ? 768 : 844;
        platform::setCurrentDevice(device);
    }
    void makeWindow(double width, double height) {
        driver.reset();
        window = platform::Window::makeWindow(platform::Size{width, height}, 2);
        window->setBackgroundColor(platform::Color{0.85, 0.85, 0.85, 1});
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void show(const std::shared_ptr<platform::View>& view, const platform::Rect& frame) {
        view->setFrame(frame);
        window->addSubview(view);
        driver->settle();
    }
    std::shared_ptr<const platform::Bitmap> renderAndKeep(const std::string& name) {
        std::string picture = tervio::test::testHome() + "/" + name;
        // Draws twice: once to the PNG that is kept, once for the returned bitmap.
        EXPECT_TRUE(driver->renderPNG(picture, nullptr));
        tervio::test::keepScreenshot(picture, name);
        return driver->render();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace measure_test
