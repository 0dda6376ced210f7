/*
 * Builds and parses URL query text, and turns strings into digests, URL-safe Base64 and a byte
 * substitution. Going out, dictionaries pass through queryText, which encodes each key and value
 * on its own before joining them, so a "&" or "=" inside a value cannot be taken for a separator.
 * Coming in, the text is split first and decoded afterwards, for the same reason. The functions
 * share no changing state; the character sets and substitution tables are built on first use and
 * then only read.
 */
#include "foundation/text/KSStringURL.h"

#include <array>

#include "foundation/data/KSDataExtension.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace KSString {

namespace {

const KSCharacterSet& queryValueAllowed() {
    // The set is allocated once and never freed, so it stays usable even while other static
    // objects are being destroyed at exit.
    static const auto* set = new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~"));
    return *set;
}

// "&", "=" and "+" pass unchanged, so this suits a query that is already assembled; a single value
// needs queryValueAllowed. "%" is not in the set, so text that is already encoded gets encoded
// again: "%20" becomes "%2520".
const KSCharacterSet& urlQueryAllowed() {
    static const auto* set = new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$&'()*+,-./:;=?@_~"));
    return *set;
}

// A std::map iterates in key order, so pairs are sorted within a dictionary while the dictionaries
// keep the vector's order: {b:2, a:1} followed by {c:3} gives "a=1&b=2&c=3". A key repeated in two
// dictionaries appears twice.
std::string queryText(const std::vector<std::map<std::string, std::string>>& params) {
    std::string out;
    for (const auto& dict : params) {
        for (const auto& [key, value] : dict) {
            std::string pair =
                stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil("", key, value, true);
            if (pair.empty())
                continue;
            if (!out.empty())
                out += '&';
            out += pair;
        }
    }
    return out;
}

platform::Bytes bytesOf(std::string_view s) {
    return platform::Bytes(s.begin(), s.end());
}

// Method 0 maps the 75 bytes "0" (48) to "z" (122) onto themselves: byte b
// becomes 48 + (7 * (b - 48) + 29) mod 75. 7 is prime to 75, so this is a
// permutation and the decoding table is its inverse.
constexpr int kFirst = 48;
constexpr int kCount = 75;

// Worked through: "0" has index 0, and 29 mod 75 gives byte 77, "M"; "7" has index 7, and 78 mod
// 75 = 3 gives byte 51, "3".
const std::array<uint8_t, kCount>& encodingTable() {
    static const std::array<uint8_t, kCount> table = [] {
        std::array<uint8_t, kCount> t{};
        for (int i = 0; i < kCount; ++i)
            t[size_t(i)] = uint8_t(kFirst + (7 * i + 29) % kCount);
        return t;
    }();
    return table;
}

const std::array<uint8_t, kCount>& decodingTable() {
    static const std::array<uint8_t, kCount> table = [] {
        std::array<uint8_t, kCount> t{};
        const auto& e = encodingTable();
        // Writes each source byte at the index of its encoded byte: "0" encodes to "M" (index 29),
        // so slot 29 holds "0". Every slot gets filled only because the encoding is a permutation;
        // a multiplier sharing a factor with 75 would leave zero bytes here.
        for (int i = 0; i < kCount; ++i)
            t[size_t(e[size_t(i)] - kFirst)] = uint8_t(kFirst + i);
        return t;
    }();
    return table;
}

std::string substitute(std::string_view s, int32_t method, const std::array<uint8_t, kCount>& t) {
    if (method != 0 || s.empty())
        return std::string(s);
    std::string out(s);
    for (char& c : out) {
        // Without the unsigned cast, bytes from 0x80 up could turn negative. They fall outside the
        // range either way, so multi-byte UTF-8 characters pass through unchanged and the length
        // stays the same.
        int b = static_cast<unsigned char>(c);
        if (b >= kFirst && b < kFirst + kCount)
            c = char(t[size_t(b - kFirst)]);
    }
    return out;
}

} // namespace

std::string urlQueryValueStringByAddingPercentEncoding(std::string_view s) {
    return stringByAddingPercentEncodingWithAllowedCharacters(s, queryValueAllowed());
}

std::string urlStringByAddingPercentEncoding(std::string_view s) {
    return stringByAddingPercentEncodingWithAllowedCharacters(s, urlQueryAllowed());
}

