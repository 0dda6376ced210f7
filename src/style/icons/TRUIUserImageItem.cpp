/*
 * Wraps an icon record as a slot item, loading the picture into the shared record on demand and
 * falling back to an error icon.
 */
#include "style/icons/TRUIUserImageItem.h"

#include <utility>

#include "foundation/image/KSImageNamed.h"
#include "model/item/TRUserImage.h"

// The record must not be null, since the picture methods use it unchecked; itemOfUserImage()
// filters null out beforehand.
TRUIUserImageItem::TRUIUserImageItem(std::shared_ptr<TRUserImage> userImage)
    : userImage_(std::move(userImage)) {}

std::shared_ptr<TRUIUserImageItem>
TRUIUserImageItem::itemOfUserImage(const std::shared_ptr<TRUserImage>& userImage) {
    if (!userImage)
        return nullptr;
    return std::make_shared<TRUIUserImageItem>(userImage);
}

std::shared_ptr<KSImage> TRUIUserImageItem::iconImageForUsage(TRUserImageUsage usage) const {
    // A picture already in the record is returned whatever the usage, so the first load decides.
    if (!userImage_->image())
        userImage_->loadImageForUsage(usage);
    if (auto image = userImage_->image())
        return image;
    return userImage_->imageID() != 0 ? KSImageNamed("icon_error") : nullptr;
}

std::shared_ptr<KSImage> TRUIUserImageItem::iconImageForList() const {
    return iconImageForUsage(TRUserImageUsageList);
}

std::shared_ptr<KSImage> TRUIUserImageItem::iconImageForGrid() const {
    return iconImageForUsage(TRUserImageUsageGrid);
}
