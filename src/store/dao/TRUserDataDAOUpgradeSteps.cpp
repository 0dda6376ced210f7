// Placeholder: answers the documented failure value until this step is built.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::versionUpdateTo2_6_1_1OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_1_2ForImport(bool, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_4OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_4_2(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_5OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_7ForImportOnProgress(bool, const KSProgressBlock&,
                                                            KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_8(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_10(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_6_12(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_7(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_8(KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateTo2_8_14(KSError* error) {
    return TRSetNotAvailableError(error);
}
