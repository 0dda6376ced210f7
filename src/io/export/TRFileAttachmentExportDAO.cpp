/*
 * Copies the file attachments found under the root items to a path. The options become target
 * settings, and the target then calls back with a step that is handed to the store's copy routine
 * together with the progress and quit arguments.
 */
#include "io/export/TRFileAttachmentExportDAO.h"

#include "io/export/TRAttachmentExportTarget.h"
#include "io/export/TRExportOptions.h"
#include "store/dao/TRUserDataDAO.h"

bool TRFileAttachmentExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    // Declared outside the lambda because null options bind to it, and the walk reads the total
    // count from it, giving 0.
    const platform::Dictionary noOptions;
    const platform::Dictionary& given = options ? *options : noOptions;
    TRAttachmentExportTarget::Settings settings =
        TRAttachmentExportTarget::settingsOfOptionsLevelErrorDomain(
            given, -1, "com.halvek.error.export.fileattachment");

    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    return TRAttachmentExportTarget::exportToPathSettingsQuitWalk(
        path, settings, quit, error, [&](const TRAttachmentExportTarget::FileStep& step) {
            return dao->copyFileAttachmentsOfItemsFromRootItemsFilesCountOnFilePathOnProgressQuit(
                rootItems, KSDictionary::totalCount(given), step, progress, quit, error);
        });
}
