/*
 * Converts between straight RGBA bytes and Cairo's premultiplied words, and crops or composites
 * the result. Surfaces enter through fromRGBA or adoptSurface, which check them before the private
 * constructor takes over the reference, so the other methods read pixels without testing the
 * status again. Direct memory access follows Cairo's protocol: flush before touching the data,
 * mark dirty after writing it. Opaque bitmaps use RGB24, whose top byte means nothing, so readers
 * take alpha from the opaque flag instead.
 */
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cairo.h>

namespace platform {

// Takes over the caller's reference, which the destructor gives back. The surface must already be
// known to be a valid image surface, since its size is read here unchecked.
Bitmap::Bitmap(cairo_surface_t* surface, bool opaque)
    : surface_(surface), width_(uint32_t(cairo_image_surface_get_width(surface))),
      height_(uint32_t(cairo_image_surface_get_height(surface))), opaque_(opaque) {}

Bitmap::~Bitmap() {
    cairo_surface_destroy(surface_);
}

std::shared_ptr<const Bitmap> Bitmap::adoptSurface(cairo_surface_t* surface, bool opaque) {
    if (!surface)
        return nullptr;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        // Ownership passed in with the call, so a refused surface is released here and the caller
        // must not destroy it in either case.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Finishes pending drawing so that later reads through the data pointer see it.
    cairo_surface_flush(surface);
    return std::shared_ptr<const Bitmap>(new Bitmap(surface, opaque));
}

std::shared_ptr<const Bitmap> Bitmap::fromRGBA(const uint8_t* rgba, uint32_t width, uint32_t height,
                                               bool opaque) {
    // Refuses sizes beyond Cairo's image limit before the casts to int below. The caller's buffer
    // must hold width * height * 4 bytes.
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(
        opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are found by stride, which Cairo chooses and which need not equal width * 4.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        const uint8_t* p = rgba + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            uint32_t a = opaque ? 255 : p[3];
            if (a == 255) {
                // Full alpha needs no multiplication: (c * 255 + 127) / 255 is c again.
                row[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                continue;
            }
            // Premultiplies with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255,
                     b = (p[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Tells Cairo that the pixels changed behind its back, so that it drops anything it had
    // cached.
    cairo_surface_mark_dirty(surface);
    return std::shared_ptr<const Bitmap>(new Bitmap(surface, opaque));
}

void Bitmap::copyToRGBA(uint8_t* out) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    for (uint32_t y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (uint32_t x = 0; x < width_; ++x, out += 4) {
            uint32_t word = row[x];
            uint32_t a = opaque_ ? 255 : word >> 24;
            uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
            // Colour cannot be recovered at zero alpha, and the division below would fail.
            if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
            } else if (a == 255) {
                out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = 255;
            } else {
                // Undoes the premultiplication, rounded to nearest. The trip can lose a step: 200
                // at alpha 128 was stored as 100 and returns as (25500 + 64) / 128 = 199. The cap
                // covers adopted words whose colour exceeds their alpha.
                out[0] = uint8_t(std::min(255u, (r * 255 + a / 2) / a));
                out[1] = uint8_t(std::min(255u, (g * 255 + a / 2) / a));
                out[2] = uint8_t(std::min(255u, (b * 255 + a / 2) / a));
                out[3] = uint8_t(a);
            }
        }
    }
}

void Bitmap::drawOverRGBA(uint8_t* rgba) const {
    drawOverRGBA(rgba, size_t(width_) * 4);
}

// Each row of rgba needs width * 4 writable bytes; bytes between that and rowBytes are left alone.
void Bitmap::drawOverRGBA(uint8_t* rgba, size_t rowBytes) const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    for (uint32_t y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        uint8_t* out = rgba + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < width_; ++x, out += 4) {
            uint32_t word = row[x];
            uint32_t a = opaque_ ? 255 : word >> 24;
            if (a == 0)
                continue;
            // Premultiplied source channels.
            uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
            if (a == 255) {
                out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = 255;
                continue;
            }
            uint32_t keep = 255 - a;
            uint32_t da = out[3];
            if (da == 255) {
                // Over an opaque pixel the result stays opaque, so no division is needed and
                // out[3] keeps its 255. Premultiplied 100 at alpha 128 over 50 gives 100 + (50 *
                // 127 + 127) / 255 = 125.
                out[0] = uint8_t(r + (out[0] * keep + 127) / 255);
                out[1] = uint8_t(g + (out[1] * keep + 127) / 255);
                out[2] = uint8_t(b + (out[2] * keep + 127) / 255);
                continue;
            }
            // Both translucent: premultiplied sum, then back to straight.
            uint32_t under = (da * keep + 127) / 255;
            uint32_t oa = a + under;
            if (oa == 0)
                continue;
            // With both alphas 128, under is 64 and oa is 192, so premultiplied 100 over straight
            // 50 gives (25500 + 3200 + 96) / 192 = 149. Over an empty pixel under is 0 and this
            // becomes the same division as in copyToRGBA.
            out[0] = uint8_t(std::min(255u, ((r * 255 + out[0] * under) + oa / 2) / oa));
            out[1] = uint8_t(std::min(255u, ((g * 255 + out[1] * under) + oa / 2) / oa));
            out[2] = uint8_t(std::min(255u, ((b * 255 + out[2] * under) + oa / 2) / oa));
            out[3] = uint8_t(oa);
        }
    }
}

std::shared_ptr<const Bitmap> Bitmap::croppedTo(int64_t x, int64_t y, int64_t width,
                                                int64_t height) const {
    // Clamps both edges separately: x = -5 with width 20 on a bitmap 10 wide keeps columns 0 to
    // 10, not a shifted range.
    int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    int64_t x1 = std::min<int64_t>(width_, x + width), y1 = std::min<int64_t>(height_, y + height);
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    cairo_surface_t* out = cairo_image_surface_create(
        opaque_ ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(x1 - x0), int(y1 - y0));
    cairo_t* cr = cairo_create(out);
    // Source replaces the new surface's pixels, alpha included, instead of blending with them. The
    // whole-pixel offset below means nothing is resampled.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, double(-x0), double(-y0));
    cairo_paint(cr);
    cairo_destroy(cr);
    // A failed create needs no test above, because Cairo ignores drawing on a context in error and
    // adoptSurface then rejects and frees the surface.
    return adoptSurface(out, opaque_);
}

} // namespace platform
