/*
 * Decides what each layer of an imported file becomes and remembers the previous choices. A layer
 * mapping starts from the layer itself and a matching stored feature class; a configuration
 * gathers the mappings and, when the remembered one has the same layout, takes its choices over.
 * System fields refer to attribute mappings by pointer, so a copy has to redirect them to its own
 * attribute mappings. The remembered configuration is shared by the whole process, guarded by a
 * mutex and copied on the way in and out, so later edits to a caller's mappings do not change it.
 */
#include "io/gdal/TRLayerMapping.h"

#include <mutex>

#include "io/gdal/TRGDALLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Allocated once and not freed, like the configuration below, so both stay usable while other
// statics are destroyed at exit.
std::mutex& layerMappingLastMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<TRLayersMappingConfiguration>& layerMappingLast() {
    static auto* last = new std::shared_ptr<TRLayersMappingConfiguration>;
    return *last;
}

// The first attribute mapping of the layer with the name; value types are
// not compared.
std::shared_ptr<TRAttributeMapping> layerMappingAttributeNamed(const TRLayerMapping& layer,
                                                               const std::string& name) {
    for (const auto& mapping : layer.attributeMappings())
        if (mapping->attrName() == name)
            return mapping;
    return nullptr;
}

// The order of the fields does not matter: {NAME, WIDTH} matches {WIDTH, NAME}, but not {NAME,
// WIDTH, TYPE}, whose count differs. Success guarantees that each attribute name of now exists in
// last, which layerMappingCarryOver relies on.
bool layerMappingLayoutMatches(const TRLayerMapping& now, const TRLayerMapping& last,
                               bool compareNames) {
    if (compareNames && now.layerName() != last.layerName())
        return false;
    if (now.geometryType() != last.geometryType() ||
        now.attributeMappings().size() != last.attributeMappings().size())
        return false;
    for (const auto& mapping : now.attributeMappings())
        if (!layerMappingAttributeNamed(last, mapping->attrName()))
            return false;
    return true;
}

// Call it only with a pair that layerMappingLayoutMatches accepted: the partner of each attribute
// is used without a null check.
void layerMappingCarryOver(TRLayerMapping& now, const TRLayerMapping& last) {
    // A CRS the new layer already has wins; the remembered one only fills a gap.
    if (!now.crs() && last.crs())
        now.setCrs(last.crs());
    now.setImportAsFolder(last.importAsFolder());
    now.setImportAsGISLayer(last.importAsGISLayer());
    now.setIgnore(last.ignore());
    // The class is looked up again by its ID, so now gets what the manager holds at this moment,
    // not the remembered object. With ID 0, or when the manager finds none, now keeps the class it
    // already had.
    if (last.featureClass() && last.featureClass()->itemID() != 0) {
        if (auto stored = TRUserFeatureClassManager::sharedManager().featureClassOfID(
                last.featureClass()->itemID()))
            now.setFeatureClass(stored);
    }
    for (const auto& mapping : now.attributeMappings()) {
        auto partner = layerMappingAttributeNamed(last, mapping->attrName());
        mapping->setMapToCustomProperty(partner->mapToCustomProperty());
        // The partner belongs to last, so its system fields are looked up there, while the entry
        // written to now must point at now's own mapping. If WIDTH filled Scale last time, the new
        // WIDTH does too.
        for (TRLayerMappingSystemField field : last.systemFieldsOfAttributeMapping(partner))
            now.setAttributeMappingForSystemField(mapping, field);
    }
}

} // namespace

// ---- Attribute mapping ----

std::shared_ptr<TRAttributeMapping>
TRAttributeMapping::mappingForAttributeNameValueType(std::string attrName, int32_t valueType) {
    auto mapping = std::make_shared<TRAttributeMapping>(std::move(attrName), valueType);
    mapping->setMapToCustomProperty(true);
    return mapping;
}

// ---- Layer mapping ----

std::shared_ptr<TRLayerMapping> TRLayerMapping::mappingForImportOfLayer(const TRGDALLayer& layer) {
    std::shared_ptr<TRUserFeatureClass> featureClass;
    // Share uploads map their layers on a connection's thread.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // No stored item, or one that is not a user feature class, leaves this null, and the
        // constructor then creates an empty class.
        featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao.latestItemOfNameAndTypeSubtypeWithDetail(
                layer.name(), TRItemTypeFeatureClass,
                TRGDALLayer::featureClassPreferTypeFromGeometryType(layer.geometryType()), true));
    });
    auto mapping =
        initWithLayerNameGeometryTypeFeatureClass(layer.name(), layer.geometryType(), featureClass);
    mapping->setFeatureCount(layer.featureCount());
    mapping->setCanHaveCRS(layer.canHaveCRS());
    mapping->setCrs(layer.crs());
    for (const auto& field : layer.fields()) {
        if (!field)
            continue;
        auto attribute =
            TRAttributeMapping::mappingForAttributeNameValueType(field->name(), field->valueType());
        mapping->addAttributesMapping(attribute);
        if (field->name() == "BlockScale")
            mapping->setAttributeMappingForSystemField(attribute, TRLayerMappingSystemFieldScale);
        else if (field->name() == "BlockAngle")
            mapping->setAttributeMappingForSystemField(attribute,
                                                       TRLayerMappingSystemFieldIconRotate);
    }
    return mapping;
}

