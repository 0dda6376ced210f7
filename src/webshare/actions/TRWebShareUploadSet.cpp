#include "webshare/actions/TRWebShareUploadSet.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/import/TRUserItemImportDAO.h"
#include "platform/Paths.h"
#include "webshare/actions/TRWebShareFailureTexts.h"

namespace {

// The most a zip of a set may unpack to: a small archive must not fill the
// disk with what it inflates to.
constexpr uint64_t kUploadSetLargestUnpackedSize = 2ull << 30;

std::string uploadSetExtension(const std::string& path) {
    return KSString::lowercaseString(KSString::pathExtension(path));
}

// A new folder for one set inside the upload folder; nil when none can be made.
std::optional<std::string> uploadSetNewFolder(const std::string& uploadFolder, KSError* error) {
    if (!KSFileCreateDirectoryAtPath(uploadFolder, error))
        return std::nullopt;
    std::string pattern = platform::paths::join(uploadFolder, "set-XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        KSSetError(error, KSFileSystemError(errno, uploadFolder));
        return std::nullopt;
    }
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

// How many .shp files the archive lists.
size_t uploadSetShapefileEntries(KSZipArchive& archive) {
    size_t count = 0;
    for (const auto& [name, size] : archive.entryNamesAndSizes())
        if (!name.empty() && name.back() != '/' && uploadSetExtension(name) == "shp")
            ++count;
    return count;
}

// The one Shapefile a zip holds, unpacked into `folder`; nil in `shapefile`
// when the zip is not read as one or holds none or several (it is imported
// as the archive it is then). False when the Shapefile could not be
// unpacked whole: the error says why.
bool uploadSetUnpackShapefile(const std::string& zipPath, const std::string& folder,
                              std::optional<std::string>* shapefile, KSError* error) {
    *shapefile = std::nullopt;
    KSError failure;
    auto archive =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zipPath, "", true, &failure);
    uint64_t size = 0;
    if (!archive || !archive->getAllFilesUncompressedSizeTo(&size) ||
        size > kUploadSetLargestUnpackedSize || uploadSetShapefileEntries(*archive) != 1)
        return true;
    std::string contents = platform::paths::join(folder, "contents");
    if (!archive->unzipToDirectoryAtPathOnProgressQuit(contents, nullptr, nullptr, &failure)) {
        KSLogError("Can not unpack the uploaded archive %@: %@", zipPath, failure.description());
        KSFileRemoveIfExistAtPath(contents);
        KSSetError(error, TRWebShareErrorWithMessageKeyCause(
                              "Share_Web_Error_Upload_File_NotUnpacked", failure));
        return false;
    }
    std::vector<std::string> shapefiles = uploadSetShapefilesBelow(contents);
    if (shapefiles.size() == 1)
        *shapefile = shapefiles.front();
    else
        KSFileRemoveIfExistAtPath(contents);
    return true;
}

// Every path of the request removed, and its set's folder.
void uploadSetRemove(const std::vector<std::string>& paths, const std::string& folder) {
    for (const std::string& path : paths)
        KSFileRemoveIfExistAtPath(path);
    if (!folder.empty())
        KSFileRemoveIfExistAtPath(folder);
}

} // namespace

std::optional<TRWebShareUploadSet> TRWebShareUploadSetOfFiles(const std::vector<std::string>& paths,
                                                              const std::string& uploadFolder,
                                                              KSError* error) {
    if (paths.empty())
        return std::nullopt;
    if (paths.size() == 1 && uploadSetExtension(paths.front()) != "zip")
        return TRWebShareUploadSet{paths.front(), paths.front()};
    KSError failure;
    auto folder = uploadSetNewFolder(uploadFolder, &failure);
    if (!folder) {
        uploadSetRemove(paths, "");
        KSSetError(error, TRWebShareErrorWithMessageKeyCause(
                              "Share_Web_Error_Upload_File_NotStored", failure));
        return std::nullopt;
    }
    std::vector<std::string> gathered;
    for (const std::string& path : paths) {
        std::string target = platform::paths::join(*folder, KSString::lastPathComponent(path));
        if (!KSFileMoveItem(path, target, &failure)) {
            // A set short of a file would import as something it is not.
            uploadSetRemove(paths, *folder);
            KSSetError(error, TRWebShareErrorWithMessageKeyCause(
                                  "Share_Web_Error_Upload_File_NotStored", failure));
            return std::nullopt;
        }
        gathered.push_back(target);
    }
    if (gathered.size() > 1)
        return TRWebShareUploadSet{uploadSetMainFile(gathered), *folder};
    // A zip: its Shapefile, or the archive itself.
    std::optional<std::string> shapefile;
    if (!uploadSetUnpackShapefile(gathered.front(), *folder, &shapefile, error)) {
        uploadSetRemove({}, *folder);
        return std::nullopt;
    }
    return TRWebShareUploadSet{shapefile.value_or(gathered.front()), *folder};
}
