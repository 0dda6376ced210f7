// DXF drawings read for the extended data of their entities and blocks.
// Oracles: every text read is UTF-8; the byte value of each entity's data
// reads back to the same entries; a file read in chunks gives what the
// text in memory gives.
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "FuzzSupport.h"
#include "foundation/text/KSStringCore.h"
#include "io/gdal/TRCADDXFGroupCodes.h"
#include "platform/FileHandle.h"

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
        unlink(path);
        FUZZ_CHECK(!written || (fromFile && fromFile->entitiesByHandle == drawing.entitiesByHandle &&
                                fromFile->blocksByName == drawing.blocksByName &&
                                fromFile->codePage == drawing.codePage));
    }
    return 0;
}
