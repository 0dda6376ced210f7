/*
 * Gives tests a stored feature class with bound members, the save call they exercise, and ways to
 * read the store back through Python instead of the DAO. A test adds members, loads the class with
 * storedClass(), edits that object and passes it to save() or saveOK(). What was written is then
 * checked with sql() for one query, or by comparing two snapshots with changedTables(). classID_
 * links these steps: SetUp fills it, and the member, layer and loading helpers read it.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {

// Every row of the tables a save touches (dates left out, blobs as hex) and
// every file of the attached-file folder, as python3's sqlite3 and os read
// them: table -> rows.
using Snapshot = std::map<std::string, std::multiset<std::string>>;

inline Snapshot snapshotOfStore(const std::string& folderPath) {
    // The doubled percent signs come out of KSFormat as single ones for Python's own formatting.
    // The folder path is pasted between single quotes, so it must not contain a quote.
    std::string output = pythonOverStore(KSFormat(
        "import os\n"
        "tables = {'t_item': 'id, guid, parent_id, order_idx, type, name, description, "
        "feature_class_id, icon_id, subtype, show_on_map, display_mode, style',\n"
        " 't_property': 'id, feature_class_id, order_idx, name, type, value_type, options',\n"
        " 't_property_lkp': 'item_id, property_id, value',\n"
        " 't_tag': 'id, tag', 't_tag_lkp': 'item_id, tag_id, order_idx',\n"
        " 't_feature_style_lkp': 'item_id, style, value',\n"
        " 't_file': 'id, name, extension, sha1', 't_image': 'id, type, sha1'}\n"
        "c = sqlite3.connect(path)\n"
        "for t, cs in tables.items():\n"
        "    for r in c.execute('SELECT %%s FROM %%s' %% (cs, t)):\n"
        "        print(t + '\\t' + repr(tuple(x.hex() if isinstance(x, bytes) else x "
        "for x in r)))\n"
        "for d, _, fs in os.walk(%@):\n"
        "    for f in fs:\n"
        "        print('folder\\t' + os.path.relpath(os.path.join(d, f), %@))\n",
        "'" + folderPath + "'", "'" + folderPath + "'"));
    Snapshot snapshot;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first tab splits the line, so "t_tag\t(3, 'red')" becomes the row "(3, 'red')"
        // under t_tag. repr escapes tabs and line breaks inside values, which keeps one row on one
        // line. A table without rows gets no key.
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            snapshot[line.substr(0, tab)].insert(line.substr(tab + 1));
    }
    return snapshot;
}

// The tables (and "folder") whose rows differ.
inline std::set<std::string> changedTables(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> changed;
    // Finds tables whose rows changed or vanished; the count() test must come first because at()
    // throws on a missing key.
    for (const auto& [table, rows] : before)
        if (!after.count(table) || after.at(table) != rows)
            changed.insert(table);
    // A table that was empty before has no key there, so its first rows show up only in this
    // second pass.
    for (const auto& [table, rows] : after)
        if (!before.count(table))
            changed.insert(table);
    return changed;
}

inline std::shared_ptr<TRPropertyRelationItem> relationOf(const std::string& name,
                                                          TRPropertyValueType valueType,
                                                          std::optional<std::string> defaultText) {
    // ID 0 goes in for a field that has no row yet; tests read the real ID from the same property
    // object after the save.
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        0, TRItemPropertyTypeUserDefine, valueType, name);
    // No default text is passed on as nullopt, not as an empty string. The view points into
    // defaultText, which outlives the call.
    DTValue value = TRPropertyItem::valueWithFormattedStringOfValueType(
        defaultText ? std::optional<std::string_view>(*defaultText) : std::nullopt, valueType);
    return TRPropertyRelationItem::relationWithPropertyAndValue(property, &value);
}

// A stored feature class saved the way the class screen saves it, with
// bound members beside it.
class ClassSaveTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle(std::string("Hydrant"));
        featureClass->setPreferType(TRFeatureClassPreferTypePoint);
        // Needs the store that the base SetUp prepares, so it runs last. Each test therefore
        // starts with one class that has a title and a point type but no fields, tags or rules.
        classID_ = add(featureClass);
    }

    uint64_t add(const std::shared_ptr<TRItem>& item, uint64_t parentID = 1) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(item, parentID, error);
        });
        // The ID is read from the item itself after the update, so the returned number is the one
        // the add left in the object.
        return item->itemID();
    }
    uint64_t addMember(bool shown = true) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setTitle(std::string("Post"));
        placemark->setAssociatedClassID(classID_);
        placemark->setShowOnMap(shown);
        return add(placemark);
    }
    uint64_t addBoundLayer() {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Hydrants layer"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        uint64_t layerID = add(layer);
        // The binding is written straight into the row, which has to exist first, hence the add
        // above.
        exec(KSFormat("UPDATE t_item SET feature_class_id = %llu WHERE id = %llu",
                      (unsigned long long)classID_, (unsigned long long)layerID));
        return layerID;
    }

    // The class as stored now: what the class screen starts editing from.
    std::shared_ptr<TRUserFeatureClass> storedClass() {
        // Each call loads a new object, so a test that calls it after a save sees what was stored
        // and not its own earlier edits. An item of another type ends up as null through the cast.
        std::shared_ptr<TRUserFeatureClass> featureClass;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
                dao.itemOfIDWithDetail(classID_, true, nullptr));
        });
        EXPECT_TRUE(featureClass);
        return featureClass;
    }

    // Result of one save. The two index sets start empty and are handed to the DAO by pointer, to
    // be filled with item IDs during the save.
    struct Saved {
        bool ok = false;
        KSError error;
        platform::IndexSet changed;
        platform::IndexSet shown;
    };
    // Documents are keyed by field name. The block uses the quit flag and error that
    // updateWithQuitBlock passes in, and the save runs inside that one update, so a quit can undo
    // it as a whole.
    Saved save(const std::shared_ptr<TRUserFeatureClass>& featureClass,
               const std::map<std::string, std::shared_ptr<TRDocumentItem>>& documents = {},
               uint64_t categoryID = 0, KSQuitFlag* quit = nullptr,
               const KSProgressBlock& progress = {}) {
        Saved saved;
        saved.ok = TRUserDataDAO::updateWithQuitBlock(
            quit, &saved.error, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
                return dao
                    .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                        featureClass, categoryID, documents, &saved.changed, &saved.shown, progress,
                        q, e);
            });
        return saved;
    }
    // The ASSERT leaves only this helper when a save fails; the calling test records the failure
    // and carries on.
    void saveOK(const std::shared_ptr<TRUserFeatureClass>& featureClass,
                const std::map<std::string, std::shared_ptr<TRDocumentItem>>& documents = {}) {
        Saved saved = save(featureClass, documents);
        ASSERT_TRUE(saved.ok) << saved.error.description();
    }

    Snapshot snapshot() { return snapshotOfStore(folder().dirPath()); }

    // What python3 prints for one query over the store.
    std::string sql(const std::string& query) {
        // The query sits between double quotes in the Python source, so it may use single quotes
        // but not double ones. Each row prints as a tuple, such as "('x',)" for one column, and no
        // rows give an empty string.
        return pythonOverStore("c = sqlite3.connect(path)\nfor r in c.execute(\"" + query +
                               "\"):\n    print(r)\n");
    }

    uint64_t classID_ = 0;
};

} // namespace tervio::test
