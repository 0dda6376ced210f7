#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/Value.h"

class TRItem;
class TRPropertyItem;
class TRPropertyRelationItem;
class TRUserDataDAO;
class TRGDALFormat;

// The field side of a GIS export: which fields a layer or a feature's own
// definition gets, and the values an item writes into them. The two index
// maps describe the definition being written (system field -> field index,
// property id -> field index).
struct TRGDALExportFieldIndexes {
    std::map<uint8_t, int> systemFields;
    std::map<uint64_t, int> properties;
    void clear() {
        systemFields.clear();
        properties.clear();
    }
};

namespace TRGDALExportFields {

// System fields on a layer (an OGRLayerH) for a layer geometry type. NO when
// the driver refuses a field.
bool addSystemFieldsToLayer(const TRGDALFormat& format, const platform::Dictionary& options,
                            void* layer, uint32_t layerGeometryType,
                            TRGDALExportFieldIndexes& indexes);
// System fields on a feature's own definition (an OGRFeatureDefnH).
void addSystemFieldsToFeatureDefn(const TRGDALFormat& format, const platform::Dictionary& options,
                                  void* defn, uint32_t itemType, TRGDALExportFieldIndexes& indexes);
bool addCustomPropertiesToLayer(const TRGDALFormat& format,
                                const std::vector<std::shared_ptr<TRPropertyItem>>& properties,
                                void* layer, TRGDALExportFieldIndexes& indexes);
void addCustomPropertiesToFeatureDefn(
    const TRGDALFormat& format, const std::vector<std::shared_ptr<TRPropertyItem>>& properties,
    void* defn, TRGDALExportFieldIndexes& indexes);
// The item's values into the feature (an OGRFeatureH).
void setFieldsForFeature(const TRGDALFormat& format, void* feature, const TRItem& item,
                         TRUserDataDAO& dao, const platform::Dictionary& options,
                         const TRGDALExportFieldIndexes& indexes,
                         const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations);

} // namespace TRGDALExportFields
