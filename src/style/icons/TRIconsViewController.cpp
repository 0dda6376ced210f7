/*
 * Manages custom and built-in icons as two grids, each filling the single row of its own table
 * section. A background load fills iconsArray_; from then on a section's array, grid and table row
 * must change together, because the grids read counts and items straight from the array. While
 * browsing, a tap opens the editor, whose delegate calls bring edits and deletions back. While
 * selecting, taps mark custom icons for a batch delete, which goes to the store first and then to
 * the lists, the image caches and the feature classes. selecting_ also decides which footer
 * buttons show and whether the built-in section has a row.
 */
#include "style/icons/TRIconsViewController.h"

#include <algorithm>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/image/TRBundleResourceDAO.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRIconGridSlot.h"
#include "style/icons/TRUIUserImageItem.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

constexpr int32_t kIconsGridCellBackgroundStyle = 6;
constexpr int32_t kIconsCellAnimationReload = 1;
constexpr uint8_t kIconsCustomImageType = 2;
constexpr uint8_t kIconsBuiltInImageType = 1;

std::string iconsText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::shared_ptr<KSGridVerticalScrollView> makeIconGrid() {
    auto grid = KSMakeCollectionScrollView<KSGridVerticalScrollView>(platform::Rect{});
    // The table scrolls; the grid is as high as its icons.
    grid->setScrollEnabled(false);
    grid->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                              platform::ViewAutoresizingFlexibleHeight);
    grid->setBackgroundColor(platform::Color::clearColor());
    grid->setPreferSlotSize(
        platform::Size{TRIconsViewController::kSlotSide, TRIconsViewController::kSlotSide}, false,
        false);
    return grid;
}

// An edited hot spot of a built-in icon lives in its stored row.
void takeStoredHotspots(const TRIconsViewController::IconList& catalogue,
                        const TRIconsViewController::IconList& stored) {
    // The lists are const but hold shared pointers, so the catalogue's icons are changed in place.
    // An icon without a stored row keeps the hot spot it came with.
    for (const auto& icon : catalogue) {
        auto found = std::find_if(stored.begin(), stored.end(),
                                  [&](const auto& s) { return s->imageID() == icon->imageID(); });
        if (found == stored.end())
            continue;
        icon->setHotspotX((*found)->hotspotX());
        icon->setHotspotY((*found)->hotspotY());
        icon->setHotspotXUnit((*found)->hotspotXUnit());
        icon->setHotspotYUnit((*found)->hotspotYUnit());
    }
}

} // namespace

TRIconsViewController::TRIconsViewController() {
    setTitle(iconsText("Icon_Icons_Manage"));
    gridViews_ = {makeIconGrid(), makeIconGrid()};
}

TRIconsViewController::~TRIconsViewController() = default;

// ---- Screen

void TRIconsViewController::loadContentView() {
    TRBasicTableViewController::loadContentView();
    for (const auto& grid : gridViews_) {
        grid->setDataSource(iconsSelfAs<KSCollectionScrollViewDataSource>());
        grid->setHandler(iconsSelfAs<KSCollectionScrollViewHandler>());
    }
}

void TRIconsViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    loadIconLists();
}

// Reads on a background queue and delivers on the main one. Only a weak pointer crosses over, so a
// screen closed during the load is not kept alive and the result is dropped.
void TRIconsViewController::loadIconLists() {
    showBusyScreenAnimated(true);
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::Background)->async([weak] {
        IconList custom, storedBuiltIn;
        // The block fills locals by reference and must have finished when queryWithBlock returns,
        // as the merge below needs both lists.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            custom = dao.allUserImagesOfTypeLoadData(kIconsCustomImageType, false);
            storedBuiltIn = dao.allUserImagesOfTypeLoadData(kIconsBuiltInImageType, false);
        });
        IconList builtIn = TRBundleResourceDAO::sharedDAO().allBundleImagesWithLoadData(false);
        takeStoredHotspots(builtIn, storedBuiltIn);
        // mutable lets the captured lists be moved on; in a const closure std::move would end in a
        // copy.
        platform::DispatchQueue::main()->async(
            [weak, custom = std::move(custom), builtIn = std::move(builtIn)]() mutable {
                if (auto self = weak.lock())
                    self->applyLoadedLists(std::move(custom), std::move(builtIn));
            });
    });
}

void TRIconsViewController::applyLoadedLists(IconList custom, IconList builtIn) {
    // The arrays are filled before the refresh below, which makes the grids and the table read
    // them again. The same refresh sets the screen to browsing.
    iconsArray_[kCustomSection] = std::move(custom);
    iconsArray_[kBuiltInSection] = std::move(builtIn);
    loaded_ = true;
    hideBusyScreenAnimated(true);
    updateUIForEditingAnimated(false, true);
}

