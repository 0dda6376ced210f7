#include "store/dao/TRUserDataDAO.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/data/KSByteOrder.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserImage.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/files/TRUserDataDirManager.h"

namespace {

constexpr uint32_t kImageTypeSystemIcon = 1;
constexpr uint32_t kImageTypePhoto = 3;
constexpr uint32_t kImageTypePropertyPhoto = 9;
// Upper bound of the system icon fix, compared with <: a row with id 9999 can be renumbered, one
// with id 10000 is not looked at.
constexpr uint64_t kFirstUserImageID = 10000;
constexpr uint32_t kPropertyTypeCustom = 2;
constexpr uint32_t kValueTypeDouble = 7;
constexpr uint32_t kValueTypeNumber = 13;
constexpr uint32_t kValueTypeDate = 14;
constexpr uint32_t kValueTypeDateTime = 15;
constexpr uint32_t kValueTypePhoto = 20;
constexpr uint32_t kValueTypeScript = 30;
constexpr uint32_t kItemTypeGISLayer = 70;
constexpr uint32_t kItemTypeFeatureClass = 2001;
constexpr uint64_t kFirstCustomPropertyID = 10000;
constexpr uint32_t kStyleIconID = 111;
constexpr uint32_t kFileSequenceID = 6;
constexpr uint64_t kFirstSequenceValue = 10001;
constexpr uint32_t kDisplayModeTiledMapBit = 16;
constexpr uint32_t kItemTypeTiledMapKinds[] = {40, 41, 50};
// The longest text a stored double becomes; 16 significant digits fit many times over.
constexpr size_t kMaxDoubleTextBytes = 256;

// Default markers of old releases were published under other names; the
// pictures of points 1 and 2 swapped names with the high-resolution set.
struct RenamedMarker {
    const char* oldKey;
    const char* newKey;
};
// Matched against the whole key, byte for byte. Because points 1 and 2 cross here, two rows can
// want each other's id, which renumberSystemIconRows has to cope with.
constexpr RenamedMarker kRenamedMarkers[] = {
    {"http://www.kesora.com/apps/tervio/marker/marker_default_point1.png",
     "https://www.kesora.com/apps/tervio/marker/marker_default_point2@2x.png"},
    {"http://www.kesora.com/apps/tervio/marker/marker_default_point2.png",
     "https://www.kesora.com/apps/tervio/marker/marker_default_point1@2x.png"},
    {"http://www.kesora.com/apps/tervio/marker/marker_default_point3.png",
     "https://www.kesora.com/apps/tervio/marker/marker_default_point3@2x.png"},
};

// Lets callers write the bound values as a brace list; their order must follow the ? marks in the
// statement.
bool update(KSSqliteDatabase& db, std::string_view sql, platform::Array arguments, KSError* error) {
    return db.executeUpdateWithArguments(sql, arguments, error);
}

// Accepts an empty block, so the steps can report without testing for a listener.
void report(const KSProgressBlock& progress, float rate) {
    if (progress)
        progress(rate);
}

// Reports start + span x the finished fraction of `total` units.
std::shared_ptr<KSProgressCounter> spanCounter(const KSProgressBlock& progress, uint64_t total,
                                               float start, float span) {
    // No listener gives a null counter, which advance() accepts, so loops need no test of their
    // own.
    if (!progress)
        return nullptr;
    // The block is captured by copy and does not depend on the caller's reference. With start 0.2
    // and span 0.8, half of the units done reports 0.2 + 0.8 x 0.5 = 0.6.
    return KSProgressCounter::counterWithTotalCountOnProgress(
        total, [progress, start, span](float rate) { progress(start + span * rate); });
}

void advance(const std::shared_ptr<KSProgressCounter>& counter) {
    if (counter)
        counter->increase();
}

// Old stored doubles (8 bytes, host order) become their decimal text, with
// "." in every region: the text is what the store keeps from now on.
// Values outside that format are kept as they are, except an empty blob,
// which never held a number.
void doubleBlobToDoubleStrBlob(sqlite3_context* context, int, sqlite3_value** arguments) {
    sqlite3_value* value = arguments[0];
    // Numbers, text and NULL pass through unchanged. The converted result is a blob again, so this
    // test does not recognise a value that was already converted: the SQL around the function must
    // pick old values only.
    if (sqlite3_value_type(value) != SQLITE_BLOB) {
        sqlite3_result_value(context, value);
        return;
    }
    int length = sqlite3_value_bytes(value);
    // Comes before the short-blob test, which would otherwise keep the empty blob instead of
    // turning it into NULL.
    if (length == 0) {
        sqlite3_result_null(context);
        return;
    }
    // The memcpy below reads 8 bytes, so a shorter blob has to leave here or the read would run
    // past its end.
    if (length < static_cast<int>(sizeof(double))) {
        sqlite3_result_value(context, value);
        return;
    }
    double number = 0;
    // Copied rather than read through a cast pointer, since SQLite's blob memory need not be
    // aligned for a double.
    std::memcpy(&number, sqlite3_value_blob(value), sizeof number);
    std::string text = KSPOSIXStringFromDouble(number);
    if (text.size() > kMaxDoubleTextBytes)
        text.resize(kMaxDoubleTextBytes);
    // SQLITE_TRANSIENT makes SQLite take its own copy before the call returns; the local string is
    // gone right after.
    sqlite3_result_blob(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// SQL functions belong to one connection, so each step that names this one in a statement
// registers it there first. The registration only answers yes or no, so the error is set here.
bool registerDoubleBlobFunction(KSSqliteDatabase& db, KSError* error) {
    if (KSSqliteCreateFunction(&db, "DTDoubleBlobToDoubleStrBlob", 1, doubleBlobToDoubleStrBlob))
        return true;
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorUpdateFailed));
    return false;
}

// A photo value's image id: 4 bytes unsigned, 8 bytes 64-bit; 0 for any other form.
uint64_t imageIDOfPhotoValue(const platform::Bytes& value) {
    // The step through uint32_t prevents sign extension: an id with the top bit set widens to
    // 2147483648 and not to a huge 64-bit number.
    if (value.size() == 4)
        return static_cast<uint32_t>(KSInt32ValueFromData(value));
    if (value.size() == 8)
        return static_cast<uint64_t>(KSInt64ValueFromData(value));
    return 0;
}

// The id a tile-cache entry is named after: decimal digits written exactly as
// the number prints, no extension.
std::optional<uint64_t> tileCacheIDOfName(const std::string& name) {
    uint64_t cacheID = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), cacheID);
    // Three tests in one: the parse must succeed (an empty name or a number beyond 64 bits fails),
    // it must use up the whole name ("12.png" stops at the dot), and printing the number must give
    // the name back ("007" parses as 7 but prints "7", so it is refused).
    if (ec != std::errc() || end != name.data() + name.size() ||
        KSFormat("%llu", static_cast<unsigned long long>(cacheID)) != name)
        return std::nullopt;
    return cacheID;
}

