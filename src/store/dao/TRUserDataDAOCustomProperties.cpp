// Custom property definitions: reading, adding, reordering, clearing and
// removing them; an item's values written or removed one at a time; and the
// item's time-zone offset, kept as a system property.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

using namespace TRUserDataDAOQueries;

// A failed expectation logged under the text the log names it by.
#define TRExpectNamed(condition, text)                                                             \
    ((condition)                                                                                   \
         ? true                                                                                    \
         : (ks_detail::expectationFailed(text, __PRETTY_FUNCTION__, __FILE__, __LINE__), false))

namespace {

// Value types below this bound hold a single value and those from it up are arrays. The definition
// queries split on it, so a type of 99 is listed among the plain properties and 100 among the
// arrays.
constexpr int32_t kArrayValueTypeMin = 100;
// Feature classes are rows of t_item too and can hold property values of their own. This type
// tells them apart when the members that had a value are collected.
constexpr uint32_t kItemTypeFeatureClass = 2001;
// Stands for "no offset stored". Callers have to compare with this value and not with 0, because 0
// can be stored as an offset like any other number.
constexpr int32_t kNoTimeZoneOffset = 86400;

// Shared by both clearing methods. The NOT NULL test keeps rows that are already empty from being
// written again.
constexpr std::string_view kClearValues =
    "UPDATE t_property_lkp SET value = NULL WHERE property_id = ? AND value IS NOT NULL";

// A query that failed gives a null result set, which ends in the same empty list as a query
// without rows. A row that yields no property is logged and left out, so the list holds no null
// entries.
TRUserDataDAO::PropertyList propertiesOfQuery(const std::shared_ptr<KSSqliteResultSet>& rs) {
    TRUserDataDAO::PropertyList properties;
    while (rs && rs->next()) {
        std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
        if (TRExpectNamed(property != nullptr, "propertyItem"))
            properties.push_back(property);
    }
    return properties;
}

// Lets the listing methods answer nil for "nothing found". A failed query arrives here as an empty
// list, so callers see nil for that as well.
std::optional<TRUserDataDAO::PropertyList> nilWhenEmpty(TRUserDataDAO::PropertyList properties) {
    if (properties.empty())
        return std::nullopt;
    return properties;
}

// Stored as nil where the model keeps nil as an empty name.
platform::Value nameColumn(const std::string& name) {
    return name.empty() ? platform::Value() : platform::Value(name);
}

// The text an imported value is stored as: numbers with "." in every
// region, as every number text of the store.
std::string importedText(const DTValue& value) {
    // The stored text depends on the raw type: true becomes "1", an integer 12 becomes "12", and a
    // string is taken as it is. A string or number that gives no text is stored as an empty
    // string, not as NULL.
    switch (value.rawValueType()) {
    case DTValueRawTypeString:
        return value.stringValue().value_or("");
    case DTValueRawTypeBoolean:
        return value.booleanValueWithDefaultValue(false) ? "1" : "0";
    case DTValueRawTypeInt8:
    case DTValueRawTypeInt16:
    case DTValueRawTypeInt32:
    case DTValueRawTypeInt64:
    case DTValueRawTypeUInt8:
    case DTValueRawTypeUInt16:
    case DTValueRawTypeUInt32:
    case DTValueRawTypeUInt64:
    case DTValueRawTypeFloat:
    case DTValueRawTypeDouble:
        return value.posixFormattedValue().value_or("");
    default:
        // Types without a case of their own still get a text, the one their description gives.
        return value.description();
    }
}

} // namespace

// ---- Definitions

std::shared_ptr<TRPropertyItem> TRUserDataDAO::propertyItemOfID(uint64_t propertyID) {
    // ID 0 means "no property" throughout these methods, so it is answered quietly. A nonzero id
    // without a row also gives null, but is logged as a failed expectation.
    if (propertyID == 0)
        return nullptr;
    auto rs = m_sqliteDB->executeQuery("SELECT * FROM t_property WHERE id = ?", propertyID);
    if (!TRExpectNamed(rs && rs->next(), "[rs next]"))
        return nullptr;
    std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
    // One row is read and the set is not run to its end, so it is closed by hand.
    rs->close();
    return property;
}

