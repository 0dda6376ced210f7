/*
 * Runs a table that stays in editing mode, with values_ as its model: row n of the first section
 * shows values_[n], and a single add row follows in the second. Each keystroke in a value row is
 * written straight into values_, while text entered in the add row is appended as a new value and
 * gets its own row. Changes to the number of values are made in values_ first and then announced
 * to the table, which reads its row counts from there. focusIndex_ follows the row being edited
 * and tells viewDidAppear where to put the cursor. Saving passes values_ to a hook that either
 * accepts, which informs the delegate and leaves the screen, or refuses, which leads the user back
 * to a row.
 */
#include "detail/input/TRInputTextsViewController.h"

#include <cfloat>

#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "uikit/alert/KSPopAlertController.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCellEditingStyle;

namespace {

// Code below tests for the value section and treats any other section as the add row, so a third
// section would need those tests changed.
constexpr int64_t kTextsValueSection = 0;
constexpr int64_t kTextsAddSection = 1;

} // namespace

// The focus starts one past the last value, which means the add row: with two initial values
// focusIndex_ is 2, and indexPathForValueIndex(2) gives section 1, row 0. The delegate is held
// weakly, so the caller must keep it alive.
TRInputTextsViewController::TRInputTextsViewController(
    const std::string& title, const std::string& description,
    const std::vector<std::string>& initValues, platform::KeyboardType keyboardType,
    const std::shared_ptr<TRInputTextsViewControllerDelegate>& delegate)
    : description_(description), values_(initValues), keyboardType_(keyboardType),
      delegate_(delegate), focusIndex_(int64_t(initValues.size())) {
    setTitle(title);
}

TRInputTextsViewController::~TRInputTextsViewController() = default;

std::shared_ptr<TRInputTextsViewController>
TRInputTextsViewController::controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
    const std::string& title, const std::string& description,
    const std::vector<std::string>& initValues, platform::KeyboardType keyboardType,
    const std::shared_ptr<TRInputTextsViewControllerDelegate>& delegate) {
    return std::make_shared<TRInputTextsViewController>(title, description, initValues,
                                                        keyboardType, delegate);
}

// --- Hooks.

std::optional<std::string> TRInputTextsViewController::placeholderForEditingAtIndex(int64_t) {
    return std::nullopt;
}

std::optional<std::string> TRInputTextsViewController::placeholderForAdding() {
    return std::nullopt;
}

std::shared_ptr<platform::Button> TRInputTextsViewController::bookmarkButton() {
    return nullptr;
}

void TRInputTextsViewController::didClickBookmarkAtIndex(int64_t) {}

bool TRInputTextsViewController::
    didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(
        const std::vector<std::string>&, std::string*, int64_t*, std::vector<std::string>*) {
    return true;
}

// --- Values and rows.

IndexPath TRInputTextsViewController::indexPathForValueIndex(int64_t index) const {
    // With three values, index 2 gives section 0, row 2, while 3 or anything above gives the add
    // row. Negative indexes are not caught here; callers sort them out first.
    if (index < int64_t(values_.size()))
        return IndexPath{kTextsValueSection, index};
    return IndexPath{kTextsAddSection, 0};
}

// Returns null without a table, for a negative index, or when the table has no cell for that row
// at the moment. Callers that need an off-screen row must scroll to it and lay out the table
// first.
std::shared_ptr<TRTextFieldCell>
TRInputTextsViewController::cellForValueIndex(int64_t index) const {
    TableView* table = tableView();
    if (!table || index < 0)
        return nullptr;
    return std::dynamic_pointer_cast<TRTextFieldCell>(
        table->cellForRowAtIndexPath(indexPathForValueIndex(index)));
}

// Reverses indexPathForValueIndex by asking the table where the cell is now, since insertions,
// deletions and moves shift the rows.
int64_t TRInputTextsViewController::valueIndexOfCell(const TRTextFieldCell& cell) const {
    TableView* table = tableView();
    if (!table)
        return -1;
    auto path = table->indexPathForCell(&cell);
    if (!path)
        return -1;
    return path->section == kTextsValueSection ? path->row : int64_t(values_.size());
}

