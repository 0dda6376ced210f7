/*
 * Builds list entries for documents from a plain URL, a file on disk or a cloud record, and
 * supplies their icons and state. The factories fill in what their source offers but not the
 * file's metadata; getMetadatasFromFile fetches that later through one shared reader, which
 * setMetadataReader has to install beforehand. The result is stored once per item, and iconForList
 * and invalid see it through fileMetadatas, so until then they work without it. One lock keeps two
 * threads from reading for the same item, a second guards the stored pointer.
 */
#include "model/document/TRDocumentItem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/Format.h"

// ---- Metadata readers ----

namespace {

// The result points into the dictionary, which therefore has to outlive its use; a missing key
// gives null.
const platform::Value* valueOfKey(const platform::Dictionary& metadata, const char* key) {
    auto it = metadata.find(key);
    return it == metadata.end() ? nullptr : &it->second;
}

std::optional<std::string> stringOfKey(const platform::Dictionary& metadata, const char* key) {
    const platform::Value* value = valueOfKey(metadata, key);
    // A missing key is normal and does not reach KSExpect; only a value of the wrong type does.
    // Both give no value.
    if (!value || !KSExpect(value->isString()))
        return std::nullopt;
    return value->string();
}

} // namespace

namespace KSDictionary {

bool hasGUID(const platform::Dictionary& metadata) {
    const platform::Value* value = valueOfKey(metadata, TRDocumentItemMetadataHasGUIDKey);
    if (!value || !KSExpect(value->isNumber()))
        return false;
    return value->boolValue();
}

std::optional<std::string> databaseVersion(const platform::Dictionary& metadata) {
    return stringOfKey(metadata, TRDocumentItemMetadataDatabaseVersionKey);
}

std::optional<std::string> invalidDescription(const platform::Dictionary& metadata) {
    return stringOfKey(metadata, TRDocumentItemMetadataInvalidDescriptionKey);
}

std::optional<platform::Array> layers(const platform::Dictionary& metadata) {
    const platform::Value* value = valueOfKey(metadata, TRDocumentItemDetailInfoLayersKey);
    if (!value || !KSExpect(value->isArray()))
        return std::nullopt;
    return value->array();
}

// The array holds width, then height, so [640, 480] gives 640 by 480. Unlike in the readers above,
// a missing key goes through KSExpect too; any mismatch gives a default KSGSize.
KSGSize imageSize(const platform::Dictionary& metadata) {
    const platform::Value* value = valueOfKey(metadata, TRDocumentItemMetadataImageSizeKey);
    if (!KSExpect(value && value->isArray() && value->array().size() == 2 &&
                  value->array()[0].isNumber() && value->array()[1].isNumber()))
        return KSGSize{};
    return KSGSize{float(value->array()[0].doubleValue()), float(value->array()[1].doubleValue())};
}

} // namespace KSDictionary

// ---- Factories ----

