/*
 * Cuts tiles on request out of one decoded picture kept in memory. A tile request maps the tile's
 * map rect into the overlay's unrotated rect, takes the matching part of the picture, draws it
 * into a 256-point square and encodes the result. The path, the picture and its pixel size are
 * replaced together under mutex_, while the cache and the queue are set once by the factory.
 * Drawing runs outside the lock on a shared pointer to the picture, so a path change meanwhile
 * does not free the picture in use.
 */
#include "map/tiles/TRTiledMapImageDAO.h"

#include <algorithm>
#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSMediaUtility.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiles/TRTiledMapCache.h"
#include "platform/Screen.h"
#include "uikit/image/KSImageProcessExtension.h"

namespace {

constexpr double kTileSide = 256;

// The common part of two rects; null when they do not overlap.
TRMapRect intersectionOfRects(const TRMapRect& a, const TRMapRect& b) {
    if (TRMapRectIsNull(a) || TRMapRectIsNull(b))
        return TRMapRectNull;
    double minX = std::max(a.origin.x, b.origin.x);
    double minY = std::max(a.origin.y, b.origin.y);
    double maxX = std::min(TRMapRectGetMaxX(a), TRMapRectGetMaxX(b));
    double maxY = std::min(TRMapRectGetMaxY(a), TRMapRectGetMaxY(b));
    // Rects that merely touch count as apart: 0 to 10 and 10 to 20 give minX = maxX = 10, hence
    // null. The negated comparisons also turn NaN edges into null.
    if (!(maxX > minX) || !(maxY > minY))
        return TRMapRectNull;
    return TRMapRectMake(minX, minY, maxX - minX, maxY - minY);
}

KSGRect ksgRect(const TRMapRect& r) {
    return KSGRect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}};
}

// Halves away from zero, as the tile edges must meet without seams.
KSGRect roundedRect(const TRMapRect& r) {
    return KSGRect{{std::round(r.origin.x), std::round(r.origin.y)},
                   {std::round(r.size.width), std::round(r.size.height)}};
}

std::shared_ptr<KSImage> loadImageAtPath(const std::string& path) {
    return KSImageCodecDecodeFile(path, KSImageDecodeOptions(), nullptr);
}

} // namespace

std::shared_ptr<TRTiledMapImageDAO>
TRTiledMapImageDAO::initWithImageFilePathCacheID(const std::optional<std::string>& path,
                                                 uint64_t cacheID) {
    std::shared_ptr<TRTiledMapImageDAO> store(new TRTiledMapImageDAO());
    // Decodes the picture right here, so creating a store takes as long as reading its file. An
    // unreadable file does not fail the creation.
    store->setImageFilePath(path);
    if (cacheID != 0) {
        store->cache_ = TRTiledMapCache::initWithCacheID(cacheID);
        store->imageProcessQueue_ =
            platform::OperationQueue::create("com.kesora.maptile.image", 1);
    }
    return store;
}

TRTiledMapImageDAO::~TRTiledMapImageDAO() {
    if (imageProcessQueue_)
        imageProcessQueue_->cancelAllOperations();
}

std::optional<std::string> TRTiledMapImageDAO::imageFilePath() const {
    std::lock_guard guard(mutex_);
    return imageFilePath_;
}

void TRTiledMapImageDAO::setImageFilePath(const std::optional<std::string>& path) {
    std::lock_guard guard(mutex_);
    // The same path keeps the loaded picture, even if the file behind it has changed since.
    if (path == imageFilePath_)
        return;
    imageFilePath_ = path;
    fullImage_ = nullptr;
    originalImageSizeInPixel_ = KSGSize{};
    if (!path)
        return;
    // Decoded with the lock held: readers wait, and cannot see the new path with the old picture
    // or size.
    fullImage_ = loadImageAtPath(*path);
    if (fullImage_)
        originalImageSizeInPixel_ =
            KSGSize{fullImage_->width() * fullImage_->scale(), fullImage_->height() * fullImage_->scale()};
}

uint64_t TRTiledMapImageDAO::fileSize() const {
    // Takes a copy of the path, so the file is examined without the lock. The getter locks mutex_
    // itself, which is not recursive, so it must not be called with the lock held.
    auto path = imageFilePath();
    return path ? KSFileSizeAtPath(*path) : 0;
}

KSGSize TRTiledMapImageDAO::imageSizeInPixel() const {
    std::lock_guard guard(mutex_);
    return originalImageSizeInPixel_;
}

std::shared_ptr<KSImage> TRTiledMapImageDAO::fullImage() {
    std::lock_guard guard(mutex_);
    if (!fullImage_) {
        // The stand-in picture is drawn where the file cannot be read.
        fullImage_ = KSImageNamed("bad_tile_512");
        if (fullImage_)
            originalImageSizeInPixel_ = KSGSize{fullImage_->width() * fullImage_->scale(),
                                                fullImage_->height() * fullImage_->scale()};
    }
    return fullImage_;
}