// Any index outside the current values, negative ones included, takes the append branch. An empty
// text may replace a value but is never appended, and in that case focusIndex_ also stays as it
// was.
void TRInputTextsViewController::updateValueAtIndex(const std::string& value, int64_t index) {
    TableView* table = tableView();
    if (index >= 0 && index < int64_t(values_.size())) {
        values_[size_t(index)] = value;
        if (table)
            table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{kTextsValueSection, index}},
                                                          platform::TableViewRowAnimation::Fade);
    } else {
        if (value.empty())
            return;
        // The value must be in place before the insertion is announced, because the table reads
        // the new row count and text from values_.
        values_.push_back(value);
        index = int64_t(values_.size()) - 1;
        if (table)
            table->insertRowsAtIndexPathsWithRowAnimation({IndexPath{kTextsValueSection, index}},
                                                          platform::TableViewRowAnimation::Fade);
    }
    // Set after the table work: if a reload ends editing in a row, textFieldCellDidEndEditing
    // resets this to -1, and the assignment here has to win.
    focusIndex_ = index;
}

void TRInputTextsViewController::focusValueIndex(int64_t index) {
    TableView* table = tableView();
    if (!table || index < 0)
        return;
    // The rows exist only once the screen has been laid out.
    if (auto root = viewIfLoaded())
        root->layoutIfNeeded();
    // Scrolling without animation puts the row in place at once, and the layout after it creates
    // the cell. Without both, cellForValueIndex could return null for a row that was off screen
    // and nothing would get the focus.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        indexPathForValueIndex(index), platform::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    if (auto cell = cellForValueIndex(index))
        cell->becomeFirstResponder();
}

void TRInputTextsViewController::handleClickBookmark(platform::Button& button) {
    // Starts as the add row's index, which stands if no visible value row owns the button.
    int64_t index = int64_t(values_.size());
    if (TableView* table = tableView()) {
        for (const auto& path : table->indexPathsForVisibleRows()) {
            if (path.section != kTextsValueSection)
                continue;
            auto cell =
                std::dynamic_pointer_cast<TRTextFieldCell>(table->cellForRowAtIndexPath(path));
            // Rows are told apart by the identity of their button, so bookmarkButton must return a
            // new one each time; a shared button would match the first visible row that holds it.
            if (cell && cell->textField().rightView().get() == &button) {
                index = path.row;
                break;
            }
        }
    }
    // Recorded before the hook runs, so an override can already read it through
    // lastClickedBookmarkButtonIndex.
    lastClickedBookmarkIndex_ = index;
    didClickBookmarkAtIndex(index);
}

// --- Screen.

std::optional<std::string> TRInputTextsViewController::titleForKeyOperationButton() const {
    return platform::Bundle::main()->localizedStringForKeyValueTable("Save", "", "");
}

void TRInputTextsViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // Always editing: delete and insert controls, moving handles.
    setTableViewEditingAnimated(true, false);
    // Rows are edited through their fields and controls, so a tap elsewhere on a row should not
    // select it.
    if (TableView* table = tableView())
        table->setAllowsSelectionDuringEditing(false);
}

void TRInputTextsViewController::viewDidAppear(bool animated) {
    TRBasicTableViewController::viewDidAppear(animated);
    // Runs on each appearance, not just the first. A focusIndex_ of -1 means no row was being
    // edited, and the keyboard then stays down.
    if (focusIndex_ >= 0)
        focusValueIndex(focusIndex_);
}

void TRInputTextsViewController::onClickKeyOperation() {
    std::string message;
    int64_t index = -1;
    std::vector<std::string> result;
    // values_ already holds the latest typing, so editing need not end before the check.
    if (didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(values_, &message,
                                                                               &index, &result)) {
        // The delegate receives the hook's result vector, not values_, so an override that accepts
        // must fill it. If the delegate is gone the result is dropped, but the screen still
        // closes.
        if (auto delegate = delegate_.lock())
            delegate->inputTextsViewControllerDidClickKeyOperationWithValues(*this, result);
        popViewControllerAnimated(true);
        return;
    }
    std::shared_ptr<TRTextFieldCell> cell;
    // The index stays -1 unless the hook sets it. Anything outside the values leaves `cell` null,
    // so the message can still appear but no row gets the focus.
    if (index >= 0 && index < int64_t(values_.size())) {
        if (TableView* table = tableView()) {
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                IndexPath{kTextsValueSection, index}, platform::TableViewScrollPosition::Middle,
                false);
            table->layoutIfNeeded();
        }
        cell = cellForValueIndex(index);
    }
    if (message.empty()) {
        if (cell)
            cell->becomeFirstResponder();
        return;
    }
    // The row may be deleted or rebuilt while the alert is up, so the callback holds it weakly and
    // does nothing if it is gone.
    std::weak_ptr<TRTextFieldCell> weakCell = cell;
    KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
        std::nullopt, message,
        [weakCell] {
            if (auto taken = weakCell.lock())
                taken->becomeFirstResponder();
        },
        nullptr);
}

