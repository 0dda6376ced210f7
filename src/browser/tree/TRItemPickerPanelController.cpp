/*
 * Shows a folder tree with items of a given type in a table panel and hands the picked item to a
 * block once the panel has hidden. The constructor reads the tree, marks its folders open and
 * records how deep each node lies. From then on the open flags decide what is visible: rows_ is
 * the flattened list of visible nodes, and a table row number is an index into it. Toggling a
 * folder flips its flag, rebuilds rows_ and animates the table from the old list to the new one.
 * Folder rows can't be picked, and closing by button or background runs the dismiss block instead.
 */
#include "browser/tree/TRItemPickerPanelController.h"

#include <algorithm>

#include "foundation/runtime/KSDevice.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/GestureRecognizers.h"
#include "ui/TableView.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;

namespace {

constexpr double kItemTreeInfoFontSize = 20;

std::string itemTreeLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Orders by itemID, so two objects for the same item compare equal; a null item counts as id 0.
// The ids are compared rather than subtracted because the difference of two uint64_t values need
// not fit an int.
int itemTreeCompareByID(const std::shared_ptr<TRItem>& a, const std::shared_ptr<TRItem>& b) {
    const uint64_t x = a ? a->itemID() : 0;
    const uint64_t y = b ? b->itemID() : 0;
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

TRItemPickerPanelController::TRItemPickerPanelController(
    const std::string& title, const std::string& footerText, uint32_t itemType,
    const std::optional<platform::IndexSet>& subtypes, const std::shared_ptr<TRItem>& initItem,
    SelectionBlock selection, DismissBlock dismiss)
    : title_(title), footerText_(footerText), currentItem_(initItem),
      selectionBlock_(std::move(selection)), dismissBlock_(std::move(dismiss)) {
    // The block must run before queryWithBlock returns: it captures the arguments by reference,
    // and the loop below already reads tree_.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        tree_ = dao.getAllCategoriesWithItemsOfTypeAndSubtypes(itemType, subtypes);
    });
    for (size_t i = 0; i < tree_.size(); ++i) {
        if (!tree_[i].first)
            continue;
        // The index is the position in tree_, counting skipped null entries. emplace keeps the
        // first entry if an id occurs twice.
        treeIndexByID_.emplace(tree_[i].first->itemID(), i);
        expandedByID_[tree_[i].first->itemID()] = true;
    }
    // Needs treeIndexByID_ filled, since walk finds children through it. Closed folders are
    // entered too, so the levels stay valid whatever is opened or closed later.
    walk(false, [this](const std::shared_ptr<TRItem>& node, uint32_t level) {
        levelsByID_[node->itemID()] = level;
    });
    rows_ = visibleItems();
}

TRItemPickerPanelController::~TRItemPickerPanelController() = default;

// Returns null for an id without an entry in tree_, and an empty list for a listed folder that
// holds nothing. The pointer leads into tree_, so it is good only while tree_ is unchanged.
const TRItemPickerPanelController::ItemList*
TRItemPickerPanelController::childrenOfCategoryID(uint64_t categoryID) const {
    auto it = treeIndexByID_.find(categoryID);
    return it == treeIndexByID_.end() ? nullptr : &tree_[it->second].second;
}

// Visits depth-first, each folder before its contents. The first tree_ entry is the root; the walk
// starts with its children at level 0 and not with the root itself. If the root holds folder A
// (containing x) and then y, the visits are A at 0, x at 1, y at 0; with openOnly and A closed
// they are A at 0, y at 0.
void TRItemPickerPanelController::walk(
    bool openOnly,
    const std::function<void(const std::shared_ptr<TRItem>&, uint32_t)>& visit) const {
    if (tree_.empty() || !tree_.front().first)
        return;
    std::function<void(uint64_t, uint32_t)> descend = [&](uint64_t categoryID, uint32_t level) {
        const ItemList* children = childrenOfCategoryID(categoryID);
        if (!children)
            return;
        for (const auto& child : *children) {
            if (!child)
                continue;
            visit(child, level);
            if (!std::dynamic_pointer_cast<TRUserCategory>(child))
                continue;
            // The folder has been visited by now, so a closed one keeps its own row and only its
            // contents are left out.
            if (openOnly && !isExpandedItemID(child->itemID()))
                continue;
            descend(child->itemID(), level + 1);
        }
    };
    descend(tree_.front().first->itemID(), 0);
}

