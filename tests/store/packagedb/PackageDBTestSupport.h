#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemClass.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/PythonSession.h"

namespace tervio::test {

inline constexpr uint32_t kTypeCategory = 1;
inline constexpr uint32_t kTypeShortcut = 1001;

// The shared store with item rows written by plain SQL, and item database
// files beside it in the test's home, each in a folder of its own (the
// package's work folder).
class PackageDBTest : public PropsStoreTest {
protected:
    struct Row {
        uint64_t id;
        uint32_t type;
        uint64_t parentID = 1;
        int64_t order = 0; // 0: the id's last digits
        std::string name = "";
        std::optional<std::string> guid = std::nullopt;
        int shown = 1;
        uint64_t shortcutID = 0;
        uint64_t iconID = 0;
        uint64_t imageID = 0;
    };
    // A row of the store's item table; a placemark gets its place row.
    static void addRow(TRUserDataDAO& store, const Row& row) {
        auto orNull = [](uint64_t v) { return v ? platform::Value(v) : platform::Value(); };
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(
            "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, show_on_map, "
            "shortcut_id, icon_id, image_id, insert_date, update_date) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 100, 200)",
            row.id, row.guid ? platform::Value(*row.guid) : platform::Value(), row.parentID,
            row.order ? row.order : int64_t(row.id % 100), row.type, row.name, row.shown,
            orNull(row.shortcutID), row.iconID, orNull(row.imageID)));
        if (row.type == kTypePlacemark) {
            ASSERT_TRUE(store.sqliteDB()->executeUpdate(
                "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) VALUES "
                "(?, 1, ?, 121.5, 0)",
                row.id, 31.0 + double(row.id % 100) / 100));
        }
    }
    void addRow(const Row& row) { addRow(*dao(), row); }
    // Rows written by SQL leave the item sequence behind; new ids come after
    // them.
    static void settleItemSequence(TRUserDataDAO& store) {
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(
            "UPDATE t_sequence SET sequence = (SELECT MAX(id) + 1 FROM t_item) WHERE id = 1"));
    }

    // An object of the row's class with its id, the way a selection is
    // handed over.
    static std::shared_ptr<TRItem> root(uint64_t itemID, uint32_t type) {
        const TRItemClass* cls = TRItemClassOfType(TRItemType(type));
        EXPECT_TRUE(cls && cls->make) << type;
        std::shared_ptr<TRItem> item = cls && cls->make ? cls->make() : nullptr;
        if (item)
            item->setItemID(itemID);
        return item;
    }

    // A new item database file with its attached-file folder, the store
    // over it held open by the caller (opened with the create flag).
    static std::shared_ptr<TRUserDataDAO> openPackage(const std::string& name) {
        std::string folder = testHome() + "/" + name;
        std::filesystem::create_directories(folder);
        auto package = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(
            folder + "/data.sdb", TRUserDataDAO::kOpenFlagsPackage | 0x4);
        EXPECT_TRUE(package);
        if (package) {
            EXPECT_TRUE(package->dirManager()->createSubDirectory());
        }
        return package;
    }

    // The export of the roots into <home>/<name>/data.sdb; every attached
    // file is copied beside it and its target path recorded.
    struct Export {
        bool ok = false;
        KSError error;
        std::string path;
        std::vector<std::pair<std::string, std::string>> files; // source, target relative
    };
    Export exportRoots(const TRUserDataDAO::ItemList& roots, const std::string& name,
                       const KSQuitFlag* quit = nullptr) {
        Export result;
        std::string folder = testHome() + "/" + name;
        std::filesystem::create_directories(folder);
        result.path = folder + "/data.sdb";
        TRUserDataDAO::ExportRelativeFileBlock copy = [&](const std::string& source,
                                                          const std::string& relative, KSError*) {
            result.files.emplace_back(source, relative);
            std::filesystem::path target = std::filesystem::path(folder) / relative;
            std::filesystem::create_directories(target.parent_path());
            std::error_code ec;
            return std::filesystem::copy_file(source, target, ec);
        };
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& store) {
            result.ok =
                store.exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
                    roots, result.path, {}, copy, nullptr, quit, &result.error);
        });
        return result;
    }

    // The import of a database file in an update runner, as the package
    // reader runs it.
    struct Import {
        bool ok = false;
        KSError error;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        std::vector<std::string> fetched; // relative paths asked for
    };
    Import importFile(const std::string& path, uint64_t categoryID, bool sync,
                      uint16_t visibility = 2) {
        Import result;
        TRUserDataDAO::ImportRelativeFileBlock fetch = [&](const std::string& relative, KSError*) {
            result.fetched.push_back(relative);
            return true;
        };
        result.ok = TRUserDataDAO::updateWithBlock(&result.error, [&](TRUserDataDAO& store,
                                                                      KSError* error) {
            return store
                .importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
                    path, categoryID, sync, visibility, fetch, {}, &result.results, nullptr, error);
        });
        return result;
    }

    // What python3's sqlite3 prints for one query over a database file:
    // rows as "a,b" joined by blanks (NULL as "-").
    static std::string rowsIn(const std::string& path, const std::string& sql) {
        return runPythonInSharedSession("import sqlite3, sys\n"
                                        "path, sql = sys.stdin.read().split('\\n', 1)\n"
                                        "c = sqlite3.connect(path)\n"
                                        "f = lambda v: '-' if v is None else str(v)\n"
                                        "print(' '.join(','.join(f(v) for v in r) for r in "
                                        "c.execute(sql).fetchall()))",
                                        path + "\n" + sql);
    }
    std::string rows(const std::string& sql) {
        return rowsIn(TRUserDataDAO::databaseFilePath(), sql);
    }

    static std::string idsText(const platform::IndexSet& ids) {
        std::string text;
        for (uint64_t id : ids)
            text += (text.empty() ? "" : ",") + KSFormat("%llu", (unsigned long long)id);
        return text;
    }
};

} // namespace tervio::test
