/*
 * Reads bytes from memory or from a file descriptor and reports progress to a delegate on the main
 * queue. open() and read() change the state under the mutex, release it, then post an event; a
 * delegate that answers "has bytes available" with a read() thereby triggers the next event, until
 * the end is reached. The mutex is not recursive, so post, postAfterRead and streamStatus must be
 * called without it, while fail expects the caller to hold it. Events are dropped unless the
 * stream is scheduled, so schedule it before open() to receive them all.
 */
#include "platform/InputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Dispatch.h"

namespace platform {

std::shared_ptr<InputStream> InputStream::inputStreamWithData(Bytes data) {
    // The constructor is private, which std::make_shared could not reach.
    auto stream = std::shared_ptr<InputStream>(new InputStream());
    stream->data_ = std::move(data);
    return stream;
}

// Only stores the path; a file that cannot be opened shows up in open(), not here.
std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(std::string path) {
    auto stream = std::shared_ptr<InputStream>(new InputStream());
    stream->fromFile_ = true;
    stream->path_ = std::move(path);
    return stream;
}

InputStream::~InputStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

StreamStatus InputStream::streamStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

KSError InputStream::streamError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void InputStream::setDelegate(const std::shared_ptr<StreamDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<StreamDelegate> InputStream::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void InputStream::scheduleInMainRunLoop() {
    std::lock_guard lock(mutex_);
    scheduled_ = true;
}

void InputStream::removeFromMainRunLoop() {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
}

void InputStream::open() {
    {
        std::lock_guard lock(mutex_);
        // Opens once only: a closed or failed stream cannot be opened again.
        if (status_ != StreamStatus::NotOpen)
            return;
        if (fromFile_) {
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
                // Saves errno before any other call can change it. If only fstat failed, the
                // descriptor stays in fd_ until close() or the destructor releases it.
                int e = errno;
                fail(e);
            } else {
                fileSize_ = uint64_t(st.st_size);
                status_ = StreamStatus::Open;
            }
        } else {
            status_ = StreamStatus::Open;
        }
    }
    if (streamStatus() == StreamStatus::Error) {
        post(StreamEvent::ErrorOccurred);
        return;
    }
    post(StreamEvent::OpenCompleted);
    postAfterRead();
}

void InputStream::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // A stream that was never opened stays NotOpen and may still be opened later.
    if (status_ != StreamStatus::NotOpen)
        status_ = StreamStatus::Closed;
    // Events already queued look at this flag again before delivery, so they are dropped after a
    // close.
    scheduled_ = false;
}

int64_t InputStream::read(uint8_t* buffer, size_t maxLength) {
    int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        // Reading at the end is still allowed and does not count as a failure.
        if (status_ != StreamStatus::Open && status_ != StreamStatus::AtEnd)
            return -1;
        if (!buffer || maxLength == 0)
            return 0;
        if (fromFile_) {
            ssize_t n;
            do {
                // A read interrupted by a signal before it got any data is simply repeated.
                n = ::read(fd_, buffer, maxLength);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                fail(errno);
                count = -1;
            } else {
                count = n;
                position_ += size_t(n);
            }
        } else {
            // position_ never passes the size of the data, so the subtraction cannot wrap; at the
            // end n is 0.
            size_t n = std::min(maxLength, data_.size() - position_);
            if (n)
                std::memcpy(buffer, data_.data() + position_, n);
            position_ += n;
            count = int64_t(n);
        }
        if (count >= 0) {
            uint64_t size = fromFile_ ? fileSize_ : data_.size();
            // The end is noted together with the last bytes, without waiting for an empty read: 10
            // bytes read 4 at a time give 4, 4 and 2, and the third read already sets AtEnd. For
            // files the size is the one measured in open().
            if (count == 0 || position_ >= size)
                status_ = StreamStatus::AtEnd;
        }
    }
    if (count < 0)
        post(StreamEvent::ErrorOccurred);
    else
        postAfterRead();
    return count;
}

bool InputStream::hasBytesAvailable() const {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::Open)
        return false;
    return position_ < (fromFile_ ? fileSize_ : data_.size());
}

void InputStream::fail(int errnoValue) {
    status_ = StreamStatus::Error;
    error_ = KSError("NSPOSIXErrorDomain", errnoValue,
                     Dictionary{{KSLocalizedDescriptionKey, Value(std::strerror(errnoValue))}});
}

void InputStream::postAfterRead() {
    StreamStatus status = streamStatus();
    if (status == StreamStatus::Open) {
        post(StreamEvent::HasBytesAvailable);
    } else if (status == StreamStatus::AtEnd) {
        {
            std::lock_guard lock(mutex_);
            // Reads repeated at the end would each get here; testing and setting the flag under
            // one lock lets a single one post the event.
            if (endPosted_)
                return;
            endPosted_ = true;
        }
        post(StreamEvent::EndEncountered);
    }
}

void InputStream::post(StreamEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (!scheduled_)
            return;
    }
    // A queued event does not keep the stream alive; if the stream is gone by then, nothing is
    // delivered.
    std::weak_ptr<InputStream> weak = weak_from_this();
    DispatchQueue::main()->async([weak, event] {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<StreamDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->scheduled_)
                return;
            // The delegate is fetched at delivery, so one set after posting still gets the event.
            // It is called after the lock is released, because it will usually call read(), which
            // takes the same mutex.
            delegate = self->delegate_.lock();
        }
        if (delegate)
            delegate->streamHandleEvent(*self, event);
    });
}

} // namespace platform
