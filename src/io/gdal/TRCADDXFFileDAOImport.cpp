// Import of a DXF drawing: every entity of the one layer "entities" goes to
// the layer mapping of its drawing layer and geometry type; styles come from
// the entities' OGR style strings and custom properties from their
// extended data. Feature classes this import makes take the styles every
// entity of their mapping shared.

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringBuilding.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/gdal/TRCADDXFEntityData.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALImportStore.h"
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
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Clock.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

using CADDXFRelations = std::vector<std::shared_ptr<TRPropertyRelationItem>>;

// Per parameter the value of the first feature, or "mixed" once a feature
// brought another.
class CADDXFStyleAccumulator {
public:
    void record(const std::string& name, const std::string& value) {
        // An entry that has become nil stays nil, because the comparison needs a value to run. The
        // values "1", "2", "1" therefore end as mixed, although the last equals the first.
        auto [entry, added] = values_.emplace(name, value);
        if (!added && entry->second && *entry->second != value)
            entry->second.reset();
    }
    // The common value; nil when mixed or never seen.
    std::optional<std::string> common(const std::string& name) const {
        auto found = values_.find(name);
        return found == values_.end() ? std::nullopt : found->second;
    }

private:
    std::map<std::string, std::optional<std::string>> values_;
};

// A mapping not ignored and what the import keeps for it.
struct CADDXFImportPlan {
    std::shared_ptr<TRLayerMapping> mapping;
    // For an existing feature class this begins as a copy of its relations, and relations made by
    // this import are appended. It stays empty for a mapping without a class. Only
    // defineProperties searches it.
    CADDXFRelations relations;
    // The relation each custom-property attribute maps to.
    std::map<const TRAttributeMapping*, std::shared_ptr<TRPropertyRelationItem>> remembered;
    // Filled by makeContainer before the first entity is read, then handed to the store with each
    // feature of this mapping.
    std::shared_ptr<TRItem> container;
    // Set when the mapping's class had item ID 0 and was added by this import. Only such classes
    // receive block styles and common styles, so a class the user already had keeps its own look.
    bool newClass = false;
    // Pen, brush and label parameters, recorded while items are built and read by applyClassStyles
    // after the last entity.
    CADDXFStyleAccumulator styles;
    // Block scale and angle, kept apart from the pen and brush values. The angle is recorded in
    // radians, unlike the degrees text given to the attribute.
    CADDXFStyleAccumulator blocks;
    // Becomes true only under visibility 2, once an entity drawn visible has gone through; run
    // then turns on the layer that holds it.
    bool receivedVisible = false;
};

// What one entity's fields say, and whether it is drawn visible.
struct CADDXFImportValues : TRGDALImportValues {
    // Starts false and is set by itemsOf or textOverlayOf, so an entity whose conversion failed,
    // or a text entity without a label, counts as not visible.
    bool visible = false;
};

std::string cadDXFQuotedExpressionText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\')
            quoted += "\\\\";
        else if (c == '"')
            quoted += "\\\"";
        else
            quoted += c;
    }
    return quoted + "\"";
}

// Builds a one-line title: line breaks turn into spaces, blanks at both ends go, and the rest is
// cut at the tail to a maximum width of 30.
std::string cadDXFTitleOfText(const std::string& text) {
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n')
            c = ' ';
    size_t begin = flat.find_first_not_of(" \t\r");
    size_t end = flat.find_last_not_of(" \t\r");
    // Text of blanks alone has no first position, and substr would throw for npos, so that case
    // gives an empty title.
    flat = begin == std::string::npos ? std::string() : flat.substr(begin, end - begin + 1);
    return KSString::stringByTruncatingTailWithMaxWidth(flat, 30);
}

// The value 0xFFFFFFFF stands for "no colour" here. Callers skip the setter when this is false,
// and the item or class keeps the colour it already had.
bool cadDXFIsColor(KSColor color) {
    return color != KSColor(0xFFFFFFFF);
}

// Holds the state of one import run. The owner, the DAO, the options and the results are kept by
// reference, so all of them must outlive the object. Several const methods still take the plan as
// non-const, because they record style values in its accumulators while they read an entity.
class CADDXFImport {
public:
    CADDXFImport(const TRCADDXFFileDAO& owner, GDALDatasetH dataset, TRUserDataDAO& dao,
                 uint64_t categoryID, const platform::Dictionary& options,
                 platform::Dictionary& results, const KSQuitFlag* quit)
        : owner_(owner), dataset_(dataset), dao_(dao), categoryID_(categoryID), options_(options),
          results_(results), quit_(quit), store_(dao, categoryID, results),
          extendedData_(dataset, owner.filePath(), options) {
        ignoreCoordinateErrors_ = KSDictionary::ignoreItemWithCoordinateError(options);
        visibility_ = KSDictionary::visibility(options);
        transform_ = KSDictionary::affineTransform(options);
        // An empty format switches off the reading of extended data in valuesOf.
        format_ = KSDictionary::importCADCustomPropertiesFormat(options).value_or("");
        // Entities without a layer name are looked up under this localized text, so a mapping
        // receives them only if its layer name is the same text.
        otherName_ =
            platform::Bundle::main()->localizedStringForKeyValueTable("Other", std::nullopt);
    }

