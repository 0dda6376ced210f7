// The EXIF locator and the IFD readers. The input is written to a file and
// located as a JPEG; it is also read straight as a TIFF block in both byte
// orders. Oracles: a located block is the file's bytes at the offset given;
// the readers never leave the block; an entry read ends 12 bytes after its
// start and a failed one moves nothing; no array holds more values than the
// block has bytes for.
#include <cstring>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "foundation/data/KSDataScanner.h"
#include "platform/FileHandle.h"

using namespace tervio::fuzz;

namespace {

uint64_t lengthOf(KSDataScanner s) {
    s.seekToEnd();
    return s.currentOffset();
}

void checkValue(const KSExifValue& value, uint64_t length) {
    if (const auto* values = std::get_if<std::vector<DTValue>>(&value)) {
        // Every numeric component takes at least 2 bytes of the block.
        FUZZ_CHECK(values->size() >= 2 && values->size() * 2 <= length);
        for (const DTValue& v : *values)
            FUZZ_CHECK(!v.isNull());
        return;
    }
    const DTValue& v = std::get<DTValue>(value);
    if (auto blob = v.blobValue())
        FUZZ_CHECK(blob->size() <= length);
    v.description();
}

// The IFD at the position, whole and then entry by entry.
void walkIFD(KSDataScanner& s, uint64_t length) {
    uint64_t start = s.currentOffset();
    std::optional<KSExifDictionary> dictionary;
    bool read = s.scanExifIFD(&dictionary);
    FUZZ_CHECK(s.currentOffset() <= length);
    if (read && dictionary) {
        FUZZ_CHECK(!dictionary->empty());
        for (const auto& [tag, value] : *dictionary)
            checkValue(value, length);
    }

    s.seekTo(start);
    uint16_t count = 0;
    if (!s.scanUInt16(&count))
        return;
    for (uint16_t i = 0; i < count; i++) {
        uint64_t at = s.currentOffset();
        uint16_t tag = 0;
        uint16_t format = 0;
        uint32_t compNumber = 0;
        std::optional<KSExifValue> value;
        if (!s.scanExifEntryTagFormatCompNumberValue(&tag, &format, &compNumber, &value)) {
            FUZZ_CHECK(s.currentOffset() == at);
            break;
        }
        FUZZ_CHECK(s.currentOffset() == std::min(at + 12, length));
        FUZZ_CHECK(value.has_value() == (compNumber != 0));
        if (value)
            checkValue(*value, length);
    }
}

void walk(KSDataScanner s) {
    uint64_t length = lengthOf(s);
    if (s.seekToExifIFD0())
        walkIFD(s, length);
    for (uint16_t tag : {KSExifTagExifSubIFD, KSExifTagGPSIFD, uint16_t(40965)}) {
        if (s.seekToExifSubIFDOfTag(tag))
            walkIFD(s, length);
        FUZZ_CHECK(s.currentOffset() <= length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file = writeScratchFile("exif.jpg", data, size);
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(file);
    FUZZ_CHECK(handle);
    uint64_t offset = 0;
    std::optional<KSDataScanner> located =
        KSDataScanner::exifScannerOfJPEGFileHandlerOutOffsetInFile(*handle, &offset);
    if (located) {
        uint64_t length = lengthOf(*located);
        FUZZ_CHECK(length >= 8 && offset + length <= size);
        std::optional<platform::Bytes> block;
        located->seekTo(0);
        FUZZ_CHECK(located->scanDataToTheEnd(&block));
        FUZZ_CHECK(block && std::memcmp(block->data(), data + offset, length) == 0);
        walk(*located);
    }
    for (bool bigEndian : {true, false}) {
        auto direct = KSDataScanner::scannerWithBytesNoCopyLengthBigEndian(data, size, bigEndian);
        FUZZ_CHECK(direct.has_value() == (size != 0));
        if (direct)
            walk(*direct);
    }
    return 0;
}