TRLayerMapping::TRLayerMapping(std::string layerName, uint32_t geometryType,
                               std::shared_ptr<TRUserFeatureClass> featureClass)
    : layerName_(std::move(layerName)), geometryType_(geometryType),
      featureClass_(featureClass ? std::move(featureClass)
                                 : std::make_shared<TRUserFeatureClass>()) {
    // Exactly one of the two flags is set here; the setters change them separately and do not keep
    // them opposite.
    importAsGISLayer_ = TRGDALLayer::gisLayerGeometryTypeFromGeometryType(geometryType) != 0;
    importAsFolder_ = !importAsGISLayer_;
    attributeMappings_.reserve(24);
}

std::shared_ptr<TRLayerMapping> TRLayerMapping::copy() const {
    // The member-wise copy brings the plain values but also the source's attribute pointers. Both
    // containers are therefore emptied and refilled, or edits to the copy would show in the
    // original.
    auto copied = std::make_shared<TRLayerMapping>(*this);
    copied->attributeMappings_.clear();
    copied->attributeMappingOfSystemFieldDict_.clear();
    // Leads from each original to its copy. If one attribute fills both Title and Notes, both
    // entries end up at the same copy, and systemFieldsOfAttributeMapping still finds the two
    // fields.
    std::map<const TRAttributeMapping*, std::shared_ptr<TRAttributeMapping>> copies;
    for (const auto& mapping : attributeMappings_) {
        auto copy = mapping->copy();
        copies[mapping.get()] = copy;
        copied->attributeMappings_.push_back(copy);
    }
    for (const auto& [field, mapping] : attributeMappingOfSystemFieldDict_) {
        auto found = copies.find(mapping.get());
        // A system field filled by a mapping that is not among the fields
        // keeps a copy of its own.
        copied->attributeMappingOfSystemFieldDict_[field] =
            found != copies.end() ? found->second : mapping->copy();
    }
    return copied;
}

const std::set<TRLayerMappingSystemField>& TRLayerMapping::allSystemFields() {
    // Has to list the same codes as the constants in the header, from 0 (GUID) to 9 (ReferTo).
    static const auto* fields =
        new std::set<TRLayerMappingSystemField>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    return *fields;
}

std::optional<std::string> TRLayerMapping::titleOfSystemField(TRLayerMappingSystemField field) {
    // Indexed by the field code, so the order must follow the constants: code 3 picks the Scale
    // key. The check below keeps codes from 10 up from reading past the end.
    static const char* const keys[] = {
        "LayerMapping_SysField_GUID_TT",       "LayerMapping_SysField_Title_TT",
        "LayerMapping_SysField_Notes_TT",      "LayerMapping_SysField_Scale_TT",
        "LayerMapping_SysField_IconRotate_TT", "LayerMapping_SysField_LableExpression_TT",
        "LayerMapping_SysField_LableText_TT",  "LayerMapping_SysField_LinkFrom_TT",
        "LayerMapping_SysField_LinkTo_TT",     "LayerMapping_SysField_ReferTo_TT"};
    if (field > TRLayerMappingSystemFieldReferTo)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(keys[field], std::nullopt);
}

int32_t TRLayerMapping::valueTypeOfSystemField(TRLayerMappingSystemField field) {
    return field == TRLayerMappingSystemFieldScale || field == TRLayerMappingSystemFieldIconRotate
               ? TRPropertyValueTypeDouble
               : TRPropertyValueTypeText;
}

void TRLayerMapping::addAttributesMapping(const std::shared_ptr<TRAttributeMapping>& mapping) {
    if (mapping)
        attributeMappings_.push_back(mapping);
}

// Returns the first match in the order the fields were added. Unlike layerMappingAttributeNamed it
// also compares the value type, so a field of the same name with another type is passed over.
std::shared_ptr<TRAttributeMapping>
TRLayerMapping::attributeMappingOfNameValueType(const std::string& name, int32_t valueType) const {
    for (const auto& mapping : attributeMappings_)
        if (mapping->attrName() == name && mapping->valueType() == valueType)
            return mapping;
    return nullptr;
}