// No separator goes between the receiver and the pair, so the caller must already have ended it
// with "?" or "&". For example "x?" with key "a b" and value "1&2" gives "x?a%20b=1%262". A nil
// value that is not ignored gives "key=".
std::string stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil(
    std::string_view s, const std::optional<std::string>& key,
    const std::optional<std::string>& value, bool ignoreIfValueIsNil) {
    std::optional<std::string> v;
    if (value)
        v = urlQueryValueStringByAddingPercentEncoding(*value);
    if (!v && ignoreIfValueIsNil)
        return std::string(s);
    std::string k = key ? urlQueryValueStringByAddingPercentEncoding(*key) : std::string();
    return std::string(s) + KSFormat("%@=%@", k, v.value_or(""));
}

std::string
stringByAddingURLQueryParams(std::string_view s,
                             const std::vector<std::map<std::string, std::string>>& params) {
    return std::string(s) + queryText(params);
}

std::map<std::string, std::string> httpParams(std::string_view s) {
    return httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace(s, 0, true);
}

std::map<std::string, std::string>
httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace(std::string_view s, uint8_t type,
                                                           bool replacePlusWithSpace) {
    std::string text(s);
    // This must come before percent-decoding: a literal plus arrives as "%2B" and would otherwise
    // be turned into a blank as well.
    if (replacePlusWithSpace)
        text = stringByReplacingOccurrencesOfString(text, "+", " ");
    std::map<std::string, std::string> out;
    for (const auto& part : componentsSeparatedByString(text, "&")) {
        // Only the first "=" separates, so "a=b=c" gives name "a" and value "b=c". Parts without
        // "=" are dropped, not stored with an empty value.
        size_t eq = part.find('=');
        if (part.empty() || eq == std::string::npos)
            continue;
        // A name that cannot be decoded drops the whole pair, while a value that cannot be decoded
        // is kept as "".
        auto name = stringByRemovingPercentEncoding(part.substr(0, eq));
        if (!name)
            continue;
        std::string rawValue = part.substr(eq + 1);
        std::string value;
        if (!rawValue.empty())
            value = stringByRemovingPercentEncoding(rawValue).value_or("");
        // The transform is applied before the lookup, so with type 2 "A=1&a=2" ends as the single
        // entry a = 2.
        out[stringByCaseTransformingWithType(*name, type)] = value;
    }
    return out;
}

std::string md5(std::string_view s) {
    return KSData::md5(bytesOf(s));
}
std::string sha1(std::string_view s) {
    return KSData::sha1(bytesOf(s));
}
std::string sha224(std::string_view s) {
    return KSData::sha224(bytesOf(s));
}
std::string sha256(std::string_view s) {
    return KSData::sha256(bytesOf(s));
}
std::string sha384(std::string_view s) {
    return KSData::sha384(bytesOf(s));
}
std::string sha512(std::string_view s) {
    return KSData::sha512(bytesOf(s));
}

// The order of the replacements does not matter, since no replacement character is searched for by
// a later step. "a+b/c=" becomes "a-b_c,".
std::string replaceBase64StringForURLSafe(std::string_view s) {
    std::string out = stringByReplacingOccurrencesOfString(s, "+", "-");
    out = stringByReplacingOccurrencesOfString(out, "/", "_");
    return stringByReplacingOccurrencesOfString(out, "=", ",");
}

std::string replaceBase64StringForOriginal(std::string_view s) {
    std::string out = stringByReplacingOccurrencesOfString(s, ",", "=");
    out = stringByReplacingOccurrencesOfString(out, "_", "/");
    return stringByReplacingOccurrencesOfString(out, "-", "+");
}

std::string encodedStringWithMethod(std::string_view s, int32_t method) {
    return substitute(s, method, encodingTable());
}

std::string decodedStringWithMethod(std::string_view s, int32_t method) {
    return substitute(s, method, decodingTable());
}

} // namespace KSString

namespace KSMutableString {

void appendURLQueryParams(std::string& s,
                          const std::vector<std::map<std::string, std::string>>& params) {
    // The helper sits in an unnamed namespace inside KSString, so the qualified name reaches it
    // only within this source file.
    std::string text = KSString::queryText(params);
    if (!text.empty())
        s += text;
}

} // namespace KSMutableString
