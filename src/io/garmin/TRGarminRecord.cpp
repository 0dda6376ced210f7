/*
 * Takes one record at a time from the file into memory, then decodes its fields from that buffer.
 * The file side compares the announced length with the real end of the file before it sizes the
 * body. On the body side, fixed-size fields and skips go through take, which checks the bytes left
 * before it moves the offset, while strings search for their NUL within the same range. The reader
 * keeps a bare pointer into the body's vector, so the vector must outlive it and not be resized
 * meanwhile.
 */
#include "io/garmin/TRGarminRecord.h"

#include <cstring>

#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/runtime/KSException.h"
#include "foundation/text/KSStringCore.h"

void TRGarminRaiseOverstep() {
    throw KSException(KSFileHandleExceptionName, KSFileHandleOverstepReason);
}

TRGarminRecord TRGarminReadRecord(platform::FileHandle& handle) {
    int32_t length = KSFileHandle::readInt32(handle);
    TRGarminRecord record;
    record.type = KSFileHandle::readByte(handle);
    int64_t here = handle.offsetInFile();
    // The end is found by seeking there, so the position must be put back at the body before
    // anything more is read.
    int64_t end = handle.seekToEndOfFile();
    if (here < 0 || end < here || handle.seekToFileOffset(uint64_t(here)) != here)
        TRGarminRaiseOverstep();
    // A negative length would step back and read the same records again for
    // ever; a length past the end would size the body by a lie.
    if (length < 0 || int64_t(length) > end - here)
        TRGarminRaiseOverstep();
    record.body.resize(size_t(length));
    KSFileHandle::readDataOfLengthToBufferBufferLength(handle, length, record.body.data(), length);
    return record;
}

// For example, 1073741824 gives 90 and the lowest int32 gives -180.
double TRGarminDegreesOfSemicircles(int32_t semicircles) {
    return double(semicircles) * 180.0 / 2147483648.0;
}

const uint8_t* TRGarminRecordReader::take(size_t count) {
    if (count > bytesLeft())
        TRGarminRaiseOverstep();
    const uint8_t* at = data_ + offset_;
    offset_ += count;
    return at;
}

uint8_t TRGarminRecordReader::readByte() {
    return *take(1);
}

int16_t TRGarminRecordReader::readInt16() {
    const uint8_t* b = take(2);
    // The cast through uint16_t brings the sign back: bytes FE FF make 0xFFFE, which is -2.
    return int16_t(uint16_t(b[0] | (b[1] << 8)));
}

uint32_t TRGarminRecordReader::readUInt32() {
    const uint8_t* b = take(4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int32_t TRGarminRecordReader::readInt32() {
    return int32_t(readUInt32());
}

double TRGarminRecordReader::readDouble() {
    const uint8_t* b = take(8);
    // Building the bits from the last byte down makes the result independent of the host's byte
    // order; memcpy then carries them over unchanged.
    uint64_t bits = 0;
    for (size_t i = 8; i-- > 0;)
        bits = (bits << 8) | b[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void TRGarminRecordReader::skip(size_t count) {
    take(count);
}

void TRGarminRecordReader::skipThroughNul() {
    // An empty body has no bytes at all (and no buffer to search).
    if (bytesLeft() == 0)
        TRGarminRaiseOverstep();
    const void* nul = std::memchr(data_ + offset_, 0, bytesLeft());
    if (!nul)
        TRGarminRaiseOverstep();
    offset_ = size_t(static_cast<const uint8_t*>(nul) - data_) + 1;
}

std::optional<std::string> TRGarminRecordReader::readString(KSStringEncoding encoding) {
    size_t start = offset_;
    skipThroughNul();
    // The offset already stands past the NUL, hence the extra 1: "AB" read from offset 4 ends at
    // offset 7, and 7 - 4 - 1 is 2.
    size_t length = offset_ - start - 1;
    if (length == 0)
        return std::nullopt;
    std::string_view bytes(reinterpret_cast<const char*>(data_ + start), length);
    auto text = KSString::stringWithBytesEncoding(bytes, encoding);
    if (text && text->empty())
        return std::nullopt;
    return text;
}

double TRGarminRecordReader::readLocationDegrees() {
    return TRGarminDegreesOfSemicircles(readInt32());
}

TRLocationCoordinate TRGarminRecordReader::readPosition() {
    double latitude = readLocationDegrees();
    double longitude = readLocationDegrees();
    return TRLocationCoordinate{latitude, longitude};
}

uint32_t TRGarminRecordReader::boundedCount(int32_t count, size_t minimumBytes) const {
    // Dividing the bytes left avoids a product that could overflow. With 10 bytes left and 4 per
    // item, 10 / 4 allows 2 items, so a count of 3 raises.
    if (count < 0 || (minimumBytes > 0 && size_t(count) > bytesLeft() / minimumBytes))
        TRGarminRaiseOverstep();
    return uint32_t(count);
}

uint32_t TRGarminRecordReader::readBoundedCount(size_t minimumBytes) {
    int32_t count = readInt32();
    return boundedCount(count, minimumBytes);
}
