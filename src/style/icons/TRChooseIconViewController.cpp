/*
 * Fills one grid from three icon lists and hands the tapped record to a completion. The lists are
 * gathered on a background queue and installed together on the main queue, before or after the
 * view loads; both orders are handled. A grid index is a position in the system, custom and bundle
 * lists laid end to end, so a change to a list has to be matched by the same change in the grid. A
 * tap leads straight to finishWithIcon, or first through a question, a download and a store
 * update. Work that leaves the main queue holds the screen weakly.
 */
#include "style/icons/TRChooseIconViewController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRIconGridSlot.h"
#include "style/icons/TRUIUserImageItem.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Shared by the cell insertions, reloads and removals below, so that they all animate alike.
constexpr int32_t kChooserCellAnimationReload = 1;

std::string chooserText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The result points into the notification's userInfo, so use it only while the notification lives.
// A missing key and a value of another kind both give null, which the two handlers treat like an
// empty set.
const platform::IndexSet* chooserNotificationIDs(const platform::Notification& n) {
    auto entry = n.userInfo.find(TRNotificationKeyIconIDs);
    if (entry == n.userInfo.end() || !entry->second.isIndexSet())
        return nullptr;
    return &entry->second.indexSet();
}

} // namespace

std::shared_ptr<TRChooseIconViewController> TRChooseIconViewController::controllerWithPreviousIconID(
    uint64_t previousIconID, bool showDefaultIcon, IconCreateBlock contentThumbnailIconCreateBlock,
    uint64_t mediaThumbnailIconID, IconCreateBlock mediaThumbnailIconCreateBlock,
    Completion completion) {
    auto chooser = std::make_shared<TRChooseIconViewController>(
        previousIconID, showDefaultIcon, std::move(contentThumbnailIconCreateBlock),
        mediaThumbnailIconID, std::move(mediaThumbnailIconCreateBlock), std::move(completion));
    // Loading starts here and not in the constructor: loadIconLists takes a weak pointer to the
    // screen, and no shared owner exists until make_shared has returned.
    chooser->loadIconLists();
    return chooser;
}

std::shared_ptr<TRChooseIconViewController>
TRChooseIconViewController::controllerWithPreviousIconID(uint64_t previousIconID,
                                                         bool showDefaultIcon,
                                                         Completion completion) {
    // Without the two blocks the system list holds the default icon at most, and the media id of 0
    // is never read into an entry.
    return controllerWithPreviousIconID(previousIconID, showDefaultIcon, nullptr, 0, nullptr,
                                        std::move(completion));
}

TRChooseIconViewController::TRChooseIconViewController(
    uint64_t previousIconID, bool showDefaultIcon, IconCreateBlock contentThumbnailIconCreateBlock,
    uint64_t mediaThumbnailIconID, IconCreateBlock mediaThumbnailIconCreateBlock,
    Completion completion)
    : previousIconID_(previousIconID), showDefaultIcon_(showDefaultIcon),
      mediaThumbnailIconID_(mediaThumbnailIconID),
      contentThumbnailIconCreateBlock_(std::move(contentThumbnailIconCreateBlock)),
      mediaThumbnailIconCreateBlock_(std::move(mediaThumbnailIconCreateBlock)),
      completion_(std::move(completion)) {
    setTitle(chooserText("ChooseIcon_Nav_Title"));
    startObserveDefaultNotifications();
}

// Ends what the constructor began, while the handlers overridden in this class still exist.
TRChooseIconViewController::~TRChooseIconViewController() { stopObserveDefaultNotifications(); }

// ---- Lists

