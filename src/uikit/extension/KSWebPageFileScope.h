#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Which local files a web page may open. Pages built from notes come from
// imported files, so their links may reach only the files beside the page's
// own content (and, where a caller allows it, the bundle), never the rest of
// the machine. Paths are compared with symbolic links and ".." resolved.
namespace KSWebPageFileScope {

// The folder a page's own local files lie in: a file URL naming a folder is
// that folder, else the folder of the file; nothing for other URLs or when
// the path cannot be resolved.
std::optional<std::filesystem::path> folderOfURL(const std::optional<std::string>& url);

// Whether the path lies at or below the folder (both resolved).
bool pathLiesInFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether a file URL names a path at or below one of the folders; false for
// a URL that is no file URL or cannot be resolved.
bool fileURLLiesInFolders(const std::string& url,
                          const std::vector<std::filesystem::path>& folders);

} // namespace KSWebPageFileScope
