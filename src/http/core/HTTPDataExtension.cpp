/*
 * Computes MD5 and SHA-1 digests and converts bytes to hexadecimal and to or from base64. Both
 * digest pairs go through one helper, so byte and text input give the same result for the same
 * bytes. The functions keep no state between calls and report failure only through an empty
 * result.
 */
#include "http/core/HTTPDataExtension.h"

#include "foundation/data/KSDigest.h"

namespace HTTPData {

namespace {

platform::Bytes digest(KSDigestFunction function, uint32_t length, const void* data,
                       uint64_t size) {
    platform::Bytes out(length);
    // A failed digest gives an empty result, never a buffer of partly written bytes; callers can
    // tell it by its size.
    if (!function(data, size, out.data()))
        return {};
    return out;
}

} // namespace

platform::Bytes md5Digest(const platform::Bytes& data) {
    return digest(KSDigestMD5, KSDigestMD5Length, data.data(), data.size());
}

platform::Bytes md5Digest(std::string_view text) {
    return digest(KSDigestMD5, KSDigestMD5Length, text.data(), text.size());
}

platform::Bytes sha1Digest(const platform::Bytes& data) {
    return digest(KSDigestSHA1, KSDigestSHA1Length, data.data(), data.size());
}

platform::Bytes sha1Digest(std::string_view text) {
    return digest(KSDigestSHA1, KSDigestSHA1Length, text.data(), text.size());
}

std::string hexStringValue(const platform::Bytes& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        // High half first: 0xAF gives "af".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string base64Encoded(const platform::Bytes& data) {
    return platform::Base64Encode(data.data(), data.size());
}

platform::Bytes base64Decoded(std::string_view text) {
    platform::Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            continue;
        // Each character adds 6 bits, and a byte leaves once 8 are waiting. For "TQ==", 19 and 16
        // make 1232 with 12 bits; 1232 >> 4 is 77 ("M"), and the 4 bits left over are dropped at
        // the "=".
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
            // Keeps just the bits not yet written, so acc stays small however long the text is.
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

} // namespace HTTPData
