#include <algorithm>
#include <cctype>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/xml/KSXMLElementData.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/export/TRExportOptions.h"
#include "io/trz/TRTRZFileDAO.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "platform/Paths.h"
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr uint64_t kLargestBuiltInIconID = 10000;
constexpr double kIconSide = 30;

std::string parentFolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool hasWebScheme(const std::string& link) {
    std::string lower = link.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// What the writer puts beside the target while it builds the package. Each
// is removed on every way out, but only when this export made it: a file
// or folder found there belongs to someone else.
class ScratchFiles {
public:
    ~ScratchFiles() {
        if (databaseCreated)
            KSFileRemoveIfExistAtPath(databasePath);
        if (metadataFolderCreated)
            KSFileRemoveIfExistAtPath(metadataFolderPath);
    }
    std::string databasePath;
    std::string metadataFolderPath;
    bool databaseCreated = false;
    bool metadataFolderCreated = false;
};

// The package being written. The writer builds it under a hidden name and
// puts it at the target only when it is finished, so the file the user had
// there stays until the whole package replaces it. Any way out other than
// commit() (a failure, a quit, an exception) throws the partial archive
// away: closed unfinished, it would be put in place looking valid.
class PendingPackage {
public:
    explicit PendingPackage(std::shared_ptr<KSZipArchive> archive) : archive_(std::move(archive)) {}
    ~PendingPackage() { abandon(); }
    PendingPackage(const PendingPackage&) = delete;
    PendingPackage& operator=(const PendingPackage&) = delete;

    KSZipArchive& archive() { return *archive_; }
    // Closes the archive, which syncs it, renames it over the target and
    // syncs the folder.
    bool commit() {
        auto archive = std::move(archive_);
        return archive->close();
    }
    // A writer stopped by its quit flag discards what it wrote when closed.
    void abandon() {
        if (!archive_)
            return;
        KSQuitFlag stop{true};
        archive_->addFileAtPathNewFileNameLevelOnProgressQuit("", "", 0, nullptr, &stop, nullptr);
        archive_->close();
        archive_.reset();
    }

private:
    std::shared_ptr<KSZipArchive> archive_;
};

// The icon fields of the one root item; false when nothing describes the
// icon (the content thumbnail stands in then).
bool addIconElements(KSXMLElementData& root, const std::shared_ptr<TRUserImage>& icon) {
    if (!icon)
        return false;
    uint64_t iconID = icon->imageID();
    if (iconID > 0 && iconID <= kLargestBuiltInIconID) {
        root.setObjectForKeyedSubscript(KSFormat("%llu", (unsigned long long)iconID), "IconID");
        return true;
    }
    if (icon->image()) {
        root.setObjectForKeyedSubscript(KSFormat("image/%llu", (unsigned long long)iconID),
                                        "IconFilePath");
        if (!icon->originalFileType().empty())
            root.setObjectForKeyedSubscript(icon->originalFileType(), "IconFileExtension");
        return true;
    }
    if (icon->href() && hasWebScheme(*icon->href())) {
        root.setObjectForKeyedSubscript(*icon->href(), "IconHref");
        return true;
    }
    return false;
}

std::optional<platform::Bytes> contentThumbnailPNGOfItem(std::shared_ptr<TRItem> item) {
    if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(item))
        item = shortcut->originItem();
    auto* thumbnailItem = dynamic_cast<const TRContentThumbnailSupportItem*>(item.get());
    if (!thumbnailItem)
        return std::nullopt;
    auto image = thumbnailItem->contentThumbnailForSize(kIconSide, kIconSide);
    if (!image)
        return std::nullopt;
    return KSImageCodecEncodePNG(*image, {});
}

