// Loading user images by usage: the store read, the shared caches, resizing
// for a usage and the tinted and labelled copies drawn for the map.

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/image/KSImageProcess.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRUserImage.h"
#include "platform/Screen.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr KSGSize kMapIconSize{320, 38};
// Takes the place of 320 x 38 for media thumbnails (type 7) on the map.
constexpr KSGSize kThumbnailIconOnMapSize{30, 30};
constexpr uint32_t kContentModeAspectFit = 1;

// The picture drawn into a canvas of the size (points) at the scale, laid
// in by the content mode.
std::shared_ptr<KSImage> resizedImage(const std::shared_ptr<KSImage>& image, uint32_t contentMode,
                                      KSGSize size, double scale) {
    // The canvas has whole points only: 30.8 x 20.5 becomes 30 x 20. It is not opaque, so parts
    // the picture does not cover stay transparent.
    double width = std::floor(size.width), height = std::floor(size.height);
    KSGRect frame =
        KSGRectFitSizeInRect(int64_t(contentMode), KSGSize{image->width(), image->height()},
                             KSGRectMake(0, 0, width, height));
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, false, scale, [&](platform::GraphicsContext& context) {
            KSImageProcess::drawImageInRect(context, *image,
                                            platform::Rect{frame.origin.x, frame.origin.y,
                                                           frame.size.width, frame.size.height});
        });
}

std::optional<platform::Color> tintOfColor(KSColor color) {
    // No colour gives no tint, which leaves only the alpha to be applied. The alpha byte counts in
    // hundredths and the others in 255ths: alpha 100 becomes 1.0 and red 51 becomes 0.2.
    if (KSColorIsNone(color))
        return std::nullopt;
    return platform::Color{KSColorRedByte(color) / 255.0, KSColorGreenByte(color) / 255.0,
                           KSColorBlueByte(color) / 255.0, KSColorAlphaByte(color) / 100.0};
}

// Opaque white: the colour that leaves an icon as it is.
constexpr KSColor kOpaqueWhite = 0x64FFFFFF;

} // namespace

// ---- Sizes

KSGSize TRUserImage::imageSizeForUsage(TRUserImageUsage usage) {
    // The zero size means no resizing, and updateImageSizeForUsage turns the original usage away
    // before it asks for a size.
    switch (usage) {
    case TRUserImageUsageOriginal:
        return KSGSize{0, 0};
    case TRUserImageUsageList:
        return KSGSize{30, 30};
    case TRUserImageUsageGrid:
        return KSGSize{60, 60};
    case TRUserImageUsageDetail:
    case TRUserImageUsagePreview:
        return KSGSize{64, 64};
    case TRUserImageUsageMediaProperty:
        return KSGSize{320, 320};
    default:
        return kMapIconSize;
    }
}

// ---- Loading

std::shared_ptr<TRUserImage> TRUserImage::daoUserImageOfID(uint64_t imageID) {
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    // Takes no lock itself; imageWithID and imageWithIDForUsageUseCache provide it around their
    // calls.
    return dao ? dao->userImageOfID(imageID) : nullptr;
}

std::shared_ptr<TRUserImage> TRUserImage::imageWithID(uint64_t imageID) {
    std::shared_ptr<TRUserImage> image;
    // The runner supplies the lock that daoUserImageOfID expects; the result is carried out
    // through the captured pointer, which stays null when no record is found.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO&) { image = daoUserImageOfID(imageID); });
    return image;
}

std::shared_ptr<TRUserImage>
TRUserImage::imageWithIDForUsageUseCache(uint64_t imageID, TRUserImageUsage usage, bool useCache) {
    if (imageID == 0)
        return nullptr;
    // Resizes before returning, so a record that goes into the cache already has the size of its
    // usage. A record without a bitmap is passed on as it is.
    auto loader = [imageID, usage]() -> std::shared_ptr<TRUserImage> {
        std::shared_ptr<TRUserImage> image = daoUserImageOfID(imageID);
        if (image && image->image())
            image->updateImageSizeForUsage(usage);
        return image;
    };
    // The read lock is the store's recursive lock, so a loader that runs
    // inside another read of this thread does not block.
    TRItemStoreReadLock lock(TRUserDataDAO::sharedDAO());
    // The lock above stays held through both branches, because the loader reads the store through
    // daoUserImageOfID.
    if (useCache)
        return TRCacheManager::cachedImageOfIDForUsage(imageID, usage, loader);
    return loader();
}

