#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/plane/KSGTypes.h"
#include "platform/Value.h"

// Camera facts of an image properties dictionary (KSImageProperties.h) for
// captions and information panels. Missing keys and entries of the wrong
// kind (a sub-dictionary that is no dictionary included) answer nil, zero
// or the zero size.
namespace KSDictionary {

// The image orientation of the top-level EXIF Orientation; up (0) when none.
int64_t cameraOrientation(const platform::Dictionary& properties);
uint64_t cameraFileSize(const platform::Dictionary& properties);
// PixelWidth x PixelHeight; the zero size unless both are numbers.
KSGSize cameraImagePixelSize(const platform::Dictionary& properties);
// "%llu x %llu".
std::optional<std::string> cameraFormattedImagePixelSize(const platform::Dictionary& properties);
std::optional<std::string> cameraModel(const platform::Dictionary& properties);

std::optional<std::string> cameraTiffTextValueOfKey(const platform::Dictionary& properties,
                                                    const std::string& key);
std::optional<std::string> cameraExifTextValueOfKey(const platform::Dictionary& properties,
                                                    const std::string& key);
std::optional<std::string> cameraExifAuxTextValueOfKey(const platform::Dictionary& properties,
                                                       const std::string& key);
std::optional<double> cameraExifNumberValueOfKey(const platform::Dictionary& properties,
                                                 const std::string& key);

// "1/250" below half a second, else seconds without needless digits ("0.6",
// "2").
std::optional<std::string> cameraExposureTime(const platform::Dictionary& properties);
std::optional<std::string> cameraFNumber(const platform::Dictionary& properties);
std::optional<std::string> cameraFocalLength(const platform::Dictionary& properties);
std::optional<std::string> cameraISO(const platform::Dictionary& properties);
// "T 90": the GPS image direction's reference and whole degrees.
std::optional<std::string> cameraGPSHeading(const platform::Dictionary& properties);
std::optional<std::string> cameraLensModel(const platform::Dictionary& properties);
// "f/1.8  1/120s", and in the long form "  ISO 50" and ",  4.2mm" after it.
std::string cameraShootParamAsShortFormt(const platform::Dictionary& properties, bool shortFormat);
std::optional<std::string> cameraImageDescription(const platform::Dictionary& properties);
std::optional<std::string> cameraTiffSoftware(const platform::Dictionary& properties);
// TIFF DateTime, else EXIF DateTimeOriginal, else EXIF DateTimeDigitized.
std::optional<std::string> cameraDatetimeString(const platform::Dictionary& properties);
// That date-time shown in the user's short (or medium) date and time style;
// the text itself when it does not read as a date.
std::optional<std::string>
cameraLocalizedDatetimeStringAsShortFormt(const platform::Dictionary& properties, bool shortFormat);

} // namespace KSDictionary
