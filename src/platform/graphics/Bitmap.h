#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using cairo_surface_t = struct _cairo_surface;

namespace platform {

// Pixels as a context draws them: premultiplied 32-bit ARGB words in native
// byte order (Cairo's image format), rows top to bottom. A bitmap does not
// change once made, so images share one freely, across threads too.
class Bitmap {
public:
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Straight (not premultiplied) RGBA bytes, width x height; an opaque
    // bitmap ignores the alpha bytes. Nil for an empty size or when the
    // surface cannot be made.
    static std::shared_ptr<const Bitmap> fromRGBA(const uint8_t* rgba, uint32_t width,
                                                  uint32_t height, bool opaque);
    // Takes over the caller's reference to an image surface.
    static std::shared_ptr<const Bitmap> adoptSurface(cairo_surface_t* surface, bool opaque);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool isOpaque() const { return opaque_; }
    cairo_surface_t* surface() const { return surface_; }

    // Writes width x height straight RGBA pixels to out.
    void copyToRGBA(uint8_t* out) const;
    // Paints the bitmap over width x height straight RGBA pixels in place
    // (source over): a drawing made apart laid onto decoded pixels without
    // turning them into a bitmap and back.
    void drawOverRGBA(uint8_t* rgba) const;
    // The same onto rows rowBytes apart: a tile laid onto its place in a
    // larger picture.
    void drawOverRGBA(uint8_t* rgba, size_t rowBytes) const;
    // The part (x, y, width, height) in pixels, clamped to the bitmap; nil
    // when nothing is left.
    std::shared_ptr<const Bitmap> croppedTo(int64_t x, int64_t y, int64_t width,
                                            int64_t height) const;

private:
    Bitmap(cairo_surface_t* surface, bool opaque);

    cairo_surface_t* surface_;
    uint32_t width_;
    uint32_t height_;
    bool opaque_;
};

} // namespace platform
