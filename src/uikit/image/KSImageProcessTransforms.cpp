/*
 * Makes altered copies of images and paints images into the current graphics context. Resizing,
 * bordering and rotating open a new canvas of a chosen size, opacity and scale and draw the source
 * into it from a callback. Several paths hand back the very object they were given when there is
 * nothing to do, so a result may be shared with its source and must not be changed in place. Short
 * variants fill in defaults and pass on to a fuller one, so a change there reaches them too. The
 * draw functions return nothing and depend on the context that is current at the call.
 */
#include <cmath>

#include "geometry/plane/KSGPointSizeRect.h"
#include "platform/Screen.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/image/KSImageProcessExtension.h"

using platform::GraphicsContext;

namespace KSImageProcess {

namespace {

// Width and height are in points; imageForDeviceScreen multiplies them by the scale to get pixels.
KSGSize sizeOf(const KSImage& image) {
    return KSGSizeMake(image.width(), image.height());
}

GraphicsContext* currentContext() {
    return GraphicsContext::current();
}

} // namespace

// The full resize that the other plain resizes end in. A width or height of zero or less gives
// back the source itself, not null.
ImagePtr resizeImageWithScaleModeForSizeScaleFactor(const ImagePtr& image, int64_t mode,
                                                    KSGSize size, double scale) {
    if (!image)
        return nullptr;
    if (size.width <= 0 || size.height <= 0)
        return image;
    // The orientation counts as well: an image of the right size and scale that is turned still
    // has to be redrawn.
    if (size.width == image->width() && size.height == image->height() && scale == image->scale() &&
        image->orientation() == KSImageOrientationUp)
        return image;
    // Passing through float first absorbs tiny errors from earlier arithmetic: 99.99999999 becomes
    // 100 as a float and stays 100, where flooring the double would give 99.
    double w = std::floor(float(size.width)), h = std::floor(float(size.height));
    // Modes other than 0 get a canvas with alpha even when the source has none.
    bool opaque = mode == 0 && !image->hasAlphaChannel();
    return imageOfSizeOpaqueScaleOnDraw(w, h, opaque, scale, [&](GraphicsContext& context) {
        KSDrawImageInRectWithContentMode(&context, image.get(), mode, false,
                                         KSGRectMake(0, 0, w, h));
    });
}

ImagePtr resizeImageWithScaleModeForSize(const ImagePtr& image, int64_t mode, KSGSize size) {
    return image ? resizeImageWithScaleModeForSizeScaleFactor(image, mode, size, image->scale())
                 : nullptr;
}

// A 100 x 50 image at rate 0.5 is redrawn at 50 x 25 with its scale kept. A rate of zero or less
// yields a size the resize refuses, so the source comes back.
ImagePtr resizeImageWithScaleRate(const ImagePtr& image, float rate) {
    if (!image)
        return nullptr;
    return resizeImageWithScaleModeForSizeScaleFactor(
        image, 2, KSGSizeMake(image->width() * rate, image->height() * rate), image->scale());
}

// Keeps an image that fits the screen in pixels and redraws a larger one at the screen's scale.
ImagePtr imageForDeviceScreen(const ImagePtr& image) {
    if (!image)
        return nullptr;
    platform::Size screen = platform::mainScreenSize();
    double screenScale = platform::mainScreenScale();
    // Both sides are in pixels, since the two scales may differ. An image of 300 x 300 at scale 3
    // is 900 pixels wide, so it is too large for a screen 400 points wide at scale 2, which has
    // 800, although its points would fit.
    if (image->width() * image->scale() <= screen.width * screenScale &&
        image->height() * image->scale() <= screen.height * screenScale)
        return image;
    // The target is in points; the screen scale passed on below turns it back into pixels.
    KSGSize fitted = KSGSizeFitInSize(2, sizeOf(*image), KSGSizeMake(screen.width, screen.height));
    return resizeImageWithScaleModeForSizeScaleFactor(image, 2, fitted, screenScale);
}

ImagePtr resizeImageWithScaleModeNewSizeNewScaleBorderImageEdgeInsets(const ImagePtr& image,
                                                                      int64_t mode, KSGSize size,
                                                                      double scale,
                                                                      const ImagePtr& borderImage,
                                                                      const KSGEdgeInsets& insets) {
    if (!image)
        return nullptr;
    if (!borderImage)
        return resizeImageWithScaleModeForSize(image, mode, size);
    bool opaque = !image->hasAlphaChannel() && !borderImage->hasAlphaChannel();
    return imageOfSizeOpaqueScaleOnDraw(
        size.width, size.height, opaque, scale, [&](GraphicsContext& context) {
            // The border goes down first without its centre part, then the image is drawn over it
            // inside the insets. Swapping the two calls would let the border cover the image
            // wherever they overlap.
            KSGRect whole = KSGRectMake(0, 0, size.width, size.height);
            KSContextDrawImageWithCapInsets(&context, borderImage.get(), true, whole, insets.top,
                                            insets.left, insets.bottom, insets.right);
            KSDrawImageInRectWithContentMode(&context, image.get(), mode, true,
                                             KSGRectInsetByEdgeInsets(whole, insets));
        });
}

ImagePtr resizeImageWithScaleModeNewSizeBorderImageEdgeInsets(const ImagePtr& image, int64_t mode,
                                                              KSGSize size,
                                                              const ImagePtr& borderImage,
                                                              const KSGEdgeInsets& insets) {
    if (!image)
        return nullptr;
    return resizeImageWithScaleModeNewSizeNewScaleBorderImageEdgeInsets(
        image, mode, size, image->scale(), borderImage, insets);
}

// Enlarges by cap insets and does not shrink on its own account. Growth in one direction is
// enough: a 20 x 20 image asked for 10 x 40 is redrawn at that size, while 10 x 20 returns the
// source.
ImagePtr resizedImageWithCapInsetsNewSize(const ImagePtr& image, const KSGEdgeInsets& insets,
                                          KSGSize size) {
    if (!image)
        return nullptr;
    if (size.width <= image->width() && size.height <= image->height())
        return image;
    return imageOfSizeOpaqueScaleOnDraw(
        size.width, size.height, !image->hasAlphaChannel(), image->scale(),
        [&](GraphicsContext& context) {
            KSContextDrawImageWithCapInsets(&context, image.get(), false,
                                            KSGRectMake(0, 0, size.width, size.height), insets.top,
                                            insets.left, insets.bottom, insets.right);
        });
}

ImagePtr resizedImageWithDefaultCapInsetsToSize(const ImagePtr& image, KSGSize size) {
    if (!image)
        return nullptr;
    // Leaves a middle strip of one point to stretch in both directions. A width of 21 gives left
    // 10 and right 10, a width of 20 gives left 10 and right 9. Flooring keeps the caps whole when
    // the size is whole.
    double w = image->width(), h = image->height();
    double top = std::floor(h / 2), left = std::floor(w / 2);
    return resizedImageWithCapInsetsNewSize(
        image, KSGEdgeInsetsMake(top, left, h - top - 1, w - left - 1), size);
}

ImagePtr resizableImageIfPossibleWithCapInsets(const ImagePtr& image, const KSGEdgeInsets& insets) {
    if (!image)
        return nullptr;
    // The insets are set on a copy, so other holders of the source see no change.
    auto copy = std::make_shared<KSImage>(*image);
    copy->setCapInsets(KSImageCapInsets{insets.top, insets.left, insets.bottom, insets.right});
    return copy;
}

// Gives the part between the caps as fractions of the image. For 20 x 10 with 5 left and right and
// 2 top and bottom, the result is x 0.25, y 0.2, width 0.5, height 0.6. A zero side returns early
// because it would be a divisor.
KSGRect contentStrechForResizeWithCapInsets(const ImagePtr& image, const KSGEdgeInsets& insets) {
    if (!image || image->width() == 0 || image->height() == 0)
        return KSGRect{};
    double w = image->width(), h = image->height();
    return KSGRectMake(insets.left / w, insets.top / h, (w - insets.left - insets.right) / w,
                       (h - insets.top - insets.bottom) / h);
}

ImagePtr imageOfScale(const ImagePtr& image, double scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!image || !(scale > 0))
        return nullptr;
    if (image->scale() == scale)
        return image;
    return image->imageWithScaleOrientation(scale, image->orientation());
}

