#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/property/TRPropertyItem.h"

class TRGDALLayer;
class TRUserFeatureClass;

// System fields of an item that a source field can fill.
using TRLayerMappingSystemField = uint8_t;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldGUID = 0;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldTitle = 1;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldNotes = 2;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldScale = 3;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldIconRotate = 4;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldLableExpression = 5;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldLableText = 6;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldLinkFrom = 7;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldLinkTo = 8;
inline constexpr TRLayerMappingSystemField TRLayerMappingSystemFieldReferTo = 9;

// One source field of a layer and what it becomes.
class TRAttributeMapping {
public:
    TRAttributeMapping() = default;
    TRAttributeMapping(std::string attrName, int32_t valueType)
        : attrName_(std::move(attrName)), valueType_(valueType) {}
    // A field that becomes a custom property.
    static std::shared_ptr<TRAttributeMapping>
    mappingForAttributeNameValueType(std::string attrName, int32_t valueType);
    std::shared_ptr<TRAttributeMapping> copy() const {
        return std::make_shared<TRAttributeMapping>(*this);
    }

    const std::string& attrName() const { return attrName_; }
    void setAttrName(std::string name) { attrName_ = std::move(name); }
    int32_t valueType() const { return valueType_; }
    void setValueType(int32_t valueType) { valueType_ = valueType; }
    bool mapToCustomProperty() const { return mapToCustomProperty_; }
    void setMapToCustomProperty(bool map) { mapToCustomProperty_ = map; }

private:
    std::string attrName_;
    int32_t valueType_ = 0;
    bool mapToCustomProperty_ = false;
};

// One source layer: where its features go, with which feature class and
// CRS, and what its fields become.
class TRLayerMapping {
public:
    using AttributeMappings = std::vector<std::shared_ptr<TRAttributeMapping>>;
    using SystemFieldDict =
        std::map<TRLayerMappingSystemField, std::shared_ptr<TRAttributeMapping>>;

    // A null feature class is replaced by a new empty one; a geometry type a
    // GIS layer can hold imports as a GIS layer, any other as a folder.
    TRLayerMapping(std::string layerName, uint32_t geometryType,
                   std::shared_ptr<TRUserFeatureClass> featureClass);
    static std::shared_ptr<TRLayerMapping>
    initWithLayerNameGeometryTypeFeatureClass(std::string layerName, uint32_t geometryType,
                                              std::shared_ptr<TRUserFeatureClass> featureClass) {
        return std::make_shared<TRLayerMapping>(std::move(layerName), geometryType,
                                                std::move(featureClass));
    }
    // The mapping a layer of a file starts with before its import: the
    // newest stored feature class named after the layer with the layer's
    // prefer type (else a new one), the layer's feature count and CRS, every
    // field a custom property, "BlockScale" and "BlockAngle" also the icon
    // scale and rotation.
    static std::shared_ptr<TRLayerMapping> mappingForImportOfLayer(const TRGDALLayer& layer);
    // Names and flags copied, the feature class shared, every attribute
    // mapping copied and the system fields pointed at the copies.
    std::shared_ptr<TRLayerMapping> copy() const;

    static const std::set<TRLayerMappingSystemField>& allSystemFields();
    // Localised; nil for codes above 9.
    static std::optional<std::string> titleOfSystemField(TRLayerMappingSystemField field);
    // 7 (double) for Scale and IconRotate, else 1 (text).
    static int32_t valueTypeOfSystemField(TRLayerMappingSystemField field);

    void addAttributesMapping(const std::shared_ptr<TRAttributeMapping>& mapping);
    std::shared_ptr<TRAttributeMapping> attributeMappingOfNameValueType(const std::string& name,
                                                                        int32_t valueType) const;
    std::shared_ptr<TRAttributeMapping>
    attributeMappingForSystemField(TRLayerMappingSystemField field) const;
    bool attributeMapToSystemField(const std::shared_ptr<TRAttributeMapping>& mapping) const;
    std::set<TRLayerMappingSystemField>
    systemFieldsOfAttributeMapping(const std::shared_ptr<TRAttributeMapping>& mapping) const;
    // Maps the system field to the attribute mapping; null unmaps it.
    void setAttributeMappingForSystemField(const std::shared_ptr<TRAttributeMapping>& mapping,
                                           TRLayerMappingSystemField field);

