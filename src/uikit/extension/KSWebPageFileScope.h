#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/WebView.h"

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

// What a page built from a note does with a navigation. A note comes from an
// imported file, so: a reload goes on; a local file loads only at or below
// the page's own folder or in the bundle; a load the page starts by itself
// (type Other) goes on only for the page's own content ("about:blank" or
// the page's URL); a tapped link opens outside the program; anything else
// (forms, history of a refused page) is refused.
enum class NotePageNavigation { Load, Refuse, OpenOutside };
NotePageNavigation notePageNavigation(platform::WebNavigationType type, const std::string& url,
                                      const std::optional<std::string>& pageURL);
// The page's own folder and the bundle.
bool noteFileURLIsFollowable(const std::string& url, const std::optional<std::string>& pageURL);

} // namespace KSWebPageFileScope
