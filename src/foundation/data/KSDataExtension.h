#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/data/KSDigest.h"
#include "platform/Value.h"

// Byte-level conveniences on data (platform::Bytes): the receiver is the
// first argument. nil data is an empty optional where nil and empty differ.
namespace KSData {

// Compression: a zlib stream (RFC 1950 around RFC 1951 deflate, default
// window, level Z_DEFAULT_COMPRESSION), not raw deflate and not gzip.

// The data compressed; empty data answers empty data; nil when the
// compressor cannot be set up.
std::optional<platform::Bytes> zlibDeflate(const platform::Bytes& data);
std::optional<platform::Bytes> zlibDeflate(const void* bytes, uint64_t length);

// No limit on the inflated size beyond the memory at hand.
inline constexpr uint64_t KSZlibInflateNoLimit = UINT64_MAX;

// The data decompressed; empty data answers empty data; nil when the data is
// not a complete, valid zlib stream, when the decompressor cannot be set up,
// or when the output would be longer than maxLength bytes.
std::optional<platform::Bytes> zlibInflate(const platform::Bytes& data,
                                           uint64_t maxLength = KSZlibInflateNoLimit);
std::optional<platform::Bytes> zlibInflate(const void* bytes, uint64_t length,
                                           uint64_t maxLength = KSZlibInflateNoLimit);

// Digests of the bytes as lower-case hexadecimal text ("%02x" a byte).
std::string md5(const platform::Bytes& data);
std::string sha1(const platform::Bytes& data);
std::string sha224(const platform::Bytes& data);
std::string sha256(const platform::Bytes& data);
std::string sha384(const platform::Bytes& data);
std::string sha512(const platform::Bytes& data);

} // namespace KSData
