/*
 * Reads a package in two ways: its metadata for a preview, and its database and attached files for
 * an import. Both first open the archive with an empty password and then with kPackagePassword.
 * The preview reads the XML and the icon into memory and turns them into a dictionary. The import
 * extracts the database into a temporary folder and lets the store copy its rows; the store calls
 * back for each attached file, which comes from the photo thread or straight from the archive, so
 * both must live until the copying ends.
 */
#include "io/trz/TRTRZFileDAO.h"

#include <charconv>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/xml/KSXMLParser.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/trz/TRPackageImageFetcher.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserImage.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr uint64_t kLargestBuiltInIconID = 10000;
constexpr const char* kMetadataRootName = "MetaData";

std::string metadataEntryName(const char* name) {
    return KSFormat("%s/%s", TRTRZFileDAO::kMetadataFolderName, name);
}

// The whole text must be a number: "12" gives 12, while "", "12a", "-1" and a value beyond 64 bits
// give nullopt.
std::optional<uint64_t> decimalOf(const std::string& text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A missing element reads the same as an empty one.
std::string contentAt(const KSXMLElementData& root, std::string_view name) {
    return root.objectForKeyedSubscript(name).value_or("");
}

std::optional<platform::Bytes> pngOfImage(const std::shared_ptr<KSImage>& image) {
    if (!image)
        return std::nullopt;
    return KSImageCodecEncodePNG(*image, {});
}

// The metadata icon when the package carries no picture of its own.
std::optional<platform::Bytes> fallbackIconOfMetadata(const KSXMLElementData& root) {
    // An IconID that is a number up to kLargestBuiltInIconID settles the matter, even when no
    // image is found for it. Any other value, such as "10001" or "abc", falls through to the root
    // item's type.
    std::string iconID = contentAt(root, "IconID");
    if (!iconID.empty()) {
        auto id = decimalOf(iconID);
        if (id && *id <= kLargestBuiltInIconID) {
            auto icon = TRUserImage::imageWithIDForUsageUseCache(*id, TRUserImageUsageList, true);
            if (icon)
                return pngOfImage(icon->image());
            return std::nullopt;
        }
    }
    // Text that is no number gives nullopt, which equals no item type.
    if (decimalOf(contentAt(root, "RootItemType")) == TRItemTypePlacemark)
        return pngOfImage(TRBundleImageNamed("icon_default"));
    return std::nullopt;
}

enum class ExtractResult { Extracted, NoEntry, Failed, Cancelled };

} // namespace

// ---- Metadata ----

bool TRTRZFileDAO::getMetadataXMLDataToIconPNGDataTo(platform::Bytes* xmlDataTo,
                                                     std::optional<platform::Bytes>* iconPNGDataTo,
                                                     KSError* error) {
    const std::string metadataEntry = metadataEntryName(kMetadataFileName);
    platform::Bytes xmlData;
    // An open archive does not prove that the password fits, so an attempt counts only once the
    // metadata entry has been read. A failed attempt closes its archive before the next one opens
    // the same file.
    auto openAndRead = [&](const std::string& password) -> std::shared_ptr<KSZipArchive> {
        auto archive = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path_, password,
                                                                                    false, nullptr);
        if (!archive)
            return nullptr;
        auto data = archive->dataOfUnzipFileAtPath(metadataEntry, nullptr);
        if (!data) {
            archive->close();
            return nullptr;
        }
        xmlData = std::move(*data);
        return archive;
    };
    auto archive = openAndRead("");
    if (!archive)
        archive = openAndRead(kPackagePassword);
    if (!archive) {
        // The reasons of both attempts were dropped by passing nullptr, so the caller sees one
        // parse error whichever step failed.
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
        return false;
    }
    // The parser gets a copy, because xmlData itself is moved out to the caller at the end.
    auto root = KSXMLParser::parseDataWithExpectedRootElement(
        std::make_shared<const platform::Bytes>(xmlData), std::string(kMetadataRootName), error);
    if (!root) {
        archive->close();
        return false;
    }
    // The first name found wins: an IconID of 12 leads to "image/12", then comes the path given by
    // IconFilePath, and last the icon file in the metadata folder.
    std::string iconEntry;
    if (std::string iconID = contentAt(*root, "IconID"); !iconID.empty())
        iconEntry = KSFormat("image/%@", iconID);
    else if (std::string iconPath = contentAt(*root, "IconFilePath"); !iconPath.empty())
        iconEntry = iconPath;
    else
        iconEntry = metadataEntryName(kIconFileName);
    // A package without its icon is still a package.
    std::optional<platform::Bytes> iconData = archive->dataOfUnzipFileAtPath(iconEntry, nullptr);
    archive->close();
    // Written only on success, and either pointer may be null when the caller does not want that
    // part.
    if (xmlDataTo)
        *xmlDataTo = std::move(xmlData);
    if (iconPNGDataTo)
        *iconPNGDataTo = std::move(iconData);
    return true;
}

