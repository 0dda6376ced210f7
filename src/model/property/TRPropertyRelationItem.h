#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/collections/KSComparableObject.h"
#include "foundation/values/DTValue.h"
#include "model/property/TRPropertyItem.h"

// One item's value of a custom property: the definition, shared with every
// other value of it, and the value. The null value means no value. Photo and
// file values hold an image or file id (never 0); dates and date-times are
// decimal texts of whole seconds since 1970; booleans the texts "1" and "0".
class TRPropertyRelationItem : public KSComparableObject {
public:
    TRPropertyRelationItem(std::shared_ptr<TRPropertyItem> property, DTValue value)
        : property_(std::move(property)), value_(std::move(value)) {}

    static std::shared_ptr<TRPropertyRelationItem>
    relationWithPropertyAndValue(std::shared_ptr<TRPropertyItem> property, const DTValue* value);
    static std::shared_ptr<TRPropertyRelationItem>
    relationWithPropertyAndFormattedString(std::shared_ptr<TRPropertyItem> property,
                                           std::optional<std::string_view> text);
    // A deep copy, the definition included; null for null.
    static std::shared_ptr<TRPropertyRelationItem>
    relationWithRelation(const TRPropertyRelationItem* relation);
    // Equal definitions and values; two nulls are equal.
    static bool relationIsEqualToRelation(const TRPropertyRelationItem* a,
                                          const TRPropertyRelationItem* b);

    // Ids as values and back; id 0 is the null value.
    static DTValue valueOfImageID(uint64_t imageID);
    static DTValue valueOfFileID(uint64_t fileID);
    static uint64_t imageIDFromValue(const DTValue* value);
    static uint64_t fileIDFromValue(const DTValue* value);

    const std::shared_ptr<TRPropertyItem>& property() const { return property_; }
    void setProperty(std::shared_ptr<TRPropertyItem> property) { property_ = std::move(property); }
    const DTValue& value() const { return value_; }
    // A copy of the value; null makes it the null value.
    void setValue(const DTValue* value) { value_ = DTValue::valueOfValue(value); }

    // Parsed by the definition's value type; nil or empty gives no value.
    void setPropertyValueWithFormattedString(std::optional<std::string_view> text);

    // The display text; nil without a value. Numbers follow the user's
    // region: for the person's eyes, never for a file.
    std::optional<std::string> formattedPropertyValue() const;
    // Dates as "yyyy-MM-dd", date-times as "yyyy-MM-dd'T'HH:mm:ss'Z'", both
    // in UTC; other types as displayed, but numbers with "." in every region
    // (also a number stored with a decimal comma by an earlier release). Nil
    // without a value.
    std::optional<std::string> formattedPropertyValueForExporting() const;
    // A literal for a JSON or JavaScript source; a script property's own
    // text, unquoted; "null" without a value.
    std::string formattedPropertyValueForJSON() const;

    // No value; a photo or file property also without an id.
    bool hasNullValue() const;

    // Seconds since 1970; 0 without a date.
    double timestampValue() const;
    // Dates and date-times only: the seconds rounded to whole seconds.
    void setTimestampValue(double secondsSince1970);
    bool booleanValue() const;
    // Boolean properties only.
    void setBooleanValue(bool value);
    // Photo properties only.
    uint64_t imageIDValue() const;
    void setImageIDValue(uint64_t imageID);
    // File properties only.
    uint64_t fileIDValue() const;
    void setFileIDValue(uint64_t fileID);
    // Int32 and integer properties; 0 for every other type.
    int64_t intValue() const;
    // Number texts and doubles; 0 for integers.
    double doubleValue() const;

    // The property id of the definition as an unsigned number.
    platform::Value comparableReplacement() const override;

private:
    TRPropertyValueType valueType() const {
        return property_ ? property_->valueType() : TRPropertyValueTypeUndefined;
    }
    // Logs the message with the value type when the type is neither.
    bool checkValueType(TRPropertyValueType expected, TRPropertyValueType alternative,
                        const char* message) const;

    std::shared_ptr<TRPropertyItem> property_;
    DTValue value_;
};
