#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/collections/KSCheckedIterator.h"
#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

class KSError;

inline constexpr const char* KSInvalidParameterException = "KSInvalidParameterException";

namespace ks_detail {

[[noreturn]] void raiseNilPairKey();

int64_t caseInsensitiveKeyCompare(const std::string& a, const std::string& b);

// The order of sortByKeyString: two string keys case-insensitively; in every
// other case the first orders before the second.
template <typename K> int64_t keyStringCompare(const K& a, const K& b) {
    if constexpr (std::is_same_v<K, std::string>) {
        return caseInsensitiveKeyCompare(a, b);
    } else if constexpr (std::is_same_v<K, platform::Value>) {
        if (a.isString() && b.isString())
            return caseInsensitiveKeyCompare(a.string(), b.string());
        return -1;
    } else if constexpr (IsSharedPointer<K>::value) {
        using P = std::remove_cv_t<typename K::element_type>;
        if constexpr (std::is_same_v<P, std::string>) {
            if (a && b)
                return caseInsensitiveKeyCompare(*a, *b);
        }
        return -1;
    } else {
        return -1;
    }
}

// The value inside a non-nil nullable.
template <typename V> const V& unwrapNullable(const KSNullable<V>& n) {
    if constexpr (std::is_same_v<KSNullable<V>, V>)
        return n;
    else
        return *n;
}

} // namespace ks_detail

// The entry of the library's dictionaries: a key that never changes and a
// value that can be replaced in place. Entries are shared between
// dictionaries (copies hold the same entry objects), so a value replaced
// through one dictionary is seen through all of them. A pair is equal to
// another pair with an equal key, and to its own key, and hashes as its key:
// keys must be KSHashable.
template <typename K, typename V>
requires KSHashable<K>
class KSPair {
public:
    using Object = KSNullable<V>;

    // A nil key raises "KSInvalidParameterException".
    KSPair(K key, Object value) : key_(std::move(key)), value_(std::move(value)) {
        if (KSIsNil(key_))
            ks_detail::raiseNilPairKey();
    }
    static std::shared_ptr<KSPair> pairOfKeyValue(K key, Object value) {
        return std::make_shared<KSPair>(std::move(key), std::move(value));
    }

    const K& key() const { return key_; }
    const Object& value() const { return value_; }
    void setValue(Object value) { value_ = std::move(value); }

    uint64_t hash() const { return KSObjectHash(key_); }
    bool isEqual(const KSPair& other) const { return KSObjectIsEqual(key_, other.key_); }
    bool isEqualToKey(const K& key) const { return KSObjectIsEqual(key_, key); }

    std::string description() const {
        return KSFormat("<%@, %@>", KSObjectDescription(key_), KSObjectDescription(value_));
    }
    std::string debugDescription() const {
        return KSFormat("{\n\t key :%@, \n\t value: %@\n\t hash: %lu\n} ",
                        KSObjectDescription(key_), KSObjectDescription(value_), hash());
    }

private:
    const K key_;
    Object value_;
};

namespace ks_detail {

// The text of an entry set: "{(", one indented entry per line, ")}".
template <typename PairRef>
std::string entrySetDescription(const std::vector<PairRef>& pairs, bool debug) {
    std::string out = "{(\n";
    for (size_t i = 0; i < pairs.size(); ++i) {
        out += "    ";
        out += debug ? pairs[i]->debugDescription() : pairs[i]->description();
        out += i + 1 < pairs.size() ? ",\n" : "\n";
    }
    return out + ")}";
}

// Whether an entry's value is non-nil and the identical object.
template <typename V> bool isIdenticalValue(const KSNullable<V>& value, const V& object) {
    return !KSIsNil(value) && isIdentical(unwrapNullable<V>(value), object);
}

// The entry readers both dictionaries share, in the order of the entries.
template <typename K, typename V>
std::vector<K> pairKeys(const std::vector<std::shared_ptr<KSPair<K, V>>>& pairs) {
    std::vector<K> out;
    out.reserve(pairs.size());
    for (const auto& p : pairs)
        out.push_back(p->key());
    return out;
}
// Entries whose value is nil are left out.
template <typename K, typename V>
std::vector<V> pairValues(const std::vector<std::shared_ptr<KSPair<K, V>>>& pairs) {
    std::vector<V> out;
    for (const auto& p : pairs)
        if (!KSIsNil(p->value()))
            out.push_back(unwrapNullable<V>(p->value()));
    return out;
}
// Keys whose value is the identical object.
template <typename K, typename V>
std::vector<K> pairKeysForObject(const std::vector<std::shared_ptr<KSPair<K, V>>>& pairs,
                                 const V& object) {
    std::vector<K> out;
    for (const auto& p : pairs)
        if (isIdenticalValue(p->value(), object))
            out.push_back(p->key());
    return out;
}

} // namespace ks_detail

