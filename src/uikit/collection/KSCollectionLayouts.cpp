/*
 * Turns scroll geometry into cell indexes and frames for three layouts: an even grid, fixed-height
 * rows and view-sized pages, and adds a cell that fades in a selected background. The base view
 * drives them: it asks for the visible index range, clamps it to the real cells, then asks for
 * each cell's frame. Frame, content size, range and hit test must therefore agree on the same row,
 * column or page arithmetic. The visible range may start below zero or run past the last cell.
 */
#include "uikit/collection/KSCollectionLayouts.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSRuntime.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::Point;
using platform::Rect;
using platform::Size;

// --- Grid

void KSGridVerticalScrollView::initializeData() {
    // The queues exist only once the base has been set up and these lines have run; until then the
    // base's visible-cell handling returns early.
    KSCollectionScrollView::initializeData();
    visibleCells_ = std::make_unique<CellQueue>(16, KSCircularQueueMemoryModeExpand);
    reusableCells_ = std::make_unique<CellQueue>(4, KSCircularQueueMemoryModeExpand);
    setPagingEnabled(false);
    setShowsVerticalScrollIndicator(true);
    setShowsHorizontalScrollIndicator(false);
    setAlwaysBounceVertical(true);
    setAlwaysBounceHorizontal(false);
    setDecelerationRate(platform::ScrollViewDecelerationRateNormal);
    setDelaysContentTouches(true);
    // A view with no width yet gets the preferred width here; frameDidChange works it out again
    // when a real frame arrives.
    slotSize_ = slotSizeForBoundsWidth(bounds().width);
}

// Fits whole columns of the preferred width, then widens them to share the space, rounded down to
// whole points. For a width of 320 and a preferred 100, 3 columns fit and each slot is
// floor(106.67) = 106 wide. A view narrower than one preferred slot gives n = 0 and keeps its full
// width as the single column.
Size KSGridVerticalScrollView::slotSizeForBoundsWidth(double w) const {
    const double pw = preferSlotSize_.width;
    const double ph = preferSlotSize_.height;
    double width = w;
    if (w == 0) {
        width = pw > 0 ? pw : 64;
    } else if (pw > 0) {
        double n = std::trunc(w / pw);
        if (n != 0)
            width = std::floor(w / n);
    }
    return Size{width, ph > 0 ? ph : 64};
}

uint64_t KSGridVerticalScrollView::columnsForWidth(double width) const {
    if (slotSize_.width <= 0)
        return 1;
    // With 106-point slots in 320 points this gives 3 columns, and the 2 points left over stay
    // empty on the right. The minimum of 1 keeps the divisions by the column count valid.
    return uint64_t(std::max(1.0, std::trunc(width / slotSize_.width)));
}

void KSGridVerticalScrollView::setPreferSlotSize(Size size, bool updateUI, bool animated) {
    if (size == preferSlotSize_)
        return;
    preferSlotSize_ = size;
    Size slot = slotSizeForBoundsWidth(bounds().width);
    // A new preference can lead to the same slot: at 320 wide, preferring 100 or 105 gives 106
    // both times, so with an equal height nothing has to move.
    if (slot == slotSize_)
        return;
    slotSize_ = slot;
    if (updateUI)
        updateVisibleCellsAnimated(animated);
}

void KSGridVerticalScrollView::frameDidChange(const Rect& oldFrame) {
    // Must come before the base call, which computes the content size and may scroll, both from
    // slotSize_.
    slotSize_ = slotSizeForBoundsWidth(bounds().width);
    KSCollectionScrollView::frameDidChange(oldFrame);
}

void KSGridVerticalScrollView::layoutSubviews() {
    // Cell frames depend on the slot size and the width alone, so a pass with both unchanged has
    // nothing to move.
    if (slotSize_ == lastLayoutSlotSize_ && bounds().width == lastLayoutBoundsWidth_)
        return;
    lastLayoutSlotSize_ = slotSize_;
    lastLayoutBoundsWidth_ = bounds().width;
    KSCollectionScrollView::layoutSubviews();
}

Rect KSGridVerticalScrollView::frameForCellAtIndex(uint64_t i) const {
    const double sw = slotSize_.width, sh = slotSize_.height;
    if (sw == 0 || sh == 0 || bounds().width == 0 || i >= cellCount())
        return Rect{};
    const uint64_t c = columnsForWidth(bounds().width);
    // Cells fill row by row: with 3 columns, index 7 lands in column 1 of row 2.
    return Rect{sw * double(i % c), sh * double(i / c), sw, sh};
}

