/*
 * Declares the link builder's screen and the record in which its choices outlast it. The record
 * holds plain IDs and option values, while the screen holds the live class and field objects. The
 * screen's constructor turns a record back into objects, and saveConfiguration turns the objects
 * into a new record. Between the two, setters change the members and redraw the rows concerned,
 * and the key operation starts the build.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/screen/TRBasicTableViewController.h"

// Forward declarations are enough, as the header only passes and holds pointers to these types.
// Code that calls into them needs their own headers.
class TRItem;
class TRPropertyItem;
class TRUserFeatureClass;

// The last choices of the link builder for one own class, kept in memory
// for the rest of the process (never written anywhere). Main thread only.
class TRFeatureClassLinkRelationshipBuildConfiguration {
public:
    // In the three IDs, 0 means that nothing was chosen.
    uint64_t ownPropertyID = 0;
    uint64_t targetFeatureClassID = 0;
    uint64_t targetPropertyID = 0;
    // The same default as the screen's linkType_, so a fresh record and a fresh screen agree.
    int32_t linkType = 4;
    bool clearLinksToTarget = false;
    bool reverseLinkDirection = false;

    // Nil when no choices were saved for the class in this process.
    static std::shared_ptr<TRFeatureClassLinkRelationshipBuildConfiguration>
    configurationOfFeatureClassID(uint64_t featureClassID);
    static void setConfigurationForFeatureClassID(
        std::shared_ptr<TRFeatureClassLinkRelationshipBuildConfiguration> configuration,
        uint64_t featureClassID);
    // Forgets every remembered configuration, as a new process starts.
    static void removeAllConfigurationsForTesting();
};

// Links every item of one feature class to every item of a target class
// whose target field equals the item's own field, by one link type, in one
// cancellable store transaction. Main thread only; made with
// initWithFeatureClass.
class TRFeatureClassLinkRelationshipBuildViewController : public TRBasicTableViewController {
public:
    // Section numbers are positions in the table, so they must run from 0 without gaps and match
    // the count in numberOfSectionsInTableView.
    static constexpr int64_t kConditionSection = 0;
    static constexpr int64_t kLinkTypeSection = 1;
    static constexpr int64_t kOptionSection = 2;
    // The row numbers also index the list of condition titles in the implementation.
    static constexpr int64_t kOwnFieldRow = 0;
    static constexpr int64_t kTargetClassRow = 1;
    static constexpr int64_t kTargetFieldRow = 2;

    explicit TRFeatureClassLinkRelationshipBuildViewController(
        std::shared_ptr<TRUserFeatureClass> featureClass);
    // Makes a new screen on each call. The screen hands out shared and weak pointers to itself, so
    // it has to be owned by a shared_ptr, as it is here.
    static std::shared_ptr<TRFeatureClassLinkRelationshipBuildViewController>
    initWithFeatureClass(std::shared_ptr<TRUserFeatureClass> featureClass) {
        return std::make_shared<TRFeatureClassLinkRelationshipBuildViewController>(
            std::move(featureClass));
    }

    const std::shared_ptr<TRUserFeatureClass>& featureClass() const { return featureClass_; }
    const std::shared_ptr<TRPropertyItem>& ownProperty() const { return ownProperty_; }
    const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass() const {
        return targetFeatureClass_;
    }
    const std::shared_ptr<TRPropertyItem>& targetProperty() const { return targetProperty_; }
    int32_t linkType() const { return linkType_; }
    bool clearLinksToTarget() const { return clearLinksToTarget_; }
    bool reverseLinkDirection() const { return reverseLinkDirection_; }
    const std::vector<int32_t>& supporttedLinkTypes() const { return supporttedLinkTypes_; }

    // The picks of the panels: a field of the own class, a target class,
    // a field of the target class.
    void setOwnProperty(const std::shared_ptr<TRPropertyItem>& property);
    // Unlike the plain setters this one can refuse the pick, and a new class empties the target
    // field.
    void didPickTargetFeatureClassItem(const std::shared_ptr<TRItem>& item);
    void setTargetProperty(const std::shared_ptr<TRPropertyItem>& property);
    // The type is not checked against supporttedLinkTypes_. One outside that list would leave no
    // row with a checkmark.
    void setLinkType(int32_t linkType);
    // Redraws nothing, since the switch that calls it already shows the new state.
    void setClearLinksToTarget(bool clear) { clearLinksToTarget_ = clear; }
    void setReverseLinkDirection(bool reverse);
    // Replaces the record of the own class, and does nothing without one.
    void saveConfiguration();

    void viewDidLoad() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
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

    std::string className() const override {
        return "TRFeatureClassLinkRelationshipBuildViewController";
    }

private:
    // At most one of the two flags is set, and both false means the build failed. The count is
    // meant for a committed build only.
    struct BuildResult {
        bool committed = false;
        bool cancelled = false;
        uint64_t linkCount = 0;
    };
    std::shared_ptr<platform::TableViewCell> conditionCell(platform::TableView& tableView,
                                                           int64_t row);
    std::shared_ptr<platform::TableViewCell> linkTypeCell(platform::TableView& tableView,
                                                          int64_t row);
    std::shared_ptr<platform::TableViewCell> optionCell(int64_t row);
    void showOwnFieldPicker();
    void showTargetClassPicker();
    void showTargetFieldPicker();
    // Runs on the main queue, as it shows alerts and leaves the screen.
    void finishBuild(const BuildResult& result);
    void reloadRows(const std::vector<platform::IndexPath>& paths);

    // Set by the constructor. Its item ID is the key of the remembered choices.
    std::shared_ptr<TRUserFeatureClass> featureClass_;
    std::shared_ptr<TRPropertyItem> ownProperty_;
    std::shared_ptr<TRUserFeatureClass> targetFeatureClass_;
    // Belongs to targetFeatureClass_ and is cleared when that class changes. setTargetProperty
    // does not check this, so callers must pass a field of the current target class.
    std::shared_ptr<TRPropertyItem> targetProperty_;
    int32_t linkType_ = 4;
    bool clearLinksToTarget_ = false;
    bool reverseLinkDirection_ = false;
    // The order gives the rows: type 1 is row 0 and type 4 is row 1. The section's footer names
    // both types by number.
    std::vector<int32_t> supporttedLinkTypes_{1, 4};
};
