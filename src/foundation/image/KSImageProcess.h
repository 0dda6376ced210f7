#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/image/KSImage.h"
#include "platform/graphics/GraphicsContext.h"

// Image contexts of the image-processing extension of the image value:
// the drawing block works in points, with y growing downwards. The rest of
// the extension (composition, scaling, tinting, text) lives with the UI kit.
namespace KSImageProcess {

using DrawBlock = std::function<void(platform::GraphicsContext& context)>;

// Begins a bitmap context of the size (points) at the scale (0 or less: the
// main screen's), opaque (starting black, alpha ignored) or transparent;
// calls the block with it, as the current context, when one is given; and
// answers the image. Nil for an empty size or a context that cannot be made.
std::shared_ptr<KSImage> imageOfSizeOpaqueScaleOnDraw(double width, double height, bool opaque,
                                                      double scale, const DrawBlock& onDraw);

// The transform that, concatenated to a context, makes a bitmap drawn with
// the platform's bitmap call into outRect show upright in the rect; outRect
// is the rect, or for the rotated orientations the rect with x and y and
// width and height swapped. Orientations past 7 give the identity.
platform::AffineTransform transformForImageOrientation(int64_t orientation,
                                                       const platform::Rect& rect,
                                                       platform::Rect* outRect);

// The image's bitmap placed upright in the rect of the current drawing:
// the platform's bitmap call with the orientation's turn applied. Nothing
// for a nil or empty image.
void drawImageInRect(platform::GraphicsContext& context, const KSImage& image,
                     const platform::Rect& rect);

// The image tinted with the colour in the blend mode (only where the image
// is not transparent), then drawn at the alpha. The image itself when
// there is nothing to do; nil for a nil image or one without a bitmap.
std::shared_ptr<KSImage> imageBlendWithColorBlendModeAlpha(const std::shared_ptr<KSImage>& image,
                                                           std::optional<platform::Color> color,
                                                           platform::BlendMode mode, float alpha);

} // namespace KSImageProcess
