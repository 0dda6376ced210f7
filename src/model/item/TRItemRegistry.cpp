/*
 * Answers questions about item types from a constant table of ids with flag bits and from a map of
 * ids to class objects filled at run time. The table decides which ids may enter the map, so a
 * class can be found only for an id with a row. The first call that needs the map creates it and
 * fills in the model's own classes. Class lookups share its mutex and registration takes it
 * exclusively, while the flag questions read the constant table without a lock.
 */
#include "model/item/TRItemRegistry.h"

#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "foundation/log/KSFileLog.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"

namespace {

// The table combines these by bitwise or, so each has to be a distinct power of two; a GIS layer
// is 4 | 16 = 20.
enum : uint8_t {
    kCategory = 1,
    kSubordinate = 2,
    kShowOnMap = 4,
    kAreaShape = 8,
    kSubitems = 16,
};

struct TypeRow {
    TRItemType typeID;
    uint8_t flags;
};

// The size has to match the rows: a larger one would add zero-filled entries and make id 0 a known
// type. A row with flags 0 still makes its id known, which matters to the tests that treat ids
// without a row differently.
constexpr std::array<TypeRow, 25> kTypes = {{
    {TRItemTypeCategory, kCategory | kSubitems},
    {TRItemTypePlacemark, kShowOnMap},
    {TRItemTypePolyline, kShowOnMap},
    {TRItemTypePolygon, kShowOnMap | kAreaShape},
    {TRItemTypeRegion, kShowOnMap | kAreaShape},
    {TRItemTypeMultiPolyline, kShowOnMap},
    {TRItemTypeTrackPath, kShowOnMap},
    {TRItemTypeEllipse, kShowOnMap | kAreaShape},
    {TRItemTypeCircle, kShowOnMap | kAreaShape},
    {TRItemTypeDirectionRoute, kShowOnMap},
    {TRItemTypeDirectionSegment, kSubordinate},
    {TRItemTypeDirectionStep, kSubordinate},
    {TRItemTypeImageOverlay, kShowOnMap},
    {TRItemTypeOfflineTiledMap, kShowOnMap},
    {TRItemTypeOnlineTiledMap, kShowOnMap},
    {TRItemTypeMultiLayerTiledMap, kCategory | kSubitems},
    {TRItemTypeDownloadTiledMap, kShowOnMap},
    {TRItemTypeTextOverlay, kShowOnMap},
    {TRItemTypeGISLayer, kShowOnMap | kSubitems},
    {TRItemTypeScreenshot, 0},
    {TRItemTypeShortcut, 0},
    {TRItemTypeFeatureClass, 0},
    {TRItemTypeFeatureClassRule, kSubordinate},
    {TRItemTypeDataItem, 0},
    {TRItemTypeDataTableItem, 0},
}};

const TypeRow* rowOfType(TRItemType typeID) {
    for (const TypeRow& row : kTypes) {
        if (row.typeID == typeID)
            return &row;
    }
    return nullptr;
}

TRItemTypeSet typesWithFlag(uint8_t flag) {
    TRItemTypeSet out;
    for (const TypeRow& row : kTypes) {
        if (row.flags & flag)
            out.insert(row.typeID);
    }
    return out;
}

struct Registry {
    std::shared_mutex mutex;
    // The pointers are not owned, and class objects have to outlive every lookup because entries
    // are never removed.
    std::map<TRItemType, const TRItemClass*> classes; // ascending ids
};

// The caller holds the mutex exclusively, or is the start-up code that still has the registry to
// itself.
bool registerLocked(Registry& r, TRItemType typeID, const TRItemClass& cls) {
    if (!rowOfType(typeID)) {
        KSLogError("Item type %llu is not a known type.", (unsigned long long)typeID);
        return false;
    }
    // emplace leaves an existing entry alone, so the first class keeps the id. Registering the
    // same class object again under its id counts as success.
    auto [it, inserted] = r.classes.emplace(typeID, &cls);
    if (!inserted && it->second != &cls) {
        KSLogError("Item type %llu is already registered for %s.", (unsigned long long)typeID,
                   it->second->name);
        return false;
    }
    return true;
}

// The classes of the model itself are registered on first use; classes of
// the layers above register themselves at launch.
Registry& registry() {
    // A static local is initialised once even when threads arrive together, so the list below
    // needs no lock. Nothing it calls may come back through registry(), since re-entering the
    // initialisation is undefined. Ids 30, 40, 41, 42, 50 and 70 have rows but are not in this
    // list, so they have no class until one is registered.
    static Registry* r = [] {
        auto* made = new Registry;
        registerLocked(*made, TRItemTypeCategory, TRUserCategory::classObject());
        registerLocked(*made, TRItemTypePlacemark, TRUserPlacemark::classObject());
        registerLocked(*made, TRItemTypeFeatureClass, TRUserFeatureClass::classObject());
        registerLocked(*made, TRItemTypeFeatureClassRule, TRUserFeatureClassRule::classObject());
        registerLocked(*made, TRItemTypePolyline, TRUserPolyline::classObject());
        registerLocked(*made, TRItemTypePolygon, TRUserPolygon::classObject());
        registerLocked(*made, TRItemTypeRegion, TRUserRegion::classObject());
        registerLocked(*made, TRItemTypeMultiPolyline, TRUserMultiPolyline::classObject());
        registerLocked(*made, TRItemTypeTrackPath, TRUserTrackPath::classObject());
        registerLocked(*made, TRItemTypeEllipse, TRUserEllipse::classObject());
        registerLocked(*made, TRItemTypeCircle, TRUserCircle::classObject());
        registerLocked(*made, TRItemTypeDirectionRoute, TRUserDirectionRoute::classObject());
        registerLocked(*made, TRItemTypeDirectionSegment,
                       TRMapDirectionSegmentAnnotation::classObject());
        registerLocked(*made, TRItemTypeDirectionStep, TRMapDirectionStepAnnotation::classObject());
        registerLocked(*made, TRItemTypeTextOverlay, TRUserTextOverlay::classObject());
        registerLocked(*made, TRItemTypeScreenshot, TRUserScreenshot::classObject());
        registerLocked(*made, TRItemTypeShortcut, TRUserShortcut::classObject());
        registerLocked(*made, TRItemTypeDataItem, TRUserDataItem::classObject());
        registerLocked(*made, TRItemTypeDataTableItem, TRUserDataTableItem::classObject());
        return made;
    }();
    return *r;
}

} // namespace