// An upright image is returned as it is; another orientation is redrawn onto a new canvas of the
// same size and scale.
ImagePtr imageWithNoRotation(const ImagePtr& image) {
    if (!image)
        return nullptr;
    if (image->orientation() == KSImageOrientationUp)
        return image;
    double w = image->width(), h = image->height();
    return imageOfSizeOpaqueScaleOnDraw(
        w, h, !image->hasAlphaChannel(), image->scale(), [&](GraphicsContext& context) {
            KSDrawImageInRectWithContentMode(&context, image.get(), 3, false,
                                             KSGRectMake(0, 0, w, h));
        });
}

// With keepSize the canvas stays as large as the source and whatever turns past its edge is cut
// off. A 100 x 50 image turned by 90 degrees then covers 50 x 100 and loses 25 points at the top
// and at the bottom.
ImagePtr imageRotatedByRadiansKeepSize(const ImagePtr& image, double radians, bool keepSize) {
    if (!image)
        return nullptr;
    KSGSize own = sizeOf(*image);
    KSGSize size = keepSize ? own : KSGSizeRotatedBoundingSize(own, radians);
    // Not opaque even for a source without alpha, because a turned image can leave corners of the
    // canvas uncovered.
    return imageOfSizeOpaqueScaleOnDraw(
        size.width, size.height, false, image->scale(), [&](GraphicsContext& context) {
            // The order matters: the origin moves to the canvas centre, the axes turn about it,
            // and the image is drawn with its own centre there. Rotating first would swing the
            // image about the canvas origin instead.
            context.translate(size.width / 2, size.height / 2);
            context.rotate(radians);
            drawImageInRect(context, *image,
                            platform::Rect{-own.width / 2, -own.height / 2, own.width, own.height});
        });
}

