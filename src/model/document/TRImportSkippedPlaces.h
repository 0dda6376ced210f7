#pragma once

#include <cstdint>

#include "model/document/TRUserItemImportOptions.h"

// Key 8 of the import results: how many places an import left out for
// lying off the earth (a latitude or longitude out of range, or no number
// at all). A number, absent (0) until an importer skips one; each importer
// that skips some adds its count.
inline constexpr uint16_t TRImportResultKeySkippedPlaceCount = 8;

namespace KSDictionary {
uint64_t skippedPlaceCount(const platform::Dictionary& results);
void addSkippedPlaceCount(platform::Dictionary& results, uint64_t count);
} // namespace KSDictionary
