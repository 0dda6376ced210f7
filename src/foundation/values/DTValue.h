#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Value.h"

// How a value's bytes are stored.
using DTValueRawType = uint8_t;
inline constexpr DTValueRawType DTValueRawTypeNull = 0;
inline constexpr DTValueRawType DTValueRawTypeString = 1; // UTF-8, no terminator
inline constexpr DTValueRawType DTValueRawTypeInt8 = 2;
inline constexpr DTValueRawType DTValueRawTypeInt16 = 3;
inline constexpr DTValueRawType DTValueRawTypeInt32 = 4;
inline constexpr DTValueRawType DTValueRawTypeInt64 = 5;
inline constexpr DTValueRawType DTValueRawTypeUInt8 = 6;
inline constexpr DTValueRawType DTValueRawTypeUInt16 = 7;
inline constexpr DTValueRawType DTValueRawTypeUInt32 = 8;
inline constexpr DTValueRawType DTValueRawTypeUInt64 = 9;
inline constexpr DTValueRawType DTValueRawTypeBoolean = 10; // one byte, non-zero is true
inline constexpr DTValueRawType DTValueRawTypeFloat = 11;
inline constexpr DTValueRawType DTValueRawTypeDouble = 12;
inline constexpr DTValueRawType DTValueRawTypeDateTime = 13; // double seconds since 1970
inline constexpr DTValueRawType DTValueRawTypeBlob = 15;

// Byte counts of the fixed-size raw types; 0 where any length goes (1, 14,
// 15). Enforced only when a value is built from stored bytes.
inline constexpr uint64_t DTValueRawTypeSizes[16] = {0, 0, 1, 2, 4, 8, 1, 2,
                                                     4, 8, 1, 4, 8, 8, 0, 0};

// What a value means to the user.
using DTValueIntentType = uint16_t;
inline constexpr DTValueIntentType DTValueIntentTypeNone = 0; // the null value only
inline constexpr DTValueIntentType DTValueIntentTypeInteger = 1;
inline constexpr DTValueIntentType DTValueIntentTypeNumber = 3;
inline constexpr DTValueIntentType DTValueIntentTypeBoolean = 4;
inline constexpr DTValueIntentType DTValueIntentTypeText = 5;
inline constexpr DTValueIntentType DTValueIntentTypeDate = 6;
inline constexpr DTValueIntentType DTValueIntentTypeDateTime = 7;
inline constexpr DTValueIntentType DTValueIntentTypeBlob = 8;
inline constexpr DTValueIntentType DTValueIntentTypeJavaScript = 9;
inline constexpr DTValueIntentType DTValueIntentTypeExpression = 10;
inline constexpr DTValueIntentType DTValueIntentTypeFraction = 11; // "numerator/denominator"

DTValueIntentType DTValueDefaultIntentTypeOfRawType(DTValueRawType type);

// Boolean texts: "0", "1" and, ignoring case, "true", "false", "t", "f", "y",
// "n", "yes", "no". True are "1", "true", "t", "y" and "yes".
bool DTValueIsBooleanText(std::string_view text);
bool DTValueBooleanFromText(std::string_view text);

// Value types of custom property definitions (stored in the definition rows).
using TRPropertyValueType = int32_t;
inline constexpr TRPropertyValueType TRPropertyValueTypeUndefined = 0;
inline constexpr TRPropertyValueType TRPropertyValueTypeText = 1;
inline constexpr TRPropertyValueType TRPropertyValueTypeInt32 = 2;
inline constexpr TRPropertyValueType TRPropertyValueTypeDouble = 7;
inline constexpr TRPropertyValueType TRPropertyValueTypeAny = 9;
inline constexpr TRPropertyValueType TRPropertyValueTypeInteger = 11;
inline constexpr TRPropertyValueType TRPropertyValueTypeBool = 12;
inline constexpr TRPropertyValueType TRPropertyValueTypeNumber = 13;
inline constexpr TRPropertyValueType TRPropertyValueTypeDate = 14;
inline constexpr TRPropertyValueType TRPropertyValueTypeDateTime = 15;
inline constexpr TRPropertyValueType TRPropertyValueTypePhoto = 20; // image id
inline constexpr TRPropertyValueType TRPropertyValueTypeFile = 21;  // file id
inline constexpr TRPropertyValueType TRPropertyValueTypeScript = 30;

