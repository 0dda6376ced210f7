#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/values/DTValue.h"
#include "platform/FileHandle.h"
#include "platform/Value.h"

// The EXIF (TIFF) field types; the scanner keeps their component sizes in
// one table.
inline constexpr uint16_t KSExifFormatByte = 1;
inline constexpr uint16_t KSExifFormatASCII = 2;
inline constexpr uint16_t KSExifFormatShort = 3;
inline constexpr uint16_t KSExifFormatLong = 4;
inline constexpr uint16_t KSExifFormatRational = 5;
inline constexpr uint16_t KSExifFormatSByte = 6;
inline constexpr uint16_t KSExifFormatUndefined = 7;
inline constexpr uint16_t KSExifFormatSShort = 8;
inline constexpr uint16_t KSExifFormatSLong = 9;
inline constexpr uint16_t KSExifFormatSRational = 10;
inline constexpr uint16_t KSExifFormatFloat = 11;
inline constexpr uint16_t KSExifFormatDouble = 12;

inline constexpr uint16_t KSExifTagExifSubIFD = 34665;
inline constexpr uint16_t KSExifTagGPSIFD = 34853;

// The value of one EXIF entry: a single typed value, or, for a numeric type
// with a count above 1, the values in order.
using KSExifValue = std::variant<DTValue, std::vector<DTValue>>;
// The entries of one IFD that have a value, by tag.
using KSExifDictionary = std::map<uint16_t, KSExifValue>;

// A forward cursor over a run of bytes it does not copy. Multi-byte numbers
// are read in the byte order the scanner was made with. Every read either
// succeeds and moves past what it read, or answers false and leaves the
// position (and, unless said otherwise, the out value) alone. Out pointers
// are optional: without one the bytes are skipped.
//
// The owner of the bytes keeps them alive while the scanner is used, except
// for the scanners the EXIF locator returns, which own their block (copies
// share it).
class KSDataScanner {
public:
    // Nothing for null bytes or a length of 0: a scanner never spans an
    // empty run. A null data pointer stands for nil data.
    static std::optional<KSDataScanner>
    initWithBytesNoCopyLengthBigEndian(const void* bytes, uint64_t length, bool bigEndian);
    static std::optional<KSDataScanner> initWithDataNoCopyBigEndian(const platform::Bytes* data,
                                                                    bool bigEndian);
    static std::optional<KSDataScanner> initWithDataNoCopy(const platform::Bytes* data);
    static std::optional<KSDataScanner> scannerWithDataNoCopy(const platform::Bytes* data);
    static std::optional<KSDataScanner> scannerWithDataNoCopyBigEndian(const platform::Bytes* data,
                                                                       bool bigEndian);
    static std::optional<KSDataScanner>
    scannerWithBytesNoCopyLengthBigEndian(const void* bytes, uint64_t length, bool bigEndian);

    bool isBigEndian() const { return bigEndian_; }
    uint64_t currentOffset() const { return scanLocation_; }
    bool isAtEnd() const { return scanLocation_ == bytesLength_; }

    // Fixed-width numbers: false when fewer bytes remain than they need.
    bool scanUInt8(uint8_t* value);
    bool scanUInt16(uint16_t* value);
    bool scanUInt32(uint32_t* value);
    bool scanUInt64(uint64_t* value);
    bool scanFloat(float* value);
    bool scanDouble(double* value);

    // The bytes up to and including the next NUL, copied into a block taken
    // with KSMemoryDuplicate that the caller frees with KSMemoryFree. False,
    // with nothing moved, when no NUL lies before the end.
    bool scanCString(char** string);

    // LB values (layout in KSByteOrder.h), checked to lie wholly inside the
    // run; the out value is set only on success. A string whose bytes are no
    // UTF-8 answers false but is skipped.
    bool scanLBEncodedInt(int64_t* value);
    bool scanLBEncodedString(std::optional<std::string>* string);
    bool scanLBEncodedData(std::optional<platform::Bytes>* data);

    // A copy of the next `length` bytes. A length of 0 or one past the end
    // answers false and sets the out value to nil.
    bool scanDataLength(std::optional<platform::Bytes>* data, uint64_t length);
    // All remaining bytes; false at the end (the out value left alone).
    bool scanDataToTheEnd(std::optional<platform::Bytes>* data);

