#include <cmath>

#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "markup/canvas/MUContainerView.h"

namespace {

// Side of the output when there is no base image to take the size from.
constexpr double kMusBlankSide = 1024;
constexpr float kMusJPEGQuality = 0.95f;

} // namespace

bool MUContainerView::saveBaseOnFileToFile(const std::string& baseFilePath,
                                           const std::string& destinationPath) {
    // No editing decoration may land in the picture.
    deselectAllAnnotation();

    std::shared_ptr<KSImage> base;
    if (!baseFilePath.empty()) {
        KSError error;
        base = KSImageOfURLFittingSize(baseFilePath, true, {}, &error, 0, 0, 1);
        if (base && (base->pixelWidth() == 0 || base->pixelHeight() == 0))
            base.reset();
    }
    bool hasAlpha = base && base->hasAlphaChannel();
    platform::Size out{kMusBlankSide, kMusBlankSide};
    platform::Dictionary metadata;
    if (base) {
        out = platform::Size{std::round(base->width() * base->scale()),
                             std::round(base->height() * base->scale())};
        metadata = KSImageMetadataOfURL(baseFilePath, true, false, nullptr)
                       .value_or(platform::Dictionary{});
    }

    std::shared_ptr<const platform::Bitmap> bitmap;
    if (auto context = platform::GraphicsContext::makeImageContext(out, !hasAlpha && base, 1)) {
        if (base)
            KSImageProcess::drawImageInRect(*context, *base,
                                            platform::Rect{0, 0, out.width, out.height});
        if (canvasSize_.width > 0 && canvasSize_.height > 0 && canvasView_) {
            context->scaleBy(out.width / canvasSize_.width, out.height / canvasSize_.height);
            canvasView_->drawCanvasInContext(context.get());
        }
        bitmap = context->finishBitmap();
    }
    if (!bitmap) {
        KSLogError("Can not save markup without data");
        return false;
    }
    if (destinationPath.empty())
        return false;

    auto image = std::make_shared<KSImage>(bitmap, 1.0);
    if (base)
        KSImageMetadataSetPixelSizeAndOrientation(&metadata, KSImageOrientationUp, bitmap->width(),
                                                  bitmap->height());
    KSError error;
    if (!KSImageSaveToURL(image, metadata, hasAlpha ? KSImageSaveFormatPNG : KSImageSaveFormatJPEG,
                          destinationPath, &error, kMusJPEGQuality)) {
        KSLogError("Can not save markup image with file error: %@", error);
        return false;
    }
    return true;
}
