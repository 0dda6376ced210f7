/*
 * Turns byte strings of many encodings into UTF-8 text and back, using ICU converters and one
 * table that pairs platform numbers with ICU names. Decoding an unlabelled C string gathers
 * candidate encodings, a strict check for ASCII or UTF-8 first and then ICU's ranked guesses, and
 * keeps the first that decodes without error. Encoding goes from UTF-8 through UTF-16 units to the
 * target converter. A separate repair path needs no ICU converter: it walks the bytes by UTF-8
 * rules and replaces what is ill-formed. No state outlives a call; converters and detectors are
 * opened and closed within it.
 */
#include "foundation/text/KSStringEncoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include "foundation/text/KSStringCore.h"
#include "platform/Device.h"

namespace KSString {

namespace {

struct EncodingName {
    KSStringEncoding encoding;
    const char* name; // as ICU names it
};

// Searched from the top in both directions, so row order matters when a number or name repeats.
// "EUC-KR" stands in two rows: both numbers convert with it, but a detected EUC-KR text gets
// KSEUCKRStringEncoding, the earlier one.
constexpr EncodingName kEncodings[] = {
    {KSASCIIStringEncoding, "US-ASCII"},
    {KSUTF8StringEncoding, "UTF-8"},
    {KSJapaneseEUCStringEncoding, "EUC-JP"},
    {KSISOLatin1StringEncoding, "ISO-8859-1"},
    {KSShiftJISStringEncoding, "Shift_JIS"},
    {KSISOLatin2StringEncoding, "ISO-8859-2"},
    {KSWindowsCP1251StringEncoding, "windows-1251"},
    {KSWindowsCP1252StringEncoding, "windows-1252"},
    {KSWindowsCP1253StringEncoding, "windows-1253"},
    {KSWindowsCP1254StringEncoding, "windows-1254"},
    {KSWindowsCP1250StringEncoding, "windows-1250"},
    {KSISO2022JPStringEncoding, "ISO-2022-JP"},
    {KSUTF16BigEndianStringEncoding, "UTF-16BE"},
    {KSUTF16LittleEndianStringEncoding, "UTF-16LE"},
    {KSUTF32BigEndianStringEncoding, "UTF-32BE"},
    {KSUTF32LittleEndianStringEncoding, "UTF-32LE"},
    {KSGB18030StringEncoding, "GB18030"},
    {KSBig5StringEncoding, "Big5"},
    {KSEUCKRStringEncoding, "EUC-KR"},
    {KSKOI8RStringEncoding, "KOI8-R"},
    // Encodings the platform numbers through its wider table.
    {0x80000205, "ISO-8859-5"},
    {0x80000206, "ISO-8859-6"},
    {0x80000207, "ISO-8859-7"},
    {0x80000208, "ISO-8859-8"},
    {0x80000209, "ISO-8859-9"},
    {0x80000505, "windows-1255"},
    {0x80000506, "windows-1256"},
    {0x80000830, "ISO-2022-CN"},
    {0x80000840, "ISO-2022-KR"},
    // The rest of the character sets the import and export options offer.
    // Where one set has two numbers (Shift_JIS 8 and its wider number), the
    // first row is the one detection reports.
    {0x80000A01, "Shift_JIS"},
    {0x80000930, "EUC-CN"},
    {0x80000A06, "Big5-HKSCS"},
    {0x80000422, "windows-949"},
    {0x80000007, "x-mac-cyrillic"},
    {0x80000A08, "KOI8-U"},
    {0x8000041D, "windows-874"},
    {0x8000001D, "x-mac-centraleurroman"},
    {0x80000204, "ISO-8859-4"},
    {0x80000507, "windows-1257"},
    {0x80000508, "windows-1258"},
    // No exact converter: Mac Roman's Latin-1 variant differs from Mac Roman
    // in a handful of symbols only, and Mac Korean adds symbols to EUC-KR.
    {0x80000A04, "macintosh"},
    {0x80000003, "EUC-KR"},
};

const char* icuName(KSStringEncoding encoding) {
    for (const auto& e : kEncodings)
        if (e.encoding == encoding)
            return e.name;
    return nullptr;
}

// ucnv_compareNames ignores case, hyphens, underscores and spaces, so "shift-jis" matches
// "Shift_JIS", but it doesn't resolve aliases. 0 means the name has no row, so no row may use 0 as
// its number.
KSStringEncoding encodingOfICUName(const char* name) {
    for (const auto& e : kEncodings)
        if (ucnv_compareNames(e.name, name) == 0)
            return e.encoding;
    return 0;
}

// Strict decoding through ICU: bytes to UTF-16, then to UTF-8. Nil when the converter can't be
// opened or any byte sequence is illegal or unmapped.
std::optional<std::string> convert(std::string_view bytes, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(name, &status), ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // By default ICU writes a substitute character for bad bytes and reports success. Stopping
    // instead is what lets a caller reject a wrongly guessed encoding and try the next.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // A first guess at the size: 10 bytes get 24 units.
    std::u16string out(bytes.size() * 2 + 4, u'\0');
    int32_t n = ucnv_toUChars(conv.get(), out.data(), int32_t(out.size()), bytes.data(),
                              int32_t(bytes.size()), &status);
    // On overflow ICU still returns the full length needed, so a second pass with n + 1 units, one
    // for the terminating NUL, fits. The status must be cleared first, as ICU calls do nothing
    // when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(size_t(n) + 1, u'\0');
        n = ucnv_toUChars(conv.get(), out.data(), int32_t(out.size()), bytes.data(),
                          int32_t(bytes.size()), &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(size_t(n));
    return fromUTF16(out);
}

// The primary language subtag: "pt-BR" gives "pt", and a tag without a hyphen is kept whole. It
// has to be this short to equal the language codes ICU's detector reports.
std::string languageHint() {
    auto languages = platform::preferredLanguages();
    std::string tag = languages.empty() ? "en" : languages.front();
    return tag.substr(0, tag.find('-'));
}

struct Candidate {
    KSStringEncoding encoding;
    int32_t score;
};

// Likely encodings, best first; empty when detection fails. The detector refers to the caller's
// bytes without copying them and owns the match array, so both must stay alive until the loop is
// done.
std::vector<Candidate> detect(std::string_view bytes) {
    std::vector<Candidate> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(ucsdet_open(&status),
                                                                            ucsdet_close);
    if (U_FAILURE(status))
        return out;
    ucsdet_setText(detector.get(), bytes.data(), int32_t(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status))
        return out;
    std::string hint = languageHint();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        const char* language = ucsdet_getLanguage(matches[i], &status);
        if (U_FAILURE(status) || !name)
            break;
        KSStringEncoding encoding = encodingOfICUName(name);
        // Without a platform number the encoding could be neither reported nor converted by the
        // callers.
        if (encoding == 0)
            continue;
        bool hinted = language && hint == language;
        // ICU's confidence runs from 0 to 100. A match of 45 in the user's language scores 55 and
        // so passes a match of 50 in another.
        out.push_back({encoding, confidence + (hinted ? 10 : 0)});
    }
    // Stable, so that equal scores keep ICU's own order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return out;
}

constexpr std::string_view kEncodingReplacementUTF8 = "\xEF\xBF\xBD";

// Bytes of the well-formed sequence at i (1 to 4), 0 when the bytes there
// are ill-formed; *part counts the bytes of its maximal ill-formed prefix.
size_t encodingUTF8SequenceLength(std::string_view s, size_t i, size_t* part) {
    auto lead = static_cast<unsigned char>(s[i]);
    *part = 1;
    if (lead < 0x80)
        return 1;
    size_t need = 0;
    // Only the first continuation byte has a narrower range for some leads. After E0 and F0 the
    // raised lower bound excludes overlong forms, after ED the upper bound excludes surrogates,
    // and after F4 it excludes values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Stray continuation bytes, C0 and C1 (overlong only) and F5 to FF can't start a sequence;
        // *part stays 1.
        return 0;
    }
    // *part grows with each accepted byte. E2 82 41 returns 0 with *part 2, so the caller replaces
    // E2 82 once and reads 41 as "A". ED A0 80 fails at its second byte with *part 1, and the
    // three bytes are replaced one by one.
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        auto c = static_cast<unsigned char>(s[i + k]);
        bool inRange = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!inRange)
            return 0;
        *part = k + 1;
    }
    return need + 1;
}

} // namespace

