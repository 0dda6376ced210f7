/*
 * Provides the shared fixture for tests that change an item through its detail screen and then
 * compare the screen, the item and the store. A test usually stores an item with add, shows it
 * with open, taps a row by its cell ID, and fills the editor that comes up with enter or choose.
 * It then reads the item back with reread and looks at the collected posts. The row and table
 * helpers work on the screen held in detail, so open has to come before them.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/properties/PropertyScreensSupport.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "uikit/alert/KSPopAlertController.h"

namespace map_rows_test {

using property_screens_test::localized;

// A detail screen on a phone stack over a real store; rows are tapped and
// editors filled through the test driver; the item-edit posts are counted.
class MapRowsTest : public property_screens_test::PropertyScreenTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        PropertyScreenTest::SetUp();
        editPosts_ = platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr, [this](const platform::Notification& n) {
                // A post without an operation is recorded as -1, so it still counts in
                // posts.size().
                auto op = n.userInfo.find("map.operation");
                posts.push_back(op != n.userInfo.end() ? int64_t(op->second.int64Value()) : -1);
            });
    }
    void TearDown() override {
        // The observer's callback captures this fixture, so it is removed before anything is torn
        // down; a later post would otherwise write into a dead object.
        platform::NotificationCenter::defaultCenter().removeObserver(editPosts_);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // Drops the fixture's own reference first, so it does not keep the screen alive past the
        // base teardown.
        detail.reset();
        PropertyScreenTest::TearDown();
    }

    // Returns the same pointer in its concrete type, also when storing failed. The check is
    // non-fatal because gtest's fatal assertions need a function returning void.
    template <typename T> static std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parent) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(item, parent, e);
        })) << error.description();
        return item;
    }
    // Goes through a store query instead of using the test's own object, which shows what was
    // really written. The result is null once the item has been deleted.
    static std::shared_ptr<TRItem> reread(uint64_t itemID) {
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& d) { item = d.itemOfIDWithDetail(itemID, true, nullptr); });
        return item;
    }

    // The screen on the stack, in edit mode when asked.
    TRDetailInfoViewController& open(const std::shared_ptr<TRItem>& item,
                                     const std::shared_ptr<TRItem>& parent, bool editing) {
        detail = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
            item, parent, TRDetailOpenModeView, nullptr);
        pushOnStack(detail);
        // The screen is created in view mode, and its key operation switches it to editing, here
        // after it is on the stack.
        if (editing)
            detail->onClickKeyOperation();
        driver->advance(1);
        // Cleared last, so posts caused by storing the item or opening the screen are not counted
        // as the test's own. A second open also starts from an empty list.
        posts.clear();
        return *detail;
    }
    platform::TableView& table() { return *detail->tableView(); }

    // Real tiles in the map's cache, enough to count as a cache.
    static void fillCache(TRMapTiledMap& map) {
        // The tiles are written through a separate cache object with the map's cache ID, not
        // through the map. That is why the map's tile DAO is invalidated below before the size is
        // asked.
        auto cache = TRTiledMapCache::initWithCacheID(map.cacheID());
        ASSERT_NE(cache, nullptr);
        // Four tiles of 8192 bytes, for x from 0 to 3, make 32768 bytes of tile data.
        platform::Bytes tile(8 * 1024, 0x5A);
        for (int32_t x = 0; x < 4; ++x)
            ASSERT_TRUE(cache->appendTileDataXYZProjectionInvertY(tile, x, 1, 3, 13857, false));
        map.invalidateTileDAO();
        ASSERT_GT(map.cacheSize(), 0u);
    }

    // The position in informations() is also the row in the informations section. The first match
    // wins, and -1 means that the screen has no such row.
    int64_t rowIndexOf(int64_t cellID) const {
        const auto& rows = detail->informations();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->cellID() == cellID)
                return int64_t(i);
        return -1;
    }
    std::vector<int64_t> rowIDs() const {
        std::vector<int64_t> ids;
        for (const auto& row : detail->informations())
            ids.push_back(row->cellID());
        return ids;
    }
    std::string rowText(int64_t cellID) const {
        const int64_t index = rowIndexOf(cellID);
        return index < 0 ? "<no row>"
                         : detail->informations()[size_t(index)]->textValue().value_or("<none>");
    }

    // Scrolls the row into view and returns its cell.
    std::shared_ptr<platform::TableViewCell> cellAt(platform::IndexPath indexPath) {
        // A table may have no cell for a row outside the visible area, so the row is scrolled in
        // without animation and given time before its cell is asked for.
        table().scrollToRowAtIndexPathAtScrollPositionAnimated(
            indexPath, platform::TableViewScrollPosition::Middle, false);
        driver->advance(0.5);
        return table().cellForRowAtIndexPath(indexPath);
    }
    void tapRow(int64_t cellID) {
        const int64_t index = rowIndexOf(cellID);
        // A fatal failure here leaves only this helper; the calling test goes on unless it checks
        // for that.
        ASSERT_GE(index, 0) << "no row " << cellID;
        auto cell = cellAt({TRDetailInfoSectionInformations, index});
        ASSERT_NE(cell, nullptr);
        tapView(*cell);
    }

    // Gives null when the top screen is of another type, so it also serves to check which screen
    // is showing.
    template <typename T> std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(topScreen());
    }
    // Replaces the text of the one-line editor on top and taps Save.
    void enter(const std::string& text) {
        auto editor = top<TRInputTextViewController>();
        ASSERT_NE(editor, nullptr) << "no text editor on top";
        auto field = editor->inputTextField();
        // The old text has to go first: typing "15" into a field that holds "10" would add to it
        // instead of replacing it.
        field->setText(std::string());
        driver->typeText(text);
        tapTool(*editor, 71);
        driver->advance(1);
    }
    // Taps the choice of the options screen on top.
    void choose(const std::string& value) {
        auto options = top<TRInputOptionsViewController>();
        ASSERT_NE(options, nullptr) << "no options on top";
        const auto& values = options->values();
        auto found = std::find(values.begin(), values.end(), value);
        // The choice must match exactly. Its position is used as the row in section 0, so the
        // third value is tapped at row 2.
        ASSERT_NE(found, values.end()) << "no choice " << value;
        platform::IndexPath indexPath{0, int64_t(found - values.begin())};
        options->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
            indexPath, platform::TableViewScrollPosition::Middle, false);
        driver->advance(0.5);
        auto cell = options->tableView()->cellForRowAtIndexPath(indexPath);
        ASSERT_NE(cell, nullptr);
        tapView(*cell);
        driver->advance(1);
    }
    // The message of the one shown alert, and closes it.
    std::string takeAlert() {
        auto alert = shownAlert();
        if (!alert)
            return "<none>";
        std::string text =
            alert->alertTitle().value_or("") + "|" + alert->alertMessage().value_or("");
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(0.5);
        return text;
    }
    void backToDetail() {
        // Does nothing when the detail screen is already on top; otherwise everything above it is
        // popped at once.
        if (topScreen() != detail) {
            stack->popToViewControllerAnimated(detail.get(), false);
            driver->advance(0.5);
        }
    }

    // Null until open is called, and replaced by each further open, which ends the use of
    // references taken from the earlier screen.
    std::shared_ptr<TRDetailInfoViewController> detail;
    // The on-map operation of every item-edit post since the screen opened.
    std::vector<int64_t> posts;

private:
    platform::NotificationCenter::Token editPosts_ = 0;
};

} // namespace map_rows_test
