/*
 * Serves bytes already on this machine, from a file, from memory or from an unopened input stream.
 * Asynchronously, start sends pieces and then a finish or an error through the base class to the
 * delegate; synchronousData instead returns the whole content to the caller. The data and stream
 * classes override prepareToStart to refuse a missing source before the base is asked. Status and
 * error live in the base, and a forced cancel is noticed by asking isForceCancelled between steps.
 */
#include "foundation/net/KSLocalConnections.h"

#include <cerrno>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "platform/FileHandle.h"

// ---- file ----

KSFileConnection::KSFileConnection(std::string filePath,
                                   const std::shared_ptr<KSConnectionDelegate>& delegate,
                                   std::shared_ptr<platform::OperationQueue> delegateQueue)
    : KSAbstractConnection("KSFileConnection", delegate, std::move(delegateQueue)),
      m_filePath(std::move(filePath)) {
    if (m_filePath.empty())
        KSLogError("Connection to a nil file.");
}

std::shared_ptr<KSFileConnection> KSFileConnection::connectionWithFilePathDelegate(
    std::string filePath, const std::shared_ptr<KSConnectionDelegate>& delegate) {
    return std::make_shared<KSFileConnection>(std::move(filePath), delegate, nullptr);
}

// Reads ahead: a piece is read, the queue is waited for, then the piece is handed over. If each
// read fills the buffer, a file of 1200000 bytes gives pieces of 524288, 524288 and 151424 bytes,
// and a fourth read returning 0 ends the loop.
void KSFileConnection::start() {
    willStartAsynchronously();
    resetEndedStatus();
    // The file is opened before prepareToStart, so one that cannot be opened ends as CannotOpen
    // without reaching that step.
    auto handle =
        m_filePath.empty() ? nullptr : platform::FileHandle::fileHandleForReadingAtPath(m_filePath);
    if (!handle) {
        setError(KSConnectionError(KSConnectionErrorCannotOpen));
        handleAsynchronousErrorInDispatch(true);
        return;
    }
    if (!prepareToStart()) {
        handleAsynchronousErrorInDispatch(true);
        return;
    }
    setExpectedContentLength(int64_t(KSFileSizeAtPath(m_filePath)));
    setConnectionStatus(KSConnectionStatusRunning);
    bool failed = false;
    // Two pieces: the next one is read while the delegate takes the one
    // before, which keeps the disk and the reader busy at once and the
    // memory at two pieces.
    std::shared_ptr<platform::Bytes> chunks[2];
    for (unsigned which = 0; !isForceCancelled(); which ^= 1) {
        // This buffer's piece was delivered two rounds ago: its bytes are
        // reused when nothing holds them any more, which spares allocating
        // and clearing half a megabyte for every piece.
        std::shared_ptr<platform::Bytes>& chunk = chunks[which];
        // The last use cut the buffer down to the bytes read, so resize restores the full length.
        // A piece still held elsewhere has a count above 1 and is left untouched.
        if (chunk && chunk.use_count() == 1)
            chunk->resize(kChunkSize);
        else
            chunk = std::make_shared<platform::Bytes>(kChunkSize);
        int64_t n = handle->readBytes(chunk->data(), chunk->size());
        // errno is saved at once, because calls made while waiting for the queue can overwrite it.
        int readError = errno;
        // At the end of the file this wait ensures that the last piece is delivered before the
        // finish is sent. It is skipped on the delivery queue itself, where it would wait for the
        // operation it runs in.
        if (!delegateQueue()->isCurrent())
            delegateQueue()->waitUntilAllOperationsAreFinished();
        // Checked after the wait, since the delegate may have cancelled while taking the piece
        // before.
        if (isForceCancelled() || connectionStatus() != KSConnectionStatusRunning)
            break; // cancelled, or a newer start took the connection over
        if (n < 0) {
            // A failing disk is a failure, not the end of the file.
            setError(KSFileSystemError(readError, m_filePath));
            failed = true;
            break;
        }
        if (n == 0)
            break;
        chunk->resize(size_t(n));
        // The shared pointer goes along with the bytes, so use_count can show whether the piece is
        // still held when this buffer's turn comes again.
        handleAsynchronousReceiveDataDispatch(*chunk, chunk, true);
    }
    handle->closeFile();
    if (isForceCancelled())
        return;
    if (failed)
        handleAsynchronousErrorInDispatch(true);
    else
        handleAsynchronousFinishInDispatch(true);
}

