/*
 * Answers with an empty body and the redirect target in a header; isDone() is true from the start,
 * so a loop over the body ends at once. The path goes into the header just as it was passed in.
 */
#pragma once

#include <memory>
#include <string>

#include "http/core/HTTPResponse.h"

// Status 302 with "Location": the path; no body.
class HTTPRedirectResponse : public HTTPResponse {
public:
    explicit HTTPRedirectResponse(std::string path) : redirectPath_(std::move(path)) {}
    static std::shared_ptr<HTTPRedirectResponse> initWithPath(std::string path) {
        return std::make_shared<HTTPRedirectResponse>(std::move(path));
    }

    uint64_t contentLength() override { return 0; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    platform::Bytes readDataOfLength(uint64_t) override { return {}; }
    bool isDone() override { return true; }
    int64_t status() override { return 302; }
    HTTPHeaderFields httpHeaders() override { return {{"Location", redirectPath_}}; }

private:
    std::string redirectPath_;
};
