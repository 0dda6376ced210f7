#include "webshare/actions/TRWebShareUploadSet.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/import/TRUserItemImportDAO.h"
#include "platform/Paths.h"

namespace {

// The most a zip of a set may unpack to: a small archive must not fill the
// disk with what it inflates to.
constexpr uint64_t kUploadSetLargestUnpackedSize = 2ull << 30;

std::string uploadSetExtension(const std::string& path) {
    return KSString::lowercaseString(KSString::pathExtension(path));
}

// A new folder for one set inside the upload folder; nil when none can be made.
std::optional<std::string> uploadSetNewFolder(const std::string& uploadFolder) {
    KSFileCreateDirectoryAtPath(uploadFolder, nullptr);
    std::string pattern = platform::paths::join(uploadFolder, "set-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return pattern;
}

// The .shp files below the folder.
std::vector<std::string> uploadSetShapefilesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && uploadSetExtension(it->path().string()) == "shp")
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The main file of several: a .shp, else the first an importer takes, else
// the first.
std::string uploadSetMainFile(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (uploadSetExtension(path) == "shp")
            return path;
    for (const std::string& path : paths)
        if (TRUserItemImportDAO::importorClassOfFileAtPath(path))
            return path;
    return paths.front();
}

// The one Shapefile a zip holds, unpacked into `folder`; nil when it holds
// none or several, or cannot be unpacked.
std::optional<std::string> uploadSetUnpackShapefile(const std::string& zipPath,
                                                    const std::string& folder) {
    KSError error;
    auto archive =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zipPath, "", true, &error);
    uint64_t size = 0;
    if (!archive || !archive->getAllFilesUncompressedSizeTo(&size) ||
        size > kUploadSetLargestUnpackedSize)
        return std::nullopt;
    std::string contents = platform::paths::join(folder, "contents");
    if (!archive->unzipToDirectoryAtPathOnProgressQuit(contents, nullptr, nullptr, &error)) {
        KSLogError("Can not unpack the uploaded archive %@: %@", zipPath, error.description());
        KSFileRemoveIfExistAtPath(contents);
        return std::nullopt;
    }
    std::vector<std::string> shapefiles = uploadSetShapefilesBelow(contents);
    if (shapefiles.size() == 1)
        return shapefiles.front();
    KSFileRemoveIfExistAtPath(contents);
    return std::nullopt;
}

} // namespace

std::optional<TRWebShareUploadSet> TRWebShareUploadSetOfFiles(const std::vector<std::string>& paths,
                                                              const std::string& uploadFolder) {
    if (paths.empty())
        return std::nullopt;
    if (paths.size() == 1 && uploadSetExtension(paths.front()) != "zip")
        return TRWebShareUploadSet{paths.front(), paths.front()};
    auto folder = uploadSetNewFolder(uploadFolder);
    if (!folder) {
        for (const std::string& path : paths)
            KSFileRemoveIfExistAtPath(path);
        return std::nullopt;
    }
    std::vector<std::string> gathered;
    for (const std::string& path : paths) {
        std::string target = platform::paths::join(*folder, KSString::lastPathComponent(path));
        if (KSFileMoveItem(path, target, nullptr))
            gathered.push_back(target);
        else
            KSFileRemoveIfExistAtPath(path);
    }
    if (gathered.empty()) {
        KSFileRemoveIfExistAtPath(*folder);
        return std::nullopt;
    }
    if (gathered.size() == 1) {
        // A zip: its Shapefile, or the archive itself.
        auto shapefile = uploadSetUnpackShapefile(gathered.front(), *folder);
        return TRWebShareUploadSet{shapefile.value_or(gathered.front()), *folder};
    }
    return TRWebShareUploadSet{uploadSetMainFile(gathered), *folder};
}
