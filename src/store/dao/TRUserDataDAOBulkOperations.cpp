// Operations over a selection of items (root items and everything below
// them): counting, walking, collecting map items, bulk changes, bulk
// deletes, bulk property values and clearing the search results. They reach
// the subtrees through parent-id queries and never load more of an item
// than the answer needs; writes run inside the caller's update runner.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/collections/KSTreeTraversal.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace TRUserDataDAOQueries;

namespace {

constexpr uint64_t kSearchResultsCategoryID = 4;
// Five is binary 101, so a place with no stored display mode already counts as having the
// kDisplayModeIcon bit set.
constexpr uint32_t kDefaultDisplayMode = 5;
constexpr uint32_t kDisplayModeIcon = 1;
constexpr int32_t kPropertyTypeUserDefine = 2;

using TypeSet = TRUserDataDAO::TypeSet;
using IDAndType = TRUserDataDAO::IDAndType;

// Copies a model type set into the DAO's own set type, so that it can be merged, counted and
// passed to the subitem queries.
TypeSet typeSetOf(const TRItemTypeSet& types) {
    return TypeSet(types.begin(), types.end());
}

uint32_t typeOfItem(const TRItem& item) {
    return uint32_t(TRItemTypeOfClass(item.itemClass()));
}

// Binds one argument for each type, so the statement needs exactly types.size() placeholders at
// this position. An empty set adds nothing, and its clause then has to be left out of the SQL as
// well.
void appendTypes(platform::Array& arguments, const TypeSet& types) {
    for (uint64_t type : types)
        arguments.emplace_back(type);
}

// Fixed ids that stand for lists rather than stored parents.
bool isListingOnlyID(uint64_t itemID) {
    // The walks still visit or count an item with one of these ids when it is selected; they just
    // do not ask for rows stored below it.
    return itemID == 0 || itemID == 10 || itemID == 11 || itemID == 20;
}

// A shortcut acts through its origin: the id and type of the item that
// really changes.
IDAndType resolvedItem(TRUserDataDAO& dao, uint64_t itemID, uint32_t itemType) {
    if (itemType != TRItemTypeShortcut)
        return {itemID, itemType};
    uint64_t originID = dao.originItemIDOfShortcutItemID(itemID);
    // When no origin is found the answer is {0, 0} without a type lookup, so callers must be ready
    // for a target id of 0.
    return {originID, originID ? dao.itemTypeOfID(originID) : 0};
}

// Depth first over the node tree of the selection, parents before
// children; the block answers whether to go below the node (NO stops the
// walk through *stop).
void walkNodes(
    const std::shared_ptr<TRUserItemTraversal>& top,
    const std::function<bool(TRUserItemTraversal& node, bool isRoot, bool* stop)>& visit) {
    // One level of siblings and the position of the next one to visit. Keeping the levels in a
    // vector instead of recursing means a deep tree uses heap memory, not call stack.
    struct Frame {
        std::vector<std::shared_ptr<TRUserItemTraversal>> nodes;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({top->childTraversals(), 0});
    bool stop = false;
    while (!stack.empty() && !stop) {
        Frame& frame = stack.back();
        if (frame.next >= frame.nodes.size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before the visit, so the level resumes after this node once its
        // children are done. The node is held by its own pointer because the push below may
        // reallocate the stack, which would leave `frame` dangling; do not use `frame` after that
        // push.
        std::shared_ptr<TRUserItemTraversal> node = frame.nodes[frame.next++];
        // Only the bottom frame holds the selection itself. With roots A and B and a child C under
        // A, the order is A, C, B, and C is visited with two frames on the stack, so it is not a
        // root.
        bool isRoot = stack.size() == 1;
        // A node with id 0 is passed over together with everything below it, and the block never
        // sees it.
        if (node->itemID() == 0)
            continue;
        // Children are asked for only after the visit has agreed to go below the node and has not
        // stopped the walk.
        if (visit(*node, isRoot, &stop) && !stop)
            stack.push_back({node->childTraversals(), 0});
    }
}

// The display mode a place starts from (5 when none is stored); nothing
// when the row could not be read.
std::optional<uint32_t> storedDisplayMode(KSSqliteDatabase& db, KSError* error, uint64_t itemID) {
    // Only a failed query gives nullopt. A missing row and a NULL mode both give 5, so a caller
    // cannot tell from this answer whether the item exists.
    auto rs = query(db, error, "SELECT display_mode FROM t_item WHERE id = ?", itemID);
    if (!rs)
        return std::nullopt;
    uint32_t mode = kDefaultDisplayMode;
    if (rs->next() && !rs->columnIndexIsNull(0))
        mode = rs->uintForColumnIndex(0);
    // The read is closed here so that it is not still open when the caller updates the same row.
    rs->close();
    return mode;
}

bool isCategoryNode(const TRUserItemTraversal& node) {
    return node.itemType() == TRItemTypeCategory;
}

} // namespace

// ---- Walks and counts

void TRUserDataDAO::traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
    const ItemList& rootItems, const TypeSet& types, const RootItemsVisitBlock& startBlock,
    const RootItemsVisitBlock& endBlock, const KSQuitFlag* quit) {
    std::vector<uint64_t> kept;
    std::unordered_map<uint64_t, uint32_t> typeOfID;
    for (const auto& item : rootItems) {
        if (KSQuitRequested(quit))
            return;
        if (!item)
            continue;
        uint32_t type = typeOfItem(*item);
        // Categories are kept even when `types` does not name them, because matching items may lie
        // below them. The start and end blocks are therefore called for categories too: with types
        // {placemark}, a selected category is still reported.
        if (types.empty() || types.count(type) || TRItemTypeIsCategory(type)) {
            kept.push_back(item->itemID());
            typeOfID[item->itemID()] = type;
        }
    }
    // With no types given the filter stays empty. Adding the category types to it would turn "no
    // restriction" into "categories only".
    TypeSet filter;
    if (!types.empty()) {
        filter = types;
        filter.merge(typeSetOf(TRCategoryItemTypes()));
    }
    // Each container is listed and entered once, so parent ids that run in
    // a circle end the walk instead of repeating it.
    std::unordered_set<uint64_t> entered;
    // `entered` holds containers that already have a place in the walk, `listed` those whose
    // children were already read. Both are needed: a container selected twice stands twice in
    // `kept`, and `listed` keeps its children from being walked the second time.
    std::unordered_set<uint64_t> listed;
    // Selected containers are entered before the walk begins. If A and B are selected and B lies
    // below A, listing A leaves B out, and B gets its blocks once, as a root.
    for (uint64_t itemID : kept)
        if (itemTypeMayHaveSubitems(typeOfID[itemID]))
            entered.insert(itemID);
    auto children = [&](const uint64_t& itemID) -> KSTreeTraversalChildren<uint64_t> {
        uint32_t type = typeOfID[itemID];
        // The insert stands last in the condition, so an id is recorded as listed only when its
        // children are really about to be read.
        if (isListingOnlyID(itemID) || !itemTypeMayHaveSubitems(type) ||
            !listed.insert(itemID).second)
            return nullptr;
        auto list = std::make_shared<std::vector<uint64_t>>();
        if (auto pairs = subitemsIDAndTypeOfIDShouldBeTypes(itemID, filter)) {
            for (const auto& [childID, childType] : *pairs) {
                // Only containers are checked for repeats; an item that can hold nothing cannot
                // close a circle.
                if (itemTypeMayHaveSubitems(childType) && !entered.insert(childID).second)
                    continue;
                // The type has to be recorded before the walk reaches the child, since both
                // `children` and `visit` look it up there. An id missing from the map would be
                // created by the lookup with type 0.
                typeOfID[childID] = childType;
                list->push_back(childID);
            }
        }
        return list;
    };
    auto visit = [&](const RootItemsVisitBlock& block, uint64_t itemID, bool* stop) {
        // The flag is checked again before each start and end block, so a quit request takes
        // effect at the next item even in the middle of a large container.
        if (KSQuitRequested(quit)) {
            *stop = true;
            return;
        }
        if (block)
            block(itemID, typeOfID[itemID], stop);
    };
    // The traversal also offers ancestor lists and skip flags. The adapters ignore them and pass
    // on only the item id and the stop flag.
    KSTreeTraversal::traverseRootObjectsWithChildrenBlockOnStartOnEnd<uint64_t>(
        kept, children,
        [&](const std::vector<uint64_t>&, const std::vector<uint64_t>&, const uint64_t& itemID,
            uint64_t, bool*, bool*, bool*, bool* stop) { visit(startBlock, itemID, stop); },
        [&](const std::vector<uint64_t>&, const std::vector<uint64_t>&, const uint64_t& itemID,
            uint64_t, bool*, bool*, const KSTreeTraversalChildren<uint64_t>&,
            bool* stop) { visit(endBlock, itemID, stop); });
}

// The quit flag is accepted and not consulted: a count is short.
uint64_t TRUserDataDAO::itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(
    const ItemList& rootItems, const TypeSet& types, bool includeContainer, const KSQuitFlag*) {
    const TypeSet containerTypes = typeSetOf(TRItemTypesMayHaveSubitems());
    // Categories are always entered, other containers only when `types` is empty or names them. A
    // container type outside `types` is thus neither counted nor searched.
    TypeSet descent = typeSetOf(TRCategoryItemTypes());
    for (uint64_t type : containerTypes)
        if (types.empty() || types.count(type))
            descent.insert(type);
    // When containers are not wanted, their types are excluded inside the counting query itself,
    // so its result matches what `counted` accepts for a single item.
    const TypeSet notTypes = includeContainer ? TypeSet() : containerTypes;

    // The same rule as the counting query below, applied to one type. The two must stay in step,
    // because the loop uses this one to take back what the query added.
    auto counted = [&](uint32_t type) {
        return (includeContainer || !containerTypes.count(type)) &&
               (types.empty() || types.count(type));
    };
    uint64_t count = 0;
    std::vector<uint64_t> containers;
    // Each container is counted and entered once: a selected container met
    // again below another, or parent ids that run in a circle, add nothing.
    std::unordered_set<uint64_t> entered;
    for (const auto& item : rootItems) {
        if (!item)
            continue;
        uint32_t type = typeOfItem(*item);
        bool container = descent.count(type) > 0;
        // The check comes before the counting, so a container selected twice adds one, not two.
        if (container && !entered.insert(item->itemID()).second)
            continue;
        if (counted(type))
            ++count;
        if (container)
            containers.push_back(item->itemID());
    }
    while (!containers.empty()) {
        uint64_t containerID = containers.back();
        containers.pop_back();
        if (isListingOnlyID(containerID))
            continue;
        // Direct children are counted by one query without loading them; only the children that
        // can be entered are then fetched by id.
        count += subitemCountOfItemIDShouldBeTypesButNotBeTypes(containerID, types, notTypes);
        platform::IndexSet children = subitemIDsOfItemIDShouldBeTypes(containerID, descent);
        // The ids are pushed in reverse, so the one that comes first in the set is taken from the
        // stack first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            // A child container met before was included again by the query above, so it is taken
            // back. Suppose A and its child B are both selected and containers count: the roots
            // give 2, A's children add B again for 3, and B, already entered, brings it back to 2.
            // If the query did not count that type, `counted` is false and nothing is subtracted.
            if (entered.insert(*it).second)
                containers.push_back(*it);
            else if (count > 0 && counted(itemTypeOfID(*it)))
                --count;
        }
    }
    return count;
}

