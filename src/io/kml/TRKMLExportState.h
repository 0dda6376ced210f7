#pragma once

// What one KML export keeps while it walks, shared by the writer, its style
// registry and its schema writer. Lives for one export call.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "io/kml/TRUserItemStyleData.h"
#include "platform/FileHandle.h"
#include "platform/Value.h"

class TRMapItem;
class TRUserDataDAO;
class TRUserFeatureClass;

struct TRKMLExportState {
    const platform::Dictionary* options = nullptr;
    // The folder of the destination: side file, and in KMZ mode the copies.
    std::string dirPath;
    // 100 writes coordinates in their stored type.
    TRCoordinateType coordinateType = 100;
    uint8_t exportType = 2;
    // KMZ mode: pictures are copied beside the document.
    bool extendFiles = false;
    TRUserDataDAO* dao = nullptr;
    // The destination: every Style and Schema goes here directly.
    std::shared_ptr<platform::FileHandle> output;

    // Style record -> id; the default record holds the empty id.
    std::unordered_map<TRUserItemStyleData, std::string, TRUserItemStyleDataHash> styleIDs;
    platform::IndexSet propertyIDs;
    platform::IndexSet arrayPropertyIDs;
    std::vector<std::shared_ptr<TRUserFeatureClass>> featureClasses;
    // Icon image id -> href it was written under (copied, or kept as stored
    // when the copy failed).
    std::map<uint64_t, std::string> iconPaths;
    std::map<uint64_t, std::string> imageHrefs;
    bool hasSystemData = false;
    bool hasSystemRelationship = false;
    // Set when a style could not be written to the output.
    bool outputFailed = false;
};

// The style URL ("#<id>") of a map item's record, writing a new Style into
// the output the first time; nil for the default record and for a record
// without content.
std::optional<std::string> TRKMLStyleURLOfItem(TRKMLExportState& state, const TRMapItem& item,
                                               TRUserItemStyleData record);

// The style URL of a fixed record (track ends, route steps): looked up by
// value first; otherwise registered under the fixed id and written. With
// onlyWhenIDFree the record is registered only when no record carries the
// fixed id yet.
std::string TRKMLStyleURLOfFixedRecord(TRKMLExportState& state, const TRUserItemStyleData& record,
                                       const std::string& fixedID, bool onlyWhenIDFree);

// Writes the Schema elements the walk called for into the output, each as
// "\n" and the element at indentation 2.
bool TRKMLWriteSchemas(TRKMLExportState& state);

// Where a stored picture href may be written below the export folder in KMZ
// mode: the href itself when it is a plain relative path (no scheme, not
// absolute, no "." or ".." component, no backslash, not empty), else
// "files/" and a safe form of its last component. Keeps every copy inside
// the export folder.
std::string TRKMLExportHrefInsideFolder(const std::string& storedHref);
