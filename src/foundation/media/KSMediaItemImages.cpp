/*
 * Makes thumbnails, screen pictures and metadata for library assets and for media items held in
 * memory, in a file or in the library. The synchronous functions work on the calling thread and
 * report through an error pointer; the asynchronous ones queue the work on the default global
 * queue and hand the result to a completion. An asset's photo is read, decoded, turned by its
 * file's orientation, reduced by fittedToBox and labelled with the screen scale. Sizes are points
 * at the thumbnail functions and pixels inside fittedToBox.
 */
#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/image/KSVideo.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"

namespace {

KSError mediaError(int64_t code) {
    return KSError(KSErrorDomainKSMediaUltility, code);
}

// Completions called from a task queued here run on that background queue, not on the thread that
// asked.
void runOnDefaultQueue(platform::Task task) {
    platform::DispatchQueue::global(platform::QueuePriority::Default)->async(std::move(task));
}

double screenScale() {
    return platform::currentDevice().screenScale;
}

// Reduces (never enlarges) the picture so it fits into (fit) or just covers
// (not fit) the box of pixels; the orientation is kept, so the upright
// sides are measured.
std::shared_ptr<KSImage> fittedToBox(const std::shared_ptr<KSImage>& image, double boxWidth,
                                     double boxHeight, bool fit) {
    // A rotated picture stores its upright width as pixel height: 4000 x 3000 stored pixels count
    // as 3000 x 4000 here.
    double uprightWidth = KSImageOrientationIsRotated(image->orientation()) ? image->pixelHeight()
                                                                            : image->pixelWidth();
    double uprightHeight = KSImageOrientationIsRotated(image->orientation()) ? image->pixelWidth()
                                                                             : image->pixelHeight();
    // Written as negated comparisons so that a NaN box side also ends here; with no usable box or
    // an empty picture nothing is scaled.
    if (!(boxWidth >= 1) || !(boxHeight >= 1) || uprightWidth < 1 || uprightHeight < 1)
        return image;
    // For 4000 x 3000 in a box of 800 x 800 the factors are 0.2 and 0.267. Fit takes 0.2 and gives
    // 800 x 600; cover takes 0.267 and gives about 1067 x 800.
    double fx = boxWidth / uprightWidth, fy = boxHeight / uprightHeight;
    double factor = fit ? std::min(fx, fy) : std::max(fx, fy);
    if (factor >= 1)
        return image;
    // The reduction takes one limit, so the longer upright side is passed. The bounds of 1 and 1e9
    // keep the conversion to uint32_t in range and the limit above zero.
    double side = std::max(1.0, std::round(std::max(uprightWidth, uprightHeight) * factor));
    auto reduced = image->imageFittingInside(uint32_t(std::min(side, 1e9)));
    return reduced ? reduced->imageWithScaleOrientation(image->scale(), image->orientation())
                   : image;
}

// The picture of the asset's shown file: decoded at about the pixel size
// wanted, or the frame at 0 s of a video.
std::shared_ptr<KSImage> pictureOfAssetFile(const std::shared_ptr<const KSMediaAsset>& asset,
                                            double pixelWidth, double pixelHeight, bool fit,
                                            KSError* error) {
    std::shared_ptr<KSImage> picture;
    if (asset->mediaType == platform::photos::AssetMediaTypeVideo) {
        // An asset that yields no extension is read as "mov".
        picture = KSMediaVideoFrameOfURL(
            asset->fileURL, KSMediaAssetFileExtension(asset, "mov").value_or("mov"), error, 0);
    } else {
        // The whole file is held in memory because its bytes are used twice, first for the pixels
        // and then for the orientation.
        auto file = KSImageCodecReadFile(KSURL::path(asset->fileURL));
        if (file)
            picture = KSImageCodecDecodeBytes(file->data(), file->size(), {}, error);
        else
            KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        // A picture exists only if the file was read, so using file is valid here. Scale 1 makes
        // one point one pixel until KSMediaImageOfAsset sets the screen scale.
        if (picture)
            picture = picture->imageWithScaleOrientation(
                1, KSImageOrientationOfProperties(
                       KSImageCodecPropertiesOfBytes(file->data(), file->size())));
    }
    if (!picture)
        return nullptr;
    return fittedToBox(picture, pixelWidth, pixelHeight, fit);
}

// Items from memory, and those of no known origin, pass as true. Callers therefore have to test a
// memory item's picture themselves.
bool hasSource(const KSMediaItem& item) {
    if (item.isFromFile())
        return item.fileURL().has_value() && !item.fileURL()->empty();
    if (item.isFromAssetLibrary())
        return item.originalAsset() != nullptr;
    return true;
}

std::shared_ptr<KSImage> memoryThumbnail(const KSMediaItem& item, double size, KSError* error) {
    const auto& image = item.thumbnail();
    if (!image) {
        KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
        return nullptr;
    }
    // Reduced only when both sides exceed the size; 300 x 80 points asked at 100 comes back
    // unchanged. At size 100 and image scale 2 the limit is 200 pixels. If the reduction fails,
    // the unreduced picture is returned below.
    if (image->width() > size && image->height() > size) {
        // Scale mode 1: the whole picture inside the square.
        double pixels = size * image->scale();
        auto reduced = image->imageFittingInside(uint32_t(std::max(1.0, std::min(pixels, 1e9))));
        if (reduced)
            return reduced->imageWithScaleOrientation(image->scale(), image->orientation());
    }
    return image;
}

// The file URL is used unchecked, so callers confirm the source first. The frame at 0 s is
// returned as it comes, without fitting it to a requested size.
std::shared_ptr<KSImage> videoFrame(const KSMediaItem& item, KSError* error) {
    return KSMediaVideoFrameOfURL(*item.fileURL(), item.suggestedExtName().value_or(""), error, 0);
}

} // namespace