// 3 gives "?, ?, ?" and 0 gives an empty text.
std::string joinedPlaceholders(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

// ---- System icon fix ----

struct SystemIconFix {
    // Image id -> new key, under the id the row has before renumbering, so these keys must be
    // written before any row moves. A row can appear here without being renumbered.
    std::map<uint64_t, std::string> newKeys;
    // Old id -> built-in id, ascending by old id.
    std::map<uint64_t, uint64_t> renumbered;
};

// Finds the built-in id for a key the bundle does not know as it stands, first through the marker
// list, then by trying the http form of an https address. The replacement must be empty on entry,
// because emptiness is how the code tells that nothing matched yet. It stays filled when the new
// key has no built-in id either, and the answer is then 0.
uint64_t bundleIDOfRenamedKey(const std::string& key, std::string* replacement) {
    for (const RenamedMarker& marker : kRenamedMarkers) {
        if (key == marker.oldKey)
            *replacement = marker.newKey;
    }
    if (replacement->empty() && key.size() >= 8 && strncasecmp(key.c_str(), "https://", 8) == 0)
        *replacement = "http://" + key.substr(8);
    if (replacement->empty()) {
        KSExpect(!replacement->empty());
        return 0;
    }
    return TRBundleResourceDAO::sharedDAO().bundleImageIDOfURL(*replacement);
}

// Only reads and plans; the database is changed later from the collected maps, after the result
// set is closed. A row without an id or key is passed over, not treated as a failure.
bool collectSystemIconFix(KSSqliteDatabase& db, SystemIconFix* fix, KSError* error) {
    auto rs = db.executeQueryWithArguments(
        "SELECT id, key FROM t_image WHERE type = ? AND id < ?",
        platform::Array{platform::Value(kImageTypeSystemIcon), platform::Value(kFirstUserImageID)},
        error);
    if (!rs)
        return false;
    while (rs->next()) {
        uint64_t imageID = rs->unsignedIntegerForColumnIndex(0);
        std::string key = rs->stringForColumnIndex(1).value_or("");
        if (!KSExpect(imageID != 0 && !key.empty()))
            continue;
        // The stored key is tried first, so a key the bundle still knows is never rewritten.
        uint64_t bundleID = TRBundleResourceDAO::sharedDAO().bundleImageIDOfURL(key);
        if (bundleID == 0) {
            std::string replacement;
            bundleID = bundleIDOfRenamedKey(key, &replacement);
            if (!replacement.empty())
                fix->newKeys[imageID] = replacement;
        }
        // No built-in picture means there is no id to move to, and an equal id means the row is
        // already in place. A replacement key noted above is kept in both cases.
        if (!KSExpect(bundleID != 0) || bundleID == imageID)
            continue;
        fix->renumbered[imageID] = bundleID;
        KSLog("System Icon Fix: imageID=%llu, bundleImageID=%llu", imageID, bundleID);
    }
    rs->close();
    return true;
}

// Writes the built-in picture as the image file of the id.
bool storeBundleIconFile(TRUserDataDirManager& folder, uint64_t iconID, KSError* error) {
    auto& bundle = TRBundleResourceDAO::sharedDAO();
    std::optional<std::string> path = bundle.bundleImagePathOfID(iconID);
    std::shared_ptr<TRUserImage> image = bundle.bundleImageOfID(iconID);
    // A file left under this id would stand in the way of the new one. The result of removing it
    // is ignored; the add below decides whether the step goes on.
    if (!KSExpect(!folder.existImageOfID(iconID)))
        folder.removeImageFileOfID(iconID, nullptr);
    // The first false asks not to delete the source file: the built-in picture has to outlive the
    // copy.
    if (path && image &&
        folder.addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
            iconID, *path, false, image->originalFileType(), {}, nullptr, error))
        return true;
    KSLogError("Insert new Icon image to Database failed with ID: %llu", iconID);
    return false;
}

