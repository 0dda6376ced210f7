/*
 * Puts a byte buffer on disk under a work name and renames it over the target, while another
 * thread may call it off at any moment. The mutex guards two flags: whether the work file may be
 * on disk, and whether the picture was abandoned, which is never reset. writeBytes takes the lock
 * twice, around the open and around the rename, and checks the abandoned flag each time, so an
 * abandon falls wholly before or wholly after either step.
 */
#include "app/mapwindow/TRMapSnapshotFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "platform/Format.h"
#include "platform/KSError.h"

namespace {

bool snapshotFileWriteAll(int fd, const platform::Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before any byte is taken only repeats the call. A short write
        // moves the offset on: with 4 of 10 bytes taken, the next call offers the 6 left.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since going on without progress could loop forever.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

KSError snapshotFileAbandonedError() {
    return KSError::errorWithDomainCodeSimpleMessage("TRMapWindowError", 2,
                                                     std::string("The picture was abandoned."));
}

} // namespace

TRMapSnapshotFile::TRMapSnapshotFile(std::string path)
    : path_(std::move(path)), workPath_(KSFormat("%@.%d.tmp", path_, int(::getpid()))) {}

bool TRMapSnapshotFile::writeBytes(const platform::Bytes& bytes, KSError* error) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (abandoned_) {
            KSSetError(error, snapshotFileAbandonedError());
            return false;
        }
        fd = ::open(workPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            KSSetError(error, KSFileSystemError(errno, workPath_));
            return false;
        }
        // Set under the same lock as the open, so an abandon never finds a work file it does not
        // know of.
        workFileExists_ = true;
    }
    // Written outside the lock: an abandon meanwhile unlinks the work file,
    // and the rename below then does not happen.
    const bool written =
        snapshotFileWriteAll(fd, bytes) && KSFileSyncDescriptor(fd, workPath_, error);
    // Closed even after a failed write, so the descriptor does not leak; a failing close also
    // prevents the rename.
    const bool closed = ::close(fd) == 0;
    std::lock_guard lock(mutex_);
    // The abandon has already unlinked the work file, so nothing is left to remove here.
    if (abandoned_) {
        KSSetError(error, snapshotFileAbandonedError());
        return false;
    }
    if (!written || !closed || std::rename(workPath_.c_str(), path_.c_str()) != 0) {
        if (error && !*error)
            *error = KSFileSystemError(errno, path_);
        ::unlink(workPath_.c_str());
        workFileExists_ = false;
        return false;
    }
    // The rename used up the work name, so a later abandon leaves the finished picture alone. If
    // the folder sync then fails, the answer is NO although the picture is in place.
    workFileExists_ = false;
    return KSFileSyncParentDirectoryOfPath(path_, error);
}

void TRMapSnapshotFile::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    if (workFileExists_)
        ::unlink(workPath_.c_str());
    workFileExists_ = false;
}
