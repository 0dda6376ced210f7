// Searching the user's items with a condition of the expression language; a
// text naming no variable is a plain keyword search.

#include <map>
#include <set>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

using TRUserDataDAOQueries::joinedIDs;

// The colon is part of the name. These strings are matched whole against the names the expression
// reports and are also the keys under which the row's values are handed back for evaluation, so
// both sides have to use the same constants.
constexpr const char* kClassNameVariable = ":classname";
constexpr const char* kNameVariable = ":name";
constexpr const char* kGUIDVariable = ":guid";
constexpr const char* kNotesVariable = ":notes";

// Only children of the user root and of containers the user made take part,
// never items of the fixed system categories.
constexpr uint64_t kFirstStoredID = 10000;

// Which built-in variables the expression names; the names left over are
// custom property names.
struct ReferredVariables {
    bool className = false;
    bool name = false;
    bool guid = false;
    bool notes = false;
    std::set<std::string> propertyNames;

    // Takes the set by value and empties it of built-in names. Each erase returns 1 or 0, which
    // becomes the flag, so {":name", "Height"} gives name = true and propertyNames {"Height"}. The
    // move has to follow all four erases, or built-in names would be looked up as custom
    // properties.
    explicit ReferredVariables(std::set<std::string> names) {
        className = names.erase(kClassNameVariable) > 0;
        name = names.erase(kNameVariable) > 0;
        guid = names.erase(kGUIDVariable) > 0;
        notes = names.erase(kNotesVariable) > 0;
        propertyNames = std::move(names);
    }
};

// Joins each item to its parent, whose columns get aliases because t.* already brings columns such
// as type. A parent with id 10001 or 1 qualifies, one with id 10000 does not, since the comparison
// is strict.
std::string candidateRowsSQL(uint32_t limitedType) {
    std::string sql = KSFormat(
        "SELECT t.*, p.type parent_type, p.feature_class_id parent_classid, p.show_on_map "
        "parent_showonmap FROM t_item t, t_item p WHERE t.parent_id = p.id AND p.type IN (%@) AND "
        "(p.id > %lu OR p.id IN (%@))",
        joinedIDs(TRItemTypesMayHaveSubitems()), kFirstStoredID, std::string("1"));
    // A type of 0 means no particular type, and then subordinate items and shortcuts are left out.
    // A given type is taken as it is, without that exclusion.
    if (limitedType != 0) {
        sql += KSFormat(" AND t.type = (%u)", limitedType);
    } else {
        TRItemTypeSet excluded = TRSubordinateItemTypes();
        excluded.insert(TRItemTypeShortcut);
        sql += KSFormat(" AND t.type NOT IN (%@)", joinedIDs(excluded));
    }
    return sql;
}

} // namespace

std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::itemsMatchedExpressionLimitedCountLimitedTypeOrderByTitle(
    const std::string& expressionText, uint64_t limitedCount, uint32_t limitedType,
    bool orderByTitle) {
    // No value means the text could not be used as a condition, while an empty list means that the
    // search ran and nothing matched.
    if (expressionText.empty())
        return std::nullopt;
    std::shared_ptr<DTExpression> expression = DTExpression::expressionWithStringGramma(
        expressionText, DTExpressionComplexConditionGramma::sharedGramma());
    if (!expression || expression->lastCompileError())
        return std::nullopt;
    std::optional<std::set<std::string>> names = expression->allReferredVariableNames();
    if (!names)
        return std::nullopt;
    // The original text is passed on, not the compiled expression, so a condition made of
    // constants alone is also looked up as words.
    if (names->empty())
        return itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
            expressionText, limitedCount, limitedType, false, orderByTitle);
    const ReferredVariables referred(std::move(*names));

    // Class titles are asked once per class for the whole search.
    std::map<uint64_t, std::optional<std::string>> classTitles;
    // Returns a reference into the map, which stays valid because std::map does not move its nodes
    // on insertion. A missing title is cached too, so it is not queried again, and class 0 never
    // reaches the database.
    auto classTitle = [&](uint64_t classID) -> const std::optional<std::string>& {
        auto found = classTitles.find(classID);
        if (found == classTitles.end()) {
            std::optional<std::string> title;
            if (classID != 0)
                title = m_sqliteDB->queryString("SELECT name FROM t_item WHERE id = ?", classID);
            found = classTitles.emplace(classID, std::move(title)).first;
        }
        return found->second;
    };

    ItemList items;
    TRKeptStatementsScope keep(*m_sqliteDB);
    auto rs = m_sqliteDB->executeQuery(candidateRowsSQL(limitedType));
    while (rs && rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumn("id");
        bool inGISLayer = rs->unsignedIntegerForColumn("parent_type") == TRItemTypeGISLayer;
        // Built anew for each row, so a value one item lacks cannot be filled by the item before
        // it. Only what the expression names is fetched.
        DTExpressionVariables variables;
        if (!referred.propertyNames.empty())
            for (auto& [name, value] :
                 customPropertyNameValueDictForItemOfIDOnlyPrivate(itemID, false))
                if (referred.propertyNames.count(name))
                    variables.insert_or_assign(name, std::move(value));
        if (referred.notes) {
            std::optional<std::string> notes = noteOfItemID(itemID);
            if (notes && !notes->empty())
                variables[kNotesVariable] = DTValue::stringValueOf(*notes);
        }
        if (referred.className) {
            // A member of a GIS layer takes its class from the layer, not from its own row.
            uint64_t classID = inGISLayer ? rs->unsignedIntegerForColumn("parent_classid")
                                          : rs->unsignedIntegerForColumn("feature_class_id");
            if (const std::optional<std::string>& title = classTitle(classID))
                variables[kClassNameVariable] = DTValue::stringValueOf(*title);
        }
        if (referred.name)
            if (std::optional<std::string> name = rs->stringForColumn("name"))
                variables[kNameVariable] = DTValue::stringValueOf(*name);
        if (referred.guid)
            if (std::optional<std::string> guid = rs->stringForColumn("guid"))
                variables[kGUIDVariable] = DTValue::stringValueOf(*guid);

        // The condition is tested before the item is built, so rows that do not match cost no
        // object.
        if (!expression->evaluateBooleanWithVariables(variables))
            continue;
        std::shared_ptr<TRItem> item = itemFromRecordSet(*rs);
        if (!item) {
            KSLogError("Expression search: the row of item %lu gives no item", itemID);
            continue;
        }
        if (inGISLayer) {
            if (auto* member = dynamic_cast<TRGISLayerSupportItem*>(item.get()))
                member->setGISLayerID(rs->unsignedIntegerForColumn("parent_id"));
            if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
                shown->setShowOnMap(rs->boolForColumnDefaultValue("parent_showonmap", false));
        }
        items.push_back(std::move(item));
        // Tested after the push, so a limit of 3 stops at the third item built, and 0 never stops
        // the loop. Rows skipped above do not count.
        if (limitedCount != 0 && items.size() >= limitedCount)
            break;
    }
    if (orderByTitle)
        TRItem::sortByTitleOfItems(items);
    return items;
}
