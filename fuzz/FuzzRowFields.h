#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Value.h"

// Row values of any type taken from fuzz input, for the targets that feed
// rows to the store's readers. Each field is a kind byte, a length byte and
// that many bytes.
namespace tervio::fuzz {

inline platform::Value rowFieldValue(uint8_t kind, const uint8_t* bytes, size_t length) {
    switch (kind) {
    case 0:
        return platform::Value();
    case 1: {
        int64_t number = 0;
        std::memcpy(&number, bytes, std::min(length, sizeof number));
        return platform::Value(number);
    }
    case 2: {
        double number = 0;
        std::memcpy(&number, bytes, std::min(length, sizeof number));
        return platform::Value(number);
    }
    case 3:
        return platform::Value(std::string(reinterpret_cast<const char*>(bytes), length));
    default:
        return platform::Value(platform::Bytes(bytes, bytes + length));
    }
}

// The field at `at`, moving `at` past it; a null value once the input is used up.
inline platform::Value nextRowField(const uint8_t* data, size_t size, size_t& at) {
    if (at + 2 > size)
        return platform::Value();
    uint8_t kind = data[at];
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    platform::Value value = rowFieldValue(kind, data + at + 2, length);
    at += 2 + length;
    return value;
}

} // namespace tervio::fuzz
