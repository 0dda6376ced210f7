/*
 * Creates, writes, moves, copies and removes files and folders, replacing an existing destination
 * through a hidden sibling. New content is built under a work name in the destination's own
 * folder, and replaceItem then renames it into place, so the slow part never touches the old item.
 * A move first tries a plain rename and copies only when the source is on another volume. Some
 * existence checks follow links and others do not, which decides whether a dangling link counts as
 * present. Only the content write calls the sync functions; moves, copies and plain creation do
 * not.
 */
#include "foundation/files/KSFileUtilities.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "platform/FileHandle.h"
#include "platform/WorkFiles.h"

namespace fs = std::filesystem;

KSError KSFileUtilitiesError(int64_t code) {
    return KSError(KSErrorDomainFileUltilities, code);
}

KSError KSFileSystemError(int errnoValue, const std::string& path) {
    platform::Dictionary info;
    info[KSLocalizedDescriptionKey] = std::string(std::strerror(errnoValue));
    if (!path.empty())
        info[KSFilePathErrorKey] = path;
    return KSError(KSPOSIXErrorDomain, errnoValue, info);
}

namespace ks_files {

// "file.txt" answers ".", which can be opened as a folder, while "/" and "." answer themselves,
// which the upward walks need in order to stop. A trailing slash counts as an empty last part:
// "/a/b/" answers "/a/b", not "/a".
std::string parentPath(const std::string& path) {
    std::string p = fs::path(path).parent_path().string();
    return p.empty() ? std::string(".") : p;
}

std::string lastComponent(const std::string& path) {
    return KSString::lastPathComponent(path);
}

std::string hiddenSiblingPath(const std::string& path, const char* tag) {
    return platform::workFilePathBeside(path, tag);
}

// A link to a folder answers 1, so replacing it concerns the link and not the folder behind it.
// Any failure of lstat answers 0, not just a missing name.
int itemKind(const std::string& path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

ReplaceStep replaceItem(const std::string& item, const std::string& destination, int* errnoOut) {
    int destinationKind = itemKind(destination);
    // With nothing at the destination, the item may be of either kind. Otherwise both must be
    // non-folders, since rename(2) does not put a folder over a file or a file over a folder.
    // `errnoOut` must not be null here and is written only on failure.
    if (destinationKind == 0 || (destinationKind == 1 && itemKind(item) == 1)) {
        // rename(2) swaps a file for a file in one step.
        if (::rename(item.c_str(), destination.c_str()) != 0) {
            *errnoOut = errno;
            return ReplaceStep::PlacingNew;
        }
        return ReplaceStep::Done;
    }
    // A folder is on either side: set the old item aside, put the new one in
    // place, and only then delete the old one (or put it back on failure).
    std::string aside = hiddenSiblingPath(destination, "old");
    // The aside name is in the same folder, so this rename stays on one volume. If the item turns
    // out to be on another one, the next rename fails with EXDEV and the old item is moved back,
    // with errno saved before that.
    if (::rename(destination.c_str(), aside.c_str()) != 0) {
        *errnoOut = errno;
        return ReplaceStep::RemovingOld;
    }
    if (::rename(item.c_str(), destination.c_str()) != 0) {
        *errnoOut = errno;
        ::rename(aside.c_str(), destination.c_str());
        return ReplaceStep::PlacingNew;
    }
    // The new item is already in place, so a failure to delete the old one does not change the
    // answer.
    std::error_code ec;
    fs::remove_all(aside, ec);
    return ReplaceStep::Done;
}

// The source's own kind is read without following links, and links inside a folder are copied as
// links as well. A failure can leave a partial target behind, which the caller has to remove.
bool copyTree(const std::string& source, const std::string& target, std::error_code& ec) {
    auto st = fs::symlink_status(source, ec);
    if (ec)
        return false;
    if (fs::is_directory(st))
        fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    else if (fs::is_symlink(st))
        fs::copy_symlink(source, target, ec);
    else
        fs::copy_file(source, target, ec);
    return !ec;
}

// The weak form also accepts paths whose last parts do not exist yet, as a move's destination may
// not. If either path cannot be resolved, the answer is false.
bool samePath(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    fs::path ca = fs::weakly_canonical(a, ea);
    fs::path cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// O_EXCL makes the check and the creation one step, and it refuses even a dangling link at the
// name. The umask may take bits away from 0644.
int createExclusiveFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

} // namespace ks_files

using namespace ks_files;

// Follows links, so a dangling link answers false here but true in KSItemExistAtPath.
bool KSFileExistAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool KSDirectoryExistAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything that is not a folder passes, a pipe or a device included.
bool KSRegularFileExistAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool KSItemExistAtPath(const std::string& path) {
    return itemKind(path) != 0;
}

uint64_t KSFileSizeAtPath(const std::string& path) {
    // A missing item answers 0 without a log entry. A dangling link passes this test, fails in
    // stat and is logged. Since an empty file also answers 0, the size alone does not show that a
    // file exists.
    if (!KSItemExistAtPath(path))
        return 0;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        KSLogError("Error when get file size of :%@, %@", path,
                   KSFileSystemError(errno, path).description());
        return 0;
    }
    return uint64_t(st.st_size);
}

bool KSFileCreateDirectoryAtPath(const std::string& path, KSError* error) {
    if (KSDirectoryExistAtPath(path))
        return true;
    std::error_code ec;
    if (path.empty())
        ec = std::make_error_code(std::errc::invalid_argument);
    else
        fs::create_directories(path, ec);
    // Looks again, because the library may report no error while something other than a folder
    // holds the name; ENOTDIR stands in for the missing code.
    if (ec || !KSDirectoryExistAtPath(path)) {
        KSError e = KSFileSystemError(ec ? ec.value() : ENOTDIR, path);
        KSLogError("Failed create directory at path: %@. Error: %@", path, e.description());
        KSSetError(error, e);
        return false;
    }
    return true;
}

bool KSFileCreateFileWithContents(const std::string& path, const platform::Bytes& data,
                                  KSError* error) {
    if (path.empty()) {
        KSLogError("Can not create file without path.");
        return false;
    }
    // Gives the clear "already exists" error in the usual case. A file that appears after this
    // test is refused by the exclusive open and reported as a failed creation.
    if (KSItemExistAtPath(path)) {
        KSLogError("Same name of file or folder exists. Failed create file at path: %@.", path);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorAlreadyExists));
        return false;
    }
    if (!KSFileCreateDirectoryAtPath(parentPath(path), error))
        return false;
    int fd = createExclusiveFile(path);
    bool ok = fd >= 0 && platform::writeAllBytes(fd, data.data(), data.size());
    // A write error may show up only at close, so the result of close counts.
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok) {
        // Without a descriptor this call made no file, and the name may belong to someone else's.
        if (fd >= 0)
            ::unlink(path.c_str());
        KSLogError("Failed create file at path: %@.", path);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorCreateFailed));
        return false;
    }
    return true;
}

