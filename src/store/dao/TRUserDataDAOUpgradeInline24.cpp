// The short upgrade steps from 2.4 to 2.5.0: item GUIDs, links and metadata,
// label styles, text overlays, photo values, option lists and photos of the
// southern hemisphere.

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringSearch.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRLegacyConditionConverter.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAOUpgradeInlineSteps.h"
#include "store/files/TRUserDataDirManager.h"

using TRUserDataDAOQueries::query;
using TRUserDataDAOQueries::update;

namespace {

// Each step works on the SQLite connection of the DAO it is given and builds on what earlier steps
// left: the first rebuilds t_item, which later ones then read or update. Statements are chained so
// that the first failure ends a step with false, leaving the rows already changed to the caller's
// transaction. The photo step at the end is the exception: it reports no result. Steps that
// rewrite rows first collect them in memory and close the result set, and only then change the
// tables they were read from. An import gets the new table layout, but no item GUIDs, built-in
// category or item indexes.
constexpr uint64_t kOldTemporaryCategoryID = 2;
constexpr uint32_t kLinkSequenceID = 5;
// The links sequence starts from this value when its row is inserted.
constexpr uint64_t kFirstSequenceValue = 10001;
constexpr uint32_t kStyleLabelPropertyName = 143;
constexpr uint32_t kStyleLabelText = 123;
constexpr uint32_t kStyleShowLengthLabel = 214;
constexpr uint32_t kStyleLineLabelShown = 220;
constexpr uint32_t kStyleLineLabelText = 221;
// A single bit of display_mode, so it is tested with & and cleared with & ~, leaving the other
// bits alone.
constexpr uint32_t kDisplayModeShowLength = 64;
constexpr uint32_t kPropertyValueTypePhoto = 20;

// An empty GUID is bound as an empty Value, not as ''. The guid column gets a unique index, which
// would refuse a second '' but lets NULL repeat.
platform::Value guidValue(const std::string& guid) {
    return guid.empty() ? platform::Value() : platform::Value(guid);
}

// ---- 2.4 ----

bool copyItemsWithGUIDs(TRUserDataDAO& dao, bool forImport, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // The INSERT names no columns, so this SELECT must list them in exactly the order of the
    // CREATE TABLE in stepTo2_4, with the GUID second. Changing one without the other would put
    // values into the wrong columns.
    constexpr const char* copy =
        "INSERT INTO t_item SELECT id, %@, parent_id, order_idx, shortcut_id, type, name, "
        "short_name, description, feature_class_id, icon_id, icon_color, image_id, show_on_map, "
        "display_mode, indicator_index, remind_distance, subtype, insert_date, update_date, "
        "access_date FROM t_temp_item";
    // Imported rows keep a NULL guid; the device identifier of this installation is not stamped on
    // them.
    if (forImport)
        return update(db, error, KSFormat(copy, "Null"));
    // The device identifier is bound, never written into the statement: it
    // is free text and may hold quotes.
    std::string deviceID = TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or("");
    // SQLite appends the row id to the bound prefix: with device "ab", item 17 gets "DabL17".
    // Since id is the primary key, no two copied rows can get the same GUID.
    return update(db, error, KSFormat(copy, "? || id"), KSFormat("D%@L", deviceID));
}

// The item indexes as this step left them, written out rather than taken
// from the current schema: a later schema change must not change an old step.
const TRUserDataDAO::IndexSpecifications& itemIndexes() {
    // Built on the first call and never freed, so the returned reference stays valid for the life
    // of the process.
    static const auto* indexes = new TRUserDataDAO::IndexSpecifications{
        {"t_item",
         {{"parent_id"},
          {"shortcut_id"},
          {"type"},
          {"show_on_map"},
          {"icon_id"},
          {"parent_id", "order_idx"},
          {"parent_id", "type"}}},
    };
    return *indexes;
}

// Adds the category as the last child of the system root: if the highest order index there is 6,
// it gets 7. The explicit NULL for show_on_map matters, because leaving the column out would store
// its default of 1.
bool addBuildInDataCategory(TRUserDataDAO& dao, KSError* error) {
    std::shared_ptr<TRUserCategory> category = TRUserCategory::buildInDataCategory();
    uint64_t categoryID = category->itemID();
    double now = platform::wallSeconds();
    return update(*dao.sqliteDB(), error,
                  "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, description, "
                  "show_on_map, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)",
                  categoryID, guidValue(dao.itemGUIDFromID(categoryID)), TRUserCategoryIDSystemRoot,
                  dao.maxOrderIndexOfCategoryID(TRUserCategoryIDSystemRoot) + 1, TRItemTypeCategory,
                  platform::Value(category->title()), platform::Value(category->subtitle()), now,
                  now);
}

// What only the user's own database gets: the old table and category go,
// the fixed categories get their GUIDs, the built-in data category and the
// item indexes come.
bool finishOwnItemTable(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // Indexes follow a renamed table and keep their names, and dropping the table removes them.
    // The drop therefore has to come before the new indexes are created, so that the old names are
    // free again.
    if (!update(db, error, "DROP TABLE t_temp_item") ||
        !update(db, error, "DELETE FROM t_item WHERE id = ?", kOldTemporaryCategoryID))
        return false;
    // The copy gave these rows a device-based GUID like any other item; here it is replaced by the
    // one the DAO derives from the fixed id. A category that is absent from the table matches no
    // row, which is not a failure.
    for (uint64_t categoryID :
         {TRUserCategoryIDUserRoot, TRUserCategoryIDDropPin, TRUserCategoryIDSearchResult}) {
        if (!update(db, error, "UPDATE t_item SET guid = ? WHERE id = ?",
                    guidValue(dao.itemGUIDFromID(categoryID)), categoryID))
            return false;
    }
    if (!addBuildInDataCategory(dao, error))
        return false;
    // The unique index comes after all GUIDs are written, since SQLite refuses to create it over
    // duplicates. A clash between a copied, fixed or built-in row thus fails the step here.
    const TRUserDataDAO::IndexSpecifications unique{{"t_item", {{"guid"}}}};
    // These calls take no error argument, so the error is fetched from the database afterwards.
    if (!dao.createIndexOfTableWithIndexesUnique(itemIndexes(), false) ||
        !dao.createIndexOfTableWithIndexesUnique(unique, true))
        return TRInlineUpgrade::failWithLastError(dao, error);
    return true;
}

// Runs for imports too. The unique index allows one link of a given type between the same two
// items in the same direction. The version row holds the current model version rather than 2.4;
// later steps still run, because the driver compares against the version it read before the first
// step.
bool addLinksAndMetadata(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    return update(db, error,
                  "CREATE TABLE t_link(id           INTEGER PRIMARY KEY,type         INTEGER,"
                  "from_item_id INTEGER,to_item_id   INTEGER)") &&
           dao.createIndexWithTableNameIndexColumnsUnique(
               "t_link", {"type", "from_item_id", "to_item_id"}, true, error) &&
           update(db, error, "INSERT INTO t_sequence (id, sequence) VALUES (?, ?)", kLinkSequenceID,
                  kFirstSequenceValue) &&
           update(
               db, error,
               "CREATE TABLE t_metadata(name  TEXT PRIMARY KEY,value TEXT,update_date Double)") &&
           update(db, error, "INSERT INTO t_metadata (name, value, update_date) VALUES (?, ?, ?)",
                  "version", TRCurrentDataModelVersion, platform::wallSeconds()) &&
           dao.setUniqueDeviceID(TRConfigurationsDAO::sharedDAO().uniqueDeviceID(), error);
}

// ---- 2.4.0.1 ----

bool styleRowsToLabelExpressions(KSSqliteDatabase& db, KSError* error) {
    auto rs = query(db, error, "SELECT item_id, value FROM t_feature_style_lkp WHERE style = ?",
                    kStyleLabelPropertyName);
    if (!rs)
        return false;
    // The rows are held in memory because the DELETE below removes the very rows being read.
    std::vector<std::pair<uint64_t, std::string>> labels;
    while (rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumnIndex(0);
        std::optional<std::string> name = rs->stringForColumnIndex(1);
        // A row with item id 0 or a NULL value is not collected, so it disappears with the DELETE
        // and gets no replacement.
        if (itemID != 0 && name)
            labels.emplace_back(itemID, *name);
    }
    rs->close();
    if (!update(db, error, "DELETE FROM t_feature_style_lkp WHERE style = ?",
                kStyleLabelPropertyName))
        return false;
    // The property name is wrapped in brackets to make it an expression: "Height" is stored as
    // "[Height]".
    for (const auto& [itemID, name] : labels) {
        if (!update(db, error,
                    "INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (?, ?, ?)",
                    itemID, kStyleLabelText, KSFormat("[%@]", name)))
            return false;
    }
    return true;
}

// Only items whose switch was "1" are remembered, but the DELETE clears the old style whatever its
// value. Each remembered item then gets two rows, one that shows the line label and one that sets
// its text to "[meters]".
bool lengthLabelSwitchesToLabelStyles(KSSqliteDatabase& db, KSError* error) {
    auto rs =
        query(db, error, "SELECT item_id FROM t_feature_style_lkp WHERE style = ? AND value = ?",
              kStyleShowLengthLabel, "1");
    if (!rs)
        return false;
    std::vector<uint64_t> itemIDs = rs->getUnsignedIntegersThenClose();
    if (!update(db, error, "DELETE FROM t_feature_style_lkp WHERE style = ?",
                kStyleShowLengthLabel))
        return false;
    constexpr const char* insert =
        "INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (?, ?, ?)";
    for (uint64_t itemID : itemIDs) {
        if (!update(db, error, insert, itemID, kStyleLineLabelShown, "1") ||
            !update(db, error, insert, itemID, kStyleLineLabelText, "[meters]"))
            return false;
    }
    return true;
}

// ---- 2.4.0.3 ----

struct PhotoValue {
    // Item and property together pick the t_property_lkp row to clear when the value turns out
    // unsound.
    uint64_t itemID = 0;
    uint64_t propertyID = 0;
    // Stays empty when no data could be read, which then fails the 4-byte length test.
    platform::Bytes value;
};

// A photo value is the 4-byte id of an image of type 9; 0 means no photo.
bool isSoundPhotoValue(KSSqliteDatabase& db, const platform::Bytes& value, KSError* error,
                       bool* readFailed) {
    // A wrong length is unsound but not a read error, so readFailed is left untouched here; the
    // caller has to set it to false beforehand.
    if (value.size() != 4)
        return false;
    uint32_t imageID = 0;
    // The lowest byte comes first: 10 27 00 00 in hex gives 0x2710, which is 10000. The cast
    // precedes the shift so that a top byte of 0x80 or more is not shifted into the sign bit of an
    // int.
    for (size_t i = 0; i < 4; ++i)
        imageID |= uint32_t(value[i]) << (8 * i);
    if (imageID == 0)
        return true;
    // The answer has three states: found, not found, or no value when the query failed. The last
    // also returns false, and only readFailed tells the caller to stop instead of clearing the
    // value.
    auto found =
        TRUserDataDAOQueries::exists(db, error, "SELECT 1 FROM t_image WHERE id = ? AND type = ?",
                                     imageID, TRUserImageTypeMediaProperty);
    *readFailed = !found;
    return found.value_or(false);
}

// ---- 2.4.6 ----

using ConditionPairs = std::vector<std::pair<std::string, platform::Value>>;

// Collects the condition rows worth keeping, in option order. An option without a row adds
// nothing, and if it has several, only the first one returned is taken. No value means a query
// failed, whereas an empty list means that nothing matched.
std::optional<ConditionPairs> conditionsAmongOptions(KSSqliteDatabase& db, uint64_t propertyID,
                                                     const std::vector<std::string>& options,
                                                     KSError* error) {
    ConditionPairs pairs;
    std::set<std::string> seen;
    for (const std::string& option : options) {
        // An option listed twice has one condition row.
        if (!seen.insert(option).second)
            continue;
        auto rs = query(db, error,
                        "SELECT feature_class_id FROM t_property_condition_lkp WHERE property_id "
                        "= ? AND condition = ?",
                        propertyID, option);
        if (!rs)
            return std::nullopt;
        // The class id is carried over as a generic value, so it is written back without being
        // forced into a number.
        if (rs->next())
            pairs.emplace_back(option, rs->objectAtIndexedSubscript(0));
        rs->close();
    }
    return pairs;
}

// Splits one property's combined options: condition rows survive only for listed options, and
// legacy conditions leave the option list. For options A and B with B a legacy condition, and rows
// for B and C, the B row stays, the C row goes, and the options become just A.
bool separateOptionsOfProperty(KSSqliteDatabase& db, uint64_t propertyID, const std::string& stored,
                               KSError* error) {
    std::optional<std::vector<std::string>> options =
        TRPropertyItem::optionalValuesFromCombinedString(stored);
    // With no options to go by, both the property and its condition rows stay as they are.
    if (!options || options->empty())
        return true;
    // Must run before the DELETE, as the pairs are read from the rows it removes.
    auto pairs = conditionsAmongOptions(db, propertyID, *options, error);
    if (!pairs || !update(db, error, "DELETE FROM t_property_condition_lkp WHERE property_id = ?",
                          propertyID))
        return false;
    for (const auto& [condition, featureClassID] : *pairs) {
        if (!update(db, error,
                    "INSERT INTO t_property_condition_lkp (property_id, condition, "
                    "feature_class_id) VALUES (?, ?, ?)",
                    propertyID, condition, featureClassID))
            return false;
    }
    // Legacy conditions are filtered out only now, because their rows had to be looked up above by
    // the full option list.
    std::vector<std::string> values;
    for (const std::string& option : *options)
        if (!TRIsLegacyCondition(option))
            values.push_back(option);
    // If every option was a legacy condition, the combiner is handed no value instead of an empty
    // list.
    std::optional<std::string> combined = TRPropertyItem::combinedStringOfOptionalValues(
        values.empty() ? std::nullopt : std::optional(values));
    // Skips the write when recombining gives the stored text again. A missing result never equals
    // a string, so that case goes on to the UPDATE.
    if (combined == stored)
        return true;
    return update(db, error, "UPDATE t_property SET options = ? WHERE id = ?",
                  platform::Value(combined), propertyID);
}

// Letter case is ignored, so "JPG" and "Jpeg" both count; a missing type does not.
bool isJPEGFileType(const std::optional<std::string>& fileType) {
    if (!fileType)
        return false;
    return strcasecmp(fileType->c_str(), "jpg") == 0 || strcasecmp(fileType->c_str(), "jpeg") == 0;
}

// The repair patches the file it is given in place. It patches a copy, and
// the copy replaces the photo through the attached-file directory, whose
// transaction brings the old photo back when a later step fails.
bool repairSouthernPhoto(TRUserDataDAO& dao, uint64_t imageID, const std::string& path,
                         const std::string& fileType) {
    // The image id in the name gives each photo its own temporary file. A leftover from an earlier
    // run is removed first, so the repair starts from the photo's present bytes.
    std::string copy = platform::paths::join(
        platform::paths::temporary(),
        KSFormat("southern-photo-%llu", static_cast<unsigned long long>(imageID)));
    KSFileRemoveIfExistAtPath(copy);
    // The order protects the stored photo: it is replaced only after both the copy and the repair
    // have succeeded.
    bool repaired = KSFileCopyItem(path, copy, nullptr) &&
                    KSImageRepairSouthernLatitudeRef(copy, 1) &&
                    dao.dirManager()->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
                        imageID, copy, false, fileType, {}, nullptr, nullptr);
    // Reached on success and failure alike, so no temporary copy is left to pile up.
    KSFileRemoveIfExistAtPath(copy);
    return repaired;
}

} // namespace

