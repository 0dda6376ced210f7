#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/files/KSDirectoryManager.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// The sub-folders of the attached-file folder.
inline constexpr const char* TRUserDataDirItemFolder = "item";
inline constexpr const char* TRUserDataDirImageFolder = "image";
inline constexpr const char* TRUserDataDirFileFolder = "file";
// The extension of the unmarked copy of a marked-up image.
inline constexpr const char* TRUserDataDirOriginImageExtension = "origin";

// The attached-file folder of an item database: item data files, image
// files (with the unmarked copies of marked-up images) and attached files,
// named by row id and written through the journal of the base class, so
// that a store transaction rolls them back with the database.
//
// Every path stays inside the folder: ids are numbers, and an extension is
// used only when sanitizedFileExtension() keeps it.
class TRUserDataDirManager : public KSDirectoryManager {
public:
    // Opening the folder (the store does so when it opens) also sweeps the
    // work files of copies and image writes that a killed process left.
    explicit TRUserDataDirManager(std::string path, bool enableTransaction = false,
                                  KSDirectoryCommittedProbe committedProbe = {});

    // Removes the work files below the folder whose writer has ended (see
    // platform/WorkFiles.h); the journal is left alone. Answers how many.
    size_t removeStaleWorkFiles();

    // The extension an attached file is stored with: the text itself when it
    // is 1 to 16 ASCII letters and digits, else empty (the bare id). Texts
    // from packages and paths from outside are file names only through it.
    static std::string sanitizedFileExtension(std::string_view extension);

    // ---- Paths ----

    static std::string itemRelativeFilePathOfID(uint64_t itemID);
    static std::string imageRelativeFilePathOfID(uint64_t imageID);
    static std::string originImageRelativeFilePathOfID(uint64_t imageID);
    static std::string relativeFilePathOfIDWithExtension(uint64_t fileID,
                                                         std::string_view extension);
    std::string itemFilePathOfID(uint64_t itemID) const;
    std::string imageFilePathOfID(uint64_t imageID) const;
    std::string originImageFilePathOfID(uint64_t imageID) const;
    std::string filePathOfIDWithExtension(uint64_t fileID, std::string_view extension) const;

    // Makes "item", "image" and "file" (not journalled).
    bool createSubDirectory();

    // ---- Item files ----

    // Replaces the item file with an empty one, outside the journal.
    bool createItemFileOfID(uint64_t itemID, KSError* error);
    bool addItemOfIDWithFilePathDeleteSourceOnProgressQuit(uint64_t itemID,
                                                           const std::string& filePath,
                                                           bool deleteSource,
                                                           const KSProgressBlock& progress,
                                                           const KSQuitFlag* quit, KSError* error);
    bool removeItemFileOfID(uint64_t itemID, KSError* error);

    // ---- Images ----

    // Nil for id 0 or an unreadable file; any scale but 1 gives an image of
    // that scale.
    std::shared_ptr<KSImage> imageOfIDScale(uint64_t imageID, double scale) const;
    bool existImageOfID(uint64_t imageID) const;
    bool addImageOfIDWithImageDataFileType(uint64_t imageID, const platform::Bytes& data,
                                           const std::string& fileType, KSError* error);
    bool addImageOfIDWithImageMetadataSaveFormatCompressionQualityFileType(
        uint64_t imageID, const std::shared_ptr<KSImage>& image,
        const platform::Dictionary& metadata, uint32_t saveFormat, float compressionQuality,
        const std::string& fileType, KSError* error);
    bool addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        uint64_t imageID, const std::string& filePath, bool deleteSource,
        const std::string& fileType, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error);
    bool addOriginImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        uint64_t imageID, const std::string& filePath, bool deleteSource,
        const std::string& fileType, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error);
    // Hard-links the image file of linkImageID at the image path of imageID.
    bool addImageOfIDWithLinkFileOfImageID(uint64_t imageID, uint64_t linkImageID, KSError* error);
    bool compareImageOfIDToDirManagerImageOfID(uint64_t imageID,
                                               const TRUserDataDirManager& dirManager,
                                               uint64_t compareToImageID) const;
    bool compareImageOfIDToImageAtPath(uint64_t imageID, const std::string& path) const;
    // The unmarked copy first; the image file only once that is gone.
    bool removeImageFileOfID(uint64_t imageID, KSError* error);

    // ---- Attached files ----

    bool addFileOfIDWithPathDeleteSourceOnProgressQuit(uint64_t fileID, const std::string& path,
                                                       bool deleteSource,
                                                       const KSProgressBlock& progress,
                                                       const KSQuitFlag* quit, KSError* error);
    bool removeFileOfIDWithExtension(uint64_t fileID, std::string_view extension, KSError* error);

private:
    bool moveOrCopyToRelativePath(const std::string& path, const std::string& relativePath,
                                  bool deleteSource, const KSProgressBlock& progress,
                                  const KSQuitFlag* quit, KSError* error);
};