bool KSFileCreateFileAtPath(const std::string& path, KSError* error) {
    return KSFileCreateFileWithContents(path, {}, error);
}

bool KSFileWriteContents(const std::string& path, const platform::Bytes& data) {
    if (path.empty())
        return false;
    if (KSDirectoryExistAtPath(path)) {
        KSLogError("Same name of directory is exists. Failed replace file at path: %@.", path);
        return false;
    }
    std::string destination = path;
    // Used for a new file; an existing one passes its own permission bits on to its replacement.
    mode_t mode = 0644;
    struct stat st;
    // The highest folder whose entries this write changes.
    std::string syncTop = parentPath(path);
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Write through a link to the file it names, as an in-place write would.
            std::error_code ec;
            fs::path resolved = fs::canonical(path, ec);
            // A dangling link cannot be resolved, so the destination stays the link's own path and
            // the link itself is replaced by the new file.
            if (!ec)
                destination = resolved.string();
            syncTop = parentPath(destination);
        }
        if (::stat(destination.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    } else {
        // Must be taken before the folders are made. If only "/a" exists and the path is
        // "/a/b/c/f", this is "/a", and the chain later syncs "/a/b/c", "/a/b" and "/a". For an
        // existing file only its own folder is synced.
        syncTop = KSFileExistingAncestorOfPath(syncTop);
        if (!KSFileCreateDirectoryAtPath(parentPath(path), nullptr))
            return false;
    }
    // Placed beside the resolved destination and not beside the link, so the final rename stays
    // within one folder.
    std::string temp = hiddenSiblingPath(destination, "new");
    // The umask can narrow the mode given at creation, so fchmod then sets the exact bits.
    int fd = createExclusiveFile(temp);
    // The new content is on disk before its name replaces the old one, and
    // the rename is on disk before the write answers.
    bool ok = fd >= 0 && ::fchmod(fd, mode) == 0 &&
              platform::writeAllBytes(fd, data.data(), data.size()) &&
              KSFileSyncDescriptor(fd, temp, nullptr);
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    int err = 0;
    // If the chain sync fails, the answer is false although the new content already stands under
    // its name.
    if (ok && replaceItem(temp, destination, &err) == ReplaceStep::Done)
        return KSFileSyncDirectoryChain(parentPath(destination), syncTop, nullptr);
    // Only a work file that this call created is removed.
    if (fd >= 0)
        ::unlink(temp.c_str());
    KSLogError("Failed write to path: %@.", path);
    return false;
}

