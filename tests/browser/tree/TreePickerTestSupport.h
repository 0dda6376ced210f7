/*
 * Sets up a phone-sized window with a plain screen over a fresh store, and gives tree picker tests
 * the means to drive a panel and read it back. A panel is shown as a child of that screen, its
 * background reads are left to land, and its rows are then turned into short texts or searched for
 * a cell to touch. Reading or searching rows scrolls the table, so checks on the scroll position
 * must come first. A helper thread can hold the store's lock to keep a panel in its loading state.
 */
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/BrowserStoreTest.h"
#include "browser/cells/TRCategoryTreeCell.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "support/WindowSurfaceTest.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/panel/TRBasicTablePanelController.h"
#include "uikit/screen/TRScreenTestSupport.h"

// Rows as shownRows writes them.
using Rows = std::vector<std::string>;

// A phone window with a plain root screen over a fresh store; the tree
// pickers are shown over the screen as its child panels.
class TreePickerTest : public browser_test::BrowserStoreTest {
protected:
    void SetUp() override {
        BrowserStoreTest::SetUp();
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        // The device description is shared state, so the old one is kept for TearDown to put back.
        // The new one has to be set before the window is made, and its size matches the window's.
        savedDevice = platform::currentDevice();
        auto device = savedDevice;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        auto root = std::make_shared<TRTestScreen>();
        root->setTitle("Root");
        screen = root;
        showInTestWindow(window, driver, screen);
    }
    void TearDown() override {
        // Comes first because a test that stopped early may still have the store held. The helper
        // thread has to end before its std::thread is destroyed, or the program would terminate.
        // Without a hold this does nothing of note.
        releaseStore();
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // The driver is still null if the set-up ended before the window was shown.
        if (driver)
            driver->settle();
        screen.reset();
        closeTestWindow(window, driver);
        KSScreenAlwaysOnManager::reset();
        platform::setCurrentDevice(savedDevice);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
        BrowserStoreTest::TearDown();
    }

