#include "foundation/image/KSImageProcess.h"

#include "platform/Screen.h"

namespace KSImageProcess {

std::shared_ptr<KSImage> imageOfSizeOpaqueScaleOnDraw(double width, double height, bool opaque,
                                                      double scale, const DrawBlock& onDraw) {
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

platform::AffineTransform transformForImageOrientation(int64_t orientation,
                                                       const platform::Rect& rect,
                                                       platform::Rect* outRect) {
    double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    platform::AffineTransform t;
    switch (orientation) {
    case KSImageOrientationUp:
        t = {1, 0, 0, -1, 0, 2 * y + h};
        break;
    case KSImageOrientationDown:
        t = {-1, 0, 0, 1, 2 * x + w, 0};
        break;
    case KSImageOrientationLeft:
        t = {0, -1, -1, 0, 2 * x + w, 2 * y + h};
        break;
    case KSImageOrientationRight:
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
    context.saveState();
    context.concat(t);
    context.drawBitmap(*bitmap, out);
    context.restoreState();
}

} // namespace KSImageProcess
