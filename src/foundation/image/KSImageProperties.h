#pragma once

#include <cstdint>
#include <optional>

#include "foundation/data/KSDataScanner.h"
#include "platform/Value.h"

// An image properties dictionary: the platform's dictionary of one image.
// Top-level keys below; the TIFF, EXIF and GPS sub-dictionaries are keyed by
// the platform's property key names ("Model", "DateTimeOriginal",
// "Latitude", ...).
inline constexpr const char* KSImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* KSImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* KSImagePropertyOrientation = "Orientation";
inline constexpr const char* KSImagePropertyFileSize = "FileSize";
inline constexpr const char* KSImagePropertyDepth = "Depth";
inline constexpr const char* KSImagePropertyColorModel = "ColorModel";
inline constexpr const char* KSImagePropertyHasAlpha = "HasAlpha";
inline constexpr const char* KSImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* KSImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* KSImagePropertyExifAuxDictionary = "{ExifAux}";
inline constexpr const char* KSImagePropertyGPSDictionary = "{GPS}";

// The IFDs an entry of the key tables lives in.
enum class KSImagePropertyIFD : uint8_t { TIFF, Exif, GPS };

// The property key of an EXIF tag of one IFD; null for tags without one.
const char* KSImagePropertyKeyOfTag(KSImagePropertyIFD ifd, uint16_t tag);

// Adds what an EXIF (TIFF) block holds to the properties: IFD0 as the TIFF
// dictionary (its Orientation also at the top level), the EXIF and GPS
// sub-IFDs as their dictionaries. Rationals become numbers, GPS latitudes
// and longitudes decimal degrees, the GPS time stamp a text "HH:mm:ss";
// tags without a key are left out. A broken block adds what could be read.
void KSImagePropertiesAddEXIFOfScanner(KSDataScanner scanner, platform::Dictionary& properties);

// The JPEG bytes that IFD1 of the block points at (JPEGInterchangeFormat
// and its length), when they lie inside the block.
std::optional<platform::Bytes> KSImageEXIFThumbnailOfScanner(KSDataScanner scanner);

// The body of a JPEG APP1 segment ("Exif\0\0" and a little-endian TIFF
// block, written by libexif) holding the metadata's top-level Orientation,
// its TIFF, EXIF and GPS entries that have a key in the tables, and the
// JPEG thumbnail in IFD1 when one is given. Nothing when there is nothing
// to write.
std::optional<platform::Bytes> KSImageEXIFBlockOfMetadata(const platform::Dictionary& metadata,
                                                          const platform::Bytes* thumbnail);
