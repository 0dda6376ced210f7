/*
 * Draws open lines and closed shapes, given as map points, into a graphics context, going straight
 * to cairo for value gradients. TRDrawPolyShapeInContext decides which effects apply and paints
 * them from the bottom up: halo, gradient or plain stroke and fill, direction arrows, end markers.
 * Path building and gradient stroking both read their points through a PointWalker, which carries
 * state from point to point and so must be asked in ascending order. The path is built on first
 * need and then shared by the halo, the plain drawing and the arrows.
 */
#include "model/draw/TRPolyShapeDrawing.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <limits>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/plane/KSGLineShape.h"
#include "model/item/TRItemProtocols.h"

namespace {

using platform::GraphicsContext;
using platform::Path;
using platform::Point;

// Marks a point that has no value; gradientRange leaves such points out so that the mark does not
// stretch the range.
constexpr float kNoValue = TRCoordinateAltitudeNone;

// Map points to drawing units: the bounds stretched onto the drawing rect.
struct DrawMapping {
    double sx = 0;
    double sy = 0;
    double ox = 0;
    double oy = 0;
    double mapX = 0;
    double mapY = 0;

    DrawMapping(const TRMapRect& bounds, const platform::Rect& rect) {
        // A zero extent gives scale 0 instead of a division by zero, so the points of an exactly
        // vertical line, whose bounds have no width, land on rect.x.
        sx = bounds.size.width != 0 ? rect.width / bounds.size.width : 0;
        sy = bounds.size.height != 0 ? rect.height / bounds.size.height : 0;
        ox = rect.x;
        oy = rect.y;
        mapX = bounds.origin.x;
        mapY = bounds.origin.y;
    }
    // With bounds starting at x 1000 and 200 wide, drawn into a rect at x 10 and 100 wide, sx is
    // 0.5 and map x 1050 becomes 10 + 50 * 0.5 = 35.
    Point convert(double x, double y) const {
        return Point{ox + (x - mapX) * sx, oy + (y - mapY) * sy};
    }
};

// Walks the points of all parts in order: chained by whole worlds when
// asked, converted to drawing units, part starts and the points that must be
// kept marked.
class PointWalker {
public:
    PointWalker(const TRMapPoint* points, uint64_t count, uint32_t partCount,
                const uint32_t* partStarts, bool nearestMode, const TRMapRect& bounds,
                const platform::Rect& rect)
        : points_(points), count_(count), partCount_(partStarts ? partCount : 0),
          partStarts_(partStarts), nearest_(nearestMode), mapping_(bounds, rect) {
        // The first point is placed relative to the bounds; later ones are placed relative to the
        // point before them, so a long line may leave the bounds without being torn apart.
        if (nearest_ && count_ > 0)
            referenceX_ = TRMapPointOffsetToNearRect(bounds, points_[0]).x;
    }

    // The drawing position of point i (called for i = 0, 1, ... in order).
    Point next(uint64_t i) {
        TRMapPoint p = points_[i];
        // A point without a finite x leaves the reference alone, so the points after it still
        // chain correctly. It comes out of convert non-finite even at scale 0, since infinity
        // times 0 is NaN, and the callers drop it.
        if (nearest_ && std::isfinite(p.x)) {
            p.x = nearX(referenceX_, p.x);
            referenceX_ = p.x;
        }
        return mapping_.convert(p.x, p.y);
    }
    // The wrap rule moves the chain by the map width the drawing rect shows.
    void shiftReference(double mapDelta) { referenceX_ += mapDelta; }

