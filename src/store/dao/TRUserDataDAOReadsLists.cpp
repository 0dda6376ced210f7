// Item reads that answer lists: children, ancestors, the category tree, the
// items shown at start, keyword search and the next free label.

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRKeyedComparator.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/dao/TRItemRowColumns.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

using TRUserDataDAOQueries::joinedIDs;
using TRUserDataDAOQueries::placeholders;

// Named so that a failed expectation logs "itemID != TRItemIDInvalid".
constexpr uint64_t TRItemIDInvalid = 0;
// Parents above this id are stored items (the keyword search's condition).
constexpr uint64_t kFirstStoredID = 10000;

// The inner query yields the parent's id and the outer one its row. A parent without a row of its
// own, as a fixed category may be, gives no result; parentOfItemIDWithDetail handles that case.
constexpr std::string_view kSelectParentRow =
    "SELECT * FROM t_item WHERE id IN (SELECT parent_id from t_item WHERE id = ?)";
// Takes the type as its second argument and gives no row when the parent has another type.
constexpr std::string_view kSelectParentRowOfType =
    "SELECT * FROM t_item WHERE id IN (SELECT parent_id from t_item WHERE id = ?) AND type = ?";

// Ids with no stored children: none, recents' and tags' virtual lists and
// the system root.
bool hasNoStoredChildren(uint64_t itemID) {
    // The list readers return nothing for these ids, which differs from the empty list they return
    // for a stored item without children.
    return itemID == 0 || itemID == TRUserCategoryIDRecents || itemID == TRUserCategoryIDTags ||
           itemID == TRUserCategoryIDSystemRoot;
}

// The condition "parent_id = ? [AND type IN (...)] [AND subtype IN (...)]"
// with its arguments.
std::string childConditions(uint64_t parentID, const platform::IndexSet& types,
                            const platform::IndexSet& subtypes, platform::Array& arguments) {
    // Arguments are appended in the order of the question marks: parent, types, subtypes. Parent
    // 12000 with types {4, 7} gives "parent_id = ? AND type IN (?,?)" and the arguments 12000, 4,
    // 7. The caller's array should be empty on entry, or the values shift against their marks.
    std::string sql = "parent_id = ?";
    arguments.emplace_back(parentID);
    // An empty set sets no restriction, so no IN clause is written for it.
    if (!types.empty()) {
        sql += KSFormat(" AND type IN (%@)", placeholders(types.size()));
        for (uint64_t type : types)
            arguments.emplace_back(type);
    }
    if (!subtypes.empty()) {
        sql += KSFormat(" AND subtype IN (%@)", placeholders(subtypes.size()));
        for (uint64_t subtype : subtypes)
            arguments.emplace_back(subtype);
    }
    return sql;
}

const TRItemTypeSet& categoryTypes() {
    // Allocated once and not deleted, so no destructor runs at exit and code still running then
    // can read the set.
    static const auto* types =
        new TRItemTypeSet{TRItemTypeCategory, TRItemTypeMultiLayerTiledMap}; // read up to exit
    return *types;
}

} // namespace

// ---- Children ----

std::optional<std::vector<uint64_t>> TRUserDataDAO::subItemIDsOfID(uint64_t itemID) {
    if (!KSExpect(itemID != TRItemIDInvalid))
        return std::nullopt;
    auto rs = m_sqliteDB->executeQuery(
        "SELECT id FROM t_item WHERE parent_id = ? ORDER BY order_idx ASC", itemID);
    // A query that could not be run gives an empty list, the same as an item without children;
    // "nothing" is kept for id 0.
    if (!rs)
        return std::vector<uint64_t>{};
    return rs->getUnsignedIntegersThenClose();
}

platform::IndexSet TRUserDataDAO::subitemIDsOfItemIDShouldBeTypes(uint64_t itemID,
                                                                  const TypeSet& types) {
    platform::Array arguments;
    // The ids go into a set, so the statement asks for no order; callers that need the stored
    // order use subItemIDsOfID.
    std::string sql =
        "SELECT id FROM t_item WHERE " + childConditions(itemID, types, {}, arguments);
    auto rs = m_sqliteDB->executeQueryWithArguments(sql, arguments);
    if (!rs)
        return {};
    platform::IndexSet ids = rs->getIndexesThenClose();
    // 0 means "no item", so it must not appear among the children's ids.
    ids.erase(0);
    return ids;
}

