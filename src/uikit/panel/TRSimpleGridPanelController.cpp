/*
 * Shows a titled panel with a grid of square slots whose cells come from a block, by index.
 * loadContentView adds title, separator and grid to the panel once the base class has loaded it.
 * The panel's size is then reckoned from the number of cells and the title's width, and the layout
 * pass stacks the three parts from the top. Picking a cell hides the screen and then runs the
 * selection block, while the close button and the backdrop run the dismiss block before the base
 * class handles the tap.
 */
#include "uikit/panel/TRSimpleGridPanelController.h"

#include <algorithm>
#include <cmath>

#include "foundation/runtime/KSDevice.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Room under the grid for the close button.
constexpr double kTrsgpCloseRoom = 24;
constexpr double kTrsgpSeparatorHeight = 1;
// Below the slots of the last row.
constexpr double kTrsgpGridBottomRoom = 4;

} // namespace

std::shared_ptr<TRSimpleGridPanelController>
TRSimpleGridPanelController::controllerWithTitleFooterTextGridCountGridBlockOnSelectionDismiss(
    const std::string& title, const std::optional<std::string>& footerText, uint64_t gridCount,
    GridBlock gridBlock, SelectionBlock onSelection, DismissBlock dismiss) {
    // The screen has to be owned by a shared_ptr, because loadContentView hands the grid shared
    // pointers to it.
    return std::make_shared<TRSimpleGridPanelController>(
        title, footerText, gridCount, std::move(gridBlock), std::move(onSelection),
        std::move(dismiss));
}

TRSimpleGridPanelController::TRSimpleGridPanelController(
    const std::string& title, const std::optional<std::string>& footerText, uint64_t gridCount,
    GridBlock gridBlock, SelectionBlock onSelection, DismissBlock dismiss)
    : footerText_(footerText), gridCount_(gridCount), gridBlock_(std::move(gridBlock)),
      selectionBlock_(std::move(onSelection)), dismissBlock_(std::move(dismiss)) {
    setTitle(title);
}

TRSimpleGridPanelController::~TRSimpleGridPanelController() = default;

platform::Size
TRSimpleGridPanelController::gridViewSizeThatFitWidthMinWidth(double width, double minWidth) const {
    // At least one column even when the width is less than a slot, which also keeps the division
    // below from dividing by zero. With slots of 80, a width of 296 gives 3 columns.
    uint64_t columns = uint64_t(std::max(std::floor(width / kSlotSide), 1.0));
    // Rounds up: 7 cells in 3 columns take (7 + 2) / 3 = 3 rows. No cells give 0 rows, leaving
    // only the bottom room as height.
    const uint64_t rows = (gridCount_ + columns - 1) / columns;
    // A single row is narrowed to its cells, but not below what the title needs. With slots of 80,
    // 2 cells and a title of 200 give 3 columns, 240 wide.
    if (rows == 1)
        columns = std::max(uint64_t(std::max(std::ceil(minWidth / kSlotSide), 1.0)), gridCount_);
    return platform::Size{double(columns) * kSlotSide,
                          double(rows) * kSlotSide + kTrsgpGridBottomRoom};
}

void TRSimpleGridPanelController::viewDidLoad() {
    TRBasicPanelController::viewDidLoad();
    if (contentView())
        contentView()->setUserInteractionEnabled(true);
    if (panelView())
        panelView()->setUserInteractionEnabled(true);
}

void TRSimpleGridPanelController::viewDidAppear(bool animated) {
    // The screen may appear before its first layout pass; whether the grid
    // scrolls is judged on its laid-out size.
    if (auto root = viewIfLoaded())
        root->layoutIfNeeded();
    // Content taller than the grid means some cells are out of sight, and the flash hints at
    // scrolling.
    if (gridView_ && gridView_->contentSize().height > gridView_->bounds().height)
        gridView_->flashScrollIndicators();
    TRBasicPanelController::viewDidAppear(animated);
}

