#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/plane/KSGTypes.h"
#include "model/image/TRImage.h"

// Kinds of stored images (the low byte of the image row's type).
using TRUserImageType = uint8_t;
inline constexpr TRUserImageType TRUserImageTypeNone = 0;
inline constexpr TRUserImageType TRUserImageTypeBundleIcon = 1;
inline constexpr TRUserImageType TRUserImageTypeUserIcon = 2;
inline constexpr TRUserImageType TRUserImageTypePhoto = 3;
inline constexpr TRUserImageType TRUserImageTypeItemIcon = 5;
inline constexpr TRUserImageType TRUserImageTypeMemoryIcon = 6;
inline constexpr TRUserImageType TRUserImageTypeMediaThumbnailIcon = 7;
inline constexpr TRUserImageType TRUserImageTypeImageOverlay = 8;
inline constexpr TRUserImageType TRUserImageTypeMediaProperty = 9;

// What a loaded image is for; each usage has its own size.
using TRUserImageUsage = uint16_t;
inline constexpr TRUserImageUsage TRUserImageUsageOriginal = 0;
inline constexpr TRUserImageUsage TRUserImageUsageMap = 1;
inline constexpr TRUserImageUsage TRUserImageUsageList = 2;
inline constexpr TRUserImageUsage TRUserImageUsageGrid = 3;
inline constexpr TRUserImageUsage TRUserImageUsageDetail = 4;
inline constexpr TRUserImageUsage TRUserImageUsagePreview = 5;
inline constexpr TRUserImageUsage TRUserImageUsageMediaProperty = 6;

// The in-memory record of one image of the user data: its row id, kind,
// file type, source link, markup state and, once loaded, its bitmap with
// the hot spot that sits on the position when it is drawn on the map.
//
// Records loaded for a usage are resized for it and kept in the shared
// caches of TRCacheManager under (image id, usage); a cached record is
// shared by every caller, which draws tinted or labelled variants as clones.
class TRUserImage : public TRImage, public std::enable_shared_from_this<TRUserImage> {
public:
    // Type 0, both ids 0, not marked up, not processed, file type "jpg".
    TRUserImage() = default;
    // "png" for the drawn icon types 5 and 7, else "jpg".
    explicit TRUserImage(TRUserImageType imageType);
    TRUserImage(const TRUserImage&) = delete;
    TRUserImage& operator=(const TRUserImage&) = delete;
    ~TRUserImage() override = default;

    // The records of the two in-memory default icons, made once.
    static std::shared_ptr<TRUserImage> defaultUserIcon();
    static std::shared_ptr<TRUserImage> defaultGISIcon();

    // The size (points) a usage draws at: zero for 0, 320 x 38 for the map
    // and for usages above 6.
    static KSGSize imageSizeForUsage(TRUserImageUsage usage);

    // The stored record with its picture at scale 1 (the store's
    // userImageOfID); the caller holds the store's lock. None without a store.
    static std::shared_ptr<TRUserImage> daoUserImageOfID(uint64_t imageID);
    // The same inside the store's query runner, neither resized nor cached.
    static std::shared_ptr<TRUserImage> imageWithID(uint64_t imageID);
    // The record of an image id resized for a usage, from or into the shared
    // cache of the usage when asked; none for id 0 or a missing image (which
    // is looked up again next time).
    static std::shared_ptr<TRUserImage>
    imageWithIDForUsageUseCache(uint64_t imageID, TRUserImageUsage usage, bool useCache);
    // A text drawn as an icon (TRImage's text icon), its bitmap only.
    static std::shared_ptr<KSImage> previewImageOfTextColorAlphaScale(const std::string& text,
                                                                      KSColor color, float alpha,
                                                                      double scale);

    // Drop cached records of an id (id 0 is ignored) whenever its picture,
    // markup or icon changes.
    static void removeAllIconCachesOfImageID(uint64_t imageID);
    static void removeAllMediaPropertyPreviewCacheOfImageID(uint64_t imageID);
    static void removeAllMediaPropertyPreviewCaches();

    // Fills a record without bitmap: the default icon for id 0, the stored
    // picture for a user icon, the built-in icon for a bundle icon; then
    // resizes it for the usage.
    void loadImageForUsage(TRUserImageUsage usage);
    // Drops the bitmap, except of in-memory icons and records without id.
    void purgeImage();
    // Resizes the bitmap for the usage at the main screen's scale; false
    // when nothing was redrawn.
    bool updateImageSizeForUsage(TRUserImageUsage usage);
    // Fits the bitmap into the size (points) at the scale by the content mode
    // (1: aspect fit), or forces it to exactly that size; the hot spot stays
    // on the same point of the picture and the record becomes processed.
    bool updateImageToFitSizeScaleContentModeForceSize(KSGSize size, double scale,
                                                       uint32_t contentMode, bool forceSize);

    // The icon tinted with the colour at the alpha: the receiver itself when
    // nothing is to be drawn, else a processed clone.
    std::shared_ptr<TRUserImage> imageBlendWithColorAlpha(KSColor color, float alpha);
    // The tinted icon with the text drawn at its hot spot (without a bitmap,
    // the text alone): the receiver itself when nothing is to be drawn.
    std::shared_ptr<TRUserImage> imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
        KSColor color, float alpha, const std::string& text, KSColor textColor, float textAlpha,
        double textScale);

    // A record sharing the bitmap, with every field but the reference id.
    std::shared_ptr<TRUserImage> clone() const;

    // The image id, else the identity of the record.
    uint64_t hash() const;
    // With an image id: the same id on a record of this class; without one,
    // identity.
    bool isEqual(const TRUserImage& other) const;

    // "jpg" for a marked-up image (its markup is written as JPEG), else the
    // stored file type.
    std::string presentFileType() const;
    // Whether the store lacks the picture file of a stored id.
    bool needDownload() const;
    // "%@, iconID:[%lu], href:[%@]"
    std::string debugDescription() const;

    TRUserImageType imageType() const { return imageType_; }
    void setImageType(TRUserImageType type) { imageType_ = type; }
    bool isMarkuped() const { return isMarkuped_; }
    void setMarkuped(bool markuped) { isMarkuped_ = markuped; }
    bool isProcessed() const { return isProcessed_; }
    void setProcessed(bool processed) { isProcessed_ = processed; }
    uint64_t imageID() const { return imageID_; }
    void setImageID(uint64_t imageID) { imageID_ = imageID; }
    uint64_t referenceImageID() const { return referenceImageID_; }
    void setReferenceImageID(uint64_t imageID) { referenceImageID_ = imageID; }
    const std::optional<std::string>& href() const { return href_; }
    void setHref(std::optional<std::string> href) { href_ = std::move(href); }
    const std::string& originalFileType() const { return originalFileType_; }
    void setOriginalFileType(std::string type) { originalFileType_ = std::move(type); }

    // Setting is guarded: loaders on other threads fill records that the
    // icon cache shares. The same bitmap again changes nothing.
    void setImage(std::shared_ptr<KSImage> image) override;

private:
    std::mutex imageMutex_;

    TRUserImageType imageType_ = TRUserImageTypeNone;
    bool isMarkuped_ = false;
    bool isProcessed_ = false;
    uint64_t imageID_ = 0;
    uint64_t referenceImageID_ = 0;
    std::optional<std::string> href_;
    std::string originalFileType_ = "jpg";
};