std::optional<TRUserDataDAO::PropertyList> TRUserDataDAO::allPublicCustomProperties() {
    // Public means that the class column is NULL or 0; both forms occur in the table. System
    // properties and arrays are left out, and the order is the one the user-facing order index
    // gives.
    return nilWhenEmpty(propertiesOfQuery(m_sqliteDB->executeQuery(
        "SELECT * FROM t_property WHERE value_type < ? AND type <> ? AND (feature_class_id IS "
        "NULL OR feature_class_id = ?) ORDER BY order_idx",
        kArrayValueTypeMin, int32_t(TRItemPropertyTypeSystem), 0)));
}

// "%" and "_" inside the keyword keep their pattern meaning.
std::optional<TRUserDataDAO::PropertyList>
TRUserDataDAO::customPropertyItemsMatchesKeyword(const std::optional<std::string>& keyword) {
    // No test on type or class is made here, so private and system definitions can match as well,
    // unlike in allPublicCustomProperties.
    std::string sql =
        KSFormat("SELECT * FROM t_property WHERE value_type < %d", kArrayValueTypeMin);
    std::shared_ptr<KSSqliteResultSet> rs;
    // The doubled percent signs of the format come out as single ones: the keyword "ab" is bound
    // as "%ab%" and finds "cabin". A nil or empty keyword lists all definitions below the array
    // bound.
    if (keyword && !keyword->empty())
        rs = m_sqliteDB->executeQuery(sql + " AND name LIKE ? ORDER BY NAME",
                                      KSFormat("%%%@%%", *keyword));
    else
        rs = m_sqliteDB->executeQuery(sql + " ORDER BY NAME");
    return nilWhenEmpty(propertiesOfQuery(rs));
}

// Takes arrays of any class and any property type; only the value type decides.
std::optional<TRUserDataDAO::PropertyList> TRUserDataDAO::customArrayPropertyItems() {
    return nilWhenEmpty(propertiesOfQuery(m_sqliteDB->executeQuery(
        "SELECT * FROM t_property WHERE value_type >= ? ORDER BY NAME", kArrayValueTypeMin)));
}

// Class 0 matches a NULL class only, nil name a NULL name.
uint64_t
TRUserDataDAO::propertyIDOfNameTypeValueTypeFeatureClassID(const std::optional<std::string>& name,
                                                           int32_t propertyType, int32_t valueType,
                                                           uint64_t featureClassID) {
    // The statement and its argument list are built from the same two conditions, the name being
    // present and the class being nonzero. A change to one must be made in the other, or the
    // arguments bind to the wrong placeholders.
    std::string sql = "SELECT id FROM t_property WHERE ";
    // In SQL a comparison with NULL is never true, so "= ?" with a NULL argument would find
    // nothing. The absent name and the absent class therefore need IS NULL.
    sql += name ? "name = ?" : "name IS NULL";
    sql += " AND type = ? AND value_type = ? AND ";
    sql += featureClassID != 0 ? "feature_class_id = ?" : "feature_class_id IS NULL";
    // Several definitions may share name, types and class. Taking the lowest id makes repeated
    // lookups settle on the same one.
    sql += " ORDER BY id LIMIT 1";
    platform::Array arguments;
    if (name)
        arguments.push_back(platform::Value(*name));
    arguments.push_back(platform::Value(propertyType));
    arguments.push_back(platform::Value(valueType));
    if (featureClassID != 0)
        arguments.push_back(platform::Value(featureClassID));
    auto rs = m_sqliteDB->executeQueryWithArguments(sql, arguments);
    // 0 is the answer for "not found", and for a failed query as well; the add-or-reuse methods
    // then go on to add a definition.
    if (!rs || !rs->next())
        return 0;
    uint64_t propertyID = rs->unsignedIntegerForColumnIndex(0);
    rs->close();
    return propertyID;
}

bool TRUserDataDAO::addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
    const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
    const std::optional<std::vector<std::string>>& options, uint64_t* idTo, KSError* error) {
    // Class 0 makes the new definition public. No default value is given and no list of public
    // properties, which is needed only when a private property takes values over. An existing
    // namesake is not looked for here.
    return insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
        name, propertyType, valueType, options, nullptr, 0, nullptr, idTo, error);
}

