/*
 * Declares a table screen that joins one text input view to a list of platform::Value options,
 * laid out in three fixed sections. The controller is a table screen by inheritance and also
 * implements the input view's delegate interface, so both table events and editing events arrive
 * at the same object. What is specific to a use comes in as four callbacks at construction: two
 * take the current text and return lists, one takes a chosen option, and one takes a text and
 * answers with a bool. The typed text, the options and their descriptions are kept as members
 * between these events.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputTextFieldView.h"
#include "platform/Value.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

// A text field with suggestions under it: the option block computes the
// suggestions from the whole text after every keystroke; a tapped
// suggestion is committed at once, "Save" and Return commit the typed text.
class TRInputTextWithOptionsViewController : public TRBasicTableViewController,
                                             public TRInputTextFieldViewDelegate {
public:
    using Completion =
        std::function<bool(const std::string& text, std::optional<std::string>* message)>;
    using OptionBlock = std::function<std::vector<platform::Value>(const std::string& text)>;
    using OptionsDescriptionBlock =
        std::function<std::vector<std::string>(const std::string& text)>;
    using SelectionBlock = std::function<void(const platform::Value& option)>;

    // These are the section numbers in table index paths. They run from 0 without a gap, because a
    // table numbers its sections that way.
    static constexpr int64_t kFieldSection = 0;
    static constexpr int64_t kOptionSection = 1;
    static constexpr int64_t kFooterSection = 2;

    // The callbacks are taken by value, so a caller can pass lambdas directly. A lambda that
    // captures a shared_ptr to this controller would form an ownership cycle once stored in it;
    // capture a weak_ptr instead.
    static std::shared_ptr<TRInputTextWithOptionsViewController>
    viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& placeholder, int64_t keyboardType,
        const std::optional<std::string>& initValue, OptionBlock optionBlock,
        OptionsDescriptionBlock optionsDescriptionBlock, SelectionBlock selectionBlock,
        Completion completion);

    TRInputTextWithOptionsViewController(const std::string& title,
                                         const std::optional<std::string>& subTitle,
                                         const std::optional<std::string>& placeholder,
                                         int64_t keyboardType,
                                         const std::optional<std::string>& initValue,
                                         OptionBlock optionBlock,
                                         OptionsDescriptionBlock optionsDescriptionBlock,
                                         SelectionBlock selectionBlock, Completion completion);

    // The accessors here that return references point into the controller, so a result must not
    // outlive it. References to elements of options() or optionsDescriptions() also end when those
    // vectors are refilled; copy what has to last.
    const std::shared_ptr<TRInputTextFieldView>& textInputView() const { return textInputView_; }
    const std::string& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    const std::string& inputValue() const { return inputValue_; }
    const std::vector<platform::Value>& options() const { return options_; }
    const std::vector<std::string>& optionsDescriptions() const { return optionsDescriptions_; }
    // A plain string, although the constructor takes an optional: a missing placeholder can't be
    // told apart here from a given one, while inputDescription() keeps that difference.
    const std::string& placeholder() const { return placeholder_; }
    int64_t keyboardType() const { return keyboardType_; }

    // The row title of a suggestion: a text as it is, else its "name", else
    // its description.
    static std::string titleOfOption(const platform::Value& option);

    void reloadOptions();
    void handleValueChoosed();

    // --- Screen and table.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    // This count has to agree with the section constants 0 to 2. A new section needs both a
    // constant and a higher count, or the table never asks for its rows.
    int64_t numberOfSectionsInTableView(platform::TableView&) override { return 3; }
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    // As in UIKit, an empty optional refuses the selection, and then the did-select call doesn't
    // follow for that tap.
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    // --- The input row.
    void textFiledViewDidBeginEditing(TRInputTextFieldView& view) override;
    void textFiledViewDidChangeText(TRInputTextFieldView& view) override;
    bool textFiledViewShouldReturn(TRInputTextFieldView& view) override;

    std::string className() const override { return "TRInputTextWithOptionsViewController"; }

private:
    std::shared_ptr<platform::TableViewCell> fieldCell(platform::TableView& tableView);

    // Shared ownership lets the input view and its cell outlive a table reload, so the text field
    // need not be rebuilt with its row.
    std::shared_ptr<TRInputTextFieldView> textInputView_;
    std::shared_ptr<TRTableViewCell> fieldCell_;
    std::string inputTitle_;
    std::optional<std::string> inputDescription_;
    std::string inputValue_;
    std::vector<platform::Value> options_;
    std::vector<std::string> optionsDescriptions_;
    std::string placeholder_;
    int64_t keyboardType_ = 0;
    // The callbacks live as long as the controller, and so does whatever they capture. Calling an
    // empty std::function throws std::bad_function_call, so test one before use if it may be
    // unset.
    Completion completionBlock_;
    OptionBlock optionBlock_;
    OptionsDescriptionBlock optionsDescriptionBlock_;
    SelectionBlock selectionBlock_;
};
