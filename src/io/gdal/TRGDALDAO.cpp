// Opening a GIS file through GDAL and listing its layers and fields.

#include "io/gdal/TRGDALDAO.h"

#include <map>

#include "foundation/log/KSFileLog.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALLayerEncoding.h"
#include "io/gdal/TRGDALLibrary.h"
#include "io/gdal/TRGDALSpatialReference.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"

namespace {

// Opens the file named by m_filePath anew for each listing or import and hands the dataset to a
// virtual method that does the work: layersFromDatasetWithOptions for the detail infos,
// importDatasetToCategoryOfID... for the import. The dataset travels as a shared pointer with a
// closing function, so early returns need no clean-up. Layer, definition and field handles are
// borrowed from it and are valid only while it is open. Names are decoded first, and a layer or
// field whose name cannot be decoded is left out.
void gdalDAOCloseDataset(void* dataset) {
    if (dataset)
        GDALClose(static_cast<GDALDatasetH>(dataset));
}

// The layer's description for one of its geometry types.
std::shared_ptr<TRGDALLayer> gdalDAOLayerEntry(const std::string& name,
                                               TRGDALLayerGeometryType type, uint64_t count,
                                               bool formatCanHaveCRS, OGRLayerH layer) {
    auto entry = TRGDALLayer::initWithNameGeometryTypeFeatureCount(name, type, count);
    // The range test relies on the enumerators from Point to Text standing together: a type added
    // between them also gets a CRS, one added outside gets none.
    bool canHaveCRS = formatCanHaveCRS && type >= TRGDALLayerGeometryTypePoint &&
                      type <= TRGDALLayerGeometryTypeText;
    entry->setCanHaveCRS(canHaveCRS);
    if (canHaveCRS) {
        // The layer owns the reference OGR returns, so the entry takes a clone: entries are handed
        // on after the dataset is closed. Without a clone the entry still says it can have a CRS,
        // but neither setter runs.
        if (auto reference = TRGDALSpatialReference::cloneOfHandle(OGR_L_GetSpatialRef(layer))) {
            entry->setCrs(reference->proj4Text());
            entry->setSourceSpatialReference(reference);
        }
    }
    return entry;
}

} // namespace

void TRGDALDAO::initialize() {
    // openDatasetAtPathWithOptions runs the same set-up before every open, so it must stay
    // harmless when repeated.
    TRGDALEnvironmentSetup();
}

std::optional<std::string> TRGDALDAO::driverNameIdentifiedForFileAtPath(const std::string& path) {
    return TRGDALIdentifiedDriverNameOfFileAtPath(path);
}

std::optional<std::string> TRGDALDAO::decodedName(const char* bytes, bool utf8,
                                                  KSStringEncoding encoding) const {
    // The view below looks for the terminating zero, so a null pointer has to be turned away
    // first.
    if (!bytes)
        return std::nullopt;
    return KSString::stringWithBytesEncoding(std::string_view(bytes),
                                             utf8 ? KSUTF8StringEncoding : encoding);
}

TRGDALDatasetRef TRGDALDAO::openDatasetAtPathWithOptions(const std::string& path,
                                                         const platform::Dictionary& options,
                                                         KSError* error) const {
    TRGDALEnvironmentSetup();
    // GDAL gets a bare pointer into this list, so the list must live until GDALOpenEx has
    // returned.
    TRGDALOptionList openOptions(format().openOptionsWithOptions(options));
    std::string openPath = TRGDALOpenPathOfFileAtPath(path);
    // Clears any earlier error, so that the message read after a failure belongs to this open.
    CPLErrorReset();
    GDALDatasetH dataset = GDALOpenEx(openPath.c_str(), GDAL_OF_VECTOR, TRGDALAllowedDrivers(),
                                      openOptions.papszOptions(), nullptr);
    if (!dataset) {
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorCannotOpenFile,
                                                 "GDAL_Error_MSG_CannotOpenFile"));
        const char* message = CPLGetLastErrorMsg();
        // The caller gets only the general error; GDAL's own words go to the log. They can be
        // empty, as the open flags do not ask for verbose errors.
        if (message && *message)
            KSLogError("GDAL can not open file with error message: %s", message);
        return nullptr;
    }
    return TRGDALDatasetRef(dataset, gdalDAOCloseDataset);
}