bool TRUserDataDAO::addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
    const std::optional<std::string>& name, int32_t propertyType, int32_t valueType, uint64_t* idTo,
    KSError* error) {
    // This first lookup passes class 0, which matches a NULL class only; the second query below
    // covers rows where 0 itself is stored.
    uint64_t propertyID =
        propertyIDOfNameTypeValueTypeFeatureClassID(name, propertyType, valueType, 0);
    // A definition stored with class 0 is public as well (other writers
    // store it so): reuse it rather than add a namesake.
    if (propertyID == 0) {
        auto rs = m_sqliteDB->executeQueryWithArguments(
            std::string("SELECT id FROM t_property WHERE ") + (name ? "name = ?" : "name IS NULL") +
                " AND type = ? AND value_type = ? AND feature_class_id = 0 ORDER BY id LIMIT 1",
            name ? platform::Array{platform::Value(*name), platform::Value(propertyType),
                                   platform::Value(valueType)}
                 : platform::Array{platform::Value(propertyType), platform::Value(valueType)});
        if (rs && rs->next()) {
            propertyID = rs->unsignedIntegerForColumnIndex(0);
            rs->close();
        }
    }
    // Neither form exists, so a definition is added, without options. That call fills idTo itself,
    // which is why the assignment below serves the reuse path only.
    if (propertyID == 0)
        return addPublicPropertyWithNameTypeValueTypeOptionsIdTo(name, propertyType, valueType,
                                                                 std::nullopt, idTo, error);
    if (idTo)
        *idTo = propertyID;
    return true;
}

// A new private property takes over the matching public values of the
// class's members.
bool TRUserDataDAO::addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
    const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
    uint64_t featureClassID, uint64_t* idTo, KSError* error) {
    // Reuse needs the same name, property type, value type and class. A text property "Height" of
    // the class is not reused for a number property "Height"; that one becomes a second
    // definition.
    uint64_t propertyID =
        propertyIDOfNameTypeValueTypeFeatureClassID(name, propertyType, valueType, featureClassID);
    if (propertyID != 0) {
        if (idTo)
            *idTo = propertyID;
        return true;
    }
    // The candidates are read before the insert and handed to it for the takeover. Arrays and
    // system properties are not in this list, and nil for "none" is turned into an empty list.
    PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
    return insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
        name, propertyType, valueType, std::nullopt, nullptr, featureClassID, &publicProperties,
        idTo, error);
}

bool TRUserDataDAO::updatePropertyOrderIndexForID(int64_t orderIndex, uint64_t propertyID,
                                                  KSError* error) {
    // The index is bound twice, as the new value and in the last test. A row that already has
    // index 3 is not matched when 3 is set again, so its update date stays unchanged.
    return update(*m_sqliteDB, error,
                  "update t_property set order_idx = ?, update_date = ? where id = ? and "
                  "order_idx <> ?",
                  orderIndex, platform::wallSeconds(), propertyID, orderIndex);
}

bool TRUserDataDAO::updatePublicProperty(const std::shared_ptr<TRPropertyItem>& property,
                                         KSError* error) {
    if (!KSExpect(property != nullptr))
        return false;
    // ID 0 marks a definition that has no row yet, so there is nothing to update. The refusal is
    // only logged; error is left as it was.
    if (property->propertyID() == 0) {
        KSLogError("Can not update property with ID = 0");
        return false;
    }
    // Name, types, options and date are written together. The class and the order index are not
    // part of the statement and keep their stored values.
    return update(*m_sqliteDB, error,
                  "UPDATE t_property SET name = ?, type = ?, value_type = ?, options = ?, "
                  "update_date = ? WHERE id = ?",
                  nameColumn(property->name()), property->propertyType(), property->valueType(),
                  platform::Value(property->combinedStringOfOptionalValues()),
                  platform::wallSeconds(), property->propertyID());
}

bool TRUserDataDAO::removePublicProperty(const std::shared_ptr<TRPropertyItem>& property,
                                         KSError* error) {
    return deleteProperty(property, error);
}

bool TRUserDataDAO::changePublicPropertiesOrderFromIDToID(uint64_t fromID, uint64_t toID,
                                                          KSError* error) {
    return changeOrderOfTableFromIDToID("t_property", fromID, toID, error);
}

uint64_t TRUserDataDAO::countOfItemsHaveValueOfPropertyID(uint64_t propertyID) {
    // Rows whose value was cleared are still there with NULL and are not counted. The item type is
    // not looked at, so a value held by a feature class counts like that of an item.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT COUNT(1) FROM t_property_lkp WHERE property_id = ? AND value IS NOT NULL",
        propertyID);
    if (!TRExpectNamed(rs && rs->next(), "[rs next]"))
        return 0;
    uint64_t count = rs->unsignedIntegerForColumnIndex(0);
    rs->close();
    return count;
}

// ---- Clearing

