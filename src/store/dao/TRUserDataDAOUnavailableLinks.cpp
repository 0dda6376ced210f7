// Links: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers requests to add, remove, reverse and look up links between items without consulting
// stored links or changing any argument. Changes report through TRSetNotAvailableError, while
// lookups have no error parameter and give a null pointer, an empty optional, an empty vector or
// zero. The two void getters give no signal at all, so their callers see only output containers
// that have not changed.
bool TRUserDataDAO::addReferenceLinkForItemOfIDReferItemOfID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeReferenceLinksForItemOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::resetReferenceLinkForItemOfIDReferItemOfID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

std::shared_ptr<TRItem> TRUserDataDAO::referenceLinkedItemForItemOfID(uint64_t) {
    return nullptr;
}

// The empty optional stays distinct from an empty index set, which would say that no item refers
// to this one.
std::optional<platform::IndexSet> TRUserDataDAO::itemIDsReferenceToItemOfID(uint64_t) {
    return std::nullopt;
}

bool TRUserDataDAO::addLinkWithTypeFromItemOfIDToItemOfID(uint32_t, uint64_t, uint64_t,
                                                          KSError* error) {
    return TRSetNotAvailableError(error);
}

// Neither list is cleared or appended to. A list holding two items before the call still holds
// those two afterwards, so old contents must not be taken for results.
void TRUserDataDAO::getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(uint32_t, uint64_t,
                                                                           ItemList*, ItemList*,
                                                                           bool) {}

void TRUserDataDAO::getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(
    uint32_t, uint64_t, std::vector<std::string>*, std::vector<std::string>*) {}

// The index set gains no IDs, so a caller that refreshes items from it has nothing new to refresh.
bool TRUserDataDAO::removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(
    const std::shared_ptr<TRItem>&, const std::shared_ptr<TRItem>&, uint32_t, platform::IndexSet*,
    KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeFromLinksWithTypeOfItemID(uint32_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeToLinksWithTypeOfItemID(uint32_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::reverseLinksWithTypeOfItemID(uint32_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

std::vector<std::shared_ptr<TRCoordinateList>>
TRUserDataDAO::coordinateListsOfLinkPathFromItemToItem(const std::shared_ptr<TRItem>&,
                                                       const std::shared_ptr<TRItem>&) {
    return {};
}

// Zero looks the same as a real count of no matching links, and there is no error to tell them
// apart.
uint64_t
TRUserDataDAO::countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
    uint64_t, const std::string&, const std::string&) {
    return 0;
}
