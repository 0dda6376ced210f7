#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/screen/TRBasicTableViewController.h"

// Picks an item's time zone as a fixed offset from GMT, or none (86400,
// the device's zone then applies): one row per offset, a checkmark on the
// current one; a tapped row goes to the completion, which answers whether
// the screen may close. Main thread only.
class TRInputTimeZoneViewController : public TRBasicTableViewController {
public:
    // The chosen offset and a message out-parameter (nil at first); YES closes.
    using Completion = std::function<bool(int32_t offset, std::optional<std::string>& message)>;
    static constexpr const char* kReuseIdentifier = "timezone";

    static std::shared_ptr<TRInputTimeZoneViewController>
    inputViewControllerWithTitleSubTitleTimeZoneUTCOffsetCompletion(
        const std::string& title, const std::optional<std::string>& subTitle, int32_t offset,
        Completion completion);

    const std::vector<int32_t>& timeZones() const { return timeZones_; }
    const std::optional<std::string>& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    uint64_t selectedIndex() const { return selectedIndex_; }

    void viewDidLoad() override;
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

    std::string className() const override { return "TRInputTimeZoneViewController"; }

private:
    std::vector<int32_t> timeZones_;
    std::optional<std::string> inputTitle_;
    std::optional<std::string> inputDescription_;
    uint64_t selectedIndex_ = 0;
    Completion completionBlock_;
};
