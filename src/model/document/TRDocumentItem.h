#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/plane/KSGTypes.h"
#include "model/document/TRDocumentType.h"
#include "model/item/TRItemProtocols.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class KSImage;

// Keys of a document entry's file metadata, as the importers describe a
// file. An absent key says nothing about the file.
inline constexpr const char* TRDocumentItemMetadataHasGUIDKey = "TRDocumentItemMetadataHasGUIDKey";
inline constexpr const char* TRDocumentItemMetadataDatabaseVersionKey =
    "TRDocumentItemMetadataDatabaseVersionKey";
inline constexpr const char* TRDocumentItemMetadataInvalidDescriptionKey =
    "TRDocumentItemMetadataInvalidDescriptionKey";
inline constexpr const char* TRDocumentItemMetadataDescriptionKey =
    "TRDocumentItemMetadataDescriptionKey";
inline constexpr const char* TRDocumentItemMetadataIconFilePathKey =
    "TRDocumentItemMetadataIconFilePathKey";
inline constexpr const char* TRDocumentItemMetadataIconFileExtensionKey =
    "TRDocumentItemMetadataIconFileExtensionKey";
// The list icon's picture, as the bytes of a PNG or JPEG file.
inline constexpr const char* TRDocumentItemMetadataIconImageKey =
    "TRDocumentItemMetadataIconImageKey";
// Two numbers: pixel width and height.
inline constexpr const char* TRDocumentItemMetadataImageSizeKey =
    "TRDocumentItemMetadataImageSizeKey";
inline constexpr const char* TRDocumentItemDetailInfoLayersKey =
    "TRDocumentItemDetailInfoLayersKey";

// Typed readers of file metadata. A value of another kind logs the failed
// expectation and reads as absent.
namespace KSDictionary {
bool hasGUID(const platform::Dictionary& metadata);
std::optional<std::string> databaseVersion(const platform::Dictionary& metadata);
std::optional<std::string> invalidDescription(const platform::Dictionary& metadata);
std::optional<platform::Array> layers(const platform::Dictionary& metadata);
// The zero size (logged) unless the value is a list of exactly two numbers.
KSGSize imageSize(const platform::Dictionary& metadata);
} // namespace KSDictionary

// Downloading states of a document in the cloud container.
enum class TRCloudDownloadingStatus : uint8_t { NotDownloaded, Downloaded, Current };

// One result of the cloud container's metadata query, as the document list
// receives it.
struct TRCloudMetadataItem {
    std::string url;
    std::string fileSystemName;
    // A uniform type identifier: "public.folder" and "public.directory" are folders.
    std::string contentType;
    std::optional<double> creationDate;
    std::optional<double> contentChangeDate;
    uint64_t fileSize = 0;
    TRCloudDownloadingStatus downloadingStatus = TRCloudDownloadingStatus::Current;
    bool isDownloading = false;
    bool isUploaded = false;
    bool isUploading = false;
};

// One entry of a file list: a local file or folder, a document of the
// cloud container, or an entry of the online sample list.
//
// The list loader fills the texts, dates and URL before the entry is
// shared; the cloud flags and progress values change in place while worker
// queues read them, so they are atomics. Metadata are read at most once,
// under the entry's lock.
class TRDocumentItem : public TRHierarchyItem {
public:
    TRDocumentItem() = default;
    TRDocumentItem(const TRDocumentItem&) = delete;
    TRDocumentItem& operator=(const TRDocumentItem&) = delete;

    // Reads a file's metadata as the importers describe it; none when no
    // importer knows the file.
    using MetadataReader =
        std::function<std::optional<platform::Dictionary>(const std::string& path, KSError* error)>;
    // The import front binds its reader here; until then files have no
    // metadata (an empty reader answers none).
    static void setMetadataReader(MetadataReader reader);

    static std::shared_ptr<TRDocumentItem> itemWithURL(const std::string& url);
    // Nil when nothing exists at the path.
    static std::shared_ptr<TRDocumentItem> itemWithFileURL(const std::string& fileURL);
    static std::shared_ptr<TRDocumentItem> itemWithMetadataItem(const TRCloudMetadataItem& item);
    static std::string iconNameForTypeIsFromiCloudIsDownloading(TRDocumentType type,
                                                                bool isFromiCloud,
                                                                bool isDownloading);

    bool isNotDownloaded() const { return isNotDownloaded_.load(); }
    void setIsNotDownloaded(bool v) { isNotDownloaded_.store(v); }
    bool isDownloading() const { return isDownloading_.load(); }
    void setIsDownloading(bool v) { isDownloading_.store(v); }
    bool isUploaded() const { return isUploaded_.load(); }
    void setIsUploaded(bool v) { isUploaded_.store(v); }
    bool isUploading() const { return isUploading_.load(); }
    void setIsUploading(bool v) { isUploading_.store(v); }
    bool isFromiCloud() const { return isFromiCloud_.load(); }
    void setIsFromiCloud(bool v) { isFromiCloud_.store(v); }
    TRDocumentType type() const { return type_.load(); }
    void setType(TRDocumentType v) { type_.store(v); }
    float downloadingProgress() const { return downloadingProgress_.load(); }
    void setDownloadingProgress(float v) { downloadingProgress_.store(v); }
    float uploadingProgress() const { return uploadingProgress_.load(); }
    void setUploadingProgress(float v) { uploadingProgress_.store(v); }

    std::optional<std::string> title() const override { return title_; }
    void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<std::string> v) { subtitle_ = std::move(v); }
    const std::optional<double>& creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<double> v) { creationDate_ = v; }
    const std::optional<double>& modificationDate() const { return modificationDate_; }
    void setModificationDate(std::optional<double> v) { modificationDate_ = v; }
    uint64_t fileSize() const { return fileSize_.load(); }
    void setFileSize(uint64_t v) { fileSize_.store(v); }
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> v) { url_ = std::move(v); }

    // Nil until read; an empty dictionary when the file has none.
    std::optional<platform::Dictionary> fileMetadatas() const;

    std::string description() const;

    // 30 x 30 points at the main screen's scale.
    std::shared_ptr<KSImage> iconForList() const;
    // The metadata say why the file cannot be imported.
    bool invalid() const;
    bool isMedia() const;
    bool isDownloaded() const;
    // False when the URL is no file URL or nothing exists at its path.
    // Otherwise reads the metadata unless they were read before or the
    // entry is a cloud document not yet downloaded; true.
    bool getMetadatasFromFile(KSError* error);

private:
    std::atomic<bool> isNotDownloaded_{false};
    std::atomic<bool> isDownloading_{false};
    std::atomic<bool> isUploaded_{false};
    std::atomic<bool> isUploading_{false};
    std::atomic<bool> isFromiCloud_{false};
    std::atomic<TRDocumentType> type_{0};
    std::atomic<float> downloadingProgress_{0};
    std::atomic<float> uploadingProgress_{0};
    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    std::optional<double> creationDate_;
    std::optional<double> modificationDate_;
    std::atomic<uint64_t> fileSize_{0};
    std::optional<std::string> url_;

    // Held for the whole read, so two readers never read the file twice.
    std::mutex readLock_;
    // Guards the stored metadata only, so readers of them never wait for a read.
    mutable std::mutex metadataLock_;
    std::shared_ptr<const platform::Dictionary> fileMetadatas_;
};
