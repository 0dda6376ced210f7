#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "foundation/collections/KSCircularQueue.h"
#include "ui/ScrollView.h"
#include "uikit/controls/KSTapGestureRecognizer.h"

class KSCollectionScrollView;

// Whether the point lies in the rect (right and bottom edges excluded).
bool collectionRectContains(const platform::Rect& rect, platform::Point point);

// What every cell of a collection view answers. The animated forms default
// to the plain ones.
class KSCollectionScrollCell : public platform::View {
public:
    using platform::View::View;
    virtual void prepareForReuse() {}
    virtual void containerWillDestroy() {}
    bool editing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    bool selected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool highlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);

private:
    bool editing_ = false;
    bool selected_ = false;
    bool highlighted_ = false;
};

class KSCollectionScrollViewDataSource {
public:
    virtual ~KSCollectionScrollViewDataSource() = default;
    virtual uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) = 0;
    // Takes a cell from dequeueReusableCell before making one; null leaves
    // the index empty.
    virtual std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) = 0;
};

class KSCollectionScrollViewHandler {
public:
    virtual ~KSCollectionScrollViewHandler() = default;
    virtual void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView&, uint64_t) {}
    virtual void collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView&, uint64_t) {}
    virtual void collectionScrollViewDidEndScroll(KSCollectionScrollView&) {}
};

// A signed range of cell indexes; the location may be negative and the
// range may run past the last cell.
struct KSCollectionIndexRange {
    int64_t location = 0;
    int64_t length = 0;
};

// A scroll view that keeps only the cells whose frames meet the visible
// area as subviews and recycles the others. The geometry comes from the
// layout subclasses. Main thread only.
class KSCollectionScrollView : public platform::ScrollView {
public:
    using CellPtr = std::shared_ptr<KSCollectionScrollCell>;
    using CellQueue = KSCircularQueue<CellPtr>;

    KSCollectionScrollView();
    ~KSCollectionScrollView() override;
    // Creates the queues and the tap; call once after making the view.
    virtual void initializeData();

    // Not retained.
    void setDataSource(const std::shared_ptr<KSCollectionScrollViewDataSource>& dataSource);
    void setHandler(const std::shared_ptr<KSCollectionScrollViewHandler>& handler) {
        handler_ = handler;
    }
    uint64_t cellCount() const { return cellCount_; }

    CellPtr dequeueReusableCell();
    const std::shared_ptr<KSTapGestureRecognizer>& tapGesture() const { return tap_; }
    void clearReusableData();

    // All bits set means the last cell.
    void reloadDataAndScrollToCellWithIndex(uint64_t index);
    void reloadData() { reloadDataAndScrollToCellWithIndex(0); }
    void addCell(const CellPtr& cell);
    void updateVisibleCellsAnimated(bool animated);
    void startAppearAnimation(int32_t kind, const CellPtr& cell);
    void startDisappearAnimation(int32_t kind, const CellPtr& cell);

    // The data source is changed first, then one of these is called.
    void reloadCellAtIndex(uint64_t index, int32_t kind);
    void reloadCellAtIndexes(const std::set<uint64_t>& indexes, int32_t kind);
    void removeCellAtIndex(uint64_t index, int32_t kind);
    void removeCellsAtIndexes(const std::set<uint64_t>& indexes, int32_t kind);
    void insertCellAtIndex(uint64_t index, int32_t kind);
    void insertCellsAtIndexes(const std::set<uint64_t>& indexes, int32_t kind);

    // A new size, however it came (the view's own setFrame, a superview's
    // autoresizing, layout rules): the content size follows at once and the
    // first visible cell stays in view.
    void frameDidChange(const platform::Rect& oldFrame) override;
    void layoutSubviews() override;

    // Layout, answered by the subclasses.
    virtual KSCollectionIndexRange visibleCellIndexRange() const { return {}; }
    virtual platform::Size contentSizeForBounds(const platform::Rect& bounds) const;
    virtual int64_t indexForCellAtPoint(platform::Point point) const;
    virtual platform::Rect frameForCellAtIndex(uint64_t index) const;

