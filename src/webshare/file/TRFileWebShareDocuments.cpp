/*
 * Turns a path text from a request into a real path inside the shared folder, and lists a folder
 * as JSON. The text is checked twice, first as plain text and then with its links resolved, and
 * must lie below the root both times. The listing starts from that resolved path and checks each
 * link it meets against the same root, so a link leading elsewhere shows nothing but its name.
 */
#include "webshare/file/TRFileWebShareDocuments.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "http/core/HTTPRealPaths.h"
#include "platform/Value.h"

namespace {

// The size is set only for regular files; a missing one means unknown or not applicable, not zero.
struct FileShareListEntry {
    std::string name;
    bool isFolder = false;
    std::optional<uint64_t> size;
};

// What a listing tells of one entry. A link is described by what it leads
// to only while that stays inside the shared folder; a link out of it is
// named, but nothing outside is looked at.
std::optional<FileShareListEntry> fileShareEntryAt(const std::string& folder,
                                                   const std::string& name,
                                                   const std::string& realRootWithSlash) {
    std::string path = KSString::stringByAppendingPathComponent(folder, name);
    struct stat st {};
    // lstat looks at the link itself, not its target. An entry that vanished since the folder was
    // read fails here and is left out.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileShareListEntry entry;
    entry.name = name;
    if (S_ISLNK(st.st_mode)) {
        // Once stat succeeds, st describes the target, and the lines below use that. A link that
        // leads outside or nowhere is returned as a plain name, neither folder nor sized.
        if (!HTTPRealPaths::isInsideResolvedRoot(path, realRootWithSlash) ||
            ::stat(path.c_str(), &st) != 0)
            return entry;
    }
    entry.isFolder = S_ISDIR(st.st_mode);
    if (S_ISREG(st.st_mode))
        entry.size = uint64_t(st.st_size);
    return entry;
}

std::string fileShareListError() {
    platform::Dictionary answer{{"error", platform::Value(true)}};
    return platform::Value(std::move(answer)).toJSON();
}

} // namespace

std::optional<std::string>
TRFileWebShareDocuments::resolvedPathForText(const std::string& sharedFolder,
                                             const std::string& pathText) {
    // A NUL would end the path early in the C calls, so that they would see another path than the
    // one checked here.
    if (sharedFolder.empty() || pathText.find('\0') != std::string::npos)
        return std::nullopt;
    auto realRoot = HTTPRealPaths::resolvedRootWithSlash(sharedFolder);
    if (!realRoot)
        return std::nullopt;
    // ".." steps are taken away by the text first, so that what is left to
    // resolve is plain names below the folder; the real path then shows
    // where links lead.
    std::string lexical = KSString::stringByStandardizingPath(sharedFolder + "/" + pathText);
    std::string lexicalRoot = KSString::stringByStandardizingPath(sharedFolder);
    // The slash is part of the comparison so that a sibling with a longer name does not match:
    // with the root /srv/share, "../share2/a" becomes /srv/share2/a, which does not begin with
    // /srv/share/.
    if (lexical != lexicalRoot && lexical.compare(0, lexicalRoot.size() + 1, lexicalRoot + "/") != 0)
        return std::nullopt;
    auto real = HTTPRealPaths::resolvedPath(lexical);
    if (!real)
        return std::nullopt;
    // The added slash lets the root itself pass, since the resolved root ends in one.
    std::string withSlash = *real + "/";
    if (withSlash.compare(0, realRoot->size(), *realRoot) != 0)
        return std::nullopt;
    return real;
}

std::string TRFileWebShareDocuments::JSONForListOfPath(const std::string& sharedFolder,
                                                       const std::string& pathText) {
    auto folder = resolvedPathForText(sharedFolder, pathText);
    auto realRoot = HTTPRealPaths::resolvedRootWithSlash(sharedFolder);
    if (!folder || !realRoot)
        return fileShareListError();
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec);
    if (ec)
        return fileShareListError();
    std::vector<FileShareListEntry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return fileShareListError();
        std::string name = it->path().filename().string();
        // Names that begin with a dot are left out of the listing.
        if (name.empty() || name.front() == '.')
            continue;
        if (auto entry = fileShareEntryAt(*folder, name, *realRoot))
            entries.push_back(std::move(*entry));
    }
    // Folders come first, then names in the localized order.
    std::sort(entries.begin(), entries.end(),
              [](const FileShareListEntry& a, const FileShareListEntry& b) {
                  if (a.isFolder != b.isFolder)
                      return a.isFolder;
                  return KSString::localizedStandardCompare(a.name, b.name) < 0;
              });
    platform::Array items;
    items.reserve(entries.size());
    for (const auto& entry : entries) {
        platform::Dictionary object{{"name", platform::Value(entry.name)},
                                    {"isfolder", platform::Value(entry.isFolder)}};
        // Without a size the key is absent from the object.
        if (entry.size)
            object["size"] = platform::Value(*entry.size);
        items.emplace_back(std::move(object));
    }
    platform::Dictionary answer{{"items", platform::Value(std::move(items))},
                                {"error", platform::Value(false)}};
    return platform::Value(std::move(answer)).toJSON();
}
