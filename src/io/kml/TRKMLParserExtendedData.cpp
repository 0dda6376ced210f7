/*
 * Turns the ExtendedData of a KML element into typed property values of an item that already has
 * its id in the store. Each SchemaData is routed by its schema id: computed values are dropped,
 * label text and link GUIDs take their own paths, and other ids lead to a map from field name to
 * property, kept in the reader's members for later items. Values then either go to the store at
 * once or, when the property belongs to a feature class, are queued in the reader's relation map.
 * The type tables must be filled before the first field map is built, since the map stays cached.
 * A value that can't be stored is logged and reading goes on.
 */
#include "io/kml/TRKMLParser.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// One value per sample of a track.
constexpr TRItemPropertyType kPropertyTypeArray = 4;
// buildSchemaTypeTables pairs these with the scalar types, so one KML type name gives a scalar
// type in a SimpleField and an array type in a gx:SimpleArrayField.
constexpr TRPropertyValueType kValueTypeTextArray = 110;
constexpr TRPropertyValueType kValueTypeIntegerArray = 111;
constexpr TRPropertyValueType kValueTypeBoolArray = 112;
constexpr TRPropertyValueType kValueTypeNumberArray = 113;

// Every field of this schema holds a photo, whatever type it declares.
constexpr std::string_view kMediaSchemaID = "com.kesora.tr.custom-property.media";
// Ends before the separator on purpose: featureClassOfSchemaID looks at the next character, '/' or
// ':', to choose between lookup by name and by GUID.
constexpr std::string_view kFeatureClassSchemaPrefix = "TervioCustomFeatureClass";
constexpr std::string_view kSystemDataSchemaID = "TervioSystemData";
constexpr std::string_view kRelationshipSchemaID = "TervioSystemRelationship";

using PropertyList = std::vector<std::shared_ptr<TRPropertyItem>>;

// Judges by the id attribute, not by the name. Fields, SimpleData, array data and Data elements
// that pass this test are left out of the user's properties.
bool isOwnElement(const KSXMLElementDataRef& element) {
    return TRKMLParser::idIsTervio(element->attributeNamed("id"));
}

// Computed script values are written for other programs only; the program
// computes them again from the scripts.
bool isSkippedSchemaID(std::string_view schemaID) {
    // Both ids are compared whole and letter for letter. A different spelling here would send
    // these schemas down the ordinary path, where their fields become public properties.
    return schemaID == "TervioEvaluetedScriptCustomProperties" ||
           schemaID == "TervioEvaluetedScriptFeatureClassCustomPropertie";
}

// ---- Field maps

struct FieldDefinition {
    // The name attribute, by which SimpleData and gx:SimpleArrayData refer to the field. The
    // property carries the display name instead, so both have to be kept.
    std::string fieldName;
    std::shared_ptr<TRPropertyItem> property; // id 0 until bound or created
};

// Makes empty text count as missing, so that a fallback such as value_or also applies to an
// element that is present but blank.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

// Reads the field declarations of one kind and touches no store. A SimpleField with name "h", type
// "double" and displayName "Height" gives the field name "h" with a number property called
// "Height". Fields without a name attribute are dropped because no value could refer to them.
std::vector<FieldDefinition>
fieldDefinitionsOfSchema(const KSXMLElementData& schema, std::string_view fieldElementName,
                         TRItemPropertyType propertyType,
                         const std::unordered_map<std::string, uint32_t>& types,
                         TRPropertyValueType defaultValueType, bool allPhotos) {
    std::vector<FieldDefinition> definitions;
    for (const KSXMLElementDataRef& field :
         schema.subElementDatasAtPath(fieldElementName).value_or(KSXMLElementDataArray())) {
        if (isOwnElement(field))
            continue;
        std::optional<std::string> fieldName = field->attributeNamed("name");
        if (!fieldName)
            continue;
        std::string displayName =
            nonEmpty(field->objectForKeyedSubscript("displayName")).value_or(*fieldName);
        TRPropertyValueType valueType = defaultValueType;
        // The media schema overrides the declared type, so the type attribute isn't even looked at
        // in that case.
        if (allPhotos) {
            valueType = TRPropertyValueTypePhoto;
        } else if (auto type = field->attributeNamed("type")) {
            // The type name has to match a table key exactly. An unknown one keeps the default,
            // text or text array, so the field's values are still imported.
            auto found = types.find(*type);
            if (found != types.end())
                valueType = TRPropertyValueType(found->second);
        }
        definitions.push_back({*fieldName, TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                                               0, propertyType, valueType, displayName)});
    }
    return definitions;
}

