#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/image/KSImage.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// The media module: photo quality levels, orientation tables, thumbnails,
// fitted loading, the alpha test, image saving, extension sniffing and the
// module's temporary folder. Every function is synchronous and may run on
// any thread. URLs are file URLs or plain absolute paths.

inline constexpr const char* KSErrorDomainKSMediaUltility = "KSErrorDomainKSMediaUltility";

enum KSMediaUtilityErrorCode : int64_t {
    KSMediaErrorNoMetadata = 1,
    KSMediaErrorMissingSource = 2,
    KSMediaErrorNilURL = 3,
    KSMediaErrorNotImageOrVideo = 4,
    KSMediaErrorUnreadableImage = 7,
    KSMediaErrorCreateDestination = 8,
    KSMediaErrorNoAsset = 14,
    KSMediaErrorUnsupportedAsset = 16,
    KSMediaErrorSaveImage = 17,
    KSMediaErrorNoAssetForRequest = 19,
    KSMediaErrorNotAuthorized = 21,
};

// The sub-folder of the program's temporary folder that holds the module's
// scratch files (exported album files, links of extension-less videos).
inline constexpr const char* KSMediaTemporaryDirectoryName = "com.kesora.media";

// ---- photo quality ----

enum KSPhotoQuality : uint8_t {
    KSPhotoQualityHigh = 0,
    KSPhotoQualityMedium = 1,
    KSPhotoQualityLow = 2,
};

// The localised title ("Photo_Quality_High", ...); nil above 2.
std::optional<std::string> KSPhotoQualityTitle(uint8_t level);
// The JPEG factor: 0.98, 0.90, 0.80; 0 above 2.
float KSPhotoQualityCompression(uint8_t level);
// 1 and 2 stay; every other value is high (0).
uint8_t KSPhotoQualityFromInteger(int64_t value);
// The image itself, or a copy of one point per pixel whose larger side is
// the level's bound (600 for low; the screen's longer side times its scale,
// at most 2, for medium) when a pixel side exceeds it.
std::shared_ptr<KSImage> KSImageResizedForPhotoQuality(const std::shared_ptr<KSImage>& image,
                                                       uint8_t level);

// ---- orientation ----

// EXIF 1..8 to the image orientation (0 up ... 7 right mirrored); values
// outside 2..8 give up.
int64_t KSImageOrientationFromEXIFOrientation(int64_t exifOrientation);
// The reverse: 1..7 to 3, 8, 6, 2, 4, 5, 7; everything else to 1.
int64_t KSEXIFOrientationFromImageOrientation(int64_t orientation);
// The orientation of the properties' top-level "Orientation" number; up
// when it is absent or no number.
int64_t KSImageOrientationOfProperties(const platform::Dictionary& properties);

// ---- files and images ----

// Thumbnail source: 0 only the file's embedded thumbnail, 1 that or one made
// from the full image, 2 always from the full image.
enum KSMediaThumbnailMode : int64_t {
    KSMediaThumbnailModeEmbeddedOnly = 0,
    KSMediaThumbnailModeEmbeddedOrFull = 1,
    KSMediaThumbnailModeFull = 2,
};

// A thumbnail whose longer side is at most points x screen scale pixels,
// at the screen scale, carrying the file's orientation (pixels not turned).
// Nil without an error when the mode finds no thumbnail; code 7 for a file
// that cannot be read as an image.
std::shared_ptr<KSImage> KSMediaThumbnailOfImageURL(const std::string& url, double points,
                                                    int64_t mode, KSError* error);

// Whether image 0 of the file has an alpha channel; NO with code 7 for a
// file that cannot be read.
bool KSImageFileHasAlpha(const std::string& url, KSError* error);

// Options of the fitted load: key 1 holds an array of texts drawn as an
// information band under the image.
using KSImageLoadOptions = std::map<int64_t, platform::Value>;
inline constexpr int64_t KSImageLoadOptionInfoTexts = 1;

// Image 0 of the file at the scale, with its orientation. When it is wider
// than `width` and taller than `height` (points) it is reduced until it
// just covers that box (aspect fill, rounded); a size of 0 keeps it whole.
// With info texts it is redrawn with the band under it; otherwise, with
// `normaliseOrientation`, a turned image is redrawn upright. Code 7 for a
// file that cannot be read.
std::shared_ptr<KSImage> KSImageOfURLFittingSize(const std::string& url, bool normaliseOrientation,
                                                 const KSImageLoadOptions& options, KSError* error,
                                                 double width, double height, double scale);
// Draws an image at a size (points) with lines of text in a band under it
// (a line may carry an inline icon, "[icon]NAME[/icon]"). The UI kit
// installs it with the graphics layer at launch (KSUIKitSetUpGraphics);
// until then fitted loads leave the band out.
using KSImageInfoBandRenderer =
    std::function<std::shared_ptr<KSImage>(const std::shared_ptr<KSImage>& image, double width,
                                           double height, const std::vector<std::string>& lines)>;
void KSMediaSetInfoBandRenderer(KSImageInfoBandRenderer renderer);

// Fitted to the main screen's size at its scale.
std::shared_ptr<KSImage> KSImageOfURLForScreen(const std::string& url, KSError* error);

enum KSImageSaveFormat : uint32_t {
    KSImageSaveFormatPNG = 0,
    KSImageSaveFormatJPEG = 1,
};

// Writes the image to the file URL (or plain path) as PNG (format 0) or
// JPEG (format 1, at the quality 0 to 1). Metadata: top-level text and
// number entries become PNG text chunks; a JPEG takes the Orientation and
// the TIFF, EXIF and GPS dictionaries into its EXIF block, and an EXIF
// thumbnail when the image is wider or taller than 1024 points. The file is
// written beside the target, synced and renamed over it. Errors of the
// media domain: 3 no URL, 8 unknown format or no destination, 17 writing
// failed.
bool KSImageSaveToURL(const std::shared_ptr<KSImage>& image, const platform::Dictionary& metadata,
                      uint32_t saveFormat, const std::string& fileURL, KSError* error,
                      float compressionQuality);

// Removes the media temporary folder with everything in it.
bool KSMediaRemoveTemporaryFiles();

// ---- extensions ----

// From the image table, else the video table; nil for an empty or unknown
// identifier.
std::optional<std::string> KSFileExtensionOfUTI(std::string_view identifier);
// The type identifier of a PNG, JPEG or HEIC as the decoder reports it.
std::optional<std::string> KSImageUTIOfBytes(const uint8_t* bytes, size_t length);
// By the signature table of first bytes; nil for fewer than 4 bytes or no
// match.
std::optional<std::string> KSImageFileExtensionOfHeaderBytes(const uint8_t* bytes, size_t length);
std::optional<std::string> KSImageFileExtensionOfHeaderData(const platform::Bytes& data);
// Nil for nil data (a null pointer) or fewer than 4 bytes; else the header
// extension, else (unless sniffOnly) the decoder's, else the default.
std::optional<std::string>
KSImageFileExtensionOfData(const platform::Bytes* data, bool sniffOnly,
                           const std::optional<std::string>& defaultExtension);
// The default for a non-file URL or an unreadable file; else the header
// extension of the first bytes, else the decoder's from the first 64 bytes
// ("heic" for HEIC files of a generic major brand), else the default.
std::optional<std::string>
KSImageFileExtensionOfURL(const std::string& url,
                          const std::optional<std::string>& defaultExtension);
std::optional<std::string>
KSImageFileExtensionOfPath(const std::string& path,
                           const std::optional<std::string>& defaultExtension);
