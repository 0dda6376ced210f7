#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/core/HTTPResponse.h"

class HTTPConnection;

// A file read synchronously on the connection's queue, each piece straight
// into the bytes answered.
// Every file error (open, seek, read, an early end) is logged and aborts the
// response, which makes the connection close after what it has queued.
class HTTPFileResponse : public HTTPResponse {
public:
    // Nil for a nil path or a file whose attributes cannot be read (logged).
    // The path is kept with its symbolic links resolved.
    static std::shared_ptr<HTTPFileResponse>
    initWithFilePathContentTypeForConnection(const std::optional<std::string>& filePath,
                                             std::optional<std::string> contentType,
                                             const std::shared_ptr<HTTPConnection>& connection);
    static std::shared_ptr<HTTPFileResponse>
    initWithFilePathForConnection(const std::optional<std::string>& filePath,
                                  const std::shared_ptr<HTTPConnection>& connection);
    ~HTTPFileResponse() override;

    uint64_t contentLength() override { return fileLength_; }
    uint64_t offset() override { return fileOffset_; }
    void setOffset(uint64_t offset) override;
    platform::Bytes readDataOfLength(uint64_t length) override;
    bool isDone() override { return fileOffset_ == fileLength_; }
    HTTPHeaderFields httpHeaders() override;

    const std::string& filePath() const { return filePath_; }
    void abort();

    // Made through the factories above; public for std::make_shared.
    HTTPFileResponse(std::string filePath, uint64_t fileLength,
                     std::optional<std::string> contentType,
                     const std::shared_ptr<HTTPConnection>& connection);

protected:
    bool openFile();
    bool openFileIfNeeded();

    std::weak_ptr<HTTPConnection> connection_;
    std::string filePath_;
    uint64_t fileLength_ = 0;
    uint64_t fileOffset_ = 0;
    bool aborted_ = false;
    int fileFD_ = -1;
    std::optional<std::string> contentType_;
};
