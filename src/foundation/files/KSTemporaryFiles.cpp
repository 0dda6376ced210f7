/*
 * Makes and removes scratch files, links and folders below the program's temporary folder. Names
 * of sub-folders pass through subFolderPath, which turns them into a path or refuses those that
 * could lead outside; the functions taking a ready parent path skip that test. The last part of a
 * name may still be a link, so the removing and linking functions test the folder's kind
 * themselves before touching its content. The auto-remove objects tie a folder with a fresh UUID
 * name to their own lifetime.
 */
#include "foundation/files/KSTemporaryFiles.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using namespace ks_files;

namespace {

// A name must stay one folder (or file) inside its parent.
bool isPlainFolderName(const std::string& name) {
    // An empty name passes this test, so both callers check for it separately.
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

// A sub-folder of the temporary folder: one folder, or a relative path of
// plain folder names ("share/hardlinks").
bool isPlainSubFolderPath(const std::string& name) {
    // "share/hardlinks" is tested as "share", then "hardlinks". An empty part fails, which refuses
    // "/a", "a//b" and "a/", and so does a ".." anywhere in the path.
    size_t start = 0;
    while (true) {
        size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (!isPlainFolderName(part) || part.empty())
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// A link planted on the way ("a" of "a/b" pointing elsewhere) would carry
// removals and new files out of the temporary folder: every folder above
// the last part must be a real folder, or not be there yet.
bool hasNoLinkAbove(const std::string& temp, const std::string& name) {
    // For "a/b/c" this looks at temp/a and temp/a/b; the last part is left to the caller.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
        if (itemKind(KSString::stringByAppendingPathComponent(temp, name.substr(0, slash))) == 1)
            return false;
    return true;
}

// temp/name, or temp itself for an empty name (a failed expectation);
// nil for a name that would leave the temporary folder.
std::optional<std::string> subFolderPath(const std::string& name) {
    std::string temp = platform::paths::temporary();
    if (!KSExpect(!name.empty()))
        return temp;
    if (!isPlainSubFolderPath(name) || !hasNoLinkAbove(temp, name)) {
        KSLogError("Refused temporary sub-folder name %@.", name);
        return std::nullopt;
    }
    return KSString::stringByAppendingPathComponent(temp, name);
}

double secondsSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::optional<std::string>
KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(const std::string& subDirectoryName,
                                                    std::string_view suggestedName) {
    auto folder = subFolderPath(subDirectoryName);
    if (!folder)
        return std::nullopt;
    return KSFileAddNewFileInDirectory(*folder, suggestedName);
}

bool KSFileRemoveTemporarySubDiretory(const std::string& directoryName, KSError* error) {
    // This must come before subFolderPath, which answers the temporary folder itself for an empty
    // name: remove_all would then empty all of it.
    if (!KSExpect(!directoryName.empty()))
        return true;
    auto folder = subFolderPath(directoryName);
    if (!folder)
        return false;
    // A link as the last part gets past hasNoLinkAbove, so the kind is tested here too. Whatever
    // is not a real folder is left in place and counts as success.
    if (!KSDirectoryExistAtPath(*folder) || itemKind(*folder) != 2)
        return true;
    std::error_code ec;
    // remove_all deletes symbolic links inside the folder without following them, so their targets
    // stay.
    fs::remove_all(*folder, ec);
    if (ec) {
        KSSetError(error, KSFileSystemError(ec.value(), *folder));
        return false;
    }
    return true;
}

std::optional<std::string>
KSFileCreateTemporaryLinkInSubDiretoryWithFileName(const std::string& filePath,
                                                   const std::string& subDirectoryName,
                                                   const std::string& fileName, KSError* error) {
    if (!KSFileExistAtPath(filePath)) {
        KSLogError("Can not create temporary link file to not exist file at %@ ", filePath);
        return std::nullopt;
    }
    auto folder = subFolderPath(subDirectoryName);
    if (!folder)
        return std::nullopt;
    std::string name = fileName.empty() ? KSFormat("%.0f", secondsSince1970()) : fileName;
    name = KSFileSafeFileName(name, true);
    KSError localError;
    // The calls below always get a place for their error, while the log lines print it only when
    // the caller passed one.
    KSError* errorOut = error ? error : &localError;
    if (!KSFileCreateDirectoryAtPath(*folder, errorOut)) {
        KSLogError("Can not create folder %@ for link file %@. error: %@", *folder, name,
                   error ? error->description() : std::string("nil"));
        return std::nullopt;
    }
    // The folder itself may be a planted link to a folder elsewhere.
    if (itemKind(*folder) != 2) {
        KSSetError(errorOut, KSFileSystemError(ENOTDIR, *folder));
        KSLogError("Refused temporary link folder %@: not a folder.", *folder);
        return std::nullopt;
    }
    std::string link = KSString::stringByAppendingPathComponent(*folder, name);
    // The new link replaces an old one of the same name in one rename.
    std::string temp = hiddenSiblingPath(link, "link");
    int err = 0;
    // The link is made under the hidden name first because a hard link cannot be created over an
    // existing item. It shares its content with filePath, so writing in place through one shows in
    // the other.
    bool made = KSFileLinkItem(filePath, temp, &err);
    // These codes mean that a link is impossible here though the file may be readable: another
    // file system, links not permitted or supported, or too many links already. Other errors go
    // straight to the failure path.
    if (!made && (err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP)) {
        std::error_code ec;
        made = copyTree(filePath, temp, ec);
        // Overwrites the link's error, so a failed copy reports its own reason and a successful
        // one leaves 0 for the rename step.
        err = ec.value();
    }
    if (made && replaceItem(temp, link, &err) == ReplaceStep::Done)
        return link;
    ::unlink(temp.c_str());
    // EIO stands in when no step left an errno value, so the error handed out never has code 0.
    KSSetError(errorOut, KSFileSystemError(err ? err : EIO, link));
    KSLogError("Can not create temporary link file at %@ to %@. error: %@", link, filePath,
               error ? error->description() : std::string("nil"));
    return std::nullopt;
}

bool KSFileRemoveLeftoverTemporarySubDiretories() {
    std::string temp = platform::paths::temporary();
    std::error_code ec;
    bool ok = true;
    // If the temporary folder cannot be opened, the loop runs zero times and ec turns the answer
    // into false.
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(KSTemporarySubDirectoryPrefix) || itemKind(entry.path()) != 2)
            continue;
        // The removal stands before "&& ok" so that it still runs after an earlier folder has
        // failed.
        ok = KSFileRemoveTemporarySubDiretory(name, nullptr) && ok;
    }
    return ok && !ec;
}

std::shared_ptr<KSAutoRemoveTempDir>
KSAutoRemoveTempDir::initWithParentDirName(const std::string& name, KSError* error) {
    auto parent = subFolderPath(name);
    // A refused name is logged by subFolderPath but leaves error untouched, so callers must go by
    // the null result.
    if (!parent)
        return nullptr;
    return initWithParentDirPath(*parent, error);
}

std::shared_ptr<KSAutoRemoveTempDir>
KSAutoRemoveTempDir::initWithParentDirPath(const std::string& path, KSError* error) {
    // The UUID gives each object a folder of its own, so removing it cannot take the files of
    // another object under the same parent.
    std::string folder = KSString::stringByAppendingPathComponent(path, KSString::aUUID());
    std::error_code ec;
    // Missing parents are made as well, but the destructor removes only the UUID folder and leaves
    // them.
    fs::create_directories(folder, ec);
    if (ec || !KSDirectoryExistAtPath(folder)) {
        KSLogError("Create Directory failed, at path: [%@].", folder);
        KSSetError(error, KSFileSystemError(ec ? ec.value() : ENOTDIR, folder));
        return nullptr;
    }
    return std::make_shared<KSAutoRemoveTempDir>(folder);
}

KSAutoRemoveTempDir::~KSAutoRemoveTempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor; the result
    // is dropped and the remains stay on disk.
    fs::remove_all(_path, ec);
}

std::shared_ptr<KSAutoRemoveTempFile> KSAutoRemoveTempFile::initWithFileNameParentDirName(
    const std::string& fileName, const std::string& parentDirName, KSError* error) {
    auto parent = subFolderPath(parentDirName);
    if (!parent)
        return nullptr;
    return initWithFileNameParentDirPath(fileName, *parent, error);
}

std::shared_ptr<KSAutoRemoveTempFile> KSAutoRemoveTempFile::initWithFileNameParentDirPath(
    const std::string& fileName, const std::string& parentDirPath, KSError* error) {
    auto dir = KSAutoRemoveTempDir::initWithParentDirPath(parentDirPath, error);
    if (!dir)
        return nullptr;
    std::string path = KSString::stringByAppendingPathComponent(dir->path(), fileName);
    // The name is tested before the file is created, so one such as "../x" never reaches the file
    // system.
    if (fileName.empty() || !isPlainFolderName(fileName) || !KSFileCreateFileAtPath(path, error)) {
        KSLogError("Create File failed, at path: [%@].", path);
        return nullptr; // the folder object goes, and its folder with it
    }
    // The file object keeps the folder object alive and needs no destructor: the file goes when
    // the last owner of the folder lets go.
    return std::make_shared<KSAutoRemoveTempFile>(path, std::move(dir));
}
