#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/item/TRItem.h"
#include "model/item/TRItemClass.h"
#include "model/item/TRItemRegistry.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {

inline constexpr uint32_t kTypeCategory = 1;
inline constexpr uint32_t kTypePolyline = 3;
inline constexpr uint32_t kTypeTrack = 10;
inline constexpr uint32_t kTypeRoute = 20;
inline constexpr uint32_t kTypeShortcut = 1001;

// Bare item rows in a fresh store, and root item objects for them the way
// the browser hands a selection over: an object of the row's class with
// its id. A suite that selects a GIS layer registers the layer's class,
// which lives in the map library.
class BulkOpsTest : public PropsStoreTest {
protected:
    struct Row {
        uint64_t id;
        uint32_t type;
        uint64_t parentID = 1;
        int shown = 1;
        std::optional<int64_t> displayMode = std::nullopt;
        uint64_t iconID = 0;
        uint64_t shortcutID = 0;
    };
    // Children keep the order they are added in; update_date starts at 0 so
    // a write shows.
    void add(const Row& row) {
        ASSERT_TRUE(db()->executeUpdate(
            "INSERT INTO t_item (id, parent_id, order_idx, type, show_on_map, display_mode, "
            "icon_id, shortcut_id, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
            row.id, row.parentID, row.id, row.type, row.shown,
            row.displayMode ? platform::Value(*row.displayMode) : platform::Value(), row.iconID,
            row.shortcutID == 0 ? platform::Value() : platform::Value(row.shortcutID)));
    }

    static std::shared_ptr<TRItem> root(uint64_t itemID, uint32_t type) {
        const TRItemClass* cls = TRItemClassOfType(TRItemType(type));
        EXPECT_TRUE(cls && cls->make) << type;
        std::shared_ptr<TRItem> item = cls && cls->make ? cls->make() : nullptr;
        if (item)
            item->setItemID(itemID);
        return item;
    }

    // Runs the block in an update runner: its answer and error.
    bool run(const std::function<bool(TRUserDataDAO& dao, KSError* error)>& block,
             KSError* error = nullptr) {
        KSError local;
        return TRUserDataDAO::updateWithBlock(error ? error : &local, block);
    }

    // What python3's sqlite3 prints for one query: rows as "a,b" joined by
    // blanks (NULL as "-").
    std::string rows(const std::string& sql) {
        return pythonOverStore("c = sqlite3.connect(path)\n"
                               "f = lambda v: '-' if v is None else str(v)\n"
                               "print(' '.join(','.join(f(v) for v in r) for r in c.execute('''" +
                               sql + "''').fetchall()))");
    }

    // A selection: category 10001 under the user root with two places (one
    // hidden), a nested category with a place, a GIS layer with two members
    // and a shortcut to a place outside the selection.
    void addSelectionScene() {
        add({10001, kTypeCategory});
        add({10002, kTypePlacemark, 10001, 1});
        add({10003, kTypePlacemark, 10001, 0});
        add({10004, kTypeCategory, 10001});
        add({10005, kTypePlacemark, 10004, 1});
        add({10006, kTypeGISLayer, 10001, 1});
        add({10007, kTypePlacemark, 10006, 1});
        add({10008, kTypePlacemark, 10006, 1});
        add({10009, kTypeShortcut, 10001, 1, std::nullopt, 0, 10010});
        add({10010, kTypePlacemark, 1, 1});
    }
};

} // namespace tervio::test
