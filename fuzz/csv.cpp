// CSV rows of a file in one of several encodings (chosen by the first
// byte), and the line splitter under them. Oracle: rows read from UTF-8 are
// written back with the field quoting and read again as the same rows.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/files/KSFileReaders.h"
#include "foundation/text/KSStringEscaping.h"

using namespace tervio::fuzz;

namespace {

using Rows = std::vector<std::vector<std::string>>;

const KSStringEncoding kEncodings[] = {
    0,
    KSUTF8StringEncoding,
    KSISOLatin1StringEncoding,
    KSWindowsCP1252StringEncoding,
    KSShiftJISStringEncoding,
    KSGB18030StringEncoding,
    KSUTF16LittleEndianStringEncoding,
    KSUTF16BigEndianStringEncoding,
};

Rows readRows(const std::string& path, KSStringEncoding encoding, uint8_t skipMode) {
    Rows rows;
    KSError error;
    KSFileEnumerateCSVRows(
        path, encoding, skipMode,
        [&](int64_t, const std::vector<std::string>& values, KSError*) {
            rows.push_back(values);
            return true;
        },
        nullptr, nullptr, &error);
    return rows;
}

std::string writeRows(const Rows& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            text += (i ? "," : "") + KSString::stringForCSV(row[i]);
        text += "\n";
    }
    return text;
}

void splitLines(std::string_view text) {
    std::optional<std::string> open;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        KSString::csvValuesWithNotCompletedValue(text.substr(start, end - start), &open);
        KSString::csvValues(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    KSStringEncoding encoding = kEncodings[data[0] % std::size(kEncodings)];
    uint8_t skipMode = (data[0] >> 4) % 3;
    std::string path = writeScratchFile("input.csv", data + 1, size - 1);
    Rows rows = readRows(path, encoding, skipMode);
    splitLines(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    if (encoding != 0 && encoding != KSUTF8StringEncoding)
        return 0;
    // A row of one empty value is written as an empty line, which is no row
    // at all once read; the writer has no other form for it.
    for (const auto& row : rows)
        if (row.empty() || (row.size() == 1 && row[0].empty()))
            return 0;
    // A first value that starts with a byte-order mark loses it when read
    // again: the reader takes the mark for the file's own.
    if (!rows.empty() && rows[0][0].starts_with("\xEF\xBB\xBF"))
        return 0;
    std::string written = writeRows(rows);
    std::string again = writeScratchFile(
        "written.csv", reinterpret_cast<const uint8_t*>(written.data()), written.size());
    FUZZ_CHECK(readRows(again, encoding, KSCSVSkipNone) == rows);
    return 0;
}
