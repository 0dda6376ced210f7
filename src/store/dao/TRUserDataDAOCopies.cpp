// Copying items and turning shortcuts into copies: completed with the
// cross-store copy engine. Until then both answer their documented failure
// value with the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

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