void TRChooseIconViewController::loadIconLists() {
    // The members are copied into locals on the calling thread, so the background work reads
    // nothing of the screen.
    const bool content = contentThumbnailIconCreateBlock_ != nullptr;
    const bool media = mediaThumbnailIconCreateBlock_ != nullptr;
    const bool showDefault = showDefaultIcon_;
    const uint64_t mediaID = mediaThumbnailIconID_;
    std::weak_ptr<TRChooseIconViewController> weak = selfAs<TRChooseIconViewController>();
    // The [=] capture takes just the locals. Naming a member inside would capture a bare this and
    // defeat the weak pointer, as the screen may be closed before the lists arrive.
    platform::DispatchQueue::global(platform::QueuePriority::Background)->async([=] {
        IconList system, custom;
        // The order of these pushes is a rule: applyThumbnail works out an entry's index from it,
        // with content first, media next and the default icon last.
        if (content)
            system.push_back(std::make_shared<TRUserImage>(TRUserImageTypeNone));
        if (media) {
            // The entry carries the stored media id from the start, so selectPreviousIcon can find
            // it before its thumbnail is made.
            auto entry = std::make_shared<TRUserImage>(TRUserImageTypeMediaThumbnailIcon);
            entry->setImageID(mediaID);
            system.push_back(entry);
        }
        if (showDefault)
            system.push_back(TRUserImage::defaultUserIcon());
        // The block fills custom by reference, so the code counts on it having finished when
        // queryWithBlock returns.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            custom = dao.allUserImagesOfTypeLoadData(TRUserImageTypeUserIcon, false);
        });
        IconList bundle = TRBundleResourceDAO::sharedDAO().allBundleImagesWithLoadData(false);
        // The lists are moved in and out again, which is why the lambda is mutable. If the screen
        // has gone they are simply dropped.
        platform::DispatchQueue::main()->async([weak, system = std::move(system),
                                                custom = std::move(custom),
                                                bundle = std::move(bundle)]() mutable {
            if (auto self = weak.lock())
                self->applyLoadedLists(std::move(system), std::move(custom), std::move(bundle));
        });
    });
}

void TRChooseIconViewController::applyLoadedLists(IconList system, IconList custom,
                                                  IconList bundle) {
    systemIcons_ = std::move(system);
    customIcons_ = std::move(custom);
    bundleIcons_ = std::move(bundle);
    // Set before the view check, because it is what viewDidLoad looks at. Lists first, view later:
    // this returns early and viewDidLoad fills the grid. View first, lists later: viewDidLoad has
    // put up the busy screen, and the lines below fill the grid and take it down.
    loaded_ = true;
    if (!isViewLoaded())
        return;
    gridView_->reloadData();
    selectPreviousIcon();
    hideAllBusyScreenAnimated(true);
}

void TRChooseIconViewController::selectPreviousIcon() {
    // Searches the freshly installed lists, so it has to follow applyLoadedLists and the reload of
    // the grid. An id found in none of them leaves the selection and the scroll position alone.
    int64_t index = indexOfIconWithID(previousIconID_);
    if (index < 0)
        return;
    gridView_->deselectAllCellsAnimated(true);
    gridView_->selectCellWithIndex(uint64_t(index), true);
    gridView_->scrollToCellWithIndex(uint64_t(index), false);
}

// Counts through the lists in grid order, so the result can go straight to the grid or to
// iconAtIndex. With 2 system and 3 custom icons the first bundle icon is index 5. When an id
// occurs twice, the earlier list wins.
int64_t TRChooseIconViewController::indexOfIconWithID(uint64_t iconID) const {
    int64_t index = 0;
    for (const IconList* list : {&systemIcons_, &customIcons_, &bundleIcons_}) {
        for (const auto& icon : *list) {
            // A media entry whose id is 0 has no stored icon behind it and must not match a search
            // for 0. It is passed over as a match but still counted, so later indexes stay right.
            bool media = icon->imageType() == TRUserImageTypeMediaThumbnailIcon;
            if (icon->imageID() == iconID && (!media || iconID != 0))
                return index;
            ++index;
        }
    }
    return -1;
}

