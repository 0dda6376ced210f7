/*
 * Lays out a container's subviews in two ways: as rows running down the container, or as a grid of
 * equal slots. In both, one pass measures the content for an offered size and another places the
 * frames, and the two repeat the same arithmetic, so a change to one usually needs its match in
 * the other. The row pass carries a running top edge from row to row. The slot pass works each
 * position out from the subview's index alone.
 */
#include "uikit/container/KSRowContainerView.h"

#include <algorithm>
#include <cmath>

using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

// Answers null for a subview that is not a row; both passes then skip it, and layout leaves its
// frame as it was.
KSRowContainerSubview* ksrowcontainerRowOf(platform::View* view) {
    return dynamic_cast<KSRowContainerSubview*>(view);
}

} // namespace

// Adds up the stacked rows that fit in H, each with its margins. Offered 100 points, rows of 40
// and 50 make 90; a further row of 20 would reach 110 and is passed over.
Size KSRowContainerView::contentSizeThatFits(Size size) {
    const double W = size.width, H = size.height;
    if (W == 0 || H == 0)
        return Size{};
    double sum = 0, overlay = 0;
    for (const auto& view : subviews()) {
        KSRowContainerSubview* row = ksrowcontainerRowOf(view.get());
        if (!row || !row->isVisible())
            continue;
        int32_t style = row->layoutStyle();
        // A filling row takes whatever height is offered, so the answer is at least H and the rows
        // after it are not measured.
        if (style == KSRowContainerLayoutStyleFillRest ||
            style == KSRowContainerLayoutStyleFillBounds)
            return Size{W, std::max(H, sum + overlay)};
        EdgeInsets m = row->margin();
        double h = row->heightThatFitsRowWidth(W - m.left - m.right);
        if (h <= 0 || sum + h + m.top + m.bottom > H)
            continue;
        if (style == KSRowContainerLayoutStyleOverlay) {
            // Overlays do not move the next row down, so they share one top and the tallest of
            // them counts.
            overlay = std::max(overlay, h + m.top + m.bottom);
        } else {
            sum += h + m.top + m.bottom;
            // A stacked row starts at the same top as the overlays before it, so their height
            // stops counting separately.
            overlay = 0;
        }
    }
    return Size{W, sum + overlay};
}

void KSRowContainerView::layoutSubviews() {
    KSContainerView::layoutSubviews();
    const Rect B = bounds();
    const double bottom = B.y + B.height;
    double y = B.y;
    bool overflow = false;
    for (const auto& view : subviews()) {
        KSRowContainerSubview* row = ksrowcontainerRowOf(view.get());
        if (!row)
            continue;
        EdgeInsets m = row->margin();
        double w = B.width - m.left - m.right;
        // A row that gets no room keeps its place and width with zero height.
        Rect empty{m.left, y, w, 0};
        if (overflow) {
            view->setHidden(true);
            view->setFrame(empty);
            continue;
        }
        // An earlier pass may have hidden this row, so it is shown again before the checks below.
        view->setHidden(false);
        if (!row->isVisible()) {
            view->setFrame(empty);
            continue;
        }
        int32_t style = row->layoutStyle();
        if (style == KSRowContainerLayoutStyleFillRest) {
            // With bottom at 300, y at 120 and margins of 10 above and below, the row gets 160.
            // The running top does not move, so a following row starts from the same y.
            double h = bottom - y - m.top - m.bottom;
            if (h < 0) {
                view->setHidden(true);
                view->setFrame(empty);
            } else {
                view->setFrame(Rect{m.left, y + m.top, w, h});
            }
            continue;
        }
        if (style == KSRowContainerLayoutStyleFillBounds) {
            view->setFrame(Rect{B.x + m.left, B.y + m.top,
                                std::max(B.width - m.left - m.right, 0.0),
                                std::max(B.height - m.top - m.bottom, 0.0)});
            // Rows after one that fills the bounds start again from the top, over it.
            y = B.y;
            continue;
        }
        double h = row->heightThatFitsRowWidth(w);
        if (h <= 0) {
            view->setFrame(empty);
            continue;
        }
        if (y > bottom) {
            overflow = true;
            view->setHidden(true);
            view->setFrame(empty);
            continue;
        }
        // y stays put for a hidden row. With bottom at 100 and y at 60, a row of 50 would end at
        // 110 and is hidden, while a following one of 30 ends at 90 and shows.
        if (y + m.top + h + m.bottom > bottom) {
            view->setHidden(true);
            view->setFrame(empty);
            continue;
        }
        view->setFrame(Rect{m.left, y + m.top, w, h});
        if (style == KSRowContainerLayoutStyleStacked)
            y += m.top + h + m.bottom;
    }
}

void KSSlotContainerView::setSlotSize(Size size) {
    if (size == slotSize_)
        return;
    slotSize_ = size;
    setNeedsLayout();
}

void KSSlotContainerView::setSlotMarginY(double margin) {
    if (margin == slotMarginY_)
        return;
    slotMarginY_ = margin;
    setNeedsLayout();
}

// Divides by the slot width, so callers check hasSlots() first. At least one column is answered,
// even when a slot is wider than the view: 80 / 100 gives 0, raised to 1.
int64_t KSSlotContainerView::columnsForWidth(double width) const {
    return std::max<int64_t>(1, int64_t(std::floor(width / slotSize_.width)));
}

Size KSSlotContainerView::contentSizeThatFits(Size size) {
    if (!hasSlots())
        return Size{};
    int64_t n = columnsForWidth(size.width);
    int64_t count = int64_t(subviews().size());
    // Rounds up, so a part-filled row counts whole: 7 subviews in 3 columns give (7 + 2) / 3 = 3
    // rows.
    int64_t rows = (count + n - 1) / n;
    return Size{size.width, slotSize_.height * double(rows)};
}

void KSSlotContainerView::layoutSubviews() {
    KSContainerView::layoutSubviews();
    if (!hasSlots())
        return;
    const Rect B = bounds();
    // At 320 points with slots 100 wide there are 3 columns and a gap of (320 - 300) / 2 = 10,
    // which puts them at 0, 110 and 220.
    int64_t n = columnsForWidth(B.width);
    // A slot larger than the view is cut down to the view's size.
    double w = std::min(slotSize_.width, B.width), h = std::min(slotSize_.height, B.height);
    // The width left over is shared between the columns; one column has
    // no gap to share and sits at the left.
    double gap = n > 1 ? (B.width - double(n) * slotSize_.width) / double(n - 1) : 0;
    int64_t index = 0;
    for (const auto& view : subviews()) {
        int64_t column = index % n, row = index / n;
        view->setFrame(Rect{B.x + double(column) * (slotSize_.width + gap),
                            B.y + double(row) * (h + slotMarginY_), w, h});
        ++index;
    }
}
