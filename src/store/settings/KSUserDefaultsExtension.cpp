/*
 * Reads and edits single entries inside a dictionary or array kept under one user-defaults key. An
 * edit loads the whole parent, changes a local copy and stores that copy back, so the defaults
 * stay as they were until the last call. Setting and appending start from an empty container when
 * the parent is absent, while edits by index need an element that exists. The two-level functions
 * do the same with one dictionary nested in another.
 */
#include "store/settings/KSUserDefaultsExtension.h"

#include <utility>

#include "foundation/log/KSFileLog.h"

using platform::Array;
using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;

namespace KSUserDefaults {

namespace {

// Any other kind of value, null included, becomes an empty dictionary. A two-level write therefore
// replaces a middle value that is no dictionary.
Dictionary dictionaryOf(const Value& v) {
    return v.isDictionary() ? v.dictionary() : Dictionary{};
}

// Erasing a key that is not there does nothing, so removing an entry twice is harmless.
void setEntry(Dictionary& dictionary, const std::string& key, Value object) {
    if (object.isNull())
        dictionary.erase(key);
    else
        dictionary[key] = std::move(object);
}

// The stored array when the index lies inside it; else logs, as a soft
// assertion does, and answers nullopt.
std::optional<Array> arrayWithIndex(const UserDefaults& defaults, uint64_t index,
                                    const std::string& parentKey, const char* function) {
    // A missing array counts as empty, so even index 0 is refused: 0 is not below 0.
    Array datas = defaults.arrayForKey(parentKey).value_or(Array{});
    if (index < datas.size())
        return datas;
    // The function name comes from the caller, so the log shows which edit was refused and not
    // this helper.
    ks_detail::expectationFailed("index < datas.count", function, __FILE__, __LINE__);
    return std::nullopt;
}

} // namespace

Value objectForKeyOfParentKeyDefaultObject(const UserDefaults& defaults, const std::string& key,
                                           const std::string& parentKey,
                                           const Value& defaultObject) {
    auto parent = defaults.dictionaryForKey(parentKey);
    if (!parent)
        return defaultObject;
    auto it = parent->find(key);
    // A stored null counts as absent and also answers the default.
    if (it == parent->end() || it->second.isNull())
        return defaultObject;
    return it->second;
}

Value objectForKeyOfParentKey(const UserDefaults& defaults, const std::string& key,
                              const std::string& parentKey) {
    return objectForKeyOfParentKeyDefaultObject(defaults, key, parentKey, Value());
}

bool boolForKeyOfParentKeyDefaultValue(const UserDefaults& defaults, const std::string& key,
                                       const std::string& parentKey, bool defaultValue) {
    Value v = objectForKeyOfParentKey(defaults, key, parentKey);
    // A stored 0 answers false even when the default is true; a text entry answers the default.
    return v.isNumber() ? v.boolValue() : defaultValue;
}

void setObjectForKeyOfParentKey(UserDefaults& defaults, Value object, const std::string& key,
                                const std::string& parentKey) {
    Dictionary parent = defaults.dictionaryForKey(parentKey).value_or(Dictionary{});
    setEntry(parent, key, std::move(object));
    // Removing the last entry leaves an empty dictionary under the parent key, not a missing one.
    defaults.setDictionary(parentKey, std::move(parent));
}

Value objectForKeyOfParentKeyGrandParentKey(const UserDefaults& defaults, const std::string& key,
                                            const std::string& parentKey,
                                            const std::string& grandParentKey) {
    Value middle = objectForKeyOfParentKey(defaults, parentKey, grandParentKey);
    if (!middle.isDictionary())
        return Value();
    return middle[key];
}

void setObjectForKeyOfParentKeyGrandParentKey(UserDefaults& defaults, Value object,
                                              const std::string& key,
                                              const std::string& parentKey,
                                              const std::string& grandParentKey) {
    Dictionary outer = defaults.dictionaryForKey(grandParentKey).value_or(Dictionary{});
    // A missing middle level reads as null here and becomes an empty dictionary, which is stored
    // below even when the call only removes an entry.
    Dictionary middle = dictionaryOf(outer[parentKey]);
    setEntry(middle, key, std::move(object));
    outer[parentKey] = Value(std::move(middle));
    defaults.setDictionary(grandParentKey, std::move(outer));
}

void addObjectToParentKey(UserDefaults& defaults, Value object, const std::string& parentKey) {
    Array datas = defaults.arrayForKey(parentKey).value_or(Array{});
    // Appended without the null test of setEntry: a null object becomes an element here and
    // removes nothing.
    datas.push_back(std::move(object));
    defaults.setArray(parentKey, std::move(datas));
}

void removeObjectAtIndexOfParentKey(UserDefaults& defaults, uint64_t index,
                                    const std::string& parentKey) {
    auto datas = arrayWithIndex(defaults, index, parentKey, __PRETTY_FUNCTION__);
    if (!datas)
        return;
    // Later elements move down by one. Removing index 1 from a, b, c leaves a, c, with c now at 1,
    // so several removals should run from the highest index to the lowest.
    datas->erase(datas->begin() + static_cast<std::ptrdiff_t>(index));
    defaults.setArray(parentKey, std::move(datas));
}

void replaceObjectAtIndexOfParentKeyWithObject(UserDefaults& defaults, uint64_t index,
                                               const std::string& parentKey, Value object) {
    // Only an element that exists can be replaced, so the count stays the same and this cannot
    // append.
    auto datas = arrayWithIndex(defaults, index, parentKey, __PRETTY_FUNCTION__);
    if (!datas)
        return;
    (*datas)[index] = std::move(object);
    defaults.setArray(parentKey, std::move(datas));
}

} // namespace KSUserDefaults