std::vector<std::shared_ptr<TRMapItem>>
TRUserDataDAO::mapItemsFromRootItemsFilterTypes(const ItemList& rootItems,
                                                const TypeSet& filterTypes) {
    // Allocated once and deliberately never destroyed, so the reference stays usable until the
    // process ends.
    static const auto& skipped =
        *new TypeSet{TRItemTypeCategory, TRItemTypeMultiLayerTiledMap, TRItemTypeGISLayer,
                     TRItemTypeShortcut, TRItemTypeFeatureClass};
    std::vector<std::shared_ptr<TRMapItem>> mapItems;
    // The cast is the last filter: an item that is null or is not a map item is dropped here,
    // whichever block supplied it.
    auto add = [&](const std::shared_ptr<TRItem>& item) {
        if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
            mapItems.push_back(std::move(mapItem));
    };
    // The text is built once and run for each container. Its placeholders stand in the order
    // parent id, skipped types, filter types, and the arguments below must be appended in that
    // same order.
    std::string sql = KSFormat("SELECT * FROM t_item WHERE parent_id = ? AND type NOT IN(%@)",
                               placeholders(skipped.size()));
    if (!filterTypes.empty())
        sql += KSFormat(" AND type IN(%@)", placeholders(filterTypes.size()));

    auto traversal =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this());
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        traversal, false,
        [&](uint64_t itemID, uint32_t itemType, bool isContainer) {
            // Applies to a single item the same two type rules that the SQL applies to a
            // container's rows. Containers are passed over here because their contents come
            // through the second block.
            if (isContainer || skipped.count(itemType) ||
                (!filterTypes.empty() && !filterTypes.count(itemType)))
                return true;
            add(itemOfIDWithDetail(itemID, false, nullptr));
            return true;
        },
        [&](uint64_t containerID) {
            platform::Array arguments{platform::Value(containerID)};
            appendTypes(arguments, skipped);
            appendTypes(arguments, filterTypes);
            auto rs = m_sqliteDB->executeQueryWithArguments(sql, arguments);
            // The rows are collected and the result set closed before any of them is added to the
            // answer.
            ItemList rows;
            while (rs && rs->next())
                if (auto item = itemFromRecordSet(*rs))
                    rows.push_back(std::move(item));
            if (rs)
                rs->close();
            for (const auto& item : rows)
                add(item);
            return true;
        });
    return mapItems;
}

