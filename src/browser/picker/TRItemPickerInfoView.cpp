/*
 * Shows an item picker's grid as a container row under a separator line one unit high. The row
 * asks for a token height and relies on its fill-rest layout style for the remainder;
 * layoutSubviews then divides whatever height it was given.
 */
#include "browser/picker/TRItemPickerInfoView.h"

#include <algorithm>

#include "foundation/log/KSFileLog.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// The least height the row asks for; the container gives it the rest.
constexpr double kPickerRowMinimalHeight = 5;

} // namespace

void TRItemPickerInfoView::defaultInit() {
    TRInfoView::defaultInit();
    setUserInteractionEnabled(true);
    setLayoutStyle(KSRowContainerLayoutStyleFillRest);
    setMargin(platform::EdgeInsets{12, 0, 0, 0});
    seperatorLine_ = TRUIResourceManager::currentScheme().defaultSeperatorLineView();
    addSubview(seperatorLine_);
}

void TRItemPickerInfoView::setItems(const std::optional<TRItemPicker::Items>& items,
                                    int64_t listMode, bool multipleSelection,
                                    const std::shared_ptr<TRItemPickerDelegate>& delegate,
                                    bool detectHeightChange) {
    // Read before the branches, since the second one creates the picker and the height check below
    // needs the earlier state.
    bool hadPicker = itemPicker_ != nullptr;
    if (hadPicker) {
        KSLogError("Can not change items for item picker");
        if (items && !items->empty())
            setNeedsLayout();
    } else if (items && !items->empty()) {
        itemPicker_ = TRItemPicker::pickerWithItems(*items, listMode, delegate);
        addSubview(itemPicker_->view());
        // pickerWithItems sets the grid to single selection, so multiple selection has to be
        // switched on afterwards.
        if (multipleSelection)
            itemPicker_->view()->setAllowsMultipleSelection(true);
        setNeedsLayout();
    }
    // An empty but present list is still reported although it makes no picker; an absent one is
    // reported just when a picker already existed.
    if (detectHeightChange && (hadPicker || items))
        handleHeightChange();
}

double TRItemPickerInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0 || !itemPicker_ || itemPicker_->items().empty())
        return 0;
    return kPickerRowMinimalHeight;
}

void TRItemPickerInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    Rect b = bounds();
    if (seperatorLine_)
        seperatorLine_->setFrame(Rect{0, b.y, b.width, 1});
    // The grid starts below the line; at a height under 1 the clamp gives it 0 instead of a
    // negative height.
    if (itemPicker_)
        itemPicker_->view()->setFrame(Rect{0, b.y + 1, b.width, std::max(0.0, b.height - 1)});
}
