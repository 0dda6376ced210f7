#pragma once

#include <cstdint>
#include <memory>

#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

class TRSafeAccessObject;

// Dash styles of shapes (what TRMapShape::dashPattern answers).
using TRLineDashStyle = uint8_t;
inline constexpr TRLineDashStyle TRLineDashStyleDash = 0;
inline constexpr TRLineDashStyle TRLineDashStyleDot = 1;
inline constexpr TRLineDashStyle TRLineDashStyleDotDash = 2;

// A dash pattern: phase, number of lengths used and up to four lengths.
struct TRLineDash {
    double phase = 0;
    int64_t count = 0;
    double lengths[4] = {0, 0, 0, 0};
};

// The dashes of a style for a line of width w drawn at zoom factor f: the
// unit d = 2.5 w, kept within 4 f .. 12 f (the lower bound tested first).
// Dot and dash: 0, d, d, d; dots: 0, d (the round caps draw the dots);
// every other style: d, d.
TRLineDash TRLineDashPattern(TRLineDashStyle style, double width, double zoomFactor);

// The geometry of one line or polygon as the drawing routine takes it.
struct TRPolyShapeGeometry {
    bool closed = false;              // subpaths are closed and may be filled
    TRMapRect bounds = TRMapRectNull; // map points map from here into the drawing rect
    const TRMapPoint* points = nullptr;
    const float* values = nullptr; // one per point or null; -100000 is "no value"
    uint64_t count = 0;
    uint32_t partCount = 0;
    const uint32_t* partStarts = nullptr;
};

// Gradient kinds of a value-coloured line.
inline constexpr uint32_t TRPolyShapeGradientNone = 0;
inline constexpr uint32_t TRPolyShapeGradientRelative = 1; // the values' own range
inline constexpr uint32_t TRPolyShapeGradientFixed = 2;    // -50 .. 5000

// How to draw it; lengths in drawing units.
struct TRPolyShapeStyle {
    double width = 0;     // 0 or less: no stroke
    double endRadius = 0; // 0 or less: derived from the width
    bool dashed = false;
    bool halo = false;
    bool arrows = false;
    bool lineEnds = false;
    uint32_t gradient = TRPolyShapeGradientNone;
    KSColor strokeColor = KSColorNone;
    double dashPhase = 0;
    int64_t dashCount = 0;
    double dashLengths[4] = {0, 0, 0, 0};
    KSColor fillColor = KSColorNone;
    bool nearestMode = false; // chain x by whole worlds to the previous point
    bool wrapAtEdges = false; // continue segments leaving the rect on the other side
};

// Strokes and fills one line or polygon with its decorations. The owner,
// when given, is read-locked while the path is built (a track being
// recorded). The halo is drawn as a wider stroke underneath the line, in a
// contrasting grey. Answers whether anything was drawn.
bool TRDrawPolyShapeInContext(platform::GraphicsContext* context,
                              const TRPolyShapeGeometry& geometry, TRPolyShapeStyle style,
                              const TRSafeAccessObject* owner, const platform::Rect& drawRect);

// The path of map points in drawing units: points nearer than minSpacing to
// the previously added one are merged (a part's last point is always
// kept); non-finite points are skipped. Null for fewer than 2 points.
std::unique_ptr<platform::Path>
TRCreatePathForMapPoints(const TRMapPoint* points, uint64_t count, uint32_t partCount,
                         const uint32_t* partStarts, bool nearestMode, bool wrapAtEdges,
                         bool closed, const TRMapRect& bounds, const platform::Rect& drawRect,
                         double minSpacing);

// Strokes the line segment by segment, each with a linear gradient of the
// spectrum between its end values within min..max, clipped to the
// segment's own stroked outline.
void TRStrokePathWithValueGradient(platform::GraphicsContext* context, const TRMapPoint* points,
                                   const float* values, uint64_t count, uint32_t partCount,
                                   const uint32_t* partStarts, bool nearestMode, bool wrapAtEdges,
                                   double minValue, double maxValue, const TRMapRect& bounds,
                                   const platform::Rect& drawRect, double lineWidth);

// The marker at a line's start: a white disc ringed in the colour with an
// arrow along the direction (radians). NO for a radius of 0 or less.
bool TRDrawLineStartMarker(platform::GraphicsContext* context, KSColor color,
                           platform::Point centre, double radius, double angle);
// The marker at a line's end: a disc in the colour with a light or white
// centre. NO for a radius of 0 or less.
bool TRDrawLineEndMarker(platform::GraphicsContext* context, KSColor color, platform::Point centre,
                         double radius);

// A packed colour as a drawing colour; alpha 0..100 percent becomes 0..1.
platform::Color TRDrawingColorOfKSColor(KSColor color);
// (0.299 red + 0.587 green + 0.114 blue) / 255.
double TRLuminanceOfKSColor(KSColor color);
