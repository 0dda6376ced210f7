#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "geometry/plane/KSGPath.h"
#include "foundation/plane/KSGTypes.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

// The common library's drawing functions on a context with y growing
// downwards: rounded-rect and bubble paths, the rounded box, rect arithmetic
// for shadows and strokes, image orientation transforms, image drawing by
// content mode, in nine parts or in a rounded clip, cropping, outlined text,
// labels at an anchor and symbols repeated along a path. Colours, fonts and
// texts given as nil are empty optionals.

// Where a label goes: the point, the anchor mode of KSGRectMakeAnchoredAtPoint
// that places the label's rect there, the angle in radians, an offset and
// the widest the label may be.
struct KSTextLabelPlacement {
    double x = 0;
    double y = 0;
    int32_t anchorMode = 0;
    double angle = 0;
    double offsetX = 0;
    double offsetY = 0;
    double maxWidth = 0;
};

// Hands out a context for the size a text needs (the box's max-x and
// max-y); nil stops the drawing.
using KSContextProvider = std::function<platform::GraphicsContext*(double width, double height)>;

inline platform::Rect KSPlatformRect(const KSGRect& r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}
inline KSGRect KSGRectFromPlatform(const platform::Rect& r) {
    return KSGRect{{r.x, r.y}, {r.width, r.height}};
}

// The plane path as the drawing layer's path.
platform::Path KSPathFromKSGPath(const KSGPath& path);

// Paths and boxes.
platform::Path KSCreateRoundedRectPath(const KSGRect& rect, double radius);
platform::Path KSCreateBubblePath(const KSGRect& rect, double radius, KSGPoint tip,
                                  double pointerWidth);
void KSContextDrawRoundedRect(platform::GraphicsContext* context,
                              std::optional<platform::Color> strokeColor,
                              const platform::Gradient* gradient,
                              std::optional<platform::Color> fillColor, bool withShadow,
                              KSGRect rect, double radius, double strokeWidth, KSGSize shadowOffset,
                              double shadowBlur);
KSGRect KSRectInsetForShadow(const KSGRect& rect, KSGSize shadowOffset, double blur);
KSGRect KSRectAlignedForStroke(const KSGRect& rect, double lineWidth);
KSGEdgeInsets KSCapInsetsForShadowImage(const KSImage* image, double paddingTop, double paddingLeft,
                                        double paddingBottom, double paddingRight);

// Orientation.
KSGAffineTransform2D KSTransformForImageOrientation(int64_t orientation, const KSGRect& rect,
                                                    KSGRect* outRect);
std::optional<std::string> KSCSSTransformForImageOrientation(int64_t orientation, double imageWidth,
                                                             double imageHeight, double boxWidth,
                                                             double boxHeight, KSGSize* fittedSize);

// Images.
void KSContextDrawImage(platform::GraphicsContext* context, const platform::Bitmap* bitmap,
                        const KSGRect& rect);
void KSContextDrawImageWithOrientation(platform::GraphicsContext* context,
                                       const platform::Bitmap* bitmap, int64_t orientation,
                                       const KSGRect& rect);
void KSContextDrawInvertedImage(platform::GraphicsContext* context, const platform::Bitmap* bitmap,
                                int64_t orientation, const KSGRect& rect);
void KSDrawImageInRectWithContentMode(platform::GraphicsContext* context, const KSImage* image,
                                      int64_t contentMode, bool clip, const KSGRect& rect);
void KSContextDrawImageInRoundedRect(platform::GraphicsContext* context, const KSImage* image,
                                     int64_t contentMode,
                                     std::optional<platform::Color> borderColor, KSGRect rect,
                                     double cornerRadius, double borderWidth, KSGSize shadowOffset,
                                     double shadowBlur);
void KSContextDrawImageWithCapInsets(platform::GraphicsContext* context, const KSImage* image,
                                     bool ignoreCentre, const KSGRect& rect, double top,
                                     double left, double bottom, double right);
std::shared_ptr<const platform::Bitmap> KSCreateSubImageInRect(const KSImage& image,
                                                               const KSGRect& rect);

// Text.
void KSDrawText(const KSContextProvider& provider, const std::optional<std::string>& text,
                bool scaleToFit, const std::optional<platform::Font>& font,
                std::optional<platform::Color> color, std::optional<platform::Color> strokeColor,
                bool centred, const KSGRect& rect, double strokeWidth);
void KSContextDrawTextAtAnchor(platform::GraphicsContext* context,
                               const std::optional<std::string>& text,
                               const KSTextLabelPlacement& placement,
                               const std::optional<platform::Font>& font,
                               std::optional<platform::Color> color,
                               std::optional<platform::Color> strokeColor, bool centred,
                               double strokeWidth);
// The turn a label at the angle is drawn with: none below one degree, a
// half turn more between a quarter and three quarters, so it never reads
// upside down.
double KSTextLabelRotationForAngle(double angle);

void KSContextDrawPathAlongPath(platform::GraphicsContext* context, const KSGPath* symbol,
                                const KSGPath* guide, size_t pointCapacity,
                                platform::PathDrawingMode mode, double scale, double spacing,
                                double startOffset, double endGap);