std::optional<platform::Dictionary> TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(
    const platform::Bytes& xmlData, const std::optional<platform::Bytes>& iconData,
    KSError* error) {
    platform::Dictionary metadata;
    // Only bytes that decode count as a picture.
    std::optional<platform::Bytes> iconImage;
    if (iconData && !iconData->empty() && KSImageCodecDecodeData(*iconData, nullptr))
        iconImage = iconData;
    auto root = KSXMLParser::parseDataWithExpectedRootElement(
        std::make_shared<const platform::Bytes>(xmlData), std::string(kMetadataRootName), error);
    if (!root) {
        // XML that does not parse still yields a dictionary, holding at most the picture.
        if (iconImage)
            metadata[TRDocumentItemMetadataIconImageKey] = std::move(*iconImage);
        return metadata;
    }
    if (std::string version = contentAt(*root, "DatabaseVersion"); !version.empty()) {
        metadata[TRDocumentItemMetadataDatabaseVersionKey] = version;
        metadata[TRDocumentItemMetadataHasGUIDKey] =
            TRUserDataDAO::databaseHasGUIDWithVersion(version);
    }
    // Tested for presence, so that an empty description is kept apart from none at all.
    if (root->subElementDataAtPath("Description"))
        metadata[TRDocumentItemMetadataDescriptionKey] = contentAt(*root, "Description");
    if (std::string iconPath = contentAt(*root, "IconFilePath"); !iconPath.empty()) {
        metadata[TRDocumentItemMetadataIconFilePathKey] = iconPath;
        metadata[TRDocumentItemMetadataIconFileExtensionKey] =
            contentAt(*root, "IconFileExtension");
    }
    // A picture that decoded goes before anything the XML says about icons.
    if (!iconImage)
        iconImage = fallbackIconOfMetadata(*root);
    if (iconImage)
        metadata[TRDocumentItemMetadataIconImageKey] = std::move(*iconImage);
    return metadata;
}

std::optional<platform::Dictionary> TRTRZFileDAO::fileMetadatas(KSError* error) {
    platform::Bytes xmlData;
    std::optional<platform::Bytes> iconData;
    // Nullopt comes only from this step; once the metadata entry is read and parsed, a dictionary
    // follows.
    if (!getMetadataXMLDataToIconPNGDataTo(&xmlData, &iconData, error))
        return std::nullopt;
    return getFileMetadatasFromMetadataXMLDataAndIconPNGData(xmlData, iconData, error);
}

// ---- Import ----

namespace {

// Extracts "data.sdb" into the work folder; a failed or cancelled attempt
// leaves no part of it there.
ExtractResult extractDatabase(const std::string& packagePath, const std::string& password,
                              const std::string& workFolder, const KSQuitFlag* quit,
                              std::shared_ptr<KSZipArchive>* archiveTo, KSError* error) {
    auto archive = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(
        packagePath, password, true, error);
    if (!archive)
        return ExtractResult::Failed;
    // Kept apart from the caller's error to tell two failures from each other: an unzip that fails
    // without setting it means the entry is not in the archive.
    KSError local;
    if (archive->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
            TRTRZFileDAO::kDatabaseFileName, workFolder, nullptr, quit, &local)) {
        *archiveTo = std::move(archive);
        // The archive is handed over still open, since the attached files are read from it later.
        return ExtractResult::Extracted;
    }
    archive->close();
    // A partial file must not stay: the import takes a regular file at this path for the extracted
    // database.
    KSFileRemoveIfExistAtPath(platform::paths::join(workFolder, TRTRZFileDAO::kDatabaseFileName));
    KSSetError(error, local);
    // Asked before the error is looked at, so that a quit is not mistaken for a wrong password and
    // followed by a second attempt.
    if (KSQuitRequested(quit))
        return ExtractResult::Cancelled;
    // The archive listed its names and none was the database.
    return local ? ExtractResult::Failed : ExtractResult::NoEntry;
}

} // namespace

