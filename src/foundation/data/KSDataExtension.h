#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/data/KSDigest.h"
#include "platform/Value.h"

// Byte-level conveniences on data (platform::Bytes): the receiver is the
// first argument. nil data is an empty optional where nil and empty differ.
namespace KSData {

// Appenders of mutable data: each appends at the end of `data`, numbers in
// host (little-endian) order.
void appendByte(platform::Bytes& data, uint8_t value);
void appendUInt16(platform::Bytes& data, uint16_t value);
void appendUInt32(platform::Bytes& data, uint32_t value);
void appendUInt64(platform::Bytes& data, uint64_t value);
void appendFloat(platform::Bytes& data, float value);
void appendDouble(platform::Bytes& data, double value);
// The string's bytes (strlen), plus its NUL when `nullTerminate`; a null
// string appends nothing.
void appendCStringWithNullTerminate(platform::Bytes& data, const char* string, bool nullTerminate);
void appendCString(platform::Bytes& data, const char* string);

// LB appenders (the layout is described in KSByteOrder.h).
void appendLBEncodedInt(platform::Bytes& data, int64_t value);
// nil appends the length -1; a string that gives no UTF-8 bytes (empty, or
// not valid UTF-8 and so unreadable later) appends the length 0; otherwise
// the byte count and the bytes.
void appendLBEncodedString(platform::Bytes& data, const std::optional<std::string>& string);
// nil appends -1, empty data 0, otherwise the length and the bytes.
void appendLBEncodedData(platform::Bytes& data, const std::optional<platform::Bytes>& value);

// Big-endian ("encoded") numbers, most significant byte first. The decoders
// read the first 4 (8) bytes and answer 0 for shorter data.
platform::Bytes dataWithEncodedUnsignedLongLong(uint64_t value);
uint64_t decodeUnsignedLongLongValue(const platform::Bytes& data);
platform::Bytes dataWithEncodedInt(int32_t value);
int32_t decodeIntValue(const platform::Bytes& data);
platform::Bytes dataWithEncodedUnsignedInt(uint32_t value);
uint32_t decodeUnsignedIntValue(const platform::Bytes& data);

// One byte per number: its unsigned 8-bit value (values above 255 keep their
// low byte).
platform::Bytes initWithByteNumbers(const platform::Array& numbers);
platform::Bytes dataWithByteNumbers(const platform::Array& numbers);

// Whether the bytes hold an image in a format the system reads, told by its
// signature: PNG, JPEG, GIF, TIFF, BMP, ICO, WebP or HEIC/HEIF.
bool isImage(const platform::Bytes& data);

// Compression: a zlib stream (RFC 1950 around RFC 1951 deflate, default
// window, level Z_DEFAULT_COMPRESSION), not raw deflate and not gzip.

// The data compressed; empty data answers empty data; nil when the
// compressor cannot be set up.
std::optional<platform::Bytes> zlibDeflate(const platform::Bytes& data);
std::optional<platform::Bytes> zlibDeflate(const void* bytes, uint64_t length);

// No limit on the inflated size beyond the memory at hand.
inline constexpr uint64_t KSZlibInflateNoLimit = UINT64_MAX;
// The most that bytes the library stored or received itself may inflate
// to. A zlib stream can grow about a thousandfold, so a small hostile blob
// could otherwise ask for gigabytes; callers that inflate such bytes pass
// this limit and get nil beyond it.
inline constexpr uint64_t KSZlibInflateBombLimit = uint64_t(64) << 20;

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
