/*
 * Keeps the list of feature classes behind one read-write lock: lookups hold it for reading,
 * changes for writing, and each method takes it through a ScopedLock that releases it on every
 * return path. Results leave as shared pointers or a copied list, so they stay usable after the
 * lock is gone. Adding and setting store null entries as given, which is why the walks test each
 * entry before using it.
 */
#include "model/feature/TRUserFeatureClassManager.h"

#include <algorithm>

#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"

namespace {

// Holds the lock for one scope.
class ScopedLock {
public:
    ScopedLock(KSReadWriteLock& lock, bool write) : lock_(lock) {
        if (write)
            lock_.lockForWrite();
        else
            lock_.lockForRead();
    }
    // The same unlock() ends either mode, so the guard need not remember which one it took.
    ~ScopedLock() { lock_.unlock(); }
    // A copied guard would release the lock twice.
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    KSReadWriteLock& lock_;
};

using FeatureClassList = TRUserFeatureClassManager::FeatureClassList;

// The caller must hold m_rwLock for as long as it uses the iterator, since a change to the list
// can invalidate it.
FeatureClassList::iterator firstOfID(FeatureClassList& list, uint64_t featureClassID) {
    return std::find_if(list.begin(), list.end(), [&](const auto& featureClass) {
        return featureClass && featureClass->itemID() == featureClassID;
    });
}

} // namespace

TRUserFeatureClassManager& TRUserFeatureClassManager::sharedManager() {
    // Never destroyed: render threads may still look up classes at exit.
    static auto* manager = new TRUserFeatureClassManager();
    return *manager;
}

TRUserFeatureClassManager::TRUserFeatureClassManager() = default;

FeatureClassList TRUserFeatureClassManager::featureClasses() {
    ScopedLock lock(m_rwLock, false);
    // The copy is made before the guard is destroyed, so it is complete and consistent. Its
    // entries are still the same class objects.
    return m_featureClasses;
}

void TRUserFeatureClassManager::setFeatureClasses(const FeatureClassList& featureClasses) {
    ScopedLock lock(m_rwLock, true);
    m_featureClasses = featureClasses;
}

std::shared_ptr<TRUserFeatureClass>
TRUserFeatureClassManager::featureClassOfID(uint64_t featureClassID) {
    if (featureClassID == 0)
        return nullptr;
    ScopedLock lock(m_rwLock, false);
    auto it = firstOfID(m_featureClasses, featureClassID);
    // The pointer is copied under the lock, so the class stays alive for the caller even if it is
    // removed from the list straight afterwards.
    return it == m_featureClasses.end() ? nullptr : *it;
}

std::shared_ptr<TRUserFeatureClass>
TRUserFeatureClassManager::featureClassOfGUID(const std::optional<std::string>& guid) {
    // Two nil optionals compare equal, so without this test a nil GUID would find the first class
    // that has none.
    if (!guid)
        return nullptr;
    ScopedLock lock(m_rwLock, false);
    for (const auto& featureClass : m_featureClasses)
        if (featureClass && featureClass->guid() == guid)
            return featureClass;
    return nullptr;
}

void TRUserFeatureClassManager::addFeatureClass(
    const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    ScopedLock lock(m_rwLock, true);
    m_featureClasses.push_back(featureClass);
}

void TRUserFeatureClassManager::addFeatureClasses(const FeatureClassList& featureClasses) {
    if (featureClasses.empty())
        return;
    ScopedLock lock(m_rwLock, true);
    m_featureClasses.insert(m_featureClasses.end(), featureClasses.begin(), featureClasses.end());
}

void TRUserFeatureClassManager::removeFeatureClassOfID(uint64_t featureClassID) {
    ScopedLock lock(m_rwLock, true);
    auto it = firstOfID(m_featureClasses, featureClassID);
    // If the id was listed twice, the later entry is now the one that lookups find.
    if (it != m_featureClasses.end())
        m_featureClasses.erase(it);
}

void TRUserFeatureClassManager::removeFeatureClassOfIDs(const platform::IndexSet& featureClassIDs) {
    if (featureClassIDs.empty())
        return;
    ScopedLock lock(m_rwLock, true);
    // Null entries have no id to test and stay in the list.
    std::erase_if(m_featureClasses, [&](const auto& featureClass) {
        return featureClass && featureClassIDs.count(featureClass->itemID()) > 0;
    });
}

void TRUserFeatureClassManager::updateFeatureClassOfIDWithFeatureClass(
    uint64_t featureClassID, const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    // An empty entry would answer no lookup and hide nothing; keep the list.
    if (!featureClass) {
        KSLogError("No feature class to update the feature class of id %llu with",
                   (unsigned long long)featureClassID);
        return;
    }
    ScopedLock lock(m_rwLock, true);
    // Search and replacement share one write lock, so no other thread can add the id in between. A
    // replacement keeps its position, and later lookups go by the new object's own itemID, which
    // is not checked against featureClassID.
    auto it = firstOfID(m_featureClasses, featureClassID);
    if (it == m_featureClasses.end())
        m_featureClasses.push_back(featureClass);
    else
        *it = featureClass;
}

void TRUserFeatureClassManager::removeAllPlaceIconStylesThatUsesIconOfID(uint64_t iconID) {
    // The list keeps its entries; the classes themselves are edited, so code that fetched one
    // earlier sees the style disappear from its object too.
    ScopedLock lock(m_rwLock, true);
    for (const auto& featureClass : m_featureClasses)
        if (featureClass)
            featureClass->removeAllPlaceIconStylesThatUsesIconOfID(iconID);
}
