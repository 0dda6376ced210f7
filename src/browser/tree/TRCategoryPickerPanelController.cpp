/*
 * Shows the folder tree as a table in which the user picks one folder. The tree is a flat list in
 * depth-first order with a level for each entry, so a folder's subtree is the run of deeper
 * entries right after it; opening, closing and disabling all rest on that. The list is read and
 * prepared on a background queue, then handed to the main queue, which swaps it in for a
 * placeholder root row. From then on allCategories_ stays whole, while rows_ holds the visible
 * part and expanded_ remembers which folders are open. Picking an enabled row hides the panel and
 * then runs the selection block.
 */
#include "browser/tree/TRCategoryPickerPanelController.h"

#include <algorithm>

#include "foundation/runtime/KSDevice.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/GestureRecognizers.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/table/KSTableViewExtension.h"

namespace {

// Below every real level, so it can mean that no subtree is being tracked.
constexpr int64_t kCategoryPickerNoLevel = -1;
constexpr size_t kCategoryPickerNotFound = size_t(-1);

std::string categoryPickerLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

using CategoryLevels = std::vector<std::pair<std::shared_ptr<TRUserCategory>, int64_t>>;

// A moved folder and every folder below it.
void categoryPickerMarkDisabled(const CategoryLevels& categories,
                                const platform::IndexSet& disallowedIDs) {
    // With nothing being moved the disable flags are left as they came.
    if (disallowedIDs.empty())
        return;
    // Level of the moved folder whose subtree is being passed. For levels 0, 1, 2, 2, 1 with the
    // second entry moved, threshold becomes 1, both entries at level 2 are disabled, and the last,
    // not deeper than 1, ends the run. A moved folder inside that run falls under the first
    // branch, so the outer threshold stands.
    int64_t threshold = kCategoryPickerNoLevel;
    for (const auto& [category, level] : categories) {
        if (threshold != kCategoryPickerNoLevel && level > threshold) {
            category->setDisable(true);
        } else if (disallowedIDs.count(category->itemID())) {
            category->setDisable(true);
            threshold = level;
        } else {
            category->setDisable(false);
            threshold = kCategoryPickerNoLevel;
        }
    }
}

// Large trees: the root and its children, and the path down to the focus.
void categoryPickerOpenAroundFocus(const CategoryLevels& categories, uint64_t focusID,
                                   TRCategoryPickerTree& tree) {
    platform::IndexSet open;
    size_t focus = kCategoryPickerNotFound;
    if (focusID != 0)
        for (size_t i = 0; i < categories.size(); ++i)
            if (categories[i].first->itemID() == focusID) {
                focus = i;
                break;
            }
    if (focus != kCategoryPickerNotFound) {
        int64_t ancestorLevel = categories[focus].second;
        // Walks back from the focus and takes an entry each time the level drops, which gives its
        // ancestors. With levels 0, 1, 2, 3 and the focus last, the entries at levels 2 and 1 are
        // opened. The body runs for j down to 1; entry 0 is left out, as level 0 is opened below
        // anyway. The focus itself is not opened.
        for (size_t j = focus; j-- > 1;) {
            if (categories[j].second < ancestorLevel) {
                open.insert(categories[j].first->itemID());
                ancestorLevel = categories[j].second;
            }
        }
    }
    for (size_t i = 0; i < categories.size(); ++i) {
        const auto& [category, level] = categories[i];
        bool shown = level <= 1;
        // The nearest earlier entry with a lower level is the parent. Looking at the parent alone
        // is enough, because open holds the whole chain above the focus: an open parent has open
        // ancestors too.
        if (!shown)
            for (size_t j = i; j-- > 1;)
                if (categories[j].second < level) {
                    shown = open.count(categories[j].first->itemID()) > 0;
                    break;
                }
        if (shown)
            tree.rows.push_back(category);
        // Recorded for hidden entries as well, so that expandRow knows their state once a folder
        // above them is opened.
        tree.expanded[category->itemID()] = level == 0 || open.count(category->itemID()) > 0;
    }
}

// Small trees: everything open, except below a disabled folder.
void categoryPickerOpenAll(const CategoryLevels& categories, TRCategoryPickerTree& tree) {
    int64_t skipBelow = kCategoryPickerNoLevel;
    for (const auto& [category, level] : categories) {
        // Set before the skip, so entries below a disabled folder get a state too. They are
        // disabled themselves and so start closed.
        tree.expanded[category->itemID()] = !category->disable();
        if (skipBelow != kCategoryPickerNoLevel && level > skipBelow)
            continue;
        // The disabled folder is still listed and just its subtree is left out. For levels 0, 1,
        // 2, 1 with the second entry disabled, rows gets the first, second and fourth.
        skipBelow = category->disable() ? level : kCategoryPickerNoLevel;
        tree.rows.push_back(category);
    }
}

} // namespace