// The one switch between browsing and selecting. selecting_ has to be set before the reloads,
// since the row counts and the choice of footer buttons depend on it.
void TRIconsViewController::updateUIForEditingAnimated(bool editing, bool animated) {
    selecting_ = editing;
    setEditing(editing);
    for (const auto& grid : gridViews_) {
        grid->reloadData();
        // Marks are cleared before the selection mode changes, so none is carried from browsing
        // into a batch delete or back.
        grid->deselectAllCellsAnimated(animated);
        grid->setAllowsMultipleSelection(editing);
    }
    if (auto* table = tableView())
        table->reloadData();
    updateHeaderViewAnimated(animated);
    reloadAllToolViews();
    updateDeleteButton();
}

void TRIconsViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers stay as the base left them; the cast below relies on this being the
    // footer's.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    if (auto back = tools.subviewOfIDAs<TRButtonToolView>(kBackToolViewID))
        back->setButtonStyleWithTitle(TRButtonToolStyleImageAboveTitle,
                                      titleForBackOperationButton());
    const int64_t browsing[] = {kAddToolViewID, kBeginSelectToolViewID};
    const int64_t selecting[] = {kDeleteToolViewID, kEndSelectToolViewID};
    // The other mode's buttons go first, then this mode's are added or found, so running this
    // again neither doubles a button nor leaves one behind.
    for (int64_t id : selecting_ ? browsing : selecting)
        tools.removeButtonOfViewID(id);
    for (int64_t id : selecting_ ? selecting : browsing)
        tools.addOrFindButtonOfViewIDWithStyle(id, TRButtonToolStyleImageAboveTitle);
    tools.setButtonOfViewIDEnable(kDeleteToolViewID,
                                  gridViews_[kCustomSection]->selectedIndexeCount() > 0);
}

void TRIconsViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kAddToolViewID:
        onClickAddButton(toolView);
        return;
    case kBeginSelectToolViewID:
        updateUIForEditingAnimated(true, true);
        return;
    case kEndSelectToolViewID:
        updateUIForEditingAnimated(false, true);
        return;
    case kDeleteToolViewID:
        onClickDeleteButton();
        return;
    default:
        // Tools this screen does not handle itself, such as the back button, go to the base class.
        TRBasicTableViewController::didSelectToolView(toolView);
    }
}

// Only marks in the custom grid count, because the batch delete works on that section alone.
void TRIconsViewController::updateDeleteButton() {
    if (!footerView())
        return;
    if (auto tools = std::dynamic_pointer_cast<TRToolViewContainer>(footerView()->toolContainer()))
        tools->setButtonOfViewIDEnable(kDeleteToolViewID,
                                       gridViews_[kCustomSection]->selectedIndexeCount() > 0);
}

// ---- Table

int64_t TRIconsViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                              int64_t section) {
    // The range is tested first, as the section number is used as an array index right after.
    if (section < 0 || section > kBuiltInSection || iconsArray_[section].empty())
        return 0;
    // A row holds a whole grid, so 40 custom icons still give 1. While selecting, the built-in
    // section gives 0, and the header methods below then drop its title and height as well.
    return section == kBuiltInSection && selecting_ ? 0 : 1;
}

// Each section's cell is made once and kept instead of being reused by the table: it contains the
// section's only grid view, and a view can sit in one parent at a time.
std::shared_ptr<platform::TableViewCell> TRIconsViewController::gridCellOfSection(int64_t section) {
    auto& cell = gridCells_[section];
    if (!cell) {
        auto simple = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Default,
                                                     kIconsGridCellBackgroundStyle,
                                                     KSFormat("IconGrid%lld", section));
        simple->setSubContentView(gridViews_[section]);
        cell = simple;
    }
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRIconsViewController::tableViewCellForRowAtIndexPath(platform::TableView&,
                                                      platform::IndexPath indexPath) {
    if (!KSExpect(indexPath.section >= 0 && indexPath.section <= kBuiltInSection))
        return std::make_shared<TRSimpleCell>();
    return gridCellOfSection(indexPath.section);
}

double TRIconsViewController::tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                               platform::IndexPath indexPath) {
    if (indexPath.section < 0 || indexPath.section > kBuiltInSection)
        return 0;
    // Measured with the table's width, since the grid may not have been laid out when the table
    // asks for heights.
    return gridViews_[indexPath.section]->bestHeightThatFitsWidth(tableView.bounds().width);
}

std::optional<std::string>
TRIconsViewController::tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                        int64_t section) {
    if (tableViewNumberOfRowsInSection(tableView, section) == 0)
        return std::nullopt;
    return iconsText(section == kCustomSection ? "Icon_Custom_Icons" : "Icon_Built_in_Icons");
}

double TRIconsViewController::tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) {
    if (tableViewNumberOfRowsInSection(tableView, section) == 0)
        return 0;
    return TRBasicTableViewController::tableViewHeightForHeaderInSection(tableView, section);
}

