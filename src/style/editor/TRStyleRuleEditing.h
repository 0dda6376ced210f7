#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRItem;
namespace platform {
class TableViewCell;
class ViewController;
} // namespace platform

// The style-ID picker and the rule row as the detail screen below reaches
// them through its style-editing binding.
std::shared_ptr<platform::ViewController> TRFeatureStyleIDPickerForDetail(
    uint64_t preferType, const std::vector<uint32_t>& excludedStyleIDs,
    std::function<void(const std::shared_ptr<platform::ViewController>& picker, uint32_t styleID)>
        onPick);
// Nil when the item is no rule.
std::shared_ptr<platform::TableViewCell> TRFeatureClassRuleCellForDetail(
    const std::shared_ptr<platform::TableViewCell>& reused, const std::string& reuseIdentifier,
    const std::shared_ptr<TRItem>& rule, const std::shared_ptr<TRItem>& featureClass);
