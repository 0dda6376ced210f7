/*
 * Feeds a vertical grid view with one slot per item and works out how much room those slots need.
 * The list mode decides the preferred slot size, the slot class and the row arithmetic, so the
 * switches on it have to agree. The grid asks for a count and then for cells by index; selections
 * come back by index and are passed on as items to the weakly held delegate. A mode change reloads
 * the grid by itself, while replaced items show after a separate reloadList.
 */
#include "browser/picker/TRItemPicker.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "browser/picker/TRItemSlot.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Size;

namespace {

// Has to pair modes with classes as collectionScrollViewCellForIndex does when it makes new slots.
// If the two differed for a mode, its queued slots would fail the type check and not be reused.
const std::type_info& slotTypeOfMode(int64_t mode) {
    switch (mode) {
    case TRItemPickerListModeIcons:
        return typeid(TRItemIconSlot);
    case TRItemPickerListModeLargeTitles:
        return typeid(TRItemLargeTitleSlot);
    default:
        return typeid(TRItemSimpleRowSlot);
    }
}

} // namespace

std::shared_ptr<TRItemPicker>
TRItemPicker::pickerWithItems(Items items, int64_t listMode,
                              const std::shared_ptr<TRItemPickerDelegate>& delegate) {
    auto picker = std::make_shared<TRItemPicker>();
    picker->view_ = KSMakeCollectionScrollView<KSGridVerticalScrollView>(platform::Rect{});
    KSGridVerticalScrollView& view = *picker->view_;
    view.setAllowsMultipleSelection(false);
    view.setAllowsSelection(true);
    view.setDelaysContentTouches(false);
    view.setBackgroundColor(TRUIResourceManager::currentScheme().commonContentLightBGColor());
    view.setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    picker->delegate_ = delegate;
    picker->items_ = std::move(items);
    // Needs view_ in place, because it sets the slot size on the view and reloads it. listMode_
    // starts at 0, so modes 1 to 3 pass the equality check and get their slot size here; 0 would
    // return early and set none.
    picker->setListMode(listMode);
    view.setHandler(picker);
    view.setDataSource(picker);
    return picker;
}

void TRItemPicker::applySlotSize() {
    switch (listMode_) {
    case TRItemPickerListModeRows:
        // No preferred width: one column as wide as the view.
        view_->setPreferSlotSize(Size{0, kRowHeight}, true, false);
        break;
    case TRItemPickerListModeIcons:
        view_->setPreferSlotSize(Size{kIconSlotWidth, kIconSlotHeight}, true, false);
        break;
    case TRItemPickerListModeLargeTitles:
        view_->setPreferSlotSize(Size{kLargeTitleSlotSide, kLargeTitleSlotSide}, true, false);
        break;
    // An unknown mode leaves the slot size of the mode before it.
    default:
        break;
    }
}

void TRItemPicker::setListMode(int64_t mode) {
    if (mode == listMode_)
        return;
    listMode_ = mode;
    // The size goes in before the reload, so that the grid does not lay out new slots at the old
    // mode's size.
    applySlotSize();
    reloadList();
}

void TRItemPicker::reloadList() {
    view_->reloadData();
}

uint64_t TRItemPicker::rowCountForWidth(double width, bool* isFullFill) const {
    uint64_t n = items_.size();
    // Callers that need just the row count may pass null for isFullFill.
    auto answer = [isFullFill](uint64_t rows, bool full) {
        if (isFullFill)
            *isFullFill = full;
        return rows;
    };
    double slotWidth = 0;
    switch (listMode_) {
    case TRItemPickerListModeRows:
        return answer(n, true);
    case TRItemPickerListModeIcons:
        slotWidth = kIconSlotWidth;
        break;
    case TRItemPickerListModeLargeTitles:
        slotWidth = kLargeTitleSlotSide;
        break;
    default:
        return answer(0, true);
    }
    // Rounds down, as a slot that fits in part does not count: icons at width 300 give 300 / 72 =
    // 4.17, so 4 per row. A width below one slot gives 0, which must be caught before the division
    // below.
    uint64_t perRow = width > 0 ? uint64_t(std::floor(width / slotWidth)) : 0;
    if (perRow == 0)
        return answer(0, true);
    // Rounds up: 9 items at 4 per row give (9 + 3) / 4 = 3 rows, not full as 9 % 4 = 1; 8 items
    // give 2 full rows. No items count as 0 rows, full.
    return answer((n + perRow - 1) / perRow, n % perRow == 0);
}

Size TRItemPicker::contentSizeThatFitsWidth(double width) const {
    bool full = true;
    uint64_t rows = rowCountForWidth(width, &full);
    if (rows == 0)
        return Size{0, 0};
    // Three icons at width 300 take 3 * 72 = 216. Four make a full row and keep all 300, though
    // the slots cover 288.
    auto shrunk = [&](double slotWidth) {
        // One row that is not full takes only its slots' width.
        if (rows == 1 && !full)
            return std::min(double(items_.size()) * slotWidth, width);
        return width;
    };
    switch (listMode_) {
    case TRItemPickerListModeRows:
        return Size{width, double(rows) * kRowHeight};
    case TRItemPickerListModeIcons:
        return Size{shrunk(kIconSlotWidth), double(rows) * kIconSlotHeight};
    case TRItemPickerListModeLargeTitles:
        return Size{shrunk(kLargeTitleSlotSide), double(rows) * kLargeTitleSlotSide};
    default:
        return Size{0, 0};
    }
}

uint64_t TRItemPicker::numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) {
    (void)view;
    return items_.size();
}

std::shared_ptr<KSCollectionScrollCell>
TRItemPicker::collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) {
    if (index >= items_.size())
        return nullptr;
    const std::shared_ptr<TRItem>& item = items_[index];
    // Slots of another list mode stay in the queue after a mode change; only
    // those of the current one are reused.
    auto reused = std::dynamic_pointer_cast<TRItemSlot>(view.dequeueReusableCell());
    const TRItemSlot* slot = reused.get();
    // typeid on the dereferenced slot gives its dynamic class, so the match is exact. A slot that
    // fails it is not used, and a new one is made below.
    if (slot && typeid(*slot) == slotTypeOfMode(listMode_)) {
        reused->setItem(item);
        return reused;
    }
    switch (listMode_) {
    case TRItemPickerListModeIcons:
        return TRItemSlot::slotWithItem<TRItemIconSlot>(item);
    case TRItemPickerListModeLargeTitles:
        return TRItemSlot::slotWithItem<TRItemLargeTitleSlot>(item);
    default:
        return TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(item);
    }
}

void TRItemPicker::collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                              uint64_t index) {
    (void)view;
    // setItems does not reload, so the view can still report an index from a longer, earlier list.
    if (index >= items_.size())
        return;
    if (auto d = delegate())
        d->itemPickerDidPickItem(*this, items_[index]);
}

void TRItemPicker::collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView& view,
                                                                uint64_t index) {
    (void)view;
    if (index >= items_.size())
        return;
    if (auto d = delegate())
        d->itemPickerDidDeselectItem(*this, items_[index]);
}
