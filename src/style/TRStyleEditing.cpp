/*
 * Prepares two input screens and the callbacks that turn their results into an icon id or a scale.
 * For the icon chooser it gathers the present icon id, a content thumbnail and a media thumbnail,
 * then stores a newly made thumbnail before reporting its id. For the text scale it computes the
 * suggestions in advance and checks the typed text when the screen completes. Neither path changes
 * the item: results go to the caller's function, and a failed store or a refused text never
 * reaches it.
 */
#include "style/TRStyleEditing.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "foundation/media/KSMediaItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRChooseIconViewController.h"

namespace {

constexpr double kStyleThumbnailSide = 60;
constexpr int64_t kStyleDecimalPadKeyboard = 8;
constexpr int kStyleScaleTopZoom = 20;
constexpr int kStyleScaleBottomZoom = 2;
// The zoom level at which the scale is 1.
constexpr int kStyleScaleUnitZoom = 17;

std::string styleEditingText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::shared_ptr<TRUserImage> styleMemoryIcon(TRUserImageType type, std::shared_ptr<KSImage> image) {
    if (!image)
        return nullptr;
    auto icon = std::make_shared<TRUserImage>(type);
    icon->setImage(std::move(image));
    return icon;
}

TRChooseIconViewController::IconCreateBlock
styleContentThumbnailBlock(const std::shared_ptr<TRItem>& item) {
    if (auto* thumbnail = dynamic_cast<const TRContentThumbnailSupportItem*>(item.get())) {
        // The block captures item as well as thumbnail because the raw pointer refers into that
        // object and must not outlive it. The image is made on each call, with the default list
        // icon as fallback.
        return [item, thumbnail]() -> std::shared_ptr<TRUserImage> {
            if (auto image =
                    thumbnail->contentThumbnailForSize(kStyleThumbnailSide, kStyleThumbnailSide))
                return styleMemoryIcon(TRUserImageTypeItemIcon, image);
            return styleMemoryIcon(TRUserImageTypeMemoryIcon, item->defaultIconImageForList());
        };
    }
    // Items without content thumbnails get one icon made right away; if there is none, no block is
    // returned at all.
    auto fixed = styleMemoryIcon(TRUserImageTypeMemoryIcon, item->defaultIconImageForList());
    if (!fixed)
        return nullptr;
    return [fixed] { return fixed; };
}

// Placemarks and feature classes answer from the object in memory, other items from the store. The
// result stays 0 when no id is set.
uint64_t stylePresentIconID(const std::shared_ptr<TRItem>& item) {
    if (auto* place = dynamic_cast<const TRUserPlacemark*>(item.get()))
        return place->mapIconID();
    if (auto* cls = dynamic_cast<const TRUserFeatureClass*>(item.get()))
        return cls->iconID();
    uint64_t iconID = 0;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { iconID = dao.iconIDOfItemID(item->itemID()); });
    return iconID;
}

std::string styleScaleText(double value) {
    // %g drops trailing zeros, so 1 is shown as "1" and not as "1.000000".
    return KSFormat("%g", value);
}

// Whole text, surrounding blanks allowed; nothing for a text that is no number.
std::optional<float> styleParseScale(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // A successful conversion does not clear errno, so an old ERANGE would make a good number look
    // out of range.
    errno = 0;
    float value = platform::cStrtof(begin, &end);
    // Refuses text with no leading number, values outside the range of float such as "1e60", and
    // the words "inf" and "nan", which strtof accepts.
    if (end == begin || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    // Leading blanks are skipped by the conversion itself, trailing ones here: "2 " gives 2, while
    // "2x" stops at the x and is refused.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return value;
}

} // namespace

