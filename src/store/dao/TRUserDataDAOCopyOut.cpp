// Copies attached content out of the attached-file folder: one item file,
// one stored image (shrunk, given an information band or converted from
// HEIC when asked), the images or file attachments of a selection into a
// private work folder that mirrors the categories, and a walk that hands
// each image of a selection to a callback.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/values/DTValue.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserImage.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/format/TRPhotoInfoTexts.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

// Parent folder name of the work folders made by makeWorkFolder, below the temporary folder.
constexpr const char* kExportFolderName = "com.kesora.tervio.export";
// The quality of converted HEIC files when the caller gives none.
constexpr float kDefaultQuality = 0.9f;

// Zero and negative values count as not given and become 0.9, while 0.5 is passed on as it is.
float qualityOrDefault(float quality) {
    return quality > 0 ? quality : kDefaultQuality;
}

// The t_image row without its picture: the copy decides from the row and
// the file's header whether the pixels are needed at all.
std::shared_ptr<TRUserImage> imageRecordOfID(KSSqliteDatabase& db, uint64_t imageID) {
    // Id 0 means no image, so the database is not asked. A failed query and a missing row also
    // give null, and the caller treats the three alike.
    if (imageID == 0)
        return nullptr;
    auto rs = db.executeQuery("SELECT * FROM t_image WHERE id = ?", imageID);
    if (!rs || !rs->next())
        return nullptr;
    auto record = KSSqliteResultSetExt::userImage(*rs);
    rs->close();
    return record;
}

// One positive side is enough to count as a limit, so 0 x 0 is how callers say that no limit
// applies.
bool hasSize(const platform::Size& size) {
    return size.width > 0 || size.height > 0;
}

// Pixel size of image 0 of the file, read from its header only.
std::optional<KSImageHeaderInfo> headerOfFile(const std::string& path) {
    auto bytes = KSImageCodecReadFile(path);
    if (!bytes)
        return std::nullopt;
    return KSImageCodecHeaderOfBytes(bytes->data(), bytes->size());
}

// A decoded picture on its way to a new file. resizedImage and convertedHEIC fill it, and
// writeImage picks the format and the name from it.
struct WrittenImage {
    std::shared_ptr<KSImage> image;
    platform::Dictionary metadata;
    std::string suffix; // "_R" or "_C" when altered files are marked
};

// Writes the image under a free name in the folder, as PNG when it has an
// alpha channel, else as JPEG.
bool writeImage(const WrittenImage& written, const std::string& dirPath,
                const std::string& baseName, float quality, std::string* fileNameTo, bool* resaved,
                KSError* error) {
    // The alpha channel decides both the extension and the save format below, so the two must stay
    // in step. Base name M12 with suffix _R gives M12_R.png with alpha and M12_R.jpg without.
    bool alpha = written.image->hasAlphaChannel();
    std::string suggested = baseName + written.suffix + (alpha ? ".png" : ".jpg");
    std::optional<std::string> name = KSFileUniqueNameInDirectory(dirPath, suggested);
    if (!name) {
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorCreateFailed));
        return false;
    }
    // Both outputs are set before the file is written, so they mean something only when the call
    // returns true.
    if (fileNameTo)
        *fileNameTo = *name;
    if (resaved)
        *resaved = true;
    platform::Dictionary metadata = written.metadata;
    // The metadata was read from the source file, whose size and orientation need not match the
    // picture being written. A copy is corrected, as the argument is const.
    KSImageMetadataSetPixelSizeAndOrientation(&metadata, written.image->orientation(),
                                              written.image->pixelWidth(),
                                              written.image->pixelHeight());
    return KSImageSaveToURL(
        written.image, metadata, alpha ? KSImageSaveFormatPNG : KSImageSaveFormatJPEG,
        KSString::stringByAppendingPathComponent(dirPath, *name), error, quality);
}

