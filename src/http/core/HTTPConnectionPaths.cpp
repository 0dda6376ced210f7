// Query parameters, mapping request paths to files under the document root
// (with the real-path test it shares with the WebDAV responses), dates and
// numbers of the connection.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

#include "foundation/text/KSStringCore.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPRealPaths.h"
#include "platform/Console.h"
#include "platform/Format.h"

namespace {

// Turns the text of a request into checked values: a query string into a dictionary, a path into a
// file name below the document root, digits into a length. A path passes several stages: its
// escapes are decoded, its text is compared with the root, and then real paths are compared, first
// by a cheap walk over the components and, if that yields nothing, by a full resolve. What is
// learnt of a regular file stays in resolvedFile_ for the response, and the resolved root stays in
// realDocumentRoot_ for later requests. The path helpers at the end keep no state.
const void* addressOfThis(const HTTPConnection* c) {
    return static_cast<const void*>(c);
}

// Follows links and accepts whatever is not a directory, so it only picks candidates. Whether the
// target lies inside the root is tested afterwards by the caller.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

// No value means no complete header or a URL without a query; a query holding no usable pair gives
// an empty dictionary instead.
std::optional<platform::Dictionary> HTTPConnection::parseGetParams() const {
    if (!hasRequest_ || !request_.isHeaderComplete())
        return std::nullopt;
    auto query = request_.urlQuery();
    if (!query)
        return std::nullopt;
    return parseParams(*query);
}

// For example "a=1&b&=2&c=x+y" gives a = "1" and c = "x y": "b" has no equals sign and "=2" has no
// name, so both are skipped. A name sent twice keeps its last value.
platform::Dictionary HTTPConnection::parseParams(std::string_view query) {
    platform::Dictionary result;
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view piece = query.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        // One past the end stops the loop, whose test also lets start equal the size: an empty
        // query or a trailing "&" then yields one empty piece, which is skipped.
        start = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
        size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos || eq == 0)
            continue;
        // Forms send a space as "+"; a plus itself comes as "%2B".
        std::string name(piece.substr(0, eq));
        std::string value(piece.substr(eq + 1));
        // This must come before the percent decoding, or a plus decoded from "%2B" would become a
        // space as well.
        std::replace(name.begin(), name.end(), '+', ' ');
        std::replace(value.begin(), value.end(), '+', ' ');
        auto decodedName = KSString::stringByRemovingPercentEncoding(name);
        if (!decodedName)
            continue;
        auto decodedValue = KSString::stringByRemovingPercentEncoding(value);
        // A value that cannot be decoded still records its name, with an empty Value; an
        // undecodable name drops the whole pair.
        result[*decodedName] = decodedValue ? platform::Value(*decodedValue) : platform::Value();
    }
    return result;
}

std::optional<std::string> HTTPConnection::filePathForURI(const std::string& path) {
    return filePathForURIAllowDirectory(path, false);
}

