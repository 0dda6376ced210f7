/*
 * Keeps the shown cells and the selection in step with inserted, removed and reloaded cells, and
 * handles selecting, highlighting, tapping and editing. Two pieces of state are shared: selected_
 * holds indexes, also of cells that are not shown, and visibleCells_ holds one slot per index from
 * firstVisible_ on. A change re-reads the cell count, renumbers both, then either updates the
 * visible cells or just sets the content size. A tap goes from handleTap, by way of a delayed
 * highlight, to handleTouchUpInsideAtPoint, which changes the selection before it calls the
 * handler.
 */
#include <algorithm>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "ui/UIClock.h"
#include "uikit/collection/KSCollectionScrollView.h"

using platform::GestureRecognizerState;
using platform::Point;

namespace {

// Builds the list for the log line: {2, 5} gives "(2, 5)" and an empty set "()". A length above 1
// means a number already follows the bracket, so a comma is due.
std::string collectionChangesIndexText(const std::set<uint64_t>& indexes) {
    std::string out = "(";
    for (uint64_t i : indexes)
        out += (out.size() > 1 ? ", " : "") + std::to_string(i);
    return out + ")";
}

} // namespace

// --- Insertion, removal, reload. Index sets are in the numbering before
// the change; the data source already holds it.

void KSCollectionScrollView::insertOne(uint64_t i, int32_t kind) {
    if (i >= cellCount_)
        return;
    // Selected indexes from i on move up by one: {2, 5} with an insertion at 3 becomes {2, 6}. The
    // largest one is tested first, so nothing is rebuilt when the whole selection lies before i.
    if (!selected_.empty() && *selected_.rbegin() >= i) {
        std::set<uint64_t> moved;
        for (uint64_t j : selected_)
            moved.insert(j >= i ? j + 1 : j);
        selected_ = std::move(moved);
    }
    // An insertion before the shown cells leaves the slots alone; the same cells just carry
    // numbers one higher.
    if (i < firstVisible_) {
        ++firstVisible_;
        return;
    }
    // The index right after the last slot still passes, so a cell can be appended to the shown
    // ones. With firstVisible_ 10 and 5 slots, 15 goes into slot 5 and 16 is left out.
    if (i > firstVisible_ + visibleCells_->count())
        return;
    auto ds = dataSource_.lock();
    auto cell = ds ? ds->collectionScrollViewCellForIndex(*this, i) : nullptr;
    if (!cell) {
        // The index stays empty; the cells after it keep their places.
        visibleCells_->insertObjectAtIndex(emptySlot_, i - firstVisible_);
        return;
    }
    // The former value is put back instead of false, so a caller that had already turned scroll
    // handling off keeps it off.
    bool old = disableScrollHandling_;
    disableScrollHandling_ = true;
    cell->setFrame(frameForCellAtIndex(i));
    disableScrollHandling_ = old;
    cell->setEditing(editing_, false);
    // A cell from the data source may carry an old selected state. The new index is never in
    // selected_ here, because the renumbering above has just vacated it.
    cell->setSelected(false, false);
    addCell(cell);
    visibleCells_->insertObjectAtIndex(cell, i - firstVisible_);
    startAppearAnimation(kind, cell);
}

// The count is refreshed first because insertOne turns down indexes at or past cellCount_:
// appending to 5 cells uses index 5, which is valid only once the count is 6.
void KSCollectionScrollView::insertCellAtIndex(uint64_t index, int32_t kind) {
    refreshCellCount();
    insertOne(index, kind);
    if (index < firstVisible_ + visibleCellCount())
        updateVisibleCellsAnimated(kind != 0);
    else
        setContentSizeFenced(contentSizeForBounds(bounds()));
}

void KSCollectionScrollView::insertCellsAtIndexes(const std::set<uint64_t>& indexes, int32_t kind) {
    if (indexes.empty())
        return;
    refreshCellCount();
    if (*indexes.rbegin() >= cellCount_)
        return;
    uint64_t k = 0;
    // Ascending order plus the number already inserted gives each cell its final index: {2, 5}
    // inserts at 2 and then at 6. Later insertions all land further on, so they do not move the
    // earlier ones.
    for (uint64_t i : indexes)
        insertOne(i + k++, kind);
    if (*indexes.begin() < firstVisible_ + visibleCellCount())
        updateVisibleCellsAnimated(kind != 0);
    else
        setContentSizeFenced(contentSizeForBounds(bounds()));
}

