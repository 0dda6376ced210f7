#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/photos/PhotoLibrary.h"

// The kinds of media item.
enum KSMediaItemType : uint8_t {
    KSMediaItemTypeNone = 0,
    KSMediaItemTypeAlbumImage = 1,
    KSMediaItemTypeAlbumVideo = 2,
    KSMediaItemTypeImageFile = 3,
    KSMediaItemTypeVideoFile = 4,
    KSMediaItemTypeImageInMemory = 5,
};

using KSMediaCoordinate = platform::photos::Coordinate;
inline constexpr KSMediaCoordinate KSMediaCoordinateInvalid = platform::photos::CoordinateInvalid;

// One photo or video a screen picks, shows, shares or saves: a file on disk
// (types 3, 4), an asset of the photo library (1, 2) or an image in memory
// (5). A plain value owned by its screen; only the suggested extension
// changes by itself (loaded on first ask), so that one is under a lock.
class KSMediaItem {
public:
    using Asset = platform::photos::Asset;

    // Type 0, invalid coordinate.
    KSMediaItem();
    // An album item: type 1 for an image asset, 2 with the whole seconds of
    // a video asset, 0 otherwise; the asset's position or the invalid one.
    explicit KSMediaItem(std::shared_ptr<const Asset> asset);
    static std::shared_ptr<KSMediaItem> mediaWithAsset(std::shared_ptr<const Asset> asset);
    KSMediaItem(std::optional<std::string> fileURL, uint8_t type,
                std::optional<std::string> suggestedExtName = std::nullopt);
    // The type follows the suggested extension when not empty, else the
    // path's own: image 3, video 4, other 0; that extension is kept.
    static std::shared_ptr<KSMediaItem>
    initWithFilePathSuggestedExtName(const std::optional<std::string>& path,
                                     const std::optional<std::string>& suggestedExtName);
    static std::shared_ptr<KSMediaItem> initWithFilePath(const std::optional<std::string>& path);
    // Type 5 holding the image as its thumbnail; extension "png".
    static std::shared_ptr<KSMediaItem> initWithImageInMemory(std::shared_ptr<KSImage> image);

    KSMediaItem(const KSMediaItem& other);
    KSMediaItem& operator=(const KSMediaItem& other);

    const std::optional<std::string>& fileURL() const { return fileURL_; }
    void setFileURL(std::optional<std::string> url) { fileURL_ = std::move(url); }
    const std::shared_ptr<const Asset>& originalAsset() const { return originalAsset_; }
    void setOriginalAsset(std::shared_ptr<const Asset> asset) { originalAsset_ = std::move(asset); }
    uint8_t type() const { return type_; }
    void setType(uint8_t type) { type_ = type; }
    const std::shared_ptr<KSImage>& thumbnail() const { return thumbnail_; }
    void setThumbnail(std::shared_ptr<KSImage> image) { thumbnail_ = std::move(image); }
    int32_t duration() const { return duration_; }
    void setDuration(int32_t seconds) { duration_ = seconds; }
    KSMediaCoordinate coordinate() const { return coordinate_; }
    void setCoordinate(KSMediaCoordinate c) { coordinate_ = c; }
    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    uint64_t dataID() const { return dataID_; }
    void setDataID(uint64_t dataID) { dataID_ = dataID; }
    const std::optional<std::string>& displayName() const { return displayName_; }
    void setDisplayName(std::optional<std::string> name) { displayName_ = std::move(name); }

    // Loaded (lazyLoadSuggestedExtName) when empty.
    std::optional<std::string> suggestedExtName() const;
    void setSuggestedExtName(std::optional<std::string> extension);
    void invalidateSuggestedExtName();

    bool isImage() const;
    bool isVideo() const;
    bool isFromAssetLibrary() const;
    bool isFromFile() const;
    bool isFromMemory() const;
    // Whether the source of its kind is there; NO for type 0.
    bool hasContent() const;

private:
    // File items: a non-file URL's own extension, an image file's sniffed
    // one; album items: the asset's; in memory: "png"; then "jpg" for
    // images and "mov" for videos.
    std::optional<std::string> lazyLoadSuggestedExtName() const;

    std::optional<std::string> fileURL_;
    std::shared_ptr<const Asset> originalAsset_;
    uint8_t type_ = KSMediaItemTypeNone;
    std::shared_ptr<KSImage> thumbnail_;
    int32_t duration_ = 0;
    KSMediaCoordinate coordinate_ = KSMediaCoordinateInvalid;
    bool selected_ = false;
    uint64_t dataID_ = 0;
    std::optional<std::string> displayName_;
    mutable std::mutex extLock_;
    mutable std::optional<std::string> suggestedExtName_;
};
