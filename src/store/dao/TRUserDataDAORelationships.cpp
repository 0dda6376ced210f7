// Items of feature classes as sets: pairing the members of two classes by
// the values of one property each, and the classes and public properties a
// selection of items uses.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORelationshipsTesting.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace TRUserDataDAOQueries;

namespace {

// Pairs members of two feature classes whose property values are equal, and collects the classes
// and public custom properties that a selection uses. For pairing, each class is read into a map
// of values, the targets are indexed by a key made from the value, and the process block is called
// for each equal pair. The collecting methods share another pattern: a traversal feeds one block
// with root items and another with containers, both add IDs to one ordered set or map, and the
// objects are loaded only after the walk. A hook guarded by a mutex can make the value query fail
// for a chosen class.
constexpr uint32_t kItemTypeGISLayer = 70;
constexpr uint32_t kItemTypeFeatureClass = 2001;

// Allocated once and never freed, so the mutex stays usable while other static objects are
// destroyed at exit. The hook below is kept the same way.
std::mutex& valueMapFailureLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Hands out a reference to shared state, so the caller must hold valueMapFailureLock for as long
// as it uses it.
std::function<bool(uint64_t)>& valueMapFailureHook() {
    static auto* hook = new std::function<bool(uint64_t)>;
    return *hook;
}
// The hook runs with the lock held, and the mutex is not recursive: a hook must not install
// another hook from inside its own call.
bool valueMapQueryShouldFail(uint64_t featureClassID) {
    std::lock_guard<std::mutex> guard(valueMapFailureLock());
    const auto& hook = valueMapFailureHook();
    return hook && hook(featureClassID);
}

// Member item id -> value, in ascending item id, so the pairing order is
// fixed. Members without a value (no row and no class default, or a NULL
// row) are absent.
using ValueMap = std::map<uint64_t, DTValue>;

// The class's value of the property: its relation whose property is the one
// asked about.
std::optional<DTValue> classDefault(const TRUserFeatureClass& featureClass,
                                    const TRPropertyItem& property) {
    // The same object matches by pointer, and a separately loaded copy matches by property ID. The
    // first match decides.
    for (const auto& relation : featureClass.customPropertyRelations())
        if (relation && relation->property() &&
            (relation->property().get() == &property ||
             relation->property()->propertyID() == property.propertyID()))
            return relation->value();
    return std::nullopt;
}

// Nothing (with the error) when the query fails: an empty map would read
// as "no member has a value" and let a caller go on with nothing to pair.
std::optional<ValueMap>
valueMapOfClassProperty(KSSqliteDatabase& db, const TRUserFeatureClass& featureClass,
                        const TRPropertyItem& property, platform::IndexSet* changedItemIDs,
                        platform::IndexSet* changedAndShownItemIDs, KSError* error) {
    uint64_t classID = featureClass.itemID();
    // The property condition belongs in the ON clause: in WHERE it would drop the members without
    // a row for the property, and these are the ones that take the class default. The show_on_map
    // column is selected only when the caller wants the shown items.
    std::string sql = KSFormat(
        "SELECT t_item.id AS item_id%@, t_property_lkp.property_id, t_property_lkp.value FROM "
        "t_item LEFT OUTER JOIN t_property_lkp ON t_property_lkp.item_id = t_item.id AND "
        "t_property_lkp.property_id = ? WHERE t_item.type <> ? AND t_item.feature_class_id = ?",
        changedAndShownItemIDs ? ", t_item.show_on_map" : "");
    // The test seam has SQLite refuse the statement, so the failure takes
    // the connection's own error path.
    if (valueMapQueryShouldFail(classID))
        sql += " AND t_item.no_such_column = 1";
    // The arguments follow the order of the placeholders: property, excluded layer type, class.
    auto rs = query(db, error, sql, property.propertyID(), kItemTypeGISLayer, classID);
    if (!rs)
        return std::nullopt;
    std::optional<DTValue> defaultValue = classDefault(featureClass, property);
    ValueMap values;
    while (rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumnDefaultValue("item_id", 0);
        std::optional<DTValue> value;
        // The outer join gives a NULL property_id, read as 0, when the member has no row of its
        // own. With a class default of "A", a member without a row gets "A", while a member with a
        // row gets what its own blob decodes to and never the default.
        if (rs->unsignedIntegerForColumnDefaultValue("property_id", 0) != 0) {
            // Declared outside the call because the view passed to the decoder points into these
            // bytes.
            std::optional<platform::Bytes> blob;
            if (!rs->columnIsNull("value"))
                blob = rs->dataForColumn("value");
            value = DTValue::valueFromCustomPropertyBlobOfPropertyValueType(
                blob ? DTBytesView(*blob) : std::nullopt, property.valueType());
        } else {
            value = defaultValue;
        }
        if (value)
            values.emplace(itemID, std::move(*value));
        // Every member is recorded, with or without a value and before any pairing, so the set can
        // hold items that no pair mentions.
        if (changedItemIDs)
            changedItemIDs->insert(itemID);
        // The pointer is tested first because the column exists in the result only when the
        // pointer was given.
        if (changedAndShownItemIDs && rs->boolForColumn("show_on_map"))
            changedAndShownItemIDs->insert(itemID);
    }
    return values;
}

// Ends the walk with NO; a stopped process keeps the error it gave.
struct PairingWalk {
    // The maps are held by reference, and the index below keeps pointers to values inside targets.
    // Both maps must outlive the walk and stay unchanged during it.
    const ValueMap& sources;
    const ValueMap& targets;
    // May be empty; the walk then only counts the pairs.
    const TRUserDataDAO::RelationshipProcessBlock& process;
    const KSQuitFlag* quit;
    uint64_t* matchedCount;