std::optional<std::vector<std::shared_ptr<TRGDALLayer>>>
TRGDALDAO::layersFromDatasetWithOptions(const TRGDALDatasetRef& dataset,
                                        const platform::Dictionary& options) const {
    // No dataset gives nil, while a dataset without usable layers gives an empty list.
    if (!dataset)
        return std::nullopt;
    auto handle = static_cast<GDALDatasetH>(dataset.get());
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    const TRGDALFormat& traits = format();
    std::vector<std::shared_ptr<TRGDALLayer>> result;
    for (int i = 0; i < GDALDatasetGetLayerCount(handle); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(handle, i);
        if (!layer)
            continue;
        OGR_L_ResetReading(layer);
        std::optional<std::string> name =
            decodedName(OGR_L_GetName(layer), traits.usingUTF8EncodingForLayerName(), encoding);
        if (!name)
            continue;
        // The 1 makes OGR count even if it must read the whole layer. A negative answer, meaning
        // unknown, becomes 0 below.
        GIntBig featureCount = OGR_L_GetFeatureCount(layer, 1);
        uint64_t layerCount = featureCount > 0 ? uint64_t(featureCount) : 0;
        // Counts per geometry type; non-zero types ascending, unknown last.
        std::map<TRGDALLayerGeometryType, uint64_t> counts;
        // A declared type settles the layer with one entry: a multi-polygon layer of 12 features
        // is one polygon entry of 12. Otherwise each feature is looked at, and 3 points, 2 lines
        // and 1 feature without geometry give three entries. An undeclared layer without features
        // gives no entry and so is not listed.
        TRGDALLayerGeometryType layerType =
            layerGeometryTypeOfGeometryType(OGR_L_GetGeomType(layer));
        if (layerType != TRGDALLayerGeometryTypeUnknown) {
            counts[layerType] = layerCount;
        } else {
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                // The geometry belongs to the feature, so its type must be read before the feature
                // is destroyed.
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
                TRGDALLayerGeometryType type =
                    geometry ? layerGeometryTypeOfGeometryType(OGR_G_GetGeometryType(geometry))
                             : TRGDALLayerGeometryTypeUnknown;
                ++counts[type];
                OGR_F_Destroy(feature);
            }
            OGR_L_ResetReading(layer);
        }
        std::vector<std::shared_ptr<TRGDALLayer>> entries;
        for (const auto& [type, count] : counts)
            if (type != TRGDALLayerGeometryTypeUnknown)
                entries.push_back(
                    gdalDAOLayerEntry(*name, type, count, traits.layerCanHaveCRS(), layer));
        if (auto unknown = counts.find(TRGDALLayerGeometryTypeUnknown); unknown != counts.end())
            entries.push_back(gdalDAOLayerEntry(*name, TRGDALLayerGeometryTypeUnknown,
                                                unknown->second, traits.layerCanHaveCRS(), layer));
        // Field names as the import will read them (see there).
        KSStringEncoding fieldEncoding =
            !traits.usingUTF8EncodingForField() && KSDictionary::rawTextFileEncoding(options) != 0
                ? TRGDALTextEncodingOfLayer(handle, layer, encoding)
                : encoding;
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (int f = 0; f < OGR_FD_GetFieldCount(defn); ++f) {
            OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, f);
            // The encoding passed here counts only for formats whose field names are not UTF-8.
            std::optional<std::string> fieldName = decodedName(
                OGR_Fld_GetNameRef(field), traits.usingUTF8EncodingForField(), fieldEncoding);
            // A skipped field leaves no gap: if field 1 cannot be decoded, OGR field 2 stands at
            // position 1 of the entry's fields. Positions are therefore no OGR indexes.
            if (!fieldName)
                continue;
            TRPropertyValueType valueType =
                propertyValueTypeOfFieldTypeWithFieldName(OGR_Fld_GetType(field), *fieldName);
            // Each entry of the layer gets the full field list, with an item made for it alone: 2
            // entries and 5 fields make 10 items.
            for (const auto& entry : entries)
                entry->fields().push_back(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    0, TRItemPropertyTypeUserDefine, valueType, *fieldName));
        }
        result.insert(result.end(), entries.begin(), entries.end());
    }
    return result;
}

std::optional<platform::Dictionary>
TRGDALDAO::fileDetailInfosWithOptions(const platform::Dictionary& options, KSError* error) {
    TRGDALDatasetRef dataset = openDatasetAtPathWithOptions(m_filePath, options, error);
    if (!dataset)
        return std::nullopt;
    auto layers = layersFromDatasetWithOptions(dataset, options);
    platform::Array values;
    // An override may answer nil here; that becomes an empty array, and the key is present all the
    // same.
    for (const auto& layer : layers.value_or(std::vector<std::shared_ptr<TRGDALLayer>>{}))
        values.push_back(platform::Value::object(layer));
    return platform::Dictionary{{TRDocumentItemDetailInfoLayersKey, platform::Value(values)}};
}

bool TRGDALDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    TRGDALDatasetRef dataset = openDatasetAtPathWithOptions(m_filePath, options, error);
    if (!dataset)
        return false;
    // The local reference keeps the dataset open until the import has returned.
    return importDatasetToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        dataset, categoryID, options, inTransaction, onProgress, results, quit, error);
}