uint64_t TRUserDataDAO::subitemCountOfItemIDShouldBeTypesButNotBeTypes(uint64_t itemID,
                                                                       const TypeSet& types,
                                                                       const TypeSet& notTypes) {
    // Either set may be empty. With both empty, all direct children are counted.
    std::vector<std::string> conditions{std::string("parent_id") + " = ?"};
    platform::Array arguments{platform::Value(itemID)};
    if (!types.empty()) {
        TypeSet wanted;
        // Excluded types are taken out of the wanted ones first, so one IN clause is enough:
        // wanted {4, 7, 9} without {7} leaves {4, 9} and "IN (?,?)". The algorithm needs both sets
        // to iterate in ascending order.
        std::set_difference(types.begin(), types.end(), notTypes.begin(), notTypes.end(),
                            std::inserter(wanted, wanted.end()));
        // If every wanted type is excluded the list is empty, and SQLite reads "IN ()" as matching
        // nothing, so the count is 0 and not the count of all children.
        conditions.push_back("type" + KSFormat(" IN (%@)", placeholders(wanted.size())));
        for (uint64_t type : wanted)
            arguments.emplace_back(type);
    } else if (!notTypes.empty()) {
        // Reached when no types are wanted but some are excluded: any other type counts.
        conditions.push_back("type" + KSFormat(" NOT IN (%@)", placeholders(notTypes.size())));
        for (uint64_t type : notTypes)
            arguments.emplace_back(type);
    }
    std::string where;
    // Conditions are joined in the order they were added, which is also the order of the
    // arguments.
    for (const std::string& condition : conditions)
        where += (where.empty() ? "" : " AND ") + condition;
    std::string sql =
        KSFormat("SELECT count(1) FROM %@", std::string("t_item")) + KSFormat(" WHERE %@", where);
    auto rs = m_sqliteDB->executeQueryWithArguments(sql, arguments);
    if (!rs || !rs->next())
        return 0;
    uint64_t count = rs->unsignedIntegerForColumnIndex(0);
    rs->close();
    return count;
}

std::optional<std::vector<TRUserDataDAO::IDAndType>>
TRUserDataDAO::subitemsIDAndTypeOfIDShouldBeTypes(uint64_t itemID, const TypeSet& types) {
    // Checked before any SQL is built, so the virtual lists cost no query.
    if (hasNoStoredChildren(itemID))
        return std::nullopt;
    platform::Array arguments;
    std::string sql = "SELECT id, type FROM t_item WHERE " +
                      childConditions(itemID, types, {}, arguments) + " ORDER BY order_idx ASC";
    std::vector<IDAndType> children;
    auto rs = m_sqliteDB->executeQueryWithArguments(sql, arguments);
    // A null result set ends the loop at once, so a failed query returns an empty list.
    while (rs && rs->next())
        children.emplace_back(rs->unsignedIntegerForColumnIndex(0),
                              uint32_t(rs->unsignedIntegerForColumnIndex(1)));
    return children;
}