// Moves the rows whose built-in id is free; a row whose built-in id is
// taken by a row that stays goes. Rows that trade ids (old point 1 and 2
// markers) both move: they pass through negative ids so neither is lost.
bool renumberSystemIconRows(KSSqliteDatabase& db, TRUserDataDirManager& folder,
                            const std::map<uint64_t, uint64_t>& renumbered, KSError* error) {
    // Several old ids can lead to the same built-in id. The map runs in ascending order, so with 5
    // -> 3 and 8 -> 3 row 5 moves and row 8 is deleted.
    std::set<uint64_t> claimed;
    std::map<uint64_t, uint64_t> moved;
    for (const auto& [imageID, bundleID] : renumbered) {
        // A row sitting on the wanted id blocks the move only if it is not renumbered itself. With
        // 3 -> 5 and 5 -> 7, row 5 leaves its place, so row 3 may take it.
        bool rowStays = !renumbered.contains(bundleID) &&
                        db.queryExist("SELECT 1 FROM t_image WHERE id = ?", bundleID);
        // Done for deleted and moving rows alike, because moved rows get a fresh file from the
        // bundle. All old files must be gone before the second loop writes: with ids trading
        // places, a later removal would take away a file just stored.
        if (!folder.removeImageFileOfID(imageID, error))
            return false;
        if (rowStays || claimed.contains(bundleID)) {
            if (!update(db, "DELETE FROM t_image WHERE id = ?", {platform::Value(imageID)}, error))
                return false;
            continue;
        }
        claimed.insert(bundleID);
        moved[imageID] = bundleID;
        // Parks the row under its negated id. For 1 -> 2 and 2 -> 1 the first loop makes -1 and
        // -2, and the second turns them into 2 and 1; a direct move from 1 to 2 would meet row 2
        // still in place.
        if (!update(db, "UPDATE t_image SET id = ? WHERE id = ?",
                    {platform::Value(-static_cast<int64_t>(imageID)), platform::Value(imageID)},
                    error))
            return false;
    }
    double now = platform::wallSeconds();
    // Starts once all movers are parked, so each target id is free by now.
    for (const auto& [imageID, bundleID] : moved) {
        if (!update(db, "UPDATE t_image SET id = ?, update_date = ? WHERE id = ?",
                    {platform::Value(bundleID), platform::Value(now),
                     platform::Value(-static_cast<int64_t>(imageID))},
                    error) ||
            !storeBundleIconFile(folder, bundleID, error))
            return false;
    }
    return true;
}

