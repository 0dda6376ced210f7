// Move, copy and order: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers requests to move, copy, clone and reorder items, leaving the given lists and the stored
// order as they are. Each method passes its error pointer to TRSetNotAvailableError and returns
// that result, so callers can handle failure in one way throughout.
bool TRUserDataDAO::moveItemsToCategoryOfID(const ItemList&, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::moveItemsToGISLayer(const ItemList&, const std::shared_ptr<TRUserGISLayer>&,
                                        KSError* error) {
    return TRSetNotAvailableError(error);
}

// Nothing is appended to the three output lists. The two ItemList pointers have the same type and
// are told apart only by position: root items come before the feature classes, show-on-map items
// after.
bool TRUserDataDAO::
    copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
        const ItemList&, uint64_t, const KSProgressBlock&, ItemList*, FeatureClassList*, ItemList*,
        const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    cloneLinkOnShortcutsToCategoryOfIDOnProgressRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
        const std::vector<std::shared_ptr<TRUserShortcut>>&, uint64_t, const KSProgressBlock&,
        ItemList*, FeatureClassList*, ItemList*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

// All three IDs are uint64_t, category first, then the from and to items, so the compiler cannot
// catch a wrong order.
bool TRUserDataDAO::changeItemsOrderOfCategoryOfIDFromIDToID(uint64_t, uint64_t, uint64_t,
                                                             KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::changeItemsOrderOfCategoryOfIDInsertIDBeforeID(uint64_t, uint64_t, uint64_t,
                                                                   KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::changeItemsOrderOfCategoryOfIDInsertIDAfterID(uint64_t, uint64_t, uint64_t,
                                                                  KSError* error) {
    return TRSetNotAvailableError(error);
}
