#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Value.h"

namespace platform {

// An open file, read and written through a POSIX descriptor: the platform's
// file handle. Reads and writes go straight to the descriptor (no buffer of
// its own), so several handles on one file see each other's writes. The
// descriptor is closed by closeFile() or when the handle is destroyed.
class FileHandle {
public:
    // Empty pointers when the file cannot be opened; errnoOut (optional)
    // receives the reason. Writing and updating open an existing file
    // without truncating it and never create one.
    static std::shared_ptr<FileHandle> fileHandleForReadingAtPath(const std::string& path,
                                                                  int* errnoOut = nullptr);
    static std::shared_ptr<FileHandle> fileHandleForWritingAtPath(const std::string& path,
                                                                  int* errnoOut = nullptr);
    static std::shared_ptr<FileHandle> fileHandleForUpdatingAtPath(const std::string& path,
                                                                   int* errnoOut = nullptr);

    explicit FileHandle(int fd);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int fileDescriptor() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Reads until `length` bytes are in or the end of the file; answers how
    // many were read, or -1 on a read error.
    int64_t readBytes(void* buffer, size_t length);
    // Up to `length` bytes (fewer at the end of the file or on an error).
    Bytes readDataOfLength(size_t length);
    Bytes readDataToEndOfFile();

    // Writes everything or answers false.
    bool writeBytes(const void* bytes, size_t length);
    bool writeData(const Bytes& data) { return writeBytes(data.data(), data.size()); }

    // The current position; -1 when it cannot be told.
    int64_t offsetInFile() const;
    // Answers the position reached (-1 on failure).
    int64_t seekToFileOffset(uint64_t offset);
    int64_t seekToEndOfFile();
    bool truncateFileAtOffset(uint64_t offset);
    bool synchronizeFile();
    void closeFile();

private:
    int fd_;
};

// Writes all `length` bytes to a descriptor, retrying short and interrupted
// writes: false on the first failing write.
bool writeAllBytes(int fd, const void* bytes, size_t length);

// Syncs a folder, so that renames and new names in it survive a crash.
bool syncDirectory(const std::string& folder);

// Writes a file through a hidden temporary file of its own beside the
// target (writers never share one) that reaches the disk before one rename
// replaces the target; the folder is then synced. A reader sees the old
// file or the new one, never a mixture. `produce` writes the content.
bool writeFileDurably(const std::string& path, const std::function<bool(int fd)>& produce);

} // namespace platform
