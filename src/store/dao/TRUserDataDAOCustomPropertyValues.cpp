// One item's custom property values: as relations (definition plus value),
// as id or name dictionaries, and as the element lists of array properties.
// The name -> value dictionary feeds labels, style rules and filters, so the
// script values it hands out come computed.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/property/TRSystemProperty.h"
#include "model/script/TRScriptValueEvaluation.h"
#include "platform/Format.h"
#include "store/dao/TRPropertyArrayTexts.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Value types from this bound up are arrays. Most queries below use it to keep arrays out of lists
// and dictionaries of single values.
constexpr int32_t kArrayValueTypeMin = 100;
constexpr int32_t kArrayPropertyType = 4;
// Property ids below this one are decoded by the id itself; from it on, the value type stored with
// the definition says how to decode.
constexpr uint64_t kFirstCustomPropertyID = 10000;

using NameValueDict = std::map<std::string, DTValue>;

// The array types whose value is one text that can be split into elements. Other array types, 105
// for instance, give no elements in this code.
bool isTextArrayValueType(int32_t valueType) {
    return valueType >= 110 && valueType <= 113;
}

// Leaves out 0, which stands for no value type, as well as the arrays from 100 up.
bool isScalarValueType(int32_t valueType) {
    return valueType >= 1 && valueType <= 99;
}

// The value column's bytes; nothing for NULL.
std::optional<platform::Bytes> blobOfColumn(KSSqliteResultSet& rs, uint32_t column) {
    // Asking for NULL first keeps a missing value apart from one that is present but has no bytes.
    if (rs.columnIndexIsNull(column))
        return std::nullopt;
    return rs.dataForColumnIndex(column);
}

std::optional<DTValue> decode(const std::optional<platform::Bytes>& blob,
                              TRPropertyValueType valueType) {
    // The bytes alone do not say what they hold; the value type of the definition does. NULL is
    // passed on as "no bytes", so the result for it is up to the decoder.
    return DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
        blob ? DTBytesView(*blob) : std::nullopt, valueType);
}

// Nothing decoded stands for the null value where a value must be entered.
DTValue decodeOrNull(const std::optional<platform::Bytes>& blob, TRPropertyValueType valueType) {
    return decode(blob, valueType).value_or(DTValue());
}

std::shared_ptr<TRPropertyRelationItem>
firstRelationNamed(const TRUserDataDAO::RelationList& relations, const std::string& name) {
    // When two relations have the same name, the earlier one in the list is taken. Null relations
    // and those without a property are passed over.
    for (const auto& relation : relations)
        if (relation && relation->property() && relation->property()->name() == name)
            return relation;
    return nullptr;
}

// Every script entry becomes the text of its outcome, computed over the
// whole dictionary as it stands at that moment.
void evaluateScriptEntries(NameValueDict& result) {
    // Until a script layer is bound the scripts stay as they are.
    if (!TRScriptValueInDictionaryEvaluatorIsBound())
        return;
    // The map runs in name order and outcomes are written back at once. With scripts "a" and "b",
    // "a" is computed while "b" is still a script, and "b" then sees the text of "a".
    for (auto& [name, value] : result) {
        if (value.intentValueType() != DTValueIntentTypeJavaScript)
            continue;
        std::optional<std::string> outcome = TREvaluateScriptValueInDictionary(result, name);
        // A script without an outcome becomes an empty text, so its name stays in the dictionary.
        DTValue text = DTValue::stringValueOf(outcome.value_or(""));
        // The value is changed in place; no entry is added or removed, which keeps the running
        // iteration valid.
        value.setWithValue(&text);
    }
}

bool isFieldName(const std::string& name) {
    // "[:name]" is a field name, "name" is not. "[:]" passes as well, with nothing between the
    // marks, and is ignored later because it matches no known field.
    return name.size() >= 3 && name.starts_with("[:") && name.ends_with("]");
}

} // namespace

// ---- Relations and lists

