#include <cmath>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "markup/canvas/MUContainerView.h"

namespace {

// Side of the output when there is no base image to take the size from.
constexpr double kMusBlankSide = 1024;
constexpr float kMusJPEGQuality = 0.95f;

// The base file's pixels upright at scale 1, with its metadata (dates
// filled in); nil for a missing path or an image that cannot be read. An
// upright file is taken as decoded; only a turned one is redrawn.
std::shared_ptr<KSImage> musLoadUprightBase(const std::string& path,
                                            platform::Dictionary* metadata) {
    if (path.empty())
        return nullptr;
    KSError error;
    std::shared_ptr<KSImage> image;
    auto properties = KSImageMetadataOfURL(path, true, false, nullptr);
    if (properties && KSImageOrientationOfProperties(*properties) == KSImageOrientationUp)
        image = KSImageCodecDecodeFile(path, {}, &error);
    else
        image = KSImageOfURLFittingSize(path, true, {}, &error, 0, 0, 1);
    if (!image || image->pixelWidth() == 0 || image->pixelHeight() == 0)
        return nullptr;
    *metadata = properties.value_or(platform::Dictionary{});
    return image;
}

} // namespace

bool MUContainerView::saveBaseOnFileToFile(const std::string& baseFilePath,
                                           const std::string& destinationPath) {
    // No editing decoration may land in the picture.
    deselectAllAnnotation();

    platform::Dictionary metadata;
    std::shared_ptr<KSImage> base = musLoadUprightBase(baseFilePath, &metadata);
    bool hasAlpha = base && base->hasAlphaChannel();
    platform::Size out{kMusBlankSide, kMusBlankSide};
    if (base)
        out = platform::Size{double(base->pixelWidth()), double(base->pixelHeight())};

    // The markup is drawn apart at the output's pixel size and then laid
    // over the decoded photo: a photo of twelve million pixels never has
    // to become a drawing surface and be read back.
    std::shared_ptr<const platform::Bitmap> markup;
    if (auto context = platform::GraphicsContext::makeImageContext(out, false, 1)) {
        if (canvasSize_.width > 0 && canvasSize_.height > 0 && canvasView_) {
            context->scaleBy(out.width / canvasSize_.width, out.height / canvasSize_.height);
            canvasView_->drawCanvasInContext(context.get());
        }
        markup = context->finishBitmap();
    }
    if (!markup) {
        KSLogError("Can not save markup without data");
        return false;
    }
    if (destinationPath.empty())
        return false;

    std::shared_ptr<KSImage> image;
    if (base) {
        // Loaded upright at scale 1 for this call alone.
        image = base;
        markup->drawOverRGBA(image->rgba().data());
        KSImageMetadataSetPixelSizeAndOrientation(&metadata, KSImageOrientationUp,
                                                  image->pixelWidth(), image->pixelHeight());
    } else {
        image = std::make_shared<KSImage>(markup, 1.0);
    }
    KSError error;
    if (!KSImageSaveToURL(image, metadata, hasAlpha ? KSImageSaveFormatPNG : KSImageSaveFormatJPEG,
                          destinationPath, &error, kMusJPEGQuality)) {
        KSLogError("Can not save markup image with file error: %@", error);
        return false;
    }
    return true;
}
