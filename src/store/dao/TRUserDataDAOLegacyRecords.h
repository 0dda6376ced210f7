#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/dao/TRUserDataDAO.h"

// A custom property of a feature class being split, with the class's own
// value of it (raw stored bytes, nothing when the class has none).
struct TRLegacyPropertyRecord {
    uint64_t propertyID = 0;
    std::optional<std::string> name;
    int64_t type = 0;
    int64_t valueType = 0;
    std::optional<std::string> options;
    std::optional<std::vector<uint8_t>> value;
};

// A rule of a feature class being split: its expression (the raw stored
// bytes of the expression property) and its own style values.
struct TRLegacyRuleRecord {
    uint64_t ruleID = 0;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::vector<uint8_t>> expressionData;
    TRUserDataDAO::LegacyStyleTexts styleValues;
};
