#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "platform/Value.h"
#include "uikit/screen/TRBasicTableViewController.h"

// A single-choice list: one row per value with a check mark on the key that
// was selected when the screen was made. A tapped row hands its key and
// value to the completion block, which decides whether the screen closes;
// the check mark never moves. Keys are any values, compared by equality.
class TRInputOptionsViewController : public TRBasicTableViewController {
public:
    using Completion = std::function<bool(const platform::Value& key, const std::string& value,
                                          std::optional<std::string>* message)>;
    using DetailBlock = std::function<std::optional<std::string>(const platform::Value& key)>;
    using IconBlock = std::function<std::shared_ptr<KSImage>(const platform::Value& key)>;

    // Nothing for no keys or key and value lists of different lengths.
    static std::shared_ptr<TRInputOptionsViewController>
    inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::vector<platform::Value>& keys, const std::vector<std::string>& values,
        const platform::Value& selectedKey, Completion completion);

    TRInputOptionsViewController(const std::string& title,
                                 const std::optional<std::string>& subTitle,
                                 std::vector<platform::Value> keys, std::vector<std::string> values,
                                 int64_t selectedIndex, Completion completion);

    const std::string& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    const std::vector<platform::Value>& keys() const { return keys_; }
    const std::vector<std::string>& values() const { return values_; }
    // The key count when none matched.
    int64_t selectedIndex() const { return selectedIndex_; }
    void setDetailBlock(DetailBlock block) { detailBlock_ = std::move(block); }
    void setIconBlock(IconBlock block) { iconBlock_ = std::move(block); }
    const Completion& completionBlock() const { return completionBlock_; }

    std::optional<std::string> titleForKeyOperationButton() const override { return std::nullopt; }
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    std::string className() const override { return "TRInputOptionsViewController"; }

private:
    std::string inputTitle_;
    std::optional<std::string> inputDescription_;
    std::vector<platform::Value> keys_;
    std::vector<std::string> values_;
    int64_t selectedIndex_ = 0;
    DetailBlock detailBlock_;
    IconBlock iconBlock_;
    Completion completionBlock_;
};
