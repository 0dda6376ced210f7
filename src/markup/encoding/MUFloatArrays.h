#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Runs of float32 fields of the markup data (little-endian), written and
// read in one go: point lists are the bulk of a drawing.

inline void MUStoreFloat32(uint8_t* out, double value) {
    float f = float(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap32(bits);
    std::memcpy(out, &bits, 4);
}

inline double MULoadFloat32(const uint8_t* in) {
    uint32_t bits;
    std::memcpy(&bits, in, 4);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap32(bits);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