std::vector<std::shared_ptr<TRMapItem>>
TRUserDataDAO::allAnalysisMapItemsFromRootItems(const ItemList& rootItems) {
    return mapItemsFromRootItemsFilterTypes(
        rootItems, {TRItemTypePlacemark, TRItemTypePolyline, TRItemTypePolygon});
}

// ---- Bulk updates

bool TRUserDataDAO::
    updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList& rootItems, const ItemUpdateBlock& block, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* notChangedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSQuitFlag* quit, KSError* error) {
    // This early exit returns false without setting `error`, so a caller cannot rely on an error
    // being present after a false result.
    if (KSQuitRequested(quit) || !block)
        return false;
    auto top =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this());

    // The total needs a full walk of its own, which is skipped when nobody listens for progress.
    // It descends by the same rule as the update walk, so the two agree: a category with three
    // placemarks and one layer gives 5, and the layer's members are not counted.
    std::shared_ptr<KSProgressCounter> counter;
    if (progress) {
        uint64_t total = 0;
        walkNodes(top, [&](TRUserItemTraversal& node, bool, bool*) {
            ++total;
            return isCategoryNode(node);
        });
        counter = KSProgressCounter::counterWithTotalCountOnProgress(total, progress);
    }

    // The same few statements run for every item.
    TRKeptStatementsScope keptStatements(*m_sqliteDB);
    bool ok = true;
    walkNodes(top, [&](TRUserItemTraversal& node, bool isRoot, bool* stop) {
        // Quitting returns false but leaves `error` alone. Items handled before that point have
        // already been written and stand in the id sets, so undoing them is up to the caller's
        // update runner.
        if (KSQuitRequested(quit)) {
            ok = false;
            *stop = true;
            return false;
        }
        // Starts as the node's own id; a block that acts through a shortcut replaces it with the
        // origin's id.
        uint64_t changedID = node.itemID();
        bool changed = false;
        bool ignored = false;
        // A false answer ends the walk before the id sets are touched, so an item whose block
        // failed late is not listed, even if its row was already written.
        if (!block(isRoot, node.itemID(), node.itemType(), &changedID, &changed, &ignored, error)) {
            ok = false;
            *stop = true;
            return false;
        }
        if (changed) {
            // Changed items are recorded under the id that was written, unchanged ones below under
            // the node's id. For a shortcut 50 to placemark 12, a change adds 12 to the changed
            // set, while no change adds 50 to the unchanged set.
            if (changedItemIDs)
                changedItemIDs->insert(changedID);
            // Visibility is read after the block has run, so it reflects the new state. The query
            // is made only for callers that pass the set.
            if (changedAndShownItemIDs &&
                m_sqliteDB->queryIntWithDefaultValueSql(
                    0, "SELECT show_on_map FROM t_item WHERE id = ?", changedID) == 1)
                changedAndShownItemIDs->insert(changedID);
        } else if (!ignored && notChangedItemIDs) {
            // Ignored items go into neither set; this one means "could have changed but was
            // already so".
            notChangedItemIDs->insert(node.itemID());
        }
        // Ignored and unchanged items advance the counter as well, otherwise it would never reach
        // the total.
        if (counter)
            counter->increase();
        // Items inside layers, tiled maps, routes and classes are their
        // container's business.
        return isCategoryNode(node);
    });
    return ok;
}

