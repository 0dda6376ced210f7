#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/KSError.h"

// The one-time GDAL set-up of the process and what every GDAL call of the
// program shares: the drivers it may use, the paths it opens files through
// and the errors of the GDAL readers.

// GDAL's data folder, PROJ's search paths, the DXF and GML settings and the
// drivers, once per process; later calls do nothing. Any thread.
void TRGDALEnvironmentSetup();

// The drivers the program reads with, in the order they are tried, as a
// null-terminated list for GDAL's identify and open calls. Every other
// driver GDAL knows stays unused.
const char* const* TRGDALAllowedDrivers();

// The path GDAL opens for a file: a zip archive or a gzip file holding
// exactly one file is read through GDAL's /vsizip/ or /vsigzip/ path of
// that file; any other path as it is.
std::string TRGDALOpenPathOfFileAtPath(const std::string& path);

// The short name of the allowed driver that recognises the file (through the
// archive path above), nil when none.
std::optional<std::string> TRGDALIdentifiedDriverNameOfFileAtPath(const std::string& path);

inline constexpr const char* TRGDALErrorDomain = "GDALError";

enum TRGDALErrorCode : int64_t {
    TRGDALErrorCannotOpenFile = 1,
    TRGDALErrorTransform = 2,
    TRGDALErrorExportInvalidCRS = 3,
    TRGDALErrorExportCannotCreateFile = 4,
    TRGDALErrorNoneCRS = 5,
    TRGDALErrorInvalidDefaultCRS = 6,
    TRGDALErrorInvalidCoordinate = 7,
};

// "GDALError" with the localised text of the key as description and no
// failure reason.
KSError TRGDALErrorWithCodeKey(int64_t code, const char* key);
// "GDALError" with a text that is not localised.
KSError TRGDALErrorWithCodeText(int64_t code, const std::string& text);
