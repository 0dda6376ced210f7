#pragma once

#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRMapAnnotation;

// The QR code text of a placemark: "GEO:<lat>,<lon>;" (six decimals), then
// "CTYPE:<type>;" when the type is not 0, or is 0 near China, then
// "ADR:<subtitle>;" and "LABEL:<title>;" when not empty, with ";" made ","
// and ":" made " " inside them. TRUserPlacemark reads it back.
std::string TRItemShareQRCodeString(const std::optional<std::string>& title,
                                    const std::optional<std::string>& subtitle,
                                    const TRCoordinate2D& recorded);
std::string TRItemShareQRCodeStringOfAnnotation(const TRMapAnnotation& annotation);

// "export_yyyyMMdd_HHmmss.trz" for the time (seconds since 1970) in the
// local time zone: the name of the package a share makes.
std::string TRItemSharePackageFileNameAtTime(double time);