// A text field of the file may carry the file name of a photo of the class.
bool relationBindsDefinition(const TRPropertyRelationItem& relation,
                             const TRPropertyItem& definition) {
    // Matches by display name and property type, then by value type with one exception in one
    // direction: a text field "Front" binds to the class's photo property "Front", but a photo
    // field doesn't bind to a text property.
    const auto& property = relation.property();
    if (!property || property->name() != definition.name() ||
        property->propertyType() != definition.propertyType())
        return false;
    return property->valueType() == definition.valueType() ||
           (property->valueType() == TRPropertyValueTypePhoto &&
            definition.valueType() == TRPropertyValueTypeText);
}

// Maps fields to properties the class already has and creates nothing. A field that matches no
// relation stays out of the map, and its values are then skipped; if several relations match, the
// first one is taken.
void bindDefinitionsToFeatureClass(const std::vector<FieldDefinition>& definitions,
                                   const TRUserFeatureClass& featureClass,
                                   TRKMLParser::FieldMap& map) {
    const auto& relations = featureClass.customPropertyRelations();
    for (const FieldDefinition& definition : definitions) {
        auto bound = std::find_if(relations.begin(), relations.end(), [&](const auto& relation) {
            return relation && relationBindsDefinition(*relation, *definition.property);
        });
        if (bound != relations.end())
            map[definition.fieldName] = (*bound)->property();
    }
}

// Used for schemas without a feature class. It finds or adds a public property for each
// definition; a field whose property can't be had is logged and left out, while the remaining
// fields still go in.
void createPublicPropertiesOfDefinitions(const std::vector<FieldDefinition>& definitions,
                                         TRUserDataDAO& dao, TRKMLParser::FieldMap& map) {
    for (const FieldDefinition& definition : definitions) {
        const TRPropertyItem& property = *definition.property;
        uint64_t propertyID = 0;
        KSError error;
        // An id of 0 is treated as a failure even when the call reports success, because the value
        // savers take 0 to mean that there is no property.
        if (!dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                property.name(), property.propertyType(), property.valueType(), &propertyID,
                &error) ||
            propertyID == 0) {
            KSLogError("Can not add property %@ of KML schema: %@", property.name(),
                       error.description());
            continue;
        }
        // The definition shares this property object with the map, so the id must be set on it:
        // saveSimpleDataValues and saveArrayDataValues skip a property whose id is 0.
        definition.property->setPropertyID(propertyID);
        map[definition.fieldName] = definition.property;
    }
}

// "TervioCustomFeatureClass/<name>": the newest class of that name in the
// user's store; "TervioCustomFeatureClass:<GUID>": the class of that GUID.
std::shared_ptr<TRUserFeatureClass> featureClassOfSchemaID(std::string_view schemaID) {
    // For "TervioCustomFeatureClass/Tree" the rest is "/Tree" and the name looked up is "Tree". A
    // null result, whether from an unrelated id, an unknown name or another separator, makes the
    // caller treat the schema as an ordinary one with public properties.
    if (!schemaID.starts_with(kFeatureClassSchemaPrefix))
        return nullptr;
    std::string_view rest = schemaID.substr(kFeatureClassSchemaPrefix.size());
    if (rest.starts_with('/')) {
        std::string name(rest.substr(1));
        std::shared_ptr<TRUserFeatureClass> featureClass;
        // The reader runs on its connection's delivery thread while its
        // caller waits for the parse: a caller importing inside its own
        // transaction lends it the store's lock; otherwise it takes it.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
                dao.latestItemOfNameAndTypeWithDetail(name, TRItemTypeFeatureClass, true));
        });
        if (featureClass)
            return featureClass;
    }
    if (rest.starts_with(':'))
        return TRUserFeatureClassManager::sharedManager().featureClassOfGUID(
            std::string(rest.substr(1)));
    return nullptr;
}

