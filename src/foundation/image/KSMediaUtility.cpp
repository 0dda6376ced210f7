/*
 * Loads, resizes, thumbnails and saves still images, and finds file extensions from first bytes or
 * type identifiers. The loading functions read the whole file, test it with the codec, decode it,
 * then give the result its scale and the orientation from the file's properties; pixels are turned
 * only when the image is redrawn. Saving encodes into a temporary sibling that is renamed over the
 * target. Extension lookups on file contents try a signature check first and the codec second,
 * whose type identifier is translated through the tables here. The one piece of changeable shared
 * state is the band renderer, which a lock guards and which must be installed before a load with
 * info texts can draw its band.
 */
#include "foundation/image/KSMediaUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Device.h"
#include "platform/FileHandle.h"

namespace {

// Compared with sizes in points, not pixels: a 2000 pixel wide image at scale 2 is 1000 points
// wide and stays under it.
constexpr double kThumbnailThreshold = 1024; // points

KSError mediaError(int64_t code) {
    return KSError(KSErrorDomainKSMediaUltility, code);
}

// ---- redrawing ----

// The image drawn upright and stretched to width x height points at the
// scale; opaque when it has no alpha.
std::shared_ptr<KSImage> redrawUpright(const KSImage& image, double width, double height,
                                       double scale) {
    bool opaque = !image.hasAlphaChannel();
    auto out = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, opaque, scale, [&](platform::GraphicsContext& context) {
            KSImageProcess::drawImageInRect(context, image, platform::Rect{0, 0, width, height});
        });
    // Only a canvas with alpha takes over the source's alpha info. A null result goes on to the
    // callers, which all fall back to the image they had before redrawing.
    if (out && !opaque)
        out->setAlphaInfo(image.alphaInfo());
    return out;
}

// The lock and the renderer are allocated once and never freed, so a thread still loading images
// while the process exits doesn't meet a destroyed object.
std::mutex& bandLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

KSImageInfoBandRenderer& bandRenderer() {
    static auto* renderer = new KSImageInfoBandRenderer;
    return *renderer;
}

// The image at the size with lines of text in a band under it, drawn by the
// UI kit's renderer; without one, the image at the size alone.
std::shared_ptr<KSImage> imageWithInfoBand(const std::shared_ptr<KSImage>& image, double width,
                                           double height, const std::vector<std::string>& lines) {
    KSImageInfoBandRenderer renderer;
    {
        // The renderer is copied under the lock and called after it is released. A slow drawing
        // then doesn't hold up KSMediaSetInfoBandRenderer, and a renderer that calls that function
        // doesn't deadlock.
        std::lock_guard guard(bandLock());
        renderer = bandRenderer();
    }
    // Calling an empty std::function would throw, so the uninstalled state is tested first and
    // ends in a plain redraw at the same size.
    if (renderer)
        return renderer(image, width, height, lines);
    KSLogError("No information band renderer: %d lines left out.", int(lines.size()));
    return redrawUpright(*image, width, height, image->scale());
}

// ---- files ----

std::string pathOfURL(const std::string& url) {
    return KSURL::path(url);
}

// Each mode but Full tries the embedded thumbnail first, and one that doesn't decode counts as
// absent. EmbeddedOnly then gives up; other values, unknown ones included, go on to the full
// image. The pixel limit applies to both sources.
std::shared_ptr<KSImage> decodeThumbnail(const platform::Bytes& file, uint32_t maxPixel,
                                         int64_t mode) {
    KSImageDecodeOptions options;
    options.maxPixelSize = maxPixel;
    if (mode != KSMediaThumbnailModeFull) {
        if (auto embedded = KSImageCodecEmbeddedThumbnailOfBytes(file.data(), file.size()))
            if (auto image =
                    KSImageCodecDecodeBytes(embedded->data(), embedded->size(), options, nullptr))
                return image;
        if (mode == KSMediaThumbnailModeEmbeddedOnly)
            return nullptr;
    }
    return KSImageCodecDecodeBytes(file.data(), file.size(), options, nullptr);
}

// ---- saving ----

