#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/image/KSImage.h"
#include "platform/KSError.h"

// Scratch work happens in named sub-folders ("com.kesora.import" and the
// like) of the program's private temporary folder (tmp inside its home
// folder), never in the shared system one. A sub-folder name may be a
// relative path of plain folder names ("com.kesora.share/hardlinks").

// The prefix of every scratch sub-folder the program makes.
inline constexpr const char* KSTemporarySubDirectoryPrefix = "com.kesora.";

// A new empty file with a safe, unique name in temp/subDirectoryName.
std::optional<std::string>
KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(const std::string& subDirectoryName,
                                                    std::string_view suggestedName);
// Removes temp/directoryName with everything in it; true when nothing is
// there (or only a plain file, which stays).
bool KSFileRemoveTemporarySubDiretory(const std::string& directoryName, KSError* error);
// A hard link (a copy where links cannot be made) to the file, named by
// fileName made safe, or by the current time when it is empty, in
// temp/subDirectoryName, replacing an earlier one of that name.
std::optional<std::string>
KSFileCreateTemporaryLinkInSubDiretoryWithFileName(const std::string& filePath,
                                                   const std::string& subDirectoryName,
                                                   const std::string& fileName, KSError* error);
// The start-up clean-up: removes every "com.kesora.*" sub-folder of the
// temporary folder, and nothing else.
bool KSFileRemoveLeftoverTemporarySubDiretories();

// A folder temp/parent/UUID owned by the object and removed with everything
// in it when the object goes.
class KSAutoRemoveTempDir {
public:
    static std::shared_ptr<KSAutoRemoveTempDir> initWithParentDirName(const std::string& name,
                                                                      KSError* error);
    static std::shared_ptr<KSAutoRemoveTempDir> initWithParentDirPath(const std::string& path,
                                                                      KSError* error);
    explicit KSAutoRemoveTempDir(std::string path) : _path(std::move(path)) {}
    ~KSAutoRemoveTempDir();
    KSAutoRemoveTempDir(const KSAutoRemoveTempDir&) = delete;
    KSAutoRemoveTempDir& operator=(const KSAutoRemoveTempDir&) = delete;

    const std::string& path() const { return _path; }

private:
    std::string _path;
};

// An empty file in a private folder of its own (parent/UUID/name), removed
// with that folder when the object goes.
class KSAutoRemoveTempFile {
public:
    static std::shared_ptr<KSAutoRemoveTempFile>
    initWithFileNameParentDirName(const std::string& fileName, const std::string& parentDirName,
                                  KSError* error);
    static std::shared_ptr<KSAutoRemoveTempFile>
    initWithFileNameParentDirPath(const std::string& fileName, const std::string& parentDirPath,
                                  KSError* error);
    KSAutoRemoveTempFile(std::string path, std::shared_ptr<KSAutoRemoveTempDir> dir)
        : _path(std::move(path)), m_autoRemoveTempDir(std::move(dir)) {}

    const std::string& path() const { return _path; }

private:
    std::string _path;
    std::shared_ptr<KSAutoRemoveTempDir> m_autoRemoveTempDir;
};

// File-browser support: file kinds, icon names, free names and sizes.
class FileOperationWrap {
public:
    enum FileType : uint32_t {
        FileTypeFolder = 1,
        FileTypeImage = 2,
        FileTypeMovie = 4,
        FileTypeMusic = 8,
        FileTypeText = 16,
        FileTypeCompressed = 128,
        FileTypeRar = 512,
        FileType7z = 1024,
        FileTypeVideo = 2048,
        FileTypeOther = 16384,
    };

    static FileOperationWrap& sharedWrap();

    void removeFileItemsWithCompletionBlock(const std::vector<std::string>& paths,
                                            const std::function<void(bool)>& completion);
    bool createDirectoryWithNamePath(const std::string& name, const std::string& path);
    bool createFileWithNamePath(const std::string& name, const std::string& path);
    bool saveFileWithNamePath(const std::vector<uint8_t>& data, const std::string& name,
                              const std::string& path);
    // folder/name when free, else "name 1.ext", "name 2.ext" ... (with a blank).
    std::string validFilePathForFilenameAtPath(const std::string& name, const std::string& path);
    uint32_t fileTypeWithFilePath(const std::string& path);
    std::string thumbnailNameForFile(const std::string& path);
    std::vector<std::string> allFilesWithFileContentTypeInFolder(uint32_t type,
                                                                 const std::string& folder);
    std::vector<std::string> allImagePathsInFolder(const std::string& folder);
    std::string homePath();
    std::string tempFolder();
    void clearTempFolder();
    std::string normalizedSize(uint64_t size);
    // No previews on this platform.
    std::shared_ptr<KSImage> thumbnailOfFileSizePreviewEnabled(const std::string& path,
                                                               double width, double height,
                                                               bool previewEnabled);
    std::shared_ptr<KSImage> cachedImageForFile(const std::string& path);
};
