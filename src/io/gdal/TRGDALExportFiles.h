// What a GIS export holds while it writes: the driver's handles and the
// work folder the dataset is written in before it moves over the target.

#pragma once

#include <string>

#include <gdal.h>
#include <ogr_srs_api.h>

#include "platform/KSError.h"
#include "platform/Value.h"

// Closed and destroyed when the export ends, the dataset first.
struct TRGDALExportHandles {
    OGRSpatialReferenceH srs = nullptr;
    OGRCoordinateTransformationH transformation = nullptr;
    GDALDatasetH dataset = nullptr;
    TRGDALExportHandles() = default;
    ~TRGDALExportHandles();
    TRGDALExportHandles(const TRGDALExportHandles&) = delete;
    TRGDALExportHandles& operator=(const TRGDALExportHandles&) = delete;

    // The target reference of the export CRS and the transformation from
    // WGS-84 to it (none when they are the same).
    bool prepareTargetWithOptions(const platform::Dictionary& options, KSError* error);
};

// The work folder beside the target; removed with whatever it still holds
// when the export ends. Named as a work file so that one a killed export
// leaves behind is swept.
class TRGDALExportWorkFolder {
public:
    explicit TRGDALExportWorkFolder(const std::string& target);
    ~TRGDALExportWorkFolder();
    TRGDALExportWorkFolder(const TRGDALExportWorkFolder&) = delete;
    TRGDALExportWorkFolder& operator=(const TRGDALExportWorkFolder&) = delete;
    const std::string& path() const { return path_; }
    // NO (logged) when the folder can not be made.
    bool create() const;

private:
    std::string path_;
};
