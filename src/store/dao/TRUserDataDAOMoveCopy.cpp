// Moving items into a category and changing an item's place among its
// siblings. Moving into a GIS layer is kept with the GIS layers, since the
// store does not link the map library.

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

namespace {

// The placeholders are the category, the moved item's old index, then the reference's index.
// Moving from 2 to 5, the items at 3, 4 and 5 become 2, 3 and 4, which leaves 5 free.
constexpr std::string_view kShiftDownThrough =
    "UPDATE t_item SET order_idx = order_idx - 1 WHERE parent_id = ? AND order_idx > ? AND "
    "order_idx <= ?";
// Stops short of the reference: from 2 towards a reference at 5, only 3 and 4 go down, to 2 and 3,
// so 4 comes free and the reference stays at 5.
constexpr std::string_view kShiftDownBefore =
    "UPDATE t_item SET order_idx = order_idx - 1 WHERE parent_id = ? AND order_idx > ? AND "
    "order_idx < ?";
// The old index is the upper bound here and is still bound second, so all four statements take
// their values in the same order. From 5 to 2, the items at 2, 3 and 4 become 3, 4 and 5, which
// leaves 2 free.
constexpr std::string_view kShiftUpFrom =
    "UPDATE t_item SET order_idx = order_idx + 1 WHERE parent_id = ? AND order_idx < ? AND "
    "order_idx >= ?";
// Leaves the reference in place: from 5 towards a reference at 2, the items at 3 and 4 become 4
// and 5, and 3 comes free.
constexpr std::string_view kShiftUpAfter =
    "UPDATE t_item SET order_idx = order_idx + 1 WHERE parent_id = ? AND order_idx < ? AND "
    "order_idx > ?";

// The order index of an item; nothing (with the error) for an item that is
// not stored, whose place a reorder cannot work from.
std::optional<int64_t> orderIndexOfItem(KSSqliteDatabase& db, uint64_t itemID, KSError* error) {
    auto rs =
        TRUserDataDAOQueries::query(db, error, "SELECT order_idx FROM t_item WHERE id = ?", itemID);
    if (!rs)
        return std::nullopt;
    // A query that ran but gave no row sets no error by itself, so one is built here.
    if (!rs->next()) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorQueryFailed,
                              KSFormat("No item of id %lu to reorder", itemID), std::nullopt));
        return std::nullopt;
    }
    return rs->int64ForColumnIndex(0);
}

struct OrderIndexes {
    int64_t moved = 0;
    int64_t reference = 0;
};

// Both indexes are read before anything is shifted, because the shift bounds and the final index
// are worked out from the old numbering.
std::optional<OrderIndexes> orderIndexesOf(KSSqliteDatabase& db, uint64_t movedID,
                                           uint64_t referenceID, KSError* error) {
    std::optional<int64_t> moved = orderIndexOfItem(db, movedID, error);
    if (!moved)
        return std::nullopt;
    std::optional<int64_t> reference = orderIndexOfItem(db, referenceID, error);
    if (!reference)
        return std::nullopt;
    return OrderIndexes{*moved, *reference};
}

// An update whose error carries SQLite's own text, which the connection's
// error of a failed step leaves out.
template <typename... Args>
bool update(KSSqliteDatabase& db, KSError* error, std::string_view sql, const Args&... args) {
    // The failure is caught locally so that the reason can be added before the error reaches the
    // caller.
    KSError failure;
    if (TRUserDataDAOQueries::update(db, &failure, sql, args...))
        return true;
    // A reason that is already there is kept. The connection's message belongs to its latest call,
    // so it has to be read before another statement runs.
    if (!failure.localizedFailureReason())
        failure.setUserInfoValue(KSLocalizedFailureReasonErrorKey, db.lastErrorMessage());
    KSSetError(error, failure);
    return false;
}

bool setOrderIndexOfItem(KSSqliteDatabase& db, int64_t orderIndex, uint64_t itemID,
                         KSError* error) {
    return update(db, error, "UPDATE t_item SET order_idx = ? WHERE id = ?", orderIndex, itemID);
}

} // namespace

