#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/runtime/KSReadWriteLock.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Format.h"
#include "platform/Value.h"

// Status of a cache slot.
enum KSCacheItemStatus : uint8_t {
    KSCacheItemStatusUnuse = 0,
    KSCacheItemStatusUse = 1,
    // Reported by a lookup that found nothing.
    KSCacheItemStatusNotAvailable = 2,
};

namespace ks_detail {

// Holds a cache's write lock for one scope.
class CacheWriteLock {
public:
    explicit CacheWriteLock(KSReadWriteLock& lock) : lock_(lock), held_(lock.lockForWrite() == 0) {}
    ~CacheWriteLock() {
        if (held_)
            lock_.unlock();
    }
    CacheWriteLock(const CacheWriteLock&) = delete;
    CacheWriteLock& operator=(const CacheWriteLock&) = delete;

private:
    KSReadWriteLock& lock_;
    bool held_;
};

std::string cacheStatusName(uint8_t status);

// How a cached object shows in the debug texts: a string as itself, any
// other object by its class.
template <typename T> std::string cachedObjectText(const std::shared_ptr<T>& object) {
    if (!object)
        return "(null)";
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, std::string>)
        return *object;
    else if constexpr (std::is_same_v<U, platform::Value>)
        return object->isString() ? object->string() : std::string("platform::Value");
    else
        return typeName(typeid(*object));
}

template <typename Key> bool isNilCacheKey(const Key& key) {
    if constexpr (std::is_same_v<Key, platform::Value>)
        return key.isNull();
    else
        return KSIsNil(key);
}

// A number key equal to the unsigned index.
template <typename Key> bool cacheKeyIsIndex(const Key& key, uint64_t index) {
    if constexpr (std::is_same_v<Key, platform::Value>)
        return key.isNumber() && key == platform::Value(index);
    else if constexpr (std::is_integral_v<Key>)
        return key >= 0 && uint64_t(key) == index;
    else
        return false;
}

} // namespace ks_detail

// One slot of KSFastCache. An empty slot is {nil, nil, KSNotFound, 0}.
template <typename T, typename Key = platform::Value> struct KSCacheItem {
    std::shared_ptr<T> object;
    Key key{};
    int64_t tag = KSNotFound;
    uint8_t status = KSCacheItemStatusUnuse;
};

