/*
 * Builds and copies custom property definitions, checks and parses the texts entered for them, and
 * packs their option values into one text and back. The factories all end in the one that takes
 * every argument, and copying goes through setWithProperty, which also decides what a null source
 * becomes. Parsing does not validate, so a caller that wants a message to show has to ask
 * validationStringForText first. The value-type questions are plain switches, where a type that is
 * not listed gets the default answer. Writing and reading the option text depend on the same
 * separator and backslash rules and have to change together.
 */
#include "model/property/TRPropertyItem.h"

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Bundle.h"

namespace {

constexpr char kOptionSeparator = '|';

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The digits must match exactly, the words in any case: "TRUE" and "0" pass, "yes" does not.
bool isXMLBooleanText(std::string_view text) {
    return text == "0" || text == "1" || KSString::caseInsensitiveCompare(text, "true") == 0 ||
           KSString::caseInsensitiveCompare(text, "false") == 0;
}

// One option value as it sits between separators. Reading skips blanks and
// line ends at the start of every entry, so a value that starts with one
// gets a backslash before it; the backslash is dropped again when the value
// is unescaped, by this reader and by any that unescapes "\x" as "x".
std::string escapedOptionValue(std::string_view value) {
    std::string escaped = KSString::stringByAddingDashExcapseForSeperator(value, kOptionSeparator);
    if (!escaped.empty()) {
        // A UTF-8 character takes at most four bytes, so this prefix holds the first character
        // whole without converting a long value.
        std::u16string first = KSString::utf16(escaped.substr(0, 4));
        if (KSCharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(first[0]))
            escaped.insert(escaped.begin(), '\\');
    }
    return escaped;
}

} // namespace

DTValueRawType TRPropertyValueTypeRawType(TRPropertyValueType valueType) {
    std::optional<DTValueTypes> types = DTValueTypesOfPropertyValueType(valueType);
    return types ? types->rawType : DTValueRawTypeNull;
}

DTValueIntentType TRPropertyValueTypeIntentType(TRPropertyValueType valueType) {
    std::optional<DTValueTypes> types = DTValueTypesOfPropertyValueType(valueType);
    return types ? types->intentType : DTValueIntentTypeNone;
}

// ---- Construction and copies

std::shared_ptr<TRPropertyItem> TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
    uint64_t propertyID, TRItemPropertyType propertyType, TRPropertyValueType valueType,
    std::string name, uint64_t featureClassID) {
    // Option values are no argument here; the definition offers none until a setter supplies them.
    auto item = std::make_shared<TRPropertyItem>();
    item->propertyID_ = propertyID;
    item->propertyType_ = propertyType;
    item->valueType_ = valueType;
    item->name_ = std::move(name);
    item->featureClassID_ = featureClassID;
    return item;
}

std::shared_ptr<TRPropertyItem> TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
    uint64_t propertyID, TRItemPropertyType propertyType, TRPropertyValueType valueType,
    std::string name) {
    // Feature class 0 marks a definition that belongs to no class.
    return itemWithIDPropertyTypeValueTypeNameFeatureClassID(propertyID, propertyType, valueType,
                                                             std::move(name), 0);
}

std::shared_ptr<TRPropertyItem>
TRPropertyItem::defaultPropertyWithNameFeatureClassID(std::string name, uint64_t featureClassID) {
    return itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, std::move(name), featureClassID);
}

std::shared_ptr<TRPropertyItem> TRPropertyItem::defaultPropertyWithName(std::string name) {
    return defaultPropertyWithNameFeatureClassID(std::move(name), 0);
}

std::shared_ptr<TRPropertyItem> TRPropertyItem::itemWithProperty(const TRPropertyItem* property) {
    // The result is never null, and it owns its own option list, so editing the copy leaves the
    // source alone.
    auto item = defaultPropertyWithName("");
    item->setWithProperty(property);
    return item;
}

