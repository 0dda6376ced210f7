/*
 * Checks the settings whose answers depend on the item store as well as on the user defaults: the
 * default icon and the custom edit menu, with the zoom-button flag beside them. Each test stores a
 * value through the settings, reads it back through them, and then looks at the raw defaults to
 * see whether the read has corrected what was stored. The fixture opens the shared store after the
 * base set-up and closes it before the base teardown. Rows the settings are to find are put in
 * with plain SQL.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItem.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/SettingsTestSupport.h"

using namespace tervio::test;

namespace {

constexpr const char* kDefaultIconKey = "PK_PLACEMARK_DEFAULT_ICONID";
constexpr const char* kEditMenuKey = "PK_CUSTOM_EDIT_MENU_ITEMIDS";

// The settings over a fresh shared item store, as the program has them.
class OnMapStoreSettingsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    }
    void TearDown() override {
        // Closes the store before the base fixture tears down, the reverse of SetUp. One test has
        // already closed it by then, so this call also has to work with no store open.
        TRUserDataDAO::destorySharedDAO();
        SettingsTest::TearDown();
    }
    // ASSERT_TRUE returns from this helper only, so a failed statement marks the test as failed
    // but the test body goes on.
    static void exec(const std::string& sql) {
        ASSERT_TRUE(TRUserDataDAO::sharedDAO()->sqliteDB()->executeUpdate(sql)) << sql;
    }
};

TEST_F(OnMapStoreSettingsTest, ZoomButtonsShowWithNothingStored) {
    // The key holds the inverse of the setting, so a missing key, which reads as false, means the
    // buttons show.
    EXPECT_FALSE(defaults().objectForKey("PK_MAP_HIDE_ZOOM_BUTTON"));
    EXPECT_TRUE(dao().showZoomButtonOnMap());
    dao().setShowZoomButtonOnMap(false);
    EXPECT_TRUE(defaults().boolForKey("PK_MAP_HIDE_ZOOM_BUTTON"));
    dao().setShowZoomButtonOnMap(true);
    EXPECT_FALSE(defaults().boolForKey("PK_MAP_HIDE_ZOOM_BUTTON"));
    EXPECT_TRUE(dao().showZoomButtonOnMap());
}

TEST_F(OnMapStoreSettingsTest, DefaultIconThatIsNoImageReadsZeroAndIsCleared) {
    EXPECT_EQ(dao().placemarkDefaultIconID(), 0u);
    dao().setPlacemarkDefaultIconID(20000);
    // The setter stores the id unchecked. The check against the store happens on reading, which
    // answers 0 and also writes 0 back.
    EXPECT_EQ(defaults().integerForKey(kDefaultIconKey), 20000);
    EXPECT_EQ(dao().placemarkDefaultIconID(), 0u);
    EXPECT_EQ(defaults().integerForKey(kDefaultIconKey), 0);
}

TEST_F(OnMapStoreSettingsTest, DefaultIconIsAStoredImageOrABuiltInIconTakenIn) {
    exec("INSERT INTO t_image (id, type, file_type) VALUES (10050, 2, 'png')");
    struct Case {
        uint64_t stored, read;
    } cases[] = {
        {10050, 10050}, // a user icon in the store
        {5, 5},         // a built-in icon, added to the store on the way
        {9000, 0},      // below the store's ids but no built-in icon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        dao().setPlacemarkDefaultIconID(c.stored);
        EXPECT_EQ(dao().placemarkDefaultIconID(), c.read);
        // The key must agree with the answer after each read: 5 stays 5, while 9000 is overwritten
        // with 0.
        EXPECT_EQ(uint64_t(defaults().integerForKey(kDefaultIconKey)), c.read);
    }
    // Reading id 5 has inserted its image row, with type 1 where the user icon above has type 2.
    EXPECT_TRUE(TRUserDataDAO::sharedDAO()->sqliteDB()->queryExist(
        "SELECT 1 FROM t_image WHERE id = 5 AND type = 1"));
}

TEST_F(OnMapStoreSettingsTest, DefaultIconIsKeptWhileNoStoreIsOpen) {
    dao().setPlacemarkDefaultIconID(20000);
    TRUserDataDAO::destorySharedDAO();
    // Without a store the id cannot be checked, so the read answers 0 but leaves 20000 in the key.
    // Clearing it here would lose the choice just because the store was closed.
    EXPECT_EQ(dao().placemarkDefaultIconID(), 0u);
    EXPECT_EQ(defaults().integerForKey(kDefaultIconKey), 20000);
}

TEST_F(OnMapStoreSettingsTest, EditMenuWithoutStoredSlotsIsSixEmptyEntries) {
    std::vector<std::shared_ptr<TRItem>> items = dao().allCustomEditMenuItems();
    ASSERT_EQ(items.size(), 6u);
    for (const auto& item : items)
        EXPECT_EQ(item, nullptr);
    // Reading the menu must not write a list of empty slots as a side effect.
    EXPECT_FALSE(defaults().objectForKey(kEditMenuKey));
}

TEST_F(OnMapStoreSettingsTest, EditMenuReadsStoredItemsAndClearsDeletedOnes) {
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, insert_date, "
         "update_date) VALUES (10001, 'D7L10001', 1, 1, 1, 'Trees', 0, 0)");
    ASSERT_TRUE(dao().setCustomEditMenuItemAtIndexWithItemID(1, 10001));
    // Setting a slot succeeds even for an id that has no item; only the read below finds that out.
    ASSERT_TRUE(dao().setCustomEditMenuItemAtIndexWithItemID(4, 10002));
    std::vector<std::shared_ptr<TRItem>> items = dao().allCustomEditMenuItems();
    ASSERT_EQ(items.size(), 6u);
    for (size_t slot = 0; slot < items.size(); ++slot) {
        SCOPED_TRACE(slot);
        // The slot of the missing item reads as null and is not dropped, so the other items keep
        // their positions.
        if (slot == 1) {
            ASSERT_NE(items[slot], nullptr);
            EXPECT_EQ(items[slot]->itemID(), 10001u);
        } else {
            EXPECT_EQ(items[slot], nullptr);
        }
    }
    // Item 10002 does not exist: its slot is emptied in the stored list.
    auto ids = defaults().arrayForKey(kEditMenuKey);
    ASSERT_TRUE(ids);
    std::vector<uint64_t> stored;
    for (const auto& id : *ids)
        stored.push_back(id.uint64Value());
    // The list went in as 0, 10001, 0, 0, 10002, 0 and only the fifth entry has changed.
    EXPECT_EQ(stored, (std::vector<uint64_t>{0, 10001, 0, 0, 0, 0}));
}

} // namespace