    // Chained reads: a caller sets `succeed` to true, makes several reads
    // and checks it once. With a flag already false they read nothing and
    // answer 0 or nil; otherwise they store the outcome in it.
    uint32_t scanUInt32WithSucceed(bool* succeed);
    int64_t scanLBEncodedIntWithSucceed(bool* succeed);
    std::optional<std::string> scanLBEncodedStringWithSucceed(bool* succeed);
    std::optional<platform::Bytes> scanLBEncodedDataWithSucceed(bool* succeed);

    // The position becomes the smaller of `position` and the length.
    void seekTo(uint64_t position);
    // Adds `offset` modulo 2^64, so its two's complement moves backwards; a
    // result at or past the length (a move before the start included) lands
    // at the end.
    void seekFromCurrent(uint64_t offset);
    void seekToEnd() { scanLocation_ = bytesLength_; }
    bool canScanAt(uint64_t position) const { return position < bytesLength_; }
    // Whether the byte `offset` bytes ahead of the position exists.
    bool canScanFromAtPositionCurrent(uint64_t offset) const;
    bool isByteFromCurrentEqualsTo(uint64_t offset, uint8_t byte) const;

    // The EXIF block of a JPEG file: a scanner over the TIFF block of its
    // first APP1 segment, in the block's byte order, with offsets counted
    // from the TIFF header. The file is read in small pieces and the block
    // alone, never whole; the handle is left wherever the search ended.
    // `offsetInFile` receives the file offset of the TIFF header, so a
    // position plus it is the file offset of the same byte.
    static std::optional<KSDataScanner>
    exifScannerOfJPEGFileHandlerOutOffsetInFile(platform::FileHandle& handle,
                                                uint64_t* offsetInFile);
    // Opens, reads and always closes the file; an exception while reading is
    // logged and answers nothing.
    static std::optional<KSDataScanner> exifScannerOfJPEGFileAtPath(const std::string& path);

    // Moves to IFD0 (its entry count). False when its offset cannot be read,
    // is below 8, or is the end of the block.
    bool seekToExifIFD0();
    // Moves to the sub-IFD that IFD0's entry of `tag` (a LONG of count 1)
    // points at, e.g. KSExifTagExifSubIFD or KSExifTagGPSIFD.
    bool seekToExifSubIFDOfTag(uint16_t tag);
    // The IFD at the position: its entries that have a value, by tag (nil
    // when none has one). False when the count or any entry cannot be read.
    // The position ends just after the last entry.
    bool scanExifIFD(std::optional<KSExifDictionary>* dictionary);
    // One 12-byte entry; on success the position is 12 bytes after its start.
    // A count of 0 gives a nil value; an UNDEFINED value whose bytes lie past
    // the block gives the null value. A value that would reach past the block
    // fails before anything is allocated for it.
    bool scanExifEntryTagFormatCompNumberValue(uint16_t* tag, uint16_t* format,
                                               uint32_t* compNumber,
                                               std::optional<KSExifValue>* value);

private:
    KSDataScanner(const uint8_t* bytes, uint64_t length, bool bigEndian,
                  std::shared_ptr<const platform::Bytes> owned = nullptr)
        : bytes_(bytes), bytesLength_(length), bigEndian_(bigEndian), owned_(std::move(owned)) {}

    uint64_t remaining() const { return bytesLength_ - scanLocation_; }
    template <typename T, typename Read> bool scanFixed(T* value, Read read);
    template <typename T, typename Read>
    bool scanExifNumbers(uint32_t count, std::optional<KSExifValue>* value, Read read);
    bool scanExifValue(uint16_t format, uint32_t count, std::optional<KSExifValue>* value);
    bool scanExifBytes(uint16_t format, uint32_t count, std::optional<KSExifValue>* value);
    bool scanExifText(uint32_t count, std::optional<KSExifValue>* value);

    uint64_t scanLocation_ = 0;
    const uint8_t* bytes_;
    uint64_t bytesLength_;
    bool bigEndian_;
    // The EXIF block a located scanner reads; empty for borrowed bytes.
    std::shared_ptr<const platform::Bytes> owned_;
};
