#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

// The EXIF block of a JPEG file read without the image decoder, for what the
// decoder leaves out: dates only the raw block holds and the Windows "XP"
// texts.
//
// The result is IFD0 as a dictionary. With `mapKeys` the keys are the
// property keys of the tags (the TIFF and EXIF keys, "{Exif}" and "{GPS}"
// for the sub-IFDs, a few names of our own) or "0x%X" of the tag number, and
// the values are converted: XP tags become texts, rationals plain numbers
// where that is exact enough to read. Without it the keys are the decimal
// tag numbers and the values the entries' plain objects. With `withEXIF` /
// `withGPS` the sub-IFD replaces its offset under its tag. Nothing when the
// file has no readable EXIF block.
std::optional<platform::Dictionary> KSImageRawEXIFOfJPEGFile(const std::string& path, bool withEXIF,
                                                             bool withGPS, bool mapKeys);