namespace {

// The mapped rows of a query (all columns of t_item), rows that give no
// object left out; with detail read in batches; with `mediaIDs`, the rows'
// nonzero image ids by the items' ids.
TRUserDataDAO::ItemList mappedRows(TRUserDataDAO& dao, const std::shared_ptr<KSSqliteResultSet>& rs,
                                   bool detail,
                                   std::unordered_map<uint64_t, uint64_t>* mediaIDs = nullptr) {
    TRUserDataDAO::ItemList items;
    uint32_t imageColumn = KSSqliteColumnNotFound;
    // Refers to variables of this function and writes through mediaIDs, so it may run only during
    // this call and only with a map given.
    auto readMediaID = [&](KSSqliteResultSet& row, const std::shared_ptr<TRItem>& item) {
        // The column's position is the same in all rows of a result, so it is looked up by name on
        // the first row and reused.
        if (imageColumn == KSSqliteColumnNotFound)
            imageColumn = row.columnIndexForName("image_id");
        if (uint64_t mediaID = row.unsignedIntegerForColumnIndexDefaultValue(imageColumn, 0))
            (*mediaIDs)[item->itemID()] = mediaID;
    };
    if (detail) {
        if (!rs)
            return items;
        // The batched reader runs through the rows itself. It gets the visitor only when a map was
        // passed, since the visitor writes through that pointer.
        return dao.itemsWithBatchedDetailFromRecordSet(
            *rs, mediaIDs ? TRUserDataDAO::RowVisitor(readMediaID) : nullptr);
    }
    // Declared outside the loop so that all rows of this result share one instance.
    TRItemRowColumns columns;
    while (rs && rs->next()) {
        auto item = dao.itemFromRecordSetWithDetail(*rs, false, columns);
        // The image id is read after this check, because its key is the id of the mapped item.
        if (!item)
            continue;
        if (mediaIDs)
            readMediaID(*rs, item);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

// An empty set of types asks for children of all types, in their stored order.
std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::subitemsOfItemIDShouldBeTypesWithDetail(uint64_t itemID, const TypeSet& types,
                                                       bool detail) {
    if (hasNoStoredChildren(itemID))
        return std::nullopt;
    platform::Array arguments;
    std::string sql = "SELECT * FROM t_item WHERE " +
                      childConditions(itemID, types, {}, arguments) + " ORDER BY order_idx ASC";
    return mappedRows(*this, m_sqliteDB->executeQueryWithArguments(sql, arguments), detail);
}

std::optional<TRUserDataDAO::ItemList> TRUserDataDAO::subitemsOfItemIDWithDetailMediaIDs(
    uint64_t itemID, bool detail, std::unordered_map<uint64_t, uint64_t>& mediaIDs) {
    if (hasNoStoredChildren(itemID))
        return std::nullopt;
    platform::Array arguments;
    std::string sql = "SELECT * FROM t_item WHERE " + childConditions(itemID, {}, {}, arguments) +
                      " ORDER BY order_idx ASC";
    // The map is added to, not cleared: entries already there stay unless a child with the same id
    // replaces them. Children without an image get no entry.
    return mappedRows(*this, m_sqliteDB->executeQueryWithArguments(sql, arguments), detail,
                      &mediaIDs);
}

std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::subitemsOfItemIDShouldBeTypeAndSubtypesWithDetail(uint64_t itemID, uint32_t itemType,
                                                                 const platform::IndexSet& subtypes,
                                                                 bool detail) {
    if (hasNoStoredChildren(itemID))
        return std::nullopt;
    platform::Array arguments;
    std::string sql = "SELECT * FROM t_item WHERE " +
                      childConditions(itemID, {itemType}, subtypes, arguments) +
                      " ORDER BY order_idx ASC";
    return mappedRows(*this, m_sqliteDB->executeQueryWithArguments(sql, arguments), detail);
}

TRUserDataDAO::FeatureClassList TRUserDataDAO::allFeatureClasses() {
    FeatureClassList classes;
    auto rs = m_sqliteDB->executeQuery("SELECT * FROM t_item WHERE type = ?",
                                       uint64_t(TRItemTypeFeatureClass));
    // Rows that map to an object of another class are left out. The statement names no order, so
    // callers should not count on one.
    for (auto& item : mappedRows(*this, rs, true))
        if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item))
            classes.push_back(std::move(featureClass));
    return classes;
}

TRUserDataDAO::ItemList TRUserDataDAO::allDropPins() {
    ItemList pins = subitemsOfItemIDShouldBeTypesWithDetail(TRUserCategoryIDDropPin, {}, true)
                        .value_or(ItemList{});
    const TRKeyedComparator& comparator = TRMapAnnotation::comparatorForDropPins();
    // The sort is stable, so pins the comparator holds equal keep their stored order from the
    // query.
    std::stable_sort(pins.begin(), pins.end(), [&](const auto& a, const auto& b) {
        return comparator.compare(a.get(), b.get()) < 0;
    });
    return pins;
}

TRUserDataDAO::ItemList TRUserDataDAO::allSearchResults() {
    return subitemsOfItemIDShouldBeTypesWithDetail(TRUserCategoryIDSearchResult, {}, true)
        .value_or(ItemList{});
}

// ---- Ancestors ----

std::shared_ptr<TRItem> TRUserDataDAO::parentOfItemID(uint64_t itemID) {
    return parentOfItemIDWithDetail(itemID, false);
}

std::shared_ptr<TRItem> TRUserDataDAO::parentOfItemIDWithDetail(uint64_t itemID, bool detail) {
    // The user root is the top of what users see and reports no parent, as does id 0.
    if (itemID == 0 || itemID == TRUserCategoryIDUserRoot)
        return nullptr;
    // These categories hang under the user root by definition, so the answer needs no row and is
    // the shared root category.
    switch (itemID) {
    case TRUserCategoryIDDropPin:
    case TRUserCategoryIDSearchResult:
    case TRUserCategoryIDBuildInData:
    case TRUserCategoryIDRecents:
    case TRUserCategoryIDTags:
    case TRUserCategoryIDDownloading:
        return TRUserCategory::userRootCategory();
    default:
        break;
    }
    auto rs = m_sqliteDB->executeQuery(kSelectParentRow, itemID);
    // A parent with a row of its own is answered here. If that row maps to no object, null is
    // returned without trying the fixed categories.
    if (rs && rs->next()) {
        std::shared_ptr<TRItem> parent = itemFromRecordSetWithDetail(*rs, detail);
        rs->close();
        return parent;
    }
    // No parent row was found. The parent id alone is read again, since it may name a fixed
    // category that has no row but can still be given as an object.
    uint64_t parentID = parentIDOfItemID(itemID);
    switch (parentID) {
    case TRUserCategoryIDUserRoot:
    case TRUserCategoryIDDropPin:
    case TRUserCategoryIDSearchResult:
    case TRUserCategoryIDBuildInData:
    case TRUserCategoryIDRecents:
    case TRUserCategoryIDTags:
    case TRUserCategoryIDDownloading:
    case TRUserCategoryIDSystemRoot:
        return TRUserCategory::categoryWithID(parentID);
    default:
        // Also reached when the item itself does not exist, as its parent id then reads as 0.
        KSLogError("Can not find parent of id %ld of item id %ld", int64_t(parentID),
                   int64_t(itemID));
        return nullptr;
    }
}

TRUserDataDAO::ItemList TRUserDataDAO::parentsOfItemID(uint64_t itemID) {
    // Type 0 asks for ancestors of any type.
    return parentsOfItemIDWithDetailMustBeType(itemID, false, 0);
}

TRUserDataDAO::ItemList TRUserDataDAO::parentsOfItemIDWithDetailMustBeType(uint64_t itemID,
                                                                           bool detail,
                                                                           uint32_t itemType) {
    // The list runs from the outermost ancestor to the direct parent and leaves out the item
    // itself. For C inside B inside A, the ancestors of C are [A, B].
    ItemList parents;
    if (itemID == 0 || itemID == TRUserCategoryIDSystemRoot)
        return parents;
    uint64_t currentID = itemID;
    std::set<uint64_t> visited;
    while (true) {
        // With a type given, the chain ends at the first ancestor of another type; it does not
        // skip that one to look further up.
        std::shared_ptr<KSSqliteResultSet> rs =
            itemType ? m_sqliteDB->executeQuery(kSelectParentRowOfType, currentID, itemType)
                     : m_sqliteDB->executeQuery(kSelectParentRow, currentID);
        if (!rs || !rs->next())
            break;
        std::shared_ptr<TRItem> parent = itemFromRecordSetWithDetail(*rs, detail);
        rs->close();
        // The system root is not listed. The item itself has to be tested here because it is not
        // in the visited set: an item that turns up as its own ancestor ends the walk.
        if (!parent || parent->itemID() == TRUserCategoryIDSystemRoot || parent->itemID() == 0 ||
            parent->itemID() == itemID)
            break;
        // Rows whose parents run in a circle above the item would repeat
        // for ever: an ancestor met again ends the chain.
        if (!visited.insert(parent->itemID()).second)
            break;
        // Each step finds an ancestor further out, so it goes to the front.
        parents.insert(parents.begin(), parent);
        currentID = parent->itemID();
    }
    return parents;
}

bool TRUserDataDAO::itemBelongsToBuildInDataWithID(uint64_t itemID) {
    ItemList parents = parentsOfItemID(itemID);
    // The first entry is the outermost ancestor. The answer is true only if the chain ends at the
    // built-in category; for that category itself it is false unless it had such an ancestor, as
    // the item is not part of its own chain.
    return !parents.empty() && parents.front()->itemID() == TRUserCategoryIDBuildInData;
}

// ---- Category tree ----

std::vector<std::pair<std::shared_ptr<TRUserCategory>, int64_t>>
TRUserDataDAO::getAllCategoriesWithIndentLevel() {
    std::vector<std::pair<std::shared_ptr<TRUserCategory>, int64_t>> entries;
    // The type numbers come from a constant set and are written into the text, so the parent's id
    // is the one value left to bind and the same text serves all levels.
    std::string sql =
        KSFormat("SELECT * FROM t_item WHERE parent_id = ? AND type IN (%@) ORDER BY order_idx ASC",
                 joinedIDs(categoryTypes()));
    // Held in a std::function because a lambda cannot call itself by name. A category is entered
    // before its children, which gives the order of an indented list: root 0, A 1, child of A 2, B
    // 1.
    std::function<void(const std::shared_ptr<TRUserCategory>&, int64_t)> visit =
        [&](const std::shared_ptr<TRUserCategory>& category, int64_t depth) {
            entries.emplace_back(category, depth);
            auto rs = m_sqliteDB->executeQuery(sql, category->itemID());
            // mappedRows reads the result to its end before the first recursive call, so levels do
            // not keep half-read results open on one another.
            for (auto& child : mappedRows(*this, rs, false))
                if (auto childCategory = std::dynamic_pointer_cast<TRUserCategory>(child))
                    visit(childCategory, depth + 1);
        };
    visit(TRUserCategory::userRootCategory(), 0);
    return entries;
}

std::vector<std::pair<std::shared_ptr<TRUserCategory>, TRUserDataDAO::ItemList>>
TRUserDataDAO::getAllCategoriesWithItemsOfTypeAndSubtypes(
    uint32_t itemType, const std::optional<platform::IndexSet>& subtypes) {
    using Entry = std::pair<std::shared_ptr<TRUserCategory>, ItemList>;
    std::vector<Entry> entries;
    // An empty set of subtypes matches no item, as SQLite reads "IN()".
    bool withSubtypes = subtypes.has_value();
    // The category types are in both forms of the statement, or the walk could not go down to
    // deeper levels. The item type is bound after the parent in both, so one call fits either
    // text. No subtypes given means any subtype.
    std::string sql =
        withSubtypes
            ? KSFormat("SELECT * FROM t_item WHERE parent_id = ? AND (type IN(%@) OR (type = ? "
                       "AND subtype IN(%@))) ORDER BY order_idx",
                       joinedIDs(categoryTypes()), joinedIDs(*subtypes))
            : KSFormat("SELECT * FROM t_item WHERE parent_id = ? AND (type IN(%@) OR type = ?) "
                       "ORDER BY order_idx",
                       joinedIDs(categoryTypes()));

    // Looked up by id each time, because nested visits add and remove entries and a position kept
    // from before would no longer be valid.
    auto indexOf = [&](uint64_t categoryID) {
        return std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
            return entry.first->itemID() == categoryID;
        });
    };
    std::function<void(const std::shared_ptr<TRUserCategory>&)> visit =
        [&](const std::shared_ptr<TRUserCategory>& category) {
            auto rs = m_sqliteDB->executeQuery(sql, category->itemID(), itemType);
            ItemList children = mappedRows(*this, rs, false);
            // The entry gets its own copy of the list. The loop below runs over the local one,
            // since nested visits may move or shorten what is stored in the entries.
            entries.emplace_back(category, children);
            for (const auto& child : children)
                if (auto childCategory = std::dynamic_pointer_cast<TRUserCategory>(child))
                    visit(childCategory);
            // Leaving a category: an empty one vanishes, from the keys and
            // from its parent's list, so empty branches go bottom-up.
            auto entry = indexOf(category->itemID());
            // The first entry is the user root, which stays even when it is empty. A category
            // holding just an item, or a subcategory that was kept, is not empty and stays too.
            if (entry == entries.begin() || entry == entries.end() || !entry->second.empty())
                return;
            // The erased category is then removed from its parent's list. The parent makes its own
            // check after all its children, so it sees the shortened list: with A holding only an
            // empty B, B goes first and then A.
            entries.erase(entry);
            for (Entry& other : entries)
                std::erase_if(other.second, [&](const std::shared_ptr<TRItem>& item) {
                    return item->itemID() == category->itemID();
                });
        };
    visit(TRUserCategory::userRootCategory());
    return entries;
}

