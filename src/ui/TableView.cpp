/*
 * Lays out a scrolling list of sections and rows while keeping views just for what is on screen.
 * Answers from the data source and delegate are measured into sections_, from which rects, hit
 * tests and scroll targets are worked out. Offset changes and layout passes run
 * layoutVisibleContent, which measures again if loaded_ is false, recycles cells that left, asks
 * for missing ones and then places headers and footers. Selection and editing state is held by
 * index path in the table, and cells are brought in line with it when configured.
 */
#include "ui/TableView.h"

#include <algorithm>

#include "foundation/log/KSFileLog.h"

namespace platform {

namespace {

// Fallback heights for when neither the delegate nor the table's own property gives one. An
// untitled plain header or footer falls back to 0 instead.
constexpr double kTvPlainHeaderWithTitle = 28;
constexpr double kTvGroupedHeaderWithTitle = 38;
constexpr double kTvGroupedHeaderEmpty = 18;
constexpr double kTvGroupedFooterEmpty = 18;

} // namespace

// With no rows the footer follows straight after the header, as rowsTop already lies below it.
// rowTops must be current, so relayoutSectionTops has to run after rowHeights change.
double TableView::SectionInfo::bottom() const {
    double rowsEnd = rowTops.empty() ? rowsTop : rowTops.back() + rowHeights.back();
    return rowsEnd + footerHeight;
}

TableView::TableView(TableViewStyle style) : style_(style) {
    initTableView();
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    initTableView();
}

TableView::~TableView() {
    // Cells may outlive the table in someone's hands: they forget it.
    for (const auto& [ip, cell] : visibleCells_)
        cell->setTableView(nullptr);
    for (const auto& [id, cells] : cellPool_)
        for (const auto& cell : cells)
            cell->setTableView(nullptr);
    // The dragged cell may be missing from visibleCells_, since dropAllVisible clears the map
    // while recycleCell leaves that cell alone.
    if (reorderCell_)
        reorderCell_->setTableView(nullptr);
}

void TableView::initTableView() {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style_ == TableViewStyle::Grouped ? Color::rgb(242, 242, 247)
                                                         : Color::whiteColor());
}

// Clearing loaded_ puts the work off: the next layout pass drops the visible views and measures
// everything again, so several setters in a row share one measurement.
void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setTableDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    tableDelegate_ = delegate;
    // The same object also becomes the scroll view's delegate, so it hears about scrolling through
    // the base class.
    setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = height;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = height;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderTopPadding(double padding) {
    sectionHeaderTopPadding_ = padding;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    setNeedsLayout();
}

void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    setNeedsLayout();
}

void TableView::setTableHeaderView(const std::shared_ptr<View>& view) {
    if (tableHeaderView_)
        tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = view;
    if (view)
        addSubview(view);
    // Row heights don't depend on this view, so only the tops are shifted and the delegate isn't
    // asked again. Before the first measurement rebuildGeometry takes care of it.
    if (loaded_)
        relayoutSectionTops();
    setNeedsLayout();
}

void TableView::setTableFooterView(const std::shared_ptr<View>& view) {
    if (tableFooterView_)
        tableFooterView_->removeFromSuperview();
    tableFooterView_ = view;
    if (view)
        addSubview(view);
    if (loaded_)
        relayoutSectionTops();
    setNeedsLayout();
}

void TableView::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_)
        backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    // Index 0 keeps it behind the rest; layoutCells counts on that and inserts cells at index 1
    // while there is a background.
    if (view)
        insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

// Multiple selection implies selection. Turning it off leaves allowsSelection_ alone, so after on
// and off again one row can still be chosen.
void TableView::setAllowsMultipleSelection(bool v) {
    allowsMultipleSelection_ = v;
    if (v)
        allowsSelection_ = true;
}

void TableView::setAllowsMultipleSelectionDuringEditing(bool v) {
    allowsMultipleSelectionDuringEditing_ = v;
    if (v)
        allowsSelectionDuringEditing_ = true;
}

// --- Geometry

double TableView::resolvedHeaderHeight(TableViewDelegate* dg, int64_t section,
                                       bool hasContent) const {
    // The delegate comes first, then the table's property, then the style's default. A negative
    // height passes the question on, while 0 is a real answer that hides the header. The cast is
    // there because the delegate takes a non-const table.
    double h = dg ? dg->tableViewHeightForHeaderInSection(const_cast<TableView&>(*this), section)
                  : TableViewAutomaticDimension;
    if (h >= 0)
        return h;
    if (sectionHeaderHeight_ >= 0)
        return sectionHeaderHeight_;
    if (style_ == TableViewStyle::Grouped)
        return hasContent ? kTvGroupedHeaderWithTitle : kTvGroupedHeaderEmpty;
    return hasContent ? kTvPlainHeaderWithTitle : 0;
}