// The shrunk or banded image; nothing when the image is to stay as it is.
std::optional<WrittenImage> resizedImage(const std::string& source, const platform::Size& limit,
                                         bool addBanner, bool suffixIfAltered) {
    auto header = headerOfFile(source);
    if (!header)
        return std::nullopt;
    bool exceeds = header->pixelWidth > limit.width && header->pixelHeight > limit.height;
    // The header is enough to settle this case, so an image that needs neither a band nor
    // shrinking is turned away before its metadata and pixels are read.
    if (!addBanner && !(hasSize(limit) && exceeds))
        return std::nullopt;
    WrittenImage written;
    written.metadata =
        KSImageMetadataOfURL(source, true, true, nullptr).value_or(platform::Dictionary());
    KSImageLoadOptions options;
    std::optional<std::vector<std::string>> lines;
    if (addBanner)
        lines = TRPhotoInfoTextsFromMetadata(written.metadata);
    // Lines of text are reason enough to write a new file, even without a size limit. When a band
    // was asked for but the metadata yields no lines, the image is altered only if it also exceeds
    // the limit; otherwise the source is copied unchanged.
    if (lines && !lines->empty()) {
        platform::Array texts;
        for (const auto& line : *lines)
            texts.emplace_back(line);
        options[KSImageLoadOptionInfoTexts] = platform::Value(std::move(texts));
    } else if (!hasSize(limit) || !exceeds) {
        return std::nullopt;
    }
    // The texts travel in the load options, so one call both fits the picture to the limit and
    // applies the band.
    written.image =
        KSImageOfURLFittingSize(source, true, options, nullptr, limit.width, limit.height, 1.0);
    if (!written.image)
        return std::nullopt; // unreadable pixels: the file goes out as it is
    written.suffix = suffixIfAltered ? "_R" : "";
    return written;
}

// A HEIC file decoded for a JPEG or PNG copy; nothing when it cannot be
// decoded.
std::optional<WrittenImage> convertedHEIC(const TRUserDataDirManager& folder, uint64_t imageID,
                                          const std::string& source, bool suffixIfAltered) {
    WrittenImage written;
    // The pixels come from the folder manager by image id, while the source path serves only for
    // reading the metadata. Both must therefore belong to the same image.
    written.image = folder.imageOfIDScale(imageID, 1.0);
    if (!written.image)
        return std::nullopt;
    written.metadata =
        KSImageMetadataOfURL(source, true, false, nullptr).value_or(platform::Dictionary());
    written.suffix = suffixIfAltered ? "_C" : "";
    return written;
}

// ---- selections

// Folder names below the work folder, one pushed per entered container.
class ExportFolders {
public:
    explicit ExportFolders(std::string root) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }
    // With no container entered this is the work folder itself, so the first push creates its
    // folder directly below the root.
    std::string current() const { return stack_.empty() ? root_ : stack_.back(); }
    // The path after the work folder and one separator.
    std::string relative(const std::string& path) const {
        // Cuts by length and does not compare the beginning, so the path must lie below the root.
        // With root /t/w, the path /t/w/A/x.jpg loses 4 + 1 characters and becomes A/x.jpg. A path
        // too short to have anything after the separator comes back whole.
        return path.size() > root_.size() + 1 ? path.substr(root_.size() + 1) : path;
    }
    // Creates the folder on disk and enters it. The name is made unique within the parent, so two
    // containers with the same title below one parent get separate folders. The stack grows only
    // after the folder exists, so a false return leaves the current folder unchanged.
    bool push(const std::string& title) {
        std::string parent = current();
        std::optional<std::string> name = KSFileUniqueNameInDirectory(parent, title);
        if (!name)
            return false;
        std::string path = KSString::stringByAppendingPathComponent(parent, *name);
        if (!KSFileCreateDirectoryAtPath(path, nullptr))
            return false;
        stack_.push_back(path);
        return true;
    }
    // Leaves the folder in the bookkeeping only; the one on disk stays with its files. With
    // nothing entered it does nothing.
    void pop() {
        if (!stack_.empty())
            stack_.pop_back();
    }

private:
    std::string root_;
    // Full paths rather than bare names, innermost last, so current() can return the top without
    // joining anything.
    std::vector<std::string> stack_;
};