// ---- Items shown at start ----

std::optional<TRUserDataDAO::ItemList>
TRUserDataDAO::getAllVisibleItemsOnProgress(const KSProgressBlock& progress) {
    // Counts all rows marked as shown, including those the loop later leaves out, so that it
    // matches the number of steps reported.
    uint64_t total = m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT count(1) FROM t_item WHERE show_on_map = 1");
    if (total == 0) {
        // With nothing to read the loop would report no step, so completion is reported here.
        if (progress)
            progress(1.0f);
        return std::nullopt;
    }
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(
        total, progress ? KSProgressCounter::ProgressBlock(progress) : nullptr);
    // A line inside a multi-line is drawn by the multi-line.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t.*, p.type parent_type FROM t_item t LEFT OUTER JOIN t_item p ON "
        "t.parent_id = p.id WHERE t.show_on_map = 1");
    // From here on the result may be an empty list, when all shown rows are left out; "nothing"
    // means that no row is marked as shown.
    ItemList items;
    TRKeptStatementsScope keep(*m_sqliteDB);
    while (rs && rs->next()) {
        // Counted before any of the skips below, or the progress would stop short of the total.
        if (counter)
            counter->increase();
        uint64_t type = rs->unsignedIntegerForColumn("type");
        // The outer join gives NULL for an item whose parent has no row. It reads as 0 and the
        // item is still considered.
        uint64_t parentType = rs->unsignedIntegerForColumnDefaultValue("parent_type", 0);
        // Categories, and the segments and steps of directions, may carry the mark but are not
        // returned as items of their own.
        if (type == TRItemTypeCategory || type == TRItemTypeDirectionSegment ||
            type == TRItemTypeDirectionStep)
            continue;
        if ((type == TRItemTypePolyline || type == TRItemTypeTrackPath) &&
            parentType == TRItemTypeMultiPolyline)
            continue;
        // Read with detail, because the layer id tested next is set by the detail read.
        std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, true);
        if (!item)
            continue;
        // GIS layers draw their members; their features are read when the
        // layer is drawn.
        auto* mapItem = dynamic_cast<TRMapItem*>(item.get());
        if (mapItem && mapItem->GISLayerID() != 0)
            continue;
        // An item marked as shown whose class has no such capability is logged and left out, so
        // callers can rely on the capability for all items returned.
        if (!KSExpect(dynamic_cast<TRShowOnMapSupportItem*>(item.get())))
            continue;
        items.push_back(std::move(item));
    }
    return items;
}

