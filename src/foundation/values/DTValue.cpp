/*
 * Builds typed values from native numbers, texts, dates and stored bytes, and converts them back
 * on request. A value is bytes plus a raw type and an intent; the raw type decides how the bytes
 * are read, and for texts the intent decides which conversions accept them. Constructors mostly
 * keep the content unjudged, so a text that does not match its intent is found out only when a
 * conversion runs its recogniser and falls back to the default or to nothing. The inline accessors
 * of the class handle the commonest raw types and pass the rest to the Slow methods here. The last
 * part writes and reads the older stored form with its 15-byte header.
 */
#include "foundation/values/DTValue.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSMemory.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/values/DTValueFormatting.h"

namespace {

bool isOneOf(DTValueRawType type, std::initializer_list<DTValueRawType> types) {
    for (DTValueRawType t : types)
        if (t == type)
            return true;
    return false;
}

bool isIntegerRawType(DTValueRawType type) {
    // Relies on the integer codes being contiguous, signed 2-5 and then unsigned 6-9; a new
    // integer type outside that run would be missed here.
    return type >= DTValueRawTypeInt8 && type <= DTValueRawTypeUInt64;
}

// Width in bytes of the integer raw types 2-9.
uint64_t integerWidth(DTValueRawType type) {
    // Indexes a 16-entry table without a check, and gives a size for non-integers too (1 for a
    // Boolean), so callers test for an integer type first.
    return DTValueRawTypeSizes[type];
}

// Numerator over denominator of a fraction text in the floating type F; nothing
// for a text that is no fraction.
template <typename F> std::optional<F> fractionValue(std::string_view text) {
    if (!KSString::isFraction(text))
        return std::nullopt;
    // Both parts are converted to F before dividing, so the division is never an integer one:
    // "1/2" gives 0.5, not 0.
    return F(KSString::numeratorValueOfFraction(text)) /
           F(KSString::denominatorValueOfFraction(text));
}

// A number text; also one with a decimal comma, as an earlier release
// stored numbers and dates on desktops of such regions ("2,5" is 2.5, not
// nothing or 2).
std::optional<double> numberTextValue(std::string_view text) {
    // The plain form is tried first, so the comma reading applies only to texts the recogniser has
    // already turned down.
    if (KSString::isNumber(text))
        return KSString::doubleValue(text);
    if (std::optional<std::string> pointed = KSString::numberTextOfDecimalCommaText(text))
        return KSString::doubleValue(*pointed);
    return std::nullopt;
}

// The shortest decimal text that reads back as the same double, never with an
// exponent, so the number recogniser accepts it ("1700000000", "0.5").
std::string shortestDecimalText(double v) {
    char buffer[512];
    // In fixed notation the largest double takes 309 digits and the smallest ones some 326
    // characters plus a sign, so 512 bytes hold every result and the error code need not be read.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// The low bytes of an integer in the width of an integer raw type.
DTValue integerValueOfWidth(int64_t v, DTValueRawType type) {
    uint8_t bytes[8];
    std::memcpy(bytes, &v, sizeof bytes); // little-endian: the low bytes come first
    // The constructor without an intent is used, so the result has the integer intent. As an
    // example, -2 in Int16 keeps the two bytes FE FF.
    return DTValue(bytes, std::min<uint64_t>(integerWidth(type), sizeof bytes), type);
}

DTValue dateTimeValue(double seconds, DTValueIntentType intentType) {
    // The intent is given explicitly because the default for this raw type is date and time, which
    // would turn a plain date into a different kind of value.
    return DTValue(&seconds, sizeof seconds, DTValueRawTypeDateTime, intentType);
}

} // namespace

DTValueIntentType DTValueDefaultIntentTypeOfRawType(DTValueRawType type) {
    switch (type) {
    case DTValueRawTypeNull:
        return DTValueIntentTypeNone;
    case DTValueRawTypeString:
        return DTValueIntentTypeText;
    case DTValueRawTypeBoolean:
        return DTValueIntentTypeBoolean;
    case DTValueRawTypeFloat:
    case DTValueRawTypeDouble:
        return DTValueIntentTypeNumber;
    case DTValueRawTypeDateTime:
        return DTValueIntentTypeDateTime;
    case DTValueRawTypeBlob:
        return DTValueIntentTypeBlob;
    default:
        // Takes in the integer codes 2-9, and also any code without a case of its own, such as 14.
        return DTValueIntentTypeInteger;
    }
}

bool DTValueIsBooleanText(std::string_view text) {
    if (text == "0" || text == "1")
        return true;
    for (const char* word : {"true", "false", "t", "f", "y", "n", "yes", "no"})
        if (KSString::caseInsensitiveEqualToString(text, word))
            return true;
    return false;
}

// False means either a false word or no boolean word at all, so callers that must tell these apart
// ask DTValueIsBooleanText first.
bool DTValueBooleanFromText(std::string_view text) {
    if (text == "1")
        return true;
    for (const char* word : {"true", "t", "y", "yes"})
        if (KSString::caseInsensitiveEqualToString(text, word))
            return true;
    return false;
}

std::optional<DTValueTypes> DTValueTypesOfPropertyValueType(TRPropertyValueType valueType) {
    switch (valueType) {
    case TRPropertyValueTypeText:
    case TRPropertyValueTypeAny:
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeText};
    case TRPropertyValueTypeInt32:
        return DTValueTypes{DTValueRawTypeInt32, DTValueIntentTypeInteger};
    case TRPropertyValueTypeDouble:
        return DTValueTypes{DTValueRawTypeDouble, DTValueIntentTypeNumber};
    case TRPropertyValueTypeInteger:
        // From here to the date cases the stored form is a text, and the intent alone says how it
        // is to be parsed; only Int32, Double and the id types above and below are stored as
        // binary numbers.
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeInteger};
    case TRPropertyValueTypeBool:
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeBoolean};
    case TRPropertyValueTypeNumber:
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeNumber};
    case TRPropertyValueTypeDate:
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeDate};
    case TRPropertyValueTypeDateTime:
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeDateTime};
    case TRPropertyValueTypePhoto:
    case TRPropertyValueTypeFile:
        return DTValueTypes{DTValueRawTypeUInt64, DTValueIntentTypeInteger};
    case TRPropertyValueTypeScript:
        return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeJavaScript};
    default:
        // Array-valued properties (100 and above) are read as text.
        if (valueType >= 110 && valueType <= 113)
            return DTValueTypes{DTValueRawTypeString, DTValueIntentTypeText};
        return std::nullopt;
    }
}