// A small fixed-capacity cache of objects under keys compared by equality,
// with an integer tag per item, in a ring where the newest item overwrites
// the oldest. It fills itself: the caller asks for a key with a factory,
// which runs only on a miss. Every operation holds the cache's write lock,
// the factory call included, so any thread may use it; a factory must not
// call back into the same cache.
template <typename T, typename Key = platform::Value> class KSFastCache {
public:
    using Item = KSCacheItem<T, Key>;
    // The argument is always true: the factory runs inside the cache's lock.
    using Factory = std::function<std::shared_ptr<T>(bool inLock)>;

    KSFastCache() : KSFastCache(16) {}
    // Below 5 the capacity is 4.
    explicit KSFastCache(uint64_t capacity)
        : capacity_(capacity < 5 ? 4 : capacity), items_(size_t(capacity_)), rwLock_(true) {}

    uint64_t capacity() const { return capacity_; }

    // The cached object for the key, or the factory's result, which is then
    // cached under the key with the tag. A nil key answers nil at once; a
    // nil factory result is not cached and answers nil.
    std::shared_ptr<T> objectForKeyAddIfNotExistWithObjectTag(const Key& key,
                                                              const Factory& factory, int64_t tag) {
        if (ks_detail::isNilCacheKey(key))
            return nullptr;
        ks_detail::CacheWriteLock lock(rwLock_);
        uint8_t status = KSCacheItemStatusNotAvailable;
        std::shared_ptr<T> object = objectForKeyStatus(key, &status);
        if (status != KSCacheItemStatusNotAvailable || !factory)
            return object;
        object = factory(true);
        if (!object && !supportCacheForNilValue_)
            return nullptr;
        updateObjectForKeyTagStatusInsertNewIfNotExist(object, key, tag, KSCacheItemStatusUse,
                                                       true);
        return object;
    }

    // True when an item was removed.
    bool removeObjectForKey(const Key& key) {
        if (itemCount_ == 0)
            return false;
        ks_detail::CacheWriteLock lock(rwLock_);
        return removeMatching([&](const Item& item) { return sameKey(item.key, key); });
    }
    template <typename Keys> void removeObjectForKeys(const Keys& keys) {
        if (itemCount_ == 0)
            return;
        ks_detail::CacheWriteLock lock(rwLock_);
        for (const auto& key : keys)
            removeMatching([&](const Item& item) { return sameKey(item.key, key); });
    }
    // Removes the items whose keys are numbers equal to the indexes.
    void removeObjectForIntegerKeys(const std::set<uint64_t>& indexes) {
        if (itemCount_ == 0 || indexes.empty())
            return;
        ks_detail::CacheWriteLock lock(rwLock_);
        removeMatching([&](const Item& item) {
            if (item.status != KSCacheItemStatusUse)
                return false;
            for (uint64_t index : indexes)
                if (ks_detail::cacheKeyIsIndex(item.key, index))
                    return true;
            return false;
        });
    }
    // True when any item went; KSNotFound answers false at once.
    bool removeObjectsForTag(int64_t tag) {
        if (tag == KSNotFound)
            return false;
        ks_detail::CacheWriteLock lock(rwLock_);
        return removeMatching([&](const Item& item) {
            return item.status == KSCacheItemStatusUse && item.tag == tag;
        });
    }
    void removeAllObjects() {
        ks_detail::CacheWriteLock lock(rwLock_);
        for (Item& item : items_)
            item = Item();
        stackTopIndex_ = 0;
        itemCount_ = 0;
        lastFoundIndex_ = 0;
    }

    uint64_t cachedCount() const { return itemCount_.load(); }

    // "Unuse", "Use", "N/A"; "Invalid" for any other value.
    static std::string stringForStatus(uint8_t status) {
        return ks_detail::cacheStatusName(status);
    }

    std::string debugDescription() {
        ks_detail::CacheWriteLock lock(rwLock_);
        std::string out = KSFormat("[%ld/%ld]{\n", int64_t(itemCount_.load()), int64_t(capacity_));
        for (uint64_t s = 0; s < capacity_; ++s) {
            const Item& item = items_[size_t(s)];
            out += KSFormat("    %c%c[%lu] => (%@ : %@) tag:%ld (%@)\n",
                            s == lastFoundIndex_ ? '*' : ' ', s == stackTopIndex_ ? '>' : ' ', s,
                            item.status == KSCacheItemStatusUse ? KSObjectDescription(item.key)
                                                                : std::string("(null)"),
                            ks_detail::cachedObjectText(item.object),
                            item.tag == KSNotFound ? int64_t(-1) : item.tag,
                            stringForStatus(item.status));
        }
        return out + "}";
    }

private:
    static bool sameKey(const Key& stored, const Key& key) { return KSObjectIsEqual(stored, key); }

    uint64_t slotBack(uint64_t i) const { return (capacity_ + stackTopIndex_ - i) % capacity_; }

    // The lock is held by the caller.
    std::shared_ptr<T> objectForKeyStatus(const Key& key, uint8_t* status) {
        *status = KSCacheItemStatusNotAvailable;
        uint64_t count = itemCount_;
        if (ks_detail::isNilCacheKey(key) || count == 0)
            return nullptr;
        if (lastFoundIndex_ != stackTopIndex_) {
            const Item& item = items_[size_t(lastFoundIndex_)];
            if (item.status == KSCacheItemStatusUse && sameKey(item.key, key)) {
                *status = item.status;
                return item.object;
            }
        }
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t s = slotBack(i);
            const Item& item = items_[size_t(s)];
            if (item.status == KSCacheItemStatusUse && sameKey(item.key, key)) {
                lastFoundIndex_ = s;
                *status = item.status;
                return item.object;
            }
        }
        return nullptr;
    }

    // True when an item with the key was overwritten, false for a new item
    // (or nothing stored).
    bool updateObjectForKeyTagStatusInsertNewIfNotExist(const std::shared_ptr<T>& object,
                                                        const Key& key, int64_t tag, uint8_t status,
                                                        bool insertNewIfNotExist) {
        if (ks_detail::isNilCacheKey(key) || capacity_ == 0)
            return false;
        uint64_t count = itemCount_;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t s = slotBack(i);
            if (items_[size_t(s)].status == KSCacheItemStatusUse &&
                sameKey(items_[size_t(s)].key, key)) {
                setItemAtIndex(s, object, key, tag, status);
                lastFoundIndex_ = s;
                return true;
            }
        }
        if (!insertNewIfNotExist)
            return false;
        if (count < capacity_)
            itemCount_ = count + 1;
        stackTopIndex_ = (stackTopIndex_ + 1) % capacity_;
        setItemAtIndex(stackTopIndex_, object, key, tag, status);
        lastFoundIndex_ = stackTopIndex_;
        return false;
    }

    void setItemAtIndex(uint64_t index, const std::shared_ptr<T>& object, const Key& key,
                        int64_t tag, uint8_t status) {
        Item& item = items_[size_t(index)];
        item.object = object;
        item.key = key;
        item.tag = tag;
        item.status = status;
    }

    // Empties the matching items, newest first, and moves the survivors
    // toward the top so that they stay packed against it in their order.
    template <typename Match> bool removeMatching(const Match& match) {
        uint64_t count = itemCount_;
        uint64_t removed = 0;
        for (uint64_t j = 0; j < count; ++j) {
            uint64_t s = slotBack(j);
            if (match(items_[size_t(s)])) {
                items_[size_t(s)] = Item();
                if (lastFoundIndex_ == s)
                    lastFoundIndex_ = stackTopIndex_;
                ++removed;
            } else if (removed > 0) {
                uint64_t d = (s + removed) % capacity_;
                if (d != s) {
                    items_[size_t(d)] = std::move(items_[size_t(s)]);
                    items_[size_t(s)] = Item();
                    if (lastFoundIndex_ == s)
                        lastFoundIndex_ = d;
                }
            }
        }
        itemCount_ = count - removed;
        return removed > 0;
    }

    uint64_t capacity_;
    std::vector<Item> items_;
    uint64_t stackTopIndex_ = 0;
    std::atomic<uint64_t> itemCount_{0};
    uint64_t lastFoundIndex_ = 0;
    KSReadWriteLock rwLock_;
    bool supportCacheForNilValue_ = false;
};