// One statement per table, so users of two ids that trade places are
// repointed from their old values, not from each other's new ones.
bool repointSystemIconUsers(KSSqliteDatabase& db, const std::map<uint64_t, uint64_t>& renumbered,
                            KSError* error) {
    // Items hold the icon id as a number, feature styles hold it as decimal text, hence two
    // statements with separately built arguments. The map must not be empty: a CASE without a WHEN
    // is a syntax error.
    std::string itemCases, styleCases;
    platform::Array itemArguments, styleArguments, itemIDs, styleIDs;
    for (const auto& [imageID, bundleID] : renumbered) {
        itemCases += " WHEN ? THEN ?";
        itemArguments.insert(itemArguments.end(),
                             {platform::Value(imageID), platform::Value(bundleID)});
        itemIDs.push_back(platform::Value(imageID));
        styleCases += " WHEN ? THEN ?";
        std::string oldText = KSFormat("%llu", static_cast<unsigned long long>(imageID));
        styleArguments.insert(
            styleArguments.end(),
            {platform::Value(oldText),
             platform::Value(KSFormat("%llu", static_cast<unsigned long long>(bundleID)))});
        styleIDs.push_back(platform::Value(oldText));
    }
    // The arguments follow the ? marks: the CASE pairs, then the date, then the ids of the IN
    // list. For 1 -> 2 and 2 -> 1 the item list reads 1, 2, 2, 1, now, 1, 2.
    itemArguments.push_back(platform::Value(platform::wallSeconds()));
    itemArguments.insert(itemArguments.end(), itemIDs.begin(), itemIDs.end());
    styleArguments.push_back(platform::Value(kStyleIconID));
    styleArguments.insert(styleArguments.end(), styleIDs.begin(), styleIDs.end());
    std::string placeholders = joinedPlaceholders(renumbered.size());
    // The IN list is needed as well as the CASE: without an ELSE, an icon id that matches no WHEN
    // would become NULL. Users of a row that renumbering deleted are covered too, since the map
    // still holds its old id.
    return update(db,
                  KSFormat("UPDATE t_item SET icon_id = CASE icon_id%@ END, update_date = ? "
                           "WHERE icon_id IN (%@)",
                           itemCases, placeholders),
                  itemArguments, error) &&
           update(db,
                  KSFormat("UPDATE t_feature_style_lkp SET value = CASE value%@ END "
                           "WHERE style = ? AND value IN (%@)",
                           styleCases, placeholders),
                  styleArguments, error);
}

} // namespace

// Brings system icon rows in line with the keys and ids of the built-in pictures. The order is
// fixed: plan, rewrite keys under the old ids, renumber rows and files, then repoint the items and
// styles that use them.
bool TRUserDataDAO::versionUpdateTo2_6_1_1OnProgress(const KSProgressBlock&, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    SystemIconFix fix;
    if (!collectSystemIconFix(db, &fix, error))
        return false;
    for (const auto& [imageID, key] : fix.newKeys) {
        if (!update(db, "UPDATE t_image SET key = ? WHERE id = ?",
                    {platform::Value(key), platform::Value(imageID)}, error))
            return false;
    }
    // Rewritten keys alone need no repointing, and repointSystemIconUsers cannot build its
    // statement from an empty map.
    if (fix.renumbered.empty())
        return true;
    return renumberSystemIconRows(db, *m_dirManager, fix.renumbered, error) &&
           repointSystemIconUsers(db, fix.renumbered, error);
}

// Deletes cached tiles of maps that have no t_tiled_map row any more, and answers true in every
// case. An import is left out because the cache folder is the app's own: checked against the
// imported store, caches of maps unknown to it would count as orphans.
bool TRUserDataDAO::versionUpdateTo2_6_1_2ForImport(bool forImport, KSError*) {
    if (forImport)
        return true;
    // The tile caches belong to the map library, which the store does not link.
    std::string folder =
        platform::paths::join(platform::paths::caches(), "com.kesora.maptile.caches");
    std::error_code ec;
    std::vector<std::string> orphans;
    // Both the constructor and increment() report through ec instead of throwing, so a missing or
    // unreadable folder just ends the walk. Paths are collected first, because deleting entries
    // during the walk could upset the iterator.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Hidden entries are ignored, and a hidden folder is not entered either.
        if (name.starts_with(".")) {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // A name that is not a plain number is kept, but the walk still goes into it if it is a
        // folder.
        std::optional<uint64_t> cacheID = tileCacheIDOfName(name);
        if (cacheID &&
            !m_sqliteDB->queryExist("SELECT 1 FROM t_tiled_map WHERE item_id = ?", *cacheID))
            orphans.push_back(it->path().string());
    }
    // A folder is listed before its contents, so an orphan inside another may already be gone when
    // its turn comes.
    for (const std::string& path : orphans)
        KSFileRemoveIfExistAtPath(path);
    return true;
}