Size KSGridVerticalScrollView::contentSizeForBounds(const Rect& b) const {
    const double sw = slotSize_.width, sh = slotSize_.height;
    if (sw == 0 || sh == 0 || b.width == 0 || b.height == 0 || cellCount() == 0)
        return Size{};
    const uint64_t c = columnsForWidth(b.width);
    // Rounds the row count up: 7 cells in 3 columns give 6 / 3 + 1 = 3 rows. The empty check above
    // keeps cellCount() - 1 from wrapping.
    return Size{sw * double(c), sh * double((cellCount() - 1) / c + 1)};
}

KSCollectionIndexRange KSGridVerticalScrollView::visibleCellIndexRange() const {
    const double sw = slotSize_.width, sh = slotSize_.height;
    const Rect b = bounds();
    if (sw == 0 || sh == 0 || b.width == 0 || b.height == 0 || cellCount() == 0)
        return {};
    const int64_t c = int64_t(columnsForWidth(b.width));
    // Whole rows from the one under the top edge to the one under the bottom edge, both included.
    // With 3 columns, 64-point rows, an offset of 130 and a height of 200, rows 2 to 5 give
    // location 6 and length 12.
    const int32_t r0 = int32_t(b.y / sh);
    const int32_t r1 = int32_t((b.height + b.y) / sh);
    return {c * r0, c * (int64_t(r1) - r0 + 1)};
}

int64_t KSGridVerticalScrollView::indexForCellAtPoint(Point p) const {
    const double sw = slotSize_.width, sh = slotSize_.height;
    const Rect b = bounds();
    if (sw == 0 || sh == 0 || b.width == 0 || b.height == 0 || cellCount() == 0)
        return KSNotFound;
    // Negative coordinates must go before the conversions to unsigned below, which are undefined
    // for them.
    if (p.x < 0 || p.y < 0)
        return KSNotFound;
    const uint64_t c = columnsForWidth(b.width);
    const uint64_t column = uint64_t(p.x / sw);
    // A point in the leftover strip right of the last column would otherwise count as a cell of
    // the next row.
    if (column >= c)
        return KSNotFound;
    const uint64_t index = c * uint64_t(p.y / sh) + column;
    return index >= cellCount() ? KSNotFound : int64_t(index);
}

// Picks the row to put first so that the target's row shows without running past the end. Here k
// is the number of cells in the full rows that fit, less one row. With 3 columns, 3 fitting rows
// and 20 cells, k is 6: index 4 goes to the top, and index 17 (row start 15) is held back to 18 -
// 6 = 12, which shows the last three rows.
void KSGridVerticalScrollView::scrollToCellWithIndex(uint64_t i, bool animated) {
    const double sw = slotSize_.width, sh = slotSize_.height;
    const Rect b = bounds();
    if (sw == 0 || sh == 0 || b.width == 0 || b.height == 0 || i >= cellCount())
        return;
    const uint64_t c = columnsForWidth(b.width);
    const uint64_t rowStart = (i / c) * c;
    const auto in = contentInset();
    const float rows = std::floor(float(b.height - in.top - in.bottom) / float(sh));
    const int64_t k = int64_t((rows - 1) * float(c));
    const uint64_t last = cellCount() - 1;
    uint64_t target = rowStart;
    if (k < 1)
        target = rowStart;
    else if (int64_t(rowStart) <= k)
        target = 0;
    else
        target = std::min<int64_t>(int64_t(rowStart), int64_t(last - last % c) - k);
    KSCollectionScrollView::scrollToCellWithIndex(target, animated);
}

// --- Rows

void KSRowScrollView::initializeData() {
    KSCollectionScrollView::initializeData();
    visibleCells_ = std::make_unique<CellQueue>(8, KSCircularQueueMemoryModeExpand);
    reusableCells_ = std::make_unique<CellQueue>(2, KSCircularQueueMemoryModeOverwrite);
    setPagingEnabled(false);
    setShowsVerticalScrollIndicator(true);
    setShowsHorizontalScrollIndicator(false);
    setAlwaysBounceVertical(false);
    setAlwaysBounceHorizontal(false);
    setDecelerationRate(platform::ScrollViewDecelerationRateNormal);
}

void KSRowScrollView::layoutSubviews() {
    if (rowHeight_ == lastLayoutRowHeight_ && bounds().width == lastLayoutBoundsWidth_)
        return;
    lastLayoutRowHeight_ = rowHeight_;
    lastLayoutBoundsWidth_ = bounds().width;
    KSCollectionScrollView::layoutSubviews();
}

Rect KSRowScrollView::frameForCellAtIndex(uint64_t i) const {
    return Rect{0, rowHeight_ * double(i), bounds().width, rowHeight_};
}

