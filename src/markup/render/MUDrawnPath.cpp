/*
 * Converts the elements of a path into bezier geometries, one for each move, and wraps them in an
 * annotation. One stroke becomes a line or, when its ends nearly meet, an area; several become a
 * group. MUHandDrawView::done() calls this and reports nothing when the result is null.
 */
#include <cmath>
#include <vector>

#include "markup/annotation/MUBezierShape.h"
#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/render/MUAnnotationRender.h"

namespace {

KSGPoint muDrawnPoint(platform::Point p) {
    return KSGPoint{p.x, p.y};
}

} // namespace

std::shared_ptr<MUAnnotation> MUAnnotationWithDrawnPath(const platform::Path& path) {
    std::vector<std::shared_ptr<MUBezierGeometry>> strokes;
    for (const platform::Path::Element& e : path.elements()) {
        using T = platform::Path::ElementType;
        if (e.type == T::MoveTo) {
            KSGPoint p = muDrawnPoint(e.points[0]);
            auto g = MUBezierGeometry::initWithCapacity(100);
            if (!g)
                continue;
            // The first point has no curve leading to it, so both its control points are the point
            // itself.
            g->addPointWithCp1Cp2(p, p, p);
            strokes.push_back(std::move(g));
            continue;
        }
        // Segments before the first move have nothing to join.
        if (strokes.empty())
            continue;
        MUBezierGeometry& last = *strokes.back();
        switch (e.type) {
        case T::LineTo: {
            KSGPoint p = muDrawnPoint(e.points[0]);
            last.addPointWithCp1Cp2(p, p, p);
            break;
        }
        case T::QuadTo: {
            KSGPoint c = muDrawnPoint(e.points[0]);
            last.addPointWithCp1Cp2(muDrawnPoint(e.points[1]), c, c);
            break;
        }
        case T::CurveTo:
            // The path element stores its end point last, while the geometry takes it first,
            // before the two controls.
            last.addPointWithCp1Cp2(muDrawnPoint(e.points[2]), muDrawnPoint(e.points[0]),
                                    muDrawnPoint(e.points[1]));
            break;
        default:
            // Closes are ignored; the hand-drawing view makes no arcs.
            break;
        }
    }
    std::vector<std::shared_ptr<MUBezierGeometry>> kept;
    for (auto& g : strokes)
        if (g->count() >= 2)
            kept.push_back(std::move(g));
    if (kept.empty())
        return nullptr;
    if (kept.size() == 1) {
        std::shared_ptr<MUBezierGeometry> g = kept.front();
        KSGPoint first = g->firstPoint(), last = g->lastPoint();
        double d = std::hypot(last.x - first.x, last.y - first.y);
        KSGRect b = g->boundingRect();
        double diagonal = std::hypot(b.size.width, b.size.height);
        std::shared_ptr<MUAnnotation> a;
        // The ends must be less than 50 apart and the stroke more than twice as large as that gap.
        // With a gap of 30, a diagonal of 200 makes an area and one of 55 a line; a diagonal of 50
        // or less is a line even when the ends meet.
        if (d < 50 && diagonal > 50 && diagonal > 2 * d)
            a = std::make_shared<MUBezierArea>();
        else
            a = std::make_shared<MUBezierLine>();
        a->setGeometry(g);
        return a;
    }
    // Strokes in a group are not tested for closing; a ring drawn beside another stroke stays a
    // line.
    auto collection = MUCollectionGeometry::initWithCapacity(kept.size());
    for (auto& g : kept)
        collection->addGeometry(g);
    auto group = std::make_shared<MUBezierLineGroup>();
    group->setGeometry(collection);
    return group;
}