    void show(const std::shared_ptr<TRBasicTablePanelController>& panel) {
        // The screen is made in SetUp, so that must have run. The clock is then advanced to let
        // the opening animation play.
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
    // Lets the background reads land, then the animations end.
    void settleLoads() {
        // The condition is never true, so the main loop runs for its full time limit and can take
        // in results from background reads. Only then is the clock advanced, since those results
        // may start animations.
        platform::RunLoop::runMainUntil([] { return false; }, 0.1);
        driver->advance(0.5);
    }

    // The store's lock taken on another thread: background reads wait for
    // it until releaseStore.
    void holdStore() {
        // Good for one hold per test: held_ and released_ are never set back, so a second hold
        // would not wait for anything.
        holder_ = std::thread([this] {
            TRUserDataDAO::queryWithBlock([this](TRUserDataDAO&) {
                std::unique_lock<std::mutex> lock(mutex_);
                held_ = true;
                changed_.notify_all();
                // The wait gives up mutex_ but not the store's lock, as the query block has not
                // returned. That lets releaseStore set its flag while other users of the store
                // still wait.
                changed_.wait(lock, [this] { return released_; });
            });
        });
        // Returns only once the helper thread is inside the query block, so a panel shown
        // afterwards can't read ahead of the hold.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void releaseStore() {
        {
            // The inner scope frees mutex_ before the join. The helper needs it to wake from its
            // wait, so joining with it locked would hang.
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        // Not joinable if nothing was held or the thread was already joined, so a second call, as
        // in TearDown, passes straight through.
        if (holder_.joinable())
            holder_.join();
    }

    // The rows as the table shows them: "title@level" with "!" for a
    // disabled row, "+" / "-" for an open / closed node and "v" for the
    // checkmark.
    static std::vector<std::string> shownRows(platform::TableView& table) {
        std::vector<std::string> rows;
        for (int64_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto path = platform::IndexPath::indexPathForRowInSection(row, 0);
            // Each row is scrolled to and laid out before its cell is asked for, so rows beyond
            // the first screenful are covered too. The table is left at the last row.
            table.scrollToRowAtIndexPathAtScrollPositionAnimated(
                path, platform::TableViewScrollPosition::None, false);
            table.layoutIfNeeded();
            auto cell =
                std::dynamic_pointer_cast<TRCategoryTreeCell>(table.cellForRowAtIndexPath(path));
            // A row of another cell type, or one without an item, still takes a place in the list,
            // so a comparison fails at that row and the count stays right.
            if (!cell || !cell->item()) {
                rows.push_back("?");
                continue;
            }
            // The level is the cell's indentation and not the folder's true depth. The marks
            // follow in a fixed order, so a disabled, closed folder at level 1 reads "A@1!-".
            std::string text =
                cell->item()->titleForList() + "@" + std::to_string(cell->indentationLevel());
            if (!cell->isEnabled())
                text += "!";
            if (cell->hasChildren())
                text += cell->expanded() ? "+" : "-";
            if (hasCheckmark(*cell))
                text += "v";
            rows.push_back(text);
        }
        return rows;
    }
    static bool hasCheckmark(const platform::TableViewCell& cell) {
        // A missing accessory or one that is no image view casts to null and counts as no
        // checkmark.
        auto image = std::dynamic_pointer_cast<platform::ImageView>(cell.accessoryView());
        return image && image->image() == KSImageNamed("accessary_checkmark");
    }
    std::shared_ptr<TRCategoryTreeCell> cellTitled(platform::TableView& table,
                                                   const std::string& title) {
        // Searches from the top and returns the first match, leaving the table scrolled to it so
        // that the cell can be touched. The result is null if no listed row has the title.
        for (int64_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto path = platform::IndexPath::indexPathForRowInSection(row, 0);
            table.scrollToRowAtIndexPathAtScrollPositionAnimated(
                path, platform::TableViewScrollPosition::None, false);
            table.layoutIfNeeded();
            auto cell =
                std::dynamic_pointer_cast<TRCategoryTreeCell>(table.cellForRowAtIndexPath(path));
            if (cell && cell->item() && cell->item()->titleForList() == title)
                return cell;
        }
        return nullptr;
    }
    // Taps a point of a view (in its own coordinates).
    void tapIn(const platform::View& view, platform::Point point) {
        // The driver taps in window coordinates, which a conversion to a null view gives.
        const platform::Point at = view.convertPointToView(point, nullptr);
        driver->tap(at);
        driver->advance(0.5);
    }
    void tapNode(TRCategoryTreeCell& cell) {
        const platform::Rect node = cell.nodeButton().bounds();
        // Aims 15 points in from the button's right edge, at half its height: in a button 60 wide
        // and 40 high that is (45, 20).
        tapIn(cell.nodeButton(), platform::Point{node.width - 15, node.height / 2});
    }
    void tapTitle(TRCategoryTreeCell& cell) {
        const platform::Rect r = cell.textLabel()->bounds();
        // The middle of the title label, away from the node button, so that the tap counts for the
        // row and not for the node.
        tapIn(*cell.textLabel(), platform::Point{r.width / 2, r.height / 2});
    }
    void longPress(TRCategoryTreeCell& cell) {
        const platform::Rect r = cell.textLabel()->bounds();
        const auto at = cell.textLabel()->convertPointToView(
            platform::Point{r.width / 2, r.height / 2}, nullptr);
        // The touch is held for 0.8 before it is lifted, which makes it a long press instead of a
        // tap. The returned number ties the release to the same finger.
        const uint64_t finger = driver->touchDown(at);
        driver->advance(0.8);
        driver->touchUp(finger);
        driver->advance(0.5);
    }

    platform::DeviceDescription savedDevice;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TRBasicViewController> screen;
    std::unique_ptr<platform::TestDriver> driver;

private:
    std::thread holder_;
    // Guards held_ and released_, which the test's thread and the helper thread share. Both wait
    // on the one condition variable, each for its own flag.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};