// ---- Storage

uint8_t* DTValue::allocateCopy(const void* bytes, uint64_t length) {
    // Reached only for lengths above the inline size. The block belongs to one value and goes back
    // through KSMemoryFree in release, so the two allocator calls must stay a pair.
    auto* block = static_cast<uint8_t*>(KSMemoryAlloc(size_t(length)));
    std::memcpy(block, bytes, size_t(length));
    return block;
}

void DTValue::release() noexcept {
    // The length alone tells whether the storage holds a pointer, so length_ and storage_ must
    // always change together. The fields are left as they were: callers either end the object or
    // overwrite them at once. A moved-from value has length 0 and frees nothing.
    if (length_ > kInlineSize)
        KSMemoryFree(storage_.heap);
}

void DTValue::setWithValue(const DTValue* value) {
    // Spares a needless copy. In the other case the right-hand side is a finished temporary before
    // the old block is released.
    if (value == this)
        return;
    *this = value ? *value : DTValue();
}

std::optional<platform::Bytes> DTValue::DTData() const {
    if (isNull())
        return std::nullopt;
    // For length 0 this points at the inline buffer, so the range is empty and the caller gets
    // empty data, distinct from the nullopt of the null value.
    const uint8_t* b = bytes();
    return platform::Bytes(b, b + length_);
}

// Compares representation, not meaning: an Int32 1 differs from an Int64 1 and from the text "1",
// and the doubles 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
bool DTValue::isEqualToValue(const DTValue& other) const {
    if (type_ != other.type_ || intentType_ != other.intentType_ || length_ != other.length_)
        return false;
    return length_ == 0 || std::memcmp(bytes(), other.bytes(), size_t(length_)) == 0;
}

bool DTValue::valueIsEqualToValue(const DTValue* a, const DTValue* b) {
    // A missing pointer is not the same as a pointer to the null value; comparing those two gives
    // false.
    if (!a || !b)
        return !a && !b;
    return a->isEqualToValue(*b);
}

