#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a KML import may read files from. A KML document names files by
// href (NetworkLinks, icons, ground overlays, photos in descriptions and
// schema data); those names come from whoever wrote the file, so "../" or
// an absolute path must not reach the user's other files or the program's
// own data. Only files inside the folder of the top-level file and inside
// the folders KMZ archives were extracted into are read. Symbolic links are
// resolved before the check.
class TRKMLPathPolicy {
public:
    TRKMLPathPolicy() = default;
    // A policy with one root.
    explicit TRKMLPathPolicy(const std::string& folder) { addAllowedRoot(folder); }

    // Adds a folder (resolved; ignored when it does not exist).
    void addAllowedRoot(const std::string& folder);
    const std::vector<std::string>& allowedRoots() const { return roots_; }

    // The resolved path of `href` taken relative to `folder`, when it names
    // an existing regular file inside one of the roots; nil otherwise. An
    // href holding "://" names no local file.
    std::optional<std::string> regularFileOfHrefInFolder(std::string_view href,
                                                         const std::string& folder) const;
    // Whether an existing path, once resolved, lies inside one of the roots.
    bool isPathInsideAllowedRoots(const std::string& path) const;
    // Whether the file starts like an image the program can decode.
    static bool isImageFileAtPath(const std::string& path);

private:
    std::vector<std::string> roots_;
};
