// Deleting items: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::
    deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
        uint64_t, uint32_t, bool, PropertyList&, bool*, bool*,
        std::map<uint64_t, platform::IndexSet>*, platform::IndexSet*, platform::IndexSet*,
        KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::clearItemBaseDataOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserItemTraversal>&, const KSProgressBlock&,
        const platform::IndexSet*, platform::IndexSet*, platform::IndexSet*, platform::IndexSet*,
        const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}
