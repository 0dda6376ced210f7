/*
 * Provides the screen and the fixture that the sharing tests stand on. The screen notes the
 * operation callbacks it receives and then passes them to its base class, so its normal behaviour
 * still takes place. The fixture builds a phone or tablet window around it, drives time forward
 * until a condition holds, and restores the device at the end. Events are guarded by a lock, so
 * they may be recorded and read from different threads.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/screen/TRBasicViewController.h"

namespace share_test {

// What a screen heard from an activity, in order ("start: message",
// "progress", "finish", "cancel", "complete: message | error").
class RecordingScreen : public TRBasicViewController {
public:
    // Runs at most once in the life of a screen, on whichever thread reports the progress. Set it
    // before the activity starts.
    std::function<void()> onFirstProgress;

    std::vector<std::string> events() {
        // A copy is returned, so callers can go through it without holding the lock.
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    // Matches the beginning of an event: "complete" finds "complete: saved | ", whatever the
    // message.
    bool has(const std::string& prefix) {
        for (const auto& e : events())
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void operationOperatingWithMessageCancelableSupportProgress(
        const std::shared_ptr<KSOperation>& op, const std::string& message, bool cancelable,
        bool supportProgress) override {
        record("start: " + message);
        TRBasicViewController::operationOperatingWithMessageCancelableSupportProgress(
            op, message, cancelable, supportProgress);
    }
    void operationDidChangeProgress(const std::shared_ptr<KSOperation>& op, float p) override {
        bool first = false;
        {
            // The lock covers only the flag. std::mutex is not recursive, so a callback that calls
            // has() would deadlock if it ran under the lock.
            std::lock_guard<std::mutex> guard(lock_);
            first = !sawProgress_;
            sawProgress_ = true;
        }
        if (first && onFirstProgress)
            onFirstProgress();
        TRBasicViewController::operationDidChangeProgress(op, p);
    }
    void operationDidFinishOperating(const std::shared_ptr<KSOperation>& op) override {
        record("finish");
        TRBasicViewController::operationDidFinishOperating(op);
    }
    void operationDidCancel(const std::shared_ptr<KSOperation>& op) override {
        record("cancel");
        TRBasicViewController::operationDidCancel(op);
    }
    void operationDidCompleteSucceedMessageError(const std::shared_ptr<KSOperation>& op,
                                                 const std::optional<std::string>& message,
                                                 const std::optional<KSError>& error) override {
        record("complete: " + message.value_or("") + " | " +
               (error ? error->localizedDescription() : std::string()));
        TRBasicViewController::operationDidCompleteSucceedMessageError(op, message, error);
    }

private:
    void record(std::string e) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(std::move(e));
    }
    std::mutex lock_;
    std::vector<std::string> events_;
    bool sawProgress_ = false;
};

// A phone (or tablet) window with a recording screen as its root.
class ShareScreenTest : public ::testing::Test {
protected:
    void SetUp() override { savedDevice_ = platform::currentDevice(); }
    void TearDown() override {
        // The driver goes first because it was built on the window. The window is then emptied
        // before it and the screen are released.
        driver.reset();
        if (window) {
            window->setRootViewController(nullptr);
            // The list is copied, since removing a view changes the window's own list during the
            // loop.
            const auto subviews = window->subviews();
            for (const auto& v : subviews)
                v->removeFromSuperview();
        }
        window.reset();
        screen.reset();
        platform::setCurrentDevice(savedDevice_);
    }
    // Must be called before screen, window or driver is used. The device is set first, because the
    // window takes its size from it; the scale is 2.
    void show(bool tablet = false) {
        auto device = platform::currentDevice();
        device.isTablet = tablet;
        device.screenWidth = tablet ? 768 : 320;
        device.screenHeight = tablet ? 1024 : 568;
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(
            platform::Size{device.screenWidth, device.screenHeight}, 2);
        screen = std::make_shared<RecordingScreen>();
        window->setRootViewController(screen);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // Lets time and the background work run until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        // Gives up after 600 rounds. Each runs the main loop for up to 0.02 seconds and, if still
        // needed, moves the driver by 0.05, so at most about 30 seconds of its time.
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            if (!done())
                driver->advance(0.05);
        }
        driver->settle();
        // Asked again after settling, so the answer describes the state the test goes on with.
        return done();
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<RecordingScreen> screen;
    std::unique_ptr<platform::TestDriver> driver;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace share_test
