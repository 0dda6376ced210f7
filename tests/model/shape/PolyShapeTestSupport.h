/*
 * Reads drawn output back as bytes so that shape tests can compare colours. A test draws into the
 * context from makeCanvas, pixelsOf copies the bitmap into a Pixels, and near compares one pixel
 * with the wanted colour. The copy owns its bytes, so later drawing does not change it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/values/KSColor.h"
#include "geometry/tiles/TRTileMath.h"
#include "platform/Device.h"
#include "platform/graphics/GraphicsContext.h"
#include "support/GeometryTestSupport.h"

namespace polyshape_test {

using tervio::test::ScreenScale;

using RGBA = std::array<int, 4>;

// Straight RGBA bytes of a drawn bitmap, read by pixel.
class Pixels {
public:
    explicit Pixels(const platform::Bitmap& bitmap)
        : width_(bitmap.width()), height_(bitmap.height()), bytes_(size_t(width_) * height_ * 4) {
        bitmap.copyToRGBA(bytes_.data());
    }
    // No range check: x must be below the width and y below the height. Rows follow each other
    // without padding.
    RGBA at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &bytes_[(size_t(y) * width_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    bool isBlank() const {
        // Alpha is the fourth byte of a pixel, hence the start at 3; colour bytes are not looked
        // at.
        for (size_t i = 3; i < bytes_.size(); i += 4) {
            if (bytes_[i] != 0)
                return false;
        }
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    uint32_t width_;
    uint32_t height_;
    std::vector<uint8_t> bytes_;
};

// A transparent 256 x 256 context at scale 1.
inline std::unique_ptr<platform::GraphicsContext> makeCanvas() {
    return platform::GraphicsContext::makeImageContext({256, 256}, false, 1.0);
}

inline Pixels pixelsOf(platform::GraphicsContext& context) {
    return Pixels(*context.makeBitmap());
}

// Colour components within a tolerance (antialiasing and premultiplication).
inline bool near(const RGBA& got, const RGBA& want, int tolerance = 3) {
    for (int i = 0; i < 4; ++i) {
        if (got[i] < want[i] - tolerance || got[i] > want[i] + tolerance)
            return false;
    }
    return true;
}

} // namespace polyshape_test
