#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browser/cells/TRCategoryTreeCell.h"
#include "platform/Value.h"
#include "uikit/panel/TRBasicTablePanelController.h"

class TRItem;
class TRUserCategory;

namespace platform {
class GestureRecognizer;
}

// What the category picker shows of the folder tree: every folder under the
// user root (root first, depth-first) with its depth as hierarchyLevel and
// its disable flag, the rows shown first and each folder's children and
// open flags by item id.
struct TRCategoryPickerTree {
    std::vector<std::shared_ptr<TRUserCategory>> allCategories;
    std::vector<std::shared_ptr<TRUserCategory>> rows;
    std::unordered_map<uint64_t, bool> hasChildren;
    std::unordered_map<uint64_t, bool> expanded;

    // Folders being moved (and everything below them) are disabled; trees
    // of more than kSmallTreeCount folders open only along the path to the
    // focus folder, smaller ones open fully except below disabled folders.
    static constexpr size_t kSmallTreeCount = 8;
    static TRCategoryPickerTree
    make(const std::vector<std::pair<std::shared_ptr<TRUserCategory>, int64_t>>& categories,
         const platform::IndexSet& disallowedIDs, uint64_t focusID);
};

// The panel in which the user picks a target folder from the folder tree.
// The folders being moved stay unpickable (a tap explains why); the tree
// opens around the current folder, or the one picked last. The tree is read
// behind the busy screen on a background queue. Main thread only; made with
// the factories (std::make_shared).
class TRCategoryPickerPanelController : public TRBasicTablePanelController,
                                        public TRCategoryTreeCellDelegate {
public:
    using SelectionBlock = std::function<void(const std::shared_ptr<TRUserCategory>& category)>;
    using DismissBlock = std::function<void()>;
    using ItemList = std::vector<std::shared_ptr<TRItem>>;

    static constexpr int64_t kMaxIndentationLevel = 14;
    static constexpr double kMinimumPhoneHeight = 270;
    static constexpr double kMinimumPadHeight = 400;

    static std::shared_ptr<TRCategoryPickerPanelController>
    pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
        const std::shared_ptr<TRUserCategory>& currentCategory, const ItemList& items,
        const std::string& footer, SelectionBlock selection, DismissBlock dismiss);
    static std::shared_ptr<TRCategoryPickerPanelController>
    pickerForItemsWithFooterSelectionBlockDismissBlock(const ItemList& items,
                                                       const std::string& footer,
                                                       SelectionBlock selection,
                                                       DismissBlock dismiss);

    TRCategoryPickerPanelController(const std::shared_ptr<TRUserCategory>& currentCategory,
                                    const ItemList& items, const std::string& footer,
                                    SelectionBlock selection, DismissBlock dismiss);
    ~TRCategoryPickerPanelController() override;

    const std::string& footerText() const { return footerText_; }
    void setFooterText(const std::string& text) { footerText_ = text; }
    const SelectionBlock& selectionBlock() const { return selectionBlock_; }
    void setSelectionBlock(SelectionBlock block) { selectionBlock_ = std::move(block); }
    const DismissBlock& dismissBlock() const { return dismissBlock_; }
    void setDismissBlock(DismissBlock block) { dismissBlock_ = std::move(block); }
    uint64_t currentCategoryID() const { return currentCategoryID_; }
    const platform::IndexSet& disallowedCategoryIDs() const { return disallowedIDs_; }
    const std::vector<std::shared_ptr<TRUserCategory>>& rowsInTable() const { return rows_; }
    // The tree has been read and installed.
    bool isTreeLoaded() const { return loaded_; }
    bool isExpandedItemID(uint64_t itemID) const;

    void categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) override;
    void handleLongPressTableView(platform::GestureRecognizer& recognizer);

    bool willLoadCloseButtonWhenInit() const override { return true; }
    void clickCloseButton() override;
    void clickBackground() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    void viewDidLoad() override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    std::string className() const override { return "TRCategoryPickerPanelController"; }

private:
    void installTree(TRCategoryPickerTree tree);
    void scrollToFocusCategory(uint64_t focusID);
    // Where the category is in the whole list; npos when missing.
    size_t indexInAllCategories(uint64_t itemID) const;
    void expandRow(size_t row, const std::shared_ptr<TRUserCategory>& category);
    void collapseRow(size_t row, const std::shared_ptr<TRUserCategory>& category);

    std::string footerText_;
    SelectionBlock selectionBlock_;
    DismissBlock dismissBlock_;
    uint64_t currentCategoryID_ = 0;
    platform::IndexSet disallowedIDs_;
    std::vector<std::shared_ptr<TRUserCategory>> allCategories_;
    std::vector<std::shared_ptr<TRUserCategory>> rows_;
    std::unordered_map<uint64_t, bool> hasChildren_;
    std::unordered_map<uint64_t, bool> expanded_;
    bool loaded_ = false;
};
