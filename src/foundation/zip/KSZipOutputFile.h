#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/ioapi.h>

#include "platform/KSError.h"

// The file a zip writer builds its archive in, given to minizip as its file
// functions. The file is created anew (never an existing one opened), small
// writes (minizip writes a header field at a time) are gathered in one
// buffer, and the data written are handed to the disk as the file grows, so
// that the sync when the archive is finished has little left to wait for.
// Closing syncs the file unless it is being discarded.
class KSZipOutputFile {
public:
    KSZipOutputFile();
    ~KSZipOutputFile();
    KSZipOutputFile(const KSZipOutputFile&) = delete;
    KSZipOutputFile& operator=(const KSZipOutputFile&) = delete;

    // The functions for zipOpen2_64, bound to this file.
    zlib_filefunc64_def fileFunctions();
    // What is written from now on is thrown away: closing does not sync.
    void discard() { discarding_ = true; }
    // The error of the first write, seek or sync that failed; none when
    // everything succeeded.
    const KSError& error() const { return error_; }

private:
    static voidpf open(voidpf opaque, const void* filename, int mode);
    static uLong read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T tell(voidpf opaque, voidpf stream);
    static long seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int close(voidpf opaque, voidpf stream);
    static int testError(voidpf opaque, voidpf stream);

    bool flush();
    bool fail(int errnoValue);
    void startWriteBack();

    int fd_ = -1;
    std::string path_;
    std::vector<uint8_t> buffer_;
    uint64_t bufferOffset_ = 0; // where the buffer's first byte goes in the file
    size_t buffered_ = 0;
    uint64_t fileEnd_ = 0;       // the largest offset written so far
    uint64_t writeBackFrom_ = 0; // data before this are on their way to the disk
    bool discarding_ = false;
    KSError error_;
};
