#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/Bitmap.h"

// Orientations of a picture as stored: the turn that shows its bitmap
// upright. The rotated ones (left, right and their mirrored forms) swap
// width and height.
enum KSImageOrientation : int64_t {
    KSImageOrientationUp = 0,
    KSImageOrientationDown = 1,
    KSImageOrientationLeft = 2,
    KSImageOrientationRight = 3,
    KSImageOrientationUpMirrored = 4,
    KSImageOrientationDownMirrored = 5,
    KSImageOrientationLeftMirrored = 6,
    KSImageOrientationRightMirrored = 7,
};

inline bool KSImageOrientationIsRotated(int64_t orientation) {
    return orientation == KSImageOrientationLeft || orientation == KSImageOrientationRight ||
           orientation == KSImageOrientationLeftMirrored ||
           orientation == KSImageOrientationRightMirrored;
}

// What the bitmap's fourth channel means, numbered as the platform's bitmap
// alpha info.
enum KSImageAlphaInfo : uint32_t {
    KSImageAlphaNone = 0,
    KSImageAlphaPremultipliedLast = 1,
    KSImageAlphaPremultipliedFirst = 2,
    KSImageAlphaLast = 3,
    KSImageAlphaFirst = 4,
    KSImageAlphaNoneSkipLast = 5,
    KSImageAlphaNoneSkipFirst = 6,
    KSImageAlphaOnly = 7,
};

// The parts of an image (points) that keep their size when it is stretched.
struct KSImageCapInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const KSImageCapInsets&) const = default;
};

// A bitmap image: pixelWidth x pixelHeight pixels of 8-bit red, green, blue
// and alpha (not premultiplied), rows top to bottom, the scale that turns
// pixels into points (2 for a picture taken at twice the screen density),
// the orientation that shows it upright, its cap insets and alpha info.
//
// An image made by drawing keeps the context's bitmap and reads its RGBA
// pixels out only when asked; an image made from RGBA pixels makes its
// bitmap on first drawing. Either form is kept until the pixels are changed
// through the non-const accessors.
class KSImage {
public:
    KSImage(uint32_t pixelWidth, uint32_t pixelHeight, double scale = 1.0);
    KSImage(uint32_t pixelWidth, uint32_t pixelHeight, std::vector<uint8_t> rgba,
            double scale = 1.0);
    // An image over drawn pixels. The alpha info follows the bitmap: none-skip-
    // first for an opaque one, premultiplied-first otherwise.
    KSImage(std::shared_ptr<const platform::Bitmap> bitmap, double scale,
            int64_t orientation = KSImageOrientationUp);
    KSImage(const KSImage& other);
    KSImage& operator=(const KSImage& other);

    uint32_t pixelWidth() const { return width_; }
    uint32_t pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    // The size in points, upright: the rotated orientations swap the sides.
    double width() const;
    double height() const;

    int64_t orientation() const { return orientation_; }
    void setOrientation(int64_t orientation) { orientation_ = orientation; }
    const KSImageCapInsets& capInsets() const { return capInsets_; }
    void setCapInsets(const KSImageCapInsets& insets) { capInsets_ = insets; }
    KSImageAlphaInfo alphaInfo() const { return alphaInfo_; }
    void setAlphaInfo(KSImageAlphaInfo info) { alphaInfo_ = info; }
    // Premultiplied or straight alpha, first or last, or alpha only.
    bool hasAlphaChannel() const;

    const std::vector<uint8_t>& rgba() const;
    std::vector<uint8_t>& rgba();
    // The pixel at (x, y); nothing is checked beyond the bounds.
    uint8_t* pixelAt(uint32_t x, uint32_t y) {
        prepareForWriting();
        return &rgba_[(size_t(y) * width_ + x) * 4];
    }
    const uint8_t* pixelAt(uint32_t x, uint32_t y) const {
        return &rgba()[(size_t(y) * width_ + x) * 4];
    }

    // The pixels as a drawable bitmap (made on first use; nil for an empty
    // image).
    std::shared_ptr<const platform::Bitmap> bitmap() const;
    // The same pixels with another scale and orientation; the bitmap is
    // shared, not copied.
    std::shared_ptr<KSImage> imageWithScaleOrientation(double scale, int64_t orientation) const;

    // A copy scaled to fit inside maxSide x maxSide pixels (box filter).
    std::shared_ptr<KSImage> imageFittingInside(uint32_t maxSide) const;

private:
    enum : uint8_t { kHasRGBA = 1, kHasBitmap = 2 };

    void prepareForWriting() {
        if (state_.load(std::memory_order_relaxed) != kHasRGBA)
            dropBitmapForWriting();
    }
    void dropBitmapForWriting();
    void copyFrom(const KSImage& other);

    uint32_t width_;
    uint32_t height_;
    double scale_;
    int64_t orientation_ = KSImageOrientationUp;
    KSImageCapInsets capInsets_;
    KSImageAlphaInfo alphaInfo_ = KSImageAlphaLast;
    // Either form may be made lazily from the other by const readers, so
    // the making is under the lock and announced by the state bits.
    mutable std::mutex lock_;
    mutable std::atomic<uint8_t> state_{0};
    mutable std::vector<uint8_t> rgba_;
    mutable std::shared_ptr<const platform::Bitmap> bitmap_;
};
