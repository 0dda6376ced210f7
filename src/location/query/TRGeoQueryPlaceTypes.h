#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A search-word table of a web service: rows of (the service's place type or
// category code, synonyms) in the order they are written. A synonym that
// begins with "@" names a key of the string table whose localised text is
// the synonym.
using TRGeoQueryPlaceTypeRows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The rows with their "@" synonyms localised.
TRGeoQueryPlaceTypeRows TRGeoQueryResolvePlaceTypeRows(const TRGeoQueryPlaceTypeRows& written);

// The keys of the rows with a synonym equal to the text trimmed of blanks
// and line breaks (case ignored), in row order; only-one takes the first
// such row, so words shared by rows mean the same on every run. Several
// keys are joined by "|"; none (or an empty text) gives nil.
std::optional<std::string> TRGeoQueryPlaceTypesOfInputString(const TRGeoQueryPlaceTypeRows& rows,
                                                             const std::string& text,
                                                             bool onlyOneType);

// The tables of the two web services, built once on first use.
const TRGeoQueryPlaceTypeRows& TRGooglePlaceTypeTable();
const TRGeoQueryPlaceTypeRows& TRAutoNavPlaceTypeTable();
