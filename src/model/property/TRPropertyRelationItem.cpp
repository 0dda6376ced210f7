/*
 * Ties a property definition to one value and converts that value between entered text, typed
 * accessors, export text and JSON. The value type steers most conversions: it picks the parser for
 * entered text, the export format and whether a typed setter may store. A setter used on the wrong
 * type logs the mismatch and leaves the null value, so the earlier value is gone. Photos and files
 * are kept as numeric ids, where 0 and null both mean none. Display text follows the user's
 * region, while export and JSON have paths of their own that also mend number texts.
 */
#include "model/property/TRPropertyRelationItem.h"

#include <algorithm>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSTimeZone.h"
#include "platform/Format.h"

namespace {

constexpr int8_t kDateFormatDay = 7; // "yyyy-MM-dd"

// Compares bytes without any locale. The bytes of a multi-byte UTF-8 character lie outside this
// range, so digits of other scripts fail.
bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number text as a JSON number: blanks, a plus sign and leading zeros
// removed, all digits kept. A stored integer text " +007" would otherwise
// reach JSON as it stands, which no JSON reader accepts and JavaScript reads
// as an octal 7 ("010" as 8). Nil when the text is not plain ASCII digits.
std::optional<std::string> jsonNumberText(std::string_view text) {
    std::string s = KSString::stringByTrimmingCharactersInSet(
        text, KSCharacterSet::whitespaceAndNewlineCharacterSet());
    // A view into s, which therefore has to stay alive and unchanged until the end of the
    // function.
    std::string_view rest(s);
    std::string out;
    // JSON allows a leading minus but no plus, so only the minus is carried over.
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        if (rest[0] == '-')
            out += '-';
        rest.remove_prefix(1);
    }
    size_t point = rest.find('.');
    std::string_view whole = rest.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : rest.substr(point + 1);
    // Digits are required before the point, and after it when there is one: ".5", "5.", "1e3" and
    // an empty text are all refused.
    if (whole.empty() || !std::ranges::all_of(whole, isASCIIDigit) ||
        !std::ranges::all_of(fraction, isASCIIDigit) ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    // In "007" the first significant digit is at index 2, which leaves "7". In "000" there is
    // none, and a single "0" has to remain; the same keeps the zero of "0.5".
    size_t firstSignificant = whole.find_first_not_of('0');
    out += firstSignificant == std::string_view::npos ? "0" : whole.substr(firstSignificant);
    if (point != std::string_view::npos) {
        out += '.';
        // Zeros at the end of the fraction stay, so "2.50" keeps its written precision.
        out += fraction;
    }
    return out;
}

// A number text as it leaves the program: one stored with a decimal comma
// by an earlier release ("2,5") is written "2.5", which every reader of a
// number field takes whole; other texts stay as they are.
std::string exportedNumberText(std::string text) {
    if (std::optional<std::string> pointed = KSString::numberTextOfDecimalCommaText(text))
        return *pointed;
    return text;
}

// Formatting in UTC makes the text independent of the device's time zone. Second 0 is exported as
// 1970-01-01 everywhere, where a zone west of Greenwich would give the day before.
std::optional<std::string> utcDateText(std::optional<double> date, int8_t format) {
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        date, KSTimeZone::timeZoneForSecondsFromGMT(0), format);
}

} // namespace

// ---- Construction and comparison

std::shared_ptr<TRPropertyRelationItem>
TRPropertyRelationItem::relationWithPropertyAndValue(std::shared_ptr<TRPropertyItem> property,
                                                     const DTValue* value) {
    // The definition is shared with the caller, so later changes to it reach this relation;
    // relationWithRelation makes a copy instead.
    return std::make_shared<TRPropertyRelationItem>(std::move(property),
                                                    DTValue::valueOfValue(value));
}

std::shared_ptr<TRPropertyRelationItem>
TRPropertyRelationItem::relationWithPropertyAndFormattedString(
    std::shared_ptr<TRPropertyItem> property, std::optional<std::string_view> text) {
    // The relation needs its property before the text is set, because the property's value type
    // decides how the text is parsed.
    auto relation = std::make_shared<TRPropertyRelationItem>(std::move(property), DTValue());
    relation->setPropertyValueWithFormattedString(text);
    return relation;
}

