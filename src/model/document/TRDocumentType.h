#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The kind of a file, found from its name alone: it picks the importer,
// the list icon and the companion files that travel with a main file.
using TRDocumentType = uint32_t;

enum TRDocumentItemType : TRDocumentType {
    TRDocumentItemTypeUnknown = 0,
    TRDocumentItemTypeFolder = 1,
    TRDocumentItemTypeSqliteMap = 2,
    TRDocumentItemTypeOnlineMap = 3,
    TRDocumentItemTypeImage = 4,
    TRDocumentItemTypeVideo = 5,
    TRDocumentItemTypeTRZ = 6,
    TRDocumentItemTypeKML = 7,
    TRDocumentItemTypeKMZ = 8,
    TRDocumentItemTypeGPX = 9,
    TRDocumentItemTypeCSV = 10,
    TRDocumentItemTypeGDB = 11,
    TRDocumentItemTypeMPS = 12,
    TRDocumentItemTypeTAB = 13,
    TRDocumentItemTypeSHP = 14,
    TRDocumentItemTypeDWG = 15,
    TRDocumentItemTypeDXF = 16,
    TRDocumentItemTypeGML = 17,
    TRDocumentItemTypeGeoJSON = 18,
    TRDocumentItemTypeZIP = 19,
    TRDocumentItemTypeGZ = 20,
    TRDocumentItemTypeOziExplorerWaypoint = 21,
    TRDocumentItemTypeOziExplorerEvent = 22,
    TRDocumentItemTypeOziExplorerTrack = 23,
    TRDocumentItemTypeOziExplorerPoint = 24,
    TRDocumentItemTypeOziExplorerRoute = 25,
    TRDocumentItemTypeTervioRestore = 26,
    TRDocumentItemTypeCustomSettings = 27,
};

// The type of a path or bare file name: the lower-cased last extension
// decides, except that a name ending in "settings.xml" (letter case kept)
// is a custom configuration. 0 for nil, no extension or an unknown one.
TRDocumentType TRDocumentTypeOfFileAtPath(const std::optional<std::string>& path);

// Extensions (lower case, no dot) in table order; nil for 0, 1, 15, 27 and
// codes above 27, which no extension gives.
std::optional<std::vector<std::string>> TRFileExtensionsOfDocumentType(TRDocumentType type);

// Extensions of the files beside a main file of the type (its name without
// the last extension, ".", the companion extension), in table order; nil
// for types without companions.
std::optional<std::vector<std::string>>
TRCompanionFileExtensionsOfDocumentType(TRDocumentType type);

// Codes 1 to 27, made once for the process and only read afterwards.
const std::set<TRDocumentType>& TRAllDocumentTypes();
