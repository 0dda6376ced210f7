// File names that come from outside (picked, received or uploaded files)
// classified by their document type. Oracles: no name gives the folder or
// DWG code; a custom configuration's name ends in "settings.xml"; for a
// plain ASCII name any other known type comes from an extension on its own
// list; only the types with companions list them; the answer is stable.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "model/document/TRDocumentType.h"

namespace {

bool isASCII(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string_view withoutTrailingSlashes(std::string_view s) {
    while (s.size() > 1 && s.back() == '/')
        s.remove_suffix(1);
    return s;
}

bool endsWithListedExtension(std::string_view name, TRDocumentType type) {
    auto extensions = TRFileExtensionsOfDocumentType(type);
    if (!extensions)
        return false;
    std::string lower = asciiLower(name);
    for (const auto& e : *extensions)
        if (lower.ends_with("." + e))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    TRDocumentType type = TRDocumentTypeOfFileAtPath(input);
    FUZZ_CHECK(type <= TRDocumentItemTypeCustomSettings);
    FUZZ_CHECK(type != TRDocumentItemTypeFolder && type != TRDocumentItemTypeDWG);
    FUZZ_CHECK(TRDocumentTypeOfFileAtPath(input) == type);
    FUZZ_CHECK(TRAllDocumentTypes().count(type) == (type != 0 ? 1u : 0u));

    std::string_view name = withoutTrailingSlashes(input);
    if (type == TRDocumentItemTypeCustomSettings)
        FUZZ_CHECK(name.ends_with("settings.xml"));
    else if (type != TRDocumentItemTypeUnknown && isASCII(input))
        FUZZ_CHECK(endsWithListedExtension(name, type));

    auto companions = TRCompanionFileExtensionsOfDocumentType(type);
    bool hasCompanions = type == TRDocumentItemTypeUnknown || type == TRDocumentItemTypeTAB ||
                         type == TRDocumentItemTypeSHP || type == TRDocumentItemTypeGML ||
                         type == TRDocumentItemTypeGZ;
    FUZZ_CHECK(companions.has_value() == hasCompanions);
    if (companions)
        for (const auto& e : *companions)
            FUZZ_CHECK(!e.empty() && e.find('/') == std::string::npos);
    return 0;
}