bool TRUserDataDAO::
    updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
        const ItemList& rootItems, bool showOnMap, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* notChangedItemIDs,
        const KSQuitFlag* quit, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    const int32_t flag = showOnMap ? 1 : 0;
    auto block = [&](bool, uint64_t itemID, uint32_t itemType, uint64_t* changedID, bool* changed,
                     bool* ignored, KSError* e) {
        auto [targetID, targetType] = resolvedItem(*this, itemID, itemType);
        *changedID = targetID;
        // The test uses the origin's type, so a shortcut is ignored or changed according to what
        // it points to.
        if (!TRUserItemTypeSupportShowOnMap(TRItemType(targetType))) {
            *ignored = true;
            return true;
        }
        // One statement both compares and writes; only an unchanged row
        // needs a second look, to tell "already so" from "no such item".
        if (!update(db, e,
                    "UPDATE t_item SET show_on_map = ?, update_date = ? WHERE id = ? AND "
                    "ifnull(show_on_map, 0) <> ?",
                    flag, platform::wallSeconds(), targetID, flag))
            return false;
        // Must be read before another write replaces the count. A NULL show_on_map compares as 0:
        // hiding such a row changes nothing, while showing it matches the statement and counts as
        // a change.
        if (db.changes() > 0) {
            *changed = true;
            return true;
        }
        // The answer has three cases: nullopt when the query failed, false when the row is
        // missing, and true when the row exists and already had the wanted value.
        std::optional<bool> found = exists(db, e, "SELECT 1 FROM t_item WHERE id = ?", targetID);
        if (!found)
            return false;
        // A missing row is treated as an error, not as an unchanged item, and ends the whole run.
        if (!*found) {
            KSLogError("item (%lu) not exist while updating its showOnMap status.", targetID);
            KSSetError(e, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
            return false;
        }
        return true;
    };
    return updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        rootItems, block, progress, changedItemIDs, notChangedItemIDs, nullptr, quit, error);
}

