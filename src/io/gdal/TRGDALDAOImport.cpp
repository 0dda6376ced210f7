// Import of a whole GDAL dataset into the store under the layer mapping the
// user chose: all layers in one store transaction when asked.

#include <cmath>
#include <map>
#include <numbers>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALImportStore.h"
#include "io/gdal/TRGDALLayerEncoding.h"
#include "io/gdal/TRGDALLibrary.h"
#include "io/gdal/TRGDALSpatialReference.h"
#include "io/gdal/TRLayerMapping.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "store/dao/TRBulkWriteIndexes.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

using GDALImportRelations = std::vector<std::shared_ptr<TRPropertyRelationItem>>;
using GDALImportItems = std::vector<std::shared_ptr<TRItem>>;

// One planned field of a layer: where it is read and what it fills.
struct GDALImportField {
    // Position of the field in the layer's OGR definition, used to read the value from each
    // feature.
    int index = 0;
    std::shared_ptr<TRAttributeMapping> attribute;
    // Starts as a description of the layer's field with id 0 and is replaced by the stored
    // property when one matches.
    std::shared_ptr<TRPropertyItem> property;
    // A set, because one attribute may fill several system fields with the same text.
    std::set<TRLayerMappingSystemField> systemFields;
};

using GDALImportValues = TRGDALImportValues;

// A mapping not ignored, with the relations its fields are matched against.
struct GDALImportPlan {
    std::shared_ptr<TRLayerMapping> mapping;
    // Copied from a stored feature class and extended by defineProperties, which has to run before
    // fieldPlan looks for matches here.
    GDALImportRelations relations;
};

// Carries one import run from the layer mappings to the store. run collects the mappings that are
// not ignored, defines the properties of all of them, and then reads the layers one after another.
// Each feature is turned into texts by valuesOf and into items by itemsOf, and both go to store_
// for writing. The object keeps references to the owner, DAO, options and results, so these must
// outlive it.
class GDALDatasetImport {
public:
    GDALDatasetImport(const TRGDALDAO& owner, GDALDatasetH dataset, TRUserDataDAO& dao,
                      uint64_t categoryID, const platform::Dictionary& options,
                      platform::Dictionary& results, const KSQuitFlag* quit)
        : owner_(owner), dataset_(dataset), dao_(dao), categoryID_(categoryID), options_(options),
          results_(results), quit_(quit), store_(dao, categoryID, results) {
        const TRGDALFormat& format = owner.format();
        // Field texts and layer names get separate encodings, since a format may use UTF-8 for one
        // and not for the other.
        encoding_ = format.usingUTF8EncodingForField() ? KSUTF8StringEncoding
                                                       : KSDictionary::textFileEncoding(options);
        nameEncoding_ = format.usingUTF8EncodingForLayerName()
                            ? KSUTF8StringEncoding
                            : KSDictionary::textFileEncoding(options);
        // Without an encoding chosen the driver converts the texts itself.
        checksLayerEncoding_ =
            !format.usingUTF8EncodingForField() && KSDictionary::rawTextFileEncoding(options) != 0;
        ignoreCoordinateErrors_ = KSDictionary::ignoreItemWithCoordinateError(options);
        visibility_ = KSDictionary::visibility(options);
        transform_ = KSDictionary::affineTransform(options);
        crsOption_ = KSDictionary::crs(options);
    }

