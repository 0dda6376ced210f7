/*
 * Answers from bytes the response owns, with offset_ moving over data_ until it reaches the end.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/core/HTTPResponse.h"

// An answer held in memory (JSON and text answers).
class HTTPDataResponse : public HTTPResponse {
public:
    explicit HTTPDataResponse(platform::Bytes data, std::optional<std::string> contentType = {});
    static std::shared_ptr<HTTPDataResponse> initWithDataContentType(platform::Bytes data,
                                                                     std::string contentType);
    static std::shared_ptr<HTTPDataResponse> initWithData(platform::Bytes data);

    uint64_t contentLength() override { return data_.size(); }
    uint64_t offset() override { return offset_; }
    void setOffset(uint64_t offset) override;
    platform::Bytes readDataOfLength(uint64_t length) override;
    // An empty body is done before the first read.
    bool isDone() override { return offset_ == data_.size(); }
    HTTPHeaderFields httpHeaders() override;

    const platform::Bytes& data() const { return data_; }

private:
    // Never greater than data_.size(), which both setOffset() and readDataOfLength() keep true. No
    // lock guards it, so calls from several threads must not overlap.
    uint64_t offset_ = 0;
    platform::Bytes data_;
    std::optional<std::string> contentType_;
};
