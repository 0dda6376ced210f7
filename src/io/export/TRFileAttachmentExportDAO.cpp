#include "io/export/TRFileAttachmentExportDAO.h"

#include "io/export/TRAttachmentExportTarget.h"
#include "io/export/TRExportOptions.h"
#include "store/dao/TRUserDataDAO.h"

bool TRFileAttachmentExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    const platform::Dictionary noOptions;
    const platform::Dictionary& given = options ? *options : noOptions;
    TRAttachmentExportTarget::Settings settings;
    settings.makeArchive = KSDictionary::exportMakeArchive(given);
    settings.use64bit = KSDictionary::exportArchiveUse64bit(given);
    settings.level = -1;
    settings.errorDomain = "com.halvek.error.export.fileattachment";

    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    auto target = TRAttachmentExportTarget::targetAtPathSettingsQuit(path, settings, quit, error);
    if (!target)
        return false;
    bool walked = dao->copyFileAttachmentsOfItemsFromRootItemsFilesCountOnFilePathOnProgressQuit(
        rootItems, KSDictionary::totalCount(given),
        [&](const std::string& filePath, const std::string& relativePath, KSError* fileError) {
            return target->addPreparedFileAtPathRelativePath(filePath, relativePath, fileError);
        },
        progress, quit, error);
    bool closed = target->close(walked ? error : nullptr);
    return walked && closed;
}