// ---- Constructors

DTValue DTValue::stringValueOfIntentValueType(std::optional<std::string_view> text,
                                              DTValueIntentType intentType) {
    if (!text)
        return DTValue();
    // An empty text gives a value of length 0 that is not null, unlike empty data in
    // stringValueOfUTF8DataIntentValueType. The text is not checked against the intent: "abc" may
    // carry the integer intent and then yields defaults when converted.
    return DTValue(text->data(), text->size(), DTValueRawTypeString, intentType);
}

DTValue DTValue::stringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeText);
}
DTValue DTValue::integerStringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeInteger);
}
DTValue DTValue::numberStringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeNumber);
}
DTValue DTValue::booleanStringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeBoolean);
}
DTValue DTValue::fractionStringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeFraction);
}
DTValue DTValue::javascriptStringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeJavaScript);
}
DTValue DTValue::expressionStringValueOf(std::optional<std::string_view> text) {
    return stringValueOfIntentValueType(text, DTValueIntentTypeExpression);
}

DTValue DTValue::stringValueOfUTF8DataIntentValueType(DTBytesView data,
                                                      DTValueIntentType intentType) {
    // Empty data has no bytes to point at, which the platform's data answers
    // with no pointer at all.
    if (!data || data->empty())
        return DTValue();
    // Whether the bytes are valid UTF-8 is not tested here; stringValue does so when the text is
    // read.
    return DTValue(data->data(), data->size(), DTValueRawTypeString, intentType);
}

DTValue DTValue::stringValueOfUTF8Data(DTBytesView data) {
    return stringValueOfUTF8DataIntentValueType(data, DTValueIntentTypeText);
}

DTValue DTValue::dateValueOf(std::optional<double> secondsSince1970) {
    return secondsSince1970 ? dateValueOfSecondsSince1970(*secondsSince1970) : DTValue();
}
DTValue DTValue::datetimeValueOf(std::optional<double> secondsSince1970) {
    return secondsSince1970 ? datetimeValueOfSecondsSince1970(*secondsSince1970) : DTValue();
}
// The seconds are kept exactly as given, without rounding to midnight; a date and a date-time
// differ only in their intent.
DTValue DTValue::dateValueOfSecondsSince1970(double seconds) {
    return dateTimeValue(seconds, DTValueIntentTypeDate);
}
DTValue DTValue::datetimeValueOfSecondsSince1970(double seconds) {
    return dateTimeValue(seconds, DTValueIntentTypeDateTime);
}

DTValue DTValue::blobValueOf(DTBytesView data) {
    if (!data)
        return DTValue();
    // Present but empty data passes the test above and becomes a blob of length 0, which is not
    // null, so absent and empty stay distinguishable.
    return DTValue(data->data(), data->size(), DTValueRawTypeBlob);
}

DTValue DTValue::valueWithDTDataTypeIntentType(DTBytesView data, DTValueRawType type,
                                               DTValueIntentType intentType) {
    if (!data || type == DTValueRawTypeNull)
        return DTValue();
    // The conversions read as many bytes as the type calls for, so a wrong length would be read as
    // some other number: 4 bytes offered as a Double give the null value. The range test comes
    // first and also keeps unknown codes such as 200 from indexing past the 16 sizes.
    if (type >= DTValueRawTypeInt8 && type <= DTValueRawTypeDateTime &&
        data->size() != DTValueRawTypeSizes[type])
        return DTValue();
    return DTValue(data->data(), data->size(), type, intentType);
}

DTValue DTValue::valueWithDTDataType(DTBytesView data, DTValueRawType type) {
    return valueWithDTDataTypeIntentType(data, type, DTValueDefaultIntentTypeOfRawType(type));
}

