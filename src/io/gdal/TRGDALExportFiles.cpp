#include "io/gdal/TRGDALExportFiles.h"

#include "foundation/files/KSFileUtilities.h"
#include "platform/WorkFiles.h"

TRGDALExportHandles::~TRGDALExportHandles() {
    if (dataset)
        GDALClose(dataset);
    if (transformation)
        OCTDestroyCoordinateTransformation(transformation);
    if (srs)
        OSRDestroySpatialReference(srs);
}

TRGDALExportWorkFolder::TRGDALExportWorkFolder(const std::string& target)
    : path_(platform::workFilePathBeside(target, "export")) {}

TRGDALExportWorkFolder::~TRGDALExportWorkFolder() {
    KSFileRemoveIfExistAtPath(path_);
}