TRItemPickerPanelController::ItemList TRItemPickerPanelController::visibleItems() const {
    ItemList rows;
    walk(true, [&](const std::shared_ptr<TRItem>& node, uint32_t) { rows.push_back(node); });
    return rows;
}

uint32_t TRItemPickerPanelController::levelOfItemID(uint64_t itemID) const {
    auto it = levelsByID_.find(itemID);
    return it == levelsByID_.end() ? 0 : it->second;
}

// An id without a flag counts as closed, so its first toggle opens it.
bool TRItemPickerPanelController::isExpandedItemID(uint64_t itemID) const {
    auto it = expandedByID_.find(itemID);
    return it != expandedByID_.end() && it->second;
}

bool TRItemPickerPanelController::isCurrentItem(const TRItem& item) const {
    return currentItem_ && item.comparableReplacement() == currentItem_->comparableReplacement();
}

// --- Screen ------------------------------------------------------------------

void TRItemPickerPanelController::viewDidLoad() {
    TRBasicTablePanelController::viewDidLoad();
    const auto& table = tableView();
    if (!table)
        return;
    // A weak pointer keeps the handler, which lives on with the table's recognizer, from keeping
    // the controller alive.
    std::weak_ptr<TRItemPickerPanelController> weak = selfAs<TRItemPickerPanelController>();
    auto press = std::make_shared<platform::LongPressGestureRecognizer>(
        [weak](platform::GestureRecognizer& recognizer) {
            if (auto self = weak.lock())
                self->handleLongPressTableView(recognizer);
        });
    press->setNumberOfTouchesRequired(1);
    table->addGestureRecognizer(press);
}

void TRItemPickerPanelController::viewDidAppear(bool animated) {
    TRBasicTablePanelController::viewDidAppear(animated);
    const auto& table = tableView();
    if (!currentItem_ || !table)
        return;
    // The panel appears as soon as it enters the window: its table gets
    // its size from the first layout pass.
    if (auto root = viewIfLoaded())
        root->layoutIfNeeded();
    // Searches only the visible rows, so a current item inside a closed folder causes no
    // scrolling. Rows can be dereferenced unchecked because walk skips null children.
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (!isCurrentItem(*rows_[row]))
            continue;
        const IndexPath path = IndexPath::indexPathForRowInSection(int64_t(row), 0);
        const auto visible = table->indexPathsForVisibleRows();
        if (std::find(visible.begin(), visible.end(), path) == visible.end())
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                path, platform::TableViewScrollPosition::Middle, true);
        return;
    }
}

void TRItemPickerPanelController::clickCloseButton() {
    if (dismissBlock_) {
        // Runs a local copy, so the callable survives even if the block replaces dismissBlock_
        // while running. It is called before the base class starts closing the panel.
        auto block = dismissBlock_;
        block();
    }
    TRBasicTablePanelController::clickCloseButton();
}

void TRItemPickerPanelController::clickBackground() {
    if (dismissBlock_) {
        auto block = dismissBlock_;
        block();
    }
    TRBasicTablePanelController::clickBackground();
}

KSGSize TRItemPickerPanelController::panelEstimatedContentSizeThatFit(TRBasicPanel& panel,
                                                                      KSGSize size) {
    KSGSize fit = TRBasicTablePanelController::panelEstimatedContentSizeThatFit(panel, size);
    // Only a lower bound: a taller estimate from the base class is kept, and the width is left
    // alone.
    const double least =
        KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? kMinimumPhoneHeight : kMinimumPadHeight;
    fit.height = std::max(fit.height, least);
    return fit;
}

// --- Opening and closing -----------------------------------------------------

void TRItemPickerPanelController::categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) {
    const auto& table = tableView();
    if (!table || !cell.item())
        return;
    // Looked up before the rows change, yet still right for the scroll at the end: opening or
    // closing a folder only alters rows below it.
    const auto path = table->indexPathForCell(&cell);
    if (!path)
        return;
    const uint64_t categoryID = cell.item()->itemID();
    const bool expanded = !isExpandedItemID(categoryID);
    expandedByID_[categoryID] = expanded;
    cell.setExpanded(expanded);

    // The old list is needed for the comparison, and rows_ must already be the new one when the
    // table asks for its row count during the update. Closing A in A, x, y gives A, y, so just the
    // row of x goes.
    const ItemList oldRows = rows_;
    rows_ = visibleItems();
    table->beginUpdates();
    KSUITableView::updateRowsInSectionByComparingCellsWithOldCellsUsingComparatorWithRowAnimation<
        std::shared_ptr<TRItem>>(*table, 0, rows_, oldRows, itemTreeCompareByID,
                                 platform::TableViewRowAnimation::Fade);
    table->endUpdates();
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        *path, platform::TableViewScrollPosition::Middle, true);
    table->flashScrollIndicators();
}

