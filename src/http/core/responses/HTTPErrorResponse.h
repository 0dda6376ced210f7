/*
 * Carries nothing but a status code: the length is zero and isDone() is true from the start, so a
 * caller that reads until done gets no bytes, and setOffset() has no position to move.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "http/core/HTTPResponse.h"

// A bodiless answer with the given status.
class HTTPErrorResponse : public HTTPResponse {
public:
    explicit HTTPErrorResponse(int64_t httpErrorCode) : status_(httpErrorCode) {}
    static std::shared_ptr<HTTPErrorResponse> initWithErrorCode(int64_t httpErrorCode) {
        return std::make_shared<HTTPErrorResponse>(httpErrorCode);
    }

    uint64_t contentLength() override { return 0; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    platform::Bytes readDataOfLength(uint64_t) override { return {}; }
    bool isDone() override { return true; }
    int64_t status() override { return status_; }

private:
    int64_t status_;
};