TRCategoryPickerTree TRCategoryPickerTree::make(const CategoryLevels& categories,
                                                const platform::IndexSet& disallowedIDs,
                                                uint64_t focusID) {
    TRCategoryPickerTree tree;
    // Null entries are dropped up front, as the later steps dereference each category and compare
    // neighbours by level.
    CategoryLevels valid;
    for (const auto& entry : categories)
        if (entry.first)
            valid.push_back(entry);
    for (const auto& [category, level] : valid) {
        // The level is stored on the category itself, where expandRow, collapseRow and the cells
        // read it later. A negative level is stored as 0, since the field is unsigned.
        category->setHierarchyLevel(uint64_t(std::max<int64_t>(level, 0)));
        tree.allCategories.push_back(category);
    }
    // Has to run before the rows are chosen, because categoryPickerOpenAll reads the disable
    // flags.
    categoryPickerMarkDisabled(valid, disallowedIDs);
    // In depth-first order a folder has children exactly when the next entry is deeper; the last
    // entry has none.
    for (size_t i = 0; i < valid.size(); ++i)
        tree.hasChildren[valid[i].first->itemID()] =
            i + 1 < valid.size() && valid[i + 1].second > valid[i].second;
    if (valid.size() > kSmallTreeCount)
        categoryPickerOpenAroundFocus(valid, focusID, tree);
    else
        categoryPickerOpenAll(valid, tree);
    return tree;
}

// --- Making ------------------------------------------------------------------

std::shared_ptr<TRCategoryPickerPanelController> TRCategoryPickerPanelController::
    pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
        const std::shared_ptr<TRUserCategory>& currentCategory, const ItemList& items,
        const std::string& footer, SelectionBlock selection, DismissBlock dismiss) {
    return std::make_shared<TRCategoryPickerPanelController>(
        currentCategory, items, footer, std::move(selection), std::move(dismiss));
}

std::shared_ptr<TRCategoryPickerPanelController>
TRCategoryPickerPanelController::pickerForItemsWithFooterSelectionBlockDismissBlock(
    const ItemList& items, const std::string& footer, SelectionBlock selection,
    DismissBlock dismiss) {
    return pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
        nullptr, items, footer, std::move(selection), std::move(dismiss));
}

// An ID of 0 stands for no current folder: the picker then focuses on the last picked one and
// remembers the new pick. Items that are not folders are ignored here, as just a folder could end
// up inside itself.
TRCategoryPickerPanelController::TRCategoryPickerPanelController(
    const std::shared_ptr<TRUserCategory>& currentCategory, const ItemList& items,
    const std::string& footer, SelectionBlock selection, DismissBlock dismiss)
    : footerText_(footer), selectionBlock_(std::move(selection)), dismissBlock_(std::move(dismiss)),
      currentCategoryID_(currentCategory ? currentCategory->itemID() : 0) {
    for (const auto& item : items)
        if (std::dynamic_pointer_cast<TRUserCategory>(item) && item->itemID() != 0)
            disallowedIDs_.insert(item->itemID());
}

TRCategoryPickerPanelController::~TRCategoryPickerPanelController() = default;

// An ID that was never recorded counts as closed.
bool TRCategoryPickerPanelController::isExpandedItemID(uint64_t itemID) const {
    auto it = expanded_.find(itemID);
    return it != expanded_.end() && it->second;
}

size_t TRCategoryPickerPanelController::indexInAllCategories(uint64_t itemID) const {
    for (size_t i = 0; i < allCategories_.size(); ++i)
        if (allCategories_[i]->itemID() == itemID)
            return i;
    return kCategoryPickerNotFound;
}

// --- Screen ------------------------------------------------------------------

