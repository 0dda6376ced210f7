/*
 * Draws paths, gradients, bitmaps and layers into a Cairo image surface, with coordinates in
 * points and a scale to pixels applied underneath. The state is split: Cairo keeps the transform,
 * clip and line settings, while states_ keeps colours, alpha, blend mode, shadow and mask, and the
 * two stacks must be pushed and popped together. Painting calls hand a callback to perform, which
 * either runs it directly or collects its output in a group when a shadow or mask has to be
 * applied. clearRect goes around perform. The finished pixels leave as a Bitmap, either copied by
 * makeBitmap or handed over by finishBitmap, after which drawing goes to a scratch surface.
 */
#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// One stack per thread, holding plain pointers without ownership: a context must be popped before
// it is destroyed.
thread_local std::vector<GraphicsContext*> currentContexts;

cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal:
        return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge:
        return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn:
        return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight:
        return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight:
        return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference:
        return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion:
        return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue:
        return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation:
        return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color:
        return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity:
        return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    // Cairo's In, Out, DestIn and DestAtop operators are unbounded: they also change the
    // destination outside the drawn shape, up to the clip.
    case BlendMode::SourceIn:
        return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut:
        return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR:
        return CAIRO_OPERATOR_XOR;
    // Cairo has no darkening sum; saturate is the nearest lightening one.
    case BlendMode::PlusDarker:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::PlusLighter:
        return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the enumerators, which then draws as Normal.
    return CAIRO_OPERATOR_OVER;
}

// The colour's own alpha and the given one multiply, so 0.5 and 0.5 paint at 0.25.
void setSource(cairo_t* cr, const Color& c, double alpha) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

// Expects the order xx, yx, xy, yy, x0, y0, which is how clipToMask stores its matrix.
void toCairo(const double m[6], cairo_matrix_t& out) {
    cairo_matrix_init(&out, m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Three passes of a running box sum along rows (or columns) of an A8
// surface, which come close to a Gaussian blur.
void boxBlur(unsigned char* data, int width, int height, int stride, int radius) {
    if (radius <= 0)
        return;
    // Each pass reads from this copy, because writing in place would feed blurred values back into
    // the sum. It is sized for the longer side so rows and columns can share it.
    std::vector<unsigned char> line(size_t(std::max(width, height)));
    int window = 2 * radius + 1;
    auto blurLine = [&](unsigned char* first, int count, int step) {
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < count; ++i)
                line[size_t(i)] = first[size_t(i) * step];
            // The sum starts as the window centred on element 0. Places beyond the ends count as
            // zero, so the blur fades out at the borders.
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < count) ? line[size_t(i)] : 0;
            for (int i = 0; i < count; ++i) {
                first[size_t(i) * step] = (unsigned char)((sum + window / 2) / window);
                // Sliding by one drops the leftmost element and takes in the next on the right, so
                // the cost per pixel does not grow with the radius.
                int out = i - radius, in = i + radius + 1;
                if (out >= 0)
                    sum -= line[size_t(out)];
                if (in < count)
                    sum += line[size_t(in)];
            }
        }
    };
    for (int y = 0; y < height; ++y)
        blurLine(data + size_t(y) * stride, width, 1);
    for (int x = 0; x < width; ++x)
        blurLine(data + x, height, stride);
}

} // namespace

std::unique_ptr<GraphicsContext> GraphicsContext::makeImageContext(Size size, bool opaque,
                                                                   double scale) {
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(size.width > 0) || !(size.height > 0) || !(scale > 0))
        return nullptr;
    // Rounds up so a partly covered last pixel still exists: a width of 10.2 at scale 2 gets 21
    // pixels.
    double pixelWidth = std::ceil(size.width * scale), pixelHeight = std::ceil(size.height * scale);
    if (pixelWidth > 32767 || pixelHeight > 32767) // Cairo's limit for image surfaces
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(
        opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(pixelWidth), int(pixelHeight));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(surface, size, opaque, scale));
}

