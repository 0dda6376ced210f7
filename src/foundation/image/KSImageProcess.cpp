/*
 * Draws images into new bitmaps: upright for their orientation, tinted with a colour and faded.
 * The functions build on one another: the first makes the context and wraps its bitmap, the
 * transform brings a stored bitmap upright, and the blend uses both, in one pass or two.
 */
#include "foundation/image/KSImageProcess.h"

#include "platform/Screen.h"

namespace KSImageProcess {

std::shared_ptr<KSImage> imageOfSizeOpaqueScaleOnDraw(double width, double height, bool opaque,
                                                      double scale, const DrawBlock& onDraw) {
    // Written as a negation so that NaN falls back to the screen's scale along with zero and
    // negative values.
    if (!(scale > 0))
        scale = platform::mainScreenScale();
    auto context =
        platform::GraphicsContext::makeImageContext(platform::Size{width, height}, opaque, scale);
    if (!context)
        return nullptr;
    if (onDraw) {
        platform::CurrentContextGuard current(context.get());
        onDraw(*context);
    }
    auto bitmap = context->finishBitmap();
    if (!bitmap)
        return nullptr;
    return std::make_shared<KSImage>(std::move(bitmap), scale);
}

// Returns the transform to concat and, in `outRect`, the rectangle to draw into under it. The two
// belong together: drawing into `rect` itself would misplace a rotated picture.
platform::AffineTransform transformForImageOrientation(int64_t orientation,
                                                       const platform::Rect& rect,
                                                       platform::Rect* outRect) {
    double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    platform::AffineTransform t;
    switch (orientation) {
    case KSImageOrientationUp:
        // Flips vertically within the rectangle: with y 10 and height 100, 10 maps to 110 and 110
        // to 10.
        t = {1, 0, 0, -1, 0, 2 * y + h};
        break;
    case KSImageOrientationDown:
        t = {-1, 0, 0, 1, 2 * x + w, 0};
        break;
    case KSImageOrientationLeft:
        t = {0, -1, -1, 0, 2 * x + w, 2 * y + h};
        break;
    case KSImageOrientationRight:
        // Swaps the axes. For the rectangle {10, 20, 300, 200} the drawing goes to {20, 10, 200,
        // 300}, whose corner (20, 10) lands on (10, 20).
        t = {0, 1, 1, 0, 0, 0};
        break;
    case KSImageOrientationUpMirrored:
        t = {-1, 0, 0, -1, 2 * x + w, 2 * y + h};
        break;
    case KSImageOrientationDownMirrored:
        t = {1, 0, 0, 1, 0, 0};
        break;
    case KSImageOrientationLeftMirrored:
        t = {0, 1, -1, 0, 2 * x + w, 0};
        break;
    case KSImageOrientationRightMirrored:
        t = {0, -1, 1, 0, 0, 2 * y + h};
        break;
    default:
        break;
    }
    if (outRect)
        *outRect = KSImageOrientationIsRotated(orientation) ? platform::Rect{y, x, h, w} : rect;
    return t;
}

void drawImageInRect(platform::GraphicsContext& context, const KSImage& image,
                     const platform::Rect& rect) {
    auto bitmap = image.bitmap();
    if (!bitmap)
        return;
    platform::Rect out;
    platform::AffineTransform t = transformForImageOrientation(image.orientation(), rect, &out);
    // The saved state keeps the orientation's transform from affecting what the caller draws next.
    context.saveState();
    context.concat(t);
    context.drawBitmap(*bitmap, out);
    context.restoreState();
}

std::shared_ptr<KSImage> imageBlendWithColorBlendModeAlpha(const std::shared_ptr<KSImage>& image,
                                                           std::optional<platform::Color> color,
                                                           platform::BlendMode mode, float alpha) {
    if (!image)
        return nullptr;
    // With full alpha and no visible colour there is nothing to draw, so the caller gets the same
    // object back, not a copy.
    if (alpha >= 1 && (!color || color->alpha <= 0))
        return image;
    auto bitmap = image->bitmap();
    if (!bitmap)
        return nullptr;
    double w = image->width(), h = image->height();
    platform::Rect whole{0, 0, w, h};
    std::shared_ptr<KSImage> tinted = imageOfSizeOpaqueScaleOnDraw(
        w, h, false, image->scale(), [&](platform::GraphicsContext& context) {
            // Drawn and masked in the orientation's own space, so the mask
            // lies exactly over the upright picture.
            platform::Rect out;
            context.concat(transformForImageOrientation(image->orientation(), whole, &out));
            context.drawBitmap(*bitmap, out);
            if (!color)
                return;
            // Must come before the fill, or the tint would cover the whole rectangle instead of
            // following the picture's shape.
            context.clipToMask(out, *bitmap);
            context.setBlendMode(mode);
            context.setFillColor(*color);
            context.fillRect(out);
        });
    if (!tinted || alpha >= 1)
        return tinted;
    // Fading takes a second pass over the finished picture. With alpha 0.5 in the first pass,
    // picture and tint would each be faded separately and the picture would show through the tint.
    return imageOfSizeOpaqueScaleOnDraw(w, h, false, image->scale(),
                                        [&](platform::GraphicsContext& context) {
                                            context.setAlpha(alpha);
                                            drawImageInRect(context, *tinted, whole);
                                        });
}

} // namespace KSImageProcess