void TRCategoryPickerPanelController::viewDidLoad() {
    TRBasicTablePanelController::viewDidLoad();
    if (contentView())
        contentView()->setUserInteractionEnabled(true);
    if (panelView())
        panelView()->setUserInteractionEnabled(true);
    // The gesture handler and the queued blocks hold the controller weakly, so a panel closed
    // during loading can go away and the late result is dropped.
    std::weak_ptr<TRCategoryPickerPanelController> weak = selfAs<TRCategoryPickerPanelController>();
    if (const auto& table = tableView()) {
        auto press = std::make_shared<platform::LongPressGestureRecognizer>(
            [weak](platform::GestureRecognizer& recognizer) {
                if (auto self = weak.lock())
                    self->handleLongPressTableView(recognizer);
            });
        press->setNumberOfTouchesRequired(1);
        table->addGestureRecognizer(press);
    }
    // A placeholder that gives the table one row until the tree arrives.
    rows_ = {TRUserCategory::userRootCategory()};
    showBusyScreenAnimated(true);

    // Copied on the main queue, so the background block reads no member of the controller.
    const platform::IndexSet disallowed = disallowedIDs_;
    const uint64_t focusID = currentCategoryID_ != 0
                                 ? currentCategoryID_
                                 : TRSettingsDAO::sharedDAO().lastPickedCategoryID();
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([weak, disallowed, focusID] {
            CategoryLevels categories;
            TRUserDataDAO::queryWithBlock(
                [&](TRUserDataDAO& dao) { categories = dao.getAllCategoriesWithIndentLevel(); });
            // The preparation writes levels and disable flags into the categories, so it is
            // finished here before the main queue gets to see them. The shared pointer lets the
            // block be copied without copying the lists, which are then moved into the controller.
            auto tree = std::make_shared<TRCategoryPickerTree>(
                TRCategoryPickerTree::make(categories, disallowed, focusID));
            platform::DispatchQueue::main()->async([weak, tree, focusID] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->installTree(std::move(*tree));
                // After the reload and the new layout have been applied.
                platform::DispatchQueue::main()->async([weak, focusID] {
                    if (auto self = weak.lock())
                        self->scrollToFocusCategory(focusID);
                });
            });
        });
}

void TRCategoryPickerPanelController::installTree(TRCategoryPickerTree tree) {
    hideBusyScreenAnimated(true);
    // Set even when the tree is empty, so the root row switches from its static icon to the normal
    // one at the reload below.
    loaded_ = true;
    // A store that could not be read leaves the root row in place.
    if (!tree.allCategories.empty()) {
        allCategories_ = std::move(tree.allCategories);
        rows_ = std::move(tree.rows);
        hasChildren_ = std::move(tree.hasChildren);
        expanded_ = std::move(tree.expanded);
    }
    if (const auto& table = tableView())
        table->reloadData();
    if (contentView())
        layoutSubviewsOfView(*contentView());
}

// Does nothing if the focus is not among the rows, for instance below a closed folder, or if its
// row is already visible. The row numbers are those of rows_, so this must run after installTree.
void TRCategoryPickerPanelController::scrollToFocusCategory(uint64_t focusID) {
    const auto& table = tableView();
    if (focusID == 0 || !table)
        return;
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row]->itemID() != focusID)
            continue;
        const platform::IndexPath path =
            platform::IndexPath::indexPathForRowInSection(int64_t(row), 0);
        const auto visible = table->indexPathsForVisibleRows();
        if (std::find(visible.begin(), visible.end(), path) == visible.end())
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                path, platform::TableViewScrollPosition::Bottom, true);
        return;
    }
}

void TRCategoryPickerPanelController::clickCloseButton() {
    if (dismissBlock_) {
        // Runs from a local copy, so the callable stays alive if the call replaces the member. It
        // comes before the base class handles the click.
        auto block = dismissBlock_;
        block();
    }
    TRBasicTablePanelController::clickCloseButton();
}

void TRCategoryPickerPanelController::clickBackground() {
    if (dismissBlock_) {
        auto block = dismissBlock_;
        block();
    }
    TRBasicTablePanelController::clickBackground();
}