// Takes the same route as any write, so an existing file keeps its permissions and a link still
// leads to its target.
bool KSFileTruncateOrCreate(const std::string& path) {
    return KSFileWriteContents(path, {});
}

std::shared_ptr<platform::FileHandle> KSFileHandleForReadingAtPath(const std::string& path,
                                                                   KSError* error) {
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle) {
        KSLogError("Could not read from file %@, fileHandle not created. ", path);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorOpenForReadingFailed));
    }
    return handle;
}

std::shared_ptr<platform::FileHandle> KSFileHandleForWritingAtPath(const std::string& path,
                                                                   KSError* error) {
    auto handle = platform::FileHandle::fileHandleForWritingAtPath(path);
    if (!handle) {
        KSLogError("Could not write to file %@, fileHandle not created. ", path);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorOpenForWritingFailed));
    }
    return handle;
}

// Nothing at the path counts as success. For a link, the link is removed and its target stays.
bool KSFileRemoveIfExistAtPath(const std::string& path) {
    if (!KSItemExistAtPath(path))
        return true;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        KSLogError("Can not remove file at path: %@, error: %@", path,
                   KSFileSystemError(ec.value(), path).description());
        return false;
    }
    return true;
}

namespace {

enum class Transfer { Move, Copy };

// Puts `item` (a hidden sibling or, for a move, the source itself) at the
// destination, logging and reporting a failure the way the operation names it.
bool placeItem(const std::string& item, const std::string& source, const std::string& destination,
               Transfer kind, KSError* error, int* errnoOut = nullptr) {
    int err = 0;
    ReplaceStep step = replaceItem(item, destination, &err);
    if (errnoOut)
        *errnoOut = err;
    if (step == ReplaceStep::Done)
        return true;
    // A move that fails with EXDEV takes neither branch that reports: KSFileMoveItem reads the
    // code from `errnoOut` and goes on to copy, so an error set here could remain after a move
    // that succeeds.
    if (step == ReplaceStep::RemovingOld) {
        KSError e = KSFileSystemError(err, destination);
        KSLogError("Can not remove file at path: %@, with error %@", destination, e.description());
        KSSetError(error, e);
    } else if (!(kind == Transfer::Move && err == EXDEV)) {
        KSLogError(kind == Transfer::Move ? "Can not move file from %@ to %@"
                                          : "Can not copy file from %@ to %@",
                   source, destination);
        KSSetError(error, KSFileSystemError(err, destination));
    }
    return false;
}

bool prepareDestination(const std::string& destination, KSError* error) {
    // An item already there shows that its parent folder exists.
    if (KSItemExistAtPath(destination))
        return true;
    return KSFileCreateDirectoryAtPath(parentPath(destination), error);
}

bool copyThroughSibling(const std::string& source, const std::string& destination, Transfer kind,
                        KSError* error) {
    // Copying beside the destination puts the copy on the right volume, so that placing it needs
    // only renames.
    std::string temp = hiddenSiblingPath(destination, "copy");
    std::error_code ec;
    if (!copyTree(source, temp, ec)) {
        fs::remove_all(temp, ec);
        KSLogError(kind == Transfer::Move ? "Can not move file from %@ to %@"
                                          : "Can not copy file from %@ to %@",
                   source, destination);
        KSSetError(error, KSFileSystemError(ec ? ec.value() : EIO, destination));
        return false;
    }
    // The source has not been touched yet, so dropping the hidden copy loses nothing.
    if (!placeItem(temp, source, destination, kind, error)) {
        fs::remove_all(temp, ec);
        return false;
    }
    return true;
}

enum class TransferStart { Fail, Done, Go };

// The checks before a move or copy: the source must exist, an item onto
// itself is already done, and the destination's place must be ready.
TransferStart startTransfer(const std::string& source, const std::string& destination,
                            Transfer kind, KSError* error) {
    if (!KSItemExistAtPath(source)) {
        KSLogError(kind == Transfer::Move
                       ? "Can not start moving file from %@ to %@, source file not exist"
                       : "Can not start copying file from %@ to %@, source file not exist",
                   source, destination);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorSourceNotExist));
        return TransferStart::Fail;
    }
    // Has to come before any rename. For a file moved onto itself, rename(2) would change nothing
    // and succeed, and KSFileMoveItem would then find the source still there and unlink the only
    // copy.
    if (samePath(source, destination))
        return TransferStart::Done;
    if (!prepareDestination(destination, error))
        return TransferStart::Fail;
    return TransferStart::Go;
}

} // namespace

