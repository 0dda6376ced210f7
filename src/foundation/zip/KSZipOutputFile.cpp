/*
 * Backs minizip's file callbacks with a POSIX descriptor and one write buffer. fileFunctions()
 * passes this object as the opaque pointer, which the callbacks cast back, so it must outlive the
 * minizip writer. The position minizip sees is bufferOffset_ + buffered_; read and seek flush
 * before they move it, so the buffer always holds one contiguous run. The first error recorded
 * stays in error_, which testError() reports.
 */
#include "foundation/zip/KSZipOutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"

namespace {

constexpr size_t kBufferLength = 1 << 20;
// Data are handed to the disk in steps of this size while the archive
// grows.
constexpr uint64_t kWriteBackStep = 8 << 20;

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno is still that of the failed call, and flush() passes it on.
bool writeAllAt(int fd, const uint8_t* bytes, size_t length, uint64_t offset) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, bytes, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

} // namespace

KSZipOutputFile::KSZipOutputFile() = default;

// Reached with an open descriptor only when minizip did not call close(); bytes still buffered are
// then dropped.
KSZipOutputFile::~KSZipOutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

zlib_filefunc64_def KSZipOutputFile::fileFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &KSZipOutputFile::open;
    functions.zread_file = &KSZipOutputFile::read;
    functions.zwrite_file = &KSZipOutputFile::write;
    functions.ztell64_file = &KSZipOutputFile::tell;
    functions.zseek64_file = &KSZipOutputFile::seek;
    functions.zclose_file = &KSZipOutputFile::close;
    functions.zerror_file = &KSZipOutputFile::testError;
    functions.opaque = this;
    return functions;
}

// Keeps the first error, since later ones are often its consequences. Returns false so that
// callers can record and return in one statement.
bool KSZipOutputFile::fail(int errnoValue) {
    if (!error_)
        error_ = KSFileSystemError(errnoValue, path_);
    return false;
}

voidpf KSZipOutputFile::open(voidpf opaque, const void* filename, int) {
    auto* self = static_cast<KSZipOutputFile*>(opaque);
    if (self->fd_ >= 0 || !filename)
        return nullptr;
    self->path_ = static_cast<const char*>(filename);
    // O_EXCL makes an existing file an error; reading is allowed because minizip can read back
    // through read().
    self->fd_ = ::open(self->path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (self->fd_ < 0) {
        self->fail(errno);
        return nullptr;
    }
    self->buffer_.resize(kBufferLength);
    return self;
}

bool KSZipOutputFile::flush() {
    if (buffered_ == 0)
        return true;
    if (!writeAllAt(fd_, buffer_.data(), buffered_, bufferOffset_))
        return fail(errno);
    // Reached only after a full write: a failed flush leaves the buffer and its offset as they
    // were.
    bufferOffset_ += buffered_;
    buffered_ = 0;
    // After a seek back to patch a header the write ends before the end of the file, which must
    // not shrink.
    fileEnd_ = std::max(fileEnd_, bufferOffset_);
    startWriteBack();
    return true;
}

void KSZipOutputFile::startWriteBack() {
    // With nothing yet handed over, the first hint goes out when fileEnd_ reaches 8 MiB and the
    // next at 16 MiB or more. Bytes rewritten below writeBackFrom_ get no new hint and wait for
    // the final sync.
    if (discarding_ || fileEnd_ < writeBackFrom_ + kWriteBackStep)
        return;
    // Only a hint: the sync at the end is what makes the data durable.
    ::sync_file_range(fd_, off_t(writeBackFrom_), off_t(fileEnd_ - writeBackFrom_),
                      SYNC_FILE_RANGE_WRITE);
    writeBackFrom_ = fileEnd_;
}

uLong KSZipOutputFile::read(voidpf opaque, voidpf, void* buffer, uLong size) {
    auto* self = static_cast<KSZipOutputFile*>(opaque);
    uint64_t at = self->bufferOffset_ + self->buffered_;
    if (!self->flush())
        return 0;
    ssize_t n;
    do {
        n = ::pread(self->fd_, buffer, size, off_t(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        self->fail(errno);
        return 0;
    }
    // pread leaves the descriptor's own offset alone, so the position is advanced here; at the end
    // of the file n is 0 and it stays.
    self->bufferOffset_ = at + uint64_t(n);
    return uLong(n);
}

uLong KSZipOutputFile::write(voidpf opaque, voidpf, const void* buffer, uLong size) {
    auto* self = static_cast<KSZipOutputFile*>(opaque);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uLong left = size;
    while (left > 0) {
        // A full buffer is flushed only when more bytes arrive. If that fails, the short count
        // tells minizip.
        if (self->buffered_ == self->buffer_.size() && !self->flush())
            return size - left;
        size_t n = std::min<size_t>(left, self->buffer_.size() - self->buffered_);
        std::memcpy(self->buffer_.data() + self->buffered_, bytes, n);
        self->buffered_ += n;
        bytes += n;
        left -= n;
    }
    return size;
}

ZPOS64_T KSZipOutputFile::tell(voidpf opaque, voidpf) {
    auto* self = static_cast<KSZipOutputFile*>(opaque);
    return self->bufferOffset_ + self->buffered_;
}

long KSZipOutputFile::seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    auto* self = static_cast<KSZipOutputFile*>(opaque);
    uint64_t position = self->bufferOffset_ + self->buffered_;
    // Flushing first also brings fileEnd_ up to date for a seek from the end.
    if (!self->flush())
        return -1;
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = self->fileEnd_;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    self->bufferOffset_ = base + offset;
    return 0;
}

int KSZipOutputFile::close(voidpf opaque, voidpf) {
    auto* self = static_cast<KSZipOutputFile*>(opaque);
    bool ok = self->flush();
    // A failed flush skips the sync, but the descriptor is closed below in either case.
    if (ok && !self->discarding_) {
        KSError syncError;
        ok = KSFileSyncDescriptor(self->fd_, self->path_, &syncError);
        if (!ok && !self->error_)
            self->error_ = syncError;
    }
    if (::close(self->fd_) != 0 && ok)
        ok = self->fail(errno);
    // Cleared even after a failed close, so that the destructor does not close the number again.
    self->fd_ = -1;
    return ok ? 0 : -1;
}

int KSZipOutputFile::testError(voidpf opaque, voidpf) {
    return static_cast<KSZipOutputFile*>(opaque)->error_ ? 1 : 0;
}