    bool run(const std::shared_ptr<KSProgressCounter>& counter, KSError* error) {
        indexTargets();
        for (const auto& [sourceID, sourceValue] : sources) {
            if (KSQuitRequested(quit))
                return false;
            // Null values pair with nothing, not even with each other; indexTargets leaves out
            // null targets for the same reason.
            if (sourceValue.isNull())
                continue;
            if (!pairWithTargets(sourceID, sourceValue, error))
                return false;
            if (counter)
                counter->increase();
        }
        return true;
    }

    // Equal values have equal keys: raw type, intent and bytes are what
    // makes two values equal (the pairing still compares the values).
    static std::string keyOfValue(const DTValue& value) {
        // The two type bytes come first, so values with the same bytes but different types get
        // different keys. Raw type 3, intent 3 and the bytes "ab" give the four bytes 03 03 61 62.
        // A value without bytes has just the two type bytes as its key.
        std::string key{char(value.rawValueType()), char(value.intentValueType())};
        if (auto bytes = value.DTData())
            key.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return key;
    }

    // The target IDs of each value, in the targets' order: every source
    // meets only its equal targets instead of all of them.
    std::unordered_map<std::string, std::vector<std::pair<uint64_t, const DTValue*>>>
        targetIDsByKey;

    void indexTargets() {
        targetIDsByKey.reserve(targets.size());
        // Targets come in ascending ID, so each list does too: 4 with x, 7 with y and 9 with x
        // become x: 4, 9 and y: 7.
        for (const auto& [targetID, targetValue] : targets)
            if (!targetValue.isNull())
                targetIDsByKey[keyOfValue(targetValue)].emplace_back(targetID, &targetValue);
    }