// Takes over the surface reference; cairo_create adds one of its own, so the destructor releases
// both.
GraphicsContext::GraphicsContext(cairo_surface_t* surface, Size size, bool opaque, double scale)
    : surface_(surface), cr_(cairo_create(surface)), size_(size), opaque_(opaque), scale_(scale) {
    cairo_scale(cr_, scale, scale);
    // The bottom state, which restoreState and endTransparencyLayer refuse to pop, so there is
    // always a state to read.
    states_.emplace_back();
}

GraphicsContext::~GraphicsContext() {
    if (cr_)
        cairo_destroy(cr_);
    if (surface_)
        cairo_surface_destroy(surface_);
}

// A null may be pushed too; current() then answers null until it is popped.
void GraphicsContext::pushCurrent(GraphicsContext* context) {
    currentContexts.push_back(context);
}

void GraphicsContext::popCurrent() {
    // A pop without a matching push is ignored.
    if (!currentContexts.empty())
        currentContexts.pop_back();
}

GraphicsContext* GraphicsContext::current() {
    return currentContexts.empty() ? nullptr : currentContexts.back();
}

// Takes a snapshot: the pixels are copied, so later drawing does not alter the returned bitmap.
// What is drawn inside a transparency layer still open is not in it, since that goes to the
// layer's group until the layer ends.
std::shared_ptr<const Bitmap> GraphicsContext::makeBitmap() const {
    if (!surface_)
        return nullptr;
    cairo_surface_flush(surface_);
    int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    cairo_surface_t* copy =
        cairo_image_surface_create(cairo_image_surface_get_format(surface_), w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(copy);
    int stride = cairo_image_surface_get_stride(surface_);
    // Format and width are equal, so both surfaces have the same stride and one copy covers all
    // rows.
    std::memcpy(cairo_image_surface_get_data(copy), cairo_image_surface_get_data(surface_),
                size_t(stride) * size_t(h));
    cairo_surface_mark_dirty(copy);
    return Bitmap::adoptSurface(copy, opaque_);
}

// Hands over the surface itself without copying, so this works once: afterwards both this method
// and makeBitmap answer null.
std::shared_ptr<const Bitmap> GraphicsContext::finishBitmap() {
    if (!surface_)
        return nullptr;
    // Must go before the surface is given away, so that no drawing context can still write to a
    // bitmap that is meant to stay unchanged.
    cairo_destroy(cr_);
    // A context that draws nothing more: a 1 x 1 scratch surface keeps
    // every later call harmless.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cr_ = cairo_create(scratch);
    // The new context holds its own reference to the scratch surface.
    cairo_surface_destroy(scratch);
    cairo_surface_t* surface = surface_;
    // Ownership moves to the bitmap, and the null keeps the destructor from releasing the surface
    // a second time.
    surface_ = nullptr;
    return Bitmap::adoptSurface(surface, opaque_);
}

void GraphicsContext::saveState() {
    // Both stacks grow together here and shrink together in restoreState. The path under
    // construction belongs to neither, so saving and restoring leave it as it is.
    cairo_save(cr_);
    states_.push_back(states_.back());
}

void GraphicsContext::restoreState() {
    if (states_.size() < 2)
        return; // unbalanced: the bottom state stays
    states_.pop_back();
    cairo_restore(cr_);
}

void GraphicsContext::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}

void GraphicsContext::scaleBy(double sx, double sy) {
    // A zero factor would make the matrix impossible to invert, and Cairo would then refuse all
    // further drawing on this context.
    if (sx != 0 && sy != 0)
        cairo_scale(cr_, sx, sy);
}

void GraphicsContext::rotate(double angle) {
    cairo_rotate(cr_, angle);
}

void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The inversion serves only as a test, and it overwrites m, which is why the matrix is filled
    // again below.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
        return; // a flat transform would put the context in an error state
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

