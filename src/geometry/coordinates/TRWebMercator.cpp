/*
 * Projects a coordinate onto the map-point square and back with two pure functions, each undoing
 * the other up to rounding.
 */
#include "geometry/coordinates/TRWebMercator.h"

#include <cmath>
#include <numbers>

TRMapPoint TRWebMercatorMapPointForCoordinate(TRLocationCoordinate c) {
    double phi = c.latitude * std::numbers::pi / 180;
    double x = (c.longitude + 180) / 360 * TRMapWorldLength;
    // On the equator the logarithm is 0, so y is half the world, 134217728.
    double y =
        (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * TRMapWorldLength;
    return TRMapPoint{x, y};
}

TRLocationCoordinate TRWebMercatorCoordinateForMapPoint(TRMapPoint p) {
    double longitude = p.x / TRMapWorldLength * 360 - 180;
    double n = std::numbers::pi * (1 - 2 * p.y / TRMapWorldLength);
    double latitude = std::atan(std::sinh(n)) * 180 / std::numbers::pi;
    return TRLocationCoordinate{latitude, longitude};
}