void TRPropertyItem::setWithProperty(const TRPropertyItem* property) {
    if (property == this)
        return;
    if (!property) {
        *this = TRPropertyItem();
        // A default-made item has an undefined property type, for which isEditable answers false,
        // so the reset has to set the type itself.
        propertyType_ = TRItemPropertyTypeUserDefine;
        return;
    }
    // The fields are copied one by one: a field added to the class must be added here too, or
    // copies lose it without notice.
    propertyID_ = property->propertyID_;
    name_ = property->name_;
    valueType_ = property->valueType_;
    propertyType_ = property->propertyType_;
    featureClassID_ = property->featureClassID_;
    optionalValues_ = property->optionalValues_;
}

// Property id and feature class are left out, so an unstored definition with id 0 equals a stored
// one with the same content. The order of the options counts: "a", "b" differs from "b", "a".
bool TRPropertyItem::propertyIsEqualToProperty(const TRPropertyItem* a, const TRPropertyItem* b) {
    if (!a || !b)
        return a == b;
    // No option values and an empty list offer the same.
    static const auto* none = new std::vector<std::string>();
    // The shared empty list is never freed, so these references stay valid even while statics are
    // being destroyed.
    const auto& optionsA = a->optionalValues_ ? *a->optionalValues_ : *none;
    const auto& optionsB = b->optionalValues_ ? *b->optionalValues_ : *none;
    return a->name_ == b->name_ && a->propertyType_ == b->propertyType_ &&
           a->valueType_ == b->valueType_ && optionsA == optionsB;
}

platform::Value TRPropertyItem::comparableReplacement() const {
    return platform::Value(propertyID_);
}

// ---- Values and validation

DTValue TRPropertyItem::valueWithFormattedStringOfValueType(std::optional<std::string_view> text,
                                                            TRPropertyValueType valueType) {
    std::optional<DTValueTypes> types = DTValueTypesOfPropertyValueType(valueType);
    // A value type without a raw type and intent has nothing to parse into, whatever the text.
    if (!types)
        return DTValue();
    return DTValue::valueFromFormattedStringRawTypeIntentValueType(text, types->rawType,
                                                                   types->intentType);
}

DTValue TRPropertyItem::valueWithFormattedString(std::optional<std::string_view> text) const {
    return valueWithFormattedStringOfValueType(text, valueType_);
}

std::optional<std::string> TRPropertyItem::validationStringForText(std::string_view text) const {
    std::string trimmed =
        KSString::stringByTrimmingCharactersInSet(text, KSCharacterSet::whitespaceCharacterSet());
    // An empty text suits every value type, so a value can be cleared. The trimmed copy serves
    // only this check; the caller's text is not changed.
    if (trimmed.empty())
        return std::nullopt;
    switch (valueType_) {
    case TRPropertyValueTypeInt32:
    case TRPropertyValueTypeInteger:
        if (!KSString::isInteger(trimmed))
            return localized("InputText_Error_Integer");
        break;
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        if (!KSString::isNumber(trimmed))
            return localized("InputText_Error_Number");
        break;
    case TRPropertyValueTypeBool:
        if (!isXMLBooleanText(trimmed))
            return localized("InputText_Error_XMLBool");
        break;
    // The remaining types, dates among them, accept any text here.
    default:
        break;
    }
    return std::nullopt;
}

// ---- Value-type sets

bool TRPropertyItem::isEditable() const {
    if (!KSExpect(propertyType_ != TRItemPropertyTypeUndefined))
        return false;
    switch (valueType_) {
    // These two are missing from isValueTypeMutable: their values can be edited although the
    // property cannot change its value type.
    case TRPropertyValueTypeInt32:
    case TRPropertyValueTypeDouble:
        return true;
    default:
        return isValueTypeMutable(valueType_);
    }
}

