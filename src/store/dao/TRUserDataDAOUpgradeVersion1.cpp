// Placeholder: answers the documented failure value until this step is built.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::needVersionUpdateFromV1() {
    return false;
}

bool TRUserDataDAO::version1UpdateWithTransactionOnProgress(const KSProgressBlock&,
                                                            KSError* error) {
    return TRSetNotAvailableError(error);
}
