#pragma once

#include <cmath>
#include <cstdint>

#include "platform/Color.h"

// Plane records of the drawing layer: points, sizes and rects in points with
// y growing downwards, colours as 0..1 components, and the affine transform
// (x, y) -> (a x + c y + tx, b x + d y + ty).
namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
};

struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    bool operator==(const AffineTransform&) const = default;
};

enum class LineCap : int32_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : int32_t { Miter = 0, Round = 1, Bevel = 2 };

// How a path is painted: the numbering of the platform's drawing modes.
enum class PathDrawingMode : int32_t {
    Fill = 0,
    EOFill = 1,
    Stroke = 2,
    FillStroke = 3,
    EOFillStroke = 4,
};

// Compositing of new drawing over what is there, numbered as the
// platform's blend modes.
enum class BlendMode : int32_t {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    ColorDodge = 6,
    ColorBurn = 7,
    SoftLight = 8,
    HardLight = 9,
    Difference = 10,
    Exclusion = 11,
    Hue = 12,
    Saturation = 13,
    Color = 14,
    Luminosity = 15,
    Clear = 16,
    Copy = 17,
    SourceIn = 18,
    SourceOut = 19,
    SourceAtop = 20,
    DestinationOver = 21,
    DestinationIn = 22,
    DestinationOut = 23,
    DestinationAtop = 24,
    XOR = 25,
    PlusDarker = 26,
    PlusLighter = 27,
};

} // namespace platform