// Both selection copies keep the returned object in a local until their walk is over, since its
// path is the root they write below. On null the error comes from the creation call, and the log
// line adds where it was tried.
std::shared_ptr<KSAutoRemoveTempDir> makeWorkFolder(KSError* error) {
    auto folder = KSAutoRemoveTempDir::initWithParentDirName(kExportFolderName, error);
    if (!folder)
        KSLogError("Failed exporting while can not create temp folder %@",
                   KSString::stringByAppendingPathComponent(platform::paths::temporary(),
                                                            kExportFolderName));
    return folder;
}

// An id with its name, used both for properties of an item and for child items of a container.
struct NamedID {
    uint64_t id = 0;
    std::string name;
};

// Property id and name of the item's values of one value type, in the
// properties' order.
std::vector<NamedID> valuePropertiesOfItem(KSSqliteDatabase& db, uint64_t itemID,
                                           TRPropertyValueType valueType) {
    // The rows are gathered and the result set is closed before returning, so callers can run
    // further queries on the same connection while looping over the list. A failed query gives an
    // empty list, the same as an item without such values, and a NULL name becomes an empty
    // string.
    std::vector<NamedID> properties;
    auto rs = db.executeQuery(
        "SELECT t_property.id, t_property.name FROM t_property, t_property_lkp WHERE "
        "t_property_lkp.item_id = ? AND t_property.id = t_property_lkp.property_id AND "
        "t_property.value_type = ? AND t_property_lkp.value IS NOT NULL ORDER BY "
        "t_property.order_idx, t_property.id",
        itemID, int32_t(valueType));
    while (rs && rs->next())
        properties.push_back(
            {rs->unsignedIntegerForColumnIndex(0), rs->stringForColumnIndex(1).value_or("")});
    if (rs)
        rs->close();
    return properties;
}

// Id and name of the direct children of a container.
std::vector<NamedID> childrenOfContainer(KSSqliteDatabase& db, uint64_t containerID) {
    // Nothing is filtered by kind, so a child that is itself a container is listed too and its own
    // files are placed with those of its siblings. As above, a failed query looks like an empty
    // container.
    std::vector<NamedID> children;
    auto rs = db.executeQuery("SELECT id, name FROM t_item WHERE parent_id = ? ORDER BY order_idx",
                              containerID);
    while (rs && rs->next())
        children.push_back(
            {rs->unsignedIntegerForColumnIndex(0), rs->stringForColumnIndex(1).value_or("")});
    if (rs)
        rs->close();
    return children;
}

// A missing row, a NULL name and a failed query all give an empty title.
std::string titleOfItemID(KSSqliteDatabase& db, uint64_t itemID) {
    return db.queryString("SELECT name FROM t_item WHERE id = ?", itemID).value_or("");
}

// The list title of a container for its folder name.
std::string listTitleOfItemID(TRUserDataDAO& dao, uint64_t itemID) {
    // The item's own list title is preferred. The stored name is the fallback when the item cannot
    // be loaded or its list title is empty.
    if (auto item = dao.itemOfIDWithDetail(itemID, false, nullptr))
        if (std::string title = item->titleForList(); !title.empty())
            return title;
    return titleOfItemID(*dao.sqliteDB(), itemID);
}

// The walk shared by the image and attachment copies: every file of a root
// item into the work folder, then, container by container, the files of
// the direct children into the container's folder, or, when the selection
// is one container, everything into the work folder.
class SelectionCopy {
public:
    // Copies one item's files into the folder; NO ends the walk.
    using ItemFilesBlock =
        std::function<bool(uint64_t itemID, const std::string& title, const std::string& folder)>;

    SelectionCopy(TRUserDataDAO& dao, std::string workFolder, ItemFilesBlock itemFiles)
        : dao_(dao), folders_(std::move(workFolder)), itemFiles_(std::move(itemFiles)) {}

    // Lets the file blocks turn a written path into one relative to the work folder.
    ExportFolders& folders() { return folders_; }
    // To be called by the file block for each file it writes. The walk relies on this count to
    // decide whether container folders are needed.
    void countCopied() { ++copied_; }

