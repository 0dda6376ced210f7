// The conversion to data model 2.6.1: feature classes get one prefer type
// each (a class serving several kinds of items is split into copies), their
// sub-classes and conditions become rules, labels name system fields as
// "[:name]", and the values of 2.6.0 lose their full encoding again.

#include "store/dao/TRUserDataDAO.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringSearch.h"
#include "model/feature/TRUserFeatureClass.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRLegacyConditionConverter.h"
#include "store/dao/TRUserDataDAOLegacyRecords.h"
#include "store/files/TRUserDataDirManager.h"

namespace {

// The sequence that numbers t_item rows; new rules, class copies and companion shortcuts all draw
// their ids from it.
constexpr uint32_t kItemSequenceID = 1;
constexpr uint32_t kItemTypeShortcut = 1001;
constexpr uint32_t kItemTypeFeatureClass = 2001;
constexpr uint32_t kItemTypeFeatureClassRule = 2002;
constexpr uint32_t kItemTypeOnlineTiledMap = 41;
constexpr uint32_t kItemTypeDownloadedTiledMap = 50;
constexpr uint32_t kImageTypeItemThumbnail = 5;
constexpr uint64_t kPropertyIDNotes = 2;
// Values stored under this property id are deleted at the start of the conversion from 2.5.
constexpr uint64_t kPropertyIDObsolete = 401;
constexpr uint64_t kPropertyIDExpression = 600;
// Exactly four entries: renameNameFieldInLabels passes them one by one to the four %u places of
// its format texts.
constexpr uint32_t kLabelStyles[] = {123, 221, 331, 400};

using PreferTypes = std::set<uint8_t>;

// The block may be empty, so it is tested before the call.
void report(const KSProgressBlock& progress, float rate) {
    if (progress)
        progress(rate);
}

// The arguments fill the ? marks by position, so a change to the SQL text must keep the array in
// the same order.
bool update(KSSqliteDatabase& db, std::string_view sql, platform::Array arguments, KSError* error) {
    return db.executeUpdateWithArguments(sql, arguments, error);
}

// NULL gives nothing, while an empty blob is still a value. Bytes come back unchanged, and any
// other kind goes through its text: the text "ab" becomes the two bytes 0x61 and 0x62.
std::optional<std::vector<uint8_t>> bytesOfColumn(KSSqliteResultSet& rs, uint32_t column) {
    platform::Value value = rs.objectAtIndexedSubscript(column);
    if (value.isNull())
        return std::nullopt;
    if (value.isBytes())
        return value.bytes();
    const std::string text = value.stringValue();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The whole result is read and closed before returning, so callers can change the same tables
// while they walk the ids. An empty list with ok true means no rows matched; ok false means the
// query failed. The previous value of ok is overwritten.
std::vector<uint64_t> idsOfQuery(KSSqliteDatabase& db, std::string_view sql,
                                 platform::Array arguments, bool* ok) {
    std::vector<uint64_t> ids;
    auto rs = db.executeQueryWithArguments(sql, arguments, nullptr);
    *ok = rs != nullptr;
    while (rs && rs->next())
        ids.push_back(rs->unsignedIntegerForColumnIndex(0));
    if (rs)
        rs->close();
    return ids;
}

// Joins with commas and no blanks: styles 123 and 221 give "123,221", and an empty list gives an
// empty text.
std::string joinedStyleIDs(const std::vector<TRFeatureStyleID>& styles) {
    std::string text;
    for (TRFeatureStyleID style : styles)
        text += (text.empty() ? "" : ",") + KSFormat("%u", style);
    return text;
}

// ---- Labels ----

bool sqliteHasInstr(KSSqliteDatabase& db) {
    // Asks the SQLite library in use, not the database file. A version that can't be read counts
    // as one without INSTR, which leads to the LIKE statements.
    auto rs = db.executeQuery("select sqlite_version()");
    std::optional<std::string> version;
    if (rs && rs->next())
        version = rs->stringForColumnIndex(0);
    if (rs)
        rs->close();
    return version && !KSString::isBelowVersion(*version, "3.8");
}

// `styleFormat` differs in one blank between the two conversions; both keep
// their own text.
bool renameNameFieldInLabels(KSSqliteDatabase& db, const char* styleLikeFormat,
                             const char* styleInstrFormat, KSError* error) {
    // Both forms change the same rows. Brackets are plain characters in SQLite's LIKE. LIKE
    // ignores ASCII case and may also pick a row with "[NAME]", but REPLACE is case-sensitive and
    // leaves that text as it was. A second run finds nothing to change, since "[:name]" does not
    // contain "[name]".
    const bool instr = sqliteHasInstr(db);
    // This text goes to SQLite as it stands, so its % signs are single; the style texts pass
    // through KSFormat first and need them doubled.
    const char* itemSQL =
        instr ? "UPDATE t_item SET short_name = REPLACE(short_name, '[name]', '[:name]') WHERE "
                "INSTR(short_name, '[name]') > 0"
              : "UPDATE t_item SET short_name = REPLACE(short_name, '[name]', '[:name]') WHERE "
                "short_name LIKE '%[name]%'";
    const std::string styleSQL =
        KSFormat(instr ? styleInstrFormat : styleLikeFormat, kLabelStyles[0], kLabelStyles[1],
                 kLabelStyles[2], kLabelStyles[3]);
    // The style rows are only touched once the short names have been changed; a failure of either
    // leaves the undoing to the caller's transaction.
    return update(db, itemSQL, {}, error) && update(db, styleSQL, {}, error);
}

// ---- Value encoding of 2.6.0 ----

// A 2.6.0 value is a full encoding; what it holds is the value's own bytes.
// A blob that is no such encoding is not a value at all; other kinds of
// values were never written by 2.6.0 and are kept as they are.
void valueBackTo25(sqlite3_context* context, int, sqlite3_value** arguments) {
    // Registered with one argument, so index 0 exists on each call.
    sqlite3_value* argument = arguments[0];
    const int type = sqlite3_value_type(argument);
    if (type != SQLITE_BLOB) {
        if (type == SQLITE_NULL)
            sqlite3_result_null(context);
        else
            sqlite3_result_value(context, argument);
        return;
    }
    // The blob is fetched before its length, the order SQLite advises. A zero-length blob comes as
    // a null pointer, which the span below turns into an empty range.
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(argument));
    const int length = sqlite3_value_bytes(argument);
    const std::span<const uint8_t> blob(bytes, bytes ? static_cast<size_t>(length) : 0);
    const DTValue value = DTValue::valueFromFullEncodedData(blob);
    // Nothing results both when the blob does not decode and when the decoded value has no data of
    // its own; either way the column becomes NULL.
    const std::optional<platform::Bytes> data = value.isNull() ? std::nullopt : value.DTData();
    if (!data) {
        sqlite3_result_null(context);
        return;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; they belong to a local that is
    // gone when this function returns.
    sqlite3_result_blob(context, data->data(), static_cast<int>(data->size()), SQLITE_TRANSIENT);
}

// ---- Notes, tags, sub-classes, conditions ----

// Items kept copies of their class's notes and tags; the class alone holds them now.
bool removeRepeatedNotesAndTags(KSSqliteDatabase& db, const KSProgressBlock& progress,
                                KSError* error) {
    // Only a note equal to that of the item's class goes. With the class note "A", an item holding
    // "A" loses its row and an item holding "B" keeps it. NULL notes compare equal to nothing and
    // stay.
    if (!update(
            db,
            "DELETE FROM t_property_lkp WHERE property_id = ? AND item_id IN (SELECT "
            "t_property_lkp.item_id FROM t_property_lkp, t_item, t_property_lkp AS "
            "t_feature_class_property_lkp WHERE t_property_lkp.property_id = ? AND "
            "t_feature_class_property_lkp.property_id = ? AND t_property_lkp.item_id = "
            "t_item.id AND t_item.feature_class_id > ? AND t_feature_class_property_lkp.item_id "
            "= t_item.feature_class_id AND t_feature_class_property_lkp.value = "
            "t_property_lkp.value)",
            {platform::Value(kPropertyIDNotes), platform::Value(kPropertyIDNotes),
             platform::Value(kPropertyIDNotes), platform::Value(0)},
            error))
        return false;
    // This rate and the 0.35 below lie between the 0.2 and 0.4 that the 2.5 conversion reports
    // around this call, so progress does not run backwards.
    report(progress, 0.3f);
    // Rows are chosen by rowid because an item can have further tags that must stay: an item
    // tagged 3 and 5 whose class is tagged 5 and 8 loses only its link to 5.
    if (!update(db,
                "DELETE FROM t_tag_lkp WHERE rowid IN (SELECT t_tag_lkp.rowid FROM t_tag_lkp, "
                "t_item, t_tag_lkp AS t_feature_class_tag_lkp WHERE t_tag_lkp.item_id = t_item.id "
                "AND t_feature_class_tag_lkp.item_id = t_item.feature_class_id AND "
                "t_feature_class_tag_lkp.tag_id = t_tag_lkp.tag_id)",
                {}, error))
        return false;
    report(progress, 0.35f);
    return true;
}

// One row of the old condition table. ruleID is the sub-class the condition belonged to, 0 when
// there was none; featureClassID is the class that owns the tested property, and so the parent of
// a rule made for it.
struct LegacyCondition {
    std::optional<std::string> condition;
    uint64_t ruleID = 0;
    uint64_t featureClassID = 0;
    std::string propertyName;
};

// The rows are collected and the result is closed before any is converted: SQLite refuses to drop
// a table while a query on it is still open. The join leaves out conditions whose property no
// longer exists, and those vanish with the table.
std::optional<std::vector<LegacyCondition>> legacyConditions(KSSqliteDatabase& db, KSError* error) {
    auto rs = db.executeQueryWithArguments(
        "SELECT t_property_condition_lkp.condition, t_property_condition_lkp.feature_class_id AS "
        "condition_id, t_property.feature_class_id, t_property.name AS property_name FROM "
        "t_property_condition_lkp, t_property WHERE t_property_condition_lkp.property_id = "
        "t_property.id",
        platform::Array{}, error);
    if (!rs)
        return std::nullopt;
    std::vector<LegacyCondition> conditions;
    while (rs->next()) {
        // Read as a value first, so that a NULL condition reaches the converter as nothing and not
        // as an empty text.
        const platform::Value condition = rs->objectAtIndexedSubscript(0);
        conditions.push_back(
            {condition.isNull() ? std::nullopt
                                : std::optional<std::string>(condition.stringValue()),
             rs->unsignedIntegerForColumnIndex(1), rs->unsignedIntegerForColumnIndex(2),
             rs->stringForColumnIndex(3).value_or("")});
    }
    rs->close();
    return conditions;
}

// A condition without a sub-class still chose something: it becomes an
// unnamed rule at the end of its class.
uint64_t insertUnnamedRule(TRUserDataDAO& dao, uint64_t featureClassID, KSError* error) {
    // Returns the new rule's id. 0 is the failure answer of the sequence and of this function
    // alike, so the caller needs one test for both.
    const uint64_t ruleID = dao.nextSequenceOfID(kItemSequenceID, error);
    if (ruleID == 0)
        return 0;
    // An empty GUID is stored as NULL below, not as an empty text.
    const std::string guid = dao.itemGUIDFromID(ruleID);
    const double now = platform::wallSeconds();
    if (!update(*dao.sqliteDB(),
                "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, description, "
                "show_on_map, insert_date, update_date) VALUES (?, ?, ?, ?, ?, NULL, NULL, NULL, "
                "?, ?)",
                {platform::Value(ruleID), guid.empty() ? platform::Value() : platform::Value(guid),
                 platform::Value(featureClassID),
                 platform::Value(dao.maxOrderIndexOfCategoryID(featureClassID) + 1),
                 platform::Value(kItemTypeFeatureClassRule), platform::Value(now),
                 platform::Value(now)},
                error))
        return 0;
    return ruleID;
}

// Turns sub-classes into rules and gives each old condition to a rule as its expression. It must
// run before the classes are split, because planning, copying and trimming of styles look for
// rules by their new type or as children of the class.
bool convertConditionsToRules(TRUserDataDAO& dao, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    // A sub-class is a feature class whose parent is a feature class. Only its type changes; the
    // id stays, so conditions that name it still find it, and featureClassRows later no longer
    // lists it as a class of its own.
    if (!update(db,
                "UPDATE t_item SET type = ? WHERE id IN (SELECT t_item.id FROM t_item, t_item AS "
                "t_parent_item WHERE t_item.type = ? AND t_item.parent_id = t_parent_item.id AND "
                "t_parent_item.type = ?)",
                {platform::Value(kItemTypeFeatureClassRule), platform::Value(kItemTypeFeatureClass),
                 platform::Value(kItemTypeFeatureClass)},
                error))
        return false;
    const auto conditions = legacyConditions(db, error);
    if (!conditions)
        return false;
    for (const LegacyCondition& condition : *conditions) {
        // A condition whose property belongs to no class has no parent for a rule; it is skipped
        // and goes with the table.
        if (!KSExpect(condition.featureClassID != 0))
            continue;
        // The converter may answer nothing. The rule is still made or kept, and its expression is
        // then written as nothing.
        const std::optional<std::string> expression =
            TRExpressionFromLegacyCondition(condition.propertyName, condition.condition);
        // Two conditions without a sub-class in the same class give two rules, each placed one
        // after the highest order index found at that moment.
        uint64_t ruleID = condition.ruleID;
        if (ruleID == 0 && (ruleID = insertUnnamedRule(dao, condition.featureClassID, error)) == 0)
            return false;
        if (!dao.updateSystemPropertyOfIDWithStringValueForItemOfID(kPropertyIDExpression,
                                                                    expression, ruleID, error))
            return false;
    }
    // Dropped last, when each condition read from it has been handled.
    return update(db, "DROP TABLE t_property_condition_lkp", {}, error);
}

// Order indexes 1, 2, 3 ... within each class, in their present order.
bool renumberProperties(KSSqliteDatabase& db, KSError* error) {
    // The id breaks ties, so equal order indexes still give a fixed order. Properties 4, 9 and 2
    // of one class with indexes 0, 0 and 7 come out as 1, 2 and 3.
    auto rs = db.executeQueryWithArguments(
        "SELECT id, feature_class_id FROM t_property ORDER BY feature_class_id, order_idx, id",
        platform::Array{}, error);
    if (!rs)
        return false;
    std::vector<std::pair<uint64_t, int64_t>> orders;
    uint64_t currentClass = 0;
    int64_t orderIndex = 0;
    while (rs->next()) {
        const uint64_t featureClassID = rs->unsignedIntegerForColumnIndex(1);
        // The empty test lets the very first row start at 1 even when its class id is 0, the value
        // currentClass begins with.
        orderIndex = orders.empty() || featureClassID != currentClass ? 1 : orderIndex + 1;
        currentClass = featureClassID;
        orders.emplace_back(rs->unsignedIntegerForColumnIndex(0), orderIndex);
    }
    rs->close();
    // Written only after the query is closed, so the updates can't disturb the order being read.
    for (const auto& [propertyID, order] : orders) {
        if (!update(db, "UPDATE t_property SET order_idx = ? WHERE id = ?",
                    {platform::Value(order), platform::Value(propertyID)}, error))
            return false;
    }
    return true;
}

// Removes thumbnail images and the references to them. During an import only the rows go, and no
// image file is touched.
bool removeItemThumbnails(TRUserDataDAO& dao, bool forImport, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    if (!forImport) {
        bool ok = false;
        // The ids must be collected while the image rows still exist; they are what names the
        // files.
        const std::vector<uint64_t> imageIDs =
            idsOfQuery(db, "SELECT id FROM t_image WHERE type = ?",
                       {platform::Value(kImageTypeItemThumbnail)}, &ok);
        if (!ok)
            return false;
        for (uint64_t imageID : imageIDs) {
            if (!dao.dirManager()->removeImageFileOfID(imageID, error))
                return false;
        }
    }
    // Icon references are cleared before the image rows are deleted, because the first statement
    // finds them through t_image. The other way round it would match nothing, and items would keep
    // icon ids without an image.
    return update(db,
                  "UPDATE t_item SET icon_id = NULL WHERE id IN (SELECT t_item.id FROM t_item, "
                  "t_image WHERE t_item.icon_id = t_image.id AND t_image.type = ?)",
                  {platform::Value(kImageTypeItemThumbnail)}, error) &&
           update(db, "DELETE FROM t_image WHERE type = ?",
                  {platform::Value(kImageTypeItemThumbnail)}, error);
}

// ---- One prefer type per feature class ----

struct FeatureClassRow {
    uint64_t classID = 0;
    uint64_t parentID = 0;
    int64_t orderIndex = 0;
    std::string name;
    std::optional<std::string> description;
    // The prefer type the class has now, as stored in the subtype column.
    uint8_t subtype = 0;
};

// What one class requires. itemTypes are the kinds of items that use it, and needed is the set of
// prefer types that must exist afterwards. neededPreferTypes never leaves that set empty, so its
// first element can be read without a test.
struct FeatureClassPlan {
    FeatureClassRow row;
    std::set<uint32_t> itemTypes;
    PreferTypes needed;
};

// Everything a copy of the class takes along, read before the class changes.
struct FeatureClassCopy {
    // Nothing here means the class has no note, as opposed to an empty one.
    std::optional<std::vector<uint8_t>> notes;
    std::vector<TRLegacyPropertyRecord> properties;
    std::vector<uint64_t> tagIDs;
    TRUserDataDAO::LegacyStyleTexts styleValues;
    std::vector<TRLegacyRuleRecord> rules;
};

// A prefer type without a style list holds no style.
bool styleListHolds(uint8_t preferType, uint32_t style) {
    const auto styles = TRUserFeatureClass::stylesForPreferTypeForVersion_2_6(preferType, true);
    return styles && std::find(styles->begin(), styles->end(), style) != styles->end();
}

// The prefer type a class's own style rows ask for; 0 for styles of no list.
uint8_t preferTypeOfStyle(uint32_t style) {
    // The order decides for a style that stands in several lists: the first match wins, so point
    // goes before line. Polygon, circle and region are not tried; a closed-shape style answers
    // with the general shape type.
    for (uint8_t preferType :
         {TRFeatureClassPreferTypePoint, TRFeatureClassPreferTypeLine,
          TRFeatureClassPreferTypeShape, TRFeatureClassPreferTypeTextOverlay}) {
        if (styleListHolds(preferType, style))
            return preferType;
    }
    return 0;
}

std::optional<std::vector<FeatureClassRow>> featureClassRows(KSSqliteDatabase& db, KSError* error) {
    // The columns are read out of sequence below because the struct takes the subtype last.
    auto rs = db.executeQueryWithArguments(
        "SELECT id, subtype, parent_id, order_idx, name, description FROM t_item WHERE type = ? "
        "ORDER BY id",
        platform::Array{platform::Value(kItemTypeFeatureClass)}, error);
    if (!rs)
        return std::nullopt;
    std::vector<FeatureClassRow> rows;
    while (rs->next()) {
        rows.push_back({rs->unsignedIntegerForColumnIndex(0), rs->unsignedIntegerForColumnIndex(2),
                        rs->int64ForColumnIndex(3), rs->stringForColumnIndex(4).value_or(""),
                        rs->stringForColumnIndex(5),
                        static_cast<uint8_t>(rs->unsignedIntegerForColumnIndex(1))});
    }
    rs->close();
    return rows;
}

// Derives the needed types from the item kinds in use, the styles present and the class's own
// subtype. Example: a pure-data class used only by points, without styles, needs just the point
// type, so it changes type and is not split.
PreferTypes neededPreferTypes(uint8_t subtype, const PreferTypes& used, const PreferTypes& styled) {
    PreferTypes needed;
    const auto asks = [&](uint8_t type) {
        return used.contains(type) || styled.contains(type) || subtype == type;
    };
    for (uint8_t type : {TRFeatureClassPreferTypePoint, TRFeatureClassPreferTypeLine}) {
        if (asks(type))
            needed.insert(type);
    }
    for (uint8_t type : {TRFeatureClassPreferTypePolygon, TRFeatureClassPreferTypeCircle,
                         TRFeatureClassPreferTypeRegion}) {
        // Items of a closed kind ask for that exact kind unless the class is a general shape,
        // which already serves them all. A shape class used by polygons and circles therefore
        // needs only the shape type, while a point class used by polygons needs point and polygon.
        if ((subtype != TRFeatureClassPreferTypeShape && used.contains(type)) || subtype == type)
            needed.insert(type);
    }
    // Shape styles alone ask for the general type only when no exact closed kind was found to take
    // them. As a result the shape type never stands beside polygon, circle or region in the set,
    // and no item kind has two classes claiming it.
    const bool closedShapeNeeded = needed.contains(TRFeatureClassPreferTypePolygon) ||
                                   needed.contains(TRFeatureClassPreferTypeCircle) ||
                                   needed.contains(TRFeatureClassPreferTypeRegion);
    if ((styled.contains(TRFeatureClassPreferTypeShape) && !closedShapeNeeded) ||
        subtype == TRFeatureClassPreferTypeShape)
        needed.insert(TRFeatureClassPreferTypeShape);
    if (asks(TRFeatureClassPreferTypeTextOverlay))
        needed.insert(TRFeatureClassPreferTypeTextOverlay);
    // Pure data is also the fallback, which keeps the set from being empty for a class without
    // items, known styles or a known subtype.
    if (used.contains(TRFeatureClassPreferTypePureData) || needed.empty())
        needed.insert(TRFeatureClassPreferTypePureData);
    return needed;
}

// Only reads. The item kinds come from the rows that refer to the class, and the styles from the
// class and its children.
std::optional<FeatureClassPlan> planOfFeatureClass(TRUserDataDAO& dao, const FeatureClassRow& row,
                                                   KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    FeatureClassPlan plan{row, {}, {}};
    PreferTypes used, styled;
    auto types =
        db.executeQueryWithArguments("SELECT DISTINCT type FROM t_item WHERE feature_class_id = ?",
                                     platform::Array{platform::Value(row.classID)}, error);
    if (!types)
        return std::nullopt;
    while (types->next()) {
        const uint32_t itemType = types->uintForColumnIndex(0);
        // The raw item type is kept beside its prefer type because moveItemsToCopy later moves the
        // items type by type.
        plan.itemTypes.insert(itemType);
        used.insert(dao.featureClassPreferTypeOfItemTypeForVersion_2_6(itemType, true));
    }
    types->close();
    // The second half takes in the styles of child items, which include the rules made from
    // sub-classes; a style used only by a rule thus still counts as a need of the class.
    auto styles = db.executeQueryWithArguments(
        "SELECT DISTINCT style FROM t_feature_style_lkp WHERE item_id = ? UNION SELECT DISTINCT "
        "style FROM t_feature_style_lkp, t_item WHERE t_item.parent_id = ? AND "
        "t_feature_style_lkp.item_id = t_item.id",
        platform::Array{platform::Value(row.classID), platform::Value(row.classID)}, error);
    if (!styles)
        return std::nullopt;
    while (styles->next())
        styled.insert(preferTypeOfStyle(styles->uintForColumnIndex(0)));
    styles->close();
    // 0 is the answer for a style of no list and must not count as a need.
    used.erase(0);
    styled.erase(0);
    plan.needed = neededPreferTypes(row.subtype, used, styled);
    return plan;
}

// The item test stands in the ON clause so that a property without a value for the class still
// yields a row, with NULL as its value. In the WHERE clause it would drop that definition from the
// copy.
bool gatherProperties(KSSqliteDatabase& db, uint64_t classID,
                      std::vector<TRLegacyPropertyRecord>* properties, KSError* error) {
    auto rs = db.executeQueryWithArguments(
        "SELECT t_property.id, t_property.name, t_property.type, t_property.value_type, "
        "t_property.options, t_property_lkp.value FROM t_property LEFT OUTER JOIN t_property_lkp "
        "ON t_property_lkp.property_id = t_property.id AND t_property_lkp.item_id = ? WHERE "
        "t_property.feature_class_id = ? ORDER BY t_property.order_idx, t_property.id",
        platform::Array{platform::Value(classID), platform::Value(classID)}, error);
    if (!rs)
        return false;
    while (rs->next()) {
        properties->push_back({rs->unsignedIntegerForColumnIndex(0), rs->stringForColumnIndex(1),
                               rs->int64ForColumnIndex(2), rs->int64ForColumnIndex(3),
                               rs->stringForColumnIndex(4), bytesOfColumn(*rs, 5)});
    }
    rs->close();
    return true;
}

// A missing row, a stored NULL and a failed query all give nothing; no error reaches the caller.
std::optional<std::vector<uint8_t>> propertyValue(KSSqliteDatabase& db, uint64_t itemID,
                                                  uint64_t propertyID) {
    auto rs = db.executeQueryWithArguments(
        "SELECT value FROM t_property_lkp WHERE item_id = ? AND property_id = ?",
        platform::Array{platform::Value(itemID), platform::Value(propertyID)}, nullptr);
    std::optional<std::vector<uint8_t>> value;
    if (rs && rs->next())
        value = bytesOfColumn(*rs, 0);
    if (rs)
        rs->close();
    return value;
}

// Works in two passes: the rules are listed and that query is closed, then the expression and
// styles of each are looked up by its id.
bool gatherRules(TRUserDataDAO& dao, uint64_t classID, std::vector<TRLegacyRuleRecord>* rules,
                 KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    auto rs = db.executeQueryWithArguments(
        "SELECT id, name, description FROM t_item WHERE parent_id = ? AND type = ? ORDER BY "
        "order_idx, id",
        platform::Array{platform::Value(classID), platform::Value(kItemTypeFeatureClassRule)},
        error);
    if (!rs)
        return false;
    while (rs->next()) {
        // The expression and the styles stay blank here and are filled in by the loop below.
        rules->push_back({rs->unsignedIntegerForColumnIndex(0),
                          rs->stringForColumnIndex(1),
                          rs->stringForColumnIndex(2),
                          std::nullopt,
                          {}});
    }
    rs->close();
    for (TRLegacyRuleRecord& rule : *rules) {
        rule.expressionData = propertyValue(db, rule.ruleID, kPropertyIDExpression);
        rule.styleValues = dao.styleValuesOfItemIDForVersion_2_6(rule.ruleID, true);
    }
    return true;
}

std::optional<FeatureClassCopy> gatherCopy(TRUserDataDAO& dao, uint64_t classID, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    FeatureClassCopy copy;
    copy.notes = propertyValue(db, classID, kPropertyIDNotes);
    // The flag is shared with the tag query, which would overwrite it; that is why the tags are
    // only read when the properties succeeded.
    bool ok = gatherProperties(db, classID, &copy.properties, error);
    if (ok)
        copy.tagIDs = idsOfQuery(db,
                                 "SELECT DISTINCT tag_id FROM t_tag_lkp WHERE item_id = ? ORDER "
                                 "BY order_idx",
                                 {platform::Value(classID)}, &ok);
    copy.styleValues = dao.styleValuesOfItemIDForVersion_2_6(classID, true);
    if (!ok || !gatherRules(dao, classID, &copy.rules, error))
        return std::nullopt;
    return copy;
}

// Shifts later siblings and leaves the one at orderIndex in place. With siblings at 3, 4 and 5, an
// orderIndex of 3 and a count of 2, they end at 3, 6 and 7, and 4 and 5 are free.
bool makeRoomAfter(KSSqliteDatabase& db, uint64_t parentID, int64_t orderIndex, size_t count,
                   KSError* error) {
    return update(
        db, "UPDATE t_item SET order_idx = order_idx + ? WHERE parent_id = ? AND order_idx > ?",
        {platform::Value(static_cast<int64_t>(count)), platform::Value(parentID),
         platform::Value(orderIndex)},
        error);
}

// The kept class's styles (and its rules') shrink to the list of its prefer type.
bool keepStylesOfPreferType(KSSqliteDatabase& db, uint64_t classID, uint8_t preferType,
                            const std::vector<TRLegacyRuleRecord>& rules, KSError* error) {
    // The style ids are written into the text, and only the item id is bound, so the same
    // statement serves the class and each rule. With an empty list SQLite takes NOT IN () as true
    // for each row, and all styles of the item go.
    const std::string sql = KSFormat(
        "DELETE FROM t_feature_style_lkp WHERE item_id = ? AND style NOT IN (%@)",
        joinedStyleIDs(TRUserFeatureClass::stylesForPreferTypeForVersion_2_6(preferType, true)
                           .value_or(std::vector<TRFeatureStyleID>{})));
    if (!update(db, sql, {platform::Value(classID)}, error))
        return false;
    for (const TRLegacyRuleRecord& rule : rules) {
        if (!update(db, sql, {platform::Value(rule.ruleID)}, error))
            return false;
    }
    return true;
}

// Items of the old class whose kind belongs to the copy move to it, and
// their values follow the copied property definitions.
bool moveItemsToCopy(TRUserDataDAO& dao, const FeatureClassPlan& plan, uint8_t preferType,
                     uint64_t copyID, const TRUserDataDAO::IDMap& propertyIDs, KSError* error) {
    // Items of kinds that do not match stay with the old class, which therefore needs no update of
    // its own.
    KSSqliteDatabase& db = *dao.sqliteDB();
    for (uint32_t itemType : plan.itemTypes) {
        const uint8_t itemPreferType =
            dao.featureClassPreferTypeOfItemTypeForVersion_2_6(itemType, true);
        // A kind moves when its prefer type is that of the copy, or when the copy is a general
        // shape and the kind is a closed one. The test against 0 keeps kinds without a prefer type
        // where they are.
        const bool moves = itemPreferType == preferType ||
                           (preferType == TRFeatureClassPreferTypeShape &&
                            TRUserFeatureClass::preferTypeIsKindOfCloseShape(itemPreferType) &&
                            itemPreferType != 0);
        if (moves && !update(db,
                             "UPDATE t_item SET feature_class_id = ? WHERE feature_class_id = ? "
                             "AND type = ?",
                             {platform::Value(copyID), platform::Value(plan.row.classID),
                              platform::Value(itemType)},
                             error))
            return false;
    }
    // Must follow the move above: the subquery finds the items by their new class. Values of items
    // left behind keep the old property ids, which still belong to the old class.
    for (const auto& [oldID, newID] : propertyIDs) {
        if (!update(db,
                    "UPDATE t_property_lkp SET property_id = ? WHERE property_id = ? AND item_id "
                    "IN (SELECT id FROM t_item WHERE feature_class_id = ?)",
                    {platform::Value(newID), platform::Value(oldID), platform::Value(copyID)},
                    error))
            return false;
    }
    return true;
}

// Every shortcut to the split class gets a companion for each copy, right
// after it.
bool addCompanionShortcuts(TRUserDataDAO& dao, uint64_t classID,
                           const std::vector<uint64_t>& copyIDs, KSError* error) {
    // The shortcut ids are fixed before the first insert, so the companions added below are not
    // visited themselves.
    KSSqliteDatabase& db = *dao.sqliteDB();
    bool ok = false;
    const std::vector<uint64_t> shortcutIDs =
        idsOfQuery(db, "SELECT id FROM t_item WHERE type = ? AND shortcut_id = ? ORDER BY id",
                   {platform::Value(kItemTypeShortcut), platform::Value(classID)}, &ok);
    if (!ok)
        return false;
    for (uint64_t shortcutID : shortcutIDs) {
        // Read now: room made for an earlier shortcut may have moved this one.
        auto rs =
            db.executeQueryWithArguments("SELECT parent_id, order_idx FROM t_item WHERE id = ?",
                                         platform::Array{platform::Value(shortcutID)}, error);
        // A shortcut that can't be read again counts as a failure and stops the split.
        if (!rs || !rs->next())
            return false;
        const uint64_t parentID = rs->unsignedIntegerForColumnIndex(0);
        int64_t orderIndex = rs->int64ForColumnIndex(1);
        rs->close();
        // Room for all copies is made at once, then filled one by one. A shortcut at 2 with two
        // copies pushes later siblings up by two, and its companions take 3 and 4.
        if (!makeRoomAfter(db, parentID, orderIndex, copyIDs.size(), error))
            return false;
        for (uint64_t copyID : copyIDs) {
            // 0 means the sequence gave no id; the insert is then not tried.
            const uint64_t companionID = dao.nextSequenceOfID(kItemSequenceID, error);
            if (companionID == 0 ||
                !update(db,
                        "INSERT INTO t_item (id, parent_id, order_idx, type, shortcut_id) VALUES "
                        "(?, ?, ?, ?, ?)",
                        {platform::Value(companionID), platform::Value(parentID),
                         platform::Value(++orderIndex), platform::Value(kItemTypeShortcut),
                         platform::Value(copyID)},
                        error))
                return false;
        }
    }
    return true;
}

// The class keeps its own prefer type when it needs it, else the smallest
// needed one (and says so in its title); each other needed type gets a copy.
bool splitFeatureClass(TRUserDataDAO& dao, const FeatureClassPlan& plan, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    const FeatureClassRow& row = plan.row;
    // Must come before any change: the styles are trimmed below, yet each copy has to start from
    // the full set.
    const auto copy = gatherCopy(dao, row.classID, error);
    if (!copy)
        return false;
    // Example: a line class that needs point and line stays line and gets one point copy. A class
    // whose own type is not needed takes the first type of the ordered set, and the other types
    // get copies.
    uint8_t kept = row.subtype;
    if (!plan.needed.contains(kept)) {
        kept = *plan.needed.begin();
        if (!update(db, "UPDATE t_item SET subtype = ?, update_date = ?, name = ? WHERE id = ?",
                    {platform::Value(kept), platform::Value(platform::wallSeconds()),
                     platform::Value(dao.aNewFeatureClassTitleBaseOnTitlePreferTypeForVersion_2_6(
                         row.name, kept, true)),
                     platform::Value(row.classID)},
                    error))
            return false;
    }
    // A split is only asked for with two or more needed types, so at least one is left here.
    PreferTypes rest = plan.needed;
    rest.erase(kept);
    if (!keepStylesOfPreferType(db, row.classID, kept, copy->rules, error) ||
        !makeRoomAfter(db, row.parentID, row.orderIndex, rest.size(), error))
        return false;
    std::vector<uint64_t> copyIDs;
    int64_t orderIndex = row.orderIndex;
    // The set is ordered, so copies are made by ascending prefer type, and their companion
    // shortcuts later follow the same order.
    for (uint8_t preferType : rest) {
        const uint64_t copyID = dao.nextSequenceOfID(kItemSequenceID, error);
        TRUserDataDAO::IDMap propertyIDs;
        // The order of this chain matters: the id must be valid before the insert, and the insert
        // must fill propertyIDs before moveItemsToCopy reads it. The copies start from the
        // original name in the row, not from a title just given to the kept class.
        if (copyID == 0 ||
            !dao.insertNewFeatureClassWithIDBaseTitleSubtitlePreferTypeNotesDataCustomPropertyDatasTagIDNumbersStyleValuesRulesParentItemIDOrderIndexNewPropertyIDDictForVersion_2_6(
                copyID, row.name, row.description, preferType, copy->notes, copy->properties,
                copy->tagIDs, copy->styleValues, copy->rules, row.parentID, ++orderIndex,
                &propertyIDs, error, true) ||
            !moveItemsToCopy(dao, plan, preferType, copyID, propertyIDs, error))
            return false;
        copyIDs.push_back(copyID);
    }
    // Runs last because it needs the ids of all copies to reserve the right number of places
    // behind each shortcut.
    return addCompanionShortcuts(dao, row.classID, copyIDs, error);
}

// Works in two phases: all classes are planned first, then changed. Copies made for one class are
// therefore not taken for classes that need a plan of their own.
bool giveFeatureClassesOnePreferType(TRUserDataDAO& dao, KSError* error) {
    const auto rows = featureClassRows(*dao.sqliteDB(), error);
    if (!rows)
        return false;
    std::vector<FeatureClassPlan> plans;
    for (const FeatureClassRow& row : *rows) {
        auto plan = planOfFeatureClass(dao, row, error);
        if (!plan)
            return false;
        // A class that needs exactly the type it already has is left untouched, its update date
        // included.
        const bool needsWork = plan->needed.size() > 1 || *plan->needed.begin() != row.subtype;
        if (needsWork)
            plans.push_back(std::move(*plan));
    }
    for (const FeatureClassPlan& plan : plans) {
        // With a single needed type no copy is made: only the subtype and the date change, while
        // name, styles and items stay as they are.
        if (plan.needed.size() == 1) {
            if (!update(
                    *dao.sqliteDB(), "UPDATE t_item SET subtype = ?, update_date = ? WHERE id = ?",
                    {platform::Value(*plan.needed.begin()),
                     platform::Value(platform::wallSeconds()), platform::Value(plan.row.classID)},
                    error))
                return false;
        } else if (!splitFeatureClass(dao, plan, error)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The upgrade ladder calls this for a found version from 2.6.0 up to but not including 2.6.1. It
// relies on the driver's transaction to undo the value conversion when a later step fails.
bool TRUserDataDAO::versionUpdateFrom2_6To2_6_1OnProgress(const KSProgressBlock& progress,
                                                          KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // The function is known only to this connection and must be registered before the update that
    // calls it by name.
    bool converted = KSSqliteCreateFunction(&db, "DTValueBackTo25", 1, valueBackTo25);
    // Registering takes no error parameter, so the error is built here from the connection's last
    // message.
    if (!converted)
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              db.lastErrorMessage(), std::nullopt));
    // Meant for one run per database: a blob already reduced to its own bytes is no longer a full
    // encoding, and a second pass would not read it as the same value.
    converted = converted && update(db, "update t_property_lkp set value = DTValueBackTo25(value)",
                                    platform::Array{}, error);
    if (!converted) {
        // The final rate is reported on failure too, here and after the label change. The 2.5
        // conversion reports it only on success.
        report(progress, 1.0f);
        return false;
    }
    const bool renamed = renameNameFieldInLabels(
        db,
        "UPDATE t_feature_style_lkp SET value = REPLACE(value, '[name]', '[:name]') WHERE style "
        "IN(%u,%u,%u,%u) AND value LIKE '%%[name]%%'",
        "UPDATE t_feature_style_lkp SET value = REPLACE(value, '[name]', '[:name]') WHERE style "
        "IN(%u,%u,%u,%u) AND INSTR(value, '[name]') > 0",
        error);
    report(progress, 1.0f);
    return renamed;
}

bool TRUserDataDAO::versionUpdateFrom2_5To2_6_1ForImportOnProgress(bool forImport,
                                                                   const KSProgressBlock& progress,
                                                                   KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    // Created first because the statements that follow look up t_property_lkp by property id, some
    // of them once for each copied property.
    if (!createIndexWithTableNameIndexColumnsUnique("t_property_lkp", {"property_id"}, false,
                                                    error))
        return false;
    report(progress, 0.1f);
    if (!update(db, "DELETE FROM t_property_lkp WHERE property_id = ?",
                {platform::Value(kPropertyIDObsolete)}, error))
        return false;
    report(progress, 0.2f);
    // Repeated notes and tags are compared with those of the class, so they are removed while each
    // item still refers to its old class.
    if (!removeRepeatedNotesAndTags(db, progress, error) || !convertConditionsToRules(*this, error))
        return false;
    report(progress, 0.4f);
    // Done before the split, which reads the properties of a class in this order to build its
    // copies.
    if (!renumberProperties(db, error))
        return false;
    report(progress, 0.45f);
    if (!removeItemThumbnails(*this, forImport, error))
        return false;
    report(progress, 0.6f);
    // Touches only online maps whose parent is a downloaded tiled map; other tiled maps keep their
    // order value.
    if (!update(db,
                "UPDATE t_tiled_map SET zorder = ? WHERE item_id IN (SELECT id FROM t_item WHERE "
                "type = ? AND parent_id IN (SELECT id FROM t_item WHERE type = ?))",
                {platform::Value(-1), platform::Value(kItemTypeOnlineTiledMap),
                 platform::Value(kItemTypeDownloadedTiledMap)},
                error))
        return false;
    report(progress, 0.7f);
    // Needs the rules made by convertConditionsToRules, since each copy takes the rules and their
    // expressions along.
    if (!giveFeatureClassesOnePreferType(*this, error))
        return false;
    report(progress, 0.9f);
    // Comes after the split so that the styles written for the class copies are renamed together
    // with the old ones.
    const bool renamed = renameNameFieldInLabels(
        db,
        "UPDATE t_feature_style_lkp SET value = REPLACE(value, '[name]', '[:name]') WHERE style "
        "IN(%u, %u,%u,%u) AND value LIKE '%%[name]%%'",
        "UPDATE t_feature_style_lkp SET value = REPLACE(value, '[name]', '[:name]') WHERE style "
        "IN(%u, %u,%u,%u) AND INSTR(value, '[name]') > 0",
        error);
    if (renamed)
        report(progress, 1.0f);
    return renamed;
}