    bool run(const KSProgressBlock& onProgress, KSError* error);
    // Can be read after run has failed as well; it then holds the classes added up to that point.
    const std::vector<std::shared_ptr<TRUserFeatureClass>>& newFeatureClasses() const {
        return newFeatureClasses_;
    }

private:
    bool prepareTransformation(KSError* error);
    bool defineProperties(CADDXFImportPlan& plan, KSError* error);
    bool defineBlockStyles(CADDXFImportPlan& plan, KSError* error);
    bool makeContainer(CADDXFImportPlan& plan, KSError* error);
    CADDXFImportPlan* planOf(const std::string& name, TRGDALLayerGeometryType type);
    void applyField(const CADDXFImportPlan& plan,
                    const std::shared_ptr<TRAttributeMapping>& attribute,
                    const std::optional<std::string>& text, CADDXFImportValues& values) const;
    CADDXFImportValues valuesOf(CADDXFImportPlan& plan, OGRFeatureH feature) const;
    bool itemsOf(CADDXFImportPlan& plan, OGRFeatureH feature, TRGDALLayerGeometryType type,
                 CADDXFImportValues& values, std::vector<std::shared_ptr<TRItem>>* items,
                 bool* multi, KSError* error) const;
    // Returns null when a corner or the insertion point of the text can't be converted.
    std::shared_ptr<TRItem> textOverlayOf(CADDXFImportPlan& plan, OGRFeatureH feature, double x,
                                          double y, const TRCADDXFStyleTool& tool,
                                          CADDXFImportValues& values) const;
    bool convertPoint(double x, double y, TRLocationCoordinate* coordinate) const;
    bool storeFeature(CADDXFImportPlan& plan, const CADDXFImportValues& values,
                      const std::vector<std::shared_ptr<TRItem>>& items, bool multi,
                      KSError* error);
    bool applyClassStyles(CADDXFImportPlan& plan, KSError* error);
    void appendRoot(const std::shared_ptr<TRItem>& item) { store_.appendRoot(item); }
    void showOnMap(const std::shared_ptr<TRItem>& item) { store_.showOnMap(item); }

    const TRCADDXFFileDAO& owner_;
    GDALDatasetH dataset_;
    TRUserDataDAO& dao_;
    uint64_t categoryID_;
    const platform::Dictionary& options_;
    platform::Dictionary& results_;
    const KSQuitFlag* quit_;
    TRGDALImportStore store_;
    TRCADDXFEntityData extendedData_;
    bool ignoreCoordinateErrors_ = false;
    uint16_t visibility_ = 1;
    KSGAffineTransform2D transform_ = KSGAffineTransform2DIdentity;
    std::string format_;
    std::string otherName_;
    // Null means that coordinates are used without reprojection, either because no CRS was given
    // or because it equals WGS84.
    std::unique_ptr<TRGDALTransformation> transformation_;
    // Includes the ignored mappings, so that planOf can tell an ignored layer from one that has no
    // mapping. plans_ holds just the others.
    std::vector<std::shared_ptr<TRLayerMapping>> allMappings_;
    std::vector<CADDXFImportPlan> plans_;
    std::shared_ptr<KSProgressCounter> counter_;
    std::vector<std::shared_ptr<TRUserFeatureClass>> newFeatureClasses_;
};

// Runs before anything is written, so a bad CRS ends the import with nothing to undo. No CRS, an
// empty one and one equal to WGS84 all succeed and leave transformation_ null.
bool CADDXFImport::prepareTransformation(KSError* error) {
    auto crs = KSDictionary::crs(options_);
    if (!crs || crs->empty())
        return true;
    auto reference = TRGDALSpatialReference::fromCRSText(*crs);
    if (!reference) {
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorInvalidDefaultCRS,
                                                 "GDAL_Error_MSG_InvalidDefaultCRS"));
        return false;
    }
    if (reference->isSameAsWGS84())
        return true;
    transformation_ = TRGDALTransformation::toWGS84From(*reference);
    if (!transformation_) {
        KSSetError(error,
                   TRGDALErrorWithCodeKey(TRGDALErrorTransform, "GDAL_Error_MSG_Import_Tranform"));
        return false;
    }
    return true;
}

