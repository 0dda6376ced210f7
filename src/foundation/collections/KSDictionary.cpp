/*
 * Reads typed values out of a platform::Dictionary without converting between kinds, apart from
 * one reader that parses text. The lookups go through find, and number adds a check that the value
 * is numeric; a missing key and a value of the wrong type then end alike, in the default, zero,
 * false or nil. The property-list readers first choose between device-specific keys in
 * objectForPropertyListKey and then check the type of what it returns.
 */
#include "foundation/collections/KSDictionary.h"

#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"

namespace KSDictionary {

namespace detail {

bool caseInsensitiveSame(const std::string& a, const std::string& b) {
    return KSString::caseInsensitiveCompare(a, b) == KSOrderedSame;
}

} // namespace detail

namespace {

// Answers a pointer to the stored value, not a copy, so it holds only while the entry stays in the
// dictionary. Null means the key is absent; a stored null value still gives a pointer.
const platform::Value* find(const platform::Dictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

const platform::Value* number(const platform::Dictionary& d, const std::string& key) {
    const platform::Value* v = find(d, key);
    return v && v->isNumber() ? v : nullptr;
}

} // namespace

platform::Value objectForPropertyListKey(const platform::Dictionary& d, const std::string& key) {
    platform::Value answer;
    if (KSDevice::currentDeviceIsIPad() || KSDevice::currentDeviceIsMac())
        if (const auto* v = find(d, key + "~ipad"))
            answer = *v;
    // This branch assigns in either case, so where it runs a missing "~iphone" entry resets the
    // answer to null and leads on to the plain key.
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch()) {
        const auto* v = find(d, key + "~iphone");
        answer = v ? *v : platform::Value();
    }
    // Tests the value rather than the key's presence: a suffixed entry that holds null also falls
    // back to the plain key.
    if (answer.isNull())
        if (const auto* v = find(d, key))
            answer = *v;
    return answer;
}

double floatForPropertyListKey(const platform::Dictionary& d, const std::string& key) {
    platform::Value v = objectForPropertyListKey(d, key);
    // The round trip through float drops the result to single precision: a stored 0.1 comes back
    // as about 0.100000001.
    return v.isNumber() ? double(float(v.doubleValue())) : 0;
}

int32_t intForPropertyListKey(const platform::Dictionary& d, const std::string& key) {
    platform::Value v = objectForPropertyListKey(d, key);
    return v.isNumber() ? int32_t(v.int64Value()) : 0;
}

bool boolForPropertyListKey(const platform::Dictionary& d, const std::string& key) {
    platform::Value v = objectForPropertyListKey(d, key);
    // Only numbers count, so a string such as "YES" reads as false.
    return v.isNumber() && v.boolValue();
}

std::optional<std::string> stringForPropertyListKey(const platform::Dictionary& d,
                                                    const std::string& key) {
    platform::Value v = objectForPropertyListKey(d, key);
    if (!v.isString())
        return std::nullopt;
    return v.string();
}

std::optional<platform::Value> JSONNodeForPath(const platform::Dictionary& d,
                                               const platform::Array& path) {
    // Starts from the whole dictionary as a value, which is why an empty path answers the
    // dictionary itself.
    platform::Value node(d);
    for (const auto& key : path) {
        // Checked before each step, so a key that is not a string, or a path that runs on past a
        // leaf or into an array, gives nil.
        if (!key.isString() || !node.isDictionary())
            return std::nullopt;
        auto it = node.dictionary().find(key.string());
        if (it == node.dictionary().end())
            return std::nullopt;
        // The iterator points inside node, so the child is copied out first; assigning it straight
        // to node could destroy the source while it is being read.
        platform::Value next = it->second;
        node = std::move(next);
    }
    return node;
}

int64_t integerValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                       int64_t defaultValue) {
    const auto* v = number(d, key);
    return v ? v->int64Value() : defaultValue;
}

int64_t longlongValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                        int64_t defaultValue) {
    return integerValueForKeyDefaultValue(d, key, defaultValue);
}

int32_t intValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                   int32_t defaultValue) {
    const auto* v = number(d, key);
    // Keeps the low 32 bits instead of clamping: 4294967297 (2^32 + 1) gives 1.
    return v ? int32_t(uint32_t(uint64_t(v->int64Value()))) : defaultValue;
}

int8_t byteValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                   int8_t defaultValue) {
    const auto* v = number(d, key);
    // Keeps the low 8 bits as a signed byte, so 200 gives -56 and 300 gives 44.
    return v ? int8_t(uint8_t(uint64_t(v->int64Value()))) : defaultValue;
}

double doubleValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                     double defaultValue) {
    const auto* v = number(d, key);
    return v ? v->doubleValue() : defaultValue;
}

double doubleOfTextValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                           double defaultValue) {
    const auto* v = find(d, key);
    // Text must pass isNumber before it is parsed, and a value stored as a real number gives the
    // default too.
    if (!v || !v->isString() || !KSString::isNumber(v->string()))
        return defaultValue;
    return KSString::doubleValue(v->string());
}

bool boolValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                 bool defaultValue) {
    const auto* v = number(d, key);
    return v ? v->boolValue() : defaultValue;
}

std::string textValueForKeyDefaultValue(const platform::Dictionary& d, const std::string& key,
                                        const std::string& defaultValue) {
    const auto* v = find(d, key);
    // An empty string that is present is returned as it is; the default stands in only for a
    // missing or non-string value.
    return v && v->isString() ? v->string() : defaultValue;
}

std::optional<std::string> textValueForKey(const platform::Dictionary& d, const std::string& key) {
    const auto* v = find(d, key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->string();
}

const platform::Array* arrayValueForKey(const platform::Dictionary& d, const std::string& key) {
    const auto* v = find(d, key);
    // No copy is made, so the caller must keep the dictionary alive and the entry in place while
    // using the pointer.
    return v && v->isArray() ? &v->array() : nullptr;
}

const platform::Dictionary* dictionaryValueForKey(const platform::Dictionary& d,
                                                  const std::string& key) {
    const auto* v = find(d, key);
    return v && v->isDictionary() ? &v->dictionary() : nullptr;
}

} // namespace KSDictionary