double TableView::resolvedFooterHeight(TableViewDelegate* dg, int64_t section,
                                       bool hasContent) const {
    double h = dg ? dg->tableViewHeightForFooterInSection(const_cast<TableView&>(*this), section)
                  : TableViewAutomaticDimension;
    if (h >= 0)
        return h;
    if (sectionFooterHeight_ >= 0)
        return sectionFooterHeight_;
    // Titled footers share the titled header heights, 38 when grouped and 28 when plain.
    if (style_ == TableViewStyle::Grouped)
        return hasContent ? kTvGroupedHeaderWithTitle : kTvGroupedFooterEmpty;
    return hasContent ? kTvPlainHeaderWithTitle : 0;
}

TableView::SectionInfo TableView::measureSection(TableViewDataSource* ds, TableViewDelegate* dg,
                                                 int64_t section) {
    SectionInfo info;
    // A negative count is treated as no rows, which also keeps the reserve below from turning it
    // into a huge size.
    int64_t rows = std::max<int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, section));
    info.headerTitle = ds->tableViewTitleForHeaderInSection(*this, section);
    info.footerTitle = ds->tableViewTitleForFooterInSection(*this, section);
    info.headerHeight = resolvedHeaderHeight(dg, section, info.headerTitle.has_value());
    info.footerHeight = resolvedFooterHeight(dg, section, info.footerTitle.has_value());
    info.rowHeights.reserve(size_t(rows));
    // Every row's height is asked for, on screen or not, so the cost of measuring grows with the
    // whole table. A negative answer means rowHeight_.
    for (int64_t r = 0; r < rows; ++r) {
        double h = dg ? dg->tableViewHeightForRowAtIndexPath(*this, IndexPath{section, r})
                      : TableViewAutomaticDimension;
        info.rowHeights.push_back(h >= 0 ? h : rowHeight_);
    }
    return info;
}

void TableView::rebuildGeometry() {
    sections_.clear();
    auto ds = dataSource();
    auto dg = tableDelegate();
    if (ds) {
        int64_t n = std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this));
        for (int64_t s = 0; s < n; ++s)
            sections_.push_back(measureSection(ds.get(), dg.get(), s));
    }
    // Set before the tops are laid out: should the content size change lead back into
    // layoutVisibleContent, it must not find loaded_ false and measure again.
    loaded_ = true;
    relayoutSectionTops();
}

void TableView::relayoutSectionTops() {
    double y = tableHeaderView_ ? tableHeaderView_->frame().height : 0;
    if (tableHeaderView_)
        tableHeaderView_->setFrame(Rect{0, 0, bounds().width, y});
    for (SectionInfo& s : sections_) {
        s.top = y;
        // Only plain sections with a header are padded, above that header. With a table header of
        // 50, padding 10, section header 28, two rows of 44 and no footer, top is 50, the rows
        // start at 88 and 132, and the next section at 176.
        double padding =
            style_ == TableViewStyle::Plain && s.headerHeight > 0 ? sectionHeaderTopPadding_ : 0;
        s.rowsTop = y + padding + s.headerHeight;
        s.rowTops.resize(s.rowHeights.size());
        double r = s.rowsTop;
        for (size_t i = 0; i < s.rowHeights.size(); ++i) {
            s.rowTops[i] = r;
            r += s.rowHeights[i];
        }
        y = r + s.footerHeight;
    }
    if (tableFooterView_) {
        double h = tableFooterView_->frame().height;
        tableFooterView_->setFrame(Rect{0, y, bounds().width, h});
        y += h;
    }
    setContentSize(Size{bounds().width, y});
}

int64_t TableView::numberOfRowsInSection(int64_t section) const {
    // An unknown section counts as empty, which lets reorderControlTouchEnded ask about a target
    // before it has checked the section.
    if (section < 0 || section >= numberOfSections())
        return 0;
    return int64_t(sections_[size_t(section)].rowHeights.size());
}

bool TableView::isValid(IndexPath ip) const {
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
           ip.row < numberOfRowsInSection(ip.section);
}

Rect TableView::rectForSection(int64_t section) const {
    if (section < 0 || section >= numberOfSections()) {
        KSLogError("TableView: section %lld out of range", (long long)section);
        return Rect{};
    }
    const SectionInfo& s = sections_[size_t(section)];
    return Rect{0, s.top, bounds().width, s.bottom() - s.top};
}

Rect TableView::rectForHeaderInSection(int64_t section) const {
    if (section < 0 || section >= numberOfSections())
        return Rect{};
    const SectionInfo& s = sections_[size_t(section)];
    // Measured back from rowsTop, which leaves out the padding above. This is the resting place;
    // layoutHeadersAndFooters may draw a plain header lower.
    return Rect{0, s.rowsTop - s.headerHeight, bounds().width, s.headerHeight};
}