namespace TRInlineUpgrade {

// The old table is renamed first to free the name t_item, then its rows are copied into the new
// layout. For an import finishOwnItemTable is skipped, so t_temp_item remains in that database.
bool stepTo2_4(TRUserDataDAO& dao, bool forImport, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    return update(db, error, "ALTER TABLE t_item RENAME TO t_temp_item") &&
           update(db, error,
                  "CREATE TABLE t_item(id          INTEGER PRIMARY KEY,guid        TEXT,"
                  "parent_id   INTEGER,order_idx   INTEGER,shortcut_id INTEGER,type        "
                  "INTEGER,name        TEXT,short_name  TEXT,description TEXT,feature_class_id "
                  "INTEGER,icon_id     INTEGER DEFAULT 0,icon_color  INTEGER,image_id        "
                  "INTEGER,show_on_map     INTEGER DEFAULT 1,display_mode    INTEGER,"
                  "indicator_index INTEGER,remind_distance INTEGER,subtype         INTEGER,"
                  "insert_date     Double,update_date     Double,access_date     Double)") &&
           copyItemsWithGUIDs(dao, forImport, error) &&
           (forImport || finishOwnItemTable(dao, error)) && addLinksAndMetadata(dao, error);
}

// The bit is cleared without touching the others: a display_mode of 70 (64 + 4 + 2) becomes 6. The
// WHERE clause leaves out items without the bit, including those with a NULL display_mode, so
// their short names are kept.
bool stepTo2_4_0_1(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // Lines, tracks and routes that showed their length get it as label text.
    return styleRowsToLabelExpressions(db, error) &&
           update(db, error,
                  "UPDATE t_item SET short_name = ?, display_mode = display_mode & ~? WHERE type "
                  "IN (?, ?, ?) AND (display_mode & ?) != 0",
                  "[meters]", kDisplayModeShowLength, TRItemTypePolyline, TRItemTypeTrackPath,
                  TRItemTypeDirectionRoute, kDisplayModeShowLength) &&
           lengthLabelSwitchesToLabelStyles(db, error);
}

// Creates an empty table; item_id as primary key allows one overlay row per item.
bool stepTo2_4_0_2(TRUserDataDAO& dao, KSError* error) {
    return update(*dao.sqliteDB(), error,
                  "CREATE TABLE t_text_overlay(    item_id         INTEGER PRIMARY KEY,    "
                  "box_type        INTEGER,    ctype           INTEGER,    text_bounding   BLOB,  "
                  "  text_rotation   Double DEFAULT 0.0,    text_scale      Double DEFAULT 1.0,  "
                  "  text_color      INTEGER,    halo_color      INTEGER,    fill_color      "
                  "INTEGER,    line_color      INTEGER,    line_width      Double,    target_lat  "
                  "    Double,    target_lng      Double)");
}

// Clears photo values that point to no suitable image, while the row itself stays. The cast
// decides odd cases: the number 17 becomes the two bytes of its text, fails the length test and is
// set to NULL.
bool stepTo2_4_0_3(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // Values are read as bytes whatever their storage class, so a text or a
    // number in a photo value counts by its length like a blob.
    auto rs = query(db, error,
                    "SELECT t_property_lkp.item_id, t_property_lkp.property_id, "
                    "CAST(t_property_lkp.value AS BLOB) FROM t_property, t_property_lkp WHERE "
                    "t_property.id = t_property_lkp.property_id AND t_property.value_type = ? AND "
                    "t_property_lkp.value IS NOT NULL",
                    kPropertyValueTypePhoto);
    if (!rs)
        return false;
    std::vector<PhotoValue> values;
    while (rs->next())
        values.push_back(PhotoValue{rs->unsignedIntegerForColumnIndex(0),
                                    rs->unsignedIntegerForColumnIndex(1),
                                    rs->dataForColumnIndex(2).value_or(platform::Bytes())});
    // Closed before the loop, which updates the same table the query was reading.
    rs->close();
    for (const PhotoValue& value : values) {
        bool readFailed = false;
        if (isSoundPhotoValue(db, value.value, error, &readFailed))
            continue;
        // Reached for an unsound value or a failed lookup; a failed lookup must end the step, or a
        // good photo reference could be erased.
        if (readFailed ||
            !update(db, error,
                    "UPDATE t_property_lkp SET value = NULL WHERE item_id = ? AND property_id = ?",
                    value.itemID, value.propertyID))
            return false;
    }
    return true;
}

// Properties with NULL options are not selected, so their condition rows are untouched. The list
// is read in full first, because handling a property may update t_property.
bool stepTo2_4_6(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto rs = query(db, error, "SELECT id, options FROM t_property WHERE options IS NOT NULL");
    if (!rs)
        return false;
    std::vector<std::pair<uint64_t, std::string>> properties;
    while (rs->next())
        properties.emplace_back(rs->unsignedIntegerForColumnIndex(0),
                                rs->stringForColumnIndex(1).value_or(""));
    rs->close();
    for (const auto& [propertyID, options] : properties) {
        if (!separateOptionsOfProperty(db, propertyID, options, error))
            return false;
    }
    return true;
}

// Returns nothing, so a failed query or an unrepaired photo cannot stop the upgrade. It looks at
// photos used by items placed south of the equator; a latitude of exactly 0 is not selected.
void stepTo2_5_0(TRUserDataDAO& dao, bool forImport) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto rs = db.executeQuery("SELECT m.id, m.file_type FROM t_item i, t_image m, t_place p WHERE "
                              "i.id = p.item_id AND i.image_id = m.id AND p.latitude < 0 AND "
                              "m.type = ?",
                              TRUserImageTypePhoto);
    if (!rs)
        return;
    // Keyed by image id, so a photo shared by several items is repaired once, although the join
    // returns it for each of them.
    std::map<uint64_t, std::string> photos;
    while (rs->next()) {
        std::optional<std::string> fileType = rs->stringForColumnIndex(1);
        if (isJPEGFileType(fileType))
            photos[rs->unsignedIntegerForColumnIndex(0)] = *fileType;
    }
    rs->close();
    int64_t patched = 0;
    for (const auto& [imageID, fileType] : photos) {
        std::optional<std::string> path = dao.userImageFilePathOfImageID(imageID);
        // A photo without a path or whose file is gone is passed over, and only completed repairs
        // are counted.
        if (path && KSFileExistAtPath(*path) && repairSouthernPhoto(dao, imageID, *path, fileType))
            ++patched;
    }
    if (!forImport && patched > 0)
        KSLog("%ld images have been updated for latitude reference issue.", patched);
}

} // namespace TRInlineUpgrade
