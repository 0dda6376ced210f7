#pragma once

#include <vector>

#include "platform/graphics/GraphicsTypes.h"

using cairo_t = struct _cairo;

namespace platform {

// A path description the drawing layer renders: sub-paths of lines,
// quadratic and cubic curves, tangent arcs (from the current point towards
// a corner point, turning to a second point, with a radius) and circular
// arcs. Paths built elsewhere are converted into it element by element.
class Path {
public:
    enum class ElementType : uint8_t {
        MoveTo,  // points[0]
        LineTo,  // points[0]
        QuadTo,  // points[0] control, points[1] end
        CurveTo, // points[0], points[1] controls, points[2] end
        ArcTo,   // points[0] corner, points[1] towards; value radius
        Arc,     // points[0] centre; value radius; angles; clockwise
        Close,
    };
    struct Element {
        ElementType type = ElementType::MoveTo;
        Point points[3];
        double radius = 0;
        double startAngle = 0;
        double endAngle = 0;
        // In y-down coordinates clockwise is the direction of growing angles.
        bool clockwise = true;
        bool operator==(const Element&) const = default;
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void curveTo(Point control1, Point control2, Point end);
    void arcTo(Point corner, Point towards, double radius);
    void arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    // The same path with every point mapped by the transform (arcs are
    // turned into curves first where the transform does not keep circles).
    Path transformed(const AffineTransform& t) const;

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The current point, the last end point; (0, 0) on an empty path.
    Point currentPoint() const { return current_; }

    // Adds the path to the Cairo context's current path: quadratic curves
    // raised to cubic ones, tangent arcs as circular arcs between their two
    // tangent points.
    void appendTo(cairo_t* cr) const;

private:
    std::vector<Element> elements_;
    Point current_;
    Point subpathStart_;
};

} // namespace platform