    const std::string& layerName() const { return layerName_; }
    void setLayerName(std::string name) { layerName_ = std::move(name); }
    uint32_t geometryType() const { return geometryType_; }
    void setGeometryType(uint32_t type) { geometryType_ = type; }
    uint64_t featureCount() const { return featureCount_; }
    void setFeatureCount(uint64_t count) { featureCount_ = count; }
    bool canHaveCRS() const { return canHaveCRS_; }
    void setCanHaveCRS(bool can) { canHaveCRS_ = can; }
    const std::optional<std::string>& crs() const { return crs_; }
    void setCrs(std::optional<std::string> crs) { crs_ = std::move(crs); }
    bool importAsFolder() const { return importAsFolder_; }
    void setImportAsFolder(bool value) { importAsFolder_ = value; }
    bool importAsGISLayer() const { return importAsGISLayer_; }
    void setImportAsGISLayer(bool value) { importAsGISLayer_ = value; }
    const std::shared_ptr<TRUserFeatureClass>& featureClass() const { return featureClass_; }
    void setFeatureClass(std::shared_ptr<TRUserFeatureClass> featureClass) {
        featureClass_ = std::move(featureClass);
    }
    bool ignore() const { return ignore_; }
    void setIgnore(bool ignore) { ignore_ = ignore; }
    const AttributeMappings& attributeMappings() const { return attributeMappings_; }
    const SystemFieldDict& attributeMappingOfSystemFieldDict() const {
        return attributeMappingOfSystemFieldDict_;
    }

private:
    std::string layerName_;
    uint32_t geometryType_ = 0;
    uint64_t featureCount_ = 0;
    bool canHaveCRS_ = false;
    std::optional<std::string> crs_;
    bool importAsFolder_ = false;
    bool importAsGISLayer_ = false;
    std::shared_ptr<TRUserFeatureClass> featureClass_;
    bool ignore_ = false;
    AttributeMappings attributeMappings_;
    SystemFieldDict attributeMappingOfSystemFieldDict_;
};

// The choices for every layer of one file. The last configuration the user
// worked with stays in memory (never on disk) for the rest of the process,
// and a later file of the same layout gets its choices again.
class TRLayersMappingConfiguration {
public:
    using LayerMappings = std::vector<std::shared_ptr<TRLayerMapping>>;

    explicit TRLayersMappingConfiguration(LayerMappings layerMappings)
        : layerMappings_(std::move(layerMappings)) {}
    static std::shared_ptr<TRLayersMappingConfiguration>
    initWithLayerMappings(LayerMappings layerMappings) {
        return std::make_shared<TRLayersMappingConfiguration>(std::move(layerMappings));
    }
    // Every layer mapping copied.
    std::shared_ptr<TRLayersMappingConfiguration> copy() const;

    const LayerMappings& layerMappings() const { return layerMappings_; }
    std::shared_ptr<TRLayerMapping> layerMappingOfName(const std::string& name) const;

    // A configuration of the layer mappings, the last choices carried over
    // when the last configuration matches their layout.
    static std::shared_ptr<TRLayersMappingConfiguration>
    configurationWithLayerMappingsAndLastConfiguration(LayerMappings layerMappings);
    // Keeps a copy as the last configuration; any thread.
    static void setLastConfiguration(const std::shared_ptr<TRLayersMappingConfiguration>& last);
    // A copy of the last configuration, nil before the first.
    static std::shared_ptr<TRLayersMappingConfiguration> lastConfiguration();

private:
    LayerMappings layerMappings_;
};
