/*
 * Turns an item's custom properties, label and links into a KML ExtendedData element, and later
 * writes the Schema elements those values refer to. While items are converted, the caller's
 * property ID set, class list and two flags record what was used. TRKMLWriteSchemas then reads the
 * same kind of record from the export state, so it has to run after the items have been converted.
 * SchemaData and Schema are tied together only by the schema id, and both sides build it from the
 * same constants and the same helper. The whole exchange depends on one export option, checked at
 * both entry points.
 */
#include <algorithm>

#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMLExportState.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRMapItem.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureScripts.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr const char* kSystemDataSchemaID = "TervioSystemData";
constexpr const char* kRelationshipSchemaID = "TervioSystemRelationship";
constexpr const char* kCustomPropertiesSchemaID = "TervioCustomProperties";
constexpr const char* kEvaluatedCustomPropertiesSchemaID = "TervioEvaluetedScriptCustomProperties";
constexpr const char* kFeatureClassSchemaPrefix = "TervioCustomFeatureClass";
constexpr const char* kEvaluatedFeatureClassSchemaID =
    "TervioEvaluetedScriptFeatureClassCustomPropertie";
constexpr uint32_t kLinkTypeLink = 1;
constexpr TRItemPropertyType kArrayPropertyType = 4;

// Text of one value, plus whether the XML writer should prefer a CDATA section for it. The flag
// defaults to false, so plain values can be returned with the text alone.
struct ValueText {
    std::string text;
    bool cdataPriority = false;
};

KSXMLElementDataRef
elementWithAttributes(const char* name,
                      std::initializer_list<std::pair<const char*, std::string>> attributes) {
    auto element = KSXMLElementData::dataWithName(name);
    auto dictionary = std::make_shared<KSXMLAttributes>();
    for (const auto& [key, value] : attributes)
        dictionary->setObjectForKey(value, key);
    element->setAttributes(dictionary);
    return element;
}

// Adds a child at the end, creating the child array on first use, since a new element may have
// none. Order of calls is therefore order in the document.
void appendChild(KSXMLElementData& parent, KSXMLElementDataRef child) {
    if (!parent.subElements())
        parent.setSubElements(std::make_shared<KSXMLElementDataArray>());
    parent.subElements()->push_back(std::move(child));
}

// The leading "#" makes the URL a reference inside the same document, so "TervioSystemData"
// becomes "#TervioSystemData". The matching Schema carries the id without it.
KSXMLElementDataRef schemaData(const std::string& schemaID) {
    return elementWithAttributes("SchemaData", {{"schemaUrl", "#" + schemaID}});
}

void addSimpleData(KSXMLElementData& group, const std::string& name, const ValueText& value) {
    KSXMLElementDataRef simpleData = elementWithAttributes("SimpleData", {{"name", name}});
    simpleData->setContent(value.text);
    simpleData->setContentCDATAPriority(value.cdataPriority);
    appendChild(group, simpleData);
}

// The feature class's schema id; the store's GUID first, as the reader
// binds classes by it.
std::string featureClassSchemaID(TRUserDataDAO* dao, const TRUserFeatureClass& featureClass) {
    // SchemaData and Schema both take their id from here and must agree, or the values lose their
    // field types. A class with GUID "A1" gives "TervioCustomFeatureClass:A1". Without a store, or
    // with an empty stored GUID, the class's own GUID is used.
    std::optional<std::string> guid = dao ? dao->itemGUIDOfID(featureClass.itemID()) : std::nullopt;
    if (!guid || guid->empty())
        guid = featureClass.guid();
    return std::string(kFeatureClassSchemaPrefix) + ":" + guid.value_or("");
}

// Bundles what the group builders need for one item. It holds references and a raw store pointer,
// so it must not outlive the call that built it; that call keeps the relations and the shared
// store alive.
struct ExportContext {
    const TRItem& item;
    const std::string& dirPath;
    const platform::Dictionary& options;
    std::map<uint64_t, std::string>& imageIDFileHrefs;
    TRUserDataDAO* dao;
    bool evaluated;
    const TRPropertyRelationList& relations;
};