// Needed when a list has become empty: the table drops the row and the header only after asking
// for the counts again. Before the table exists there is nothing to do.
void TRIconsViewController::reloadTableSection(int64_t section) {
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation({section}, platform::TableViewRowAnimation::None);
}

// ---- Grids

int64_t TRIconsViewController::sectionOfGrid(const KSCollectionScrollView& view) const {
    // Whatever is not the custom grid counts as built-in; this holds because only the two grids of
    // gridViews_ are given this screen as data source and handler.
    return &view == gridViews_[kCustomSection].get() ? kCustomSection : kBuiltInSection;
}

// Gives -1 when the icon is not in the list. Callers must test for it before casting, as -1 would
// turn into a huge unsigned index.
int64_t TRIconsViewController::indexOfIconID(int64_t section, uint64_t iconID) const {
    const auto& list = iconsArray_[section];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->imageID() == iconID)
            return int64_t(i);
    return -1;
}

uint64_t TRIconsViewController::numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) {
    return iconsArray_[sectionOfGrid(view)].size();
}

std::shared_ptr<KSCollectionScrollCell>
TRIconsViewController::collectionScrollViewCellForIndex(KSCollectionScrollView& view,
                                                        uint64_t index) {
    const auto& list = iconsArray_[sectionOfGrid(view)];
    if (!KSExpect(index < list.size()))
        return nullptr;
    // The cast of a null pointer is null, so an empty reuse queue and a cell of another class both
    // lead to a new slot.
    auto slot = std::dynamic_pointer_cast<TRIconGridSlot>(view.dequeueReusableCell());
    if (!slot)
        slot = std::make_shared<TRIconGridSlot>();
    slot->setItem(TRUIUserImageItem::itemOfUserImage(list[index]));
    return slot;
}

void TRIconsViewController::collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                                       uint64_t index) {
    // In this mode a tap only marks the icon; it must not open the editor.
    if (selecting_) {
        updateDeleteButton();
        return;
    }
    const int64_t section = sectionOfGrid(view);
    // Each grid keeps its own selection, so the other one is cleared by hand to leave a single
    // marked icon on the screen.
    for (int64_t other = 0; other <= kBuiltInSection; ++other)
        if (other != section)
            gridViews_[other]->deselectAllCellsAnimated(true);
    const auto& list = iconsArray_[section];
    if (!KSExpect(index < list.size()))
        return;
    auto icon = list[index];
    if (icon->imageType() == kIconsBuiltInImageType && icon->needDownload()) {
        // The editor writes the hot spot into the icon's row: the built-in
        // icon gets its row first. A failure only means the default look;
        // row and file go in together, so it leaves no row without file.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            // An existing row is updated and a missing one added. The error target is null and the
            // outcome is not read, so the editor opens in either case.
            return dao.existUserImageOfID(icon->imageID())
                       ? dao.updateBundleImageOfID(icon->imageID(), e)
                       : dao.addBundleImageOfID(icon->imageID(), e);
        });
    }
    openEditorForIcon(icon);
}

void TRIconsViewController::collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView&,
                                                                         uint64_t) {
    updateDeleteButton();
}

void TRIconsViewController::openEditorForIcon(const std::shared_ptr<TRUserImage>& icon) {
    auto editor = TRIconEditViewController::controllerWithIcon(icon);
    if (!editor)
        return;
    editor->setDelegate(iconsSelfAs<TRIconEditViewControllerDelegate>());
    pushViewControllerAnimated(editor, true);
}

void TRIconsViewController::deselectAllCellsOfGridAfter(int64_t section, double seconds) {
    auto grid = gridViews_[section];
    // The grid is told not to animate by itself; the enclosing block sets the duration instead.
    platform::View::animateWithDurationAnimations(
        seconds, [grid] { grid->deselectAllCellsAnimated(false); });
    updateDeleteButton();
}

// ---- Deleting

void TRIconsViewController::onClickDeleteButton() {
    // This count serves the question's text and the early return. After the user confirms,
    // deleteSelectedIcons() reads the selection afresh.
    const uint64_t count = gridViews_[kCustomSection]->selectedIndexeCount();
    if (!selecting_ || count == 0)
        return;
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            iconsText("ChooseIcon_Ask_Delete_TT"),
            KSFormat(iconsText("ChooseIcon_Ask_Delete_MSG_FMT"), count),
            KSPopAlertController::defaultCancelButtonTitle(), iconsText("Delete"),
            [weak] {
                if (auto self = weak.lock())
                    self->deleteSelectedIcons();
            },
            this);
}