// Stops at the first failure. No transaction is opened here, so items moved before that point stay
// moved unless the caller rolls back.
bool TRUserDataDAO::moveItemsToCategoryOfID(const ItemList& items, uint64_t categoryID,
                                            KSError* error) {
    // Read once, before the loop. With a maximum of 7 and a list A, B, C where B is already in the
    // category, A gets 8 and C gets 10; the gap at 9 does no harm to the order.
    int64_t maxOrderIndex = maxOrderIndexOfCategoryID(categoryID);
    double now = platform::wallSeconds();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!KSExpect(items[i]))
            continue;
        if (!TRUserDataDAOQueries::canMoveItemUnderParent(*m_sqliteDB, items[i]->itemID(),
                                                          categoryID, error))
            return false;
        // An item already in the category keeps its place but uses up its
        // number, so the moved ones keep the list's relative order.
        int64_t orderIndex = maxOrderIndex + int64_t(i) + 1;
        // The last condition makes this a no-op for an item already in the category: its index and
        // update date stay, and matching no row still counts as success.
        if (!update(*m_sqliteDB, error,
                    "UPDATE t_item SET parent_id = ?, order_idx = ?, update_date = ? WHERE id = ? "
                    "AND parent_id <> ?",
                    categoryID, orderIndex, now, items[i]->itemID(), categoryID))
            return false;
    }
    return true;
}

// The moved item takes the exact index of the reference, so it ends up behind the reference when
// moving down the list and in front of it when moving up. Both items must already be children of
// the category, as only the order index is written.
bool TRUserDataDAO::changeItemsOrderOfCategoryOfIDFromIDToID(uint64_t categoryID, uint64_t fromID,
                                                             uint64_t toID, KSError* error) {
    std::optional<OrderIndexes> order = orderIndexesOf(*m_sqliteDB, fromID, toID, error);
    if (!order)
        return false;
    const auto [d, f] = *order;
    // Equal indexes take the second statement, whose range is then empty.
    bool shifted = d < f ? update(*m_sqliteDB, error, kShiftDownThrough, categoryID, d, f)
                         : update(*m_sqliteDB, error, kShiftUpFrom, categoryID, d, f);
    if (!shifted) {
        KSLogError("Change order of item %lu (index %ld) to item %lu (index %ld) failed: %@",
                   fromID, d, toID, f, m_sqliteDB->lastErrorMessage());
        return false;
    }
    // Written after the shift has freed the index. The shift cannot touch the moved item itself,
    // since each range leaves out its old index.
    return setOrderIndexOfItem(*m_sqliteDB, f, fromID, error);
}

bool TRUserDataDAO::changeItemsOrderOfCategoryOfIDInsertIDBeforeID(uint64_t categoryID,
                                                                   uint64_t insertID,
                                                                   uint64_t beforeID,
                                                                   KSError* error) {
    std::optional<OrderIndexes> order = orderIndexesOf(*m_sqliteDB, insertID, beforeID, error);
    if (!order)
        return false;
    const auto [d, f] = *order;
    // Moving up, the item takes the reference's index and the reference goes one higher. Equal
    // indexes belong here too, as the item is then written back to its own index and not to one
    // less.
    if (d >= f)
        return update(*m_sqliteDB, error, kShiftUpFrom, categoryID, d, f) &&
               setOrderIndexOfItem(*m_sqliteDB, f, insertID, error);
    // Moving down, the reference stays and the item goes right below its index: from 2 before 5
    // gives 4.
    return update(*m_sqliteDB, error, kShiftDownBefore, categoryID, d, f) &&
           setOrderIndexOfItem(*m_sqliteDB, f - 1, insertID, error);
}

bool TRUserDataDAO::changeItemsOrderOfCategoryOfIDInsertIDAfterID(uint64_t categoryID,
                                                                  uint64_t insertID,
                                                                  uint64_t afterID,
                                                                  KSError* error) {
    std::optional<OrderIndexes> order = orderIndexesOf(*m_sqliteDB, insertID, afterID, error);
    if (!order)
        return false;
    const auto [d, f] = *order;
    // Moving down, the reference itself goes one lower and the item takes its old index: from 2
    // after 5, the reference becomes 4 and the item 5.
    if (d < f)
        return update(*m_sqliteDB, error, kShiftDownThrough, categoryID, d, f) &&
               setOrderIndexOfItem(*m_sqliteDB, f, insertID, error);
    // Moving up, the reference stays and the item goes one above its index: from 5 after 2 gives
    // 3.
    return update(*m_sqliteDB, error, kShiftUpAfter, categoryID, d, f) &&
           setOrderIndexOfItem(*m_sqliteDB, f + 1, insertID, error);
}