Rect TableView::rectForFooterInSection(int64_t section) const {
    if (section < 0 || section >= numberOfSections())
        return Rect{};
    const SectionInfo& s = sections_[size_t(section)];
    return Rect{0, s.bottom() - s.footerHeight, bounds().width, s.footerHeight};
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) const {
    if (!isValid(ip)) {
        KSLogError("TableView: row %lld of section %lld out of range", (long long)ip.row,
                   (long long)ip.section);
        return Rect{};
    }
    const SectionInfo& s = sections_[size_t(ip.section)];
    return Rect{0, s.rowTops[size_t(ip.row)], bounds().width, s.rowHeights[size_t(ip.row)]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width)
        return std::nullopt;
    for (size_t si = 0; si < sections_.size(); ++si) {
        const SectionInfo& s = sections_[si];
        // A point on a header or footer, or in a section without rows, finds no row. The end of
        // the last row is exclusive.
        if (s.rowTops.empty() || p.y < s.rowsTop || p.y >= s.rowTops.back() + s.rowHeights.back())
            continue;
        // Finds the last row that starts at or above the point. With tops 0, 44, 44 and 88, a
        // point at 44 gives index 3 and so row 2; the zero-height row 1 can't be hit.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), p.y);
        size_t row = size_t(it - s.rowTops.begin()) - 1;
        return IndexPath{int64_t(si), int64_t(row)};
    }
    return std::nullopt;
}

// --- Cells

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    // Looks in the pool only, not at the factories, so a caller of this form has to make a cell
    // itself on nullptr. The cell recycled last comes out first.
    auto it = cellPool_.find(id);
    if (it == cellPool_.end() || it->second.empty())
        return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell>
TableView::dequeueReusableCellWithIdentifierForIndexPath(const std::string& id, IndexPath ip) {
    (void)ip;
    if (auto cell = dequeueReusableCellWithIdentifier(id))
        return cell;
    // The factory should give its cells this same identifier: recycleCell files a cell under the
    // cell's own one, and under another it would not be found here again.
    auto f = cellFactories_.find(id);
    if (f != cellFactories_.end() && f->second)
        return f->second();
    KSLogError("TableView: no cell registered for the identifier %@", id);
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
}

void TableView::registerCellFactoryForCellReuseIdentifier(
    std::function<std::shared_ptr<TableViewCell>()> factory, const std::string& id) {
    cellFactories_[id] = std::move(factory);
}

std::shared_ptr<TableViewHeaderFooterView>
TableView::dequeueReusableHeaderFooterViewWithIdentifier(const std::string& id) {
    auto it = headerPool_.find(id);
    if (it != headerPool_.end() && !it->second.empty()) {
        auto v = it->second.back();
        it->second.pop_back();
        v->prepareForReuse();
        return v;
    }
    // There is no bare view to fall back on as there is for cells; nullptr leaves the caller to
    // make one.
    auto f = headerFactories_.find(id);
    if (f != headerFactories_.end() && f->second)
        return f->second();
    return nullptr;
}

void TableView::registerHeaderFooterFactoryForReuseIdentifier(
    std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory, const std::string& id) {
    headerFactories_[id] = std::move(factory);
}

// A null result has two meanings: a path out of range, which is logged, or a valid row that has no
// cell at the moment, which is normal.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath ip) const {
    if (!isValid(ip)) {
        KSLogError("TableView: no cell for row %lld of section %lld, out of range",
                   (long long)ip.row, (long long)ip.section);
        return nullptr;
    }
    auto it = visibleCells_.find(ip);
    return it == visibleCells_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& [ip, cell] : visibleCells_)
        out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : visibleCells_)
        out.push_back(ip);
    return out;
}

// Compares addresses among the cells in use, so a recycled cell has no path. The tap and reorder
// handlers look the path up here at the moment they need it.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (const auto& [ip, c] : visibleCells_)
        if (c.get() == cell)
            return ip;
    return std::nullopt;
}

View* TableView::headerViewForSection(int64_t section) const {
    auto it = visibleHeaders_.find(section);
    return it == visibleHeaders_.end() ? nullptr : it->second.get();
}

View* TableView::footerViewForSection(int64_t section) const {
    auto it = visibleFooters_.find(section);
    return it == visibleFooters_.end() ? nullptr : it->second.get();
}

