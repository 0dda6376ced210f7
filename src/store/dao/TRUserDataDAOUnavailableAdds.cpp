// Adding items: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers the calls that add items without reading the item, parent id or field names, since those
// parameters are unnamed. The methods with an error pointer pass it to TRSetNotAvailableError and
// return that result. They share no state and can be called in any order.
bool TRUserDataDAO::addItemToParentOfID(const std::shared_ptr<TRItem>&, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

std::string TRUserDataDAO::suggestedTitleOfNewItemWithPrefix(const std::optional<std::string>&) {
    // With no error parameter, an empty title is the whole answer, whatever prefix was given.
    return {};
}

bool TRUserDataDAO::addMapItemToGISLayer(const std::shared_ptr<TRMapItem>&,
                                         const std::shared_ptr<TRUserGISLayer>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addImageOverlayWithHrefToCategoryOfID(const std::shared_ptr<TRMapImageOverlay>&,
                                                          const std::optional<std::string>&,
                                                          uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::addDataTableItemWithFieldNamesToParentOfID(
    const std::shared_ptr<TRUserDataTableItem>&, const std::vector<std::string>&, uint64_t,
    KSError* error) {
    return TRSetNotAvailableError(error);
}

// None of the four index sets is written, so a caller that gathers ids over several calls keeps
// what it had.
bool TRUserDataDAO::
    addDataTableItemWithFieldNamesReplaceItemOfIDDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddTo(
        const std::shared_ptr<TRUserDataTableItem>&, const std::vector<std::string>&, uint64_t,
        platform::IndexSet*, platform::IndexSet*, platform::IndexSet*, platform::IndexSet*,
        KSError* error) {
    return TRSetNotAvailableError(error);
}