std::shared_ptr<KSImage> KSMediaImageOfAsset(const std::shared_ptr<const KSMediaAsset>& asset,
                                             bool fit, KSError* error, double width,
                                             double height) {
    KSMediaInstallPhotoLibraryProber();
    if (!asset) {
        KSSetError(error, mediaError(KSMediaErrorNoAsset));
        return nullptr;
    }
    // Turns the points asked for into pixels: 100 x 100 at scale 2 makes a box of 200 x 200
    // pixels.
    double scale = screenScale();
    auto picture = pictureOfAssetFile(asset, width * scale, height * scale, fit, error);
    // Only the label changes, not the pixels: 200 pixels at screen scale 2 then measure 100
    // points. Photos arrive with scale 1, so on other screens they need this step.
    if (picture && picture->scale() != scale)
        picture = picture->imageWithScaleOrientation(scale, picture->orientation());
    return picture;
}

void KSMediaAssetThumbnailAsync(const std::shared_ptr<const KSMediaAsset>& asset, bool fit,
                                const KSMediaImageCompletion& completion, double size) {
    // Everything is captured by value because the caller may have returned before the task runs. A
    // null asset is not tested here; KSMediaImageOfAsset reports it and the completion gets that
    // error from the queue.
    runOnDefaultQueue([asset, fit, completion, size] {
        KSError error;
        auto image = KSMediaImageOfAsset(asset, fit, &error, size, size);
        if (completion)
            completion(image, image ? KSError() : error);
    });
}

std::shared_ptr<KSImage>
KSMediaImageOfAssetForScreen(const std::shared_ptr<const KSMediaAsset>& asset, KSError* error) {
    if (!asset) {
        KSSetError(error, mediaError(KSMediaErrorNoAsset));
        return nullptr;
    }
    // The request multiplies by the scale once more: the library delivers up
    // to bounds x scale squared pixels, shown at the screen scale.
    auto device = platform::currentDevice();
    // A screen of 400 x 800 points at scale 2 passes 800 x 1600, which becomes a box of 1600 x
    // 3200 pixels.
    return KSMediaImageOfAsset(asset, true, error, device.screenWidth * device.screenScale,
                               device.screenHeight * device.screenScale);
}

void KSMediaAssetScreenImageAsync(const std::shared_ptr<const KSMediaAsset>& asset,
                                  const KSMediaImageCompletion& completion) {
    // A null asset is answered from the queue too, with the error set by the synchronous function.
    // An error reaches the completion only when there is no image.
    runOnDefaultQueue([asset, completion] {
        KSError error;
        auto image = KSMediaImageOfAssetForScreen(asset, &error);
        if (completion)
            completion(image, image ? KSError() : error);
    });
}