bool TRItemRegisterClassOfType(TRItemType typeID, const TRItemClass& cls) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return registerLocked(r, typeID, cls);
}

// The pointer may be used after the lock is released, as an entry is neither replaced nor removed
// once made.
const TRItemClass* TRItemClassOfType(TRItemType typeID) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.classes.find(typeID);
    return it == r.classes.end() ? nullptr : it->second;
}

TRItemType TRItemTypeOfClass(const TRItemClass& cls) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    // Exact matches are tried over the whole map first: if the class under 10 descended from the
    // one under 3, a single pass would answer 3 for it.
    for (const auto& [typeID, registered] : r.classes) {
        if (registered == &cls)
            return typeID;
    }
    // This finds the ancestor with the lowest id, which need not be the nearest one.
    for (const auto& [typeID, registered] : r.classes) {
        if (cls.isSubclassOfClass(*registered))
            return typeID;
    }
    return 0;
}

const TRItemTypeSet& TRAllItemTypes() {
    static const auto* all = [] {
        auto* made = new TRItemTypeSet;
        for (const TypeRow& row : kTypes)
            made->insert(row.typeID);
        return made;
    }();
    return *all;
}

bool TRItemTypeIsCategory(TRItemType typeID) {
    const TypeRow* row = rowOfType(typeID);
    return row && (row->flags & kCategory);
}

const TRItemTypeSet& TRCategoryItemTypes() {
    static const auto* set = new TRItemTypeSet(typesWithFlag(kCategory));
    return *set;
}

bool TRItemTypeIsSubordinate(TRItemType typeID) {
    if (typeID == 0)
        return false;
    const TypeRow* row = rowOfType(typeID);
    // An id without a row counts as subordinate: 23 gives true, while 101 has a row with flags 0
    // and gives false.
    return !row || (row->flags & kSubordinate);
}

// Holds 21, 22 and 2002. Unknown ids cannot be listed, so for them a lookup here differs from
// TRItemTypeIsSubordinate.
const TRItemTypeSet& TRSubordinateItemTypes() {
    static const auto* set = new TRItemTypeSet(typesWithFlag(kSubordinate));
    return *set;
}

bool TRUserItemTypeSupportShowOnMap(TRItemType typeID) {
    const TypeRow* row = rowOfType(typeID);
    return row && (row->flags & kShowOnMap);
}

bool TRItemTypeIsAreaShape(TRItemType typeID) {
    if (typeID == 0)
        return false;
    const TypeRow* row = rowOfType(typeID);
    return !row || (row->flags & kAreaShape);
}

bool TRItemTypeMayHaveSubitems(TRItemType typeID) {
    const TypeRow* row = rowOfType(typeID);
    return row && (row->flags & kSubitems);
}

const TRItemTypeSet& TRItemTypesMayHaveSubitems() {
    static const auto* set = new TRItemTypeSet(typesWithFlag(kSubitems));
    return *set;
}

std::optional<std::string> TRLocalizedNameOfLinkType(uint64_t linkType) {
    static constexpr const char* keys[] = {
        "ClassRelation_LinkTypeName_Physical", "ClassRelation_LinkTypeName_Reference",
        "ClassRelation_LinkTypeName_Snap", "ClassRelation_LinkTypeName_Logical"};
    // The check has to precede the index, since 0 would wrap around in linkType - 1. The wide
    // parameter matters too: 257 is refused here, but narrowed to TRItemLinkType it would become
    // 1.
    if (linkType < TRItemLinkTypePhysical || linkType > TRItemLinkTypeLogical)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(keys[linkType - 1],
                                                                     std::nullopt);
}