// Fills the metadata folder: "metadata.xml", and "icon.png" when the one
// root item has no icon to name.
bool writeMetadataFolder(const std::string& folder,
                         const std::vector<std::shared_ptr<TRItem>>& roots,
                         const std::optional<std::string>& description,
                         const std::shared_ptr<TRUserImage>& rootIcon, KSError* error) {
    auto root = KSXMLElementData::dataWithName("MetaData");
    root->setObjectForKeyedSubscript("1.0", "Version");
    root->setObjectForKeyedSubscript(TRCurrentDataModelVersion, "DatabaseVersion");
    root->setObjectForKeyedSubscript(description.value_or(""), "Description");
    if (roots.size() == 1) {
        const auto& item = roots.front();
        if (!addIconElements(*root, rootIcon)) {
            if (auto png = contentThumbnailPNGOfItem(item)) {
                std::string iconPath = platform::paths::join(folder, TRTRZFileDAO::kIconFileName);
                if (!KSFileWriteContents(iconPath, *png)) {
                    KSLogError("Can not write the package icon at path: [%@].", iconPath);
                    KSSetError(error, KSFileSystemError(EIO, iconPath));
                    return false;
                }
            }
        }
        root->setObjectForKeyedSubscript(
            KSFormat("%llu", (unsigned long long)TRItemTypeOfClass(item->itemClass())),
            "RootItemType");
    }
    std::string xml = root->xmlStringWithHeader();
    std::string xmlPath = platform::paths::join(folder, TRTRZFileDAO::kMetadataFileName);
    // A package without its metadata is no package.
    if (!KSFileWriteContents(xmlPath, platform::Bytes(xml.begin(), xml.end()))) {
        KSLogError("Can not write the package metadata at path: [%@].", xmlPath);
        KSSetError(error, KSFileSystemError(EIO, xmlPath));
        return false;
    }
    return true;
}

} // namespace

bool TRTRZFileDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    if (rootItems.empty())
        return false;
    auto created = KSZipArchive::archiveWithFileAtPathPasswordUse64bit(path, "", true, error);
    if (!created) {
        KSLogError("Create zip file failed, at path: [%@].", path);
        return false;
    }
    PendingPackage package(created);
    KSZipArchive* archive = &package.archive();
    ScratchFiles scratch;
    std::string folder = parentFolderOf(path);
    scratch.databasePath = platform::paths::join(folder, kDatabaseFileName);
    scratch.metadataFolderPath = platform::paths::join(folder, kMetadataFolderName);
    // Nothing was put at the path: what stands there is left as it was.
    auto fail = [&]() {
        package.abandon();
        return false;
    };
    if (!KSFileCreateFileAtPath(scratch.databasePath, error))
        return fail();
    scratch.databaseCreated = true;

    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return fail();
    std::shared_ptr<TRUserImage> rootIcon;
    TRUserDataDAO::ExportRelativeFileBlock onRelativeFile =
        [&](const std::string& sourcePath, const std::string& relativePath, KSError* fileError) {
            return archive->addFileAtPathNewFileNameLevelOnProgressQuit(sourcePath, relativePath, 0,
                                                                        nullptr, quit, fileError);
        };
    if (!dao->exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
            rootItems, scratch.databasePath, progress, onRelativeFile,
            rootItems.size() == 1 ? &rootIcon : nullptr, quit, error) ||
        KSQuitRequested(quit))
        return fail();
    if (!archive->addFileAtPathNewFileNameLevelOnProgressQuit(
            scratch.databasePath, kDatabaseFileName, -1, nullptr, quit, error))
        return fail();
    KSFileRemoveIfExistAtPath(scratch.databasePath);
    scratch.databaseCreated = false;

    // Made here, never taken over: what stands at this name is not ours.
    bool taken = KSItemExistAtPath(scratch.metadataFolderPath);
    if (taken)
        KSSetError(error, KSFileUtilitiesError(KSFileErrorAlreadyExists));
    if (taken || !KSFileCreateDirectoryAtPath(scratch.metadataFolderPath, error)) {
        KSLogError("add file to zip failed, at path: [%@].", scratch.metadataFolderPath);
        return fail();
    }
    scratch.metadataFolderCreated = true;
    std::optional<std::string> description;
    if (options)
        description = KSDictionary::fileDescription(*options);
    if (!writeMetadataFolder(scratch.metadataFolderPath, rootItems, description, rootIcon, error))
        return fail();
    bool added =
        archive->addFileAtPathNewFileNameLevelOnProgressQuit(scratch.metadataFolderPath,
                                                             std::string(kMetadataFolderName) + "/",
                                                             -1, nullptr, quit, error) &&
        archive->addDirectoryAtPathAsRootLevelOnProgressQuit(scratch.metadataFolderPath, true, -1,
                                                             nullptr, quit, error);
    if (!added) {
        KSLogError("add file to zip failed, at path: [%@].", scratch.metadataFolderPath);
        return fail();
    }
    // A close that fails has put nothing in place, or only a whole package
    // whose folder could not be synced; neither is to be removed.
    if (!package.commit()) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return false;
    }
    return true;
}