std::shared_ptr<TRChooseIconViewController>
TRItemStyleChooseIconViewControllerForItem(const std::shared_ptr<TRItem>& item,
                                           std::function<void(uint64_t iconID)> onChanged) {
    if (!item)
        return nullptr;
    auto contentBlock = styleContentThumbnailBlock(item);
    const uint64_t presentID = stylePresentIconID(item);

    uint64_t mediaID = 0;
    TRChooseIconViewController::IconCreateBlock mediaBlock;
    std::shared_ptr<TRUserImage> storedThumbnail;
    std::shared_ptr<KSMediaItem> media;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // A present icon that is itself a media thumbnail is offered again under its own id, so
        // choosing it stores no second copy. The media is looked up only when there is no such
        // icon and the item has an id.
        if (presentID != 0) {
            auto stored = dao.userImageOfID(presentID);
            if (stored && stored->imageType() == TRUserImageTypeMediaThumbnailIcon)
                storedThumbnail = stored;
        }
        if (!storedThumbnail && item->itemID() != 0)
            media = dao.mediaOfItemID(item->itemID());
    });
    if (storedThumbnail) {
        mediaID = presentID;
        mediaBlock = [storedThumbnail] { return storedThumbnail; };
    } else if (media) {
        // Here mediaID stays 0, as this thumbnail has no stored row yet. The block captures the
        // media to keep it alive until the image is wanted.
        mediaBlock = [media]() -> std::shared_ptr<TRUserImage> {
            auto image = TRItem::thumbnailOfMediaItem(media);
            if (!image)
                return nullptr;
            auto icon = styleMemoryIcon(TRUserImageTypeMediaThumbnailIcon, image);
            icon->setReferenceImageID(media->dataID());
            return icon;
        };
    }
    const bool showDefault = dynamic_cast<const TRMapAnnotation*>(item.get()) != nullptr;

    // presentID is the id from when the screen was made, and the choice is compared with that
    // value, not with a later state of the item.
    auto completion = [presentID,
                       onChanged = std::move(onChanged)](const std::shared_ptr<TRUserImage>& icon) {
        if (!icon)
            return;
        // An id of 0 on a media thumbnail marks one not stored yet. Icons that already have an id
        // skip this step.
        if (icon->imageType() == TRUserImageTypeMediaThumbnailIcon && icon->imageID() == 0) {
            // A failed store keeps the present icon: the caller must not get
            // id 0 (no icon) nor an id whose row was rolled back.
            KSError error;
            if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                    return dao.addUserImage(icon, e);
                })) {
                // Going back to 0 also means that choosing the same icon object again tries the
                // store once more.
                icon->setImageID(0);
                return;
            }
        }
        // Runs after the store step, so a new thumbnail is compared and reported by its new id.
        // Choosing the present icon again calls nothing.
        if (icon->imageID() != presentID && onChanged)
            onChanged(icon->imageID());
    };
    return TRChooseIconViewController::controllerWithPreviousIconID(
        presentID, showDefault, std::move(contentBlock), mediaID, std::move(mediaBlock),
        std::move(completion));
}

std::shared_ptr<TRInputTextWithOptionsViewController> TRItemStyleInputViewControllerForTextScale(
    const std::string& title, const std::optional<std::string>& subTitle, float initValue,
    std::function<void(float scale)> completion) {
    std::vector<platform::Value> options;
    std::vector<std::string> descriptions;
    const std::string zoomFormat = styleEditingText("OnMap_ZoomLevel_Fmt");
    for (int zoom = kStyleScaleTopZoom; zoom >= kStyleScaleBottomZoom; --zoom) {
        // Each level down doubles the scale: level 18 gives 2 to the power of -1, or 0.5, and
        // level 16 gives 2. The range from 0.125 to 32768 fits the six digits of %g, so no
        // suggestion is rounded.
        options.emplace_back(styleScaleText(std::ldexp(1.0, kStyleScaleUnitZoom - zoom)));
        // Filled in the same pass as the options, so that equal positions in both lists belong
        // together.
        descriptions.push_back(KSFormat(zoomFormat, zoom));
    }
    // Both blocks ignore the typed text and return the full lists, so the suggestions are not
    // narrowed while typing.
    return TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            title, subTitle, std::nullopt, kStyleDecimalPadKeyboard,
            styleScaleText(double(initValue)), [options](const std::string&) { return options; },
            [descriptions](const std::string&) { return descriptions; }, nullptr,
            [completion = std::move(completion)](const std::string& text,
                                                 std::optional<std::string>* message) {
                auto scale = styleParseScale(text);
                // Text such as "abc", "0" or "-1" ends here: the result is false, the message is
                // set if the caller passed a place for it, and completion is not called.
                if (!scale || *scale <= 0) {
                    if (message)
                        *message = styleEditingText("InputText_Error_Range_GE_0");
                    return false;
                }
                if (completion)
                    completion(*scale);
                return true;
            });
}