// Walks a snapshot of a dictionary's entries. `nextObject` answers the next
// entry (null at the end); `allObjects` every entry, however far the walk
// has gone.
template <typename K, typename V> class KSOrderedDictionaryEnumerator {
public:
    using PairRef = std::shared_ptr<KSPair<K, V>>;

    KSOrderedDictionaryEnumerator() = default;
    explicit KSOrderedDictionaryEnumerator(std::vector<PairRef> pairs) : pairs_(std::move(pairs)) {}

    PairRef nextObject() { return position_ < pairs_.size() ? pairs_[position_++] : nullptr; }
    std::vector<PairRef> allObjects() const { return pairs_; }

protected:
    std::vector<PairRef> pairs_;
    size_t position_ = 0;
};

template <typename K, typename V>
class KSOrderedDictionaryKeyEnumerator : public KSOrderedDictionaryEnumerator<K, V> {
public:
    using KSOrderedDictionaryEnumerator<K, V>::KSOrderedDictionaryEnumerator;

    // The next key; nil at the end.
    KSNullable<K> nextObject() {
        if (this->position_ >= this->pairs_.size())
            return KSNullable<K>();
        return this->pairs_[this->position_++]->key();
    }
    std::vector<K> allObjects() const {
        std::vector<K> out;
        for (const auto& p : this->pairs_)
            out.push_back(p->key());
        return out;
    }
};

template <typename K, typename V>
class KSOrderedDictionaryObjectEnumerator : public KSOrderedDictionaryEnumerator<K, V> {
public:
    using KSOrderedDictionaryEnumerator<K, V>::KSOrderedDictionaryEnumerator;

    // The next non-nil value; nil at the end.
    KSNullable<V> nextObject() {
        while (this->position_ < this->pairs_.size()) {
            const auto& value = this->pairs_[this->position_++]->value();
            if (!KSIsNil(value))
                return value;
        }
        return KSNullable<V>();
    }
    std::vector<V> allObjects() const {
        std::vector<V> out;
        for (const auto& p : this->pairs_)
            if (!KSIsNil(p->value()))
                out.push_back(ks_detail::unwrapNullable<V>(p->value()));
        return out;
    }
};

// A dictionary that keeps its entries in insertion order and can be
// addressed by position as well as by key. Iterating it yields the KSPair
// entries, not the keys. Past a few entries a hashed index of the entries
// finds a key's entry at once, so building a large one is not quadratic;
// finding a key's position is a walk. Not thread-safe.
template <typename K, typename V>
requires KSHashable<K>
class KSOrderedDictionary {
public:
    using Pair = KSPair<K, V>;
    using PairRef = std::shared_ptr<Pair>;
    using Object = KSNullable<V>;
    using NullableKey = KSNullable<K>;
    using iterator = ks_detail::CheckedIterator<PairRef>;
    using const_iterator = iterator;

    KSOrderedDictionary() = default;
    // The capacity is a hint.
    explicit KSOrderedDictionary(uint64_t capacity) {
        pairs_.reserve(size_t(std::min<uint64_t>(capacity, 1024)));
    }
    // A copy holds the very entries of the original (initWithDictionary:).
    KSOrderedDictionary(const KSOrderedDictionary& other)
        : pairs_(other.pairs_), index_(other.index_) {}
    KSOrderedDictionary& operator=(const KSOrderedDictionary& other) {
        if (this != &other) {
            pairs_ = other.pairs_;
            index_ = other.index_;
            ++mutations_;
        }
        return *this;
    }

