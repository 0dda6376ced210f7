// File copy-out and analysis queries: completed in a later change.
// Until then every operation answers its documented failure value and,
// where the caller takes an error, the "not available" error.

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

// Answers the calls that copy item files out and the queries that pick map items by area, without
// opening a file or creating a directory. Copy calls report through TRSetNotAvailableError, the
// area queries through nullopt, and the boundary question through false. Progress blocks and quit
// flags are accepted but not used.
bool TRUserDataDAO::copyItemFileOfIDToPathOnProgressQuit(uint64_t, const std::string&,
                                                         const KSProgressBlock&, const KSQuitFlag*,
                                                         KSError* error) {
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    copyImageFileOfIDToDirAtPathWithExpectedNameLimitedSizeCompressionQualityOnProgressFileNameToAllowedHEICAddExifInfoBannerSuffixIfAlteredResavedQuit(
        uint64_t, const std::string&, const std::string&, const platform::Size&, float,
        const KSProgressBlock&, std::string*, bool, bool, bool, bool*, const KSQuitFlag*,
        KSError* error) {
    // Neither the file name nor the resaved flag is written, so both keep the caller's values and
    // mean something only after success.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::
    copyImageFilesOfItemsFromRootItemsFilesCountWithLimitedSizeAllowedHEICAddExifInfoBannerUseInternalFileNameSuffixIfAlteredCompressionQualityOnImageFilePathOnProgressQuit(
        const ItemList&, uint64_t, const platform::Size&, bool, bool, bool, bool, float,
        const CopiedFileBlock&, const KSProgressBlock&, const KSQuitFlag*, KSError* error) {
    // The block for copied files is not called, so a caller that lists paths from it ends up with
    // an empty list and no partial output to remove.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
    const ItemList&, uint64_t, const MediaItemBlock&, const KSProgressBlock&, const KSQuitFlag*,
    KSError* error) {
    // The media item block does not run either, whatever files count is passed.
    return TRSetNotAvailableError(error);
}

bool TRUserDataDAO::copyFileAttachmentsOfItemsFromRootItemsFilesCountOnFilePathOnProgressQuit(
    const ItemList&, uint64_t, const CopiedFileBlock&, const KSProgressBlock&, const KSQuitFlag*,
    KSError* error) {
    return TRSetNotAvailableError(error);
}

std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRUserDataDAO::allMapItemsContainedInRegionMustBeVisibleFilterTypes(
    const TRCoordinateRegionWithType&, bool, const TypeSet&) {
    // Nullopt is not the same as an engaged empty vector, which would mean that the region holds
    // no items. Test the optional before looping over it.
    return std::nullopt;
}

std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRUserDataDAO::allAnalysisMapItemsContainedInRectangleMustBeVisible(
    const std::shared_ptr<TRMapRectangle>&, bool) {
    return std::nullopt;
}

bool TRUserDataDAO::hasProjectBoundaryOfFeatureClassUnderRootItems(
    const std::shared_ptr<TRUserFeatureClass>&, const ItemList&) {
    // With no error to fill, this false looks the same as a true absence of a boundary.
    return false;
}