// Gets the export text of one property value. The property is dereferenced without a check, so
// callers must first skip relations that have none. A missing value becomes empty text, and the
// entry is still written.
ValueText valueTextOfRelation(const ExportContext& context,
                              const TRPropertyRelationItem& relation) {
    const TRPropertyItem& property = *relation.property();
    switch (property.valueType()) {
    case TRPropertyValueTypeScript:
        return {relation.formattedPropertyValueForExporting().value_or(""), true};
    case TRPropertyValueTypeFile: {
        uint64_t fileID = relation.fileIDValue();
        // ID 0 means no file is attached. Without a store the name cannot be looked up either, and
        // both cases give an empty value.
        if (fileID == 0 || !context.dao)
            return {};
        return {context.dao->nameWithExtensionOfFileID(fileID).value_or("")};
    }
    case TRPropertyValueTypePhoto: {
        uint64_t imageID = relation.imageIDValue();
        // The expected name is built from the item's title and the property's name, or follows the
        // internal naming option. The href lookup gets the caller's map by reference, so the
        // photos of different items work on one shared record of image hrefs.
        std::optional<std::string> expectedName =
            TRExportImageFileBaseName(imageID, KSDictionary::useInternalFileNaming(context.options),
                                      context.item.title(), property.name());
        std::optional<std::string> href =
            TRKMLExportDAO::imageHrefOfIDDirPathExpectedNameOptionsImageIDFileHrefsImageMetadata(
                imageID, context.dirPath, expectedName.value_or(""), context.options,
                context.imageIDFileHrefs, nullptr);
        return {href.value_or("")};
    }
    default:
        return {relation.formattedPropertyValueForExporting().value_or("")};
    }
}

// The script is evaluated against the item's full relation list, not just those of its own group,
// so the list must not be filtered beforehand.
ValueText evaluatedValueText(const ExportContext& context, const TRPropertyItem& property) {
    return {TREvaluateScriptPropertyValue(context.relations, property.name())};
}

// Writes the values of the properties that belong to the item's feature class. With class ID 7, a
// property of class 7 is written here, one of class 0 is left to addPublicGroups, and one of class
// 9 appears in neither group.
void addFeatureClassGroups(const ExportContext& context, KSXMLElementData& extendedData,
                           const std::shared_ptr<TRUserFeatureClass>& featureClass,
                           platform::IndexSet* propertyIDsAddTo,
                           std::vector<std::shared_ptr<TRUserFeatureClass>>& featureClassesAddTo) {
    // Classes are compared by item ID and not by pointer, since two objects may stand for the same
    // class. A duplicate would produce two Schema elements with the same id.
    bool listed =
        std::any_of(featureClassesAddTo.begin(), featureClassesAddTo.end(), [&](const auto& known) {
            return known && known->itemID() == featureClass->itemID();
        });
    if (!listed)
        featureClassesAddTo.push_back(featureClass);
    KSXMLElementDataRef values = schemaData(featureClassSchemaID(context.dao, *featureClass));
    KSXMLElementDataRef evaluatedValues = schemaData(kEvaluatedFeatureClassSchemaID);
    for (const auto& relation : context.relations) {
        if (!relation || !relation->property())
            continue;
        const TRPropertyItem& property = *relation->property();
        if (property.featureClassID() != featureClass->itemID())
            continue;
        // These IDs may land in the same set as the public ones. That does no harm, because
        // writePublicSchemas skips properties that have a feature class.
        if (propertyIDsAddTo)
            propertyIDsAddTo->insert(property.propertyID());
        addSimpleData(*values, property.name(), valueTextOfRelation(context, *relation));
        // A script property appears twice when evaluation is on: its own value in the class group,
        // and its result under the same name in the evaluated group.
        if (property.valueType() == TRPropertyValueTypeScript && context.evaluated)
            addSimpleData(*evaluatedValues, property.name(), evaluatedValueText(context, property));
    }
    // Even empty: the group names the item's class for the reader.
    appendChild(extendedData, values);
    if (evaluatedValues->hasSubElements())
        appendChild(extendedData, evaluatedValues);
}

// Writes the properties that belong to no feature class. Unlike the class group, an empty group is
// left out here, because it would carry no information.
void addPublicGroups(const ExportContext& context, KSXMLElementData& extendedData,
                     platform::IndexSet* propertyIDsAddTo) {
    KSXMLElementDataRef values = schemaData(kCustomPropertiesSchemaID);
    KSXMLElementDataRef evaluatedValues = schemaData(kEvaluatedCustomPropertiesSchemaID);
    for (const auto& relation : context.relations) {
        if (!relation || !relation->property() || relation->property()->featureClassID() != 0)
            continue;
        const TRPropertyItem& property = *relation->property();
        ValueText value = valueTextOfRelation(context, *relation);
        // Values of any type have no field type; they travel untyped.
        if (property.valueType() == TRPropertyValueTypeAny) {
            // The property ID is not recorded for these, which matches writePublicSchemas leaving
            // the type out of the schema. The Data elements are appended at once, so they come
            // before the SchemaData groups added after the loop.
            KSXMLElementDataRef data = elementWithAttributes("Data", {{"name", property.name()}});
            appendChild(*data, KSXMLElementData::dataWithNameContent("value", value.text));
            appendChild(extendedData, data);
            continue;
        }
        if (propertyIDsAddTo)
            propertyIDsAddTo->insert(property.propertyID());
        addSimpleData(*values, property.name(), value);
        if (property.valueType() == TRPropertyValueTypeScript && context.evaluated)
            addSimpleData(*evaluatedValues, property.name(), evaluatedValueText(context, property));
    }
    if (values->hasSubElements())
        appendChild(extendedData, values);
    if (evaluatedValues->hasSubElements())
        appendChild(extendedData, evaluatedValues);
}

