/*
 * Adds a fold button to an item row and makes room for it. Taps go to the delegate, which answers
 * through setExpanded; the layout shifts the inherited contents by a base indentation and
 * stretches the button over the space left of them.
 */
#include "browser/cells/TRCategoryTreeCell.h"

#include "foundation/image/KSImageNamed.h"
#include "uikit/image/KSImageProcessExtension.h"

TRCategoryTreeCell::TRCategoryTreeCell(const std::string& reuseIdentifier,
                                       const std::shared_ptr<TRCategoryTreeCellDelegate>& delegate)
    : TRItemCell(reuseIdentifier, false, delegate) {
    nodeButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    nodeButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { handleTapNodeButton(); },
        platform::ControlEventTouchUpInside);
    contentView()->addSubview(nodeButton_);
}

void TRCategoryTreeCell::setHasChildren(bool hasChildren) {
    hasChildren_ = hasChildren;
    if (!hasChildren)
        nodeButton_->setImageForState(nullptr, platform::ControlStateNormal);
}

void TRCategoryTreeCell::setExpanded(bool expanded) {
    // The image is set whether or not the row has children, so for a childless row
    // setHasChildren(false) has to come last. For a row with children this call supplies the
    // image.
    expanded_ = expanded;
    auto image = KSImageNamed(expanded ? "button_foldercell_unfolded" : "button_foldercell_folded");
    image = KSImageProcess::resizeImageWithScaleModeForSize(
        image, int64_t(platform::ViewContentMode::ScaleAspectFit),
        KSGSizeMake(kNodeSide, kNodeSide));
    nodeButton_->setImageForState(image, platform::ControlStateNormal);
}

void TRCategoryTreeCell::handleTapNodeButton() {
    if (!hasChildren_)
        return;
    if (auto tree = std::dynamic_pointer_cast<TRCategoryTreeCellDelegate>(delegate()))
        tree->categoryTreeCellDidTapTreeNode(*this);
}

void TRCategoryTreeCell::layoutSubviews() {
    // Set before the base layout, which uses it. A left margin of 16 gives 14, so contents
    // starting at 16 move to 30.
    setBaseIndentationWidth(kNodeSide - contentView()->layoutMargins().left);
    TRItemCell::layoutSubviews();
}

void TRCategoryTreeCell::layoutContentsWithLeftPadding(double leftPadding) {
    (void)leftPadding;
    platform::Rect content = contentView()->bounds();
    // At level 2 with an indentation width of 10 the button is 50 wide, and the left inset of 20
    // keeps the image in its last 30 points.
    double width = indentationWidth() * double(indentationLevel()) + kNodeSide;
    nodeButton_->setFrame(platform::Rect{0, content.y, width, content.height});
    nodeButton_->setImageEdgeInsets(platform::EdgeInsets{0, width - kNodeSide, 0, 0});
}
