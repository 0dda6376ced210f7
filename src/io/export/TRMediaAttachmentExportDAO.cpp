/*
 * Exports the photos and media of the root items' subtrees by joining two parties: the export
 * target, which turns the path and settings into a destination, and the store, which picks and
 * prepares the files. The target hands a step for single files to the callback, and the callback
 * passes it on to the store together with the image options.
 */
#include "io/export/TRMediaAttachmentExportDAO.h"

#include "io/export/TRAttachmentExportTarget.h"
#include "io/export/TRExportOptions.h"
#include "store/dao/TRUserDataDAO.h"

bool TRMediaAttachmentExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    const platform::Dictionary noOptions;
    // With null options an empty dictionary stands in, so the option readers below need no null
    // check.
    const platform::Dictionary& given = options ? *options : noOptions;
    // Photos and videos are compressed already; deflating them again costs
    // time and gains nothing.
    TRAttachmentExportTarget::Settings settings =
        TRAttachmentExportTarget::settingsOfOptionsLevelErrorDomain(
            given, 0, "com.halvek.error.export.mediaattachment");
    platform::Size limitedSize;
    // The one limit serves as both width and height, so a limit of 2048 gives a box of 2048 by
    // 2048.
    if (KSDictionary::reduceSizeOfLargeImage(given)) {
        double side = KSDictionary::imageLimitSize(given);
        limitedSize = {side, side};
    }

    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    return TRAttachmentExportTarget::exportToPathSettingsQuitWalk(
        path, settings, quit, error, [&](const TRAttachmentExportTarget::FileStep& step) {
            return dao
                ->copyImageFilesOfItemsFromRootItemsFilesCountWithLimitedSizeAllowedHEICAddExifInfoBannerUseInternalFileNameSuffixIfAlteredCompressionQualityOnImageFilePathOnProgressQuit(
                    rootItems, KSDictionary::totalCount(given), limitedSize,
                    KSDictionary::allowedHEIC(given), KSDictionary::addEXIFInfoBanner(given),
                    KSDictionary::useInternalFileNaming(given), false,
                    KSDictionary::imageCompressionQualitye(given), step, progress, quit, error);
        });
}