// One slot of KSFastIntegerCache. An empty slot is {nil, KSNotFound,
// KSNotFound}.
template <typename T> struct KSIntegerCacheItem {
    std::shared_ptr<T> object;
    int64_t key = KSNotFound;
    int64_t tag = KSNotFound;
};

// A fixed ring of objects under integer keys, with tags. A hit becomes the
// newest item, so the next store overwrites another slot. The key and the
// tag KSNotFound are reserved for empty slots. Every operation holds the
// cache's write lock.
template <typename T> class KSFastIntegerCache {
public:
    using Item = KSIntegerCacheItem<T>;
    using Factory = std::function<std::shared_ptr<T>(bool inLock)>;

    KSFastIntegerCache() : KSFastIntegerCache(20) {}
    explicit KSFastIntegerCache(uint64_t capacity)
        : loopArray_(size_t(capacity)), capacity_(capacity), rwLock_(true) {}

    uint64_t capacity() const { return capacity_; }

    // The cached object, or the factory's non-nil result stored under the key
    // and tag; nil when the factory gives nil or is missing.
    std::shared_ptr<T> objectForKeyAddIfNotExistWithObjectTag(int64_t key, const Factory& factory,
                                                              int64_t tag) {
        ks_detail::CacheWriteLock lock(rwLock_);
        std::shared_ptr<T> object = objectForKey(key);
        if (!object && factory) {
            object = factory(true);
            addObjectForKeyTag(object, key, tag);
        }
        return object;
    }
    // Empties the first slot, in slot order, holding the key.
    void removeObjectForKey(int64_t key) {
        if (key == KSNotFound)
            return;
        ks_detail::CacheWriteLock lock(rwLock_);
        for (Item& item : loopArray_) {
            if (item.key == key) {
                item = Item();
                return;
            }
        }
    }
    void removeObjectsForTag(int64_t tag) {
        if (tag == KSNotFound)
            return;
        ks_detail::CacheWriteLock lock(rwLock_);
        for (Item& item : loopArray_)
            if (item.tag == tag)
                item = Item();
    }
    // The loop index stays.
    void removeAllObjects() {
        ks_detail::CacheWriteLock lock(rwLock_);
        for (Item& item : loopArray_)
            item = Item();
    }

    std::string debugDescription() {
        ks_detail::CacheWriteLock lock(rwLock_);
        std::string out = "{\n";
        uint64_t used = 0;
        for (uint64_t s = 0; s < capacity_; ++s) {
            const Item& item = loopArray_[size_t(s)];
            if (!item.object)
                continue;
            ++used;
            out +=
                KSFormat("    [%ld] => object: %@, key: %ld, tag: %lu, \n", int64_t(s),
                         ks_detail::typeName(typeid(*item.object)), item.key, uint64_t(item.tag));
        }
        return out + KSFormat("}; %lu/%lu used\n", used, capacity_);
    }

private:
    // Newest first: the loop index, then backwards around the ring. A hit
    // elsewhere is swapped into the next slot, which becomes the newest.
    std::shared_ptr<T> objectForKey(int64_t key) {
        if (capacity_ == 0 || key == KSNotFound)
            return nullptr;
        for (uint64_t n = capacity_; n >= 1; --n) {
            uint64_t s = (loopIndex_ + n) % capacity_;
            if (loopArray_[size_t(s)].key != key)
                continue;
            if (s != loopIndex_) {
                loopIndex_ = (loopIndex_ + 1) % capacity_;
                std::swap(loopArray_[size_t(s)], loopArray_[size_t(loopIndex_)]);
            }
            return loopArray_[size_t(loopIndex_)].object;
        }
        return nullptr;
    }
    void addObjectForKeyTag(const std::shared_ptr<T>& object, int64_t key, int64_t tag) {
        if (!object || key == KSNotFound || tag == KSNotFound || capacity_ == 0)
            return;
        loopIndex_ = (loopIndex_ + 1) % capacity_;
        loopArray_[size_t(loopIndex_)] = Item{object, key, tag};
    }

    std::vector<Item> loopArray_;
    uint64_t loopIndex_ = 0;
    uint64_t capacity_;
    KSReadWriteLock rwLock_;
};