void TableView::recycleCell(const std::shared_ptr<TableViewCell>& cell) {
    // The dragged cell stays in the view tree and keeps its table while the finger holds it.
    if (cell == reorderCell_)
        return;
    cell->removeFromSuperview();
    cell->setTableView(nullptr);
    // A cell without an identifier is not pooled and lives on only if someone else holds it.
    if (!cell->reuseIdentifier().empty())
        cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleHeaderFooter(const std::shared_ptr<View>& view) {
    view->removeFromSuperview();
    // A view of another type, which the delegate may supply, is just taken out and not pooled.
    auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view);
    if (hf)
        headerPool_[hf->reuseIdentifier()].push_back(hf);
}

void TableView::dropAllVisible() {
    for (const auto& [ip, cell] : visibleCells_)
        recycleCell(cell);
    visibleCells_.clear();
    for (const auto& [s, v] : visibleHeaders_)
        recycleHeaderFooter(v);
    visibleHeaders_.clear();
    for (const auto& [s, v] : visibleFooters_)
        recycleHeaderFooter(v);
    visibleFooters_.clear();
}

// Works at once, without waiting for a layout pass. The selection is dropped without telling the
// delegate, since its paths may now mean other rows.
void TableView::reloadData() {
    TableViewUpdateBatch batch;
    batch.fullReload = true;
    updateLog_.push_back(batch);
    // Recycling first fills the pools, so the layout at the end can reuse these cells.
    dropAllVisible();
    clearDeleteConfirmation();
    selected_.clear();
    rebuildGeometry();
    layoutVisibleContent();
}

// The cell may come from the pool with another row's state. Selection and delete confirmation are
// kept in the table by path, so a row that scrolls away and back shows them again.
void TableView::configureCell(TableViewCell& cell, IndexPath ip) {
    cell.setTableView(this);
    cell.setSeparatorLook(separatorStyle_, separatorColor_, multipleSelectionNow());
    bool selected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
    cell.setSelected(selected);
    updateCellEditing(cell, ip);
}

void TableView::updateCellEditing(TableViewCell& cell, IndexPath ip) {
    auto ds = dataSource();
    auto dg = tableDelegate();
    bool canEdit = ds ? ds->tableViewCanEditRowAtIndexPath(*this, ip) : false;
    TableViewCellEditingStyle style = TableViewCellEditingStyle::None;
    // The delegate is asked for a style only when the data source lets the row be edited. Without
    // a delegate such a row can be deleted; without a data source no row can be edited or moved.
    if (canEdit)
        style = dg ? dg->tableViewEditingStyleForRowAtIndexPath(*this, ip)
                   : TableViewCellEditingStyle::Delete;
    cell.setEditingStyle(style);
    cell.setShouldIndentWhileEditing(
        canEdit && (!dg || dg->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, ip)));
    cell.setShowsReorderControl(editing_ && ds && ds->tableViewCanMoveRowAtIndexPath(*this, ip));
    cell.setEditing(editing_);
    cell.setShowingDeleteConfirmation(deleteConfirmationRow_ && *deleteConfirmationRow_ == ip);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    layoutVisibleContent();
}

// Scrolling moves the bounds origin, so rows are swapped on each step and not just when a layout
// is asked for.
void TableView::contentOffsetDidChange() {
    layoutVisibleContent();
}

void TableView::layoutVisibleContent() {
    // The data source, the delegate or a content size change may lead back here, and a nested pass
    // would change the maps while the outer one walks them. Nested calls are therefore dropped.
    if (inLayout_)
        return;
    inLayout_ = true;
    if (!loaded_) {
        dropAllVisible();
        rebuildGeometry();
    }
    Rect b = bounds();
    // Following the bounds, whose origin is the content offset, holds the background still while
    // the rows scroll.
    if (backgroundView_)
        backgroundView_->setFrame(b);
    // A new width alone doesn't cause a new measurement: the row heights stay and only the content
    // width follows.
    if (contentSize().width != b.width)
        setContentSize(Size{b.width, contentSize().height});
    layoutCells(b.y, b.y + b.height);
    layoutHeadersAndFooters(b.y, b.y + b.height);
    inLayout_ = false;
}

