/*
 * Holds the fixed list of text encodings as constant rows and turns it, on the first call, into
 * one ordered dictionary from number to name that all callers share. The order of the rows is the
 * order in which they are entered.
 */
#include "io/common/TRTextEncodings.h"

namespace {

// One row of the list. The number becomes the dictionary's key, so no two rows may use the same
// one.
struct TextEncodingRow {
    uint64_t encoding;
    const char* name;
};

// Numbers below 0x80000000 are the platform's classic numbers of the sets
// that have one; the others are 0x80000000 plus the wider table's number.
constexpr TextEncodingRow kTextEncodingRows[] = {
    {1, "ASCII"},
    {4, "UTF8"},
    {5, "Western (ISO Latin 1)"},
    {0x80000A04, "Western (Mac OS Roman)"},
    {0x80000632, "中文（GB 18030)"},
    {0x80000930, "简体中文 (GB 2312)"},
    {0x80000A03, "繁體中文 (Big 5)"},
    {0x80000A06, "繁體中文 (Big 5 HKSCS)"},
    {0x80000840, "Korean (ISO 2022-KR)"},
    {0x80000003, "Korean (Mac OS)"},
    {0x80000422, "Korean (Window, DOS)"},
    {0x80000A01, "Japanese (Shift-JIS)"},
    {21, "Japanese (ISO 2022-JP)"},
    {3, "Japanese (EUC)"},
    {0x80000206, "Arabic (ISO 8859-6)"},
    {0x80000506, "Arabic (Windows)"},
    {0x80000208, "Hebrew (ISO 8859-8)"},
    {0x80000505, "Hebrew (Windows)"},
    {0x80000207, "Greek (ISO 8859-7)"},
    {13, "Greek (Windows)"},
    {0x80000205, "Cyrillic (ISO 8859-5)"},
    {0x80000007, "Cyrillic (Mac OS)"},
    {0x80000A02, "Cyrillic (KOI8-R)"},
    {11, "Cyrillic (Windows)"},
    {0x80000A08, "Ukrainian (KOI8-U)"},
    {0x8000041D, "Thai (Windows, DOS)"},
    {9, "Central European (ISO Latin 2)"},
    {0x8000001D, "Central European (Mac OS)"},
    {15, "Central European (Windows Latin2)"},
    {0x80000204, "Central European (ISO Latin 4)"},
    {0x80000508, "Vietnamese (Windows)"},
    {0x80000209, "Turkish (ISO Latin5)"},
    {14, "Turkish (Windows Latin5)"},
    {0x80000507, "Baltic (Windows)"},
};

} // namespace

// The initialisation of a local static runs once even when several threads make the first call
// together, so no lock is needed. Callers get a shared pointer to a const table.
std::shared_ptr<const TRTextEncodingTable> TRAllTextEncodings() {
    // Never destroyed: readers on other threads may outlive static teardown.
    static const auto* table = [] {
        // Filled through the mutable type, then handed on as const, so that the table cannot be
        // changed through the pointer callers receive.
        auto made = std::make_shared<KSMutableOrderedDictionary<uint64_t, std::string>>();
        for (const auto& row : kTextEncodingRows)
            made->setObjectForKey(std::string(row.name), row.encoding);
        return new std::shared_ptr<const TRTextEncodingTable>(
            std::static_pointer_cast<const TRTextEncodingTable>(std::move(made)));
    }();
    return *table;
}
