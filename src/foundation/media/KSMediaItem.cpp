/*
 * Builds media items from library assets, file paths or in-memory images, and answers questions
 * about their kind and source. The type number set at construction drives nearly everything else:
 * the kind tests read it, and they in turn decide how a missing extension is found. That extension
 * is looked up on first ask and kept under extLock_; the other fields have no lock, so sharing an
 * item between threads while changing them needs outside care.
 */
#include "foundation/media/KSMediaItem.h"

#include <cmath>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSURLExtension.h"

namespace {

// An absent and an empty extension count as the same, so either one triggers loading.
bool isEmptyText(const std::optional<std::string>& text) {
    return !text || text->empty();
}

// The extension of a URL's path: its query and fragment are no part of it.
std::string extensionOfURLPath(const std::string& url) {
    // "a/b.jpg?v=1.2" is cut to "a/b.jpg" and gives "jpg"; uncut, the last dot would give "2".
    // Without a "?" or "#" the whole string is used.
    return KSString::pathExtension(url.substr(0, url.find_first_of("?#")));
}

} // namespace

KSMediaItem::KSMediaItem() = default;

KSMediaItem::KSMediaItem(std::shared_ptr<const Asset> asset) : originalAsset_(std::move(asset)) {
    // A null asset leaves the defaults: type 0, no duration and the invalid coordinate.
    if (!originalAsset_)
        return;
    if (originalAsset_->location && platform::photos::CoordinateIsValid(*originalAsset_->location))
        coordinate_ = *originalAsset_->location;
    if (originalAsset_->mediaType == platform::photos::AssetMediaTypeVideo) {
        type_ = KSMediaItemTypeAlbumVideo;
        double seconds = originalAsset_->duration;
        // Converting NaN or an out-of-range double to int32_t is undefined, so such durations
        // become 0. Fractions are cut off: 12.9 gives 12.
        duration_ =
            std::isfinite(seconds) && seconds > 0 && seconds < INT32_MAX ? int32_t(seconds) : 0;
    } else if (originalAsset_->mediaType == platform::photos::AssetMediaTypeImage) {
        type_ = KSMediaItemTypeAlbumImage;
    }
}

std::shared_ptr<KSMediaItem> KSMediaItem::mediaWithAsset(std::shared_ptr<const Asset> asset) {
    return std::make_shared<KSMediaItem>(std::move(asset));
}

KSMediaItem::KSMediaItem(std::optional<std::string> fileURL, uint8_t type,
                         std::optional<std::string> suggestedExtName)
    : fileURL_(std::move(fileURL)), type_(type), suggestedExtName_(std::move(suggestedExtName)) {}

std::shared_ptr<KSMediaItem>
KSMediaItem::initWithFilePathSuggestedExtName(const std::optional<std::string>& path,
                                              const std::optional<std::string>& suggestedExtName) {
    // The suggestion outranks the path: "clip.mov" with the suggestion "jpg" becomes an image
    // file.
    std::string extension = !isEmptyText(suggestedExtName)
                                ? *suggestedExtName
                                : (path ? KSString::pathExtension(*path) : std::string());
    uint8_t type = KSString::isImageFileExtension(extension)   ? KSMediaItemTypeImageFile
                   : KSString::isVideoFileExtension(extension) ? KSMediaItemTypeVideoFile
                                                               : KSMediaItemTypeNone;
    std::optional<std::string> url;
    if (path)
        url = KSURL::fileURLWithPath(*path);
    // The extension may be empty here; suggestedExtName() then treats it as missing.
    return std::make_shared<KSMediaItem>(std::move(url), type, extension);
}

std::shared_ptr<KSMediaItem> KSMediaItem::initWithFilePath(const std::optional<std::string>& path) {
    return initWithFilePathSuggestedExtName(path, std::nullopt);
}

std::shared_ptr<KSMediaItem> KSMediaItem::initWithImageInMemory(std::shared_ptr<KSImage> image) {
    auto item = std::make_shared<KSMediaItem>(std::nullopt, KSMediaItemTypeImageInMemory, "png");
    item->thumbnail_ = std::move(image);
    return item;
}

KSMediaItem::KSMediaItem(const KSMediaItem& other) {
    *this = other;
}