bool TRUserDataDAO::
    updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList& rootItems, uint32_t displayModeMask, bool enable,
        const KSProgressBlock& progress, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSQuitFlag* quit, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    auto block = [&](bool, uint64_t itemID, uint32_t itemType, uint64_t* changedID, bool* changed,
                     bool* ignored, KSError* e) {
        auto [targetID, targetType] = resolvedItem(*this, itemID, itemType);
        *changedID = targetID;
        // Only placemarks and shortcuts to placemarks get past this point; everything else in the
        // selection is reported as ignored.
        if (targetType != TRItemTypePlacemark) {
            *ignored = true;
            return true;
        }
        std::optional<uint32_t> stored = storedDisplayMode(db, e, targetID);
        if (!stored)
            return false;
        // The mask is applied to the stored mode, so bits outside it survive. From 5, enabling
        // mask 2 gives 7 and disabling mask 4 gives 1.
        uint32_t mode = *stored;
        KSSetFlag(&mode, displayModeMask, enable);
        // Returning before the write keeps update_date as it was for a place that already has the
        // wanted bits.
        if (mode == *stored)
            return true;
        // A row that does not exist was read as mode 5 and can get this far. The update then
        // touches no row, and the change count keeps the item from being reported as changed.
        if (!update(db, e, "UPDATE t_item SET display_mode = ?, update_date = ? WHERE id = ?", mode,
                    platform::wallSeconds(), targetID))
            return false;
        *changed = db.changes() > 0;
        return true;
    };
    return updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        rootItems, block, progress, changedItemIDs, nullptr, changedAndShownItemIDs, quit, error);
}

