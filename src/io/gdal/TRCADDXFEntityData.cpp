#include "io/gdal/TRCADDXFEntityData.h"

#include <gdal.h>
#include <ogr_api.h>

#include "foundation/log/KSFileLog.h"
#include "model/document/TRUserItemImportOptions.h"

TRCADDXFEntityData::TRCADDXFEntityData(void* dataset, const std::string& path,
                                       const platform::Dictionary& options) {
    if (!dataset || path.empty())
        return;
    KSError error;
    drawing_ = TRCADDXFReadExtendedDataAtPath(
        path, KSDictionary::importCADCustomPropertiesUnicodeEscape(options), &error);
    if (!drawing_)
        KSLogError("Can not read the extended data of %@: %@", path, error.description());
}

platform::Bytes TRCADDXFEntityData::extendedDataOfFeature(void* feature) const {
    auto* handle = static_cast<OGRFeatureH>(feature);
    if (!drawing_ || !handle)
        return {};
    int index = OGR_F_GetFieldIndex(handle, "EntityHandle");
    if (index < 0 || !OGR_F_IsFieldSetAndNotNull(handle, index))
        return {};
    return drawing_->extendedDataOfEntityHandle(OGR_F_GetFieldAsString(handle, index));
}

std::vector<std::string> TRCADDXFEntityData::propertyTextsOfFeature(void* feature) const {
    platform::Bytes bytes = extendedDataOfFeature(feature);
    if (bytes.empty())
        return {};
    return TRCADDXFPropertyTextsOfExtendedData(bytes);
}
