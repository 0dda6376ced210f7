/*
 * Owns what an export must give back however it ends: the GDAL handles and a temporary folder,
 * both released by destructors.
 */
#include "io/gdal/TRGDALExportFiles.h"

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "io/gdal/TRGDALDAO.h"
#include "platform/WorkFiles.h"

// A handle released earlier by hand must be set back to null, or it is released a second time
// here.
TRGDALExportHandles::~TRGDALExportHandles() {
    if (dataset)
        GDALClose(dataset);
    if (transformation)
        OCTDestroyCoordinateTransformation(transformation);
    if (srs)
        OSRDestroySpatialReference(srs);
}

bool TRGDALExportHandles::prepareTargetWithOptions(const platform::Dictionary& options,
                                                   KSError* error) {
    srs = OSRNewSpatialReference(nullptr);
    void* made = nullptr;
    bool ok =
        TRGDALDAO::targetSRSRefFromOptionsCoordinateTransformationTo(srs, options, &made, error);
    // Kept even when the call fails, so that the destructor frees whatever was made.
    transformation = static_cast<OGRCoordinateTransformationH>(made);
    return ok;
}

TRGDALExportWorkFolder::TRGDALExportWorkFolder(const std::string& target)
    : path_(platform::workFilePathBeside(target, "export")) {}

TRGDALExportWorkFolder::~TRGDALExportWorkFolder() {
    KSFileRemoveIfExistAtPath(path_);
}

bool TRGDALExportWorkFolder::create() const {
    // No KSError comes out of this; a caller that reports one has to make it.
    if (KSFileCreateDirectoryAtPath(path_, nullptr))
        return true;
    KSLogError("Failed exporting while can not creat temp folder %@", path_);
    return false;
}