namespace {

// `found` separates a missing row from one that holds the defaults, which the icon update needs to
// avoid reporting a change to nothing.
struct PlaceIcon {
    uint64_t iconID = 0;
    uint32_t displayMode = kDefaultDisplayMode;
    bool found = false;
};

std::optional<PlaceIcon> storedPlaceIcon(KSSqliteDatabase& db, KSError* error, uint64_t itemID) {
    auto rs = query(db, error, "SELECT icon_id, display_mode FROM t_item WHERE id = ?", itemID);
    if (!rs)
        return std::nullopt;
    PlaceIcon icon;
    if (rs->next()) {
        icon.found = true;
        icon.iconID = rs->unsignedIntegerForColumnIndex(0);
        if (!rs->columnIndexIsNull(1))
            icon.displayMode = rs->uintForColumnIndex(1);
    }
    rs->close();
    return icon;
}

// An icon image made for one item (types 5 and 7) goes once no item shows
// it any more; shared icons stay.
bool deleteUnusedOwnIcon(TRUserDataDAO& dao, KSSqliteDatabase& db, uint64_t iconID,
                         KSError* error) {
    // An image without a row answers type 0 and counts as nothing to delete, which is a success.
    int32_t imageType =
        db.queryIntWithDefaultValueSql(0, "SELECT type FROM t_image WHERE id = ?", iconID);
    if (imageType != 5 && imageType != 7)
        return true;
    // Has to run after the item's own row points to its new icon; before that, the item itself
    // would still be found as a user and the image would never go.
    std::optional<bool> used = exists(db, error, "SELECT 1 FROM t_item WHERE icon_id = ?", iconID);
    if (!used)
        return false;
    // The deletion runs only when no item was found, and its result becomes the result of the
    // whole call.
    return *used || dao.deleteImageOfID(iconID, error);
}

} // namespace

bool TRUserDataDAO::
    updatePlacesFromRootItemsIconIDOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList& rootItems, uint64_t iconID, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSQuitFlag* quit, KSError* error) {
    KSSqliteDatabase& db = *m_sqliteDB;
    auto block = [&](bool, uint64_t itemID, uint32_t itemType, uint64_t* changedID, bool* changed,
                     bool* ignored, KSError* e) {
        auto [targetID, targetType] = resolvedItem(*this, itemID, itemType);
        *changedID = targetID;
        if (targetType != TRItemTypePlacemark) {
            *ignored = true;
            return true;
        }
        std::optional<PlaceIcon> old = storedPlaceIcon(db, e, targetID);
        if (!old)
            return false;
        // The same icon is still written when its display bit is off: icon 12 with mode 4 becomes
        // icon 12 with mode 5. A missing row is left as unchanged.
        if (!old->found || (old->iconID == iconID && (old->displayMode & kDisplayModeIcon)))
            return true;
        uint32_t mode = old->displayMode;
        KSSetFlag(&mode, kDisplayModeIcon, true);
        if (!update(db, e,
                    "UPDATE t_item SET icon_id = ?, display_mode = ?, update_date = ? WHERE id = ?",
                    iconID, mode, platform::wallSeconds(), targetID))
            return false;
        *changed = true;
        // When only the display bit was switched on, the old icon is still the current one and
        // must not be considered for deletion.
        if (old->iconID != 0 && old->iconID != iconID)
            return deleteUnusedOwnIcon(*this, db, old->iconID, e);
        return true;
    };
    return updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        rootItems, block, progress, changedItemIDs, nullptr, changedAndShownItemIDs, quit, error);
}

bool TRUserDataDAO::
    updateItemsFromRootItemsUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToStyleChangedByValuesQuit(
        const ItemList& rootItems, const std::shared_ptr<TRUserFeatureClass>& featureClass,
        bool binding, bool removeOriginalTags, bool applyTitle, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* notChangedItemIDs,
        platform::IndexSet* changedAndShownItemIDs,
        std::map<uint64_t, TRStyleDictionary>* styleChangedByValues, const KSQuitFlag* quit,
        KSError* error) {
    if (!KSExpect(featureClass != nullptr))
        return false;
    auto classType = uint8_t(featureClass->preferType());
    // The caller's own object of a root item (a shortcut's origin object).
    auto rootObjectOfID = [&](uint64_t itemID) -> std::shared_ptr<TRItem> {
        // Matches by the root's own id, then steps through a shortcut to its origin, so it must be
        // given the node's id and not the resolved one.
        for (const auto& item : rootItems) {
            if (!item || item->itemID() != itemID)
                continue;
            if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(item))
                return shortcut->originItem();
            return item;
        }
        return nullptr;
    };
    auto block = [&](bool isRootItem, uint64_t itemID, uint32_t itemType, uint64_t* changedID,
                     bool* changed, bool*, KSError* e) {
        auto [targetID, targetType] = resolvedItem(*this, itemID, itemType);
        *changedID = targetID;
        // A target id of 0 gives a null item, and the cast below turns that into null as well, so
        // a shortcut without an origin is passed over without an error.
        std::shared_ptr<TRItem> item =
            targetID ? itemOfIDWithDetail(targetID, false, nullptr) : nullptr;
        auto* classified = dynamic_cast<TRClassifiedItem*>(item.get());
        // `ignored` is not set here, unlike in the blocks above, so items that cannot take the
        // class end up in the unchanged set.
        if (!classified || !classified->canBeAssociatedWithClassType(classType))
            return true;
        TRStyleDictionary styles;
        // `changed` is handed straight to the single-item update, which decides it. No quit flag
        // is passed on, so quitting takes effect between items and not halfway through one.
        if (!updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                targetID, featureClass, binding, removeOriginalTags, applyTitle, {}, changed,
                &styles, nullptr, e))
            return false;
        // Keyed by the origin's id for a shortcut, like the changed ids. Items without style
        // changes get no entry.
        if (styleChangedByValues && !styles.empty())
            (*styleChangedByValues)[targetID] = std::move(styles);
        // The update worked on a fresh object loaded by id, so the object the caller holds would
        // keep its old class. Only roots need this, since the caller passed in no objects for the
        // items below them.
        if (isRootItem && binding)
            if (auto* own = dynamic_cast<TRClassifiedItem*>(rootObjectOfID(itemID).get()))
                own->setAssociatedClassID(featureClass->itemID());
        return true;
    };
    return updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        rootItems, block, progress, changedItemIDs, notChangedItemIDs, changedAndShownItemIDs, quit,
        error);
}

