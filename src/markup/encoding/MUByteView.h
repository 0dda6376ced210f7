#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/data/KSDataScanner.h"

// A run of bytes inside the markup data being read, not copied: nested
// records are read in place.
struct MUByteView {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // An LB data field of length -1 ("absent").
    bool absent = true;
};

// Reads an LB data field at the scanner's position as a view into `base`,
// the scanner's `total` bytes. False, with nothing moved, when its length
// cannot be read, is below -1 or runs past the end.
inline bool MUScanLBView(KSDataScanner& scanner, const uint8_t* base, size_t total,
                         MUByteView* out) {
    uint64_t start = scanner.currentOffset();
    int64_t length = 0;
    if (!scanner.scanLBEncodedInt(&length))
        return false;
    if (length == -1) {
        *out = MUByteView{};
        return true;
    }
    uint64_t at = scanner.currentOffset();
    if (length < -1 || uint64_t(length) > total - at) {
        scanner.seekTo(start);
        return false;
    }
    *out = MUByteView{base + at, size_t(length), false};
    scanner.seekTo(at + uint64_t(length));
    return true;
}

// A little-endian scanner over a view; nothing for an empty one.
inline std::optional<KSDataScanner> MUScannerOfBytes(const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0)
        return std::nullopt;
    return KSDataScanner::scannerWithBytesNoCopyLengthBigEndian(bytes, length, false);
}