bool TRPropertyItem::isValueTypeMutable(TRPropertyValueType valueType) {
    switch (valueType) {
    case TRPropertyValueTypeText:
    case TRPropertyValueTypeAny:
    case TRPropertyValueTypeInteger:
    case TRPropertyValueTypeBool:
    case TRPropertyValueTypeNumber:
    case TRPropertyValueTypeDate:
    case TRPropertyValueTypeDateTime:
    case TRPropertyValueTypePhoto:
    case TRPropertyValueTypeFile:
    case TRPropertyValueTypeScript:
        return true;
    default:
        return false;
    }
}

// This only answers the question. setOptionalValues and setValueType do not consult it, so a list
// stays in place when the type changes to one without options.
bool TRPropertyItem::isValueTypeSupportOptions(TRPropertyValueType valueType) {
    switch (valueType) {
    case TRPropertyValueTypeText:
    case TRPropertyValueTypeAny:
    case TRPropertyValueTypeInteger:
    case TRPropertyValueTypeNumber:
        return true;
    default:
        return false;
    }
}

std::string TRPropertyItem::stringForValueType(TRPropertyValueType valueType) {
    const char* name = nullptr;
    switch (valueType) {
    case TRPropertyValueTypeText:
        name = "Text";
        break;
    case TRPropertyValueTypeInt32:
    // Both integer types share one name, as both floating types do below.
    case TRPropertyValueTypeInteger:
        name = "Int";
        break;
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        name = "Number";
        break;
    case TRPropertyValueTypeAny:
        name = "Any";
        break;
    case TRPropertyValueTypeBool:
        name = "Bool";
        break;
    case TRPropertyValueTypeDate:
        name = "Date";
        break;
    case TRPropertyValueTypeDateTime:
        name = "DateTime";
        break;
    case TRPropertyValueTypePhoto:
        name = "Photo";
        break;
    case TRPropertyValueTypeFile:
        name = "File";
        break;
    case TRPropertyValueTypeScript:
        name = "Script";
        break;
    default:
        return localized("Unknown");
    }
    // The key is put together from parts, for example "Detail_Custom_Property_Int_ValueType", so a
    // search for the whole key does not lead here. A new name needs its entry in the string table.
    return localized(std::string("Detail_Custom_Property_") + name + "_ValueType");
}

// ---- Option values

std::optional<std::string> TRPropertyItem::combinedStringOfOptionalValues(
    const std::optional<std::vector<std::string>>& values) {
    // An empty list becomes nil and is read back as nil; propertyIsEqualToProperty treats the two
    // as equal.
    if (!values || values->empty())
        return std::nullopt;
    std::string combined;
    // The separator ends each value instead of standing between two: "a" and "b" give "a|b|". An
    // empty value leaves a bare "|", which the reader drops.
    for (const std::string& value : *values) {
        combined += escapedOptionValue(value);
        combined += kOptionSeparator;
    }
    return combined;
}

std::optional<std::vector<std::string>>
TRPropertyItem::optionalValuesFromCombinedString(std::optional<std::string_view> text) {
    if (!text || text->empty())
        return std::nullopt;
    std::vector<std::string> values;
    KSTextScanner scanner(*text);
    scanner.setCaseSensitive(true);
    const std::string separator(1, kOptionSeparator);
    // Each round takes a value, a separator or both. In "a||b|" the second round finds no text
    // before the "|" and only steps over it, leaving "a" and "b".
    while (!scanner.isAtEnd()) {
        std::string piece;
        if (scanner.scanUpToString(separator, &piece)) {
            std::string value =
                KSString::stringByRemoveingDashExcapseForSeperator(piece, kOptionSeparator);
            // A lone backslash unescapes to nothing, and empty values are
            // never offered.
            if (!value.empty())
                values.push_back(std::move(value));
        }
        // The result is not needed: the last value may lack its separator, so "a|b" reads like
        // "a|b|".
        scanner.scanString(separator);
    }
    // A text of separators alone gives an empty list here, not nil.
    return values;
}