// Takes one index out of the selection and the slots and closes the gap: with {2, 5} selected,
// removing 3 leaves {2, 4}. A cell before the shown ones only lowers firstVisible_, and one after
// them touches no slot.
void KSCollectionScrollView::removeOne(uint64_t i, int32_t kind) {
    if (!selected_.empty() && *selected_.rbegin() >= i) {
        std::set<uint64_t> moved;
        for (uint64_t j : selected_)
            if (j != i)
                moved.insert(j > i ? j - 1 : j);
        selected_ = std::move(moved);
    }
    if (i < firstVisible_) {
        --firstVisible_;
        return;
    }
    if (i >= firstVisible_ + visibleCells_->count())
        return;
    auto cell = cellOfSlot(visibleCells_->objectAtIndex(i - firstVisible_));
    visibleCells_->removeObjectAtIndex(i - firstVisible_);
    // The count already lacks the removed cell. If 9 was the last of 10 cells and the first
    // visible one, the count is now 9 and firstVisible_ steps back to 8. The test for zero keeps
    // the unsigned index from wrapping when no cells remain.
    if (cellCount_ != 0 && firstVisible_ == cellCount_)
        --firstVisible_;
    startDisappearAnimation(kind, cell);
}

void KSCollectionScrollView::removeCellAtIndex(uint64_t index, int32_t kind) {
    // Checked before the refresh, since the index is in the old numbering; against the new count,
    // removing the last cell would be turned down.
    if (index >= cellCount_)
        return;
    selected_.erase(index);
    refreshCellCount();
    // Taken before removeOne shortens the range. With cells 10 to 14 shown, removing 14 must count
    // as a visible change, but afterwards the end would be 14 and the test below would fail.
    const uint64_t end = firstVisible_ + visibleCellCount();
    removeOne(index, kind);
    if (index < end)
        updateVisibleCellsAnimated(kind != 0);
    else
        setContentSizeFenced(contentSizeForBounds(bounds()));
}

void KSCollectionScrollView::removeCellsAtIndexes(const std::set<uint64_t>& indexes, int32_t kind) {
    if (indexes.empty())
        return;
    for (uint64_t i : indexes)
        selected_.erase(i);
    refreshCellCount();
    const uint64_t first = *indexes.begin();
    const uint64_t end = firstVisible_ + visibleCellCount();
    uint64_t k = 0;
    // Each earlier removal has shifted the rest down by one, so {2, 5} removes 2 and then 4.
    for (uint64_t i : indexes)
        removeOne(i - k++, kind);
    if (first < end)
        updateVisibleCellsAnimated(kind != 0);
    else
        setContentSizeFenced(contentSizeForBounds(bounds()));
}

// Swaps a shown cell for a new one from the data source. An index without a shown cell is skipped,
// and the old cell stays if the data source gives none or the same one again.
void KSCollectionScrollView::reloadCellAtIndex(uint64_t index, int32_t kind) {
    auto old = cellAtIndex(index);
    if (!old)
        return;
    auto ds = dataSource_.lock();
    auto cell = ds ? ds->collectionScrollViewCellForIndex(*this, index) : nullptr;
    if (!cell || cell == old)
        return;
    // The replacement takes over place, selection and editing state from the old cell, so
    // selected_ needs no change and the layout is not redone.
    cell->setFrame(old->frame());
    cell->setSelected(old->selected(), false);
    cell->setEditing(old->editing(), false);
    addCell(cell);
    visibleCells_->setObjectAtIndex(cell, index - firstVisible_);
    startAppearAnimation(kind, cell);
    startDisappearAnimation(kind, old);
}

void KSCollectionScrollView::reloadCellAtIndexes(const std::set<uint64_t>& indexes, int32_t kind) {
    for (uint64_t i : indexes)
        reloadCellAtIndex(i, kind);
}

// --- Selection.

bool KSCollectionScrollView::multipleSelectionInForce() const {
    return editing_ ? allowsMultipleDuringEditing_ : allowsMultipleSelection_;
}

