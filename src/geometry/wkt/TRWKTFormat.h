#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/text/KSTextScanner.h"
#include "foundation/text/KSTimeZone.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "platform/KSError.h"

// Well-Known Text of points, lines and polygons (longitude first), with an
// optional parallel text of point times ("time,time,..." in ISO 8601), as
// CSV files carry geometry. Only this subset is read and written; anything
// else is refused with an error of the domain below, also logged.
//
// Error codes: 1 unsupported geometry or a wrong time count after reading;
// 2 more points than the text's commas allow; 3 the time count differs
// from the point count (a warning: the list comes back without times);
// 4 bad numbers, braces or point counts.

inline constexpr const char* TRWKTFormatErrorDomain = "WKTFormatError";

namespace KSMutableString {
// "%.6f %.6f" of longitude and latitude.
void appendWKTCoordinate(std::string& text, TRLocationCoordinate coordinate);
// "%.6f %.6f %.0f"; no altitude (-100000) is written as 0.
void appendWKTCoordinateAndAltitude(std::string& text, TRLocationCoordinate coordinate,
                                    float altitude);
} // namespace KSMutableString

// "POINT (lng lat)", "POINT Z (lng lat alt)", or "POINT EMPTY" for an
// invalid coordinate or type 100.
std::string TRWKTStringFromCoordinate3D(const TRCoordinate3D& coordinate);
// A line or polygon in the list's own coordinate type; "Z" only when some
// point has an altitude. A polygon's parts without points are left out.
// Nothing for no list or another geometry type; "EMPTY" for a list without
// points or without coordinates, or a polygon none of whose parts has any.
std::optional<std::string> TRWKTStringFromCoordinateList(const TRCoordinateList* list);
// The time stamps as XML date-times in the zone, joined by ","; nothing
// for a list without time stamps.
std::optional<std::string>
TRTimeArrayStringFromCoordinateList(const TRCoordinateList* list,
                                    const std::optional<KSTimeZone>& timeZone);

// The point of a "POINT" text, type 0; the invalid 3D coordinate (type 100)
// for an empty or invalid point, or a text that is not a point.
TRCoordinate3D TRCoordinate3DFromWKTPoint(const std::optional<std::string>& text, KSError* error);
// A line or polygon (the rings become parts) in the given coordinate type,
// with the times of `timeArrayText` when it has one per point. The text's
// commas bound the points; the arrays grow with the points actually read.
std::shared_ptr<TRCoordinateList> TRCoordinateListFromWKT(
    const std::optional<std::string>& text, const std::optional<std::string>& timeArrayText,
    const std::optional<KSTimeZone>& timeZone, TRCoordinateType coordinateType, KSError* error);

// Reads one parenthesised point array into the arrays from index `start`
// up to index `last` at most; altitudes only when an altitude array is
// given. The number of points read; 0 on failure or for "EMPTY".
int64_t TRWKTScanCoordinateArray(KSTextScanner& scanner, TRLocationCoordinate* coordinates,
                                 float* altitudes, bool skipMeasures, int64_t start, int64_t last,
                                 KSError* error);
// Reads the times of a time text into `times` from `start` up to `last`;
// a piece that is no time gives 0. The number read; 0 on failure.
int64_t TRWKTScanTimeArray(const std::string& text, double* times,
                           const std::optional<KSTimeZone>& timeZone, int64_t start, int64_t last,
                           KSError* error);
