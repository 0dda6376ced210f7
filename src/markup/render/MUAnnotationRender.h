#pragma once

#include <memory>
#include <optional>

#include "markup/annotation/MUAnnotation.h"
#include "platform/graphics/GraphicsContext.h"

class MUShape;
class MUText;

// Draws one annotation on a context in canvas coordinates. In hit-test mode
// it draws only what a touch can hit (opaque black coverage, no opacity,
// borders or labels), so that the alpha of the pixel under a touch tells
// whether the annotation was hit.
class MUAnnotationRender {
public:
    explicit MUAnnotationRender(std::shared_ptr<MUAnnotation> annotation)
        : annotation_(std::move(annotation)) {}
    virtual ~MUAnnotationRender() = default;
    // The drawer the canvas uses for the annotation: a text drawer for a
    // text box, a shape drawer for a shape, the base (drawing nothing)
    // otherwise.
    static std::unique_ptr<MUAnnotationRender>
    renderForAnnotation(std::shared_ptr<MUAnnotation> annotation);

    const std::shared_ptr<MUAnnotation>& annotation() const { return annotation_; }

    virtual void drawInBoundsContextZoomScaleHitTest(const KSGRect& /*bounds*/,
                                                     platform::GraphicsContext* /*context*/,
                                                     double /*zoomScale*/, bool /*hitTest*/) {}
    // No annotation turns its buffer on, so this draws directly.
    void drawInBoundsContextZoomScaleAllowBufferHitTest(const KSGRect& bounds,
                                                        platform::GraphicsContext* context,
                                                        double zoomScale, bool /*allowBuffer*/,
                                                        bool hitTest) {
        drawInBoundsContextZoomScaleHitTest(bounds, context, zoomScale, hitTest);
    }

    void setRenderingBuffer(std::shared_ptr<const platform::Bitmap> buffer) {
        buffer_ = std::move(buffer);
    }
    void invalidateBuffer() { buffer_.reset(); }
    const std::shared_ptr<const platform::Bitmap>& renderingBuffer() const { return buffer_; }
    const KSGRect& bufferFrame() const { return bufferFrame_; }

private:
    std::shared_ptr<MUAnnotation> annotation_;
    std::shared_ptr<const platform::Bitmap> buffer_;
    KSGRect bufferFrame_;
};

class MUShapeRender : public MUAnnotationRender {
public:
    using MUAnnotationRender::MUAnnotationRender;
    void drawInBoundsContextZoomScaleHitTest(const KSGRect& bounds,
                                             platform::GraphicsContext* context, double zoomScale,
                                             bool hitTest) override;

    void drawLineWithPath(const platform::Path& path, const MUAnnotationStyle& style,
                          const KSGRect& bounds, platform::GraphicsContext* context,
                          double zoomScale, bool hitTest, platform::Color defaultColor);
    void drawAreaWithPath(const platform::Path& path, const MUAnnotationStyle& style,
                          const KSGRect& bounds, platform::GraphicsContext* context,
                          double zoomScale, bool hitTest, platform::Color defaultColor,
                          bool isSelected, const KSGRect& geoBounds);
    void drawLabel(const std::string& text, const MUAnnotationStyle& style, const KSGRect& bounds,
                   platform::GraphicsContext* context, const KSGRect& geoBounds);
};

class MUTextRender : public MUAnnotationRender {
public:
    using MUAnnotationRender::MUAnnotationRender;
    void drawInBoundsContextZoomScaleHitTest(const KSGRect& bounds,
                                             platform::GraphicsContext* context, double zoomScale,
                                             bool hitTest) override;
};

// The colour that stands out against a colour: black when the colour exists
// and its luminance is above the threshold, else white; alpha is the
// colour's opacity (at most 1) times the factor. The three uses: stroke
// border (0.1, 0.2), label outline (0.2, 0.3), text box outline (0.2, 0.5).
platform::Color MUContrastColor(const std::optional<platform::Color>& color, double threshold,
                                double factor);

// A new open bezier line, closed bezier area or group of bezier lines from a
// hand-drawn path, without style; none when no sub-path has two points.
std::shared_ptr<MUAnnotation> MUAnnotationWithDrawnPath(const platform::Path& path);
