/*
 * Runs the album list: it checks photo access, fetches the albums in the background, shows them as
 * rows and turns a tap into an answer for the delegate. Depending on the mode, a tap answers at
 * once, fetches the album's media first, or opens a grid whose own answers come back here and are
 * passed on. Background results hop to the main queue before they touch the screen, and they hold
 * it weakly, so a result that arrives after the screen has gone is dropped. The cancel flag shared
 * with the fetches belongs to the screen itself.
 */
#include "media/picking/TRMediaItemPickerViewController.h"

#include "foundation/log/KSFileLog.h"
#include "media/picking/TRMediaGroupCell.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string albumListString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

TRMediaItemPickerViewController::TRMediaItemPickerViewController(
    int32_t mode, int32_t filter, const std::shared_ptr<TRMediaItemPickerViewControllerDelegate>& d)
    : mode_(mode), filter_(filter), delegate_(d) {
    setTitle(albumListString(mode == TRMediaItemPickerModeSelectGroup ? "Album_Group_Select_Title"
                                                                      : "Album_Group_Title"));
    // The footer depends only on the located-only bit, whatever other bits the filter has.
    // setFooterText can replace this default later.
    footerText_ = albumListString((filter & KSMediaFilterLocatedOnly)
                                      ? "Album_Group_Select_Footer_Default_With_Location"
                                      : "Album_Group_Select_Footer_Default");
}

KSMediaStopFlag TRMediaItemPickerViewController::cancelFlag() {
    // The flag lives in the screen: the fetch holds the screen while it runs.
    return KSMediaStopFlag(sharedScreen(), pointerOfDidClickCancel());
}

void TRMediaItemPickerViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    if (auto* table = tableView())
        table->setRowHeight(kRowHeight);
    checkAuthorisationAndLoad();
}

// Having no library at all counts as denied, so that case ends in the same alert as a refusal
// instead of starting a fetch.
void TRMediaItemPickerViewController::checkAuthorisationAndLoad() {
    auto library = platform::photos::PhotoLibrary::shared();
    const auto status =
        library ? library->authorizationStatus() : platform::photos::AuthorizationStatusDenied;
    if (status != platform::photos::AuthorizationStatusDenied &&
        status != platform::photos::AuthorizationStatusRestricted) {
        // Not yet asked: this platform asks nobody; the fetch answers what
        // the library allows.
        loadGroups();
        return;
    }
    std::weak_ptr<TRMediaItemPickerViewController> weak =
        std::static_pointer_cast<TRMediaItemPickerViewController>(sharedScreen());
    // Both alert buttons use this block. It holds the screen weakly, so a button pressed after the
    // list has gone does nothing.
    auto pop = [weak] {
        if (auto self = weak.lock())
            self->popViewControllerAnimated(true);
    };
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            std::nullopt, albumListString("Album_Loading_Error_Denied"),
            KSPopAlertController::defaultCancelButtonTitle(), pop, albumListString("Settings"),
            [pop] {
                // Going to the settings leaves the list too. Authorisation is checked only from
                // viewDidLoad, so a list left open would not notice that access had been granted
                // meanwhile.
                platform::Application::shared().openURL(TRBasicViewController::kOpenSettingsURL);
                pop();
            },
            this);
}

// The body runs once per screen: loadStarted_ is set before the fetch begins and is never cleared,
// so a second call cannot start a parallel fetch or show a second busy screen.
void TRMediaItemPickerViewController::loadGroups() {
    if (loadStarted_)
        return;
    loadStarted_ = true;
    showBusyScreenWithTitleCancelButtonAnimated(albumListString("Album_Group_Loading_Title"), true,
                                                true);
    std::weak_ptr<TRMediaItemPickerViewController> weak =
        std::static_pointer_cast<TRMediaItemPickerViewController>(sharedScreen());
    KSMediaFetchGroupsAsync(cancelFlag(), [weak](const auto& groups, const KSError& error) {
        platform::DispatchQueue::main()->async([weak, groups, error] {
            auto self = weak.lock();
            if (!self)
                return;
            self->hideBusyScreenAnimated(true);
            self->needReloadData_ = false;
            // The order of these tests matters. An error comes first, then a missing list, which
            // is treated as a cancel, and only then is the list dereferenced. An empty list is a
            // valid answer that gets its own message and leaves groups_ untouched.
            if (error) {
                self->handleLoadingError(error);
            } else if (!groups) {
                self->tellCancel();
            } else if (groups->empty()) {
                self->showAlertWithTitleMessage(
                    std::nullopt, albumListString("Album_Group_Loading_Error_NoGroup"));
            } else {
                self->groups_ = *groups;
                if (auto* table = self->tableView())
                    table->reloadData();
            }
        });
    });
}

