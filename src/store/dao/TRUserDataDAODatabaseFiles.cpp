// Item database files: export, import, import from another store (stub until built).

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

bool TRUserDataDAO::exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
    const ItemList&, const std::string&, const KSProgressBlock&, const ExportRelativeFileBlock&,
    std::shared_ptr<TRUserImage>*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
        const std::string&, uint64_t, bool, uint16_t, const ImportRelativeFileBlock&,
        const KSProgressBlock&, platform::Dictionary*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
        const std::shared_ptr<TRUserDataDAO>&, bool, uint64_t,
        std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>*, std::map<uint64_t, RelationList>*,
        std::map<uint64_t, std::vector<std::string>>*,
        std::map<uint64_t, std::vector<std::string>>*, uint64_t, uint16_t, const KSProgressBlock&,
        platform::Dictionary*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}
