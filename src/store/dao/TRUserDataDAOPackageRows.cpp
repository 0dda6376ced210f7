// Copying one row, image or attached file between stores (stub until built).

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::importRowOfTableFromDAOIdColumnIdValueIdNewValue(const std::string&,
                                                                     TRUserDataDAO&,
                                                                     const std::string&, uint64_t,
                                                                     uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::importRowsOfTableFromDAOIdColumnIdValueIdNewValue(const std::string&,
                                                                      TRUserDataDAO&,
                                                                      const std::string&, uint64_t,
                                                                      uint64_t, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
        uint64_t, TRUserDataDAO&, uint64_t*, IDMap&, uint64_t*, bool,
        const ExportRelativeFileBlock&, const ImportRelativeFileBlock&, platform::IndexSet*,
        std::optional<std::string>*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    importFileOfIDFromDAOCurrentMaxFileIDFileIDDictionaryTargetFileIDToOnRelativeFileOnImportRelativeFileQuit(
        uint64_t, TRUserDataDAO&, uint64_t*, IDMap&, uint64_t*, const ExportRelativeFileBlock&,
        const ImportRelativeFileBlock&, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}
