/*
 * Shapes are recorded as a list of elements, and Cairo is not touched until they are replayed. The
 * building calls append one element each and move the current point along; the rectangle and
 * ellipse are built from those same calls. Replaying walks the list with its own current point and
 * turns each element into Cairo path calls. Tangent arcs are solved twice by one helper, once to
 * record where the path ends and once to draw, so both must start from the same point.
 * Transforming replays into a scratch context and reads the mapped result back.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace platform {

namespace {

// Tangent points and centre of the arc that turns from the line p0-p1 to
// the line p1-p2; false when the three points are in one line (the arc then
// becomes a line to the corner).
bool tangentArc(Point p0, Point p1, Point p2, double r, Point& t1, Point& t2, Point& centre,
                double& a1, double& a2, bool& clockwise) {
    // Both vectors point away from the corner p1, so the angle between them is the inside angle of
    // the corner.
    double ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    // Written so that NaN fails too: Cairo asserts on arcs it cannot measure,
    // and a degenerate shape must not end the program.
    if (!(lu > 0 && lv > 0 && r > 0) || !std::isfinite(lu + lv + r))
        return false;
    ux /= lu, uy /= lu, vx /= lv, vy /= lv;
    // With unit vectors this is the sine of the inside angle, so the threshold below does not
    // depend on the lengths. It is near zero for a straight line and for a path doubling back on
    // itself.
    double cross = ux * vy - uy * vx;
    double cosine = ux * vx + uy * vy;
    if (!(std::fabs(cross) >= 1e-12))
        return false;
    // Rounding can push the cosine slightly past 1, where acos would give NaN, hence the clamp.
    // Example: p0 (0,0), p1 (10,0), p2 (10,10), r 2 gives a half angle of 45 degrees, t1 (8,0), t2
    // (10,2), centre (8,2), angles -90 and 0 degrees, clockwise.
    double half = std::acos(std::clamp(cosine, -1.0, 1.0)) / 2;
    double distance = r / std::tan(half);
    t1 = {p1.x + ux * distance, p1.y + uy * distance};
    t2 = {p1.x + vx * distance, p1.y + vy * distance};
    double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
    double toCentre = r / std::sin(half);
    centre = {p1.x + bx / lb * toCentre, p1.y + by / lb * toCentre};
    a1 = std::atan2(t1.y - centre.y, t1.x - centre.x);
    a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
    clockwise = cross < 0;
    return true;
}

Point apply(const AffineTransform& t, Point p) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

} // namespace

void Path::moveTo(Point p) {
    elements_.push_back({ElementType::MoveTo, {p}});
    current_ = subpathStart_ = p;
}

void Path::lineTo(Point p) {
    elements_.push_back({ElementType::LineTo, {p}});
    current_ = p;
}

void Path::quadTo(Point control, Point end) {
    elements_.push_back({ElementType::QuadTo, {control, end}});
    current_ = end;
}

void Path::curveTo(Point control1, Point control2, Point end) {
    elements_.push_back({ElementType::CurveTo, {control1, control2, end}});
    current_ = end;
}

void Path::arcTo(Point corner, Point towards, double radius) {
    Element e{ElementType::ArcTo, {corner, towards}};
    e.radius = radius;
    Point t1, t2, centre;
    double a1, a2;
    bool clockwise;
    // The start point must be read before it is overwritten. The element keeps only corner, second
    // point and radius; appendTo solves the tangents again.
    current_ = tangentArc(current_, corner, towards, radius, t1, t2, centre, a1, a2, clockwise)
                   ? t2
                   : corner;
    elements_.push_back(e);
}

void Path::arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    Element e{ElementType::Arc, {centre}};
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    elements_.push_back(e);
    current_ = {centre.x + radius * std::cos(endAngle), centre.y + radius * std::sin(endAngle)};
}

void Path::close() {
    Element e;
    e.type = ElementType::Close;
    elements_.push_back(e);
    current_ = subpathStart_;
}

// Runs clockwise on screen for positive sizes. A single negative side reverses the direction,
// which counts under the winding fill rule.
void Path::addRect(const Rect& rect) {
    moveTo({rect.x, rect.y});
    lineTo({rect.maxX(), rect.y});
    lineTo({rect.maxX(), rect.maxY()});
    lineTo({rect.x, rect.maxY()});
    close();
}

void Path::addEllipseInRect(const Rect& rect) {
    // Four cubic quarters, so that the ellipse survives any transform.
    constexpr double k = 0.5522847498307936;
    // Starts at the rightmost point and goes through the bottom first. A 20 by 10 rect at the
    // origin starts at (20,5), and its first quarter ends at (10,10) with controls near (20,7.76)
    // and (15.52,10).
    double cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    double rx = rect.width / 2, ry = rect.height / 2;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    close();
}

Path Path::transformed(const AffineTransform& t) const {
    // Flatten arcs through Cairo's own arc-to-curve conversion.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    appendTo(cr);
    // This copy keeps curves as curves. Quadratics and arcs come back as cubics, whatever the
    // transform.
    cairo_path_t* flat = cairo_copy_path(cr);
    Path out;
    // The header length counts the header itself, so an entry's points start at index 1.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        auto at = [&](int k) { return apply(t, Point{d[k].point.x, d[k].point.y}); };
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            out.moveTo(at(1));
            break;
        case CAIRO_PATH_LINE_TO:
            out.lineTo(at(1));
            break;
        case CAIRO_PATH_CURVE_TO:
            out.curveTo(at(1), at(2), at(3));
            break;
        case CAIRO_PATH_CLOSE_PATH:
            out.close();
            break;
        }
    }
    cairo_path_destroy(flat);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

void Path::appendTo(cairo_t* cr) const {
    // Tracked here because quadratics and tangent arcs need the previous point in the path's own
    // coordinates.
    Point current, start;
    for (const Element& e : elements_) {
        switch (e.type) {
        case ElementType::MoveTo:
            cairo_move_to(cr, e.points[0].x, e.points[0].y);
            current = start = e.points[0];
            break;
        case ElementType::LineTo:
            cairo_line_to(cr, e.points[0].x, e.points[0].y);
            current = e.points[0];
            break;
        case ElementType::QuadTo: {
            Point c = e.points[0], end = e.points[1];
            // Each cubic control lies two thirds of the way from an end to the quadratic control.
            // From (0,0) by (3,6) to (6,0) the controls are (2,4) and (4,4).
            cairo_curve_to(cr, current.x + 2.0 / 3 * (c.x - current.x),
                           current.y + 2.0 / 3 * (c.y - current.y), end.x + 2.0 / 3 * (c.x - end.x),
                           end.y + 2.0 / 3 * (c.y - end.y), end.x, end.y);
            current = end;
            break;
        }
        case ElementType::CurveTo:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                           e.points[2].x, e.points[2].y);
            current = e.points[2];
            break;
        case ElementType::ArcTo: {
            Point t1, t2, centre;
            double a1, a2;
            bool clockwise;
            // Without a current point Cairo would treat the line to t1 as a move, losing the
            // stretch leading up to the arc.
            if (!cairo_has_current_point(cr))
                cairo_move_to(cr, current.x, current.y);
            if (tangentArc(current, e.points[0], e.points[1], e.radius, t1, t2, centre, a1, a2,
                           clockwise)) {
                cairo_line_to(cr, t1.x, t1.y);
                // The wrong direction would sweep the long way round the circle.
                if (clockwise)
                    cairo_arc(cr, centre.x, centre.y, e.radius, a1, a2);
                else
                    cairo_arc_negative(cr, centre.x, centre.y, e.radius, a1, a2);
                current = t2;
            } else {
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                current = e.points[0];
            }
            break;
        }
        case ElementType::Arc:
            // One sum tests all five values, since a NaN or infinity in any of them leaves it
            // non-finite. Only this element is skipped.
            if (!std::isfinite(e.points[0].x + e.points[0].y + e.radius + e.startAngle +
                               e.endAngle))
                break;
            // Cairo shifts the end angle by full turns to suit the direction: from 0 to 90 degrees
            // is a quarter circle clockwise, three quarters otherwise. An existing current point
            // is first joined to the arc's start by a line.
            if (e.clockwise)
                cairo_arc(cr, e.points[0].x, e.points[0].y, e.radius, e.startAngle, e.endAngle);
            else
                cairo_arc_negative(cr, e.points[0].x, e.points[0].y, e.radius, e.startAngle,
                                   e.endAngle);
            current = {e.points[0].x + e.radius * std::cos(e.endAngle),
                       e.points[0].y + e.radius * std::sin(e.endAngle)};
            break;
        case ElementType::Close:
            cairo_close_path(cr);
            current = start;
            break;
        }
    }
}

} // namespace platform
