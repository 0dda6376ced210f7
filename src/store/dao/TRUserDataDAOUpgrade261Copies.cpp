// The pieces of the conversion to data model 2.6.1 that read and write one
// feature class: its prefer type, its title, its style rows and the copy
// that takes over the items of one prefer type when a class is split.

#include "store/dao/TRUserDataDAO.h"

#include <algorithm>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "model/feature/TRUserFeatureClass.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAOLegacyRecords.h"

namespace {

constexpr uint32_t kItemSequenceID = 1;
constexpr uint32_t kPropertySequenceID = 3;
constexpr uint32_t kItemTypeFeatureClass = 2001;
constexpr uint32_t kItemTypeFeatureClassRule = 2002;
constexpr uint64_t kPropertyIDNotes = 2;
constexpr uint64_t kPropertyIDExpression = 600;

platform::Value guidValue(const std::string& guid) {
    return guid.empty() ? platform::Value() : platform::Value(guid);
}

platform::Value optionalBytes(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? platform::Value(platform::Bytes(*bytes)) : platform::Value();
}

// The arguments match the placeholders by position: ten values for eleven columns, because
// show_on_map is a literal NULL in the statement. The prefer type goes into subtype, and one clock
// reading fills both dates, so a new row starts with equal insert and update dates.
bool insertClassRow(KSSqliteDatabase& db, uint64_t classID, const std::string& guid,
                    uint64_t parentID, int64_t orderIndex, const std::string& title,
                    const std::optional<std::string>& subtitle, uint8_t preferType,
                    KSError* error) {
    const double now = platform::wallSeconds();
    return db.executeUpdateWithArguments(
        "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, description, "
        "show_on_map, subtype, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, "
        "?)",
        platform::Array{platform::Value(classID), guidValue(guid), platform::Value(parentID),
                        platform::Value(orderIndex), platform::Value(kItemTypeFeatureClass),
                        platform::Value(title), platform::Value(subtitle),
                        platform::Value(preferType), platform::Value(now), platform::Value(now)},
        error);
}

// An absent value still writes the row, with an empty Value bound. A caller that wants no row in
// that case has to test for it first, as the class copy below does for the notes.
bool insertPropertyValue(KSSqliteDatabase& db, uint64_t itemID, uint64_t propertyID,
                         const std::optional<std::vector<uint8_t>>& value, KSError* error) {
    return db.executeUpdateWithArguments(
        "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, ?, ?)",
        platform::Array{platform::Value(itemID), platform::Value(propertyID), optionalBytes(value)},
        error);
}

} // namespace

// Several item types share one prefer type, so the mapping can't be reversed: 3, 6, 10 and 20 all
// give the line type. An item type without a prefer type here gives 0. The bool is ignored.
uint8_t TRUserDataDAO::featureClassPreferTypeOfItemTypeForVersion_2_6(uint32_t itemType, bool) {
    switch (itemType) {
    case 2:
        return TRFeatureClassPreferTypePoint;
    case 3:
    case 6:
    case 10:
    case 20:
        return TRFeatureClassPreferTypeLine;
    case 4:
    case 12:
        return TRFeatureClassPreferTypePolygon;
    case 13:
        return TRFeatureClassPreferTypeCircle;
    case 5:
        return TRFeatureClassPreferTypeRegion;
    case 60:
        return TRFeatureClassPreferTypeTextOverlay;
    case 10000:
        return TRFeatureClassPreferTypePureData;
    default:
        return 0;
    }
}

// The prefer type's title in brackets keeps apart the classes split from one base title. With the
// base "Roads" and a type titled "Line" the result is "Roads(Line)", without a space; a type with
// no title gives "Roads()". An empty base is first replaced by the localized "Untitled".
std::string TRUserDataDAO::aNewFeatureClassTitleBaseOnTitlePreferTypeForVersion_2_6(
    const std::string& baseTitle, uint8_t preferType, bool) {
    const std::string base =
        baseTitle.empty()
            ? platform::Bundle::main()->localizedStringForKeyValueTable("Untitled", std::nullopt)
            : baseTitle;
    return KSFormat("%@(%@)", base,
                    TRUserFeatureClass::titleForPreferType(preferType).value_or(""));
}