    // Runs the three blocks below over the traversal and returns its outcome. False from a block
    // means stop, whether through a failure, a quit or a refusing callback.
    bool walk(const std::shared_ptr<TRUserItemTraversal>& traversal,
              const std::map<uint64_t, std::string>& rootTitles, const KSQuitFlag* quit) {
        size_t rootCount = traversal->childTraversals().size();
        // A root item's files go straight into the work folder. Its title comes from the caller's
        // items if listed there, else from the database.
        auto rootItem = [&](uint64_t itemID, uint32_t, bool isContainer) {
            auto title = rootTitles.find(itemID);
            if (!itemFiles_(itemID,
                            title != rootTitles.end() ? title->second
                                                      : titleOfItemID(*dao_.sqliteDB(), itemID),
                            folders_.root()))
                return false;
            // The layout is settled at the first root item, after its files were offered. If it is
            // the only root, is a container and had no file of its own, folders are left out and
            // its contents go straight into the work folder. With two roots, rootCount is 2 and
            // flat_ stays false. If the first root did copy a file, copied_ is no longer 0, so no
            // decision is taken and the folders are made.
            if (!decided_ && copied_ == 0) {
                decided_ = true;
                flat_ = isContainer && rootCount == 1;
            }
            return true;
        };
        auto containerStart = [&](uint64_t containerID) {
            // In the flat layout no folder is pushed, so nested containers also write into the
            // work folder. A folder that cannot be made ends the walk.
            if (!flat_ && !folders_.push(listTitleOfItemID(dao_, containerID)))
                return false;
            // Kept as a copy for the loop, so the files of the direct children go to the folder of
            // the container just entered.
            std::string folder = folders_.current();
            for (const NamedID& child : childrenOfContainer(*dao_.sqliteDB(), containerID))
                if (!itemFiles_(child.id, child.name, folder))
                    return false;
            return true;
        };
        // Pops under the same condition under which the start block pushed; if the two differed,
        // later files would land in the wrong folder.
        auto containerEnd = [&](uint64_t) {
            if (!flat_)
                folders_.pop();
            return true;
        };
        return dao_
            .traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
                traversal, false, rootItem, containerStart, containerEnd, quit);
    }

private:
    // Held by reference, so the store must outlive this object; both users create it inside one of
    // the store's own methods.
    TRUserDataDAO& dao_;
    ExportFolders folders_;
    ItemFilesBlock itemFiles_;
    // Files written so far, as reported through countCopied. The walk itself does not raise it.
    uint64_t copied_ = 0;
    // Set once the layout question has been answered, so later root items cannot reopen it.
    bool decided_ = false;
    // True when the files go into the work folder without container folders.
    bool flat_ = false;
};

// Null items and items with id 0 are left out. If an id occurs twice the later title wins. An item
// without a title is entered with an empty string, so the walk uses that and does not ask the
// database.
std::map<uint64_t, std::string> titlesOfItems(const TRUserDataDAO::ItemList& items) {
    std::map<uint64_t, std::string> titles;
    for (const auto& item : items)
        if (item && item->itemID() != 0)
            titles[item->itemID()] = item->title().value_or("");
    return titles;
}

} // namespace

// ---- One item file

bool TRUserDataDAO::copyItemFileOfIDToPathOnProgressQuit(uint64_t itemID, const std::string& path,
                                                         const KSProgressBlock& progress,
                                                         const KSQuitFlag* quit, KSError* error) {
    if (!m_dirManager)
        return false;
    return KSFileCopyWithProgress(m_dirManager->itemFilePathOfID(itemID), path, quit, error,
                                  progress);
}

// ---- One image

