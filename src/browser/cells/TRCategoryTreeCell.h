#pragma once

#include <memory>
#include <string>

#include "browser/cells/TRItemCell.h"
#include "ui/Button.h"

class TRCategoryTreeCell;

class TRCategoryTreeCellDelegate : public TRSimpleCellDelegate {
public:
    // The node of a row with children was tapped; the delegate decides
    // whether the row opens or closes (and sets `expanded`).
    virtual void categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) { (void)cell; }
};

// An item row of a folder tree: a node button over the whole indentation
// opens or closes the row's sub-tree; icon and texts start where the node
// ends. Main thread only.
class TRCategoryTreeCell : public TRItemCell {
public:
    // The side of the node's image, in points.
    static constexpr double kNodeSide = 30;

    TRCategoryTreeCell(const std::string& reuseIdentifier,
                       const std::shared_ptr<TRCategoryTreeCellDelegate>& delegate);

    bool hasChildren() const { return hasChildren_; }
    // NO also clears the node's image.
    void setHasChildren(bool hasChildren);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);

    platform::Button& nodeButton() const { return *nodeButton_; }
    // Tells the delegate, only for a row with children.
    void handleTapNodeButton();

    void layoutSubviews() override;
    void layoutContentsWithLeftPadding(double leftPadding) override;
    std::string className() const override { return "TRCategoryTreeCell"; }

private:
    std::shared_ptr<platform::Button> nodeButton_;
    bool hasChildren_ = false;
    bool expanded_ = false;
};