ImagePtr imageRotatedByRadians(const ImagePtr& image, double radians) {
    return imageRotatedByRadiansKeepSize(image, radians, false);
}

// Converts to radians, so 90 becomes about 1.5708; the canvas grows to hold the turned image.
ImagePtr imageRotatedByDegrees(const ImagePtr& image, double degrees) {
    return imageRotatedByRadians(image, degrees * M_PI / 180);
}

ImagePtr imageBlendWithColorBlendMode(const ImagePtr& image, std::optional<Color> color,
                                      platform::BlendMode mode) {
    return imageBlendWithColorBlendModeAlpha(image, color, mode, 1);
}

// Defaults to Multiply at full strength.
ImagePtr imageBlendWithColor(const ImagePtr& image, std::optional<Color> color) {
    return imageBlendWithColorBlendModeAlpha(image, color, platform::BlendMode::Multiply, 1);
}

ImagePtr imageBlendWithColorAlpha(const ImagePtr& image, std::optional<Color> color, float alpha) {
    return imageBlendWithColorBlendModeAlpha(image, color, platform::BlendMode::Multiply, alpha);
}

ImagePtr imageWithColorInverted(const ImagePtr& image) {
    if (!image)
        return nullptr;
    // Each colour component c becomes 1 - c; alpha stays.
    std::vector<uint8_t> rgba = static_cast<const KSImage&>(*image).rgba();
    // Steps over four bytes per pixel and leaves the fourth, alpha, alone; a component of 200
    // becomes 55. The bytes are a separate vector, so the source keeps its pixels.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            rgba[i + c] = uint8_t(255 - rgba[i + c]);
    auto inverted = std::make_shared<KSImage>(image->pixelWidth(), image->pixelHeight(),
                                              std::move(rgba), image->scale());
    // The new image is built from bare pixels, so orientation and alpha info have to be carried
    // over by hand.
    inverted->setOrientation(image->orientation());
    inverted->setAlphaInfo(image->alphaInfo());
    return inverted;
}

bool hasAlphaChannel(const ImagePtr& image) {
    return image && image->hasAlphaChannel();
}

