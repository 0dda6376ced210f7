#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// File operations over absolute paths: existence tests, creating, writing,
// moving, copying and removing with parent folders made on demand, a chunked
// copy with progress and cancel, unique and safe file names, file sizes.
//
// An empty path stands for the platform's nil path. Failures are logged
// through KSLogError and, where the function takes an error out-parameter,
// reported in the domain below; where a file-system call failed, its own
// error (domain "NSPOSIXErrorDomain", the errno value as code) is handed out
// instead.
//
// Replacing never destroys the old item before the new one is complete: new
// content is written (or copied) to a hidden sibling first and renamed over
// the destination, so a failure or a crash leaves either the old or the new
// item, never neither and never a torn one.

inline constexpr const char* KSErrorDomainFileUltilities = "KSErrorDomainFileUltilities";
inline constexpr const char* KSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* KSFilePathErrorKey = "NSFilePath";

enum KSFileUtilitiesErrorCode : int64_t {
    KSFileErrorSourceNotExist = 1,
    KSFileErrorAlreadyExists = 2,
    KSFileErrorCreateFailed = 3,
    KSFileErrorOpenForReadingFailed = 4,
    KSFileErrorOpenForWritingFailed = 5,
};

// The quit flag of long file operations: another thread may set it; it is
// read between chunks and between entries.
using KSQuitFlag = std::atomic<bool>;
inline bool KSQuitRequested(const KSQuitFlag* quit) {
    return quit && quit->load(std::memory_order_relaxed);
}
// Progress of a long operation, a fraction from 0 to 1.
using KSProgressBlock = std::function<void(float rate)>;

// An error of the file utilities' own domain (no user info).
KSError KSFileUtilitiesError(int64_t code);
// The error of a failed file-system call: the errno value with its text.
KSError KSFileSystemError(int errnoValue, const std::string& path);

// Existence and size.
bool KSFileExistAtPath(const std::string& path);
bool KSDirectoryExistAtPath(const std::string& path);
bool KSRegularFileExistAtPath(const std::string& path);
// Something at the path, a dangling symbolic link included.
bool KSItemExistAtPath(const std::string& path);
uint64_t KSFileSizeAtPath(const std::string& path);

// Creating and writing.
bool KSFileCreateDirectoryAtPath(const std::string& path, KSError* error);
bool KSFileCreateFileWithContents(const std::string& path, const platform::Bytes& data,
                                  KSError* error);
bool KSFileCreateFileAtPath(const std::string& path, KSError* error);
// Replaces the file's content durably: the new content is synced before it
// is renamed into place and the folder after, so the answer true means the
// new content survives a power loss (see KSFileSync.h).
bool KSFileWriteContents(const std::string& path, const platform::Bytes& data);
bool KSFileTruncateOrCreate(const std::string& path);
std::shared_ptr<platform::FileHandle> KSFileHandleForReadingAtPath(const std::string& path,
                                                                   KSError* error);
std::shared_ptr<platform::FileHandle> KSFileHandleForWritingAtPath(const std::string& path,
                                                                   KSError* error);

// Moving, copying, linking, removing.
bool KSFileRemoveIfExistAtPath(const std::string& path);
bool KSFileMoveItem(const std::string& source, const std::string& destination, KSError* error);
bool KSFileCopyItem(const std::string& source, const std::string& destination, KSError* error);
// Chunked copy: the quit flag is read before each chunk; a cancel answers
// false (without an error) and leaves the target as it was.
bool KSFileCopyWithProgress(const std::string& source, const std::string& target,
                            const KSQuitFlag* quit, KSError* error,
                            const KSProgressBlock& progress);
// A hard link at linkPath to the file at target; the errno value on failure.
bool KSFileLinkItem(const std::string& target, const std::string& linkPath, int* errnoOut);

// Names.
std::string KSFileSafeFileName(std::string_view text, bool avoidReserved);
std::optional<std::string> KSFileUniqueNameInDirectory(const std::string& folder,
                                                       std::string_view suggestedName);
std::optional<std::string> KSFileAddNewFileInDirectory(const std::string& folder,
                                                       std::string_view suggestedName);

// Backup exclusion: this platform has no device backup, so these only check
// that they were given something.
bool KSFileExcludeURLFromBackup(const std::string& fileURL);
bool KSFileExcludePathFromBackup(const std::string& path);