// ---- Keyword search ----

TRUserDataDAO::ItemList
TRUserDataDAO::itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
    const std::string& keyword, uint64_t limitedCount, uint32_t limitedType, bool withDropPin,
    bool sortByTitle) {
    ItemList items;
    // An empty keyword finds nothing instead of matching all names.
    if (keyword.empty())
        return items;
    // Escapes the characters that LIKE treats as wildcards. The escape character must be the
    // backslash named in the statement's ESCAPE clause.
    std::string pattern = KSString::stringByAddingDashExcapseForSqliteSearch(keyword);
    // The join needs a parent row, so items whose parent has none are not found. Parents must be
    // of a type that holds children, and be either stored above id 10000 or one of the listed low
    // ids; 3 is listed only when drop pins are wanted.
    std::string sql =
        KSFormat("SELECT t.*, p.type parent_type, p.show_on_map parent_showonmap FROM t_item t, "
                 "t_item p WHERE t.parent_id = p.id AND p.type IN (%@) AND t.name LIKE ? ESCAPE "
                 "'\\' AND (p.id > %lu OR p.id IN (%@))",
                 joinedIDs(TRItemTypesMayHaveSubitems()), kFirstStoredID,
                 std::string(withDropPin ? "1,3" : "1"));
    // Type 0 means no wish for a certain type. The kinds in the set below are then left out, while
    // asking for one of them by its type does find it.
    if (limitedType != 0) {
        sql += KSFormat(" AND t.type = %d", int32_t(limitedType));
    } else {
        TRItemTypeSet excluded{TRItemTypeDirectionSegment, TRItemTypeDirectionStep,
                               TRItemTypeFeatureClassRule, TRItemTypeShortcut};
        sql += KSFormat(" AND t.type NOT IN (%@)", joinedIDs(excluded));
    }
    // 0 means no limit. The limit cuts before the sort by title: with 20, it is the first 20 rows
    // SQLite comes to that get sorted, not the first 20 titles.
    if (limitedCount != 0)
        sql += KSFormat(" LIMIT %d", int32_t(limitedCount));
    auto rs = m_sqliteDB->executeQuery(sql, pattern);
    while (rs && rs->next()) {
        std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, false);
        if (!KSExpect(item))
            continue;
        // These items are read without detail, so their layer id and the layer's visibility have
        // to be filled in here from the joined parent columns, as getDetailDataOfItem does for
        // detailed reads.
        if (rs->unsignedIntegerForColumn("parent_type") == TRItemTypeGISLayer) {
            if (auto* member = dynamic_cast<TRGISLayerSupportItem*>(item.get()))
                member->setGISLayerID(rs->unsignedIntegerForColumn("parent_id"));
            if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
                shown->setShowOnMap(rs->boolForColumnDefaultValue("parent_showonmap", false));
        }
        items.push_back(std::move(item));
    }
    if (sortByTitle)
        TRItem::sortByTitleOfItems(items);
    return items;
}

