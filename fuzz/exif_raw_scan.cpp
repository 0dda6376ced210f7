// The raw EXIF scan and the photo metadata reader over a file of arbitrary
// bytes, and the latitude reference repair on a copy of it. Oracles: raw
// resolutions are never infinite or NaN; the repair changes at most two
// bytes, each an "N" that becomes "S" inside the located EXIF block, and
// never the file's length.
#include <cmath>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageRawEXIF.h"
#include "platform/FileHandle.h"

using namespace tervio::fuzz;

namespace {

void checkResolution(const platform::Dictionary& raw, const char* key) {
    auto it = raw.find(key);
    if (it != raw.end() && it->second.isNumber())
        FUZZ_CHECK(std::isfinite(it->second.doubleValue()));
}

void scan(const std::string& path) {
    for (int flags = 0; flags < 8; ++flags) {
        bool mapKeys = flags & 4;
        auto raw = KSImageRawEXIFOfJPEGFile(path, flags & 1, flags & 2, mapKeys);
        if (raw && mapKeys) {
            checkResolution(*raw, "XResolution");
            checkResolution(*raw, "YResolution");
        }
    }
    if (auto properties = KSImageMetadataOfURL(path, true, true, nullptr)) {
        KSImageMetadataCoordinate(*properties);
        KSImageMetadataAltitude(*properties);
        KSImageMetadataDateText(*properties);
    }
}

// The file span of the EXIF block the repair may patch.
std::optional<std::pair<uint64_t, uint64_t>> blockSpan(const std::string& path) {
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    FUZZ_CHECK(handle);
    uint64_t offset = 0;
    auto scanner = KSDataScanner::exifScannerOfJPEGFileHandlerOutOffsetInFile(*handle, &offset);
    if (!scanner)
        return std::nullopt;
    scanner->seekToEnd();
    return std::make_pair(offset, offset + scanner->currentOffset());
}

void repair(const std::string& path, const std::string& before) {
    auto span = blockSpan(path);
    bool patched = KSImageRepairSouthernLatitudeRef(path, 1);
    std::string after = readWholeFile(path);
    FUZZ_CHECK(after.size() == before.size());
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        ++changed;
        FUZZ_CHECK(span && i >= span->first && i < span->second);
        FUZZ_CHECK(before[i] == 'N' && after[i] == 'S');
    }
    FUZZ_CHECK(changed <= 2);
    FUZZ_CHECK(patched == (changed > 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = writeScratchFile("raw.jpg", data, size);
    scan(path);
    repair(path, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