// Adds the label expression and the text it currently gives, for map items with a non-empty label
// only.
void addLabelGroup(const ExportContext& context, KSXMLElementData& extendedData,
                   const std::shared_ptr<TRItem>& item, bool* hasSystemData) {
    if (!dynamic_cast<const TRMapItem*>(item.get()) || !context.dao)
        return;
    std::optional<std::string> labelText = context.dao->labelTextOfItemID(item->itemID());
    if (!labelText || labelText->empty())
        return;
    // Raised only when a group really follows, and not lowered here, so one labelled item is
    // enough to get the system schema written.
    if (hasSystemData)
        *hasSystemData = true;
    // The cache is bypassed, so the label is worked out anew for this export.
    std::optional<std::string> onMapLabel =
        TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemUseCache(item, false);
    KSXMLElementDataRef group = schemaData(kSystemDataSchemaID);
    addSimpleData(*group, "LABEL_EXPR", {*labelText, true});
    addSimpleData(*group, "LABEL_TEXT", {onMapLabel.value_or(""), true});
    appendChild(extendedData, group);
}

// Joins with commas and skips empty entries, so "A", "" and "B" give "A,B". A list of nothing but
// empty entries gives "", which addLinkGroup treats as no links.
std::string joinedGUIDs(const std::vector<std::string>& guids) {
    std::string joined;
    for (const std::string& guid : guids) {
        if (guid.empty())
            continue;
        if (!joined.empty())
            joined += ",";
        joined += guid;
    }
    return joined;
}

// Records the GUIDs of items linked from and to this one. The group and its flag are left out when
// both directions are empty, and a single empty direction only drops its own entry.
void addLinkGroup(KSXMLElementData& extendedData, uint64_t itemID, bool* hasSystemRelationship) {
    std::vector<std::string> fromGUIDs;
    std::vector<std::string> toGUIDs;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        dao.getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(kLinkTypeLink, itemID, &fromGUIDs,
                                                                 &toGUIDs);
    });
    std::string from = joinedGUIDs(fromGUIDs);
    std::string to = joinedGUIDs(toGUIDs);
    if (from.empty() && to.empty())
        return;
    if (hasSystemRelationship)
        *hasSystemRelationship = true;
    KSXMLElementDataRef group = schemaData(kRelationshipSchemaID);
    if (!from.empty())
        addSimpleData(*group, "LINK_FROM", {from});
    if (!to.empty())
        addSimpleData(*group, "LINK_TO", {to});
    appendChild(extendedData, group);
}

// ---- Schemas

KSXMLElementDataRef schemaElement(const std::string& schemaID) {
    return elementWithAttributes("Schema", {{"id", schemaID}});
}

void addSimpleField(KSXMLElementData& schema, const std::string& type, const std::string& name) {
    appendChild(schema, elementWithAttributes("SimpleField", {{"type", type}, {"name", name}}));
}

// Maps the element type of an array property to a KML field type. A type not listed here is
// declared as a string.
std::string arrayFieldTypeString(TRPropertyValueType valueType) {
    switch (valueType) {
    case 111:
        return "int";
    case 112:
        return "bool";
    case 113:
        return "double";
    default:
        return "string";
    }
}

// Writes straight to the output, so Schemas land at its current position. A missing output counts
// as a failure, but only when there is a schema to write.
bool writeSchema(TRKMLExportState& state, const KSXMLElementData& schema) {
    if (!state.output)
        return false;
    std::string text = "\n" + schema.xmlStringWithBaseIndentation(2);
    return state.output->writeBytes(text.data(), text.size());
}

// A schema without fields is skipped and counts as success. Feature class schemas do not go
// through here, as their empty form is needed too.
bool writeSchemaWithFields(TRKMLExportState& state, const KSXMLElementData& schema) {
    return !schema.hasSubElements() || writeSchema(state, schema);
}

