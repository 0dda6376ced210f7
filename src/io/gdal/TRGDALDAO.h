#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSStringEncoding.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "foundation/plane/KSGTypes.h"
#include "io/export/TRUserItemExportSupport.h"
#include "io/gdal/TRGDALFormat.h"
#include "io/gdal/TRGDALLayer.h"
#include "model/document/TRUserItemImportSupport.h"

class TRItem;
class TRPropertyRelationItem;
class TRUserPlacemark;
class TRUserPolygon;
class TRUserPolyline;

// An open GDAL dataset (a GDALDatasetH), closed when the last owner lets
// go. Never shared between threads.
using TRGDALDatasetRef = std::shared_ptr<void>;

// The reader of one GIS file through GDAL/OGR: listing its layers and fields
// for the import option screen and importing it into the store under the
// layer mapping the user chose, with a CRS transformation or an affine
// calibration; and the writer of items into such a file (an instance
// registered with the export front, its path unused). What differs between
// formats is the format object's; an instance holds only its path.
class TRGDALDAO : public TRUserItemImportFromFileSupport, public TRUserItemExportSupport {
public:
    explicit TRGDALDAO(std::string filePath) : m_filePath(std::move(filePath)) {}
    static std::shared_ptr<TRGDALDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRGDALDAO>(path);
    }

    virtual const TRGDALFormat& format() const { return TRGDALFormat::base(); }
    const std::string& filePath() const { return m_filePath; }

    // The one-time GDAL set-up.
    static void initialize();
    // The allowed driver that recognises the file (zip and gzip archives of
    // one file looked into); nil when none.
    static std::optional<std::string> driverNameIdentifiedForFileAtPath(const std::string& path);

    // ---- Datasets and layers ----

    // Vector mode, the format's open options, only the allowed drivers.
    // Error "GDALError" 1 when GDAL cannot open the file.
    TRGDALDatasetRef openDatasetAtPathWithOptions(const std::string& path,
                                                  const platform::Dictionary& options,
                                                  KSError* error) const;
    // Empty for no dataset. A format that lists its layers otherwise
    // answers its own, and the file's detail infos carry those.
    virtual std::optional<std::vector<std::shared_ptr<TRGDALLayer>>>
    layersFromDatasetWithOptions(const TRGDALDatasetRef& dataset,
                                 const platform::Dictionary& options) const;

    // ---- Importer ----

    bool isSupportedProgress() const override { return true; }
    // A GIS file has no metadata of its own.
    std::optional<platform::Dictionary> fileMetadatas(KSError*) override { return std::nullopt; }
    // TRDocumentItemDetailInfoLayersKey: the TRGDALLayer objects of the file.
    std::optional<platform::Dictionary>
    fileDetailInfosWithOptions(const platform::Dictionary& options, KSError* error) override;
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    // The import of the file opened; a format that stores its items
    // otherwise answers its own.
    virtual bool importDatasetToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        const TRGDALDatasetRef& dataset, uint64_t categoryID, const platform::Dictionary& options,
        bool inTransaction, const KSProgressBlock& onProgress, platform::Dictionary* results,
        const KSQuitFlag* quit, KSError* error);

    // ---- Exporter ----

    // One layer per layer option (planned by the store when the options hold
    // none), one feature per item. Written beside the target and moved into
    // place only when complete: a refused feature or a quit leaves nothing
    // of the export at the target and answers NO.
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;
    // Fills the reference (an OGRSpatialReferenceH) from the export CRS and
    // hands back a transformation from WGS-84 (an
    // OGRCoordinateTransformationH, null when the two are the same; the
    // caller destroys it). Errors "GDALError" 3 and 2.
    static bool targetSRSRefFromOptionsCoordinateTransformationTo(
        void* srs, const platform::Dictionary& options, void** transformation, KSError* error);
    // The OGR feature of the item (an OGRFeatureH, null when the item has no
    // geometry the formats carry), geometry in the target CRS.
    static void* createFeatureFromItemWithFeatureDefnCoordinateTransformation(const TRItem& item,
                                                                              void* featureDefn,
                                                                              void* transformation);

    // ---- Converters (WGS-84 after the affine transform) ----

    // Geometries are OGRGeometryH handles. Errors "GDALError" 7.
    static TRLocationCoordinate
    coordinateFromOGRPointAffineTransform(void* point, const KSGAffineTransform2D& transform,
                                          KSError* error);
    static std::shared_ptr<TRUserPlacemark>
    placemarkFromOGRPointAffineTransform(void* point, const KSGAffineTransform2D& transform,
                                         KSError* error);
    // Merges into `mergeTo` (the polyline made before for the same multi-line)
    // when the two join end to start; answers that polyline then.
    static std::shared_ptr<TRUserPolyline>
    polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
        void* lineString, const KSGAffineTransform2D& transform,
        const std::shared_ptr<TRUserPolyline>& mergeTo, KSError* error);
    static std::shared_ptr<TRUserPolygon>
    polygonFromOGRPolygonAffineTransform(void* polygon, const KSGAffineTransform2D& transform,
                                         KSError* error);

    // The field as text: numbers in decimal, dates as ISO 8601 texts, other
    // types the driver's text decoded with the encoding. Nil for an unset or
    // null field, and for text the encoding cannot decode.
    static std::optional<std::string>
    getValueStringOfFeatureWithDefnAtIndexEncoding(void* feature, void* defn, int index,
                                                   KSStringEncoding encoding);
    // The relation whose property has the property's name, property type and
    // value type, preferably one of the feature class; nil when none.
    static std::shared_ptr<TRPropertyRelationItem>
    propertyRelationMatchedPropertyFeatureClassIDInFeatureClassPropertyRelations(
        const TRPropertyItem& property, uint64_t featureClassID,
        const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations);
    // OGR geometry type (flattened here) -> layer geometry type.
    static TRGDALLayerGeometryType layerGeometryTypeOfGeometryType(int geometryType);
    TRPropertyValueType propertyValueTypeOfFieldTypeWithFieldName(int fieldType,
                                                                  const std::string& name) const {
        return format().propertyValueTypeOfFieldTypeWithFieldName(fieldType, name);
    }

