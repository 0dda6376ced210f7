#pragma once

#include <optional>
#include <string>
#include <string_view>

// URLs are held as their text. A file URL is "file://" followed by the
// percent-encoded absolute path; a text that begins with "/" is taken as the
// path of a file URL.
namespace KSURL {

bool isFileURL(std::string_view url);
// Whether the URL is of the web's schemes, "http://" or "https://" (any
// letter case): what may be fetched from a link a file or a script made up,
// as opposed to "file:" and other URLs that would read local files.
bool isWebURL(std::string_view url);
// The file URL of an absolute path.
std::string fileURLWithPath(std::string_view path);
// The decoded path of a file URL ("" for other URLs).
std::string path(std::string_view url);
// The URL's full text (a plain path becomes its file URL).
std::string absoluteString(std::string_view url);

// With symbolic links resolved when both are existing files; exact text
// comparison.
bool absoluteStringIsEqualToURL(std::string_view url, std::string_view other);
// The rest of the URL after its base (and "/" for file URLs), letter case of
// the base ignored, "/private" ignored at the front of file paths; nil (with
// a failed expectation logged) when the URL does not lie under the base.
std::optional<std::string> relativePathToURL(std::string_view url,
                                             const std::optional<std::string>& base);
// The same as a relative URL text (percent-encoded), to be read against the
// base.
std::optional<std::string> URLRelativeToURL(std::string_view url,
                                            const std::optional<std::string>& base);

} // namespace KSURL