// The caches of one parse: a schema's fields are bound, and its public
// properties created, once for every placemark that uses it.
struct SchemaCaches {
    // These refer to the reader's own members, so the struct can be rebuilt for each ExtendedData
    // without losing anything. The keys are schema ids without the leading '#'.
    std::map<std::string, TRKMLParser::FieldMap>& fieldMaps;
    std::map<std::string, std::shared_ptr<TRUserFeatureClass>>& featureClasses;
    std::map<std::string, PropertyList>& featureClassProperties;
};

// The same KML type name can stand in both tables with different results, so scalar and array
// fields must each be looked up in their own.
struct SchemaTypeTables {
    const std::unordered_map<std::string, uint32_t>& simple;
    const std::unordered_map<std::string, uint32_t>& array;
};

// Scalar and array fields end up in one map under their field names. Arrays are handled second, so
// if both kinds use the same name and both get a property, the array's property replaces the
// scalar one.
TRKMLParser::FieldMap fieldMapOfSchema(const KSXMLElementData& schema, const std::string& schemaID,
                                       const SchemaTypeTables& types,
                                       const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                       TRUserDataDAO& dao) {
    TRKMLParser::FieldMap map;
    bool allPhotos = schemaID == kMediaSchemaID;
    std::vector<FieldDefinition> simpleFields =
        fieldDefinitionsOfSchema(schema, "SimpleField", TRItemPropertyTypeUserDefine, types.simple,
                                 TRPropertyValueTypeText, allPhotos);
    std::vector<FieldDefinition> arrayFields = fieldDefinitionsOfSchema(
        schema, "gx:SimpleArrayField", kPropertyTypeArray, types.array, kValueTypeTextArray, false);
    for (const auto* definitions : {&simpleFields, &arrayFields}) {
        if (featureClass)
            bindDefinitionsToFeatureClass(*definitions, *featureClass, map);
        else
            createPublicPropertiesOfDefinitions(*definitions, dao, map);
    }
    return map;
}

// Returns a reference into the cache. It stays valid while further schemas are added, because
// inserting into a std::map doesn't move existing entries.
const TRKMLParser::FieldMap&
cachedFieldMapOfSchemaID(const std::string& schemaID, const KSXMLElementDataRef& root,
                         const std::map<std::string, KSXMLElementDataRef>& collectedSchemas,
                         const SchemaTypeTables& types, TRUserDataDAO& dao, SchemaCaches& caches) {
    auto cached = caches.fieldMaps.find(schemaID);
    if (cached != caches.fieldMaps.end())
        return cached->second;
    // The entry is made before the schema is looked for. With an unknown id it remains empty, so
    // later items using that id get the empty map at once, with no second search or log line.
    TRKMLParser::FieldMap& map = caches.fieldMaps[schemaID];
    // A Schema already in the element tree takes precedence over one of the same id collected by
    // the style pass.
    KSXMLElementDataRef schema =
        root ? root->subElementDataAtPathWithAttributeIsEqualTo("Document>Schema", "id", schemaID)
             : nullptr;
    if (!schema) {
        // Not read yet: a Schema the first pass found further on.
        auto collected = collectedSchemas.find(schemaID);
        if (collected != collectedSchemas.end())
            schema = collected->second;
    }
    if (!schema) {
        KSLogError("No Schema of id %@ in the KML document", schemaID);
        return map;
    }
    // The class has to be known before the fields are mapped, as it decides whether they bind to
    // existing properties or create public ones.
    std::shared_ptr<TRUserFeatureClass> featureClass = featureClassOfSchemaID(schemaID);
    map = fieldMapOfSchema(*schema, schemaID, types, featureClass, dao);
    if (featureClass) {
        caches.featureClasses[schemaID] = featureClass;
        // Holds the class's properties whether or not this schema declares them.
        // isFeatureClassProperty searches this list to decide which values are queued.
        PropertyList& properties = caches.featureClassProperties[schemaID];
        for (const auto& relation : featureClass->customPropertyRelations())
            if (relation && relation->property())
                properties.push_back(relation->property());
    }
    return map;
}

// ---- Values

