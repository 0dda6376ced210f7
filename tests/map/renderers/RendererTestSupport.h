#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "map/platform/TileDriver.h"
#include "platform/graphics/Bitmap.h"

namespace renderers_test {

struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
};

// The straight RGBA pixels of a drawn tile, probed by pixel.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
    explicit Pixels(const std::shared_ptr<const platform::Bitmap>& bitmap) {
        if (!bitmap)
            return;
        width = bitmap->width();
        height = bitmap->height();
        bytes.resize(size_t(width) * height * 4);
        bitmap->copyToRGBA(bytes.data());
    }
    RGBA at(int x, int y) const {
        if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height)
            return {-1, -1, -1, -1};
        const uint8_t* p = &bytes[(size_t(y) * width + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// A 256-pixel tile's map point at a pixel position (fractions allowed).
inline TRMapPoint mapPointAtPixel(const platform::MapTile& tile, double px, double py) {
    TRMapRect r = platform::TileDriver::mapRectForTile(tile);
    return {r.origin.x + px * r.size.width / platform::TileDriver::tilePixels,
            r.origin.y + py * r.size.height / platform::TileDriver::tilePixels};
}

} // namespace renderers_test