// Works in two halves: it removes property values that do not fit the feature class of their item,
// then hands values stored on the feature class items down to the items of that class. An item
// directly below a layer takes its class from the layer, any other item from its own row.
bool TRUserDataDAO::versionUpdateTo2_6_4OnProgress(const KSProgressBlock& progress,
                                                   KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    report(progress, 0.01f);
    // Example: an item with class 5 under a layer with class 8 counts as class 8, so its value for
    // a property of class 5 goes and one for a property of class 8 stays. Feature class items are
    // exempt, as their own values are the source of the second half. If either class is NULL the
    // comparison is not true and the value stays.
    if (!update(db,
                "DELETE FROM t_property_lkp WHERE rowid IN(SELECT t_property_lkp.rowid FROM "
                "t_property_lkp, t_property, (SELECT t_item.id AS item_id, CASE WHEN "
                "t_parent_item.type = ? THEN t_parent_item.feature_class_id ELSE "
                "t_item.feature_class_id END AS feature_class_id FROM t_item LEFT OUTER JOIN "
                "t_item AS t_parent_item ON t_parent_item.id = t_item.parent_id WHERE "
                "t_item.type <> ?) AS t_item_feature_class_id WHERE t_property_lkp.property_id = "
                "t_property.id AND t_property.feature_class_id > ? AND "
                "t_item_feature_class_id.item_id = t_property_lkp.item_id AND "
                "t_property.feature_class_id <> t_item_feature_class_id.feature_class_id)",
                {platform::Value(kItemTypeGISLayer), platform::Value(kItemTypeFeatureClass),
                 platform::Value(0)},
                error))
        return false;
    report(progress, 0.2f);
    // Shared by the count and the read so that both see the same rows with the same three
    // arguments. It selects the values held by feature class items, leaving out script properties.
    const char* classValues =
        " FROM t_item, t_property_lkp, t_property WHERE t_item.type = ? AND t_item.id = "
        "t_property_lkp.item_id AND t_property.id = t_property_lkp.property_id AND "
        "t_property_lkp.property_id > ? AND t_property.value_type <> ?";
    platform::Array classArguments{platform::Value(kItemTypeFeatureClass),
                                   platform::Value(kFirstCustomPropertyID),
                                   platform::Value(kValueTypeScript)};
    auto countSet = db.executeQueryWithArguments(std::string("SELECT COUNT(1)") + classValues,
                                                 classArguments, error);
    if (!countSet)
        return false;
    uint64_t count = countSet->next() ? countSet->unsignedIntegerForColumnIndex(0) : 0;
    countSet->close();
    if (count == 0)
        return true;
    auto rs = db.executeQueryWithArguments(
        std::string(
            "SELECT t_item.id AS item_id, t_property_lkp.property_id, t_property_lkp.value") +
            classValues,
        classArguments, error);
    if (!rs)
        return false;
    // Read before writing: the inserts go to the table being read.
    struct ClassValue {
        uint64_t featureClassID, propertyID;
        std::optional<platform::Bytes> value;
    };
    std::vector<ClassValue> values;
    while (rs->next())
        values.push_back({rs->unsignedIntegerForColumnIndex(0),
                          rs->unsignedIntegerForColumnIndex(1), rs->dataForColumnIndex(2)});
    rs->close();
    // The deletion accounts for the progress up to 0.2; the inserts share the remaining 0.8
    // evenly.
    auto counter = spanCounter(progress, values.size(), 0.2f, 0.8f);
    for (const ClassValue& row : values) {
        // There is no column list, so the three selected values must match the columns of
        // t_property_lkp in number and order. The NOT IN spares items that already have a row for
        // the property, even one holding NULL; the class item that supplied the value is passed
        // over for the same reason.
        if (!update(db,
                    "INSERT INTO t_property_lkp SELECT t_item.id, ?, ? FROM t_item LEFT OUTER "
                    "JOIN t_item AS t_parent_item ON t_parent_item.id = t_item.parent_id WHERE "
                    "(CASE WHEN t_parent_item.type = ? THEN t_parent_item.feature_class_id ELSE "
                    "t_item.feature_class_id END) = ? AND t_item.id NOT IN(SELECT item_id FROM "
                    "t_property_lkp WHERE property_id = ?)",
                    {platform::Value(row.propertyID), platform::Value(row.value),
                     platform::Value(kItemTypeGISLayer), platform::Value(row.featureClassID),
                     platform::Value(row.propertyID)},
                    error))
            return false;
        advance(counter);
    }
    return true;
}