// Takes the size of each list off the index until it fits. With sizes 2, 3 and 4, index 6 becomes
// 4 after the system list and 1 after the custom list, giving bundleIcons_[1].
std::shared_ptr<TRUserImage> TRChooseIconViewController::iconAtIndex(int64_t index) const {
    if (index < 0)
        return nullptr;
    // The negative case has to be gone before this cast, or -1 would turn into a huge unsigned
    // index.
    uint64_t i = uint64_t(index);
    if (i < systemIcons_.size())
        return systemIcons_[i];
    i -= systemIcons_.size();
    if (i < customIcons_.size())
        return customIcons_[i];
    i -= customIcons_.size();
    if (i < bundleIcons_.size())
        return bundleIcons_[i];
    // Reached just for an index past the end; a negative one returned null above without a log
    // line.
    KSLogError("Access icon with index:%ld, out of (%lu + %lu + %lu)", index,
               systemIcons_.size(), customIcons_.size(), bundleIcons_.size());
    return nullptr;
}

// ---- Screen

void TRChooseIconViewController::loadContentView() {
    // The frame is a starting size; the flexible width and height set next let the grid follow its
    // container.
    gridView_ = KSMakeCollectionScrollView<KSGridVerticalScrollView>(platform::Rect{0, 0, 320, 400});
    gridView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                   platform::ViewAutoresizingFlexibleHeight);
    gridView_->setBackgroundColor(platform::Color::clearColor());
    gridView_->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    gridView_->setDataSource(chooserSelfAs<KSCollectionScrollViewDataSource>());
    gridView_->setHandler(chooserSelfAs<KSCollectionScrollViewHandler>());
    // One icon is the result of this screen, so a new selection has to replace the old one outside
    // editing.
    gridView_->setAllowsMultipleSelection(false);
    gridView_->setAllowsMultipleSelectionDuringEditing(true);
    gridView_->setPreferSlotSize(platform::Size{kSlotSide, kSlotSide}, false, false);
    setContentView(gridView_);
}

void TRChooseIconViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    // True when the lists came before the view. The grid is used here without a null check, so
    // loadContentView must have made it by now.
    if (loaded_) {
        gridView_->reloadData();
        selectPreviousIcon();
    } else {
        showBusyScreenAnimated(true);
    }
}

std::optional<std::string> TRChooseIconViewController::titleForKeyOperationButton() const {
    return chooserText("Edit");
}

void TRChooseIconViewController::onClickKeyOperation() {
    // An icon added in the library comes back through the delegate call, while edits and deletions
    // arrive as notifications; the lists here are kept up to date by both ways.
    auto library = std::make_shared<TRIconsViewController>();
    library->setDelegate(chooserSelfAs<TRIconsViewControllerDelegate>());
    pushViewControllerAnimated(library, true);
}

// ---- Grid

uint64_t TRChooseIconViewController::numberOfCellsForCollectionScrollView(KSCollectionScrollView&) {
    // The grid asks for this sum, so the code below changes a list first and tells the grid of the
    // insertion or removal afterwards.
    return systemIcons_.size() + customIcons_.size() + bundleIcons_.size();
}

std::shared_ptr<KSCollectionScrollCell>
TRChooseIconViewController::collectionScrollViewCellForIndex(KSCollectionScrollView& view,
                                                             uint64_t index) {
    auto icon = iconAtIndex(int64_t(index));
    if (!icon)
        return nullptr;
    // The cast gives null both when no cell is waiting for reuse and when the waiting one is of
    // another class; a new slot is made in either case.
    auto slot = std::dynamic_pointer_cast<TRIconGridSlot>(view.dequeueReusableCell());
    if (!slot)
        slot = std::make_shared<TRIconGridSlot>();
    // The thumbnail is made in the background, so the item set next may still be without a
    // picture; applyThumbnail swaps the item once the picture is there.
    makeThumbnailLazily(icon);
    slot->setItem(TRUIUserImageItem::itemOfUserImage(icon));
    return slot;
}

