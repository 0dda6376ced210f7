#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location/search/TRVCardReader.h"
#include "uikit/screen/TRBasicTableViewController.h"

// The contacts picker of the search screens: one row per postal address of
// the contacts file (`contactsFilePath`), contacts without one left out. A
// picked row hands its street, city and country to didPick; either way the
// picker then closes and didFinish runs. Presented, it reads the file on a
// worker (a large file would hold the main thread for seconds) and lists
// the rows when they come; without any, one row says why and where the
// file is chosen. Main thread only.
class TRContactAddressPickerViewController : public TRBasicTableViewController {
public:
    using DidPick = std::function<void(const std::optional<std::string>& street,
                                       const std::optional<std::string>& city,
                                       const std::optional<std::string>& country)>;
    using DidFinish = std::function<void()>;
    static constexpr const char* kReuseIdentifier = "contactAddress";
    static constexpr int64_t kAddressSection = 0;
    // One row, only once the contacts are known and give no address.
    static constexpr int64_t kEmptySection = 1;

    struct Row {
        std::string name;
        TRVCardPostalAddress address;
    };

    TRContactAddressPickerViewController(std::vector<TRVCardContact> contacts, DidPick didPick,
                                         DidFinish didFinish);
    // Reads the contacts of the setting and presents the picker from the
    // screen (animated).
    static std::shared_ptr<TRContactAddressPickerViewController>
    presentFromViewController(platform::ViewController& presenter, DidPick didPick,
                              DidFinish didFinish);

    const std::vector<Row>& rows() const { return rows_; }
    // NO while the contacts file is still being read.
    bool isLoaded() const { return loaded_; }
    // Lists the contacts read (for a picker made before they were).
    void setContacts(std::vector<TRVCardContact> contacts);
    // The text of the empty row: no file chosen, or none of its contacts
    // has a postal address.
    static std::string emptyText();
    // "street, city, country" without the empty parts.
    static std::string joinedAddress(const TRVCardPostalAddress& address);
    void pickRow(size_t row);

    void onClickBackOperation() override;
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<std::string> titleForKeyOperationButton() const override { return std::nullopt; }
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    std::string className() const override { return "TRContactAddressPickerViewController"; }

private:
    void closeAndFinish();

    std::vector<Row> rows_;
    DidPick didPick_;
    DidFinish didFinish_;
    bool finished_ = false;
    bool loaded_ = true;
};
