/*
 * Shows one record of a user data table at a time, a row for each field, with buttons to step
 * between records and a sheet of actions for a tapped value. The position is currentDataIndex_;
 * updateCurrentData turns it into fieldNames_ and currentValues_ and then refreshes the table,
 * header and buttons, so it must follow each change of the index. The table callbacks read only
 * those two lists, never the item itself. A tap leads to showActionsForValueAtIndexPath, which
 * offers copying and, where the value fits, opening or calling.
 */
#include "detail/datatable/TRDataTableItemDataViewController.h"

#include <algorithm>
#include <cctype>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSURLExtension.h"
#include "model/item/TRUserDataTableItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

std::string dataTableLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// An empty value counts as blank, since all_of holds for an empty range. A line break does not
// count as blank.
bool dataTableValueIsBlank(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Whether the text makes a URL as it stands: a scheme before a colon, and
// only the characters a URL may hold unescaped (so no blanks, no vertical
// bars, nothing outside ASCII).
bool dataTableMakesURL(const std::string& text) {
    // The first character must be a letter, as in any URL scheme, so "12:30" is refused here;
    // "note:buy milk" passes this test and fails on the blank below.
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    // The percent sign is included so that text already escaped is accepted.
    static const std::string kMarks = "-._~:/?#[]@!$&'()*+,;=%";
    return std::all_of(text.begin(), text.end(), [](char c) {
        // The cast matters: isalnum is undefined for negative values, which bytes outside ASCII
        // have where char is signed.
        return std::isalnum(static_cast<unsigned char>(c)) || kMarks.find(c) != std::string::npos;
    });
}

// The application is asked only about text that already has the form of a URL.
bool dataTableCanOpen(const std::string& url) {
    return dataTableMakesURL(url) && platform::Application::shared().canOpenURL(url);
}

std::string dataTableTelephoneURL(const std::string& value) {
    std::string number;
    std::copy_if(value.begin(), value.end(), std::back_inserter(number),
                 [](char c) { return c != ' '; });
    return "tel://" + number;
}

} // namespace

TRDataTableItemDataViewController::TRDataTableItemDataViewController(
    std::shared_ptr<TRUserDataTableItem> dataTableItem)
    : dataTableItem_(std::move(dataTableItem)) {
    // Reads the member, because the parameter has been moved from by now.
    if (dataTableItem_)
        setTitle(dataTableItem_->titleForList());
}

// The index counts from 0 and the header from 1: the first of 12 records reads "(1/12)". Without
// an item the title is empty and the count 0.
std::string TRDataTableItemDataViewController::titleForHeader() const {
    const std::string title = dataTableItem_ ? dataTableItem_->titleForList() : std::string();
    const uint64_t count = dataTableItem_ ? dataTableItem_->dataCount() : 0;
    return KSFormat("%@ (%@/%@)", title, currentDataIndex_ + 1, count);
}

bool TRDataTableItemDataViewController::hasNextRecord() const {
    // Counted upwards: an empty table has no last record to stop before.
    return dataTableItem_ && currentDataIndex_ + 1 < dataTableItem_->dataCount();
}

void TRDataTableItemDataViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    updateCurrentData();
}

// The lists are filled before reloadData, because the table then asks for row counts and cells
// from them. Names and values are fetched together so that they belong to the same state of the
// item. Without an item the lists stay as they are, and the rest still runs.
void TRDataTableItemDataViewController::updateCurrentData() {
    if (dataTableItem_) {
        fieldNames_ = dataTableItem_->fieldNames();
        currentValues_ = dataTableItem_->valuesAtIndex(currentDataIndex_);
    }
    if (auto* table = tableView())
        table->reloadData();
    updateHeaderViewAnimated(true);
    updateToolButtonsEnable();
}

// Does nothing while there is no footer or no tool container; the buttons then get their state
// when the container is filled.
void TRDataTableItemDataViewController::updateToolButtonsEnable() {
    if (!footerView() || !footerView()->toolContainer())
        return;
    auto& tools = *footerView()->toolContainer();
    tools.setButtonOfViewIDEnable(kPreviousToolViewID, hasPreviousRecord());
    tools.setButtonOfViewIDEnable(kNextToolViewID, hasNextRecord());
}

void TRDataTableItemDataViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers may come through here too; only the footer's own tool container gets the
    // record buttons.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    // The identity check above is what makes this downcast valid.
    auto& tools = static_cast<TRToolViewContainer&>(container);
    tools.addOrFindButtonOfViewIDWithStyle(kPreviousToolViewID, TRButtonToolStyleImageOnly);
    tools.addOrFindButtonOfViewIDWithStyle(kNextToolViewID, TRButtonToolStyleImageOnly);
    // Set here as well, so that buttons created after the last updateCurrentData start in the
    // right state.
    tools.setButtonOfViewIDEnable(kPreviousToolViewID, hasPreviousRecord());
    tools.setButtonOfViewIDEnable(kNextToolViewID, hasNextRecord());
}

void TRDataTableItemDataViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kPreviousToolViewID:
        // Checked again besides the button's enabled state, so the index cannot step below the
        // first record.
        if (!hasPreviousRecord())
            return;
        --currentDataIndex_;
        updateCurrentData();
        return;
    case kNextToolViewID:
        if (!hasNextRecord())
            return;
        ++currentDataIndex_;
        updateCurrentData();
        return;
    default:
        TRBasicTableViewController::didSelectToolView(toolView);
        return;
    }
}

// The field names decide the number of rows, even when the record has fewer values.
int64_t TRDataTableItemDataViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                          int64_t section) {
    return section == 0 ? int64_t(fieldNames_.size()) : 0;
}

std::shared_ptr<platform::TableViewCell>
TRDataTableItemDataViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier));
    if (!cell)
        cell =
            std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1, kReuseIdentifier);
    // A negative row turns into a huge number in this cast, which is why the sign is tested on the
    // original index.
    const auto row = size_t(indexPath.row);
    if (!KSExpect(indexPath.row >= 0 && row < fieldNames_.size()))
        return cell;
    // Both texts are set for each valid row, so a reused cell keeps nothing from the row it showed
    // before.
    cell->textLabel()->setText(fieldNames_[row]);
    // A record shorter than the fields shows the rest as empty.
    cell->detailTextLabel()->setText(row < currentValues_.size() ? currentValues_[row]
                                                                 : std::string());
    return cell;
}

// A row without a value is treated like a blank one. It is deselected at once because no sheet
// opens whose completion would do it.
void TRDataTableItemDataViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    const auto row = size_t(indexPath.row);
    const std::string value =
        indexPath.row >= 0 && row < currentValues_.size() ? currentValues_[row] : std::string();
    if (dataTableValueIsBlank(value)) {
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        return;
    }
    showActionsForValueAtIndexPath(tableView, indexPath, value);
}

void TRDataTableItemDataViewController::showActionsForValueAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath, const std::string& value) {
    KSPopAlertActions actions;
    // The handlers hold copies of the value, since they run after this call has returned and
    // currentValues_ may by then belong to another record.
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        dataTableLocalized("Detail_Custom_Property_String_Operation_CopyValue"),
        [value] { platform::Pasteboard::generalPasteboard().setString(value); }));
    // Both tests must pass: the value has to look like a web address, and the application has to
    // be able to open it.
    if (KSURL::isWebURL(value) && dataTableCanOpen(value))
        actions.push_back(
            KSPopAlertAction::actionWithTitleHandler(dataTableLocalized("Open_HTTP_URL"), [value] {
                platform::Application::shared().openURL(value);
            }));
    // The action's title shows the number as it is written in the record, while the call uses the
    // form without spaces.
    if (KSString::mayBePhoneNumber(value)) {
        const std::string url = dataTableTelephoneURL(value);
        if (dataTableCanOpen(url))
            actions.push_back(KSPopAlertAction::actionWithTitleHandler(
                KSFormat(dataTableLocalized("Make_PhoneCall"), value),
                [url] { platform::Application::shared().openURL(url); }));
    }
    // A value of exactly kOneLineTitleLength still shares the line with its caption; a longer one
    // starts on a line of its own.
    const char* gap = KSString::length(value) > kOneLineTitleLength ? "\n" : " ";
    const std::string title = dataTableLocalized("Value") + ":" + gap + "\"" + value + "\"";
    // The table has no cell for a row that is not on screen; the sheet is then anchored to the
    // table itself.
    std::shared_ptr<platform::View> anchor = tableView.cellForRowAtIndexPath(indexPath);
    if (!anchor)
        anchor = tableView.sharedView();
    // The table outlives the sheet only while the screen shows it.
    std::weak_ptr<platform::View> weakTable = tableView.sharedView();
    // The cancel handler is left empty; clearing the row's selection is the job of the completion
    // handler.
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        title, actions, {},
        [weakTable, indexPath] {
            // When the table is gone, lock() gives null, the cast passes it on and nothing is
            // deselected.
            if (auto table = std::dynamic_pointer_cast<platform::TableView>(weakTable.lock()))
                table->deselectRowAtIndexPathAnimated(indexPath, true);
        },
        this, anchor);
}
