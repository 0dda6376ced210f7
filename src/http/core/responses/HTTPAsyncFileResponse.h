#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/core/HTTPResponse.h"
#include "platform/Dispatch.h"

class HTTPConnection;

// A file read on a serial queue of its own ("HTTPAsyncFileResponse"): a read
// is armed when the connection asks for data and nothing is waiting, and the
// response reports through the connection's responseHasAvailableData once
// the bytes are in. Subclasses rework the bytes read in processReadBuffer().
class HTTPAsyncFileResponse : public HTTPResponse,
                              public std::enable_shared_from_this<HTTPAsyncFileResponse> {
public:
    // Nil for a nil path or a file whose attributes cannot be read (logged).
    static std::shared_ptr<HTTPAsyncFileResponse>
    initWithFilePathContentTypeForConnection(const std::optional<std::string>& filePath,
                                             std::optional<std::string> contentType,
                                             const std::shared_ptr<HTTPConnection>& connection);
    static std::shared_ptr<HTTPAsyncFileResponse>
    initWithFilePathForConnection(const std::optional<std::string>& filePath,
                                  const std::shared_ptr<HTTPConnection>& connection);
    ~HTTPAsyncFileResponse() override;

    uint64_t contentLength() override;
    uint64_t offset() override;
    void setOffset(uint64_t offset) override;
    platform::Bytes readDataOfLength(uint64_t length) override;
    bool isDone() override;
    HTTPHeaderFields httpHeaders() override;
    void connectionDidClose() override;

    bool isAsynchronous() const { return true; }
    const std::string& filePath() const { return filePath_; }
    void abort();

    // Made through the factories above; public for std::make_shared.
    HTTPAsyncFileResponse(std::string filePath, uint64_t fileLength,
                          std::optional<std::string> contentType,
                          const std::shared_ptr<HTTPConnection>& connection);

protected:
    // Runs on the read queue with `mutex_` held, after bytes were added to
    // readBuffer_[0, readBufferOffset_): hands them over as data_ and tells
    // the connection (through notifyConnection()).
    virtual void processReadBuffer();
    // Reports available data to the connection (called after the lock is
    // released).
    void notifyConnection();
    bool openFileLocked();
    void abortLocked();
    void readOnQueue();

    // The class name of log lines ("HTTPAsyncFileResponse").
    virtual const char* logName() const { return "HTTPAsyncFileResponse"; }

    mutable std::mutex mutex_;
    std::weak_ptr<HTTPConnection> connection_;
    std::string filePath_;
    std::optional<std::string> contentType_;
    uint64_t fileLength_ = 0;
    // Bytes handed over to the connection.
    uint64_t fileOffset_ = 0;
    // Bytes read from the file.
    uint64_t readOffset_ = 0;
    bool aborted_ = false;
    // Bytes read and ready to hand over; nil when none wait.
    std::optional<platform::Bytes> data_;
    int fileFD_ = -1;
    platform::Bytes readBuffer_;
    uint64_t readBufferOffset_ = 0;
    uint64_t readRequestLength_ = 0;
    std::shared_ptr<platform::DispatchQueue> readQueue_;
    // A read is armed (the "source" runs); cleared once it has read.
    bool readArmed_ = false;
    bool closed_ = false;
};