protected:
    // Names (layer or field) as text: UTF-8 or the import option's encoding.
    std::optional<std::string> decodedName(const char* bytes, bool utf8,
                                           KSStringEncoding encoding) const;

private:
    std::string m_filePath;
};

// The format readers: each only names its format.
template <typename Format> class TRGDALFormatDAO : public TRGDALDAO {
public:
    using TRGDALDAO::TRGDALDAO;
    const TRGDALFormat& format() const override { return Format::shared(); }
};

class TRGeoJSONFileDAO : public TRGDALFormatDAO<TRGeoJSONFormat> {
public:
    using TRGDALFormatDAO::TRGDALFormatDAO;
    static std::shared_ptr<TRGeoJSONFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRGeoJSONFileDAO>(path);
    }
};

class TRGMLFileDAO : public TRGDALFormatDAO<TRGMLFormat> {
public:
    using TRGDALFormatDAO::TRGDALFormatDAO;
    static std::shared_ptr<TRGMLFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRGMLFileDAO>(path);
    }
};

class TRShapeFileDAO : public TRGDALFormatDAO<TRShapeFileFormat> {
public:
    using TRGDALFormatDAO::TRGDALFormatDAO;
    static std::shared_ptr<TRShapeFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRShapeFileDAO>(path);
    }
};

class TRMapInfoFileDAO : public TRGDALFormatDAO<TRMapInfoFormat> {
public:
    using TRGDALFormatDAO::TRGDALFormatDAO;
    static std::shared_ptr<TRMapInfoFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRMapInfoFileDAO>(path);
    }
};

class TRCADDWGFileDAO : public TRGDALFormatDAO<TRCADDWGFormat> {
public:
    using TRGDALFormatDAO::TRGDALFormatDAO;
    static std::shared_ptr<TRCADDWGFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRCADDWGFileDAO>(path);
    }
};
