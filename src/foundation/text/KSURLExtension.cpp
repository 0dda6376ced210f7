/*
 * Classifies, converts and compares URLs held as plain text, where a text starting with "/" also
 * counts as a file URL. path decodes a file URL to the bytes of a file name and fileURLWithPath
 * encodes them again. Comparison asks the file system for real paths when it can, whereas relative
 * paths are worked out from the text alone. Both remove the "/private" prefix so that two
 * spellings of one place agree.
 */
#include "foundation/text/KSURLExtension.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"

namespace KSURL {

namespace {

// "%", "?" and "#" are left out, so they are escaped when they occur in a file name. path can then
// cut at a bare "?" or "#" without losing part of the name.
const KSCharacterSet& pathAllowed() {
    static const auto* set = new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$&'()*+,-./:;=@_~"));
    return *set;
}

bool hasFileScheme(std::string_view url) {
    return KSString::hasCaseInsensitivePrefix(url, std::string("file:"));
}

// "/private/var/..." names the same place as "/var/..." on the phone.
std::string withoutPrivatePrefix(const std::string& p) {
    // The prefix has nine characters but only eight are cut, keeping the slash: "/private/var/x"
    // becomes "/var/x".
    if (KSString::hasCaseInsensitivePrefix(p, std::string("/private/")))
        return p.substr(8);
    return p;
}

std::optional<std::string> resolvedPath(const std::string& p) {
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free. It fails when the path does not exist, and the answer is then nil.
    std::unique_ptr<char, void (*)(void*)> resolved(realpath(p.c_str(), nullptr), std::free);
    if (!resolved)
        return std::nullopt;
    return withoutPrivatePrefix(resolved.get());
}

// "." and ".." removed from the path part of a URL text.
std::string withDotSegmentsResolved(const std::string& url) {
    size_t scheme = url.find("://");
    // After a scheme the path starts at the first "/" behind the host; without one the whole text
    // is treated as a path. A URL with a host but no path is returned unchanged.
    size_t pathStart = scheme == std::string::npos ? 0 : url.find('/', scheme + 3);
    if (pathStart == std::string::npos)
        return url;
    size_t pathEnd = url.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos)
        pathEnd = url.size();
    std::string p = url.substr(pathStart, pathEnd - pathStart);
    // The trailing slash is noted before standardizing and put back afterwards, except for the
    // root, which would otherwise become "//".
    bool trailingSlash = p.size() > 1 && p.back() == '/';
    std::string standardized = KSString::stringByStandardizingPath(p);
    if (trailingSlash && standardized != "/")
        standardized += '/';
    return url.substr(0, pathStart) + standardized + url.substr(pathEnd);
}

// The bytes a file URL's path stands for. A file name is bytes, not text:
// "%FF%FE" in a path made by fileURLWithPath names the bytes 0xFF 0xFE even
// though they are no UTF-8. An escape that is not two hex digits stays as
// it is.
std::string pathBytesRemovingPercentEncoding(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a cut-off "%4" at the end is copied as it
        // stands. "%41" gives 4 * 16 + 1 = 65, "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex(text[i + 1]);
            int low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

bool isFileURL(std::string_view url) {
    return hasFileScheme(url) || (!url.empty() && url[0] == '/');
}

bool isWebURL(std::string_view url) {
    size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

std::string fileURLWithPath(std::string_view p) {
    return "file://" +
           KSString::stringByAddingPercentEncodingWithAllowedCharacters(p, pathAllowed());
}

std::string path(std::string_view url) {
    if (!url.empty() && url[0] == '/')
        return std::string(url);
    if (!hasFileScheme(url))
        return "";
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    // The query and fragment are cut before decoding, so an escaped "%3F" survives as a "?" in the
    // file name.
    size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos)
        rest = rest.substr(0, end);
    return pathBytesRemovingPercentEncoding(rest);
}

std::string absoluteString(std::string_view url) {
    if (!url.empty() && url[0] == '/')
        return fileURLWithPath(url);
    return std::string(url);
}

bool absoluteStringIsEqualToURL(std::string_view url, std::string_view other) {
    if (isFileURL(url) && isFileURL(other)) {
        auto a = resolvedPath(path(url));
        auto b = resolvedPath(path(other));
        // Resolved paths decide only when both files exist, and then symbolic links to the same
        // file compare equal. Otherwise the URL texts must match exactly.
        if (a && b)
            return fileURLWithPath(*a) == fileURLWithPath(*b);
    }
    return absoluteString(url) == absoluteString(other);
}

std::optional<std::string> relativePathToURL(std::string_view url,
                                             const std::optional<std::string>& base) {
    if (!KSExpect(base.has_value()))
        return std::nullopt;
    std::string full, prefix;
    if (isFileURL(url)) {
        full = withoutPrivatePrefix(KSString::stringByStandardizingPath(path(url)));
        prefix = withoutPrivatePrefix(KSString::stringByStandardizingPath(path(*base)));
        // The closing slash makes the prefix end at a whole path component: base "/a/b" does not
        // match "/a/bc". It also means that a URL equal to its base yields nil.
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
    } else {
        full = withDotSegmentsResolved(absoluteString(url));
        prefix = withDotSegmentsResolved(absoluteString(*base));
    }
    if (!KSExpect(KSString::hasCaseInsensitivePrefix(full, prefix)))
        return std::nullopt;
    return KSString::substringFromIndex(full, KSString::length(prefix));
}

std::optional<std::string> URLRelativeToURL(std::string_view url,
                                            const std::optional<std::string>& base) {
    auto relative = relativePathToURL(url, base);
    if (!relative)
        return std::nullopt;
    // For file URLs the relative path comes back decoded, so it is encoded here to be usable as
    // URL text again.
    return KSString::stringByAddingPercentEncodingWithAllowedCharacters(*relative, pathAllowed());
}

} // namespace KSURL