    // False means a failure or a requested quit; on a quit no error is set here, so callers cannot
    // rely on error being filled.
    bool run(const KSProgressBlock& onProgress, KSError* error);
    // The feature classes this import stored: they are not stored after a
    // rollback.
    const std::vector<std::shared_ptr<TRUserFeatureClass>>& newFeatureClasses() const {
        return newFeatureClasses_;
    }

private:
    bool defineProperties(GDALImportPlan& plan, KSError* error);
    OGRLayerH layerNamed(const std::string& name) const;
    bool transformationOf(const TRLayerMapping& mapping, OGRLayerH layer,
                          std::unique_ptr<TRGDALTransformation>* transformation, KSError* error);
    bool containerOf(const TRLayerMapping& mapping, std::shared_ptr<TRItem>* container,
                     KSError* error);
    std::vector<GDALImportField> fieldPlan(const GDALImportPlan& plan, OGRLayerH layer) const;
    GDALImportValues valuesOf(OGRFeatureH feature, OGRFeatureDefnH defn,
                              const std::vector<GDALImportField>& fields) const;
    bool itemsOf(OGRGeometryH geometry, TRGDALLayerGeometryType featureType,
                 const GDALImportValues& values, GDALImportItems* items, bool* multi,
                 KSError* error) const;
    bool importLayer(const GDALImportPlan& plan, KSError* error);
    bool storeFeature(const GDALImportPlan& plan, const std::shared_ptr<TRItem>& container,
                      const GDALImportValues& values, const GDALImportItems& items, bool multi,
                      KSError* error);
    void appendRoot(const std::shared_ptr<TRItem>& item) { store_.appendRoot(item); }
    void showOnMap(const std::shared_ptr<TRItem>& item) { store_.showOnMap(item); }
    // Features of a mixed layer are read once per mapping of it, so the
    // steps can outrun the total: past it the counter stays at its end.
    void stepProgress() {
        if (counter_ && !counter_->hasFinished())
            counter_->increase();
    }

    const TRGDALDAO& owner_;
    GDALDatasetH dataset_;
    TRUserDataDAO& dao_;
    uint64_t categoryID_;
    const platform::Dictionary& options_;
    platform::Dictionary& results_;
    const KSQuitFlag* quit_;
    TRGDALImportStore store_;
    KSStringEncoding encoding_ = KSUTF8StringEncoding;
    KSStringEncoding nameEncoding_ = KSUTF8StringEncoding;
    // The encoding of the layer being imported, and of each layer met.
    KSStringEncoding layerEncoding_ = KSUTF8StringEncoding;
    // Set when the fields are not fixed to UTF-8 and an encoding was chosen in the options;
    // importLayer then determines the encoding layer by layer.
    bool checksLayerEncoding_ = false;
    // Keyed by layer handle, so a layer reached through several mappings has its encoding
    // determined once.
    std::map<OGRLayerH, KSStringEncoding> layerEncodings_;
    bool ignoreCoordinateErrors_ = false;
    // The value 1 means shown on the map; the store calls receive just the result of that
    // comparison.
    uint16_t visibility_ = 1;
    KSGAffineTransform2D transform_ = KSGAffineTransform2DIdentity;
    // When not empty, this replaces the CRS of every layer in the import.
    std::optional<std::string> crsOption_;
    std::shared_ptr<KSProgressCounter> counter_;
    std::vector<std::shared_ptr<TRUserFeatureClass>> newFeatureClasses_;
};

bool GDALDatasetImport::run(const KSProgressBlock& onProgress, KSError* error) {
    auto configuration = KSDictionary::layersMappingConfiguration(options_);
    std::vector<GDALImportPlan> plans;
    // Taken from the counts held in the mappings, so the dataset is not read just to size the
    // progress.
    uint64_t total = 0;
    // Without a configuration there are no plans, and the run succeeds without importing a layer.
    if (configuration)
        for (const auto& mapping : configuration->layerMappings())
            if (mapping && !mapping->ignore()) {
                plans.push_back(GDALImportPlan{mapping, {}});
                total += mapping->featureCount();
            }
    // With a total of 0 there is no counter and stepProgress does nothing. Feature steps are
    // scaled to 0.99, so half the features report 0.495, and 1.0 is kept for the moment the
    // indices are back.
    if (onProgress && total > 0)
        counter_ = KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(
            total, 2, [onProgress](float rate) { onProgress(0.99f * rate); });
    // All plans get their properties before the first feature is read, so a failure here stops the
    // run with no feature imported.
    for (auto& plan : plans)
        if (!defineProperties(plan, error))
            return false;
    // A large import into a small store builds the listing indices after
    // its rows.
    TRBulkWriteIndexes bulkIndexes(*dao_.sqliteDB());
    bulkIndexes.expectItems(int64_t(total));
    for (const auto& plan : plans) {
        if (!importLayer(plan, error))
            return false;
        // importLayer checks for a quit after each feature; this check also covers layers that are
        // missing or have no features.
        if (KSQuitRequested(quit_))
            return false;
    }
    // The indices must be restored before completion is reported, as a failure here still fails
    // the whole import.
    if (!bulkIndexes.restore(error))
        return TRGDALImportStoreFailed(dao_, error);
    if (onProgress)
        onProgress(1.0f);
    KSDictionary::adjustImportResults(results_);
    return true;
}