std::shared_ptr<KSImage> TRUserImage::previewImageOfTextColorAlphaScale(const std::string& text,
                                                                        KSColor color, float alpha,
                                                                        double scale) {
    std::shared_ptr<TRImage> icon = TRImage::imageOfTextColorAlphaScale(text, color, alpha, scale);
    return icon ? icon->image() : nullptr;
}

void TRUserImage::removeAllIconCachesOfImageID(uint64_t imageID) {
    TRCacheManager::removeAllIconCachesOfImageID(imageID);
}

void TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(uint64_t imageID) {
    TRCacheManager::removeAllMediaPropertyPreviewCacheOfImageID(imageID);
}

void TRUserImage::removeAllMediaPropertyPreviewCaches() {
    TRCacheManager::removeAllMediaPropertyPreviewCaches();
}

void TRUserImage::loadImageForUsage(TRUserImageUsage usage) {
    // A bitmap already present is kept whatever usage it was sized for. To load for another usage,
    // purgeImage has to drop it first.
    if (image())
        return;
    if (imageID_ == 0) {
        std::shared_ptr<TRImage> fallback = TRImage::defaultIcon();
        // The default icon goes in at its own size; the usage is not applied to it.
        setImage(fallback ? fallback->image() : nullptr);
        return;
    }
    std::shared_ptr<KSImage> loaded;
    if (imageType_ == TRUserImageTypeUserIcon) {
        // The picture is read into a local, so imageMutex_ is taken only for the swap in setImage
        // and not during the file read.
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { loaded = dao.imageFromFileWithID(imageID_); });
    } else if (imageType_ == TRUserImageTypeBundleIcon) {
        if (auto bundleIcon = TRBundleResourceDAO::sharedDAO().bundleImageOfID(imageID_))
            loaded = bundleIcon->image();
    }
    // Other image types and failed reads end here with the record unchanged and still without a
    // bitmap, so a later call tries again.
    if (!loaded)
        return;
    setImage(std::move(loaded));
    if (usage != TRUserImageUsageOriginal)
        updateImageSizeForUsage(usage);
}

void TRUserImage::purgeImage() {
    // Bitmaps that loadImageForUsage could not bring back are kept: it has no source for type 6,
    // and for id 0 it would put in the default icon.
    if (imageType_ == TRUserImageTypeMemoryIcon || imageID_ == 0)
        return;
    setImage(nullptr);
}

// ---- Resizing

bool TRUserImage::updateImageSizeForUsage(TRUserImageUsage usage) {
    // Turned away before the size lookup, which would answer 320 x 38 for a usage above 6.
    if (usage == TRUserImageUsageOriginal || usage > TRUserImageUsageMediaProperty)
        return false;
    KSGSize size = usage == TRUserImageUsageMap && imageType_ == TRUserImageTypeMediaThumbnailIcon
                       ? kThumbnailIconOnMapSize
                       : imageSizeForUsage(usage);
    // Only the list forces the exact size, so a list picture gets a 30 x 30 canvas even when it is
    // smaller. Other usages treat the size as an upper limit.
    return updateImageToFitSizeScaleContentModeForceSize(
        size, platform::mainScreenScale(), kContentModeAspectFit, usage == TRUserImageUsageList);
}

