#pragma once

// A position on the earth as latitude and longitude. The plain record sits
// in the common library because photo metadata and media albums read
// positions too; the coordinate types of the geometry library build on it.

// Latitude and longitude in degrees, in that order.
struct TRLocationCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const TRLocationCoordinate&) const = default;
};

// Operations that cannot produce a position answer this coordinate.
inline constexpr TRLocationCoordinate TRLocationCoordinateInvalid{-180, -180};

inline TRLocationCoordinate TRLocationCoordinateMake(double latitude, double longitude) {
    return TRLocationCoordinate{latitude, longitude};
}

// Latitude in [-90, 90] and longitude in [-180, 180], bounds included; NaN
// is invalid.
inline bool TRLocationCoordinateIsValid(TRLocationCoordinate c) {
    return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}