// Reads on the calling thread, appending piece by piece to one buffer. Each exit first sets the
// status to Ended and passes the connection's error out. An empty file read without error gives
// empty data, not nullptr.
std::shared_ptr<const platform::Bytes> KSFileConnection::synchronousData(KSError* error) {
    if (m_filePath.empty() || !KSFileExistAtPath(m_filePath)) {
        setError(KSConnectionError(KSConnectionErrorNoSource));
        setConnectionStatus(KSConnectionStatusEnded);
        KSSetError(error, this->error());
        return nullptr;
    }
    if (!prepareToStart()) {
        setConnectionStatus(KSConnectionStatusEnded);
        KSSetError(error, this->error());
        return nullptr;
    }
    setConnectionStatus(KSConnectionStatusRunning);
    setExpectedContentLength(int64_t(KSFileSizeAtPath(m_filePath)));
    std::shared_ptr<platform::Bytes> data;
    int openErrno = 0;
    // The errno of the open is kept here, so the caller learns the reason, where start reports
    // only CannotOpen.
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(m_filePath, &openErrno);
    if (!handle) {
        setError(KSFileSystemError(openErrno, m_filePath));
    } else {
        data = std::make_shared<platform::Bytes>();
        platform::Bytes buffer(kChunkSize);
        for (;;) {
            int64_t n = handle->readBytes(buffer.data(), buffer.size());
            if (n < 0) {
                setError(KSFileSystemError(errno, m_filePath));
                break;
            }
            if (n == 0)
                break;
            data->insert(data->end(), buffer.begin(), buffer.begin() + n);
        }
    }
    setConnectionStatus(KSConnectionStatusEnded);
    KSError failure = this->error();
    KSSetError(error, failure);
    // A read error halfway also ends here: the bytes read so far are dropped, not returned as if
    // they were the whole file.
    if (failure)
        return nullptr;
    setReceivedContentLength(int64_t(data->size()));
    return data;
}

std::shared_ptr<KSConnection> KSFileConnection::cloneConnect() {
    return std::make_shared<KSFileConnection>(m_filePath, delegate(), queueForClone());
}

// ---- data ----

KSDataConnection::KSDataConnection(std::shared_ptr<const platform::Bytes> dataNoCopy,
                                   const std::shared_ptr<KSConnectionDelegate>& delegate,
                                   std::shared_ptr<platform::OperationQueue> delegateQueue)
    : KSAbstractConnection("KSDataConnection", delegate, std::move(delegateQueue)),
      _dataNoCopy(std::move(dataNoCopy)) {
    if (!_dataNoCopy)
        KSLogError("Connection to a nil data.");
}

std::shared_ptr<KSDataConnection> KSDataConnection::connectionWithDataNoCopyDelegate(
    std::shared_ptr<const platform::Bytes> dataNoCopy,
    const std::shared_ptr<KSConnectionDelegate>& delegate) {
    return std::make_shared<KSDataConnection>(std::move(dataNoCopy), delegate, nullptr);
}

// The null check is what allows synchronousData to dereference the bytes once this has returned
// true.
bool KSDataConnection::prepareToStart() {
    if (!_dataNoCopy) {
        setError(KSConnectionError(KSConnectionErrorNoSource));
        return false;
    }
    return KSAbstractConnection::prepareToStart();
}

// Empty but non-null bytes are still handed out, as one piece of length 0, before the finish.
void KSDataConnection::start() {
    if (!beginAsynchronousStart())
        return;
    setExpectedContentLength(int64_t(_dataNoCopy->size()));
    setConnectionStatus(KSConnectionStatusRunning);
    handleAsynchronousReceiveDataDispatch(*_dataNoCopy, _dataNoCopy, true);
    if (!isForceCancelled())
        handleAsynchronousFinishInDispatch(true);
}

// Nothing has to be read, so the status goes straight to Ended, and on success both lengths are
// the full size.
std::shared_ptr<const platform::Bytes> KSDataConnection::synchronousData(KSError* error) {
    bool prepared = prepareToStart();
    setConnectionStatus(KSConnectionStatusEnded);
    KSSetError(error, this->error());
    if (!prepared)
        return nullptr;
    setExpectedContentLength(int64_t(_dataNoCopy->size()));
    setReceivedContentLength(int64_t(_dataNoCopy->size()));
    return _dataNoCopy;
}

std::shared_ptr<KSConnection> KSDataConnection::cloneConnect() {
    return std::make_shared<KSDataConnection>(_dataNoCopy, delegate(), queueForClone());
}

// ---- input stream ----

KSInputStreamConnection::KSInputStreamConnection(
    std::shared_ptr<platform::InputStream> inputStream,
    const std::shared_ptr<KSConnectionDelegate>& delegate,
    std::shared_ptr<platform::OperationQueue> delegateQueue)
    : KSAbstractConnection("KSInputStreamConnection", delegate, nullptr) {
    (void)delegateQueue;
    // A refused stream leaves _inputStream null, which prepareToStart later reports as NoSource.
    if (!inputStream) {
        KSLogError("nil stream for new connection.");
        return;
    }
    _readBuffer.resize(kReadBufferSize);
    auto status = inputStream->streamStatus();
    if (status != platform::StreamStatus::NotOpen) {
        KSLogError("Input stream has invalid status %lu to connect.", uint64_t(status));
        return;
    }
    _inputStream = std::move(inputStream);
}

