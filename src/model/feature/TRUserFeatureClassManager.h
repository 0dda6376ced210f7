#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/runtime/KSReadWriteLock.h"
#include "platform/Value.h"

class TRUserFeatureClass;

// The process-wide list of every feature class of the item database, kept
// in memory so that drawing, importers and screens find a class by id or
// GUID without asking the store. It never reads the store: whoever changes
// feature classes there keeps this list in step. The list hands out the
// shared class objects themselves; the lock guards the list only.
class TRUserFeatureClassManager {
public:
    using FeatureClassList = std::vector<std::shared_ptr<TRUserFeatureClass>>;

    static TRUserFeatureClassManager& sharedManager();

    TRUserFeatureClassManager();
    TRUserFeatureClassManager(const TRUserFeatureClassManager&) = delete;
    TRUserFeatureClassManager& operator=(const TRUserFeatureClassManager&) = delete;

    // A copy of the list, in order.
    FeatureClassList featureClasses();
    void setFeatureClasses(const FeatureClassList& featureClasses);
    // The first match; nil for id 0 or a nil GUID.
    std::shared_ptr<TRUserFeatureClass> featureClassOfID(uint64_t featureClassID);
    std::shared_ptr<TRUserFeatureClass> featureClassOfGUID(const std::optional<std::string>& guid);
    // No uniqueness is enforced: an id added twice is listed twice.
    void addFeatureClass(const std::shared_ptr<TRUserFeatureClass>& featureClass);
    void addFeatureClasses(const FeatureClassList& featureClasses);
    // The first class with the id only.
    void removeFeatureClassOfID(uint64_t featureClassID);
    // Every class whose id is in the set.
    void removeFeatureClassOfIDs(const platform::IndexSet& featureClassIDs);
    // Replaces the first class with the id, or appends when there is none.
    void
    updateFeatureClassOfIDWithFeatureClass(uint64_t featureClassID,
                                           const std::shared_ptr<TRUserFeatureClass>& featureClass);
    // A deleted user icon: no base or rule style 111 keeps naming it.
    void removeAllPlaceIconStylesThatUsesIconOfID(uint64_t iconID);

private:
    KSReadWriteLock m_rwLock{true};
    FeatureClassList m_featureClasses;
};