// ---- Deletes

// The last set is part of the interface and receives nothing.
bool TRUserDataDAO::
    deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
        const ItemList& rootItems, const KSProgressBlock& progress,
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedFeatureClassIDs,
        platform::IndexSet* deletedAndShownItemIDs, platform::IndexSet*, const KSQuitFlag* quit,
        KSError* error) {
    // The subtrees are resolved into a traversal first, and the deletion works from that, not from
    // the list of root items.
    auto traversal =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this());
    return deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
        traversal, progress, nullptr, deletedItemIDs, deletedFeatureClassIDs,
        deletedAndShownItemIDs, quit, error);
}

bool TRUserDataDAO::deleteItem(const std::shared_ptr<TRItem>& item, KSError* error) {
    // A null item returns false without setting `error`.
    if (!item)
        return false;
    return deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
        ItemList{item}, {}, nullptr, nullptr, nullptr, nullptr, nullptr, error);
}

bool TRUserDataDAO::clearSearchResultWithItemTypeDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    uint32_t itemType, platform::IndexSet* deletedItemIDs,
    platform::IndexSet* deletedAndShownItemIDs, KSError* error) {
    // Only direct children of the search category that have this one type are taken; other kinds
    // of result stay.
    platform::IndexSet resultIDs =
        subitemIDsOfItemIDShouldBeTypes(kSearchResultsCategoryID, TypeSet{itemType});
    if (resultIDs.empty())
        return true;
    // Read once and shared by all the deletes below. If the list cannot be read, an empty one is
    // used.
    PropertyList publicProperties = allPublicCustomProperties().value_or(PropertyList());
    // Each delete adds the images and files its values used to these collections, and they are
    // removed together after the loop.
    std::map<uint64_t, platform::IndexSet> imageIDs;
    platform::IndexSet fileIDs;
    platform::IndexSet withShortcuts;
    for (uint64_t resultID : resultIDs) {
        bool shown = false;
        bool hasShortcut = false;
        // Visibility is asked for only when the caller wants it. No id set is passed for the
        // deleted items, so the loop adds each result itself once its delete has succeeded.
        if (!deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
                resultID, itemType, false, publicProperties,
                deletedAndShownItemIDs ? &shown : nullptr, &hasShortcut, &imageIDs, &fileIDs,
                nullptr, error))
            return false;
        if (deletedItemIDs)
            deletedItemIDs->insert(resultID);
        if (shown && deletedAndShownItemIDs)
            deletedAndShownItemIDs->insert(resultID);
        if (hasShortcut)
            withShortcuts.insert(resultID);
    }
    // Values' images and files, and shortcuts to the results, would
    // otherwise outlive them.
    if (!deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(imageIDs, nullptr, error) ||
        !deleteFilesOfIDs(fileIDs, error))
        return false;
    for (uint64_t originID : withShortcuts) {
        auto rs =
            query(*m_sqliteDB, error, "SELECT id FROM t_item WHERE shortcut_id = ?", originID);
        if (!rs)
            return false;
        // The shortcut ids are taken and the statement closed before the loop deletes from the
        // table they were read from. These deletes report into deletedItemIDs but not into the
        // shown set.
        for (uint64_t shortcutID : rs->getIndexesThenClose())
            if (!deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
                    shortcutID, TRItemTypeShortcut, false, publicProperties, nullptr, nullptr,
                    nullptr, nullptr, deletedItemIDs, error))
                return false;
    }
    return true;
}

