#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/IndexPath.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Extensions of dictionaries. The generic ones are templates over any map
// type (std::map, std::unordered_map, platform::Dictionary); the typed
// readers work on platform::Dictionary, whose values carry their type.
namespace KSDictionary {

namespace detail {

template <typename T> struct IsSmartPointer : std::false_type {};
template <typename T> struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};

template <typename V> const std::string* stringOf(const V& v) {
    if constexpr (std::is_same_v<V, std::string>)
        return &v;
    else if constexpr (std::is_same_v<V, platform::Value>)
        return v.isString() ? &v.string() : nullptr;
    else
        return nullptr;
}

bool caseInsensitiveSame(const std::string& a, const std::string& b);

} // namespace detail

// Merging and filtering.

// Nil when both are nil; else the first's entries, then the second's (the
// second wins for equal keys).
template <typename Map>
std::optional<Map> combinedDictionaryWithFirstDictionaryAndSecondDictionary(const Map* first,
                                                                            const Map* second) {
    if (!first && !second)
        return std::nullopt;
    Map out = first ? *first : Map();
    if (second)
        for (const auto& [k, v] : *second)
            out.insert_or_assign(k, v);
    return out;
}

template <typename Map> Map combinedWithDictionary(const Map& d, const Map* other) {
    return *combinedDictionaryWithFirstDictionaryAndSecondDictionary(&d, other);
}

template <typename Map, typename Keys> Map dictionaryExceptKeys(const Map& d, const Keys& keys) {
    Map out;
    for (const auto& [k, v] : d)
        if (std::find(std::begin(keys), std::end(keys), k) == std::end(keys))
            out.emplace(k, v);
    return out;
}

template <typename Map> Map mutableDictionary(const Map& d) {
    return d;
}

// False for a nil dictionary.
template <typename Map, typename Keys>
bool isEqualToDictionaryExceptKeys(const Map& d, const Map* other, const Keys& keys) {
    if (!other)
        return false;
    return dictionaryExceptKeys(d, keys) == dictionaryExceptKeys(*other, keys);
}

// Finding keys by value (in the map's own order).

// Some value is the very object (pointer equality for pointers, equality for
// plain values).
template <typename Map> bool containsObject(const Map& d, const typename Map::mapped_type& object) {
    return std::any_of(d.begin(), d.end(), [&](const auto& e) { return e.second == object; });
}

template <typename Map>
std::optional<typename Map::key_type> firstKeyForObject(const Map& d,
                                                        const typename Map::mapped_type& object) {
    for (const auto& [k, v] : d)
        if (v == object)
            return k;
    return std::nullopt;
}

// Equality of the values themselves (the objects pointed to, for pointers).
template <typename Map>
std::optional<typename Map::key_type>
firstKeyForObjectEqualTo(const Map& d, const typename Map::mapped_type& object) {
    using V = typename Map::mapped_type;
    for (const auto& [k, v] : d) {
        if constexpr (std::is_pointer_v<V> || detail::IsSmartPointer<V>::value) {
            if (v == object || (v && object && *v == *object))
                return k;
        } else if (v == object) {
            return k;
        }
    }
    return std::nullopt;
}

template <typename Map>
std::optional<typename Map::key_type>
firstKeyForStringObjectCaseInsensitiveEqualTo(const Map& d, const std::string& s) {
    for (const auto& [k, v] : d)
        if (const std::string* text = detail::stringOf(v))
            if (detail::caseInsensitiveSame(*text, s))
                return k;
    return std::nullopt;
}

// A missing block matches nothing.
template <typename Map>
std::optional<typename Map::key_type>
firstKeyForObjectMatched(const Map& d,
                         const std::function<bool(const typename Map::mapped_type&)>& block) {
    if (!block)
        return std::nullopt;
    for (const auto& [k, v] : d)
        if (block(v))
            return k;
    return std::nullopt;
}

// Calls the block for each entry until it answers false or sets the stop
// flag; answers its last answer (true when it was never called).
template <typename Map>
bool enumerateKeysAndObjectsUsingBlock(
    const Map& d,
    const std::function<bool(const typename Map::key_type&, const typename Map::mapped_type&,
                             bool* stop, KSError* error)>& block,
    KSError* error) {
    bool result = true;
    if (!block)
        return result;
    for (const auto& [k, v] : d) {
        bool stop = false;
        result = block(k, v, &stop, error);
        if (!result || stop)
            break;
    }
    return result;
}

// Property-list keys with a device suffix: "~ipad" on a tablet, then
// "~iphone" on a phone; the plain key when neither has a value.
platform::Value objectForPropertyListKey(const platform::Dictionary& d, const std::string& key);
double floatForPropertyListKey(const platform::Dictionary& d, const std::string& key);
int32_t intForPropertyListKey(const platform::Dictionary& d, const std::string& key);
bool boolForPropertyListKey(const platform::Dictionary& d, const std::string& key);
std::optional<std::string> stringForPropertyListKey(const platform::Dictionary& d,
                                                    const std::string& key);

// The node at the end of a path of string keys through nested dictionaries;
// the dictionary itself for an empty path; nil when a step fails.
std::optional<platform::Value> JSONNodeForPath(const platform::Dictionary& d,
                                               const platform::Array& path);

// Typed values with defaults: numbers only for the numeric readers (a
// numeric string gives the default); only doubleOfTextValueForKeyDefaultValue
// reads text.
int64_t integerValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                       int64_t defaultValue);
int64_t longlongValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                        int64_t defaultValue);
int32_t intValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                   int32_t defaultValue);
int8_t byteValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                   int8_t defaultValue);
double doubleValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                     double defaultValue);
double doubleOfTextValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                           double defaultValue);
bool boolValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                 bool defaultValue);
std::string textValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                        const std::string& defaultValue);
std::optional<std::string> textValueForKey(const platform::Dictionary& d, const std::string& key);
// Pointers into the dictionary; null when the value is not of that type.
const platform::Array* arrayValueForKey(const platform::Dictionary& d, const std::string& key);
const platform::Dictionary* dictionaryValueForKey(const platform::Dictionary& d,
                                                  const std::string& key);

// Edits of a mutable dictionary in place (in this namespace too: the name
// KSMutableDictionary belongs to the object-keyed dictionary class).

// Adds the entries whose keys have no value yet; never overwrites.
template <typename Map> void addNotExistEntriesFromDictionary(Map& d, const Map& other) {
    for (const auto& [k, v] : other)
        d.emplace(k, v);
}

// Removes every entry whose value equals the object.
template <typename Map> void removeObject(Map& d, const typename Map::mapped_type& object) {
    for (auto it = d.begin(); it != d.end();) {
        if (it->second == object)
            it = d.erase(it);
        else
            ++it;
    }
}

} // namespace KSDictionary

namespace KSIndexPath {

// One index path (row, section) per row, in ascending row order.
template <typename Rows>
std::vector<platform::IndexPath> indexPathsForRowsInSection(const Rows& rows, int64_t section) {
    std::vector<int64_t> sorted;
    for (const auto& row : rows)
        sorted.push_back(int64_t(row));
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<platform::IndexPath> out;
    for (int64_t row : sorted)
        out.push_back(platform::IndexPath::indexPathForRowInSection(row, section));
    return out;
}

} // namespace KSIndexPath