bool writeSystemSchemas(TRKMLExportState& state) {
    bool ok = true;
    if (state.hasSystemData) {
        KSXMLElementDataRef schema = schemaElement(kSystemDataSchemaID);
        addSimpleField(*schema, "string", "LABEL_EXPR");
        addSimpleField(*schema, "string", "LABEL_TEXT");
        // The write stands before "&& ok" so that it still runs after an earlier failure. Swapping
        // the operands would skip the remaining schemas. The other writers here follow the same
        // pattern.
        ok = writeSchema(state, *schema) && ok;
    }
    if (state.hasSystemRelationship) {
        KSXMLElementDataRef schema = schemaElement(kRelationshipSchemaID);
        addSimpleField(*schema, "string", "LINK_FROM");
        addSimpleField(*schema, "string", "LINK_TO");
        ok = writeSchema(state, *schema) && ok;
    }
    return ok;
}

// Declares the public properties the export used. With no recorded IDs it returns before querying
// the store.
bool writePublicSchemas(TRKMLExportState& state, TRUserDataDAO& dao, bool evaluated) {
    if (state.propertyIDs.empty())
        return true;
    KSXMLElementDataRef schema = schemaElement(kCustomPropertiesSchemaID);
    KSXMLElementDataRef evaluatedSchema = schemaElement(kEvaluatedCustomPropertiesSchemaID);
    for (const auto& property : dao.customPropertyItemsMatchesKeyword(std::nullopt)
                                    .value_or(TRUserDataDAO::PropertyList())) {
        // The same conditions as in addPublicGroups: no feature class and not the untyped kind.
        // The two must change together, or values and declared fields drift apart.
        if (!property || property->featureClassID() != 0 ||
            property->valueType() == TRPropertyValueTypeAny ||
            !state.propertyIDs.count(property->propertyID()))
            continue;
        addSimpleField(*schema,
                       TRKMLExportDAO::schemaFieldTypeStringFromPropertyValueType(
                           uint8_t(property->valueType())),
                       property->name());
        // A result is declared as a string whatever the script returns, as evaluatedValueText
        // delivers text.
        if (evaluated && property->valueType() == TRPropertyValueTypeScript)
            addSimpleField(*evaluatedSchema, "string", property->name());
    }
    bool ok = writeSchemaWithFields(state, *schema);
    return writeSchemaWithFields(state, *evaluatedSchema) && ok;
}

bool writeArraySchema(TRKMLExportState& state, TRUserDataDAO& dao) {
    if (state.arrayPropertyIDs.empty())
        return true;
    KSXMLElementDataRef schema = schemaElement("TervioCustomArrayProperties");
    for (const auto& property :
         dao.customArrayPropertyItems().value_or(TRUserDataDAO::PropertyList())) {
        if (!property || property->propertyType() != kArrayPropertyType ||
            !state.arrayPropertyIDs.count(property->propertyID()))
            continue;
        appendChild(*schema,
                    elementWithAttributes("gx:SimpleArrayField",
                                          {{"name", property->name()},
                                           {"type", arrayFieldTypeString(property->valueType())}}));
    }
    return writeSchemaWithFields(state, *schema);
}

// Writes one Schema for each class in the list, followed by one shared Schema for evaluated
// scripts. The store may be null, in which case the ids come from the classes' own GUIDs.
bool writeFeatureClassSchemas(TRKMLExportState& state, TRUserDataDAO* dao, bool evaluated) {
    bool ok = true;
    std::vector<std::string> scriptNames;
    for (const auto& featureClass : state.featureClasses) {
        if (!featureClass)
            continue;
        KSXMLElementDataRef schema = schemaElement(featureClassSchemaID(dao, *featureClass));
        // The fields come from the class definition and not from the exported values, so
        // properties that no item filled in are declared as well.
        for (const auto& relation : featureClass->customPropertyRelations()) {
            if (!relation || !relation->property())
                continue;
            const TRPropertyItem& property = *relation->property();
            addSimpleField(*schema,
                           TRKMLExportDAO::schemaFieldTypeStringFromPropertyValueType(
                               uint8_t(property.valueType())),
                           property.name());
            // The evaluated schema is shared by the classes, so names are collected once: two
            // classes that both have a script "Area" yield a single field.
            if (evaluated && property.valueType() == TRPropertyValueTypeScript &&
                std::find(scriptNames.begin(), scriptNames.end(), property.name()) ==
                    scriptNames.end())
                scriptNames.push_back(property.name());
        }
        // Written even without fields, because addFeatureClassGroups also writes an empty group
        // and its schemaUrl needs something to point to.
        ok = writeSchema(state, *schema) && ok;
    }
    if (scriptNames.empty())
        return ok;
    KSXMLElementDataRef schema = schemaElement(kEvaluatedFeatureClassSchemaID);
    for (const std::string& name : scriptNames)
        addSimpleField(*schema, "string", name);
    return writeSchema(state, *schema) && ok;
}

} // namespace

