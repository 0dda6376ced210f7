/*
 * Keeps a queue of cells for one unbroken run of indexes starting at firstVisible_, and moves that
 * run as the view scrolls, resizes or reloads. An offset change leads to
 * handleVisibleCellChangesWithMode, which compares the run with the layout's visible range,
 * recycles cells at either end and asks the data source for new ones. An index that gets no cell
 * still takes a slot, filled by emptySlot_, so a slot's position always gives its index.
 * disableScrollHandling_ fences steps that could move the offset while this state is half updated.
 * Layout subclasses must create both queues after the base initializeData.
 */
#include "uikit/collection/KSCollectionScrollView.h"

#include <algorithm>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "ui/UIClock.h"

using platform::GestureRecognizerState;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kCollectionAnimationSeconds = 0.2;

// Where a cell starts when it appears (true) or ends when it goes (false).
platform::AffineTransform collectionAnimationTransform(int32_t kind, bool appearing, Size size) {
    // Fields a kind doesn't set keep the default transform, which is also the resting state of a
    // cell. Kind 1 therefore grows in from half size but only fades when it goes.
    platform::AffineTransform t;
    double sign = appearing ? -1 : 1;
    switch (kind) {
    case 1:
        if (appearing)
            t.a = t.d = 0.5;
        break;
    case 2:
        t.a = t.d = appearing ? 0.5 : 1.2;
        break;
    case 3:
        // An appearing cell starts one height above its place and a disappearing one ends one
        // height below it; kind 4 reverses this, and kinds 5 and 6 do the same sideways.
        t.ty = sign * size.height;
        break;
    case 4:
        t.ty = -sign * size.height;
        break;
    case 5:
        t.tx = sign * size.width;
        break;
    case 6:
        t.tx = -sign * size.width;
        break;
    default:
        break;
    }
    return t;
}

} // namespace

// With the far edges left out, neighbours never share a point: for rows at 0 to 44 and 44 to 88, y
// = 44 belongs to the second alone.
bool collectionRectContains(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.maxX() && p.y >= r.y && p.y < r.maxY();
}

void KSCollectionScrollCell::setEditing(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
}

void KSCollectionScrollCell::setSelected(bool selected, bool animated) {
    (void)animated;
    selected_ = selected;
}

void KSCollectionScrollCell::setHighlighted(bool highlighted, bool animated) {
    (void)animated;
    highlighted_ = highlighted;
}

// The view is its own scroll delegate; this forwards the end of scrolling.
class KSCollectionScrollView::ScrollDelegate : public platform::ScrollViewDelegate {
public:
    // The view owns this object, so the pointer back is a plain one; a shared pointer would keep
    // both alive for good.
    explicit ScrollDelegate(KSCollectionScrollView* owner) : owner_(owner) {}
    void scrollViewDidEndDecelerating(platform::ScrollView&) override { owner_->tellEndScroll(); }
    void scrollViewDidEndDraggingWillDecelerate(platform::ScrollView&, bool decelerate) override {
        // When the scroll goes on decelerating, the end is reported by
        // scrollViewDidEndDecelerating instead, so the handler isn't told twice.
        if (!decelerate)
            owner_->tellEndScroll();
    }

private:
    KSCollectionScrollView* owner_;
};

KSCollectionScrollView::KSCollectionScrollView() = default;

KSCollectionScrollView::~KSCollectionScrollView() {
    // A delayed highlight still pending must not fire on a destroyed view.
    if (highlightCall_)
        platform::UIClock::cancel(highlightCall_);
    // Both shown and waiting cells hear that the container is going, since others may still hold
    // them. Either queue is null if initializeData was never run.
    for (CellQueue* q : {visibleCells_.get(), reusableCells_.get()}) {
        if (!q)
            continue;
        for (const auto& cell : *q)
            if (cell != emptySlot_)
                cell->containerWillDestroy();
    }
}

void KSCollectionScrollView::tellEndScroll() {
    if (auto handler = handler_.lock())
        handler->collectionScrollViewDidEndScroll(*this);
}

void KSCollectionScrollView::initializeData() {
    scrollDelegate_ = std::make_shared<ScrollDelegate>(this);
    setDelegate(scrollDelegate_);
    cellCount_ = 0;
    firstVisible_ = 0;
    disableScrollHandling_ = false;
    allowsSelection_ = true;
    tap_ = std::make_shared<KSTapGestureRecognizer>(
        [this](platform::GestureRecognizer& r) { handleTap(r); });
    tap_->setNumberOfTouchesRequried(1);
    tap_->setEnabled(allowsSelection_);
    addGestureRecognizer(tap_);
    // The tap reports its beginning at touch-down, so a pan made to wait
    // for its failure would fail at once; instead the tap is cancelled once
    // the finger moves 10 points, and the pan takes over.
    selected_.clear();
    setDirectionalLockEnabled(true);
}

