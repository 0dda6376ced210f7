#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "uikit/screen/TRBasicTableViewController.h"

// The default look of direction routes: the five colours the directions
// screen gives to the alternatives of a search, and their line width. Each
// row reads its setting when shown and writes it from its input screen.
class TRDirectionRouteStyleViewController : public TRBasicTableViewController {
public:
    static constexpr int64_t kColorRowCount = 5;
    static constexpr int64_t kWidthRow = 5;
    static constexpr double kMaximumWidth = 20;

    TRDirectionRouteStyleViewController();

    // "%.1f" above 0, else the automatic width's title.
    static std::string textOfWidth(float width);

    std::string shortTitle() const override;

    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    std::string className() const override { return "TRDirectionRouteStyleViewController"; }

private:
    void showColorInputOfRow(int64_t row);
    void showWidthInput();
    void reloadRow(int64_t row);
};