void TableView::layoutCells(double top, double bottom) {
    // Rows that left the screen go back to the pools before new rows are
    // asked for, so scrolling reuses instead of making cells.
    std::vector<IndexPath> needed;
    for (size_t si = 0; si < sections_.size(); ++si) {
        const SectionInfo& s = sections_[si];
        if (s.rowTops.empty() || s.rowsTop >= bottom ||
            s.rowTops.back() + s.rowHeights.back() <= top)
            continue;
        // Starts at the row that crosses the top edge. With tops 0, 44, 88 and 132 and a screen
        // from 50 to 130, upper_bound gives 2, so r starts at 1 and rows 1 and 2 are taken.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), top);
        size_t r = it == s.rowTops.begin() ? 0 : size_t(it - s.rowTops.begin()) - 1;
        for (; r < s.rowTops.size() && s.rowTops[r] < bottom; ++r)
            if (s.rowTops[r] + s.rowHeights[r] > top && s.rowHeights[r] > 0)
                needed.push_back(IndexPath{int64_t(si), int64_t(r)});
    }
    for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
        // needed is filled section by section and row by row, the order binary_search depends on.
        // The dragged cell is kept even when its row has scrolled away.
        bool keep = std::binary_search(needed.begin(), needed.end(), it->first) ||
                    it->second == reorderCell_;
        if (keep) {
            ++it;
        } else {
            recycleCell(it->second);
            it = visibleCells_.erase(it);
        }
    }
    auto ds = dataSource();
    auto dg = tableDelegate();
    for (IndexPath ip : needed) {
        auto found = visibleCells_.find(ip);
        std::shared_ptr<TableViewCell> cell =
            found == visibleCells_.end() ? nullptr : found->second;
        bool fresh = !cell;
        if (fresh) {
            if (ds)
                cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
            // A bare cell fills the gap so the layout can go on. Being stored, it keeps the data
            // source from being asked on each pass while the row shows.
            if (!cell) {
                KSLogError("TableView: the data source gave no cell for row %lld of section %lld",
                           (long long)ip.row, (long long)ip.section);
                cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
            }
            // Stored before it is configured and before the delegate hears of it, so lookups made
            // from those calls already find it.
            visibleCells_[ip] = cell;
            configureCell(*cell, ip);
        }
        // The dragged cell's frame belongs to the finger until the drop.
        if (cell != reorderCell_)
            cell->setFrame(rectForRowAtIndexPath(ip));
        if (cell->superview() != this) {
            // New cells go to the bottom of the stack, just above any background, so they lie
            // under headers and footers.
            size_t at = backgroundView_ ? 1 : 0;
            insertSubviewAtIndex(cell, int64_t(at));
        }
        // Told last, once the frame and parent are set, and only for a cell newly put in place.
        if (fresh && dg)
            dg->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
    }
}

void TableView::layoutHeadersAndFooters(double top, double bottom) {
    auto ds = dataSource();
    auto dg = tableDelegate();
    auto place = [&](bool header, std::map<int64_t, std::shared_ptr<View>>& shown) {
        for (auto it = shown.begin(); it != shown.end();) {
            int64_t s = it->first;
            Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
            bool onScreen =
                s < numberOfSections() && r.height > 0 && r.maxY() > top && r.y < bottom;
            if (onScreen) {
                ++it;
            } else {
                recycleHeaderFooter(it->second);
                it = shown.erase(it);
            }
        }
        for (int64_t s = 0; s < numberOfSections(); ++s) {
            Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
            const SectionInfo& info = sections_[size_t(s)];
            // A height of 0 hides the header or footer, and the delegate isn't asked for a view.
            if (r.height <= 0)
                continue;
            // Plain headers stay at the top while their section scrolls under
            // them, until the section's end pushes them away.
            if (header && style_ == TableViewStyle::Plain) {
                // pinned is the visible top below the inset, and limit the last place where the
                // header still fits above the end of the rows. For a header 28 high resting at 50
                // over rows ending at 300, limit is 272: with pinned at 100 it sits at 100, and
                // with pinned at 280 it stays at 272 and slides off.
                double pinned = top + contentInset().top;
                double limit = info.bottom() - info.footerHeight - r.height;
                r.y = std::max(r.y, std::min(pinned, limit));
            }
            if (r.maxY() <= top || r.y >= bottom)
                continue;
            // The lookup adds an empty entry. It must be erased below when no view turns up,
            // because recycling dereferences each stored view.
            std::shared_ptr<View>& v = shown[s];
            if (!v) {
                if (dg)
                    v = header ? dg->tableViewViewForHeaderInSection(*this, s)
                               : dg->tableViewViewForFooterInSection(*this, s);
                const auto& title = header ? info.headerTitle : info.footerTitle;
                if (!v && title) {
                    // Headers and footers share one pool, so text and background are set each
                    // time: a former plain header may come back as a footer and has to lose its
                    // ground.
                    auto hf = dequeueReusableHeaderFooterViewWithIdentifier("");
                    if (!hf)
                        hf = std::make_shared<TableViewHeaderFooterView>("");
                    hf->textLabel()->setText(*title);
                    // Plain headers float over the rows, so they need a ground.
                    if (header && style_ == TableViewStyle::Plain)
                        hf->setBackgroundColor(Color::rgb(247, 247, 247));
                    else
                        hf->setBackgroundColor(std::nullopt);
                    v = hf;
                }
                if (!v) {
                    shown.erase(s);
                    continue;
                }
            }
            v->setFrame(r);
            if (v->superview() != this)
                addSubview(v);
            else
                bringSubviewToFront(v.get());
        }
    };
    (void)ds;
    // Footers are placed second and so end up in front of headers where the two meet.
    place(true, visibleHeaders_);
    place(false, visibleFooters_);
}