// Works in phases: collect the mappings, define properties and block styles, make containers, read
// the entities, turn on layers that received something visible, and last write the common styles
// of new classes. Later phases use what earlier ones left in the plans, so the order matters. A
// false return ends the run at once and leaves the rest to the caller's transaction.
bool CADDXFImport::run(const KSProgressBlock& onProgress, KSError* error) {
    if (!prepareTransformation(error))
        return false;
    auto configuration = KSDictionary::layersMappingConfiguration(options_);
    uint64_t total = 0;
    if (configuration)
        for (const auto& mapping : configuration->layerMappings()) {
            if (!mapping)
                continue;
            allMappings_.push_back(mapping);
            if (!mapping->ignore()) {
                plans_.push_back(CADDXFImportPlan{});
                plans_.back().mapping = mapping;
                total += mapping->featureCount();
            }
        }
    // Entity reading is scaled to 99 percent, so half the entities report 0.495, and the full 1.0
    // comes only after the styles are stored. With a total of 0 there is no counter, and that last
    // call is the only report.
    if (onProgress && total > 0)
        counter_ = KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(
            total, 2, [onProgress](float rate) { onProgress(0.99f * rate); });
    OGRLayerH entities = GDALDatasetGetLayerByName(dataset_, "entities");
    // defineBlockStyles needs the newClass flag and the relations that defineProperties sets, and
    // the short-circuit keeps them in this order and skips the second after a failure.
    for (auto& plan : plans_)
        if (!defineProperties(plan, error) || !defineBlockStyles(plan, error))
            return false;
    // Comes before the reading loop because storeFeature passes plan.container for each entity.
    for (auto& plan : plans_)
        if (!makeContainer(plan, error))
            return false;
    if (entities) {
        // The read position belongs to the layer object, so it is reset here to start at the first
        // entity, and again after the loop for whoever reads the layer next.
        OGR_L_ResetReading(entities);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(entities)) {
            // The caller owns a feature returned by OGR_L_GetNextFeature. The scope holds the
            // address of the loop variable and destroys the feature at the end of each pass,
            // including the early returns below. Geometry and strings borrowed from the feature
            // are invalid after that.
            std::unique_ptr<OGRFeatureH, void (*)(OGRFeatureH*)> scope(
                &feature, [](OGRFeatureH* f) { OGR_F_Destroy(*f); });
            int layerIndex = OGR_F_GetFieldIndex(feature, "Layer");
            std::string name = layerIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, layerIndex)
                                   ? OGR_F_GetFieldAsString(feature, layerIndex)
                                   : "";
            // A missing field, a null field and an empty string all end up in the "Other" layer.
            if (name.empty())
                name = otherName_;
            // Entities whose geometry type isn't known are kept as data items without geometry
            // rather than dropped, provided that a data mapping exists for their layer.
            TRGDALLayerGeometryType type = TRCADDXFFileDAO::layerGeometryTypeOfEntity(feature);
            if (type == TRGDALLayerGeometryTypeUnknown)
                type = TRGDALLayerGeometryTypeData;
            // An entity without a plan is skipped, but the quit check and the progress step below
            // still run for it.
            if (CADDXFImportPlan* plan = planOf(name, type)) {
                // Must come before itemsOf: placemarks take their scale and rotation from these
                // values, and a text overlay may add its own title to them.
                CADDXFImportValues values = valuesOf(*plan, feature);
                std::vector<std::shared_ptr<TRItem>> items;
                bool multi = false;
                // A separate error keeps a tolerated coordinate failure from reaching the caller.
                // It is copied to the caller's error only when the import really stops.
                KSError converterError;
                bool converted =
                    itemsOf(*plan, feature, type, values, &items, &multi, &converterError);
                // When coordinate errors are ignored, the entity is left out as a whole. Parts
                // already built for it are dropped too, since storeFeature is not called.
                if (!converted && !ignoreCoordinateErrors_) {
                    KSSetError(error, converterError);
                    return false;
                }
                if (converted && !storeFeature(*plan, values, items, multi, error))
                    return false;
                if (visibility_ == 2 && values.visible)
                    plan->receivedVisible = true;
            }
            // A quit request returns false without setting an error here.
            if (KSQuitRequested(quit_))
                return false;
            if (counter_ && !counter_->hasFinished())
                counter_->increase();
        }
        OGR_L_ResetReading(entities);
    }
    // Under visibility 2 makeContainer asks for the container with false, and a GIS layer is
    // turned on here only if it received a visible entity. Other kinds of container are left as
    // they are.
    for (auto& plan : plans_) {
        auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(plan.container);
        if (layer && visibility_ == 2 && plan.receivedVisible) {
            // The store is updated first, so the object in memory doesn't change if the write
            // fails.
            if (!dao_.updateShowOnMapOfItem(true, layer, error))
                return TRGDALImportStoreFailed(dao_, error);
            layer->setShowOnMap(true);
            showOnMap(layer);
        }
    }
    // Has to wait until all entities are read, because one late entity with another colour can
    // still turn a common value into a mixed one.
    for (auto& plan : plans_)
        if (plan.newClass && !applyClassStyles(plan, error))
            return false;
    transformation_.reset();
    if (onProgress)
        onProgress(1.0f);
    KSDictionary::adjustImportResults(results_);
    return true;
}

// Finds the plan for a drawing layer and geometry type. The first mapping with both decides, even
// if it is ignored; a later duplicate never takes over. The returned pointer goes into plans_, so
// that vector must not grow while entities are being read.
CADDXFImportPlan* CADDXFImport::planOf(const std::string& name, TRGDALLayerGeometryType type) {
    for (const auto& mapping : allMappings_) {
        if (mapping->layerName() != name || mapping->geometryType() != type)
            continue;
        if (mapping->ignore())
            return nullptr;
        for (auto& plan : plans_)
            if (plan.mapping == mapping)
                return &plan;
        return nullptr;
    }
    return nullptr;
}

