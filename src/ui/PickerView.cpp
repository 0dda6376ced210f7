/*
 * Shows columns of rows as wheels, each with its selected row in the vertical middle. Row counts
 * come from the data source and are cached on first need; titles, widths and row heights are asked
 * of the delegate whenever they are used. Touches are turned into a column and a row from the same
 * geometry that drawing uses, then go through userSelect, which stores the row and tells the
 * delegate. Code that reads rows_ or selected_ must first make sure they are loaded.
 */
#include "ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "ui/Touch.h"

namespace platform {

namespace {

// Movement below this is a tap.
constexpr double kPvTapSlop = 8;

} // namespace

PickerView::PickerView() : View(Rect{0, 0, 320, kDefaultHeight}) {
    setContentMode(ViewContentMode::Redraw);
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

PickerView::PickerView(const Rect& frame) : View(frame) {
    setContentMode(ViewContentMode::Redraw);
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

void PickerView::setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    // Row counts are fetched again at the next query. Selections stay and are clamped to the new
    // counts then.
    loaded_ = false;
    setNeedsDisplay();
}

void PickerView::setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate) {
    delegate_ = delegate;
    setNeedsDisplay();
}

void PickerView::ensureLoaded() const {
    if (loaded_)
        return;
    // Set before the data source is asked, so that a call from it back into the picker does not
    // start loading again without end.
    loaded_ = true;
    auto ds = dataSource();
    auto& self = const_cast<PickerView&>(*this);
    int64_t n = ds ? std::max<int64_t>(0, ds->numberOfComponentsInPickerView(self)) : 0;
    rows_.assign(size_t(n), 0);
    // Resizing keeps the earlier selections, and added columns start at row 0. The loop then fits
    // each one: row 7 in a column that now has 3 rows becomes row 2. Zero rows are handled apart
    // because std::clamp needs an upper bound that is not below the lower.
    selected_.resize(size_t(n), 0);
    for (int64_t c = 0; c < n; ++c) {
        rows_[size_t(c)] = std::max<int64_t>(0, ds->pickerViewNumberOfRowsInComponent(self, c));
        int64_t& s = selected_[size_t(c)];
        s = rows_[size_t(c)] == 0 ? 0 : std::clamp<int64_t>(s, 0, rows_[size_t(c)] - 1);
    }
}

void PickerView::reloadAllComponents() {
    loaded_ = false;
    ensureLoaded();
    setNeedsDisplay();
}

void PickerView::reloadComponent(int64_t component) {
    ensureLoaded();
    auto ds = dataSource();
    if (!ds || component < 0 || component >= numberOfComponents())
        return;
    int64_t n = std::max<int64_t>(0, ds->pickerViewNumberOfRowsInComponent(*this, component));
    rows_[size_t(component)] = n;
    int64_t& s = selected_[size_t(component)];
    s = n == 0 ? 0 : std::clamp<int64_t>(s, 0, n - 1);
    setNeedsDisplay();
}

int64_t PickerView::numberOfComponents() const {
    ensureLoaded();
    return int64_t(rows_.size());
}

int64_t PickerView::numberOfRowsInComponent(int64_t component) const {
    ensureLoaded();
    if (component < 0 || component >= int64_t(rows_.size()))
        return 0;
    return rows_[size_t(component)];
}

// Answers -1 for a column that is out of range or has no rows, although selected_ holds 0 for an
// empty one.
int64_t PickerView::selectedRowInComponent(int64_t component) const {
    if (numberOfRowsInComponent(component) == 0)
        return -1;
    return selected_[size_t(component)];
}

// Does not call the delegate; a selection made by touch does, through userSelect.
void PickerView::selectRowInComponentAnimated(int64_t row, int64_t component, bool animated) {
    (void)animated;
    int64_t n = numberOfRowsInComponent(component);
    if (n == 0)
        return;
    selected_[size_t(component)] = std::clamp<int64_t>(row, 0, n - 1);
    setNeedsDisplay();
}

double PickerView::widthForComponent(int64_t component) const {
    auto dg = delegate();
    double w = dg ? dg->pickerViewWidthForComponent(const_cast<PickerView&>(*this), component) : -1;
    // A negative width means no preference, while 0 is taken as given and leaves the column
    // undrawn. The default shares out what remains after a gap on both sides of each column, so n
    // columns have n + 1 gaps.
    if (w >= 0)
        return w;
    int64_t n = std::max<int64_t>(1, numberOfComponents());
    return std::max(0.0, (bounds().width - kComponentSpacing * double(n + 1)) / double(n));
}

double PickerView::rowHeightForComponent(int64_t component) const {
    auto dg = delegate();
    double h =
        dg ? dg->pickerViewRowHeightForComponent(const_cast<PickerView&>(*this), component) : -1;
    return h >= 0 ? h : kDefaultRowHeight;
}

Size PickerView::rowSizeForComponent(int64_t component) const {
    if (component < 0 || component >= numberOfComponents())
        return Size{};
    return Size{widthForComponent(component), rowHeightForComponent(component)};
}

Rect PickerView::rectForComponent(int64_t component) const {
    int64_t n = numberOfComponents();
    if (component < 0 || component >= n)
        return Rect{};
    // Only the gaps between columns count here, as the group is centred as a whole. With default
    // widths that leaves one kComponentSpacing at each side.
    double total = kComponentSpacing * double(n - 1);
    for (int64_t c = 0; c < n; ++c)
        total += widthForComponent(c);
    double x = (bounds().width - total) / 2;
    for (int64_t c = 0; c < component; ++c)
        x += widthForComponent(c) + kComponentSpacing;
    return Rect{x, 0, widthForComponent(component), bounds().height};
}

Size PickerView::sizeThatFits(Size size) const {
    int64_t n = numberOfComponents();
    double total = kComponentSpacing * double(n + 1);
    auto dg = delegate();
    for (int64_t c = 0; c < n; ++c) {
        double w = dg ? dg->pickerViewWidthForComponent(const_cast<PickerView&>(*this), c) : -1;
        total += w >= 0 ? w : (size.width - kComponentSpacing * double(n + 1)) / double(n);
    }
    return Size{std::min(size.width, std::max(total, 0.0)), kDefaultHeight};
}

int64_t PickerView::componentAtX(double x) const {
    for (int64_t c = 0; c < numberOfComponents(); ++c) {
        Rect r = rectForComponent(c);
        // Each column also owns half the gap on either side, so a touch between two columns still
        // finds one. The right edge is exclusive, which gives the middle of a gap to the
        // right-hand column.
        if (x >= r.x - kComponentSpacing / 2 && x < r.maxX() + kComponentSpacing / 2)
            return c;
    }
    return -1;
}

void PickerView::userSelect(int64_t component, int64_t row) {
    int64_t n = numberOfRowsInComponent(component);
    if (n == 0)
        return;
    row = std::clamp<int64_t>(row, 0, n - 1);
    if (row == selected_[size_t(component)])
        return;
    // Stored before the delegate is told, so a delegate that asks for the selected row gets the
    // new one. Landing on the row already selected reports nothing.
    selected_[size_t(component)] = row;
    setNeedsDisplay();
    if (auto dg = delegate())
        dg->pickerViewDidSelectRowInComponent(*this, row, component);
}

void PickerView::touchesBegan(const TouchList& touches, const Event& event) {
    (void)event;
    if (!touches.empty())
        touchStart_ = touches.front()->locationInView(this);
}

void PickerView::touchesEnded(const TouchList& touches, const Event& event) {
    (void)event;
    if (touches.empty())
        return;
    Point end = touches.front()->locationInView(this);
    // The column is taken from where the touch began, so a drag that drifts sideways still turns
    // the wheel it started on.
    int64_t c = componentAtX(touchStart_.x);
    if (c < 0 || numberOfRowsInComponent(c) == 0)
        return;
    double h = rowHeightForComponent(c);
    if (h <= 0)
        return;
    double dy = end.y - touchStart_.y;
    int64_t current = selected_[size_t(c)];
    if (std::abs(dy) < kPvTapSlop && std::abs(end.x - touchStart_.x) < kPvTapSlop)
        // A tap: the row drawn under the finger.
        userSelect(c, current + int64_t(std::lround((end.y - bounds().height / 2) / h)));
    else
        // Dragging the wheel down shows earlier rows.
        userSelect(c, current - int64_t(std::lround(dy / h)));
}

void PickerView::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx)
        return;
    Rect b = bounds();
    auto dg = delegate();
    double mid = b.height / 2;
    for (int64_t c = 0; c < numberOfComponents(); ++c) {
        Rect col = rectForComponent(c);
        double h = rowHeightForComponent(c);
        if (h <= 0 || col.width <= 0)
            continue;
        int64_t n = numberOfRowsInComponent(c);
        int64_t sel = selected_[size_t(c)];
        // Bounds the loop to rows near the middle, however long the column is. With mid 100 and
        // rows of 40 it tries 4 rows each way, and the check below drops those that would not fit
        // whole, leaving 5.
        int64_t reach = int64_t(std::ceil(mid / h)) + 1;
        for (int64_t r = std::max<int64_t>(0, sel - reach); r < n && r <= sel + reach; ++r) {
            double y = mid - h / 2 + double(r - sel) * h;
            if (y < 0 || y + h > b.height)
                continue;
            std::string title = dg ? dg->pickerViewTitleForRowForComponent(*this, r, c) : "";
            TextAttributes a;
            a.font = Font::systemFont(r == sel ? 21 : 18);
            a.alignment = TextAlignment::Center;
            a.lineBreak = LineBreakMode::TruncateTail;
            // The selected row is fully opaque and each step away loses a quarter: 0.75, 0.5, then
            // 0.25 for all further rows.
            double fade = std::max(0.25, 1 - std::abs(double(r - sel)) * 0.25);
            a.color = Color{0, 0, 0, fade};
            // An empty title is measured as "X" so that it still has a line height to centre by.
            double th = measureText(title.empty() ? "X" : title, a, Size{col.width, h}).height;
            drawText(*ctx, title, Rect{col.x, y + (h - th) / 2, col.width, h}, a);
        }
    }
    // Painted after the titles, so the band lies over them and has to stay translucent. Its height
    // comes from the first column even when others differ.
    if (showsSelectionIndicator_ && numberOfComponents() > 0) {
        double h = rowHeightForComponent(0);
        ctx->setFillColor(Color{0.46, 0.46, 0.5, 0.12});
        ctx->fillRect(Rect{kComponentSpacing, mid - h / 2, b.width - 2 * kComponentSpacing, h});
    }
}

} // namespace platform
