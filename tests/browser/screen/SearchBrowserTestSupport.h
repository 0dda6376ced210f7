/*
 * Drives the browser the way a user would, with taps and menus in a window, and reads back what
 * its table, footer and header show. A test calls open first, since the helpers that reach into
 * the browser use it without checking for null. Loads finish on their own time, so helpers that
 * start one wait for its trace in the table's update log and then advance the clock past the
 * animations. SetUp also replaces process-wide state, namely the device, the error log and the
 * console sink, and TearDown puts back the saved device and clears the other two.
 */
#pragma once

// The item browser pushed over a plain screen in a phone window, over a
// fresh real store: the fixture of the search, sort, selection and
// change-handling tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserStoreTest.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/log/KSFileLog.h"
#include "model/item/TRRecentItem.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/table/KSSimpleCell.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace search_browser_test {

using platform::IndexPath;
using Animation = platform::TableViewRowAnimation;

// An empty screen at the bottom of the navigation stack, so that the browser is pushed on top of
// something.
class SearchBrowserRootScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "SearchBrowserRootScreen"; }
};

// Tests compare against the looked-up text, so they do not depend on the wording of a translation.
inline std::string sbLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class SearchBrowserTest : public browser_test::BrowserStoreTest {
protected:
    void SetUp() override {
        BrowserStoreTest::SetUp();
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        // Kept so that TearDown can restore it. The changes are made to a second copy, and the
        // screen size there matches the window's.
        savedDevice_ = platform::currentDevice();
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        root = std::make_shared<SearchBrowserRootScreen>();
        navigation = std::make_shared<platform::NavigationController>(root);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
    }
    void TearDown() override {
        // Alerts go first and the driver settles while the screens still exist; then the screens
        // are released, the window is closed and the device restored. The base fixture is torn
        // down last, after everything that may use its store.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (driver)
            driver->settle();
        browser.reset();
        navigation.reset();
        root.reset();
        closeTestWindow(window, driver);
        platform::setCurrentDevice(savedDevice_);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
        BrowserStoreTest::TearDown();
    }

    // Pushes the browser and waits for its first list.
    void open(std::shared_ptr<TRUserItemViewController> screen = nullptr) {
        browser = screen ? std::move(screen) : std::make_shared<TRUserItemViewController>();
        navigation->pushViewControllerAnimated(browser, false);
        driver->settle();
        ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
        driver->advance(0.5);
    }

    platform::TableView& table() { return *browser->tableView(); }
    TRUserItemHeaderView& header() { return *browser->userItemHeaderView(); }
    // Loads that reached the table: whole reloads and section reloads.
    size_t loadsApplied() {
        size_t n = 0;
        for (const auto& batch : table().updateLog())
            if (batch.fullReload ||
                (!batch.updates.empty() &&
                 batch.updates.front().kind == platform::TableViewUpdate::Kind::ReloadSections))
                ++n;
        return n;
    }
    // Runs what starts a load and waits until the load reached the table.
    void loadAfter(const std::function<void()>& start) {
        // The log must be emptied before the load starts, or an earlier load would satisfy the
        // wait at once.
        table().clearUpdateLog();
        start();
        ASSERT_TRUE(waitUntil([&] { return loadsApplied() > 0; }));
        driver->advance(0.5);
    }
    // Pushing the level is followed by an explicit reload here, whereas showTab leaves it to the
    // header to start the load. Both steps run inside loadAfter, so neither can slip past the
    // cleared log.
    void goInto(const std::shared_ptr<TRHierarchyItem>& level) {
        loadAfter([&] {
            header().pushItemAnimated(level, false);
            browser->reloadDataForCurrentCategoryWithAnimation(Animation::Left);
        });
    }
    void showTab(TRUserItemContentType type) {
        loadAfter([&] { header().setContentTypeAnimated(type, false); });
    }

    // An item without a title appears as "-", which keeps the positions in line with the rows.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& entry : browser->items())
            out.push_back(entry->title().value_or("-"));
        return out;
    }
    std::vector<std::string> recentTitles() {
        std::vector<std::string> out;
        for (const auto& recent : browser->recentStringItems())
            out.push_back(recent->title().value_or("-"));
        return out;
    }
    int64_t rows(int64_t section) { return table().numberOfRowsInSection(section); }
    // Scrolls first because a table keeps cells only for rows near the visible area, then lays out
    // so that the cell has its final frame for a tap.
    std::shared_ptr<platform::TableViewCell> cellAt(IndexPath path) {
        table().scrollToRowAtIndexPathAtScrollPositionAnimated(
            path, platform::TableViewScrollPosition::None, false);
        table().layoutIfNeeded();
        return table().cellForRowAtIndexPath(path);
    }
    // Gives window coordinates: a view at (10, 20) measuring 100 by 40 yields (60, 40).
    static platform::Point middleOf(const platform::View& view) {
        const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
        return platform::Point{r.x + r.width / 2, r.y + r.height / 2};
    }
    void tapRow(IndexPath path) {
        driver->tap(middleOf(*cellAt(path)));
        driver->advance(0.5);
    }
    // Selecting: taps on the rows select them.
    void selectRows(const std::vector<int64_t>& list) {
        for (int64_t row : list)
            tapRow(IndexPath{TRUserItemViewController::kItemSection, row});
    }
    std::vector<int64_t> selectedRows() { return browser->selectedItemRows(); }

    // Looks only at the direct subviews of the tool container and returns null when no button has
    // the ID.
    std::shared_ptr<TRButtonToolView> toolButton(int64_t id) {
        auto tools = browser->footerView()->toolContainer();
        for (const auto& view : tools->subviews())
            if (auto button = std::dynamic_pointer_cast<TRButtonToolView>(view))
                if (button->viewID() == id)
                    return button;
        return nullptr;
    }
    // Follows the order of the subviews and leaves out spacers, so a test can compare the footer
    // with a plain list of IDs.
    std::vector<int64_t> footerIDs() {
        std::vector<int64_t> ids;
        for (const auto& view : browser->footerView()->toolContainer()->subviews())
            if (auto button = std::dynamic_pointer_cast<TRButtonToolView>(view))
                if (button->viewID() != TRButtonToolView::kSpacerViewID)
                    ids.push_back(button->viewID());
        return ids;
    }
    void tapTool(int64_t id) {
        // A rebuilt footer places its buttons at the next layout.
        driver->advance(0.3);
        auto button = toolButton(id);
        ASSERT_NE(button, nullptr) << id;
        driver->tap(middleOf(*button));
        driver->advance(0.5);
    }

    // The menu open over the browser, if any.
    KSShadowMenu* shownMenu() {
        // Held in a std::function because the search calls itself for each subview, depth first. A
        // menu without a superview does not count as shown.
        std::function<KSShadowMenu*(platform::View&)> find = [&](platform::View& view) {
            if (auto* menu = dynamic_cast<KSShadowMenu*>(&view))
                return menu->superview() ? menu : nullptr;
            for (const auto& sub : view.subviews())
                if (auto* menu = find(*sub))
                    return menu;
            // The cast keeps the lambda's return type the same in every branch; a bare nullptr
            // would have a type of its own and not compile.
            return static_cast<KSShadowMenu*>(nullptr);
        };
        return find(*window);
    }
    // Flattens the cells of all sections into one list, which is empty when no menu is open or the
    // menu has no sections.
    std::vector<std::shared_ptr<KSSimpleCell>> menuCells() {
        std::vector<std::shared_ptr<KSSimpleCell>> cells;
        if (auto* menu = shownMenu())
            if (menu->sections())
                for (const auto& section : *menu->sections())
                    for (const auto& cell : section->cells())
                        cells.push_back(cell);
        return cells;
    }
    std::vector<std::string> menuTitles() {
        std::vector<std::string> out;
        for (const auto& cell : menuCells())
            out.push_back(cell->textLabel()->text());
        return out;
    }
    // Taps the first cell with the localised text and returns at once, as the tap may close the
    // menu. A missing entry fails the test but does not stop it.
    void tapMenuEntry(const std::string& key) {
        for (const auto& cell : menuCells())
            if (cell->textLabel()->text() == sbLocalized(key)) {
                driver->tap(middleOf(*cell));
                driver->advance(0.6);
                return;
            }
        ADD_FAILURE() << "no menu entry " << key;
    }

    // Null means either no alert or more than one, so a test that gets an alert also knows it is
    // the only one.
    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<SearchBrowserRootScreen> root;
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<TRUserItemViewController> browser;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace search_browser_test