    CellPtr cellAtIndex(uint64_t index) const;
    uint64_t visibleCellCount() const { return visibleCells_ ? visibleCells_->count() : 0; }
    uint64_t reusableCellCount() const { return reusableCells_ ? reusableCells_->count() : 0; }
    uint64_t visibleCellQueueCapacity() const { return visibleCells_->capacity(); }
    uint64_t currentFirstVisibleCellIndex() const { return firstVisible_; }

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows);
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool allows);

    uint64_t firstIndex() const;
    int64_t firstSelectedIndex() const;
    std::set<uint64_t> selectedIndexes() const { return selected_; }
    uint64_t selectedIndexeCount() const { return selected_.size(); }
    bool isSelectedIndex(uint64_t index) const { return selected_.count(index) != 0; }
    void selectCell(const CellPtr& cell, bool animated);
    void deselectCell(const CellPtr& cell, bool animated);
    void selectCellWithIndex(uint64_t index, bool animated);
    void selectCellWithIndexes(const std::set<uint64_t>& indexes, bool animated);
    void deselectCellWithIndex(uint64_t index, bool animated);
    void deselectAllCellsAnimated(bool animated);

    virtual void scrollToCellWithIndex(uint64_t index, bool animated);

    void highlightCell(const CellPtr& cell, bool highlighted, bool animated);
    void deHighlightAllCellsAnimated(bool animated);
    void highlightCellAtPoint(platform::Point point, bool animated);

    void setEditing(bool editing, bool animated);
    bool isEditing() const { return editing_; }

    // Mode bits: 1 recycles cells that left the visible range, 2 adds
    // those that entered it.
    void handleVisibleCellChangesWithMode(uint32_t mode);
    void handleTouchUpInsideAtPoint(platform::Point point);

    // Fits a table cell: the content height for the width.
    double bestHeightThatFitsWidth(double width) const;

    std::string className() const override { return "KSCollectionScrollView"; }

protected:
    void contentOffsetDidChange() override;
    // The visible cells, without the stand-ins of indexes that have none.
    std::vector<CellPtr> shownCells() const;
    // The content size, with the scroll handling fenced.
    void setContentSizeFenced(platform::Size size);
    void layoutVisibleCells();
    bool multipleSelectionInForce() const;

    std::unique_ptr<CellQueue> visibleCells_;
    std::unique_ptr<CellQueue> reusableCells_;
    bool disableScrollHandling_ = false;

private:
    class ScrollDelegate;
    void removeFirstVisibleCellForReuse();
    void removeLastVisibleCellForReuse();
    void recycle(const CellPtr& cell);
    // A visible slot's cell, nil for an index without one.
    CellPtr cellOfSlot(const CellPtr& slot) const { return slot == emptySlot_ ? nullptr : slot; }
    void addFirstVisibleCellForIndex(uint64_t index);
    void addLastVisibleCellForIndex(uint64_t index);
    CellPtr makeCellForIndex(uint64_t index);
    void insertOne(uint64_t index, int32_t kind);
    void removeOne(uint64_t index, int32_t kind);
    void handleTap(platform::GestureRecognizer& recognizer);
    void highlightAfterDelay();
    void refreshCellCount();
    void tellEndScroll();

    std::weak_ptr<KSCollectionScrollViewDataSource> dataSource_;
    std::weak_ptr<KSCollectionScrollViewHandler> handler_;
    std::shared_ptr<ScrollDelegate> scrollDelegate_;
    std::shared_ptr<KSTapGestureRecognizer> tap_;
    uint64_t cellCount_ = 0;
    uint64_t firstVisible_ = 0;
    std::set<uint64_t> selected_;
    bool editing_ = false;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsMultipleDuringEditing_ = false;
    uint64_t highlightCall_ = 0;
    // Holds the place of an index the data source gave no cell, so the
    // visible queue stays in index order (the queue takes no nil). Never a
    // subview, never recycled.
    CellPtr emptySlot_ = std::make_shared<KSCollectionScrollCell>();
};