// Governs taps; the select methods below do not look at this flag. A single selected cell stays
// selected when selection is turned off.
void KSCollectionScrollView::setAllowsSelection(bool allows) {
    allowsSelection_ = allows;
    if (tap_)
        tap_->setEnabled(allows);
    if (!allows && selected_.size() >= 2)
        deselectAllCellsAnimated(false);
}

void KSCollectionScrollView::setAllowsMultipleSelection(bool allows) {
    allowsMultipleSelection_ = allows;
    // Clears only when this flag is the one in force. During editing the other flag decides, and a
    // selection of one cell is valid under either.
    if (!allows && selected_.size() >= 2 && !editing_)
        deselectAllCellsAnimated(false);
}

void KSCollectionScrollView::setAllowsMultipleSelectionDuringEditing(bool allows) {
    allowsMultipleDuringEditing_ = allows;
    if (!allows && selected_.size() >= 2 && editing_)
        deselectAllCellsAnimated(false);
}

uint64_t KSCollectionScrollView::firstIndex() const {
    // With no cells, cellCount_ - 1 wraps to the largest unsigned value, so the result is
    // firstVisible_ itself.
    return std::min(firstVisible_, cellCount_ - 1);
}

int64_t KSCollectionScrollView::firstSelectedIndex() const {
    // The set is ordered, so this is the lowest selected index, not the one chosen first.
    return selected_.empty() ? KSNotFound : int64_t(*selected_.begin());
}

void KSCollectionScrollView::selectCell(const CellPtr& cell, bool animated) {
    if (cell && !cell->selected())
        cell->setSelected(true, animated);
}

void KSCollectionScrollView::deselectCell(const CellPtr& cell, bool animated) {
    if (cell && cell->selected())
        cell->setSelected(false, animated);
}

// Records the index even when its cell is not shown; cellAtIndex then gives null and selectCell
// does nothing. With single selection the old choice is cleared first, so at most one index
// remains. The handler is not called from here.
void KSCollectionScrollView::selectCellWithIndex(uint64_t index, bool animated) {
    if (index >= cellCount_)
        return;
    if (!multipleSelectionInForce())
        deselectAllCellsAnimated(animated);
    selected_.insert(index);
    selectCell(cellAtIndex(index), animated);
}

void KSCollectionScrollView::selectCellWithIndexes(const std::set<uint64_t>& indexes,
                                                   bool animated) {
    if (indexes.empty())
        return;
    // The set is ordered, so testing the largest index covers them all. One index out of range
    // rejects the whole request.
    if (*indexes.rbegin() >= cellCount_) {
        KSLogError("can not selecte index out of bounds %@ [%lu]",
                   collectionChangesIndexText(indexes), cellCount_);
        return;
    }
    // With multiple selection the indexes join those already selected. With single selection, one
    // index replaces the old choice and a larger set is ignored.
    if (multipleSelectionInForce()) {
        for (uint64_t i : indexes) {
            selected_.insert(i);
            selectCell(cellAtIndex(i), animated);
        }
    } else if (indexes.size() == 1) {
        selectCellWithIndex(*indexes.begin(), animated);
    }
}

void KSCollectionScrollView::deselectCellWithIndex(uint64_t index, bool animated) {
    if (index >= cellCount_)
        return;
    selected_.erase(index);
    deselectCell(cellAtIndex(index), animated);
}

void KSCollectionScrollView::deselectAllCellsAnimated(bool animated) {
    if (selected_.empty())
        return;
    for (uint64_t i : selected_)
        deselectCell(cellAtIndex(i), animated);
    // Cleared only after the loop, which is still walking the set.
    selected_.clear();
}

// --- Scrolling, highlighting, touches, editing.

void KSCollectionScrollView::scrollToCellWithIndex(uint64_t index, bool animated) {
    const platform::Rect f = frameForCellAtIndex(index);
    const platform::EdgeInsets in = contentInset();
    // Limits the offset to the scrollable range. Without insets, content 1000 high in a view of
    // 400 stops at 600 even for a cell at 800. The outer max comes last so that content shorter
    // than the view rests at the top.
    double y = std::max(std::min(f.y - in.top, contentSize().height + in.bottom - bounds().height),
                        -in.top);
    setContentOffsetAnimated(Point{f.x - in.left, y}, animated);
}

