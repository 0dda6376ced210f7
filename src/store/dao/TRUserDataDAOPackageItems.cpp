// Copying a selection of items between stores (stub until built).

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::
    importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>&, TRUserDataDAO&, uint64_t, bool, uint16_t, bool,
        const KSProgressBlock&, const ExportRelativeFileBlock&, const ImportRelativeFileBlock&,
        const std::map<uint64_t, std::shared_ptr<TRItem>>*, IDMap*, IDMap*, IDMap*, IDMap*, IDMap*,
        IDMap*, IDMap*, platform::Dictionary*, std::shared_ptr<TRUserImage>*, const KSQuitFlag*,
        KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>&, TRUserDataDAO&, uint64_t, uint16_t, bool,
        const KSProgressBlock&, const ExportRelativeFileBlock&, platform::Dictionary*,
        std::shared_ptr<TRUserImage>*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}
