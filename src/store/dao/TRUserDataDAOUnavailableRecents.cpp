// Recents and database health: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.
// The malformed check and the flag that keeps incoming GUIDs are already
// complete: each is one line that the store core relies on.

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

void TRUserDataDAO::addRecentStringOfType(const std::string&, uint8_t) {}

void TRUserDataDAO::addRecentSearchPlaceString(const std::string&) {}

void TRUserDataDAO::addRecentSearchUserItemString(const std::string&) {}

void TRUserDataDAO::addRecentStringsMatchKeywordTypeToArray(const std::optional<std::string>&,
                                                            uint8_t, ItemList*) {}

TRUserDataDAO::ItemList TRUserDataDAO::suggestionsForSearchPlacesMatchKeyword(const std::string&) {
    return {};
}

TRUserDataDAO::ItemList TRUserDataDAO::suggestionsForSearchRouteMatchKeyword(const std::string&) {
    return {};
}

TRUserDataDAO::ItemList TRUserDataDAO::recentsForSearchUserItemMatchKeyword(const std::string&) {
    return {};
}

bool TRUserDataDAO::removeRecentSearchStringOfType(const std::string&, uint8_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeRecentSearchPlaceString(const std::string&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::removeRecentSearchUserItemString(const std::string&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateAccessDateOfItem(const std::shared_ptr<TRItem>&, KSError* error) {
    return TRSetNotAvailableError(error);
}

TRUserDataDAO::ItemList TRUserDataDAO::allRecentAccessedItems() {
    return {};
}

bool TRUserDataDAO::checkDiskImageIsMalformed(KSError* error) {
    // The connection's own check, the one the shared build runs.
    return m_sqliteDB && m_sqliteDB->checkDiskImageIsMalformedWithError(error);
}

bool TRUserDataDAO::isCompatibleVersion() {
    return false;
}

bool TRUserDataDAO::isValidAsRepaired() {
    return false;
}

bool TRUserDataDAO::vacuum(KSError* error) {
    return TRSetNotAvailableError(error);
}

int32_t TRUserDataDAO::lastDBErrorCode() {
    return 0;
}

std::string TRUserDataDAO::lastDBErrorMessage() {
    return {};
}

bool TRUserDataDAO::databaseHasGUIDWithVersion(const std::string&) {
    return false;
}

void TRUserDataDAO::disableCreateGUIDByItemID() {
    m_disableCreateGUIDByItemID = true;
}