void TRSimpleGridPanelController::loadContentView() {
    // The base call comes first, since the panel is used below without a null test and must be in
    // place by then.
    TRBasicPanelController::loadContentView();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const auto& panel = panelView();
    // Each view is made only when it is missing, so a repeated call adds no second copy. The title
    // text is read at that one moment.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<platform::Label>();
        titleLabel_->setFont(scheme.navBarTitleFont());
        titleLabel_->setTextColor(scheme.navBarTitleColor());
        titleLabel_->setBackgroundColor(platform::Color::clearColor());
        titleLabel_->setTextAlignment(platform::TextAlignment::Center);
        titleLabel_->setText(title());
        panel->addSubview(titleLabel_);
    }
    if (!headerSeperator_) {
        headerSeperator_ = scheme.defaultSeperatorLineView();
        panel->addSubview(headerSeperator_);
    }
    if (!gridView_) {
        // Starts with an empty frame; panelLayoutSubViewsWithinContentBounds gives the real one.
        auto grid = KSMakeCollectionScrollView<KSGridVerticalScrollView>(platform::Rect{});
        grid->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                  platform::ViewAutoresizingFlexibleHeight);
        grid->setBackgroundColor(platform::Color::clearColor());
        grid->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
        auto self = selfAs<TRSimpleGridPanelController>();
        // Both pointers share ownership with self and point at the base class the grid needs for
        // that role.
        grid->setDataSource(std::shared_ptr<KSCollectionScrollViewDataSource>(self, self.get()));
        grid->setHandler(std::shared_ptr<KSCollectionScrollViewHandler>(self, self.get()));
        grid->setAllowsMultipleSelection(false);
        grid->setAllowsMultipleSelectionDuringEditing(true);
        grid->setPreferSlotSize(platform::Size{kSlotSide, kSlotSide}, true, false);
        gridView_ = grid;
        panel->addSubview(grid);
    }
    panel->setNeedsLayout();
}

void TRSimpleGridPanelController::clickCloseButton() {
    if (dismissBlock_) {
        // A copy is run, so the block may safely outlast a change to dismissBlock_ made while it
        // runs.
        auto block = dismissBlock_;
        block();
    }
    TRBasicPanelController::clickCloseButton();
}

void TRSimpleGridPanelController::clickBackground() {
    // A tap on the backdrop reports a dismissal just as the close button does; picking a cell runs
    // the selection block instead.
    if (dismissBlock_) {
        auto block = dismissBlock_;
        block();
    }
    TRBasicPanelController::clickBackground();
}

KSGSize TRSimpleGridPanelController::panelEstimatedContentSizeThatFit(TRBasicPanel& panel,
                                                                      KSGSize size) {
    // Only the width of the base answer is used, as the limit for the columns; the height is
    // worked out here.
    const double w = TRBasicPanelController::panelEstimatedContentSizeThatFit(panel, size).width;
    double t = 0;
    // The title is measured on one line, and its width becomes the least width of a one-row grid.
    if (titleLabel_)
        t = titleLabel_
                ->textRectForBoundsLimitedToNumberOfLines(platform::Rect{0, 0, w, kTitleHeight}, 1)
                .width;
    const platform::Size grid = gridViewSizeThatFitWidthMinWidth(w, t);
    const double most =
        KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? kMaximumPhoneHeight : kMaximumPadHeight;
    // With a title height of 44, a grid of 164 gives 164 + 44 + 1 + 24 = 233. Past the device's
    // limit the height is cut, and the grid scrolls.
    const double height =
        std::min(grid.height + kTitleHeight + kTrsgpSeparatorHeight + kTrsgpCloseRoom, most);
    // The width is the grid's own, a whole number of slots, so no strip is left over beside them.
    return KSGSize{grid.width, height};
}

void TRSimpleGridPanelController::panelLayoutSubViewsWithinContentBounds(
    TRBasicPanel& panel, const platform::Rect& bounds) {
    TRBasicPanelController::panelLayoutSubViewsWithinContentBounds(panel, bounds);
    const double x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    if (titleLabel_)
        titleLabel_->setFrame(platform::Rect{x, y, w, kTitleHeight});
    if (headerSeperator_)
        headerSeperator_->setFrame(platform::Rect{x, y + kTitleHeight, w, kTrsgpSeparatorHeight});
    const double s = y + kTitleHeight + kTrsgpSeparatorHeight;
    // Takes off the same parts the estimate added: 233 - 45 - 24 gives back the grid's 164. Bounds
    // too small for the fixed parts give a height of 0 rather than a negative one.
    if (gridView_)
        gridView_->setFrame(platform::Rect{x, s, w, std::max(h - (s - y) - kTrsgpCloseRoom, 0.0)});
}

uint64_t
TRSimpleGridPanelController::numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) {
    (void)view;
    return gridCount_;
}

std::shared_ptr<KSCollectionScrollCell>
TRSimpleGridPanelController::collectionScrollViewCellForIndex(KSCollectionScrollView& view,
                                                              uint64_t index) {
    (void)view;
    // Index is the cell's place in the grid, passed on unchanged; without a block the answer is
    // null.
    return gridBlock_ ? gridBlock_(index) : nullptr;
}

void TRSimpleGridPanelController::collectionScrollViewDidSelectedCellAtIndex(
    KSCollectionScrollView& view, uint64_t index) {
    (void)view;
    // The block outlives the panel: it runs after the hide has finished.
    auto block = selectionBlock_;
    // The completion captures copies of the block and index and not this, so it does not depend on
    // the screen still being there.
    hideFromParentViewControllerAnimatedCompletion(true, [block, index] {
        if (block)
            block(index);
    });
}