std::shared_ptr<KSInputStreamConnection> KSInputStreamConnection::connectionWithInputStreamDelegate(
    std::shared_ptr<platform::InputStream> inputStream,
    const std::shared_ptr<KSConnectionDelegate>& delegate) {
    return std::make_shared<KSInputStreamConnection>(std::move(inputStream), delegate, nullptr);
}

// The status is asked again, as the stream may have been opened since construction. This also
// limits the connection to one run: once opened, the stream is no longer NotOpen.
bool KSInputStreamConnection::prepareToStart() {
    if (!_inputStream || _inputStream->streamStatus() != platform::StreamStatus::NotOpen) {
        setError(KSConnectionError(KSConnectionErrorNoSource));
        return false;
    }
    return KSAbstractConnection::prepareToStart();
}

void KSInputStreamConnection::start() {
    if (!beginAsynchronousStart())
        return;
    setConnectionStatus(KSConnectionStatusRunning);
    auto self = std::dynamic_pointer_cast<KSInputStreamConnection>(shared_from_this());
    // Delegate and run loop are set before open, so that no event of the opening stream is missed.
    _inputStream->setDelegate(self);
    _inputStream->scheduleInMainRunLoop();
    _inputStream->open();
}

void KSInputStreamConnection::streamHandleEvent(platform::InputStream& stream,
                                                platform::StreamEvent event) {
    switch (event) {
    case platform::StreamEvent::HasBytesAvailable: {
        auto self = std::dynamic_pointer_cast<KSInputStreamConnection>(shared_from_this());
        // The block holds a strong pointer, so the connection lives until the read has run.
        delegateQueue()->addOperationWithBlock([self] { self->readAvailableBytes(); });
        break;
    }
    case platform::StreamEvent::EndEncountered:
        handleAsynchronousFinishInDispatch(true);
        break;
    case platform::StreamEvent::ErrorOccurred:
        setError(stream.streamError());
        handleAsynchronousErrorInDispatch(true);
        break;
    default:
        break;
    }
}

// Runs some time after its event, so a cancel or the end may have come in between; the checks then
// leave the stream alone.
void KSInputStreamConnection::readAvailableBytes() {
    if (!_inputStream || isForceCancelled() || connectionStatus() != KSConnectionStatusRunning)
        return;
    int64_t n = _inputStream->read(_readBuffer.data(), _readBuffer.size());
    // A result of 0 or below is ignored, because end and failure arrive as events of their own. No
    // owner is passed: the bytes lie in _readBuffer and the next read overwrites them.
    if (n > 0)
        handleAsynchronousReceiveDataDispatch({_readBuffer.data(), size_t(n)}, nullptr, false);
}

void KSInputStreamConnection::willCancel() {
    if (_inputStream)
        _inputStream->close();
}

// Reads on the calling thread while the stream reports bytes. A stream without any bytes also
// gives nullptr, so nullptr alone does not mean an error.
std::shared_ptr<const platform::Bytes> KSInputStreamConnection::synchronousData(KSError* error) {
    if (!prepareToStart()) {
        setConnectionStatus(KSConnectionStatusEnded);
        KSSetError(error, this->error());
        return nullptr;
    }
    setDelegate(nullptr);
    // Without a delegate the stream cannot trigger readAvailableBytes, which would take bytes from
    // the loop below.
    _inputStream->setDelegate(nullptr);
    setConnectionStatus(KSConnectionStatusRunning);
    _inputStream->open();
    auto buffer = std::make_shared<platform::Bytes>();
    buffer->reserve(1024);
    while (_inputStream->hasBytesAvailable() && !isForceCancelled()) {
        int64_t n = _inputStream->read(_readBuffer.data(), _readBuffer.size());
        if (n <= 0)
            break;
        buffer->insert(buffer->end(), _readBuffer.begin(), _readBuffer.begin() + n);
        setReceivedContentLength(receivedContentLength() + n);
        auto status = _inputStream->streamStatus();
        if (status == platform::StreamStatus::AtEnd || status == platform::StreamStatus::Error)
            break;
    }
    // A failed read only leaves the loop; its reason is fetched here.
    KSError streamError = _inputStream->streamError();
    if (streamError)
        setError(streamError);
    setConnectionStatus(KSConnectionStatusEnded);
    KSError failure = this->error();
    KSSetError(error, failure);
    if (buffer->empty() || failure || isForceCancelled())
        return nullptr;
    return buffer;
}

std::shared_ptr<KSConnection> KSInputStreamConnection::cloneConnect() {
    KSLogError("Inout Stream Connection does not support clone.");
    return nullptr;
}