std::shared_ptr<TRAttributeMapping>
TRLayerMapping::attributeMappingForSystemField(TRLayerMappingSystemField field) const {
    auto found = attributeMappingOfSystemFieldDict_.find(field);
    return found != attributeMappingOfSystemFieldDict_.end() ? found->second : nullptr;
}

bool TRLayerMapping::attributeMapToSystemField(
    const std::shared_ptr<TRAttributeMapping>& mapping) const {
    return !systemFieldsOfAttributeMapping(mapping).empty();
}

// Compares pointers, not contents: an attribute taken from a copy of this layer mapping gives an
// empty set even if its name and type are equal. One attribute may fill several fields, hence a
// set.
std::set<TRLayerMappingSystemField> TRLayerMapping::systemFieldsOfAttributeMapping(
    const std::shared_ptr<TRAttributeMapping>& mapping) const {
    std::set<TRLayerMappingSystemField> fields;
    if (!mapping)
        return fields;
    for (const auto& [field, filler] : attributeMappingOfSystemFieldDict_)
        if (filler == mapping)
            fields.insert(field);
    return fields;
}

// A system field has at most one attribute, so a new one replaces the old. The attribute need not
// be among attributeMappings(); copy() allows for that.
void TRLayerMapping::setAttributeMappingForSystemField(
    const std::shared_ptr<TRAttributeMapping>& mapping, TRLayerMappingSystemField field) {
    if (mapping)
        attributeMappingOfSystemFieldDict_[field] = mapping;
    else
        attributeMappingOfSystemFieldDict_.erase(field);
}

// ---- Configuration ----

std::shared_ptr<TRLayersMappingConfiguration> TRLayersMappingConfiguration::copy() const {
    LayerMappings copies;
    for (const auto& mapping : layerMappings_)
        copies.push_back(mapping->copy());
    return initWithLayerMappings(std::move(copies));
}

// When layers share a name, the first one is returned.
std::shared_ptr<TRLayerMapping>
TRLayersMappingConfiguration::layerMappingOfName(const std::string& name) const {
    for (const auto& mapping : layerMappings_)
        if (mapping->layerName() == name)
            return mapping;
    return nullptr;
}

std::shared_ptr<TRLayersMappingConfiguration>
TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(
    LayerMappings layerMappings) {
    auto configuration = initWithLayerMappings(std::move(layerMappings));
    auto last = lastConfiguration();
    if (!last || last->layerMappings_.size() != configuration->layerMappings_.size())
        return configuration;
    // A single layer is matched without its name, so choices made for a one-layer file "roads"
    // also apply to a one-layer file "tracks" with the same geometry type and field names. With
    // several layers the names must match too.
    bool compareNames = configuration->layerMappings_.size() != 1;
    // Partners are found for all layers before anything is changed. If the last of three layers
    // has no match, the first two are returned untouched as well.
    std::vector<std::shared_ptr<TRLayerMapping>> partners;
    for (const auto& now : configuration->layerMappings_) {
        std::shared_ptr<TRLayerMapping> partner;
        for (const auto& candidate : last->layerMappings_)
            if (layerMappingLayoutMatches(*now, *candidate, compareNames)) {
                partner = candidate;
                break;
            }
        if (!partner)
            return configuration;
        partners.push_back(partner);
    }
    // partners[i] belongs to layer i, since the loop above adds one partner per layer or returns.
    for (size_t i = 0; i < partners.size(); ++i)
        layerMappingCarryOver(*configuration->layerMappings_[i], *partners[i]);
    return configuration;
}

void TRLayersMappingConfiguration::setLastConfiguration(
    const std::shared_ptr<TRLayersMappingConfiguration>& last) {
    // Copied before the lock is taken, so the mutex covers only the exchange of the pointer. Null
    // clears the remembered configuration.
    auto copied = last ? last->copy() : nullptr;
    std::lock_guard lock(layerMappingLastMutex());
    layerMappingLast() = std::move(copied);
}

std::shared_ptr<TRLayersMappingConfiguration> TRLayersMappingConfiguration::lastConfiguration() {
    std::shared_ptr<TRLayersMappingConfiguration> last;
    {
        // Only the pointer is taken under the lock; it keeps the configuration alive if another
        // thread replaces it meanwhile. Copying after the unlock works because the stored
        // configuration is replaced as a whole, not edited in place.
        std::lock_guard lock(layerMappingLastMutex());
        last = layerMappingLast();
    }
    return last ? last->copy() : nullptr;
}