KSXMLElementDataRef TRKMLExportDAO::
    extendedDataOfItemDirPathOptionsImageIDFileHrefsPropertyIDsAddToFeatureClassesAddToHasSystemDataHasSystemRelationship(
        const std::shared_ptr<TRItem>& item, const std::string& dirPath,
        const platform::Dictionary& options, std::map<uint64_t, std::string>& imageIDFileHrefs,
        platform::IndexSet* propertyIDsAddTo,
        std::vector<std::shared_ptr<TRUserFeatureClass>>& featureClassesAddTo, bool* hasSystemData,
        bool* hasSystemRelationship) {
    // Null tells the caller there is no element to write. Past this point an element is returned
    // even if no group was added to it.
    if (!item || !KSDictionary::exportCustomPropertiesToExtendedData(options))
        return nullptr;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    std::shared_ptr<TRUserFeatureClass> featureClass =
        TRUserFeatureClassManager::sharedManager().featureClassOfID(
            TRAssociatedClassIDOfItem(item.get()));
    // Loaded once and shared by the class and public groups, which each pick their part by the
    // property's feature class ID.
    TRPropertyRelationList relations =
        TRCustomPropertyRelationsOfItem(item->itemID(), featureClass, false, true);
    ExportContext context{
        *item,     dirPath,
        options,   imageIDFileHrefs,
        dao.get(), KSDictionary::exportEvaluatedCustomPropertiesToExtendedData(options),
        relations};
    KSXMLElementDataRef extendedData =
        KSXMLElementData::dataWithNameWillHaveAttributesWillHaveSubElements("ExtendedData", false,
                                                                            true);
    if (featureClass)
        addFeatureClassGroups(context, *extendedData, featureClass, propertyIDsAddTo,
                              featureClassesAddTo);
    addPublicGroups(context, *extendedData, propertyIDsAddTo);
    addLabelGroup(context, *extendedData, item, hasSystemData);
    // Links are stored as GUIDs, so they are exported only along with the items' GUIDs, and an
    // item with ID 0 has none to look up.
    if (KSDictionary::exportWithGUID(options) && item->itemID() != 0)
        addLinkGroup(*extendedData, item->itemID(), hasSystemRelationship);
    return extendedData;
}

// Field type names for Schema elements. The "dtx:" names go beyond the standard KML types, and a
// value type not listed falls back to "string".
std::string TRKMLExportDAO::schemaFieldTypeStringFromPropertyValueType(uint8_t valueType) {
    switch (valueType) {
    case TRPropertyValueTypeInt32:
    case TRPropertyValueTypeInteger:
        return "int";
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        return "double";
    case TRPropertyValueTypeBool:
        return "bool";
    case TRPropertyValueTypePhoto:
        return "dtx:mediaref";
    case TRPropertyValueTypeFile:
        return "dtx:fileref";
    case TRPropertyValueTypeScript:
        return "dtx:script";
    default:
        return "string";
    }
}

bool TRKMLWriteSchemas(TRKMLExportState& state) {
    // The same option that stops the ExtendedData elements. Having nothing to declare is a
    // success, not an error.
    if (!state.options || !KSDictionary::exportCustomPropertiesToExtendedData(*state.options))
        return true;
    // Owns the shared store for the whole call when the state brings none, so that the raw pointer
    // stays valid.
    std::shared_ptr<TRUserDataDAO> shared;
    TRUserDataDAO* dao = state.dao;
    if (!dao) {
        shared = TRUserDataDAO::sharedDAO();
        dao = shared.get();
    }
    bool evaluated = KSDictionary::exportEvaluatedCustomPropertiesToExtendedData(*state.options);
    bool ok = writeSystemSchemas(state);
    // Public and array fields are defined in the store and are skipped without one. The feature
    // class schemas below can still be written.
    if (dao) {
        ok = writePublicSchemas(state, *dao, evaluated) && ok;
        ok = writeArraySchema(state, *dao) && ok;
    }
    return writeFeatureClassSchemas(state, dao, evaluated) && ok;
}