    static std::shared_ptr<KSOrderedDictionary> dictionary() {
        return std::make_shared<KSOrderedDictionary>();
    }
    static std::shared_ptr<KSOrderedDictionary> dictionaryWithCapacity(uint64_t capacity) {
        return std::make_shared<KSOrderedDictionary>(capacity);
    }
    // The same entries as the other dictionary, in its order; nil gives an
    // empty dictionary.
    static std::shared_ptr<KSOrderedDictionary>
    dictionaryWithDictionary(const KSOrderedDictionary* other) {
        return makeWithDictionary<KSOrderedDictionary>(other);
    }
    // Nil when the counts differ; a key repeated later is ignored.
    static std::shared_ptr<KSOrderedDictionary>
    initWithObjectsForKeys(const std::vector<V>& objects, const std::vector<K>& keys) {
        return makeWithObjectsForKeys<KSOrderedDictionary>(objects, keys);
    }
    // One entry per one-entry map: its first key and value. An empty map
    // raises the pair's nil-key exception.
    template <typename Maps>
    static std::shared_ptr<KSOrderedDictionary> initWithKeyValueArrays(const Maps& maps) {
        return makeWithKeyValueArrays<KSOrderedDictionary>(maps);
    }

    uint64_t count() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }
    // The entry collection itself.
    const std::vector<PairRef>& allKeyValuePairs() const { return pairs_; }

    std::vector<K> allKeys() const { return ks_detail::pairKeys(pairs_); }
    // Entries whose value is nil are left out.
    std::vector<V> allValues() const { return ks_detail::pairValues(pairs_); }
    // Keys whose value is the identical object.
    std::vector<K> allKeysForObject(const V& object) const {
        return ks_detail::pairKeysForObject(pairs_, object);
    }
    NullableKey keyForObject(const V& object) const {
        for (const auto& p : pairs_)
            if (ks_detail::isIdenticalValue(p->value(), object))
                return p->key();
        return NullableKey();
    }
    NullableKey keyForObjectEqualTo(const V& object) const {
        for (const auto& p : pairs_)
            if (!KSIsNil(p->value()) &&
                KSObjectIsEqual(ks_detail::unwrapNullable<V>(p->value()), object))
                return p->key();
        return NullableKey();
    }

    bool containsKey(const K& key) const { return findPair(key) != nullptr; }
    Object objectForKey(const K& key) const {
        const Pair* p = findPair(key);
        return p ? p->value() : Object();
    }
    Object objectForKeyedSubscript(const K& key) const { return objectForKey(key); }
    // The non-nil values of all entries with an equal key; nil when none.
    std::optional<std::vector<V>> allObjectsForKey(const K& key) const {
        if (KSIsNil(key))
            return std::nullopt;
        std::vector<V> out;
        for (const auto& p : pairs_)
            if (p->isEqualToKey(key) && !KSIsNil(p->value()))
                out.push_back(ks_detail::unwrapNullable<V>(p->value()));
        if (out.empty())
            return std::nullopt;
        return out;
    }
    // KSNotFound for a nil or absent key.
    uint64_t indexOfKey(const K& key) const {
        if (KSIsNil(key))
            return uint64_t(KSNotFound);
        for (size_t i = 0; i < pairs_.size(); ++i)
            if (pairs_[i]->isEqualToKey(key))
                return i;
        return uint64_t(KSNotFound);
    }

    // Positional access; a position at or beyond the count raises
    // "KSOutOfBoundsAccessException".
    const PairRef& objectAtIndexedSubscript(uint64_t index) const { return pairAt(index); }
    const K& keyAtIndex(uint64_t index) const { return pairAt(index)->key(); }
    const Object& valueAtIndex(uint64_t index) const { return pairAt(index)->value(); }
    PairRef firstKeyAndValue() const { return pairs_.empty() ? nullptr : pairs_.front(); }
    PairRef lastKeyAndValue() const { return pairs_.empty() ? nullptr : pairs_.back(); }

    KSOrderedDictionaryKeyEnumerator<K, V> keyEnumerator() const {
        return KSOrderedDictionaryKeyEnumerator<K, V>(pairs_);
    }
    KSOrderedDictionaryObjectEnumerator<K, V> objectEnumerator() const {
        return KSOrderedDictionaryObjectEnumerator<K, V>(pairs_);
    }
    KSOrderedDictionaryEnumerator<K, V> keyValuePairEnumerator() const {
        return KSOrderedDictionaryEnumerator<K, V>(pairs_);
    }

    // Iteration over the entries; changing the dictionary while iterating
    // raises the mutation-during-enumeration error.
    iterator begin() const {
        return iterator(&pairs_, 0, &mutations_, "KSOrderedDictionary", this);
    }
    iterator end() const {
        return iterator(&pairs_, pairs_.size(), &mutations_, "KSOrderedDictionary", this);
    }

    std::string description() const { return ks_detail::entrySetDescription(pairs_, false); }
    std::string debugDescription() const { return ks_detail::entrySetDescription(pairs_, true); }

    // Calls the block with (key, value, position, stop) for each entry; a
    // nil block does nothing.
    template <typename Block> void enumerateKeysAndObjectsUsingBlock(const Block& block) const {
        if (KSIsNilBlock(block))
            return;
        uint64_t expected = mutations_;
        for (size_t i = 0; i < pairs_.size(); ++i) {
            bool stop = false;
            PairRef p = pairs_[i];
            block(p->key(), p->value(), uint64_t(i), &stop);
            if (stop)
                break;
            checkMutations(expected);
        }
    }
    // Calls the block with (key, value, position, stop, error) until it
    // answers false; answers its last answer, true when it was never called.
    template <typename Block>
    bool enumerateKeysAndObjectsUsingBlock(const Block& block, KSError* error) const {
        bool result = true;
        if (KSIsNilBlock(block))
            return result;
        uint64_t expected = mutations_;
        for (size_t i = 0; i < pairs_.size(); ++i) {
            bool stop = false;
            PairRef p = pairs_[i];
            result = block(p->key(), p->value(), uint64_t(i), &stop, error);
            if (!result || stop)
                break;
            checkMutations(expected);
        }
        return result;
    }

    // The same entries sorted by the comparator over entries (ascending
    // first); always the base class.
    template <typename Comparator>
    std::shared_ptr<KSOrderedDictionary>
    sortedDictionaryUsingComparator(const Comparator& cmp) const {
        auto out = std::make_shared<KSOrderedDictionary>();
        out->pairs_ = pairs_;
        out->index_ = index_;
        if (!KSIsNilBlock(cmp))
            ks_detail::robustStableSort(
                out->pairs_, [&](const PairRef& a, const PairRef& b) { return cmp(a, b) < 0; });
        return out;
    }
    // The entries at the positions, in ascending order; positions at or
    // beyond the count are skipped.
    std::shared_ptr<KSOrderedDictionary>
    dictionaryAtIndexes(const std::set<uint64_t>& indexes) const {
        return makeAtIndexes<KSOrderedDictionary>(indexes);
    }

