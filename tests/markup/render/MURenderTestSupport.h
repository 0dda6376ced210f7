/*
 * Renders annotations into an in-memory bitmap so that tests can check single pixels. Drawing goes
 * straight to the context; the first call of at() or pixels() copies the bitmap into rgba_, and
 * later calls reuse that copy. A test therefore finishes its drawing before it samples, or calls
 * read() again to see what was drawn since.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageCodec.h"
#include "markup/render/MUAnnotationRender.h"
#include "platform/graphics/GraphicsContext.h"

namespace tervio::test {

struct MarkupPixel {
    int r, g, b, a;
};

// A 256 x 256 transparent surface at scale 1 with the pixels read back
// after drawing.
class MarkupSurface {
public:
    explicit MarkupSurface(double side = 256)
        : context_(platform::GraphicsContext::makeImageContext({side, side}, false, 1)),
          side_(int(side)) {}
    platform::GraphicsContext* context() { return context_.get(); }

    void draw(const std::shared_ptr<MUAnnotation>& annotation, bool hitTest = false,
              double zoomScale = 1) {
        auto render = MUAnnotationRender::renderForAnnotation(annotation);
        // The bounds are the whole surface, so where an annotation lands depends on its own
        // geometry and on the context's transform.
        render->drawInBoundsContextZoomScaleHitTest(KSGRect{{0, 0}, {double(side_), double(side_)}},
                                                    context_.get(), zoomScale, hitTest);
    }

    void read() {
        auto bitmap = context_->makeBitmap();
        rgba_.resize(size_t(side_) * side_ * 4);
        bitmap->copyToRGBA(rgba_.data());
    }
    // The pixel holding the point (x, y).
    MarkupPixel at(double x, double y) {
        if (rgba_.empty())
            read();
        // Floor, not a plain cast: -0.5 becomes -1 and counts as outside, where a cast would give
        // 0 and read the first column.
        int px = int(std::floor(x)), py = int(std::floor(y));
        if (px < 0 || py < 0 || px >= side_ || py >= side_)
            return {0, 0, 0, 0};
        // Rows follow each other with four bytes a pixel: at side 256, pixel (2, 1) starts at byte
        // (256 + 2) * 4 = 1032.
        const uint8_t* p = &rgba_[(size_t(py) * side_ + px) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    const std::vector<uint8_t>& pixels() {
        if (rgba_.empty())
            read();
        return rgba_;
    }
    // Writes the surface as a PNG into $TERVIO_MARKUP_PNG_DIR, when set, to
    // look at by eye.
    void saveForLooking(const std::string& name) {
        const char* dir = std::getenv("TERVIO_MARKUP_PNG_DIR");
        if (!dir)
            return;
        KSImage image(context_->makeBitmap(), 1);
        auto png = KSImageCodecEncodePNG(image, platform::Dictionary());
        if (png)
            if (FILE* f = std::fopen((std::string(dir) + "/" + name + ".png").c_str(), "wb")) {
                std::fwrite(png->data(), 1, png->size(), f);
                std::fclose(f);
            }
    }

private:
    std::unique_ptr<platform::GraphicsContext> context_;
    int side_;
    std::vector<uint8_t> rgba_;
};

} // namespace tervio::test
