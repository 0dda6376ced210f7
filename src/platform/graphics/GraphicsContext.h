#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Path.h"

using cairo_pattern_t = struct _cairo_pattern;

namespace platform {

// Colour stops of a linear gradient, locations 0..1 in order.
struct Gradient {
    std::vector<std::pair<double, Color>> stops;
};

// A drawing context over a bitmap (Cairo image surface), in points with y
// growing downwards; the scale maps points to pixels. The graphics state
// (transform, clip, colours, line, alpha, blend mode, shadow, mask) is saved
// and restored as a stack. The current path is not part of the state: path
// operations consume it, as on the phone platform.
class GraphicsContext {
public:
    // A context of the size (points) at the scale, opaque (starting black,
    // alpha ignored) or transparent; nil for an empty size, a scale of 0 or
    // less, or more than 32767 pixels a side.
    static std::unique_ptr<GraphicsContext> makeImageContext(Size size, bool opaque, double scale);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The current context of this thread: drawing code that is handed no
    // context draws into the one on top.
    static void pushCurrent(GraphicsContext* context);
    static void popCurrent();
    static GraphicsContext* current();

    Size size() const { return size_; }
    double scale() const { return scale_; }
    bool isOpaque() const { return opaque_; }
    cairo_t* cairo() const { return cr_; }

    // A copy of what is drawn so far.
    std::shared_ptr<const Bitmap> makeBitmap() const;
    // Ends the drawing and hands over the pixels without copying them; the
    // context draws nothing afterwards.
    std::shared_ptr<const Bitmap> finishBitmap();

    void saveState();
    void restoreState();

    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& t);
    AffineTransform transform() const;

    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setLineDash(double phase, const std::vector<double>& lengths);
    // Off draws hard pixel edges (codes and grids that must stay crisp).
    void setShouldAntialias(bool antialias);
    // Offset and blur in points, not turned by the transform; no colour
    // gives the platform's default, black at one third.
    void setShadow(Size offset, double blur, std::optional<Color> color = std::nullopt);
    void clearShadow();

    void beginPath();
    void addPath(const Path& path);
    void addRect(const Rect& rect);
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void clearRect(const Rect& rect);
    void fillEllipseInRect(const Rect& rect);

    void clip();
    void eoClip();
    void clipToRect(const Rect& rect);
    // Later drawing is limited to the rect and weighted by the bitmap's
    // alpha, the bitmap placed as drawBitmap places it.
    void clipToMask(const Rect& rect, const Bitmap& mask);

    void drawLinearGradient(const Gradient& gradient, Point start, Point end, bool extendBefore,
                            bool extendAfter);
    // Draws the bitmap stretched into the rect the way the platform's bitmap
    // call does: bitmaps live in a y-up space, so the first row lands at the
    // rect's bottom edge. The orientation transforms of the image functions
    // turn this upright.
    void drawBitmap(const Bitmap& bitmap, const Rect& rect);

    // Until the matching end, drawing goes into a layer that is composited
    // as one piece with the state's alpha, blend mode, shadow and mask.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Runs a drawing operation under the state's blend mode, shadow, mask
    // and alpha. The operation gets the alpha it must apply itself (1 when
    // it draws into a layer that is composited with the alpha afterwards).
    void perform(const std::function<void(cairo_t* cr, double alpha)>& draw);

private:
    struct State {
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        bool hasShadow = false;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor{0, 0, 0, 1.0 / 3};
        std::shared_ptr<const Bitmap> mask;
        double maskDeviceToPixel[6] = {1, 0, 0, 1, 0, 0};
    };

    GraphicsContext(cairo_surface_t* surface, Size size, bool opaque, double scale);
    State& state() { return states_.back(); }
    void paintShadow(cairo_pattern_t* content, const State& s);
    void fillWithRule(bool evenOdd);

    cairo_surface_t* surface_;
    cairo_t* cr_;
    Size size_;
    bool opaque_;
    double scale_;
    std::vector<State> states_;
};

// Makes the context the current one for the life of the guard.
class CurrentContextGuard {
public:
    explicit CurrentContextGuard(GraphicsContext* context) {
        GraphicsContext::pushCurrent(context);
    }
    ~CurrentContextGuard() { GraphicsContext::popCurrent(); }
    CurrentContextGuard(const CurrentContextGuard&) = delete;
    CurrentContextGuard& operator=(const CurrentContextGuard&) = delete;
};

} // namespace platform