// Called for each cell the grid asks for, so thumbnails are not made until their entry is needed.
// Each block is started at most once per screen: its flag stays set, even when the block gives
// nothing, and scrolling the cell in again does not start it anew.
void TRChooseIconViewController::makeThumbnailLazily(const std::shared_ptr<TRUserImage>& icon) {
    if (icon->image())
        return;
    IconCreateBlock block;
    const TRUserImageType type = icon->imageType();
    if (type == TRUserImageTypeNone && contentThumbnailIconCreateBlock_ && !makingContentThumbnail_) {
        makingContentThumbnail_ = true;
        block = contentThumbnailIconCreateBlock_;
    } else if (type == TRUserImageTypeMediaThumbnailIcon && mediaThumbnailIconCreateBlock_ &&
               !makingMediaThumbnail_) {
        makingMediaThumbnail_ = true;
        block = mediaThumbnailIconCreateBlock_;
    }
    // Catches the ordinary icon types as well as a thumbnail whose block is absent or already
    // started.
    if (!block)
        return;
    // The block is copied into the task, so it can finish even if the screen and its members are
    // gone; the result is then thrown away on the main queue.
    std::weak_ptr<TRChooseIconViewController> weak = selfAs<TRChooseIconViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::High)->async([weak, block, type] {
        auto made = block();
        platform::DispatchQueue::main()->async([weak, type, made] {
            if (auto self = weak.lock())
                self->applyThumbnail(type, made);
        });
    });
}

// Puts the finished thumbnail record in the place of its placeholder, in the list and in the cell
// if one is showing.
void TRChooseIconViewController::applyThumbnail(TRUserImageType type,
                                                const std::shared_ptr<TRUserImage>& made) {
    if (!made)
        return;
    // The index follows the order in which loadIconLists pushed the entries. With both blocks the
    // content entry is 0 and the media entry 1; with the media block alone the media entry is 0.
    uint64_t index = 0;
    if (type == TRUserImageTypeMediaThumbnailIcon && contentThumbnailIconCreateBlock_)
        index = 1;
    if (!KSExpect(index < systemIcons_.size()))
        return;
    // The whole record is replaced, so a tap from now on hands the made record to the completion,
    // not the placeholder.
    systemIcons_[index] = made;
    if (!gridView_)
        return;
    // The cell may be off screen, of another class or without an item, so each step can end in
    // null. The type is compared as well, so that a cell showing something else is not given the
    // thumbnail.
    auto slot = std::dynamic_pointer_cast<TRIconGridSlot>(gridView_->cellAtIndex(index));
    auto shown = slot ? std::dynamic_pointer_cast<TRUIUserImageItem>(slot->item()) : nullptr;
    if (shown && shown->userImage() && shown->userImage()->imageType() == type)
        slot->setItem(TRUIUserImageItem::itemOfUserImage(made));
}

void TRChooseIconViewController::collectionScrollViewDidSelectedCellAtIndex(
    KSCollectionScrollView&, uint64_t index) {
    // The index is resolved to a record once, here; the later steps carry that record along, and
    // the lists may change while an alert or a download is open.
    auto icon = iconAtIndex(int64_t(index));
    if (!icon)
        return;
    // Two kinds need work before the choice is final. A custom icon lacking its picture goes to
    // the question and ends in finishWithIcon from there; a bundle icon gets its row at once and
    // falls through. The rest finish directly.
    if (icon->needDownload()) {
        if (icon->imageType() == TRUserImageTypeUserIcon) {
            askToDownload(icon, index);
            return;
        }
        if (icon->imageType() == TRUserImageTypeBundleIcon) {
            // The caller stores the id: the built-in icon gets its row first.
            // Row and file go in together, so a failed copy leaves no row
            // without file.
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                // A row can exist already, for instance from an earlier choice of the same icon,
                // so it is updated then and added otherwise.
                return dao.existUserImageOfID(icon->imageID())
                           ? dao.updateBundleImageOfID(icon->imageID(), e)
                           : dao.addBundleImageOfID(icon->imageID(), e);
            });
        }
    }
    finishWithIcon(icon);
}

