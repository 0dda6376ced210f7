/*
 * Serves byte ranges by copying them out of data_ and moving offset_ forward, so a read completes
 * within the call.
 */
#include "http/core/responses/HTTPDataResponse.h"

#include <algorithm>

HTTPDataResponse::HTTPDataResponse(platform::Bytes data, std::optional<std::string> contentType)
    : data_(std::move(data)), contentType_(std::move(contentType)) {}

std::shared_ptr<HTTPDataResponse> HTTPDataResponse::initWithDataContentType(platform::Bytes data,
                                                                            std::string contentType) {
    return std::make_shared<HTTPDataResponse>(std::move(data), std::move(contentType));
}

std::shared_ptr<HTTPDataResponse> HTTPDataResponse::initWithData(platform::Bytes data) {
    return std::make_shared<HTTPDataResponse>(std::move(data));
}

void HTTPDataResponse::setOffset(uint64_t offset) {
    // The clamp keeps offset_ within data_, or the unsigned subtraction in readDataOfLength()
    // would wrap.
    offset_ = std::min<uint64_t>(offset, data_.size());
}

platform::Bytes HTTPDataResponse::readDataOfLength(uint64_t length) {
    uint64_t left = data_.size() - offset_;
    // With 10 bytes, offset 8 and length 5, left is 2: two bytes go out and offset_ becomes 10.
    // Reads after that return no bytes.
    uint64_t n = std::min(length, left);
    platform::Bytes out(data_.begin() + long(offset_), data_.begin() + long(offset_ + n));
    offset_ += n;
    return out;
}

HTTPHeaderFields HTTPDataResponse::httpHeaders() {
    if (!contentType_)
        return {};
    return {{"Content-Type", *contentType_}};
}