std::optional<std::string> stringWithBytesEncoding(std::string_view bytes,
                                                   KSStringEncoding encoding) {
    // UTF-8 and ASCII bytes are already in the result's form, so checking them is enough and they
    // are returned unchanged.
    if (encoding == KSUTF8StringEncoding)
        return isValidUTF8(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
    if (encoding == KSASCIIStringEncoding) {
        bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? std::optional<std::string>(bytes) : std::nullopt;
    }
    const char* name = icuName(encoding);
    if (!name)
        return std::nullopt;
    return convert(bytes, name);
}

std::optional<std::string> stringWithCStringUsedEncoding(const char* cString,
                                                         KSStringEncoding* usedEncoding) {
    // Cleared before anything can fail, so a null string or one that no encoding fits leaves 0
    // here.
    if (usedEncoding)
        *usedEncoding = 0;
    if (!cString)
        return std::nullopt;
    std::string_view bytes(cString, std::strlen(cString));
    std::vector<KSStringEncoding> tries;
    // The exact checks go ahead of the statistical guesses. ASCII is asked first because ASCII
    // bytes are also valid UTF-8; an empty string counts as ASCII.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        tries.push_back(KSASCIIStringEncoding);
    else if (isValidUTF8(bytes))
        tries.push_back(KSUTF8StringEncoding);
    for (const auto& c : detect(bytes))
        tries.push_back(c.encoding);
    for (KSStringEncoding encoding : tries) {
        if (auto text = stringWithBytesEncoding(bytes, encoding)) {
            if (usedEncoding)
                *usedEncoding = encoding;
            return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> stringWithCString(const char* cString) {
    return stringWithCStringUsedEncoding(cString, nullptr);
}

KSStringEncoding stringEncodingForCString(const char* cString) {
    KSStringEncoding encoding = 0;
    stringWithCStringUsedEncoding(cString, &encoding);
    return encoding;
}

std::optional<std::string> dataUsingEncodingAllowLossyConversion(std::string_view utf8,
                                                                 KSStringEncoding encoding,
                                                                 bool allowLossy) {
    const char* name = icuName(encoding);
    if (!name)
        return std::nullopt;
    // Returned as given, without a validity check, unlike the decoding direction.
    if (encoding == KSUTF8StringEncoding)
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name, &status),
                                                                 ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    if (allowLossy) {
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
    } else {
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr,
                              nullptr, &status);
    }
    // ICU refuses a substitute shorter than the encoding's smallest character, as the one-byte "?"
    // is for UTF-16 and UTF-32. Left in place, that failure would make ucnv_fromUChars do nothing;
    // cleared, the converter keeps its default substitute.
    status = U_ZERO_ERROR;
    std::u16string units = utf16(utf8);
    // Four bytes per UTF-16 unit cover UTF-32 and GB18030, with 16 spare: 100 units get 416 bytes.
    std::string out(units.size() * 4 + 16, '\0');
    int32_t n = ucnv_fromUChars(converter.get(), out.data(), int32_t(out.size()), units.data(),
                                int32_t(units.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    out.resize(size_t(n));
    return out;
}

std::string stringByReplacingInvalidUTF8(std::string_view text) {
    std::string out;
    appendReplacingInvalidUTF8(out, text);
    return out;
}

// text must not view out's own storage, since the reserve may move it. The loop ends because each
// step advances by at least one byte.
void appendReplacingInvalidUTF8(std::string& out, std::string_view text) {
    if (isValidUTF8(text)) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t part = 1;
        size_t length = encodingUTF8SequenceLength(text, i, &part);
        if (length == 0) {
            out += kEncodingReplacementUTF8;
            i += part;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

} // namespace KSString