// Three outcomes must be kept apart by callers: nullopt for no blob, the null value for an
// unusable value type or a wrong size, and otherwise the value.
std::optional<DTValue>
DTValue::valueFromCustomPropertyBlobOfPropertyValueType(DTBytesView blob,
                                                        TRPropertyValueType valueType) {
    if (!blob)
        return std::nullopt;
    std::optional<DTValueTypes> types = DTValueTypesOfPropertyValueType(valueType);
    if (!types)
        return DTValue();
    if (valueType == TRPropertyValueTypePhoto && blob->size() == 4) {
        // Older stores kept image ids in 32 bits.
        uint32_t narrow;
        // Copied rather than read through a cast pointer, because the blob's bytes need not be
        // aligned for a 32-bit integer.
        std::memcpy(&narrow, blob->data(), sizeof narrow);
        // Widening to 8 bytes is what lets the id pass the exact size test for UInt64, which would
        // turn 4 bytes into the null value.
        uint64_t imageID = narrow;
        // The span points at a local variable; this works because the value copies the bytes
        // before the function returns.
        return valueWithDTDataTypeIntentType(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&imageID), sizeof imageID),
            types->rawType, types->intentType);
    }
    return valueWithDTDataTypeIntentType(blob, types->rawType, types->intentType);
}

// ---- Parsing texts

DTValue DTValue::valueFromFormattedStringRawTypeIntentValueType(
    std::optional<std::string_view> text, DTValueRawType type, DTValueIntentType intentType) {
    if (!text)
        return DTValue();
    if (type == DTValueRawTypeString) {
        // Texts of other intents are stored as they stand, even when they do not match the intent.
        if (intentType != DTValueIntentTypeDate && intentType != DTValueIntentTypeDateTime)
            return stringValueOfIntentValueType(text, intentType);
        // Date texts are not kept in their written form but as decimal seconds, which is what
        // dateValue and secondsValueSince1970WithDefaultValue parse later. No time zone is passed
        // here, while the DateTime case below passes the local one.
        std::optional<double> seconds = DTValueDateFromXMLTimeString(*text, std::nullopt);
        if (!seconds)
            return DTValue();
        // A moment 86400 seconds after 1970 began is stored as the text "86400".
        return stringValueOfIntentValueType(shortestDecimalText(*seconds), intentType);
    }
    if (isIntegerRawType(type)) {
        if (!KSString::isInteger(*text))
            return DTValue();
        // The narrower types go through the int parser; the 8-byte ones need the 64-bit parser to
        // keep their high digits.
        bool wide = type == DTValueRawTypeInt64 || type == DTValueRawTypeUInt64;
        int64_t v = wide ? KSString::integerValue(*text) : KSString::intValue(*text);
        // The requested intent is not used for integer raw types; the result has their default
        // one.
        return integerValueOfWidth(v, type);
    }
    switch (type) {
    case DTValueRawTypeBoolean: {
        // Without this test a word such as "maybe" would be stored as false; instead it gives the
        // null value, while "no" is stored as 0.
        if (!DTValueIsBooleanText(*text))
            return DTValue();
        uint8_t truth = DTValueBooleanFromText(*text) ? 1 : 0;
        return DTValue(&truth, 1, type, intentType);
    }
    case DTValueRawTypeFloat: {
        if (!KSString::isNumber(*text))
            return DTValue();
        float f = KSString::floatValue(*text);
        return DTValue(&f, sizeof f, type, intentType);
    }
    case DTValueRawTypeDouble: {
        // Goes through numberTextValue, so a text with a decimal comma is accepted as well: "2,5"
        // is stored as 2.5.
        std::optional<double> v = numberTextValue(*text);
        return v ? DTValue(&*v, sizeof *v, type, intentType) : DTValue();
    }
    case DTValueRawTypeDateTime: {
        std::optional<double> seconds =
            DTValueDateFromXMLTimeString(*text, KSTimeZone::localTimeZone());
        if (!seconds)
            return DTValue();
        // An intent other than date is replaced by date and time, so a DateTime value built here
        // has one of these two.
        return dateTimeValue(*seconds, intentType == DTValueIntentTypeDate
                                           ? DTValueIntentTypeDate
                                           : DTValueIntentTypeDateTime);
    }
    // The null type, blobs and unknown codes have no text form to parse.
    default:
        return DTValue();
    }
}

DTValue DTValue::valueFromFormattedStringRawType(std::optional<std::string_view> text,
                                                 DTValueRawType type) {
    return valueFromFormattedStringRawTypeIntentValueType(text, type,
                                                          DTValueDefaultIntentTypeOfRawType(type));
}

DTValue DTValue::dateValueFromFormattedString(std::optional<std::string_view> text) {
    return valueFromFormattedStringRawTypeIntentValueType(text, DTValueRawTypeDateTime,
                                                          DTValueIntentTypeDate);
}

