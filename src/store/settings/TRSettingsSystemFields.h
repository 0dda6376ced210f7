#pragma once

#include <cstdint>
#include <iterator>

// The items' system fields that GIS exports can write as attribute fields,
// numbered by their ids in the layer mapping: the entry key under
// "PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS" and the default attribute name.
struct TRSettingsSystemField {
    const char* entryKey;
    const char* defaultName;
};

inline constexpr TRSettingsSystemField kTRSettingsSystemFields[] = {
    {"GUID", "GUID"},
    {"Title", "TITLE"},
    {"Notes", "NOTES"},
    {"PointScale", "SCALE"},
    {"PointRotate", "ROTATION"},
    {"LabelExpression", "LABEL_EXPR"},
    {"LabelText", "LABEL_TEXT"},
    {"LinkFrom", "LINK_FROM"},
    {"LinkTo", "LINK_TO"},
    {"ReferTo", "REFER_TO"},
};
inline constexpr uint64_t kTRSettingsSystemFieldCount = std::size(kTRSettingsSystemFields);