// The count is added only when the filter equals 3, not when it merely contains those bits. An
// album "Trips" with 12 items then reads "Trips (12)"; with 0 items or an unknown count it stays
// "Trips". An album without a name gives an empty title.
std::string TRMediaItemPickerViewController::titleOfGroup(const KSMediaItemGroup& group) const {
    std::string name = group.name().value_or(std::string());
    const uint64_t count = group.subitemCount();
    if (filter_ == 3 && count != 0 && count != platform::photos::AssetCountNotFound)
        return KSFormat("%@ (%lu)", name, static_cast<unsigned long>(count));
    return name;
}

int64_t TRMediaItemPickerViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                        int64_t) {
    return int64_t(groups_.size());
}

// Fills a reused or new cell and, when the group has no thumbnail yet, starts loading one. The
// finished load stores the image in the group and reloads the row, which brings control back here;
// this time the thumbnail is there and no second load starts.
std::shared_ptr<platform::TableViewCell>
TRMediaItemPickerViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                platform::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<TRMediaGroupCell>(
        tableView.dequeueReusableCellWithIdentifier(TRMediaGroupCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<TRMediaGroupCell>();
    const auto& group = groups_.at(size_t(path.row));
    cell->textLabel()->setText(titleOfGroup(*group));
    cell->setThumbnail(group->thumbnail());
    // Each fill gives the cell a new number, and a thumbnail load remembers the one it started
    // with. If a cell filled as 4 is reused for another row, it becomes 5, and the late answer for
    // 4 no longer matches.
    const uint64_t sync = cell->syncFlag() + 1;
    cell->setSyncFlag(sync);
    if (!group->thumbnail()) {
        std::weak_ptr<TRMediaItemPickerViewController> weak =
            std::static_pointer_cast<TRMediaItemPickerViewController>(sharedScreen());
        std::weak_ptr<TRMediaGroupCell> weakCell = cell;
        const platform::Size side = TRMediaGroupCell::thumbnailSize();
        KSMediaGroupLoadThumbnailAsync(
            group,
            [weak, weakCell, group, sync, path](const std::shared_ptr<KSImage>& image,
                                                const KSError&) {
                // A failed load leaves the group without a thumbnail and shows no alert; the next
                // time the row is filled, the load is tried again.
                if (!image)
                    return;
                platform::DispatchQueue::main()->async([weak, weakCell, group, sync, path, image] {
                    // Stored before the checks below, so the image is kept for the group even when
                    // the cell has moved on to another row.
                    group->setThumbnail(image);
                    auto self = weak.lock();
                    auto cell = weakCell.lock();
                    if (self && cell && cell->syncFlag() == sync)
                        if (auto* table = self->tableView())
                            table->reloadRowsAtIndexPathsWithRowAnimation(
                                {path}, platform::TableViewRowAnimation::None);
                });
            },
            side.width, side.height);
    }
    return cell;
}

void TRMediaItemPickerViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath path) {
    tableView.deselectRowAtIndexPathAnimated(path, true);
    // A tap on a row beyond the current albums is ignored. The group is then copied as a shared
    // pointer, so it stays alive while the delegate or a fetch works with it.
    if (size_t(path.row) >= groups_.size())
        return;
    const auto group = groups_[size_t(path.row)];
    switch (mode_) {
    case TRMediaItemPickerModeSelectGroup:
        if (auto d = delegate())
            d->mediaPickerDidPickedMediasInGroup(*this, std::nullopt, group);
        return;
    case TRMediaItemPickerModeGroupMedias:
        fetchMediasOfGroup(group);
        return;
    default:
        openGridOfGroup(group);
    }
}

// Fetches the album's media that pass the filter and hands them over together. The list stays on
// screen after a cancel, an error or an empty result, so the user can choose another album.
void TRMediaItemPickerViewController::fetchMediasOfGroup(
    const std::shared_ptr<KSMediaItemGroup>& group) {
    const std::string name = group->name().value_or(std::string());
    showProgressWithTitleCancelButtonAnimated(
        KSFormat(albumListString("Album_Media_Loading_Title"), name), true, true);
    std::weak_ptr<TRMediaItemPickerViewController> weak =
        std::static_pointer_cast<TRMediaItemPickerViewController>(sharedScreen());
    auto progress = updateProgressBlock();
    KSMediaGroupFetchItemsAsync(
        group, uint32_t(filter_), cancelFlag(), progress,
        [weak, group, name](const auto& items, const KSError& error) {
            platform::DispatchQueue::main()->async([weak, group, name, items, error] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->hideAllBusyScreenAnimated(true);
                // Tested before the error and the items, so a cancelled fetch ends silently
                // whatever it returned: no alert and no call to the delegate.
                if (KSQuitRequested(self->pointerOfDidClickCancel()))
                    return;
                if (error) {
                    self->handleLoadingError(error);
                } else if (!items || items->empty()) {
                    self->showAlertWithTitleMessage(
                        std::nullopt,
                        (self->filter_ & KSMediaFilterLocatedOnly)
                            ? KSFormat(albumListString("Album_Media_No_Meda_With_Location"), name)
                            : KSFormat(albumListString("Album_Media_Loading_Error_NoMedia"), name));
                } else if (auto d = self->delegate()) {
                    d->mediaPickerDidPickedMediasInGroup(*self, *items, group);
                }
            });
        });
}

