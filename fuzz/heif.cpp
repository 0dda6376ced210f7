// HEIC bytes through libheif: the format sniffers, the header, the
// properties with the EXIF item and the decoder. Oracles: only bytes the
// sniffer calls HEIC reach libheif; a decoded image has the size its header
// announced, never more pixels than the limit, RGBA bytes for every pixel
// and the alpha its header reported; the properties never report an
// orientation (decoding has applied it already).
#include "FuzzSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"

namespace {

// Small enough that the fuzzer's memory limit is never the finding.
constexpr uint64_t kFuzzMaxPixels = 4'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (KSImageCodecFormatOfBytes(data, size) != KSImageCodecFormat::HEIC)
        return 0;
    FUZZ_CHECK(KSImageUTIOfBytes(data, size) == std::optional<std::string>("public.heic"));

    platform::Dictionary properties = KSImageCodecPropertiesOfBytes(data, size);
    FUZZ_CHECK(properties.find(KSImagePropertyOrientation) == properties.end());

    auto header = KSImageCodecHeaderOfBytes(data, size);
    KSImageDecodeOptions options;
    options.maxPixels = kFuzzMaxPixels;
    auto image = KSImageCodecDecodeBytes(data, size, options, nullptr);
    if (!image)
        return 0;
    FUZZ_CHECK(header.has_value());
    FUZZ_CHECK(image->pixelWidth() == header->pixelWidth &&
               image->pixelHeight() == header->pixelHeight);
    FUZZ_CHECK(uint64_t(image->pixelWidth()) * image->pixelHeight() <= kFuzzMaxPixels);
    FUZZ_CHECK(image->rgba().size() == size_t(image->pixelWidth()) * image->pixelHeight() * 4);
    FUZZ_CHECK(image->hasAlphaChannel() == header->hasAlpha());
    return 0;
}
