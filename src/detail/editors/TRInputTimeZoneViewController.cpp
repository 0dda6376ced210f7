/*
 * Lists GMT offsets in a one-section table where a row's number is its index in timeZones_. The
 * factory fills that list and finds the current offset before the screen is shown; viewDidLoad
 * scrolls to it, and the cell callback compares its row with selectedIndex_ to place the
 * checkmark. A tap sends the row's offset to the completion, whose answer decides whether the
 * screen is popped. After the factory returns, this code changes neither the list nor the selected
 * index.
 */
#include "detail/editors/TRInputTimeZoneViewController.h"

#include "detail/editors/TREditorsLocalized.h"
#include "foundation/text/KSLocale.h"
#include "platform/Format.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"

std::shared_ptr<TRInputTimeZoneViewController>
TRInputTimeZoneViewController::inputViewControllerWithTitleSubTitleTimeZoneUTCOffsetCompletion(
    const std::string& title, const std::optional<std::string>& subTitle, int32_t offset,
    Completion completion) {
    auto screen = std::make_shared<TRInputTimeZoneViewController>();
    // The list has to be filled before the search below, which turns the offset into a row index.
    screen->timeZones_ = KSAllGMTOffsets(true);
    screen->inputTitle_ = title;
    screen->setTitle(title);
    screen->inputDescription_ = subTitle;
    screen->completionBlock_ = std::move(completion);
    // The first equal entry wins. An offset that is not in the list leaves selectedIndex_ at its
    // initial 0, so the first row is the marked one.
    for (size_t i = 0; i < screen->timeZones_.size(); ++i) {
        if (screen->timeZones_[i] == offset) {
            screen->selectedIndex_ = i;
            break;
        }
    }
    return screen;
}

void TRInputTimeZoneViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // The bounds test matters for an empty list, where index 0 names no row. The table reloads
    // first so that it knows its rows before it is asked to scroll to one.
    if (auto* table = tableView(); table && selectedIndex_ < timeZones_.size()) {
        table->reloadData();
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath::indexPathForRowInSection(int64_t(selectedIndex_), 0),
            platform::TableViewScrollPosition::Middle, false);
    }
}

int64_t TRInputTimeZoneViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                      int64_t section) {
    return section == 0 ? int64_t(timeZones_.size()) : 0;
}

std::shared_ptr<platform::TableViewCell>
TRInputTimeZoneViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                              platform::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier));
    // The cast gives null both when nothing can be reused and when the reused cell has another
    // type; a new cell is made in either case.
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                              kReuseIdentifier, nullptr);
    if (indexPath.row < 0 || size_t(indexPath.row) >= timeZones_.size())
        return cell;
    const int32_t offset = timeZones_[size_t(indexPath.row)];
    // This entry stands for no fixed offset, so its subtitle names the zone of the device's
    // present offset instead.
    if (offset == KSGMTOffsetUnspecified) {
        cell->textLabel()->setText(TREditorsLocalizedString("Detail_Edit_TimeZone_Opt_System_TT"));
        cell->detailTextLabel()->setText(
            KSFormat(TREditorsLocalizedString("Detail_Edit_TimeZone_Opt_System_MSG"),
                     KSTimeZoneNameOfGMTOffset(KSLocalGMTOffset())));
    } else {
        cell->textLabel()->setText(KSTimeZoneNameOfGMTOffset(offset));
        cell->detailTextLabel()->setText(KSTimeZoneBriefNameOfGMTOffset(offset).value_or(""));
    }
    // The accessory is set for unmarked rows too, because a reused cell may still carry the
    // checkmark of an earlier row.
    cell->setAccessoryViewOfType(uint64_t(indexPath.row) == selectedIndex_
                                     ? TRSimpleCellAccessoryTypeCheckmark
                                     : TRSimpleCellAccessoryTypeNone);
    return cell;
}

std::optional<std::string>
TRInputTimeZoneViewController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                int64_t section) {
    return section == 0 ? inputDescription_ : std::nullopt;
}

void TRInputTimeZoneViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.row < 0 || size_t(indexPath.row) >= timeZones_.size() || !completionBlock_)
        return;
    auto keep = sharedScreen(); // the completion may drop the caller's reference
    std::optional<std::string> message;
    const bool close = completionBlock_(timeZones_[size_t(indexPath.row)], message);
    // The message and the answer are independent: an alert can appear and the screen can still
    // close.
    if (message && !message->empty())
        KSPopAlertController::showAlertWithTitleMessageInViewController(std::nullopt, *message,
                                                                        nullptr);
    if (close)
        popViewControllerAnimated(true);
}
