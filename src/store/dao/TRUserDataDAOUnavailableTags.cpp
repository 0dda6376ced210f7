// Tags: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers tag lookups and requests to add, remove, attach or reorder tags without changing a tag
// or an item. The changing calls report through TRSetNotAvailableError, except removeTagOfID,
// which has no error parameter and returns a plain false. Lookups give zero, false or an empty
// container, and the tag ID output of addTagIdTo is not written.
bool TRUserDataDAO::addTagIdTo(const std::optional<std::string>&, uint64_t*, KSError* error) {
    return TRSetNotAvailableError(error);
}

uint64_t TRUserDataDAO::tagIDOfTagNamed(const std::optional<std::string>&) {
    return 0;
}

std::vector<std::string> TRUserDataDAO::allTagNamesMatchKeyword(const std::optional<std::string>&) {
    return {};
}

std::vector<std::shared_ptr<TRUserTag>> TRUserDataDAO::allTagsWithDetail(bool) {
    return {};
}

std::vector<std::string> TRUserDataDAO::allTagNamesOfItemID(uint64_t) {
    return {};
}

uint64_t TRUserDataDAO::countOfItemsWithTagID(uint64_t) {
    return 0;
}

// The optional is empty, unlike the plain empty vectors of the name lookups, so it must be tested
// before use.
std::optional<TRUserDataDAO::ItemList> TRUserDataDAO::itemsWithTagIDSortByTitle(uint64_t, bool) {
    return std::nullopt;
}

bool TRUserDataDAO::hasTagOfIDForItem(uint64_t, const std::shared_ptr<TRItem>&) {
    return false;
}

bool TRUserDataDAO::addTagToItem(const std::optional<std::string>&, const std::shared_ptr<TRItem>&,
                                 KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeTagFromItem(const std::optional<std::string>&,
                                      const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeTagOfID(uint64_t) {
    return false;
}

// Both IDs are uint64_t, the moved tag first, so a swap compiles.
bool TRUserDataDAO::changeTagsOrderFromIDToID(uint64_t, uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}
