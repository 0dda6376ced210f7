#pragma once

// Uniform random numbers from the kernel's cryptographic generator.
//
// Header-only: the collection helpers (random element, shuffling) and the
// geometry library use these inline. Every range is drawn from 64-bit
// numbers with rejection sampling, so no value of a range is more likely
// than another.

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <random>

namespace ks_random_detail {

// Fills the buffer from getrandom(); falls back to std::random_device only
// if the kernel call is unavailable.
inline void fill(void* buffer, size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(bytes + done, length - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        std::random_device device;
        while (done < length) {
            unsigned int v = device();
            for (size_t i = 0; i < sizeof v && done < length; ++i)
                bytes[done++] = static_cast<unsigned char>(v >> (8 * i));
        }
    }
}

inline uint64_t next64() {
    uint64_t v = 0;
    fill(&v, sizeof v);
    return v;
}

// Uniform in [0, bound); bound 0 stands for the whole 64-bit range.
inline uint64_t uniformBelow(uint64_t bound) {
    if (bound == 0)
        return next64();
    // Values below (2^64 mod bound) would make the low residues more likely.
    uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        uint64_t r = next64();
        if (r >= threshold)
            return r % bound;
    }
}

} // namespace ks_random_detail

// A uniform 64-bit random number.
inline uint64_t KSRandomUInt64() {
    return ks_random_detail::next64();
}

// Uniform in [min, max], both included; the bounds may come in either order.
inline int32_t KSRandomIntegerInRange(int32_t min, int32_t max) {
    if (max < min) {
        int32_t t = min;
        min = max;
        max = t;
    }
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
    return static_cast<int32_t>(min + static_cast<int64_t>(ks_random_detail::uniformBelow(span)));
}

// Uniform in [min, max], both included; the bounds may come in either order.
// The full range of int64_t is allowed.
inline int64_t KSRandomLongInRange(int64_t min, int64_t max) {
    if (max < min) {
        int64_t t = min;
        min = max;
        max = t;
    }
    // Unsigned arithmetic: the span of the full range wraps to 0, which
    // uniformBelow takes as the whole 64-bit range.
    uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min) + 1;
    return static_cast<int64_t>(static_cast<uint64_t>(min) + ks_random_detail::uniformBelow(span));
}

inline bool KSRandomBool() {
    return (ks_random_detail::next64() & 1) != 0;
}
