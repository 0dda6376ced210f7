#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/projection/TRUserProjection.h"
#include "platform/KSError.h"

// UTM and MGRS grid references of WGS-84 coordinates, both ways. The
// projection arithmetic is PROJ's (a TRUserProjection of the zone, kept
// per thread for the next conversion); this
// adds the zone choice with its Norway and Svalbard exceptions, the
// latitude bands, the MGRS lettering of the 100 km squares and the texts:
//   UTM:  "%d %c %.0f %.0f"  zone, "n" or "s", easting, northing (metres)
//   MGRS: "33T VN" at level 0, then " " and level digits of easting and of
//         northing within the square at levels 1 to 5 ("33T VN 1234567890")
// Errors are in the domain "ProjectionErrorDomain"; nothing is logged.

struct TRUTMCoordinate {
    uint32_t zone = 0; // 1 to 60
    double easting = 0;
    double northing = 0;
    bool north = false; // projected without "+south"
    bool invalid = false;
    bool operator==(const TRUTMCoordinate&) const = default;
};

inline constexpr TRUTMCoordinate TRUTMCoordinateInvalid{0, 0, 0, false, true};

// "C" to "X" by 8 degrees from -80 (X reaching to 84), "A"/"B" south of -80
// and "Y"/"Z" north of 84 (west/east); 0 outside the world.
char TRUTMLatitudeBandLetter(double latitude, double longitude);

// The invalid record (no error) for an invalid coordinate or a latitude
// outside [-80, 84].
TRUTMCoordinate TRUTMFromCoordinate(KSError* error, TRLocationCoordinate coordinate);
TRLocationCoordinate TRCoordinateFromUTM(const TRUTMCoordinate& utm, KSError* error);

std::optional<std::string> TRUTMStringFromCoordinate(KSError* error,
                                                     TRLocationCoordinate coordinate);
// The invalid coordinate (no error) for no or empty text.
TRLocationCoordinate TRCoordinateFromUTMString(const std::optional<std::string>& text,
                                               KSError* error);

// The projection of a zone that the conversions here use on the calling
// thread: made at the thread's first conversion in the zone and reused by
// its next ones (of the last 8 zones it used), freed when the thread ends.
// Nothing for a zone outside 1 to 60.
std::shared_ptr<TRUserProjection> TRUTMProjectionForZone(uint32_t zone, bool north);

// Level 0 (100 km) to 5 (1 m).
std::optional<std::string> TRMGRSStringFromCoordinate(int32_t level, KSError* error,
                                                      TRLocationCoordinate coordinate);
// The centre of the referenced square.
TRLocationCoordinate TRCoordinateFromMGRSString(const std::optional<std::string>& text,
                                                KSError* error);