bool TRTRZFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    // The work folder goes, with everything extracted into it, on every exit.
    auto workDir = KSAutoRemoveTempDir::initWithParentDirName(kImportFolderName, error);
    if (!workDir)
        return false;
    // Locals are destroyed in reverse order, so images must stay declared after workDir for its
    // thread to be joined before the folder is removed.
    const std::string& workFolder = workDir->path();
    // The photos come out of the archive on a thread of their own while the
    // database is taken out and the rows are copied (gone, with the one it
    // was taking out, before the work folder goes). Packages are written
    // without a password; the photos of one that has it are taken out as
    // the store asks.
    TRPackageImageFetcher images(path_, "", workFolder);
    std::shared_ptr<KSZipArchive> archive;
    KSError extractError;
    ExtractResult extracted = extractDatabase(path_, "", workFolder, quit, &archive, &extractError);
    // Only a failure is worth the second password. NoEntry means the archive could be read without
    // one, and a cancelled import must not start again.
    if (extracted == ExtractResult::Failed)
        extracted =
            extractDatabase(path_, kPackagePassword, workFolder, quit, &archive, &extractError);
    switch (extracted) {
    case ExtractResult::Extracted:
        break;
    case ExtractResult::Cancelled:
        KSSetError(error, extractError);
        return false;
    case ExtractResult::Failed:
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
        return false;
    case ExtractResult::NoEntry:
        break;
    }
    std::string dbPath = platform::paths::join(workFolder, kDatabaseFileName);
    // NoEntry arrives here with archive still null, as extractDatabase sets it only on success,
    // and is reported as a content error rather than a parse error.
    if (!archive || !KSRegularFileExistAtPath(dbPath)) {
        if (archive)
            archive->close();
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorContent));
        return false;
    }
    // Other attached files are taken out of the archive only when the store
    // asks.
    TRUserDataDAO::ImportRelativeFileBlock onRelativeFile = [&](const std::string& relativePath,
                                                                KSError* fileError) {
        // Checked before anything else, so a name that leads out of the work folder never reaches
        // the unzip below.
        auto target = KSZipArchive::targetPathOfEntryName(workFolder, relativePath);
        if (!target) {
            KSLogError("Refused package entry outside the work folder: [%@].", relativePath);
            return false;
        }
        // The order matters: fetched() waits while the thread is writing this photo, whereas
        // looking for the file first could find it half written. The second test spares a file
        // that an earlier ask has already taken out.
        if (images.fetched(relativePath) || KSRegularFileExistAtPath(*target))
            return true;
        return archive->unzipFileAtPathToDirectoryAtPathOnProgressQuit(relativePath, workFolder,
                                                                       nullptr, quit, fileError);
    };
    bool syncWithGUID = KSDictionary::syncWithGUID(options);
    uint16_t visibility = KSDictionary::visibility(options);
    // The runner only reads the flag.
    bool ok = TRUserDataDAO::updateInTransactionWithAttachedImportSourceQuitBlock(
        dbPath, inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // The runner's own quit flag and error are passed on here, not those of the enclosing
            // call.
            return dao
                .importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
                    dbPath, categoryID, syncWithGUID, visibility, onRelativeFile, onProgress,
                    results, runnerQuit, runnerError);
        });
    // Closed only now, whether or not the import succeeded, because onRelativeFile reads from the
    // archive for as long as rows are being copied.
    archive->close();
    return ok;
}