std::optional<TRUserDataDAO::RelationList>
TRUserDataDAO::customPropertyRelationsForItemOfIDAtIndexOnlyPrivate(uint64_t itemID, int64_t index,
                                                                    bool onlyPrivate) {
    if (itemID == 0)
        return std::nullopt;
    // The sign of the index chooses the kind of property: a negative one asks for single values, 0
    // or more for that element of the array properties.
    std::string comparison = index < 0 ? "<" : ">";
    // Both statements must list the same columns in the same order, because the value is read by
    // position below. The private form drops a NULL class by itself, since NULL > 0 is not true.
    // The other form puts class properties first: one of class 7 comes before one whose class is
    // NULL, which counts as 0.
    std::string sql =
        onlyPrivate
            ? KSFormat("SELECT m.id, m.name, m.type, m.value_type, m.feature_class_id, m.options, "
                       "l.value FROM t_property_lkp l, t_property m WHERE l.property_id = m.id AND "
                       "l.item_id = ? AND m.value_type %@ %d AND m.feature_class_id > %lu ORDER "
                       "BY m.order_idx",
                       comparison, kArrayValueTypeMin, uint64_t(0))
            : KSFormat("SELECT m.id, m.name, m.type, m.value_type, m.feature_class_id, m.options, "
                       "l.value FROM t_property_lkp l, t_property m WHERE l.property_id = m.id AND "
                       "l.item_id = ? AND m.value_type %@ %d ORDER BY ifnull(m.feature_class_id, "
                       "0) DESC, m.order_idx",
                       comparison, kArrayValueTypeMin);
    RelationList relations;
    auto rs = m_sqliteDB->executeQuery(sql, itemID);
    while (rs && rs->next()) {
        std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
        // A definition without a name or value type cannot be shown or decoded, so its row is
        // skipped.
        if (!property || property->name().empty() || property->valueType() == 0)
            continue;
        // Column 6 is l.value, the last one of both select lists.
        std::optional<DTValue> value = decode(blobOfColumn(*rs, 6), property->valueType());
        // In array mode the whole decoded value is replaced by the one element asked for. If the
        // type is not a text array, or there is no such element, the relation carries no value.
        if (index >= 0) {
            std::optional<std::string> text = value ? value->stringValue() : std::nullopt;
            std::optional<std::string> element;
            if (isTextArrayValueType(property->valueType()) && text)
                element = TRPropertyArrayElementAtIndex(*text, index);
            value =
                element ? std::optional<DTValue>(DTValue::stringValueOf(*element)) : std::nullopt;
        }
        // The relation is added even without a value, so callers also learn which properties the
        // item has but leaves empty. The name dictionaries further down treat this differently.
        relations.push_back(TRPropertyRelationItem::relationWithPropertyAndValue(
            property, value ? &*value : nullptr));
    }
    // An item without properties gives an empty list; nil is kept for item 0.
    return relations;
}

std::optional<TRUserDataDAO::RelationList>
TRUserDataDAO::customPropertyRelationsForItemOfIDOnlyPrivate(uint64_t itemID, bool onlyPrivate) {
    // -1 selects the single-value form.
    return customPropertyRelationsForItemOfIDAtIndexOnlyPrivate(itemID, -1, onlyPrivate);
}

std::optional<TRUserDataDAO::RelationList>
TRUserDataDAO::customPropertyRelationsForItemOfIDAtIndex(uint64_t itemID, int64_t index) {
    return customPropertyRelationsForItemOfIDAtIndexOnlyPrivate(itemID, index, false);
}

std::vector<std::pair<std::shared_ptr<TRPropertyItem>, std::vector<std::string>>>
TRUserDataDAO::customArrayPropertiesForItemOfID(uint64_t itemID) {
    std::vector<std::pair<std::shared_ptr<TRPropertyItem>, std::vector<std::string>>> result;
    // The statement asks for no order, so callers should not rely on the sequence of the result.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT m.id, m.name, m.type, m.value_type, m.feature_class_id, m.options, l.value FROM "
        "t_property_lkp l, t_property m WHERE l.property_id = m.id AND l.item_id = ? AND m.type = "
        "? AND m.value_type >= ?",
        itemID, kArrayPropertyType, kArrayValueTypeMin);
    while (rs && rs->next()) {
        std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
        if (!property || property->name().empty())
            continue;
        std::optional<DTValue> value = decode(blobOfColumn(*rs, 6), property->valueType());
        if (!value || value->isNull())
            continue;
        std::vector<std::string> elements;
        std::optional<std::string> text = value->stringValue();
        if (isTextArrayValueType(property->valueType()) && text)
            elements = TRPropertyArrayElementsOfText(*text);
        // A property is listed only with at least one element. Empty arrays and array types that
        // are not text therefore do not appear at all.
        if (!elements.empty())
            result.emplace_back(property, std::move(elements));
    }
    return result;
}