void TableView::scrollToRowAtIndexPathAtScrollPositionAnimated(IndexPath ip,
                                                               TableViewScrollPosition position,
                                                               bool animated) {
    if (!isValid(ip)) {
        KSLogError("TableView: cannot scroll to row %lld of section %lld, out of range",
                   (long long)ip.row, (long long)ip.section);
        return;
    }
    Rect r = rectForRowAtIndexPath(ip);
    EdgeInsets in = contentInset();
    // The height between the insets. With bounds 500 high, insets of 20 and 30 and a 44 high row
    // at 1000, visible is 450 and the offsets are 980 for Top, 777 for Middle and 574 for Bottom.
    double visible = bounds().height - in.top - in.bottom;
    double y = contentOffset().y;
    switch (position) {
    case TableViewScrollPosition::Top:
        y = r.y - in.top;
        break;
    case TableViewScrollPosition::Middle:
        y = r.y + r.height / 2 - in.top - visible / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - in.top - visible;
        break;
    // Moves up if the row's top is hidden, otherwise down if its bottom is, and not at all when
    // the row shows in full.
    case TableViewScrollPosition::None:
        if (r.y < y + in.top)
            y = r.y - in.top;
        else if (r.maxY() > y + in.top + visible)
            y = r.maxY() - in.top - visible;
        break;
    }
    Point lo = minimumContentOffset();
    Point hi = maximumContentOffset();
    // Rows near the ends can't reach the position asked for, so the offset stops at the limits.
    // The minimum is applied last and wins should the two cross.
    y = std::max(lo.y, std::min(hi.y, y));
    setContentOffsetAnimated(Point{contentOffset().x, y}, animated);
}

// --- Selection

bool TableView::selectingAllowedNow() const {
    return editing_ ? (allowsSelectionDuringEditing_ || allowsMultipleSelectionDuringEditing_)
                    : (allowsSelection_ || allowsMultipleSelection_);
}

bool TableView::multipleSelectionNow() const {
    return editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty())
        return std::nullopt;
    // selected_ is in the order of choosing, so the topmost row has to be searched for.
    return *std::min_element(selected_.begin(), selected_.end());
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    std::vector<IndexPath> out = selected_;
    std::sort(out.begin(), out.end());
    return out;
}

// Adds no duplicates and calls no delegate. For a row without a cell only selected_ changes, and
// configureCell shows the state when the row comes in.
void TableView::setRowSelected(IndexPath ip, bool selected, bool animated) {
    auto it = std::find(selected_.begin(), selected_.end(), ip);
    if (selected && it == selected_.end())
        selected_.push_back(ip);
    else if (!selected && it != selected_.end())
        selected_.erase(it);
    if (auto cell = visibleCells_.find(ip); cell != visibleCells_.end())
        cell->second->setSelectedAnimated(selected, animated);
}

void TableView::selectRowAtIndexPathAnimatedScrollPosition(std::optional<IndexPath> ip,
                                                           bool animated,
                                                           TableViewScrollPosition position) {
    // Having no path clears the selection, even when selecting isn't allowed now. Selection from
    // code makes no select or deselect calls to the delegate.
    if (!ip) {
        for (IndexPath old : std::vector<IndexPath>(selected_))
            setRowSelected(old, false, animated);
        return;
    }
    if (!isValid(*ip)) {
        KSLogError("TableView: cannot select row %lld of section %lld, out of range",
                   (long long)ip->row, (long long)ip->section);
        return;
    }
    if (!selectingAllowedNow())
        return;
    // The loop runs over a copy because setRowSelected erases from selected_.
    if (!multipleSelectionNow())
        for (IndexPath old : std::vector<IndexPath>(selected_))
            if (old != *ip)
                setRowSelected(old, false, animated);
    setRowSelected(*ip, true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, position, animated);
}

void TableView::deselectRowAtIndexPathAnimated(IndexPath ip, bool animated) {
    if (!isValid(ip)) {
        KSLogError("TableView: cannot deselect row %lld of section %lld, out of range",
                   (long long)ip.row, (long long)ip.section);
        return;
    }
    setRowSelected(ip, false, animated);
}

