#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A bitmap image: width x height pixels of 8-bit red, green, blue and alpha
// (not premultiplied), rows top to bottom, and the scale that turns pixels
// into points (2 for a picture taken at twice the screen density).
class KSImage {
public:
    KSImage(uint32_t pixelWidth, uint32_t pixelHeight, double scale = 1.0);
    KSImage(uint32_t pixelWidth, uint32_t pixelHeight, std::vector<uint8_t> rgba,
            double scale = 1.0);

    uint32_t pixelWidth() const { return width_; }
    uint32_t pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    // The size in points.
    double width() const { return width_ / scale_; }
    double height() const { return height_ / scale_; }

    const std::vector<uint8_t>& rgba() const { return rgba_; }
    std::vector<uint8_t>& rgba() { return rgba_; }
    // The pixel at (x, y); nothing is checked beyond the bounds.
    uint8_t* pixelAt(uint32_t x, uint32_t y) { return &rgba_[(size_t(y) * width_ + x) * 4]; }
    const uint8_t* pixelAt(uint32_t x, uint32_t y) const {
        return &rgba_[(size_t(y) * width_ + x) * 4];
    }

    // A copy scaled to fit inside maxSide x maxSide pixels (box filter).
    std::shared_ptr<KSImage> imageFittingInside(uint32_t maxSide) const;

private:
    uint32_t width_;
    uint32_t height_;
    double scale_;
    std::vector<uint8_t> rgba_;
};