std::optional<platform::Bytes> encodeImage(const KSImage& image,
                                           const platform::Dictionary& metadata, uint32_t format,
                                           float quality) {
    // Whatever isn't PNG is encoded as JPEG here, so the caller has to reject unknown formats
    // first, as KSImageSaveToURL does. The quality has no effect on a PNG.
    if (format == KSImageSaveFormatPNG)
        return KSImageCodecEncodePNG(image, metadata);
    bool thumbnail = image.width() > kThumbnailThreshold || image.height() > kThumbnailThreshold;
    return KSImageCodecEncodeJPEG(image, metadata, quality, thumbnail);
}

// ---- extensions ----

const std::unordered_map<std::string, std::string>& imageExtensionTable() {
    // Keys are matched exactly, including case. Several identifiers may share an extension (JPEG
    // and JPEG 2000 both give "jpg"), so the table can't be reversed to get an identifier.
    static const auto* table = new std::unordered_map<std::string, std::string>{
        {"public.heic", "heic"},
        {"public.jpeg", "jpg"},
        {"public.jpeg-2000", "jpg"},
        {"public.tiff", "tiff"},
        {"com.apple.pict", "pic"},
        {"com.apple.macpaint-image", "pntg"},
        {"public.png", "png"},
        {"public.xbitmap-image", "xbm"},
        {"com.apple.quicktime-image", "qtif"},
        {"com.apple.icns", "icns"},
        {"com.adobe.photoshop-image", "psd"},
        {"com.adobe.illustrator.ai-image", "ai"},
        {"com.compuserve.gif", "gif"},
        {"com.microsoft.bmp", "bmp"},
        {"com.microsoft.ico", "ico"},
        {"com.truevision.tga-image", "tga"},
        {"com.sgi.sgi-image", "sgi"},
        {"com.ilm.openexr-image", "exr"},
        {"com.kodak.flashpix.image", "fpx"},
    };
    return *table;
}

const std::unordered_map<std::string, std::string>& videoExtensionTable() {
    static const auto* table = new std::unordered_map<std::string, std::string>{
        {"com.apple.quicktime-movie", "mov"},
        {"public.avi", "avi"},
        {"public.mpeg", "mpg"},
        {"public.mpeg-4", "mp4"},
        {"public.3gpp", "3gp"},
        {"com.real.realmedia", "rm"},
        {"com.microsoft.windows-media-wm", "wm"},
        {"com.microsoft.windows-media-wmv", "wmv"},
        {"com.microsoft.windows-media-wmp", "wmp"},
    };
    return *table;
}

// Reads bytes 4 to 11, so the caller must have at least 12. Bytes 0 to 3 hold the box size and are
// skipped. Only the major brand is compared, not the compatible brands after it.
bool isHEICBrand(const uint8_t* bytes) {
    for (const char* brand : {"ftypheic", "ftypheix", "ftyphevc", "ftyphevx"})
        if (std::memcmp(bytes + 4, brand, 8) == 0)
            return true;
    return false;
}

// The first bytes of a file (at most 64, enough for the brands of an ISO
// file-type box) and whether it could be read.
std::optional<platform::Bytes> headOfFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    platform::Bytes head(64);
    ssize_t n;
    // A signal can interrupt the read before any byte arrives; that isn't a failure, so the read
    // is repeated.
    do
        n = ::read(fd, head.data(), head.size());
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    // Cut to what was really read: a 10 byte file gives 10 bytes, not 10 followed by 54 zeros that
    // the signature checks would take for content.
    head.resize(size_t(n));
    return head;
}

std::optional<std::string> extensionOfFile(const std::string& path,
                                           const std::optional<std::string>& defaultExtension) {
    auto head = headOfFile(path);
    if (!head)
        return defaultExtension;
    if (auto extension = KSImageFileExtensionOfHeaderData(*head))
        return extension;
    // The decoder knows its formats by their first bytes (HEIC files whose
    // major brand is a generic one by the compatible brands that follow):
    // asking it about the whole file would find nothing more.
    if (auto uti = KSImageUTIOfBytes(head->data(), head->size()))
        if (auto extension = KSFileExtensionOfUTI(*uti))
            return extension;
    return defaultExtension;
}

} // namespace

// ---- photo quality ----