bool TRUserDataDAO::
    copyImageFileOfIDToDirAtPathWithExpectedNameLimitedSizeCompressionQualityOnProgressFileNameToAllowedHEICAddExifInfoBannerSuffixIfAlteredResavedQuit(
        uint64_t imageID, const std::string& dirPath, const std::string& expectedName,
        const platform::Size& limitedSize, float compressionQuality,
        const KSProgressBlock& progress, std::string* fileNameTo, bool allowedHEIC,
        bool addExifInfoBanner, bool suffixIfAltered, bool* resaved, const KSQuitFlag* quit,
        KSError* error) {
    // The row is needed before anything is written, because it gives the file types that steer the
    // choices below. A missing row and a store without an attached-file folder are both reported
    // as missing data.
    std::shared_ptr<TRUserImage> record = imageRecordOfID(*m_sqliteDB, imageID);
    if (!record || !m_dirManager) {
        KSLogError("image (%lu) not exist.", imageID);
        KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
        return false;
    }
    std::string source = m_dirManager->imageFilePathOfID(imageID);
    // Three sources in turn: the caller's name, the export name built from the id, and finally M
    // with the id, such as M42.
    std::string baseName =
        !expectedName.empty() ? expectedName
                              : TRExportImageFileBaseName(imageID, true, std::nullopt, std::nullopt)
                                    .value_or(KSFormat("M%llu", imageID));
    std::string presentType = record->presentFileType();

    // Shrinking and the band are tried first. Their result is already written as PNG or JPEG, so a
    // HEIC file handled here needs no conversion afterwards. When resizedImage returns nothing,
    // the image falls through to the next choice instead of failing.
    if ((addExifInfoBanner || hasSize(limitedSize)) &&
        KSString::isImageFileExtension(record->originalFileType()))
        if (auto written = resizedImage(source, limitedSize, addExifInfoBanner, suffixIfAltered))
            return writeImage(*written, dirPath, baseName, qualityOrDefault(compressionQuality),
                              fileNameTo, resaved, error);

    // Reached when the image was not altered above. If the HEIC file cannot be decoded, it falls
    // through to the plain copy below and goes out unconverted.
    if (!allowedHEIC && KSString::isImageFileExtension(presentType) &&
        KSImageFileExtensionOfPath(source, std::nullopt) == "heic")
        if (auto written = convertedHEIC(*m_dirManager, imageID, source, suffixIfAltered))
            return writeImage(*written, dirPath, baseName, qualityOrDefault(compressionQuality),
                              fileNameTo, resaved, error);

    // The plain copy: the stored file goes out under a free name with the extension of its present
    // type. The resaved flag is not touched on this path, so a caller that passes one must set it
    // to false first. The quit flag and the progress block are used only here, as the two altering
    // branches do not pass them on.
    std::optional<std::string> name =
        KSFileUniqueNameInDirectory(dirPath, baseName + "." + presentType);
    if (!name) {
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorCreateFailed));
        return false;
    }
    if (fileNameTo)
        *fileNameTo = *name;
    return KSFileCopyWithProgress(source, KSString::stringByAppendingPathComponent(dirPath, *name),
                                  quit, error, progress);
}

// ---- Selections