// Makes sure each attribute mapped to a custom property has a stored property and a relation in
// the plan. With a feature class the property is private to that class, and without one it is
// public.
bool GDALDatasetImport::defineProperties(GDALImportPlan& plan, KSError* error) {
    const TRLayerMapping& mapping = *plan.mapping;
    const auto& featureClass = mapping.featureClass();
    bool newClass = false;
    // An id of 0 marks a class that is not stored yet. It must be stored before the attribute
    // loop, because its id is used there as the owner of the private properties.
    if (featureClass && featureClass->itemID() == 0) {
        newClass = true;
        featureClass->setTitle(mapping.layerName());
        // A subtitle for the person's eyes: the day in the user's region.
        featureClass->setSubtitle(KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
            platform::wallSeconds(), std::nullopt, 4));
        featureClass->setPreferType(static_cast<TRFeatureClassPreferType>(
            TRGDALLayer::featureClassPreferTypeFromGeometryType(mapping.geometryType())));
        if (!dao_.addItemToParentOfID(featureClass, categoryID_, error))
            return TRGDALImportStoreFailed(dao_, error);
        newFeatureClasses_.push_back(featureClass);
        appendRoot(featureClass);
    } else if (featureClass) {
        // This is a copy, so relations added to the plan do not change the class by themselves.
        plan.relations = featureClass->customPropertyRelations();
    }
    for (const auto& attribute : mapping.attributeMappings()) {
        if (!attribute->mapToCustomProperty())
            continue;
        uint64_t propertyID = 0;
        if (!featureClass) {
            if (!dao_.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                    attribute->attrName(), TRItemPropertyTypeUserDefine, attribute->valueType(),
                    &propertyID, error))
                return TRGDALImportStoreFailed(dao_, error);
            // The relation carries an empty value, since it serves to match fields in fieldPlan;
            // the values come later from the features.
            plan.relations.push_back(std::make_shared<TRPropertyRelationItem>(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    propertyID, TRItemPropertyTypeUserDefine, attribute->valueType(),
                    attribute->attrName()),
                DTValue()));
            continue;
        }
        bool exists = false;
        // Name, property type and value type must all agree. A text field "height" therefore does
        // not reuse a numeric "height" and gets its own property. Relations added earlier in this
        // loop are seen too, so a repeated attribute is defined once.
        for (const auto& relation : plan.relations) {
            const auto& property = relation ? relation->property() : nullptr;
            if (property && property->name() == attribute->attrName() &&
                property->propertyType() == TRItemPropertyTypeUserDefine &&
                property->valueType() == attribute->valueType())
                exists = true;
        }
        if (exists)
            continue;
        if (!dao_.addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
                attribute->attrName(), TRItemPropertyTypeUserDefine, attribute->valueType(),
                featureClass->itemID(), &propertyID, error))
            return TRGDALImportStoreFailed(dao_, error);
        auto relation = std::make_shared<TRPropertyRelationItem>(
            TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
                propertyID, TRItemPropertyTypeUserDefine, attribute->valueType(),
                attribute->attrName(), featureClass->itemID()),
            DTValue());
        plan.relations.push_back(relation);
        // A stored class shared with the rest of the program learns its new
        // field only once the import is kept.
        if (newClass)
            featureClass->customPropertyRelations().push_back(relation);
        else
            dao_.performAfterCommit([featureClass, relation] {
                // The lambda holds shared pointers to the class and the relation, so both stay
                // alive until the commit.
                featureClass->customPropertyRelations().push_back(relation);
            });
    }
    return true;
}