// Tries the origins in order: memory, library, then file by its type. The fit flag matters for
// library items only; pictures in memory and files are handled without it.
std::shared_ptr<KSImage> KSMediaItemThumbnail(const std::shared_ptr<KSMediaItem>& item, double size,
                                              bool fit, KSError* error) {
    if (!item) {
        KSSetError(error, mediaError(KSMediaErrorMissingSource));
        return nullptr;
    }
    if (item->isFromMemory())
        return memoryThumbnail(*item, size, error);
    // Past this check a file item has a non-empty URL and a library item has its asset, which the
    // branches below rely on.
    if (!hasSource(*item)) {
        KSSetError(error, mediaError(KSMediaErrorMissingSource));
        return nullptr;
    }
    if (item->isFromAssetLibrary())
        return KSMediaImageOfAsset(item->originalAsset(), fit, error, size, size);
    // The embedded thumbnail is accepted at any size here, while the asynchronous version accepts
    // it only up to 100 points.
    if (item->type() == KSMediaItemTypeImageFile)
        return KSMediaThumbnailOfImageURL(*item->fileURL(), size,
                                          KSMediaThumbnailModeEmbeddedOrFull, error);
    if (item->type() == KSMediaItemTypeVideoFile)
        return videoFrame(*item, error);
    KSSetError(error, mediaError(KSMediaErrorNotImageOrVideo));
    return nullptr;
}

void KSMediaItemLoadThumbnailAsync(const std::shared_ptr<KSMediaItem>& item, bool fit,
                                   const KSMediaImageCompletion& completion, double size) {
    // Answers on the calling thread, before the function returns. Capturing by reference is enough
    // because the lambda is never queued.
    auto fail = [&](int64_t code) {
        if (completion)
            completion(nullptr, mediaError(code));
    };
    if (!item)
        return fail(KSMediaErrorMissingSource);
    if (!item->isFromMemory() && !item->isFromAssetLibrary() && !item->isFromFile())
        return fail(KSMediaErrorNotImageOrVideo);
    // A library item without an asset is let through on purpose: the next branch answers it with a
    // code of its own.
    if (!hasSource(*item) && !item->isFromAssetLibrary())
        return fail(KSMediaErrorMissingSource);
    if (item->isFromAssetLibrary()) {
        if (!item->originalAsset()) {
            // Unlike the failures above, this one is reported from the queue, after the function
            // may have returned.
            runOnDefaultQueue([completion] {
                if (completion)
                    completion(nullptr, mediaError(KSMediaErrorNoAssetForRequest));
            });
            return;
        }
        KSMediaAssetThumbnailAsync(item->originalAsset(), fit, completion, size);
        return;
    }
    // The captured pointer keeps the item alive, but its properties are read when the task runs,
    // so a change made in the meantime shows in the result.
    runOnDefaultQueue([item, fit, completion, size] {
        KSError error;
        std::shared_ptr<KSImage> image;
        // The synchronous function repeats the checks and, for a memory item, ends in
        // memoryThumbnail.
        if (item->isFromMemory())
            image = KSMediaItemThumbnail(item, size, fit, &error);
        else if (item->type() == KSMediaItemTypeImageFile)
            // Up to 100 points the file's embedded thumbnail is enough.
            image = KSMediaThumbnailOfImageURL(
                *item->fileURL(), size,
                size > 100 ? KSMediaThumbnailModeFull : KSMediaThumbnailModeEmbeddedOrFull, &error);
        else
            image = videoFrame(*item, &error);
        if (completion)
            completion(image, image ? KSError() : error);
    });
}

namespace {

// Expects an item that screenImageArgumentError has passed, since neither the item nor its file
// URL is checked again.
std::shared_ptr<KSImage> screenImageOfItem(const std::shared_ptr<KSMediaItem>& item,
                                           KSError* error) {
    if (item->isFromMemory()) {
        // The argument check does not look at the picture of a memory item, so a missing one is
        // caught here.
        if (!item->thumbnail()) {
            KSSetError(error, mediaError(KSMediaErrorUnreadableImage));
            return nullptr;
        }
        // Adapted to the device screen: no larger than it, at its scale.
        auto device = platform::currentDevice();
        // With 400 x 800 points at scale 3 the box is 1200 x 2400 pixels. A smaller picture keeps
        // its pixels and only takes on the screen scale, which changes its size in points.
        return fittedToBox(item->thumbnail(), device.screenWidth * device.screenScale,
                           device.screenHeight * device.screenScale, true)
            ->imageWithScaleOrientation(device.screenScale, item->thumbnail()->orientation());
    }
    if (item->isFromAssetLibrary())
        return KSMediaImageOfAssetForScreen(item->originalAsset(), error);
    if (item->type() == KSMediaItemTypeImageFile)
        return KSImageOfURLForScreen(*item->fileURL(), error);
    // What remains after memory, library and image files is treated as a video.
    return videoFrame(*item, error);
}

// Code 2 or 4 when the item cannot give a screen image, 0 otherwise.
int64_t screenImageArgumentError(const std::shared_ptr<KSMediaItem>& item) {
    if (!item)
        return KSMediaErrorMissingSource;
    if (!item->isFromMemory() && !item->isFromAssetLibrary() && !item->isFromFile())
        return KSMediaErrorNotImageOrVideo;
    // A memory item without a picture still gives 0 here; screenImageOfItem then fails with
    // KSMediaErrorUnreadableImage.
    if (!item->isFromMemory() && !hasSource(*item))
        return KSMediaErrorMissingSource;
    return 0;
}

} // namespace

