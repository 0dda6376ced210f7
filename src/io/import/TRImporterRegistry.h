#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/document/TRDocumentType.h"
#include "model/document/TRUserItemImportSupport.h"

// An importer "class": how to make the importer of one file, and the traits
// the importer choice compares for GDAL readers.
struct TRImporterClass {
    // Makes the importer for the file; null when the file cannot be opened.
    using Factory =
        std::function<std::shared_ptr<TRUserItemImportFromFileSupport>(const std::string& path)>;

    std::string name;
    Factory initWithFilePath;
    // Readers built on the GDAL base reader: the driver they read with. Nil
    // for every other importer.
    std::optional<std::string> gdalDriverName;
    // Whether one file holds the whole dataset (GDAL readers only).
    bool singleFile = true;

    bool isGDALDAO() const { return gdalDriverName.has_value(); }
};

using TRImporterClassRef = std::shared_ptr<const TRImporterClass>;

// Document type -> importer. Types outside 2-25 and the archive types 19
// and 20 never have one. The tile-source importer serves types 2 and 3 from
// the start; other formats register theirs.
class TRImporterRegistry {
public:
    // Replaces the importer of the type; a null class removes it. Answers NO
    // (and logs) for a type that cannot have an importer.
    static bool registerImporterClassForDocumentType(TRImporterClassRef importerClass,
                                                     TRDocumentType type);
    static TRImporterClassRef importerClassOfDocumentType(TRDocumentType type);
    // Back to the built-in table (tests).
    static void resetForTesting();
};

// The importer of the type, or null.
TRImporterClassRef TRImporterClassOfDocumentType(TRDocumentType type);

// The short name of the GDAL driver that identifies the file, or nil. GDAL's
// own identification among the drivers the program allows, unless replaced.
using TRGDALDriverIdentifier = std::function<std::optional<std::string>(const std::string& path)>;
void TRSetGDALDriverIdentifier(TRGDALDriverIdentifier identifier);
std::optional<std::string> TRGDALDriverNameIdentifiedForFileAtPath(const std::string& path);