platform::IndexSet TRUserDataDAO::publicCustomPropertyIDsForItemOfID(uint64_t itemID) {
    platform::IndexSet ids;
    // The value itself is not tested, so a property whose value was cleared is still among the ids
    // as long as its row exists.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t_property.id FROM t_property, t_property_lkp WHERE t_property.id = "
        "t_property_lkp.property_id AND t_property_lkp.item_id = ? AND t_property.type <> ? AND "
        "(t_property.feature_class_id IS NULL OR t_property.feature_class_id = ?) AND "
        "t_property.value_type < ? ORDER BY t_property.order_idx",
        itemID, int32_t(TRItemPropertyTypeSystem), 0, kArrayValueTypeMin);
    while (rs && rs->next())
        ids.insert(rs->unsignedIntegerForColumnIndex(0));
    return ids;
}

TRUserDataDAO::PropertyList
TRUserDataDAO::customPropertiesOfItemIDExpectedValueType(uint64_t itemID, int32_t valueType) {
    // Value type 0 means "any", arrays included. Both forms are limited to user-defined properties
    // and include those whose value is NULL.
    std::shared_ptr<KSSqliteResultSet> rs =
        valueType != 0
            ? m_sqliteDB->executeQuery(
                  "SELECT t_property.* FROM t_property, t_property_lkp WHERE "
                  "t_property_lkp.item_id = ? AND t_property.type = ? AND t_property.value_type = "
                  "? AND t_property.id = t_property_lkp.property_id",
                  itemID, int32_t(TRItemPropertyTypeUserDefine), valueType)
            : m_sqliteDB->executeQuery(
                  "SELECT t_property.* FROM t_property, t_property_lkp WHERE "
                  "t_property_lkp.item_id = ? AND t_property.type = ? AND t_property.id = "
                  "t_property_lkp.property_id",
                  itemID, int32_t(TRItemPropertyTypeUserDefine));
    PropertyList properties;
    while (rs && rs->next()) {
        std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
        if (KSExpect(property != nullptr))
            properties.push_back(property);
    }
    return properties;
}

// Callers take an answer equal to the given id as "none".
uint64_t TRUserDataDAO::firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(
    uint64_t propertyID, uint64_t itemID) {
    if (propertyID == 0 || itemID == 0)
        return 0;
    // If the item has public properties 11 and 14 with order indexes 1 and 4, asking from 11 gives
    // 14, and asking from 14 finds nothing and gives 14 back. The comparison is strict, so a
    // property sharing the given one's index is passed over. An unknown id makes the inner query
    // NULL, which matches no row.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT id FROM t_property m WHERE value_type < ? AND type <> ? AND (feature_class_id IS "
        "NULL OR feature_class_id = ?) AND id IN(SELECT property_id FROM t_property_lkp WHERE "
        "item_id = ?) AND order_idx > (SELECT order_idx FROM t_property where id = ?) ORDER BY "
        "order_idx LIMIT 1",
        kArrayValueTypeMin, int32_t(TRItemPropertyTypeSystem), 0, itemID, propertyID);
    if (!rs || !rs->next())
        return propertyID;
    uint64_t nextID = rs->unsignedIntegerForColumnIndex(0);
    rs->close();
    return nextID;
}

// ---- Single values and id dictionaries

DTValue TRUserDataDAO::customPropertyValueForItemOfIDPropertyID(uint64_t itemID,
                                                                uint64_t propertyID) {
    // For these ids the meaning of the bytes follows from the id, so the definition table is not
    // consulted.
    if (propertyID < kFirstCustomPropertyID) {
        std::optional<platform::Bytes> blob = valueBlobOfPropertyIDItemID(propertyID, itemID);
        return valueFromUserSystemPropertyBlobOfPropertyID(blob ? DTBytesView(*blob) : std::nullopt,
                                                           propertyID)
            .value_or(DTValue());
    }
    auto rs = m_sqliteDB->executeQuery(
        "select value, value_type from t_property_lkp k, t_property m where k.item_id = ? AND "
        "k.property_id = ? AND k.property_id = m.id",
        itemID, propertyID);
    // A missing row and a stored NULL can both come out as the null value; this method does not
    // tell callers which it was.
    if (!rs || !rs->next())
        return DTValue();
    // Both columns are read before the set is closed, and the decoding afterwards works on the
    // bytes kept here.
    std::optional<platform::Bytes> blob = blobOfColumn(*rs, 0);
    int32_t valueType = rs->intForColumnIndex(1);
    rs->close();
    return decodeOrNull(blob, valueType);
}

