/*
 * Installs the makers of the import and export option screens, so that the browser and the share
 * code can open them without including their classes. Each maker builds a screen from its
 * arguments and returns it without presenting it. The metadata reader is bound first.
 */
#include "app/shell/TROptionsBindings.h"

#include "browser/screen/TRImportOptionScreenSeam.h"
#include "io/import/TRUserItemImportDAO.h"
#include "options/export/TRExportOptionViewController.h"
#include "options/import/TRImportOptionViewController.h"
#include "webshare/itemshare/TRItemShareScreens.h"

void TROptionsBindAppParts() {
    // The option screen reads a file's metadata through the import front.
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    TRSetImportOptionScreenMaker(
        [](const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
           const std::optional<platform::Dictionary>& options, bool enableSetRemoveFile,
           TRImportOptionScreenCompletion completion) -> std::shared_ptr<platform::ViewController> {
            // The completion is the lambda's own copy and is not used again here, so it can be
            // moved into the screen.
            return TRImportOptionViewController::
                initWithDocumentItemCategoryIDOptionsEnableSetRemoveFileOnCompletion(
                    item, categoryID, options, enableSetRemoveFile, std::move(completion));
        });
    // The share sheet's activities export through the export option screen.
    TRSetExportOptionScreenFactory([](const TRExportOptionScreenRequest& request)
                                       -> std::shared_ptr<platform::ViewController> {
        // The fields go over by position in one braced list. Keep this order in step with the
        // parameter type: two neighbouring texts swapped by mistake would still compile.
        return TRExportOptionViewController::
            viewControllerWithItemsDescriptionTitleCanExportNoneExportTitleExportFooterTitleCanExportFolderDirectoryPathMessageFormatOnCompletion(
                {request.items, request.description, request.title, request.canExportNone,
                 request.exportTitle, request.exportFooterTitle, request.canExportFolder,
                 request.directoryPath, request.messageFormat, request.completion});
    });
}
