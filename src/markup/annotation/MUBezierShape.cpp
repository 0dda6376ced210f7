/*
 * Supplies the hand-drawn curve classes with their geometry check, their rectangular editing
 * outline and the geometry made for a plain rect. The checks guard decoding, where a geometry of
 * another kind is refused.
 */
#include "markup/annotation/MUBezierShape.h"

#include <algorithm>

#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"

bool MUBezierShape::acceptsGeometry(const MUGeometry& geometry) const {
    return std::string(geometry.className()) == "MUBezierGeometry" && geometry.hasFiniteValues();
}

std::optional<platform::Path> MUBezierShape::newEditingPath() const {
    if (!geometry())
        return std::nullopt;
    return MURectOutlinePath(geometryBounds());
}

std::shared_ptr<MUGeometry> MUBezierLine::generateGeometryForRect(const KSGRect& r) const {
    KSGPoint start{r.origin.x + r.size.width, r.origin.y};
    KSGPoint end{r.origin.x, r.origin.y + r.size.height};
    // For the rect (0, 0, 10, 20) the line runs from (10, 0) to (0, 20), and the rect's origin
    // fills the other two places of the second point, which bends the line.
    MUBezierPoint points[2] = {{start, start, start, 0}, {end, r.origin, r.origin, 0}};
    return MUBezierGeometry::initWithBezierPointsCount(points, 2);
}

std::shared_ptr<MUGeometry> MUBezierArea::generateGeometryForRect(const KSGRect& r) const {
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    // Four distinct corners, without repeating the first at the end as MUPolygon does.
    KSGPoint corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    MUBezierPoint points[4];
    for (int i = 0; i < 4; ++i)
        points[i] = MUBezierPoint{corners[i], corners[i], corners[i], 0};
    return MUBezierGeometry::initWithBezierPointsCount(points, 4);
}

bool MUBezierLineGroup::acceptsGeometry(const MUGeometry& geometry) const {
    auto c = dynamic_cast<const MUCollectionGeometry*>(&geometry);
    if (!c || std::string(geometry.className()) != "MUCollectionGeometry" ||
        !geometry.hasFiniteValues())
        return false;
    // The cast and the finite check come first; an empty collection passes, since all_of is true
    // for no elements.
    return std::all_of(c->geometries().begin(), c->geometries().end(), [](const auto& g) {
        return std::string(g->className()) == "MUBezierGeometry";
    });
}

std::optional<platform::Path> MUBezierLineGroup::newEditingPath() const {
    if (!geometry())
        return std::nullopt;
    return MURectOutlinePath(geometryBounds());
}
