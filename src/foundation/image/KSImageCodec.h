#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Reading and writing image files: PNG through libpng, JPEG through libjpeg,
// and reading HEIC through libheif. This is the program's image decoder;
// other formats are recognised by their first bytes only (see
// KSMediaUtility.h) and cannot be decoded. Files are only ever written as
// PNG or JPEG.
//
// Decoded PNG and JPEG images keep the file's pixels as stored: the EXIF
// orientation is reported, never applied. A HEIC file's rotation and mirror
// boxes are applied by libheif while decoding, so its pixels come out
// upright and its properties report no orientation.

enum class KSImageCodecFormat : uint8_t { Unknown, PNG, JPEG, HEIC };

// Files claiming more pixels than this are refused before anything is sized
// by their header (a 100000 x 100000 header would otherwise ask for 40 GB).
inline constexpr uint64_t KSImageMaxDecodePixels = 100'000'000;

// What the header of image 0 tells without decoding its pixels.
struct KSImageHeaderInfo {
    KSImageCodecFormat format = KSImageCodecFormat::Unknown;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    // Alpha of the decoded pixels: Last for PNGs with an alpha channel or a
    // transparency chunk, NoneSkipLast otherwise.
    KSImageAlphaInfo alphaInfo = KSImageAlphaNoneSkipLast;
    bool hasAlpha() const { return alphaInfo != KSImageAlphaNoneSkipLast; }
};

struct KSImageDecodeOptions {
    // 0: full size; else the longest side of the result is at most this
    // many pixels (JPEGs are decoded at a reduced scale first).
    uint32_t maxPixelSize = 0;
    // Headers announcing more pixels fail without decoding.
    uint64_t maxPixels = KSImageMaxDecodePixels;
};

// The format by the signature: PNG's eight bytes, JPEG's FF D8, or an ISO
// "ftyp" box whose major brand is one of HEVC-coded HEIF's (heic, heix,
// heim, heis, hevc, hevx), or mif1/msf1 listing heic or heix as compatible.
KSImageCodecFormat KSImageCodecFormatOfBytes(const uint8_t* bytes, size_t length);

// The size and alpha of image 0 (a HEIC file's primary image) of PNG, JPEG
// or HEIC bytes; nothing for other or broken headers.
std::optional<KSImageHeaderInfo> KSImageCodecHeaderOfBytes(const uint8_t* bytes, size_t length);

// Decodes image 0 of PNG, JPEG or HEIC bytes into RGBA at scale 1. Fails
// with an error of the media domain: 7 for bytes that are no readable PNG,
// JPEG or HEIC, or whose size is 0 or above the pixel limit.
std::shared_ptr<KSImage> KSImageCodecDecodeBytes(const uint8_t* bytes, size_t length,
                                                 const KSImageDecodeOptions& options,
                                                 KSError* error);
std::shared_ptr<KSImage> KSImageCodecDecodeData(const platform::Bytes& data, KSError* error);
// The whole file is read (at most 1 GB) and decoded.
std::shared_ptr<KSImage> KSImageCodecDecodeFile(const std::string& path,
                                                const KSImageDecodeOptions& options,
                                                KSError* error);
// The file's bytes; nothing for a missing, unreadable or oversized file.
std::optional<platform::Bytes> KSImageCodecReadFile(const std::string& path);

// The JPEG thumbnail of the EXIF block's IFD1 (its JPEGInterchangeFormat
// entries), as stored; nothing when the bytes are no JPEG or carry none.
std::optional<platform::Bytes> KSImageCodecEmbeddedThumbnailOfBytes(const uint8_t* bytes,
                                                                    size_t length);

// The properties of image 0 (see KSImageProperties.h): PixelWidth,
// PixelHeight, Depth, ColorModel, HasAlpha, and for a JPEG or HEIC with an
// EXIF block the TIFF, EXIF and GPS dictionaries (and for a JPEG its
// Orientation). Empty for bytes that are no PNG, JPEG or HEIC.
platform::Dictionary KSImageCodecPropertiesOfBytes(const uint8_t* bytes, size_t length);

// PNG with the metadata's top-level text and number entries as text chunks.
std::optional<platform::Bytes> KSImageCodecEncodePNG(const KSImage& image,
                                                     const platform::Dictionary& metadata);
// JPEG at quality 0..1 (0..100 for libjpeg). The metadata's Orientation and
// TIFF, EXIF and GPS dictionaries go into an APP1 EXIF block written by
// libexif, and so does a thumbnail in IFD1 when `withThumbnail` is set.
std::optional<platform::Bytes> KSImageCodecEncodeJPEG(const KSImage& image,
                                                      const platform::Dictionary& metadata,
                                                      float quality, bool withThumbnail);