// The rows stay with NULL values; the images and files the values named go.
bool TRUserDataDAO::clearValueOfPublicProperty(const std::shared_ptr<TRPropertyItem>& property,
                                               KSError* error) {
    if (!KSExpect(property != nullptr))
        return false;
    uint64_t propertyID = property->propertyID();
    // The ids have to be collected before the update, since the values that name the images or
    // files are gone afterwards. For other value types both sets stay empty.
    platform::IndexSet imageIDs;
    platform::IndexSet fileIDs;
    if (property->valueType() == TRPropertyValueTypePhoto)
        imageIDs = allImageIDsOfPhotoPropertyID(propertyID);
    else if (property->valueType() == TRPropertyValueTypeFile)
        fileIDs = allFileIDsOfFilePropertyID(propertyID);
    // The steps run in this order and stop at the first failure, so images and files are deleted
    // only once no value refers to them through this property.
    return update(*m_sqliteDB, error, kClearValues, propertyID) &&
           deleteImagesOfIDs(imageIDs, error) && deleteFilesOfIDs(fileIDs, error);
}

// The class's own default is cleared too. The class is applied again to each
// member that had a value, so rules on the value follow; the out-sets are
// filled only once everything succeeded.
bool TRUserDataDAO::
    clearValueOfPrivatePropertyOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRUserFeatureClass>& featureClass, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSProgressBlock& progress,
        const KSQuitFlag* quit, KSError* error) {
    if (!KSExpect(property != nullptr))
        return false;
    uint64_t propertyID = property->propertyID();
    // Results are gathered in local sets first, so a failure halfway leaves the caller's sets
    // untouched.
    platform::IndexSet changed;
    platform::IndexSet shown;
    // This has to run before the values are cleared, because afterwards the NOT NULL test would
    // match nothing. With values on item 5 (shown), item 8 (hidden) and the class itself, changed
    // becomes {5, 8} and shown {5}.
    auto rs = query(*m_sqliteDB, error,
                    "SELECT item_id, show_on_map FROM t_property_lkp, t_item WHERE property_id = ? "
                    "AND value IS NOT NULL AND t_item.id = t_property_lkp.item_id AND t_item.type "
                    "<> ?",
                    propertyID, kItemTypeFeatureClass);
    // A failed query ends the method before anything is written; treating it as "no items" would
    // clear the values without applying the class again.
    if (!rs)
        return false;
    while (rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumnIndex(0);
        changed.insert(itemID);
        if (changedAndShownItemIDs && rs->intForColumnIndex(1) != 0)
            shown.insert(itemID);
    }

    // As with public properties, the ids are read while the values still name them.
    platform::IndexSet imageIDs;
    platform::IndexSet fileIDs;
    if (property->valueType() == TRPropertyValueTypePhoto)
        imageIDs = allImageIDsOfPhotoPropertyID(propertyID);
    else if (property->valueType() == TRPropertyValueTypeFile)
        fileIDs = allFileIDsOfFilePropertyID(propertyID);
    // The clearing comes before the class is applied, so that the rules are evaluated against the
    // missing value and not the old one.
    if (!update(*m_sqliteDB, error, kClearValues, propertyID))
        return false;

    // The total is the number of affected members, and the counter is raised once for each of
    // them. It may be null, hence the test in the loop.
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(changed.size(), progress);
    // Once a quit is requested the class is no longer applied, but the remaining items are still
    // counted and the loop runs to its end without reporting a failure.
    for (uint64_t itemID : changed) {
        // The runner rolls back on the quit request.
        if (!KSQuitRequested(quit) &&
            !updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                itemID, featureClass, false, false, false, {}, nullptr, nullptr, nullptr, error))
            return false;
        if (counter)
            counter->increase();
    }
    // Deleting comes last, when every application of the class has succeeded, so an earlier
    // failure returns with the images and files not yet deleted.
    if (!deleteImagesOfIDs(imageIDs, error) || !deleteFilesOfIDs(fileIDs, error))
        return false;
    // The ids are added to what the caller's sets already hold, so one pair of sets can collect
    // over several calls.
    if (changedItemIDs)
        changedItemIDs->insert(changed.begin(), changed.end());
    if (changedAndShownItemIDs)
        changedAndShownItemIDs->insert(shown.begin(), shown.end());
    return true;
}

// ---- One item's values

