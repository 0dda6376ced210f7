#pragma once

// The item browser pushed over a plain screen with a headless main map and
// a recorder of the data notifications: the fixture of the conversion and
// map-operation tests. Like the main screen, the map shows what an edit post
// of operation 1 names and drops what a hide or delete post names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/screen/SearchBrowserTestSupport.h"
#include "model/store/TRDataChangeNotifications.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

namespace conversions_test {

using search_browser_test::sbLocalized;

// One data notification as an observer sees it.
struct RecordedPost {
    std::string name;
    platform::Dictionary userInfo;

    platform::IndexSet ids(const char* key) const {
        auto found = userInfo.find(key);
        return found != userInfo.end() && found->second.isIndexSet() ? found->second.indexSet()
                                                                     : platform::IndexSet{};
    }
    int64_t operation() const {
        auto found = userInfo.find(TRNotificationKeyMapOperation);
        return found == userInfo.end() ? -1 : int64_t(found->second.uint64Value());
    }
    uint64_t keyItemID() const {
        auto found = userInfo.find(TRNotificationKeyItem);
        if (found == userInfo.end())
            return 0;
        auto item = found->second.objectAs<TRItem>();
        return item ? item->itemID() : 0;
    }
};

class ConversionsTest : public search_browser_test::SearchBrowserTest {
protected:
    void SetUp() override {
        SearchBrowserTest::SetUp();
        map = map_test::makeRecordingMap(mapScreen, true);
        TRMapViewManager::setMainMapViewManager(map);
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name :
             {TRItemEditNotification, TRItemDeleteNotification, TRItemImportNotification})
            center.addObserver(
                name, nullptr,
                [this](const platform::Notification& n) {
                    posts.push_back({n.name, n.userInfo});
                    followOnMap(n);
                },
                this);
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        TRUserItemViewController::setDetailScreenMaker({});
        SearchBrowserTest::TearDown();
        TRMapViewManager::setMainMapViewManager(nullptr);
        map.reset();
    }

    // What the main screen does with a post, as far as these tests look.
    void followOnMap(const platform::Notification& n) {
        RecordedPost post{n.name, n.userInfo};
        if (n.name == TRItemEditNotification && post.operation() == TROnMapOperationShow) {
            for (uint64_t id : post.ids(TRNotificationKeyItemIDs))
                showOnMap(id);
            if (uint64_t id = post.keyItemID())
                showOnMap(id);
        }
        if (n.name == TRItemEditNotification && post.operation() == TROnMapOperationHide) {
            for (uint64_t id : post.ids(TRNotificationKeyItemIDs))
                if (auto held = map->existsItemOfID(id))
                    map->removeItemAnimated(held, false);
        }
    }
    void showOnMap(uint64_t itemID) {
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& store) { item = store.itemOfIDWithDetail(itemID, true, nullptr); });
        auto* flag = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
        auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
        if (flag && flag->isShowOnMap() && mapItem && !map->existsItemOfID(itemID))
            map->addItemSelectedAnimated(mapItem, false, false);
    }

    std::vector<RecordedPost> postsNamed(const std::string& name) const {
        std::vector<RecordedPost> found;
        for (const auto& post : posts)
            if (post.name == name)
                found.push_back(post);
        return found;
    }

    // One value as python's own SQLite reads the store's file.
    std::string storeAnswer(const std::string& sql) {
        std::string answer =
            tervio::test::runPython("import sqlite3, sys\n"
                                    "path, sql = sys.stdin.read().split('\\n', 1)\n"
                                    "row = sqlite3.connect(path).execute(sql).fetchone()\n"
                                    "print('' if row is None else row[0])\n",
                                    dao()->sqliteDB()->databasePath().value_or("") + "\n" + sql);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return answer;
    }
    std::string column(const char* name, uint64_t itemID) {
        return storeAnswer(std::string("SELECT ") + name +
                           " FROM t_item WHERE id = " + std::to_string(itemID));
    }

    // Runs the main queue and the window until the condition holds.
    bool settleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            driver->advance(0.05);
        }
        return done();
    }
    // Taps the button of the one shown alert or sheet with the given title.
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middleOf(*button));
                driver->advance(1);
                return;
            }
        FAIL() << "no alert button " << title;
    }
    std::vector<std::string> alertButtonTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                titles.push_back(action->title());
        return titles;
    }
    std::string alertMessage() {
        auto alert = shownAlert();
        return alert ? alert->alertMessage().value_or("") : std::string("<none>");
    }
    void dismissAlerts() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.5);
    }
    // The browser's job has run and its panel is gone.
    bool waitForJob() {
        return settleUntil([&] {
            return !browser->isShowingBusyScreen() && !platform::RunLoop::hasPendingMain();
        });
    }

    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
    std::vector<RecordedPost> posts;
};

} // namespace conversions_test
