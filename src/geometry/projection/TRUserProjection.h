#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/KSError.h"

// Conversions between WGS-84 coordinates and projected coordinate systems
// (UTM zones, Web Mercator, any system a PROJ definition names) through
// PROJ. Every transform goes from or to one process-wide WGS-84 system.
// Errors are in the domain "ProjectionErrorDomain" with the text as the
// localized description.

inline constexpr const char* TRProjectionErrorDomain = "ProjectionErrorDomain";

// The result of a forward transform, in the target system's units: metres
// for projected systems, radians for a geographic target.
struct TRProjectedPoint {
    double x = 0;
    double y = 0;
    bool invalid = false;
    bool operator==(const TRProjectedPoint&) const = default;
};

inline constexpr TRProjectedPoint TRProjectedPointInvalid{0, 0, true};

// Lets PROJ find its grid and database files: first in the bundle folder
// "share/proj", then in PROJ's own data folders. Installed once.
void TRProjInstallFileFinder();
// The path of a PROJ resource file; the name itself (logged "Can not find
// nad file for %s" unless it is "null") when it is nowhere; nothing for no
// name.
std::optional<std::string> TRProjFindFile(const char* name);

// The PROJ definition of an EPSG text: "EPSG:4326" (any case) is WGS-84,
// "EPSG:<n>" or a bare number "<n>" is "+init=epsg:<n>"; any other text is
// taken to be a definition already and returned as it is.
std::optional<std::string> TRProj4StringFromEPSGString(const std::optional<std::string>& text);

// One projected system. Used by one thread at a time; different
// projections may be used on different threads at once.
class TRUserProjection {
public:
    TRUserProjection();
    ~TRUserProjection();
    TRUserProjection(const TRUserProjection&) = delete;
    TRUserProjection& operator=(const TRUserProjection&) = delete;

    // Nothing for no or an empty definition ("Can not init projection with
    // undefined id") or one PROJ cannot use ("Can not init projection with
    // string %@"), both logged.
    static std::shared_ptr<TRUserProjection>
    initWithProj4String(const std::optional<std::string>& proj4String);
    static std::shared_ptr<TRUserProjection> EPSG3857();
    static std::shared_ptr<TRUserProjection> EPSG4326();
    // Nothing for a zone outside 1 to 60.
    static std::shared_ptr<TRUserProjection> UTMForZoneNorthHemisphere(int32_t zone,
                                                                       bool northHemisphere);

    // Replaces the system; keeps the text only when PROJ accepted it.
    // Answers whether the projection now has a system.
    bool setProj4String(const std::optional<std::string>& proj4String);
    std::optional<std::string> proj4String() const { return proj4String_; }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

    // The failed point (no error) for an invalid coordinate.
    TRProjectedPoint transformFromCoordinate(TRLocationCoordinate coordinate, KSError* error);
    // The invalid coordinate (no error) for a point marked invalid.
    TRLocationCoordinate reverseTransformToCoordinate(TRProjectedPoint point, KSError* error);

private:
    struct Core;
    bool transform(double& x, double& y, bool forward, KSError* error);

    std::unique_ptr<Core> core_;
    std::optional<std::string> proj4String_;
    std::optional<std::string> title_;
};
