/*
 * Decides which navigations a web page built from a note may follow. The page's URL is turned into
 * a folder, the bundle's folder is added, and a target file is accepted if its resolved path lies
 * at or below one of them. Both sides are resolved before they are compared, because the
 * comparison itself only matches path components. A path that fails to resolve counts as no folder
 * or no match, so errors lead to refusal.
 */
#include "uikit/extension/KSWebPageFileScope.h"

#include <system_error>

#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"

namespace KSWebPageFileScope {

std::optional<std::filesystem::path> folderOfURL(const std::optional<std::string>& url) {
    if (!url || !KSURL::isFileURL(*url))
        return std::nullopt;
    std::filesystem::path path(KSURL::path(*url));
    std::error_code error;
    // A path that does not exist is no directory either, so it falls back to its parent:
    // /notes/a/page.html gives /notes/a. An error left here is not tested, as the next call resets
    // it.
    if (!std::filesystem::is_directory(path, error))
        path = path.parent_path();
    // An empty answer (a loop of links, an unreadable folder) would contain
    // every path: no folder then, so nothing local is let through.
    auto folder = std::filesystem::weakly_canonical(path, error);
    if (error || folder.empty())
        return std::nullopt;
    return folder;
}

// Compares whole components, not characters: /notes/ab is outside /notes/a because "ab" differs
// from "a". A path equal to the folder counts as inside, and one that runs out first does not.
bool pathLiesInFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty())
        return false;
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            break; // the trailing separator of a folder: the path may end here
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

bool fileURLLiesInFolders(const std::string& url,
                          const std::vector<std::filesystem::path>& folders) {
    if (!KSURL::isFileURL(url))
        return false;
    std::error_code error;
    // Resolves the part of the path that exists and only normalises the rest, so a missing file
    // can still count as lying in a folder.
    auto target = std::filesystem::weakly_canonical(KSURL::path(url), error);
    if (error)
        return false;
    for (const auto& folder : folders)
        if (pathLiesInFolder(target, folder))
            return true;
    return false;
}

bool noteFileURLIsFollowable(const std::string& url, const std::optional<std::string>& pageURL) {
    // With neither a page folder nor a bundle path the list stays empty, and every URL is refused.
    std::vector<std::filesystem::path> folders;
    if (auto folder = folderOfURL(pageURL))
        folders.push_back(*folder);
    std::error_code error;
    auto bundle = std::filesystem::weakly_canonical(platform::Bundle::main()->bundlePath(), error);
    if (!error && !bundle.empty())
        folders.push_back(bundle);
    return fileURLLiesInFolders(url, folders);
}

// The order of the tests matters. A reload returns before its URL is looked at, and file URLs are
// settled before the type, so a tapped link to a local file either loads or is refused and never
// opens outside.
NotePageNavigation notePageNavigation(platform::WebNavigationType type, const std::string& url,
                                      const std::optional<std::string>& pageURL) {
    if (type == platform::WebNavigationType::Reload)
        return NotePageNavigation::Load;
    if (KSURL::isFileURL(url))
        return noteFileURLIsFollowable(url, pageURL) ? NotePageNavigation::Load
                                                     : NotePageNavigation::Refuse;
    if (type == platform::WebNavigationType::Other)
        return url == "about:blank" || (pageURL && url == *pageURL) ? NotePageNavigation::Load
                                                                    : NotePageNavigation::Refuse;
    if (type == platform::WebNavigationType::LinkActivated)
        return NotePageNavigation::OpenOutside;
    return NotePageNavigation::Refuse;
}

} // namespace KSWebPageFileScope