protected:
    const PairRef& pairAt(uint64_t index) const {
        if (index >= pairs_.size())
            ks_detail::raiseOutOfBounds(index, pairs_.size());
        return pairs_[size_t(index)];
    }
    void checkMutations(uint64_t expected) const {
        if (mutations_ != expected)
            ks_detail::raiseMutatedWhileEnumerated("KSOrderedDictionary", this);
    }

    template <typename D>
    static std::shared_ptr<D> makeWithDictionary(const KSOrderedDictionary* other) {
        auto d = std::make_shared<D>();
        if (other) {
            d->pairs_ = other->pairs_;
            d->index_ = other->index_;
        }
        return d;
    }
    template <typename D>
    static std::shared_ptr<D> makeWithObjectsForKeys(const std::vector<V>& objects,
                                                     const std::vector<K>& keys) {
        if (objects.size() != keys.size())
            return nullptr;
        auto d = std::make_shared<D>(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            d->appendIfAbsent(Pair::pairOfKeyValue(keys[i], objects[i]));
        return d;
    }
    template <typename D, typename Maps>
    static std::shared_ptr<D> makeWithKeyValueArrays(const Maps& maps) {
        auto d = std::make_shared<D>();
        for (const auto& m : maps) {
            if (m.begin() == m.end())
                ks_detail::raiseNilPairKey();
            d->appendIfAbsent(Pair::pairOfKeyValue(m.begin()->first, m.begin()->second));
        }
        return d;
    }
    template <typename D>
    std::shared_ptr<D> makeAtIndexes(const std::set<uint64_t>& indexes) const {
        auto d = std::make_shared<D>();
        for (uint64_t i : indexes)
            if (i < pairs_.size())
                d->appendPair(pairs_[size_t(i)]);
        return d;
    }

    // Entries are unique by key: a pair whose key is present changes nothing.
    bool appendIfAbsent(PairRef pair) {
        if (findPair(pair->key()))
            return false;
        appendPair(std::move(pair));
        return true;
    }

    // The entry whose key equals the key; null for a nil or absent key.
    // Both ways find the same entry, as a pair hashes as its key and keys
    // are unique.
    Pair* findPair(const K& key) const {
        if (KSIsNil(key))
            return nullptr;
        if (index_.enabled())
            return index_.find(key);
        for (const auto& p : pairs_)
            if (p->isEqualToKey(key))
                return p.get();
        return nullptr;
    }
    // Where the entry stands; a walk comparing identities, never keys.
    size_t positionOfPair(const Pair* pair) const {
        size_t i = 0;
        while (i < pairs_.size() && pairs_[i].get() != pair)
            ++i;
        return i;
    }

    // Every change to which entries the list holds goes through these, which
    // keep the index in step with it.
    void appendPair(PairRef pair) {
        pairs_.push_back(std::move(pair));
        index_.added(pairs_.back().get(), pairs_);
        ++mutations_;
    }
    void insertPairAt(PairRef pair, size_t at) {
        pairs_.insert(pairs_.begin() + ptrdiff_t(at), pair);
        index_.added(pair.get(), pairs_);
        ++mutations_;
    }
    void replacePairAt(PairRef pair, size_t at) {
        PairRef old = std::exchange(pairs_[at], pair);
        index_.removed(old.get());
        index_.added(pair.get(), pairs_);
        ++mutations_;
    }
    void erasePairAt(size_t at) {
        PairRef old = pairs_[at];
        pairs_.erase(pairs_.begin() + ptrdiff_t(at));
        index_.removed(old.get());
        ++mutations_;
    }
    void eraseAllPairs() {
        pairs_.clear();
        index_ = EntryIndex();
        ++mutations_;
    }

    // The entries by the hash of their key. Small dictionaries (attributes,
    // field lists, menus) go without: a walk over a few keys is cheaper than
    // hashing, so the index is made only once the entries outgrow that, and
    // until then costs one empty pointer.
    class EntryIndex {
    public:
        using Map = std::unordered_multimap<uint64_t, Pair*>;
        static constexpr size_t kWalkedUpTo = 8;

        EntryIndex() = default;
        EntryIndex(const EntryIndex& other)
            : byHash_(other.byHash_ ? std::make_unique<Map>(*other.byHash_) : nullptr) {}
        EntryIndex& operator=(const EntryIndex& other) {
            if (this != &other)
                byHash_ = other.byHash_ ? std::make_unique<Map>(*other.byHash_) : nullptr;
            return *this;
        }
        EntryIndex(EntryIndex&&) noexcept = default;
        EntryIndex& operator=(EntryIndex&&) noexcept = default;

        bool enabled() const { return byHash_ != nullptr; }
        Pair* find(const K& key) const {
            auto [first, last] = byHash_->equal_range(KSObjectHash(key));
            for (auto it = first; it != last; ++it)
                if (it->second->isEqualToKey(key))
                    return it->second;
            return nullptr;
        }

        // `all` is the entry list that now holds the pair.
        void added(Pair* pair, const std::vector<PairRef>& all) {
            if (byHash_)
                byHash_->emplace(pair->hash(), pair);
            else if (all.size() > kWalkedUpTo)
                build(all);
        }
        void removed(const Pair* pair) {
            if (byHash_)
                forget(pair);
        }

    private:
        void build(const std::vector<PairRef>& all) {
            byHash_ = std::make_unique<Map>();
            byHash_->reserve(all.size());
            for (const auto& p : all)
                byHash_->emplace(p->hash(), p.get());
        }
        void forget(const Pair* pair) {
            auto [first, last] = byHash_->equal_range(pair->hash());
            for (auto it = first; it != last; ++it) {
                if (it->second == pair) {
                    byHash_->erase(it);
                    return;
                }
            }
            // A key whose hash changed while it was stored: look everywhere.
            for (auto it = byHash_->begin(); it != byHash_->end(); ++it) {
                if (it->second == pair) {
                    byHash_->erase(it);
                    return;
                }
            }
        }

        std::unique_ptr<Map> byHash_;
    };

    std::vector<PairRef> pairs_;
    // Raw pointers to the entries pairs_ holds; copies of a dictionary share
    // its entries, so they can share these pointers too.
    EntryIndex index_;
    uint64_t mutations_ = 0;
};

