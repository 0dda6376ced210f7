#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

// The lowest layer for bytes: fixed-width numbers in a chosen byte order at
// a running offset of a raw buffer, the LB encoding, and conversions between
// data and 32-bit, 64-bit and double values.
//
// Running offset: every function takes an optional offset (null: work at the
// start of the buffer and advance nothing). With one it works at
// buffer + *offset and, on success, advances it by the bytes written or read.
//
// Byte order: `bigEndian` set lays a value out most significant byte first;
// clear, in host order (little-endian on every supported host). What the
// library writes for itself is little-endian.
//
// The fixed-width functions trust the caller to keep the bytes they touch
// inside the buffer (the byte scanner is the checking layer). The LB readers
// are given the buffer's length and check every value against it: a value
// that does not lie wholly inside the buffer is not read, the read answers
// false and the offset stays before the value.
//
// LB encoding of a signed 64-bit integer v:
//   -110 <= v <= 110: one byte, v as a signed 8-bit value;
//   v = INT64_MIN:    one byte 0x80;
//   otherwise:        a lead byte 110 + n (negative v: -(110 + n)), then the
//                     n significant bytes of |v|, least significant first.
// An LB string (data) is an LB length L and L bytes of UTF-8 text (raw
// bytes); L = -1 stands for nil, L = 0 for the empty string (data).
// This layout is stored in databases and files: it must never change.

// Always false on the supported hosts; passed as `bigEndian` it means host
// order.
bool KSIsHostBigEndian();

// Writers: false only for a null buffer (nothing is written).
bool KSAppendUInt16(void* buffer, uint64_t* offset, uint16_t value, bool bigEndian);
bool KSAppendUInt32(void* buffer, uint64_t* offset, uint32_t value, bool bigEndian);
bool KSAppendUInt64(void* buffer, uint64_t* offset, uint64_t value, bool bigEndian);
bool KSAppendFloat(void* buffer, uint64_t* offset, float value, bool bigEndian);
bool KSAppendDouble(void* buffer, uint64_t* offset, double value, bool bigEndian);

// Readers: false only for a null buffer (nothing moves); the value is stored
// when `value` is given. KSScanFloat and KSScanDouble in host order copy the
// bytes straight into `value` and answer false without one.
bool KSScanUInt16(const void* buffer, uint64_t* offset, bool bigEndian, uint16_t* value);
bool KSScanUInt32(const void* buffer, uint64_t* offset, bool bigEndian, uint32_t* value);
bool KSScanUInt64(const void* buffer, uint64_t* offset, bool bigEndian, uint64_t* value);
bool KSScanFloat(const void* buffer, uint64_t* offset, bool bigEndian, float* value);
bool KSScanDouble(const void* buffer, uint64_t* offset, bool bigEndian, double* value);

// Value readers: 0 for a null buffer.
uint8_t KSScanUInt8Value(const void* buffer, uint64_t* offset);
uint16_t KSScanUInt16Value(const void* buffer, uint64_t* offset, bool bigEndian);
uint32_t KSScanUInt32Value(const void* buffer, uint64_t* offset, bool bigEndian);
uint64_t KSScanUInt64Value(const void* buffer, uint64_t* offset, bool bigEndian);

// Copies `length` bytes from source + *sourceOffset to destination +
// *destinationOffset and advances both offsets. A null buffer or a length of
// 0 copies and moves nothing; the answer is true when both buffers are given.
bool KSScanBytes(void* destination, uint64_t* destinationOffset, const void* source,
                 uint64_t* sourceOffset, uint64_t length);

// The LB length that stands for nil: -1.
int64_t KSLBEncodedNilLength();

// Writes the LB form (1 to 9 bytes; the caller gives 9 bytes of room).
// False only for a null buffer.
bool KSAppendLBEncodedInt(void* buffer, uint64_t* offset, int64_t value);

// `length` is the buffer's whole length in bytes (offsets count from the
// buffer's start). Answers false for a null buffer or value, for a value
// that does not fit in the buffer, and for an invalid lead byte (0x77 to
// 0x7F, 0x81 to 0x89; logged "Invalid LB encoded length: %d of %d"); then
// nothing moves. Longer forms than the shortest are accepted (6F 05 is 5).
bool KSScanLBEncodedInt(const void* buffer, uint64_t length, uint64_t* offset, int64_t* value);

// An LB string: L = 0 gives "", L = -1 gives nil (no further bytes read).
// False when the length cannot be read, is below -1 or runs past the buffer
// (the offset stays before the value), or when the text is not valid UTF-8
// (the offset moves past it and the string is nil). Without `string` the
// bytes are still consumed and not checked.
bool KSScanLBEncodedString(const void* buffer, uint64_t length, uint64_t* offset,
                           std::optional<std::string>* string);
// An LB data: as the string, with raw bytes.
bool KSScanLBEncodedData(const void* buffer, uint64_t length, uint64_t* offset,
                         std::optional<platform::Bytes>* data);
// The payload step of the data reader: `dataLength` bytes at the offset; a
// dataLength of 0 gives nil and true. False, with nothing moved, when the
// bytes run past the buffer's `length`.
bool KSScanDataOfLength(const void* buffer, uint64_t length, uint64_t* offset,
                        std::optional<platform::Bytes>* data, uint64_t dataLength);

// Data conversions, values in their raw host (little-endian) bytes.
platform::Bytes KSDataWithInt32(int32_t value);
// The first 4 bytes; 0 for data shorter than 4 bytes.
int32_t KSInt32ValueFromData(const platform::Bytes& data);
// nil: the default; exactly 4 bytes: the value; any other length: the
// default, after logging a failed expectation.
uint32_t KSUInt32ValueFromDataWithDefaultValue(const std::optional<platform::Bytes>& data,
                                               uint32_t defaultValue);
platform::Bytes KSDataWithInt64(int64_t value);
// The first 8 bytes; 0 for data shorter than 8 bytes.
int64_t KSInt64ValueFromData(const platform::Bytes& data);
platform::Bytes KSDataWithDouble(double value);
// nil: the default; exactly 8 bytes: the value; any other length: the
// default, after logging a failed expectation.
double KSDoubleValueFromDataWithDefaultValue(const std::optional<platform::Bytes>& data,
                                             double defaultValue);
// nil for nil data and for bytes that are not valid UTF-8; "" for empty data.
std::optional<std::string> KSStringFromUTF8Data(const std::optional<platform::Bytes>& data);

namespace ks_detail {
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF), as the LB string reader requires.
bool isValidUTF8Bytes(const void* bytes, uint64_t length);
} // namespace ks_detail
