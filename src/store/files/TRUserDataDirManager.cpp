/*
 * Maps numeric row ids to files in three sub-folders and adds, links, compares, decodes and
 * removes those files. Static builders turn an id into a path relative to the folder; most writes
 * and the removals hand that relative path to the base class, while reading and comparing work on
 * the absolute path made from it. A file from outside is either moved in or copied with progress
 * and a quit flag. No fields are kept here, so the state is that of the base class and of the
 * files on disk, and the id alone, or the id with its extension, is enough to find a file again.
 */
#include "store/files/TRUserDataDirManager.h"

#include <cmath>

#include "foundation/files/KSFileReaders.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"
#include "platform/WorkFiles.h"

namespace {

// Writes the id in plain decimal without padding, so "image" and 42 give "image/42". Existing
// folders hold files under these names, so another form would leave their rows without files.
std::string idPath(const char* folder, uint64_t rowID) {
    // The cast makes the argument match %llu on platforms where uint64_t is unsigned long.
    return KSFormat("%@/%llu", folder, static_cast<unsigned long long>(rowID));
}

} // namespace

TRUserDataDirManager::TRUserDataDirManager(std::string path, bool enableTransaction,
                                           KSDirectoryCommittedProbe committedProbe)
    : KSDirectoryManager(std::move(path), enableTransaction, std::move(committedProbe)) {
    // Called from the body because the base class is fully constructed only then, and the sweep
    // needs its dirPath().
    removeStaleWorkFiles();
}

// Runs once the base class has finished any journal left behind: what is
// left then of a killed copy or image write is never a row's file.
size_t TRUserDataDirManager::removeStaleWorkFiles() {
    size_t removed = platform::removeStaleWorkFilesInFolder(dirPath(), true);
    // An ordinary opening finds nothing to remove and leaves no line in the log.
    if (removed > 0)
        KSLog("Removed %lu unfinished files in %@.", static_cast<unsigned long>(removed),
              dirPath());
    return removed;
}

// Keeps or refuses the text as a whole, with no bad characters cut out: "jpg" and "JPG" come back
// as they are, while "tar.gz", "a/b" and a text of 17 letters give an empty string.
std::string TRUserDataDirManager::sanitizedFileExtension(std::string_view extension) {
    if (extension.empty() || extension.size() > 16)
        return {};
    for (char c : extension) {
        // Explicit ranges rather than isalnum, which follows the locale and is undefined for
        // negative char values; the bytes of a non-ASCII letter fall outside all three ranges.
        bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric)
            return {};
    }
    return std::string(extension);
}

// ---- Paths ----

std::string TRUserDataDirManager::itemRelativeFilePathOfID(uint64_t itemID) {
    return idPath(TRUserDataDirItemFolder, itemID);
}

std::string TRUserDataDirManager::imageRelativeFilePathOfID(uint64_t imageID) {
    return idPath(TRUserDataDirImageFolder, imageID);
}

// The unmarked copy lies beside its image: id 42 gives "image/42.origin" next to "image/42".
std::string TRUserDataDirManager::originImageRelativeFilePathOfID(uint64_t imageID) {
    return idPath(TRUserDataDirImageFolder, imageID) + "." + TRUserDataDirOriginImageExtension;
}

// Id 7 with "pdf" gives "file/7.pdf", and with a refused extension "file/7". Adding and removing
// both build their path here, so a removal finds the file only when given the extension it was
// added with.
std::string TRUserDataDirManager::relativeFilePathOfIDWithExtension(uint64_t fileID,
                                                                    std::string_view extension) {
    std::string path = idPath(TRUserDataDirFileFolder, fileID);
    std::string safe = sanitizedFileExtension(extension);
    return safe.empty() ? path : path + "." + safe;
}

// The relative paths above are never empty, so the base class always
// answers a path.
std::string TRUserDataDirManager::itemFilePathOfID(uint64_t itemID) const {
    return pathOfRelativePath(itemRelativeFilePathOfID(itemID)).value_or("");
}

std::string TRUserDataDirManager::imageFilePathOfID(uint64_t imageID) const {
    return pathOfRelativePath(imageRelativeFilePathOfID(imageID)).value_or("");
}

std::string TRUserDataDirManager::originImageFilePathOfID(uint64_t imageID) const {
    return pathOfRelativePath(originImageRelativeFilePathOfID(imageID)).value_or("");
}