// The editable ordered dictionary.
template <typename K, typename V>
requires KSHashable<K>
class KSMutableOrderedDictionary : public KSOrderedDictionary<K, V> {
    using Base = KSOrderedDictionary<K, V>;

public:
    using typename Base::Object;
    using typename Base::Pair;
    using typename Base::PairRef;

    using Base::Base;
    KSMutableOrderedDictionary() = default;
    KSMutableOrderedDictionary(const KSMutableOrderedDictionary&) = default;
    KSMutableOrderedDictionary& operator=(const KSMutableOrderedDictionary&) = default;
    // A copy of any ordered dictionary holds the same entries.
    explicit KSMutableOrderedDictionary(const Base& other) : Base(other) {}

    static std::shared_ptr<KSMutableOrderedDictionary> dictionary() {
        return std::make_shared<KSMutableOrderedDictionary>();
    }
    static std::shared_ptr<KSMutableOrderedDictionary> dictionaryWithCapacity(uint64_t capacity) {
        return std::make_shared<KSMutableOrderedDictionary>(capacity);
    }
    static std::shared_ptr<KSMutableOrderedDictionary> dictionaryWithDictionary(const Base* other) {
        return Base::template makeWithDictionary<KSMutableOrderedDictionary>(other);
    }
    static std::shared_ptr<KSMutableOrderedDictionary>
    initWithObjectsForKeys(const std::vector<V>& objects, const std::vector<K>& keys) {
        return Base::template makeWithObjectsForKeys<KSMutableOrderedDictionary>(objects, keys);
    }
    template <typename Maps>
    static std::shared_ptr<KSMutableOrderedDictionary> initWithKeyValueArrays(const Maps& maps) {
        return Base::template makeWithKeyValueArrays<KSMutableOrderedDictionary>(maps);
    }
    std::shared_ptr<KSMutableOrderedDictionary>
    dictionaryAtIndexes(const std::set<uint64_t>& indexes) const {
        return this->template makeAtIndexes<KSMutableOrderedDictionary>(indexes);
    }

