#include "io/gdal/TRCADDXFEntityData.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gdal.h>
#include <ogr_api.h>

#include "foundation/log/KSFileLog.h"
#include "io/gdal/TRCADDXFGroupStream.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"

namespace {

// Group 440 of the entities: a value set "by value" (flag 0x02000000)
// carries the alpha in its low byte.
std::unordered_map<std::string, uint8_t> cadDXFEntityAlphas(const std::string& path) {
    std::unordered_map<std::string, uint8_t> alphas;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file)
        return alphas;
    TRCADDXFGroupReader reader(file.get());
    TRCADDXFGroup group;
    bool sectionStart = false, inEntities = false;
    std::string handle;
    std::optional<uint32_t> transparency;
    auto finishEntity = [&] {
        if (!handle.empty() && transparency && (*transparency & 0x02000000u))
            alphas[TRCADDXFNormalizedHandle(handle)] = uint8_t(*transparency & 0xFFu);
        handle.clear();
        transparency.reset();
    };
    while (reader.next(group)) {
        if (group.code == 0) {
            finishEntity();
            sectionStart = group.value == "SECTION";
            if (group.value == "ENDSEC")
                inEntities = false;
            continue;
        }
        if (sectionStart && group.code == 2) {
            inEntities = group.value == "ENTITIES";
            sectionStart = false;
            continue;
        }
        if (!inEntities)
            continue;
        if (group.code == 5 && handle.empty())
            handle = std::string(group.value);
        else if (group.code == 440 && !transparency) {
            char* end = nullptr;
            std::string text(group.value);
            long long value = std::strtoll(text.c_str(), &end, 10);
            if (end != text.c_str())
                transparency = uint32_t(value);
        }
    }
    finishEntity();
    return alphas;
}

} // namespace

TRCADDXFEntityData::TRCADDXFEntityData(void* dataset, const std::string& path,
                                       const platform::Dictionary& options) {
    if (!dataset || path.empty())
        return;
    KSError error;
    drawing_ = TRCADDXFReadExtendedDataAtPath(
        path, KSDictionary::importCADCustomPropertiesUnicodeEscape(options), &error);
    if (!drawing_)
        KSLogError("Can not read the extended data of %@: %@", path, error.description());
    alphaByHandle_ = cadDXFEntityAlphas(path);
}

std::string TRCADDXFEntityData::colorWithTransparencyOfFeature(void* feature,
                                                               const std::string& color) const {
    auto* handle = static_cast<OGRFeatureH>(feature);
    if (alphaByHandle_.empty() || !handle || color.size() != 7 || color[0] != '#')
        return color;
    int index = OGR_F_GetFieldIndex(handle, "EntityHandle");
    if (index < 0 || !OGR_F_IsFieldSetAndNotNull(handle, index))
        return color;
    auto found =
        alphaByHandle_.find(TRCADDXFNormalizedHandle(OGR_F_GetFieldAsString(handle, index)));
    if (found == alphaByHandle_.end())
        return color;
    return color + KSFormat("%02x", unsigned(found->second));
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