bool TRUserImage::updateImageToFitSizeScaleContentModeForceSize(KSGSize size, double scale,
                                                                uint32_t contentMode,
                                                                bool forceSize) {
    std::shared_ptr<KSImage> picture = image();
    // A zero scale has to stop here, as the size in points is found by dividing by it.
    if (scale == 0 || !picture)
        return false;
    // The picture's size in points at the target scale.
    double width = picture->width() * picture->scale() / scale;
    double height = picture->height() * picture->scale() / scale;
    KSGSize newSize;
    // At scale 2 with a limit of 320 x 320, a 640 x 480 picture of scale 1 counts as 320 x 240 and
    // fits. Its scale is below 2, so it is redrawn at 320 x 240 with scale 2. Had its scale been 2
    // or more, a fitting picture would be left alone unless the size is forced.
    if (width <= size.width && height <= size.height) {
        if (picture->scale() >= scale && !forceSize)
            return false;
        newSize = forceSize ? size : KSGSize{width, height};
    } else if (forceSize) {
        newSize = size;
    } else {
        // With aspect fit, 128 x 64 into 64 x 64 gives 64 x 32. The two clamps keep each side
        // within the limit whatever the fit returns.
        newSize = KSGSizeFitInSize(int64_t(contentMode), KSGSize{width, height}, size);
        newSize.width = std::min(newSize.width, size.width);
        newSize.height = std::min(newSize.height, size.height);
    }
    // Must come before the new bitmap is set: as a fraction of the old picture the hot spot holds
    // for the new size too, while a distance in points would land elsewhere.
    updateHotspotToFactionUnit();
    std::shared_ptr<KSImage> resized = resizedImage(picture, contentMode, newSize, scale);
    // A failed redraw keeps the old bitmap and the processed flag, but the hot spot has already
    // been changed to a fraction.
    if (!resized)
        return false;
    setImage(std::move(resized));
    isProcessed_ = true;
    return true;
}

// ---- Derived pictures

std::shared_ptr<TRUserImage> TRUserImage::imageBlendWithColorAlpha(KSColor color, float alpha) {
    std::shared_ptr<KSImage> picture = image();
    // Multiplying by opaque white changes no pixel, so at full alpha white and no colour both need
    // no copy. At alpha 0.5 a copy is drawn even without a colour.
    if (!picture || (alpha >= 1 && (KSColorIsNone(color) || color == kOpaqueWhite)))
        return shared_from_this();
    std::shared_ptr<KSImage> tinted = KSImageProcess::imageBlendWithColorBlendModeAlpha(
        picture, tintOfColor(color), platform::BlendMode::Multiply, alpha);
    // The receiver may be a cached record that others are showing, so the tint goes onto a copy.
    // Nobody else holds that copy yet, so the base setter can be used without the lock.
    auto copy = clone();
    copy->TRImage::setImage(std::move(tinted));
    copy->isProcessed_ = true;
    return copy;
}

std::shared_ptr<TRUserImage>
TRUserImage::imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
    KSColor color, float alpha, const std::string& text, KSColor textColor, float textAlpha,
    double textScale) {
    if (alpha >= 1 && text.empty())
        return shared_from_this();
    // Zero and negative scales count as 1, so a text scale of 0 still draws the text at normal
    // size.
    double scale = textScale <= 0 ? 1 : textScale;
    std::shared_ptr<TRImage> combined;
    if (image()) {
        // The class name is needed to reach the base version; without it this method would call
        // itself without end.
        combined = TRImage::imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
            color, alpha, text, textColor, textAlpha, scale);
    } else {
        // Only the text's own colour and alpha count here, since there is no icon to tint.
        combined = TRImage::imageOfTextColorAlphaScale(text, textColor, textAlpha, scale);
    }
    auto copy = clone();
    if (combined) {
        // Bitmap and hot spot are taken together, because the combined picture may differ in size
        // from the icon and the receiver's hot spot would not fit it.
        copy->TRImage::setImageHotspotXFractionHotspotYFraction(
            combined->image(), float(combined->hotspotXOfUnitFraction()),
            float(combined->hotspotYOfUnitFraction()));
    }
    // Set even when nothing could be drawn; the copy then still shows the receiver's bitmap, if it
    // has one.
    copy->isProcessed_ = true;
    return copy;
}