    // Nil key: nothing. An existing key has its value replaced in place
    // (position kept; every dictionary sharing the entry sees it); a new key
    // is appended. A nil value is stored as an entry without a value.
    // Functions are stored as owned copies, so no block outlives its frame.
    void setObjectForKey(Object object, const K& key) {
        if (KSIsNil(key))
            return;
        if (Pair* existing = this->findPair(key)) {
            existing->setValue(std::move(object));
            return;
        }
        this->appendPair(Pair::pairOfKeyValue(key, std::move(object)));
    }
    void setObjectForKeyedSubscript(Object object, const K& key) {
        setObjectForKey(std::move(object), key);
    }
    void setBlockForKey(Object block, const K& key) { setObjectForKey(std::move(block), key); }

    // Replaces the entry at a position below the count by a new pair (this
    // is how a key changes in place); otherwise nothing. A key present at
    // another position, or a nil key, changes nothing.
    void setKeyAndObjectAtIndex(const K& key, Object object, uint64_t index) {
        if (KSIsNil(key) || index >= this->pairs_.size())
            return;
        const Pair* existing = this->findPair(key);
        if (existing && existing != this->pairs_[size_t(index)].get())
            return;
        this->replacePairAt(Pair::pairOfKeyValue(key, std::move(object)), size_t(index));
    }
    // Inserts a new pair at a position below the count (appending is
    // setObjectForKey's job); otherwise, or when the key is nil or present,
    // nothing.
    void insertKeyAndObjectAtIndex(const K& key, Object object, uint64_t index) {
        if (KSIsNil(key) || index >= this->pairs_.size() || this->containsKey(key))
            return;
        this->insertPairAt(Pair::pairOfKeyValue(key, std::move(object)), size_t(index));
    }
    // Inserts before the first entry whose key the comparator finds greater
    // than the new key (descending); appends when none. Keys the comparator
    // finds the same stay before it; a present key changes nothing.
    template <typename Comparator>
    void insertKeyAndObjectBeforeFirstGreaterKeyUsingComparator(const K& key, Object object,
                                                                const Comparator& cmp) {
        if (KSIsNil(key) || this->containsKey(key))
            return;
        size_t at = this->pairs_.size();
        if (!KSIsNilBlock(cmp)) {
            for (size_t i = 0; i < this->pairs_.size(); ++i) {
                if (cmp(this->pairs_[i]->key(), key) == KSOrderedDescending) {
                    at = i;
                    break;
                }
            }
        }
        this->insertPairAt(Pair::pairOfKeyValue(key, std::move(object)), at);
    }
    // setObjectForKey for each entry of the other collection, in order.
    template <typename Entries> void addEntriesFromDictionary(const Entries& entries) {
        std::vector<PairRef> snapshot;
        for (const auto& p : entries)
            snapshot.push_back(p);
        for (const auto& p : snapshot)
            if (p)
                setObjectForKey(p->value(), p->key());
    }

