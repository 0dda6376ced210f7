/*
 * Wraps a file descriptor in an owning object for reading, writing and seeking, and replaces whole
 * files so that a reader finds either the old content or the new. Reads and writes loop over
 * partial transfers and interrupted calls. Once a handle is closed its descriptor is -1, and its
 * operations report failure instead of reaching the system.
 */
#include "platform/FileHandle.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/WorkFiles.h"

namespace platform {

namespace {

std::shared_ptr<FileHandle> openWith(const std::string& path, int flags, int* errnoOut) {
    // An empty path is not tried, and is reported as ENOENT. O_CLOEXEC keeps the descriptor out of
    // programs started with exec.
    int fd = path.empty() ? -1 : ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        if (errnoOut)
            *errnoOut = path.empty() ? ENOENT : errno;
        return nullptr;
    }
    return std::make_shared<FileHandle>(fd);
}

} // namespace

std::shared_ptr<FileHandle> FileHandle::fileHandleForReadingAtPath(const std::string& path,
                                                                   int* errnoOut) {
    return openWith(path, O_RDONLY, errnoOut);
}

std::shared_ptr<FileHandle> FileHandle::fileHandleForWritingAtPath(const std::string& path,
                                                                   int* errnoOut) {
    return openWith(path, O_WRONLY, errnoOut);
}

std::shared_ptr<FileHandle> FileHandle::fileHandleForUpdatingAtPath(const std::string& path,
                                                                    int* errnoOut) {
    return openWith(path, O_RDWR, errnoOut);
}

// Takes ownership: the destructor closes the descriptor.
FileHandle::FileHandle(int fd) : fd_(fd) {}

FileHandle::~FileHandle() {
    closeFile();
}

// Gives fewer bytes than asked only at the end of the file. An error gives -1 even when earlier
// rounds had read something, and the file offset has then already moved.
int64_t FileHandle::readBytes(void* buffer, size_t length) {
    if (fd_ < 0)
        return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd_, out + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

Bytes FileHandle::readDataOfLength(size_t length) {
    Bytes data(length);
    int64_t n = readBytes(data.data(), length);
    // A failed read gives empty data, just like the end of the file.
    data.resize(n < 0 ? 0 : size_t(n));
    return data;
}

Bytes FileHandle::readDataToEndOfFile() {
    Bytes data;
    uint8_t chunk[65536];
    for (;;) {
        int64_t n = readBytes(chunk, sizeof chunk);
        if (n <= 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
        // A short count means readBytes has met the end, which spares one more read.
        if (size_t(n) < sizeof chunk)
            break;
    }
    return data;
}

bool writeAllBytes(int fd, const void* bytes, size_t length) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, in + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take only part of the data; the next round goes on from there.
        done += size_t(n);
    }
    return true;
}

bool syncDirectory(const std::string& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeFileDurably(const std::string& path, const std::function<bool(int fd)>& produce) {
    std::filesystem::path target(path);
    std::string folder = target.parent_path().string();
    // Named by the work-file rule, so that one left by a killed process is
    // swept at the next start (see WorkFiles.h).
    std::string temporary = workFilePathBeside(path, "new");
    // O_EXCL fails on an existing file instead of writing into it. The finished file keeps this
    // owner-only mode, unless produce changes it.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Synced before the rename, so that the final name never refers to content that has not
    // reached the disk.
    bool ok = produce(fd) && ::fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Makes the rename itself last. If this fails the answer is false, although the new content is
    // already in place.
    return syncDirectory(folder);
}

bool FileHandle::writeBytes(const void* bytes, size_t length) {
    return fd_ >= 0 && writeAllBytes(fd_, bytes, length);
}

int64_t FileHandle::offsetInFile() const {
    if (fd_ < 0)
        return -1;
    return int64_t(::lseek(fd_, 0, SEEK_CUR));
}

int64_t FileHandle::seekToFileOffset(uint64_t offset) {
    // The system's offset is signed, so larger values would turn negative in the cast.
    if (fd_ < 0 || offset > uint64_t(INT64_MAX))
        return -1;
    return int64_t(::lseek(fd_, off_t(offset), SEEK_SET));
}

int64_t FileHandle::seekToEndOfFile() {
    if (fd_ < 0)
        return -1;
    return int64_t(::lseek(fd_, 0, SEEK_END));
}

bool FileHandle::truncateFileAtOffset(uint64_t offset) {
    if (fd_ < 0 || offset > uint64_t(INT64_MAX))
        return false;
    // ftruncate leaves the offset where it was, so it is moved to the new end as well.
    return ::ftruncate(fd_, off_t(offset)) == 0 && ::lseek(fd_, off_t(offset), SEEK_SET) >= 0;
}

bool FileHandle::synchronizeFile() {
    return fd_ >= 0 && ::fsync(fd_) == 0;
}

void FileHandle::closeFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's, do nothing; the number may by then
        // belong to another file.
        fd_ = -1;
    }
}

} // namespace platform
