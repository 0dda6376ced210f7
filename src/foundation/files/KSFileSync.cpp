/*
 * Brings files and folders to disk with fsync and offers the renames that writers combine with it.
 * Every sync of a path or descriptor ends in one helper that tells the observer, retries
 * interrupted calls and sends failures to a shared log-and-report function. The chain sync climbs
 * from a folder to its parents, comparing normalised path text to find where to stop.
 */
#include "foundation/files/KSFileSync.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "platform/FileHandle.h"

namespace fs = std::filesystem;

namespace {

using Observer = std::function<void(const std::string&)>;

// Never destroyed, so a sync that runs while the program exits still finds a valid mutex; the slot
// below is kept the same way.
std::mutex& observerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<const Observer>& observerSlot() {
    static auto* slot = new std::shared_ptr<const Observer>;
    return *slot;
}

// The pointer is copied under the lock and called outside it. The observer may therefore set
// another observer without a deadlock, and it stays alive if it is replaced during the call.
void notifyObserver(const std::string& path) {
    std::shared_ptr<const Observer> observer;
    {
        std::lock_guard lock(observerMutex());
        observer = observerSlot();
    }
    if (observer)
        (*observer)(path);
}

// Takes errno as a value, since logging may change it, and always answers false so that callers
// can return its result.
bool failed(int errnoValue, const std::string& path, KSError* error) {
    KSError e = KSFileSystemError(errnoValue, path);
    KSLogError("Can not sync %@ to disk: %@", path, e.description());
    KSSetError(error, e);
    return false;
}

bool syncOpened(int fd, const std::string& path, KSError* error) {
    notifyObserver(path);
    while (::fsync(fd) != 0) {
        // EINVAL: a file system that has nothing to sync for this kind of
        // file; not a loss of data.
        if (errno == EINVAL)
            return true;
        if (errno != EINTR)
            return failed(errno, path, error);
    }
    return true;
}

bool syncPath(const std::string& path, int flags, KSError* error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failed(errno, path, error);
    bool ok = syncOpened(fd, path, error);
    ::close(fd);
    return ok;
}

// Works on the text alone and resolves no links: "/a/b/../c/" becomes "/a/c". The length test
// keeps the root's own slash.
std::string normalised(const std::string& path) {
    std::string p = fs::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

} // namespace

bool KSFileSyncDescriptor(int fd, const std::string& path, KSError* error) {
    if (fd < 0)
        return failed(EBADF, path, error);
    return syncOpened(fd, path, error);
}

bool KSFileSyncFileAtPath(const std::string& path, KSError* error) {
    return syncPath(path, 0, error);
}

void KSFileStartWritebackOfFileAtPath(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

bool KSFileSyncDirectoryAtPath(const std::string& folder, KSError* error) {
    return syncPath(folder, O_DIRECTORY, error);
}

bool KSFileSyncParentDirectoryOfPath(const std::string& path, KSError* error) {
    return KSFileSyncDirectoryAtPath(ks_files::parentPath(path), error);
}

bool KSFileCommitWorkFile(platform::FileHandle& handle, const std::string& workPath,
                          const std::string& path, bool syncFolder) {
    // The rename waits for a successful sync; otherwise the destination's name could lead to
    // content that a crash has lost.
    bool synced = handle.synchronizeFile();
    handle.closeFile();
    if (!synced || ::rename(workPath.c_str(), path.c_str()) != 0)
        return false;
    return !syncFolder || KSFileSyncParentDirectoryOfPath(path, nullptr);
}

bool KSFileRenameNoReplace(const std::string& from, const std::string& to, int* errnoOut) {
    auto failedWith = [errnoOut](int value) {
        if (errnoOut)
            *errnoOut = value;
        return false;
    };
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other codes, such as EEXIST, are real refusals and end here. These two can mean that the
    // flag is not supported, so the link is tried.
    if (errno != EINVAL && errno != ENOSYS)
        return failedWith(errno);
    // A link fails on an existing name as the rename above does; only
    // files can take this way.
    if (::link(from.c_str(), to.c_str()) != 0)
        return failedWith(errno);
    ::unlink(from.c_str());
    return true;
}

bool KSFileExchangePaths(const std::string& a, const std::string& b, int* errnoOut) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errnoOut)
        *errnoOut = errno;
    return false;
}

bool KSFileSyncDirectoryChain(const std::string& folder, const std::string& top, KSError* error) {
    std::string current = normalised(folder);
    const std::string last = normalised(top);
    // For folder "/a/b/c" and top "/a" this syncs "/a/b/c", "/a/b" and "/a", in that order, and
    // ends at the first failure.
    while (true) {
        if (!KSFileSyncDirectoryAtPath(current, error))
            return false;
        if (current == last)
            return true;
        std::string parent = ks_files::parentPath(current);
        // `top` was not above `folder`: the chain ends at the root.
        if (parent == current)
            return true;
        current = parent;
    }
}

std::string KSFileExistingAncestorOfPath(const std::string& path) {
    std::string current = normalised(path);
    // If only "/a" exists, "/a/x/y" answers "/a". The climb ends at the latest at "/" or ".",
    // which are their own parents.
    while (!KSDirectoryExistAtPath(current)) {
        std::string parent = ks_files::parentPath(current);
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

void KSFileSetSyncObserverForTesting(std::function<void(const std::string& path)> observer) {
    // A sync that has already copied the old observer may still call it after this returns.
    std::lock_guard lock(observerMutex());
    observerSlot() = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
}