std::shared_ptr<KSImage> KSMediaItemScreenImage(const std::shared_ptr<KSMediaItem>& item,
                                                KSError* error) {
    // The code doubles as the condition: 0 skips the branch, anything else is the error to report.
    if (int64_t code = screenImageArgumentError(item)) {
        KSSetError(error, mediaError(code));
        return nullptr;
    }
    return screenImageOfItem(item, error);
}

void KSMediaItemLoadScreenImageAsync(const std::shared_ptr<KSMediaItem>& item,
                                     const KSMediaImageCompletion& completion) {
    // Argument errors reach the completion on the calling thread before this returns; later
    // results come from the queue. A caller must cope with both.
    if (int64_t code = screenImageArgumentError(item)) {
        if (completion)
            completion(nullptr, mediaError(code));
        return;
    }
    runOnDefaultQueue([item, completion] {
        KSError error;
        auto image = screenImageOfItem(item, &error);
        if (completion)
            completion(image, image ? KSError() : error);
    });
}

void KSMediaAssetLoadMetadataAsync(const std::shared_ptr<const KSMediaAsset>& asset,
                                   const KSMediaMetadataCompletion& completion) {
    if (!asset) {
        if (completion)
            completion(std::nullopt, mediaError(KSMediaErrorNoAssetForRequest));
        return;
    }
    // A video or other asset is no failure: the completion gets neither properties nor an error,
    // so it must not take a missing error as proof of metadata.
    if (asset->mediaType != platform::photos::AssetMediaTypeImage) {
        if (completion)
            completion(std::nullopt, KSError());
        return;
    }
    runOnDefaultQueue([asset, completion] {
        platform::photos::ContentEditingInputRequestOptions options;
        options.networkAccessAllowed = true;
        // The completion runs wherever the library calls this handler, and is copied into it
        // because the queued task may be over by then.
        platform::photos::PhotoLibrary::shared()->requestContentEditingInput(
            *asset, options,
            [completion](const std::optional<platform::photos::ContentEditingInput>& input,
                         const KSError& libraryError) {
                // A writable copy: it keeps the library's error when there is no input, and
                // otherwise lets the metadata reader put its own error there.
                KSError error = libraryError;
                std::optional<platform::Dictionary> properties;
                // The second flag is the one KSMediaItemLoadMetadataAsync fills from withXPTags;
                // for assets it is fixed to false.
                if (input)
                    properties = KSImageMetadataOfURL(input->fullSizeImageURL, true, false, &error);
                if (completion)
                    completion(properties, properties ? KSError() : error);
            });
    });
}

void KSMediaItemLoadMetadataAsync(const std::shared_ptr<KSMediaItem>& item, bool withXPTags,
                                  const KSMediaMetadataCompletion& completion) {
    // Used for answers given at once on the calling thread; results read from a file come from the
    // queue instead.
    auto answer = [&](const std::optional<platform::Dictionary>& properties, KSError error) {
        if (completion)
            completion(properties, error);
    };
    if (!item || !hasSource(*item))
        return answer(std::nullopt, mediaError(KSMediaErrorMissingSource));
    if (item->isFromAssetLibrary()) {
        // withXPTags goes no further for library items. Library items of other types get an empty
        // answer without an error.
        if (item->type() == KSMediaItemTypeAlbumImage)
            return KSMediaAssetLoadMetadataAsync(item->originalAsset(), completion);
        return answer(std::nullopt, KSError());
    }
    if (item->isImage()) {
        runOnDefaultQueue([item, withXPTags, completion] {
            KSError error;
            std::optional<platform::Dictionary> properties;
            // An image in memory has no file, so no metadata.
            if (item->fileURL())
                properties = KSImageMetadataOfURL(*item->fileURL(), true, withXPTags, &error);
            if (completion)
                completion(properties, properties ? KSError() : error);
        });
        return;
    }
    if (item->isVideo())
        return answer(std::nullopt, KSError());
    // Reached only by items that are neither from the library nor image nor video; here the lack
    // of metadata counts as an error.
    answer(std::nullopt, mediaError(KSMediaErrorNoMetadata));
}