// The raw type and intent a property value type is read into; nothing for
// value types that hold no value (0 and unknown codes).
struct DTValueTypes {
    DTValueRawType rawType;
    DTValueIntentType intentType;
};
std::optional<DTValueTypes> DTValueTypesOfPropertyValueType(TRPropertyValueType valueType);

// Bytes that may be absent (nil data): std::nullopt stands for nil.
using DTBytesView = std::optional<std::span<const uint8_t>>;

// The typed value of properties, feature-class defaults and expressions: a
// run of bytes plus a raw type (how they are stored) and an intent (what they
// mean). Numbers, booleans and date-times are at most 8 bytes and live in
// the value itself, so building and copying them never allocates; the
// expression engine makes one for every variable and intermediate result.
// A value changes after construction only through assignment and
// setWithValue.
class DTValue {
public:
    // The null value: raw type 0, intent 0, length 0, no bytes.
    DTValue() noexcept = default;
    // Copies the bytes. Raw type 0, or a non-zero length without bytes, gives
    // the null value; nothing about the bytes is checked.
    DTValue(const void* bytes, uint64_t length, DTValueRawType type, DTValueIntentType intentType) {
        if (type == DTValueRawTypeNull || (length != 0 && bytes == nullptr))
            return;
        type_ = type;
        intentType_ = intentType;
        length_ = length;
        if (length > kInlineSize) {
            storage_.heap = allocateCopy(bytes, length);
        } else if (length != 0) {
            std::memcpy(storage_.inner, bytes, length);
        }
    }
    // With the raw type's default intent.
    DTValue(const void* bytes, uint64_t length, DTValueRawType type)
        : DTValue(bytes, length, type, DTValueDefaultIntentTypeOfRawType(type)) {}

    // Copies never share a heap block.
    DTValue(const DTValue& other)
        : length_(other.length_), type_(other.type_), intentType_(other.intentType_) {
        if (length_ > kInlineSize)
            storage_.heap = allocateCopy(other.storage_.heap, length_);
        else
            storage_ = other.storage_;
    }
    DTValue(DTValue&& other) noexcept
        : storage_(other.storage_), length_(other.length_), type_(other.type_),
          intentType_(other.intentType_) {
        other.becomeNull();
    }
    DTValue& operator=(const DTValue& other) {
        if (this != &other)
            *this = DTValue(other);
        return *this;
    }
    DTValue& operator=(DTValue&& other) noexcept {
        if (this != &other) {
            release();
            storage_ = other.storage_;
            length_ = other.length_;
            type_ = other.type_;
            intentType_ = other.intentType_;
            other.becomeNull();
        }
        return *this;
    }
    ~DTValue() { release(); }

    // Constructors. Arguments that may be nil (texts, data, dates) are
    // optionals; nil gives the null value unless said otherwise.
    static DTValue nullValue() { return DTValue(); }
    static DTValue valueOfValue(const DTValue* value) { return value ? *value : DTValue(); }
    static DTValue int8ValueOf(int8_t v) { return number(v, DTValueRawTypeInt8); }
    static DTValue int16ValueOf(int16_t v) { return number(v, DTValueRawTypeInt16); }
    static DTValue int32ValueOf(int32_t v) { return number(v, DTValueRawTypeInt32); }
    static DTValue int64ValueOf(int64_t v) { return number(v, DTValueRawTypeInt64); }
    static DTValue uint8ValueOf(uint8_t v) { return number(v, DTValueRawTypeUInt8); }
    static DTValue uint16ValueOf(uint16_t v) { return number(v, DTValueRawTypeUInt16); }
    static DTValue uint32ValueOf(uint32_t v) { return number(v, DTValueRawTypeUInt32); }
    static DTValue uint64ValueOf(uint64_t v) { return number(v, DTValueRawTypeUInt64); }
    static DTValue booleanValueOf(bool v) {
        return number(uint8_t(v ? 1 : 0), DTValueRawTypeBoolean);
    }
    static DTValue floatValueOf(float v) { return number(v, DTValueRawTypeFloat); }
    static DTValue doubleValueOf(double v) { return number(v, DTValueRawTypeDouble); }

