#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/screen/DetailScreenTestSupport.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"

// The detail screen's value rows as a person uses them: a real store in the
// test's home, the screen in a phone window, rows tapped, editors typed
// into and committed through the view layer's test driver.
namespace detail_rows_test {

using detail_screen_test::DetailStoreTest;

// Item-edit posts while it lives.
class EditPostCounter {
public:
    EditPostCounter() {
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) { posts.push_back(n); }, this);
    }
    ~EditPostCounter() {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }
    EditPostCounter(const EditPostCounter&) = delete;
    EditPostCounter& operator=(const EditPostCounter&) = delete;

    size_t total() {
        platform::RunLoop::drainMain();
        return posts.size();
    }
    // Posts naming the item among their ids.
    size_t editsOf(uint64_t itemID) {
        platform::RunLoop::drainMain();
        size_t count = 0;
        for (const auto& n : posts) {
            auto entry = n.userInfo.find(TRNotificationKeyItemIDs);
            if (entry != n.userInfo.end() && entry->second.isIndexSet() &&
                entry->second.indexSet().count(itemID))
                ++count;
        }
        return count;
    }
    std::vector<platform::Notification> posts;
};

// Posts of an edited control point (what moves a handle on the map).
class ControlEditCounter {
public:
    ControlEditCounter() {
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemControlEditNotification, nullptr,
            [this](const platform::Notification&) { ++count; }, this);
    }
    ~ControlEditCounter() {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }
    ControlEditCounter(const ControlEditCounter&) = delete;
    ControlEditCounter& operator=(const ControlEditCounter&) = delete;
    size_t count = 0;
};

class DetailRowsScreenTest : public DetailStoreTest {
protected:
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
        DetailStoreTest::TearDown();
    }

    // The screen alone in a phone window, settled; the one before goes.
    std::shared_ptr<TRDetailInfoViewController>
    show(const std::shared_ptr<TRDetailInfoViewController>& screen) {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        navigation = std::make_shared<platform::NavigationController>(screen);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        platform::RunLoop::drainMain();
        driver->settle();
        return screen;
    }

    template <typename T> std::shared_ptr<T> top() const {
        return navigation ? std::dynamic_pointer_cast<T>(navigation->topViewController()) : nullptr;
    }

    // A finger on the middle of the row, scrolled into view first.
    void tapTableRow(platform::TableView& table, platform::IndexPath indexPath) {
        table.scrollToRowAtIndexPathAtScrollPositionAnimated(
            indexPath, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        auto rect = table.convertRectToView(table.rectForRowAtIndexPath(indexPath), nullptr);
        driver->tap({rect.x + rect.width / 2, rect.y + rect.height / 2});
        driver->advance(0.5);
    }
    void tapInformationRow(TRDetailInfoViewController& screen, int64_t cellID) {
        int64_t row = screen.firstCellRowIndexForInformationWithCellID(cellID);
        ASSERT_NE(row, INT64_MAX) << "no row " << cellID;
        tapTableRow(*screen.tableView(), {TRDetailInfoSectionInformations, row});
    }

    // The field emptied with the delete key and the text typed, as keys.
    void replaceFieldText(platform::TextField& field, const std::string& text) {
        if (!field.isFirstResponder())
            field.becomeFirstResponder();
        driver->settle();
        for (int i = 0; i < 200 && !field.text().empty(); ++i)
            driver->pressKey("\b");
        ASSERT_TRUE(field.text().empty());
        if (!text.empty())
            driver->typeText(text);
    }
    void typeReturn() {
        driver->pressKey("\r");
        driver->advance(0.5);
    }

    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    // Back to the detail screen with no alert.
    void closeEditorAndAlerts() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
    }

    static void exec(const std::string& sql) {
        ASSERT_TRUE(dao()->sqliteDB()->executeUpdate(sql)) << sql;
    }
    // The bytes of the store's database and its journals, by name.
    static std::vector<std::pair<std::string, std::string>> storeFilesBytes() {
        std::vector<std::pair<std::string, std::string>> files;
        const std::string db = dao()->sqliteDB()->databasePath().value_or("");
        for (const char* suffix : {"", "-wal", "-journal"}) {
            const std::string path = db + suffix;
            if (std::filesystem::exists(path))
                files.emplace_back(path, tervio::test::readFile(path));
        }
        return files;
    }

    // Runs the main queue until the title shows an icon other than `than`.
    std::shared_ptr<KSImage> waitForIconOtherThan(TRDetailInfoViewController& screen,
                                                  const std::shared_ptr<KSImage>& than) {
        platform::RunLoop::runMainUntil(
            [&] {
                auto icon = screen.titleView()->iconImage();
                return icon && icon != than;
            },
            10);
        return screen.titleView()->iconImage();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
};

} // namespace detail_rows_test