// What one SchemaData writes on the item.
struct SchemaValueTarget {
    // Bundles references to the reader's state for one SchemaData and one item. It owns none of
    // it, so it must not be kept beyond the loop step that builds it.
    TRUserDataDAO& dao;
    uint64_t itemID;
    // The folder file names of the document are relative to, and where
    // such files may be read from.
    const std::optional<std::string>& folder;
    // Nil: the folder is the only place files may be read from.
    const TRKMLPathPolicy* pathPolicy;
    // Holds null for a schema without a feature class. The property list is then empty as well, so
    // no value is queued.
    const std::shared_ptr<TRUserFeatureClass>& featureClass;
    const PropertyList& featureClassProperties;
    // Values of the class's properties wait for the store copy, which binds
    // the class first.
    TRKMLParser::RelationMap& deferredRelations;
};

// A file named by the document that may be read: inside the allowed folders
// (links resolved), and an image where a photo is wanted.
std::optional<std::string> readableFileOfContent(const std::optional<std::string>& content,
                                                 const SchemaValueTarget& target, bool image) {
    // Content with "://" is taken for a URL and not read as a file. Without a folder there is
    // nothing to resolve a relative name against, so no file is used at all.
    if (!content || content->empty() || content->find("://") != std::string::npos || !target.folder)
        return std::nullopt;
    // Without a shared policy, a temporary one is made with the document's folder as its root, so
    // the same path check runs either way.
    std::optional<std::string> path =
        target.pathPolicy
            ? target.pathPolicy->regularFileOfHrefInFolder(*content, *target.folder)
            : TRKMLPathPolicy(*target.folder).regularFileOfHrefInFolder(*content, *target.folder);
    if (!path) {
        KSLogError("KML file reference %@ is missing or outside the import folders", *content);
        return std::nullopt;
    }
    if (image && !TRKMLPathPolicy::isImageFileAtPath(*path)) {
        KSLogError("KML photo reference %@ is no image", *content);
        return std::nullopt;
    }
    return path;
}

// Compares ids rather than pointers, so two objects that describe the same stored property count
// as equal.
bool isFeatureClassProperty(const SchemaValueTarget& target, const TRPropertyItem& property) {
    return std::any_of(
        target.featureClassProperties.begin(), target.featureClassProperties.end(),
        [&](const auto& own) { return own && own->propertyID() == property.propertyID(); });
}

// Stores a value straight away. A failure is only logged, so one bad value doesn't cost the item
// its others. The relation must have a property, since the log line reads its name.
void writeRelation(const SchemaValueTarget& target,
                   const std::shared_ptr<TRPropertyRelationItem>& relation) {
    KSError error;
    if (!target.dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
            target.itemID, relation, target.featureClass, nullptr, &error))
        KSLogError("Can not save value of property %@ from KML: %@", relation->property()->name(),
                   error.description());
}

// The single point where an ordinary value is either queued or written. Writing a class value
// directly would put it on the item before the class is bound.
void saveRelation(const SchemaValueTarget& target,
                  const std::shared_ptr<TRPropertyRelationItem>& relation) {
    if (isFeatureClassProperty(target, *relation->property()))
        target.deferredRelations[target.itemID].push_back(relation);
    else
        writeRelation(target, relation);
}

// Attaches the file as the value; false when it could not be stored.
bool attachFileValue(const SchemaValueTarget& target, const TRPropertyItem& property,
                     const std::string& path) {
    // Anything that isn't a photo takes the file route, so callers should pass only photo or file
    // properties. The delete-source argument is false in both calls: the file belongs to the
    // user's import folder and has to stay there.
    KSError error;
    uint64_t attachedID = 0;
    bool attached =
        property.valueType() == TRPropertyValueTypePhoto
            ? target.dao
                  .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                      path, property.propertyID(), target.itemID, false, {}, &attachedID, nullptr,
                      &error)
            : target.dao
                  .updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                      path, property.propertyID(), target.itemID, false, {}, &attachedID, nullptr,
                      &error);
    if (!attached)
        KSLogError("Can not store file %@ of property %@ from KML: %@", path, property.name(),
                   error.description());
    return attached;
}