bool TRUserDataDAO::
    copyImageFilesOfItemsFromRootItemsFilesCountWithLimitedSizeAllowedHEICAddExifInfoBannerUseInternalFileNameSuffixIfAlteredCompressionQualityOnImageFilePathOnProgressQuit(
        const ItemList& rootItems, uint64_t filesCount, const platform::Size& limitedSize,
        bool allowedHEIC, bool addExifInfoBanner, bool useInternalFileName, bool suffixIfAltered,
        float compressionQuality, const CopiedFileBlock& onImageFilePath,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    auto workFolder = makeWorkFolder(error);
    if (!workFolder || !m_dirManager)
        return false;
    // The total comes from the caller and is not checked against what the walk finds, so progress
    // is only as exact as that number.
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(filesCount, progress);
    // Declared ahead of the blocks because they call into the walk, while the walk needs the
    // finished block to be constructed. The pointer is filled further down, before the first block
    // can run.
    std::unique_ptr<SelectionCopy> walk;
    auto copyOne = [&](uint64_t imageID, const std::string& title,
                       const std::optional<std::string>& propertyName, const std::string& folder) {
        // A row whose file is gone is logged and passed over. Returning true keeps the walk going,
        // and neither the copy count nor the progress moves.
        if (!m_dirManager->existImageOfID(imageID)) {
            KSLogError("Image file of %lu not exist, not exported.", imageID);
            return true;
        }
        // An empty result is acceptable: the copy method then falls back to its own naming.
        std::string baseName =
            TRExportImageFileBaseName(imageID, useInternalFileName, title, propertyName)
                .value_or("");
        std::string name;
        // No progress block is passed for the single file, because progress is counted in whole
        // files by the counter.
        if (!copyImageFileOfIDToDirAtPathWithExpectedNameLimitedSizeCompressionQualityOnProgressFileNameToAllowedHEICAddExifInfoBannerSuffixIfAlteredResavedQuit(
                imageID, folder, baseName, limitedSize, compressionQuality, {}, &name, allowedHEIC,
                addExifInfoBanner, suffixIfAltered, nullptr, quit, error))
            return false;
        // Counted before the callback is asked, since the file already exists in the folder and
        // the layout decision looks at this number.
        walk->countCopied();
        if (counter)
            counter->increase();
        // The name is known only after the copy, as it may have been changed to a free one. The
        // callback gets the full path and the path below the work folder, and its false ends the
        // walk.
        std::string path = KSString::stringByAppendingPathComponent(folder, name);
        return !onImageFilePath || onImageFilePath(path, walk->folders().relative(path), error);
    };
    auto itemImages = [&](uint64_t itemID, const std::string& title, const std::string& folder) {
        // The item's own picture goes first and without a property name, then the photo properties
        // in their order. Media id 0 means the item has no picture.
        if (uint64_t mediaID = mediaIDOfItemID(itemID))
            if (!copyOne(mediaID, title, std::nullopt, folder))
                return false;
        for (const NamedID& property :
             valuePropertiesOfItem(*m_sqliteDB, itemID, TRPropertyValueTypePhoto)) {
            // Checked between photos, so an item with many of them can be left midway. The files
            // written up to then stay in the work folder.
            if (KSQuitRequested(quit))
                return false;
            uint64_t imageID = queryImageIDOfPropertyIDItemID(property.id, itemID);
            if (imageID != 0 && !copyOne(imageID, title, property.name, folder))
                return false;
        }
        return true;
    };
    // From here on the blocks can reach the walk. They capture locals of this method by reference,
    // which is sound because the walk runs to its end before the method returns.
    walk = std::make_unique<SelectionCopy>(*this, workFolder->path(), itemImages);
    return walk->walk(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        titlesOfItems(rootItems), quit);
}

bool TRUserDataDAO::copyFileAttachmentsOfItemsFromRootItemsFilesCountOnFilePathOnProgressQuit(
    const ItemList& rootItems, uint64_t filesCount, const CopiedFileBlock& onFilePath,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    auto workFolder = makeWorkFolder(error);
    if (!workFolder || !m_dirManager)
        return false;
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(filesCount, progress);
    std::unique_ptr<SelectionCopy> walk;
    // The title is ignored: attachments go out under their stored file names rather than the name
    // of the item.
    auto itemFiles = [&](uint64_t itemID, const std::string&, const std::string& folder) {
        for (const NamedID& property :
             valuePropertiesOfItem(*m_sqliteDB, itemID, TRPropertyValueTypeFile)) {
            if (KSQuitRequested(quit))
                return false;
            uint64_t fileID = queryFileIDOfPropertyIDItemID(property.id, itemID);
            std::optional<std::string> source = filePathOfFileID(fileID);
            // A property whose value leads to no file is logged and skipped, and the remaining
            // properties of the item are still copied.
            if (fileID == 0 || !source) {
                KSLogError("No file in value of property %lu of item %lu.", property.id, itemID);
                continue;
            }
            // Falls back to the bare id, such as 42, when no stored name is known. Making it
            // unique keeps two attachments of the same name in one folder from colliding.
            std::optional<std::string> name = KSFileUniqueNameInDirectory(
                folder, nameWithExtensionOfFileID(fileID).value_or(KSFormat("%llu", fileID)));
            if (!name)
                return false;
            std::string path = KSString::stringByAppendingPathComponent(folder, *name);
            if (!KSFileCopyWithProgress(*source, path, quit, error, {}))
                return false;
            // Same order as for images: count the file, move the progress, then let the callback
            // decide whether to go on.
            walk->countCopied();
            if (counter)
                counter->increase();
            if (onFilePath && !onFilePath(path, walk->folders().relative(path), error))
                return false;
        }
        return true;
    };
    // Created after the block it runs and before the first use of the pointer inside that block.
    walk = std::make_unique<SelectionCopy>(*this, workFolder->path(), itemFiles);
    return walk->walk(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        titlesOfItems(rootItems), quit);
}