// Gives each attribute mapped to a custom property a relation, reusing a matching property where
// there is one. With a feature class the properties are private to it; without one they are
// public. The result goes to plan.remembered, which applyField reads for each entity, so this has
// to finish before the reading starts.
bool CADDXFImport::defineProperties(CADDXFImportPlan& plan, KSError* error) {
    const TRLayerMapping& mapping = *plan.mapping;
    const auto& featureClass = mapping.featureClass();
    // Loaded at the first attribute that needs it, so a mapping with a class, or without custom
    // properties, never asks for the list.
    std::optional<TRUserDataDAO::PropertyList> publicProperties;
    // An item ID of 0 marks a class that isn't in the store yet. It is added before the attributes
    // are handled because private properties are created under the ID of their class.
    if (featureClass && featureClass->itemID() == 0) {
        plan.newClass = true;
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
        plan.relations = featureClass->customPropertyRelations();
    }
    for (const auto& attribute : mapping.attributeMappings()) {
        if (!attribute->mapToCustomProperty())
            continue;
        // An attribute with an undefined value type accepts a property of any type with its name.
        // One with a set type needs the same type, so a text attribute "Height" doesn't reuse a
        // number property "Height".
        auto matches = [&](const TRPropertyItem& property) {
            return property.name() == attribute->attrName() &&
                   property.propertyType() == TRItemPropertyTypeUserDefine &&
                   (attribute->valueType() == TRPropertyValueTypeUndefined ||
                    property.valueType() == attribute->valueType());
        };
        std::shared_ptr<TRPropertyRelationItem> found;
        if (featureClass) {
            for (const auto& relation : plan.relations)
                if (relation && relation->property() && matches(*relation->property())) {
                    found = relation;
                    break;
                }
        } else {
            if (!publicProperties)
                publicProperties = dao_.allPublicCustomProperties();
            for (const auto& property : publicProperties.value_or(TRUserDataDAO::PropertyList{}))
                if (property && matches(*property)) {
                    // The empty value is a placeholder: applyField takes just the property from it
                    // and builds a new relation with the entity's own value.
                    found = std::make_shared<TRPropertyRelationItem>(property, DTValue());
                    break;
                }
        }
        // The attribute takes over the type of the property found. Because of the match above,
        // this changes only a type that was undefined.
        if (found) {
            attribute->setValueType(found->property()->valueType());
            plan.remembered[attribute.get()] = found;
            continue;
        }
        // Nothing was found to take a type from, so an attribute with no type is created as text.
        if (attribute->valueType() == TRPropertyValueTypeUndefined)
            attribute->setValueType(TRPropertyValueTypeText);
        uint64_t propertyID = 0;
        std::shared_ptr<TRPropertyRelationItem> relation;
        if (featureClass) {
            if (!dao_.addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
                    attribute->attrName(), TRItemPropertyTypeUserDefine, attribute->valueType(),
                    featureClass->itemID(), &propertyID, error))
                return TRGDALImportStoreFailed(dao_, error);
            relation = std::make_shared<TRPropertyRelationItem>(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
                    propertyID, TRItemPropertyTypeUserDefine, attribute->valueType(),
                    attribute->attrName(), featureClass->itemID()),
                DTValue());
            // Lets a later attribute of the same mapping with the same name and type find this
            // relation instead of asking the store again.
            plan.relations.push_back(relation);
            // A new class gets the relation at once, since defineBlockStyles searches the class
            // right after this. An existing class may be in use elsewhere, so its list changes
            // only after the commit and stays as it was if the import is undone. The lambda copies
            // both shared pointers, which keeps them alive beyond this import.
            if (plan.newClass)
                featureClass->customPropertyRelations().push_back(relation);
            else
                dao_.performAfterCommit([featureClass, relation] {
                    featureClass->customPropertyRelations().push_back(relation);
                });
        } else {
            if (!dao_.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                    attribute->attrName(), TRItemPropertyTypeUserDefine, attribute->valueType(),
                    &propertyID, error))
                return TRGDALImportStoreFailed(dao_, error);
            relation = std::make_shared<TRPropertyRelationItem>(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    propertyID, TRItemPropertyTypeUserDefine, attribute->valueType(),
                    attribute->attrName()),
                DTValue());
            // Plays the same part as plan.relations does for classes: a second attribute with this
            // name and type reuses the property.
            if (publicProperties)
                publicProperties->push_back(relation->property());
        }
        // The key is the address of the attribute object, so the lookup in applyField works only
        // with the same object from this mapping, which the plan keeps alive.
        plan.remembered[attribute.get()] = relation;
    }
    return true;
}

// A new point class whose entities carry block fields as properties draws
// them as block styles reading those properties.
bool CADDXFImport::defineBlockStyles(CADDXFImportPlan& plan, KSError* error) {
    const auto& featureClass = plan.mapping->featureClass();
    // Existing classes are left alone, and so are new ones of another prefer type.
    if (!plan.newClass || !featureClass || featureClass->preferType() != 1)
        return true;
    bool changed = false;
    const std::pair<const char*, TRFeatureStyleID> blockStyles[] = {
        {"BlockName", TRFeatureStyleIDPlaceCADBlockName},
        {"BlockScale", TRFeatureStyleIDPlaceCADBlockScale},
        {"BlockAngle", TRFeatureStyleIDPlaceCADBlockAngle}};
    for (const auto& [name, styleID] : blockStyles)
        for (const auto& relation : featureClass->customPropertyRelations())
            if (relation && relation->property() && relation->property()->name() == name) {
                // The style text is the property name in brackets, such as "[BlockScale]", so the
                // style refers to the property and not to a fixed value.
                featureClass->baseStyleValues().setTextStyleForID(KSFormat("[%@]", name), styleID);
                changed = true;
            }
    if (!changed)
        return true;
    if (!dao_.updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
            featureClass, categoryID_, {}, nullptr, nullptr, nullptr, nullptr, error))
        return TRGDALImportStoreFailed(dao_, error);
    return true;
}

bool CADDXFImport::makeContainer(CADDXFImportPlan& plan, KSError* error) {
    return store_.containerOf(*plan.mapping, visibility_ == 1, &plan.container, error);
}

