#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/KSError.h"
#include "platform/Value.h"

inline constexpr const char* KSErrorDomainKSMediaUltility = "KSErrorDomainKSMediaUltility";

enum KSMediaUtilityErrorCode : int64_t {
    KSMediaErrorNilURL = 3,
    KSMediaErrorCreateDestination = 8,
    KSMediaErrorSaveImage = 17,
};

enum KSImageSaveFormat : uint32_t {
    KSImageSaveFormatPNG = 0,
    KSImageSaveFormatJPEG = 1,
};

// Writes the image to the file URL (or plain path) as PNG (format 0, through
// libpng) or JPEG (format 1, through libjpeg, at the given quality 0 to 1).
// Metadata: top-level text and number entries become PNG text chunks; a
// JPEG takes the number under "Orientation" into its EXIF block, and gets an
// EXIF thumbnail when the image is wider or taller than 1024 points. The
// file is written beside the target and renamed over it when complete.
// Errors of domain "KSErrorDomainKSMediaUltility": 3 no URL, 8 unknown
// format or no destination, 17 writing failed.
bool KSImageSaveToURL(const std::shared_ptr<KSImage>& image, const platform::Dictionary& metadata,
                      uint32_t saveFormat, const std::string& fileURL, KSError* error,
                      float compressionQuality);