// Copies field by field because a mutex cannot be copied; each item keeps its own. A new field has
// to be added here too, or copies will lose it.
KSMediaItem& KSMediaItem::operator=(const KSMediaItem& other) {
    if (this == &other)
        return *this;
    fileURL_ = other.fileURL_;
    originalAsset_ = other.originalAsset_;
    type_ = other.type_;
    thumbnail_ = other.thumbnail_;
    duration_ = other.duration_;
    coordinate_ = other.coordinate_;
    selected_ = other.selected_;
    dataID_ = other.dataID_;
    displayName_ = other.displayName_;
    // The two locks are taken one after the other, never together, so a = b and b = a on two
    // threads cannot deadlock.
    std::optional<std::string> extension;
    {
        std::lock_guard guard(other.extLock_);
        extension = other.suggestedExtName_;
    }
    std::lock_guard guard(extLock_);
    suggestedExtName_ = std::move(extension);
    return *this;
}

std::optional<std::string> KSMediaItem::suggestedExtName() const {
    {
        std::lock_guard guard(extLock_);
        if (!isEmptyText(suggestedExtName_))
            return suggestedExtName_;
    }
    // Loaded outside the lock: sniffing reads the file.
    auto loaded = lazyLoadSuggestedExtName();
    // Another thread may have stored an extension while this one was loading. The second check
    // keeps that value, so a late result does not overwrite an explicit set.
    std::lock_guard guard(extLock_);
    if (isEmptyText(suggestedExtName_))
        suggestedExtName_ = loaded;
    return suggestedExtName_;
}

void KSMediaItem::setSuggestedExtName(std::optional<std::string> extension) {
    std::lock_guard guard(extLock_);
    suggestedExtName_ = std::move(extension);
}

// Clears the stored value so that the next ask loads it again, for example after the file URL or
// type has changed.
void KSMediaItem::invalidateSuggestedExtName() {
    setSuggestedExtName(std::nullopt);
}

std::optional<std::string> KSMediaItem::lazyLoadSuggestedExtName() const {
    std::optional<std::string> extension;
    if (isFromFile()) {
        // A URL that is not a local file cannot be sniffed, so its text has to do. A missing URL
        // gives an empty string and falls through to the defaults below.
        if (!fileURL_ || !KSURL::isFileURL(*fileURL_))
            extension = fileURL_ ? extensionOfURLPath(*fileURL_) : std::string();
        else if (type_ == KSMediaItemTypeImageFile)
            extension = KSImageFileExtensionOfURL(*fileURL_, std::nullopt);
    } else if (isFromAssetLibrary() && originalAsset_) {
        extension = KSMediaAssetFileExtension(originalAsset_, std::nullopt);
    } else if (type_ == KSMediaItemTypeImageInMemory) {
        extension = "png";
    }
    // Last resort by kind. A local video file gets here directly, since only image files are
    // sniffed; a type 0 item matches neither test and stays without an extension.
    if (isEmptyText(extension)) {
        if (isImage())
            extension = "jpg";
        else if (isVideo())
            extension = "mov";
    }
    return extension;
}

bool KSMediaItem::isImage() const {
    // Image types are the odd ones, 1, 3 and 5. The upper bound keeps out odd values beyond the
    // enum, such as 7, so new types must keep to this numbering or change the test.
    return type_ < 6 && (type_ & 1) != 0;
}
bool KSMediaItem::isVideo() const {
    return type_ == KSMediaItemTypeAlbumVideo || type_ == KSMediaItemTypeVideoFile;
}
bool KSMediaItem::isFromAssetLibrary() const {
    return type_ == KSMediaItemTypeAlbumImage || type_ == KSMediaItemTypeAlbumVideo;
}
bool KSMediaItem::isFromFile() const {
    return type_ == KSMediaItemTypeImageFile || type_ == KSMediaItemTypeVideoFile;
}
bool KSMediaItem::isFromMemory() const {
    return type_ == KSMediaItemTypeImageInMemory;
}

// Checks only that the source is set, not that the file exists or can be read.
bool KSMediaItem::hasContent() const {
    if (isFromFile())
        return fileURL_.has_value() && !fileURL_->empty();
    if (isFromAssetLibrary())
        return originalAsset_ != nullptr;
    if (isFromMemory())
        return thumbnail_ != nullptr;
    return false;
}
