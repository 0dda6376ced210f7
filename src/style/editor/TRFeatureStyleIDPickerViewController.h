#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRFeatureStyleIDPickerViewController;

class TRFeatureStyleIDPickerDelegate {
public:
    virtual ~TRFeatureStyleIDPickerDelegate() = default;
    // The picker does not close itself: the delegate decides.
    virtual void vcDidPickFeatureStyleOfID(TRFeatureStyleIDPickerViewController& vc,
                                           uint32_t styleID) = 0;
};

// The styles a feature class (or one of its rules) can set, for adding one:
// the two behaviour styles, then the styles of the class's prefer type.
// Styles already set are shown greyed and cannot be picked. Main thread
// only.
class TRFeatureStyleIDPickerViewController : public TRBasicTableViewController {
public:
    using Delegate = std::shared_ptr<TRFeatureStyleIDPickerDelegate>;
    // For callers that cannot name the delegate protocol (the detail screen
    // reaches the picker through its binding); called as the delegate is.
    using PickBlock =
        std::function<void(TRFeatureStyleIDPickerViewController& vc, uint32_t styleID)>;
    static constexpr const char* kReuseIdentifier = "style_cell";

    static std::shared_ptr<TRFeatureStyleIDPickerViewController>
    controllerWithPreferTypeExcludedStyleIDsDelegate(uint8_t preferType,
                                                     const platform::IndexSet& excludedStyleIDs,
                                                     const Delegate& delegate);
    TRFeatureStyleIDPickerViewController(uint8_t preferType, platform::IndexSet excludedStyleIDs,
                                         const Delegate& delegate);

    uint8_t preferType() const { return preferType_; }
    const platform::IndexSet& excludedStyleIDs() const { return excludedStyleIDs_; }
    // Not retained.
    Delegate delegate() const { return delegate_.lock(); }
    void setDelegate(const Delegate& delegate) { delegate_ = delegate; }
    void setPickBlock(PickBlock block) { pickBlock_ = std::move(block); }
    const std::vector<uint32_t>& behaviorStyles() const { return behaviorStyles_; }
    // Nil for a prefer type outside the list.
    const std::optional<std::vector<uint32_t>>& styles() const { return styles_; }
    // Section 0 the behaviour styles, 1 the type's styles; 0 elsewhere.
    uint32_t styleIDAtIndexPath(platform::IndexPath indexPath) const;

    bool disableLoadFromDefaultNib() const override { return true; }
    std::optional<std::string> titleForKeyOperationButton() const override { return std::nullopt; }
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
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    std::string className() const override { return "TRFeatureStyleIDPickerViewController"; }

private:
    uint8_t preferType_ = 0;
    platform::IndexSet excludedStyleIDs_;
    std::weak_ptr<TRFeatureStyleIDPickerDelegate> delegate_;
    PickBlock pickBlock_;
    std::vector<uint32_t> behaviorStyles_;
    std::optional<std::vector<uint32_t>> styles_;
};
