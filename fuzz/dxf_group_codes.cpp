// DXF drawings read for the extended data of their entities and blocks.
// Oracles: every text read is UTF-8; the byte value of each entity's data
// reads back to the same entries; a file read in chunks gives what the
// text in memory gives. The drawing is also rewritten with extended data,
// an MTEXT text and block data, as a template the driver copied would be.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unistd.h>
#include <string>

#include "FuzzSupport.h"
#include "foundation/text/KSStringCore.h"
#include "io/gdal/TRCADDXFGroupCodes.h"
#include "platform/FileHandle.h"

namespace {

std::string dxfFuzzReadAll(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// The drawing as a template the driver copied: rewritten with our data for
// handle 2A and block "Pin". What the rewriter writes, it writes again
// unchanged when there is nothing to add (for ASCII output; a code page's
// bytes can look like UTF-8 layer names to a second pass).
void rewriteChecks(const char* path, const uint8_t* data, size_t size) {
    std::unordered_map<std::string, TRCADDXFEntityAdditions> additions;
    additions["2A"].extendedData = {{1001, "Tervio"}, {1000, "中=\\1\n"}, {1070, "7"}};
    additions["2A"].mtextText = "a\n{b}° 中";
    std::unordered_map<std::string, std::vector<TRCADDXFExtendedDataEntry>> blocks{
        {"Pin", {{1001, "Other"}, {1000, "kind=pin"}}}};
    TRCADDXFRewriteOptions options;
    options.escapeXDataUnicode = size > 0 && (data[0] & 1);
    options.escapeMTextSpecialChar = size > 0 && (data[0] & 2);
    std::string target = std::string(path) + ".out";
    if (TRCADDXFRewriteDrawing(path, target, additions, blocks, options, nullptr)) {
        std::string once = dxfFuzzReadAll(target);
        bool ascii = std::all_of(once.begin(), once.end(), [](char c) { return uint8_t(c) < 0x80; });
        if (ascii && TRCADDXFRewriteDrawing(target, target, {}, {}, options, nullptr))
            FUZZ_CHECK(dxfFuzzReadAll(target) == once);
    }
    unlink(target.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool escapeUnicode : {false, true}) {
        TRCADDXFDrawingExtendedData drawing = TRCADDXFReadExtendedDataFromText(text, escapeUnicode);
        for (const auto& [handle, entries] : drawing.entitiesByHandle) {
            FUZZ_CHECK(!entries.empty() && TRCADDXFNormalizedHandle(handle) == handle);
            for (const auto& entry : entries)
                FUZZ_CHECK(KSString::isValidUTF8(entry.text));
            auto again = TRCADDXFExtendedDataEntries(drawing.extendedDataOfEntityHandle(handle));
            FUZZ_CHECK(again && *again == entries);
        }
        for (const auto& [name, entries] : drawing.blocksByName)
            FUZZ_CHECK(!drawing.extendedDataOfBlockName(name).empty());
        if (escapeUnicode)
            continue;
        // The file reader reads in chunks; it must give what the text gives.
        char path[] = "/tmp/fuzz-dxf-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            continue;
        bool written = platform::writeAllBytes(fd, data, size);
        close(fd);
        auto fromFile = TRCADDXFReadExtendedDataAtPath(path, false, nullptr);
        if (written) {
            FUZZ_CHECK(fromFile && fromFile->entitiesByHandle == drawing.entitiesByHandle &&
                       fromFile->blocksByName == drawing.blocksByName &&
                       fromFile->codePage == drawing.codePage);
            rewriteChecks(path, data, size);
        }
        unlink(path);
    }
    return 0;
}
