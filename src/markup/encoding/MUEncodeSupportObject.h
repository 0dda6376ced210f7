#pragma once

#include <cstdint>
#include <optional>

#include "platform/Value.h"

// The share of a markup class in the markup data: filling the receiver from
// its body and writing its body, both for a format version (the format has
// one, 1; version 0 is refused). nil data is an empty optional.
class MUEncodeSupportObject {
public:
    virtual ~MUEncodeSupportObject() = default;
    // YES when the receiver was filled from the body.
    virtual bool setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                           uint8_t version) = 0;
    // The body, or nil.
    virtual std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const = 0;
};