std::shared_ptr<TRPropertyRelationItem>
TRPropertyRelationItem::relationWithRelation(const TRPropertyRelationItem* relation) {
    if (!relation)
        return nullptr;
    // A source without a property yields a copy with a new user-defined text property, since
    // itemWithProperty never returns null.
    return std::make_shared<TRPropertyRelationItem>(
        TRPropertyItem::itemWithProperty(relation->property_.get()), relation->value_);
}

bool TRPropertyRelationItem::relationIsEqualToRelation(const TRPropertyRelationItem* a,
                                                       const TRPropertyRelationItem* b) {
    if (!a || !b)
        return a == b;
    // Property ids do not count here either, only the content of the definitions and the values.
    return TRPropertyItem::propertyIsEqualToProperty(a->property_.get(), b->property_.get()) &&
           a->value_ == b->value_;
}

platform::Value TRPropertyRelationItem::comparableReplacement() const {
    // The same key as the property's own, so a relation can be found by property id. Without a
    // property it is 0, the id of an unstored definition.
    return platform::Value(property_ ? property_->propertyID() : uint64_t(0));
}

// ---- Ids

DTValue TRPropertyRelationItem::valueOfImageID(uint64_t imageID) {
    // Id 0 is stored as null, so "no photo" has one stored form.
    return imageID == 0 ? DTValue() : DTValue::uint64ValueOf(imageID);
}

DTValue TRPropertyRelationItem::valueOfFileID(uint64_t fileID) {
    return fileID == 0 ? DTValue() : DTValue::uint64ValueOf(fileID);
}

uint64_t TRPropertyRelationItem::imageIDFromValue(const DTValue* value) {
    if (!value || value->isNull())
        return 0;
    return uint64_t(value->int64ValueWithDefaultValue(0));
}

uint64_t TRPropertyRelationItem::fileIDFromValue(const DTValue* value) {
    // Files and photos keep their ids in the same way, so one reader serves both.
    return imageIDFromValue(value);
}

bool TRPropertyRelationItem::checkValueType(TRPropertyValueType expected,
                                            TRPropertyValueType alternative,
                                            const char* message) const {
    // Callers with a single acceptable type pass it twice. The message must hold exactly one %d,
    // which receives the actual type.
    TRPropertyValueType type = valueType();
    if (type == expected || type == alternative)
        return true;
    KSLogError(message, type);
    return false;
}

// ---- Texts

void TRPropertyRelationItem::setPropertyValueWithFormattedString(
    std::optional<std::string_view> text) {
    // Without a property there is no value type to parse by, so the value is cleared just as for
    // an empty text.
    if (!text || text->empty() || !property_) {
        value_ = DTValue();
        return;
    }
    value_ = property_->valueWithFormattedString(text);
}

std::optional<std::string> TRPropertyRelationItem::formattedPropertyValue() const {
    return value_.formattedValue(); // for the person's eyes: in the user's region
}

std::optional<std::string> TRPropertyRelationItem::formattedPropertyValueForExporting() const {
    if (value_.isNull())
        return std::nullopt;
    switch (valueType()) {
    case TRPropertyValueTypeDate:
        return utcDateText(value_.dateValue(), kDateFormatDay);
    case TRPropertyValueTypeDateTime:
        // The zone-offset format written in UTC is the one with "Z".
        return utcDateText(value_.dateValue(), KSMeasurementFormatter::KSDateFormatXMLZone);
    // Only numeric types get the decimal comma mended; a text property holding "2,5" is exported
    // unchanged.
    case TRPropertyValueTypeNumber:
    case TRPropertyValueTypeDouble: {
        std::optional<std::string> text = value_.posixFormattedValue();
        return text ? std::optional(exportedNumberText(*text)) : std::nullopt;
    }
    default:
        return value_.posixFormattedValue();
    }
}

std::string TRPropertyRelationItem::formattedPropertyValueForJSON() const {
    if (value_.isNull())
        return "null";
    // A script goes out as it stands, neither quoted nor escaped.
    if (valueType() == TRPropertyValueTypeScript)
        return value_.stringValue().value_or("null");
    DTValueIntentType intent = value_.intentValueType();
    // Only numbers kept as text need this treatment; values with a numeric raw type go straight to
    // the formatter at the end.
    if (value_.rawValueType() == DTValueRawTypeString &&
        (intent == DTValueIntentTypeInteger || intent == DTValueIntentTypeNumber)) {
        std::optional<std::string> text = value_.stringValue();
        // The comma is mended before the number check, so a stored "2,5" is tested and written as
        // "2.5". Integer texts skip this step.
        if (text && intent == DTValueIntentTypeNumber)
            text = exportedNumberText(*text);
        if (text && KSString::isNumber(*text)) {
            if (std::optional<std::string> number = jsonNumberText(*text))
                return *number;
            // Digits of another script: kept as the text they are.
            return DTValue::stringValueOf(*text).formattedValueForJson();
        }
    }
    return value_.formattedValueForJson();
}

