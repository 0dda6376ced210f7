#pragma once

#include <mutex>
#include <string>

#include "platform/Value.h"

class KSError;

// The picture file of "--map --snapshot": written whole through a work file
// beside it (synced, renamed, its folder synced) or not at all. A stop
// signal may end the program while the picture is drawn or written:
// `abandon`, called from the thread that took the signal, removes the work
// file and keeps a write from starting or finishing afterwards, so that no
// part of a picture is left behind.
class TRMapSnapshotFile {
public:
    explicit TRMapSnapshotFile(std::string path);
    TRMapSnapshotFile(const TRMapSnapshotFile&) = delete;
    TRMapSnapshotFile& operator=(const TRMapSnapshotFile&) = delete;

    const std::string& path() const { return path_; }
    // "<path>.<process id>.tmp".
    const std::string& workPath() const { return workPath_; }
    // NO with the error when the file cannot be written or was abandoned.
    bool writeBytes(const platform::Bytes& bytes, KSError* error);
    // Any thread; the file written already is kept.
    void abandon();

private:
    std::string path_;
    std::string workPath_;
    std::mutex mutex_;
    bool abandoned_ = false;
    bool workFileExists_ = false;
};
