/*
 * Turns a bulk edit into a settings dictionary and back, so it can be kept among the user
 * settings. Reading goes through one helper that accepts texts only, and writing fills in "" for
 * nil texts, so a nil filter comes back as "" after a round trip.
 */
#include "store/settings/TRBulkEditPropertySetting.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Nil for a missing entry and for one of another kind, so a damaged dictionary cannot make
// string() run on a non-text value.
std::optional<std::string> textEntry(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isString())
        return std::nullopt;
    return it->second.string();
}

} // namespace

TRBulkEditPropertySetting::TRBulkEditPropertySetting(std::optional<std::string> title,
                                                     uint64_t targetFeatureClassID,
                                                     std::optional<std::string> filterExpression,
                                                     std::optional<std::string> propertyName,
                                                     std::optional<std::string> propertyFormatedValue)
    : title_(std::move(title)), targetFeatureClassID_(targetFeatureClassID),
      filterExpression_(std::move(filterExpression)), propertyName_(std::move(propertyName)),
      propertyFormatedValue_(std::move(propertyFormatedValue)) {}

TRBulkEditPropertySetting
TRBulkEditPropertySetting::initFromSettingDictionary(const std::optional<Dictionary>& dictionary) {
    TRBulkEditPropertySetting setting;
    if (!dictionary)
        return setting;
    setting.title_ = textEntry(*dictionary, "Title");
    // A missing or non-numeric id leaves the member's initial 0 in place.
    auto id = dictionary->find("TargetFeatureClassID");
    if (id != dictionary->end() && id->second.isNumber())
        setting.targetFeatureClassID_ = id->second.uint64Value();
    setting.filterExpression_ = textEntry(*dictionary, "FilterExpression");
    setting.propertyName_ = textEntry(*dictionary, "PropertyName");
    setting.propertyFormatedValue_ = textEntry(*dictionary, "PropertyFormatedValue");
    return setting;
}

// Works on a copy, so the saved edit passed in keeps its title.
TRBulkEditPropertySetting
TRBulkEditPropertySetting::noTitleSettingWithSetting(const TRBulkEditPropertySetting& s) {
    TRBulkEditPropertySetting copy = s;
    copy.title_.reset();
    return copy;
}

Dictionary TRBulkEditPropertySetting::settingDictionary() const {
    Dictionary d{
        {"TargetFeatureClassID", Value(targetFeatureClassID_)},
        {"FilterExpression", Value(filterExpression_.value_or(""))},
        {"PropertyName", Value(propertyName_.value_or(""))},
        {"PropertyFormatedValue", Value(propertyFormatedValue_.value_or(""))},
    };
    // Unlike the other texts, a nil title leaves its key out, so an untitled edit reads back with
    // a nil title rather than "".
    if (title_)
        d["Title"] = Value(*title_);
    return d;
}