// --- Table.

int64_t TRInputTextsViewController::numberOfSectionsInTableView(TableView&) {
    return 2;
}

int64_t TRInputTextsViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section) {
    // The add section has its one row even when there are no values.
    return section == kTextsValueSection ? int64_t(values_.size()) : 1;
}

// Builds a new cell per request instead of reusing one, so a field's text, delegate and button
// belong to one row only.
std::shared_ptr<platform::TableViewCell>
TRInputTextsViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    bool adding = indexPath.section != kTextsValueSection;
    std::string text = adding ? std::string() : values_.at(size_t(indexPath.row));
    std::optional<std::string> placeholder =
        adding ? placeholderForAdding() : placeholderForEditingAtIndex(indexPath.row);
    auto cell = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        text, placeholder.value_or(""), platform::TextFieldViewMode::WhileEditing, keyboardType_,
        roleOfSelf<TRTextFieldCellDelegate>());
    if (auto button = bookmarkButton()) {
        // The controller's table leads to the cell, its button and this action; a strong pointer
        // here would close that ring and keep the screen alive.
        std::weak_ptr<TRInputTextsViewController> weak = selfAs<TRInputTextsViewController>();
        button->addTargetActionForControlEvents(
            this,
            [weak](platform::Control& sender, const platform::Event*) {
                if (auto self = weak.lock())
                    self->handleClickBookmark(static_cast<platform::Button&>(sender));
            },
            platform::ControlEventTouchUpInside);
        // The field is told to show its right view always, so the hidden flag alone decides
        // visibility. The begin and end editing callbacks switch it, leaving the button visible
        // just in the row being edited.
        button->setHidden(true);
        cell->textField().setRightView(button);
        cell->textField().setRightViewMode(platform::TextFieldViewMode::Always);
    }
    return cell;
}

std::optional<std::string>
TRInputTextsViewController::tableViewTitleForFooterInSection(TableView&, int64_t section) {
    if (section == kTextsAddSection && !description_.empty())
        return description_;
    return std::nullopt;
}

double TRInputTextsViewController::tableViewHeightForHeaderInSection(TableView& tableView,
                                                                     int64_t section) {
    // DBL_MIN is the smallest positive normal double, far below a pixel. UIKit tables may take a
    // height of 0 as a request for the default, so a tiny positive value is used to collapse the
    // header.
    if (section == kTextsValueSection)
        return DBL_MIN;
    return TRBasicTableViewController::tableViewHeightForHeaderInSection(tableView, section);
}

std::shared_ptr<platform::View>
TRInputTextsViewController::tableViewViewForHeaderInSection(TableView& tableView, int64_t section) {
    if (section == kTextsValueSection)
        return nullptr;
    return TRBasicTableViewController::tableViewViewForHeaderInSection(tableView, section);
}

// The add row must count as editable too, or its insert control would not show.
bool TRInputTextsViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) {
    return true;
}

bool TRInputTextsViewController::tableViewCanMoveRowAtIndexPath(TableView&, IndexPath indexPath) {
    return indexPath.section == kTextsValueSection;
}

TableViewCellEditingStyle
TRInputTextsViewController::tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                   IndexPath indexPath) {
    return indexPath.section == kTextsValueSection ? TableViewCellEditingStyle::Delete
                                                   : TableViewCellEditingStyle::Insert;
}

void TRInputTextsViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    TableView& tableView, TableViewCellEditingStyle style, IndexPath indexPath) {
    if (style == TableViewCellEditingStyle::Delete && indexPath.section == kTextsValueSection &&
        indexPath.row < int64_t(values_.size())) {
        // Erased before the table is told, so that the row count it reads back is already one
        // lower.
        values_.erase(values_.begin() + indexPath.row);
        tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath},
                                                         platform::TableViewRowAnimation::Fade);
    } else if (style == TableViewCellEditingStyle::Insert) {
        // The insert control creates no value itself. It moves the cursor to the add row, and
        // typing there makes the value.
        if (auto cell = cellForValueIndex(int64_t(values_.size())))
            cell->becomeFirstResponder();
    }
}

// The table has already moved the row on screen, so only values_ is brought into line. The target
// row counts positions after the removal: moving row 0 to 2 in A, B, C, D first leaves B, C, D and
// then gives B, C, A, D. A target equal to the last old index is the end of the shortened vector,
// which insert accepts.
void TRInputTextsViewController::tableViewMoveRowAtIndexPathToIndexPath(TableView&, IndexPath from,
                                                                        IndexPath to) {
    int64_t count = int64_t(values_.size());
    if (from.section != kTextsValueSection || to.section != kTextsValueSection || from == to ||
        from.row >= count || to.row >= count)
        return;
    std::string moved = values_[size_t(from.row)];
    values_.erase(values_.begin() + from.row);
    values_.insert(values_.begin() + to.row, moved);
}

// A value row stays among the values: a drop on the add row's section
// lands it last among them.
IndexPath
TRInputTextsViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    TableView&, IndexPath from, IndexPath proposed) {
    if (from.section != kTextsValueSection)
        return from;
    // With four values, a drop on the add section becomes row 3. A move doesn't change the count,
    // so count minus one is the last valid target.
    if (proposed.section != kTextsValueSection)
        return IndexPath{kTextsValueSection, std::max<int64_t>(0, int64_t(values_.size()) - 1)};
    return proposed;
}

std::optional<IndexPath> TRInputTextsViewController::tableViewWillSelectRowAtIndexPath(TableView&,
                                                                                       IndexPath) {
    return std::nullopt;
}

// --- Rows.

void TRInputTextsViewController::textFieldCellDidChangeText(TRTextFieldCell& cell) {
    TableView* table = tableView();
    if (!table)
        return;
    auto path = table->indexPathForCell(&cell);
    if (!path)
        return;
    std::string text = cell.textField().text();
    if (path->section == kTextsValueSection) {
        // No reload here: it would replace the cell being typed in. A cleared row stays in the
        // list as an empty value until it is deleted.
        if (path->row < int64_t(values_.size()))
            values_[size_t(path->row)] = text;
        return;
    }
    // This also ends the call if clearing the add field below reports a change of its own, so no
    // empty value is appended.
    if (text.empty())
        return;
    // The whole text moves over at once, be it one letter or a paste. With two values, typing "a"
    // makes it values_[2], empties the add field, inserts row 2 and then focuses that row.
    values_.push_back(text);
    cell.textField().setText("");
    int64_t row = int64_t(values_.size()) - 1;
    table->insertRowsAtIndexPathsWithRowAnimation({IndexPath{kTextsValueSection, row}},
                                                  platform::TableViewRowAnimation::Fade);
    // Typing goes on in the new row, once the insertion has settled.
    std::weak_ptr<TRInputTextsViewController> weak = selfAs<TRInputTextsViewController>();
    // Both the weak pointer and the row number are captured by value, so the task does nothing if
    // the screen has closed before it runs.
    platform::DispatchQueue::main()->async([weak, row] {
        if (auto self = weak.lock())
            if (auto added = self->cellForValueIndex(row))
                added->becomeFirstResponder();
    });
}

void TRInputTextsViewController::textFieldCellDidBeginEditing(TRTextFieldCell& cell) {
    if (const auto& button = cell.textField().rightView())
        button->setHidden(false);
    // Gives the value count when the add row is being edited, so a later return to the screen
    // focuses that row again.
    focusIndex_ = valueIndexOfCell(cell);
}

void TRInputTextsViewController::textFieldCellDidEndEditing(TRTextFieldCell& cell) {
    if (const auto& button = cell.textField().rightView())
        button->setHidden(true);
    // When the cursor moves between rows, the old field's end must arrive before the new field's
    // begin; in the other order this would wipe the new index.
    focusIndex_ = -1;
}
