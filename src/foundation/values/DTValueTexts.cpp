/*
 * Turns a typed value into its display text, its region-independent text, its JSON or JavaScript
 * source, a debug line and a platform object. Each conversion switches on type_ to decide how the
 * stored bytes are read, while intentType_ only refines strings and dates. The conversions lean on
 * each other: posixFormattedValue replaces just the float and double cases of formattedValue, and
 * formattedValueForJson borrows its integer texts. A change to formattedValue therefore also shows
 * in stored and exported texts.
 */
#include <cmath>

#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/values/DTValue.h"
#include "foundation/values/DTValueFormatting.h"
#include "platform/Format.h"

namespace {

// "<", each byte as two hex digits with a blank before every fourth, ">".
std::string hexText(const uint8_t* bytes, uint64_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (uint64_t i = 0; i < length; ++i) {
        // The blank goes before bytes 4, 8 and so on, never before the first: bytes 01 02 03 04 05
        // give "<01020304 05>".
        if (i != 0 && i % 4 == 0)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out + ">";
}

bool containsLineEnd(std::string_view text) {
    const KSCharacterSet& newlines = KSCharacterSet::newlineCharacterSet();
    for (char16_t unit : KSString::utf16(text))
        if (newlines.characterIsMember(unit))
            return true;
    return false;
}

// A script text as the function the evaluators call: kept when it already is
// one, its lines as the body when it has several or returns by itself, else
// one returned expression.
std::string javascriptFunctionText(std::string_view source) {
    // Trimming comes first so that a line end after a single expression does not make it count as
    // several lines, which would leave out the added return. " a + b " becomes a function whose
    // body is "return a + b".
    std::string text = KSString::stringByTrimmingCharactersInSet(
        source, KSCharacterSet::whitespaceAndNewlineCharacterSet());
    if (text.starts_with("function("))
        return text;
    if (containsLineEnd(text) || text.starts_with("return"))
        return "function(){\n  " + text + "\n}";
    return "function(){\n  return " + text + "\n}";
}

} // namespace

// Gives nothing for bytes that are not valid UTF-8. An empty text skips the date branch and stays
// empty, and a number that yields no date falls through to the raw text.
std::optional<std::string> DTValue::formattedTextOfString() const {
    std::string_view text = textView();
    if (!KSString::isValidUTF8(text))
        return std::nullopt;
    if (!text.empty() &&
        (intentType_ == DTValueIntentTypeDate || intentType_ == DTValueIntentTypeDateTime)) {
        // Dates kept as text hold seconds since 1970; shown in UTC.
        std::optional<std::string> date =
            DTValueDateText(KSString::doubleValue(text), KSTimeZone::timeZoneForSecondsFromGMT(0),
                            intentType_ == DTValueIntentTypeDateTime);
        if (date)
            return date;
    }
    return std::string(text);
}

std::optional<std::string> DTValue::formattedValue() const {
    switch (type_) {
    case DTValueRawTypeString:
        return formattedTextOfString();
    case DTValueRawTypeInt8:
    case DTValueRawTypeInt16:
    case DTValueRawTypeInt32:
        // The cast pairs the argument with %d and loses nothing, as these types hold at most 32
        // bits; the 64-bit types need their own format.
        return KSFormat("%d", int32_t(signedIntegerOfWidth()));
    case DTValueRawTypeInt64:
        return KSFormat("%lld", signedIntegerOfWidth());
    case DTValueRawTypeUInt8:
    case DTValueRawTypeUInt16:
    case DTValueRawTypeUInt32:
        return KSFormat("%u", uint32_t(unsignedIntegerOfWidth()));
    case DTValueRawTypeUInt64:
        return KSFormat("%llu", unsignedIntegerOfWidth());
    case DTValueRawTypeBoolean:
        return KSLibraryLocalizedString(load<uint8_t>() ? "True" : "False");
    case DTValueRawTypeFloat: // in the user's region, for the person's eyes
        return DTValueStringFromFloat(load<float>());
    case DTValueRawTypeDouble: // in the user's region, for the person's eyes
        return DTValueStringFromDouble(load<double>());
    case DTValueRawTypeDateTime:
        // No zone is passed, so a real date value shows in the device's zone, unlike a date kept
        // as text, which shows in UTC. Any intent other than Date includes the time of day.
        return DTValueDateText(load<double>(), std::nullopt, intentType_ != DTValueIntentTypeDate);
    case DTValueRawTypeBlob:
        // An empty blob has no display text at all, rather than "<>".
        if (length_ == 0)
            return std::nullopt;
        return hexText(bytes(), length_);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> DTValue::posixFormattedValue() const {
    switch (type_) {
    case DTValueRawTypeFloat:
        return DTValuePOSIXStringFromFloat(load<float>());
    case DTValueRawTypeDouble:
        return DTValuePOSIXStringFromDouble(load<double>());
    default:
        return formattedValue();
    }
}

std::string DTValue::jsonTextOfString() const {
    std::string_view text = textView();
    if (!KSString::isValidUTF8(text))
        return "null";
    // A numeric or boolean intent is written without quotes only when the text really reads as
    // such; otherwise the break leads to the quoted string below. With an Integer intent, "12"
    // gives 12 but "abc" gives a quoted "abc". A JavaScript intent yields a bare function, so the
    // result is script source rather than strict JSON.
    switch (intentType_) {
    case DTValueIntentTypeInteger:
    case DTValueIntentTypeNumber:
        if (KSString::isNumber(text))
            return std::string(text);
        break;
    case DTValueIntentTypeBoolean:
        if (DTValueIsBooleanText(text))
            return DTValueBooleanFromText(text) ? "true" : "false";
        break;
    case DTValueIntentTypeJavaScript:
        return javascriptFunctionText(text);
    default:
        break;
    }
    return "\"" + KSString::stringByAddingDashExcapseForJsonString(text) + "\"";
}

std::string DTValue::formattedValueForJson() const {
    switch (type_) {
    case DTValueRawTypeString:
        return jsonTextOfString();
    case DTValueRawTypeBoolean:
        return load<uint8_t>() ? "true" : "false";
    case DTValueRawTypeFloat:
    case DTValueRawTypeDouble: {
        // NaN and the infinities have no JSON literal; their display texts
        // would break the whole source.
        double v = type_ == DTValueRawTypeFloat ? double(load<float>()) : load<double>();
        if (!std::isfinite(v))
            return "null";
        // A float is loaded again instead of printing the widened v: 0.1f as a double would show
        // as 0.1000000014901161, while the float text stops at 8 digits and gives 0.1.
        return type_ == DTValueRawTypeFloat ? DTValueJSONTextOfFloat(load<float>())
                                            : DTValueJSONTextOfDouble(v);
    }
    case DTValueRawTypeDateTime: {
        // JavaScript dates count milliseconds, so 1.5 seconds becomes new Date(1500). The finite
        // test follows the multiplication because a huge finite input such as 1e306 overflows to
        // infinity only there.
        double milliseconds = load<double>() * 1000.0;
        if (!std::isfinite(milliseconds))
            return "null";
        return KSFormat("new Date(%.0lf)", milliseconds);
    }
    default:
        // Relies on the numeric order of the raw types: whatever the cases above did not take and
        // lies between Int8 and UInt64 is written unquoted as its display text. A new type
        // numbered inside that range would be treated the same way.
        if (type_ >= DTValueRawTypeInt8 && type_ <= DTValueRawTypeUInt64)
            return formattedValue().value_or("null");
        return "null";
    }
}

std::string DTValue::description() const {
    // Blobs report only their size, which keeps their hex text out of the debug line.
    if (type_ == DTValueRawTypeBlob)
        return KSFormat("[type:%d, intentType:%d, length:%llu, value:<bytes x %ld>]", type_,
                        intentType_, length_, int64_t(length_));
    return KSFormat("[type:%d, intentType:%d, length:%llu, value:%@]", type_, intentType_, length_,
                    formattedValue());
}

// Integers are widened to 64 bits but keep their signedness, and dates are wrapped in
// platform::Date so that they stay distinct from plain doubles. A string without a text, or an
// unhandled type, gives a default-constructed value.
platform::Value DTValue::valueObject() const {
    switch (type_) {
    case DTValueRawTypeString: {
        std::optional<std::string> text = stringValue();
        return text ? platform::Value(std::move(*text)) : platform::Value();
    }
    case DTValueRawTypeInt8:
    case DTValueRawTypeInt16:
    case DTValueRawTypeInt32:
    case DTValueRawTypeInt64:
        return platform::Value(int64_t(signedIntegerOfWidth()));
    case DTValueRawTypeUInt8:
    case DTValueRawTypeUInt16:
    case DTValueRawTypeUInt32:
    case DTValueRawTypeUInt64:
        return platform::Value(uint64_t(unsignedIntegerOfWidth()));
    case DTValueRawTypeBoolean:
        return platform::Value(load<uint8_t>() != 0);
    case DTValueRawTypeFloat:
        return platform::Value(load<float>());
    case DTValueRawTypeDouble:
        return platform::Value(load<double>());
    case DTValueRawTypeDateTime:
        return platform::Value(platform::Date{load<double>()});
    case DTValueRawTypeBlob:
        return platform::Value(*DTData());
    default:
        return platform::Value();
    }
}