bool TRUserDataDAO::clearSearchPlaceResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedAndShownItemIDs,
    KSError* error) {
    return clearSearchResultWithItemTypeDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
        TRItemTypePlacemark, deletedItemIDs, deletedAndShownItemIDs, error);
}

bool TRUserDataDAO::clearSearchDirectionResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedAndShownItemIDs,
    KSError* error) {
    return clearSearchResultWithItemTypeDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
        TRItemTypeDirectionRoute, deletedItemIDs, deletedAndShownItemIDs, error);
}

// ---- A named property's value over many items

bool TRUserDataDAO::bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
    const std::optional<std::string>& formattedString, const std::string& propertyName,
    const platform::IndexSet& itemIDs, uint64_t* setCount, platform::IndexSet* changedItemIDs,
    KSError* error) {
    // Zeroed first, so an empty selection or a failure part way leaves 0 and not a stale number.
    if (setCount)
        *setCount = 0;
    if (itemIDs.empty())
        return true;
    platform::IndexSet setItemIDs;
    for (uint64_t itemID : itemIDs) {
        // Scripts, photos and files are never set from a text; only values
        // the item already has are replaced.
        auto rs = query(*m_sqliteDB, error,
                        "SELECT t_property.*, t_property_lkp.value FROM t_property_lkp, "
                        "t_property WHERE t_property_lkp.property_id = t_property.id AND "
                        "t_property_lkp.item_id = ? AND t_property.type = ? AND "
                        "t_property.value_type < ? AND t_property.value_type NOT IN(?,?,?) AND "
                        "t_property.name = ?",
                        itemID, kPropertyTypeUserDefine, 100, 30, 20, 21, propertyName);
        if (!rs)
            return false;
        // Matching properties are gathered first and written only after the result set is closed,
        // because the writes change the values this query is reading.
        std::vector<std::shared_ptr<TRPropertyItem>> taken;
        while (rs->next()) {
            std::shared_ptr<TRPropertyItem> property = KSSqliteResultSetExt::propertyItem(*rs);
            if (!property)
                continue;
            std::optional<platform::Bytes> blob = rs->dataForColumn("value");
            std::optional<DTValue> value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
                blob ? DTBytesView(*blob) : std::nullopt, property->valueType());
            // The given text is read with "." whatever the region, so it is
            // compared with the value written the same way.
            std::optional<std::string> current =
                value ? value->posixFormattedValue() : std::nullopt;
            // Both sides may be absent: clearing a value that is already empty compares nullopt
            // with nullopt and is skipped. A stored value that formats as "1.5" is likewise left
            // alone when the text is "1.5".
            if (current != formattedString)
                taken.push_back(std::move(property));
        }
        rs->close();
        for (const auto& property : taken) {
            // The view points into the caller's string, which lives for the whole call. Without a
            // text the relation is made from nullopt.
            auto relation = TRPropertyRelationItem::relationWithPropertyAndFormattedString(
                property,
                formattedString ? std::optional<std::string_view>(*formattedString) : std::nullopt);
            auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
                property->featureClassID());
            if (!updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                    itemID, relation, featureClass, nullptr, error))
                return false;
        }
        // An item is recorded once however many of its properties match the name. With one item
        // changed in two properties and another already equal, the count is 1.
        if (!taken.empty())
            setItemIDs.insert(itemID);
    }
    // The count and the changed ids are handed out only after every item has succeeded, so a
    // failure reports neither.
    if (setCount)
        *setCount = setItemIDs.size();
    if (changedItemIDs && !setItemIDs.empty()) {
        // Overlays are added to the changed ids but not to the count, so the set can grow by more
        // than `setCount`.
        changedItemIDs->insert(setItemIDs.begin(), setItemIDs.end());
        // Text overlays that show these items' values are redrawn too.
        if (auto overlays = textOverlayIDsReferredItemOfIDs(setItemIDs))
            changedItemIDs->insert(overlays->begin(), overlays->end());
    }
    return true;
}