    // Texts: raw type 1 with intent 5 (text), 1, 3, 4, 11, 9, 10 or the one given.
    static DTValue stringValueOf(std::optional<std::string_view> text);
    static DTValue integerStringValueOf(std::optional<std::string_view> text);
    static DTValue numberStringValueOf(std::optional<std::string_view> text);
    static DTValue booleanStringValueOf(std::optional<std::string_view> text);
    static DTValue fractionStringValueOf(std::optional<std::string_view> text);
    static DTValue javascriptStringValueOf(std::optional<std::string_view> text);
    static DTValue expressionStringValueOf(std::optional<std::string_view> text);
    static DTValue stringValueOfIntentValueType(std::optional<std::string_view> text,
                                                DTValueIntentType intentType);
    // The bytes as they are; nil or empty data (which has no bytes to point
    // at) gives the null value.
    static DTValue stringValueOfUTF8Data(DTBytesView data);
    static DTValue stringValueOfUTF8DataIntentValueType(DTBytesView data,
                                                        DTValueIntentType intentType);

    // Raw type 13 with intent 6 (date) or 7 (date and time).
    static DTValue dateValueOf(std::optional<double> secondsSince1970);
    static DTValue datetimeValueOf(std::optional<double> secondsSince1970);
    static DTValue dateValueOfSecondsSince1970(double seconds);
    static DTValue datetimeValueOfSecondsSince1970(double seconds);

    // Raw type 15; empty data gives an empty blob.
    static DTValue blobValueOf(DTBytesView data);

    // Stored bytes: nil data or raw type 0 gives the null value; raw types
    // 2-13 need exactly their size (else the null value), others take any
    // length.
    static DTValue valueWithDTDataTypeIntentType(DTBytesView data, DTValueRawType type,
                                                 DTValueIntentType intentType);
    static DTValue valueWithDTDataType(DTBytesView data, DTValueRawType type);

    // A text parsed into a raw type (plain decimal, no locale); the null value
    // when the text does not fit the type.
    static DTValue valueFromFormattedStringRawTypeIntentValueType(
        std::optional<std::string_view> text, DTValueRawType type, DTValueIntentType intentType);
    static DTValue valueFromFormattedStringRawType(std::optional<std::string_view> text,
                                                   DTValueRawType type);
    // ISO 8601 texts, read in the device's time zone when they name none.
    static DTValue dateValueFromFormattedString(std::optional<std::string_view> text);
    static DTValue datetimeValueFromFormattedString(std::optional<std::string_view> text);

    // The older stored form with its 15-byte header (see fullEncodedData).
    static DTValue valueFromFullEncodedData(DTBytesView data);

    // A custom property's stored bytes read by its value type; nil for a nil
    // blob, the null value for value types that hold nothing.
    static std::optional<DTValue>
    valueFromCustomPropertyBlobOfPropertyValueType(DTBytesView blob, TRPropertyValueType valueType);

    // Two nils are equal; a nil and a value are not.
    static bool valueIsEqualToValue(const DTValue* a, const DTValue* b);

    // Replaces the content by a copy of another value's; nil makes it null.
    void setWithValue(const DTValue* value);

    DTValueRawType rawValueType() const { return type_; }
    DTValueIntentType intentValueType() const { return intentType_; }
    bool isNull() const { return type_ == DTValueRawTypeNull; }
    // The bytes: nil for the null value, empty data for length 0.
    std::optional<platform::Bytes> DTData() const;
    std::optional<platform::Bytes> propertyValueBlob() const { return DTData(); }

    // Same raw type, intent, length and bytes.
    bool isEqualToValue(const DTValue& other) const;
    bool operator==(const DTValue& other) const { return isEqualToValue(other); }

