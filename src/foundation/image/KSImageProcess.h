#pragma once

#include <functional>
#include <memory>

#include <cairo.h>

#include "foundation/image/KSImage.h"

// Image drawing on bitmap contexts (the image-processing extension of the
// platform's image class). Contexts are Cairo image surfaces; the drawing
// block works in points, with y growing downwards.
namespace KSImageProcess {

using DrawBlock = std::function<void(cairo_t* context)>;

// Begins a bitmap context of the size (points) at the scale (0: the main
// screen's), opaque (starting black, alpha ignored) or transparent,
// calls the block with it when one is given, and answers the image; nil for
// an empty size or a context that cannot be made.
std::shared_ptr<KSImage> imageOfSizeOpaqueScaleOnDraw(double width, double height, bool opaque,
                                                      double scale, const DrawBlock& onDraw);

// A Cairo surface (ARGB32, premultiplied) holding the image's pixels, to
// draw the image into a context; nil for an empty image.
cairo_surface_t* createSurfaceFromImage(const KSImage& image);

} // namespace KSImageProcess
