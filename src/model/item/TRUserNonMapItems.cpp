/*
 * Implements three stored item kinds that have no place on the map. The shortcut forwards its
 * texts, icons and editability to its origin item at the time of each call, so changes there show
 * at once. The screenshot and the data item supply a thumbnail hook and a fixed list icon.
 */
#include "model/item/TRUserNonMapItems.h"

#include "model/item/TRBundleImages.h"

// The function-local static is built on the first call and shared afterwards, so the returned
// reference stays valid.
const TRItemClass& TRUserShortcut::classObject() {
    static const TRItemClass cls{"TRUserShortcut", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserShortcut>};
    return cls;
}

// The null test comes first, so a shortcut without an origin answers false. Origins must not lead
// back to this shortcut, or the forwarding would never end.
bool TRUserShortcut::isEditable() const {
    return originItem_ && originItem_->isEditable();
}

std::optional<std::string> TRUserShortcut::title() const {
    return originItem_ ? originItem_->title() : std::nullopt;
}

std::optional<std::string> TRUserShortcut::subtitle() const {
    return originItem_ ? originItem_->subtitle() : std::nullopt;
}

std::optional<std::string> TRUserShortcut::subtitleForList() const {
    return originItem_ ? originItem_->subtitleForList() : std::nullopt;
}

std::shared_ptr<KSImage> TRUserShortcut::iconImageForList() const {
    return originItem_ ? originItem_->iconImageForList() : nullptr;
}

std::shared_ptr<KSImage> TRUserShortcut::iconImageForGrid() const {
    return originItem_ ? originItem_->iconImageForGrid() : nullptr;
}

const TRItemClass& TRUserScreenshot::classObject() {
    static const TRItemClass cls{"TRUserScreenshot", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserScreenshot>,
                                 &TRUserScreenshot::preparedMediaThumbnailForSize};
    return cls;
}

// Hands back the same shared image, null included, whatever size is asked for. It is static so
// that classObject can store its address in the class record.
std::shared_ptr<KSImage>
TRUserScreenshot::preparedMediaThumbnailForSize(std::shared_ptr<KSImage> image, double width,
                                                double height) {
    (void)width;
    (void)height;
    return image;
}

const TRItemClass& TRUserDataItem::classObject() {
    static const TRItemClass cls{"TRUserDataItem", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserDataItem>};
    return cls;
}

std::shared_ptr<KSImage> TRUserDataItem::defaultIconImageForList() const {
    return TRBundleImageNamed("icon_data_item");
}
