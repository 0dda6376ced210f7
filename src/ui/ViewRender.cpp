#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "platform/Screen.h"
#include "ui/UIThreadCheck.h"
#include "ui/View.h"
#include "ui/ViewInternal.h"
#include "ui/Window.h"

namespace platform {
namespace {

Path renderRoundedRectPath(const Rect& r, double radius) {
    Path path;
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        path.addRect(r);
        return path;
    }
    path.moveTo(Point{r.x + radius, r.y});
    path.arcTo(Point{r.maxX(), r.y}, Point{r.maxX(), r.maxY()}, radius);
    path.arcTo(Point{r.maxX(), r.maxY()}, Point{r.x, r.maxY()}, radius);
    path.arcTo(Point{r.x, r.maxY()}, Point{r.x, r.y}, radius);
    path.arcTo(Point{r.x, r.y}, Point{r.maxX(), r.y}, radius);
    path.close();
    return path;
}

// Bitmaps are placed y-up by the drawing layer; flipped here so that the
// first row lands at the top of the rect.
void renderBitmapUpright(GraphicsContext& context, const Bitmap& bitmap, const Rect& rect) {
    context.saveState();
    context.translate(rect.x, rect.maxY());
    context.scaleBy(1, -1);
    context.drawBitmap(bitmap, Rect{0, 0, rect.width, rect.height});
    context.restoreState();
}

// A content image longer than this on a side is not made whole: a view that
// long (a long text, a long list drawn as one view) keeps only the part the
// window shows, with a margin for scrolling. Cairo refuses images over 32767
// pixels a side, and whole images of such views would cost hundreds of
// megabytes each.
constexpr double kRenderWholeContentPixels = 4096;

// The part of `bounds` the context can show (its clip), in bounds space.
Rect renderVisibleRect(GraphicsContext& context, const Rect& bounds) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(context.cairo(), &x1, &y1, &x2, &y2);
    double left = std::max(x1, bounds.x);
    double top = std::max(y1, bounds.y);
    double right = std::min(x2, bounds.maxX());
    double bottom = std::min(y2, bounds.maxY());
    if (!(right > left) || !(bottom > top))
        return Rect{};
    return Rect{left, top, right - left, bottom - top};
}

// How many device pixels a point of the current space covers (the longer
// side, for a space turned or stretched unevenly).
double renderDevicePixelsPerPoint(GraphicsContext& context) {
    double xx = 1, xy = 0, yx = 0, yy = 1;
    cairo_user_to_device_distance(context.cairo(), &xx, &xy);
    cairo_user_to_device_distance(context.cairo(), &yx, &yy);
    return std::max(std::hypot(xx, xy), std::hypot(yx, yy));
}