// One attribute can feed both a custom property and one or more system fields. A null attribute
// does nothing, so callers can pass a lookup result unchecked. Without text, a mapped property
// still gets a relation, built from no value.
void CADDXFImport::applyField(const CADDXFImportPlan& plan,
                              const std::shared_ptr<TRAttributeMapping>& attribute,
                              const std::optional<std::string>& text,
                              CADDXFImportValues& values) const {
    if (!attribute)
        return;
    if (attribute->mapToCustomProperty()) {
        auto found = plan.remembered.find(attribute.get());
        if (found != plan.remembered.end())
            values.relations.push_back(
                TRPropertyRelationItem::relationWithPropertyAndFormattedString(
                    found->second->property(), text));
    }
    for (TRLayerMappingSystemField field : plan.mapping->systemFieldsOfAttributeMapping(attribute))
        values.setSystemField(field, text);
}

// Collects what the fields and the extended data say about one entity. Block scale and angle are
// also recorded for the class styles, whether or not an attribute is mapped to them.
CADDXFImportValues CADDXFImport::valuesOf(CADDXFImportPlan& plan, OGRFeatureH feature) const {
    CADDXFImportValues values;
    const TRLayerMapping& mapping = *plan.mapping;
    auto textField = [&](const char* name) -> std::optional<std::string> {
        int index = OGR_F_GetFieldIndex(feature, name);
        if (index < 0 || !OGR_F_IsFieldSetAndNotNull(feature, index))
            return std::nullopt;
        return std::string(OGR_F_GetFieldAsString(feature, index));
    };
    // These two are applied even when the field is unset, with no text; scale and angle below are
    // skipped in that case.
    for (const char* name : {"Layer", "BlockName"})
        if (auto attribute = mapping.attributeMappingOfNameValueType(name, TRPropertyValueTypeText))
            applyField(plan, attribute, textField(name), values);

    int scaleIndex = OGR_F_GetFieldIndex(feature, "BlockScale");
    if (scaleIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, scaleIndex)) {
        int count = 0;
        const double* list = OGR_F_GetFieldAsDoubleList(feature, scaleIndex, &count);
        if (list && count > 0) {
            // One number has to stand for the scale, so the first two are averaged and a third is
            // ignored: 2, 4, 1 gives 3. A list with a single value uses that value.
            double scale = count >= 2 ? (list[0] + list[1]) / 2 : list[0];
            std::string text = KSFormat("%@", scale);
            plan.blocks.record("BlockScale", text);
            applyField(
                plan,
                mapping.attributeMappingOfNameValueType("BlockScale", TRPropertyValueTypeNumber),
                text, values);
        }
    }
    int angleIndex = OGR_F_GetFieldIndex(feature, "BlockAngle");
    if (angleIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, angleIndex)) {
        double angle = OGR_F_GetFieldAsDouble(feature, angleIndex);
        // Reverses the direction of rotation: 30 becomes 330. Zero is kept apart, as it would
        // otherwise become 360 and count as a rotation in the class styles.
        double imported = angle == 0 ? 0 : 360 - angle;
        std::string text = KSFormat("%.1f", imported);
        // The class style takes radians while the attribute gets degrees with one decimal: 330 is
        // recorded as about 5.76, and the attribute text is "330.0".
        plan.blocks.record("BlockAngle", KSFormat("%@", imported * std::numbers::pi / 180));
        applyField(plan,
                   mapping.attributeMappingOfNameValueType("BlockAngle", TRPropertyValueTypeNumber),
                   text, values);
    }

    if (!format_.empty()) {
        // A later pair of the same name wins.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& text : extendedData_.propertyTextsOfFeature(feature)) {
            std::string name, value;
            if (!TRCADDXFParsePropertyText(text, format_, &name, &value) || name.empty())
                continue;
            // Repeated names are merged before anything is applied, since applyField appends a
            // relation at each call. A name that comes with 3 and then with 5 yields one relation
            // with 5, at the place where the name first appeared.
            auto same = std::find_if(pairs.begin(), pairs.end(),
                                     [&](const auto& pair) { return pair.first == name; });
            if (same != pairs.end())
                same->second = value;
            else
                pairs.emplace_back(name, value);
        }
        // A pair goes to the first attribute of its name, and a pair that no attribute carries is
        // dropped.
        for (const auto& [name, value] : pairs)
            for (const auto& attribute : mapping.attributeMappings())
                if (attribute->attrName() == name) {
                    applyField(plan, attribute, value, values);
                    break;
                }
    }
    return values;
}

// Takes one drawing point through the same steps as other geometry: reprojection if there is one,
// then the affine transform. Any failure comes back as false, without error details, and the
// temporary point is destroyed either way.
bool CADDXFImport::convertPoint(double x, double y, TRLocationCoordinate* coordinate) const {
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(point, 0, x, y);
    bool ok = !transformation_ || transformation_->transformGeometry(point);
    if (ok) {
        KSError own;
        *coordinate = TRGDALDAO::coordinateFromOGRPointAffineTransform(point, transform_, &own);
        ok = !own;
    }
    OGR_G_DestroyGeometry(point);
    return ok;
}

