#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KSError.h"
#include "platform/Value.h"

namespace platform {

enum class StreamStatus : uint64_t {
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    Reading = 3,
    Writing = 4,
    AtEnd = 5,
    Closed = 6,
    Error = 7,
};

enum class StreamEvent : uint64_t {
    None = 0,
    OpenCompleted = 1,
    HasBytesAvailable = 2,
    HasSpaceAvailable = 4,
    ErrorOccurred = 8,
    EndEncountered = 16,
};

class InputStream;

// Told of a scheduled stream's events on the main run loop.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void streamHandleEvent(InputStream& stream, StreamEvent event) = 0;
};

// The platform's input stream over in-memory bytes or a file. Read it
// directly (open, read until 0), or schedule it on the main run loop and let
// its delegate read when told that bytes are available: after opening, and
// after each read that leaves bytes, the stream posts "has bytes available";
// at the end it posts "end encountered", on a failure "error occurred".
// Must be owned by a shared pointer. Reads and status queries may come from
// any thread.
class InputStream : public std::enable_shared_from_this<InputStream> {
public:
    static std::shared_ptr<InputStream> inputStreamWithData(Bytes data);
    static std::shared_ptr<InputStream> inputStreamWithFileAtPath(std::string path);
    ~InputStream();

    StreamStatus streamStatus() const;
    // The failure once the status is Error; "no error" otherwise.
    KSError streamError() const;

    // The delegate is not owned.
    void setDelegate(const std::shared_ptr<StreamDelegate>& delegate);
    std::shared_ptr<StreamDelegate> delegate() const;
    void scheduleInMainRunLoop();
    void removeFromMainRunLoop();

    void open();
    void close();
    // Up to maxLength bytes; 0 at the end, -1 on a failure or when not open.
    int64_t read(uint8_t* buffer, size_t maxLength);
    bool hasBytesAvailable() const;

private:
    InputStream() = default;
    void post(StreamEvent event);
    void postAfterRead();
    void fail(int errnoValue);

    mutable std::mutex mutex_;
    bool fromFile_ = false;
    Bytes data_;
    size_t position_ = 0;
    std::string path_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    StreamStatus status_ = StreamStatus::NotOpen;
    KSError error_;
    std::weak_ptr<StreamDelegate> delegate_;
    bool scheduled_ = false;
    bool endPosted_ = false;
};

} // namespace platform