void TRChooseIconViewController::finishWithIcon(const std::shared_ptr<TRUserImage>& icon) {
    // The completion may let go of the last outside reference to this screen. Holding one here
    // keeps the object alive until the pop below has returned.
    auto keep = selfAs<TRChooseIconViewController>();
    if (completion_)
        completion_(icon);
    popViewControllerAnimated(true);
}

// ---- Downloads

void TRChooseIconViewController::askToDownload(const std::shared_ptr<TRUserImage>& icon,
                                               uint64_t index) {
    // The alert can outlive the screen, so both buttons hold it weakly but the record strongly.
    std::weak_ptr<TRChooseIconViewController> weak = selfAs<TRChooseIconViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            chooserText("ChooseIcon_Ask_Download_TT"),
            KSFormat(chooserText("ChooseIcon_Ask_Download_MSG"),
                     TRIconDownloadShortHref(icon->href().value_or(""))),
            chooserText("No"),
            [weak, icon] {
                if (auto self = weak.lock())
                    self->finishWithIcon(icon);
            },
            chooserText("Download"),
            [weak, icon, index] {
                if (auto self = weak.lock())
                    self->startDownload(icon, index);
            },
            this);
}

void TRChooseIconViewController::startDownload(const std::shared_ptr<TRUserImage>& icon,
                                               uint64_t index) {
    std::weak_ptr<TRChooseIconViewController> weak = selfAs<TRChooseIconViewController>();
    TRIconDownloadStartInScreen(
        selfAs<TRBasicViewController>(), icon->href().value_or(""),
        [weak, icon, index](TRIconDownloadStatus status, const TRIconDownloadTask& task) {
            if (auto self = weak.lock())
                self->finishDownload(icon, index, status, task);
        },
        downloadTimeout_);
}

void TRChooseIconViewController::finishDownload(const std::shared_ptr<TRUserImage>& icon,
                                                uint64_t index, TRIconDownloadStatus status,
                                                const TRIconDownloadTask& task) {
    // The helper has shown the failure; a cancel shows nothing.
    auto path = task.filePath();
    if (status != TRIconDownloadStatus::Downloaded || !path)
        return;
    // On false the user has already seen an alert, so there is nothing to add here.
    if (!updateImageOfIconWithFileAtPath(icon, *path))
        return;
    // The index dates from the tap and the grid may have shrunk during the download, so it is
    // checked against the present count first.
    if (gridView_ && index < gridView_->cellCount())
        gridView_->reloadCellAtIndex(index, kChooserCellAnimationReload);
    finishWithIcon(icon);
}

// Tries the change on a clone, and copies the new values to the shared record only after the store
// has taken the file. A failed update therefore leaves the record in the list just as it was.
bool TRChooseIconViewController::updateImageOfIconWithFileAtPath(
    const std::shared_ptr<TRUserImage>& icon, const std::string& path) {
    auto clone = icon->clone();
    // The extension comes with its dot, which is cut off before lowering: "pin.PNG" gives ".PNG",
    // then "PNG", then "png". A path without extension gives an empty type, hence the check before
    // type[0].
    std::string type = std::filesystem::path(path).extension().string();
    if (!type.empty() && type[0] == '.')
        type.erase(0, 1);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    clone->setOriginalFileType(type);
    // The hotspot goes with the picture, so whatever the icon had before is replaced on both axes,
    // values and units together.
    clone->setHotspotX(0.5);
    clone->setHotspotY(0.5);
    clone->setHotspotXUnit(1);
    clone->setHotspotYUnit(1);
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateImageOfCustomIconWithFilePath(clone, path, e);
    });
    if (!ok) {
        KSLogError("Edit Icon Failed because of error %@.", error.description());
        showAlertWithTitleMessageInViewController(chooserText("ChooseIcon_Edit_Icon_Failed_TT"),
                                                  chooserText("ChooseIcon_Edit_Icon_Failed_MSG"),
                                                  this);
        return false;
    }
    icon->setOriginalFileType(clone->originalFileType());
    icon->setHotspotX(clone->hotspotX());
    icon->setHotspotY(clone->hotspotY());
    icon->setHotspotXUnit(clone->hotspotXUnit());
    icon->setHotspotYUnit(clone->hotspotYUnit());
    // The id stays the same while the picture behind it changes. Images cached under the id and
    // the one held by the record both have to go, or the old picture could be drawn again.
    TRUserImage::removeAllIconCachesOfImageID(icon->imageID());
    icon->purgeImage();
    return true;
}