void KSCollectionScrollView::highlightCell(const CellPtr& cell, bool highlighted, bool animated) {
    if (cell && cell->highlighted() != highlighted)
        cell->setHighlighted(highlighted, animated);
}

void KSCollectionScrollView::deHighlightAllCellsAnimated(bool animated) {
    for (const auto& cell : shownCells())
        highlightCell(cell, false, animated);
}

// Leaves at most one shown cell highlighted: the first that contains the point. The others lose
// their highlight, so a point outside all cells clears it everywhere.
void KSCollectionScrollView::highlightCellAtPoint(Point point, bool animated) {
    bool found = false;
    for (const auto& cell : shownCells()) {
        bool hit = !found && collectionRectContains(cell->frame(), point);
        found = found || hit;
        highlightCell(cell, hit, animated);
    }
}

void KSCollectionScrollView::handleTouchUpInsideAtPoint(Point point) {
    // A handler that closes its picker on a choice may let go of the view.
    auto keep = sharedView();
    // Highlights at once, because a quick tap can end before the delayed highlight has run.
    highlightCellAtPoint(point, true);
    const int64_t i = indexForCellAtPoint(point);
    if (i != KSNotFound && i >= 0 && uint64_t(i) < cellCount_) {
        auto handler = handler_.lock();
        // An unselected cell is selected and reported. A selected one is toggled off with multiple
        // selection; with single selection it stays selected and is reported as selected again.
        if (!isSelectedIndex(uint64_t(i))) {
            selectCellWithIndex(uint64_t(i), true);
            if (handler)
                handler->collectionScrollViewDidSelectedCellAtIndex(*this, uint64_t(i));
        } else if (multipleSelectionInForce()) {
            deselectCellWithIndex(uint64_t(i), true);
            if (handler)
                handler->collectionScrollViewDidDeselectedCellAtIndex(*this, uint64_t(i));
            deHighlightAllCellsAnimated(true);
            return;
        } else if (handler) {
            handler->collectionScrollViewDidSelectedCellAtIndex(*this, uint64_t(i));
        }
    }
    deHighlightAllCellsAnimated(true);
}

void KSCollectionScrollView::highlightAfterDelay() {
    // The scheduled call has now run, so its id is dropped and the next touch does not try to
    // cancel it.
    highlightCall_ = 0;
    if (!tap_)
        return;
    auto state = tap_->state();
    // The touch may have ended during the delay; highlighting then would leave a cell lit with
    // nothing to clear it.
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed)
        highlightCellAtPoint(tap_->locationInView(this), true);
}

void KSCollectionScrollView::handleTap(platform::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
    case GestureRecognizerState::Began: {
        if (highlightCall_)
            platform::UIClock::cancel(highlightCall_);
        // The pending call holds the view weakly, so it does not keep the view alive and does
        // nothing once the view is gone.
        std::weak_ptr<View> weakSelf = sharedView();
        highlightCall_ = platform::UIClock::scheduleAfter(0.1, [this, weakSelf] {
            if (weakSelf.lock())
                highlightAfterDelay();
        });
        break;
    }
    case GestureRecognizerState::Ended:
        handleTouchUpInsideAtPoint(recognizer.locationInView(this));
        break;
    case GestureRecognizerState::Cancelled:
    case GestureRecognizerState::Failed:
        deHighlightAllCellsAnimated(true);
        break;
    default:
        break;
    }
}

void KSCollectionScrollView::setEditing(bool editing, bool animated) {
    if (editing == editing_)
        return;
    // The two modes have separate rules for multiple selection, so no selection is carried from
    // one to the other.
    deselectAllCellsAnimated(animated);
    editing_ = editing;
    if (!animated) {
        reloadData();
        return;
    }
    for (const auto& cell : shownCells())
        if (cell->editing() != editing)
            cell->setEditing(editing, true);
}

double KSCollectionScrollView::bestHeightThatFitsWidth(double width) const {
    // Measures for a stand-alone rect instead of the view's bounds, so a width can be tried
    // without resizing the view.
    return contentSizeForBounds(platform::Rect{0, 0, width, 1}).height;
}
