// Detail rows of feature classes and their rules: a class reads its base
// styles, rules, notes, tags and private fields; a rule keeps its
// condition as system property 600 beside its style rows.

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemDetailRows.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Writing and reading a rule both use this id. Changing it would leave conditions already stored
// under 600 unread.
constexpr uint64_t kPropertyRuleCondition = 600;

// The class's own value of a private field: nil without a row.
std::optional<DTValue> classValueOfProperty(KSSqliteDatabase& db, uint64_t classID,
                                            const TRPropertyItem& property) {
    auto rs =
        db.executeQuery("SELECT value FROM t_property_lkp WHERE item_id = ? AND property_id = ?",
                        classID, property.propertyID());
    // A query that failed and one without a row are treated alike: no value.
    if (!rs || !rs->next())
        return std::nullopt;
    // The column's bytes are not copied, so they must be decoded while rs is still open and on
    // this row.
    return DTValue::valueFromCustomPropertyBlobOfPropertyValueType(rs->dataNoCopyForColumn("value"),
                                                                   property.valueType());
}

// Works in two passes: the inner block collects the properties and closes its result set, then the
// values are queried one by one. A property without a stored value is still passed on, with a null
// value, and the relations keep the order_idx order.
TRUserFeatureClass::Relations privateRelationsOfClass(KSSqliteDatabase& db, uint64_t classID) {
    TRUserFeatureClass::Relations relations;
    std::vector<std::shared_ptr<TRPropertyItem>> properties;
    {
        auto rs = db.executeQuery(
            "SELECT * FROM t_property WHERE feature_class_id = ? ORDER BY order_idx", classID);
        while (rs && rs->next())
            if (auto property = KSSqliteResultSetExt::propertyItem(*rs))
                properties.push_back(std::move(property));
    }
    for (auto& property : properties) {
        std::optional<DTValue> value = classValueOfProperty(db, classID, *property);
        if (auto relation = TRPropertyRelationItem::relationWithPropertyAndValue(
                property, value ? &*value : nullptr))
            relations.push_back(std::move(relation));
    }
    return relations;
}

} // namespace

// Replaces what the object held before, so it can be called again without doubling rules or
// styles. Missing rows are no failure; the result is false just when there is no database, which
// is checked first because the pointer is dereferenced near the end.
bool TRUserFeatureClass::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError*) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    uint64_t classID = itemID();
    baseStyleValues_.clear();
    if (std::optional<TRStyleDictionary> styles = dao.featureStyleValuesOfItemID(classID))
        baseStyleValues_ = std::move(*styles);
    rules_.clear();
    if (std::optional<TRUserDataDAO::ItemList> children =
            dao.subitemsOfItemIDShouldBeTypesWithDetail(classID, {TRItemTypeFeatureClassRule},
                                                        true)) {
        for (const auto& child : *children)
            if (auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(child))
                rules_.push_back(std::move(rule));
    }
    notes_ = dao.noteOfItemID(classID);
    tags_ = dao.allTagNamesOfItemID(classID);
    customPropertyRelations_ = privateRelationsOfClass(*dao.sqliteDB(), classID);
    return true;
}

// Writes the condition before the styles, and a failed condition stops the method with no style
// row written by it. A rule without an expression writes no condition row.
bool TRUserFeatureClassRule::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    std::optional<std::string> expression = expressionString();
    if (expression &&
        !TRDetailRowsWriteStringProperty(dao, kPropertyRuleCondition, *expression, itemID(), error))
        return false;
    return dao.insertStyleValuesOfItemID(styleValues(), itemID(), error);
}

bool TRUserFeatureClassRule::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError*) {
    setExpressionWithString(
        dao.queryStringValueOfPropertyIDItemID(kPropertyRuleCondition, itemID()));
    // The insert below adds to what is already there, so without this clearing, styles from an
    // earlier load would survive. A rule with no stored styles ends up with none and still counts
    // as loaded.
    styleValues().clear();
    if (std::optional<TRStyleDictionary> styles = dao.featureStyleValuesOfItemID(itemID());
        styles && !styles->empty())
        styleValues().insert(styles->begin(), styles->end());
    return true;
}