// ---- Image walk

namespace {

using TraversalNode = std::shared_ptr<TRUserItemTraversal>;

// The item's own picture: a marked-up one is handed out as the JPEG it is
// shown as.
std::shared_ptr<KSMediaItem> storedMediaOfItem(TRUserDataDAO& dao, uint64_t itemID) {
    // The join yields a row only when the item refers to an existing image row, so an item without
    // a picture gives null here.
    auto rs = dao.sqliteDB()->executeQuery(
        "SELECT t_image.id AS image_id, t_image.file_type AS file_type, t_image.markup IS NOT "
        "NULL AS markuped FROM t_item, t_image WHERE t_item.id = ? AND t_item.image_id = "
        "t_image.id",
        itemID);
    if (!rs || !rs->next())
        return nullptr;
    uint64_t imageID = rs->unsignedIntegerForColumn("image_id");
    std::optional<std::string> type = rs->boolForColumn("markuped")
                                          ? std::optional<std::string>("jpg")
                                          : rs->stringForColumn("file_type");
    rs->close();
    // A picture whose file is gone is treated like no picture, so the walk goes on to the item's
    // photo properties.
    if (!dao.dirManager()->existImageOfID(imageID))
        return nullptr;
    auto media = KSMediaItem::initWithFilePathSuggestedExtName(
        dao.dirManager()->imageFilePathOfID(imageID), type);
    // Carries the image id along, so the receiver can tell which stored image the file path
    // belongs to.
    media->setDataID(imageID);
    return media;
}

} // namespace

// Hands out the stored files by path, in place and without copying them, so there is no work
// folder here and the block must not treat the files as its own.
bool TRUserDataDAO::enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
    const ItemList& rootItems, uint64_t filesCount, const MediaItemBlock& block,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    if (!m_dirManager)
        return false;
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(filesCount, progress);
    // Carries the outcome out of the nested blocks. The tree traversal is only told to stop, so
    // this flag is what tells a refused or cancelled walk from a complete one.
    bool ok = true;
    // Progress moves before the block is asked, so an image the block refuses is counted as well.
    // Without a block the walk just counts.
    auto hand = [&](const std::shared_ptr<KSMediaItem>& media) {
        if (counter)
            counter->increase();
        if (block && !block(media, error))
            ok = false;
        return ok;
    };
    auto visitItem = [&](uint64_t itemID) {
        // Sets the shared outcome and returns false in one step, so a quit is reported as failure,
        // like a refusal by the block.
        if (KSQuitRequested(quit))
            return ok = false;
        if (auto media = storedMediaOfItem(*this, itemID); media && !hand(media))
            return false;
        for (const NamedID& property :
             valuePropertiesOfItem(*m_sqliteDB, itemID, TRPropertyValueTypePhoto)) {
            uint64_t imageID = queryImageIDOfPropertyIDItemID(property.id, itemID);
            // Values without an image, or whose file is gone, are skipped without moving the
            // progress.
            if (imageID == 0 || !m_dirManager->existImageOfID(imageID))
                continue;
            auto media = KSMediaItem::initWithFilePathSuggestedExtName(
                m_dirManager->imageFilePathOfID(imageID), imagePresentFileTypeOfID(imageID));
            media->setDataID(imageID);
            if (!hand(media))
                return false;
        }
        return true;
    };
    auto top =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this());
    KSTreeTraversal::traverseRootObjectWithChildrenBlockOn<TraversalNode>(
        top,
        [](const TraversalNode& node) {
            return std::make_shared<std::vector<TraversalNode>>(node->childTraversals());
        },
        [&](const std::vector<TraversalNode>&, const std::vector<uint64_t>&,
            const TraversalNode& node, uint64_t, bool*, bool*, bool*, bool* stop) {
            // A node with item id 0 stands for no item and is passed over, while its children are
            // still offered to the traversal.
            if (node->itemID() != 0 && !visitItem(node->itemID()))
                *stop = true;
        });
    return ok;
}
