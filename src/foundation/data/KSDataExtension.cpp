/*
 * Builds byte buffers and takes them apart: numbers, C strings and LB values are appended to data,
 * integers are turned into big-endian data and back, images are told by their signature, and zlib
 * streams are packed and unpacked. The number appenders write little-endian while the encode and
 * decode pairs use big-endian, so a decoder here does not undo an appender. The compressors share
 * two helpers that hand zlib its input and output in pieces around one growing buffer. Nothing is
 * kept between calls.
 */
#include "foundation/data/KSDataExtension.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include <zlib.h>

#include "foundation/data/KSByteOrder.h"

namespace {

// zlib counts its buffers in 32-bit units: longer buffers are fed in pieces.
constexpr uint64_t kZlibChunk = UINT_MAX;
constexpr size_t kDeflateStep = 16384;

// Hands zlib the next piece of input once it has used up the last one.
void feedInput(z_stream& stream, const uint8_t*& next, uint64_t& remaining) {
    // zlib may stop with input left over because the output is full. That rest must stay in place,
    // since setting next_in again would skip it.
    if (stream.avail_in != 0 || remaining == 0)
        return;
    // An input of 5368709120 bytes goes in as 4294967295 bytes, then 1073741825.
    uint64_t piece = std::min(remaining, kZlibChunk);
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = uInt(piece);
    next += piece;
    // Zero remaining means the last piece has been handed over, not that zlib has used it up.
    remaining -= piece;
}

// Called before each zlib step, because a resize of `out` may move its storage and leave next_out
// dangling. The caller keeps `produced` below the buffer's size, so there is room for at least one
// byte.
void pointOutput(z_stream& stream, platform::Bytes& out, uint64_t produced) {
    stream.next_out = out.data() + produced;
    stream.avail_out = uInt(std::min<uint64_t>(out.size() - produced, kZlibChunk));
}

// T is deduced from both the value and the writer, so a writer of another width does not compile
// and the array fits what is written. The uint16_t 0x1234 is appended as 34 12.
template <typename T>
void appendNumber(platform::Bytes& data, T value, bool (*writer)(void*, uint64_t*, T, bool)) {
    uint8_t bytes[sizeof(T)];
    writer(bytes, nullptr, value, false);
    data.insert(data.end(), bytes, bytes + sizeof(T));
}

// The big-endian counterpart for data that holds just the number: the uint32_t 258 gives 00 00 01
// 02.
template <typename T>
platform::Bytes encodedNumber(T value, bool (*writer)(void*, uint64_t*, T, bool)) {
    platform::Bytes data(sizeof(T));
    writer(data.data(), nullptr, value, true);
    return data;
}

// Checks the length itself, so callers may probe past the end and get false. The cast matters
// where char is signed: '\x89' would be -119 there and never equal the byte 0x89.
bool hasPrefix(const platform::Bytes& data, size_t at, std::string_view prefix) {
    return data.size() >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin() + long(at),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// Each byte is widened before its shift, as a promoted int would shift a high top byte into the
// sign bit. The caller makes sure that 4 bytes lie at `at`.
uint32_t littleUInt32(const platform::Bytes& data, size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

uint32_t bigUInt32(const platform::Bytes& data, size_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           uint32_t(data[at + 3]);
}

// The 4 bytes between the signature and "IHDR" are the chunk's length and are not looked at.
bool isPNG(const platform::Bytes& d) {
    return hasPrefix(d, 0, "\x89PNG\r\n\x1a\n") && hasPrefix(d, 12, "IHDR");
}

bool isJPEG(const platform::Bytes& d) {
    return d.size() >= 4 && hasPrefix(d, 0, "\xFF\xD8\xFF");
}

bool isGIF(const platform::Bytes& d) {
    return d.size() >= 13 && (hasPrefix(d, 0, "GIF87a") || hasPrefix(d, 0, "GIF89a"));
}

// The views carry an explicit length because the signatures contain a NUL, at which a plain
// literal would end.
bool isTIFF(const platform::Bytes& d) {
    return d.size() >= 8 && (hasPrefix(d, 0, std::string_view("II*\0", 4)) ||
                             hasPrefix(d, 0, std::string_view("MM\0*", 4)));
}

// 26 bytes are the 14-byte file header and the smallest header that can follow, 12 bytes. Two
// letters alone would match ordinary text, so the header size is tested too.
bool isBMP(const platform::Bytes& d) {
    if (d.size() < 26 || !hasPrefix(d, 0, "BM"))
        return false;
    // The size of the header that follows the file header tells its version.
    switch (littleUInt32(d, 14)) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

bool isICO(const platform::Bytes& d) {
    if (d.size() < 22 || !hasPrefix(d, 0, std::string_view("\0\0\1\0", 4)))
        return false;
    // The little-endian image count: 02 00 is 2, and a directory of no images is refused.
    return (d[4] | d[5] << 8) > 0;
}

// The RIFF size in bytes 4 to 7 is ignored. "VP8" without a fourth letter covers the lossy,
// lossless and extended forms.
bool isWebP(const platform::Bytes& d) {
    return hasPrefix(d, 0, "RIFF") && hasPrefix(d, 8, "WEBP") && hasPrefix(d, 12, "VP8");
}

bool isHEIF(const platform::Bytes& d) {
    if (d.size() < 16 || !hasPrefix(d, 4, "ftyp"))
        return false;
    static constexpr std::string_view brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                                  "heis", "hevm", "hevs", "mif1", "msf1"};
    auto isBrandAt = [&](size_t at) {
        for (auto brand : brands)
            if (hasPrefix(d, at, brand))
                return true;
        return false;
    };
    // The major brand, then the compatible brands after the minor version.
    size_t boxEnd = std::min<size_t>(bigUInt32(d, 0), d.size());
    if (isBrandAt(8))
        return true;
    // A box of 24 bytes has compatible brands at 16 and 20. With a box size below 20 the loop does
    // not run and the major brand alone decides.
    for (size_t at = 16; at + 4 <= boxEnd; at += 4)
        if (isBrandAt(at))
            return true;
    return false;
}

} // namespace

namespace KSData {

void appendByte(platform::Bytes& data, uint8_t value) {
    data.push_back(value);
}

void appendUInt16(platform::Bytes& data, uint16_t value) {
    appendNumber(data, value, KSAppendUInt16);
}

void appendUInt32(platform::Bytes& data, uint32_t value) {
    appendNumber(data, value, KSAppendUInt32);
}

void appendUInt64(platform::Bytes& data, uint64_t value) {
    appendNumber(data, value, KSAppendUInt64);
}

void appendFloat(platform::Bytes& data, float value) {
    appendNumber(data, value, KSAppendFloat);
}

void appendDouble(platform::Bytes& data, double value) {
    appendNumber(data, value, KSAppendDouble);
}

void appendCStringWithNullTerminate(platform::Bytes& data, const char* string, bool nullTerminate) {
    if (!string)
        return;
    // The extra byte is the string's own terminator: "ab" appends 61 62 00 with it, and an empty
    // string a single 00.
    size_t length = std::strlen(string) + (nullTerminate ? 1 : 0);
    data.insert(data.end(), string, string + length);
}

void appendCString(platform::Bytes& data, const char* string) {
    appendCStringWithNullTerminate(data, string, false);
}

void appendLBEncodedInt(platform::Bytes& data, int64_t value) {
    uint8_t bytes[16];
    // Serves as the start offset and, after the call, as the number of bytes written: 300 gives 70
    // 2C 01 and a length of 3.
    uint64_t length = 0;
    KSAppendLBEncodedInt(bytes, &length, value);
    data.insert(data.end(), bytes, bytes + length);
}

void appendLBEncodedString(platform::Bytes& data, const std::optional<std::string>& string) {
    if (!string) {
        appendLBEncodedInt(data, KSLBEncodedNilLength());
        return;
    }
    // Text that is not valid UTF-8 is therefore read back as "", not as nil.
    if (string->empty() || !ks_detail::isValidUTF8Bytes(string->data(), string->size())) {
        appendLBEncodedInt(data, 0);
        return;
    }
    appendLBEncodedInt(data, int64_t(string->size()));
    data.insert(data.end(), string->begin(), string->end());
}

void appendLBEncodedData(platform::Bytes& data, const std::optional<platform::Bytes>& value) {
    if (!value) {
        appendLBEncodedInt(data, KSLBEncodedNilLength());
        return;
    }
    appendLBEncodedInt(data, int64_t(value->size()));
    data.insert(data.end(), value->begin(), value->end());
}

platform::Bytes dataWithEncodedUnsignedLongLong(uint64_t value) {
    return encodedNumber(value, KSAppendUInt64);
}

uint64_t decodeUnsignedLongLongValue(const platform::Bytes& data) {
    // The size is tested here because the reader trusts its caller. A 0 can mean short data or a
    // stored zero.
    return data.size() < 8 ? 0 : KSScanUInt64Value(data.data(), nullptr, true);
}

// Negative values travel as two's complement, which decodeIntValue casts back: -2 is FF FF FF FE.
platform::Bytes dataWithEncodedInt(int32_t value) {
    return encodedNumber(uint32_t(value), KSAppendUInt32);
}

int32_t decodeIntValue(const platform::Bytes& data) {
    return int32_t(decodeUnsignedIntValue(data));
}

platform::Bytes dataWithEncodedUnsignedInt(uint32_t value) {
    return encodedNumber(value, KSAppendUInt32);
}

uint32_t decodeUnsignedIntValue(const platform::Bytes& data) {
    return data.size() < 4 ? 0 : KSScanUInt32Value(data.data(), nullptr, true);
}

platform::Bytes initWithByteNumbers(const platform::Array& numbers) {
    platform::Bytes data;
    data.reserve(numbers.size());
    // The number's own signedness picks the accessor; the cast then keeps the low byte, so -1
    // gives FF and 300 gives 2C.
    for (const auto& number : numbers)
        data.push_back(number.isUnsignedNumber() ? uint8_t(number.uint64Value())
                                                 : uint8_t(number.int64Value()));
    return data;
}

platform::Bytes dataWithByteNumbers(const platform::Array& numbers) {
    return initWithByteNumbers(numbers);
}

// Each test guards its own length, so empty data is simply no image. Only leading bytes are
// examined; a damaged image can still pass.
bool isImage(const platform::Bytes& data) {
    return isPNG(data) || isJPEG(data) || isGIF(data) || isTIFF(data) || isBMP(data) ||
           isICO(data) || isWebP(data) || isHEIF(data);
}

std::optional<platform::Bytes> zlibDeflate(const platform::Bytes& data) {
    return zlibDeflate(data.data(), data.size());
}

std::optional<platform::Bytes> zlibDeflate(const void* bytes, uint64_t length) {
    if (length == 0 || !bytes)
        return platform::Bytes();
    // Zeroed allocator fields make zlib use its default allocation; they must be set before the
    // init call.
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    // Most data fits the bound zlib gives for its input in one step.
    uLong bound = deflateBound(&stream, uLong(std::min(length, kZlibChunk)));
    // For input beyond one piece the bound covers the first piece only, and the loop doubles the
    // buffer as needed.
    platform::Bytes out(std::max<size_t>(kDeflateStep, bound));
    auto next = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = length;
    uint64_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK || status == Z_BUF_ERROR) {
        feedInput(stream, next, remaining);
        if (produced == out.size())
            out.resize(out.size() * 2);
        pointOutput(stream, out, produced);
        uInt room = stream.avail_out;
        // Z_FINISH, once given, must be repeated until the stream ends. That holds because
        // `remaining` never grows again.
        status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
    }
    // Comes before the status test so that zlib's memory is released on failure too.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<platform::Bytes> zlibInflate(const platform::Bytes& data, uint64_t maxLength) {
    return zlibInflate(data.data(), data.size(), maxLength);
}

std::optional<platform::Bytes> zlibInflate(const void* bytes, uint64_t length, uint64_t maxLength) {
    if (length == 0 || !bytes)
        return platform::Bytes();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    // The buffer may hold one byte past the limit, so output of exactly
    // maxLength bytes is told apart from output that goes on.
    uint64_t ceiling = maxLength == UINT64_MAX ? UINT64_MAX : maxLength + 1;
    uint64_t first = std::max<uint64_t>(length + length / 2, 64);
    // 1000 bytes of input start with 1500 of output, or with 101 when maxLength is 100.
    platform::Bytes out(size_t(std::min(first, ceiling)));
    auto next = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = length;
    uint64_t produced = 0;
    bool complete = false;
    for (;;) {
        feedInput(stream, next, remaining);
        if (produced == out.size()) {
            // The byte past the limit has been written, so the output is too long; `complete`
            // stays false and the answer is nil.
            if (out.size() >= ceiling)
                break;
            // Geometric growth keeps the total work linear in the output.
            uint64_t grown = std::max<uint64_t>(out.size(), 1) * 2;
            out.resize(size_t(std::min(grown, ceiling)));
        }
        pointOutput(stream, out, produced);
        uInt room = stream.avail_out;
        int status = inflate(&stream, Z_SYNC_FLUSH);
        produced += room - stream.avail_out;
        // Input after the end of the stream is ignored.
        if (status == Z_STREAM_END) {
            complete = true;
            break;
        }
        // Z_BUF_ERROR with output room left means the input ran out before
        // the stream ended: truncated data.
        bool needsRoom = status == Z_BUF_ERROR && stream.avail_out == 0;
        if (status != Z_OK && !needsRoom)
            break;
    }
    bool ended = inflateEnd(&stream) == Z_OK;
    // A stream of exactly maxLength + 1 bytes can end normally inside the buffer, so the length is
    // tested even when complete.
    if (!complete || !ended || produced > maxLength)
        return std::nullopt;
    out.resize(size_t(produced));
    return out;
}

// The algorithm and the length passed with it must match in each of these wrappers. The text has
// two characters a byte, 32 for MD5.
std::string md5(const platform::Bytes& data) {
    return KSHexDigestOfData(KSDigestMD5, KSDigestMD5Length, data);
}

std::string sha1(const platform::Bytes& data) {
    return KSHexDigestOfData(KSDigestSHA1, KSDigestSHA1Length, data);
}

std::string sha224(const platform::Bytes& data) {
    return KSHexDigestOfData(KSDigestSHA224, KSDigestSHA224Length, data);
}

std::string sha256(const platform::Bytes& data) {
    return KSHexDigestOfData(KSDigestSHA256, KSDigestSHA256Length, data);
}

std::string sha384(const platform::Bytes& data) {
    return KSHexDigestOfData(KSDigestSHA384, KSDigestSHA384Length, data);
}

std::string sha512(const platform::Bytes& data) {
    return KSHexDigestOfData(KSDigestSHA512, KSDigestSHA512Length, data);
}

} // namespace KSData