bool KSFileMoveItem(const std::string& source, const std::string& destination, KSError* error) {
    if (TransferStart start = startTransfer(source, destination, Transfer::Move, error);
        start != TransferStart::Go)
        return start == TransferStart::Done;
    int err = 0;
    if (placeItem(source, source, destination, Transfer::Move, error, &err)) {
        // rename(2) between two hard links of one file leaves both names.
        if (itemKind(source) == 1)
            ::unlink(source.c_str());
        return true;
    }
    // Every other failure has already been logged and reported by placeItem.
    if (err != EXDEV)
        return false;
    // Another volume: copy, then remove the source.
    if (!copyThroughSibling(source, destination, Transfer::Move, error))
        return false;
    // Reached only once the copy stands at the destination; a failed copy leaves the source whole.
    std::error_code ec;
    fs::remove_all(source, ec);
    return true;
}

bool KSFileCopyItem(const std::string& source, const std::string& destination, KSError* error) {
    if (TransferStart start = startTransfer(source, destination, Transfer::Copy, error);
        start != TransferStart::Go)
        return start == TransferStart::Done;
    // The copy never writes into the destination directly, so an error halfway leaves the old item
    // as it was.
    return copyThroughSibling(source, destination, Transfer::Copy, error);
}

bool KSFileLinkItem(const std::string& target, const std::string& linkPath, int* errnoOut) {
    // Makes a hard link, which replaces nothing: an existing name fails with EEXIST and another
    // volume with EXDEV. `errnoOut` is left alone on success.
    if (::link(target.c_str(), linkPath.c_str()) == 0)
        return true;
    if (errnoOut)
        *errnoOut = errno;
    return false;
}
