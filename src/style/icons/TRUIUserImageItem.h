#pragma once

#include <memory>

#include "model/item/TRUIItem.h"
#include "model/item/TRUserImage.h"

// An item slot's item for one icon record: the slot shows the record's
// picture, loaded on first use for the list or the grid.
class TRUIUserImageItem : public TRUIItem {
public:
    explicit TRUIUserImageItem(std::shared_ptr<TRUserImage> userImage);

    // Nil for nil.
    static std::shared_ptr<TRUIUserImageItem>
    itemOfUserImage(const std::shared_ptr<TRUserImage>& userImage);

    const std::shared_ptr<TRUserImage>& userImage() const { return userImage_; }

    // The record's picture; "icon_error" when it has none and a stored id
    // (nil for id 0).
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;

private:
    std::shared_ptr<KSImage> iconImageForUsage(TRUserImageUsage usage) const;

    std::shared_ptr<TRUserImage> userImage_;
};