    // False ends the whole walk, while a stop set by the process block ends only this source's
    // targets. With sources 1 and 2 and targets 4 and 9 all equal, the pairs are 1-4, 1-9, 2-4 and
    // 2-9; a stop at 1-4 drops 1-9 and goes on with 2-4.
    bool pairWithTargets(uint64_t sourceID, const DTValue& sourceValue, KSError* error) {
        auto found = targetIDsByKey.find(keyOfValue(sourceValue));
        // A source without an equal target is not a failure, so the walk goes on.
        if (found == targetIDsByKey.end())
            return true;
        for (const auto& [targetID, targetValue] : found->second) {
            // Asked again for each target, since a single source may have a long list of equal
            // ones.
            if (KSQuitRequested(quit))
                return false;
            if (!(*targetValue == sourceValue))
                continue;
            // Counted before the process block runs, so a pair the block refuses or stops at is
            // included.
            if (matchedCount)
                ++*matchedCount;
            bool stop = false;
            if (process && !process(sourceID, targetID, &stop, error))
                return false;
            if (stop)
                break;
        }
        return true;
    }
};

// The function and line macros expand here, so they name this helper and not its caller; the
// condition text has to identify the check that failed.
void logFailedExpectation(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

// Whether items of the type can belong to a feature class; asked of an
// instance, since the class object does not say.
bool typeCanBeClassified(uint32_t itemType) {
    // The answers are kept for the life of the process. The lock is held while an instance is
    // made, so a make function must not come back to this function.
    static auto* lock = new std::mutex;
    static auto* answers = new std::map<uint32_t, bool>;
    std::lock_guard<std::mutex> guard(*lock);
    auto found = answers->find(itemType);
    if (found != answers->end())
        return found->second;
    const TRItemClass* cls = TRItemClassOfType(itemType);
    if (!cls || !cls->make)
        return false; // not registered yet: ask again next time
    std::shared_ptr<TRItem> instance = cls->make();
    bool answer = dynamic_cast<TRClassifiedItem*>(instance.get()) != nullptr;
    answers->emplace(itemType, answer);
    return answer;
}

// The statement must bind the container ID first and the item type second, and give the wanted ID
// in its first column. IDs are added to what the set already holds; a failed query adds none.
void collectColumn(KSSqliteDatabase& db, std::set<uint64_t>& ids, std::string_view sql,
                   uint64_t containerID, uint32_t itemType) {
    auto rs = query(db, nullptr, sql, containerID, itemType);
    while (rs && rs->next()) {
        uint64_t id = rs->unsignedIntegerForColumnIndex(0);
        if (id != 0)
            ids.insert(id);
    }
}

constexpr std::string_view kFeatureClassesInContainer =
    "SELECT id FROM t_item WHERE parent_id = ? AND type = ?";

} // namespace

// An empty function switches the failure off again, because valueMapQueryShouldFail tests the hook
// before calling it. A hook stays installed until it is replaced.
void TRSetValueMapQueryFailureForTesting(std::function<bool(uint64_t featureClassID)> hook) {
    std::lock_guard<std::mutex> guard(valueMapFailureLock());
    valueMapFailureHook() = std::move(hook);
}

// Returns false for a missing argument, a failed query, a quit request or a refusing process
// block. A quit sets no error here, so callers must not expect one with every false.
bool TRUserDataDAO::
    processRelationshipFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyOnProcessOnProgressMatchedCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass,
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRPropertyItem>& targetProperty,
        const RelationshipProcessBlock& process, const KSProgressBlock& progress,
        uint64_t* matchedCount, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSQuitFlag* quit, KSError* error) {
    // Reset before the first early return, so the caller never reads a count from an earlier run.
    if (matchedCount)
        *matchedCount = 0;
    if (!KSExpect(featureClass && targetFeatureClass && property && targetProperty))
        return false;
    // Only the source side gets the two ID sets; the targets are read with null pointers. The sets
    // are filled here, so they keep their additions even when a later step returns false.
    std::optional<ValueMap> sources = valueMapOfClassProperty(
        *m_sqliteDB, *featureClass, *property, changedItemIDs, changedAndShownItemIDs, error);
    if (!sources)
        return false;
    std::optional<ValueMap> targets = valueMapOfClassProperty(
        *m_sqliteDB, *targetFeatureClass, *targetProperty, nullptr, nullptr, error);
    if (!targets)
        return false;
    if (KSQuitRequested(quit))
        return false;
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(sources->size(), progress);
    // Aggregate initialisation follows the field order of PairingWalk, so reordering the fields
    // means changing this line as well. The target index is not listed and starts empty.
    PairingWalk walk{*sources, *targets, process, quit, matchedCount};
    return walk.run(counter, error);
}

// ---- Classes and public properties a selection uses

namespace {

// The set makes the result free of duplicates and ordered by ascending class ID. An ID that does
// not load as a feature class is logged and left out, and the others are still returned.
TRUserDataDAO::FeatureClassList featureClassesOfIDs(TRUserDataDAO& dao,
                                                    const std::set<uint64_t>& classIDs) {
    TRUserDataDAO::FeatureClassList featureClasses;
    for (uint64_t classID : classIDs) {
        auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao.itemOfIDWithDetail(classID, true, nullptr));
        if (!featureClass) {
            logFailedExpectation("[featureClass isKindOfClass:[TRUserFeatureClass class]]");
            continue;
        }
        featureClasses.push_back(featureClass);
    }
    return featureClasses;
}

} // namespace

TRUserDataDAO::FeatureClassList
TRUserDataDAO::featureClassesWithTraversal(const std::shared_ptr<TRUserItemTraversal>& traversal) {
    // One set serves both blocks, so a class reached as a root item and again through its
    // container is returned once.
    std::set<uint64_t> classIDs;
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        traversal, true,
        [&](uint64_t itemID, uint32_t itemType, bool) {
            if (itemType == kItemTypeFeatureClass)
                classIDs.insert(itemID);
            return true;
        },
        [&](uint64_t containerID) {
            collectColumn(*m_sqliteDB, classIDs, kFeatureClassesInContainer, containerID,
                          kItemTypeFeatureClass);
            return true;
        });
    return featureClassesOfIDs(*this, classIDs);
}

TRUserDataDAO::FeatureClassList
TRUserDataDAO::featureClassesFromRootItems(const ItemList& rootItems) {
    return featureClassesWithTraversal(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()));
}

