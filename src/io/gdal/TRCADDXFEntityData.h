#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/gdal/TRCADDXFGroupCodes.h"
#include "platform/Value.h"

// The extended data of a drawing's entities, as the "XData" byte value per
// OGR feature of its "entities" layer: read once from the drawing's text
// and matched to features by their "EntityHandle" field. A drawing that
// cannot be read gives every feature none.
class TRCADDXFEntityData {
public:
    // `dataset` is the open drawing (a GDALDatasetH), read again through
    // the path GDAL opened it by; `path` stands in when the dataset names
    // none. The escape follows the import option.
    TRCADDXFEntityData(void* dataset, const std::string& path, const platform::Dictionary& options);

    // The value of the feature (an OGRFeatureH); empty when none.
    platform::Bytes extendedDataOfFeature(void* feature) const;
    // Its group-1000 texts; empty for none or an unreadable value.
    std::vector<std::string> propertyTextsOfFeature(void* feature) const;
    // The style colour of the feature with the entity's own transparency
    // (group 440) as alpha digits, "#rrggbbaa", which GDAL's driver leaves
    // out; other texts, and entities without transparency, unchanged.
    std::string colorWithTransparencyOfFeature(void* feature, const std::string& color) const;

private:
    std::optional<TRCADDXFDrawingExtendedData> drawing_;
    // Alpha (0 transparent, 255 opaque) by normalised entity handle.
    std::unordered_map<std::string, uint8_t> alphaByHandle_;
};
