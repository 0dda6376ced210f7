#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/collections/KSCheckedIterator.h"
#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/collections/KSOrderedDictionary.h"

// The enumerators behave as the ordered dictionary's, in this dictionary's
// own order.
template <typename K, typename V>
using KSMutableDictionaryEnumerator = KSOrderedDictionaryEnumerator<K, V>;
template <typename K, typename V>
using KSMutableDictionaryKeyEnumerator = KSOrderedDictionaryKeyEnumerator<K, V>;
template <typename K, typename V>
using KSMutableDictionaryObjectEnumerator = KSOrderedDictionaryObjectEnumerator<K, V>;

// An unordered, editable dictionary whose keys are held as they are (never
// copied into another form) and compared by equality (KSObjectIsEqual and
// KSObjectHash), so any object can be a key: items, views, tree nodes. A
// value may be nil. Iterating it yields the KSPair entries, in no defined
// order. A key must not change its hash while stored. Not thread-safe.
template <typename K, typename V> class KSMutableDictionary {
public:
    using Pair = KSPair<K, V>;
    using PairRef = std::shared_ptr<Pair>;
    using Object = KSNullable<V>;
    using iterator = ks_detail::CheckedIterator<PairRef>;
    using const_iterator = iterator;

    KSMutableDictionary() = default;
    // The capacity is a hint.
    explicit KSMutableDictionary(uint64_t capacity) {
        size_t n = size_t(std::min<uint64_t>(capacity, 1024));
        pairs_.reserve(n);
        index_.reserve(n);
    }
    // A copy holds the very entries of the original (initWithDictionary:).
    KSMutableDictionary(const KSMutableDictionary& other)
        : pairs_(other.pairs_), index_(other.index_) {}
    KSMutableDictionary& operator=(const KSMutableDictionary& other) {
        if (this != &other) {
            pairs_ = other.pairs_;
            index_ = other.index_;
            ++mutations_;
        }
        return *this;
    }

    static std::shared_ptr<KSMutableDictionary> dictionaryWithCapacity(uint64_t capacity) {
        return std::make_shared<KSMutableDictionary>(capacity);
    }
    // The same entries as the other dictionary; nil gives an empty one.
    static std::shared_ptr<KSMutableDictionary>
    initWithDictionary(const KSMutableDictionary* other) {
        return other ? std::make_shared<KSMutableDictionary>(*other)
                     : std::make_shared<KSMutableDictionary>();
    }
    // One new entry per key and value of a plain map.
    template <typename Map>
    static std::shared_ptr<KSMutableDictionary> initWithNSDictionary(const Map& map) {
        auto d = std::make_shared<KSMutableDictionary>();
        for (const auto& [k, v] : map)
            d->setObjectForKey(v, k);
        return d;
    }
    // Nil when the counts differ; a key repeated later takes the later value.
    static std::shared_ptr<KSMutableDictionary>
    initWithObjectsForKeys(const std::vector<V>& objects, const std::vector<K>& keys) {
        if (objects.size() != keys.size())
            return nullptr;
        auto d = std::make_shared<KSMutableDictionary>(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            d->setObjectForKey(objects[i], keys[i]);
        return d;
    }

    uint64_t count() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    const std::vector<PairRef>& allKeyValuePairs() const { return pairs_; }

    std::vector<K> allKeys() const { return ks_detail::pairKeys(pairs_); }
    // Entries whose value is nil are left out.
    std::vector<V> allValues() const { return ks_detail::pairValues(pairs_); }
    // Keys whose value is the identical object.
    std::vector<K> allKeysForObject(const V& object) const {
        return ks_detail::pairKeysForObject(pairs_, object);
    }
    // A walk over all entries.
    bool containsKey(const K& key) const {
        if (KSIsNil(key))
            return false;
        for (const auto& p : pairs_)
            if (p->isEqualToKey(key))
                return true;
        return false;
    }
    // Hashed lookup; nil for a nil or absent key.
    Object objectForKey(const K& key) const {
        const PairRef* p = find(key);
        return p ? (*p)->value() : Object();
    }
    Object objectForKeyedSubscript(const K& key) const { return objectForKey(key); }

    KSMutableDictionaryKeyEnumerator<K, V> keyEnumerator() const {
        return KSMutableDictionaryKeyEnumerator<K, V>(pairs_);
    }
    KSMutableDictionaryObjectEnumerator<K, V> objectEnumerator() const {
        return KSMutableDictionaryObjectEnumerator<K, V>(pairs_);
    }
    KSMutableDictionaryEnumerator<K, V> keyValuePairEnumerator() const {
        return KSMutableDictionaryEnumerator<K, V>(pairs_);
    }

    iterator begin() const {
        return iterator(&pairs_, 0, &mutations_, "KSMutableDictionary", this);
    }
    iterator end() const {
        return iterator(&pairs_, pairs_.size(), &mutations_, "KSMutableDictionary", this);
    }

    std::string description() const { return ks_detail::entrySetDescription(pairs_, false); }
    std::string debugDescription() const { return ks_detail::entrySetDescription(pairs_, true); }

    // Nil key: nothing. An existing key has its value replaced in place (seen
    // by every dictionary sharing the entry); otherwise a new entry is added.
    // A nil value is stored as an entry without a value.
    void setObjectForKey(Object object, const K& key) {
        if (KSIsNil(key))
            return;
        auto it = index_.find(key);
        if (it != index_.end()) {
            pairs_[it->second]->setValue(std::move(object));
            return;
        }
        index_.emplace(key, pairs_.size());
        pairs_.push_back(Pair::pairOfKeyValue(key, std::move(object)));
        ++mutations_;
    }
    void setObjectForKeyedSubscript(Object object, const K& key) {
        setObjectForKey(std::move(object), key);
    }
    // Functions are owned copies already; the same as setObjectForKey.
    void setBlockForKey(Object block, const K& key) { setObjectForKey(std::move(block), key); }

    void removeObjectForKey(const K& key) {
        if (KSIsNil(key))
            return;
        auto it = index_.find(key);
        if (it == index_.end())
            return;
        size_t at = it->second;
        index_.erase(it);
        if (at + 1 != pairs_.size()) {
            pairs_[at] = std::move(pairs_.back());
            index_[pairs_[at]->key()] = at;
        }
        pairs_.pop_back();
        ++mutations_;
    }
    template <typename Keys> void removeObjectsForKeys(const Keys& keys) {
        for (const auto& k : keys)
            removeObjectForKey(k);
    }
    void removeAllObjects() {
        pairs_.clear();
        index_.clear();
        ++mutations_;
    }

private:
    const PairRef* find(const K& key) const {
        if (KSIsNil(key))
            return nullptr;
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &pairs_[it->second];
    }

    std::vector<PairRef> pairs_;
    std::unordered_map<K, size_t, KSObjectHasher<K>, KSObjectEqualTo<K>> index_;
    uint64_t mutations_ = 0;
};
