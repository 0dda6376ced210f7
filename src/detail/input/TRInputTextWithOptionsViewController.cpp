/*
 * Runs a table screen where one text is typed or picked from suggestions. The shared state is
 * inputValue_: typing and picking both write it, and reloadOptions passes it to the blocks that
 * supply the rows and their descriptions. Save, the return key and a tap on a suggestion all end
 * in handleValueChoosed, which asks the completion block and pops the screen on acceptance. The
 * field's view and cell are made on first use and kept, while suggestion cells are recycled.
 */
#include "detail/input/TRInputTextWithOptionsViewController.h"

#include "detail/input/TRInputScreenContent.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kOptionsFieldRowHeight = 50;
constexpr double kOptionsFieldHeaderHeight = 16;
constexpr double kOptionsRowHeight = 44;

} // namespace

std::shared_ptr<TRInputTextWithOptionsViewController> TRInputTextWithOptionsViewController::
    viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
        const std::string& title, const std::optional<std::string>& subTitle,
        const std::optional<std::string>& placeholder, int64_t keyboardType,
        const std::optional<std::string>& initValue, OptionBlock optionBlock,
        OptionsDescriptionBlock optionsDescriptionBlock, SelectionBlock selectionBlock,
        Completion completion) {
    return std::make_shared<TRInputTextWithOptionsViewController>(
        title, subTitle, placeholder, keyboardType, initValue, std::move(optionBlock),
        std::move(optionsDescriptionBlock), std::move(selectionBlock), std::move(completion));
}

// An absent initial value becomes an empty text, so the blocks can be called without a check. An
// absent placeholder gets the localized default, but one passed as an empty text is kept empty.
TRInputTextWithOptionsViewController::TRInputTextWithOptionsViewController(
    const std::string& title, const std::optional<std::string>& subTitle,
    const std::optional<std::string>& placeholder, int64_t keyboardType,
    const std::optional<std::string>& initValue, OptionBlock optionBlock,
    OptionsDescriptionBlock optionsDescriptionBlock, SelectionBlock selectionBlock,
    Completion completion)
    : inputTitle_(title), inputDescription_(subTitle), inputValue_(initValue.value_or("")),
      placeholder_(placeholder ? *placeholder
                               : TRInputScreenContent::localized("InputText_Default_Placeholder")),
      keyboardType_(keyboardType), completionBlock_(std::move(completion)),
      optionBlock_(std::move(optionBlock)),
      optionsDescriptionBlock_(std::move(optionsDescriptionBlock)),
      selectionBlock_(std::move(selectionBlock)) {
    setTitle(title);
}

// Gives the text that is both shown in the row and taken as the value. A string is used as it is,
// a dictionary {"name": "Home"} gives "Home", and a dictionary without a string under that key
// falls through to its description.
std::string TRInputTextWithOptionsViewController::titleOfOption(const platform::Value& option) {
    if (option.isString())
        return option.stringValue();
    if (option.isDictionary() && option.contains("name") && option["name"].isString())
        return option["name"].stringValue();
    return option.description();
}

// Options and descriptions are two lists matched by row number, so both are asked with the same
// value before the table reloads. A missing block leaves its list as it was.
void TRInputTextWithOptionsViewController::reloadOptions() {
    if (optionBlock_)
        options_ = optionBlock_(inputValue_);
    if (optionsDescriptionBlock_)
        optionsDescriptions_ = optionsDescriptionBlock_(inputValue_);
    // Only the suggestion section is reloaded: this runs on each text change, and reloading the
    // field's row as well could disturb the typing.
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation({kOptionSection},
                                              platform::TableViewRowAnimation::None);
}