// ---- Next free label ----

namespace {

// The labels used by all places of the type, wherever they are stored. Places without a label are
// left out, and duplicates do no harm as both callers reduce them to a set.
std::vector<std::string> labelsOfAnnotationType(KSSqliteDatabase& db, uint8_t annotationType) {
    std::vector<std::string> labels;
    auto rs = db.executeQuery("SELECT t_item.short_name FROM t_item, t_place WHERE t_item.id = "
                              "t_place.item_id AND t_place.type = ?",
                              uint32_t(annotationType));
    while (rs && rs->next())
        if (auto label = rs->stringForColumnIndex(0))
            labels.push_back(std::move(*label));
    return labels;
}

} // namespace

// Gives the lowest unused character of a range that includes both ends. From 'A' to 'C' with the
// labels "A", "C" and "BX" the answer is "B".
std::optional<std::string> TRUserDataDAO::nextLabelTextCharacterForAnnotationTypeFromCharToChar(
    uint8_t annotationType, char16_t fromChar, char16_t toChar) {
    if (fromChar > toChar)
        return std::nullopt;
    std::set<char16_t> free;
    // The counter is wider than char16_t on purpose: with an upper end of 0xFFFF a 16-bit counter
    // would wrap to 0 and the loop would not end.
    for (uint32_t c = fromChar; c <= toChar; ++c)
        free.insert(char16_t(c));
    for (const std::string& label : labelsOfAnnotationType(*m_sqliteDB, annotationType)) {
        std::u16string units = KSString::utf16(label);
        // Just labels of a single UTF-16 unit take a character, so "BX" leaves B free.
        if (units.size() == 1)
            free.erase(units[0]);
    }
    if (free.empty())
        return std::nullopt;
    // The set is ordered, so its first element is the lowest free character.
    return KSString::fromUTF16(std::u16string(1, *free.begin()));
}