AffineTransform GraphicsContext::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Answered in points: the scale to pixels is not the caller's.
    cairo_matrix_t unscale;
    cairo_matrix_init_scale(&unscale, 1 / scale_, 1 / scale_);
    // Cairo applies the first factor first, so this takes user space to pixels and then back to
    // points. At scale 2, after translate(10, 0), x0 is 20 in Cairo and 10 in the answer.
    cairo_matrix_multiply(&m, &m, &unscale);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void GraphicsContext::setAlpha(double alpha) {
    state().alpha = std::clamp(alpha, 0.0, 1.0);
}

void GraphicsContext::setBlendMode(BlendMode mode) {
    state().blend = mode;
}

void GraphicsContext::setFillColor(const Color& color) {
    state().fill = color;
}

void GraphicsContext::setStrokeColor(const Color& color) {
    state().stroke = color;
}

void GraphicsContext::setLineWidth(double width) {
    cairo_set_line_width(cr_, std::max(0.0, width));
}

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setMiterLimit(double limit) {
    cairo_set_miter_limit(cr_, limit);
}

// An empty list, all zeros or a negative length gives a solid line. Passed on, {0, 0} or {4, -1}
// would put the Cairo context in an error state.
void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    bool any = std::any_of(lengths.begin(), lengths.end(), [](double d) { return d > 0; });
    bool valid = std::all_of(lengths.begin(), lengths.end(), [](double d) { return d >= 0; });
    if (!any || !valid) {
        cairo_set_dash(cr_, nullptr, 0, 0);
        return;
    }
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}

void GraphicsContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Only records the shadow; perform paints it. With neither blur nor offset, or with a fully
// transparent colour, perform treats it as absent. Without a colour it is black at one third
// opacity.
void GraphicsContext::setShadow(Size offset, double blur, std::optional<Color> color) {
    State& s = state();
    s.hasShadow = true;
    s.shadowOffset = offset;
    s.shadowBlur = std::max(0.0, blur);
    s.shadowColor = color.value_or(Color{0, 0, 0, 1.0 / 3});
}

void GraphicsContext::clearShadow() {
    state().hasShadow = false;
}

void GraphicsContext::beginPath() {
    cairo_new_path(cr_);
}

void GraphicsContext::addPath(const Path& path) {
    path.appendTo(cr_);
}

void GraphicsContext::addRect(const Rect& rect) {
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
}

// The callback uses the preserving fill and the path is dropped once perform is done, so a
// following draw starts from an empty path.
void GraphicsContext::fillWithRule(bool evenOdd) {
    Color fill = state().fill;
    // perform passes only the alpha, so the colour is read from the state beforehand.
    perform([&](cairo_t* cr, double alpha) {
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSource(cr, fill, alpha);
        cairo_fill_preserve(cr);
    });
    cairo_new_path(cr_);
}

void GraphicsContext::fillPath() {
    fillWithRule(false);
}

void GraphicsContext::eoFillPath() {
    fillWithRule(true);
}

void GraphicsContext::strokePath() {
    Color stroke = state().stroke;
    perform([&](cairo_t* cr, double alpha) {
        setSource(cr, stroke, alpha);
        cairo_stroke_preserve(cr);
    });
    cairo_new_path(cr_);
}

// The fill keeps the path so that the stroke can use it again, and the stroke comes second so it
// lies over the fill's edge.
void GraphicsContext::drawPath(PathDrawingMode mode) {
    bool fills = mode != PathDrawingMode::Stroke;
    bool strokes = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
                   mode == PathDrawingMode::EOFillStroke;
    bool evenOdd = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
    Color fill = state().fill, stroke = state().stroke;
    // Fill and stroke are one piece, so a shadow falls once behind both.
    perform([&](cairo_t* cr, double alpha) {
        if (fills) {
            cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            setSource(cr, fill, alpha);
            cairo_fill_preserve(cr);
        }
        if (strokes) {
            setSource(cr, stroke, alpha);
            cairo_stroke_preserve(cr);
        }
    });
    cairo_new_path(cr_);
}

