// HEIC bytes through libheif: the format sniffers, the header, the
// properties with the EXIF item, the check of the coded pictures and the
// decoder. Any bytes also go through the HEVC parameter-set reader.
// Oracles: only bytes the sniffer calls HEIC reach libheif; a decoded image
// has the size its header announced, never more pixels than the limit,
// RGBA bytes for every pixel and the alpha its header reported, and came
// from bytes whose coded pictures passed the check; the properties never
// report an orientation (decoding has applied it already); a parameter set
// has a size only when it is an SPS.
#include "FuzzSupport.h"
#include "foundation/image/KSHEICCodedSize.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"

namespace {

// Small enough that the fuzzer's memory limit is never the finding.
constexpr uint64_t kFuzzMaxPixels = 4'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto coded = KSHEVCPictureSizeOfSPS(data, size);
    FUZZ_CHECK(!coded || (size >= 2 && ((data[0] >> 1) & 0x3F) == 33));
    if (KSImageCodecFormatOfBytes(data, size) != KSImageCodecFormat::HEIC)
        return 0;
    bool codedWithinLimit = KSHEICCodedPicturesWithinLimit(data, size, kFuzzMaxPixels);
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
    FUZZ_CHECK(codedWithinLimit);
    FUZZ_CHECK(image->pixelWidth() == header->pixelWidth &&
               image->pixelHeight() == header->pixelHeight);
    FUZZ_CHECK(uint64_t(image->pixelWidth()) * image->pixelHeight() <= kFuzzMaxPixels);
    FUZZ_CHECK(image->rgba().size() == size_t(image->pixelWidth()) * image->pixelHeight() * 4);
    FUZZ_CHECK(image->hasAlphaChannel() == header->hasAlpha());
    return 0;
}
