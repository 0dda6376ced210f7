/*
 * Reads typed values one after another from a block of bytes, and on top of that locates and
 * decodes the EXIF block of a JPEG file. The reads share the position scanLocation_, which the
 * seeks clamp to the end of the block. Fixed-width reads check the room here before calling the
 * trusting KSByteOrder functions, while LB reads leave that check to KSByteOrder. For EXIF, the
 * locator returns a scanner over the TIFF block, one of the seekToExif functions puts it on an
 * IFD's entry count, and scanExifIFD then decodes the entries.
 */
#include "foundation/data/KSDataScanner.h"

#include <cstring>
#include <exception>

#include "foundation/data/KSByteOrder.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSMemory.h"
#include "platform/Format.h"

namespace {

// Component sizes of the EXIF field types 1-12; 0 for any other type.
uint64_t exifComponentSize(uint16_t format) {
    // The index is the type number itself, so slot 0 is a filler: type 3 takes 2 bytes, type 5
    // takes 8 (two 32-bit numbers).
    static constexpr uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return format < 13 ? sizes[format] : 0;
}

// ASCII fields of real files often carry UTF-8; bytes that are no UTF-8 are
// taken one character each (Latin-1), so no text is ever refused.
std::string exifText(const platform::Bytes& bytes) {
    if (ks_detail::isValidUTF8Bytes(bytes.data(), bytes.size()))
        return std::string(bytes.begin(), bytes.end());
    // One bad byte switches the whole text to this path, so valid multi-byte sequences in it are
    // split into single characters as well. No byte needs more than two bytes of output.
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t c : bytes) {
        if (c < 0x80) {
            text += char(c);
        } else {
            // E9 becomes C3 A9: the top two bits go into the first byte, the low six into the
            // second.
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// A short read at the end of the file counts as a failure, just as an error does. The handle may
// have moved by then.
bool readExactly(platform::FileHandle& handle, void* buffer, size_t length) {
    return handle.readBytes(buffer, length) == int64_t(length);
}

uint16_t bigEndian16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Walks the JPEG segments from the start of image to the first APP1 and
// answers its length field (counting its own 2 bytes), with the handle just
// after it. Nothing for a file that is no JPEG or reaches the image data
// first. Every step moves forward by at least 4 bytes, so the walk ends.
std::optional<uint16_t> findAPP1Segment(platform::FileHandle& handle) {
    // Reading starts where the handle stands, so the caller must pass it positioned at the start
    // of the image.
    uint8_t startOfImage[2];
    if (!readExactly(handle, startOfImage, 2) || startOfImage[0] != 0xFF || startOfImage[1] != 0xD8)
        return std::nullopt;
    for (;;) {
        // Kept because the read below moves the handle past the marker, while the next segment is
        // reckoned from the marker's own offset.
        int64_t markerOffset = handle.offsetInFile();
        uint8_t marker[4];
        if (markerOffset < 0 || !readExactly(handle, marker, 4) || marker[0] != 0xFF)
            return std::nullopt;
        uint16_t length = bigEndian16(marker + 2);
        // The length includes its own 2 bytes, so less than 2 is malformed. D9 ends the image, and
        // DA starts the scan, after which compressed data follows instead of segments.
        if (length < 2 || marker[1] == 0xD9 || marker[1] == 0xDA)
            return std::nullopt;
        // The first APP1 ends the walk whatever it holds; the caller checks it for the EXIF mark.
        if (marker[1] == 0xE1)
            return length;
        // The 2 marker bytes are not part of the length: a marker at 2 with length 16 puts the
        // next one at 20.
        if (handle.seekToFileOffset(uint64_t(markerOffset) + 2 + length) < 0)
            return std::nullopt;
    }
}

// The byte order of a TIFF header: "MM" 00 2A is big-endian, "II" 2A 00
// little-endian; nothing for anything else.
std::optional<bool> tiffByteOrder(const uint8_t* header) {
    if (header[0] == 0x4D && header[1] == 0x4D && header[2] == 0x00 && header[3] == 0x2A)
        return true;
    if (header[0] == 0x49 && header[1] == 0x49 && header[2] == 0x2A && header[3] == 0x00)
        return false;
    return std::nullopt;
}

} // namespace

// ---- creation

std::optional<KSDataScanner> KSDataScanner::initWithBytesNoCopyLengthBigEndian(const void* bytes,
                                                                               uint64_t length,
                                                                               bool bigEndian) {
    // With no scanner made for null or empty input, the reads can use bytes_ without testing it.
    if (bytes == nullptr || length == 0)
        return std::nullopt;
    return KSDataScanner(static_cast<const uint8_t*>(bytes), length, bigEndian);
}

std::optional<KSDataScanner> KSDataScanner::initWithDataNoCopyBigEndian(const platform::Bytes* data,
                                                                        bool bigEndian) {
    if (data == nullptr)
        return std::nullopt;
    return initWithBytesNoCopyLengthBigEndian(data->data(), data->size(), bigEndian);
}

// Without a stated byte order the numbers are read in host order, little-endian.
std::optional<KSDataScanner> KSDataScanner::initWithDataNoCopy(const platform::Bytes* data) {
    return initWithDataNoCopyBigEndian(data, false);
}

std::optional<KSDataScanner> KSDataScanner::scannerWithDataNoCopy(const platform::Bytes* data) {
    return initWithDataNoCopyBigEndian(data, false);
}

std::optional<KSDataScanner>
KSDataScanner::scannerWithDataNoCopyBigEndian(const platform::Bytes* data, bool bigEndian) {
    return initWithDataNoCopyBigEndian(data, bigEndian);
}

std::optional<KSDataScanner> KSDataScanner::scannerWithBytesNoCopyLengthBigEndian(const void* bytes,
                                                                                  uint64_t length,
                                                                                  bool bigEndian) {
    return initWithBytesNoCopyLengthBigEndian(bytes, length, bigEndian);
}

// ---- fixed-width reads

template <typename T, typename Read> bool KSDataScanner::scanFixed(T* value, Read read) {
    // The only bounds check the fixed-width reads have. With 3 bytes left, a 32-bit read fails
    // here and the position stays.
    if (remaining() < sizeof(T))
        return false;
    // Reading into a local lets a caller pass null to skip a number. KSScanFloat and KSScanDouble
    // in host order would refuse a null destination and not advance.
    T v{};
    read(&v);
    if (value)
        *value = v;
    return true;
}

// The lambda passes scanLocation_ by address and the reader advances it, so scanFixed must not add
// the width again. The other fixed-width reads work the same way.
bool KSDataScanner::scanUInt8(uint8_t* value) {
    return scanFixed(value, [this](uint8_t* v) { *v = KSScanUInt8Value(bytes_, &scanLocation_); });
}

bool KSDataScanner::scanUInt16(uint16_t* value) {
    return scanFixed(value,
                     [this](uint16_t* v) { KSScanUInt16(bytes_, &scanLocation_, bigEndian_, v); });
}

bool KSDataScanner::scanUInt32(uint32_t* value) {
    return scanFixed(value,
                     [this](uint32_t* v) { KSScanUInt32(bytes_, &scanLocation_, bigEndian_, v); });
}

bool KSDataScanner::scanUInt64(uint64_t* value) {
    return scanFixed(value,
                     [this](uint64_t* v) { KSScanUInt64(bytes_, &scanLocation_, bigEndian_, v); });
}

bool KSDataScanner::scanFloat(float* value) {
    return scanFixed(value,
                     [this](float* v) { KSScanFloat(bytes_, &scanLocation_, bigEndian_, v); });
}

bool KSDataScanner::scanDouble(double* value) {
    return scanFixed(value,
                     [this](double* v) { KSScanDouble(bytes_, &scanLocation_, bigEndian_, v); });
}

// ---- strings, LB values and runs

bool KSDataScanner::scanCString(char** string) {
    if (isAtEnd())
        return false;
    // The search is bounded by the block, so text without a NUL fails and the position stays.
    const void* nul = std::memchr(bytes_ + scanLocation_, 0, remaining());
    if (nul == nullptr)
        return false;
    // Counts the NUL, so the copy is a complete C string and the position ends up behind the
    // terminator: "ab" takes 3 bytes, an empty string 1.
    uint64_t length = uint64_t(static_cast<const uint8_t*>(nul) - (bytes_ + scanLocation_)) + 1;
    if (string)
        *string = static_cast<char*>(KSMemoryDuplicate(bytes_ + scanLocation_, length));
    scanLocation_ += length;
    return true;
}

bool KSDataScanner::scanLBEncodedInt(int64_t* value) {
    int64_t v = 0;
    // Takes the whole length of the block, not what remains, because the offset counts from the
    // block's start.
    if (!KSScanLBEncodedInt(bytes_, bytesLength_, &scanLocation_, &v))
        return false;
    if (value)
        *value = v;
    return true;
}

bool KSDataScanner::scanLBEncodedString(std::optional<std::string>* string) {
    // Skipping does not check the text: invalid UTF-8 is passed over with true here, while a
    // caller asking for the string gets false.
    if (!string)
        return KSScanLBEncodedString(bytes_, bytesLength_, &scanLocation_, nullptr);
    // The local keeps the caller's string unchanged on failure. After invalid UTF-8 the position
    // has still moved past the text.
    std::optional<std::string> v;
    if (!KSScanLBEncodedString(bytes_, bytesLength_, &scanLocation_, &v))
        return false;
    *string = std::move(v);
    return true;
}

bool KSDataScanner::scanLBEncodedData(std::optional<platform::Bytes>* data) {
    if (!data)
        return KSScanLBEncodedData(bytes_, bytesLength_, &scanLocation_, nullptr);
    std::optional<platform::Bytes> v;
    if (!KSScanLBEncodedData(bytes_, bytesLength_, &scanLocation_, &v))
        return false;
    *data = std::move(v);
    return true;
}

bool KSDataScanner::scanDataLength(std::optional<platform::Bytes>* data, uint64_t length) {
    // Comparing with what remains avoids a sum of position and length, which could overflow. A
    // length of 0 is a failure here, and a failure sets the caller's data to nil.
    if (length == 0 || length > remaining()) {
        if (data)
            *data = std::nullopt;
        return false;
    }
    if (data)
        *data = platform::Bytes(bytes_ + scanLocation_, bytes_ + scanLocation_ + length);
    scanLocation_ += length;
    return true;
}

bool KSDataScanner::scanDataToTheEnd(std::optional<platform::Bytes>* data) {
    // At the end the caller's data is left as it was, whereas scanDataLength would set it to nil.
    if (isAtEnd())
        return false;
    return scanDataLength(data, remaining());
}

// ---- chained reads

uint32_t KSDataScanner::scanUInt32WithSucceed(bool* succeed) {
    // Lets a caller start with a true flag, chain several reads and test the flag once at the end.
    // After the first failure the later reads neither move the position nor set the flag back to
    // true. A null flag means each read is tried.
    if (succeed && !*succeed)
        return 0;
    uint32_t v = 0;
    bool read = scanUInt32(&v);
    if (succeed)
        *succeed = read;
    // A stored 0 looks the same as a failure; only the flag tells them apart.
    return read ? v : 0;
}

int64_t KSDataScanner::scanLBEncodedIntWithSucceed(bool* succeed) {
    if (succeed && !*succeed)
        return 0;
    int64_t v = 0;
    bool read = scanLBEncodedInt(&v);
    if (succeed)
        *succeed = read;
    return read ? v : 0;
}

std::optional<std::string> KSDataScanner::scanLBEncodedStringWithSucceed(bool* succeed) {
    if (succeed && !*succeed)
        return std::nullopt;
    std::optional<std::string> v;
    bool read = scanLBEncodedString(&v);
    if (succeed)
        *succeed = read;
    // nil can be a stored nil as well as a failed read, so the flag has to be checked here too.
    return read ? v : std::nullopt;
}

std::optional<platform::Bytes> KSDataScanner::scanLBEncodedDataWithSucceed(bool* succeed) {
    if (succeed && !*succeed)
        return std::nullopt;
    std::optional<platform::Bytes> v;
    bool read = scanLBEncodedData(&v);
    if (succeed)
        *succeed = read;
    return read ? v : std::nullopt;
}

// ---- seeking and tests

void KSDataScanner::seekTo(uint64_t position) {
    // Seeking to 100 in a block of 40 bytes lands on 40, where further reads fail.
    scanLocation_ = position < bytesLength_ ? position : bytesLength_;
}

// Moving by -4 from position 10 gives 6. From position 2 the sum wraps to a huge number and is
// clamped to the end of the block, not to its start.
void KSDataScanner::seekFromCurrent(uint64_t offset) {
    uint64_t position = scanLocation_ + offset; // wraps: a two's complement moves back
    scanLocation_ = position < bytesLength_ ? position : bytesLength_;
}

bool KSDataScanner::canScanFromAtPositionCurrent(uint64_t offset) const {
    // Strictly less, because the byte at that offset must itself exist: with 1 byte left, offset 0
    // passes and offset 1 does not.
    return offset < remaining();
}

bool KSDataScanner::isByteFromCurrentEqualsTo(uint64_t offset, uint8_t byte) const {
    return canScanFromAtPositionCurrent(offset) && bytes_[scanLocation_ + offset] == byte;
}

// ---- the EXIF locator

std::optional<KSDataScanner>
KSDataScanner::exifScannerOfJPEGFileHandlerOutOffsetInFile(platform::FileHandle& handle,
                                                           uint64_t* offsetInFile) {
    std::optional<uint16_t> segmentLength = findAPP1Segment(handle);
    // 16 bytes are the least that can hold the length field (2), the EXIF mark (6) and a TIFF
    // header (8).
    if (!segmentLength || *segmentLength < 16)
        return std::nullopt;
    uint8_t exifHeader[6];
    static constexpr uint8_t exifMark[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
    if (!readExactly(handle, exifHeader, 6) || std::memcmp(exifHeader, exifMark, 6) != 0)
        return std::nullopt;

    // Offsets inside the EXIF data count from this point, which becomes byte 0 of the returned
    // scanner.
    int64_t tiffOffset = handle.offsetInFile();
    // The 8-byte TIFF header and the 2 bytes after it, which are the entry count when IFD0
    // directly follows the header.
    uint8_t header[10];
    if (tiffOffset < 0 || !readExactly(handle, header, 10))
        return std::nullopt;
    std::optional<bool> bigEndian = tiffByteOrder(header);
    if (!bigEndian)
        return std::nullopt;
    uint32_t ifd0Offset = KSScanUInt32Value(header + 4, nullptr, *bigEndian);
    // A smaller offset would point into the header itself.
    if (ifd0Offset < 8)
        return std::nullopt;

    // An IFD0 without entries is no EXIF block worth returning.
    uint8_t countBytes[2] = {header[8], header[9]};
    // At offset 8 the count has already been read; otherwise it is fetched from where IFD0 lies.
    if (ifd0Offset != 8 && (handle.seekToFileOffset(uint64_t(tiffOffset) + ifd0Offset) < 0 ||
                            !readExactly(handle, countBytes, 2)))
        return std::nullopt;
    if (KSScanUInt16Value(countBytes, nullptr, *bigEndian) == 0)
        return std::nullopt;

    // The TIFF block is the whole APP1 payload after its 2-byte length and
    // the 6-byte "Exif" mark; the sub-IFDs of camera files often lie past
    // the IFD1 offset, so nothing is cut off on its account.
    uint64_t blockLength = uint64_t(*segmentLength) - 8;
    // The reads above have moved the handle, so it goes back to the TIFF header to load the block
    // in one piece.
    if (handle.seekToFileOffset(uint64_t(tiffOffset)) < 0)
        return std::nullopt;
    auto block = std::make_shared<platform::Bytes>(handle.readDataOfLength(blockLength));
    // A file that ends inside the segment is refused rather than scanned in part.
    if (block->size() != blockLength)
        return std::nullopt;
    if (offsetInFile)
        *offsetInFile = uint64_t(tiffOffset);
    // Taken before the call, since the move may empty `block` before another argument is
    // evaluated. Moving the shared pointer leaves the bytes where they are.
    const uint8_t* bytes = block->data();
    return KSDataScanner(bytes, blockLength, *bigEndian, std::move(block));
}

std::optional<KSDataScanner> KSDataScanner::exifScannerOfJPEGFileAtPath(const std::string& path) {
    std::shared_ptr<platform::FileHandle> handle =
        platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return std::nullopt;
    // Declared outside the try block so that both the normal and the exception path reach
    // closeFile. The scanner works on the loaded block and does not need the file afterwards.
    std::optional<KSDataScanner> scanner;
    try {
        scanner = exifScannerOfJPEGFileHandlerOutOffsetInFile(*handle, nullptr);
    } catch (const std::exception& exception) {
        KSLogError("Can not read EXIF with exception: %@", std::string(exception.what()));
        scanner = std::nullopt;
    }
    handle->closeFile();
    return scanner;
}

// ---- IFDs

bool KSDataScanner::seekToExifIFD0() {
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0, so the scanner's first byte must be
    // the start of that header.
    seekTo(4);
    uint32_t offset = 0;
    if (!scanUInt32(&offset) || offset < 8)
        return false;
    seekTo(offset);
    // seekTo clamps, so an offset beyond the block shows up as being at the end. On success the
    // position is on the entry count.
    return !isAtEnd();
}

bool KSDataScanner::seekToExifSubIFDOfTag(uint16_t tag) {
    seekToExifIFD0();
    uint16_t count = 0;
    if (!scanUInt16(&count))
        return false;
    for (uint16_t i = 0; i < count; i++) {
        uint64_t entryStart = scanLocation_;
        uint16_t entryTag = 0;
        uint16_t format = 0;
        uint32_t compNumber = 0;
        // Without a value pointer only the entry's tag, format and count are read, so an
        // unsupported or damaged value in an earlier entry does not stop the search.
        if (!scanExifEntryTagFormatCompNumberValue(&entryTag, &format, &compNumber, nullptr))
            return false;
        if (entryTag != tag)
            continue;
        // The entry must hold exactly one 32-bit number, the offset of the sub-IFD; anything else
        // cannot be followed.
        if (format != KSExifFormatLong || compNumber != 1) {
            KSLogError("Invalid SubIDF to offset");
            return false;
        }
        // The entry read has already moved to the next entry. The value field lies behind tag (2),
        // format (2) and count (4).
        seekTo(entryStart + 8);
        uint32_t offset = 0;
        if (!scanUInt32(&offset) || offset == 0)
            return false;
        // The offset counts from the start of the block. On success the position is on the
        // sub-IFD's entry count, ready for scanExifIFD.
        seekTo(offset);
        return !isAtEnd();
    }
    return false;
}

bool KSDataScanner::scanExifIFD(std::optional<KSExifDictionary>* dictionary) {
    // The position must already be on the entry count. After a full pass it is just behind the
    // last entry.
    uint16_t count = 0;
    if (!scanUInt16(&count))
        return false;
    std::optional<KSExifDictionary> entries;
    for (uint16_t i = 0; i < count; i++) {
        uint16_t tag = 0;
        std::optional<KSExifValue> value;
        // One entry that cannot be decoded fails the whole IFD, and the caller's dictionary is
        // then left untouched.
        if (!scanExifEntryTagFormatCompNumberValue(&tag, nullptr, nullptr, &value))
            return false;
        // An entry with a count of 0 is valid but has no value, so it gets no key.
        if (!value)
            continue;
        if (!entries)
            entries.emplace();
        (*entries)[tag] = std::move(*value);
    }
    // Gives nil, not an empty dictionary, when no entry had a value.
    if (dictionary)
        *dictionary = std::move(entries);
    return true;
}

bool KSDataScanner::scanExifEntryTagFormatCompNumberValue(uint16_t* tag, uint16_t* format,
                                                          uint32_t* compNumber,
                                                          std::optional<KSExifValue>* value) {
    uint64_t start = scanLocation_;
    // Entries are 12 bytes apart. The next start is fixed before decoding because a value stored
    // elsewhere in the block moves the position away.
    uint64_t next = remaining() < 12 ? bytesLength_ : start + 12;
    // With nothing asked for, the entry is skipped undecoded and the answer is true even at the
    // end of the block.
    if (!tag && !format && !compNumber && !value) {
        seekTo(next);
        return true;
    }
    uint16_t entryTag = 0;
    uint16_t entryFormat = KSExifFormatUndefined;
    uint32_t count = 0;
    // A cut-off entry puts the position back to its start, so a failed call can be repeated or
    // given up without side effects on the position.
    if (!scanUInt16(&entryTag) || !scanUInt16(&entryFormat) || !scanUInt32(&count)) {
        scanLocation_ = start;
        return false;
    }
    if (tag)
        *tag = entryTag;
    if (format)
        *format = entryFormat;
    if (compNumber)
        *compNumber = count;
    if (value) {
        std::optional<KSExifValue> entryValue;
        // A count of 0 skips decoding and yields nil. When decoding fails, the tag, format and
        // count have already been stored for the caller.
        if (count != 0 && !scanExifValue(entryFormat, count, &entryValue)) {
            scanLocation_ = start;
            return false;
        }
        *value = std::move(entryValue);
    }
    // Returns from wherever the value was read to the entry that follows.
    seekTo(next);
    return true;
}

// Decodes a value of `count` components (count > 0) whose value field is at
// the position.
bool KSDataScanner::scanExifValue(uint16_t format, uint32_t count,
                                  std::optional<KSExifValue>* value) {
    // 64 bits: a 32-bit product of a hostile count wraps to a small size that
    // would pass for a value held in the value field.
    uint64_t size = uint64_t(count) * exifComponentSize(format);
    // Up to 4 bytes sit in the value field itself; otherwise the field holds their offset from the
    // block's start. Two SHORTs (4 bytes) are read in place, three (6 bytes) through the offset.
    if (size > 4) {
        uint32_t offset = 0;
        if (!scanUInt32(&offset) || offset == 0)
            return false;
        seekTo(offset);
    }
    // The count is above 0 here, so a size of 0 can only come from a format without a known
    // component size.
    if (size == 0) {
        KSLogError("Unsupported EXIF format of %d", int(format));
        return false;
    }
    if (format == KSExifFormatUndefined) {
        // Bytes the block does not hold make a null value, not a failed IFD.
        if (count > remaining()) {
            *value = DTValue::nullValue();
            return true;
        }
        return scanExifBytes(format, count, value);
    }
    // Refused before any array or copy is sized by the count.
    if (size > remaining())
        return false;

    switch (format) {
    case KSExifFormatShort:
        return scanExifNumbers<uint16_t>(count, value,
                                         [this](uint16_t* v) { return scanUInt16(v); });
    case KSExifFormatSShort:
        // Signed numbers are read through the unsigned reader, which the language allows for the
        // two variants of one type. Big-endian FF FE arrives as -2.
        return scanExifNumbers<int16_t>(count, value, [this](int16_t* v) {
            return scanUInt16(reinterpret_cast<uint16_t*>(v));
        });
    case KSExifFormatLong:
        return scanExifNumbers<uint32_t>(count, value,
                                         [this](uint32_t* v) { return scanUInt32(v); });
    case KSExifFormatSLong:
        return scanExifNumbers<int32_t>(count, value, [this](int32_t* v) {
            return scanUInt32(reinterpret_cast<uint32_t*>(v));
        });
    case KSExifFormatRational:
    case KSExifFormatSRational:
        // Rationals stay text such as "72/1" and are not divided, so no precision is lost and a
        // denominator of 0 does no harm. Both parts are read unsigned; for the signed format the
        // same bits are cast, so FFFFFFFF prints as -1.
        return scanExifNumbers<std::string>(count, value, [this, format](std::string* v) {
            uint32_t numerator = 0;
            uint32_t denominator = 0;
            if (!scanUInt32(&numerator) || !scanUInt32(&denominator))
                return false;
            *v = format == KSExifFormatRational
                     ? KSFormat("%u/%u", numerator, denominator)
                     : KSFormat("%d/%d", int32_t(numerator), int32_t(denominator));
            return true;
        });
    case KSExifFormatFloat:
        return scanExifNumbers<float>(count, value, [this](float* v) { return scanFloat(v); });
    case KSExifFormatDouble:
        return scanExifNumbers<double>(count, value, [this](double* v) { return scanDouble(v); });
    case KSExifFormatASCII:
        return scanExifText(count, value);
    default: // BYTE, SBYTE
        return scanExifBytes(format, count, value);
    }
}

namespace {

// These overloads let scanExifNumbers choose the kind of DTValue by its component type. A new
// component type in scanExifValue needs its own overload, or it would be converted to another kind
// or fail to compile.
DTValue exifNumberValue(uint16_t v) {
    return DTValue::uint16ValueOf(v);
}
DTValue exifNumberValue(int16_t v) {
    return DTValue::int16ValueOf(v);
}
DTValue exifNumberValue(uint32_t v) {
    return DTValue::uint32ValueOf(v);
}
DTValue exifNumberValue(int32_t v) {
    return DTValue::int32ValueOf(v);
}
// Strings come here only as rationals already formatted as a fraction; ASCII fields go through
// scanExifText.
DTValue exifNumberValue(const std::string& fraction) {
    return DTValue::fractionStringValueOf(fraction);
}
DTValue exifNumberValue(float v) {
    return DTValue::floatValueOf(v);
}
DTValue exifNumberValue(double v) {
    return DTValue::doubleValueOf(v);
}

} // namespace

// One value for a count of 1, else an array of `count` values; the caller
// has made sure the block holds them all.
template <typename T, typename Read>
bool KSDataScanner::scanExifNumbers(uint32_t count, std::optional<KSExifValue>* value, Read read) {
    T v{};
    if (count == 1) {
        if (!read(&v))
            return false;
        *value = exifNumberValue(v);
        return true;
    }
    std::vector<DTValue> values;
    // The count comes from the file, but scanExifValue has compared its total size with the
    // remaining bytes, so the reservation is bounded by the block.
    values.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        if (!read(&v))
            return false;
        values.push_back(exifNumberValue(v));
    }
    *value = std::move(values);
    return true;
}

bool KSDataScanner::scanExifBytes(uint16_t format, uint32_t count,
                                  std::optional<KSExifValue>* value) {
    // A single BYTE or SBYTE becomes a number: F0 is 240 or -16. A single UNDEFINED byte remains a
    // blob, as its meaning is not numeric.
    if (count == 1 && format != KSExifFormatUndefined) {
        uint8_t byte = 0;
        if (!scanUInt8(&byte))
            return false;
        *value = format == KSExifFormatSByte ? DTValue::int8ValueOf(int8_t(byte))
                                             : DTValue::uint8ValueOf(byte);
        return true;
    }
    std::optional<platform::Bytes> data;
    // Runs of SBYTE end up here too, as raw bytes without a sign.
    if (!scanDataLength(&data, count) || !data || data->size() != count)
        return false;
    *value = DTValue::blobValueOf(std::span<const uint8_t>(*data));
    return true;
}

// The text without its closing NUL; an entry holding nothing but the NUL
// fails.
bool KSDataScanner::scanExifText(uint32_t count, std::optional<KSExifValue>* value) {
    // The caller guarantees a count above 0, so count - 1 does not wrap. "Canon" stored with its
    // NUL has count 6 and length 5. Only one NUL is dropped: "ab" followed by two keeps the first
    // of them in the length.
    uint64_t length = isByteFromCurrentEqualsTo(count - 1, 0) ? count - 1 : count;
    std::optional<platform::Bytes> data;
    if (!scanDataLength(&data, length) || !data || data->size() != length)
        return false;
    *value = DTValue::stringValueOf(exifText(*data));
    return true;
}