std::string TRUserDataDirManager::filePathOfIDWithExtension(uint64_t fileID,
                                                            std::string_view extension) const {
    return pathOfRelativePath(relativeFilePathOfIDWithExtension(fileID, extension)).value_or("");
}

// Stops at the first folder that cannot be made and leaves those made before it. The caller learns
// only that it failed, since no error is asked for.
bool TRUserDataDirManager::createSubDirectory() {
    for (const char* folder :
         {TRUserDataDirItemFolder, TRUserDataDirImageFolder, TRUserDataDirFileFolder})
        if (!createDirectoryAtRelativePath(folder, nullptr))
            return false;
    return true;
}

// ---- Item files ----

bool TRUserDataDirManager::createItemFileOfID(uint64_t itemID, KSError* error) {
    std::string path = itemFilePathOfID(itemID);
    // The old file goes first so that the new one starts empty. The result of this removal is not
    // looked at; the answer comes from the creation alone.
    KSFileRemoveIfExistAtPath(path);
    return KSFileCreateFileAtPath(path, error);
}

// Progress and the quit flag reach only the copy. With deleteSource set, the move makes no
// progress call and cannot be stopped through the flag.
bool TRUserDataDirManager::moveOrCopyToRelativePath(const std::string& path,
                                                    const std::string& relativePath,
                                                    bool deleteSource,
                                                    const KSProgressBlock& progress,
                                                    const KSQuitFlag* quit, KSError* error) {
    if (deleteSource)
        return moveFileAtPathToRelativePath(path, relativePath, error);
    return copyFileAtPathToRelativePathOnProgressQuit(path, relativePath, progress, quit, error);
}

bool TRUserDataDirManager::addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
    uint64_t itemID, const std::string& filePath, bool deleteSource,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    return moveOrCopyToRelativePath(filePath, itemRelativeFilePathOfID(itemID), deleteSource,
                                    progress, quit, error);
}

bool TRUserDataDirManager::removeItemFileOfID(uint64_t itemID, KSError* error) {
    return removeFileAtRelativePath(itemRelativeFilePathOfID(itemID), error);
}

// ---- Images ----

std::shared_ptr<KSImage> TRUserDataDirManager::imageOfIDScale(uint64_t imageID,
                                                              double scale) const {
    if (imageID == 0)
        return nullptr;
    std::string path = imageFilePathOfID(imageID);
    // A missing file, or a folder at that path, answers nil here without reaching the decoder.
    if (!KSRegularFileExistAtPath(path))
        return nullptr;
    auto image = KSImageCodecDecodeFile(path, {}, nullptr);
    // A scale that is no positive number cannot size an image: read as 1.
    if (!image || scale == 1 || !std::isfinite(scale) || scale <= 0)
        return image;
    // Passing the image's own orientation back in means that only the scale changes.
    return image->imageWithScaleOrientation(scale, image->orientation());
}

// True says only that something lies at the path; whether it can be decoded shows in
// imageOfIDScale.
bool TRUserDataDirManager::existImageOfID(uint64_t imageID) const {
    return KSItemExistAtPath(imageFilePathOfID(imageID));
}

// The file type has no part in the name: whatever the format, the image is stored under its bare
// id, so a path can be built without knowing the type.
bool TRUserDataDirManager::addImageOfIDWithImageDataFileType(uint64_t imageID,
                                                             const platform::Bytes& data,
                                                             const std::string& /*fileType*/,
                                                             KSError* error) {
    std::string relativePath = imageRelativeFilePathOfID(imageID);
    if (createFileAtRelativePathContents(relativePath, data, error))
        return true;
    KSLogError("Save Icon image failed while update: %@", relativePath);
    return false;
}

// Unlike the variant above, which stores ready bytes, this one hands the image, its metadata, the
// format and the quality to the base class to be written out.
bool TRUserDataDirManager::addImageOfIDWithImageMetadataSaveFormatCompressionQualityFileType(
    uint64_t imageID, const std::shared_ptr<KSImage>& image, const platform::Dictionary& metadata,
    uint32_t saveFormat, float compressionQuality, const std::string& /*fileType*/,
    KSError* error) {
    std::string relativePath = imageRelativeFilePathOfID(imageID);
    if (createFileAtRelativePathWithImageMetadataSaveFormatCompressionQuality(
            relativePath, image, metadata, saveFormat, compressionQuality, error))
        return true;
    KSLogError("Save Icon image failed while update: %@", relativePath);
    return false;
}

