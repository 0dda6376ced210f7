#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

// Makes `root` the window's root screen and a driver for the window, and
// settles it.
inline void showInTestWindow(const std::shared_ptr<platform::Window>& window,
                             std::unique_ptr<platform::TestDriver>& driver,
                             std::shared_ptr<platform::ViewController> root) {
    window->setRootViewController(std::move(root));
    driver = std::make_unique<platform::TestDriver>(window);
    driver->settle();
}

// Closes a test's window: its root screen and every view leave it while it
// is still whole, then the driver and the window go. Null ones are fine.
inline void closeTestWindow(std::shared_ptr<platform::Window>& window,
                            std::unique_ptr<platform::TestDriver>& driver) {
    driver.reset();
    if (window) {
        window->setRootViewController(nullptr);
        // A copy: each removal changes the window's own list.
        const auto views = window->subviews();
        for (const auto& v : views)
            v->removeFromSuperview();
    }
    window.reset();
}

// A phone-sized window (390 x 844 points, two pixels a point) with a plain
// view filling it, the surface the test puts its views on, and a driver that
// settles the window and plays touches into it. The surface leaves the
// window after the driver is gone, so nothing the test left on it outlives
// the window's own clean-up.
class WindowSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        surface = std::make_shared<platform::View>(platform::Rect{0, 0, 390, 844});
        window->addSubview(surface);
        driver->settle();
    }
    void TearDown() override {
        driver.reset();
        surface->removeFromSuperview();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::View> surface;
};

// A phone-sized window (390 x 844 points, one pixel a point) and a driver;
// the test puts its views straight on the window. When the test ends the
// driver goes, every view leaves the window and the program's own text
// measurer is back (a test may have set another).
class WindowViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 1);
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override {
        driver.reset();
        for (auto& v : std::vector<std::shared_ptr<platform::View>>(window->subviews()))
            v->removeFromSuperview();
        platform::setTextMeasurerForTesting(nullptr);
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};
