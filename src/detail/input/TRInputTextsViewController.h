#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/TextField.h"
#include "uikit/cells/TRTextFieldCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRInputTextsViewController;

class TRInputTextsViewControllerDelegate {
public:
    virtual ~TRInputTextsViewControllerDelegate() = default;
    virtual void inputTextsViewControllerDidClickKeyOperationWithValues(
        TRInputTextsViewController& controller, const std::vector<std::string>& values) = 0;
};

// A list of short texts to edit: one text-field row per value (deletable,
// movable within the values), an add row whose text becomes a new value,
// and "Save", which asks the check hook and hands the result to the
// delegate. A base with hooks: placeholders, a button inside each row's
// field and the check on Save. Made with std::make_shared; main thread only.
class TRInputTextsViewController : public TRBasicTableViewController,
                                   public TRTextFieldCellDelegate {
public:
    TRInputTextsViewController(const std::string& title, const std::string& description,
                               const std::vector<std::string>& initValues,
                               platform::KeyboardType keyboardType,
                               const std::shared_ptr<TRInputTextsViewControllerDelegate>& delegate);
    ~TRInputTextsViewController() override;

    static std::shared_ptr<TRInputTextsViewController>
    controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
        const std::string& title, const std::string& description,
        const std::vector<std::string>& initValues, platform::KeyboardType keyboardType,
        const std::shared_ptr<TRInputTextsViewControllerDelegate>& delegate);

    const std::vector<std::string>& values() const { return values_; }
    const std::string& inputDescription() const { return description_; }
    platform::KeyboardType keyboardType() const { return keyboardType_; }
    int64_t lastClickedBookmarkButtonIndex() const { return lastClickedBookmarkIndex_; }
    int64_t focusIndex() const { return focusIndex_; }

    // For subclasses that fetch a value for a row: replaces value `index`,
    // or past the end appends a non-empty value; that row gets the focus
    // when the screen next comes into view.
    void updateValueAtIndex(const std::string& value, int64_t index);

    // --- Hooks.
    virtual std::optional<std::string> placeholderForEditingAtIndex(int64_t index);
    virtual std::optional<std::string> placeholderForAdding();
    // A new button for a row's field; none by default.
    virtual std::shared_ptr<platform::Button> bookmarkButton();
    virtual void didClickBookmarkAtIndex(int64_t index);
    // On Save: true to accept, filling `resultValues`; false to refuse,
    // filling a message and the index of the value at fault (both optional).
    virtual bool didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(
        const std::vector<std::string>& values, std::string* validationMsg,
        int64_t* validationIndex, std::vector<std::string>* resultValues);

    // The cell of a value row (index below the value count) or of the add
    // row, when visible.
    std::shared_ptr<TRTextFieldCell> cellForValueIndex(int64_t index) const;
    void handleClickBookmark(platform::Button& button);

    // --- Screen.
    std::optional<std::string> titleForKeyOperationButton() const override;
    bool needLayoutWithKeyboard() const override { return true; }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void onClickKeyOperation() override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                    int64_t section) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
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
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;

    // --- Rows.
    void textFieldCellDidChangeText(TRTextFieldCell& cell) override;
    void textFieldCellDidBeginEditing(TRTextFieldCell& cell) override;
    void textFieldCellDidEndEditing(TRTextFieldCell& cell) override;

    std::string className() const override { return "TRInputTextsViewController"; }

private:
    // This screen as one of the roles it hands to its views.
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRInputTextsViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    platform::IndexPath indexPathForValueIndex(int64_t index) const;
    // The row index of a cell: a value index, the value count for the add
    // row, -1 when it is not shown.
    int64_t valueIndexOfCell(const TRTextFieldCell& cell) const;
    void focusValueIndex(int64_t index);

    std::string description_;
    std::vector<std::string> values_;
    platform::KeyboardType keyboardType_;
    std::weak_ptr<TRInputTextsViewControllerDelegate> delegate_;
    int64_t lastClickedBookmarkIndex_ = -1;
    int64_t focusIndex_ = 0;
};
