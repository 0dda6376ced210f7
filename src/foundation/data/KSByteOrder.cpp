/*
 * Writes and reads integers, floating-point values, byte runs and length-prefixed strings or data
 * in raw buffers. The public functions mostly forward to the file-local templates, which work at
 * buffer plus offset and then move the offset past what they handled; a null offset means the
 * start of the buffer and is not written back. The append functions take no capacity, so the
 * caller provides the room. The LB scans take the buffer's total length and check against it, and
 * strings and data build on the LB integer that precedes their payload.
 */
#include "foundation/data/KSByteOrder.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/log/KSFileLog.h"

namespace {

uint8_t* at(void* buffer, const uint64_t* offset) {
    return static_cast<uint8_t*>(buffer) + (offset ? *offset : 0);
}

const uint8_t* at(const void* buffer, const uint64_t* offset) {
    return static_cast<const uint8_t*>(buffer) + (offset ? *offset : 0);
}

void advance(uint64_t* offset, uint64_t count) {
    if (offset)
        *offset += count;
}

// Big-endian order puts the most significant byte first, so the 16-bit value 0x1234 becomes 0x12,
// 0x34. Otherwise the bytes are copied as they lie in the host's memory.
template <typename T> bool appendUnsigned(void* buffer, uint64_t* offset, T value, bool bigEndian) {
    if (!buffer)
        return false;
    uint8_t* p = at(buffer, offset);
    if (bigEndian) {
        for (size_t i = 0; i < sizeof(T); ++i)
            p[i] = uint8_t(value >> (8 * (sizeof(T) - 1 - i)));
    } else {
        std::memcpy(p, &value, sizeof(T));
    }
    advance(offset, sizeof(T));
    return true;
}

template <typename T> T readUnsigned(const uint8_t* p, bool bigEndian) {
    T value = 0;
    if (bigEndian) {
        // Each step moves the earlier bytes up and adds the next one below: 0x12, then 0x34, gives
        // 0x1234. The cast back to T drops the bits that integer promotion would keep for narrow
        // types.
        for (size_t i = 0; i < sizeof(T); ++i)
            value = T(value << 8) | p[i];
    } else {
        std::memcpy(&value, p, sizeof(T));
    }
    return value;
}

// A null value still advances the offset, which lets a caller skip a field. A null buffer changes
// neither the offset nor the value.
template <typename T>
bool scanUnsigned(const void* buffer, uint64_t* offset, bool bigEndian, T* value) {
    if (!buffer)
        return false;
    T v = readUnsigned<T>(at(buffer, offset), bigEndian);
    advance(offset, sizeof(T));
    if (value)
        *value = v;
    return true;
}

template <typename F, typename U>
bool scanFloating(const void* buffer, uint64_t* offset, bool bigEndian, F* value) {
    if (!buffer)
        return false;
    // In host order the bytes go straight into the result, so a null value fails here without
    // moving the offset, whereas the big-endian path below skips the field and succeeds.
    if (!bigEndian)
        return value && KSScanBytes(value, nullptr, buffer, offset, sizeof(F));
    // The bits are assembled as an integer and reinterpreted only at the end, because byte order
    // has to be settled before they mean anything as a floating-point number.
    U bits = 0;
    scanUnsigned<U>(buffer, offset, true, &bits);
    if (value)
        *value = std::bit_cast<F>(bits);
    return true;
}

// Writes eight bytes whatever the size of the value, so p needs room for all of them.
void storeLittleEndian64(uint8_t* p, uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            p[i] = uint8_t(value >> (8 * i));
    }
}

