/*
 * Converts between map points and a renderer's drawing units, sets up a context for a draw and
 * forwards redraw requests to a handler. The conversions and the drawing transform share one
 * origin, taken from a thread-local pin when that pin names this renderer and otherwise read from
 * the overlay. Redraw requests come together in one method, which copies the handler under its
 * mutex and then calls it.
 */
#include "map/platform/OverlayRenderer.h"

#include <utility>

#include "model/item/TRMapOverlay.h"

namespace platform {

OverlayRenderer::OverlayRenderer(std::shared_ptr<TRMapOverlay> overlay)
    : overlay_(std::move(overlay)) {}

OverlayRenderer::~OverlayRenderer() = default;

namespace {

// The origin pinned on this thread, and for which renderer.
struct OverlayRendererPin {
    const OverlayRenderer* renderer = nullptr;
    TRMapPoint origin{0, 0};
};
thread_local OverlayRendererPin overlayRendererPin;

} // namespace

OverlayRenderer::PinnedOrigin::PinnedOrigin(const OverlayRenderer& renderer)
    : previousRenderer_(overlayRendererPin.renderer), previousOrigin_(overlayRendererPin.origin) {
    // Reads the overlay itself, not origin(), so a nested scope for the same renderer takes the
    // current rect and not the outer pin.
    TRMapPoint origin = renderer.originOfOverlay();
    overlayRendererPin.renderer = &renderer;
    overlayRendererPin.origin = origin;
}

// Puts back what the constructor saved, so scopes have to end in reverse order and on the thread
// that made them.
OverlayRenderer::PinnedOrigin::~PinnedOrigin() {
    overlayRendererPin.renderer = previousRenderer_;
    overlayRendererPin.origin = previousOrigin_;
}

TRMapPoint OverlayRenderer::origin() const {
    // A thread has one pin: while a nested scope pins another renderer, the outer renderer reads
    // its overlay afresh.
    if (overlayRendererPin.renderer == this)
        return overlayRendererPin.origin;
    return originOfOverlay();
}

TRMapPoint OverlayRenderer::originOfOverlay() const {
    if (!overlay_)
        return {0, 0};
    TRMapRect bounds = overlay_->boundingMapRect();
    return TRMapRectIsNull(bounds) ? TRMapPoint{0, 0} : bounds.origin;
}

Rect OverlayRenderer::rectForMapRect(const TRMapRect& mapRect) const {
    TRMapPoint o = origin();
    return {mapRect.origin.x - o.x, mapRect.origin.y - o.y, mapRect.size.width,
            mapRect.size.height};
}

Point OverlayRenderer::pointForMapPoint(TRMapPoint mapPoint) const {
    TRMapPoint o = origin();
    return {mapPoint.x - o.x, mapPoint.y - o.y};
}

TRMapRect OverlayRenderer::mapRectForRect(const Rect& rect) const {
    TRMapPoint o = origin();
    return {{rect.x + o.x, rect.y + o.y}, {rect.width, rect.height}};
}

TRMapPoint OverlayRenderer::mapPointForPoint(Point point) const {
    TRMapPoint o = origin();
    return {point.x + o.x, point.y + o.y};
}

void OverlayRenderer::applyDrawingTransform(GraphicsContext& context,
                                            const TRMapRect& mapRect) const {
    Rect r = rectForMapRect(mapRect);
    // Negated comparisons also catch NaN, and returning here keeps the divisions below from
    // dividing by zero.
    if (!(r.width > 0) || !(r.height > 0))
        return;
    // With a 256-wide context and r.x = 512, r.width = 1024, the scale is 0.25: x 512 lands at 0
    // and 1536 at 256. The translation comes second because it is given in drawing units, not
    // pixels.
    context.scaleBy(context.size().width / r.width, context.size().height / r.height);
    context.translate(-r.x, -r.y);
}

bool OverlayRenderer::canDrawMapRectZoomScale(const TRMapRect& mapRect, double zoomScale) {
    (void)mapRect;
    (void)zoomScale;
    return true;
}

void OverlayRenderer::drawMapRectZoomScaleInContext(const TRMapRect& mapRect, double zoomScale,
                                                    GraphicsContext& context) {
    (void)mapRect;
    (void)zoomScale;
    (void)context;
}

void OverlayRenderer::setNeedsDisplay() {
    setNeedsDisplayInMapRectZoomScale(overlay_ ? overlay_->boundingMapRect() : TRMapRectWorld, 0);
}

void OverlayRenderer::setNeedsDisplayInMapRect(const TRMapRect& mapRect) {
    setNeedsDisplayInMapRectZoomScale(mapRect, 0);
}

void OverlayRenderer::setNeedsDisplayInMapRectZoomScale(const TRMapRect& mapRect,
                                                        double zoomScale) {
    if (TRMapRectIsNull(mapRect))
        return;
    DisplayHandler handler;
    {
        // The copy lets setDisplayHandler swap the handler meanwhile, so a replaced handler may
        // still get one late call.
        std::lock_guard lock(handlerMutex_);
        handler = displayHandler_;
    }
    // Called outside the lock: the map may ask the renderer back.
    if (handler)
        handler(mapRect, zoomScale);
}

void OverlayRenderer::setDisplayHandler(DisplayHandler handler) {
    std::lock_guard lock(handlerMutex_);
    displayHandler_ = std::move(handler);
}

} // namespace platform