void TableView::userSelectRow(IndexPath ip) {
    if (!selectingAllowedNow())
        return;
    auto dg = tableDelegate();
    bool isSelected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
    // With multiple selection a tap on a chosen row drops it. With single selection the same tap
    // goes on below and reports the selection again.
    if (multipleSelectionNow() && isSelected) {
        std::optional<IndexPath> target =
            dg ? dg->tableViewWillDeselectRowAtIndexPath(*this, ip) : ip;
        if (!target || !isValid(*target))
            return;
        setRowSelected(*target, false, true);
        // Fetched anew, since the earlier call may have replaced the delegate.
        if (auto d = tableDelegate())
            d->tableViewDidDeselectRowAtIndexPath(*this, *target);
        return;
    }
    // The delegate may refuse by giving no path or may name another row, so its answer is checked
    // before use.
    std::optional<IndexPath> target = dg ? dg->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
    if (!target || !isValid(*target))
        return;
    if (!multipleSelectionNow()) {
        for (IndexPath old : std::vector<IndexPath>(selected_)) {
            if (old == *target)
                continue;
            // The delegate is asked about the old row too, and its refusal keeps that row chosen.
            std::optional<IndexPath> d =
                dg ? dg->tableViewWillDeselectRowAtIndexPath(*this, old) : old;
            if (!d || !isValid(*d))
                continue;
            setRowSelected(*d, false, true);
            if (auto again = tableDelegate())
                again->tableViewDidDeselectRowAtIndexPath(*this, *d);
        }
    }
    setRowSelected(*target, true, true);
    if (auto d = tableDelegate())
        d->tableViewDidSelectRowAtIndexPath(*this, *target);
}

void TableView::touchesBegan(const TouchList& touches, const Event& event) {
    (void)event;
    touchedRow_.reset();
    if (touches.empty())
        return;
    auto ip = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (deleteConfirmationRow_) {
        // A touch anywhere else only takes the delete button away.
        clearDeleteConfirmation();
        // touchedRow_ is still empty, so lifting this finger chooses nothing.
        return;
    }
    if (!ip || !selectingAllowedNow())
        return;
    // Only remembered here. The choice is made on lifting, so a touch that is cancelled when a
    // scroll takes over chooses nothing.
    touchedRow_ = ip;
    if (auto cell = visibleCells_.find(*ip); cell != visibleCells_.end())
        cell->second->setHighlighted(true);
}

// A move leaves the highlight and touchedRow_ alone; touchesEnded decides by where the finger
// lifts.
void TableView::touchesMoved(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void TableView::touchesEnded(const TouchList& touches, const Event& event) {
    (void)event;
    if (!touchedRow_ || touches.empty())
        return;
    IndexPath ip = *touchedRow_;
    touchedRow_.reset();
    if (auto cell = visibleCells_.find(ip); cell != visibleCells_.end())
        cell->second->setHighlighted(false);
    // The finger must lift over the row it came down on. Lifting over a header gives no path,
    // which compares unequal.
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) == ip)
        userSelectRow(ip);
}

void TableView::touchesCancelled(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    if (touchedRow_)
        if (auto cell = visibleCells_.find(*touchedRow_); cell != visibleCells_.end())
            cell->second->setHighlighted(false);
    touchedRow_.reset();
}

// --- Editing

void TableView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    if (editing_ == editing)
        return;
    // Switched first, because multipleSelectionNow and updateCellEditing read it below.
    editing_ = editing;
    // Resetting the path is enough here, as updateCellEditing takes the button off the visible
    // cells.
    deleteConfirmationRow_.reset();
    for (IndexPath old : std::vector<IndexPath>(selected_))
        setRowSelected(old, false, false);
    for (const auto& [ip, cell] : visibleCells_) {
        cell->setSeparatorLook(separatorStyle_, separatorColor_, multipleSelectionNow());
        updateCellEditing(*cell, ip);
    }
}

void TableView::clearDeleteConfirmation() {
    if (!deleteConfirmationRow_)
        return;
    // Looked up while the path is still known. The row may have scrolled away and have no cell.
    auto it = visibleCells_.find(*deleteConfirmationRow_);
    deleteConfirmationRow_.reset();
    if (it != visibleCells_.end())
        it->second->setShowingDeleteConfirmation(false);
}

void TableView::editingControlTappedInCell(TableViewCell& cell) {
    auto ip = indexPathForCell(&cell);
    if (!ip || !editing_)
        return;
    // The ring of a row that can be chosen with others chooses it.
    if (multipleSelectionNow()) {
        userSelectRow(*ip);
        return;
    }
    if (cell.editingStyle() == TableViewCellEditingStyle::Delete) {
        // A second tap on the same row takes the button away again, while a tap on another row
        // moves it there.
        bool same = deleteConfirmationRow_ == ip;
        clearDeleteConfirmation();
        if (!same) {
            deleteConfirmationRow_ = ip;
            cell.setShowingDeleteConfirmation(true);
        }
    } else if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
        if (auto ds = dataSource())
            ds->tableViewCommitEditingStyleForRowAtIndexPath(
                *this, TableViewCellEditingStyle::Insert, *ip);
    }
}

