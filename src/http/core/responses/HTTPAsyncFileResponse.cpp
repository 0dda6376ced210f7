/*
 * Hands a file to a connection in two steps. A first readDataOfLength() returns nothing and queues
 * readOnQueue(), which fills readBuffer_, lets processReadBuffer() turn it into data_ and notifies
 * the connection; the next readDataOfLength() takes data_. readOffset_ runs ahead of fileOffset_
 * while bytes wait between the two. The file is opened by the first setOffset() or read, and
 * mutex_ guards the state that callers share with the read queue.
 */
#include "http/core/responses/HTTPAsyncFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "http/core/HTTPConnection.h"
#include "platform/Console.h"
#include "platform/Format.h"

namespace {

// What a read asks of the file when the bytes kept back undecided already
// fill the connection's request.
constexpr uint64_t kMinimumRead = 4096;

} // namespace

std::shared_ptr<HTTPAsyncFileResponse>
HTTPAsyncFileResponse::initWithFilePathContentTypeForConnection(
    const std::optional<std::string>& filePath, std::optional<std::string> contentType,
    const std::shared_ptr<HTTPConnection>& connection) {
    if (!filePath) {
        platform::consoleWriteLine(
            KSFormat("%@: Init failed - Nil filePath", "HTTPAsyncFileResponse"));
        return nullptr;
    }
    struct stat st {};
    // The size found here becomes fileLength_ for good; later reads are measured against it, not
    // against the file's size at that time.
    if (::stat(filePath->c_str(), &st) != 0) {
        platform::consoleWriteLine(
            KSFormat("%@: Init failed - Unable to get file attributes. filePath: %@",
                     "HTTPAsyncFileResponse", *filePath));
        return nullptr;
    }
    return std::make_shared<HTTPAsyncFileResponse>(*filePath, uint64_t(st.st_size),
                                                   std::move(contentType), connection);
}

std::shared_ptr<HTTPAsyncFileResponse>
HTTPAsyncFileResponse::initWithFilePathForConnection(
    const std::optional<std::string>& filePath,
    const std::shared_ptr<HTTPConnection>& connection) {
    return initWithFilePathContentTypeForConnection(filePath, std::nullopt, connection);
}

HTTPAsyncFileResponse::HTTPAsyncFileResponse(std::string filePath, uint64_t fileLength,
                                             std::optional<std::string> contentType,
                                             const std::shared_ptr<HTTPConnection>& connection)
    : connection_(connection), filePath_(std::move(filePath)),
      contentType_(std::move(contentType)), fileLength_(fileLength) {}

HTTPAsyncFileResponse::~HTTPAsyncFileResponse() {
    if (fileFD_ >= 0)
        ::close(fileFD_);
}

uint64_t HTTPAsyncFileResponse::contentLength() {
    std::lock_guard lock(mutex_);
    return fileLength_;
}

uint64_t HTTPAsyncFileResponse::offset() {
    std::lock_guard lock(mutex_);
    return fileOffset_;
}

// Bytes still waiting in data_ do not count, as fileOffset_ moves only when they are taken. An
// empty file is done from the start.
bool HTTPAsyncFileResponse::isDone() {
    std::lock_guard lock(mutex_);
    return fileOffset_ == fileLength_;
}

HTTPHeaderFields HTTPAsyncFileResponse::httpHeaders() {
    if (!contentType_)
        return {};
    return {{"Content-Type", *contentType_}};
}

void HTTPAsyncFileResponse::abort() {
    std::lock_guard lock(mutex_);
    abortLocked();
}

// Needs mutex_ held, and keeps it held during responseDidAbort(), so that call must not come back
// on the same thread into a method that locks mutex_. The descriptor stays open until
// connectionDidClose() or the destructor.
void HTTPAsyncFileResponse::abortLocked() {
    if (auto connection = connection_.lock())
        connection->responseDidAbort(this);
    aborted_ = true;
}

bool HTTPAsyncFileResponse::openFileLocked() {
    if (fileFD_ >= 0)
        return true;
    // An aborted or closed response never opens its file again, so a late read or seek cannot
    // bring it back.
    if (aborted_ || closed_)
        return false;
    fileFD_ = ::open(filePath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fileFD_ < 0) {
        platform::consoleWriteLine(KSFormat("%@: Unable to open file. filePath: %@", logName(),
                                            filePath_));
        abortLocked();
        return false;
    }
    // Made together with the descriptor, so a null readQueue_ means that no read was ever queued;
    // connectionDidClose() relies on this.
    readQueue_ = platform::DispatchQueue::createSerial("HTTPAsyncFileResponse");
    return true;
}

void HTTPAsyncFileResponse::setOffset(uint64_t offset) {
    std::lock_guard lock(mutex_);
    if (!openFileLocked())
        return;
    // Bytes read but not yet taken belong to the old position, so both data_ and the kept-back
    // part of readBuffer_ are dropped. A read already armed stays armed and starts from the new
    // offset.
    fileOffset_ = offset;
    readOffset_ = offset;
    readBufferOffset_ = 0;
    data_.reset();
    if (::lseek(fileFD_, off_t(offset), SEEK_SET) == -1) {
        platform::consoleWriteLine(KSFormat("%@[%p]: lseek failed - errno(%i) filePath(%@)",
                                            logName(), static_cast<const void*>(this), errno,
                                            filePath_));
        abortLocked();
    }
}

