// Built-in icons copied into the store: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::addBundleImageOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::updateBundleImageOfID(uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}