// Builds a text overlay from a LABEL style. The text box is worked out in drawing units around the
// insertion point, and its corners are converted afterwards, so x and y must be the untransformed
// coordinates.
std::shared_ptr<TRItem> CADDXFImport::textOverlayOf(CADDXFImportPlan& plan, OGRFeatureH feature,
                                                    double x, double y,
                                                    const TRCADDXFStyleTool& tool,
                                                    CADDXFImportValues& values) const {
    const auto& parameters = tool.second;
    auto parameter = [&](const char* name) -> std::string {
        auto found = parameters.find(name);
        return found == parameters.end() ? std::string() : found->second;
    };
    double size = platform::cStrtod(parameter("s").c_str(), nullptr);
    std::string text = parameter("t");
    long anchor = std::strtol(parameter("p").c_str(), nullptr, 10);
    double lineHeight = owner_.singleLineTextHeight();
    // Scales the measurement made at font size 15 to the label's size. With size 2.5 and a line
    // height of 20, k is 0.125, and text measured as 80 by 20 becomes 10 by 2.5. A line height
    // that isn't positive gives k = 0 and a box without extent, which avoids the division by zero.
    double k = lineHeight > 0 ? size / lineHeight : 0;
    platform::Size measured = TRCADDXFFileDAO::sizeOfTextWithFontSize(text, 15);
    double w = k * measured.width, h = k * measured.height;
    int subIndex = OGR_F_GetFieldIndex(feature, "SubClasses");
    std::string subClasses = subIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, subIndex)
                                 ? OGR_F_GetFieldAsString(feature, subIndex)
                                 : "";
    // Colons are put around the list so that a marker matches a whole entry only, including the
    // first and last, and never a part of a longer name.
    auto holds = [&](const char* marker) {
        std::string padded = ":" + subClasses + ":";
        return padded.find(std::string(":") + marker + ":") != std::string::npos;
    };
    // The offsets lead from the insertion point to the top left corner, with y pointing up. With
    // both at 0 the box hangs below and to the right of the point.
    double dx = 0, dy = 0;
    // The anchor selects the column through dx and the row through dy. Anchor 5 with a box of 10
    // by 2.5 at (100, 50) gives dx = -5 and dy = 1.25, so the box runs from 95 to 105 and from
    // 48.75 to 51.25. A missing anchor reads as 0 and moves nothing.
    if (holds("AcDbMText")) {
        if (anchor == 2 || anchor == 5 || anchor == 8)
            dx = -w / 2;
        else if (anchor == 3 || anchor == 6 || anchor == 9)
            dx = -w;
        if (anchor >= 1 && anchor <= 3)
            dy = h;
        else if (anchor >= 4 && anchor <= 6)
            dy = h / 2;
    } else if (holds("AcDbText")) {
        // The box stands on the insertion point, which is its lower left corner, whatever the
        // anchor says.
        dy = h;
    }
    TRLocationCoordinate topLeft, bottomRight, target;
    if (!convertPoint(x + dx, y + dy, &topLeft) ||
        !convertPoint(x + dx + w, y + dy - h, &bottomRight) || !convertPoint(x, y, &target))
        return nullptr;
    std::string color = parameter("c");
    values.visible = !TRCADDXFStyleColorIsTransparent(color);
    // A label without a colour records nothing, so it doesn't turn the common colour into a mixed
    // one.
    if (parameters.count("c"))
        plan.styles.record("c", color);
    // The drawing text becomes the title only if no attribute is mapped to it; a mapped title is
    // kept even when the entity left it empty.
    if (!plan.mapping->attributeMappingForSystemField(TRLayerMappingSystemFieldTitle))
        values.title = cadDXFTitleOfText(text);
    // The transforms may mirror or turn the box, so the converted top left corner needn't be the
    // north-west one. Sorting the values gives a proper region in any case.
    TRLocationCoordinate southWest{std::min(topLeft.latitude, bottomRight.latitude),
                                   std::min(topLeft.longitude, bottomRight.longitude)};
    TRLocationCoordinate northEast{std::max(topLeft.latitude, bottomRight.latitude),
                                   std::max(topLeft.longitude, bottomRight.longitude)};
    auto overlay = std::make_shared<TRUserTextOverlay>();
    overlay->setRecordCoordinateType(TRCoordinateTypeReal);
    overlay->setRecordTextBoundingRegionAndTargetCoordinate(
        TRCoordinateRegionMakeWithCoordinates(southWest, northEast), target);
    if (!text.empty())
        overlay->setText(cadDXFQuotedExpressionText(text));
    overlay->setFillColor(0);
    overlay->setLineWidth(0);
    KSColor textColor = TRCADDXFColorFromStyleValue(color);
    if (cadDXFIsColor(textColor))
        overlay->setTextColor(textColor);
    return overlay;
}