void GraphicsContext::fillRect(const Rect& rect) {
    // Any path being built is discarded here, as in the other rectangle and ellipse calls.
    cairo_new_path(cr_);
    addRect(rect);
    fillPath();
}

void GraphicsContext::strokeRect(const Rect& rect) {
    cairo_new_path(cr_);
    addRect(rect);
    strokePath();
}

// Erases directly, so alpha, blend mode, shadow and mask have no effect, while the clip still
// limits the area. The save and restore keep the clear operator from leaking into later drawing.
void GraphicsContext::clearRect(const Rect& rect) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    addRect(rect);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::fillEllipseInRect(const Rect& rect) {
    Path path;
    path.addEllipseInRect(rect);
    cairo_new_path(cr_);
    addPath(path);
    fillPath();
}

// Narrows the current clip and uses up the path. A clip can only get wider again through
// restoreState or the end of a layer.
void GraphicsContext::clip() {
    // Set each time, because an earlier even-odd fill may have left its rule on the context.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void GraphicsContext::eoClip() {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
}

void GraphicsContext::clipToRect(const Rect& rect) {
    cairo_new_path(cr_);
    addRect(rect);
    clip();
}

void GraphicsContext::clipToMask(const Rect& rect, const Bitmap& mask) {
    // Leaves before the divisions by width and height below; the negated form also catches NaN.
    if (!(rect.width > 0) || !(rect.height > 0)) {
        clipToRect(Rect{});
        return;
    }
    clipToRect(rect);
    // User space to mask pixels, with the platform's y-up bitmap placement,
    // kept relative to the device so later transforms do not move it.
    cairo_matrix_t toPixel;
    // For a rect at (10, 20) sized 100 x 50 and a mask of 200 x 100 the factors are 2 and -2. With
    // the shift by (-10, -70) applied first, the point (10, 70) falls on mask pixel (0, 0) and
    // (10, 20) on (0, 100).
    cairo_matrix_init(&toPixel, mask.width() / rect.width, 0, 0, -(mask.height() / rect.height), 0,
                      0);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -rect.x, -(rect.y + rect.height));
    cairo_matrix_multiply(&toPixel, &shift, &toPixel);
    cairo_matrix_t deviceToUser;
    cairo_get_matrix(cr_, &deviceToUser);
    // Only from here on does the matrix match its name, since cairo_get_matrix gives user to
    // device.
    cairo_matrix_invert(&deviceToUser);
    cairo_matrix_multiply(&toPixel, &deviceToUser, &toPixel);
    // The mask lives in the state, so restoreState drops it together with the clip rectangle set
    // above.
    State& s = state();
    // The surface is shared with the bitmap, which outlives the state only
    // while someone holds it: keep a reference of our own.
    s.mask = Bitmap::adoptSurface(cairo_surface_reference(mask.surface()), mask.isOpaque());
    double m[6] = {toPixel.xx, toPixel.yx, toPixel.xy, toPixel.yy, toPixel.x0, toPixel.y0};
    std::memcpy(s.maskDeviceToPixel, m, sizeof m);
}

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end,
                                         bool extendBefore, bool extendAfter) {
    if (gradient.stops.empty())
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    cairo_pattern_set_extend(pattern,
                             extendBefore || extendAfter ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    // The stops are added inside the callback because the alpha is known only there. This relies
    // on perform running the callback exactly once; a second run would add the stops again.
    perform([&](cairo_t* cr, double alpha) {
        for (const auto& [location, c] : gradient.stops)
            cairo_pattern_add_color_stop_rgba(pattern, location, c.red, c.green, c.blue,
                                              c.alpha * alpha);
        cairo_set_source(cr, pattern);
        // Paints everything inside the clip, so callers bound a gradient by clipping first.
        cairo_paint(cr);
    });
    cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawBitmap(const Bitmap& bitmap, const Rect& rect) {
    // Only zero sizes are refused, as they would give a scale Cairo cannot invert. A negative size
    // goes through and mirrors the picture.
    if (!(rect.width != 0) || !(rect.height != 0))
        return;
    perform([&](cairo_t* cr, double alpha) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        // Needed because the padded source below has no edge, and painting it would cover the
        // whole current clip.
        cairo_clip(cr);
        // Row 0 of the bitmap goes to the rect's largest y. A 100 x 100 bitmap in a 50 x 50 rect
        // at the origin is scaled by 0.5 and -0.5, so pixel row 0 lands at y = 50 and row 100 at y
        // = 0.
        cairo_translate(cr, rect.x, rect.y + rect.height);
        cairo_scale(cr, rect.width / bitmap.width(), -rect.height / bitmap.height());
        cairo_set_source_surface(cr, bitmap.surface(), 0, 0);
        cairo_pattern_t* source = cairo_get_source(cr);
        // Pad keeps the edge pixels from fading into transparency when the
        // bitmap is stretched.
        cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(source, CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    });
}

void GraphicsContext::beginTransparencyLayer() {
    // The layer's contents start with neutral alpha, blend, shadow and mask but keep the colours.
    // The outer state stays below and is applied to the finished layer as a whole: at alpha 0.5,
    // two overlapping opaque squares come out evenly at 0.5, where drawn directly the overlap
    // would reach 0.75.
    State layer = state();
    layer.alpha = 1;
    layer.blend = BlendMode::Normal;
    layer.hasShadow = false;
    layer.mask.reset();
    // cairo_push_group saves Cairo's state itself, so one push onto states_ is enough to stay in
    // step.
    cairo_push_group(cr_);
    states_.push_back(layer);
}

void GraphicsContext::endTransparencyLayer() {
    if (states_.size() < 2)
        return;
    // Must come before perform, which then sees the outer state with the alpha, blend mode, shadow
    // and mask meant for the layer.
    states_.pop_back();
    cairo_pattern_t* layer = cairo_pop_group(cr_);
    perform([&](cairo_t* cr, double alpha) {
        cairo_set_source(cr, layer);
        cairo_paint_with_alpha(cr, alpha);
    });
    cairo_pattern_destroy(layer);
}

// Runs draw once, with the state's effects around it. Without a shadow or mask it draws straight
// onto the target and leaves the alpha to the callback. Otherwise the callback draws into a group
// at alpha 1, and the alpha is applied when the group is laid down, so it is not counted twice.
// The callback must not push or pop states, since s refers to the current one.
void GraphicsContext::perform(const std::function<void(cairo_t* cr, double alpha)>& draw) {
    const State& s = state();
    bool shadow = s.hasShadow && s.shadowColor.alpha > 0 &&
                  (s.shadowBlur > 0 || s.shadowOffset.width != 0 || s.shadowOffset.height != 0);
    if (!shadow && !s.mask) {
        cairo_set_operator(cr_, cairoOperator(s.blend));
        draw(cr_, s.alpha);
        // Each way out puts Over back, so the next group's content is composed normally and the
        // blend mode acts only on the final step.
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        return;
    }
    cairo_push_group(cr_);
    draw(cr_, 1);
    cairo_pattern_t* content = cairo_pop_group(cr_);
    // Set after the pop, since the pop brings back the Cairo state from before the group.
    cairo_set_operator(cr_, cairoOperator(s.blend));
    // Painted first so that it lies beneath the content.
    if (shadow)
        paintShadow(content, s);
    cairo_set_source(cr_, content);
    if (s.mask) {
        cairo_matrix_t deviceToPixel, userToDevice;
        toCairo(s.maskDeviceToPixel, deviceToPixel);
        cairo_get_matrix(cr_, &userToDevice);
        // Cairo wants a pattern matrix from user space to pattern space. Going through the present
        // transform to device pixels and from there to the mask cancels any transform made since
        // clipToMask.
        cairo_matrix_multiply(&deviceToPixel, &userToDevice, &deviceToPixel);
        cairo_pattern_t* mask = cairo_pattern_create_for_surface(s.mask->surface());
        cairo_pattern_set_matrix(mask, &deviceToPixel);
        // cairo_mask takes no alpha of its own, so the masked content is first gathered in a group
        // and that is painted with the alpha.
        if (s.alpha < 1) {
            cairo_push_group(cr_);
            cairo_set_source(cr_, content);
            cairo_mask(cr_, mask);
            cairo_pop_group_to_source(cr_);
            cairo_paint_with_alpha(cr_, s.alpha);
        } else {
            cairo_mask(cr_, mask);
        }
        cairo_pattern_destroy(mask);
    } else {
        cairo_paint_with_alpha(cr_, s.alpha);
    }
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_pattern_destroy(content);
}

void GraphicsContext::paintShadow(cairo_pattern_t* content, const State& s) {
    // The content's alpha, drawn offscreen in device pixels with room for
    // the blur, blurred, and laid under the content at the offset.
    double deviceX1 = 0, deviceY1 = 0, deviceX2 = 0, deviceY2 = 0;
    cairo_save(cr_);
    // With no transform the clip extents come back in device pixels, the unit of all the sums
    // below.
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &deviceX1, &deviceY1, &deviceX2, &deviceY2);
    cairo_restore(cr_);
    // Half the blur in pixels: blur 4 at scale 2 gives radius 4. Each of the three passes in
    // boxBlur spreads by one radius, hence a margin of 12. Only the context's scale counts here,
    // not the caller's transforms.
    int radius = int(std::lround(s.shadowBlur * scale_ / 2));
    int margin = 3 * radius;
    double dx = s.shadowOffset.width * scale_, dy = s.shadowOffset.height * scale_;
    // Content whose shadow lands in the clip lies one offset back from it. With the clip starting
    // at 0, dx 6 and margin 12 the surface begins at -18, and adding dx when it is painted puts it
    // at -12.
    int originX = int(std::floor(deviceX1 - dx)) - margin;
    int originY = int(std::floor(deviceY1 - dy)) - margin;
    // The extra pixel makes up for rounding the origin down.
    int width = int(std::ceil(deviceX2 - deviceX1)) + 2 * margin + 1;
    int height = int(std::ceil(deviceY2 - deviceY1)) + 2 * margin + 1;
    // Beyond Cairo's size limit the content is drawn without its shadow.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return;
    // An A8 surface keeps only coverage, so the content's own colours do not reach the shadow.
    cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* acr = cairo_create(alpha);
    cairo_translate(acr, -originX, -originY);
    cairo_matrix_t userToDevice;
    cairo_get_matrix(cr_, &userToDevice);
    // Repeating the current transform after the shift puts the content at the same device position
    // it has on the target.
    cairo_transform(acr, &userToDevice);
    cairo_set_source(acr, content);
    cairo_paint(acr);
    cairo_destroy(acr);
    cairo_surface_flush(alpha);
    boxBlur(cairo_image_surface_get_data(alpha), width, height,
            cairo_image_surface_get_stride(alpha), radius);
    // The blur wrote to the memory directly, so Cairo has to be told before it uses the surface as
    // a mask.
    cairo_surface_mark_dirty(alpha);
    cairo_save(cr_);
    // The blurred surface is already in device pixels, and the user transform would otherwise be
    // applied to it twice.
    cairo_identity_matrix(cr_);
    setSource(cr_, s.shadowColor, s.alpha);
    // Pours the shadow colour through the blurred coverage, using the blend operator perform has
    // set.
    cairo_mask_surface(cr_, alpha, originX + dx, originY + dy);
    cairo_restore(cr_);
    cairo_surface_destroy(alpha);
}

} // namespace platform