Size KSRowScrollView::contentSizeForBounds(const Rect& b) const {
    return Size{b.width, rowHeight_ * double(cellCount())};
}

KSCollectionIndexRange KSRowScrollView::visibleCellIndexRange() const {
    const Rect b = bounds();
    if (rowHeight_ <= 0 || cellCount() == 0 || b.height == 0)
        return {};
    // The start is clamped but the end is not. With 44-point rows, an offset of 100 and a height
    // of 200 give rows 2 to 6. Pulled far above the top, the length can turn negative, which the
    // base treats as nothing visible.
    const int32_t first = std::max<int32_t>(0, int32_t(b.y / rowHeight_));
    const int32_t last = int32_t((b.height + b.y) / rowHeight_);
    return {first, int64_t(last) - first + 1};
}

int64_t KSRowScrollView::indexForCellAtPoint(Point p) const {
    if (rowHeight_ == 0 || p.y < 0)
        return KSNotFound;
    // Only the height counts, since a row spans the whole width.
    const uint64_t index = uint64_t(p.y / rowHeight_);
    return index >= cellCount() ? KSNotFound : int64_t(index);
}

// --- Pages

void KSPageScrollView::initializeData() {
    KSCollectionScrollView::initializeData();
    // More than five pages can be visible at once (a view wider than its
    // pages' spacing during a resize, or the buffer page while a swipe spans
    // two): the visible queue grows rather than refusing a cell.
    visibleCells_ = std::make_unique<CellQueue>(5, KSCircularQueueMemoryModeExpand);
    reusableCells_ = std::make_unique<CellQueue>(3, KSCircularQueueMemoryModeOverwrite);
    setPagingEnabled(true);
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setAlwaysBounceVertical(false);
    setAlwaysBounceHorizontal(false);
    setDecelerationRate(platform::ScrollViewDecelerationRateNormal);
    setAllowsSelection(false);
}

void KSPageScrollView::layoutSubviews() {
    // Pages take both dimensions from the view, so a change of height alone also needs a new
    // layout.
    const Size size{bounds().width, bounds().height};
    if (size == lastLayoutBoundsSize_)
        return;
    lastLayoutBoundsSize_ = size;
    KSCollectionScrollView::layoutSubviews();
}

Rect KSPageScrollView::frameForCellAtIndex(uint64_t i) const {
    return Rect{bounds().width * double(i), 0, bounds().width, bounds().height};
}

Size KSPageScrollView::contentSizeForBounds(const Rect& b) const {
    return Size{b.width * double(cellCount()), b.height};
}

KSCollectionIndexRange KSPageScrollView::visibleCellIndexRange() const {
    const Rect b = bounds();
    if (b.width == 0)
        return {};
    const int32_t first = std::max<int32_t>(0, int32_t(b.x / b.width));
    // The 1 taken off keeps a page at rest from counting its neighbour: at width 320 and offset
    // 640, 959 / 320 gives page 2 only, where 960 / 320 would add page 3. At offset 700 both pages
    // 2 and 3 are in range.
    const int32_t last = int32_t((b.x + b.width - 1) / b.width);
    return {first, int64_t(nextPageBuffer_ ? 1 : 0) + last - first + 1};
}

int64_t KSPageScrollView::indexForCellAtPoint(Point p) const {
    if (bounds().width == 0 || p.x < 0)
        return KSNotFound;
    const uint64_t index = uint64_t(p.x / bounds().width);
    return index >= cellCount() ? KSNotFound : int64_t(index);
}

// --- The plain cell

void TRCollectionScrollBasicCell::setSelected(bool flag, bool animated) {
    if (flag == selected())
        return;
    KSCollectionScrollCell::setSelected(flag, animated);
    // The background is made on the first selection, so cells that are never selected carry no
    // extra view. It starts at alpha 0 so that the fade has somewhere to start.
    if (flag && !selectedBackground_) {
        selectedBackground_ = KSUIImageView::initWithResizeableImage(
            KSImageNamed("libKSResources.bundle/menu_selected_row_bg"));
        selectedBackground_->setFrame(bounds());
        selectedBackground_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                                 platform::ViewAutoresizingFlexibleHeight);
        selectedBackground_->setAlpha(0);
        insertSubviewAtIndex(selectedBackground_, 0);
    }
    if (!selectedBackground_)
        return;
    // The animation block holds the background itself rather than the cell, so it stays valid if
    // the cell is released meanwhile.
    auto background = selectedBackground_;
    const double alpha = flag ? 0.5 : 0;
    if (animated)
        View::animateWithDurationAnimations(0.2,
                                            [background, alpha] { background->setAlpha(alpha); });
    else
        background->setAlpha(alpha);
}
