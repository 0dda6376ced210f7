/*
 * Gives image records their identity, their copies and two shared default icons. A nonzero image
 * id stands for the record in hash, isEqual and needDownload; with id 0 the object itself counts.
 * A clone carries the same id, so it passes for its source wherever records are compared.
 */
#include "model/item/TRUserImage.h"

#include <cstdint>
#include <typeinfo>

#include "model/item/TRBundleImages.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

std::shared_ptr<TRUserImage> makeDefaultIcon(const char* bundleName) {
    // The constructor gives type 6 the file type "jpg", so "png" has to be set afterwards.
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeMemoryIcon);
    icon->setOriginalFileType("png");
    icon->setImageHotspotXFractionHotspotYFraction(TRBundleImageNamed(bundleName), 0.5f, 0.5f);
    return icon;
}

} // namespace

TRUserImage::TRUserImage(TRUserImageType imageType)
    : imageType_(imageType),
      originalFileType_(imageType == TRUserImageTypeItemIcon ||
                                imageType == TRUserImageTypeMediaThumbnailIcon
                            ? "png"
                            : "jpg") {}

std::shared_ptr<TRUserImage> TRUserImage::defaultUserIcon() {
    // Made on first use, which C++ guards against two threads, and held through a pointer that is
    // never deleted, so the icon stays valid during static destruction. Callers share the one
    // record, so a change to it shows for all of them.
    static auto* icon = [] {
        auto made = std::make_shared<TRUserImage>(TRUserImageTypeMemoryIcon);
        made->setOriginalFileType("png");
        std::shared_ptr<TRImage> fallback = TRImage::defaultIcon();
        made->setImageHotspotXFractionHotspotYFraction(
            fallback ? fallback->image() : nullptr,
            fallback ? float(fallback->hotspotXOfUnitFraction()) : 0.5f,
            fallback ? float(fallback->hotspotYOfUnitFraction()) : 0.5f);
        return new std::shared_ptr<TRUserImage>(std::move(made));
    }();
    return *icon;
}

std::shared_ptr<TRUserImage> TRUserImage::defaultGISIcon() {
    static auto* icon = new std::shared_ptr<TRUserImage>(makeDefaultIcon("marker_default_point2"));
    return *icon;
}

std::shared_ptr<TRUserImage> TRUserImage::clone() const {
    auto copy = std::make_shared<TRUserImage>(imageType_);
    copy->TRImage::setImage(image());
    copy->setHotspotX(hotspotX());
    copy->setHotspotY(hotspotY());
    copy->setHotspotXUnit(hotspotXUnit());
    copy->setHotspotYUnit(hotspotYUnit());
    copy->imageID_ = imageID_;
    copy->href_ = href_;
    copy->isMarkuped_ = isMarkuped_;
    copy->isProcessed_ = isProcessed_;
    copy->originalFileType_ = originalFileType_;
    return copy;
}

uint64_t TRUserImage::hash() const {
    // Uses the id exactly when isEqual compares ids, so that equal records hash alike.
    return imageID_ != 0 ? imageID_ : uint64_t(reinterpret_cast<uintptr_t>(this));
}

bool TRUserImage::isEqual(const TRUserImage& other) const {
    if (imageID_ == 0)
        return this == &other;
    return typeid(*this) == typeid(other) && other.imageID_ == imageID_;
}

std::string TRUserImage::presentFileType() const {
    return isMarkuped_ ? "jpg" : originalFileType_;
}

void TRUserImage::setImage(std::shared_ptr<KSImage> image) {
    // The lock spans both the test and the change, so no other call of this setter comes between
    // them. The test compares pointers, not pixels.
    std::lock_guard<std::mutex> lock(imageMutex_);
    if (TRImage::image() != image)
        TRImage::setImage(std::move(image));
}

std::string TRUserImage::debugDescription() const {
    return KSFormat("%@, iconID:[%lu], href:[%@]", TRImage::debugDescription(), imageID_, href_);
}

bool TRUserImage::needDownload() const {
    if (imageID_ == 0)
        return false;
    // Stays false unless the query finds the file, so a block that does not run counts as a
    // missing file.
    bool exists = false;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { exists = dao.existUserImageFileOfID(imageID_); });
    return !exists;
}