// ---- The library and the icon notifications

void TRChooseIconViewController::iconsViewControllerDidAddIcon(
    TRIconsViewController&, const std::shared_ptr<TRUserImage>& icon) {
    if (!icon)
        return;
    // The list takes the record read back from the store, not the object passed in. An icon
    // without a row is ignored.
    std::shared_ptr<TRUserImage> stored;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { stored = dao.userImageOfID(icon->imageID()); });
    if (!stored)
        return;
    stored->purgeImage();
    customIcons_.push_back(stored);
    // The list has already grown, hence the -1. With 2 system icons and the custom list now at 4,
    // the new cell is 2 + 4 - 1 = 5, right behind the other custom icons and before the bundle
    // ones.
    if (gridView_)
        gridView_->insertCellAtIndex(systemIcons_.size() + customIcons_.size() - 1,
                                     kChooserCellAnimationReload);
}

void TRChooseIconViewController::handleDidEditIconsNotification(const platform::Notification& n) {
    const platform::IndexSet* ids = chooserNotificationIDs(n);
    if (!ids || ids->empty())
        return;
    std::set<uint64_t> indexes;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        // Starts behind the system icons, which are not looked at here. Each list then adds its
        // size: with 2 system and 3 custom icons, bundle entry 1 is cell 2 + 3 + 1 = 6.
        uint64_t offset = systemIcons_.size();
        for (IconList* list : {&customIcons_, &bundleIcons_}) {
            for (size_t i = 0; i < list->size(); ++i) {
                auto& icon = (*list)[i];
                if (!ids->count(icon->imageID()))
                    continue;
                // Bundle icons are looked up too, since choosing one gives it a row. If no row is
                // found the old record stays, but its cell is still reloaded.
                if (auto stored = dao.userImageOfID(icon->imageID())) {
                    stored->purgeImage();
                    icon = stored;
                }
                indexes.insert(offset + i);
            }
            offset += list->size();
        }
    });
    // Done after the store block has ended, so cells are not rebuilt during the store access.
    if (gridView_ && !indexes.empty())
        gridView_->reloadCellAtIndexes(indexes, kChooserCellAnimationReload);
}

void TRChooseIconViewController::handleDidDeleteIconsNotification(
    const platform::Notification& n) {
    const platform::IndexSet* ids = chooserNotificationIDs(n);
    if (!ids || ids->empty())
        return;
    std::set<uint64_t> indexes;
    // Just the custom list loses entries; a bundle icon stays on offer whatever happens to its
    // row.
    const uint64_t offset = systemIcons_.size();
    // Walking from the back keeps the entries still to be visited in place, so the set holds
    // indexes from before the removal. With 2 system icons and custom A, B, C, deleting A and C
    // collects 4, then 2, and B is left.
    for (size_t i = customIcons_.size(); i-- > 0;) {
        if (!ids->count(customIcons_[i]->imageID()))
            continue;
        indexes.insert(offset + i);
        customIcons_.erase(customIcons_.begin() + int64_t(i));
    }
    if (indexes.empty() || !gridView_)
        return;
    gridView_->removeCellsAtIndexes(indexes, kChooserCellAnimationReload);
    // If the removal took the selected cell with it, the first cell is selected, so that a grid
    // with cells does not stand without a selection.
    if (gridView_->selectedIndexeCount() == 0 && gridView_->cellCount() > 0)
        gridView_->selectCellWithIndex(0, true);
}