KSGSize TRCategoryPickerPanelController::panelEstimatedContentSizeThatFit(TRBasicPanel& panel,
                                                                          KSGSize size) {
    KSGSize fit = TRBasicTablePanelController::panelEstimatedContentSizeThatFit(panel, size);
    const double least =
        KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? kMinimumPhoneHeight : kMinimumPadHeight;
    // The floor keeps the panel from shrinking to the placeholder row while the tree loads; a
    // taller estimate is kept as it is.
    fit.height = std::max(fit.height, least);
    return fit;
}

// --- Opening and closing -----------------------------------------------------

void TRCategoryPickerPanelController::categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) {
    const auto& table = tableView();
    if (!table)
        return;
    // The row is looked up at the moment of the tap, because earlier openings and closings shift
    // the rows under existing cells.
    const auto path = table->indexPathForCell(&cell);
    if (!path || path->row < 0 || path->row >= int64_t(rows_.size()))
        return;
    const size_t row = size_t(path->row);
    // Copied out of the vector, since expandRow and collapseRow change rows_ and would invalidate
    // a reference into it.
    std::shared_ptr<TRUserCategory> category = rows_[row];
    const bool expanded = !isExpandedItemID(category->itemID());
    expanded_[category->itemID()] = expanded;
    cell.setExpanded(expanded);
    if (expanded)
        expandRow(row, category);
    else
        collapseRow(row, category);
    table->flashScrollIndicators();
}

// Rebuilds the visible part of the subtree from allCategories_. For levels 1, 2, 3, 2 with the
// first being opened and the second closed, the two entries at level 2 are inserted and the one at
// level 3 is jumped over. Folders further down that were open before come back open, because
// collapseRow leaves their state in expanded_.
void TRCategoryPickerPanelController::expandRow(size_t row,
                                                const std::shared_ptr<TRUserCategory>& category) {
    const size_t start = indexInAllCategories(category->itemID());
    if (start == kCategoryPickerNotFound)
        return;
    const uint64_t level = category->hierarchyLevel();
    std::vector<std::shared_ptr<TRUserCategory>> inserted;
    for (size_t j = start + 1; j < allCategories_.size();) {
        const auto& next = allCategories_[j];
        if (next->hierarchyLevel() <= level)
            break;
        inserted.push_back(next);
        ++j;
        // The entry itself was added above; a closed one has its whole deeper run skipped.
        if (!isExpandedItemID(next->itemID()))
            while (j < allCategories_.size() &&
                   allCategories_[j]->hierarchyLevel() > next->hierarchyLevel())
                ++j;
    }
    // rows_ grows before the table is told, so the row count the table asks for already agrees
    // with the animated insert. collapseRow keeps the same order.
    rows_.insert(rows_.begin() + std::ptrdiff_t(row + 1), inserted.begin(), inserted.end());
    const auto& table = tableView();
    KSUITableView::insertRowsWithCountAfterRowInSectionWithRowAnimation(
        *table, int64_t(inserted.size()), int64_t(row), 0, platform::TableViewRowAnimation::Fade);
    // Brings the opened folder to the middle, which leaves room for the new rows below it.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        platform::IndexPath::indexPathForRowInSection(int64_t(row), 0),
        platform::TableViewScrollPosition::Middle, true);
}

void TRCategoryPickerPanelController::collapseRow(size_t row,
                                                  const std::shared_ptr<TRUserCategory>& category) {
    KSUITableView::IndexSet removed;
    size_t end = row + 1;
    // The visible subtree is the run of deeper rows that follows. With levels 1, 2, 3, 1 from this
    // row on, the next two rows go and the last stays. The indexes are collected before the erase,
    // as the table expects positions from before the deletion.
    while (end < rows_.size() && rows_[end]->hierarchyLevel() > category->hierarchyLevel()) {
        removed.insert(int64_t(end));
        ++end;
    }
    rows_.erase(rows_.begin() + std::ptrdiff_t(row + 1), rows_.begin() + std::ptrdiff_t(end));
    KSUITableView::deleteRowsInSectionWithRowAnimation(*tableView(), removed, 0,
                                                       platform::TableViewRowAnimation::Fade);
}

