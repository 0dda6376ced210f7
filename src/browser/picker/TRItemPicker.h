#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "uikit/collection/KSCollectionLayouts.h"

class TRItem;
class TRItemPicker;

// List modes of item pickers (stored by callers as a signed integer).
enum TRItemPickerListMode : int64_t {
    TRItemPickerListModeRows = 1,
    TRItemPickerListModeIcons = 2,
    TRItemPickerListModeLargeTitles = 3,
};

// Both optional.
class TRItemPickerDelegate {
public:
    virtual ~TRItemPickerDelegate() = default;
    virtual void itemPickerDidPickItem(TRItemPicker& picker, const std::shared_ptr<TRItem>& item) {
        (void)picker;
        (void)item;
    }
    virtual void itemPickerDidDeselectItem(TRItemPicker& picker,
                                           const std::shared_ptr<TRItem>& item) {
        (void)picker;
        (void)item;
    }
};

// The data source and handler of a grid that lists items as slots in one
// of three list modes: rows, icons with titles, large titles. Owns the grid
// view; the grid holds the picker weakly, so the picker's owner keeps it.
// Main thread only.
class TRItemPicker : public KSCollectionScrollViewDataSource,
                     public KSCollectionScrollViewHandler,
                     public std::enable_shared_from_this<TRItemPicker> {
public:
    using Items = std::vector<std::shared_ptr<TRItem>>;

    static constexpr double kRowHeight = 52;
    static constexpr double kIconSlotWidth = 72;
    static constexpr double kIconSlotHeight = 94;
    static constexpr double kLargeTitleSlotSide = 64;

    // Makes the grid (zero frame, single selection, touches not delayed)
    // and becomes its data source and handler.
    static std::shared_ptr<TRItemPicker>
    pickerWithItems(Items items, int64_t listMode,
                    const std::shared_ptr<TRItemPickerDelegate>& delegate);

    const Items& items() const { return items_; }
    // Does not reload the list.
    void setItems(Items items) { items_ = std::move(items); }
    int64_t listMode() const { return listMode_; }
    void setListMode(int64_t mode);
    const std::shared_ptr<KSGridVerticalScrollView>& view() const { return view_; }
    // Not retained.
    std::shared_ptr<TRItemPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRItemPickerDelegate>& d) { delegate_ = d; }

    void reloadList();
    // Rows the items take at the width; *isFullFill tells whether the last
    // row is full.
    uint64_t rowCountForWidth(double width, bool* isFullFill) const;
    // The size the list needs at the width (zero for no rows).
    platform::Size contentSizeThatFitsWidth(double width) const;

    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t index) override;
    void collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView& view,
                                                      uint64_t index) override;

    TRItemPicker() = default;

private:
    void applySlotSize();

    Items items_;
    int64_t listMode_ = 0;
    std::shared_ptr<KSGridVerticalScrollView> view_;
    std::weak_ptr<TRItemPickerDelegate> delegate_;
};
