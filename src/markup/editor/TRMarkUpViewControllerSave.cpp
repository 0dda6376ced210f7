#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "markup/editor/TRMarkUpLocalized.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "platform/Dispatch.h"
#include "platform/FileHandle.h"

namespace {

// Copies a file's bytes into a descriptor; false on the first failure.
bool markUpCopyInto(const std::string& source, int out, std::string* failure) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *failure = std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *failure = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!platform::writeAllBytes(out, buffer, size_t(n))) {
            *failure = std::strerror(errno);
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

// The permission bits of a file; nothing when it cannot be read.
std::optional<mode_t> markUpModeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_mode & 07777;
}

} // namespace

void TRMarkUpViewController::saveAction() {
    if (!hasUnsavedChange_) {
        leaveScreen();
        return;
    }
    showBusyScreenWithTitleCancelButtonAnimated(TRMarkUpLocalizedString("Saving"), false, true);
    // Queued, so the busy screen is drawn before the work starts.
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    platform::DispatchQueue::main()->async([weakSelf] {
        if (auto self = weakSelf.lock())
            self->runSaveSequence();
    });
}

// The unmarked image is kept beside the file before the first burn-in and
// never overwritten, so every later save renders from it and markup never
// accumulates in the pixels. The copy reaches the disk before it takes its
// name: a crash leaves either no origin or a whole one. It has the photo's
// mode, which it brings back when it returns under the photo's name.
bool TRMarkUpViewController::backupOriginFile() {
    std::string failure = "write failed";
    const std::optional<mode_t> mode = markUpModeOf(saveFilePath_);
    bool ok = platform::writeFileDurably(originFilePath(), [&](int fd) {
        if (mode && ::fchmod(fd, *mode) != 0) {
            failure = std::strerror(errno);
            return false;
        }
        return markUpCopyInto(saveFilePath_, fd, &failure);
    });
    if (!ok)
        KSLogError("Can not backup markup image with file error: %@", failure);
    return ok;
}

// The unmarked image returns under the file's name in one rename, with the
// mode the file has now (an origin kept by an earlier version may have
// another).
bool TRMarkUpViewController::restoreOriginFile() {
    if (const std::optional<mode_t> mode = markUpModeOf(saveFilePath_);
        mode && markUpModeOf(originFilePath()) != mode &&
        ::chmod(originFilePath().c_str(), *mode) != 0) {
        KSLogError("Can not restore markup origin file with error: %@", std::strerror(errno));
        return false;
    }
    if (::rename(originFilePath().c_str(), saveFilePath_.c_str()) != 0) {
        KSLogError("Can not restore markup origin file with error: %@", std::strerror(errno));
        return false;
    }
    // The rename is the commit: until the folder reaches the disk a crash may
    // bring the marked-up file back while the store already holds no markup.
    KSError error;
    if (!KSFileSyncParentDirectoryOfPath(saveFilePath_, &error)) {
        KSLogError("Can not restore markup origin file with error: %@", error);
        return false;
    }
    return true;
}

void TRMarkUpViewController::runSaveSequence() {
    uint64_t count = containerView_->countOfMarkups();
    bool originExists = std::filesystem::exists(originFilePath());
    if (count == 0) {
        if (originExists && !restoreOriginFile()) {
            hideBusyScreenAnimated(true);
            return;
        }
    } else {
        if (!originExists && !backupOriginFile()) {
            hideBusyScreenAnimated(true);
            return;
        }
        if (!containerView_->saveBaseOnFileToFile(originFilePath(), saveFilePath_)) {
            KSLogError("Can not save markup!!");
            hideBusyScreenAnimated(true);
            return;
        }
    }
    if (auto owner = delegate()) {
        std::optional<platform::Bytes> data;
        if (count > 0)
            data = encodedDataOfAnnotations(&containerView_->allAnnotations());
        owner->markupVCDidSavedMarkupOnImageAtPathWithEncodedData(*this, saveFilePath_, data);
    }
    setHasUnsavedChange(false);
    leaveScreen();
    hideBusyScreenAnimated(true);
}