// Photo and file values. The store copy reads the files of deferred values
// from their absolute paths, so those carry the checked path (or nothing).
void saveFileValue(const SchemaValueTarget& target, const std::shared_ptr<TRPropertyItem>& property,
                   const std::optional<std::string>& content) {
    // The property's type decides, not the field's declared one. A text field bound to a photo
    // property of the class therefore gets the image check too.
    bool photo = property->valueType() == TRPropertyValueTypePhoto;
    std::optional<std::string> path = readableFileOfContent(content, target, photo);
    if (isFeatureClassProperty(target, *property)) {
        DTValue value = DTValue::stringValueOf(path.value_or(std::string()));
        target.deferredRelations[target.itemID].push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(property, &value));
        return;
    }
    if (path && attachFileValue(target, *property, *path))
        return;
    // Reached when there is no readable file or storing it failed. The item still gets the
    // property, with image or file id 0 in place of a real one.
    DTValue none = photo ? TRPropertyRelationItem::valueOfImageID(0)
                         : TRPropertyRelationItem::valueOfFileID(0);
    writeRelation(target, TRPropertyRelationItem::relationWithPropertyAndValue(property, &none));
}

// Writes the scalar values of one SchemaData. A value whose field is missing from the map, for
// example because it matched nothing in the feature class, is passed over without a log line.
void saveSimpleDataValues(const KSXMLElementData& schemaData, const TRKMLParser::FieldMap& map,
                          const SchemaValueTarget& target) {
    for (const KSXMLElementDataRef& data :
         schemaData.subElementDatasAtPath("SimpleData").value_or(KSXMLElementDataArray())) {
        if (isOwnElement(data))
            continue;
        auto found = map.find(data->attributeNamed("name").value_or(std::string()));
        if (found == map.end() || !found->second || found->second->propertyID() == 0)
            continue;
        const std::shared_ptr<TRPropertyItem>& property = found->second;
        // Photo and file values hold a file name that has to be checked and attached, so they must
        // leave here before the generic path below reads the content as formatted text.
        if (property->valueType() == TRPropertyValueTypePhoto ||
            property->valueType() == TRPropertyValueTypeFile) {
            saveFileValue(target, property, data->content());
            continue;
        }
        saveRelation(target, TRPropertyRelationItem::relationWithPropertyAndFormattedString(
                                 property, data->content()));
    }
}

// The samples of a track, joined the way the program keeps array values.
void saveArrayDataValues(const KSXMLElementData& schemaData, const TRKMLParser::FieldMap& map,
                         const SchemaValueTarget& target) {
    for (const KSXMLElementDataRef& arrayData :
         schemaData.subElementDatasAtPath("gx:SimpleArrayData").value_or(KSXMLElementDataArray())) {
        if (isOwnElement(arrayData))
            continue;
        auto found = map.find(arrayData->attributeNamed("name").value_or(std::string()));
        if (found == map.end() || !found->second || found->second->propertyID() == 0)
            continue;
        // Collects the samples in document order as one comma-separated text: 3, 4 and 5 become
        // "3,4,5". An array without samples leaves it empty and is not saved.
        std::string joined;
        bool first = true;
        for (const KSXMLElementDataRef& value :
             arrayData->subElementDatasAtPath("gx:value").value_or(KSXMLElementDataArray())) {
            // The separator depends on a flag, not on whether the text is still empty. With an
            // empty first sample followed by 5 the result is ",5"; testing for empty text would
            // give "5" and shift the later samples by one place.
            if (!first)
                joined += ',';
            first = false;
            // Commas inside a sample are escaped so that they can't be mistaken for separators. A
            // gx:value without content counts as an empty sample and keeps its place.
            joined += KSString::stringByAddingDashExcapseForSeperator(
                value->content().value_or(std::string()), ',');
        }
        // Counted in characters: one sample of one accented letter is still
        // a single character, however many bytes it takes.
        if (KSString::length(joined) < 2)
            continue;
        saveRelation(target, TRPropertyRelationItem::relationWithPropertyAndFormattedString(
                                 found->second, joined));
    }
}

// ---- Marks of the program's own writer

std::optional<std::string> simpleDataContentOfName(const KSXMLElementData& schemaData,
                                                   std::string_view name) {
    // Gives nil both when there is no SimpleData of that name and when it has no content, so
    // callers handle the two cases alike.
    KSXMLElementDataRef data =
        schemaData.subElementDataAtPathWithAttributeIsEqualTo("SimpleData", "name", name);
    return data ? data->content() : std::nullopt;
}