void TRCategoryPickerPanelController::handleLongPressTableView(
    platform::GestureRecognizer& recognizer) {
    const auto& table = tableView();
    // A long press reports several states as it goes on; acting on Began alone makes one press
    // toggle the folder once.
    if (!table || recognizer.state() != platform::GestureRecognizerState::Began)
        return;
    const auto path = table->indexPathForRowAtPoint(recognizer.locationInView(table.get()));
    if (!path)
        return;
    // A cell scrolled out of view gives null here. A folder without children has nothing to open,
    // so the press is ignored.
    auto cell = std::dynamic_pointer_cast<TRCategoryTreeCell>(table->cellForRowAtIndexPath(*path));
    if (cell && cell->hasChildren())
        categoryTreeCellDidTapTreeNode(*cell);
}

// --- Table -------------------------------------------------------------------

int64_t TRCategoryPickerPanelController::numberOfSectionsInTableView(platform::TableView&) {
    return 1;
}

int64_t TRCategoryPickerPanelController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                        int64_t) {
    return int64_t(rows_.size());
}

std::optional<std::string>
TRCategoryPickerPanelController::tableViewTitleForHeaderInSection(platform::TableView&, int64_t) {
    return categoryPickerLocalized("CategoryPicker_TT");
}

std::optional<std::string>
TRCategoryPickerPanelController::tableViewTitleForFooterInSection(platform::TableView&, int64_t) {
    return footerText_;
}

std::shared_ptr<platform::TableViewCell>
TRCategoryPickerPanelController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                platform::IndexPath indexPath) {
    // A row outside the list gets an empty plain cell instead of an access past the end of rows_.
    if (indexPath.row < 0 || indexPath.row >= int64_t(rows_.size()))
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    const std::shared_ptr<TRUserCategory>& category = rows_[size_t(indexPath.row)];
    // Shortcuts and plain folders use separate reuse pools, so a recycled cell goes back to a row
    // of its own kind.
    const std::string reuseID =
        std::dynamic_pointer_cast<TRUserShortcut>(std::shared_ptr<TRItem>(category)) ? "link"
                                                                                     : "item";
    auto cell = std::dynamic_pointer_cast<TRCategoryTreeCell>(
        tableView.dequeueReusableCellWithIdentifier(reuseID));
    if (!cell)
        cell = std::make_shared<TRCategoryTreeCell>(reuseID,
                                                    selfAs<TRCategoryPickerPanelController>());
    // A recycled cell still carries the values of its last row, so indentation, enabled state,
    // child flag and accessory are set each time, also when they are off. The indentation stops at
    // kMaxIndentationLevel, so deeper folders line up with that level.
    cell->setIndentationLevel(
        std::min<int64_t>(int64_t(category->hierarchyLevel()), kMaxIndentationLevel));
    if (loaded_)
        cell->setItem(category);
    else
        cell->setItemWithStaticIcon(category, category->defaultIconImageForList());
    cell->setEnabled(!category->disable());
    auto children = hasChildren_.find(category->itemID());
    const bool hasChildren = children != hasChildren_.end() && children->second;
    cell->setHasChildren(hasChildren);
    if (hasChildren)
        cell->setExpanded(isExpandedItemID(category->itemID()));
    cell->setAccessoryViewOfType(category->itemID() == currentCategoryID_
                                     ? TRSimpleCellAccessoryTypeCheckmark
                                     : TRSimpleCellAccessoryTypeNone);
    return cell;
}

void TRCategoryPickerPanelController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= int64_t(rows_.size()))
        return;
    std::shared_ptr<TRUserCategory> category = rows_[size_t(indexPath.row)];
    // A moved folder or one below it cannot be the target. The alert appears and the picker stays
    // open for another choice.
    if (category->disable()) {
        KSPopAlertController::showAlertWithMessageInViewController(
            categoryPickerLocalized("CategoryPicker_PickDisabled"), this);
        return;
    }
    // The last picked folder is used as the focus just when there is no current one, so it is
    // saved in that same case.
    const bool remember = currentCategoryID_ == 0;
    SelectionBlock block = selectionBlock_;
    // Runs after the panel is hidden. The block captures copies and not the controller, which may
    // be gone by then, and the pick is stored before the selection block is called.
    hideFromParentViewControllerAnimatedCompletion(true, [block, category, remember] {
        if (remember)
            TRSettingsDAO::sharedDAO().setLastPickedCategoryID(category->itemID());
        if (block)
            block(category);
    });
}
