#pragma once

#include <cstdint>
#include <string>

#include "http/core/HTTPResponse.h"
#include "http/webdav/DAVResponse.h"

// The WebDAV answers that change files.

// The answer to a WebDAV PUT: the body is written to the path when the
// response is made, replacing an existing file in one step (the new content
// is synced before it takes the name). 201 for a new file, 200 for a
// replaced one, 400 for a request with "Content-Range" (partial writes are
// not offered), 403 when the file cannot be written. No body.
class PUTResponse : public HTTPResponse {
public:
    // The body in memory.
    PUTResponse(const std::string& filePath, const DAVHeaderFields& headers,
                const platform::Bytes& bodyData);
    // The body kept in a file (a large or chunked upload).
    static std::shared_ptr<PUTResponse>
    initWithFilePathHeadersBodyFile(const std::string& filePath, const DAVHeaderFields& headers,
                                    const std::string& bodyFile);

    uint64_t contentLength() override { return 0; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    platform::Bytes readDataOfLength(uint64_t) override { return {}; }
    bool isDone() override { return true; }
    int64_t status() override { return status_; }

private:
    PUTResponse() = default;
    // Checks the request; the status to answer before writing, or 0.
    int64_t refusal(const std::string& filePath, const DAVHeaderFields& headers);
    void finishWrite(const std::string& filePath, bool existed, bool written);

    int64_t status_ = 200;
};

// The answer to a WebDAV DELETE: the item (a folder with everything in it)
// is removed when the response is made. 200 when it existed, 204 when there
// was nothing, 404 when it could not be removed. No body.
class DELETEResponse : public HTTPResponse {
public:
    explicit DELETEResponse(const std::string& filePath);

    uint64_t contentLength() override { return 0; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    platform::Bytes readDataOfLength(uint64_t) override { return {}; }
    bool isDone() override { return true; }
    int64_t status() override { return status_; }

private:
    int64_t status_ = 200;
};