// Writes the label text directly to the item, without a property. A missing or empty expression
// leaves the item's label untouched.
void saveLabelExpression(const KSXMLElementData& schemaData, TRUserDataDAO& dao, uint64_t itemID) {
    std::optional<std::string> label = nonEmpty(simpleDataContentOfName(schemaData, "LABEL_EXPR"));
    if (label && !dao.updateItemOfIDLabelText(itemID, label))
        KSLogError("Can not save label expression of item %lu from KML", itemID);
}

// Splits a comma-separated list and drops the blanks, so "A, ,B" records A and B. It returns
// before touching the map when nothing is left, so items without links get no empty entry.
void recordLinkGUIDs(const KSXMLElementData& schemaData, std::string_view name, uint64_t itemID,
                     TRKMLParser::GUIDMap& guidsOfItems) {
    std::optional<std::string> content = simpleDataContentOfName(schemaData, name);
    if (!content)
        return;
    std::vector<std::string> guids;
    for (std::string& guid :
         KSString::componentsTrimmedWhitespaceAndSeparatedByString(*content, ","))
        if (!guid.empty())
            guids.push_back(std::move(guid));
    if (guids.empty())
        return;
    // Appends instead of assigning, so several relationship blocks on one item add up. Duplicates
    // are kept.
    auto& recorded = guidsOfItems[itemID];
    recorded.insert(recorded.end(), guids.begin(), guids.end());
}

// Untyped name and value pairs become public properties of any type.
void saveDataElements(const KSXMLElementData& extendedData, TRUserDataDAO& dao, uint64_t itemID) {
    // Takes the display name first and the name attribute second. A Data with name "h", no
    // displayName and the value 12 gives the property "h" the text "12". Without a usable name or
    // a value element, the pair is skipped.
    for (const KSXMLElementDataRef& data :
         extendedData.subElementDatasAtPath("Data").value_or(KSXMLElementDataArray())) {
        if (isOwnElement(data))
            continue;
        std::optional<std::string> name = nonEmpty(data->objectForKeyedSubscript("displayName"));
        if (!name)
            name = nonEmpty(data->attributeNamed("name"));
        std::optional<std::string> value = data->objectForKeyedSubscript("value");
        if (!name || !value)
            continue;
        uint64_t propertyID = 0;
        KSError error;
        // No schema cache is involved here: the store is asked for every pair, and reusing a
        // property of the same name keeps repeated pairs on one property.
        if (!dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                name, TRItemPropertyTypeUserDefine, TRPropertyValueTypeAny, &propertyID, &error) ||
            propertyID == 0) {
            KSLogError("Can not add property %@ of KML data: %@", *name, error.description());
            continue;
        }
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            propertyID, TRItemPropertyTypeUserDefine, TRPropertyValueTypeAny, *name);
        auto relation =
            TRPropertyRelationItem::relationWithPropertyAndFormattedString(property, *value);
        // Passes no feature class and writes at once. Pairs don't go through the queue, even when
        // a SchemaData has given the item a class.
        if (!dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                itemID, relation, nullptr, nullptr, &error))
            KSLogError("Can not save value of %@ from KML data: %@", *name, error.description());
    }
}

} // namespace

// Fills both lookup tables used for the type attribute of schema fields. It has to run before the
// first schema is mapped: with empty tables each field would get the default text type, and the
// cache would keep that.
void TRKMLParser::buildSchemaTypeTables() {
    // A type without an array form stays out of the array table, so a gx:SimpleArrayField declared
    // as "dtx:mediaref" falls back to a text array.
    auto add = [this](std::initializer_list<const char*> names, TRPropertyValueType simpleType,
                      std::optional<TRPropertyValueType> arrayType) {
        for (const char* name : names) {
            m_schemaFieldTypes[name] = uint32_t(simpleType);
            if (arrayType)
                m_schemaFieldArrayTypes[name] = uint32_t(*arrayType);
        }
    };
    add({"string", "xsd:string"}, TRPropertyValueTypeText, kValueTypeTextArray);
    // Signed, unsigned and short types all become the one integer type; the declared width and
    // sign are not kept.
    add({"int", "uint", "short", "ushort", "xsd:int", "xsd:uint", "xsd:short", "xsd:ushort"},
        TRPropertyValueTypeInteger, kValueTypeIntegerArray);
    add({"float", "double", "xsd:float", "xsd:double"}, TRPropertyValueTypeNumber,
        kValueTypeNumberArray);
    add({"bool", "xsd:bool"}, TRPropertyValueTypeBool, kValueTypeBoolArray);
    add({"dtx:mediaref"}, TRPropertyValueTypePhoto, std::nullopt);
    add({"dtx:fileref"}, TRPropertyValueTypeFile, std::nullopt);
    add({"dtx:script"}, TRPropertyValueTypeScript, std::nullopt);
}

