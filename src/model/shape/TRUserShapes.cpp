/*
 * Supplies the class records and default styles of the stored shapes, and turns download region
 * codes into shapes and back. Each classObject links its class to the record of its map shape and
 * to a factory for new instances. TRDownloadRegionShapeCreate and TRDownloadRegionShapeType are
 * inverse for codes 1 to 4, so a code added to one must be added to the other.
 */
#include "model/shape/TRUserShapes.h"

#include "platform/Bundle.h"

namespace {

constexpr double kUserAreaLineWidth = 2.0;

// The top byte is alpha, as in TRUserShapeDefaultLineColor, where 0x64 is 100: the line has alpha
// 70 (0x46) and the fill 43 (0x2B).
constexpr KSColor kRegionLineColor = 0x46133B0D;
constexpr KSColor kRegionFillColor = 0x2B2BD405;
constexpr double kRegionLineWidth = 2.0;

// Called from constructor bodies, so it runs after the base shape is built and replaces the line
// style set there. The fill is left as the base made it.
template <typename T> void setUserAreaStyle(T& shape) {
    shape.setLineWidth(kUserAreaLineWidth);
    shape.setLineColor(TRUserShapeDefaultLineColor);
}

// Switches on the full 64 bits: 257 gives null, while narrowed to a TRDownloadRegionShapeCode
// first it would become 1 and pass as a polygon.
std::shared_ptr<TRMapShape> newRegionShapeOfCode(uint64_t code) {
    switch (code) {
    case TRDownloadRegionShapePolygon:
        return std::make_shared<TRMapPolygon>();
    case TRDownloadRegionShapeRectangle:
        return std::make_shared<TRMapRectangle>();
    case TRDownloadRegionShapeEllipse:
        return std::make_shared<TRMapEllipse>();
    case TRDownloadRegionShapeCircle:
        return std::make_shared<TRMapCircle>();
    default:
        return nullptr;
    }
}

} // namespace

const TRItemClass& TRUserPolyline::classObject() {
    // Built once, on the first call, even when threads race. Calling the base's classObject here
    // makes sure the base record exists first, whatever the order of static initialization. The
    // classes below follow the same pattern.
    static const TRItemClass cls{"TRUserPolyline", &TRMapPolyline::classObject(),
                                 &TRItemClassMake<TRUserPolyline>};
    return cls;
}

const TRItemClass& TRUserPolygon::classObject() {
    static const TRItemClass cls{"TRUserPolygon", &TRMapPolygon::classObject(),
                                 &TRItemClassMake<TRUserPolygon>};
    return cls;
}

const TRItemClass& TRUserRegion::classObject() {
    static const TRItemClass cls{"TRUserRegion", &TRMapRectangle::classObject(),
                                 &TRItemClassMake<TRUserRegion>};
    return cls;
}

TRUserRegion::TRUserRegion() {
    setUserAreaStyle(*this);
}

const TRItemClass& TRUserMultiPolyline::classObject() {
    static const TRItemClass cls{"TRUserMultiPolyline", &TRMapMultiLineInterpolate::classObject(),
                                 &TRItemClassMake<TRUserMultiPolyline>};
    return cls;
}

const TRItemClass& TRUserTrackPath::classObject() {
    static const TRItemClass cls{"TRUserTrackPath", &TRMapTrackPath::classObject(),
                                 &TRItemClassMake<TRUserTrackPath>};
    return cls;
}

// Sets its style itself because a track takes its own line width, not the one setUserAreaStyle
// gives.
TRUserTrackPath::TRUserTrackPath() {
    setLineColor(TRUserShapeDefaultLineColor);
    setLineWidth(TRMapTrackPathDefaultLineWidth);
    setStatus(TRTrackPathStatusFinished);
}

const TRItemClass& TRUserEllipse::classObject() {
    static const TRItemClass cls{"TRUserEllipse", &TRMapEllipse::classObject(),
                                 &TRItemClassMake<TRUserEllipse>};
    return cls;
}

TRUserEllipse::TRUserEllipse() {
    setUserAreaStyle(*this);
}

const TRItemClass& TRUserCircle::classObject() {
    static const TRItemClass cls{"TRUserCircle", &TRMapCircle::classObject(),
                                 &TRItemClassMake<TRUserCircle>};
    return cls;
}

TRUserCircle::TRUserCircle() {
    setUserAreaStyle(*this);
}

std::shared_ptr<TRMapShape> TRDownloadRegionShapeCreate(uint64_t code,
                                                        std::span<const uint8_t> coordinates,
                                                        TRCoordinateType type) {
    std::shared_ptr<TRMapShape> shape = newRegionShapeOfCode(code);
    if (!shape)
        return nullptr;
    shape->setCoordinatesWithDataCoordinateType(coordinates, type);
    shape->setLineColor(kRegionLineColor);
    shape->setFillColor(kRegionFillColor);
    shape->setLineWidth(kRegionLineWidth);
    shape->setDisplayModeMaskEnable(TRShapeDisplayModeDash | TRShapeDisplayModeFill, true);
    shape->setSelectable(false);
    shape->setTitle(platform::Bundle::main()->localizedStringForKeyValueTable(
        "DownloadMap_Region_Default_Title", std::nullopt));
    return shape;
}

TRDownloadRegionShapeCode TRDownloadRegionShapeType(const TRMapShape* shape) {
    if (!shape)
        return TRDownloadRegionShapeNone;
    // The casts also match derived classes, so a TRUserCircle gives 4 and a TRUserRegion 2. If one
    // tested class ever derives from another, the derived one must be tested first.
    if (dynamic_cast<const TRMapPolygon*>(shape))
        return TRDownloadRegionShapePolygon;
    if (dynamic_cast<const TRMapEllipse*>(shape))
        return TRDownloadRegionShapeEllipse;
    if (dynamic_cast<const TRMapCircle*>(shape))
        return TRDownloadRegionShapeCircle;
    if (dynamic_cast<const TRMapRectangle*>(shape))
        return TRDownloadRegionShapeRectangle;
    return TRDownloadRegionShapeNone;
}
