/*
 * Declares the property chooser as a table screen that is also the delegate of its name field, of
 * its list cells and of the definition screen it pushes. Those three get the screen as a shared
 * pointer to the matching base, made by roleOfSelf. State flows one way: properties_ and the
 * field's text decide filteredProperties_, and the table draws from that. Results leave through
 * three blocks given at creation, of which each may be empty.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputTextFieldView.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Value.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

// The chooser of the public custom property to add to an item: every
// public definition with its value type under a name field that filters
// them and names a new one. A tap or the return key hands a definition to
// the completion block; "Add" and a row's edit button open the definition
// screen, whose changes the list follows. Definitions the item already has
// are shown greyed and cannot be tapped. Main thread only.
class TRInputPropertyViewController : public TRBasicTableViewController,
                                      public TRInputTextFieldViewDelegate,
                                      public TRSimpleCellDelegate,
                                      public TRPropertyDetailViewControllerDelegate {
public:
    using PropertyPtr = std::shared_ptr<TRPropertyItem>;
    using PropertyBlock = std::function<void(const PropertyPtr& property)>;

    // The section numbers double as the order on screen. They have to stay 0 to 2 without gaps, as
    // numberOfSectionsInTableView answers a fixed 3.
    static constexpr int64_t kInputSection = 0;
    static constexpr int64_t kListSection = 1;
    static constexpr int64_t kFooterSection = 2;
    static constexpr double kListRowHeight = 44;

    // Creates the screen under shared ownership, which roleOfSelf and the weak references in its
    // blocks depend on. No excluded set means every definition can be chosen.
    static std::shared_ptr<TRInputPropertyViewController>
    controllerWithExcludedPropertyIDsCompletionBlockPropertyDidEditBlockPropertyDidDeleteBlock(
        const std::optional<platform::IndexSet>& excludedPropertyIDs, PropertyBlock completion,
        PropertyBlock didEdit, PropertyBlock didDelete);
    // Reads the public definitions from the shared store.
    TRInputPropertyViewController(const std::optional<platform::IndexSet>& excludedPropertyIDs,
                                  PropertyBlock completion, PropertyBlock didEdit,
                                  PropertyBlock didDelete);
    ~TRInputPropertyViewController() override;

    const std::optional<platform::IndexSet>& excludedPropertyIDs() const {
        return excludedPropertyIDs_;
    }
    // Null until viewDidLoad has run.
    const std::shared_ptr<TRInputTextFieldView>& propertyInputView() const {
        return propertyInputView_;
    }
    // The full list, regardless of the filter; definitions added on the definition screen stand at
    // the front.
    const std::vector<PropertyPtr>& properties() const { return properties_; }
    const std::vector<PropertyPtr>& filteredProperties() const { return filteredProperties_; }

    // To be called after any change to properties_ or to the field's text, unless
    // filteredProperties_ and the table are updated by hand as vcDidAddProperty does.
    void reloadList();
    // An empty or missing keyword matches every name; else the name must
    // hold it, case ignored. A missing name matches nothing.
    static bool propertyNameMatchesKeyword(const std::optional<std::string>& name,
                                           const std::optional<std::string>& keyword);
    void startEditingProperty(const PropertyPtr& property);
    bool isExcluded(const TRPropertyItem& property) const;

    // --- Screen.
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    void viewDidLoad() override;
    std::string className() const override { return "TRInputPropertyViewController"; }

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    // Opens the definition for editing, also for excluded rows.
    void cellDidTapAccessory(TRSimpleCell& cell) override;

    // --- Name field.
    void textFiledViewDidBeginEditing(TRInputTextFieldView& view) override;
    void textFiledViewDidChangeText(TRInputTextFieldView& view) override;
    // May write to the store: a name that matches no single row exactly is added or reused there.
    bool textFiledViewShouldReturn(TRInputTextFieldView& view) override;

    // --- Definition screen.
    void vcDidEditPropertyNewProperty(TRPropertyDetailViewController& vc,
                                      const PropertyPtr& property,
                                      const PropertyPtr& newProperty) override;
    // Neither the edit block nor the completion block is called for an addition; the user still
    // has to choose the new row.
    void vcDidAddProperty(TRPropertyDetailViewController& vc, const PropertyPtr& property) override;
    void vcDidDeleteProperty(TRPropertyDetailViewController& vc,
                             const PropertyPtr& property) override;

private:
    // Gives a shared pointer to one of the delegate bases. It shares the count of the whole screen
    // while pointing at the T part, so no second owner arises and the address suits multiple
    // inheritance. Null when selfAs finds no shared owner.
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRInputPropertyViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    // The trimmed text of the field, used both as the filter and as the name of a new definition.
    std::string keyword() const;
    void chooseProperty(const PropertyPtr& property);
    void showValueTypePanelForProperty(const PropertyPtr& property);

    // Only read after construction, so the greyed rows stay the same for the life of the screen.
    std::optional<platform::IndexSet> excludedPropertyIDs_;
    std::shared_ptr<TRInputTextFieldView> propertyInputView_;
    std::vector<PropertyPtr> properties_;
    // Holds the same objects as properties_, never copies, so an edit made in place shows in both.
    std::vector<PropertyPtr> filteredProperties_;
    PropertyBlock completionBlock_;
    PropertyBlock didEditPropertyBlock_;
    PropertyBlock didDeletePropertyBlock_;
    // The single cell around propertyInputView_, made when the table first asks for it.
    std::shared_ptr<platform::TableViewCell> inputCell_;
};
