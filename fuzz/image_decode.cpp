// The image decoder and the header sniffers. Oracles: a decoded image has
// the size its header announced (or, reduced, fits the asked size), never
// more pixels than the limit, and RGBA bytes for every pixel; whatever
// decodes re-encodes as PNG and decodes back to the same pixels; the
// properties and the embedded thumbnail read without leaving the bytes.
#include <cstring>

#include "FuzzSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSMediaUtility.h"

namespace {

// Small enough that the fuzzer's memory limit is never the finding.
constexpr uint64_t kFuzzMaxPixels = 4'000'000;

void checkImage(const KSImage& image) {
    FUZZ_CHECK(image.pixelWidth() > 0 && image.pixelHeight() > 0);
    FUZZ_CHECK(uint64_t(image.pixelWidth()) * image.pixelHeight() <= kFuzzMaxPixels);
    FUZZ_CHECK(image.rgba().size() == size_t(image.pixelWidth()) * image.pixelHeight() * 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes bytes(data, data + size);
    KSImageFileExtensionOfHeaderBytes(data, size);
    KSImageFileExtensionOfData(&bytes, false, std::string("bin"));
    KSImageCodecPropertiesOfBytes(data, size);
    if (auto thumbnail = KSImageCodecEmbeddedThumbnailOfBytes(data, size))
        FUZZ_CHECK(thumbnail->size() <= size);

    auto header = KSImageCodecHeaderOfBytes(data, size);
    KSImageDecodeOptions options;
    options.maxPixels = kFuzzMaxPixels;
    auto image = KSImageCodecDecodeBytes(data, size, options, nullptr);
    if (!image)
        return 0;
    FUZZ_CHECK(header.has_value());
    checkImage(*image);
    FUZZ_CHECK(image->pixelWidth() == header->pixelWidth &&
               image->pixelHeight() == header->pixelHeight);

    options.maxPixelSize = 16;
    if (auto small = KSImageCodecDecodeBytes(data, size, options, nullptr)) {
        checkImage(*small);
        FUZZ_CHECK(small->pixelWidth() <= 16 && small->pixelHeight() <= 16);
    }

    image->setAlphaInfo(KSImageAlphaLast);
    auto png = KSImageCodecEncodePNG(*image, {});
    FUZZ_CHECK(png.has_value());
    auto again = KSImageCodecDecodeData(*png, nullptr);
    FUZZ_CHECK(again && again->rgba() == image->rgba());
    return 0;
}
