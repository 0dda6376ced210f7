// Looks for one QR code in an image and hands its text and two corners to a completion. The image
// is first reduced to a bitmap of bounded size, then flattened to one grey byte per pixel, and
// ZXing reads that buffer in place. The synchronous form is a thin wrapper that captures the text
// from the same path. The macro has to precede the ZXing include, since it makes the result's text
// a UTF-8 std::string.
#define ZX_USE_UTF8 1
#include "foundation/qr/KSQRCodeDecoder.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <vector>

#include "foundation/image/KSImageProcess.h"

namespace {

constexpr double kLargestSide = 512;

// Blends each channel with white by its alpha, so black at alpha 128 becomes 32385 / 255 = 127 and
// a fully transparent pixel 255. Rows are packed without padding, as the image view expects.
std::vector<uint8_t> luminanceOverWhite(const KSImage& image) {
    std::vector<uint8_t> lum(size_t(image.pixelWidth()) * image.pixelHeight());
    size_t i = 0;
    for (uint32_t y = 0; y < image.pixelHeight(); ++y) {
        for (uint32_t x = 0; x < image.pixelWidth(); ++x) {
            const uint8_t* p = image.pixelAt(x, y);
            unsigned a = p[3], paper = 255 * (255 - a);
            unsigned r = (p[0] * a + paper) / 255, g = (p[1] * a + paper) / 255,
                     b = (p[2] * a + paper) / 255;
            lum[i++] = ZXing::RGBToLum(r, g, b);
        }
    }
    return lum;
}

} // namespace

std::shared_ptr<KSImage> KSQRCodeDecoder::imageForDecoding(const std::shared_ptr<KSImage>& image) {
    if (!image || image->pixelWidth() == 0 || image->pixelHeight() == 0)
        return nullptr;
    double width = image->width(), height = image->height();
    if (width <= kLargestSide && height <= kLargestSide)
        return image;
    // The smaller ratio keeps the proportions: 1024 x 768 points gives min(0.5, 0.67) = 0.5, so
    // 512 x 384.
    double factor = std::min(kLargestSide / width, kLargestSide / height);
    double fitWidth = width * factor, fitHeight = height * factor;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        fitWidth, fitHeight, true, image->scale(), [&](platform::GraphicsContext& context) {
            context.setFillColor(platform::Color{1, 1, 1, 1});
            context.fillRect(platform::Rect{0, 0, fitWidth, fitHeight});
            KSImageProcess::drawImageInRect(context, *image,
                                            platform::Rect{0, 0, fitWidth, fitHeight});
        });
}

void KSQRCodeDecoder::decodeFromImageCompletion(const std::shared_ptr<KSImage>& image,
                                                const Completion& completion) {
    auto answer = [&](const std::optional<std::string>& text, KSGPoint tl, KSGPoint br) {
        if (completion)
            completion(text, tl, br);
    };
    auto bitmap = imageForDecoding(image);
    if (!bitmap) {
        answer(std::nullopt, {}, {});
        return;
    }
    std::vector<uint8_t> lum = luminanceOverWhite(*bitmap);
    int width = int(bitmap->pixelWidth()), height = int(bitmap->pixelHeight());
    // The view only borrows the buffer, so lum must outlive the read.
    ZXing::ImageView view(lum.data(), width, height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        answer(std::nullopt, {}, {});
        return;
    }
    const auto& position = result.position();
    // Pixel rows count downwards, so y is flipped: row 50 of 200 becomes 0.75. Being fractions,
    // the corners hold for the unscaled image too.
    auto normalised = [&](ZXing::PointI p) {
        return KSGPoint{double(p.x) / width, 1.0 - double(p.y) / height};
    };
    answer(result.text(), normalised(position.topLeft()), normalised(position.bottomRight()));
}

std::optional<std::string> KSQRCodeDecoder::syncDecodeImage(const std::shared_ptr<KSImage>& image) {
    // The completion runs before decodeFromImageCompletion returns, so no
    // semaphore is needed to wait for it.
    std::optional<std::string> text;
    decodeFromImageCompletion(
        image, [&](const std::optional<std::string>& t, KSGPoint, KSGPoint) { text = t; });
    return text;
}