std::optional<std::map<uint64_t, DTValue>>
TRUserDataDAO::customPropertyIDValueDictForItemOfIDPropertyIDs(
    uint64_t itemID, const std::optional<platform::IndexSet>& propertyIDs) {
    // An empty id set would produce "IN ()" with nothing to find, so it is answered before the
    // statement is built.
    if (itemID == 0 || !propertyIDs || propertyIDs->empty())
        return std::nullopt;
    std::string sql = "select value, property_id, value_type from t_property_lkp k, t_property m "
                      "WHERE k.property_id = m.id AND k.item_id = ? AND k.property_id IN (";
    bool first = true;
    // The ids are numbers and are written into the statement itself, giving "11,12,15" for three
    // of them; the item id alone is bound.
    for (uint64_t propertyID : *propertyIDs) {
        sql += KSFormat(first ? "%lu" : ",%lu", propertyID);
        first = false;
    }
    sql += ")";
    std::map<uint64_t, DTValue> values;
    auto rs = m_sqliteDB->executeQuery(sql, itemID);
    while (rs && rs->next()) {
        uint64_t propertyID = rs->unsignedIntegerForColumnIndex(1);
        int32_t valueType = rs->intForColumnIndex(2);
        std::optional<platform::Bytes> blob = blobOfColumn(*rs, 0);
        // Rows that hold no value are left out, so a missing key means "no row" or "no value"
        // alike.
        if (propertyID == 0 || !blob || valueType == 0)
            continue;
        std::optional<DTValue> value = decode(blob, valueType);
        if (value && !value->isNull())
            values.insert_or_assign(propertyID, std::move(*value));
    }
    // Callers get nil and not an empty map when none of the properties has a value.
    if (values.empty())
        return std::nullopt;
    return values;
}

// ---- Name -> value dictionaries