// Gives the lowest unused number of a range that includes both ends. From 1 to 5 with the labels
// "1", "2", "x" and "4" the answer is "3".
std::optional<std::string>
TRUserDataDAO::nextLabelTextCharacterForAnnotationTypeFromIntegerToInteger(uint8_t annotationType,
                                                                           int64_t fromInteger,
                                                                           int64_t toInteger) {
    if (fromInteger > toInteger)
        return std::nullopt;
    std::set<int64_t> used;
    for (const std::string& label : labelsOfAnnotationType(*m_sqliteDB, annotationType)) {
        // Has to come before the conversion, as strtoll turns text without digits into 0.
        if (!KSString::isInteger(label))
            continue;
        // A number too large for 64 bits is clamped to the largest value by strtoll, so it falls
        // outside the range unless the range reaches that far.
        int64_t value = std::strtoll(label.c_str(), nullptr, 10);
        if (value > 0 && value >= fromInteger && value <= toInteger)
            used.insert(value);
    }
    for (int64_t value = fromInteger; value <= toInteger; ++value) {
        if (!used.count(value))
            return KSFormat("%lu", uint64_t(value));
        // Raising the counter beyond the largest 64-bit value would overflow, which is undefined
        // for signed integers, so the loop stops here when the range ends there.
        if (value == INT64_MAX)
            break;
    }
    // All numbers of the range are taken.
    return std::nullopt;
}