namespace {

// Allocated once and not destroyed, like the reader below, so both can still be used while other
// static objects are being torn down.
std::mutex& metadataReaderLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

TRDocumentItem::MetadataReader& metadataReaderSlot() {
    static auto* reader = new TRDocumentItem::MetadataReader;
    return *reader;
}

// Returns a copy, so the caller runs the reader without holding the lock, and setMetadataReader
// can replace it meanwhile without disturbing a running read.
TRDocumentItem::MetadataReader currentMetadataReader() {
    std::lock_guard guard(metadataReaderLock());
    return metadataReaderSlot();
}

double secondsOf(const struct statx_timestamp& t) {
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Dates and size from the file system. Where the file system keeps no
// birth time the last change of the content stands for the creation.
void fillFileAttributes(TRDocumentItem& item, const std::string& path) {
    // Symbolic links are followed, so the figures are those of the target. On failure the item
    // keeps the dates and size it had, and itemWithFileURL still returns it.
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        KSError error = KSFileSystemError(errno, path);
        KSLogError("Error when get file size of :%@, %@", path, error);
        return;
    }
    double modified = secondsOf(st.stx_mtime);
    item.setCreationDate((st.stx_mask & STATX_BTIME) ? secondsOf(st.stx_btime) : modified);
    item.setModificationDate(modified);
    item.setFileSize(st.stx_size);
}

// Indexed by the type's number, like the icon table below, so entries must stay in the order of
// the type constants.
const char* const kTypeDebugNames[] = {
    "TRDocumentItemTypeUnknown",
    "TRDocumentItemTypeFolder",
    "TRDocumentItemTypeSqliteMap",
    "TRDocumentItemTypeOnlineMap",
    "TRDocumentItemTypeImage",
    "TRDocumentItemTypeVideo",
    "TRDocumentItemTypeTRZ",
    "TRDocumentItemTypeKML",
    "TRDocumentItemTypeKMZ",
    "TRDocumentItemTypeGPX",
    "TRDocumentItemTypeCSV",
    "TRDocumentItemTypeGDB",
    "TRDocumentItemTypeMPS",
    "TRDocumentItemTypeTAB",
    "TRDocumentItemTypeSHP",
    "TRDocumentItemTypeDWG",
    "TRDocumentItemTypeDXF",
    "TRDocumentItemTypeGML",
    "TRDocumentItemTypeGeoJSON",
    "TRDocumentItemTypeZIP",
    "TRDocumentItemTypeGZ",
    "TRDocumentItemTypeOziExplorerWaypoint",
    "TRDocumentItemTypeOziExplorerEvent",
    "TRDocumentItemTypeOziExplorerTrack",
    "TRDocumentItemTypeOziExplorerPoint",
    "TRDocumentItemTypeOziExplorerRoute",
    "TRDocumentItemTypeTervioRestore",
    "TRDocumentItemTypeCustomSettings",
};

// List icons of types 2 to 27, the same for local and cloud entries.
const char* const kTypeIconNames[] = {
    nullptr,           nullptr,           "file_icon_offlinemap", "file_icon_onlinemap",
    "file_icon_image", "file_icon_video", "file_icon_trz",        "file_icon_kml",
    "file_icon_kmz",   "file_icon_gpx",   "file_icon_csv",        "file_icon_gdb",
    "file_icon_mps",   "file_icon_tab",   "file_icon_shp",        "file_icon_dwg",
    "file_icon_dxf",   "file_icon_gml",   "file_icon_json",       "file_icon_zip",
    "file_icon_gz",    "file_icon_ozi",   "file_icon_ozi",        "file_icon_ozi",
    "file_icon_ozi",   "file_icon_ozi",   "file_icon_trr",        "file_icon_setting",
};

constexpr size_t kTypeCount = sizeof(kTypeDebugNames) / sizeof(kTypeDebugNames[0]);
// Catches an entry added to one table only, but not a wrong order in either. Both hold 28 entries,
// for types 0 to 27.
static_assert(kTypeCount == sizeof(kTypeIconNames) / sizeof(kTypeIconNames[0]));

constexpr double kListIconSide = 30;

} // namespace

void TRDocumentItem::setMetadataReader(MetadataReader reader) {
    std::lock_guard guard(metadataReaderLock());
    metadataReaderSlot() = std::move(reader);
}

std::shared_ptr<TRDocumentItem> TRDocumentItem::itemWithURL(const std::string& url) {
    auto item = std::make_shared<TRDocumentItem>();
    item->setUrl(url);
    return item;
}

// Returns null when there is no file at the path. The type is judged from the last path component,
// which has to happen before the name is moved into the title.
std::shared_ptr<TRDocumentItem> TRDocumentItem::itemWithFileURL(const std::string& fileURL) {
    std::string path = KSURL::path(fileURL);
    if (!KSFileExistAtPath(path))
        return nullptr;
    auto item = std::make_shared<TRDocumentItem>();
    item->setUrl(KSURL::absoluteString(fileURL));
    std::string name = KSString::lastPathComponent(path);
    item->setType(TRDocumentTypeOfFileAtPath(name));
    item->setTitle(std::move(name));
    fillFileAttributes(*item, path);
    return item;
}

std::shared_ptr<TRDocumentItem> TRDocumentItem::itemWithMetadataItem(const TRCloudMetadataItem& m) {
    auto item = std::make_shared<TRDocumentItem>();
    item->setUrl(m.url);
    item->setTitle(m.fileSystemName);
    bool folder = m.contentType == "public.folder" || m.contentType == "public.directory";
    item->setType(folder ? TRDocumentItemTypeFolder
                         : TRDocumentTypeOfFileAtPath(KSURL::path(m.url)));
    item->setCreationDate(m.creationDate);
    item->setModificationDate(m.contentChangeDate);
    item->setFileSize(m.fileSize);
    // Only the status NotDownloaded sets this flag; isDownloaded also needs the downloading flag
    // to be clear.
    item->setIsNotDownloaded(m.downloadingStatus == TRCloudDownloadingStatus::NotDownloaded);
    item->setIsDownloading(m.isDownloading);
    item->setIsUploaded(m.isUploaded);
    item->setIsUploading(m.isUploading);
    return item;
}

std::string TRDocumentItem::iconNameForTypeIsFromiCloudIsDownloading(TRDocumentType type,
                                                                     bool isFromiCloud,
                                                                     bool isDownloading) {
    // The order decides: a folder keeps its folder icon while it downloads, and a running download
    // hides the type of a cloud file. For items not from the cloud, isDownloading has no effect.
    if (type == TRDocumentItemTypeFolder)
        return isFromiCloud ? "icloud_icon_folder" : "file_icon_folder";
    if (isFromiCloud && isDownloading)
        return "icloud_icon_downloading";
    // The lower bound skips the two null entries, from which no std::string may be built; the
    // upper one keeps larger type numbers from reading past the table.
    if (type >= TRDocumentItemTypeSqliteMap && type < kTypeCount)
        return kTypeIconNames[type];
    return isFromiCloud ? "icloud_icon_unknown" : "file_icon_unknown";
}

