/*
 * Helpers for a file browser: they create, save, list, classify and delete items on disk, and turn
 * paths and sizes into icon names and display text. Saving a file or creating a folder first goes
 * through a search for an unused name, so a clash gives a numbered name. The folder listing and
 * the icon choice both rest on one classifier that looks at the path on disk and then at its
 * extension. The class methods here keep no state between calls.
 */
#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

// The instance is created on the first call and never deleted, so it stays usable while other
// static objects are being destroyed at exit.
FileOperationWrap& FileOperationWrap::sharedWrap() {
    static FileOperationWrap* wrap = new FileOperationWrap();
    return *wrap;
}

void FileOperationWrap::removeFileItemsWithCompletionBlock(
    const std::vector<std::string>& paths, const std::function<void(bool)>& completion) {
    for (const auto& path : paths) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // The callback runs before this method returns, after the last path has been handled. An empty
    // one is skipped, which lets clearTempFolder pass nullptr.
    if (completion)
        completion(true);
}

bool FileOperationWrap::createDirectoryWithNamePath(const std::string& name,
                                                    const std::string& path) {
    std::error_code ec;
    // A taken name leads to a numbered folder, not a failure. Only the last level is created, so a
    // missing parent gives false.
    return fs::create_directory(validFilePathForFilenameAtPath(name, path), ec);
}

bool FileOperationWrap::createFileWithNamePath(const std::string& name, const std::string& path) {
    std::string file = KSString::stringByAppendingPathComponent(path, name);
    // The name is used as given, with no numbering; a folder already there makes the call fail
    // before any write.
    if (KSDirectoryExistAtPath(file))
        return false;
    return KSFileWriteContents(file, {});
}

bool FileOperationWrap::saveFileWithNamePath(const std::vector<uint8_t>& data,
                                             const std::string& name, const std::string& path) {
    return KSFileCreateFileWithContents(validFilePathForFilenameAtPath(name, path), data, nullptr);
}

std::string FileOperationWrap::validFilePathForFilenameAtPath(const std::string& name,
                                                              const std::string& path) {
    std::string candidate = KSString::stringByAppendingPathComponent(path, name);
    if (!KSItemExistAtPath(candidate))
        return candidate;
    std::string ext = KSString::pathExtension(name);
    // The extra 1 drops the dot: "a.txt" has an extension of 3 characters, so 5 - 3 - 1 leaves
    // "a".
    std::string base = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
    // Numbers rise from 1 until a path is free: with "a.txt" and "a 1.txt" present, the result is
    // "a 2.txt".
    for (int n = 1;; ++n) {
        std::string numbered = KSFormat("%@ %d", base, n);
        if (!ext.empty())
            numbered += "." + ext;
        candidate = KSString::stringByAppendingPathComponent(path, numbered);
        if (!KSItemExistAtPath(candidate))
            return candidate;
    }
}

uint32_t FileOperationWrap::fileTypeWithFilePath(const std::string& path) {
    // Checked before the extension, so a folder named "x.rar" still counts as a folder.
    if (KSDirectoryExistAtPath(path))
        return FileTypeFolder;
    std::string ext = KSString::lowercaseString(KSString::pathExtension(path));
    if (ext == "rar")
        return FileTypeRar;
    if (ext == "7z")
        return FileType7z;
    return FileTypeOther;
}

std::string FileOperationWrap::thumbnailNameForFile(const std::string& path) {
    uint32_t type = fileTypeWithFilePath(path);
    if (type == FileTypeFolder)
        return "fileicon_folder";
    std::string named = "fileicon_" + KSString::lowercaseString(KSString::pathExtension(path));
    // An icon made for the exact extension wins over the general one for the type; the switch
    // below is the fallback.
    if (platform::Bundle::main()->pathForResourceOfType(named, "png"))
        return named;
    switch (type) {
    case FileTypeImage:
        return "fileicon_image";
    case FileTypeMovie:
    case FileTypeVideo:
        return "fileicon_movie";
    case FileTypeMusic:
        return "fileicon_music";
    case FileTypeText:
        return "fileicon_txt";
    case FileTypeCompressed:
    case FileTypeRar:
    case FileType7z:
        return "fileicon_compressed";
    default:
        return "fileicon_bg";
    }
}

std::vector<std::string>
FileOperationWrap::allFilesWithFileContentTypeInFolder(uint32_t type, const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    // Only direct children are visited, and a folder that cannot be opened yields an empty list.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (fileTypeWithFilePath(entry.path().string()) == type)
            paths.push_back(entry.path().string());
    return paths;
}

std::vector<std::string> FileOperationWrap::allImagePathsInFolder(const std::string& folder) {
    return allFilesWithFileContentTypeInFolder(FileTypeImage, folder);
}

std::string FileOperationWrap::homePath() {
    return platform::paths::documents();
}

std::string FileOperationWrap::tempFolder() {
    return platform::paths::temporary();
}

void FileOperationWrap::clearTempFolder() {
    // The paths are collected first because removing entries during the iteration would leave it
    // unspecified which ones are still visited.
    std::vector<std::string> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tempFolder(), ec))
        entries.push_back(entry.path().string());
    removeFileItemsWithCompletionBlock(entries, nullptr);
}

std::string FileOperationWrap::normalizedSize(uint64_t size) {
    // Units are decimal, in steps of 1000: 999 gives "999 B", 1500 gives "1.5 KB" and 2500000
    // gives "2.50 MB".
    double s = double(size);
    if (size < 1000)
        return KSFormat("%.0f B", s);
    if (size <= 999999)
        return KSFormat("%.1f KB", s / 1000);
    if (size <= 999999999)
        return KSFormat("%.2f MB", s / 1000000);
    return KSFormat("%.2f GB", s / 1000000000);
}

std::shared_ptr<KSImage>
FileOperationWrap::thumbnailOfFileSizePreviewEnabled(const std::string&, double, double, bool) {
    return nullptr;
}

std::shared_ptr<KSImage> FileOperationWrap::cachedImageForFile(const std::string&) {
    return nullptr;
}
