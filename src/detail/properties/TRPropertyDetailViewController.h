#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/feature/TRUserFeatureClass.h"
#include "model/property/TRPropertyItem.h"
#include "uikit/cells/TRTextFieldCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRPropertyDetailViewController;

// What the definition screen reports; each call only after the change is
// made (for a public property: stored).
class TRPropertyDetailViewControllerDelegate {
public:
    virtual ~TRPropertyDetailViewControllerDelegate() = default;
    // The given definition and the working copy holding the new fields.
    virtual void
    vcDidEditPropertyNewProperty(TRPropertyDetailViewController& vc,
                                 const std::shared_ptr<TRPropertyItem>& property,
                                 const std::shared_ptr<TRPropertyItem>& newProperty) = 0;
    virtual void vcDidAddProperty(TRPropertyDetailViewController& vc,
                                  const std::shared_ptr<TRPropertyItem>& property) = 0;
    virtual void vcDidDeleteProperty(TRPropertyDetailViewController& vc,
                                     const std::shared_ptr<TRPropertyItem>& property) = 0;
};

// The definition of one custom property: name, value type and, for types
// that carry them, option values. A feature class's property is edited as
// a working copy the delegate stores with its class; a public property is
// added, updated and deleted in the item store here. Main thread only; the
// store work of a save runs on a global queue behind the busy screen.
class TRPropertyDetailViewController : public TRBasicTableViewController,
                                       public TRTextFieldCellDelegate {
public:
    using PropertyPtr = std::shared_ptr<TRPropertyItem>;
    using FeatureClassPtr = std::shared_ptr<TRUserFeatureClass>;
    using Delegate = TRPropertyDetailViewControllerDelegate;

    static constexpr int64_t kNameSection = 0;
    static constexpr int64_t kTypeSection = 1;
    static constexpr int64_t kOptionSection = 2;
    static constexpr int64_t kDeleteToolViewID = 20;
    static constexpr int64_t kEditToolViewID = 24;
    static constexpr int64_t kSaveEditToolViewID = 26;
    static constexpr int64_t kQuitEditToolViewID = 28;

    // The value types offered by the type picker; the same for every
    // property and class.
    static std::vector<TRPropertyValueType>
    valueTypesEnabledForPropertyItemFeatureClass(const TRPropertyItem* property,
                                                 const TRUserFeatureClass* featureClass);
    // A null property makes a new public one.
    static std::shared_ptr<TRPropertyDetailViewController>
    viewControllerWithPublicPropertyDelegate(const PropertyPtr& property,
                                             const std::shared_ptr<Delegate>& delegate);
    static std::shared_ptr<TRPropertyDetailViewController>
    viewControllerWithPropertyBelongsToFeatureClassDelegate(
        const PropertyPtr& property, const FeatureClassPtr& featureClass,
        const std::shared_ptr<Delegate>& delegate);
    static std::shared_ptr<TRPropertyDetailViewController>
    viewControllerForAddingPropertyBelongsToFeatureClassWithValueTypeDelegate(
        const FeatureClassPtr& featureClass, TRPropertyValueType valueType,
        const std::shared_ptr<Delegate>& delegate);

    TRPropertyDetailViewController(const PropertyPtr& property, const FeatureClassPtr& featureClass,
                                   const std::shared_ptr<Delegate>& delegate);
    ~TRPropertyDetailViewController() override;

    // Before the screen is shown.
    void setViewModeWithEditable(bool editable);
    bool isCreatingNewProperty() const;

    bool viewMode() const { return viewMode_; }
    bool editable() const { return editable_; }
    const PropertyPtr& oldPropertyItem() const { return oldPropertyItem_; }
    const PropertyPtr& propertyItem() const { return propertyItem_; }
    const std::vector<TRPropertyValueType>& valueTypes() const { return valueTypes_; }
    const FeatureClassPtr& featureClass() const { return featureClass_; }
    std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }

    // The shown text-field cell of the name (row 0) or of an option (the
    // option count for the extra row); null when not shown as a field.
    std::shared_ptr<TRTextFieldCell> nameFieldCell() const;
    std::shared_ptr<TRTextFieldCell> optionFieldCellAtIndex(int64_t index) const;
    // The value-type picker while it is shown.
    std::shared_ptr<platform::ViewController> valueTypePanel() const { return typePanel_.lock(); }

    // --- Screen.
    bool needLayoutWithKeyboard() const override { return true; }
    void viewDidLoad() override;
    void setEditingAnimated(bool editing, bool animated) override;
    void onClickKeyOperation() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    std::string className() const override { return "TRPropertyDetailViewController"; }

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                      platform::TableViewCellEditingStyle style,
                                                      platform::IndexPath indexPath) override;
    void tableViewMoveRowAtIndexPathToIndexPath(platform::TableView& tableView,
                                                platform::IndexPath from,
                                                platform::IndexPath to) override;
    platform::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        platform::TableView& tableView, platform::IndexPath from,
        platform::IndexPath proposed) override;

    // --- Rows.
    void textFieldCellDidChangeText(TRTextFieldCell& cell) override;

private:
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRPropertyDetailViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    int64_t optionCount() const;
    bool showsOptions() const;
    bool offersDelete() const;
    void showValueTypePicker();
    void chooseValueType(TRPropertyValueType valueType);
    void focusOptionAtIndex(int64_t index);
    void confirmDelete();
    void deleteProperty();

    // Save steps (TRPropertyDetailViewControllerSave.cpp).
    bool validateWorkingCopy();
    bool hasNameConflict();
    TRPropertyValueType storedValueType();
    void saveWithClearing(bool clearing);
    void saveFeatureClassPropertyWithClearing(bool clearing);
    void savePublicPropertyWithClearing(bool clearing);
    void reportSave(bool added);
    void completeSave();
    void showStoreFailure();

    bool viewMode_ = false;
    bool editable_ = true;
    PropertyPtr oldPropertyItem_;
    PropertyPtr propertyItem_;
    std::weak_ptr<Delegate> delegate_;
    std::vector<TRPropertyValueType> valueTypes_;
    FeatureClassPtr featureClass_;
    std::weak_ptr<platform::ViewController> typePanel_;
};