// Besides the feature classes found in the selection, this adds the classes its items belong to. A
// container with children of class 12, 12 and 0 and the class item 15 gives 12 and 15.
TRUserDataDAO::FeatureClassList TRUserDataDAO::relatedFeatureClassesWithTraversal(
    const std::shared_ptr<TRUserItemTraversal>& traversal) {
    std::set<uint64_t> classIDs;
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        traversal, true,
        [&](uint64_t itemID, uint32_t itemType, bool isContainer) {
            // A container's contents are handled by the container block, so nothing is looked up
            // for it here.
            if (isContainer)
                return true;
            if (itemType == kItemTypeFeatureClass) {
                classIDs.insert(itemID);
            } else if (typeCanBeClassified(itemType)) {
                // The type check saves a query for items that cannot have a class; an ID of 0
                // means the item has none.
                if (uint64_t classID = featureClassIDOfItemID(itemID))
                    classIDs.insert(classID);
            }
            return true;
        },
        [&](uint64_t containerID) {
            collectColumn(*m_sqliteDB, classIDs, kFeatureClassesInContainer, containerID,
                          kItemTypeFeatureClass);
            // One statement covers all direct children of the container, instead of one look-up
            // per item.
            auto rs = m_sqliteDB->executeQuery(
                "SELECT DISTINCT feature_class_id FROM t_item WHERE parent_id = ? AND "
                "feature_class_id IS NOT NULL AND feature_class_id <> 0",
                containerID);
            while (rs && rs->next())
                if (uint64_t classID = rs->unsignedIntegerForColumnIndex(0))
                    classIDs.insert(classID);
            return true;
        });
    return featureClassesOfIDs(*this, classIDs);
}

TRUserDataDAO::PropertyList TRUserDataDAO::relatedPublicCustomPropertiesWithTraversal(
    const std::shared_ptr<TRUserItemTraversal>& traversal) {
    // Property ID to order index. Meeting a property again through another item only writes the
    // same index once more.
    std::map<uint64_t, int64_t> orderOfID;
    auto collect = [&](const std::shared_ptr<KSSqliteResultSet>& rs) {
        while (rs && rs->next())
            orderOfID[rs->unsignedIntegerForColumnIndex(0)] = rs->integerForColumnIndex(1);
    };
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        traversal, false,
        [&](uint64_t itemID, uint32_t, bool) {
            // Public means that the property's feature_class_id is NULL or 0. The join lists only
            // properties for which the item has a t_property_lkp row.
            collect(m_sqliteDB->executeQuery(
                "SELECT DISTINCT t_property_lkp.property_id, t_property.order_idx FROM "
                "t_property_lkp, t_property WHERE t_property_lkp.property_id = t_property.id AND "
                "t_property.type = ? AND (t_property.feature_class_id IS NULL OR "
                "t_property.feature_class_id = ?) AND t_property_lkp.item_id = ?",
                int32_t(TRItemPropertyTypeUserDefine), 0, itemID));
            return true;
        },
        [&](uint64_t containerID) {
            // Applies the same conditions as the root item query, with t_item joined in to cover
            // all direct children of the container at once.
            collect(m_sqliteDB->executeQuery(
                "SELECT DISTINCT t_property_lkp.property_id, t_property.order_idx FROM "
                "t_property_lkp, t_property, t_item WHERE t_property_lkp.property_id = "
                "t_property.id AND t_property_lkp.item_id = t_item.id AND t_property.type = ? "
                "AND (t_property.feature_class_id IS NULL OR t_property.feature_class_id = ?) "
                "AND t_item.parent_id = ?",
                int32_t(TRItemPropertyTypeUserDefine), 0, containerID));
            return true;
        });

    std::vector<std::pair<int64_t, std::shared_ptr<TRPropertyItem>>> ordered;
    for (const auto& [propertyID, orderIndex] : orderOfID) {
        // The object is loaded separately from the queries above, so their conditions are checked
        // again on it. A property that fails is logged and skipped without losing the rest.
        std::shared_ptr<TRPropertyItem> property = propertyItemOfID(propertyID);
        if (!property || property->propertyID() == 0) {
            logFailedExpectation("property.propertyID > 0");
            continue;
        }
        if (property->propertyType() != TRItemPropertyTypeUserDefine) {
            logFailedExpectation("property.propertyType == TRItemPropertyTypeUserDefine");
            continue;
        }
        if (property->featureClassID() != 0) {
            logFailedExpectation("property.featureClassID == TRItemIDInvalid");
            continue;
        }
        ordered.emplace_back(orderIndex, property);
    }
    // The entries arrive in ascending property ID, and the stable sort keeps that order for equal
    // indexes: 3 with index 2, 5 with index 1 and 8 with index 2 come out as 5, 3, 8.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    PropertyList properties;
    for (auto& entry : ordered)
        properties.push_back(std::move(entry.second));
    return properties;
}