// Turns the geometry of one entity into items, one per part at most, styles them, and records the
// style values for the class. False means a coordinate failure, with the error set; an entity that
// yields no item still returns true.
bool CADDXFImport::itemsOf(CADDXFImportPlan& plan, OGRFeatureH feature,
                           TRGDALLayerGeometryType type, CADDXFImportValues& values,
                           std::vector<std::shared_ptr<TRItem>>* items, bool* multi,
                           KSError* error) const {
    if (type == TRGDALLayerGeometryTypeData) {
        items->push_back(std::make_shared<TRUserDataItem>());
        values.visible = true;
        return true;
    }
    // The geometry belongs to the feature and must not be destroyed here. The transformation below
    // changes it in place.
    OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
    auto tool = TRCADDXFStyleToolFromString(OGR_F_GetStyleString(feature));
    // Colours get the entity's transparency before anything reads them, so item colours, common
    // class colours and visibility all rest on the same value.
    if (tool)
        for (const char* name : {"c", "fc"})
            if (auto found = tool->second.find(name); found != tool->second.end())
                found->second =
                    extendedData_.colorWithTransparencyOfFeature(feature, found->second);
    // Text is handled before the geometry is transformed, because convertPoint reprojects each
    // corner itself; doing it after would apply the transformation twice.
    if (type == TRGDALLayerGeometryTypeText) {
        if (!tool || tool->first != "LABEL")
            return true;
        double x = OGR_G_GetX(geometry, 0), y = OGR_G_GetY(geometry, 0);
        if (auto overlay = textOverlayOf(plan, feature, x, y, *tool, values))
            items->push_back(overlay);
        return true;
    }
    if (transformation_ && !transformation_->transformGeometry(geometry)) {
        KSSetError(error,
                   TRGDALErrorWithCodeKey(TRGDALErrorTransform, "GDAL_Error_MSG_Import_Tranform"));
        return false;
    }
    // Gives a parameter only if the entity's style uses the named tool, so a polygon with a PEN
    // style doesn't pass its pen colour off as a fill.
    auto parameterOf = [&](const char* toolName, const char* name) -> std::optional<std::string> {
        if (!tool || tool->first != toolName)
            return std::nullopt;
        auto found = tool->second.find(name);
        return found == tool->second.end() ? std::nullopt : std::optional(found->second);
    };
    bool hasPen = tool && tool->first == "PEN";
    bool hasBrush = tool && tool->first == "BRUSH";
    auto penColor = parameterOf("PEN", "c");
    auto penPattern = parameterOf("PEN", "p");
    auto brushColor = parameterOf("BRUSH", "fc");
    auto styleLine = [&](TRUserPolyline& line) {
        line.setLineWidth(1.0);
        if (!hasPen)
            return;
        KSColor color = TRCADDXFColorFromStyleValue(penColor.value_or(""));
        if (cadDXFIsColor(color))
            line.setLineColor(color);
        bool dashed = penPattern && !penPattern->empty();
        // Adds the dash flag to the mode the line already has, so its other flags survive.
        if (dashed)
            line.setDisplayMode(line.displayMode() | TRShapeDisplayModeDash);
    };
    auto stylePolygon = [&](TRUserPolygon& polygon) {
        polygon.setDisplayMode(TRShapeDisplayModeFill);
        if (!hasBrush)
            return;
        KSColor color = TRCADDXFColorFromStyleValue(brushColor.value_or(""));
        if (cadDXFIsColor(color))
            polygon.setFillColor(color);
    };
    auto convertError = [&](KSError& own) {
        KSSetError(error, own);
        return false;
    };
    // Flattening drops the Z and M variants of the type, so a 3D line string is handled like a
    // flat one.
    OGRwkbGeometryType flat = wkbFlatten(OGR_G_GetGeometryType(geometry));
    bool isMulti = flat == wkbMultiPoint || flat == wkbMultiLineString || flat == wkbMultiPolygon;
    // A single geometry is treated as its own only part, so the loop below serves both cases.
    // Types other than points, lines and polygons match no branch and give no items.
    OGRwkbGeometryType partType = flat == wkbMultiPoint        ? wkbPoint
                                  : flat == wkbMultiLineString ? wkbLineString
                                  : flat == wkbMultiPolygon    ? wkbPolygon
                                                               : flat;
    int count = isMulti ? OGR_G_GetGeometryCount(geometry) : 1;
    std::shared_ptr<TRUserPolyline> lastLine;
    for (int i = 0; i < count; ++i) {
        OGRGeometryH part = isMulti ? OGR_G_GetGeometryRef(geometry, i) : geometry;
        if (!part || wkbFlatten(OGR_G_GetGeometryType(part)) != partType)
            continue;
        KSError own;
        if (partType == wkbPoint) {
            auto placemark =
                TRGDALDAO::placemarkFromOGRPointAffineTransform(part, transform_, &own);
            if (own)
                return convertError(own);
            if (placemark) {
                placemark->setIconScale(float(values.scale));
                placemark->setIconRotate(float(values.rotation));
                items->push_back(placemark);
            }
        } else if (partType == wkbLineString) {
            // Within a multi line, the previous line is offered for merging. If the part was
            // joined to it, the same object comes back, and the check below keeps it from being
            // added and styled a second time. A single line string has nothing to merge with.
            auto line = TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
                part, transform_, isMulti ? lastLine : nullptr, &own);
            if (own)
                return convertError(own);
            if (line && line != lastLine) {
                styleLine(*line);
                items->push_back(line);
            }
            if (line)
                lastLine = line;
        } else if (partType == wkbPolygon) {
            auto polygon = TRGDALDAO::polygonFromOGRPolygonAffineTransform(part, transform_, &own);
            if (own)
                return convertError(own);
            if (polygon) {
                stylePolygon(*polygon);
                items->push_back(polygon);
            }
        }
    }
    *multi = isMulti;
    // Recorded once per entity, not per part. Solid lines record "NO" explicitly, so one solid
    // line among dashed ones makes the pattern mixed and the class isn't dashed.
    if (hasPen && (partType == wkbLineString)) {
        plan.styles.record("c", penColor.value_or(""));
        plan.styles.record("p", penPattern && !penPattern->empty() ? "YES" : "NO");
        values.visible = !TRCADDXFStyleColorIsTransparent(penColor.value_or(""));
    } else if (hasBrush && partType == wkbPolygon) {
        plan.styles.record("fc", brushColor.value_or(""));
        values.visible = !TRCADDXFStyleColorIsTransparent(brushColor.value_or(""));
    } else {
        // Points, and shapes whose style has no matching tool, have no colour to judge by and
        // count as visible.
        values.visible = true;
    }
    return true;
}

