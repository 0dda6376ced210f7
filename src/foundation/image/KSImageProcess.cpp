#include "foundation/image/KSImageProcess.h"

#include <cmath>
#include <cstring>

#include "platform/Device.h"

namespace KSImageProcess {

namespace {

// Cairo keeps ARGB32 pixels as native-endian 32-bit words, premultiplied.
void copyFromSurface(cairo_surface_t* surface, bool opaque, KSImage& image) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < image.pixelHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (uint32_t x = 0; x < image.pixelWidth(); ++x) {
            uint32_t word = row[x];
            uint32_t a = opaque ? 255 : word >> 24;
            uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
            uint8_t* out = image.pixelAt(x, y);
            if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            out[0] = uint8_t(std::min(255u, (r * 255 + a / 2) / a));
            out[1] = uint8_t(std::min(255u, (g * 255 + a / 2) / a));
            out[2] = uint8_t(std::min(255u, (b * 255 + a / 2) / a));
            out[3] = uint8_t(a);
        }
    }
}

} // namespace

std::shared_ptr<KSImage> imageOfSizeOpaqueScaleOnDraw(double width, double height, bool opaque,
                                                      double scale, const DrawBlock& onDraw) {
    if (scale <= 0)
        scale = platform::currentDevice().screenScale;
    if (!(width > 0) || !(height > 0) || !(scale > 0))
        return nullptr;
    double pixelWidth = std::ceil(width * scale), pixelHeight = std::ceil(height * scale);
    if (pixelWidth > 32767 || pixelHeight > 32767) // Cairo's limit for image surfaces
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(
        opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(pixelWidth), int(pixelHeight));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* context = cairo_create(surface);
    cairo_scale(context, scale, scale);
    if (onDraw)
        onDraw(context);
    cairo_destroy(context);
    auto image = std::make_shared<KSImage>(uint32_t(pixelWidth), uint32_t(pixelHeight), scale);
    copyFromSurface(surface, opaque, *image);
    cairo_surface_destroy(surface);
    return image;
}

cairo_surface_t* createSurfaceFromImage(const KSImage& image) {
    if (image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(image.pixelWidth()), int(image.pixelHeight()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < image.pixelHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (uint32_t x = 0; x < image.pixelWidth(); ++x) {
            const uint8_t* p = image.pixelAt(x, y);
            uint32_t a = p[3];
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255,
                     b = (p[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace KSImageProcess
