#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

// One bulk property edit: which items (feature class and filter), which
// property and the value to set. The current edit has no title; saved edits
// carry the name they were saved under.
class TRBulkEditPropertySetting {
public:
    TRBulkEditPropertySetting() = default;
    TRBulkEditPropertySetting(std::optional<std::string> title, uint64_t targetFeatureClassID,
                              std::optional<std::string> filterExpression,
                              std::optional<std::string> propertyName,
                              std::optional<std::string> propertyFormatedValue);
    // Entries of the wrong kind read as nil or 0; nil gives empty fields.
    static TRBulkEditPropertySetting
    initFromSettingDictionary(const std::optional<platform::Dictionary>& dictionary);
    static TRBulkEditPropertySetting noTitleSettingWithSetting(const TRBulkEditPropertySetting& s);

    // "TargetFeatureClassID", "FilterExpression", "PropertyName",
    // "PropertyFormatedValue" (texts "" for nil) and "Title" when set.
    platform::Dictionary settingDictionary() const;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    uint64_t targetFeatureClassID() const { return targetFeatureClassID_; }
    void setTargetFeatureClassID(uint64_t id) { targetFeatureClassID_ = id; }
    const std::optional<std::string>& filterExpression() const { return filterExpression_; }
    void setFilterExpression(std::optional<std::string> e) { filterExpression_ = std::move(e); }
    const std::optional<std::string>& propertyName() const { return propertyName_; }
    void setPropertyName(std::optional<std::string> name) { propertyName_ = std::move(name); }
    const std::optional<std::string>& propertyFormatedValue() const {
        return propertyFormatedValue_;
    }
    void setPropertyFormatedValue(std::optional<std::string> v) {
        propertyFormatedValue_ = std::move(v);
    }

    bool operator==(const TRBulkEditPropertySetting&) const = default;

private:
    std::optional<std::string> title_;
    uint64_t targetFeatureClassID_ = 0;
    std::optional<std::string> filterExpression_;
    std::optional<std::string> propertyName_;
    std::optional<std::string> propertyFormatedValue_;
};