// Returns the first layer whose decoded name equals the given one, or null. The dataset owns the
// handle, so it must not be released. Each layer looked at also has its reading position reset,
// which would disturb a read already in progress on it.
OGRLayerH GDALDatasetImport::layerNamed(const std::string& name) const {
    for (int i = 0; i < GDALDatasetGetLayerCount(dataset_); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset_, i);
        if (!layer)
            continue;
        OGR_L_ResetReading(layer);
        const char* bytes = OGR_L_GetName(layer);
        if (!bytes)
            continue;
        // A name that cannot be decoded in nameEncoding_ matches nothing, and the search goes on.
        auto decoded = KSString::stringWithBytesEncoding(std::string_view(bytes), nameEncoding_);
        if (decoded && *decoded == name)
            return layer;
    }
    return nullptr;
}

// Success with transformation left null means the coordinates need no CRS conversion. Callers must
// therefore test both the return value and the pointer.
bool GDALDatasetImport::transformationOf(const TRLayerMapping& mapping, OGRLayerH layer,
                                         std::unique_ptr<TRGDALTransformation>* transformation,
                                         KSError* error) {
    std::optional<std::string> text;
    // A CRS from the options wins over the one in the mapping. The mapping's CRS is used just for
    // formats whose layers can have one.
    bool fromOption = crsOption_ && !crsOption_->empty();
    if (fromOption)
        text = crsOption_;
    else if (owner_.format().layerCanHaveCRS())
        text = mapping.crs();
    if (!text || text->empty()) {
        // A missing CRS is an error when nothing else places the coordinates: the affine transform
        // is the identity and the mapping could have had a CRS. With any other affine transform
        // the import goes on without a conversion.
        if (transform_ == KSGAffineTransform2DIdentity && mapping.canHaveCRS()) {
            KSSetError(error,
                       TRGDALErrorWithCodeKey(TRGDALErrorNoneCRS, "GDAL_Error_MSG_None_CRS"));
            return false;
        }
        return true;
    }
    std::shared_ptr<TRGDALSpatialReference> reference;
    if (!fromOption) {
        // The layer's own reference when the text is still its own: the
        // text may have lost a datum shift the reference keeps.
        auto own = TRGDALSpatialReference::cloneOfHandle(OGR_L_GetSpatialRef(layer));
        if (own && own->proj4Text() == text)
            reference = own;
    }
    // Reached with no reference when the CRS came from the options, or when the layer's own
    // reference is absent or differs from the text.
    if (!reference)
        reference = TRGDALSpatialReference::fromCRSText(*text);
    if (!reference) {
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorInvalidDefaultCRS,
                                                 "GDAL_Error_MSG_InvalidDefaultCRS"));
        return false;
    }
    // Coordinates already in WGS-84 skip the conversion, so no transformation object is made.
    if (reference->isSameAsWGS84())
        return true;
    *transformation = TRGDALTransformation::toWGS84From(*reference);
    if (!*transformation) {
        KSSetError(error,
                   TRGDALErrorWithCodeKey(TRGDALErrorTransform, "GDAL_Error_MSG_Import_Tranform"));
        return false;
    }
    return true;
}

bool GDALDatasetImport::containerOf(const TRLayerMapping& mapping,
                                    std::shared_ptr<TRItem>* container, KSError* error) {
    return store_.containerOf(mapping, visibility_ == 1, container, error);
}

