#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uikit/screen/TRBasicTableViewController.h"

class TRUserDataTableItem;
class TRToolView;
class KSContainerView;

// The records of a data-table item, one at a time: a row per field with the
// field's name and the record's value, Previous and Next in the tool bar to
// page, and per value a sheet to copy it, open it as a web link or call it.
// Read-only. Main thread only; made with std::make_shared.
class TRDataTableItemDataViewController : public TRBasicTableViewController {
public:
    static constexpr int64_t kPreviousToolViewID = 11;
    static constexpr int64_t kNextToolViewID = 12;
    static constexpr const char* kReuseIdentifier = "DataTableValueCell";
    // Values longer than this put the sheet's quoted value on a line of its
    // own.
    static constexpr uint64_t kOneLineTitleLength = 32;

    // initWithDataTableItem: the screen at the first record.
    explicit TRDataTableItemDataViewController(std::shared_ptr<TRUserDataTableItem> dataTableItem);

    const std::shared_ptr<TRUserDataTableItem>& dataTableItem() const { return dataTableItem_; }
    uint64_t currentDataIndex() const { return currentDataIndex_; }
    const std::vector<std::string>& currentValues() const { return currentValues_; }

    // The item's list title with the record's number and the count.
    std::string titleForHeader() const override;

    void viewDidLoad() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;

    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    std::string className() const override { return "TRDataTableItemDataViewController"; }

private:
    // Reads the current record, reloads the rows and the header, and
    // enables the paging buttons by the position.
    void updateCurrentData();
    void updateToolButtonsEnable();
    bool hasPreviousRecord() const { return currentDataIndex_ > 0; }
    bool hasNextRecord() const;
    void showActionsForValueAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath, const std::string& value);

    std::shared_ptr<TRUserDataTableItem> dataTableItem_;
    std::vector<std::string> fieldNames_;
    uint64_t currentDataIndex_ = 0;
    std::vector<std::string> currentValues_;
};
