// Data-model upgrade: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::versionUpdateWithTransactionForImportOnProgressAlertBlock(
    bool, const KSProgressBlock&, const AlertBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::needVersionUpdateFromV1() {
    return false;
}

bool TRUserDataDAO::version1UpdateWithTransactionOnProgress(const KSProgressBlock&,
                                                            KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateFrom2_5To2_6_1ForImportOnProgress(bool, const KSProgressBlock&,
                                                                   KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::versionUpdateFrom2_6To2_6_1OnProgress(const KSProgressBlock&, KSError* error) {
    return TRSetNotAvailableError(error);
}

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
