#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/graphics/GraphicsContext.h"

class TRMapOverlay;

namespace platform {

// Draws one overlay of the map, tile by tile. The map hands each draw a map
// rect (the tile), a zoom scale (pixels of a 256-pixel tile per map point)
// and a context whose user space is the renderer's drawing units: map
// points relative to the origin of the overlay's bounding map rect, which
// keeps the numbers small near the overlay. Draws run on several render
// threads at once, so subclasses keep no state of their own while drawing.
class OverlayRenderer {
public:
    // Tells the map which map rect to draw again; a zoom scale of 0 means
    // every zoom scale. Called on the thread that asked for the redraw.
    using DisplayHandler = std::function<void(const TRMapRect& mapRect, double zoomScale)>;

    explicit OverlayRenderer(std::shared_ptr<TRMapOverlay> overlay);
    virtual ~OverlayRenderer();
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    const std::shared_ptr<TRMapOverlay>& overlay() const { return overlay_; }

    // Drawing units of a map rect or point; map points relative to the
    // overlay's origin (0, 0 when the overlay has no rect).
    Rect rectForMapRect(const TRMapRect& mapRect) const;
    Point pointForMapPoint(TRMapPoint mapPoint) const;
    TRMapRect mapRectForRect(const Rect& rect) const;
    TRMapPoint mapPointForPoint(Point point) const;

    // Maps the drawing rect of the map rect onto the context's whole size,
    // as the map sets up a context before a draw.
    void applyDrawingTransform(GraphicsContext& context, const TRMapRect& mapRect) const;

    // While one lives, the renderer's conversions on this thread use the
    // overlay's origin as it was when it was made. The map keeps one around
    // each draw, so that the transform it sets up and the conversions of
    // the draw agree even while another thread changes the overlay's rect,
    // and so that the many conversions of a draw (one per feature or label)
    // do not each look up the overlay's rect. Scopes nest.
    class PinnedOrigin {
    public:
        explicit PinnedOrigin(const OverlayRenderer& renderer);
        ~PinnedOrigin();
        PinnedOrigin(const PinnedOrigin&) = delete;
        PinnedOrigin& operator=(const PinnedOrigin&) = delete;

    private:
        const OverlayRenderer* previousRenderer_;
        TRMapPoint previousOrigin_;
    };

    // Whether the overlay can be drawn now; NO leaves the tile without it.
    virtual bool canDrawMapRectZoomScale(const TRMapRect& mapRect, double zoomScale);
    // Draws the part of the overlay that meets the map rect. Draws nothing
    // in the base.
    virtual void drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                               GraphicsContext& context);

    // Reports dirty rects to the map: the whole overlay, a map rect at every
    // zoom scale, or a map rect at one zoom scale.
    void setNeedsDisplay();
    void setNeedsDisplayInMapRect(const TRMapRect& mapRect);
    void setNeedsDisplayInMapRectZoomScale(const TRMapRect& mapRect, double zoomScale);
    void setDisplayHandler(DisplayHandler handler);

private:
    TRMapPoint origin() const;
    TRMapPoint originOfOverlay() const;

    std::shared_ptr<TRMapOverlay> overlay_;
    mutable std::mutex handlerMutex_;
    DisplayHandler displayHandler_;
};

} // namespace platform