platform::Bytes HTTPAsyncFileResponse::readDataOfLength(uint64_t length) {
    std::lock_guard lock(mutex_);
    // Waiting bytes go out whole, whatever length asks for, and no new read is armed by this call;
    // the connection has to ask again for more.
    if (data_) {
        platform::Bytes out = std::move(*data_);
        data_.reset();
        fileOffset_ += out.size();
        return out;
    }
    if (!openFileLocked())
        return {};
    readRequestLength_ = length;
    // At most one read is queued at a time. A repeated request before it runs only changes
    // readRequestLength_, which the queued read looks up when it starts.
    if (!readArmed_) {
        readArmed_ = true;
        // The queued task holds no ownership: if the response is gone by then, the task does
        // nothing.
        std::weak_ptr<HTTPAsyncFileResponse> weak = shared_from_this();
        readQueue_->async([weak] {
            if (auto self = weak.lock())
                self->readOnQueue();
        });
    }
    return {};
}

void HTTPAsyncFileResponse::readOnQueue() {
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the early returns below, or a read that gives up would block every later
        // request from arming one.
        readArmed_ = false;
        if (closed_ || aborted_ || fileFD_ < 0)
            return;
        // The min keeps the unsigned subtraction from wrapping when setOffset() went past the end
        // of the file; 0 bytes are left then.
        uint64_t leftInFile = fileLength_ - std::min(readOffset_, fileLength_);
        // With 1000 bytes requested and 300 kept back, 700 are left to read; with 1000 or more
        // kept back the result is 0.
        uint64_t leftInRequest =
            readRequestLength_ > readBufferOffset_ ? readRequestLength_ - readBufferOffset_ : 0;
        // Bytes kept back undecided (by a subclass) may fill the request:
        // then read on anyway, or the response would never move.
        uint64_t bytesToRead =
            std::min(leftInFile, leftInRequest > 0 ? leftInRequest : kMinimumRead);
        if (bytesToRead == 0 && readBufferOffset_ == 0)
            return; // everything was handed over: nothing new to report
        if (bytesToRead > 0) {
            try {
                // The buffer only grows here and is used again by later reads, so its size says
                // nothing about its content: just the first readBufferOffset_ bytes are valid.
                if (readBuffer_.size() < readBufferOffset_ + bytesToRead)
                    readBuffer_.resize(readBufferOffset_ + bytesToRead);
            } catch (const std::bad_alloc&) {
                platform::consoleWriteLine(KSFormat("%@[%p]: Unable to allocate buffer", logName(),
                                                    static_cast<const void*>(this)));
                abortLocked();
                return;
            }
            ssize_t n;
            // A signal may interrupt the read before any byte arrives; that is no failure, so it
            // is tried again. A short read is fine too, since the offsets advance by n.
            do {
                n = ::read(fileFD_, readBuffer_.data() + readBufferOffset_, bytesToRead);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                platform::consoleWriteLine(
                    KSFormat("%@: Error(%i) reading file(%@)", logName(), errno, filePath_));
                abortLocked();
                return;
            }
            // Bytes were still expected, so the file is now shorter than fileLength_. The promised
            // length cannot be met and the response is aborted.
            if (n == 0) {
                platform::consoleWriteLine(
                    KSFormat("%@: Read EOF on file(%@)", logName(), filePath_));
                abortLocked();
                return;
            }
            readOffset_ += uint64_t(n);
            readBufferOffset_ += uint64_t(n);
        }
        processReadBuffer();
        if (data_ && data_->empty() && readOffset_ < fileLength_) {
            // Everything read is still undecided: read on before telling
            // the connection.
            data_.reset();
            readArmed_ = true;
            std::weak_ptr<HTTPAsyncFileResponse> weak = shared_from_this();
            readQueue_->async([weak] {
                if (auto self = weak.lock())
                    self->readOnQueue();
            });
            return;
        }
        // The connection is told only after the lock is released: it may call readDataOfLength()
        // straight from the notification, which locks mutex_ again.
        notify = true;
    }
    if (notify)
        notifyConnection();
}

// Everything read is decided at once here, so nothing is kept back and the next read fills the
// buffer from its start. An override must set both data_ and readBufferOffset_ as well.
void HTTPAsyncFileResponse::processReadBuffer() {
    data_ = platform::Bytes(readBuffer_.begin(), readBuffer_.begin() + long(readBufferOffset_));
    readBufferOffset_ = 0;
}

void HTTPAsyncFileResponse::notifyConnection() {
    std::shared_ptr<HTTPConnection> connection;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        connection = connection_.lock();
    }
    if (connection)
        connection->responseHasAvailableData(this);
}

// The close runs on the read queue and is waited for, so it comes after reads queued earlier, and
// later ones see closed_ and return. mutex_ is released before the wait because a running read
// needs it to finish.
void HTTPAsyncFileResponse::connectionDidClose() {
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        queue = readQueue_;
    }
    auto close = [this] {
        std::lock_guard lock(mutex_);
        connection_.reset();
        closed_ = true;
        if (fileFD_ >= 0) {
            ::close(fileFD_);
            // Without this the destructor would close the same number again, which may belong to
            // another file by then.
            fileFD_ = -1;
        }
    };
    if (queue)
        queue->sync(close);
    else
        close();
}
