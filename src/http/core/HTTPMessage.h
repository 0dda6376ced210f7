#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Value.h"

// One HTTP message: a request read from a client line by line, or a
// response built to be sent. Header names are matched ignoring case; a
// request's header is complete exactly at its empty line.
class HTTPMessage {
public:
    // An empty request, filled by appendData().
    static HTTPMessage initEmptyRequest();
    static HTTPMessage initRequestWithMethodURLVersion(std::string method, std::string url,
                                                       std::string version);
    // A nil description gives the standard reason phrase of the code.
    static HTTPMessage initResponseWithStatusCodeDescriptionVersion(
        int64_t code, std::optional<std::string> description, std::string version);

    // Adds received bytes of a request (whole lines, each ending with CRLF,
    // as the connection reads them; a line may also arrive in pieces). NO
    // when they cannot be read as (the start of) an HTTP request header.
    bool appendData(const platform::Bytes& data);
    bool appendData(const uint8_t* bytes, size_t length);
    bool isHeaderComplete() const { return headerComplete_; }
    bool isRequest() const { return isRequest_; }

    // "HTTP/1.1", "HTTP/1.0", ... as written.
    const std::string& version() const { return version_; }
    const std::string& method() const { return method_; }
    // The request target as written in the request line (path and query).
    const std::string& url() const { return url_; }
    // The part of the target after its first "?"; nil without one.
    std::optional<std::string> urlQuery() const;
    // The target without its query (and without a fragment).
    std::string urlPath() const;
    int64_t statusCode() const { return statusCode_; }
    const std::string& statusDescription() const { return statusDescription_; }

    // The fields in the order they were given. A request field given twice
    // holds both values joined by ", ".
    const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const {
        return fields_;
    }
    std::optional<std::string> headerField(std::string_view name) const;
    // Replaces a field of the same name (ignoring case), else adds it.
    void setHeaderField(const std::string& name, const std::string& value);

    // Status or request line, one line per field ("Name: value\r\n"), the
    // empty line, then the body.
    platform::Bytes messageData() const;
    const platform::Bytes& body() const { return body_; }
    void setBody(platform::Bytes body) { body_ = std::move(body); }

    // The standard reason phrase of a status code ("" for an unknown code).
    static std::string reasonPhraseForStatusCode(int64_t code);

private:
    bool appendLine(std::string_view line);
    bool parseRequestLine(std::string_view line);
    bool parseFieldLine(std::string_view line);

    bool isRequest_ = true;
    bool headerComplete_ = false;
    bool sawRequestLine_ = false;
    std::string partialLine_;
    std::string method_;
    std::string url_;
    std::string version_;
    int64_t statusCode_ = 0;
    std::string statusDescription_;
    std::vector<std::pair<std::string, std::string>> fields_;
    platform::Bytes body_;
};