std::optional<platform::Bytes> TRTiledMapImageDAO::tileDataForMapTileZoomTileXTileY(
    const MapRef& map, int32_t z, int32_t x, int32_t y, KSError* error) {
    // Another kind of map yields no data and leaves the error untouched.
    auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(map);
    if (!overlay)
        return std::nullopt;
    auto image = fullImage();
    if (!image) {
        KSSetError(error, TRTiledMapDAOError(TRTiledMapDAOErrorImageMissing));
        return std::nullopt;
    }
    KSGSize imageSize = imageSizeInPixel();
    TRMapRect outer = overlay->boundingMapRectWithoutRotation();
    TRMapRect tile = TRMapRectForTile(z, x, y);
    double rotation = overlay->rotation();
    KSGSize canvas{kTileSide, kTileSide};
    // The tile is turned into the overlay's frame instead of turning the picture, so the cut stays
    // a plain rect. The canvas grows to hold the turned square: at 45 degrees 256 points become
    // about 362.
    if (rotation != 0) {
        TRMapPoint centre{TRMapRectGetMidX(outer), TRMapRectGetMidY(outer)};
        tile = TRMapRectRotateAroundPoint(tile, centre, rotation);
        canvas = KSGSizeRotatedBoundingSize(canvas, rotation);
    }
    // Without overlap part stays null, and an empty tile is still drawn and encoded: a tile beside
    // the picture is a result, not an error.
    TRMapRect common = intersectionOfRects(outer, tile);
    std::shared_ptr<KSImage> part;
    KSGRect destination{};
    if (!TRMapRectIsNull(common)) {
        TRMapRect whole = TRMapRectMake(0, 0, imageSize.width, imageSize.height);
        // From map points to picture pixels: with an outer rect 1000 wide and a picture of 4000
        // pixels, an offset of 250 becomes pixel 1000. The second intersection trims what rounding
        // pushes past the picture's edge.
        TRMapRect source = intersectionOfRects(TRMapRectConvertBetweenRects(common, outer, whole),
                                               whole);
        if (!TRMapRectIsNull(source))
            part = KSImageProcess::subImageInRect(image, ksgRect(source));
        // The same common area, now measured within the tile: the right half of an unrotated tile
        // lands at x 128 with width 128.
        destination = roundedRect(TRMapRectConvertBetweenRects(
            common, tile, TRMapRectMake(0, 0, canvas.width, canvas.height)));
        // The rotated drawing has its origin in the middle of the tile, so the destination is
        // shifted by half the canvas to match.
        if (rotation != 0) {
            destination.origin.x -= canvas.width / 2;
            destination.origin.y -= canvas.height / 2;
        }
    }
    // Opaque requires that the picture cover the whole square; one starting at x 10 leaves a strip
    // that needs transparency. A rotated tile does not pass: its destination is centred on the
    // origin, so at 45 degrees its right edge reaches about 181, short of 256.
    bool opaque = part && !image->hasAlphaChannel() && overlay->alpha() == 1.0f &&
                  destination.origin.x <= 0 && destination.origin.y <= 0 &&
                  destination.origin.x + destination.size.width >= kTileSide &&
                  destination.origin.y + destination.size.height >= kTileSide;
    // Two densities at most: a screen scale of 3 still gives 2, and 1.5 gives 1.
    double scale = platform::mainScreenScale() > 1.5 ? 2 : 1;
    auto drawn = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        kTileSide, kTileSide, opaque, scale, [&](platform::GraphicsContext& context) {
            // Move first, then turn: the other order would swing the tile around its corner
            // instead of its centre.
            if (rotation != 0) {
                context.translate(kTileSide / 2, kTileSide / 2);
                context.rotate(-rotation);
            }
            if (part)
                KSImageProcess::drawImageInRect(
                    context, *part,
                    platform::Rect{destination.origin.x, destination.origin.y,
                                   destination.size.width, destination.size.height});
        });
    std::optional<platform::Bytes> data;
    if (drawn) {
        // JPEG has no transparency, so it is limited to opaque tiles, and to overlays with a cache
        // and a valid duration other than 0. The rest become PNG.
        if (cache() && opaque && overlay->validDuration() != 0)
            data = KSImageCodecEncodeJPEG(*drawn, {}, 0.9f, false);
        else
            data = KSImageCodecEncodePNG(*drawn, {});
    }
    if (!data || data->empty()) {
        KSSetError(error, TRTiledMapDAOError(TRTiledMapDAOErrorNoBitmap));
        return std::nullopt;
    }
    return data;
}

std::shared_ptr<KSImage> TRTiledMapImageDAO::thumbnailForSize(double width, double height) {
    auto path = imageFilePath();
    if (!path)
        return nullptr;
    double longest = std::trunc(std::max(width, height));
    // Up to and including 100 MiB (104857600 bytes) the full picture may be decoded; above that an
    // embedded preview has to do, which spares decoding a huge file for a small thumbnail.
    int64_t mode = KSFileSizeAtPath(*path) <= 104857600 ? KSMediaThumbnailModeEmbeddedOrFull
                                                        : KSMediaThumbnailModeEmbeddedOnly;
    auto thumbnail = KSMediaThumbnailOfImageURL(*path, longest, mode, nullptr);
    if (!thumbnail)
        return nullptr;
    return KSImageProcess::resizeImageWithScaleModeNewSizeNewScaleBorderImageEdgeInsets(
        thumbnail, 2, KSGSize{width, height}, platform::mainScreenScale(),
        KSImageNamed("imageoverlay_thumb_bg"), KSGEdgeInsetsMake(4, 5, 6, 5));
}