bool TRIconsViewController::deleteSelectedIcons() {
    auto& list = iconsArray_[kCustomSection];
    // Ordered, and without indexes past the end of the list; the erasing below depends on both.
    std::set<uint64_t> indexes;
    for (uint64_t index : gridViews_[kCustomSection]->selectedIndexes())
        if (index < list.size())
            indexes.insert(index);
    if (indexes.empty())
        return false;
    KSError error;
    // One transaction: a failure part-way keeps every icon of the batch.
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        for (uint64_t index : indexes)
            if (!dao.deleteCustomIcon(list[index], e))
                return false;
        return true;
    });
    // Lists and grid are untouched up to here, so after a failure the screen still shows what the
    // store holds.
    if (!ok) {
        KSLogError("Delete Icons Failed because of error %@.", error.description());
        return false;
    }
    std::vector<uint64_t> deletedIDs;
    // Goes from the highest index down, so an erase does not shift the ones still to come: with
    // {1, 3}, erasing 1 first would move the icon at 3 to 2. The ID is read before its entry goes,
    // and inserting at the front leaves the IDs in ascending index order.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        deletedIDs.insert(deletedIDs.begin(), list[*it]->imageID());
        list.erase(list.begin() + int64_t(*it));
    }
    // The list is already shorter, as the grid takes its cell count from it; the indexes passed
    // are still those from before the erasing.
    gridViews_[kCustomSection]->removeCellsAtIndexes(indexes, kIconsCellAnimationReload);
    if (list.empty())
        reloadTableSection(kCustomSection);
    updateDeleteButton();
    removeDeletedIconsFromFeatureClasses(deletedIDs);
    return true;
}

void TRIconsViewController::removeDeletedIconsFromFeatureClasses(
    const std::vector<uint64_t>& iconIDs) {
    if (iconIDs.empty())
        return;
    // Cleared before the post as well, so a listener that looks up a deleted icon does not meet
    // its old cached picture.
    for (uint64_t iconID : iconIDs)
        TRUserImage::removeAllIconCachesOfImageID(iconID);
    postNotificationForDidDeleteIconOfIDs(platform::IndexSet(iconIDs.begin(), iconIDs.end()));
    // Listeners may have cached the icons again while handling the post.
    for (uint64_t iconID : iconIDs) {
        TRUserImage::removeAllIconCachesOfImageID(iconID);
        TRUserFeatureClassManager::sharedManager().removeAllPlaceIconStylesThatUsesIconOfID(iconID);
    }
}

// ---- Editor results

void TRIconsViewController::iconEditViewControllerDidEditIcon(
    TRIconEditViewController&, const std::shared_ptr<TRUserImage>& icon) {
    if (!icon)
        return;
    // Looks through both sections and stops at the first that holds the icon.
    for (int64_t section = 0; section <= kBuiltInSection; ++section) {
        int64_t index = indexOfIconID(section, icon->imageID());
        if (index < 0)
            continue;
        // The list gets its own clone, so later changes to the editor's object do not reach the
        // grid unannounced. The purge acts on the clone and leaves the editor's icon alone.
        auto copy = icon->clone();
        copy->purgeImage();
        iconsArray_[section][size_t(index)] = copy;
        gridViews_[section]->reloadCellAtIndex(uint64_t(index), kIconsCellAnimationReload);
        break;
    }
    // Posted even if neither list holds the icon, because listeners elsewhere may still show it.
    postNotificationForDidEditIconOfIDs({icon->imageID()});
}

void TRIconsViewController::iconEditViewControllerDidDeleteIconOfID(TRIconEditViewController&,
                                                                    uint64_t iconID) {
    int64_t index = indexOfIconID(kCustomSection, iconID);
    // An icon missing from the list leaves array and grid alone, yet its styles are still removed
    // and the deletion is still posted.
    if (KSExpect(index >= 0)) {
        auto& list = iconsArray_[kCustomSection];
        // The array changes before the grid is told, the same order as in deleteSelectedIcons().
        list.erase(list.begin() + index);
        gridViews_[kCustomSection]->removeCellAtIndex(uint64_t(index), kIconsCellAnimationReload);
    }
    reloadTableSection(kCustomSection);
    TRUserFeatureClassManager::sharedManager().removeAllPlaceIconStylesThatUsesIconOfID(iconID);
    postNotificationForDidDeleteIconOfIDs({iconID});
}

// The tapped icon keeps its mark while the editor is open and loses it on return, which shows the
// user where they were. The call does not say which section the icon came from, so both grids are
// cleared.
void TRIconsViewController::iconEditViewControllerDidDismiss(TRIconEditViewController&) {
    for (const auto& grid : gridViews_) {
        // The closure holds its own shared pointer, so the grid stays alive for as long as the
        // closure does.
        auto g = grid;
        platform::View::animateWithDurationAnimations(kEditorReturnSelectionSeconds,
                                                      [g] { g->deselectAllCellsAnimated(false); });
    }
    updateDeleteButton();
}
