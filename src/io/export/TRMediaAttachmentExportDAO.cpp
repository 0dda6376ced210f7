#include "io/export/TRMediaAttachmentExportDAO.h"

#include "io/export/TRAttachmentExportTarget.h"
#include "io/export/TRExportOptions.h"
#include "store/dao/TRUserDataDAO.h"

bool TRMediaAttachmentExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    const platform::Dictionary noOptions;
    const platform::Dictionary& given = options ? *options : noOptions;
    TRAttachmentExportTarget::Settings settings;
    settings.makeArchive = KSDictionary::exportMakeArchive(given);
    settings.use64bit = KSDictionary::exportArchiveUse64bit(given);
    // Photos and videos are compressed already; deflating them again costs
    // time and gains nothing.
    settings.level = 0;
    settings.errorDomain = "com.halvek.error.export.mediaattachment";
    platform::Size limitedSize;
    if (KSDictionary::reduceSizeOfLargeImage(given)) {
        double side = KSDictionary::imageLimitSize(given);
        limitedSize = {side, side};
    }

    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    auto target = TRAttachmentExportTarget::targetAtPathSettingsQuit(path, settings, quit, error);
    if (!target)
        return false;
    bool walked =
        dao->copyImageFilesOfItemsFromRootItemsFilesCountWithLimitedSizeAllowedHEICAddExifInfoBannerUseInternalFileNameSuffixIfAlteredCompressionQualityOnImageFilePathOnProgressQuit(
            rootItems, KSDictionary::totalCount(given), limitedSize,
            KSDictionary::allowedHEIC(given), KSDictionary::addEXIFInfoBanner(given),
            KSDictionary::useInternalFileNaming(given), false,
            KSDictionary::imageCompressionQualitye(given),
            [&](const std::string& filePath, const std::string& relativePath, KSError* fileError) {
                return target->addPreparedFileAtPathRelativePath(filePath, relativePath, fileError);
            },
            progress, quit, error);
    bool closed = target->close(walked ? error : nullptr);
    return walked && closed;
}
