// Copying items inside the store and turning shortcuts into copies of the
// items they stand for, both through the cross-store copy engine with this
// store as source and target.

#include <memory>
#include <optional>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

// Each copy keeps the show-on-map flag of the item it copies.
constexpr uint16_t kKeepSourceVisibility = 2;

// A list that was not asked for stays empty, so an empty list here does not by itself mean that
// nothing was copied.
struct CopyResults {
    TRUserDataDAO::ItemList rootCopies;
    TRUserDataDAO::ItemList shownCopies;
};

// Copies the subtrees of the roots into the category; the copies of the
// roots are collected only when asked for, the shown copies only when the
// caller collects them.
std::optional<CopyResults> copyRoots(TRUserDataDAO& dao, const TRUserDataDAO::ItemList& roots,
                                     uint64_t categoryID, bool collectRoots, bool collectShown,
                                     const KSProgressBlock& progress, const KSQuitFlag* quit,
                                     KSError* error) {
    platform::Dictionary results;
    // The results dictionary and this function share these lists, and they are read back after the
    // import. A null pointer marks a list nobody asked for, and the checks below then leave its
    // result empty.
    auto rootCopies = collectRoots ? std::make_shared<TRImportItemList>() : nullptr;
    auto shownCopies = collectShown ? std::make_shared<TRImportItemList>() : nullptr;
    KSDictionary::setAppendedRootItems(results, rootCopies);
    KSDictionary::setShowOnMapItems(results, shownCopies);
    auto traversal =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(roots, dao.shared_from_this());
    // This store is passed as the source while the method runs on it as the target, so the copies
    // land beside their originals. On failure the function returns nothing, and the half-filled
    // lists are dropped with it.
    if (!dao.importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
            traversal, dao, categoryID, kKeepSourceVisibility, false, progress, {}, &results,
            nullptr, quit, error))
        return std::nullopt;
    CopyResults copies;
    if (rootCopies)
        copies.rootCopies = *rootCopies;
    if (shownCopies)
        copies.shownCopies = *shownCopies;
    return copies;
}

// The item's order index; nothing for a missing row or a NULL index.
bool orderIndexOfItem(KSSqliteDatabase& db, uint64_t itemID, std::optional<int64_t>* orderIndex,
                      KSError* error) {
    // False means the query failed. A missing row or a NULL index still returns true and leaves
    // the optional as the caller set it, so callers must pass it in empty.
    auto rs =
        TRUserDataDAOQueries::query(db, error, "SELECT order_idx FROM t_item WHERE id = ?", itemID);
    if (!rs)
        return false;
    if (rs->next() && !rs->columnIndexIsNull(0))
        *orderIndex = rs->int64ForColumnIndex(0);
    rs->close();
    return true;
}

} // namespace

bool TRUserDataDAO::
    copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
        const ItemList& rootItems, uint64_t categoryID, const KSProgressBlock& progress,
        ItemList* appendedRootItems, FeatureClassList* featureClasses, ItemList* showOnMapItems,
        const KSQuitFlag* quit, KSError* error) {
    // Feature classes are worked out from the copied roots, so the roots are collected when either
    // of the two is wanted. The caller's lists are appended to after this succeeds, so a failed
    // copy leaves them as they were.
    std::optional<CopyResults> copies =
        copyRoots(*this, rootItems, categoryID, appendedRootItems || featureClasses, showOnMapItems,
                  progress, quit, error);
    if (!copies)
        return false;
    if (showOnMapItems)
        showOnMapItems->insert(showOnMapItems->end(), copies->shownCopies.begin(),
                               copies->shownCopies.end());
    if (appendedRootItems)
        appendedRootItems->insert(appendedRootItems->end(), copies->rootCopies.begin(),
                                  copies->rootCopies.end());
    if (featureClasses) {
        FeatureClassList classes = featureClassesFromRootItems(copies->rootCopies);
        featureClasses->insert(featureClasses->end(), classes.begin(), classes.end());
    }
    return true;
}

bool TRUserDataDAO::
    cloneLinkOnShortcutsToCategoryOfIDOnProgressRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
        const std::vector<std::shared_ptr<TRUserShortcut>>& shortcuts, uint64_t categoryID,
        const KSProgressBlock& progress, ItemList* rootItems, FeatureClassList* featureClasses,
        ItemList* showOnMapItems, const KSQuitFlag* quit, KSError* error) {
    // An empty list gives a count of 0, but the divisions by it sit inside the loop, which then
    // does not run.
    const double count = double(shortcuts.size());
    // Each shortcut goes through copy, order index and delete, in that order. A failure returns at
    // once and leaves the rows already changed as they are, since no transaction is begun or
    // rolled back here.
    for (size_t index = 0; index < shortcuts.size(); ++index) {
        const std::shared_ptr<TRUserShortcut>& shortcut = shortcuts[index];
        // A shortcut whose item is gone has nothing to become.
        if (!KSExpect(shortcut && shortcut->originItem()))
            continue;
        KSProgressBlock partProgress;
        // Maps the progress of one copy into its share of the whole: with 4 shortcuts, a rate of
        // 0.5 in the one at index 1 reports (1 + 0.5) / 4 = 0.375. Without a caller's block the
        // part block stays empty.
        if (progress)
            partProgress = [&progress, index, count](float rate) {
                progress(float((double(index) + rate) / count));
            };
        std::optional<CopyResults> copies =
            copyRoots(*this, {shortcut->originItem()}, categoryID, true, showOnMapItems,
                      partProgress, quit, error);
        if (!copies)
            return false;
        if (showOnMapItems)
            showOnMapItems->insert(showOnMapItems->end(), copies->shownCopies.begin(),
                                   copies->shownCopies.end());
        // Without a copied root there is nothing to put in the shortcut's place, so its row is
        // kept and the loop goes on.
        if (!KSExpect(!copies->rootCopies.empty()))
            continue;
        const std::shared_ptr<TRItem>& copy = copies->rootCopies.front();

        // The copy takes the shortcut's place in the list.
        std::optional<int64_t> orderIndex;
        // Must be read before the shortcut's row is deleted below, because the index is stored in
        // that row.
        if (!orderIndexOfItem(*m_sqliteDB, shortcut->itemID(), &orderIndex, error))
            return false;
        // When the shortcut has no index, the copy keeps the one the import left it with.
        if (orderIndex && !TRUserDataDAOQueries::update(
                              *m_sqliteDB, error, "UPDATE t_item SET order_idx = ? WHERE id = ?",
                              *orderIndex, copy->itemID()))
            return false;
        // The shortcut goes last, once its copy exists and has taken over the position.
        if (!TRUserDataDAOQueries::update(*m_sqliteDB, error, "DELETE FROM t_item WHERE id = ?",
                                          shortcut->itemID()))
            return false;

        if (rootItems)
            rootItems->push_back(copy);
        if (featureClasses) {
            FeatureClassList classes = featureClassesFromRootItems({copy});
            featureClasses->insert(featureClasses->end(), classes.begin(), classes.end());
        }
        // Reports the end of this part: after index 1 of 4 that is 0.5, and after the last one
        // 1.0. Shortcuts skipped above do not get here.
        if (progress)
            progress(float(double(index + 1) / count));
    }
    return true;
}
