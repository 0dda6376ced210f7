// Placeholder: answers the documented failure value until this step is built.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::versionUpdateWithTransactionForImportOnProgressAlertBlock(
    bool, const KSProgressBlock&, const AlertBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}