void TRInputTextWithOptionsViewController::handleValueChoosed() {
    // Without a block there is nothing to check the value, so the screen just closes.
    if (!completionBlock_) {
        popViewControllerAnimated(true);
        return;
    }
    std::optional<std::string> message;
    // The local copy stays valid even if the stored block is replaced during the call.
    auto block = completionBlock_;
    const bool accepted = block(inputValue_, &message);
    // A message is shown whether the value was accepted or refused; the answer alone decides about
    // closing.
    if (message && !message->empty()) {
        // The input view is missing until the table has asked for its row, and it may be gone when
        // the alert closes, hence the weak pointer and the null checks.
        std::weak_ptr<TRInputTextFieldView> input = textInputView_;
        if (textInputView_)
            textInputView_->textField()->resignFirstResponder();
        TRInputScreenContent::showMessageAlert(*message, [input] {
            // After an accepted value the view may already be off screen; without a window it must
            // not call the keyboard up again.
            if (auto view = input.lock(); view && view->window())
                view->textField()->becomeFirstResponder();
        });
    }
    if (accepted)
        popViewControllerAnimated(true);
}

// ---- Screen and table

void TRInputTextWithOptionsViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // Loads the suggestions for the initial value, so that viewDidAppear can tell from options_
    // whether to raise the keyboard.
    reloadOptions();
}

void TRInputTextWithOptionsViewController::viewDidAppear(bool animated) {
    TRBasicTableViewController::viewDidAppear(animated);
    // With suggestions the keyboard stays down, so the list shows.
    if (options_.empty() && textInputView_ &&
        textInputView_->textField()->canBecomeFirstResponder())
        textInputView_->textField()->becomeFirstResponder();
}

std::optional<std::string>
TRInputTextWithOptionsViewController::titleForKeyOperationButton() const {
    return TRInputScreenContent::localized("Save");
}

void TRInputTextWithOptionsViewController::onClickKeyOperation() {
    handleValueChoosed();
}

int64_t TRInputTextWithOptionsViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                             int64_t section) {
    switch (section) {
    case kFieldSection:
    case kFooterSection:
        return 1;
    case kOptionSection:
        return int64_t(options_.size());
    default:
        return 0;
    }
}

std::shared_ptr<platform::TableViewCell>
TRInputTextWithOptionsViewController::fieldCell(platform::TableView& tableView) {
    // The view is kept for the life of the screen, because it holds the cursor and the keyboard
    // focus. Placeholder and keyboard type are therefore set once, here.
    if (!textInputView_) {
        textInputView_ = std::make_shared<TRInputTextFieldView>(
            tableView.bounds(), 2, keyboardAccessoryView(),
            std::shared_ptr<TRInputTextFieldViewDelegate>(sharedScreen(), this));
        textInputView_->setPlaceholder(placeholder_);
        textInputView_->textField()->setKeyboardType(
            static_cast<platform::KeyboardType>(keyboardType_));
    }
    // The empty reuse identifier goes with a cell that is held by the screen and never dequeued,
    // so the field does not turn up in another row.
    if (!fieldCell_) {
        fieldCell_ = std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                                       TRTableViewCellBackgroundStyleWhiteBox,
                                                       std::string());
        fieldCell_->setSubContentView(textInputView_);
    }
    // Runs each time the row is asked for, so the field shows the current value and not the one it
    // was made with.
    textInputView_->setText(inputValue_);
    return fieldCell_;
}

