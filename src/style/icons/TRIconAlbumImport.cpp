/*
 * Copies the last picked album item to a temporary file and lends that file to a callback. The
 * picker is closed first, then a panel shows the progress while the export runs, and its reports
 * hop to the main queue. One shared flag carries the user's cancel to the exporter and to the
 * final step. The file is removed after the callback returns, so onFile must finish with it or
 * move it before returning.
 */
#include "style/icons/TRIconAlbumImport.h"

#include <atomic>
#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

constexpr const char* kAlbumImportFolder = "com.kesora.tervio.import";

void albumImportShowFailed(TRBasicViewController& screen) {
    auto text = [](const char* key) {
        return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    };
    screen.showAlertWithTitleMessageInViewController(
        text("ChooseIcon_Add_Icon_Failed_TT"), text("ChooseIcon_Add_Icon_Failed_MSG"), &screen);
}

} // namespace

void TRIconImportAlbumPickInScreen(const std::shared_ptr<TRBasicViewController>& screen,
                                   const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                   const std::string& progressTitle,
                                   std::function<void(const std::string& path)> onFile) {
    if (!screen)
        return;
    std::shared_ptr<KSMediaItem> media = medias.empty() ? nullptr : medias.back();
    if (!media || !media->originalAsset()) {
        KSLogError("Import Icon From Album Failed with nil URL");
        albumImportShowFailed(*screen);
        screen->popToViewControllerAnimated(screen.get(), true);
        return;
    }
    // The name is the clock in hundredths of a second: 12.3456 seconds gives floor(1234.56), so
    // "1234.jpg" when the item suggests no extension.
    const std::string name = KSFormat("%.0f.%@", std::floor(platform::wallSeconds() * 100),
                                      media->suggestedExtName().value_or("jpg"));
    auto tempPath = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(kAlbumImportFolder, name);
    // Comes before the check below, so that a failure alert appears on the screen and not under
    // the picker.
    screen->popToViewControllerAnimated(screen.get(), true);
    if (!tempPath) {
        KSLogError("Import Icon From Album Failed. %@", std::string("no temporary file"));
        albumImportShowFailed(*screen);
        return;
    }
    // Shared because the panel's button, the exporter and the final step each need it, and this
    // function returns long before they are done.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    screen->showDownloadingPanelWithTitleOnCancel(progressTitle, [cancel] { cancel->store(true); });
    std::weak_ptr<TRBasicViewController> weak = screen;
    const std::string target = *tempPath;
    KSMediaExportAssetToTemporaryFile(
        media->originalAsset(), target, cancel,
        [weak](float fraction) {
            platform::DispatchQueue::main()->async([weak, fraction] {
                if (auto self = weak.lock())
                    self->updateProgress(fraction);
            });
        },
        [weak, cancel, target, onFile](const std::optional<std::string>& path,
                                       const KSError& error) {
            platform::DispatchQueue::main()->async([weak, cancel, target, onFile, path, error] {
                if (auto self = weak.lock()) {
                    self->hideAllBusyScreenAnimated(true);
                    // Asked before the error, since a stopped export may report one as well and
                    // that must not raise an alert.
                    if (cancel->load()) {
                        // The user stopped it: nothing to tell.
                    } else if (!path || error) {
                        KSLogError("Import Icon From Album Failed. %@", error.description());
                        albumImportShowFailed(*self);
                    } else if (onFile) {
                        onFile(*path);
                    }
                }
                // A moved file is gone already; anything else goes now.
                KSFileRemoveIfExistAtPath(target);
                // The exporter may report another path than the one it was given; both are then
                // removed.
                if (path && *path != target)
                    KSFileRemoveIfExistAtPath(*path);
            });
        });
}