// Converts custom double properties to the number type, with values stored as decimal text in a
// blob. The values must come first: they are found through the old value type, and after the
// retyping the subquery would match nothing. The new type also keeps a later run from converting
// them again.
bool TRUserDataDAO::versionUpdateTo2_6_4_2(KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    platform::Array doubles{platform::Value(kPropertyTypeCustom),
                            platform::Value(kValueTypeDouble)};
    if (!db.queryExist("select 1 from t_property where type = ? and value_type = ?",
                       kPropertyTypeCustom, kValueTypeDouble))
        return true;
    return registerDoubleBlobFunction(db, error) &&
           update(db,
                  "update t_property_lkp set value = DTDoubleBlobToDoubleStrBlob(value) where "
                  "property_id in (select id from t_property where type = ? and value_type = ?)",
                  doubles, error) &&
           update(db, "update t_property set value_type = ? where type = ? and value_type = ?",
                  {platform::Value(kValueTypeNumber), platform::Value(kPropertyTypeCustom),
                   platform::Value(kValueTypeDouble)},
                  error);
}

// Converts the dates of custom properties from 8-byte doubles to decimal text. The value type
// stays the same here, so the length of 8 is the only mark of the old form.
bool TRUserDataDAO::versionUpdateTo2_6_5OnProgress(const KSProgressBlock&, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    const char* storedDates =
        "FROM t_property_lkp, t_property WHERE t_property_lkp.property_id = t_property.id AND "
        "t_property.type = ? AND t_property.value_type IN(?, ?) AND LENGTH(value) = ?";
    platform::Array arguments{platform::Value(kPropertyTypeCustom), platform::Value(kValueTypeDate),
                              platform::Value(kValueTypeDateTime), platform::Value(8)};
    // Uses the same FROM clause and arguments as the update below, so the function is registered
    // and the update run only when there are rows for them.
    auto probe =
        db.executeQueryWithArguments(std::string("SELECT 1 ") + storedDates, arguments, error);
    if (!probe)
        return false;
    bool found = probe->next();
    // Closed before the update, which writes to the table this query reads.
    probe->close();
    if (!found)
        return true;
    return registerDoubleBlobFunction(db, error) &&
           update(db,
                  std::string("UPDATE t_property_lkp SET value = "
                              "DTDoubleBlobToDoubleStrBlob(value) WHERE rowid IN(SELECT "
                              "t_property_lkp.rowid ") +
                      storedDates + ")",
                  arguments, error);
}