bool TRUserDataDirManager::addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
    uint64_t imageID, const std::string& filePath, bool deleteSource,
    const std::string& /*fileType*/, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    std::string relativePath = imageRelativeFilePathOfID(imageID);
    if (deleteSource) {
        if (!moveFileAtPathToRelativePath(filePath, relativePath, error)) {
            KSLogError("Save image failed while moving file %@ to %@", filePath, relativePath);
            return false;
        }
        // A move has no progress of its own: report it done.
        if (progress)
            progress(1.0f);
        return true;
    }
    if (!copyFileAtPathToRelativePathOnProgressQuit(filePath, relativePath, progress, quit,
                                                    error)) {
        KSLogError("Save image failed while copying file %@ to %@", filePath, relativePath);
        return false;
    }
    return true;
}

// Goes to the "origin" path of the same id. Unlike the image variant above, a finished move makes
// no progress call, so a caller should go by the returned value.
bool TRUserDataDirManager::addOriginImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
    uint64_t imageID, const std::string& filePath, bool deleteSource,
    const std::string& /*fileType*/, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    std::string relativePath = originImageRelativeFilePathOfID(imageID);
    if (deleteSource) {
        if (moveFileAtPathToRelativePath(filePath, relativePath, error))
            return true;
        KSLogError("Save image failed while moving file %@ to %@", filePath, relativePath);
        return false;
    }
    if (copyFileAtPathToRelativePathOnProgressQuit(filePath, relativePath, progress, quit, error))
        return true;
    KSLogError("Save image failed while copying file %@ to %@", filePath, relativePath);
    return false;
}

// Both ids then name the same data on disk: removing one leaves the other readable, but a change
// made in place through one path shows under both.
bool TRUserDataDirManager::addImageOfIDWithLinkFileOfImageID(uint64_t imageID, uint64_t linkImageID,
                                                             KSError* error) {
    return linkFileAtPathToRelativePath(imageFilePathOfID(linkImageID),
                                        imageRelativeFilePathOfID(imageID), error);
}

// A missing file on either side answers false just as differing contents do, so false alone does
// not prove that the two images differ.
bool TRUserDataDirManager::compareImageOfIDToDirManagerImageOfID(
    uint64_t imageID, const TRUserDataDirManager& dirManager, uint64_t compareToImageID) const {
    std::string filePath = imageFilePathOfID(imageID);
    std::string compareToFilePath = dirManager.imageFilePathOfID(compareToImageID);
    if (!KSExpect(KSFileExistAtPath(filePath)) || !KSExpect(KSFileExistAtPath(compareToFilePath)))
        return false;
    return KSFileContentsEqual(filePath, compareToFilePath, 0);
}

// Only the stored image is checked for existence first; the given path goes to the comparison as
// it is.
bool TRUserDataDirManager::compareImageOfIDToImageAtPath(uint64_t imageID,
                                                         const std::string& path) const {
    std::string filePath = imageFilePathOfID(imageID);
    if (!KSExpect(KSFileExistAtPath(filePath)))
        return false;
    return KSFileContentsEqual(filePath, path, 0);
}

bool TRUserDataDirManager::removeImageFileOfID(uint64_t imageID, KSError* error) {
    // The && carries the order: when the first removal fails the second is not tried, so the image
    // file stays and no unmarked copy is left behind without its image.
    return removeFileAtRelativePath(originImageRelativeFilePathOfID(imageID), error) &&
           removeFileAtRelativePath(imageRelativeFilePathOfID(imageID), error);
}

// ---- Attached files ----

bool TRUserDataDirManager::addFileOfIDWithPathDeleteSourceOnProgressQuit(
    uint64_t fileID, const std::string& path, bool deleteSource, const KSProgressBlock& progress,
    const KSQuitFlag* quit, KSError* error) {
    // The extension comes from the source path and passes the sanitizer in the path builder:
    // "report.pdf" added as id 7 is stored as "file/7.pdf". The rest of the source name is not
    // kept here, so a caller that needs it must store it.
    std::string relativePath =
        relativeFilePathOfIDWithExtension(fileID, KSString::pathExtension(path));
    return moveOrCopyToRelativePath(path, relativePath, deleteSource, progress, quit, error);
}

// The extension is sanitized again, so one that was refused when the file was added leads to the
// same bare id here.
bool TRUserDataDirManager::removeFileOfIDWithExtension(uint64_t fileID, std::string_view extension,
                                                       KSError* error) {
    return removeFileAtRelativePath(relativeFilePathOfIDWithExtension(fileID, extension), error);
}