    void removeObjectForKey(const K& key) {
        if (const Pair* p = this->findPair(key))
            this->erasePairAt(this->positionOfPair(p));
    }
    template <typename Keys> void removeObjectsForKeys(const Keys& keys) {
        for (const auto& k : keys)
            removeObjectForKey(k);
    }
    void removeAllObjects() { this->eraseAllPairs(); }
    // Out-of-range positions raise "KSOutOfBoundsAccessException".
    void removeKeyAtIndex(uint64_t index) {
        this->pairAt(index);
        this->erasePairAt(size_t(index));
    }
    void removeKeyAtIndexes(const std::set<uint64_t>& indexes) {
        if (indexes.empty())
            return;
        this->pairAt(*indexes.rbegin());
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            this->erasePairAt(size_t(*it));
    }
    // Moves the entry at `from` to `to`, counted after its removal.
    void moveKeyAtIndexToIndex(uint64_t from, uint64_t to) {
        if (from == to)
            return;
        this->pairAt(from);
        if (to >= this->pairs_.size())
            ks_detail::raiseOutOfBounds(to, this->pairs_.size());
        PairRef p = this->pairs_[size_t(from)];
        this->pairs_.erase(this->pairs_.begin() + ptrdiff_t(from));
        this->pairs_.insert(this->pairs_.begin() + ptrdiff_t(to), std::move(p));
        ++this->mutations_;
    }
    // Sorts in place: string keys case-insensitively; in every other case the
    // first of the two compared entries orders first.
    void sortByKeyString() {
        ks_detail::robustStableSort(this->pairs_, [](const PairRef& a, const PairRef& b) {
            return ks_detail::keyStringCompare(a->key(), b->key()) < 0;
        });
        ++this->mutations_;
    }
};
