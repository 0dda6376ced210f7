/*
 * Joins what a drawing's own text says about its entities to the features GDAL yields for them.
 * The constructor goes through the drawing twice, once for the extended data and once for the
 * transparencies, and the feature methods are then lookups by handle. The two passes fail
 * separately: when the extended data cannot be read, that is logged and colours can still get
 * their alpha. With a null dataset or no path neither pass runs, and the lookups give back empty
 * values or the colour as it came.
 */
#include "io/gdal/TRCADDXFEntityData.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/log/KSFileLog.h"
#include "io/gdal/TRCADDXFGroupStream.h"
#include "io/gdal/TRGDALLibrary.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"

namespace {

// Group 440 of the entities: a value set "by value" (flag 0x02000000)
// carries the alpha in its low byte.
std::unordered_map<std::string, uint8_t> cadDXFEntityAlphas(const std::string& path) {
    std::unordered_map<std::string, uint8_t> alphas;
    TRCADDXFDrawingFile file(path);
    if (!file.isOpen())
        return alphas;
    TRCADDXFGroupReader reader = file.groupReader();
    TRCADDXFGroup group;
    bool sectionStart = false, inEntities = false;
    std::string handle;
    std::optional<uint32_t> transparency;
    // Handle and transparency may come in either order within an entity, so the pair is stored
    // only once the entity is over. A value of 33554560 is 0x02000080: the flag is set and the
    // alpha is 128.
    auto finishEntity = [&] {
        if (!handle.empty() && transparency && (*transparency & 0x02000000u))
            alphas[TRCADDXFNormalizedHandle(handle)] = uint8_t(*transparency & 0xFFu);
        handle.clear();
        transparency.reset();
    };
    while (reader.next(group)) {
        if (group.code == 0) {
            finishEntity();
            // The section's name follows in a group 2, so this flag holds until that group or the
            // next group 0.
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
        // The first group 5 of an entity wins; later ones are ignored.
        if (group.code == 5 && handle.empty())
            handle = std::string(group.value);
        else if (group.code == 440 && !transparency) {
            char* end = nullptr;
            std::string text(group.value);
            // Parsing in 64 bits lets the cast keep the low 32 bits of a value written as signed
            // or unsigned. Text without a number leaves the transparency unset.
            long long value = std::strtoll(text.c_str(), &end, 10);
            if (end != text.c_str())
                transparency = uint32_t(value);
        }
    }
    // No group 0 follows the last entity if the text simply stops, so it is closed here.
    finishEntity();
    return alphas;
}

} // namespace

TRCADDXFEntityData::TRCADDXFEntityData(void* dataset, const std::string& path,
                                       const platform::Dictionary& options) {
    if (!dataset)
        return;
    // The path GDAL opened, which for a drawing inside an archive is its
    // path in the archive, not the archive's.
    const char* opened = GDALGetDescription(static_cast<GDALDatasetH>(dataset));
    std::string drawingPath = opened && *opened ? std::string(opened) : path;
    if (drawingPath.empty())
        return;
    KSError error;
    drawing_ = TRCADDXFReadExtendedDataAtPath(
        drawingPath, KSDictionary::importCADCustomPropertiesUnicodeEscape(options), &error);
    if (!drawing_)
        KSLogError("Can not read the extended data of %@: %@", drawingPath, error.description());
    alphaByHandle_ = cadDXFEntityAlphas(drawingPath);
}

std::string TRCADDXFEntityData::colorWithTransparencyOfFeature(void* feature,
                                                               const std::string& color) const {
    auto* handle = static_cast<OGRFeatureH>(feature);
    // Only the seven-character "#rrggbb" form can take alpha digits; a colour that already has
    // them passes through as it is.
    if (alphaByHandle_.empty() || !handle || color.size() != 7 || color[0] != '#')
        return color;
    int index = OGR_F_GetFieldIndex(handle, "EntityHandle");
    if (index < 0 || !OGR_F_IsFieldSetAndNotNull(handle, index))
        return color;
    auto found =
        alphaByHandle_.find(TRCADDXFNormalizedHandle(OGR_F_GetFieldAsString(handle, index)));
    if (found == alphaByHandle_.end())
        return color;
    // An alpha of 128 turns "#ff0000" into "#ff000080"; the padding to two digits keeps the length
    // at nine.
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
