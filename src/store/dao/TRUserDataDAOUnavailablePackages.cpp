// Package export and import: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers package exports, package imports and the row, image and file imports that work between
// two DAOs. Each method returns the result of TRSetNotAvailableError for the caller's error
// pointer, without invoking a callback, reading the quit flag or filling an output. The source DAO
// is not used either, so both stores remain as they were and a failed call leaves no partial
// import to undo.
bool TRUserDataDAO::exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
    const ItemList&, const std::string&, const KSProgressBlock&, const ExportRelativeFileBlock&,
    std::shared_ptr<TRUserImage>*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

// The results object receives nothing, so it must not be read as a report of an import that found
// no items.
bool TRUserDataDAO::
    importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
        const std::string&, uint64_t, bool, uint16_t, const ImportRelativeFileBlock&,
        const KSProgressBlock&, TRItemImportResults*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

// The four map pointers are left as passed. The last two share one type, links from items before
// links to items, so only their position separates them.
bool TRUserDataDAO::
    importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
        const std::shared_ptr<TRUserDataDAO>&, bool, uint64_t,
        std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>*, std::map<uint64_t, RelationList>*,
        std::map<uint64_t, std::vector<std::string>>*,
        std::map<uint64_t, std::vector<std::string>>*, uint64_t, uint16_t, const KSProgressBlock&,
        TRItemImportResults*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}

// The source DAO is a reference, so the caller must have a live object to pass even though it is
// not used here. The last two uint64_t arguments are the current ID value and then its new value.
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

// Neither the running maximum ID nor the ID map changes. If the maximum is 40 before the call it
// is 40 afterwards, and no target image ID is written.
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

// Seven IDMap pointers in a row follow the order in the method name: item, icon, image, file, tag,
// property and link IDs. They share one type, so exchanging two of them compiles silently. None of
// the maps gains an entry.
bool TRUserDataDAO::
    importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>&, TRUserDataDAO&, uint64_t, bool, uint16_t, bool,
        const KSProgressBlock&, const ExportRelativeFileBlock&, const ImportRelativeFileBlock&,
        const std::map<uint64_t, std::shared_ptr<TRItem>>*, IDMap*, IDMap*, IDMap*, IDMap*, IDMap*,
        IDMap*, IDMap*, TRItemImportResults*, std::shared_ptr<TRUserImage>*, const KSQuitFlag*,
        KSError* error) {
    return TRSetNotAvailableError(error);
}

// Takes no GUID sync flag and no ID maps, unlike the longer traversal import above, so a caller
// has no mapping from old to new IDs to look at.
bool TRUserDataDAO::
    importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>&, TRUserDataDAO&, uint64_t, uint16_t, bool,
        const KSProgressBlock&, const ExportRelativeFileBlock&, TRItemImportResults*,
        std::shared_ptr<TRUserImage>*, const KSQuitFlag*, KSError* error) {
    return TRSetNotAvailableError(error);
}
