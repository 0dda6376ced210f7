#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/cells/TRCategoryTreeCell.h"
#include "platform/Value.h"
#include "uikit/panel/TRBasicTablePanelController.h"

class TRItem;
class TRUserCategory;

namespace platform {
class GestureRecognizer;
}

// The panel in which the user picks one stored item of a type (optionally
// of some subtypes) from the folder tree: folders that lead to such items
// are open-and-close rows, only the items themselves can be picked. The
// tree is read once, while the panel is made. Main thread only; made with
// std::make_shared.
class TRItemPickerPanelController : public TRBasicTablePanelController,
                                    public TRCategoryTreeCellDelegate {
public:
    using SelectionBlock = std::function<void(const std::shared_ptr<TRItem>& item)>;
    using DismissBlock = std::function<void()>;
    using ItemList = std::vector<std::shared_ptr<TRItem>>;

    // Deeper levels are indented like this one.
    static constexpr int64_t kMaxIndentationLevel = 14;
    static constexpr double kMinimumPhoneHeight = 270;
    static constexpr double kMinimumPadHeight = 400;

    TRItemPickerPanelController(const std::string& title, const std::string& footerText,
                                uint32_t itemType,
                                const std::optional<platform::IndexSet>& subtypes,
                                const std::shared_ptr<TRItem>& initItem, SelectionBlock selection,
                                DismissBlock dismiss);
    ~TRItemPickerPanelController() override;

    const std::string& headerTitle() const { return title_; }
    const std::string& footerText() const { return footerText_; }
    const std::shared_ptr<TRItem>& currentItem() const { return currentItem_; }
    // The rows the open flags show, in tree order.
    ItemList visibleItems() const;
    const ItemList& rowsInTable() const { return rows_; }
    // The indentation level of a listed item or folder (0 below the root).
    uint32_t levelOfItemID(uint64_t itemID) const;
    bool isExpandedItemID(uint64_t itemID) const;

    void categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) override;
    void handleLongPressTableView(platform::GestureRecognizer& recognizer);

    bool willLoadCloseButtonWhenInit() const override { return true; }
    void clickCloseButton() override;
    void clickBackground() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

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

    std::string className() const override { return "TRItemPickerPanelController"; }

private:
    using Tree = std::vector<std::pair<std::shared_ptr<TRUserCategory>, ItemList>>;

    const ItemList* childrenOfCategoryID(uint64_t categoryID) const;
    // Depth-first below the root; only open folders are entered when
    // `openOnly`. Visits every node with its depth below the root.
    void walk(bool openOnly,
              const std::function<void(const std::shared_ptr<TRItem>&, uint32_t)>& visit) const;
    bool isCurrentItem(const TRItem& item) const;

    std::string title_;
    std::string footerText_;
    std::shared_ptr<TRItem> currentItem_;
    SelectionBlock selectionBlock_;
    DismissBlock dismissBlock_;
    Tree tree_;
    std::unordered_map<uint64_t, size_t> treeIndexByID_;
    std::unordered_map<uint64_t, uint32_t> levelsByID_;
    std::unordered_map<uint64_t, bool> expandedByID_;
    ItemList rows_;
};