    // Conversions. Unsigned stored numbers are read through the signed type of
    // their own width (an unsigned 8-bit 200 read as int32 gives -56). A
    // refused raw type or intent is logged and gives the default; the null
    // value and texts that fail their recogniser give it silently.
    int8_t int8ValueWithDefaultValue(int8_t defaultValue) const;
    int16_t int16ValueWithDefaultValue(int16_t defaultValue) const;
    int32_t int32ValueWithDefaultValue(int32_t defaultValue) const;
    int64_t int64ValueWithDefaultValue(int64_t defaultValue) const {
        if (type_ == DTValueRawTypeInt64 || type_ == DTValueRawTypeUInt64)
            return load<int64_t>();
        return int64ValueSlow(defaultValue);
    }
    bool booleanValueWithDefaultValue(bool defaultValue) const;
    float floatValueWithDefaultValue(float defaultValue) const;
    double doubleValueWithDefaultValue(double defaultValue) const {
        if (type_ == DTValueRawTypeDouble)
            return load<double>();
        return doubleValueSlow(defaultValue);
    }
    // Any number: integers (unsigned ones read unsigned), floats, doubles and
    // number texts by intent.
    double numberValueWithDefaultValue(double defaultValue) const {
        if (type_ == DTValueRawTypeDouble)
            return load<double>();
        return numberValueSlow(defaultValue);
    }
    double secondsValueSince1970WithDefaultValue(double defaultValue) const;
    std::optional<std::string> stringValue() const;
    // Seconds since 1970.
    std::optional<double> dateValue() const;
    std::optional<platform::Bytes> blobValue() const;

    // The display text; nil where a value has none (null, blobs of no bytes).
    // Floats and doubles follow the user's region ("2,5"): for the person's
    // eyes only.
    std::optional<std::string> formattedValue() const;
    // The display text with floats and doubles written with "." in every
    // region: the text a value is stored, exported or sent as.
    std::optional<std::string> posixFormattedValue() const;
    // A literal ready for a JSON or JavaScript source.
    std::string formattedValueForJson() const;
    // "[type:%d, intentType:%d, length:%llu, value:%@]".
    std::string description() const;
    // The platform object: text, 64-bit number, boolean, float, double, date
    // or data; the null object otherwise.
    platform::Value valueObject() const;

    // The older stored form, little-endian: version (2 bytes, 1 or 2), raw
    // type (4), intent (1, its low byte), count (8), then the bytes; version 1
    // ends a text with a 0 byte that the count includes. Nil for the null
    // value and other versions.
    std::optional<platform::Bytes> fullEncodedData() const { return fullEncodedDataWithVersion(2); }
    std::optional<platform::Bytes> fullEncodedDataWithVersion(uint16_t version) const;

private:
    static constexpr uint64_t kInlineSize = 8;

    template <typename T> static DTValue number(T v, DTValueRawType type) {
        return DTValue(&v, sizeof v, type);
    }
    // The first sizeof(T) bytes. Reading never leaves the storage: the inline
    // buffer always has 8 bytes (zero past the length) and a heap block more.
    template <typename T> T load() const {
        T v;
        std::memcpy(&v, length_ > kInlineSize ? storage_.heap : storage_.inner, sizeof v);
        return v;
    }
    const uint8_t* bytes() const {
        if (type_ == DTValueRawTypeNull)
            return nullptr;
        return length_ > kInlineSize ? storage_.heap : storage_.inner;
    }
    std::string_view textView() const {
        return std::string_view(reinterpret_cast<const char*>(bytes()), length_);
    }
    // Integer raw types 2-9 read through the signed or unsigned type of
    // their width.
    int64_t signedIntegerOfWidth() const;
    uint64_t unsignedIntegerOfWidth() const;
    void logRefusal(const char* operation) const;

    static uint8_t* allocateCopy(const void* bytes, uint64_t length);
    void release() noexcept;
    void becomeNull() noexcept {
        storage_ = Storage{};
        length_ = 0;
        type_ = DTValueRawTypeNull;
        intentType_ = DTValueIntentTypeNone;
    }

    int64_t int64ValueSlow(int64_t defaultValue) const;
    double doubleValueSlow(double defaultValue) const;
    double numberValueSlow(double defaultValue) const;
    std::optional<std::string> formattedTextOfString() const;
    std::string jsonTextOfString() const;

    // The inline buffer when the length is at most 8, else the owned block.
    // The buffer starts zeroed, so bytes past a short length read as 0.
    union Storage {
        uint8_t inner[kInlineSize];
        uint8_t* heap;
    };
    Storage storage_ = {};
    uint64_t length_ = 0;
    DTValueRawType type_ = DTValueRawTypeNull;
    DTValueIntentType intentType_ = DTValueIntentTypeNone;
};