// A null element is normal and means the item has no extended data. The other conditions are
// duties of the caller: the item must already be saved, because values are attached by its id, and
// parse-only mode has no store to write to.
void TRKMLParser::saveExtendedDataFromElementToItemOfID(const KSXMLElementDataRef& element,
                                                        uint64_t itemID) {
    if (!element)
        return;
    if (!KSExpect(m_addToDB && m_userDataDAO && itemID != 0 && element->name() == "ExtendedData"))
        return;
    SchemaTypeTables types{m_schemaFieldTypes, m_schemaFieldArrayTypes};
    SchemaCaches caches{m_sharedSchemasByUrl, m_sharedFeatureClassesByUrl,
                        m_sharedFeatureClassPropertiesByUrl};
    for (const KSXMLElementDataRef& schemaData :
         element->subElementDatasAtPath("SchemaData").value_or(KSXMLElementDataArray())) {
        // Only references within the same document are followed: "#trees" gives the id "trees". A
        // URL without a leading '#', or a missing attribute, skips the block.
        std::string schemaURL = schemaData->attributeNamed("schemaUrl").value_or(std::string());
        if (!schemaURL.starts_with('#'))
            continue;
        std::string schemaID = schemaURL.substr(1);
        if (isSkippedSchemaID(schemaID))
            continue;
        // The program's own schemas have to be caught before the field lookup; otherwise their
        // entries would be treated as user fields.
        if (schemaID == kSystemDataSchemaID) {
            saveLabelExpression(*schemaData, *m_userDataDAO, itemID);
            continue;
        }
        if (schemaID == kRelationshipSchemaID) {
            // Links are recorded only when GUIDs are synchronized. The continue stands outside
            // this test, so the block never reaches the property path in either case.
            if (m_syncWithGUID) {
                recordLinkGUIDs(*schemaData, "LINK_FROM", itemID, m_itemIDWithLinkFromItemGUIDs);
                recordLinkGUIDs(*schemaData, "LINK_TO", itemID, m_itemIDWithLinkToItemGUIDs);
            }
            continue;
        }
        const FieldMap& map = cachedFieldMapOfSchemaID(
            schemaID, rootElementData(), sharedSchemaDataDict, types, *m_userDataDAO, caches);
        // The lookup above has filled this entry if the schema names a class. If not, the index
        // operator adds a null entry, which serves as "no class" from here on.
        const std::shared_ptr<TRUserFeatureClass>& featureClass =
            m_sharedFeatureClassesByUrl[schemaID];
        // Stands before the test for an empty map, so an item gets its class even when none of the
        // schema's fields could be bound. If several schemas name a class, the last one wins.
        if (featureClass)
            m_itemIDWithFeatureClass[itemID] = featureClass;
        if (map.empty())
            continue;
        SchemaValueTarget target{*m_userDataDAO,
                                 itemID,
                                 importFolderPath,
                                 m_pathPolicy.get(),
                                 featureClass,
                                 m_sharedFeatureClassPropertiesByUrl[schemaID],
                                 m_itemIDWithFeatureClassPropertyRelations};
        saveSimpleDataValues(*schemaData, map, target);
        saveArrayDataValues(*schemaData, map, target);
    }
    // Runs once after the loop and regardless of it, since Data pairs need no schema and may stand
    // beside SchemaData blocks.
    saveDataElements(*element, *m_userDataDAO, itemID);
}
