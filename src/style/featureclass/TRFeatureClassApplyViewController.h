#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/style/TRFeatureStyle.h"
#include "platform/Value.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRItem;
class TRUserFeatureClass;

// Applies one feature class to the items chosen in the browser (and to
// everything inside the categories among them): styles and fields, and by
// the options, dropping old tags, taking the class's title, staying bound.
// The options and the class picked last live in the settings, so the next
// apply screen opens with the same choices. Main thread only; made with
// controllerWithItems.
class TRFeatureClassApplyViewController : public TRBasicTableViewController {
public:
    using ItemList = std::vector<std::shared_ptr<TRItem>>;

    static constexpr int64_t kPickClassSection = 0;
    static constexpr int64_t kBeforeSection = 1;
    static constexpr int64_t kDuringSection = 2;
    // Share of the progress bar the store's walk may fill; the rest is the
    // map's reload.
    static constexpr double kStoreProgressShare = 0.99;

    explicit TRFeatureClassApplyViewController(ItemList items);
    static std::shared_ptr<TRFeatureClassApplyViewController> controllerWithItems(ItemList items);

    const ItemList& items() const { return items_; }
    const std::shared_ptr<TRUserFeatureClass>& featureClass() const { return featureClass_; }
    bool removeOriginalTags() const { return removeOriginalTags_; }
    bool binding() const { return binding_; }
    bool applyTitle() const { return applyTitle_; }
    // A user's change of an option: kept and written to the settings at once.
    void setRemoveOriginalTags(bool remove);
    void setBinding(bool binding);
    void setApplyTitle(bool applyTitle);
    // More than one item, or a category, is applied behind a cancellable
    // progress panel.
    bool needsProgressPanel() const;

    void viewDidLoad() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;

    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    // The class picker's choice: a feature class becomes the one applied
    // and the last picked; anything else is logged and ignored.
    void didPickFeatureClassItem(const std::shared_ptr<TRItem>& item);

    std::string className() const override { return "TRFeatureClassApplyViewController"; }

private:
    struct ApplyResult {
        bool committed = false;
        bool cancelled = false;
        platform::IndexSet changedItemIDs;
        platform::IndexSet changedAndShownItemIDs;
        std::map<uint64_t, TRStyleDictionary> styleChanges;
        // The given objects' classes before the apply: the store binds them
        // in memory as it goes, and a rolled-back apply must undo that.
        std::vector<std::pair<std::shared_ptr<TRItem>, uint64_t>> classesBefore;
    };
    std::shared_ptr<platform::TableViewCell> featureClassCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> optionCell(platform::IndexPath indexPath);
    void showFeatureClassPicker();
    void finishApply(const ApplyResult& result, bool withProgressPanel);

    ItemList items_;
    std::shared_ptr<TRUserFeatureClass> featureClass_;
    bool removeOriginalTags_ = false;
    bool binding_ = false;
    bool applyTitle_ = false;
    // A single item runs without the busy screen: a second tap meanwhile
    // must not start a second apply (and a second pop).
    bool applying_ = false;
};
