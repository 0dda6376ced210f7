/*
 * Lists contacts with one row per postal address, reports the picked address and closes.
 * presentFromViewController shows the screen empty, reads the contacts on a global queue and
 * passes them to setContacts on the main queue; loaded_ tells "still reading" from "nothing
 * found". Picking a row and going back both end in closeAndFinish, where finished_ lets only the
 * first through. On a pick, didPick_ runs before didFinish_.
 */
#include "location/search/TRContactAddressPickerViewController.h"

#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/cells/TRSimpleCell.h"

namespace {

// Lets the pick handler tell a part that is absent from one with text, without testing for empty
// strings.
std::optional<std::string> contactPickerPart(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

TRContactAddressPickerViewController::TRContactAddressPickerViewController(
    std::vector<TRVCardContact> contacts, DidPick didPick, DidFinish didFinish)
    : didPick_(std::move(didPick)), didFinish_(std::move(didFinish)) {
    setContacts(std::move(contacts));
    setTitle(platform::Bundle::main()->localizedStringForKeyValueTable("Directions_Choose_Contacts",
                                                                       "", ""));
}

void TRContactAddressPickerViewController::setContacts(std::vector<TRVCardContact> contacts) {
    rows_.clear();
    // A contact with two addresses gives two rows, and one without any gives none. The name is
    // copied because several rows may need it, while each address is moved into its single row.
    for (TRVCardContact& contact : contacts) {
        for (TRVCardPostalAddress& address : contact.postalAddresses)
            rows_.push_back({contact.fullName, std::move(address)});
    }
    // Set even for an empty list, and before the reload, because the row count of the empty
    // section depends on it.
    loaded_ = true;
    if (auto* table = tableView())
        table->reloadData();
}

std::string TRContactAddressPickerViewController::emptyText() {
    auto path = TRSettingsDAO::sharedDAO().contactsFilePath();
    auto bundle = platform::Bundle::main();
    if (!path || path->empty())
        return bundle->localizedStringForKeyValueTable("Contacts_No_File_MSG", "", "");
    // This message is a format that receives the path of the contacts file.
    return KSFormat(bundle->localizedStringForKeyValueTable("Contacts_No_Address_MSG", "", ""),
                    *path);
}

std::shared_ptr<TRContactAddressPickerViewController>
TRContactAddressPickerViewController::presentFromViewController(platform::ViewController& presenter,
                                                                DidPick didPick,
                                                                DidFinish didFinish) {
    auto picker = std::make_shared<TRContactAddressPickerViewController>(
        std::vector<TRVCardContact>{}, std::move(didPick), std::move(didFinish));
    // The constructor has just passed an empty list to setContacts, which set the flag. Without
    // this reset the "no address" message would show while the contacts are still being read.
    picker->loaded_ = false;
    // The queued blocks hold the picker weakly, so a screen closed during the read can be freed;
    // its contacts are then dropped.
    std::weak_ptr<TRContactAddressPickerViewController> weak = picker;
    platform::DispatchQueue::global()->async([weak] {
        auto contacts = std::make_shared<std::vector<TRVCardContact>>(TRVCardContactsOfSettings());
        platform::DispatchQueue::main()->async([weak, contacts] {
            if (auto self = weak.lock())
                self->setContacts(std::move(*contacts));
        });
    });
    presenter.presentViewControllerAnimatedCompletion(picker, true, nullptr);
    return picker;
}

// Empty parts leave no stray separator: a street, no city and a country give "street, country".
std::string TRContactAddressPickerViewController::joinedAddress(const TRVCardPostalAddress& a) {
    std::string joined;
    for (const std::string* part : {&a.street, &a.city, &a.country}) {
        if (part->empty())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += *part;
    }
    return joined;
}

void TRContactAddressPickerViewController::pickRow(size_t row) {
    // A second tap after the screen has begun to close is ignored, so didPick_ is not called
    // again.
    if (row >= rows_.size() || finished_)
        return;
    // The pick handler may drop the last outside reference to this screen, so one is held until
    // closeAndFinish has returned.
    auto keep = sharedScreen();
    const TRVCardPostalAddress& address = rows_[row].address;
    if (didPick_)
        didPick_(contactPickerPart(address.street), contactPickerPart(address.city),
                 contactPickerPart(address.country));
    closeAndFinish();
}

void TRContactAddressPickerViewController::onClickBackOperation() {
    closeAndFinish();
}

void TRContactAddressPickerViewController::closeAndFinish() {
    if (finished_)
        return;
    // Set before any handler runs, so a call back into this method from a handler returns at once.
    finished_ = true;
    // Moved into a local that the dismissal block copies, so the handler can run without touching
    // this object.
    DidFinish finish = std::move(didFinish_);
    // A screen that was not presented has no dismissal to wait for and finishes right away;
    // otherwise the handler waits until the dismissal has completed.
    if (!presentingViewController()) {
        if (finish)
            finish();
        return;
    }
    platform::ViewController::dismissViewControllerAnimatedCompletion(true, [finish] {
        if (finish)
            finish();
    });
}

int64_t TRContactAddressPickerViewController::numberOfSectionsInTableView(platform::TableView&) {
    return 2;
}

int64_t TRContactAddressPickerViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                             int64_t section) {
    if (section == kAddressSection)
        return int64_t(rows_.size());
    // The message row appears only after loading has ended without rows, so both sections are
    // empty during the read.
    return section == kEmptySection && loaded_ && rows_.empty() ? 1 : 0;
}

double TRContactAddressPickerViewController::tableViewHeightForRowAtIndexPath(
    platform::TableView&, platform::IndexPath indexPath) {
    if (indexPath.section == kEmptySection)
        return 120;
    return platform::TableViewAutomaticDimension;
}

std::shared_ptr<platform::TableViewCell>
TRContactAddressPickerViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    // The message cell has its own reuse identifier because it is set up differently: any number
    // of lines, wrapped by words, not selectable.
    if (indexPath.section == kEmptySection) {
        auto empty = std::dynamic_pointer_cast<TRSimpleCell>(
            tableView.dequeueReusableCellWithIdentifier("empty"));
        if (!empty) {
            empty = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Default, "empty",
                                                   nullptr);
            empty->textLabel()->setNumberOfLines(0);
            empty->textLabel()->setLineBreakMode(platform::LineBreakMode::WordWrap);
            empty->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        }
        empty->textLabel()->setText(emptyText());
        return empty;
    }
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                              kReuseIdentifier, nullptr);
    // An index outside the rows gets a cell whose text is not set here, instead of a read past the
    // end.
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows_.size())
        return cell;
    const Row& row = rows_[size_t(indexPath.row)];
    const std::string address = joinedAddress(row.address);
    // A nameless contact shows the address as its title. The second line is then cleared
    // explicitly, since a reused cell still holds the text of its former row.
    cell->textLabel()->setText(row.name.empty() ? address : row.name);
    cell->detailTextLabel()->setText(row.name.empty() ? std::string() : address);
    return cell;
}

void TRContactAddressPickerViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // Negative rows are stopped before the cast to an unsigned type; pickRow checks the upper
    // bound.
    if (indexPath.section == kAddressSection && indexPath.row >= 0)
        pickRow(size_t(indexPath.row));
}
