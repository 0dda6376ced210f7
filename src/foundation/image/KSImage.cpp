/*
 * Holds a picture as RGBA bytes, as a platform bitmap or as both, and makes the missing form when
 * a const reader first asks for it. The bits in state_ tell which forms are ready; they are set
 * with release order after the form is written, so a reader that sees its bit with acquire order
 * can skip the lock. Writing goes through prepareForWriting, which drops the bitmap so that a
 * later drawing makes it again from the changed pixels.
 */
#include "foundation/image/KSImage.h"

#include <algorithm>
#include <cmath>

KSImage::KSImage(uint32_t pixelWidth, uint32_t pixelHeight, double scale)
    : KSImage(pixelWidth, pixelHeight, std::vector<uint8_t>(size_t(pixelWidth) * pixelHeight * 4),
              scale) {}

KSImage::KSImage(uint32_t pixelWidth, uint32_t pixelHeight, std::vector<uint8_t> rgba, double scale)
    : width_(pixelWidth), height_(pixelHeight), scale_(scale > 0 ? scale : 1.0), state_(kHasRGBA),
      rgba_(std::move(rgba)) {
    // Brings the buffer to exactly width * height * 4 bytes, filling a short one with zeros and
    // cutting a long one, so that pixelAt stays inside it for coordinates within the bounds.
    rgba_.resize(size_t(width_) * height_ * 4);
}

// A null bitmap gives a 0 x 0 image whose empty RGBA form counts as ready. bitmap_ is declared
// last and so initialized last: the members before it can still read the parameter it is moved
// from.
KSImage::KSImage(std::shared_ptr<const platform::Bitmap> bitmap, double scale, int64_t orientation)
    : width_(bitmap ? bitmap->width() : 0), height_(bitmap ? bitmap->height() : 0),
      scale_(scale > 0 ? scale : 1.0), orientation_(orientation),
      alphaInfo_(bitmap && bitmap->isOpaque() ? KSImageAlphaNoneSkipFirst
                                              : KSImageAlphaPremultipliedFirst),
      state_(bitmap ? kHasBitmap : kHasRGBA), bitmap_(std::move(bitmap)) {}

KSImage::KSImage(const KSImage& other) {
    copyFrom(other);
}

KSImage& KSImage::operator=(const KSImage& other) {
    if (this != &other)
        copyFrom(other);
    return *this;
}

void KSImage::copyFrom(const KSImage& other) {
    // Const readers may be making the source's other form at this moment; its lock keeps the state
    // and both forms in step during the copy.
    std::lock_guard<std::mutex> guard(other.lock_);
    width_ = other.width_;
    height_ = other.height_;
    scale_ = other.scale_;
    orientation_ = other.orientation_;
    capInsets_ = other.capInsets_;
    alphaInfo_ = other.alphaInfo_;
    uint8_t state = other.state_.load(std::memory_order_acquire);
    // The bitmap never changes, so sharing it is enough; the RGBA pixels
    // are copied only when there is no bitmap to make them from again.
    bitmap_ = (state & kHasBitmap) ? other.bitmap_ : nullptr;
    if (state & kHasBitmap)
        rgba_.clear();
    else
        rgba_ = other.rgba_;
    state_.store((state & kHasBitmap) ? kHasBitmap : kHasRGBA, std::memory_order_release);
}

double KSImage::width() const {
    // 4000 x 3000 pixels at scale 2, turned left, are 1500 points wide and 2000 high.
    return (KSImageOrientationIsRotated(orientation_) ? height_ : width_) / scale_;
}

double KSImage::height() const {
    return (KSImageOrientationIsRotated(orientation_) ? width_ : height_) / scale_;
}

bool KSImage::hasAlphaChannel() const {
    switch (alphaInfo_) {
    case KSImageAlphaNone:
    case KSImageAlphaNoneSkipLast:
    case KSImageAlphaNoneSkipFirst:
        return false;
    default:
        return true;
    }
}

const std::vector<uint8_t>& KSImage::rgba() const {
    if (state_.load(std::memory_order_acquire) & kHasRGBA)
        return rgba_;
    std::lock_guard<std::mutex> guard(lock_);
    // Another thread may have read the pixels out while this one waited for the lock.
    if (!(state_.load(std::memory_order_relaxed) & kHasRGBA)) {
        rgba_.assign(size_t(width_) * height_ * 4, 0);
        if (bitmap_)
            bitmap_->copyToRGBA(rgba_.data());
        state_.fetch_or(kHasRGBA, std::memory_order_release);
    }
    return rgba_;
}

std::vector<uint8_t>& KSImage::rgba() {
    prepareForWriting();
    return rgba_;
}

void KSImage::dropBitmapForWriting() {
    // Reads the pixels out while the bitmap still exists, and before locking, because rgba() may
    // take the same non-recursive lock.
    static_cast<const KSImage*>(this)->rgba();
    std::lock_guard<std::mutex> guard(lock_);
    bitmap_.reset();
    state_.store(kHasRGBA, std::memory_order_release);
}

std::shared_ptr<const platform::Bitmap> KSImage::bitmap() const {
    if (state_.load(std::memory_order_acquire) & kHasBitmap)
        return bitmap_;
    std::lock_guard<std::mutex> guard(lock_);
    if (!(state_.load(std::memory_order_relaxed) & kHasBitmap)) {
        if (width_ == 0 || height_ == 0)
            return nullptr;
        bitmap_ = platform::Bitmap::fromRGBA(rgba_.data(), width_, height_, !hasAlphaChannel());
        // A failure sets no bit, so the next call tries again.
        if (!bitmap_)
            return nullptr;
        state_.fetch_or(kHasBitmap, std::memory_order_release);
    }
    return bitmap_;
}

std::shared_ptr<KSImage> KSImage::imageWithScaleOrientation(double scale,
                                                            int64_t orientation) const {
    auto image = std::make_shared<KSImage>(*this);
    image->scale_ = scale > 0 ? scale : 1.0;
    image->orientation_ = orientation;
    return image;
}

std::shared_ptr<KSImage> KSImage::imageFittingInside(uint32_t maxSide) const {
    if (width_ == 0 || height_ == 0 || maxSide == 0)
        return std::make_shared<KSImage>(0, 0, scale_);
    double factor = std::min(1.0, double(maxSide) / double(std::max(width_, height_)));
    // The factor is at most 1, so nothing is enlarged. A thin picture keeps one pixel: 5000 x 1
    // into 100 gives a height of 0.02, which rounds to 0 and is raised to 1.
    uint32_t w = std::max<uint32_t>(1, uint32_t(std::lround(width_ * factor)));
    uint32_t h = std::max<uint32_t>(1, uint32_t(std::lround(height_ * factor)));
    auto out = std::make_shared<KSImage>(w, h, scale_);
    const KSImage& source = *this;
    for (uint32_t y = 0; y < h; ++y) {
        // Neighbouring boxes share their edge, without gap or overlap: 5 rows shrunk to 2 give
        // rows 0 to 1 and 2 to 4. The product is 64-bit because row times height can pass 32 bits.
        uint32_t y0 = uint32_t(uint64_t(y) * height_ / h);
        uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * height_ / h));
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t x0 = uint32_t(uint64_t(x) * width_ / w);
            uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * width_ / w));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += source.pixelAt(sx, sy)[c];
            uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out->pixelAt(x, y)[c] = uint8_t(sum[c] / n);
        }
    }
    return out;
}
