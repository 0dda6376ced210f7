// Icons made from an item's media: the media's thumbnail framed the way the
// item's class wants it (a photo border for most items; a screenshot keeps
// its picture as it is).

#include <algorithm>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/media/KSMediaItem.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItem.h"
#include "platform/Screen.h"

using platform::GraphicsContext;
using platform::Rect;

namespace {

constexpr double kMediaThumbnailSide = 60;
// The border's cap insets, which are also where the picture sits inside it.
constexpr double kBorderTop = 4, kBorderLeft = 5, kBorderBottom = 6, kBorderRight = 5;

// The part `source` of the image (points) stretched over `destination`: the
// whole image is drawn scaled so that the part lands on the rect, clipped to it.
void drawPartOfImage(GraphicsContext& context, const KSImage& image, const Rect& source,
                     const Rect& destination) {
    if (source.width <= 0 || source.height <= 0 || destination.width <= 0 ||
        destination.height <= 0)
        return;
    double sx = destination.width / source.width, sy = destination.height / source.height;
    context.saveState();
    context.clipToRect(destination);
    KSImageProcess::drawImageInRect(context, image,
                                    Rect{destination.x - source.x * sx,
                                         destination.y - source.y * sy, image.width() * sx,
                                         image.height() * sy});
    context.restoreState();
}

// The border stretched over the rect: corners kept, edges and centre
// stretched between the cap insets.
void drawStretchableImage(GraphicsContext& context, const KSImage& image, const Rect& rect) {
    double w = image.width(), h = image.height();
    // An image smaller than its caps shrinks the caps to what it has.
    double left = std::min(kBorderLeft, w / 2), right = std::min(kBorderRight, w - left);
    double top = std::min(kBorderTop, h / 2), bottom = std::min(kBorderBottom, h - top);
    double sourceX[] = {0, left, w - right, w};
    double sourceY[] = {0, top, h - bottom, h};
    double destX[] = {rect.x, rect.x + left, rect.maxX() - right, rect.maxX()};
    double destY[] = {rect.y, rect.y + top, rect.maxY() - bottom, rect.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            drawPartOfImage(context, image,
                            Rect{sourceX[column], sourceY[row],
                                 sourceX[column + 1] - sourceX[column],
                                 sourceY[row + 1] - sourceY[row]},
                            Rect{destX[column], destY[row], destX[column + 1] - destX[column],
                                 destY[row + 1] - destY[row]});
        }
    }
}

// The image scaled to cover the rect (aspect fill), centred and cut to it.
void drawImageFillingRect(GraphicsContext& context, const KSImage& image, const Rect& rect) {
    double w = image.width(), h = image.height();
    if (w <= 0 || h <= 0 || rect.width <= 0 || rect.height <= 0)
        return;
    double factor = std::max(rect.width / w, rect.height / h);
    double drawnWidth = w * factor, drawnHeight = h * factor;
    context.saveState();
    context.clipToRect(rect);
    KSImageProcess::drawImageInRect(context, image,
                                    Rect{rect.x + (rect.width - drawnWidth) / 2,
                                         rect.y + (rect.height - drawnHeight) / 2, drawnWidth,
                                         drawnHeight});
    context.restoreState();
}

std::shared_ptr<KSImage> blackThumbnail() {
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(kMediaThumbnailSide, kMediaThumbnailSide,
                                                        true, 0, nullptr);
}

} // namespace

std::shared_ptr<KSImage> TRItemClass::preparedMediaThumbnail(std::shared_ptr<KSImage> image,
                                                             double width, double height) const {
    for (const TRItemClass* c = this; c; c = c->superclass) {
        if (c->preparedMediaThumbnailForSize)
            return c->preparedMediaThumbnailForSize(std::move(image), width, height);
    }
    return image;
}

std::shared_ptr<KSImage>
TRItemClass::thumbnailOfMediaItem(const std::shared_ptr<KSMediaItem>& media) const {
    KSError error;
    std::shared_ptr<KSImage> thumbnail =
        media ? KSMediaItemThumbnail(media, kMediaThumbnailSide, false, &error) : nullptr;
    if (thumbnail)
        thumbnail = preparedMediaThumbnail(thumbnail, kMediaThumbnailSide, kMediaThumbnailSide);
    return thumbnail ? thumbnail : blackThumbnail();
}

std::shared_ptr<KSImage> TRItem::thumbnailOfMediaItem(const std::shared_ptr<KSMediaItem>& media) {
    return classObject().thumbnailOfMediaItem(media);
}

std::shared_ptr<KSImage> TRItem::preparedMediaThumbnailForSize(std::shared_ptr<KSImage> image,
                                                               double width, double height) {
    if (!image)
        return nullptr;
    std::shared_ptr<KSImage> border = TRBundleImageNamed("photo_thumb_bg");
    Rect whole{0, 0, width, height};
    Rect inside{kBorderLeft, kBorderTop, width - kBorderLeft - kBorderRight,
                height - kBorderTop - kBorderBottom};
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, false, platform::mainScreenScale(), [&](GraphicsContext& context) {
            // Without its border (a bundle that lacks it) the picture
            // fills the whole size.
            if (border)
                drawStretchableImage(context, *border, whole);
            drawImageFillingRect(context, *image, border ? inside : whole);
        });
}