// Returns the path as spelled below the configured root, not the real path. A result does not
// prove that the file exists: a missing file whose nearest existing parent lies inside the root
// gets its path too. With allowDirectory the method stops after the containment tests, so no index
// file is looked up and resolvedFile_ stays empty.
std::optional<std::string> HTTPConnection::filePathForURIAllowDirectory(const std::string& path,
                                                                        bool allowDirectory) {
    const auto& documentRoot = config_ ? config_->documentRoot() : std::nullopt;
    if (!documentRoot) {
        platform::consoleWriteLine(
            KSFormat("%@[%p]: No configured document root", "HTTPConnection", addressOfThis(this)));
        return std::nullopt;
    }
    if (documentRoot->empty() || documentRoot->front() != '/') {
        platform::consoleWriteLine(KSFormat("%@[%p]: Document root is invalid file path",
                                            "HTTPConnection", addressOfThis(this)));
        return std::nullopt;
    }
    // Only a path is taken (an authority "//host/..." or a scheme is not),
    // without its query; escapes decoded, no NUL inside.
    if (path.empty() || path.front() != '/' || (path.size() > 1 && path[1] == '/'))
        return std::nullopt;
    // Cutting before decoding keeps an escaped "%3F" or "%23" as part of the file name.
    std::string relativeEncoded = path.substr(0, path.find_first_of("?#"));
    auto relativePath = KSString::stringByRemovingPercentEncoding(relativeEncoded);
    // The system calls below take C strings, which end at a NUL, so they would see a shorter path
    // than the one tested here.
    if (!relativePath || relativePath->find('\0') != std::string::npos)
        return std::nullopt;

    std::string fullPath = KSString::stringByStandardizingPath(*documentRoot + "/" + *relativePath);
    if (*relativePath == "/")
        fullPath += "/";
    // The slash keeps siblings out: with root "/srv/www" the path "/srv/www2/a" begins with the
    // root's text but not with "/srv/www/".
    std::string rootWithSlash = *documentRoot;
    if (rootWithSlash.back() != '/')
        rootWithSlash += '/';
    if (fullPath.compare(0, rootWithSlash.size(), rootWithSlash) != 0) {
        platform::consoleWriteLine(KSFormat("%@[%p]: Request for file outside document root",
                                            "HTTPConnection", addressOfThis(this)));
        return std::nullopt;
    }
    // The lexical test above cannot see symbolic links: a link inside the
    // root may lead anywhere, so the real paths are compared too.
    if (!realDocumentRoot_)
        realDocumentRoot_ = HTTPRealPaths::resolvedRootWithSlash(*documentRoot);
    // This is an optional inside an optional: a root that failed to resolve is remembered as an
    // empty inner value, and then every path is refused.
    const auto& realRoot = *realDocumentRoot_;
    // Each candidate is resolved once; its real path and what stat says of
    // it are kept for the response made next.
    auto resolvedInside = [&](const std::string& candidate) -> std::optional<std::string> {
        if (!realRoot)
            return std::nullopt;
        auto real = HTTPRealPaths::resolvedPath(candidate);
        if (!real || !HTTPRealPaths::isResolvedInsideRoot(*real, *realRoot))
            return std::nullopt;
        return real;
    };
    // Cleared before the real-path tests, so a path refused from here on, or a directory, does not
    // leave the file of an earlier request behind.
    resolvedFile_.reset();
    // A plain path below the root is checked component by component from
    // the root's known real path: one lstat for a file in the root instead
    // of resolving every component of the whole path again.
    struct stat st {};
    std::optional<std::string> real;
    if (realRoot && fullPath.size() > rootWithSlash.size())
        real = HTTPRealPaths::plainPathBelowResolvedRoot(
            *realRoot, fullPath.substr(rootWithSlash.size()), &st);
    // When the walk succeeded, st already describes the last component, which is not a link, so
    // the stat further down can be skipped.
    bool statted = real.has_value();
    // No result from the walk is not yet a refusal: a link or a missing file ends it too. The full
    // resolve decides, and lets through links that stay inside the root.
    if (!real)
        real = resolvedInside(fullPath);
    if (!real) {
        platform::consoleWriteLine(KSFormat("%@[%p]: Request for file outside document root",
                                            "HTTPConnection", addressOfThis(this)));
        return std::nullopt;
    }

    if (allowDirectory)
        return fullPath;
    bool exists = statted || ::stat(real->c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        // The names are tried in order. One that is no file, or whose real path leaves the root,
        // is passed over for the next; if none fits, the directory has no answer.
        for (const auto& name : directoryIndexFileNames()) {
            std::string candidate = KSString::stringByAppendingPathComponent(fullPath, name);
            if (!isFile(candidate))
                continue;
            if (auto realCandidate = resolvedInside(candidate)) {
                rememberResolvedFile(candidate, *realCandidate);
                return candidate;
            }
        }
        return std::nullopt;
    }
    // Only regular files are recorded. A missing path or a special file is still returned, but
    // without a record.
    if (exists && S_ISREG(st.st_mode))
        resolvedFile_ = HTTPResolvedFile{fullPath, *real, uint64_t(st.st_size)};
    return fullPath;
}

