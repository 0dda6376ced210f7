#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/collections/KSOrderedDictionary.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Value.h"

// GDAL option lists: option name -> text, in the order GDAL gets them.
using TRGDALOptions = KSMutableOrderedDictionary<std::string, std::string>;
using TRGDALOptionsRef = std::shared_ptr<TRGDALOptions>;

// The traits of one GIS format read and written through GDAL: a stateless
// object per format, shared by every reader of that format. The base values
// are those of a format no reader overrides.
class TRGDALFormat {
public:
    virtual ~TRGDALFormat() = default;

    // The importer class name the format's reader registers with.
    virtual const char* className() const { return "TRGDALDAO"; }
    virtual bool layerSupportMultiGeometryTypes() const { return false; }
    virtual std::optional<std::string> driverName() const { return std::nullopt; }
    // Width of text fields on export; a value below 1 counts as 0.
    virtual int64_t stringFieldMaxLength() const { return 255; }
    virtual uint64_t exportType() const { return 0; }
    virtual bool layerCanHaveCRS() const { return false; }
    virtual bool singleFile() const { return true; }
    virtual bool onlyOneLayer() const { return false; }
    virtual std::optional<std::string> nameOfOnlyOneLayer() const { return std::nullopt; }
    virtual bool featureHasItsOwnDefn() const { return false; }
    virtual bool supportArbitraryFieldCreation() const { return true; }
    virtual bool usingUTF8EncodingForLayerName() const { return true; }
    virtual bool usingUTF8EncodingForField() const { return true; }
    // Built from import options (open) or export options (creation).
    virtual TRGDALOptionsRef openOptionsWithOptions(const platform::Dictionary& options) const;
    virtual TRGDALOptionsRef
    datasetCreationOptionsWithOptions(const platform::Dictionary& options) const;
    virtual TRGDALOptionsRef
    layerCreationOptionsWithOptions(const platform::Dictionary& options) const;
    // The field's value type; the name is for formats that look at it.
    virtual TRPropertyValueType propertyValueTypeOfFieldTypeWithFieldName(
        int fieldType, const std::string& fieldName) const;

    static const TRGDALFormat& base();
};

// GDAL's name=value list of the options in their order: entries whose name
// is empty are skipped; nil gives an empty list. Owns its texts.
class TRGDALOptionList {
public:
    explicit TRGDALOptionList(const TRGDALOptionsRef& options);
    // Null-terminated, valid while the list lives; null when empty.
    char** papszOptions();

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

class TRGeoJSONFormat : public TRGDALFormat {
public:
    const char* className() const override { return "TRGeoJSONFileDAO"; }
    bool layerSupportMultiGeometryTypes() const override { return true; }
    std::optional<std::string> driverName() const override { return "GeoJSON"; }
    int64_t stringFieldMaxLength() const override { return 1000; }
    uint64_t exportType() const override { return 9; }
    bool layerCanHaveCRS() const override { return true; }
    bool onlyOneLayer() const override { return true; }
    bool featureHasItsOwnDefn() const override { return true; }
    static const TRGeoJSONFormat& shared();
};

class TRGMLFormat : public TRGDALFormat {
public:
    const char* className() const override { return "TRGMLFileDAO"; }
    bool layerSupportMultiGeometryTypes() const override { return true; }
    std::optional<std::string> driverName() const override { return "GML"; }
    int64_t stringFieldMaxLength() const override { return 1000; }
    uint64_t exportType() const override { return 8; }
    bool layerCanHaveCRS() const override { return true; }
    TRGDALOptionsRef openOptionsWithOptions(const platform::Dictionary& options) const override;
    TRGDALOptionsRef
    datasetCreationOptionsWithOptions(const platform::Dictionary& options) const override;
    static const TRGMLFormat& shared();

    // Swap-coordinates modes 0-2 and GML format types 0-3: localised titles
    // and GDAL values; nil outside the tables (format type 0 has no value).
    static std::optional<std::string> titleOfSwapCoordinatesMode(uint16_t mode);
    static std::optional<std::string> valueOfSwapCoordinatesMode(uint16_t mode);
    static std::optional<std::string> titleOfFormatType(uint16_t type);
    static std::optional<std::string> valueOfFormatType(uint16_t type);
};

class TRShapeFileFormat : public TRGDALFormat {
public:
    const char* className() const override { return "TRShapeFileDAO"; }
    std::optional<std::string> driverName() const override { return "ESRI Shapefile"; }
    int64_t stringFieldMaxLength() const override { return 254; }
    uint64_t exportType() const override { return 7; }
    bool layerCanHaveCRS() const override { return true; }
    bool singleFile() const override { return false; }
    bool usingUTF8EncodingForLayerName() const override { return false; }
    bool usingUTF8EncodingForField() const override { return false; }
    TRGDALOptionsRef openOptionsWithOptions(const platform::Dictionary& options) const override;
    TRGDALOptionsRef
    layerCreationOptionsWithOptions(const platform::Dictionary& options) const override;
    static const TRShapeFileFormat& shared();
};

class TRMapInfoFormat : public TRGDALFormat {
public:
    const char* className() const override { return "TRMapInfoFileDAO"; }
    bool layerSupportMultiGeometryTypes() const override { return true; }
    std::optional<std::string> driverName() const override { return "MapInfo File"; }
    int64_t stringFieldMaxLength() const override { return 1000; }
    uint64_t exportType() const override { return 6; }
    bool layerCanHaveCRS() const override { return true; }
    bool singleFile() const override { return false; }
    bool usingUTF8EncodingForLayerName() const override { return false; }
    bool usingUTF8EncodingForField() const override { return false; }
    static const TRMapInfoFormat& shared();
};

// DWG: never written, and no allowed driver carries its name, so no file
// is ever read through it.
class TRCADDWGFormat : public TRGDALFormat {
public:
    const char* className() const override { return "TRCADDWGFileDAO"; }
    bool layerSupportMultiGeometryTypes() const override { return true; }
    std::optional<std::string> driverName() const override { return "DWG"; }
    int64_t stringFieldMaxLength() const override { return 1000; }
    bool onlyOneLayer() const override { return true; }
    bool supportArbitraryFieldCreation() const override { return false; }
    static const TRCADDWGFormat& shared();
};