// A failed query and an item without styles both give an empty map, and the error is dropped,
// since nullptr is passed for it. A caller can't tell the two apart.
TRUserDataDAO::LegacyStyleTexts TRUserDataDAO::styleValuesOfItemIDForVersion_2_6(uint64_t itemID,
                                                                                 bool) {
    LegacyStyleTexts values;
    auto rs = m_sqliteDB->executeQueryWithArguments(
        "SELECT style, value FROM t_feature_style_lkp WHERE item_id = ?",
        platform::Array{platform::Value(itemID)}, nullptr);
    if (!rs)
        return values;
    while (rs->next()) {
        // A style whose value is NULL gets no entry, so a copy writes no row for it; an empty
        // string is kept as a value.
        if (!rs->columnIndexIsNull(1))
            values[rs->uintForColumnIndex(0)] = rs->stringForColumnIndex(1).value_or("");
    }
    rs->close();
    return values;
}

// Writes just those styles that the prefer type uses and passes over the rest without an error, so
// true doesn't mean that each value was stored. The item must not have rows for these styles yet:
// the table is created with (item_id, style) as its primary key, and a plain INSERT fails on a
// second one.
bool TRUserDataDAO::insertStyleValuesPreferTypeToItemOfIDForVersion_2_6(
    const LegacyStyleTexts& styleValues, uint8_t preferType, uint64_t itemID, KSError* error,
    bool forVersion_2_6) {
    if (styleValues.empty())
        return true;
    // A prefer type without a style list gives an empty one, so nothing is written and the call
    // still succeeds.
    const std::vector<TRFeatureStyleID> kept =
        TRUserFeatureClass::stylesForPreferTypeForVersion_2_6(preferType, forVersion_2_6)
            .value_or(std::vector<TRFeatureStyleID>{});
    for (const auto& [style, value] : styleValues) {
        if (std::find(kept.begin(), kept.end(), style) == kept.end())
            continue;
        if (!m_sqliteDB->executeUpdateWithArguments(
                "INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (?, ?, ?)",
                platform::Array{platform::Value(itemID), platform::Value(style),
                                platform::Value(value)},
                error))
            return false;
    }
    return true;
}

namespace {

// Each property gets a new id and its number in the list as order index; the
// class's own value goes with it.
bool insertCopiedProperties(TRUserDataDAO& dao, uint64_t classID,
                            const std::vector<TRLegacyPropertyRecord>& properties,
                            TRUserDataDAO::IDMap* newPropertyIDs, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    int64_t orderIndex = 0;
    for (const TRLegacyPropertyRecord& property : properties) {
        const uint64_t propertyID = dao.nextSequenceOfID(kPropertySequenceID, error);
        if (propertyID == 0)
            return false;
        const double now = platform::wallSeconds();
        // The definition belongs to the class through feature_class_id, and the value row hangs on
        // the class's own item id. The first property gets order index 1, as the counter is raised
        // before use.
        if (!db.executeUpdateWithArguments(
                "INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type, "
                "options, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                platform::Array{platform::Value(propertyID), platform::Value(classID),
                                platform::Value(++orderIndex), platform::Value(property.name),
                                platform::Value(property.type), platform::Value(property.valueType),
                                platform::Value(property.options), platform::Value(now),
                                platform::Value(now)},
                error) ||
            !insertPropertyValue(db, classID, propertyID, property.value, error))
            return false;
        // The old id is mapped to the new one once both rows are in. If a later property fails,
        // the map already holds the earlier ones, so it is complete only when the function returns
        // true.
        if (newPropertyIDs)
            (*newPropertyIDs)[property.propertyID] = propertyID;
    }
    return true;
}

