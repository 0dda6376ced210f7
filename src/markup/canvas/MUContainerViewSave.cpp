#include <algorithm>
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
// The markup over a photo is drawn in tiles of at most this side: a drawing
// surface cannot pass 32767 pixels a side (a panorama can), and a tile
// holds far less than the whole photo's size.
constexpr uint32_t kMusTileSide = 4096;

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

// The markup drawn tile by tile at the photo's pixel size and laid over its
// decoded pixels; false when a tile cannot be drawn.
bool musBurnMarkupOverPhoto(KSImage& photo, double scaleX, double scaleY,
                            MUAnnotationCanvasView* canvasView) {
    uint32_t width = photo.pixelWidth(), height = photo.pixelHeight();
    uint8_t* pixels = photo.rgba().data();
    size_t rowBytes = size_t(width) * 4;
    for (uint32_t y = 0; y < height; y += kMusTileSide) {
        for (uint32_t x = 0; x < width; x += kMusTileSide) {
            uint32_t w = std::min(kMusTileSide, width - x), h = std::min(kMusTileSide, height - y);
            auto context = platform::GraphicsContext::makeImageContext(
                platform::Size{double(w), double(h)}, false, 1);
            if (!context)
                return false;
            context->translate(-double(x), -double(y));
            context->scaleBy(scaleX, scaleY);
            if (canvasView)
                canvasView->drawCanvasInContext(context.get());
            std::shared_ptr<const platform::Bitmap> tile = context->finishBitmap();
            if (!tile)
                return false;
            tile->drawOverRGBA(pixels + size_t(y) * rowBytes + size_t(x) * 4, rowBytes);
        }
    }
    return true;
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

    // The markup is drawn apart and laid over the decoded photo: a photo of
    // twelve million pixels never has to become a drawing surface and be
    // read back.
    bool hasCanvas = canvasSize_.width > 0 && canvasSize_.height > 0 && canvasView_;
    double scaleX = hasCanvas ? out.width / canvasSize_.width : 1;
    double scaleY = hasCanvas ? out.height / canvasSize_.height : 1;
    MUAnnotationCanvasView* drawn = hasCanvas ? canvasView_.get() : nullptr;
    std::shared_ptr<KSImage> image;
    if (base) {
        // Loaded upright at scale 1 for this call alone.
        if (musBurnMarkupOverPhoto(*base, scaleX, scaleY, drawn))
            image = base;
    } else if (auto context = platform::GraphicsContext::makeImageContext(out, false, 1)) {
        context->scaleBy(scaleX, scaleY);
        if (drawn)
            drawn->drawCanvasInContext(context.get());
        if (auto markup = context->finishBitmap())
            image = std::make_shared<KSImage>(markup, 1.0);
    }
    if (!image) {
        KSLogError("Can not save markup without data");
        return false;
    }
    if (destinationPath.empty())
        return false;
    if (base)
        KSImageMetadataSetPixelSizeAndOrientation(&metadata, KSImageOrientationUp,
                                                  image->pixelWidth(), image->pixelHeight());

    KSError error;
    if (!KSImageSaveToURL(image, metadata, hasAlpha ? KSImageSaveFormatPNG : KSImageSaveFormatJPEG,
                          destinationPath, &error, kMusJPEGQuality)) {
        KSLogError("Can not save markup image with file error: %@", error);
        return false;
    }
    return true;
}
