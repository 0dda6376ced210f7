#include "foundation/data/KSDataExtension.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace {

// zlib counts its buffers in 32-bit units: longer buffers are fed in pieces.
constexpr uint64_t kZlibChunk = UINT_MAX;
constexpr size_t kDeflateStep = 16384;

// Hands zlib the next piece of input once it has used up the last one.
void feedInput(z_stream& stream, const uint8_t*& next, uint64_t& remaining) {
    if (stream.avail_in != 0 || remaining == 0)
        return;
    uint64_t piece = std::min(remaining, kZlibChunk);
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = uInt(piece);
    next += piece;
    remaining -= piece;
}

void pointOutput(z_stream& stream, platform::Bytes& out, uint64_t produced) {
    stream.next_out = out.data() + produced;
    stream.avail_out = uInt(std::min<uint64_t>(out.size() - produced, kZlibChunk));
}

} // namespace

namespace KSData {

std::optional<platform::Bytes> zlibDeflate(const platform::Bytes& data) {
    return zlibDeflate(data.data(), data.size());
}

std::optional<platform::Bytes> zlibDeflate(const void* bytes, uint64_t length) {
    if (length == 0 || !bytes)
        return platform::Bytes();
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    // Most data fits the bound zlib gives for its input in one step.
    uLong bound = deflateBound(&stream, uLong(std::min(length, kZlibChunk)));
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
        status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<platform::Bytes> zlibInflate(const platform::Bytes& data, uint64_t maxLength) {
    return zlibInflate(data.data(), data.size(), maxLength);
}

std::optional<platform::Bytes> zlibInflate(const void* bytes, uint64_t length,
                                           uint64_t maxLength) {
    if (length == 0 || !bytes)
        return platform::Bytes();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    // The buffer may hold one byte past the limit, so output of exactly
    // maxLength bytes is told apart from output that goes on.
    uint64_t ceiling = maxLength == UINT64_MAX ? UINT64_MAX : maxLength + 1;
    uint64_t first = std::max<uint64_t>(length + length / 2, 64);
    platform::Bytes out(size_t(std::min(first, ceiling)));
    auto next = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = length;
    uint64_t produced = 0;
    bool complete = false;
    for (;;) {
        feedInput(stream, next, remaining);
        if (produced == out.size()) {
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
    if (!complete || !ended || produced > maxLength)
        return std::nullopt;
    out.resize(size_t(produced));
    return out;
}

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
