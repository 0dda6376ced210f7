#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/collections/KSComparableObject.h"
#include "foundation/values/DTValue.h"

// What kind of property a definition describes.
using TRItemPropertyType = int32_t;
inline constexpr TRItemPropertyType TRItemPropertyTypeUndefined = 0;
inline constexpr TRItemPropertyType TRItemPropertyTypeSystem = 1;
inline constexpr TRItemPropertyType TRItemPropertyTypeUserDefine = 2;

// The raw type and intent a value of the value type is kept in (array-valued
// types 110-113 as text); 0 for value types that hold no value.
DTValueRawType TRPropertyValueTypeRawType(TRPropertyValueType valueType);
DTValueIntentType TRPropertyValueTypeIntentType(TRPropertyValueType valueType);

// The definition of a custom property: its name, value type and the option
// values offered when a value is entered. Public definitions belong to no
// feature class; private ones to the one whose id they hold. Lists of
// definitions are searched by property id.
class TRPropertyItem : public KSComparableObject {
public:
    // Not stored (id 0), property type undefined, value type text.
    TRPropertyItem() = default;

    static std::shared_ptr<TRPropertyItem> itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        uint64_t propertyID, TRItemPropertyType propertyType, TRPropertyValueType valueType,
        std::string name, uint64_t featureClassID);
    static std::shared_ptr<TRPropertyItem>
    itemWithIDPropertyTypeValueTypeName(uint64_t propertyID, TRItemPropertyType propertyType,
                                        TRPropertyValueType valueType, std::string name);
    // A new user-defined text property, not stored yet.
    static std::shared_ptr<TRPropertyItem>
    defaultPropertyWithNameFeatureClassID(std::string name, uint64_t featureClassID);
    static std::shared_ptr<TRPropertyItem> defaultPropertyWithName(std::string name);
    // A copy of the definition (a new user-defined text property for null).
    static std::shared_ptr<TRPropertyItem> itemWithProperty(const TRPropertyItem* property);

    // Takes over everything of the other definition; null resets to a new
    // user-defined text property.
    void setWithProperty(const TRPropertyItem* property);
    // Names, property types, value types and option values; two nulls are
    // equal.
    static bool propertyIsEqualToProperty(const TRPropertyItem* a, const TRPropertyItem* b);

    uint64_t propertyID() const { return propertyID_; }
    void setPropertyID(uint64_t propertyID) { propertyID_ = propertyID; }
    TRItemPropertyType propertyType() const { return propertyType_; }
    void setPropertyType(TRItemPropertyType propertyType) { propertyType_ = propertyType; }
    TRPropertyValueType valueType() const { return valueType_; }
    void setValueType(TRPropertyValueType valueType) { valueType_ = valueType; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Nil when none are offered.
    const std::optional<std::vector<std::string>>& optionalValues() const {
        return optionalValues_;
    }
    void setOptionalValues(std::optional<std::vector<std::string>> values) {
        optionalValues_ = std::move(values);
    }
    uint64_t featureClassID() const { return featureClassID_; }
    void setFeatureClassID(uint64_t featureClassID) { featureClassID_ = featureClassID; }

    // A text parsed into the value type's raw type and intent; the null
    // value for value types that hold none.
    static DTValue valueWithFormattedStringOfValueType(std::optional<std::string_view> text,
                                                       TRPropertyValueType valueType);
    DTValue valueWithFormattedString(std::optional<std::string_view> text) const;

    // Nil when the text (trimmed of blanks) suits the value type, else the
    // localized message to show.
    std::optional<std::string> validationStringForText(std::string_view text) const;

    // Whether values of the property can be edited; needs a defined
    // property type.
    bool isEditable() const;
    // Whether a stored property may change to or from the value type.
    static bool isValueTypeMutable(TRPropertyValueType valueType);
    static bool isValueTypeSupportOptions(TRPropertyValueType valueType);
    static std::string stringForValueType(TRPropertyValueType valueType);
    std::string stringForValueType() const { return stringForValueType(valueType_); }

    // The option values as one text, the form the item database keeps: each
    // value escaped for "|" and followed by one "|". Nil for no values.
    static std::optional<std::string>
    combinedStringOfOptionalValues(const std::optional<std::vector<std::string>>& values);
    std::optional<std::string> combinedStringOfOptionalValues() const {
        return combinedStringOfOptionalValues(optionalValues_);
    }
    // The values of a combined text; empty entries are dropped. Nil for a
    // nil or empty text.
    static std::optional<std::vector<std::string>>
    optionalValuesFromCombinedString(std::optional<std::string_view> text);
    void setOptionalValuesWithCombinedString(std::optional<std::string_view> text) {
        optionalValues_ = optionalValuesFromCombinedString(text);
    }

    // The property id as an unsigned number.
    platform::Value comparableReplacement() const override;

private:
    uint64_t propertyID_ = 0;
    TRItemPropertyType propertyType_ = TRItemPropertyTypeUndefined;
    TRPropertyValueType valueType_ = TRPropertyValueTypeText;
    std::string name_;
    std::optional<std::vector<std::string>> optionalValues_;
    uint64_t featureClassID_ = 0;
};