namespace {

// Image id -> (item id -> property id) of the photo values of custom properties.
using PhotoUsers = std::map<uint64_t, std::vector<std::pair<uint64_t, uint64_t>>>;

// Groups the users by image, so the caller checks each file once however many items show it.
bool readPhotoUsers(KSSqliteDatabase& db, PhotoUsers* users, KSError* error) {
    auto rs = db.executeQueryWithArguments(
        "SELECT t_property_lkp.item_id, t_property_lkp.property_id, t_property_lkp.value FROM "
        "t_property_lkp, t_property WHERE t_property.type = ? AND t_property.value_type = ? AND "
        "t_property.feature_class_id > ? AND t_property_lkp.property_id = t_property.id AND "
        "t_property_lkp.value IS NOT NULL",
        platform::Array{platform::Value(kPropertyTypeCustom), platform::Value(kValueTypePhoto),
                        platform::Value(kFirstCustomPropertyID)},
        error);
    if (!rs)
        return false;
    while (rs->next()) {
        uint64_t imageID =
            imageIDOfPhotoValue(rs->dataForColumnIndex(2).value_or(platform::Bytes{}));
        // NULL is excluded by the query, and a value that is neither 4 nor 8 bytes long, or holds
        // zero, yields no image and is left alone.
        if (imageID != 0)
            (*users)[imageID].emplace_back(rs->unsignedIntegerForColumnIndex(0),
                                           rs->unsignedIntegerForColumnIndex(1));
    }
    rs->close();
    return true;
}

// A failed query gives an empty list, just like one without rows, and no error. That suits callers
// for which doing nothing is an acceptable outcome.
std::vector<uint64_t> idsOfQuery(KSSqliteDatabase& db, std::string_view sql,
                                 const platform::Array& arguments) {
    std::vector<uint64_t> ids;
    if (auto rs = db.executeQueryWithArguments(sql, arguments)) {
        while (rs->next())
            ids.push_back(rs->unsignedIntegerForColumnIndex(0));
        rs->close();
    }
    return ids;
}

// Property photos no value points at any more; failures only leave them behind.
void removeUnreferencedPropertyPhotos(KSSqliteDatabase& db, TRUserDataDirManager& folder,
                                      const KSProgressBlock& progress) {
    std::vector<uint64_t> photos = idsOfQuery(db, "SELECT id FROM t_image WHERE type = ?",
                                              {platform::Value(kImageTypePropertyPhoto)});
    if (photos.empty())
        return;
    std::set<uint64_t> referenced;
    if (auto rs = db.executeQueryWithArguments(
            "SELECT DISTINCT t_property_lkp.value FROM t_property_lkp, t_property WHERE "
            "t_property.type = ? AND t_property.value_type = ? AND t_property_lkp.property_id = "
            "t_property.id AND t_property_lkp.value IS NOT NULL",
            platform::Array{platform::Value(kPropertyTypeCustom),
                            platform::Value(kValueTypePhoto)})) {
        while (rs->next())
            referenced.insert(
                imageIDOfPhotoValue(rs->dataForColumnIndex(0).value_or(platform::Bytes{})));
        rs->close();
    } else {
        // Without the references each photo would look unused and be deleted, so a failed query
        // ends the clean-up here.
        return;
    }
    auto counter = spanCounter(progress, photos.size(), 0.7f, 0.3f);
    for (uint64_t imageID : photos) {
        // The row goes first and the file only once that has worked, so a failed delete does not
        // leave a row without its picture.
        if (!referenced.contains(imageID) &&
            db.executeUpdate("DELETE FROM t_image WHERE id = ?", imageID))
            folder.removeImageFileOfID(imageID, nullptr);
        advance(counter);
    }
}

} // namespace

// Reconciles property photos with the image folder in both directions. Values and rows whose file
// is missing are cleared first and must succeed; then, except on import, photos that no value
// refers to are removed. The second part reads the values as the first has left them.
bool TRUserDataDAO::versionUpdateTo2_6_7ForImportOnProgress(bool forImport,
                                                            const KSProgressBlock& progress,
                                                            KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    report(progress, 0.01f);
    PhotoUsers users;
    if (!readPhotoUsers(db, &users, error))
        return false;
    report(progress, 0.2f);
    auto counter = spanCounter(progress, users.size(), 0.2f, 0.5f);
    for (const auto& [imageID, pairs] : users) {
        // Counted before the file test, so images that need no change move the progress on as
        // well.
        advance(counter);
        if (m_dirManager->existImageOfID(imageID))
            continue;
        // All values showing the missing image are cleared before its row goes, so none is left
        // pointing at a deleted id.
        for (const auto& [itemID, propertyID] : pairs) {
            if (!update(db,
                        "UPDATE t_property_lkp SET value = NULL WHERE item_id = ? AND "
                        "property_id = ?",
                        {platform::Value(itemID), platform::Value(propertyID)}, error))
                return false;
        }
        if (!update(db, "DELETE FROM t_image WHERE id = ?", {platform::Value(imageID)}, error))
            return false;
    }
    report(progress, 0.7f);
    if (!forImport)
        removeUnreferencedPropertyPhotos(db, *m_dirManager, progress);
    report(progress, 1.0f);
    return true;
}

// Rows already stored read NULL in the new column. SQLite refuses to add a column that exists, so
// the step succeeds once per store and answers false after that.
bool TRUserDataDAO::versionUpdateTo2_6_8(KSError*) {
    return m_sqliteDB->executeUpdate("ALTER TABLE t_image ADD COLUMN markup BLOB");
}