DTValue DTValue::datetimeValueFromFormattedString(std::optional<std::string_view> text) {
    return valueFromFormattedStringRawTypeIntentValueType(text, DTValueRawTypeDateTime,
                                                          DTValueIntentTypeDateTime);
}

// ---- Conversions

int64_t DTValue::signedIntegerOfWidth() const {
    // Loading through the signed type of the exact width extends the sign. An Int8 -1 is the byte
    // FF followed by zeros in the buffer, so loading all 8 bytes at once would give 255.
    switch (integerWidth(type_)) {
    case 1:
        return load<int8_t>();
    case 2:
        return load<int16_t>();
    case 4:
        return load<int32_t>();
    default:
        return load<int64_t>();
    }
}

uint64_t DTValue::unsignedIntegerOfWidth() const {
    // The mask keeps the low bytes of the value: width 1 shifts by 56 and leaves 0xFF, width 8
    // shifts by 0 and leaves all bits. The type must be an integer one, since a width of 0 would
    // shift by 64, which is undefined.
    return load<uint64_t>() & (~uint64_t(0) >> (64 - 8 * integerWidth(type_)));
}

void DTValue::logRefusal(const char* operation) const {
    // Only the raw type is logged, so a text refused for its intent shows up as type 1 whatever
    // that intent was.
    KSLogError("can not get %s value of type %d", operation, type_);
}

// An integer conversion of a text with intent 1: parsed in `Parsed`, kept
// when it lies within `Result`.
template <typename Parsed, typename Result>
static std::optional<Result> integerOfText(std::string_view text) {
    if (!KSString::isInteger(text))
        return std::nullopt;
    // Parsing happens in a type at least as wide as the result, so that the range test below can
    // see a value that is too large.
    int64_t v = sizeof(Parsed) == 8 ? KSString::integerValue(text) : KSString::intValue(text);
    // For an int8 result "200" parses to 200, exceeds 127 and gives nothing, so the caller's
    // default is used instead of a wrapped -56.
    if (v < std::numeric_limits<Result>::min() || v > std::numeric_limits<Result>::max())
        return std::nullopt;
    return Result(v);
}

int8_t DTValue::int8ValueWithDefaultValue(int8_t defaultValue) const {
    if (isNull())
        return defaultValue;
    // Only one-byte types are accepted; an Int32 is refused even if its number would fit.
    if (isOneOf(type_, {DTValueRawTypeInt8, DTValueRawTypeUInt8}))
        return int8_t(signedIntegerOfWidth());
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeInteger)
        return integerOfText<int32_t, int8_t>(textView()).value_or(defaultValue);
    logRefusal("int8");
    return defaultValue;
}

int16_t DTValue::int16ValueWithDefaultValue(int16_t defaultValue) const {
    if (isNull())
        return defaultValue;
    // The integer test has to come first, because a Boolean also has size 1 and would pass the
    // width test alone. Wider integers are refused rather than cut down.
    if (isIntegerRawType(type_) && integerWidth(type_) <= 2)
        return int16_t(signedIntegerOfWidth());
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeInteger)
        return integerOfText<int32_t, int16_t>(textView()).value_or(defaultValue);
    logRefusal("int16");
    return defaultValue;
}

int32_t DTValue::int32ValueWithDefaultValue(int32_t defaultValue) const {
    if (isNull())
        return defaultValue;
    if (isIntegerRawType(type_) && integerWidth(type_) <= 4)
        return int32_t(signedIntegerOfWidth());
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeInteger)
        return integerOfText<int32_t, int32_t>(textView()).value_or(defaultValue);
    logRefusal("int32");
    return defaultValue;
}

int64_t DTValue::int64ValueSlow(int64_t defaultValue) const {
    if (isNull())
        return defaultValue;
    // The 8-byte types were already answered by the inline caller, so what arrives here is
    // narrower and is widened with its sign.
    if (isIntegerRawType(type_))
        return signedIntegerOfWidth();
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeInteger)
        return integerOfText<int64_t, int64_t>(textView()).value_or(defaultValue);
    logRefusal("int64");
    return defaultValue;
}

