/*
 * Measures and places bricks with one shared walk over the subviews, run by contentSizeThatFits
 * without placing and by layoutSubviews with it. In the automatic modes the walk first works out a
 * margin and keeps it together with the width it was made for. That margin is reused until the
 * width differs or setNeedRecaculatedAutoMargin resets the stored width to -1.
 */
#include "uikit/container/KSBrickContainerView.h"

#include <algorithm>
#include <cmath>

using platform::Rect;
using platform::Size;

KSBrickContainerView::KSBrickContainerView(const Rect& frame) : KSContainerView(frame) {}

// The raw brick pointer is the same object as the view beside it and is valid only while that view
// is held, so keep the pair together.
std::vector<std::pair<std::shared_ptr<platform::View>, KSBrickContainerSubview*>>
KSBrickContainerView::bricks() const {
    std::vector<std::pair<std::shared_ptr<platform::View>, KSBrickContainerSubview*>> list;
    for (const auto& view : subviews())
        if (auto* brick = dynamic_cast<KSBrickContainerSubview*>(view.get()))
            list.emplace_back(view, brick);
    return list;
}

void KSBrickContainerView::setDefaultBrickMarginSize(Size size) {
    if (size == defaultMargin_)
        return;
    defaultMargin_ = size;
    actualMargin_ = size;
    setNeedRecaculatedAutoMargin();
    setNeedsLayout();
}

void KSBrickContainerView::setAutoMarginMode(int32_t mode) {
    if (mode == autoMarginMode_)
        return;
    autoMarginMode_ = mode;
    setNeedRecaculatedAutoMargin();
    setNeedsLayout();
}

// Shares out the width the bricks leave free. Three bricks of 80 in 300 leave 60: mode 2 has two
// gaps of 30, mode 1 gives each brick 20. Rounding down keeps the row within the width. Fewer than
// two bricks give -1, which also avoids dividing by zero in mode 2.
double KSBrickContainerView::bestBrickMarginWidthToAverageFitRowWidth(double width) {
    auto list = bricks();
    if (list.size() < 2)
        return -1;
    double sum = 0;
    for (const auto& [view, brick] : list)
        sum += brick->brickSizeThatFitsRowWidth(width).width;
    double count = double(list.size());
    switch (autoMarginMode_) {
    case 2:
        return sum > width ? -1 : std::floor((width - sum) / (count - 1));
    case 1:
        return sum > width ? -1 : std::floor((width - sum) / count);
    case 0:
        return sum + defaultMargin_.width * (count - 1) > width ? -1 : defaultMargin_.width;
    default:
        return defaultMargin_.width;
    }
}

Size KSBrickContainerView::enumerateSubviewsToFitsBoundsLayoutSubviews(const Rect& bounds,
                                                                       bool layout) {
    auto list = bricks();
    if (list.empty())
        return Size{};
    const double W = bounds.width, H = bounds.height;
    if (autoMarginMode_ != 0 && lastMarginWidth_ != W) {
        lastMarginWidth_ = W;
        actualMargin_.width = bestBrickMarginWidthToAverageFitRowWidth(W);
    }
    double x0 = 0;
    if (actualMargin_.width > 0) {
        // Mode 1 puts half a margin before the first brick, so the other half is left after the
        // last.
        x0 = autoMarginMode_ == 1 ? actualMargin_.width / 2 : 0;
    } else {
        actualMargin_ = defaultMargin_;
    }
    const double mx = actualMargin_.width, my = actualMargin_.height;
    double x = x0, rowTop = 0, rowHeight = 0, widthUsed = 0, completedHeight = 0;
    int64_t inRow = 0;
    for (const auto& [view, brick] : list) {
        Size size = brick->brickSizeThatFitsRowWidth(W - x);
        if (layout)
            size = Size{std::min(size.width, W), std::min(size.height, H)};
        // Half a point of overrun is tolerated: in a width of 100, a brick ending at 100.4 stays
        // and one ending at 101 wraps. The first brick of a row is placed however wide it is.
        if (x + size.width > W + 0.5 && inRow > 0) {
            // A row whose bricks all have zero height takes up neither height nor a vertical
            // margin.
            if (rowHeight > 0) {
                completedHeight = rowTop + rowHeight;
                rowTop += rowHeight + my;
            }
            rowHeight = 0;
            x = x0;
            inRow = 0;
        }
        if (layout) {
            double y = autoMarginMode_ == 1 || autoMarginMode_ == 2
                           ? std::round((H - size.height) / 2)
                           : rowTop;
            view->setFrame(Rect{bounds.x + x, bounds.y + y, size.width, size.height});
        }
        widthUsed = std::max(widthUsed, x + size.width);
        rowHeight = std::max(rowHeight, size.height);
        x += size.width + mx;
        ++inRow;
    }
    // If the last row has no height, the answer is the bottom of the last row that had one. After
    // a row of 20 and a margin of 5 that is 20, not 25.
    return Size{widthUsed, rowHeight > 0 ? rowTop + rowHeight : completedHeight};
}

// Measuring also updates the stored margin and its width, so a layout at another width works them
// out again.
Size KSBrickContainerView::contentSizeThatFits(Size size) {
    return enumerateSubviewsToFitsBoundsLayoutSubviews(Rect{0, 0, size.width, size.height}, false);
}

void KSBrickContainerView::layoutSubviews() {
    KSContainerView::layoutSubviews();
    enumerateSubviewsToFitsBoundsLayoutSubviews(bounds(), true);
}

void KSBrickContainerView::reloadAllSubviews() {
    // New bricks can need a different margin at an unchanged width, which the width comparison
    // alone would not notice.
    if (autoMarginMode_ != 0)
        setNeedRecaculatedAutoMargin();
    KSContainerView::reloadAllSubviews();
}