bool CADDXFImport::storeFeature(CADDXFImportPlan& plan, const CADDXFImportValues& values,
                                const std::vector<std::shared_ptr<TRItem>>& items, bool multi,
                                KSError* error) {
    // With visibility 2 only what the drawing shows goes on the map.
    bool shown = visibility_ == 1 || (visibility_ == 2 && values.visible);
    return store_.storeFeature(*plan.mapping, plan.container, values, items, multi, shown, error);
}

// Writes the values shared by the recorded entities into a new class, so that the class looks like
// the items it holds. Mixed values are left out, and the store is called only if something was
// set.
bool CADDXFImport::applyClassStyles(CADDXFImportPlan& plan, KSError* error) {
    const auto& featureClass = plan.mapping->featureClass();
    if (!featureClass)
        return true;
    TRStyleDictionary& styles = featureClass->baseStyleValues();
    // Includes the block styles set earlier by defineBlockStyles, so in the point case just a
    // scale or rotation added here counts as growth.
    size_t before = styles.size();
    bool changed = false;
    // Nil if the entities differ, if none recorded the parameter, or if the value gives no usable
    // colour; the class then keeps its default.
    auto commonColor = [&](const char* name) -> std::optional<KSColor> {
        auto value = plan.styles.common(name);
        if (!value)
            return std::nullopt;
        KSColor color = TRCADDXFColorFromStyleValue(*value);
        return cadDXFIsColor(color) ? std::optional(color) : std::nullopt;
    };
    switch (plan.mapping->geometryType()) {
    case TRGDALLayerGeometryTypeText:
        // No fill and no outline, the same as textOverlayOf sets on each overlay. The line case
        // below likewise repeats the width of 1 from styleLine.
        styles.setColorStyleForID(0, TRFeatureStyleIDTextFillColor);
        styles[TRFeatureStyleIDTextLineWidth] = platform::Value(0.0);
        if (auto color = commonColor("c"))
            styles.setColorStyleForID(*color, TRFeatureStyleIDTextColor);
        changed = true;
        break;
    case TRGDALLayerGeometryTypePolygon:
        styles.setIntStyleForID(0, TRFeatureStyleIDShapeStrokeMode);
        styles.setIntStyleForID(1, TRFeatureStyleIDShapeFillMode);
        if (auto color = commonColor("fc"))
            styles.setColorStyleForID(*color, TRFeatureStyleIDShapeFillColor);
        changed = true;
        break;
    case TRGDALLayerGeometryTypeLine:
        styles.setFloatStyleForID(1.0f, TRFeatureStyleIDLineStrokeWidth);
        if (auto color = commonColor("c"))
            styles.setColorStyleForID(*color, TRFeatureStyleIDLineStrokeColor);
        // A mixed or unseen pattern is nil and never equals "YES", so the mode is set only if all
        // the recorded lines were dashed.
        if (plan.styles.common("p") == std::optional<std::string>("YES"))
            styles.setIntStyleForID(2, TRFeatureStyleIDLineStrokeMode);
        changed = true;
        break;
    case TRGDALLayerGeometryTypePoint: {
        if (auto scale = plan.blocks.common("BlockScale")) {
            double value = platform::cStrtod(scale->c_str(), nullptr);
            // A scale of 1 changes nothing, and zero or less can't be drawn sensibly, so neither
            // is stored. A zero angle is skipped below in the same way.
            if (value > 0 && value != 1)
                styles.setFloatStyleForID(float(value), TRFeatureStyleIDPlaceScale);
        }
        if (auto angle = plan.blocks.common("BlockAngle")) {
            // Already in radians, as valuesOf recorded it.
            double value = platform::cStrtod(angle->c_str(), nullptr);
            if (value != 0)
                styles.setFloatStyleForID(float(value), TRFeatureStyleIDPlaceRotate);
        }
        changed = styles.size() != before;
        break;
    }
    default:
        break;
    }
    if (!changed)
        return true;
    if (!dao_.updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
            featureClass, categoryID_, {}, nullptr, nullptr, nullptr, nullptr, error))
        return TRGDALImportStoreFailed(dao_, error);
    return true;
}

} // namespace

// Runs the import through the transaction runner, which supplies the DAO and the quit flag that
// the import uses. A null dataset returns false before any of this, without setting an error.
bool TRCADDXFFileDAO::importDatasetToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    const TRGDALDatasetRef& dataset, uint64_t categoryID, const platform::Dictionary& options,
    bool inTransaction, const KSProgressBlock& onProgress, platform::Dictionary* results,
    const KSQuitFlag* quit, KSError* error) {
    if (!dataset)
        return false;
    // Stands in when the caller wants no results, so the import can always write to a reference.
    platform::Dictionary ownResults;
    platform::Dictionary& resultsRef = results ? *results : ownResults;
    return TRGDALRunImportInTransaction(
        inTransaction, quit, error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError,
            std::vector<std::shared_ptr<TRUserFeatureClass>>* newFeatureClasses) {
            CADDXFImport import(*this, static_cast<GDALDatasetH>(dataset.get()), dao, categoryID,
                                options, resultsRef, runnerQuit);
            // The list of new classes is handed to the runner whether or not the run succeeded,
            // and has to be copied before the import object goes out of scope.
            bool imported = import.run(onProgress, runnerError);
            *newFeatureClasses = import.newFeatureClasses();
            return imported;
        });
}
