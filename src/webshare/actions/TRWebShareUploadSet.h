#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"

// What one upload request brought, made ready for the importer: the file it
// reads and what is removed once the import has ended.
struct TRWebShareUploadSet {
    std::string importPath;
    std::string removePath;
};

// A dataset of several files, such as a Shapefile (.shp with its .shx, .dbf,
// .prj and .cpg), arrives either as several files of one request or as one
// zip of the set. Its files are gathered into a folder of their own inside
// the upload folder, so the reader finds the companions beside the main file
// and nothing left by another upload; the main file is the one an importer
// reads, a Shapefile's .shp before any other.
//
// One plain file stays as it is. A zip that holds exactly one .shp is
// unpacked into the set's folder and that .shp imported; any other zip is
// imported as the archive it is. Nil when the files cannot be gathered or
// the Shapefile cannot be unpacked whole; everything is removed then, since
// a part of a set is not the set, and the error (when the disk or the
// archive is the cause) says what failed and why.
std::optional<TRWebShareUploadSet> TRWebShareUploadSetOfFiles(const std::vector<std::string>& paths,
                                                              const std::string& uploadFolder,
                                                              KSError* error);