// ---- Instance operations ----

std::optional<platform::Dictionary> TRDocumentItem::fileMetadatas() const {
    // The copy is made under the lock, so the caller can use it while another thread stores a
    // result. No value means nothing has been stored yet; an empty dictionary means a read that
    // gave nothing.
    std::lock_guard guard(metadataLock_);
    if (!fileMetadatas_)
        return std::nullopt;
    return *fileMetadatas_;
}

std::string TRDocumentItem::description() const {
    TRDocumentType t = type();
    std::optional<std::string> typeName;
    if (t < kTypeCount)
        typeName = kTypeDebugNames[t];
    std::string base = KSFormat("<TRDocumentItem: %p>", static_cast<const void*>(this));
    return KSFormat("[%@]{ \n  title: %@ \n  subtitle: %@ \n  type:%@ \n  url : %@\n}", base,
                    title_, subtitle_, typeName, url_);
}

// Prefers the image kept in the metadata. If there is none, or decoding gives null, the icon for
// the type and cloud state is loaded instead; null is returned when that fails too.
std::shared_ptr<KSImage> TRDocumentItem::iconForList() const {
    std::shared_ptr<KSImage> image;
    if (auto metadata = fileMetadatas()) {
        const platform::Value* icon = valueOfKey(*metadata, TRDocumentItemMetadataIconImageKey);
        if (icon && icon->isBytes())
            image = KSImageCodecDecodeData(icon->bytes(), nullptr);
    }
    if (!image)
        image = KSImageNamed(
            iconNameForTypeIsFromiCloudIsDownloading(type(), isFromiCloud(), isDownloading()));
    if (!image)
        return nullptr;
    KSGSize size{image->width(), image->height()};
    // One side over 30 is enough to scale. A 60 by 120 image becomes 30 by 60 and a 40 by 20 one
    // becomes 60 by 30, half of it cut off; a 20 by 20 one is centred at its own size.
    bool larger = size.width > kListIconSide || size.height > kListIconSide;
    KSGRect box = KSGRectMake(0, 0, kListIconSide, kListIconSide);
    KSGRect rect =
        KSGRectFitSizeInRect(larger ? KSGFitModeAspectFill : KSGFitModeCenter, size, box);
    // The context's bounds cut what aspect fill lets overflow.
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        kListIconSide, kListIconSide, false, 0, [&](platform::GraphicsContext& context) {
            KSImageProcess::drawImageInRect(
                context, *image,
                platform::Rect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
        });
}

// False until getMetadatasFromFile has stored something; an empty description does not count
// either.
bool TRDocumentItem::invalid() const {
    auto metadata = fileMetadatas();
    if (!metadata)
        return false;
    auto text = KSDictionary::invalidDescription(*metadata);
    return text && !text->empty();
}

bool TRDocumentItem::isMedia() const {
    TRDocumentType t = type();
    return t == TRDocumentItemTypeImage || t == TRDocumentItemTypeVideo;
}

bool TRDocumentItem::isDownloaded() const {
    return !isNotDownloaded() && !isDownloading();
}

// False means no file URL or no such file; true does not promise that metadata was found. An item
// not yet downloaded returns true with nothing stored, so a call after its download can still read
// it.
bool TRDocumentItem::getMetadatasFromFile(KSError* error) {
    if (!url_ || !KSURL::isFileURL(*url_))
        return false;
    std::string path = KSURL::path(*url_);
    if (!KSFileExistAtPath(path))
        return false;
    // Held to the end, so a second caller waits here and then finds the stored result.
    // metadataLock_ is taken only briefly inside it, so fileMetadatas does not have to wait for a
    // slow read.
    std::lock_guard guard(readLock_);
    {
        std::lock_guard metadataGuard(metadataLock_);
        if (fileMetadatas_)
            return true;
    }
    // Reading would make the platform fetch the whole file from the cloud.
    if (isNotDownloaded())
        return true;
    std::optional<platform::Dictionary> metadata;
    if (MetadataReader reader = currentMetadataReader())
        metadata = reader(path, error);
    // A missing reader or an empty answer is stored as an empty dictionary, so later calls return
    // at the check above and do not read again.
    auto stored = std::make_shared<const platform::Dictionary>(metadata ? std::move(*metadata)
                                                                        : platform::Dictionary());
    std::lock_guard metadataGuard(metadataLock_);
    fileMetadatas_ = std::move(stored);
    return true;
}