void TRMediaItemPickerViewController::openGridOfGroup(
    const std::shared_ptr<KSMediaItemGroup>& group) {
    auto grid = std::make_shared<TRMediaInGroupPickerViewController>();
    grid->setFilter(filter_);
    // Maps the list's modes to the grid's: 3 gives 1 (pick one), 4 gives 2 (pick several) and 5
    // gives 3 (browse). Modes 1 and 2 are handled by the caller and do not get here.
    grid->setMode(mode_ - 2);
    grid->setGroup(group);
    // This shared pointer shares ownership with the screen but points at its delegate interface.
    // The grid keeps only a weak reference, which therefore stays valid for as long as the screen
    // lives. A pointer made from this alone would be a second, separate owner.
    grid->setDelegate(
        std::shared_ptr<TRMediaInGroupPickerViewControllerDelegate>(sharedScreen(), this));
    if (navigationController())
        pushViewControllerAnimated(grid, true);
    else
        presentViewControllerAnimatedCompletion(grid, true, nullptr);
}

// Mirrors the two ways openGridOfGroup shows the grid: popped if there is a navigation controller,
// dismissed if it was presented. With neither, nothing happens.
void TRMediaItemPickerViewController::backToSelf() {
    if (navigationController())
        popToViewControllerAnimated(this, true);
    else if (presentedViewController()) {
        dismissViewControllerAnimatedCompletion(true, nullptr);
    }
}

void TRMediaItemPickerViewController::handleLoadingError(const KSError& error) {
    KSLogError("Load System Asset Error: %@", error.description());
    // Missing permission cannot be cured from the list, so closing this alert counts as a cancel.
    // Other errors show a general message and leave the list open.
    if (error.domain() == KSErrorDomainKSMediaUltility &&
        error.code() == KSMediaErrorNotAuthorized) {
        std::weak_ptr<TRMediaItemPickerViewController> weak =
            std::static_pointer_cast<TRMediaItemPickerViewController>(sharedScreen());
        KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
            std::nullopt, albumListString("Album_Loading_Error_Denied"),
            [weak] {
                if (auto self = weak.lock())
                    self->tellCancel();
            },
            this);
        return;
    }
    showAlertWithTitleMessage(std::nullopt, albumListString("Album_Loading_Error_UnKnown"));
}

// Asks the delegate first. If it answers false and is itself a screen, the navigation pops back to
// it. A delegate that is gone makes the cast yield null, and nothing is popped.
void TRMediaItemPickerViewController::tellCancel() {
    auto d = delegate();
    if (d && d->mediaPickerDidCancel(*this))
        return;
    auto* screen = dynamic_cast<platform::ViewController*>(d.get());
    if (screen)
        popToViewControllerAnimated(screen, true);
}

void TRMediaItemPickerViewController::onClickBackOperation() {
    auto d = delegate();
    if (d && d->mediaPickerDidCancel(*this))
        return;
    // A delegate that is not a screen, or no longer exists, gives no place to pop to, so the base
    // class handles the back button as usual.
    if (dynamic_cast<platform::ViewController*>(d.get()))
        tellCancel();
    else
        TRBasicTableViewController::onClickBackOperation();
}

// Passes the pick on together with the grid's album. The grid is left open here, as closing it is
// up to the delegate; only without a delegate does the list come back by itself.
void TRMediaItemPickerViewController::mediaPickerDidPickedMedias(
    TRMediaInGroupPickerViewController& grid, const TRMediaItemList& medias) {
    if (auto d = delegate())
        d->mediaPickerDidPickedMediasInGroup(*this, medias, grid.group());
    else
        backToSelf();
}

void TRMediaItemPickerViewController::mediaPickerHasErrorInPicking(
    TRMediaInGroupPickerViewController&, const KSError& error) {
    // The grid goes first, because the alert that follows is shown on this list.
    backToSelf();
    handleLoadingError(error);
}

void TRMediaItemPickerViewController::mediaPickerDidCancel(TRMediaInGroupPickerViewController&) {
    backToSelf();
}