// Gives the direct children of each layer the feature class of that layer, overwriting what they
// had. Layers without a class are not selected, so their children keep their own. The layers are
// read in full first, because the updates write to the table being read.
bool TRUserDataDAO::versionUpdateTo2_6_10(KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    std::vector<std::pair<uint64_t, uint64_t>> layers;
    if (auto rs = db.executeQueryWithArguments(
            "SELECT id, feature_class_id FROM t_item WHERE type = ? AND feature_class_id > ?",
            platform::Array{platform::Value(kItemTypeGISLayer), platform::Value(0)}, error)) {
        while (rs->next()) {
            uint64_t layerID = rs->unsignedIntegerForColumnIndex(0);
            uint64_t featureClassID = rs->unsignedIntegerForColumnIndex(1);
            if (KSExpect(layerID != 0 && featureClassID != 0))
                layers.emplace_back(layerID, featureClassID);
        }
        rs->close();
    } else {
        // A query that fails is no proof that there are no layers.
        return false;
    }
    for (const auto& [layerID, featureClassID] : layers) {
        if (!update(db, "UPDATE t_item SET feature_class_id = ? WHERE parent_id = ?",
                    {platform::Value(featureClassID), platform::Value(layerID)}, error))
            return false;
    }
    return true;
}

// Corrects photo rows marked jpg whose stored file has another format. The step answers true
// whatever happens: a missing file, an unknown extension or a failed update leaves the row as it
// was.
bool TRUserDataDAO::versionUpdateTo2_6_12(KSError*) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // LOWER also catches "JPG". The two type numbers are formatted into the text, so the argument
    // list stays empty.
    std::vector<uint64_t> photos =
        idsOfQuery(db,
                   KSFormat("SELECT id FROM t_image WHERE type IN (%d, %d) AND LOWER(file_type) = "
                            "'jpg'",
                            kImageTypePhoto, kImageTypePropertyPhoto),
                   {});
    for (uint64_t imageID : photos) {
        std::optional<std::string> path = userImageFilePathOfImageID(imageID);
        if (!path || !KSRegularFileExistAtPath(*path))
            continue;
        std::string extension = KSImageFileExtensionOfPath(*path, std::nullopt).value_or("");
        // Compared without regard to case, so "JPG" counts as jpg and causes no write, while "png"
        // replaces the stored type.
        if (!extension.empty() && strcasecmp(extension.c_str(), "jpg") != 0)
            db.executeUpdate("UPDATE t_image SET file_type = ? WHERE id = ?", extension, imageID);
    }
    return true;
}

// Clears photo values that hold image id 0, then sets up file storage: the table with its index, a
// sequence row and the folder. The && chain stops at the first failure, so nothing after it is
// attempted.
bool TRUserDataDAO::versionUpdateTo2_7(KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // Blobs are compared byte for byte, so zero has to be given in both widths: four zero bytes do
    // not equal eight.
    bool ok =
        update(db,
               "UPDATE t_property_lkp SET value = NULL WHERE property_id IN(SELECT id FROM "
               "t_property WHERE type = ? AND value_type = ?) AND value IN(?, ?)",
               {platform::Value(kPropertyTypeCustom), platform::Value(kValueTypePhoto),
                platform::Value(KSDataWithInt32(0)), platform::Value(KSDataWithInt64(0))},
               error) &&
        update(db,
               "CREATE TABLE t_file(id          INTEGER PRIMARY KEY,tr_id       TEXT,type        "
               "INTEGER,name        TEXT,extension   TEXT,sha1        TEXT,insert_date "
               "Double,update_date Double)",
               {}, error) &&
        createIndexWithTableNameIndexColumnsUnique("t_file", {"type", "extension"}, false, error) &&
        update(db, "INSERT INTO t_sequence (id, sequence) VALUES (?, ?)",
               {platform::Value(kFileSequenceID), platform::Value(kFirstSequenceValue)}, error) &&
        m_dirManager->createDirectoryAtRelativePath(TRUserDataDirFileFolder, error);
    if (!ok)
        return false;
    // The OR adds the bit and keeps the others: 3 becomes 19, and 19 stays 19. A NULL display mode
    // remains NULL. The result is not checked, so a failure here does not fail the upgrade.
    db.executeUpdate(KSFormat("UPDATE t_item SET display_mode = (display_mode | %u) WHERE type "
                              "IN (%u, %u, %u)",
                              kDisplayModeTiledMapBit, kItemTypeTiledMapKinds[0],
                              kItemTypeTiledMapKinds[1], kItemTypeTiledMapKinds[2]));
    return true;
}

// Items already stored have NULL as their style until one is written.
bool TRUserDataDAO::versionUpdateTo2_8(KSError*) {
    return m_sqliteDB->executeUpdate("ALTER TABLE t_item ADD COLUMN style TEXT");
}

// Shapes already stored get NULL, which SQLite sorts before any number in ascending order.
bool TRUserDataDAO::versionUpdateTo2_8_14(KSError*) {
    return m_sqliteDB->executeUpdate("ALTER TABLE t_shape ADD COLUMN zorder INTEGER");
}