void KSCollectionScrollView::setDataSource(
    const std::shared_ptr<KSCollectionScrollViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    // Only the count is read here; cells are not rebuilt until a reload, an update or a scroll
    // asks for them.
    cellCount_ = dataSource ? dataSource->numberOfCellsForCollectionScrollView(*this) : 0;
}

void KSCollectionScrollView::refreshCellCount() {
    auto ds = dataSource_.lock();
    cellCount_ = ds ? ds->numberOfCellsForCollectionScrollView(*this) : 0;
}

KSCollectionScrollView::CellPtr KSCollectionScrollView::dequeueReusableCell() {
    if (!reusableCells_ || reusableCells_->count() == 0)
        return nullptr;
    // Takes from the end that recycle() adds to, so the cell recycled last is used again first.
    return reusableCells_->backDequeue();
}

void KSCollectionScrollView::clearReusableData() {
    if (reusableCells_)
        reusableCells_->removeAllObjects();
}

void KSCollectionScrollView::setContentSizeFenced(Size size) {
    // A changed content size can shift the offset, and contentOffsetDidChange would then add and
    // recycle cells in the middle of an update. Restoring the old value, not false, lets fences
    // nest.
    bool old = disableScrollHandling_;
    disableScrollHandling_ = true;
    setContentSize(size);
    disableScrollHandling_ = old;
}

void KSCollectionScrollView::contentOffsetDidChange() {
    if (!disableScrollHandling_)
        handleVisibleCellChangesWithMode(3);
}

void KSCollectionScrollView::reloadDataAndScrollToCellWithIndex(uint64_t index) {
    if (visibleCells_) {
        for (const auto& cell : *visibleCells_)
            cell->removeFromSuperview();
        visibleCells_->removeAllObjects();
    }
    if (reusableCells_)
        reusableCells_->removeAllObjects();
    // Zeroed before the offset moves: with no cells counted and none queued, the handling set off
    // by setContentOffset returns at once.
    cellCount_ = 0;
    firstVisible_ = 0;
    auto insets = contentInset();
    // Starts at the top left of the inset area: a top inset of 20 gives an offset of -20, while a
    // negative inset gives 0.
    setContentOffset(Point{std::min(-insets.left, 0.0), std::min(-insets.top, 0.0)});
    setContentSizeFenced(Size{0, 0});
    auto ds = dataSource_.lock();
    if (!ds)
        return;
    cellCount_ = ds->numberOfCellsForCollectionScrollView(*this);
    setContentSizeFenced(contentSizeForBounds(bounds()));
    // An empty list has no last cell to scroll to: the row and page layouts
    // would place "the last cell" of none at a wrapped, huge offset.
    if (index != 0 && cellCount_ != 0) {
        if (index == UINT64_MAX)
            index = cellCount_ - 1;
        scrollToCellWithIndex(index, false);
    }
    // Needed even after the scroll above, which may not have moved the offset and so may not have
    // filled the view.
    handleVisibleCellChangesWithMode(3);
}

void KSCollectionScrollView::addCell(const CellPtr& cell) {
    insertSubviewAtIndex(cell, 0);
}

void KSCollectionScrollView::updateVisibleCellsAnimated(bool animated) {
    setContentSizeFenced(contentSizeForBounds(bounds()));
    if (visibleCellCount() == 0 && cellCount_ == 0)
        return;
    if (!animated) {
        handleVisibleCellChangesWithMode(3);
        layoutVisibleCells();
        return;
    }
    // Entering cells are added before the animation and leaving ones recycled only after it, so
    // that both can be seen while the frames move.
    handleVisibleCellChangesWithMode(2);
    std::weak_ptr<View> weakSelf = sharedView();
    View::animateWithDurationAnimationsCompletion(
        kCollectionAnimationSeconds, [this] { layoutVisibleCells(); },
        [this, weakSelf](bool) {
            // The view may be gone when the animation ends, so the weak pointer is checked before
            // this is touched.
            if (weakSelf.lock())
                handleVisibleCellChangesWithMode(1);
        });
}

void KSCollectionScrollView::startAppearAnimation(int32_t kind, const CellPtr& cell) {
    if (!cell || kind == 0)
        return;
    cell->setAlpha(0);
    cell->setTransform(collectionAnimationTransform(
        kind, true, Size{cell->bounds().width, cell->bounds().height}));
    View::animateWithDurationAnimations(kCollectionAnimationSeconds, [cell] {
        cell->setAlpha(1);
        cell->setTransform(platform::AffineTransform{});
    });
}