bool DTValue::booleanValueWithDefaultValue(bool defaultValue) const {
    if (isNull())
        return defaultValue;
    if (type_ == DTValueRawTypeBoolean)
        return load<uint8_t>() != 0;
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeBoolean) {
        std::string_view text = textView();
        // An unrecognised text gives the default, not false, which matters when the default is
        // true.
        return DTValueIsBooleanText(text) ? DTValueBooleanFromText(text) : defaultValue;
    }
    logRefusal("boolean");
    return defaultValue;
}

float DTValue::floatValueWithDefaultValue(float defaultValue) const {
    if (isNull())
        return defaultValue;
    if (type_ == DTValueRawTypeFloat)
        return load<float>();
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeFraction)
        return fractionValue<float>(textView()).value_or(defaultValue);
    // A stored Double is not accepted by this method, but a number text is: it is parsed as a
    // double and then narrowed.
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeNumber) {
        std::optional<double> number = numberTextValue(textView());
        return number ? float(*number) : defaultValue;
    }
    logRefusal("float");
    return defaultValue;
}

double DTValue::doubleValueSlow(double defaultValue) const {
    if (isNull())
        return defaultValue;
    // Widening is exact, so the float's own rounding becomes visible: a stored 0.1f comes back as
    // about 0.100000001.
    if (type_ == DTValueRawTypeFloat)
        return load<float>();
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeFraction)
        return fractionValue<double>(textView()).value_or(defaultValue);
    if (type_ == DTValueRawTypeString && intentType_ == DTValueIntentTypeNumber)
        return numberTextValue(textView()).value_or(defaultValue);
    // Integer raw types and integer texts end here with a log entry and the default;
    // numberValueWithDefaultValue is the conversion that takes them.
    logRefusal("double");
    return defaultValue;
}

double DTValue::numberValueSlow(double defaultValue) const {
    if (isNull())
        return defaultValue;
    // Must stand before the general integer test, which also matches the unsigned types and would
    // read a UInt8 200 as -56.
    if (type_ >= DTValueRawTypeUInt8 && type_ <= DTValueRawTypeUInt64)
        return double(unsignedIntegerOfWidth());
    if (isIntegerRawType(type_))
        return double(signedIntegerOfWidth());
    if (type_ == DTValueRawTypeFloat)
        return load<float>();
    if (type_ == DTValueRawTypeString) {
        std::string_view text = textView();
        switch (intentType_) {
        case DTValueIntentTypeInteger:
            // The result is a double, so integers beyond 2^53 may be rounded to a neighbouring
            // number.
            return KSString::isInteger(text) ? double(KSString::integerValue(text)) : defaultValue;
        case DTValueIntentTypeFraction:
            return fractionValue<float>(text).value_or(defaultValue);
        case DTValueIntentTypeNumber:
            return numberTextValue(text).value_or(defaultValue);
        default:
            // Texts with an intent that is not numeric give the default without a log entry,
            // unlike the unsuitable raw types below.
            return defaultValue;
        }
    }
    // Booleans, date-times and blobs arrive here, since none of them counts as a number.
    KSLogError("can not get double value of type %d of size %ld", type_, int64_t(length_));
    return defaultValue;
}

double DTValue::secondsValueSince1970WithDefaultValue(double defaultValue) const {
    if (isNull())
        return defaultValue;
    if (type_ == DTValueRawTypeDateTime)
        return load<double>();
    // The text has to hold decimal seconds, the form
    // valueFromFormattedStringRawTypeIntentValueType stores; a text the number recogniser rejects
    // gives the default.
    if (type_ == DTValueRawTypeString &&
        (intentType_ == DTValueIntentTypeDate || intentType_ == DTValueIntentTypeDateTime))
        return numberTextValue(textView()).value_or(defaultValue);
    KSLogError("can not get seconds since 1970 of type %d", type_);
    return defaultValue;
}

std::optional<double> DTValue::dateValue() const {
    if (isNull())
        return std::nullopt;
    if (type_ == DTValueRawTypeDateTime)
        return load<double>();
    // Follows the same rules as secondsValueSince1970WithDefaultValue, but an unreadable text
    // gives nullopt, so a caller can tell it from a real moment such as 0.
    if (type_ == DTValueRawTypeString &&
        (intentType_ == DTValueIntentTypeDate || intentType_ == DTValueIntentTypeDateTime))
        return numberTextValue(textView());
    logRefusal("date");
    return std::nullopt;
}