// Works out once per layer which fields are read, so that valuesOf need not repeat the matching
// for each feature. importLayer must have set layerEncoding_ before, because the field names are
// decoded with it.
std::vector<GDALImportField> GDALDatasetImport::fieldPlan(const GDALImportPlan& plan,
                                                          OGRLayerH layer) const {
    const TRLayerMapping& mapping = *plan.mapping;
    uint64_t featureClassID = mapping.featureClass() ? mapping.featureClass()->itemID() : 0;
    std::vector<GDALImportField> fields;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, i);
        const char* bytes = OGR_Fld_GetNameRef(field);
        if (!bytes)
            continue;
        auto name = KSString::stringWithBytesEncoding(std::string_view(bytes), layerEncoding_);
        if (!name)
            continue;
        // The value type depends on the field's name as well as its OGR type. Both name and type
        // must match an attribute mapping, or the field is left out.
        TRPropertyValueType valueType =
            owner_.propertyValueTypeOfFieldTypeWithFieldName(OGR_Fld_GetType(field), *name);
        auto attribute = mapping.attributeMappingOfNameValueType(*name, valueType);
        if (!attribute)
            continue;
        GDALImportField planned{i, attribute, nullptr,
                                mapping.systemFieldsOfAttributeMapping(attribute)};
        // A field that fills neither a custom property nor a system field is dropped, so its text
        // is never fetched.
        if (!attribute->mapToCustomProperty() && planned.systemFields.empty())
            continue;
        planned.property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, valueType, *name);
        if (attribute->mapToCustomProperty()) {
            // On a match the values refer to the stored property. Without one the description with
            // id 0 stays in place.
            if (auto matched = TRGDALDAO::
                    propertyRelationMatchedPropertyFeatureClassIDInFeatureClassPropertyRelations(
                        *planned.property, featureClassID, plan.relations))
                planned.property = matched->property();
        }
        fields.push_back(std::move(planned));
    }
    return fields;
}

// Reads each planned field as text. The same text can go to several system fields and to a custom
// property as well, and an absent text is passed on as such rather than dropped.
GDALImportValues GDALDatasetImport::valuesOf(OGRFeatureH feature, OGRFeatureDefnH defn,
                                             const std::vector<GDALImportField>& fields) const {
    GDALImportValues values;
    for (const auto& field : fields) {
        std::optional<std::string> text = TRGDALDAO::getValueStringOfFeatureWithDefnAtIndexEncoding(
            feature, defn, field.index, layerEncoding_);
        for (TRLayerMappingSystemField systemField : field.systemFields)
            values.setSystemField(systemField, text);
        if (field.attribute->mapToCustomProperty())
            values.relations.push_back(
                TRPropertyRelationItem::relationWithPropertyAndFormattedString(field.property,
                                                                               text));
    }
    return values;
}