    // partIndex_ only moves forward, hence the need for ascending i. Index 0 is not reported, as
    // nothing comes before it to break off. With starts {0, 5} the index has moved past the 0 by i
    // = 1, and i = 5 answers true.
    bool isPartStart(uint64_t i) {
        while (partIndex_ < partCount_ && partStarts_[partIndex_] < i)
            ++partIndex_;
        return i > 0 && partIndex_ < partCount_ && partStarts_[partIndex_] == i;
    }
    // Tells whether i is the last point of a part that has another after it, so that callers keep
    // it whatever the spacing; for the final part they test i + 1 == count. It searches with a
    // copy of the index, leaving the position of isPartStart untouched. With starts {0, 5}, i = 4
    // answers true.
    bool isBeforePartStart(uint64_t i) {
        uint32_t k = partIndex_;
        while (k < partCount_ && partStarts_[k] <= i)
            ++k;
        return k < partCount_ && partStarts_[k] == i + 1;
    }

    // Moves x by whole worlds into the range from half a world below the reference (included) to
    // half a world above it (excluded). With a world of 360, reference 170 and x -170, the floor
    // gives -1 and x becomes 190: a step of 20 rather than 340 the other way round.
    static double nearX(double reference, double x) {
        const double w = TRMapWorldLength;
        if (x - reference >= w / 2 || reference - x > w / 2)
            x -= std::floor((x - reference + w / 2) / w) * w;
        return x;
    }

private:
    const TRMapPoint* points_;
    uint64_t count_;
    uint32_t partCount_;
    const uint32_t* partStarts_;
    bool nearest_;
    DrawMapping mapping_;
    double referenceX_ = 0;
    uint32_t partIndex_ = 0;
};

bool isFinitePoint(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Left squared so that the spacing tests can compare it with a squared spacing and need no root.
double squaredDistance(Point a, Point b) {
    double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool isDrawableColor(KSColor color) {
    return !KSColorIsNone(color) && KSColorAlphaByte(color) > 0;
}

// The edge a point passed: -1 left of the rect, 1 right of it, 0 inside.
int edgeCrossed(Point p, const platform::Rect& rect) {
    // A point exactly on an edge counts as inside, so a line that just touches the edge is not
    // repeated on the other side.
    if (p.x < rect.x)
        return -1;
    if (p.x > rect.maxX())
        return 1;
    return 0;
}

// ---- Direction arrows ----

constexpr double kChevron[6][2] = {{0.1, 0},  {-0.2, 0.3},  {-0.5, 0.3},
                                   {-0.2, 0}, {-0.5, -0.3}, {-0.2, -0.3}};

// Turns the unit chevron by the angle, scales it and moves it to the point. At angle 0 and size 10
// the tip lies 1 ahead of the point and the two tails end 5 behind it, 3 to either side.
void addChevron(Path& arrows, Point at, double angle, double size) {
    double c = std::cos(angle) * size, s = std::sin(angle) * size;
    for (int k = 0; k < 6; ++k) {
        Point p{at.x + kChevron[k][0] * c - kChevron[k][1] * s,
                at.y + kChevron[k][0] * s + kChevron[k][1] * c};
        if (k == 0)
            arrows.moveTo(p);
        else
            arrows.lineTo(p);
    }
    arrows.close();
}

// Chevrons along one polyline of drawing points: the first one width from
// its start, then every three widths, none within one width of its end.
void addChevronsAlongPolyline(Path& arrows, const std::vector<Point>& line, double width) {
    // The width is also the step of the loop below, which would not end with a step of zero or
    // less.
    if (line.size() < 2 || !(width > 0))
        return;
    double total = 0;
    for (size_t i = 1; i < line.size(); ++i)
        total += std::sqrt(squaredDistance(line[i - 1], line[i]));
    size_t segment = 1;
    double segmentStart = 0;
    for (double at = width; at <= total - width; at += 3 * width) {
        double length = std::sqrt(squaredDistance(line[segment - 1], line[segment]));
        // The segment and its start carry over between rounds because the distance only grows, so
        // the line is walked once. The check on the line's size holds the walk at the last segment
        // when rounding puts the distance slightly past its end.
        while (segmentStart + length < at && segment + 1 < line.size()) {
            segmentStart += length;
            ++segment;
            length = std::sqrt(squaredDistance(line[segment - 1], line[segment]));
        }
        // A segment without length has no direction, and t would divide by zero.
        if (length <= 0)
            continue;
        Point a = line[segment - 1], b = line[segment];
        double t = (at - segmentStart) / length;
        Point p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        addChevron(arrows, p, std::atan2(b.y - a.y, b.x - a.x), width);
    }
}

void drawDirectionArrows(GraphicsContext* context, const Path& path, double width, KSColor color) {
    Path arrows;
    std::vector<Point> line;
    Point start;
    for (const Path::Element& e : path.elements()) {
        switch (e.type) {
        case Path::ElementType::MoveTo:
            // A new subpath finishes the one before it, so spacing starts afresh for each; at the
            // first MoveTo the line is still empty and adds nothing.
            addChevronsAlongPolyline(arrows, line, width);
            line.assign(1, e.points[0]);
            start = e.points[0];
            break;
        case Path::ElementType::LineTo:
            line.push_back(e.points[0]);
            break;
        case Path::ElementType::Close:
            // Adding the start point makes the closing edge count as part of the line.
            line.push_back(start);
            break;
        default:
            break;
        }
    }
    // The last subpath has no MoveTo after it to finish it.
    addChevronsAlongPolyline(arrows, line, width);
    if (arrows.isEmpty())
        return;
    context->saveState();
    context->setLineJoin(platform::LineJoin::Miter);
    context->setLineCap(platform::LineCap::Butt);
    context->setFillColor(TRDrawingColorOfKSColor(color));
    context->beginPath();
    // All chevrons are filled as one path, so where they overlap their translucent colour is not
    // laid on twice.
    context->addPath(arrows);
    context->fillPath();
    context->restoreState();
}

// ---- Line-end markers ----

// The start marker's arrow in its 100 x 100 box, centred at (50, 50).
Path startMarkerGlyph() {
    // The arrow points along positive x, with its tip near x = 79, so rotating it by the line's
    // direction aims it along the line. TRDrawLineStartMarker relies on this and on the size of
    // the box.
    Path g;
    g.moveTo({52.7337877, 24.0159749});
    g.curveTo({54.2714716, 24.1241638}, {55.7793634, 24.7818808}, {56.9548142, 25.9891259});
    g.lineTo({77.6163861, 47.2095633});
    g.curveTo({79.1285008, 48.7625785}, {79.1285008, 51.2374215}, {77.6163861, 52.7904367});
    g.lineTo({56.9548142, 74.0108741});
    g.curveTo({54.3724943, 76.663042}, {50.1857265, 76.663042}, {47.6034066, 74.0108741});
    g.curveTo({45.0210867, 71.3587061}, {45.0210867, 67.0586924}, {47.6034066, 64.4065244});
    g.lineTo({54.814, 57});
    g.lineTo({20, 57});
    g.lineTo({27.6829268, 50});
    g.lineTo({20, 43});
    g.lineTo({54.815, 43});
    g.lineTo({47.6034066, 35.5934756});
    g.curveTo({45.0210867, 32.9413076}, {45.0210867, 28.6412939}, {47.6034066, 25.9891259});
    g.curveTo({49.0102757, 24.5442031}, {50.8933705, 23.8864861}, {52.7337877, 24.0159749});
    g.close();
    return g;
}

// Alpha 100 is full: markers stay solid on a translucent line, whose end would otherwise show
// through them.
KSColor opaque(KSColor color) {
    return KSColorMake(KSColorRedByte(color), KSColorGreenByte(color), KSColorBlueByte(color), 100);
}

// The first and last points of the line where the path draws them.
struct LineEnds {
    Point first;
    Point second;
    Point last;
};

// Needs at least two points, which TRDrawPolyShapeInContext checks. In nearest mode it chains the
// points by the rule of PointWalker, because the world in which the last point ends up depends on
// the steps before it.
LineEnds lineEndsOf(const TRPolyShapeGeometry& g, bool nearestMode, const DrawMapping& mapping) {
    TRMapPoint first = g.points[0], second = g.points[1], last = g.points[g.count - 1];
    if (nearestMode) {
        first = TRMapPointOffsetToNearRect(g.bounds, first);
        double x = first.x;
        for (uint64_t i = 1; i < g.count; ++i) {
            if (std::isfinite(g.points[i].x))
                x = PointWalker::nearX(x, g.points[i].x);
            if (i == 1)
                second.x = x;
        }
        last.x = x;
    } else {
        // Without chaining, the ends stay in their own world. The second point serves only for the
        // marker's direction, so it is brought near the first to aim the arrow the short way
        // across the world's edge.
        second.x = PointWalker::nearX(first.x, second.x);
    }
    return {mapping.convert(first.x, first.y), mapping.convert(second.x, second.y),
            mapping.convert(last.x, last.y)};
}

void drawLineEnds(GraphicsContext* context, const TRPolyShapeGeometry& g,
                  const TRPolyShapeStyle& style, const platform::Rect& drawRect) {
    // A line shorter than its markers gets none.
    if (2 * style.width > drawRect.width + drawRect.height)
        return;
    // A given radius is raised to at least 0.4 of the width: width 10 with radius 3 gives 4.
    // Without a given radius, width 10 gives 5.
    double r =
        style.endRadius > 0 ? std::max(style.endRadius, 0.4 * style.width) : 0.5 * style.width;
    LineEnds ends = lineEndsOf(g, style.nearestMode, DrawMapping(g.bounds, drawRect));
    // If either end has no finite position, both markers are left out.
    if (!isFinitePoint(ends.first) || !isFinitePoint(ends.last))
        return;
    double angle = KSGPointDirectionAngle(KSGPoint{ends.first.x, ends.first.y},
                                          KSGPoint{ends.second.x, ends.second.y});
    TRDrawLineStartMarker(context, style.strokeColor, ends.first, r, angle);
    TRDrawLineEndMarker(context, style.strokeColor, ends.last, 0.8 * r);
}

// ---- Gradient ----

// The value range of the gradient; nothing when an end is not valid.
bool gradientRange(const TRPolyShapeGeometry& g, uint32_t type, double* minValue,
                   double* maxValue) {
    // The fixed range does not depend on the shape, so equal values get equal colours in different
    // shapes.
    if (type == TRPolyShapeGradientFixed) {
        *minValue = -50;
        *maxValue = 5000;
        return true;
    }
    // The range starts inverted. If no point has a valid value the infinities remain, the answer
    // is false, and the caller falls back to the plain stroke.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (uint64_t i = 0; i < g.count; ++i) {
        float v = g.values[i];
        if (v == kNoValue || !std::isfinite(v))
            continue;
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    *minValue = lo;
    *maxValue = hi;
    return std::isfinite(lo) && std::isfinite(hi);
}

// Strokes from a to b with colours running from value va to vb. The line width, cap and dash come
// from the cairo state the caller has set; with fewer than two colour stops nothing is drawn.
void strokeGradientSegment(cairo_t* cr, double alpha, Point a, Point b, double va, double vb,
                           double minValue, double maxValue) {
    double locations[KSGradientMaxStopCount];
    double colors[KSGradientMaxStopCount * 4];
    uint64_t count = 0;
    if (!KSGradientStopsForValueRange(KSGradientTableSpectrum, locations, colors, &count, va, vb,
                                      minValue, maxValue) ||
        count < 2)
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    // The round caps reach beyond a and b; padding carries the end colours on into them.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    for (uint64_t k = 0; k < count; ++k) {
        // Four numbers per stop, red, green, blue and alpha; the stop's alpha is multiplied by the
        // one handed down from the context.
        const double* c = colors + 4 * k;
        cairo_pattern_add_color_stop_rgba(pattern, locations[k], c[0], c[1], c[2], c[3] * alpha);
    }
    // Stroking with the gradient as source paints it clipped to the
    // segment's own stroked outline.
    cairo_new_path(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_source(cr, pattern);
    cairo_stroke(cr);
    // cairo_set_source holds a reference of its own, so this releases just the one from the
    // creation.
    cairo_pattern_destroy(pattern);
}

} // namespace

// ---- Public ----

platform::Color TRDrawingColorOfKSColor(KSColor color) {
    // The alpha byte counts in hundredths: 60 gives 0.6, and anything above 100 is held at 1.
    double alpha = std::min(KSColorAlphaByte(color) / 100.0, 1.0);
    return platform::Color::rgb(KSColorRedByte(color), KSColorGreenByte(color),
                                KSColorBlueByte(color), alpha);
}

// The weights add up to 1, so the result runs from 0 for black to 1 for white, and pure green
// gives 0.587. Alpha has no part in it.
double TRLuminanceOfKSColor(KSColor color) {
    return (0.299 * KSColorRedByte(color) + 0.587 * KSColorGreenByte(color) +
            0.114 * KSColorBlueByte(color)) /
           255.0;
}

// The unit length is 2.5 widths, held between 4 and 12 times the zoom factor. At zoom 1, width 2
// gives 5, width 1 gives 4 rather than 2.5, and width 10 gives 12 rather than 25.
TRLineDash TRLineDashPattern(TRLineDashStyle style, double width, double zoomFactor) {
    double d = 2.5 * width;
    if (d < 4 * zoomFactor)
        d = 4 * zoomFactor;
    else if (d > 12 * zoomFactor)
        d = 12 * zoomFactor;
    TRLineDash dash;
    if (style == TRLineDashStyleDotDash) {
        dash.count = 4;
        // Lengths alternate between drawn and gap, here dot, gap, dash, gap. A drawn length of 0
        // gets its dot from the round line cap.
        dash.lengths[0] = 0;
        dash.lengths[1] = d;
        dash.lengths[2] = d;
        dash.lengths[3] = d;
    } else if (style == TRLineDashStyleDot) {
        dash.count = 2;
        dash.lengths[0] = 0;
        dash.lengths[1] = d;
    } else {
        dash.count = 2;
        dash.lengths[0] = d;
        dash.lengths[1] = d;
    }
    return dash;
}

// Answers null for fewer than two points and when no point is finite, so callers must test the
// result. Points, spacing and wrapping are handled as in TRStrokePathWithValueGradient, which
// keeps a gradient on the same course as the path.
std::unique_ptr<Path> TRCreatePathForMapPoints(const TRMapPoint* points, uint64_t count,
                                               uint32_t partCount, const uint32_t* partStarts,
                                               bool nearestMode, bool wrapAtEdges, bool closed,
                                               const TRMapRect& bounds,
                                               const platform::Rect& drawRect, double minSpacing) {
    if (!points || count < 2)
        return nullptr;
    PointWalker walker(points, count, partCount, partStarts, nearestMode, bounds, drawRect);
    std::unique_ptr<Path> path;
    Point last;
    bool subpathOpen = false;
    const double spacing2 = minSpacing * minSpacing;
    for (uint64_t i = 0; i < count; ++i) {
        // Both calls come before any continue below, because the walker has to see the points that
        // are dropped as well, or its chain would lose track.
        bool partStart = walker.isPartStart(i);
        Point p = walker.next(i);
        // The break is made before the test for a finite point, so a part whose first point is
        // unusable is still not joined to the part before it.
        if (partStart && subpathOpen) {
            if (closed)
                path->close();
            subpathOpen = false;
        }
        // Skipping the point does not end the subpath: its neighbours are joined by a straight
        // line.
        if (!isFinitePoint(p))
            continue;
        if (!path)
            path = std::make_unique<Path>();
        if (!subpathOpen) {
            path->moveTo(p);
            last = p;
            subpathOpen = true;
            continue;
        }
        // The final point and the last point of a part are kept however close they are, so the
        // line does not stop short. A spacing of 0 keeps all finite points; a negative one keeps
        // nothing between the ends of a part.
        bool keep = i + 1 == count || walker.isBeforePartStart(i) ||
                    (minSpacing >= 0 && squaredDistance(p, last) >= spacing2);
        if (!keep)
            continue;
        path->lineTo(p);
        int edge = wrapAtEdges ? edgeCrossed(p, drawRect) : 0;
        if (edge != 0) {
            // The segment continues on the other side of the drawing rect.
            double dx = -edge * drawRect.width;
            // With a rect from 0 to 100, a step from 95 to 105 is drawn as it is and again from -5
            // to 5, and the line goes on from 5.
            Point from{last.x + dx, last.y}, to{p.x + dx, p.y};
            path->moveTo(from);
            path->lineTo(to);
            p = to;
            // The chain moves by the map distance that the rect's width stands for, so that the
            // next point is looked for near the new position. Outside nearest mode the reference
            // is not read and this has no effect.
            walker.shiftReference(-edge * bounds.size.width);
        }
        last = p;
    }
    // Earlier parts are closed when the next one starts; the last has none after it.
    if (path && closed && subpathOpen)
        path->close();
    return path;
}

// Strokes the segments one by one, each with a gradient between the values of its two ends. The
// line width also serves as the least spacing, and values of points dropped by it do not show.
void TRStrokePathWithValueGradient(GraphicsContext* context, const TRMapPoint* points,
                                   const float* values, uint64_t count, uint32_t partCount,
                                   const uint32_t* partStarts, bool nearestMode, bool wrapAtEdges,
                                   double minValue, double maxValue, const TRMapRect& bounds,
                                   const platform::Rect& drawRect, double lineWidth) {
    if (!context || !points || !values || count < 2)
        return;
    context->perform([&](cairo_t* cr, double alpha) {
        cairo_save(cr);
        cairo_set_line_width(cr, lineWidth);
        // The segments are separate strokes, so there are no line joins; the round caps fill the
        // gaps at bends.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // A dash pattern left in the state would start anew on each segment and break the line up.
        cairo_set_dash(cr, nullptr, 0, 0);
        PointWalker walker(points, count, partCount, partStarts, nearestMode, bounds, drawRect);
        Point last;
        double lastValue = 0;
        bool hasLast = false;
        const double spacing2 = lineWidth * lineWidth;
        for (uint64_t i = 0; i < count; ++i) {
            bool partStart = walker.isPartStart(i);
            Point p = walker.next(i);
            // Forgetting the last point keeps a segment from being drawn between two parts.
            if (partStart)
                hasLast = false;
            if (!isFinitePoint(p))
                continue;
            double value = values[i];
            if (!hasLast) {
                last = p;
                lastValue = value;
                hasLast = true;
                continue;
            }
            bool keep = i + 1 == count || walker.isBeforePartStart(i) ||
                        squaredDistance(p, last) >= spacing2;
            if (!keep)
                continue;
            // Coinciding points give the gradient no direction, so only the value is taken over
            // and the next segment starts from the newer one.
            if (p == last) {
                lastValue = value;
                continue;
            }
            strokeGradientSegment(cr, alpha, last, p, lastValue, value, minValue, maxValue);
            int edge = wrapAtEdges ? edgeCrossed(p, drawRect) : 0;
            if (edge != 0) {
                double dx = -edge * drawRect.width;
                Point from{last.x + dx, last.y}, to{p.x + dx, p.y};
                // The copy on the other side takes the same two values, so its colours match the
                // first drawing.
                strokeGradientSegment(cr, alpha, from, to, lastValue, value, minValue, maxValue);
                p = to;
                walker.shiftReference(-edge * bounds.size.width);
            }
            last = p;
            lastValue = value;
        }
        cairo_restore(cr);
    });
}

// Draws a white disc with a ring in the line's colour and an arrow turned by the angle, in
// radians. Without a colour the ring is left out and the arrow is dark grey.
bool TRDrawLineStartMarker(GraphicsContext* context, KSColor color, Point centre, double radius,
                           double angle) {
    if (!context || !(radius > 0))
        return false;
    context->saveState();
    platform::Path circle;
    circle.addEllipseInRect({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
    context->setFillColor(platform::Color::white(1));
    // The ring straddles the circle: radius 8 gives a ring 2 wide that reaches 9 from the centre.
    context->setLineWidth(radius / 4);
    context->beginPath();
    context->addPath(circle);
    if (KSColorIsNone(color)) {
        context->fillPath();
    } else {
        context->setStrokeColor(TRDrawingColorOfKSColor(opaque(color)));
        context->drawPath(platform::PathDrawingMode::FillStroke);
    }
    KSColor glyphColor = KSColorIsNone(color) ? KSColorMake(20, 20, 20, 100)
                                              : opaque(KSColorAdjustBrightness(color, -0.4));
    // These steps act on the glyph from the last to the first: its box is centred on the origin,
    // turned, scaled and moved to the marker's centre. Turning before centring would swing the
    // arrow out of the disc. Radius 8 scales the 100 wide box to 16, the disc's diameter.
    context->translate(centre.x, centre.y);
    context->scaleBy(radius / 50, radius / 50);
    context->rotate(angle);
    context->translate(-50, -50);
    context->setFillColor(TRDrawingColorOfKSColor(glyphColor));
    context->beginPath();
    context->addPath(startMarkerGlyph());
    context->fillPath();
    context->restoreState();
    return true;
}

// Draws a disc in the line's colour with a second one of half its radius inside; without a colour
// only the inner white disc appears.
bool TRDrawLineEndMarker(GraphicsContext* context, KSColor color, Point centre, double radius) {
    if (!context || !(radius > 0))
        return false;
    context->saveState();
    if (!KSColorIsNone(color)) {
        context->setFillColor(TRDrawingColorOfKSColor(opaque(color)));
        context->fillEllipseInRect({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
    }
    KSColor inner = KSColorMake(255, 255, 255, 100);
    // A white centre would hardly stand out on a light colour, so from luminance 0.5 up a dark
    // shade of the same colour is used.
    if (!KSColorIsNone(color) && TRLuminanceOfKSColor(color) >= 0.5)
        inner = opaque(KSColorWithBrightness(color, 0.2));
    double r = radius / 2;
    context->setFillColor(TRDrawingColorOfKSColor(inner));
    context->fillEllipseInRect({centre.x - r, centre.y - r, 2 * r, 2 * r});
    context->restoreState();
    return true;
}

// Answers false, leaving the context untouched, when there is neither a stroke nor a fill to draw.
// The style is passed by value, so switching effects off below does not reach the caller's copy.
bool TRDrawPolyShapeInContext(GraphicsContext* context, const TRPolyShapeGeometry& geometry,
                              TRPolyShapeStyle style, const TRSafeAccessObject* owner,
                              const platform::Rect& drawRect) {
    const TRPolyShapeGeometry& g = geometry;
    if (!context || !g.points || g.count < 2)
        return false;
    // A gradient brings its own colours, so a solid line may do without a stroke colour. A dashed
    // line loses its gradient below and therefore needs a colour that can be seen.
    bool stroke = style.width > 0 &&
                  ((!style.dashed && style.gradient != 0) || isDrawableColor(style.strokeColor));
    bool dashed = stroke && style.dashed;
    bool fill = g.closed && isDrawableColor(style.fillColor);
    if (!stroke && !fill)
        return false;
    // Halo, arrows and gradient are kept for solid open lines.
    if (!stroke || dashed || g.closed) {
        style.halo = false;
        style.arrows = false;
        style.gradient = TRPolyShapeGradientNone;
    }
    if (!g.values)
        style.gradient = TRPolyShapeGradientNone;

    context->saveState();
    context->setLineJoin(g.closed ? platform::LineJoin::Miter : platform::LineJoin::Round);
    context->setLineCap(g.closed ? platform::LineCap::Butt : platform::LineCap::Round);
    if (stroke)
        context->setLineWidth(style.width);

    std::unique_ptr<Path> path;
    // A flag of its own is needed because the path may rightly come out null, and testing the
    // pointer would then build it again on each call.
    bool pathBuilt = false;
    auto builtPath = [&]() -> const Path* {
        if (!pathBuilt) {
            pathBuilt = true;
            if (owner)
                owner->lockForReading();
            // The line width doubles as the least spacing, so detail finer than the stroke is
            // thinned out.
            path = TRCreatePathForMapPoints(g.points, g.count, g.partCount, g.partStarts,
                                            style.nearestMode, style.wrapAtEdges, g.closed,
                                            g.bounds, drawRect, style.width);
            if (owner)
                owner->unlock();
        }
        return path.get();
    };

    if (style.halo && builtPath()) {
        // Cairo cannot turn a stroke into its outline: a wider stroke
        // underneath shows the same thin edge along both sides.
        bool dark =
            KSColorIsNone(style.strokeColor) || TRLuminanceOfKSColor(style.strokeColor) < 0.3;
        context->saveState();
        // A dark line gets a light edge and a light line a dark one, so that either stands out
        // from what lies beneath.
        context->setStrokeColor(dark ? platform::Color::rgb(240, 240, 240, 0.5)
                                     : platform::Color::rgb(20, 20, 20, 0.5));
        // Width 6 gives 8, which leaves an edge of 1 showing on either side of the line drawn over
        // it.
        context->setLineWidth(style.width * 4 / 3);
        context->beginPath();
        context->addPath(*path);
        context->strokePath();
        context->restoreState();
    }

    bool gradientDrawn = false;
    double minValue = 0, maxValue = 0;
    // When no range can be found, gradientDrawn stays false and the plain drawing below takes
    // over.
    if (style.gradient != TRPolyShapeGradientNone &&
        gradientRange(g, style.gradient, &minValue, &maxValue)) {
        if (owner)
            owner->lockForReading();
        TRStrokePathWithValueGradient(context, g.points, g.values, g.count, g.partCount,
                                      g.partStarts, style.nearestMode, style.wrapAtEdges, minValue,
                                      maxValue, g.bounds, drawRect, style.width);
        if (owner)
            owner->unlock();
        gradientDrawn = true;
    }

    if (!gradientDrawn) {
        // The stroke may have been allowed for its gradient alone; if that was not drawn and there
        // is no colour, there is nothing to stroke with.
        bool strokeWithColor = stroke && !KSColorIsNone(style.strokeColor);
        if (strokeWithColor)
            context->setStrokeColor(TRDrawingColorOfKSColor(style.strokeColor));
        if (dashed && style.dashCount > 0) {
            // At most four lengths are read, the largest number TRLineDashPattern gives.
            int64_t n = std::min<int64_t>(style.dashCount, 4);
            context->setLineDash(style.dashPhase,
                                 std::vector<double>(style.dashLengths, style.dashLengths + n));
        }
        if (fill)
            context->setFillColor(TRDrawingColorOfKSColor(style.fillColor));
        // builtPath has to be asked before the path is dereferenced, as this may be its first use
        // and it may answer null.
        if (builtPath() && (strokeWithColor || fill)) {
            context->beginPath();
            context->addPath(*path);
            // The even-odd rule leaves a part lying inside another one open as a hole, whichever
            // way its points run.
            context->drawPath(strokeWithColor && fill ? platform::PathDrawingMode::EOFillStroke
                              : strokeWithColor       ? platform::PathDrawingMode::Stroke
                                                      : platform::PathDrawingMode::EOFill);
        }
    }

    if (style.arrows && builtPath()) {
        // Over a gradient the stroke colour is not what is seen, so the arrows are dark there
        // whatever that colour is.
        bool darkArrows = gradientDrawn || (!KSColorIsNone(style.strokeColor) &&
                                            TRLuminanceOfKSColor(style.strokeColor) > 0.6);
        drawDirectionArrows(context, *path, style.width,
                            darkArrows ? KSColorMake(20, 20, 20, 60)
                                       : KSColorMake(240, 240, 240, 90));
    }

    // The markers come last so that they cover the line's ends and any arrow close to them.
    if (stroke && style.lineEnds)
        drawLineEnds(context, g, style, drawRect);

    context->restoreState();
    return true;
}
