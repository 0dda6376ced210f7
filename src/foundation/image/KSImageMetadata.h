#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/values/TRLocationCoordinate.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Photo metadata: reading a file's image properties with what the decoder
// misses filled in from the raw EXIF block, answers from a properties
// dictionary, and the writers used before an image is saved. Date-time
// texts ("yyyy:MM:dd HH:mm:ss") are read and written as UTC, so a camera's
// wall-clock text passes through unchanged. Errors are of the media domain
// (KSMediaUtility.h). Everything is synchronous and stateless.

// The properties of image 0 of the file at the URL (file URL or path) with
// its FileSize. With `fillDate` a missing date is taken from the raw block
// (IFD0 DateTime, else the EXIF original or digitized date) into all three
// date entries; with `withXPTags` the raw XP texts land in the TIFF
// dictionary. Nil for an empty URL or a file that holds no image; code 7
// when the file cannot be read.
std::optional<platform::Dictionary> KSImageMetadataOfURL(const std::string& url, bool fillDate,
                                                         bool withXPTags, KSError* error);
// The fill of KSImageMetadataOfURL over properties the decoder read from
// the JPEG file at the path: the properties as given when nothing is
// missing or the raw block adds nothing, else a filled copy.
platform::Dictionary KSImageMetadataFillFromRawEXIF(const platform::Dictionary& properties,
                                                    const std::string& path, bool fillDate,
                                                    bool withXPTags);
std::optional<platform::Dictionary> KSImageMetadataOfURLWithDateFix(const std::string& url,
                                                                    KSError* error);

// The GPS position ("S" and "W" negate); when it is missing or invalid the
// destination position as it reads; else the invalid coordinate.
TRLocationCoordinate KSImageMetadataCoordinate(const platform::Dictionary& properties);
// Metres; negated by an AltitudeRef of the number 1 or the text "1".
std::optional<double> KSImageMetadataAltitude(const platform::Dictionary& properties);
// The image direction; `isTrueNorth` (optional) tells whether its
// reference is "T".
std::optional<double> KSImageMetadataImageDirection(const platform::Dictionary& properties,
                                                    bool* isTrueNorth);
// TIFF DateTime, else the EXIF original, else the EXIF digitized date.
std::optional<std::string> KSImageMetadataDateText(const platform::Dictionary& properties);

// The writers change the dictionary in place but replace a sub-dictionary by
// a changed copy, so a dictionary shared with others is never changed under
// them. A null dictionary answers false.
bool KSImageMetadataSetPixelSizeAndOrientation(platform::Dictionary* properties,
                                               int64_t orientation, uint64_t width,
                                               uint64_t height);
// One entry: the GPS dictionary key with the GPS sub-dictionary. An invalid
// coordinate, no date, a non-finite altitude and negative or non-finite
// speed, course or heading are left out.
platform::Dictionary KSImageGPSMetadata(bool alsoAsDestination, std::optional<double> date,
                                        double latitude, double longitude, float altitude,
                                        float speed, double course, double heading);
bool KSImageMetadataSetGPS(platform::Dictionary* properties, bool alsoAsDestination,
                           std::optional<double> date, double latitude, double longitude,
                           float altitude, float speed, double course, double heading);
bool KSImageMetadataSetSoftware(platform::Dictionary* properties,
                                const std::optional<std::string>& software);
// TIFF DateTime and the EXIF original and digitized dates.
bool KSImageMetadataSetDate(platform::Dictionary* properties, std::optional<double> date);

// Rewrites the GPS latitude references (GPSLatitudeRef, GPSDestLatitudeRef)
// of a JPEG file from "N" to "S" in place (direction 1; other directions do
// nothing). Only the first byte of those entries' value fields changes, and
// only entries inside the EXIF block are walked. True when a byte was
// written.
bool KSImageRepairSouthernLatitudeRef(const std::string& path, int64_t direction);