// Converts one geometry into zero or more items. False means a conversion error, while a true
// result with no items means there was nothing convertible. On false, items may already hold
// earlier parts, so the caller must not store them.
bool GDALDatasetImport::itemsOf(OGRGeometryH geometry, TRGDALLayerGeometryType featureType,
                                const GDALImportValues& values, GDALImportItems* items, bool* multi,
                                KSError* error) const {
    // This must come first, because a feature without geometry arrives here with a null handle
    // that the code below would read.
    if (featureType == TRGDALLayerGeometryTypeData) {
        items->push_back(std::make_shared<TRUserDataItem>());
        return true;
    }
    auto placemarkOf = [&](OGRGeometryH point) -> bool {
        // The converter gets its own error so that a null result with an error can be told from a
        // null result without one. The former fails the feature, the latter just adds no item.
        KSError own;
        auto placemark = TRGDALDAO::placemarkFromOGRPointAffineTransform(point, transform_, &own);
        if (own) {
            KSSetError(error, own);
            return false;
        }
        if (placemark) {
            // Scale and rotation read from the fields apply to placemarks; lines and polygons are
            // added without them.
            placemark->setIconScale(float(values.scale));
            placemark->setIconRotate(float(values.rotation));
            items->push_back(placemark);
        }
        return true;
    };
    auto polygonOf = [&](OGRGeometryH polygon) -> bool {
        KSError own;
        auto made = TRGDALDAO::polygonFromOGRPolygonAffineTransform(polygon, transform_, &own);
        if (own) {
            KSSetError(error, own);
            return false;
        }
        if (made)
            items->push_back(made);
        return true;
    };
    // Flattening removes the Z and M variants, so a wkbPoint25D is handled as a wkbPoint.
    OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
    switch (type) {
    case wkbPoint:
        return placemarkOf(geometry);
    case wkbLineString: {
        // A single line string has no predecessor, so null is passed as the line to merge into.
        KSError own;
        auto line = TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
            geometry, transform_, nullptr, &own);
        if (own) {
            KSSetError(error, own);
            return false;
        }
        if (line)
            items->push_back(line);
        return true;
    }
    case wkbPolygon:
        return polygonOf(geometry);
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
        break;
    // Other types, such as a geometry collection, give no items and no error.
    default:
        return true;
    }
    *multi = true;
    // Parts of a type other than the one expected for the collection are skipped below. The multi
    // flag is already set, even if just one part remains.
    OGRwkbGeometryType partType = type == wkbMultiPoint        ? wkbPoint
                                  : type == wkbMultiLineString ? wkbLineString
                                                               : wkbPolygon;
    std::shared_ptr<TRUserPolyline> lastLine;
    for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i) {
        OGRGeometryH part = OGR_G_GetGeometryRef(geometry, i);
        if (!part || wkbFlatten(OGR_G_GetGeometryType(part)) != partType)
            continue;
        if (partType == wkbPoint && !placemarkOf(part))
            return false;
        if (partType == wkbPolygon && !polygonOf(part))
            return false;
        if (partType == wkbLineString) {
            KSError own;
            // The previous line is offered for merging. If the converter returns that same line,
            // the part was joined to it and must not be added twice: when B joins A in the parts
            // A, B, C, the items are A and C.
            auto line = TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
                part, transform_, lastLine, &own);
            if (own) {
                KSSetError(error, own);
                return false;
            }
            if (line && line != lastLine)
                items->push_back(line);
            // A part that gives no line leaves lastLine as it was, so the next part can still be
            // merged into the earlier line.
            if (line)
                lastLine = line;
        }
    }
    return true;
}