// A long press anywhere on a folder row acts like a tap on its tree node. The recognizer reports
// several states during one press; reacting to Began alone toggles the folder once.
void TRItemPickerPanelController::handleLongPressTableView(
    platform::GestureRecognizer& recognizer) {
    const auto& table = tableView();
    if (!table || rows_.empty() || recognizer.state() != platform::GestureRecognizerState::Began)
        return;
    const auto path = table->indexPathForRowAtPoint(recognizer.locationInView(table.get()));
    if (!path)
        return;
    auto cell = std::dynamic_pointer_cast<TRCategoryTreeCell>(table->cellForRowAtIndexPath(*path));
    if (cell && cell->hasChildren())
        categoryTreeCellDidTapTreeNode(*cell);
}

// --- Table -------------------------------------------------------------------

int64_t TRItemPickerPanelController::numberOfSectionsInTableView(platform::TableView&) {
    return 1;
}

int64_t TRItemPickerPanelController::tableViewNumberOfRowsInSection(platform::TableView&, int64_t) {
    // An empty tree still gets one row, for the "no item" text. The cell and selection methods
    // test rows_.empty() as well, since that row has no item behind it.
    return rows_.empty() ? 1 : int64_t(rows_.size());
}

std::optional<std::string>
TRItemPickerPanelController::tableViewTitleForHeaderInSection(platform::TableView&, int64_t) {
    return title_;
}

std::optional<std::string>
TRItemPickerPanelController::tableViewTitleForFooterInSection(platform::TableView&, int64_t) {
    return footerText_;
}

std::shared_ptr<platform::TableViewCell>
TRItemPickerPanelController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                            IndexPath indexPath) {
    if (rows_.empty()) {
        auto info = std::make_shared<TRInfomationCell>(std::string());
        info->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        info->setInfoTextWithFont(itemTreeLocalized("MyMap_No_Item_TT"),
                                  platform::Font::boldSystemFont(kItemTreeInfoFontSize));
        return info;
    }
    if (indexPath.row < 0 || indexPath.row >= int64_t(rows_.size()))
        return std::make_shared<TRInfomationCell>(std::string());
    const std::shared_ptr<TRItem>& item = rows_[size_t(indexPath.row)];
    // A reused cell still carries the settings of its former row, so both branches below set the
    // count and children flags explicitly.
    auto cell = std::dynamic_pointer_cast<TRCategoryTreeCell>(
        tableView.dequeueReusableCellWithIdentifier("item"));
    if (!cell)
        cell = std::make_shared<TRCategoryTreeCell>("item", selfAs<TRItemPickerPanelController>());
    cell->setShowTypeIcon(false);
    // Nodes deeper than the maximum share its indentation, which leaves room for the title.
    cell->setIndentationLevel(
        std::min<int64_t>(levelOfItemID(item->itemID()), kMaxIndentationLevel));
    if (std::dynamic_pointer_cast<TRUserCategory>(item)) {
        cell->setAutoSetSubitemsCount(false);
        // Set for every folder, even an empty one; handleLongPressTableView relies on this flag to
        // tell folders from items.
        cell->setHasChildren(true);
        cell->setExpanded(isExpandedItemID(item->itemID()));
    } else {
        cell->setAutoSetSubitemsCount(true);
        cell->setHasChildren(false);
    }
    cell->setItem(item);
    cell->setAccessoryViewOfType(isCurrentItem(*item) ? TRSimpleCellAccessoryTypeCheckmark
                                                      : TRSimpleCellAccessoryTypeNone);
    return cell;
}

void TRItemPickerPanelController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                                   IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (rows_.empty() || indexPath.row < 0 || indexPath.row >= int64_t(rows_.size()))
        return;
    // The shared pointer is copied because the completion below may run after rows_ is gone.
    std::shared_ptr<TRItem> item = rows_[size_t(indexPath.row)];
    // A tap on a folder row just deselects it, and the panel stays open.
    if (std::dynamic_pointer_cast<TRUserCategory>(item))
        return;
    // The block outlives the panel: it runs once the hide has finished.
    SelectionBlock block = selectionBlock_;
    hideFromParentViewControllerAnimatedCompletion(true, [block, item] {
        if (block)
            block(item);
    });
}
