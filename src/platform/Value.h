#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace platform {

class Value;
using Bytes = std::vector<uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
// A set of unsigned indexes (row ids, positions), ascending.
using IndexSet = std::set<uint64_t>;

// A number remembers the kind it was made with: SQL binding and the value
// encodings treat a Boolean, a 16-bit and a 64-bit integer differently.
enum class NumberKind : uint8_t {
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float,
    Double,
};

// A date: seconds since 1970.
struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
};

// The one dynamic value of the system: user info of errors, JSON, property
// lists, settings and row dictionaries.
class Value {
public:
    enum class Type : uint8_t {
        Null,
        Number,
        String,
        Bytes,
        Date,
        Array,
        Dictionary,
        IndexSet,
        Object,
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : type_(Type::Number), kind_(NumberKind::Bool) { u_ = v ? 1 : 0; }
    Value(int8_t v) : type_(Type::Number), kind_(NumberKind::Int8) { i_ = v; }
    Value(int16_t v) : type_(Type::Number), kind_(NumberKind::Int16) { i_ = v; }
    Value(int32_t v) : type_(Type::Number), kind_(NumberKind::Int32) { i_ = v; }
    Value(long v) : type_(Type::Number), kind_(NumberKind::Int64) { i_ = v; }
    Value(long long v) : type_(Type::Number), kind_(NumberKind::Int64) { i_ = v; }
    Value(uint8_t v) : type_(Type::Number), kind_(NumberKind::UInt8) { u_ = v; }
    Value(uint16_t v) : type_(Type::Number), kind_(NumberKind::UInt16) { u_ = v; }
    Value(uint32_t v) : type_(Type::Number), kind_(NumberKind::UInt32) { u_ = v; }
    Value(unsigned long v) : type_(Type::Number), kind_(NumberKind::UInt64) { u_ = v; }
    Value(unsigned long long v) : type_(Type::Number), kind_(NumberKind::UInt64) { u_ = v; }
    Value(float v) : type_(Type::Number), kind_(NumberKind::Float) { d_ = v; }
    Value(double v) : type_(Type::Number), kind_(NumberKind::Double) { d_ = v; }
    Value(const char* s) : type_(s ? Type::String : Type::Null), str_(s ? s : "") {}
    Value(std::string s) : type_(Type::String), str_(std::move(s)) {}
    Value(std::string_view s) : type_(Type::String), str_(s) {}
    Value(Bytes b) : type_(Type::Bytes), bytes_(std::move(b)) {}
    Value(Date d) : type_(Type::Date) { d_ = d.seconds; }
    Value(Array a) : type_(Type::Array), array_(std::move(a)) {}
    Value(Dictionary d) : type_(Type::Dictionary), dict_(std::move(d)) {}
    // An index set; JSON writes it as the array of its indexes.
    Value(IndexSet s) : type_(Type::IndexSet), indexSet_(std::move(s)) {}
    // An object (an item, a region, a list of items): the shared pointer and
    // the exact type it was stored as. Reading it back checks that type, the
    // way the platform's dictionaries are read with a class check. A null
    // pointer makes a null value.
    template <typename T> static Value object(std::shared_ptr<T> pointer) {
        Value v;
        if (pointer) {
            v.type_ = Type::Object;
            v.objectType_ = &typeid(T);
            v.object_ = std::shared_ptr<const void>(std::move(pointer));
        }
        return v;
    }
    template <typename T> Value(const std::optional<T>& o) {
        if (o)
            *this = Value(*o);
    }

    Type type() const { return type_; }
    NumberKind numberKind() const { return kind_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isString() const { return type_ == Type::String; }
    bool isBytes() const { return type_ == Type::Bytes; }
    bool isDate() const { return type_ == Type::Date; }
    bool isArray() const { return type_ == Type::Array; }
    bool isDictionary() const { return type_ == Type::Dictionary; }
    bool isIndexSet() const { return type_ == Type::IndexSet; }
    bool isObject() const { return type_ == Type::Object; }
    // The type an object was stored as; null for other values.
    const std::type_info* objectType() const { return objectType_; }
    template <typename T> bool isObjectOf() const {
        return type_ == Type::Object && *objectType_ == typeid(T);
    }
    // The object when it was stored as exactly T, else null.
    template <typename T> std::shared_ptr<T> objectAs() const {
        if (!isObjectOf<T>())
            return nullptr;
        return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(object_));
    }
    bool isBoolNumber() const { return isNumber() && kind_ == NumberKind::Bool; }
    bool isIntegerNumber() const;
    bool isUnsignedNumber() const;
    bool isFloatingNumber() const;

    // Conversions a caller may ask of any value; a value of another type
    // answers the zero of the asked type (numbers convert among themselves,
    // strings are parsed as numbers).
    bool boolValue() const;
    int64_t int64Value() const;
    uint64_t uint64Value() const;
    double doubleValue() const;
    // The string, or the description of a number; "" for other types.
    std::string stringValue() const;
    double dateValue() const { return type_ == Type::Date ? d_ : 0; }

    const std::string& string() const { return str_; }
    const Bytes& bytes() const { return bytes_; }
    const Array& array() const { return array_; }
    Array& array() { return array_; }
    const Dictionary& dictionary() const { return dict_; }
    Dictionary& dictionary() { return dict_; }
    const IndexSet& indexSet() const { return indexSet_; }

    // Dictionary lookup: a null value when this is no dictionary or the key
    // is missing.
    const Value& operator[](const std::string& key) const;
    bool contains(const std::string& key) const;
    size_t count() const;

    // The platform's description form: numbers in decimal, strings as they
    // are, arrays and dictionaries in the property-list-like text form.
    std::string description() const;

    // JSON: numbers keep integer/floating kinds, dates become seconds and
    // bytes become base64 text. Reading refuses documents whose arrays and
    // objects nest deeper than kMaxJSONDepth, so hostile input cannot
    // exhaust the stack of the code that walks the value.
    static constexpr size_t kMaxJSONDepth = 512;
    std::string toJSON(bool pretty = false) const;
    static std::optional<Value> fromJSON(std::string_view text,
                                         std::string* errorMessage = nullptr);

    bool operator==(const Value& o) const;

private:
    Type type_ = Type::Null;
    NumberKind kind_ = NumberKind::Int64;
    union {
        int64_t i_;
        uint64_t u_;
        double d_ = 0;
    };
    std::string str_;
    Bytes bytes_;
    Array array_;
    Dictionary dict_;
    IndexSet indexSet_;
    std::shared_ptr<const void> object_;
    const std::type_info* objectType_ = nullptr;
};

std::string Base64Encode(const uint8_t* data, size_t length);
std::optional<Bytes> Base64Decode(std::string_view text);

} // namespace platform