// Keeps both names: the path handed to the caller and the real path whose size was read. If stat
// fails, resolvedFile_ is left as it was.
void HTTPConnection::rememberResolvedFile(const std::string& path, const std::string& realPath) {
    struct stat st {};
    if (::stat(realPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        resolvedFile_ = HTTPResolvedFile{path, realPath, uint64_t(st.st_size)};
}

// Takes seconds since 1970 and drops the fraction; 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The
// day and month names come from fixed tables, so the locale cannot change them.
std::string HTTPConnection::dateAsString(double date) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t seconds = static_cast<time_t>(date);
    struct tm t {};
    gmtime_r(&seconds, &t);
    return KSFormat("%@, %02d %@ %d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                    months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

bool HTTPConnection::parseStringIntoUInt64(const std::optional<std::string>& str, uint64_t* value) {
    // Decimal digits only (blanks before them allowed): a sign, a trailing
    // letter or anything else is not a length. The standard conversion would
    // read "-1" as all bits set, which means "chunked" here.
    if (!str)
        return false;
    size_t i = 0;
    while (i < str->size() && ((*str)[i] == ' ' || (*str)[i] == '\t'))
        ++i;
    // An empty or blank string is a failure, not zero.
    if (i == str->size())
        return false;
    uint64_t result = 0;
    for (; i < str->size(); ++i) {
        char c = (*str)[i];
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, since the product could wrap. After 1844674407370955161 a
        // digit 5 still fits and gives UINT64_MAX, while a digit 6 is refused.
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    // Written only on success, so a caller's variable keeps its value when parsing fails; value
    // may be null to test the text alone.
    if (value)
        *value = result;
    return true;
}

// ---------------------------------------------------------------------------
// HTTPRealPaths

std::optional<std::string> HTTPRealPaths::resolvedPath(const std::string& path) {
    // Resolves the longest leading part that exists and puts the missing tail back, so a path not
    // yet created can be tested too. For "/r/a/new/x" with only "/r/a" present, existing ends as
    // "/r/a" and rest as "new/x".
    std::string existing = path;
    std::string rest;
    for (;;) {
        struct stat st {};
        // lstat also finds a link whose target is missing. realpath then fails and the path is
        // refused, where stat would have treated the link as a name still free.
        if (::lstat(existing.c_str(), &st) == 0) {
            char buffer[PATH_MAX];
            if (!::realpath(existing.c_str(), buffer))
                return std::nullopt;
            std::string real = buffer;
            if (!rest.empty())
                real = KSString::stringByAppendingPathComponent(real, rest);
            return real;
        }
        size_t slash = existing.find_last_of('/');
        // A relative path runs out of slashes before anything exists, which leaves no parent to
        // resolve.
        if (slash == std::string::npos || existing == "/")
            return std::nullopt;
        std::string last = existing.substr(slash + 1);
        rest = rest.empty() ? last : last + "/" + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

// Because the root is already real and no component may be a link, the joined text is itself a
// real path and realpath is not needed. An empty result means "not plain or not there", never
// "outside the root".
std::optional<std::string>
HTTPRealPaths::plainPathBelowResolvedRoot(const std::string& resolvedRootWithSlash,
                                          const std::string& relative, struct stat* last) {
    if (relative.empty() || resolvedRootWithSlash.empty() || resolvedRootWithSlash.back() != '/')
        return std::nullopt;
    std::string real = resolvedRootWithSlash;
    size_t start = 0;
    for (;;) {
        size_t end = relative.find('/', start);
        std::string_view component(relative.data() + start,
                                   (end == std::string::npos ? relative.size() : end) - start);
        // Such components would make the joined text differ from the real path. A trailing slash
        // ends here too, as an empty last component.
        if (component.empty() || component == "." || component == "..")
            return std::nullopt;
        real.append(component);
        // last is overwritten for each component, so it describes the whole path only when a path
        // is returned.
        if (::lstat(real.c_str(), last) != 0 || S_ISLNK(last->st_mode))
            return std::nullopt;
        if (end == std::string::npos)
            return real;
        real += '/';
        start = end + 1;
    }
}

// The slash is added only if absent, since a root of "/" already ends in one.
std::optional<std::string> HTTPRealPaths::resolvedRootWithSlash(const std::string& rootPath) {
    auto real = resolvedPath(rootPath);
    if (real && real->back() != '/')
        *real += '/';
    return real;
}

bool HTTPRealPaths::isInsideResolvedRoot(const std::string& path,
                                         const std::string& resolvedRootWithSlash) {
    auto real = resolvedPath(path);
    return real && isResolvedInsideRoot(*real, resolvedRootWithSlash);
}

bool HTTPRealPaths::isResolvedInsideRoot(const std::string& realPath,
                                         const std::string& resolvedRootWithSlash) {
    // The added slash lets the root itself pass: "/srv/www" is compared as "/srv/www/", while
    // "/srv/www2/" still fails.
    return (realPath + "/").compare(0, resolvedRootWithSlash.size(), resolvedRootWithSlash) == 0;
}