std::optional<std::map<std::string, DTValue>>
TRUserDataDAO::customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
    uint64_t itemID, const std::optional<std::set<std::string>>& names,
    const std::optional<RelationList>& relations, bool evaluateScript) {
    if (!names || names->empty())
        return std::nullopt;

    // The class's relations name the properties: when they cover every
    // requested name and none is a script to compute, the item's rows of
    // those ids are all that is needed.
    bool allFound = true;
    // Says that the whole dictionary is needed. It can be set from the class's relations here or
    // by a script found in the item's own rows later.
    bool scriptMark = false;
    std::map<uint64_t, std::shared_ptr<TRPropertyItem>> idMap;
    uint64_t lastID = 0;
    bool hasRelations = relations && !relations->empty();
    if (hasRelations) {
        for (const std::string& name : *names) {
            std::shared_ptr<TRPropertyRelationItem> relation = firstRelationNamed(*relations, name);
            if (!relation) {
                // One uncovered name rules out the short way, but the loop goes on, because a
                // later name may still turn out to be a script.
                allFound = false;
                continue;
            }
            const std::shared_ptr<TRPropertyItem>& property = relation->property();
            // The id map serves the short way only, so filling it stops once that way is closed.
            if (allFound) {
                idMap[property->propertyID()] = property;
                lastID = property->propertyID();
            }
            if (evaluateScript && property->valueType() == TRPropertyValueTypeScript)
                scriptMark = true;
        }
    }

    NameValueDict result;
    // With a single id the row is asked for directly, and lastID is then that id. With more, all
    // rows of the item are read and those not in the map are dropped.
    if (hasRelations && allFound && !scriptMark && !idMap.empty()) {
        auto rs =
            idMap.size() == 1
                ? m_sqliteDB->executeQuery("SELECT property_id, value FROM t_property_lkp "
                                           "WHERE item_id = ? AND property_id = ?",
                                           itemID, lastID)
                : m_sqliteDB->executeQuery(
                      "SELECT property_id, value FROM t_property_lkp WHERE item_id = ?", itemID);
        while (rs && rs->next()) {
            auto found = idMap.find(rs->unsignedIntegerForColumnIndex(0));
            if (found == idMap.end())
                continue;
            const TRPropertyItem& property = *found->second;
            if (property.name().empty() || property.valueType() == 0)
                continue;
            // A row with NULL is entered as the null value, so a requested name is absent only if
            // the item has no row for it. Without evaluateScript a script may also come this way
            // and stays uncomputed.
            result.insert_or_assign(property.name(),
                                    decodeOrNull(blobOfColumn(*rs, 1), property.valueType()));
        }
        return result;
    }

    // Once a requested property is a script, every scalar value of the item
    // is entered so the script can read it.
    NameValueDict others;
    // Names are not filtered in the statement, because a script among the rows may need values
    // that nobody asked for.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT m.name, l.value, m.value_type FROM t_property_lkp l, t_property m WHERE "
        "l.property_id = m.id AND l.item_id = ?",
        itemID);
    while (rs && rs->next()) {
        std::optional<std::string> name = rs->stringForColumnIndex(0);
        int32_t valueType = rs->intForColumnIndex(2);
        if (!name || name->empty() || !isScalarValueType(valueType))
            continue;
        // Rows come in no set order. If "b" is requested and is a script, and the rows are "a",
        // "b", "c", then "a" is put aside in others, "b" sets the mark, and "c" goes straight into
        // the result.
        if (scriptMark || names->count(*name) != 0) {
            result.insert_or_assign(*name, decodeOrNull(blobOfColumn(*rs, 1), valueType));
            if (evaluateScript && valueType == TRPropertyValueTypeScript)
                scriptMark = true;
        } else if (evaluateScript) {
            // Kept in case a script turns up in a later row. Unlike requested names, one that
            // cannot be decoded is not entered as null.
            std::optional<DTValue> value = decode(blobOfColumn(*rs, 1), valueType);
            if (value)
                others.insert_or_assign(*name, std::move(*value));
        }
    }
    // No script was met, so the values put aside are dropped and the result holds requested names
    // only.
    if (!scriptMark)
        return result;
    // From here on the result can hold more names than were requested, and it is returned that
    // way.
    for (auto& [name, value] : others)
        result.insert_or_assign(name, std::move(value));

    // Items without a row of the class's script take the class's own.
    if (hasRelations) {
        // Only scripts are taken from the class. The test on the name lets an entry the item
        // already has win over the class's script.
        for (const auto& relation : *relations) {
            if (!relation || !relation->property())
                continue;
            const TRPropertyItem& property = *relation->property();
            if (property.valueType() != TRPropertyValueTypeScript || property.name().empty() ||
                result.count(property.name()) != 0)
                continue;
            result.emplace(property.name(), DTValue::valueOfValue(&relation->value()));
        }
    }
    // Has to be the last step: a script can read only what is in the dictionary by now.
    evaluateScriptEntries(result);
    return result;
}

std::optional<std::map<std::string, DTValue>>
TRUserDataDAO::propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
    uint64_t itemID, const std::optional<std::set<std::string>>& names,
    const std::optional<RelationList>& relations, bool evaluateScript) {
    if (!names)
        return std::nullopt;
    std::set<std::string> propertyNames;
    std::vector<std::string> fieldNames;
    for (const std::string& name : *names) {
        // Field names refer to the item's own title and subtitle and have no property row, so they
        // are kept out of the property lookup.
        if (isFieldName(name))
            fieldNames.push_back(name);
        else
            propertyNames.insert(name);
    }
    NameValueDict result;
    // If only field names were requested, the name set is empty and the lookup answers nil; the
    // result then simply starts empty.
    if (auto values =
            customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                itemID, propertyNames, relations, evaluateScript))
        result = std::move(*values);

    std::shared_ptr<TRItem> item;
    // Kept apart from the pointer, because the item may not be found. A null item would otherwise
    // be looked up again for the next field.
    bool itemRead = false;
    for (const std::string& name : fieldNames) {
        // Cuts off the two leading characters and the closing one: "[:name]" has 7 characters, so
        // 4 are taken from position 2, giving "name".
        std::string_view field = std::string_view(name).substr(2, name.size() - 3);
        if (field != "name" && field != "description")
            continue;
        // The item is read when the first known field needs it, and at most once; requests for
        // properties alone never load it.
        if (!itemRead) {
            item = itemOfIDWithDetail(itemID, false, nullptr);
            itemRead = true;
        }
        std::optional<std::string> text;
        if (item)
            text = field == "name" ? item->title() : item->subtitle();
        // The key is the full form with its marks, as requested. A missing item still gets an
        // entry, one without text.
        result.insert_or_assign(name, DTValue::stringValueOf(text));
    }
    return result;
}

