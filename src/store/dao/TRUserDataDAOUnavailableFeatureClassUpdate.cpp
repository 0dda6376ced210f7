// Feature-class update and update by GUID: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::
    updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRUserFeatureClass>&, uint64_t,
        const std::map<std::string, std::shared_ptr<TRDocumentItem>>&, platform::IndexSet*,
        platform::IndexSet*, const KSProgressBlock&, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateItemOfGUIDWithItemDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
    const std::string&, const std::shared_ptr<TRItem>&, platform::IndexSet*, platform::IndexSet*,
    KSError* error) {
    return TRSetNotAvailableError(error);
}
