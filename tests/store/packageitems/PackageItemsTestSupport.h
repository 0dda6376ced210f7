/*
 * Gives import tests a second store to fill by hand and one call that imports it into the shared
 * store. Rows go in through raw SQL helpers and files through writePackageFile, and the sequences
 * are set once the rows are written. importPackage builds a traversal over the package, matches
 * GUIDs beforehand when syncing, then imports inside the shared store's update runner and returns
 * outcome, error, progress and id map together. The helpers without a store argument work on
 * package_, which lives from SetUp to TearDown. Results can be read back through Python, apart
 * from the store's own reading code.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace tervio::test {

// The shared store as the target and a package store (its own database file
// and attached-file folder in the test's home) as the source; rows of the
// package are written with plain SQL, the way an older or foreign writer
// leaves them.
class PackageItemsTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        package_ = openPackage("package");
    }
    void TearDown() override {
        // The package is let go before the base fixture tears down, the reverse of the order in
        // SetUp.
        package_.reset();
        PropsStoreTest::TearDown();
    }

    // Truncating the file means that opening the same name again starts from an empty database.
    // The checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value, so callers may get null.
    static std::shared_ptr<TRUserDataDAO> openPackage(const std::string& name) {
        std::string folder = testHome() + "/" + name;
        std::filesystem::create_directories(folder);
        // The package flags do not create the file.
        EXPECT_TRUE(KSFileTruncateOrCreate(folder + "/data.sdb"));
        auto package = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(
            folder + "/data.sdb", TRUserDataDAO::kOpenFlagsPackage);
        EXPECT_TRUE(package);
        if (package) {
            EXPECT_TRUE(package->dirManager()->createSubDirectory());
        }
        return package;
    }

    KSSqliteDatabase& pdb() { return *package_->sqliteDB(); }
    // A failing ASSERT leaves just this helper. The test that called it runs on, already marked as
    // failed.
    void pexec(const std::string& sql) { ASSERT_TRUE(pdb().executeUpdate(sql)) << sql; }

    // Tests fill this by position, so the field order matters: {20001, 1, 1, 1, "Trip"} gives id,
    // type, parent, order and name. New fields belong at the end.
    struct Item {
        uint64_t id;
        uint32_t type;
        uint64_t parentID = 1;
        // Zero means "take it from the id": item 20017 gets order_idx 20017 % 10000 = 17.
        int64_t order = 0;
        std::string name = "";
        std::optional<std::string> guid = std::nullopt;
        int shown = 1;
        uint64_t shortcutID = 0;
        uint64_t iconID = 0;
        uint64_t imageID = 0;
        uint64_t featureClassID = 0;
    };
    // A package row; a placemark gets its place row, a polyline or a
    // multi-polyline its shape.
    void addItem(TRUserDataDAO& store, const Item& item) {
        // Zero stands for "no reference" and becomes SQL NULL for shortcut, image and feature
        // class. The icon id does not pass through here, so an iconID of 0 is stored as 0.
        auto orNull = [](uint64_t v) { return v ? platform::Value(v) : platform::Value(); };
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(
            "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, show_on_map, "
            "shortcut_id, icon_id, image_id, feature_class_id, insert_date, update_date) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 100, 200)",
            item.id, item.guid ? platform::Value(*item.guid) : platform::Value(), item.parentID,
            item.order ? item.order : int64_t(item.id % 10000), item.type, item.name, item.shown,
            orNull(item.shortcutID), item.iconID, orNull(item.imageID),
            orNull(item.featureClassID)));
        // Latitude comes from the last two digits of the id, so 20002 lies at 30.02 and 20013 at
        // 30.13, all on longitude 120.5. Ids that are 100 apart share one position.
        if (item.type == kTypePlacemark) {
            ASSERT_TRUE(store.sqliteDB()->executeUpdate(
                "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) VALUES "
                "(?, 1, ?, ?, 0)",
                item.id, 30.0 + double(item.id % 100) / 100, 120.5));
        }
        // The shape starts with NULL coordinates. A test that needs the line to be read has to
        // update them with encoded points afterwards.
        if (item.type == 3 || item.type == 6) {
            ASSERT_TRUE(store.sqliteDB()->executeUpdate(
                "INSERT INTO t_shape (item_id, coordinates, coord_dimension, coord_type, "
                "line_color, line_width) VALUES (?, NULL, 2, 0, 255, 2.0)",
                item.id));
        }
    }
    void addItem(const Item& item) { addItem(*package_, item); }

    // A value of a property as the store keeps it.
    static platform::Value blobOf(const DTValue& value) {
        // A value without a blob is stored as SQL NULL, not as an empty blob.
        auto blob = value.propertyValueBlob();
        return blob ? platform::Value(*blob) : platform::Value();
    }
    void addProperty(TRUserDataDAO& store, uint64_t id, const std::string& name,
                     TRPropertyValueType valueType, uint64_t featureClassID = 0) {
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(
            "INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type) "
            "VALUES (?, ?, ?, ?, 2, ?)",
            id, featureClassID ? platform::Value(featureClassID) : platform::Value(), id % 100,
            name, valueType));
    }
    void addValue(TRUserDataDAO& store, uint64_t itemID, uint64_t propertyID,
                  const platform::Value& blob) {
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(
            "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)", itemID,
            propertyID, blob));
    }
    // One tag can be given to several items by repeating its id: OR IGNORE keeps the first t_tag
    // row with its first text, and each call adds a link row.
    void addTag(TRUserDataDAO& store, uint64_t itemID, uint64_t tagID, const std::string& text) {
        store.sqliteDB()->executeUpdate("INSERT OR IGNORE INTO t_tag (id, tag, order_idx) VALUES "
                                        "(?, ?, ?)",
                                        tagID, text, tagID % 100);
        ASSERT_TRUE(store.sqliteDB()->executeUpdate(
            "INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (?, ?, 1)", itemID, tagID));
    }
    // A file of the package's folder at the relative path.
    void writePackageFile(const std::string& relativePath, const std::string& content) {
        // The folder name is the one SetUp passes to openPackage, so this serves package_ and no
        // other store opened by a test.
        std::string path = testHome() + "/package/" + relativePath;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(KSFileWriteContents(path, platform::Bytes(content.begin(), content.end())));
    }
    // Rows are inserted with explicit ids, so the sequences are set by hand to 30000, above the
    // ids from 20001 upwards that tests give their items.
    void setPackageSequences() {
        for (uint32_t id = 1; id <= 6; ++id)
            package_->setSequenceOfID(30000, id, nullptr);
    }

    // The source item id -> the first target item of the same GUID, as the
    // package import builds it.
    std::map<uint64_t, std::shared_ptr<TRItem>> guidMatches(TRUserDataDAO& source) {
        std::map<uint64_t, std::shared_ptr<TRItem>> matches;
        auto rs = source.sqliteDB()->executeQuery(
            "SELECT id, guid FROM t_item WHERE guid IS NOT NULL AND guid <> ''");
        // The source query is read to its end before the first lookup in the target store. A query
        // that fails leaves the map empty.
        std::vector<std::pair<uint64_t, std::string>> guids;
        while (rs && rs->next())
            guids.emplace_back(rs->unsignedIntegerForColumnIndex(0),
                               rs->stringForColumnIndex(1).value_or(""));
        // Items whose GUID the target lacks get no entry. Two source items with one GUID both
        // point to the same target item.
        for (const auto& [id, guid] : guids)
            if (auto item = dao()->itemOfGUIDWithDetail(guid, false, nullptr))
                matches[id] = item;
        return matches;
    }

    struct Import {
        bool ok = false;
        KSError error;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        TRUserDataDAO::IDMap items;
        std::vector<float> progress;
    };
    struct Options {
        uint64_t categoryID = 1;
        bool sync = false;
        uint16_t visibility = 1;
        // An engaged but empty vector is passed on as an empty selection. It does not fall back to
        // the user root.
        std::optional<std::vector<uint64_t>> selection = std::nullopt; // the user root when none
        TRUserDataDAO::ImportRelativeFileBlock fetch = nullptr;
        KSQuitFlag* quit = nullptr;
    };
    // Imports the package (or a selection of it) into the shared store inside
    // its update runner.
    Import importPackage(const Options& options) {
        Import result;
        auto traversal = options.selection
                             ? TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(
                                   *options.selection, package_)
                             : TRUserItemTraversal::traversalUnderUserRootInUserDataDAO(package_);
        // Matching runs in its own query block, finished before the update begins. Without sync
        // the import receives a null pointer instead of an empty map.
        std::map<uint64_t, std::shared_ptr<TRItem>> matches;
        if (options.sync)
            TRUserDataDAO::queryWithBlock(
                [&](TRUserDataDAO&) { matches = guidMatches(*package_); });
        result.ok = TRUserDataDAO::updateWithQuitBlock(
            options.quit, &result.error, [&](TRUserDataDAO& dao, KSQuitFlag* quit, KSError* error) {
                // Of the relative id maps just the one for items is collected, and the null
                // pointers after it stand for icons, images, files, tags, properties and links.
                // The plain false keeps existing icons from being replaced. The lambda's own quit
                // and error are passed on, not those of the caller.
                return dao
                    .importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
                        traversal, *package_, options.categoryID, options.sync, options.visibility,
                        false, [&](float rate) { result.progress.push_back(rate); }, nullptr,
                        options.fetch, options.sync ? &matches : nullptr, &result.items, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, &result.results, nullptr, quit,
                        error);
            });
        return result;
    }

    // python3's sqlite3 over the shared store: rows "a,b" joined by blanks,
    // NULL as "-".
    std::string rows(const std::string& sql) {
        // Two rows (1, NULL) and (2, x'0a') print as "1,- 2,0a". The query sits inside a Python
        // string in triple double quotes, so it must not end in a double quote, and backslashes in
        // it are read by Python first. The program uses sqlite3 and path without defining them, so
        // pythonOverStore has to supply both.
        std::string printed =
            pythonOverStore("c = sqlite3.connect(path)\n"
                            "f = lambda v: '-' if v is None else (v.hex() if isinstance(v, "
                            "bytes) else str(v))\n"
                            "print(' '.join(','.join(f(v) for v in r) for r in c.execute(\"\"\"" +
                            sql + "\"\"\").fetchall()))");
        while (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        return printed;
    }
    // The cast makes the argument fit %llu on platforms where uint64_t is unsigned long.
    static std::string idText(uint64_t id) { return KSFormat("%llu", (unsigned long long)id); }

    std::shared_ptr<TRUserDataDAO> package_;
};

} // namespace tervio::test
