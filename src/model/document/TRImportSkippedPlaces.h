#pragma once

#include <cstdint>
#include <string>

#include "model/document/TRUserItemImportOptions.h"

// Key 8 of the import results: how many places an import left out for
// lying off the earth (a latitude or longitude out of range, or no number
// at all). A number, absent (0) until an importer skips one; each importer
// that skips some adds its count.
inline constexpr uint16_t TRImportResultKeySkippedPlaceCount = 8;
// Key 9: how many points of lines, polygons and tracks an import left out
// for lying off the earth; the shapes keep their other points.
inline constexpr uint16_t TRImportResultKeySkippedShapePointCount = 9;
// Key 10: how many rows of a text file an import left out because a cell
// that must be a number (or a time) did not read whole, or for another
// fault of the row alone; key 11: what to tell the person, one sentence per
// file ("2 rows were skipped: ALTITUDE does not read as a number on lines 3
// and 5.").
inline constexpr uint16_t TRImportResultKeySkippedRowCount = 10;
inline constexpr uint16_t TRImportResultKeySkippedRowReasons = 11;

namespace KSDictionary {
uint64_t skippedPlaceCount(const platform::Dictionary& results);
void addSkippedPlaceCount(platform::Dictionary& results, uint64_t count);
uint64_t skippedShapePointCount(const platform::Dictionary& results);
void addSkippedShapePointCount(platform::Dictionary& results, uint64_t count);
uint64_t skippedRowCount(const platform::Dictionary& results);
// The sentences, joined by line feeds; empty when none.
std::string skippedRowReasons(const platform::Dictionary& results);
// Adds the count and the sentence to the results.
void addSkippedRows(platform::Dictionary& results, uint64_t count, const std::string& reasons);
} // namespace KSDictionary
