/*
 * Supplies the media tests with images of known pixels, paths inside the test home and files with
 * given bytes.
 */
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/Value.h"
#include "support/TestHome.h"

namespace media_test {

// A w x h image of a horizontal red ramp over blue, opaque unless `alpha`
// is below 255.
inline std::shared_ptr<KSImage> rampImage(uint32_t w, uint32_t h, uint8_t alpha = 255) {
    auto image = std::make_shared<KSImage>(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            // Dividing by w - 1 makes the last column reach 255: a width of 4 gives 0, 85, 170,
            // 255. A width of 1 divides by 1 instead of 0.
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = 40;
            p[2] = 200;
            p[3] = alpha;
        }
    image->setAlphaInfo(alpha == 255 ? KSImageAlphaNoneSkipLast : KSImageAlphaLast);
    return image;
}

inline std::string homePath(const std::string& name) {
    return tervio::test::testHome() + "/" + name;
}

inline void writeBytes(const std::string& path, const platform::Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // An unopenable file is passed over silently; the test notices only when it reads the path.
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

inline platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

} // namespace media_test
