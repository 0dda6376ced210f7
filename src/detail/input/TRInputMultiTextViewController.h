/*
 * Keeps a list of field records beside a list of their current texts and serves both as table
 * rows. A record offers only getters, so typing leaves it as it was and changes the form's own
 * list of texts instead. The form acts as data source, table delegate and cell delegate for its
 * views and hands itself out in each role as a shared pointer. Callers add the fields, show the
 * screen and get the result through the completions.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/TextField.h"
#include "uikit/cells/TRTextFieldCell.h"
#include "uikit/screen/TRBasicViewController.h"

// One field of a multi-field form: what it shows and its own check.
class TRInputMultiTextData {
public:
    // The field's text and a message to fill; true accepts.
    using Completion = std::function<bool(const std::string& text, std::string* message)>;

    // The completion may be empty; the form then treats the field as accepted.
    TRInputMultiTextData(const std::string& name, const std::string& initValue,
                         const std::string& placeholder, platform::KeyboardType keyboardType,
                         bool shouldNotBeEmpty, Completion completion);
    static std::shared_ptr<TRInputMultiTextData>
    dataWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
        const std::string& name, const std::string& initValue, const std::string& placeholder,
        platform::KeyboardType keyboardType, bool shouldNotBeEmpty, Completion completion);

    bool shouldNotBeEmpty() const { return shouldNotBeEmpty_; }
    const std::string& name() const { return name_; }
    // The text the field started with. It does not follow the user's edits; those are in the
    // form's values().
    const std::string& initValue() const { return initValue_; }
    const std::string& placeholder() const { return placeholder_; }
    platform::KeyboardType keyboardType() const { return keyboardType_; }
    // A reference to the stored function, which may be empty. Test it before calling, since
    // calling an empty std::function throws.
    const Completion& completion() const { return completion_; }

private:
    bool shouldNotBeEmpty_;
    std::string name_;
    std::string initValue_;
    std::string placeholder_;
    platform::KeyboardType keyboardType_;
    Completion completion_;
};

// A form of one-line text fields in one table with one "Save": every
// field's check runs, then the form's own completion, which alone decides
// the closing; without one the form closes only when every field check
// accepted. Made with std::make_shared; main thread only.
class TRInputMultiTextViewController : public TRBasicViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate,
                                       public TRTextFieldCellDelegate {
public:
    // A message to fill; true lets the form close.
    using Completion = std::function<bool(std::string* message)>;

    // subTitle becomes the text under the table, and an empty one gives no footer title. The form
    // starts without fields.
    TRInputMultiTextViewController(const std::string& title, const std::string& subTitle,
                                   Completion completion);
    ~TRInputMultiTextViewController() override;
    static std::shared_ptr<TRInputMultiTextViewController>
    viewControllerWithTitleSubTitleCompleton(const std::string& title, const std::string& subTitle,
                                             Completion completion);

    // Before the screen is shown.
    void addInputTextWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
        const std::string& name, const std::string& initValue, const std::string& placeholder,
        platform::KeyboardType keyboardType, bool shouldNotBeEmpty,
        TRInputMultiTextData::Completion completion);

    const std::vector<std::shared_ptr<TRInputMultiTextData>>& datas() const { return datas_; }
    // Current texts, in the order and number of datas(). A reference taken here sees later edits,
    // but adding a field can move the strings inside the vector.
    const std::vector<std::string>& values() const { return values_; }
    const std::string& inputDescription() const { return inputDescription_; }
    // Null until loadContentView has built the table. The form keeps ownership, so the pointer
    // must not be deleted or kept longer than the screen.
    platform::TableView* tableView() const { return tableView_.get(); }
    // Null without a table, or when the table has no text field cell for that row. A null result
    // says nothing about the field's text, which is in values().
    std::shared_ptr<TRTextFieldCell> cellAtRow(int64_t row) const;

    // --- Screen.
    void loadContentView() override;
    // Forces a layout first, then gives the focus to the first field.
    void viewDidAppear(bool animated) override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    bool needLayoutWithKeyboard() const override { return true; }
    // Checks the texts in values_, so they must be up to date by the time the checks run.
    void onClickKeyOperation() override;

    // --- Table.
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& tableView,
                                                                    int64_t section) override;

    // The path by which typed text reaches values_; without it Save would check the initial texts.
    void textFieldCellDidChangeText(TRTextFieldCell& cell) override;

    std::string className() const override { return "TRInputMultiTextViewController"; }

private:
    // This screen as one of the roles it hands to its views.
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRInputMultiTextViewController>();
        // The new pointer shares ownership with self but points at the T part of the object, which
        // has its own address under multiple inheritance. With no shared owner to be had, the
        // result is null.
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    std::vector<std::shared_ptr<TRInputMultiTextData>> datas_;
    // Changes in step with datas_: a field added to one list without the other would break the
    // lookup by row.
    std::vector<std::string> values_;
    std::shared_ptr<platform::TableView> tableView_;
    std::string inputDescription_;
    // May be empty; the field checks then decide about closing.
    Completion completion_;
};