// Reads eight bytes whatever the caller needs of them; KSScanLBEncodedInt checks that they are
// there and masks off the surplus.
uint64_t loadLittleEndian64(const uint8_t* p) {
    uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(p[i]) << (8 * i);
    }
    return value;
}

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isValidUTF8(const uint8_t* p, uint64_t length) {
    // At the top of the loop, i stands on the first byte of a character.
    uint64_t i = 0;
    while (i < length) {
        uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        uint64_t extra;
        // These bounds apply to the second byte alone, where overlong forms, surrogates and values
        // that are too large show up. For example, 0xED 0xA0 0x80 would be the surrogate U+D800,
        // so 0xED lowers the upper bound to 0x9F.
        uint8_t low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            // Stray continuation bytes end here, as do 0xC0 and 0xC1, which could only start
            // overlong forms, and everything from 0xF5 up.
            return false;
        }
        // The character takes extra + 1 bytes. With lead 0xE2 and two bytes left, 2 <= 2 fails
        // before the missing third byte is read.
        if (length - i <= extra)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (uint64_t k = 2; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Bytes left in a buffer of `length` after the offset (0 past the end).
uint64_t remainingBytes(uint64_t length, const uint64_t* offset) {
    uint64_t start = offset ? *offset : 0;
    // Comparing first keeps the unsigned subtraction from wrapping when the offset lies past the
    // end.
    return start < length ? length - start : 0;
}

// Reads an LB length for a string or data: false unless it is -1, 0 or a
// count that fits in what remains after it. `after` is the offset past it.
bool scanPayloadLength(const void* buffer, uint64_t length, const uint64_t* offset,
                       int64_t* payload, uint64_t* after) {
    // Works on a copy, so a rejected length leaves the caller's offset where it was.
    uint64_t local = offset ? *offset : 0;
    if (!KSScanLBEncodedInt(buffer, length, &local, payload))
        return false;
    if (*payload < KSLBEncodedNilLength())
        return false;
    // The sign is tested before the cast, since -1 would turn into a huge unsigned count.
    if (*payload > 0 && uint64_t(*payload) > remainingBytes(length, &local))
        return false;
    *after = local;
    return true;
}

// A failed expectation with the condition and function texts that readers
// of the error log know.
#define KSExpectationFailedWithTexts(condition, function)                                          \
    ks_detail::expectationFailed(condition, function, __FILE__, __LINE__)

} // namespace

bool KSIsHostBigEndian() {
    return std::endian::native == std::endian::big;
}

bool KSAppendUInt16(void* buffer, uint64_t* offset, uint16_t value, bool bigEndian) {
    return appendUnsigned(buffer, offset, value, bigEndian);
}

bool KSAppendUInt32(void* buffer, uint64_t* offset, uint32_t value, bool bigEndian) {
    return appendUnsigned(buffer, offset, value, bigEndian);
}

bool KSAppendUInt64(void* buffer, uint64_t* offset, uint64_t value, bool bigEndian) {
    return appendUnsigned(buffer, offset, value, bigEndian);
}

bool KSAppendFloat(void* buffer, uint64_t* offset, float value, bool bigEndian) {
    // bit_cast keeps the exact bit pattern, so the value takes the same byte-order path as an
    // integer of its size.
    return appendUnsigned(buffer, offset, std::bit_cast<uint32_t>(value), bigEndian);
}

bool KSAppendDouble(void* buffer, uint64_t* offset, double value, bool bigEndian) {
    return appendUnsigned(buffer, offset, std::bit_cast<uint64_t>(value), bigEndian);
}

bool KSScanUInt16(const void* buffer, uint64_t* offset, bool bigEndian, uint16_t* value) {
    return scanUnsigned(buffer, offset, bigEndian, value);
}

bool KSScanUInt32(const void* buffer, uint64_t* offset, bool bigEndian, uint32_t* value) {
    return scanUnsigned(buffer, offset, bigEndian, value);
}

bool KSScanUInt64(const void* buffer, uint64_t* offset, bool bigEndian, uint64_t* value) {
    return scanUnsigned(buffer, offset, bigEndian, value);
}

bool KSScanFloat(const void* buffer, uint64_t* offset, bool bigEndian, float* value) {
    return scanFloating<float, uint32_t>(buffer, offset, bigEndian, value);
}

bool KSScanDouble(const void* buffer, uint64_t* offset, bool bigEndian, double* value) {
    return scanFloating<double, uint64_t>(buffer, offset, bigEndian, value);
}

// Gives 0 for a null buffer, which the caller cannot tell from a stored zero; the wider variants
// below do the same through their preset value.
uint8_t KSScanUInt8Value(const void* buffer, uint64_t* offset) {
    if (!buffer)
        return 0;
    uint8_t value = *at(buffer, offset);
    advance(offset, 1);
    return value;
}

uint16_t KSScanUInt16Value(const void* buffer, uint64_t* offset, bool bigEndian) {
    uint16_t value = 0;
    KSScanUInt16(buffer, offset, bigEndian, &value);
    return value;
}

uint32_t KSScanUInt32Value(const void* buffer, uint64_t* offset, bool bigEndian) {
    uint32_t value = 0;
    KSScanUInt32(buffer, offset, bigEndian, &value);
    return value;
}

uint64_t KSScanUInt64Value(const void* buffer, uint64_t* offset, bool bigEndian) {
    uint64_t value = 0;
    KSScanUInt64(buffer, offset, bigEndian, &value);
    return value;
}

// Each side has its own offset, and both move by length. The two regions must not overlap, as
// memcpy requires. Null pointers fail even when length is 0.
bool KSScanBytes(void* destination, uint64_t* destinationOffset, const void* source,
                 uint64_t* sourceOffset, uint64_t length) {
    if (!destination || !source)
        return false;
    if (length == 0)
        return true;
    std::memcpy(at(destination, destinationOffset), at(source, sourceOffset), size_t(length));
    advance(destinationOffset, length);
    advance(sourceOffset, length);
    return true;
}

int64_t KSLBEncodedNilLength() {
    return -1;
}

// Values from -110 to 110 take one byte. Others get a lead byte of 110 + n, negated for negative
// values, followed by the n low bytes of the magnitude, lowest first. So 300 becomes 112, 0x2C,
// 0x01, and -300 becomes 144 (-112 as a signed byte), 0x2C, 0x01.
bool KSAppendLBEncodedInt(void* buffer, uint64_t* offset, int64_t value) {
    if (!buffer)
        return false;
    uint8_t* p = at(buffer, offset);
    // One unsigned comparison covers both ends of the range: -110 maps to 0 and 110 to 220, while
    // -111 wraps to a huge number.
    if (uint64_t(value) + 110 <= 220) {
        p[0] = uint8_t(value);
        advance(offset, 1);
        return true;
    }
    // The smallest value has a lead byte to itself, -128 as a signed byte. It cannot clash with
    // the other leads, which stop at -118 and 118.
    if (value == INT64_MIN) {
        p[0] = 0x80;
        advance(offset, 1);
        return true;
    }
    // The sign is applied by arithmetic (all ones for a negative value, else
    // zero) rather than by a branch, which the signs of mixed data would
    // keep mispredicting.
    uint64_t negative = uint64_t(value >> 63);
    uint64_t magnitude = (uint64_t(value) ^ negative) - negative;
    // Rounds the bit count up to whole bytes: 300 needs 9 bits, and (9 + 7) / 8 gives 2. The
    // magnitude is at least 111 here, so n runs from 1 to 8.
    uint64_t n = uint64_t(64 - std::countl_zero(magnitude) + 7) / 8;
    // All eight magnitude positions are written (the caller's 9 bytes of
    // room); only the first n count.
    storeLittleEndian64(p + 1, magnitude);
    p[0] = uint8_t(((110 + n) ^ negative) - negative);
    advance(offset, n + 1);
    return true;
}

// Reverses KSAppendLBEncodedInt. The offset and value change only on success, so after a failure
// the caller still stands on the lead byte.
bool KSScanLBEncodedInt(const void* buffer, uint64_t length, uint64_t* offset, int64_t* value) {
    if (!buffer || !value)
        return false;
    uint64_t remaining = remainingBytes(length, offset);
    if (remaining == 0)
        return false;
    const uint8_t* p = at(buffer, offset);
    uint8_t lead = p[0];
    int8_t signedLead = int8_t(lead);
    // Unsigned leads 146 to 255 are -110 to -1, so this takes in every one-byte value. What is
    // left, 111 to 145, announces a longer form or is invalid.
    if (lead <= 110 || lead > 145) {
        *value = signedLead;
        advance(offset, 1);
        return true;
    }
    if (lead == 0x80) {
        *value = INT64_MIN;
        advance(offset, 1);
        return true;
    }
    // The lead's distance beyond 110 on its side of zero, taken as an
    // absolute value rather than by a branch on the sign, which the signs of
    // mixed data would keep mispredicting (a quarter of the decoding time).
    int n = std::abs(int(signedLead)) - 110;
    // Leads such as 119 or -119 would announce nine or more bytes, which a 64-bit value cannot
    // hold.
    if (n > 8) {
        KSLogError("Invalid LB encoded length: %d of %d", n, int(signedLead));
        return false;
    }
    // The lead byte counts too, hence the 1 added to n.
    if (uint64_t(n) + 1 > remaining)
        return false;
    uint64_t magnitude = 0;
    // The fast load touches the lead plus eight bytes even when n is smaller, so it needs nine
    // remaining. With n = 2 the shift is 48 and the mask keeps the low 16 bits. Nearer the end,
    // the loop reads just the n bytes that belong to the value.
    if (remaining >= 9) {
        // One load and a mask: n is 1 to 8, so the shift is 0 to 56.
        magnitude = loadLittleEndian64(p + 1) & (~uint64_t(0) >> (64 - 8 * n));
    } else {
        for (int k = 0; k < n; ++k)
            magnitude |= uint64_t(p[1 + k]) << (8 * k);
    }
    // Negated (modulo 2^64) for a negative lead byte, without a branch the
    // signs of mixed data would keep mispredicting.
    uint64_t negative = signedLead < -110 ? ~uint64_t(0) : 0;
    magnitude = (magnitude ^ negative) - negative;
    *value = int64_t(magnitude);
    advance(offset, uint64_t(n) + 1);
    return true;
}

// Length -1 gives no string, 0 an empty one, and a positive length is followed by that many bytes
// of UTF-8: 3, 'a', 'b', 'c' gives "abc" and moves the offset by 4. If the length itself is
// rejected, the offset and string stay as they were.
bool KSScanLBEncodedString(const void* buffer, uint64_t length, uint64_t* offset,
                           std::optional<std::string>* string) {
    int64_t payload = 0;
    uint64_t after = 0;
    if (!scanPayloadLength(buffer, length, offset, &payload, &after))
        return false;
    if (payload <= 0) {
        if (string)
            *string = payload == 0 ? std::optional<std::string>("") : std::nullopt;
        if (offset)
            *offset = after;
        return true;
    }
    const char* text = static_cast<const char*>(buffer) + after;
    // The offset moves before the text is checked, so after text that does not decode the caller
    // already stands on the next item, despite the false result.
    if (offset)
        *offset = after + uint64_t(payload);
    // A caller that wants no string skips the payload without having its text validated.
    if (!string)
        return true;
    // Text that does not decode gives no string, as a failed decode does.
    if (!isValidUTF8(reinterpret_cast<const uint8_t*>(text), uint64_t(payload))) {
        string->reset();
        return false;
    }
    try {
        string->emplace(text, size_t(payload));
    } catch (const std::bad_alloc&) {
        KSLogError("Can not alloc memory for encode string length %lld", (long long)payload);
        // When memory runs out, the offset goes back to the first byte of the text, just past its
        // length.
        if (offset)
            *offset = after;
        return false;
    }
    return true;
}

bool KSScanLBEncodedData(const void* buffer, uint64_t length, uint64_t* offset,
                         std::optional<platform::Bytes>* data) {
    int64_t payload = 0;
    uint64_t after = 0;
    if (!scanPayloadLength(buffer, length, offset, &payload, &after))
        return false;
    // Zero is settled here because KSScanDataOfLength resets the result for a zero length, and
    // that would turn empty data into none.
    if (payload <= 0) {
        if (data)
            *data = payload == 0 ? std::optional<platform::Bytes>(platform::Bytes()) : std::nullopt;
        if (offset)
            *offset = after;
        return true;
    }
    try {
        // Works on after, which moves past the payload only once the copy is made. If the
        // allocation throws, after still marks the payload's start, and the handler stores that in
        // the offset.
        if (!KSScanDataOfLength(buffer, length, &after, data, uint64_t(payload)))
            return false;
    } catch (const std::bad_alloc&) {
        KSLogError("Can not alloc memory for encode data length %lld", (long long)payload);
        if (offset)
            *offset = after;
        return false;
    }
    if (offset)
        *offset = after;
    return true;
}

bool KSScanDataOfLength(const void* buffer, uint64_t length, uint64_t* offset,
                        std::optional<platform::Bytes>* data, uint64_t dataLength) {
    if (!buffer)
        return false;
    // A zero length succeeds with no data rather than empty data, and the offset stays put.
    if (dataLength == 0) {
        if (data)
            data->reset();
        return true;
    }
    if (dataLength > remainingBytes(length, offset))
        return false;
    const uint8_t* p = at(buffer, offset);
    // The copy can throw, so it comes before the offset moves.
    if (data)
        data->emplace(p, p + dataLength);
    advance(offset, dataLength);
    return true;
}

// The bytes are in host order, so they read back correctly only on a host with the same byte
// order.
platform::Bytes KSDataWithInt32(int32_t value) {
    platform::Bytes data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    return data;
}

// Shorter data gives 0, and bytes after the first four are ignored.
int32_t KSInt32ValueFromData(const platform::Bytes& data) {
    int32_t value = 0;
    if (data.size() >= sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

uint32_t KSUInt32ValueFromDataWithDefaultValue(const std::optional<platform::Bytes>& data,
                                               uint32_t defaultValue) {
    if (!data)
        return defaultValue;
    // Unlike KSInt32ValueFromData, this insists on the exact size: longer data is also reported
    // and answered with the default, while absent data gives the default without a report.
    if (data->size() != sizeof(int32_t)) {
        KSExpectationFailedWithTexts(
            "data.length == sizeof(int32_t)",
            "UInt32 KSUInt32ValueFromDataWithDefaultValue(NSData *, UInt32)");
        return defaultValue;
    }
    uint32_t value = 0;
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

platform::Bytes KSDataWithInt64(int64_t value) {
    platform::Bytes data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    return data;
}

int64_t KSInt64ValueFromData(const platform::Bytes& data) {
    int64_t value = 0;
    if (data.size() >= sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

platform::Bytes KSDataWithDouble(double value) {
    platform::Bytes data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    return data;
}

double KSDoubleValueFromDataWithDefaultValue(const std::optional<platform::Bytes>& data,
                                             double defaultValue) {
    if (!data)
        return defaultValue;
    if (data->size() != sizeof(double)) {
        KSExpectationFailedWithTexts(
            "data.length == sizeof(double)",
            "double KSDoubleValueFromDataWithDefaultValue(NSData *, double)");
        return defaultValue;
    }
    double value = 0;
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

// Absent data and malformed UTF-8 both give no string; empty data gives an empty string.
std::optional<std::string> KSStringFromUTF8Data(const std::optional<platform::Bytes>& data) {
    if (!data)
        return std::nullopt;
    if (!isValidUTF8(data->data(), data->size()))
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

namespace ks_detail {

// Makes the file-local check callable from other source files.
bool isValidUTF8Bytes(const void* bytes, uint64_t length) {
    return isValidUTF8(static_cast<const uint8_t*>(bytes), length);
}

} // namespace ks_detail