// Later rules win over earlier ones, so the copies keep the rules' order
// (numbered 1, 2, 3 ... in list order).
bool insertCopiedRules(TRUserDataDAO& dao, uint64_t classID, uint8_t preferType,
                       const std::vector<TRLegacyRuleRecord>& rules, KSError* error) {
    KSSqliteDatabase& db = *dao.sqliteDB();
    int64_t orderIndex = 0;
    for (const TRLegacyRuleRecord& rule : rules) {
        // A rule is itself a t_item row with the class as its parent, so its id comes from the
        // item sequence, not from the property one.
        const uint64_t ruleID = dao.nextSequenceOfID(kItemSequenceID, error);
        if (ruleID == 0)
            return false;
        const double now = platform::wallSeconds();
        // The row, its expression and its styles are written in this order, and the first failure
        // ends the copy. The rule's styles pass the same prefer type filter as the class's own, so
        // a line class's rules lose the styles that lines don't use.
        if (!db.executeUpdateWithArguments(
                "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, description, "
                "show_on_map, insert_date, update_date) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)",
                platform::Array{platform::Value(ruleID), guidValue(dao.itemGUIDFromID(ruleID)),
                                platform::Value(classID), platform::Value(++orderIndex),
                                platform::Value(kItemTypeFeatureClassRule),
                                platform::Value(rule.name), platform::Value(rule.description),
                                platform::Value(now), platform::Value(now)},
                error) ||
            !insertPropertyValue(db, ruleID, kPropertyIDExpression, rule.expressionData, error) ||
            !dao.insertStyleValuesPreferTypeToItemOfIDForVersion_2_6(rule.styleValues, preferType,
                                                                     ruleID, error, true))
            return false;
    }
    return true;
}

} // namespace

// Writes a whole class under an id that the caller has already drawn: its item row, then notes,
// custom properties, tags, styles and rules. The first failed statement returns false and leaves
// the rows written before it, as no transaction is opened or rolled back here; undoing them is up
// to the caller. newPropertyIDDict may be null.
bool TRUserDataDAO::
    insertNewFeatureClassWithIDBaseTitleSubtitlePreferTypeNotesDataCustomPropertyDatasTagIDNumbersStyleValuesRulesParentItemIDOrderIndexNewPropertyIDDictForVersion_2_6(
        uint64_t featureClassID, const std::string& baseTitle,
        const std::optional<std::string>& subtitle, uint8_t preferType,
        const std::optional<std::vector<uint8_t>>& notesData,
        const std::vector<TRLegacyPropertyRecord>& customPropertyDatas,
        const std::vector<uint64_t>& tagIDNumbers, const LegacyStyleTexts& styleValues,
        const std::vector<TRLegacyRuleRecord>& rules, uint64_t parentItemID, int64_t orderIndex,
        IDMap* newPropertyIDDict, KSError* error, bool forVersion_2_6) {
    KSSqliteDatabase& db = *m_sqliteDB;
    const std::string title = aNewFeatureClassTitleBaseOnTitlePreferTypeForVersion_2_6(
        baseTitle, preferType, forVersion_2_6);
    if (!insertClassRow(db, featureClassID, itemGUIDFromID(featureClassID), parentItemID,
                        orderIndex, title, subtitle, preferType, error))
        return false;
    if (notesData && !insertPropertyValue(db, featureClassID, kPropertyIDNotes, notesData, error))
        return false;
    if (!insertCopiedProperties(*this, featureClassID, customPropertyDatas, newPropertyIDDict,
                                error))
        return false;
    int64_t tagOrder = 0;
    // Tags keep the order of the list and are numbered from 1, so {7, 3} gives tag 7 index 1 and
    // tag 3 index 2. The tags themselves aren't copied: the new class links to the same ids.
    for (uint64_t tagID : tagIDNumbers) {
        if (!db.executeUpdateWithArguments(
                "INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (?, ?, ?)",
                platform::Array{platform::Value(featureClassID), platform::Value(tagID),
                                platform::Value(++tagOrder)},
                error))
            return false;
    }
    if (!insertStyleValuesPreferTypeToItemOfIDForVersion_2_6(styleValues, preferType,
                                                             featureClassID, error, forVersion_2_6))
        return false;
    return insertCopiedRules(*this, featureClassID, preferType, rules, error);
}