std::optional<std::string> KSPhotoQualityTitle(uint8_t level) {
    // Indexed by the level, so the order must follow the KSPhotoQuality values.
    static const char* const keys[] = {"Photo_Quality_High", "Photo_Quality_Medium",
                                       "Photo_Quality_Low"};
    if (level > KSPhotoQualityLow)
        return std::nullopt;
    return KSLibraryLocalizedString(keys[level]);
}

// A raw number should pass through KSPhotoQualityFromInteger first: a level of 7 gives 0 here, but
// becomes high and so 0.98 by that route.
float KSPhotoQualityCompression(uint8_t level) {
    switch (level) {
    case KSPhotoQualityHigh:
        return 0.98f;
    case KSPhotoQualityMedium:
        return 0.90f;
    case KSPhotoQualityLow:
        return 0.80f;
    default:
        return 0;
    }
}

// The comparison uses the full 64 bits before narrowing. Cast first, 257 would become 1 and pass
// for medium; here it becomes high.
uint8_t KSPhotoQualityFromInteger(int64_t value) {
    return value == KSPhotoQualityMedium || value == KSPhotoQualityLow
               ? uint8_t(value)
               : uint8_t(KSPhotoQualityHigh);
}

// Returns the same pointer, not a copy, when nothing has to change or the redraw fails, so the
// result may be shared with the caller's image. A null image comes back as null.
std::shared_ptr<KSImage> KSImageResizedForPhotoQuality(const std::shared_ptr<KSImage>& image,
                                                       uint8_t level) {
    if (!image)
        return image;
    double bound;
    if (level == KSPhotoQualityLow) {
        bound = 600;
    } else if (level == KSPhotoQualityMedium) {
        // For example, a screen of 390 x 844 points at scale 3 gives 844 * 2 = 1688 pixels, since
        // the scale is capped at 2.
        platform::DeviceDescription device = platform::currentDevice();
        bound =
            std::max(device.screenWidth, device.screenHeight) * std::min(device.screenScale, 2.0);
        // A bound of 0 gets past this test, but it makes the factor 0 and both sides less than 1,
        // so the check further down returns the image unchanged.
        if (bound < 0)
            return image;
    } else {
        return image;
    }
    // The bound is in pixels while width() and height() are in points, hence the scale.
    double pixelWidth = image->width() * image->scale();
    double pixelHeight = image->height() * image->scale();
    if (pixelWidth <= bound && pixelHeight <= bound)
        return image;
    // The smaller ratio keeps both sides within the bound. For low, 2400 x 1200 pixels gives 0.25
    // and 0.5, so 0.25 is taken and the result is 600 x 300.
    double factor = std::min(bound / pixelWidth, bound / pixelHeight); // aspect fit
    double width = std::floor(pixelWidth * factor), height = std::floor(pixelHeight * factor);
    // A very long, thin image can lose a side to rounding down: 6000 x 5 at factor 0.1 would be
    // 600 x 0. It is returned at full size instead.
    if (width < 1 || height < 1)
        return image;
    auto resized = redrawUpright(*image, width, height, 1);
    return resized ? resized : image;
}

// ---- orientation ----

