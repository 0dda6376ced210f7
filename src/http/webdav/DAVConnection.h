#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSTemporaryFiles.h"
#include "http/core/HTTPConnection.h"

// A connection that serves its document root over WebDAV: GET, HEAD, PUT,
// DELETE, OPTIONS, PROPFIND, MKCOL, MOVE, COPY, LOCK and UNLOCK. Request
// bodies up to 1 MB stay in memory; larger (and chunked) ones go to a file
// of their own in the temporary folder, removed once the request is
// answered.
class DAVConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;

    // Bodies above this many bytes are kept in a file.
    static constexpr uint64_t kBodyMaxMemorySize = 1048576;
    // Files above this many bytes are read asynchronously.
    static constexpr uint64_t kAsyncFileResponseThreshold = 16777216;

    bool supportsMethodAtPath(const std::string& method, const std::string& path) override;
    bool expectsRequestBodyFromMethodAtPath(const std::string& method,
                                            const std::string& path) override;
    void prepareForBodyWithSize(uint64_t contentLength) override;
    void processBodyData(const platform::Bytes& postDataChunk) override;
    void finishBody() override;
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override;
    void finishResponse() override;

private:
    std::shared_ptr<HTTPResponse> fileResponseForPath(const std::string& path);
    void dropRequestBody();

    // The body in memory, or in the file of requestContentFile_.
    std::optional<platform::Bytes> requestContentBody_;
    std::shared_ptr<KSAutoRemoveTempFile> requestContentFile_;
    int requestContentStream_ = -1;
    // A body piece could not be kept: the request is not carried out.
    bool requestContentFailed_ = false;
};