void KSCollectionScrollView::startDisappearAnimation(int32_t kind, const CellPtr& cell) {
    if (!cell)
        return;
    if (kind == 0) {
        recycle(cell);
        return;
    }
    std::weak_ptr<View> weakSelf = sharedView();
    auto end = collectionAnimationTransform(kind, false,
                                            Size{cell->bounds().width, cell->bounds().height});
    View::animateWithDurationAnimationsCompletion(
        kCollectionAnimationSeconds,
        [cell, end] {
            cell->setAlpha(0);
            cell->setTransform(end);
        },
        [this, weakSelf, cell](bool) {
            // Back to the resting look before the cell is recycled, or its next use would come up
            // transparent and displaced.
            cell->setAlpha(1);
            cell->setTransform(platform::AffineTransform{});
            // The reuse queue belongs to the view, so once the view is gone the cell is only taken
            // off screen.
            if (weakSelf.lock())
                recycle(cell);
            else
                cell->removeFromSuperview();
        });
}

void KSCollectionScrollView::recycle(const CellPtr& cell) {
    reusableCells_->queue(cell);
    cell->prepareForReuse();
    cell->removeFromSuperview();
}

// Drops the front slot, recycling it only if it holds a real cell. firstVisible_ is not changed
// here; the caller has to move it on.
void KSCollectionScrollView::removeFirstVisibleCellForReuse() {
    if (auto cell = cellOfSlot(visibleCells_->dequeue()))
        recycle(cell);
}

void KSCollectionScrollView::removeLastVisibleCellForReuse() {
    if (auto cell = cellOfSlot(visibleCells_->backDequeue()))
        recycle(cell);
}

// Returns a copy, so a caller can go through it while the queue itself changes.
std::vector<KSCollectionScrollView::CellPtr> KSCollectionScrollView::shownCells() const {
    std::vector<CellPtr> cells;
    if (!visibleCells_)
        return cells;
    cells.reserve(visibleCells_->count());
    for (const auto& cell : *visibleCells_)
        if (cell != emptySlot_)
            cells.push_back(cell);
    return cells;
}

KSCollectionScrollView::CellPtr KSCollectionScrollView::makeCellForIndex(uint64_t index) {
    if (index >= cellCount_)
        return nullptr;
    auto ds = dataSource_.lock();
    if (!ds)
        return nullptr;
    auto cell = ds->collectionScrollViewCellForIndex(*this, index);
    if (!cell)
        return nullptr;
    bool old = disableScrollHandling_;
    disableScrollHandling_ = true;
    cell->setFrame(frameForCellAtIndex(index));
    disableScrollHandling_ = old;
    addCell(cell);
    // A recycled cell still carries the state of its former index, so editing and selection are
    // set again from the view's own record.
    cell->setEditing(editing_, false);
    cell->setSelected(isSelectedIndex(index), false);
    return cell;
}

// An index without a cell keeps its place in the queue, so the cells after
// it stay at their own indexes.
void KSCollectionScrollView::addFirstVisibleCellForIndex(uint64_t index) {
    if (index >= cellCount_)
        return;
    auto cell = makeCellForIndex(index);
    // Goes in at the front, so several indexes must be added in falling order and firstVisible_
    // lowered afterwards by the caller.
    visibleCells_->backQueue(cell ? cell : emptySlot_);
}

void KSCollectionScrollView::addLastVisibleCellForIndex(uint64_t index) {
    if (index >= cellCount_)
        return;
    auto cell = makeCellForIndex(index);
    visibleCells_->queue(cell ? cell : emptySlot_);
}

void KSCollectionScrollView::layoutVisibleCells() {
    if (!visibleCells_)
        return;
    bool old = disableScrollHandling_;
    disableScrollHandling_ = true;
    uint64_t i = 0;
    for (const auto& cell : *visibleCells_) {
        if (cell != emptySlot_)
            cell->setFrame(frameForCellAtIndex(firstVisible_ + i));
        ++i;
    }
    disableScrollHandling_ = old;
}

