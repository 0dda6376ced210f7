#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// URL query text, hexadecimal digests of a string and Base64 alphabets.
namespace KSString {

// Everything but A-Z, a-z, 0-9 and "-_.~" percent-encoded (UTF-8 bytes).
std::string urlQueryValueStringByAddingPercentEncoding(std::string_view s);
// Everything outside the characters allowed in a URL query percent-encoded.
std::string urlStringByAddingPercentEncoding(std::string_view s);

// The receiver followed by "key=value" (both encoded; nil gives ""); with
// ignoreIfValueIsNil, a nil value leaves the receiver as it is.
std::string stringByAddingURLQueryKeyAndValueIgnoreIfValueIsNil(
    std::string_view s, const std::optional<std::string>& key,
    const std::optional<std::string>& value, bool ignoreIfValueIsNil);
// The receiver followed by the pairs of each dictionary, in order, joined by
// "&"; no "?" is added.
std::string
stringByAddingURLQueryParams(std::string_view s,
                             const std::vector<std::map<std::string, std::string>>& params);

// Names and values of query text ("a=1&b=2"); "+" is a blank unless
// replacePlusWithSpace is false; names are case-transformed by type (1 upper,
// 2 lower, 3 capitalised); a later name replaces an earlier one.
std::map<std::string, std::string> httpParams(std::string_view s);
std::map<std::string, std::string>
httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace(std::string_view s, uint8_t type,
                                                           bool replacePlusWithSpace);

// Digests of the UTF-8 bytes as lower-case hexadecimal text.
std::string md5(std::string_view s);
std::string sha1(std::string_view s);
std::string sha224(std::string_view s);
std::string sha256(std::string_view s);
std::string sha384(std::string_view s);
std::string sha512(std::string_view s);

// "+" -> "-", "/" -> "_", "=" -> ","; and back.
std::string replaceBase64StringForURLSafe(std::string_view s);
std::string replaceBase64StringForOriginal(std::string_view s);

// Method 0: a byte substitution of "0"-"z"; other methods leave the text.
std::string encodedStringWithMethod(std::string_view s, int32_t method);
std::string decodedStringWithMethod(std::string_view s, int32_t method);

} // namespace KSString

namespace KSMutableString {

// Appends the query text of the pairs when it is not empty.
void appendURLQueryParams(std::string& s,
                          const std::vector<std::map<std::string, std::string>>& params);

} // namespace KSMutableString