// ---- Typed accessors

bool TRPropertyRelationItem::hasNullValue() const {
    if (value_.isNull())
        return true;
    // An id of 0 counts as null too, even when the stored value itself is not null.
    switch (valueType()) {
    case TRPropertyValueTypeFile:
        return fileIDValue() == 0;
    case TRPropertyValueTypePhoto:
        return imageIDValue() == 0;
    default:
        return false;
    }
}

double TRPropertyRelationItem::timestampValue() const {
    // 0 is also a real time, the start of 1970, so callers that must tell it from no date should
    // ask hasNullValue.
    return value_.secondsValueSince1970WithDefaultValue(0);
}

void TRPropertyRelationItem::setTimestampValue(double secondsSince1970) {
    if (!checkValueType(TRPropertyValueTypeDate, TRPropertyValueTypeDateTime,
                        "Set a date to property with value type: %d")) {
        value_ = DTValue();
        return;
    }
    // "nan" or "inf" would be stored as a date text that no reader takes.
    if (!std::isfinite(secondsSince1970)) {
        KSLogError("Set a date of no time to property: %f", secondsSince1970);
        value_ = DTValue();
        return;
    }
    DTValueIntentType intent =
        valueType() == TRPropertyValueTypeDate ? DTValueIntentTypeDate : DTValueIntentTypeDateTime;
    // Rounds to whole seconds, not down: 1700000000.6 is stored as "1700000001". The intent kept
    // with the text records whether it means a day or a date with time.
    value_ = DTValue::stringValueOfIntentValueType(KSFormat("%.0f", secondsSince1970), intent);
}

bool TRPropertyRelationItem::booleanValue() const {
    return value_.booleanValueWithDefaultValue(false);
}

void TRPropertyRelationItem::setBooleanValue(bool value) {
    if (!checkValueType(TRPropertyValueTypeBool, TRPropertyValueTypeBool,
                        "Set a bool to property with value type: %d")) {
        value_ = DTValue();
        return;
    }
    // Stored as text, in the digit forms that validationStringForText accepts for a bool.
    value_ = DTValue::booleanStringValueOf(value ? "1" : "0");
}

uint64_t TRPropertyRelationItem::imageIDValue() const {
    if (!checkValueType(TRPropertyValueTypePhoto, TRPropertyValueTypePhoto,
                        "Get a media from property with value type: %d"))
        return 0;
    return imageIDFromValue(&value_);
}

void TRPropertyRelationItem::setImageIDValue(uint64_t imageID) {
    if (!checkValueType(TRPropertyValueTypePhoto, TRPropertyValueTypePhoto,
                        "Set a media to property with value type: %d")) {
        value_ = DTValue();
        return;
    }
    // Setting id 0 removes the photo, as valueOfImageID turns it into null.
    value_ = valueOfImageID(imageID);
}

uint64_t TRPropertyRelationItem::fileIDValue() const {
    if (!checkValueType(TRPropertyValueTypeFile, TRPropertyValueTypeFile,
                        "Get a file from property with value type: %d"))
        return 0;
    return fileIDFromValue(&value_);
}

void TRPropertyRelationItem::setFileIDValue(uint64_t fileID) {
    if (!checkValueType(TRPropertyValueTypeFile, TRPropertyValueTypeFile,
                        "Set a file to property with value type: %d")) {
        value_ = DTValue();
        return;
    }
    value_ = valueOfFileID(fileID);
}

// Only the two integer types are read. A number property gives 0 here, not a truncated value, and
// has to be read with doubleValue.
int64_t TRPropertyRelationItem::intValue() const {
    switch (valueType()) {
    case TRPropertyValueTypeInt32:
        return value_.int32ValueWithDefaultValue(0);
    case TRPropertyValueTypeInteger:
        return value_.int64ValueWithDefaultValue(0);
    default:
        return 0;
    }
}

double TRPropertyRelationItem::doubleValue() const {
    // No type check is made, so integer properties can be read here as well, but beyond 2^53 a
    // double cannot hold every integer exactly.
    return value_.doubleValueWithDefaultValue(0);
}