bool TRUserDataDAO::addOrReplacePublicPropertyWithNameTypeValueTypeForItemIDValueIdTo(
    const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
    uint64_t itemID, const DTValue* value, uint64_t* idTo, KSError* error) {
    // Item 0 is refused without filling error.
    if (itemID == 0)
        return false;
    uint64_t propertyID = 0;
    // The definition must be there before the value, since the value row refers to its id. If the
    // second step fails, a definition just added is not removed here.
    if (!addOrReusePublicPropertyWithNameTypeValueTypeIdTo(name, propertyType, valueType,
                                                           &propertyID, error) ||
        !updatePropertyOfIDWithValueForItemOfID(propertyID, value, itemID, error))
        return false;
    if (idTo)
        *idTo = propertyID;
    return updateItemDateOfID(itemID, error);
}

// Rules that read the removed value are evaluated again.
bool TRUserDataDAO::removePropertyFromItemStyleChangedByValues(
    const std::shared_ptr<TRPropertyItem>& property, const std::shared_ptr<TRItem>& item,
    TRStyleDictionary* styleChangedByValues, KSError* error) {
    if (!KSExpect(property != nullptr) || !KSExpect(item != nullptr))
        return false;
    uint64_t itemID = item->itemID();
    // The code below needs to tell "not found" from "failed" by looking at the error, so a local
    // one takes its place when the caller passes none.
    KSError localError;
    KSError* failure = error ? error : &localError;
    bool ok = removePropertyFromItemOfID(property, itemID, failure);
    // A public property belongs to no class, so no class rules have to be evaluated for it.
    if (ok && property->featureClassID() != 0) {
        auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
            itemOfIDWithDetail(property->featureClassID(), true, failure));
        // No class and no error means that the class was not found, which is accepted: the value
        // is gone and there are no rules to apply. Only an error makes it a failure. A caller's
        // error object must therefore come in unset, or an old error would count here.
        if (!featureClass && *failure)
            ok = false;
        else if (featureClass && featureClass->hasConditionalStyles())
            ok =
                updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                    itemID, featureClass, false, false, false, {}, nullptr, styleChangedByValues,
                    nullptr, failure);
    }
    // The item's date moves only when the removal and the new evaluation both succeeded.
    if (ok)
        ok = updateItemDateOfID(itemID, failure);
    if (*failure)
        KSLogError("Can not delete item's property of ID: %ld for item with ID: %ld, error :%@",
                   int64_t(property->propertyID()), int64_t(itemID), *failure);
    return ok;
}

bool TRUserDataDAO::addPublicCustomPropertiesForItemOfID(
    const std::vector<std::pair<std::string, DTValue>>& properties, uint64_t itemID,
    KSError* error) {
    // Each pair becomes a public text property, whatever type its value has. Pairs of the same
    // name resolve to the same definition. The first failure ends the loop, and pairs written
    // before it are not undone here.
    for (const auto& [name, value] : properties) {
        uint64_t propertyID = 0;
        if (!addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                name, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, &propertyID, error))
            return false;
        // The id is known and the types are fixed, so the definition object is built in memory
        // instead of being read back from the table.
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            propertyID, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, name);
        auto relation = TRPropertyRelationItem::relationWithPropertyAndFormattedString(
            property, importedText(value));
        // No class and no style dictionary are passed, so the caller gets no report of style
        // changes from this write.
        if (!updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                itemID, relation, nullptr, nullptr, error))
            return false;
    }
    // An empty list changes nothing, so the item's date is left alone too.
    if (properties.empty())
        return true;
    return updateItemDateOfID(itemID, error);
}

// ---- Time-zone offset

int32_t TRUserDataDAO::timeZoneOffsetForItemOfID(uint64_t itemID) {
    // Item 0 gets the same answer as an item without an offset, without a query.
    if (itemID == 0)
        return kNoTimeZoneOffset;
    return queryInt32ValueOfPropertyIDItemIDDefaultValue(TRSystemPropertyIDTimeZoneOffset, itemID,
                                                         kNoTimeZoneOffset);
}

bool TRUserDataDAO::insertOrUpdateTimeZoneOffsetForItemOfID(int32_t offset, uint64_t itemID,
                                                            KSError* error) {
    // For item 0 there is nothing to store, and this counts as success, unlike in the method that
    // writes a public value.
    if (itemID == 0)
        return true;
    return updateSystemPropertyOfIDWithInt32ValueForItemOfID(TRSystemPropertyIDTimeZoneOffset,
                                                             offset, itemID, error);
}

bool TRUserDataDAO::deleteTimeZoneOffsetForItemOfID(uint64_t itemID, KSError* error) {
    return deleteSystemPropertyOfIDForItemID(TRSystemPropertyIDTimeZoneOffset, itemID, error);
}
