#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/property/TRPropertyItem.h"

class TRGDALSpatialReference;

// Layer geometry types of GIS layer descriptions.
using TRGDALLayerGeometryType = uint32_t;
inline constexpr TRGDALLayerGeometryType TRGDALLayerGeometryTypeUnknown = 0;
inline constexpr TRGDALLayerGeometryType TRGDALLayerGeometryTypePoint = 1;
inline constexpr TRGDALLayerGeometryType TRGDALLayerGeometryTypeLine = 2;
inline constexpr TRGDALLayerGeometryType TRGDALLayerGeometryTypePolygon = 3;
inline constexpr TRGDALLayerGeometryType TRGDALLayerGeometryTypeText = 4;
inline constexpr TRGDALLayerGeometryType TRGDALLayerGeometryTypeData = 100;

// One layer of a GIS file as the import option screen and the layer
// mapping see it: a name, one geometry type, its feature count, its fields
// and its CRS. A file layer of mixed geometry gives one description per
// geometry type found in it.
class TRGDALLayer {
public:
    TRGDALLayer() = default;
    TRGDALLayer(std::string name, TRGDALLayerGeometryType geometryType, uint64_t featureCount)
        : geometryType_(geometryType), name_(std::move(name)), featureCount_(featureCount) {}
    static std::shared_ptr<TRGDALLayer> initWithNameGeometryTypeFeatureCount(
        std::string name, TRGDALLayerGeometryType geometryType, uint64_t featureCount) {
        return std::make_shared<TRGDALLayer>(std::move(name), geometryType, featureCount);
    }

    bool canHaveCRS() const { return canHaveCRS_; }
    void setCanHaveCRS(bool canHaveCRS) { canHaveCRS_ = canHaveCRS; }
    TRGDALLayerGeometryType geometryType() const { return geometryType_; }
    void setGeometryType(TRGDALLayerGeometryType type) { geometryType_ = type; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    std::vector<std::shared_ptr<TRPropertyItem>>& fields() { return fields_; }
    const std::vector<std::shared_ptr<TRPropertyItem>>& fields() const { return fields_; }
    uint64_t featureCount() const { return featureCount_; }
    void setFeatureCount(uint64_t count) { featureCount_ = count; }
    // PROJ.4 text of the layer's spatial reference; nil when none.
    const std::optional<std::string>& crs() const { return crs_; }
    void setCrs(std::optional<std::string> crs) { crs_ = std::move(crs); }
    // The layer's own reference, which `crs` is the text of: a CRS left as
    // this text is transformed through it, since the text can lose a datum
    // shift the reference has.
    const std::shared_ptr<TRGDALSpatialReference>& sourceSpatialReference() const {
        return sourceSpatialReference_;
    }
    void setSourceSpatialReference(std::shared_ptr<TRGDALSpatialReference> reference) {
        sourceSpatialReference_ = std::move(reference);
    }

    // The tables of layer geometry types.
    static std::optional<std::string> layerNameSuffixOfGeometryType(TRGDALLayerGeometryType type);
    // The localised title; nil for types outside the table.
    static std::optional<std::string> titleOfLayerGeometryType(TRGDALLayerGeometryType type);
    static bool layerGeometryTypeCanHaveCRS(TRGDALLayerGeometryType type);
    static uint32_t featureClassPreferTypeFromGeometryType(TRGDALLayerGeometryType type);
    static TRGDALLayerGeometryType layerGeometryTypeOfItemType(uint32_t itemType);
    static TRGDALLayerGeometryType layerGeometryTypeOfFeatureClassPreferType(uint32_t preferType);
    static TRGDALLayerGeometryType layerGeometryTypeOfGISLayerGeometryType(uint32_t gisType);
    // The first GIS-layer geometry type (ascending) that holds the layer
    // geometry type; 0 when none.
    static uint32_t gisLayerGeometryTypeFromGeometryType(TRGDALLayerGeometryType type);

private:
    bool canHaveCRS_ = false;
    TRGDALLayerGeometryType geometryType_ = TRGDALLayerGeometryTypeUnknown;
    std::string name_;
    std::vector<std::shared_ptr<TRPropertyItem>> fields_;
    uint64_t featureCount_ = 0;
    std::optional<std::string> crs_;
    std::shared_ptr<TRGDALSpatialReference> sourceSpatialReference_;
};
