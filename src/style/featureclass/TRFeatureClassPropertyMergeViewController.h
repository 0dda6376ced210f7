/*
 * Declares the merge screen together with the small record that remembers its choices between
 * visits. The screen holds the picks as shared objects, while the record holds plain IDs; the
 * constructor and saveConfiguration translate between the two. Setters are public so that panels,
 * switches and other callers change state by the same path, and the table overrides render
 * whatever that state is. Choosing a target class resets the picks that depend on it, so it has to
 * come before the target field, the prefix and the list of fields.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/screen/TRBasicTableViewController.h"

class TRItem;
class TRPropertyItem;
class TRUserFeatureClass;

// The last choices of the property merge for one own class, kept in
// memory for the rest of the process (never written anywhere). Main
// thread only.
class TRFeatureClassPropertyMergeConfiguration {
public:
    // For the three IDs here, 0 stands for a choice that was not made.
    uint64_t ownPropertyID = 0;
    uint64_t targetFeatureClassID = 0;
    uint64_t targetPropertyID = 0;
    // Can hold no value, which is distinct from a prefix the user emptied on purpose.
    std::optional<std::string> namePrefix;
    // IDs of target class fields, in the order in which they were chosen. They mean nothing
    // without targetFeatureClassID, so the constructor ignores them if that class cannot be found.
    std::vector<uint64_t> propertyIDsToMerge;

    // Null if nothing has been remembered for that own class.
    static std::shared_ptr<TRFeatureClassPropertyMergeConfiguration>
    configurationOfFeatureClassID(uint64_t featureClassID);
    static void setConfigurationForFeatureClassID(
        std::shared_ptr<TRFeatureClassPropertyMergeConfiguration> configuration,
        uint64_t featureClassID);
    // Forgets every remembered configuration, as a new process starts.
    static void removeAllConfigurationsForTesting();
};

// Copies chosen fields of the items of a target class into the items of
// the own class whose own key field equals a target item's key field,
// into own fields named with a prefix, in one cancellable store
// transaction. Main thread only; made with initWithFeatureClass.
class TRFeatureClassPropertyMergeViewController : public TRBasicTableViewController {
public:
    // Section numbers follow the order on screen and must stay within the section count of three
    // that the table reports.
    static constexpr int64_t kConditionSection = 0;
    static constexpr int64_t kOptionSection = 1;
    static constexpr int64_t kPropertySection = 2;
    // These rows also index the array of condition titles and the order of the completeness check,
    // so renumbering them means reordering both.
    static constexpr int64_t kOwnFieldRow = 0;
    static constexpr int64_t kTargetClassRow = 1;
    static constexpr int64_t kTargetFieldRow = 2;
    using PropertyList = std::vector<std::shared_ptr<TRPropertyItem>>;

    // Accepts a null class, leaving the screen without restored choices; saving and merging then
    // do nothing.
    explicit TRFeatureClassPropertyMergeViewController(
        std::shared_ptr<TRUserFeatureClass> featureClass);
    static std::shared_ptr<TRFeatureClassPropertyMergeViewController>
    initWithFeatureClass(std::shared_ptr<TRUserFeatureClass> featureClass) {
        return std::make_shared<TRFeatureClassPropertyMergeViewController>(std::move(featureClass));
    }

    // The accessors return references to the members, so a caller that needs a value beyond the
    // next pick should copy it.
    const std::shared_ptr<TRUserFeatureClass>& featureClass() const { return featureClass_; }
    const std::shared_ptr<TRPropertyItem>& ownProperty() const { return ownProperty_; }
    const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass() const {
        return targetFeatureClass_;
    }
    const std::shared_ptr<TRPropertyItem>& targetProperty() const { return targetProperty_; }
    const std::optional<std::string>& namePrefix() const { return namePrefix_; }
    const PropertyList& propertiesToMerge() const { return propertiesToMerge_; }

    // The picks of the panels and the prefix input.
    void setOwnProperty(const std::shared_ptr<TRPropertyItem>& property);
    // Unlike the plain setters, this can refuse the item, and it clears the dependent choices when
    // the class really changes.
    void didPickTargetFeatureClassItem(const std::shared_ptr<TRItem>& item);
    void setTargetProperty(const std::shared_ptr<TRPropertyItem>& property);
    void setNamePrefix(const std::optional<std::string>& prefix);
    // A switch of the field list turned on or off.
    void setPropertyAtIndexMerged(uint64_t index, bool merged);
    void saveConfiguration();

    void viewDidLoad() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    // Starts the merge if the three conditions and at least one field are set; otherwise an alert
    // names what is missing. It returns before the work is done, and finishMerge handles the end.
    void onClickKeyOperation() override;
    void onClickBackOperation() override;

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
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;

    bool showSelectAllButtonInHeaderForSection(int64_t section) override;
    bool selectAllButtonHiddenInSection(int64_t section) override;
    bool selectAllButtonSelectedInSection(int64_t section) override;
    void didClickSelectAllButtonWithSelectedInSection(bool selected, int64_t section) override;

    std::string className() const override { return "TRFeatureClassPropertyMergeViewController"; }

private:
    // Defined in the source file, so the store types it contains need not be included here.
    struct MergeResult;
    // Returns a new list by value, so references to its elements must not outlive the local copy.
    PropertyList targetProperties() const;
    bool isMerged(const std::shared_ptr<TRPropertyItem>& property) const;
    std::shared_ptr<platform::TableViewCell> conditionCell(platform::TableView& tableView,
                                                           int64_t row);
    std::shared_ptr<platform::TableViewCell> placeholderCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> prefixCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> propertyCell(int64_t row);
    void showOwnFieldPicker();
    void showTargetClassPicker();
    void showTargetFieldPicker();
    void showPrefixInput();
    // Expects the progress screen to be showing and hides it on each of its paths.
    void finishMerge(const std::shared_ptr<const MergeResult>& result);
    void reloadRows(const std::vector<platform::IndexPath>& paths);

    // Shared with the rest of the app rather than copied: after a successful merge the added
    // relations are appended to this very object.
    std::shared_ptr<TRUserFeatureClass> featureClass_;
    std::shared_ptr<TRPropertyItem> ownProperty_;
    std::shared_ptr<TRUserFeatureClass> targetFeatureClass_;
    // Belongs to targetFeatureClass_ and is reset to null when that class changes.
    std::shared_ptr<TRPropertyItem> targetProperty_;
    std::optional<std::string> namePrefix_;
    // Free of duplicates by field equality when changed through the switches, and in switching
    // order unless select-all has replaced it.
    PropertyList propertiesToMerge_;
};
