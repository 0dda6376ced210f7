// The document picker's way to a file outside Documents: the desktop's own
// file chooser. The chosen file is never used where it lies: it is copied
// into Documents/Inbox first, as every file handed over from outside is,
// so an import that removes its source after import removes only the copy.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSFreeSpace.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace {

std::string outsideLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Copies the file into the folder under its own name (the next free one when
// it is taken), whole or not at all, synced; answers the copy's path.
std::optional<std::string> outsideCopyIntoFolder(const std::string& path, const std::string& folder,
                                                 KSError* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                              "TRDocumentPickerError", 1,
                              KSFormat(outsideLocalized("DocPicker_Outside_Not_File_MSG"), path)));
        return std::nullopt;
    }
    if (!KSFileCreateDirectoryAtPath(folder, error))
        return std::nullopt;
    const std::string name = std::filesystem::path(path).filename().string();
    // Copies into the inbox from outside, taken in at the same time, leave
    // the same room free together.
    const uint64_t size = KSFileSizeAtPath(path);
    KSFreeSpaceShortage shortage;
    std::unique_ptr<KSFreeSpaceReservation> room =
        KSFreeSpaceReservation::reserveBelow(folder, size, KSFreeSpaceSpareBytes, &shortage);
    if (!room) {
        KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                              "TRDocumentPickerError", 4,
                              KSFormat(outsideLocalized("DocPicker_Outside_No_Room_MSG"), name,
                                       folder, shortage.description())));
        return std::nullopt;
    }
    uint64_t written = 0;
    auto landed = [&](float rate) {
        const uint64_t now = std::min(size, uint64_t(double(rate) * double(size)));
        room->didWrite(now > written ? now - written : 0);
        written = std::max(written, now);
    };
    const std::string work =
        platform::paths::join(folder, KSFormat(".choosing-%d.part", int(getpid())));
    KSFileRemoveIfExistAtPath(work);
    if (!KSFileCopyWithProgress(path, work, nullptr, error, landed) ||
        !KSFileSyncFileAtPath(work, error)) {
        KSFileRemoveIfExistAtPath(work);
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::optional<std::string> unique = KSFileUniqueNameInDirectory(folder, name);
        if (!unique)
            break;
        const std::string target = platform::paths::join(folder, *unique);
        int failure = 0;
        if (KSFileRenameNoReplace(work, target, &failure)) {
            if (!KSFileSyncParentDirectoryOfPath(target, error)) {
                KSFileRemoveIfExistAtPath(target);
                return std::nullopt;
            }
            return target;
        }
        if (failure != EEXIST)
            break;
    }
    KSFileRemoveIfExistAtPath(work);
    KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                          "TRDocumentPickerError", 3,
                          KSFormat(outsideLocalized("DocPicker_Outside_No_Name_MSG"), folder)));
    return std::nullopt;
}

} // namespace

// Hears the desktop chooser's answer for the screen, which it does not keep.
class TRDocumentPickerOutsideRelay : public platform::DocumentPickerDelegate {
public:
    explicit TRDocumentPickerOutsideRelay(std::weak_ptr<TRDocumentPickerViewController> screen)
        : screen_(std::move(screen)) {}
    void documentPickerDidPickDocumentsAtURLs(platform::DocumentPicker&,
                                              const std::vector<std::string>& urls) override {
        if (auto screen = screen_.lock())
            screen->didChooseOutsideFiles(urls);
    }
    void documentPickerWasCancelled(platform::DocumentPicker&) override {
        if (auto screen = screen_.lock())
            screen->didChooseOutsideFiles({});
    }

private:
    std::weak_ptr<TRDocumentPickerViewController> screen_;
};

void TRDocumentPickerViewController::chooseFileFromOtherFolder() {
    if (outsidePicker_ && outsidePicker_->isPresented())
        return;
    outsidePicker_ = std::make_shared<platform::DocumentPicker>(std::vector<std::string>{},
                                                                platform::DocumentPickerMode::Open);
    outsidePickerRelay_ =
        std::make_shared<TRDocumentPickerOutsideRelay>(selfAs<TRDocumentPickerViewController>());
    outsidePicker_->setDelegate(outsidePickerRelay_);
    outsidePicker_->present();
}

void TRDocumentPickerViewController::didChooseOutsideFiles(const std::vector<std::string>& urls) {
    outsidePicker_.reset();
    outsidePickerRelay_.reset();
    if (urls.empty())
        return;
    const std::string source = KSURL::path(urls.front());
    const std::string inbox = platform::paths::join(platform::paths::documents(), "Inbox");
    showBusyScreenAnimated(true);
    std::weak_ptr<TRDocumentPickerViewController> weak = selfAs<TRDocumentPickerViewController>();
    // A large file takes a while to copy: not on the main thread.
    platform::DispatchQueue::global()->async([weak, source, inbox] {
        KSError error;
        std::optional<std::string> copy = outsideCopyIntoFolder(source, inbox, &error);
        platform::DispatchQueue::main()->async([weak, source, copy, error] {
            auto self = weak.lock();
            if (!self)
                return;
            self->hideBusyScreenAnimated(true);
            if (!copy) {
                KSLogError("Can not copy the chosen file %@: %@", source, error.description());
                // The picker's own refusals carry their sentence as the
                // simple message; the file system's errors describe
                // themselves.
                self->showAlertWithTitleMessage(
                    outsideLocalized("DocPicker_Outside_Failed_TT"),
                    error.simpleMessage().value_or(error.localizedDescription()));
                return;
            }
            self->pickCopiedOutsideFile(KSURL::fileURLWithPath(*copy));
        });
    });
}

void TRDocumentPickerViewController::pickCopiedOutsideFile(const std::string& copyURL) {
    TRDocumentItemPtr item = TRDocumentItem::itemWithFileURL(copyURL);
    if (!item)
        return;
    if (enableBlock_ && !enableBlock_(item)) {
        // Refused by what the caller asks for: the copy stays in the inbox,
        // listed and focused there, where the person can see it and delete it.
        showAlertWithTitleMessage(outsideLocalized("DocPicker_Outside_Refused_TT"),
                                  KSFormat(outsideLocalized("DocPicker_Outside_Refused_MSG"),
                                           item->title().value_or("")));
        showLocalFileInItsFolderThen(KSURL::path(copyURL), nullptr);
        return;
    }
    handleDidPickOutsideDocument(item);
}