// Brings the held run, b up to but not including e, in line with the wanted one, start up to end.
// Holding 4 to 9 and wanting 6 to 12, mode 3 recycles 4 and 5, sets firstVisible_ to 6 and adds 10
// to 12. Recycling comes first, so the freed cells can serve the new indexes.
void KSCollectionScrollView::handleVisibleCellChangesWithMode(uint32_t mode) {
    if ((cellCount_ == 0 && visibleCellCount() == 0) || !visibleCells_ || !dataSource_.lock())
        return;
    const int64_t b = int64_t(firstVisible_);
    const int64_t n = int64_t(visibleCells_->count());
    const KSCollectionIndexRange range = visibleCellIndexRange();
    int64_t start = range.location;
    int64_t m = 0;
    if (range.length != 0 && range.location + range.length >= 0) {
        // The layout's range is cut to cells that exist: location -3 and length 12 become indexes
        // 0 to 8, or fewer if the list is shorter.
        start = std::max<int64_t>(range.location, 0);
        int64_t last =
            std::min<int64_t>(range.location + range.length - 1, int64_t(cellCount_) - 1);
        m = std::max<int64_t>(last - start + 1, 0);
        if (range.location >= int64_t(cellCount_)) {
            m = 0;
            start = range.location;
        }
    }
    if (n == 0 && m == 0)
        return;
    if (n == 0) {
        if (mode & 2) {
            for (int64_t i = start; i < start + m; ++i)
                addLastVisibleCellForIndex(uint64_t(i));
            firstVisible_ = uint64_t(start);
        }
        return;
    }
    if (m == 0) {
        // With nothing visible the whole run is recycled but firstVisible_ keeps its value, and
        // the empty-queue branch above sets it at the next fill.
        if (mode & 1)
            for (int64_t i = 0; i < n; ++i)
                removeLastVisibleCellForReuse();
        return;
    }
    const int64_t e = b + n;
    const int64_t end = start + m;
    if (mode & 1) {
        if (b < start) {
            // After a jump beyond the held run, stop is limited to e: holding 0 to 5 and wanting
            // 20 to 25 removes six slots, not twenty.
            int64_t stop = std::min(e, start);
            for (int64_t i = b; i < stop; ++i)
                removeFirstVisibleCellForReuse();
            firstVisible_ = uint64_t(stop);
        }
        if (end < e) {
            int64_t count = e - std::max(end, b);
            for (int64_t i = 0; i < count; ++i)
                removeLastVisibleCellForReuse();
        }
    }
    if (mode & 2) {
        if (start < b) {
            // Starts no higher than the wanted end: jumping back from 20 to 25 to 0 to 5 adds 5
            // down to 0 and leaves out the indexes between.
            for (int64_t i = std::min(b, end) - 1; i >= start; --i)
                addFirstVisibleCellForIndex(uint64_t(i));
            firstVisible_ = uint64_t(start);
        }
        if (e < end) {
            int64_t i = std::max(e, start);
            // After a forward jump has emptied the queue, the run starts afresh at i, here 20 in
            // place of the 6 that recycling left behind.
            if (visibleCells_->count() == 0)
                firstVisible_ = uint64_t(i);
            for (; i < end; ++i)
                addLastVisibleCellForIndex(uint64_t(i));
        }
    }
}

void KSCollectionScrollView::frameDidChange(const Rect& oldFrame) {
    platform::ScrollView::frameDidChange(oldFrame);
    const Rect now = frame();
    if (now.width == oldFrame.width && now.height == oldFrame.height)
        return; // a move shows the same cells
    setContentSizeFenced(contentSizeForBounds(bounds()));
    // Asks which cell the old offset meets in the new geometry. If a grid of 64-point rows goes
    // from 3 columns to 2 at offset 128, the first cell changes from 6 to 4, so the view scrolls
    // to bring 6 back.
    if (int64_t(firstVisible_) == indexForCellAtPoint(contentOffset()))
        handleVisibleCellChangesWithMode(3);
    else
        scrollToCellWithIndex(firstVisible_, false);
}

void KSCollectionScrollView::layoutSubviews() {
    layoutVisibleCells();
}

Size KSCollectionScrollView::contentSizeForBounds(const Rect& bounds) const {
    (void)bounds;
    return Size{0, 0};
}

// This fallback searches only the queued cells, so an index off screen or without a cell is not
// found. The layouts that compute the index from the point have no such limit.
int64_t KSCollectionScrollView::indexForCellAtPoint(Point point) const {
    if (!visibleCells_)
        return KSNotFound;
    uint64_t i = 0;
    for (const auto& cell : *visibleCells_) {
        if (cell != emptySlot_ && collectionRectContains(cell->frame(), point))
            return int64_t(firstVisible_ + i);
        ++i;
    }
    return KSNotFound;
}

Rect KSCollectionScrollView::frameForCellAtIndex(uint64_t index) const {
    (void)index;
    return Rect{};
}

KSCollectionScrollView::CellPtr KSCollectionScrollView::cellAtIndex(uint64_t index) const {
    // An index before the run must stop here, as the unsigned subtraction below would wrap.
    if (!visibleCells_ || index < firstVisible_)
        return nullptr;
    return cellOfSlot(visibleCells_->objectAtIndex(index - firstVisible_));
}