std::optional<std::string> DTValue::stringValue() const {
    if (isNull())
        return std::nullopt;
    // The intent does not matter here: integer, fraction or script texts are returned as written.
    // Other raw types are refused, not formatted.
    if (type_ == DTValueRawTypeString) {
        std::string_view text = textView();
        // The constructors take any bytes, so this is where broken UTF-8 is held back; it gives
        // nullopt without a log entry.
        if (!KSString::isValidUTF8(text))
            return std::nullopt;
        return std::string(text);
    }
    logRefusal("string");
    return std::nullopt;
}

std::optional<platform::Bytes> DTValue::blobValue() const {
    if (isNull())
        return std::nullopt;
    // An empty blob comes back as empty data, so nullopt means the null value or a refused type.
    if (type_ == DTValueRawTypeBlob)
        return DTData();
    logRefusal("data");
    return std::nullopt;
}

// ---- Full encoding

namespace {

// The sum of the fields: version 2 bytes at 0, raw type 4 at 2, intent 1 at 6 and count 8 at 7.
// Writer and reader both use these offsets, and changing them would make stored data unreadable.
constexpr size_t kHeaderSize = 15;

template <typename T> void putLittleEndian(platform::Bytes& out, size_t at, T v) {
    // Shifting out one byte at a time gives the same order on any processor, and the unaligned
    // offsets 2 and 7 are no problem. The caller must have sized the buffer.
    for (size_t i = 0; i < sizeof v; ++i)
        out[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}

template <typename T> T getLittleEndian(std::span<const uint8_t> in, size_t at) {
    // Gathers the bytes in 64 bits, so the shifts stay within range for every field width used.
    // The caller has to make sure that the field lies inside the data.
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(in[at + i]) << (8 * i);
    return T(v);
}

} // namespace

std::optional<platform::Bytes> DTValue::fullEncodedDataWithVersion(uint16_t version) const {
    if ((version != 1 && version != 2) || isNull())
        return std::nullopt;
    bool terminated = version == 1 && type_ == DTValueRawTypeString;
    uint64_t count = length_ + (terminated ? 1 : 0);
    // The zero fill also supplies the terminator of version 1, which is never written explicitly.
    // The text "ab" gives count 3 and 18 bytes in version 1, ending in 61 62 00, but count 2 and
    // 17 bytes in version 2.
    platform::Bytes out(kHeaderSize + count, 0);
    putLittleEndian<uint16_t>(out, 0, version);
    putLittleEndian<uint32_t>(out, 2, type_);
    // The field has one byte, enough for the named intents, which go up to 11; an intent above 255
    // would lose its high byte.
    out[6] = uint8_t(intentType_);
    putLittleEndian<uint64_t>(out, 7, count);
    if (length_ != 0)
        std::memcpy(out.data() + kHeaderSize, bytes(), size_t(length_));
    return out;
}

DTValue DTValue::valueFromFullEncodedData(DTBytesView data) {
    // Everything below reads fixed header offsets, and the subtraction in the count test would
    // wrap around for shorter data.
    if (!data || data->size() < kHeaderSize)
        return DTValue();
    std::span<const uint8_t> in = *data;
    uint8_t version = in[0]; // the second byte of the field is not looked at
    if (version != 1 && version != 2)
        return DTValue();
    uint32_t typeField = getLittleEndian<uint32_t>(in, 2);
    uint64_t count = getLittleEndian<uint64_t>(in, 7);
    // The count must match the remaining bytes exactly, so cut-off data and trailing extras both
    // give the null value. Comparing with the difference avoids adding 15 to a stored count, which
    // could overflow.
    if (count != in.size() - kHeaderSize)
        return DTValue();
    if (version == 1 && typeField == DTValueRawTypeString) {
        // The terminator that version 1 writes after a text. A count of 0
        // has none to drop: such a blob holds no value.
        if (count == 0)
            return DTValue();
        // The last byte is dropped without being looked at. A count of 1 becomes 0 and gives an
        // empty text, which is not null.
        --count;
    }
    return DTValue(in.data() + kHeaderSize, count, DTValueRawType(typeField), in[6]);
}
