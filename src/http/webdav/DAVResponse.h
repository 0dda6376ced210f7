#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/core/HTTPResponse.h"
#include "platform/Value.h"

// Request header fields as a WebDAV response reads them.
using DAVHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The answer to the WebDAV methods other than GET, HEAD, PUT and DELETE:
// OPTIONS, PROPFIND, MKCOL, MOVE, COPY, LOCK and UNLOCK, carried out when the
// response is made. The resource path is relative to the document root
// (rootPath), "" for the root itself. Status 200 unless the method sets
// another; refusals are logged.
class DAVResponse : public HTTPResponse {
public:
    DAVResponse(const std::string& method, const DAVHeaderFields& headers,
                const std::optional<platform::Bytes>& bodyData, const std::string& resourcePath,
                const std::string& rootPath);

    uint64_t contentLength() override { return data_.size(); }
    uint64_t offset() override { return offset_; }
    void setOffset(uint64_t offset) override { offset_ = std::min<uint64_t>(offset, data_.size()); }
    platform::Bytes readDataOfLength(uint64_t length) override;
    bool isDone() override { return offset_ == data_.size(); }
    int64_t status() override { return status_; }
    HTTPHeaderFields httpHeaders() override { return headers_; }

    // The date texts of PROPFIND answers, for seconds since 1970 (UTC).
    static std::string creationDateText(double date);
    static std::string lastModifiedText(double date);

private:
    void answerOptions(const DAVHeaderFields& headers);
    void answerPropfind(const DAVHeaderFields& headers, const std::optional<platform::Bytes>& body,
                        const std::string& resourcePath, const std::string& rootPath);
    void answerMkcol(const std::string& resourcePath, const std::string& rootPath);
    void answerMoveOrCopy(bool isMove, const DAVHeaderFields& headers,
                          const std::string& resourcePath, const std::string& rootPath);
    void answerLock(const DAVHeaderFields& headers, const std::optional<platform::Bytes>& body,
                    const std::string& resourcePath);
    void answerUnlock(const DAVHeaderFields& headers);
    void setXMLBody(const std::string& xml);

    uint64_t offset_ = 0;
    HTTPHeaderFields headers_;
    platform::Bytes data_;
    int64_t status_ = 200;
};

// Helpers of the WebDAV classes.
namespace DAVPaths {
// The value of a request header, its name matched ignoring case.
std::optional<std::string> headerValue(const DAVHeaderFields& headers, std::string_view name);
// The path with every byte outside the unreserved characters and "/"
// percent-escaped, as an href.
std::string escapedHref(std::string_view path);
// Whether the path (whose last components may not exist yet) stays inside
// the root once symbolic links are resolved.
bool isInsideRoot(const std::string& path, const std::string& rootPath);
} // namespace DAVPaths