void TableView::deleteConfirmationTappedInCell(TableViewCell& cell) {
    auto ip = indexPathForCell(&cell);
    if (!ip)
        return;
    // Cleared while the path still names this row; the commit may remove rows and shift the paths.
    clearDeleteConfirmation();
    if (auto ds = dataSource())
        ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, TableViewCellEditingStyle::Delete,
                                                         *ip);
}

bool TableView::touchesShouldCancelInContentView(View* view) {
    // The touch may be on a subview of the control, so the parents are searched up to the table.
    for (View* v = view; v && v != this; v = v->superview())
        if (dynamic_cast<TableViewCellReorderControl*>(v))
            return false;
    return ScrollView::touchesShouldCancelInContentView(view);
}

std::optional<IndexPath> TableView::reorderingRow() const {
    return reorderFrom_;
}

void TableView::reorderControlTouchBegan(TableViewCell& cell, Point windowPoint) {
    auto ip = indexPathForCell(&cell);
    if (!ip || !editing_)
        return;
    reorderFrom_ = ip;
    // From here on the cell is out of the layout's hands: it is neither recycled nor given its
    // row's frame until the drag ends.
    reorderCell_ = visibleCells_[*ip];
    Point p = convertPointFromView(windowPoint, nullptr);
    // Where in the cell the finger holds it: a touch at 210 on a cell at 200 gives 10, and a move
    // to 260 then puts the cell at 250.
    reorderGrab_ = p.y - cell.frame().y;
    bringSubviewToFront(&cell);
}

void TableView::reorderControlTouchMoved(Point windowPoint) {
    if (!reorderCell_)
        return;
    Point p = convertPointFromView(windowPoint, nullptr);
    Rect f = reorderCell_->frame();
    // Keeps the whole cell inside the content. sections_ is not changed while dragging, so the
    // other rows hold their places until the drop.
    f.y = std::max(0.0, std::min(contentSize().height - f.height, p.y - reorderGrab_));
    reorderCell_->setFrame(f);
}

void TableView::reorderControlTouchEnded(bool cancelled) {
    if (!reorderCell_ || !reorderFrom_)
        return;
    IndexPath from = *reorderFrom_;
    Rect f = reorderCell_->frame();
    reorderFrom_.reset();
    // Cleared before the layout below; otherwise recycleCell would pass over the cell and leave it
    // where it was dropped.
    reorderCell_.reset();
    IndexPath to = from;
    if (!cancelled) {
        // The middle of the cell picks the target. With 44 high rows from 0, a cell dropped at 50
        // has its middle at 72 and lands on row 1. The x of 1 only serves to pass the width check.
        double mid = f.y + f.height / 2;
        auto hit = indexPathForRowAtPoint(Point{1, mid});
        if (hit) {
            to = *hit;
        } else {
            // Past the rows: the nearest end of the source's section.
            Rect sr = rectForSection(from.section);
            to = IndexPath{from.section, mid < sr.y ? 0 : numberOfRowsInSection(from.section) - 1};
        }
        if (auto dg = tableDelegate())
            to = dg->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this,
                                                                                          from, to);
        // The target row is counted with the moved row taken out. In a section of 5 rows its own
        // last slot is 4, while another section of 5 also accepts 5, which appends.
        int64_t limit = numberOfRowsInSection(to.section) - (to.section == from.section ? 1 : 0);
        if (to.section < 0 || to.section >= numberOfSections() || to.row < 0 || to.row > limit) {
            KSLogError("TableView: move target row %lld of section %lld out of range",
                       (long long)to.row, (long long)to.section);
            to = from;
        }
    }
    if (to != from) {
        // The height moves along with the row instead of being asked for again. Erasing before
        // inserting gives the target its meaning within one section. rowTops is out of date until
        // relayoutSectionTops has run.
        SectionInfo& a = sections_[size_t(from.section)];
        double h = a.rowHeights[size_t(from.row)];
        a.rowHeights.erase(a.rowHeights.begin() + from.row);
        SectionInfo& b = sections_[size_t(to.section)];
        b.rowHeights.insert(b.rowHeights.begin() + to.row, h);
        relayoutSectionTops();
        // The stored paths could name the wrong rows after the move.
        selected_.clear();
        // Told after the table has moved its own row. The data must match before this call
        // returns, because the layout below asks for cells by the new paths.
        if (auto ds = dataSource())
            ds->tableViewMoveRowAtIndexPathToIndexPath(*this, from, to);
    }
    // Runs after a cancelled or refused drag too, which is what puts the cell back in its row.
    dropAllVisible();
    layoutVisibleContent();
}

} // namespace platform
