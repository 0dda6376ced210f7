/*
 * Shows keys and their texts as rows of one section and reports a tapped row to the completion.
 * The factory checks the two lists and turns the selected key into a row number, so later steps
 * compare only indexes. The optional detail and icon blocks are asked each time a cell is filled,
 * and they get the key, not the text.
 */
#include "detail/input/TRInputOptionsViewController.h"

#include "detail/input/TRInputScreenContent.h"
#include "ui/ImageView.h"
#include "uikit/cells/TRSimpleCell.h"

std::shared_ptr<TRInputOptionsViewController>
TRInputOptionsViewController::inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
    const std::string& title, const std::optional<std::string>& subTitle,
    const std::vector<platform::Value>& keys, const std::vector<std::string>& values,
    const platform::Value& selectedKey, Completion completion) {
    // Rows read both lists with one index, so a length mismatch is turned away before a screen
    // exists.
    if (keys.empty() || keys.size() != values.size())
        return nullptr;
    // Starts one past the last row, meaning no match: with three keys and an unknown selected key
    // it stays 3, and rows 0 to 2 all go without a check mark. If a key occurs twice, the first
    // one wins.
    int64_t selected = int64_t(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == selectedKey) {
            selected = int64_t(i);
            break;
        }
    }
    return std::make_shared<TRInputOptionsViewController>(title, subTitle, keys, values, selected,
                                                          std::move(completion));
}

TRInputOptionsViewController::TRInputOptionsViewController(
    const std::string& title, const std::optional<std::string>& subTitle,
    std::vector<platform::Value> keys, std::vector<std::string> values, int64_t selectedIndex,
    Completion completion)
    : inputTitle_(title), inputDescription_(subTitle), keys_(std::move(keys)),
      values_(std::move(values)), selectedIndex_(selectedIndex),
      completionBlock_(std::move(completion)) {
    setTitle(title);
}

int64_t TRInputOptionsViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                     int64_t section) {
    return section == 0 ? int64_t(keys_.size()) : 0;
}

std::shared_ptr<platform::TableViewCell>
TRInputOptionsViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                             platform::IndexPath indexPath) {
    static const std::string kReuse = "TRInputOptionCell";
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kReuse));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, kReuse);
    const size_t row = size_t(indexPath.row);
    // A row outside the list gets a cell that is not filled in, instead of a read past the end.
    if (row >= keys_.size())
        return cell;
    const platform::Value& key = keys_[row];
    cell->textLabel()->setText(values_[row]);
    // Cells are reused, so text and image are also written when there is nothing to show;
    // otherwise a row could keep those of the row that had the cell before.
    if (cell->detailTextLabel())
        cell->detailTextLabel()->setText(detailBlock_ ? detailBlock_(key).value_or("") : "");
    if (cell->imageView())
        cell->imageView()->setImage(iconBlock_ ? iconBlock_(key) : nullptr);
    cell->setAccessoryViewOfType(indexPath.row == selectedIndex_
                                     ? TRSimpleCellAccessoryTypeCheckmark
                                     : TRSimpleCellAccessoryTypeSpacer);
    return cell;
}

std::optional<std::string>
TRInputOptionsViewController::tableViewTitleForFooterInSection(platform::TableView&,
                                                               int64_t section) {
    return section == 0 ? inputDescription_ : std::nullopt;
}

void TRInputOptionsViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                                    platform::IndexPath indexPath) {
    TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // The negative test must come before the cast, which would turn -1 into a huge unsigned
    // number. Without a completion a tap only clears the highlight.
    if (indexPath.row < 0 || size_t(indexPath.row) >= keys_.size() || !completionBlock_)
        return;
    std::optional<std::string> message;
    // The call goes through a local copy, which keeps the callable alive for as long as it runs.
    auto block = completionBlock_;
    const bool accepted =
        block(keys_[size_t(indexPath.row)], values_[size_t(indexPath.row)], &message);
    // The message is shown whether or not the choice was accepted; only the returned flag closes
    // the screen.
    if (message && !message->empty())
        TRInputScreenContent::showMessageAlert(*message, nullptr);
    if (accepted)
        popViewControllerAnimated(true);
}