std::shared_ptr<platform::TableViewCell>
TRInputTextWithOptionsViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    if (indexPath.section == kFieldSection)
        return fieldCell(tableView);
    // This row is blank and gets height 0. Its section exists to carry the description, which
    // tableViewTitleForFooterInSection returns as the footer text.
    if (indexPath.section == kFooterSection) {
        auto cell =
            std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                              TRTableViewCellBackgroundStyleClear, std::string());
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        return cell;
    }
    static const std::string kReuse = "TRInputSuggestionCell";
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The cast gives null for an empty queue as well as for a cell of another type; both cases
    // lead to a new cell.
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kReuse));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1, kReuse);
    const size_t row = size_t(indexPath.row);
    // A row past the end of the list gets an empty title instead of an out-of-range read.
    const std::string title = row < options_.size() ? titleOfOption(options_[row]) : std::string();
    cell->textLabel()->setText(title);
    // The detail text is written on each pass, even when empty, since a recycled cell still shows
    // its last row. With 3 options and 1 description, rows 1 and 2 get an empty detail.
    if (auto* detail = cell->detailTextLabel()) {
        detail->setTextColor(scheme.cellDisabledTitleColor());
        detail->setText(row < optionsDescriptions_.size() ? optionsDescriptions_[row] : "");
    }
    // The match is exact and by title, so "home" does not mark "Home", and two options with the
    // same title are both marked. Colour and accessory are set in either case to undo what a
    // recycled cell had.
    const bool chosen = title == inputValue_;
    cell->textLabel()->setTextColor(chosen ? scheme.cellSelectedTitleColor()
                                           : scheme.cellDefaultTitleColor());
    cell->setAccessoryViewOfType(chosen ? TRSimpleCellAccessoryTypeCheckmark
                                        : TRSimpleCellAccessoryTypeSpacer);
    return cell;
}

double TRInputTextWithOptionsViewController::tableViewHeightForRowAtIndexPath(
    platform::TableView&, platform::IndexPath indexPath) {
    switch (indexPath.section) {
    case kFieldSection:
        return kOptionsFieldRowHeight;
    case kOptionSection:
        return kOptionsRowHeight;
    default:
        return 0;
    }
}

// Only the field section has its own header height; the others use the base class's.
double TRInputTextWithOptionsViewController::tableViewHeightForHeaderInSection(
    platform::TableView& tableView, int64_t section) {
    if (section == kFieldSection)
        return kOptionsFieldHeaderHeight;
    return TRBasicTableViewController::tableViewHeightForHeaderInSection(tableView, section);
}

std::optional<std::string>
TRInputTextWithOptionsViewController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                       int64_t section) {
    return section == kFooterSection ? inputDescription_ : std::nullopt;
}

bool TRInputTextWithOptionsViewController::tableViewShowSperatorLineInHeaderOfSection(
    platform::TableView&, int64_t) {
    return false;
}

std::optional<platform::IndexPath>
TRInputTextWithOptionsViewController::tableViewWillSelectRowAtIndexPath(
    platform::TableView&, platform::IndexPath indexPath) {
    // Returning no path refuses the selection, so taps on the field's row or the blank row do not
    // reach the method below.
    if (indexPath.section != kOptionSection)
        return std::nullopt;
    return indexPath;
}

void TRInputTextWithOptionsViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // Checks the row against the current list, which may have changed since the table was last
    // drawn.
    if (indexPath.section != kOptionSection || size_t(indexPath.row) >= options_.size())
        return;
    // Every caller passes texts; anything else is taken by its row title.
    inputValue_ = titleOfOption(options_[size_t(indexPath.row)]);
    // Picking does not go through the text-change callback's path here, so the field is brought up
    // to date by hand. If the completion block then refuses, the picked text stays in the field
    // for editing.
    if (textInputView_)
        textInputView_->setText(inputValue_);
    handleValueChoosed();
}

// ---- The input row

void TRInputTextWithOptionsViewController::textFiledViewDidBeginEditing(TRInputTextFieldView&) {
    // Brings the field to the top when editing starts, leaving the space under it to the
    // suggestions.
    if (auto* table = tableView())
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath{kFieldSection, 0}, platform::TableViewScrollPosition::Top, true);
}

void TRInputTextWithOptionsViewController::textFiledViewDidChangeText(TRInputTextFieldView& view) {
    // The value must be stored before the reload, because reloadOptions passes inputValue_ to the
    // blocks; in the other order the suggestions would lag one change behind.
    inputValue_ = view.text();
    reloadOptions();
}

// Answers true even when the completion block refuses the value; whether the screen closes is
// settled in handleValueChoosed.
bool TRInputTextWithOptionsViewController::textFiledViewShouldReturn(TRInputTextFieldView&) {
    handleValueChoosed();
    return true;
}
