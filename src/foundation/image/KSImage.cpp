#include "foundation/image/KSImage.h"

#include <algorithm>
#include <cmath>

KSImage::KSImage(uint32_t pixelWidth, uint32_t pixelHeight, double scale)
    : KSImage(pixelWidth, pixelHeight, std::vector<uint8_t>(size_t(pixelWidth) * pixelHeight * 4),
              scale) {}

KSImage::KSImage(uint32_t pixelWidth, uint32_t pixelHeight, std::vector<uint8_t> rgba, double scale)
    : width_(pixelWidth), height_(pixelHeight), scale_(scale > 0 ? scale : 1.0),
      rgba_(std::move(rgba)) {
    rgba_.resize(size_t(width_) * height_ * 4);
}

std::shared_ptr<KSImage> KSImage::imageFittingInside(uint32_t maxSide) const {
    if (width_ == 0 || height_ == 0 || maxSide == 0)
        return std::make_shared<KSImage>(0, 0, scale_);
    double factor = std::min(1.0, double(maxSide) / double(std::max(width_, height_)));
    uint32_t w = std::max<uint32_t>(1, uint32_t(std::lround(width_ * factor)));
    uint32_t h = std::max<uint32_t>(1, uint32_t(std::lround(height_ * factor)));
    auto out = std::make_shared<KSImage>(w, h, scale_);
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t y0 = uint32_t(uint64_t(y) * height_ / h);
        uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * height_ / h));
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t x0 = uint32_t(uint64_t(x) * width_ / w);
            uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * width_ / w));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += pixelAt(sx, sy)[c];
            uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out->pixelAt(x, y)[c] = uint8_t(sum[c] / n);
        }
    }
    return out;
}