int64_t KSImageOrientationFromEXIFOrientation(int64_t exifOrientation) {
    // Indexed by the EXIF value; entries 0 and 1 only fill the places that the range test below
    // excludes. EXIF 6 gives 3, and the table of the reverse function turns 3 back into 6.
    static const int64_t table[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
    return exifOrientation >= 2 && exifOrientation <= 8 ? table[exifOrientation]
                                                        : KSImageOrientationUp;
}

int64_t KSEXIFOrientationFromImageOrientation(int64_t orientation) {
    // The exact inverse of the table above for 0 to 7, so a change to one needs the matching
    // change in the other.
    static const int64_t table[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    return orientation >= 1 && orientation <= 7 ? table[orientation] : 1;
}

int64_t KSImageOrientationOfProperties(const platform::Dictionary& properties) {
    auto it = properties.find(KSImagePropertyOrientation);
    if (it == properties.end() || !it->second.isNumber())
        return KSImageOrientationUp;
    // A number outside the EXIF range, such as 9, also ends as up, because the conversion checks
    // the range itself.
    return KSImageOrientationFromEXIFOrientation(it->second.int64Value());
}

// ---- files and images ----

std::shared_ptr<KSImage> KSMediaThumbnailOfImageURL(const std::string& url, double points,
                                                    int64_t mode, KSError* error) {
    auto file = KSImageCodecReadFile(pathOfURL(url));
    // This is the only place that sets the error. A nil result further down leaves it untouched,
    // so callers can't take an unset error as proof that they got a thumbnail.
    if (!file || !KSImageCodecHeaderOfBytes(file->data(), file->size())) {
        KSLogError("Image Can not be read from URL before creating thumbnail. %@", url);
        KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        return nullptr;
    }
    double screenScale = platform::currentDevice().screenScale;
    double pixels = points * screenScale;
    // Converting a double that doesn't fit to uint32_t is undefined, so the range is tested first;
    // negative and NaN sizes fail the test and give 0. 100 points at scale 3 give 300.
    uint32_t maxPixel = pixels >= 1 && pixels < 1e9 ? uint32_t(pixels) : 0;
    auto thumbnail = decodeThumbnail(*file, maxPixel, mode);
    if (!thumbnail)
        return nullptr;
    // The orientation comes from the whole file's properties even when the pixels came from the
    // embedded thumbnail.
    platform::Dictionary properties = KSImageCodecPropertiesOfBytes(file->data(), file->size());
    int64_t orientation = KSImageOrientationOfProperties(properties);
    return thumbnail->imageWithScaleOrientation(screenScale, orientation);
}

bool KSImageFileHasAlpha(const std::string& url, KSError* error) {
    auto file = KSImageCodecReadFile(pathOfURL(url));
    if (!file ||
        KSImageCodecFormatOfBytes(file->data(), file->size()) == KSImageCodecFormat::Unknown) {
        KSLogError("Image Can not be read from URL for alpha check. url=%@", url);
        KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        return false;
    }
    auto header = KSImageCodecHeaderOfBytes(file->data(), file->size());
    if (!header) {
        KSLogError("Image Can not be read from URL for alpha check. status (%d), url=%@", 1, url);
        KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        return false;
    }
    // An image that holds nothing but alpha counts as having it, and so does every value above
    // KSImageAlphaOnly. The other values not listed count as opaque.
    uint32_t info = header->alphaInfo;
    return info == KSImageAlphaPremultipliedLast || info == KSImageAlphaPremultipliedFirst ||
           info == KSImageAlphaLast || info == KSImageAlphaFirst || info >= KSImageAlphaOnly;
}

std::shared_ptr<KSImage> KSImageOfURLFittingSize(const std::string& url, bool normaliseOrientation,
                                                 const KSImageLoadOptions& options, KSError* error,
                                                 double width, double height, double scale) {
    auto file = KSImageCodecReadFile(pathOfURL(url));
    if (!file ||
        KSImageCodecFormatOfBytes(file->data(), file->size()) == KSImageCodecFormat::Unknown) {
        KSLogError("Image Can not be read from URL while resizing. url=%@", url);
        KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        return nullptr;
    }
    auto decoded = KSImageCodecDecodeBytes(file->data(), file->size(), {}, nullptr);
    if (!decoded) {
        KSLogError("Image Can not be read from URL while resizing. status (%d), url=%@", 1, url);
        KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        return nullptr;
    }
    platform::Dictionary properties = KSImageCodecPropertiesOfBytes(file->data(), file->size());
    // From here on sizes are in points at this scale; a scale of 0 or less is taken as 1.
    auto image = decoded->imageWithScaleOrientation(scale > 0 ? scale : 1,
                                                    KSImageOrientationOfProperties(properties));
    // A single 0 drops the other limit too: 0 x 500 keeps the whole image, not one fitted to a
    // height of 500.
    if (width == 0 || height == 0) {
        width = image->width();
        height = image->height();
    }
    // Both sides must be larger than the box, or covering it would mean enlarging. 3000 x 500 in a
    // box of 400 x 800 therefore stays whole.
    bool reduce = image->width() > width && image->height() > height;
    // The larger ratio makes the result cover the box. 4000 x 3000 in 400 x 800 gives 0.1 and
    // about 0.267; the latter is used, for 1067 x 800.
    double factor = std::max(width / image->width(), height / image->height());
    double newWidth = reduce ? std::round(image->width() * factor) : image->width();
    double newHeight = reduce ? std::round(image->height() * factor) : image->height();
    auto texts = options.find(KSImageLoadOptionInfoTexts);
    if (texts != options.end() && texts->second.isArray() && !texts->second.array().empty()) {
        std::vector<std::string> lines;
        // Entries that aren't strings are skipped. An array with no strings at all still goes to
        // the band renderer, with an empty list of lines.
        for (const auto& line : texts->second.array())
            if (line.isString())
                lines.push_back(line.string());
        auto banded = imageWithInfoBand(image, newWidth, newHeight, lines);
        return banded ? banded : image;
    }
    // Reducing redraws the image and so turns it upright whatever the flag says;
    // `normaliseOrientation` matters only for an image that keeps its size.
    if (reduce || (normaliseOrientation && image->orientation() != KSImageOrientationUp)) {
        auto redrawn = redrawUpright(*image, newWidth, newHeight, image->scale());
        return redrawn ? redrawn : image;
    }
    return image;
}

std::shared_ptr<KSImage> KSImageOfURLForScreen(const std::string& url, KSError* error) {
    platform::DeviceDescription device = platform::currentDevice();
    // With the flag off, a turned image that isn't reduced keeps its orientation value and its
    // pixels as stored.
    return KSImageOfURLFittingSize(url, false, {}, error, device.screenWidth, device.screenHeight,
                                   device.screenScale);
}

bool KSImageSaveToURL(const std::shared_ptr<KSImage>& image, const platform::Dictionary& metadata,
                      uint32_t saveFormat, const std::string& fileURL, KSError* error,
                      float compressionQuality) {
    if (fileURL.empty()) {
        KSSetError(error, mediaError(KSMediaErrorNilURL));
        return false;
    }
    std::string path = pathOfURL(fileURL);
    int fd = -1;
    std::string temp;
    if (!path.empty() &&
        (saveFormat == KSImageSaveFormatPNG || saveFormat == KSImageSaveFormatJPEG)) {
        // The temporary file sits beside the target so that the rename stays within one file
        // system. O_EXCL makes the open fail if the name is already taken, so no other file is
        // overwritten.
        temp = ks_files::hiddenSiblingPath(path, "img");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // An image saved over an existing file keeps that file's mode.
        struct stat existing;
        // The mode is set before any image data is written, so the contents are never exposed
        // under looser permissions than the old file had. If it can't be set, the temporary file
        // is removed and the save ends in the branch below with code 8.
        if (fd >= 0 && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(fd, existing.st_mode & 07777) != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            fd = -1;
        }
    }
    // Still -1 for an empty path, an unknown format, a failed open or a failed mode change; no
    // temporary file is left behind in any of these cases.
    if (fd < 0) {
        KSLogError("Can not create save image at URL %@", path);
        KSSetError(error, mediaError(KSMediaErrorCreateDestination));
        return false;
    }
    std::optional<platform::Bytes> bytes;
    // A missing or empty image leaves `bytes` unset, which takes the common failure path below:
    // the temporary file is removed and code 17 is reported.
    if (image && image->pixelWidth() > 0 && image->pixelHeight() > 0)
        bytes = encodeImage(*image, metadata, saveFormat, compressionQuality);
    // The data is synced before the rename. In the other order, a crash could leave the target's
    // name on a file whose contents never reached the disk.
    bool ok = bytes && platform::writeAllBytes(fd, bytes->data(), bytes->size()) &&
              KSFileSyncDescriptor(fd, temp, nullptr);
    // The close stands first in the expression so that it runs even when writing failed; otherwise
    // the descriptor would leak. Its own failure counts too, as it can report a late write error.
    ok = ::close(fd) == 0 && ok;
    // The rename replaces the target in one step: other readers see either the whole old file or
    // the whole new one, and after a failure the old one is still there.
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        KSLogError("Can not save image to URL %@ with format %@ and compress %f", path,
                   saveFormat == KSImageSaveFormatPNG ? "public.png" : "public.jpeg",
                   compressionQuality);
        KSSetError(error, mediaError(KSMediaErrorSaveImage));
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. The result is ignored
    // because the new file is already in place.
    KSFileSyncParentDirectoryOfPath(path, nullptr);
    return true;
}

// Replaces any earlier renderer; an empty function brings back the plain redraw. A load that has
// already copied the old renderer finishes with it.
void KSMediaSetInfoBandRenderer(KSImageInfoBandRenderer renderer) {
    std::lock_guard guard(bandLock());
    bandRenderer() = std::move(renderer);
}

bool KSMediaRemoveTemporaryFiles() {
    return KSFileRemoveTemporarySubDiretory(KSMediaTemporaryDirectoryName, nullptr);
}

// ---- extensions ----

std::optional<std::string> KSFileExtensionOfUTI(std::string_view identifier) {
    if (identifier.empty())
        return std::nullopt;
    // The tables are keyed by std::string, and their find doesn't accept a string_view, hence the
    // copy.
    std::string key(identifier);
    for (const auto* table : {&imageExtensionTable(), &videoExtensionTable()}) {
        auto it = table->find(key);
        if (it != table->end())
            return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> KSImageUTIOfBytes(const uint8_t* bytes, size_t length) {
    switch (KSImageCodecFormatOfBytes(bytes, length)) {
    case KSImageCodecFormat::PNG:
        return "public.png";
    case KSImageCodecFormat::JPEG:
        return "public.jpeg";
    case KSImageCodecFormat::HEIC:
        return "public.heic";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> KSImageFileExtensionOfHeaderBytes(const uint8_t* bytes, size_t length) {
    // This check lets the cases below read bytes 1 to 3 without tests of their own; only the HEIC
    // case needs more and asks for 12.
    if (!bytes || length < 4)
        return std::nullopt;
    switch (bytes[0]) {
    // An ISO file starts with the four-byte size of its first box, high byte first, so the first
    // byte is 0 for any box of ordinary size. The brand is what decides.
    case 0x00:
        if (length >= 12 && isHEICBrand(bytes))
            return "heic";
        break;
    case 'B':
        if (bytes[1] == 'M')
            return "bmp";
        break;
    case 'G':
        if (bytes[1] == 'I' && bytes[2] == 'F')
            return "gif";
        break;
    // TIFF starts with "II" for little-endian or "MM" for big-endian data. Only this pair is
    // compared, so other formats that begin with it are reported as "tiff" too.
    case 'I':
    case 'M':
        if (bytes[1] == bytes[0])
            return "tiff";
        break;
    case 0x89:
        if (bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
            return "png";
        break;
    case 0xFF:
        if (bytes[1] == 0xD8)
            return "jpg";
        break;
    }
    return std::nullopt;
}

std::optional<std::string> KSImageFileExtensionOfHeaderData(const platform::Bytes& data) {
    return KSImageFileExtensionOfHeaderBytes(data.data(), data.size());
}

std::optional<std::string>
KSImageFileExtensionOfData(const platform::Bytes* data, bool sniffOnly,
                           const std::optional<std::string>& defaultExtension) {
    // Short data gives nil even when a default was passed, unlike the URL and path functions,
    // which return the default for a file of under 4 bytes that nothing recognises.
    if (!data || data->size() < 4)
        return std::nullopt;
    if (auto extension = KSImageFileExtensionOfHeaderData(*data))
        return extension;
    if (!sniffOnly)
        if (auto uti = KSImageUTIOfBytes(data->data(), data->size()))
            if (auto extension = KSFileExtensionOfUTI(*uti))
                return extension;
    return defaultExtension;
}

std::optional<std::string>
KSImageFileExtensionOfURL(const std::string& url,
                          const std::optional<std::string>& defaultExtension) {
    // Other URLs get the default without any file being opened.
    if (!KSURL::isFileURL(url))
        return defaultExtension;
    return extensionOfFile(pathOfURL(url), defaultExtension);
}

std::optional<std::string>
KSImageFileExtensionOfPath(const std::string& path,
                           const std::optional<std::string>& defaultExtension) {
    if (path.empty())
        return defaultExtension;
    // The path is used as it stands, without the URL parsing that the function above does.
    return extensionOfFile(path, defaultExtension);
}