std::map<std::string, DTValue>
TRUserDataDAO::customPropertyNameValueDictForItemOfIDOnlyPrivate(uint64_t itemID,
                                                                 bool onlyPrivate) {
    // Scripts are handed out here as decoded, without being computed.
    std::string sql = KSFormat("SELECT m.name, l.value, m.value_type FROM t_property_lkp l, "
                               "t_property m WHERE l.property_id = m.id AND l.item_id = ? AND "
                               "m.value_type < %d",
                               kArrayValueTypeMin);
    // NULL > 0 is not true, so this also drops public properties whose class is NULL.
    if (onlyPrivate)
        sql += " AND m.feature_class_id > 0";
    NameValueDict result;
    auto rs = m_sqliteDB->executeQuery(sql, itemID);
    while (rs && rs->next()) {
        std::optional<std::string> name = rs->stringForColumnIndex(0);
        if (!name || name->empty())
            continue;
        std::optional<DTValue> value = decode(blobOfColumn(*rs, 1), rs->intForColumnIndex(2));
        // Names without a usable value are left out. When a public and a private property share a
        // name, the row read last stays, and the statement sets no order between them.
        if (value && !value->isNull())
            result.insert_or_assign(*name, std::move(*value));
    }
    return result;
}

// A private property wins over a public one of the same name.
std::shared_ptr<TRPropertyRelationItem>
TRUserDataDAO::customPropertyRelationOfNameExpectedValueTypeForItemID(
    const std::optional<std::string>& name, int32_t valueType, uint64_t itemID) {
    if (!name || name->empty())
        return nullptr;
    // A name can belong to several definitions, so more than one row may come back; the loop below
    // picks among them.
    std::string sql =
        "SELECT t_property.*, t_property_lkp.value FROM t_property_lkp, t_property WHERE "
        "t_property_lkp.property_id = t_property.id AND t_property_lkp.item_id = ? AND "
        "t_property.type = ? AND t_property.value_type < ? AND t_property.name = ?";
    std::shared_ptr<KSSqliteResultSet> rs;
    // Value type 0 accepts any single-value type. The extra condition comes last in the statement,
    // so its argument must come last too.
    if (valueType != 0)
        rs = m_sqliteDB->executeQuery(sql + " AND t_property.value_type = ?", itemID,
                                      int32_t(TRItemPropertyTypeUserDefine), kArrayValueTypeMin,
                                      *name, valueType);
    else
        rs = m_sqliteDB->executeQuery(sql, itemID, int32_t(TRItemPropertyTypeUserDefine),
                                      kArrayValueTypeMin, *name);
    std::shared_ptr<TRPropertyRelationItem> relation;
    while (rs && rs->next()) {
        std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
        if (!KSExpect(property != nullptr))
            continue;
        // With a relation in hand, a public row is skipped while a private one replaces it. Public
        // 11 then private 12 gives 12, and so does the reverse order. The first row is taken
        // whatever it is.
        if (relation && property->featureClassID() == 0)
            continue;
        // The value is read by name, because its position depends on how many columns t_property
        // has.
        std::optional<DTValue> value =
            decode(rs->columnIsNull("value") ? std::nullopt : rs->dataForColumn("value"),
                   property->valueType());
        relation = TRPropertyRelationItem::relationWithPropertyAndValue(property,
                                                                        value ? &*value : nullptr);
    }
    return relation;
}

bool TRUserDataDAO::hasJavascriptPropertyForItemOfIDMatchedNames(uint64_t itemID,
                                                                 const std::set<std::string>&) {
    // Looks at the item's own rows only, and a script row with a NULL value counts. A script that
    // the item would take from its class's relations, without a row of its own, does not make this
    // true.
    return m_sqliteDB->queryExist(
        "SELECT m.value_type FROM t_property_lkp l, t_property m WHERE l.property_id = m.id AND "
        "l.item_id = ? AND m.value_type = ?",
        itemID, TRPropertyValueTypeScript);
}