bool renderRectContains(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

// The visible part (relative to the bounds' origin) grown by half its size
// on each side, cut to the content and put on the pixel grid of a whole
// image, so a partial image lands on the same pixels.
Rect renderPartWithMargin(const Rect& visible, Size content, double scale) {
    double mx = visible.width / 2;
    double my = visible.height / 2;
    double left = std::floor(std::max(0.0, visible.x - mx) * scale) / scale;
    double top = std::floor(std::max(0.0, visible.y - my) * scale) / scale;
    double right = std::min(content.width, std::ceil((visible.maxX() + mx) * scale) / scale);
    double bottom = std::min(content.height, std::ceil((visible.maxY() + my) * scale) / scale);
    return Rect{left, top, right - left, bottom - top};
}

bool renderCovers(const View::Internal::RenderAbove& above, const View& view) {
    return above.covers &&
           std::find(above.covers->begin(), above.covers->end(), &view) != above.covers->end();
}

// Makes the outline's pixels transparent again.
void renderClear(GraphicsContext& context, const Path& outline) {
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    context.beginPath();
    context.addPath(outline);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

void View::drawRect(const Rect& rect) {
    (void)rect;
    // Reached only by views that draw nothing of their own: they are not
    // given a content image again.
    if (inBaseDrawRect_)
        drawsContent_ = false;
}

void View::setNeedsDisplay() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    needsDisplay_ = true;
    drawsContent_ = true;
    visualChanged();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    (void)rect; // the whole content is drawn again
    setNeedsDisplay();
}

void View::Internal::renderTree(View& view, GraphicsContext& context, bool root,
                                RenderAbove* above) {
    if (view.hidden_)
        return;
    double alpha = view.presentationAlpha();
    if (alpha <= 0)
        return;
    AffineTransform transform = view.presentationTransform();
    if (!root && viewTransformIsFlat(transform))
        return; // squashed onto a line or a point: no area to draw
    Rect bounds = view.presentationBounds();
    context.saveState();
    if (root) {
        context.translate(-bounds.x, -bounds.y);
    } else {
        Point center = view.presentationCenter();
        context.translate(center.x, center.y);
        context.concat(transform);
        context.translate(-(bounds.x + view.anchor_.x * bounds.width),
                          -(bounds.y + view.anchor_.y * bounds.height));
    }
    bool shadow = view.shadowOpacity_ > 0 && view.shadowColor_.alpha > 0;
    bool layer = alpha < 1 || shadow;
    if (layer) {
        context.setAlpha(alpha);
        if (shadow) {
            Color c = view.shadowColor_;
            c.alpha *= std::clamp(view.shadowOpacity_, 0.0, 1.0);
            context.setShadow(view.shadowOffset_, view.shadowRadius_ * 2, c);
        }
        context.beginTransparencyLayer();
    }
    Path outline = renderRoundedRectPath(bounds, view.cornerRadius_);
    // Drawn above the covering views: the view's own pixels only once the
    // first of them was passed; a covering view itself draws nothing but
    // clears what lies under it (its subviews lie above it).
    bool covering = above && renderCovers(*above, view);
    if (covering) {
        if (above->started)
            renderClear(context, outline);
        above->started = true;
    }
    bool own = !above || (above->started && !covering);
    if (auto background = view.presentationBackgroundColor();
        own && background && background->alpha > 0) {
        context.setFillColor(*background);
        context.beginPath();
        context.addPath(outline);
        context.fillPath();
    }
    context.saveState();
    if (view.clips_) {
        context.beginPath();
        context.addPath(outline);
        context.clip();
    }
    if (own)
        drawContent(view, context, bounds);
    auto subviews = view.subviews_;
    for (auto& sub : subviews)
        renderTree(*sub, context, false, above);
    context.restoreState();
    own = !above || (above->started && !covering);
    if (own && view.borderWidth_ > 0 && view.borderColor_.alpha > 0) {
        double w = view.borderWidth_;
        Rect inner{bounds.x + w / 2, bounds.y + w / 2, bounds.width - w, bounds.height - w};
        context.setStrokeColor(view.borderColor_);
        context.setLineWidth(w);
        context.beginPath();
        context.addPath(renderRoundedRectPath(inner, std::max(0.0, view.cornerRadius_ - w / 2)));
        context.strokePath();
    }
    if (layer)
        context.endTransparencyLayer();
    context.restoreState();
}

// The view's own drawing, from its content image when nothing changed since
// it was made at this scale and size.
void View::Internal::drawContent(View& view, GraphicsContext& context, const Rect& bounds) {
    if (!view.drawsContent_ || bounds.width <= 0 || bounds.height <= 0)
        return;
    if (view.drawsStraightIntoFrame()) {
        drawStraightIntoFrame(view, context, bounds);
        return;
    }
    double scale = context.scale();
    Size size{bounds.width, bounds.height};
    if (std::max(size.width, size.height) * scale > kRenderWholeContentPixels) {
        drawVisibleContent(view, context, bounds);
        return;
    }
    // A new size alone does not draw again: the content made for the old
    // one is placed by the content mode (the redraw mode asks for a new
    // drawing whenever the size changes).
    if (view.needsDisplay_ || !view.contentCache_ || view.contentCacheScale_ != scale ||
        view.contentCachePartial_) {
        if (!drawContentImage(view, bounds, Rect{0, 0, size.width, size.height}, scale, false))
            return;
    }
    if (view.contentCache_)
        renderBitmapUpright(context, *view.contentCache_,
                            contentRectForMode(view.contentMode_, view.contentCacheSize_, bounds));
}

// Draws `part` of the view's content (in bounds space, origin at the
// bounds' corner) into a new image at `scale` and keeps it as the view's
// content image. False when nothing is to be shown: no image could be
// made, or the view draws no content of its own.
bool View::Internal::drawContentImage(View& view, const Rect& bounds, const Rect& part,
                                      double scale, bool partial) {
    auto image = GraphicsContext::makeImageContext(Size{part.width, part.height}, false, scale);
    if (!image)
        return false;
    {
        CurrentContextGuard guard(image.get());
        image->translate(-(bounds.x + part.x), -(bounds.y + part.y));
        view.inBaseDrawRect_ = true;
        view.drawRect(bounds);
        view.inBaseDrawRect_ = false;
    }
    view.needsDisplay_ = false;
    if (!view.drawsContent_) {
        view.contentCache_.reset();
        return false;
    }
    view.contentCache_ = image->finishBitmap();
    view.contentCacheScale_ = scale;
    view.contentCacheSize_ = Size{bounds.width, bounds.height};
    view.contentCachePart_ = part;
    view.contentCachePartial_ = partial;
    return true;
}

// Drawn into the frame itself, clipped to the bounds as a content image is;
// nothing is kept.
void View::Internal::drawStraightIntoFrame(View& view, GraphicsContext& context,
                                           const Rect& bounds) {
    view.contentCache_.reset();
    context.saveState();
    context.clipToRect(bounds);
    {
        CurrentContextGuard guard(&context);
        view.inBaseDrawRect_ = true;
        view.drawRect(bounds);
        view.inBaseDrawRect_ = false;
    }
    context.restoreState();
    view.needsDisplay_ = false;
}

// A view too long for one image draws the part the context shows. Its
// image is kept while later frames show only what it covers; a new size
// draws again at that size (the content mode cannot stretch a part).
void View::Internal::drawVisibleContent(View& view, GraphicsContext& context, const Rect& bounds) {
    // Drawn shrunk (a small snapshot of the whole view), the part needs no
    // more pixels than it covers.
    double scale = std::min(context.scale(), renderDevicePixelsPerPoint(context));
    if (!(scale > 0))
        return;
    Size size{bounds.width, bounds.height};
    Rect visible = renderVisibleRect(context, bounds);
    if (visible.width <= 0 || visible.height <= 0)
        return;
    Rect wanted{visible.x - bounds.x, visible.y - bounds.y, visible.width, visible.height};
    bool reuse = !view.needsDisplay_ && view.contentCache_ && view.contentCachePartial_ &&
                 view.contentCacheScale_ == scale && view.contentCacheSize_ == size &&
                 renderRectContains(view.contentCachePart_, wanted);
    if (!reuse) {
        Rect part = renderPartWithMargin(wanted, size, scale);
        if (!drawContentImage(view, bounds, part, scale, true))
            return;
    }
    const Rect& part = view.contentCachePart_;
    renderBitmapUpright(context, *view.contentCache_,
                        Rect{bounds.x + part.x, bounds.y + part.y, part.width, part.height});
}

bool View::drawViewHierarchyInRect(const Rect& rect) {
    GraphicsContext* context = GraphicsContext::current();
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !context)
        return false;
    context->saveState();
    context->translate(rect.x, rect.y);
    if (bounds_.width > 0 && bounds_.height > 0)
        context->scaleBy(rect.width / bounds_.width, rect.height / bounds_.height);
    Internal::renderTree(*this, *context, true);
    context->restoreState();
    return true;
}

std::shared_ptr<const Bitmap> View::snapshotBitmap(double scale) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return nullptr;
    if (scale <= 0)
        scale = window_ ? window_->scale() : mainScreenScale();
    auto context =
        GraphicsContext::makeImageContext(Size{bounds_.width, bounds_.height}, false, scale);
    if (!context)
        return nullptr;
    Internal::renderTree(*this, *context, true);
    return context->finishBitmap();
}

} // namespace platform
