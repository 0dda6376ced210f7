#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/coordlist/TRCoordinateListStatistics.h"
#include "platform/Value.h"

// Lengths, areas and the share texts of shapes in the formats the user
// chose in the settings. Kept apart from the shape classes: the settings'
// headers and the drawing layer's headers do not go into one source file.
std::optional<std::string> TRShapeDistanceText(double meters);
std::optional<std::string> TRShapeAreaText(double squareMeters);

// What the share texts of a line or a closed shape tell.
struct TRShapeShareFigures {
    bool closed = false;
    TRCoordinateRegion region = TRCoordinateRegionInvalid;
    TRCoordinateType regionType = TRCoordinateTypeInvalid;
    double length = 0;
    double area = 0;
    TRCoordinateListStatistics statistics; // of an open line
    bool hasAltitudes = false;
    int32_t timeZoneUTCOffset = 86400; // 86400: none
};

// Adds the entries, keyed by localized title, to the properties.
void TRShapeAddSharePropertiesTo(const TRShapeShareFigures& figures,
                                 platform::Dictionary& properties);
// The inherited text with the figures and the "shared from" footer.
std::string TRShapeSimpleDescription(const TRShapeShareFigures& figures, std::string text);
