#pragma once

#include <optional>
#include <string>

// Lengths and areas of shapes in the formats the user chose in the
// settings. Kept apart from the shape classes: the settings' headers and the
// drawing layer's headers do not go into one source file.
std::optional<std::string> TRShapeDistanceText(double meters);
std::optional<std::string> TRShapeAreaText(double squareMeters);