// A null image counts as opaque, since it has no alpha channel.
bool isOpaque(const ImagePtr& image) {
    return !hasAlphaChannel(image);
}

ImagePtr subImageInRectWithScaleOrientation(const ImagePtr& image, const KSGRect& rect,
                                            double scale, int64_t orientation) {
    if (!image)
        return nullptr;
    // When no bitmap can be cut for the rect the result is null, so callers have to check it.
    auto bitmap = KSCreateSubImageInRect(*image, rect);
    return bitmap ? std::make_shared<KSImage>(std::move(bitmap), scale, orientation) : nullptr;
}

ImagePtr subImageInRect(const ImagePtr& image, const KSGRect& rect) {
    return image ? subImageInRectWithScaleOrientation(image, rect, image->scale(),
                                                      image->orientation())
                 : nullptr;
}

void drawInRectWithBGColor(const ImagePtr& image, const KSGRect& rect, std::optional<Color> color) {
    GraphicsContext* context = currentContext();
    if (!context || !image)
        return;
    if (color) {
        // Saving and restoring keeps the fill colour from leaking into later drawing. The fill
        // comes before the image so that it shows through transparent parts.
        context->saveState();
        context->setFillColor(*color);
        context->fillRect(KSPlatformRect(rect));
        context->restoreState();
    }
    drawImageInRect(*context, *image, KSPlatformRect(rect));
}

void drawInRectWithScaleModeCornerRadiusBorderWidthBorderColorShadowOffsetShadowBlur(
    const ImagePtr& image, const KSGRect& rect, int64_t mode, double cornerRadius,
    double borderWidth, std::optional<Color> borderColor, KSGSize shadowOffset, double shadowBlur) {
    KSContextDrawImageInRoundedRect(currentContext(), image.get(), mode, borderColor, rect,
                                    cornerRadius, borderWidth, shadowOffset, shadowBlur);
}

// Mode 2 with no border and no shadow.
void drawInRectWithCornerRadius(const ImagePtr& image, const KSGRect& rect, double cornerRadius) {
    drawInRectWithScaleModeCornerRadiusBorderWidthBorderColorShadowOffsetShadowBlur(
        image, rect, 2, cornerRadius, 0, std::nullopt, KSGSize{}, 0);
}

void drawInRectWithBorderWidthBorderColor(const ImagePtr& image, const KSGRect& rect,
                                          double borderWidth, std::optional<Color> borderColor) {
    drawInRectWithScaleModeCornerRadiusBorderWidthBorderColorShadowOffsetShadowBlur(
        image, rect, 2, 0, borderWidth, borderColor, KSGSize{}, 0);
}

void drawInRectWithCapInsetsIgnoreCenterPart(const ImagePtr& image, const KSGRect& rect,
                                             const KSGEdgeInsets& insets, bool ignoreCentre) {
    KSContextDrawImageWithCapInsets(currentContext(), image.get(), ignoreCentre, rect, insets.top,
                                    insets.left, insets.bottom, insets.right);
}

void drawInRectWithCapInsets(const ImagePtr& image, const KSGRect& rect,
                             const KSGEdgeInsets& insets) {
    drawInRectWithCapInsetsIgnoreCenterPart(image, rect, insets, false);
}

void drawInRectWithDefaultCapInsets(const ImagePtr& image, const KSGRect& rect) {
    if (!image)
        return;
    double w = image->width(), h = image->height();
    // Unlike resizedImageWithDefaultCapInsetsToSize these halves are not floored: a width of 21
    // gives 10.5 and 9.5. The strip between them is still one point.
    drawInRectWithCapInsets(image, rect, KSGEdgeInsetsMake(h / 2, w / 2, h / 2 - 1, w / 2 - 1));
}

void drawRectInRect(const ImagePtr& image, const KSGRect& source, const KSGRect& destination) {
    GraphicsContext* context = currentContext();
    if (!context || !image)
        return;
    // The part is cut out as an image of its own on every call; if that fails, nothing is drawn.
    ImagePtr part = subImageInRect(image, source);
    if (part)
        drawImageInRect(*context, *part, KSPlatformRect(destination));
}

} // namespace KSImageProcess