// Reads one layer under one mapping and stores the features that belong to it. The encoding must
// be settled before the field plan, and the field plan before the first feature.
bool GDALDatasetImport::importLayer(const GDALImportPlan& plan, KSError* error) {
    const TRLayerMapping& mapping = *plan.mapping;
    OGRLayerH layer = layerNamed(mapping.layerName());
    // A mapping whose layer is not in the dataset is skipped and counts as success.
    if (!layer)
        return true;
    std::unique_ptr<TRGDALTransformation> transformation;
    // Done before the container is requested, so a CRS error stops the layer without touching the
    // store for it.
    if (!transformationOf(mapping, layer, &transformation, error))
        return false;
    std::shared_ptr<TRItem> container;
    if (!containerOf(mapping, &container, error))
        return false;
    // Reset for each layer, otherwise the encoding found for the previous one would carry over.
    layerEncoding_ = encoding_;
    if (checksLayerEncoding_) {
        auto known = layerEncodings_.find(layer);
        if (known == layerEncodings_.end())
            known = layerEncodings_
                        .emplace(layer, TRGDALTextEncodingOfLayer(dataset_, layer, encoding_))
                        .first;
        layerEncoding_ = known->second;
    }
    std::vector<GDALImportField> fields = fieldPlan(plan, layer);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    // Starts the loop at the first feature, wherever the steps above left the reading position.
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        // Frees the feature at the end of each pass and on the early returns. The geometry below
        // is borrowed from the feature, so it is valid just for this pass and must not be
        // destroyed separately.
        std::unique_ptr<OGRFeatureH, void (*)(OGRFeatureH*)> featureScope(
            &feature, [](OGRFeatureH* f) { OGR_F_Destroy(*f); });
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        TRGDALLayerGeometryType featureType =
            geometry ? TRGDALDAO::layerGeometryTypeOfGeometryType(OGR_G_GetGeometryType(geometry))
                     : TRGDALLayerGeometryTypeData;
        // Features without geometry and those of an unknown geometry type are both treated as
        // data.
        if (featureType == TRGDALLayerGeometryTypeUnknown)
            featureType = TRGDALLayerGeometryTypeData;
        // A layer with points and lines can have one mapping for each; each pass then takes the
        // features of its own type and steps over the others. A mapping of unknown type takes the
        // data features.
        bool belongs = mapping.geometryType() == featureType ||
                       (mapping.geometryType() == TRGDALLayerGeometryTypeUnknown &&
                        featureType == TRGDALLayerGeometryTypeData);
        if (belongs) {
            GDALImportValues values = valuesOf(feature, defn, fields);
            GDALImportItems items;
            bool multi = false;
            KSError converterError;
            bool converted = true;
            // The geometry is changed in place, so this has to happen once and before itemsOf
            // reads the coordinates.
            if (geometry && transformation && featureType != TRGDALLayerGeometryTypeData &&
                !transformation->transformGeometry(geometry)) {
                converterError =
                    TRGDALErrorWithCodeKey(TRGDALErrorTransform, "GDAL_Error_MSG_Import_Tranform");
                converted = false;
            }
            if (converted)
                converted = itemsOf(geometry, featureType, values, &items, &multi, &converterError);
            // With coordinate errors ignored, the feature is left out and the loop goes on. Store
            // failures below are not covered by that option and end the import.
            if (!converted && !ignoreCoordinateErrors_) {
                KSSetError(error, converterError);
                return false;
            }
            if (converted && !storeFeature(plan, container, values, items, multi, error))
                return false;
        }
        // Features that do not belong to the mapping also count as a step.
        stepProgress();
        if (KSQuitRequested(quit_))
            return false;
    }
    return true;
}

// Passes the feature on to the store with the plan's mapping. The multi flag tells it that the
// items come from one multi-part geometry, even when the list holds a single item.
bool GDALDatasetImport::storeFeature(const GDALImportPlan& plan,
                                     const std::shared_ptr<TRItem>& container,
                                     const GDALImportValues& values, const GDALImportItems& items,
                                     bool multi, KSError* error) {
    return store_.storeFeature(*plan.mapping, container, values, items, multi, visibility_ == 1,
                               error);
}

} // namespace

bool TRGDALDAO::importDatasetToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    const TRGDALDatasetRef& dataset, uint64_t categoryID, const platform::Dictionary& options,
    bool inTransaction, const KSProgressBlock& onProgress, platform::Dictionary* results,
    const KSQuitFlag* quit, KSError* error) {
    // A null dataset returns false without setting an error.
    if (!dataset)
        return false;
    // Takes the results when the caller wants none. It lives outside the lambda because the import
    // keeps a reference to it.
    platform::Dictionary ownResults;
    platform::Dictionary& resultsRef = results ? *results : ownResults;
    return TRGDALRunImportInTransaction(
        inTransaction, quit, error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError,
            std::vector<std::shared_ptr<TRUserFeatureClass>>* newFeatureClasses) {
            // The import is built inside the callback, so its DAO, quit flag and cached state
            // belong to that one run.
            GDALDatasetImport import(*this, static_cast<GDALDatasetH>(dataset.get()), dao,
                                     categoryID, options, resultsRef, runnerQuit);
            // The outcome is kept first so that the new feature classes are handed to the runner
            // after a failed import as well as after a successful one.
            bool imported = import.run(onProgress, runnerError);
            *newFeatureClasses = import.newFeatureClasses();
            return imported;
        });
}
