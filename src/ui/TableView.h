/*
 * Lays out rows in sections on a scroll view and keeps cells just for the stretch on screen. The
 * table pulls counts, cells and titles from its data source, and heights, views and permissions
 * from its delegate. It caches the measured sections, then uses them to place cells, headers and
 * footers as the content offset moves. Changes gather in a pending batch that is checked before it
 * is applied, so the data source must hold its new rows by the time the batch closes. Selection,
 * editing and reordering are remembered by index path, which ties them to the current numbering of
 * rows.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"

namespace platform {

// Declared ahead because both interfaces below take a TableView by reference, while the class
// itself needs those interfaces complete.
class TableView;

enum class TableViewStyle : int32_t { Plain = 0, Grouped = 1 };
// Automatic is 100 and not 7, so a loop or a lookup array over 0 to 6 does not reach it.
enum class TableViewRowAnimation : int32_t {
    Fade = 0,
    Right = 1,
    Left = 2,
    Top = 3,
    Bottom = 4,
    None = 5,
    Middle = 6,
    Automatic = 100,
};
enum class TableViewScrollPosition : int32_t { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// A height the table works out itself (its own property, or the style's
// default).
constexpr double TableViewAutomaticDimension = -1;

// Where a table's rows come from; only the row count and the cells must be
// answered.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // The default of one section lets a source with a flat list override nothing but the row count
    // and the cells.
    virtual int64_t numberOfSectionsInTableView(TableView& tableView) {
        (void)tableView;
        return 1;
    }
    // The table caches what it learns here, so a change in this answer needs a reload or a
    // matching update call before the two agree again.
    virtual int64_t tableViewNumberOfRowsInSection(TableView& tableView, int64_t section) = 0;
    // Ownership is shared: the table keeps a reference to the cell while its row is on screen and
    // can pool it for another row later. An override should therefore set all the content that
    // varies by row, or a reused cell shows what the previous row left in it.
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                          IndexPath indexPath) = 0;
    // Answering nullopt means the section has no title, which also decides the automatic header
    // height: 28 with a title or view and 0 without in a plain table.
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView& tableView,
                                                                        int64_t section) {
        (void)tableView;
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView& tableView,
                                                                        int64_t section) {
        (void)tableView;
        (void)section;
        return std::nullopt;
    }
    // Editing is opt-out while moving is opt-in: a source that overrides neither has editable rows
    // that cannot be reordered.
    virtual bool tableViewCanEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
        return true;
    }
    // Rows show a reorder control only when this answers yes.
    virtual bool tableViewCanMoveRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
        return false;
    }
    // The default changes no data. A source that offers deleting or inserting has to override
    // this, change its items and then make the matching update call, in that order or inside one
    // begin/end pair.
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(TableView& tableView,
                                                              TableViewCellEditingStyle style,
                                                              IndexPath indexPath) {
        (void)tableView;
        (void)style;
        (void)indexPath;
    }
    // The user moved a row: the data source moves its item (the table has
    // already moved the row).
    virtual void tableViewMoveRowAtIndexPathToIndexPath(TableView& tableView, IndexPath from,
                                                        IndexPath to) {
        (void)tableView;
        (void)from;
        (void)to;
    }
};

// What the table asks of and tells its delegate; the heights answer
// TableViewAutomaticDimension when not given, meaning the table's own.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // The default of -1 is a marker and not a length, so it has to be resolved before heights are
    // summed. An answer of 0 is a real height and does not fall back to the table's own.
    virtual double tableViewHeightForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
        return TableViewAutomaticDimension;
    }
    virtual double tableViewEstimatedHeightForRowAtIndexPath(TableView& tableView,
                                                             IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
        return TableViewAutomaticDimension;
    }
    // A height given here comes before the table's sectionHeaderHeight, and that property comes
    // before the style's default.
    virtual double tableViewHeightForHeaderInSection(TableView& tableView, int64_t section) {
        (void)tableView;
        (void)section;
        return TableViewAutomaticDimension;
    }
    virtual double tableViewHeightForFooterInSection(TableView& tableView, int64_t section) {
        (void)tableView;
        (void)section;
        return TableViewAutomaticDimension;
    }
    // A null answer means no custom view, which leaves the title from the data source as the
    // section's possible header content.
    virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView& tableView,
                                                                  int64_t section) {
        (void)tableView;
        (void)section;
        return nullptr;
    }
    virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView& tableView,
                                                                  int64_t section) {
        (void)tableView;
        (void)section;
        return nullptr;
    }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView& tableView,
                                                           TableViewCell& cell,
                                                           IndexPath indexPath) {
        (void)tableView;
        (void)cell;
        (void)indexPath;
    }
    // Answers the row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& tableView,
                                                                       IndexPath indexPath) {
        (void)tableView;
        // Echoing the path accepts the tap as it is. An override can redirect it, for example
        // answer row 3 for a tap on row 2, so later steps must use the answer and not the tapped
        // row.
        return indexPath;
    }
    // Comes from the user's selection and not from selectRowAtIndexPathAnimatedScrollPosition, so
    // code that selects a row has to run any follow-up work itself.
    virtual void tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
    }
    virtual std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView& tableView,
                                                                         IndexPath indexPath) {
        (void)tableView;
        // Works like the select question: the same path lets the row be deselected, and nullopt
        // keeps it selected.
        return indexPath;
    }
    virtual void tableViewDidDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
    }
    // Delete unless answered otherwise (while editing).
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView& tableView,
                                                                             IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
        return TableViewCellEditingStyle::Delete;
    }
    virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(TableView& tableView,
                                                                 IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
        return true;
    }
    // Lets the delegate bend a drag: from is where the row started and proposed is where it would
    // land. An override can clamp the target, for example to keep a row inside its own section.
    virtual IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        TableView& tableView, IndexPath from, IndexPath proposed) {
        (void)tableView;
        (void)from;
        return proposed;
    }
};

// One change of a batch, as asked.
struct TableViewUpdate {
    // The kind decides which list carries the operands: the four row kinds use indexPaths and the
    // four section kinds use sections.
    enum class Kind : int32_t {
        InsertRows,
        DeleteRows,
        ReloadRows,
        MoveRow,
        InsertSections,
        DeleteSections,
        ReloadSections,
        MoveSection,
    };
    Kind kind = Kind::InsertRows;
    // Order matters for a move: entry 0 is the source and entry 1 the destination, so sorting this
    // list could reverse the move.
    std::vector<IndexPath> indexPaths; // rows; a move: from, to
    std::vector<int64_t> sections;     // sections; a move: from, to
    TableViewRowAnimation animation = TableViewRowAnimation::Automatic;
    // Compares all four members, and the lists by order. Two deletes of the same rows are unequal
    // if the rows are listed differently or the animations differ.
    bool operator==(const TableViewUpdate&) const = default;
};

// A batch of changes (one begin/end pair, or one call outside any), or a
// reload of everything. A batch whose counts did not add up is kept marked
// inconsistent and was answered with a full reload.
struct TableViewUpdateBatch {
    std::vector<TableViewUpdate> updates;
    bool fullReload = false;
    // Kept apart from fullReload so the log can tell a reload that was asked for from one forced
    // by counts that did not add up.
    bool inconsistent = false;
    std::string problem;
};

// Rows in sections over a scroll view: only the rows on screen have cells,
// taken back into reuse pools as they leave; headers and footers likewise.
// Heights come from the delegate or the table's properties; edits from the
// data source and the update calls, each batch kept in the update log.
class TableView : public ScrollView {
public:
    // Also the starting value of rowHeight_, so rows are 44 high when neither the delegate nor the
    // property says otherwise.
    static constexpr double kDefaultRowHeight = 44;

    // Explicit, so a bare style value does not silently turn into a table. The style is chosen
    // here and has no setter.
    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(const Rect& frame, TableViewStyle style);
    ~TableView() override;

    TableViewStyle style() const { return style_; }

    // Not retained: one that is gone is skipped.
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // The table holds a weak reference, so the caller must own the object. One created inside the
    // call expression itself is destroyed as soon as the call ends, and dataSource() then answers
    // null.
    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setTableDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    // Just stores the number: nothing is measured or laid out again by this call.
    void setEstimatedRowHeight(double height) { estimatedRowHeight_ = height; }
    // Automatic: the style's (28 with a title or view in plain tables, 0
    // without; 38 with and 18 without in grouped ones).
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    // Space above each section's header (plain tables with headers).
    double sectionHeaderTopPadding() const { return sectionHeaderTopPadding_; }
    void setSectionHeaderTopPadding(double padding);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);

    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(const std::shared_ptr<View>& view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(const std::shared_ptr<View>& view);
    // Fills the table behind everything, not scrolling.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);

    bool allowsSelection() const { return allowsSelection_; }
    // Changes the flag alone; rows already in the selection stay there until they are deselected.
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool v);
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool v) { allowsSelectionDuringEditing_ = v; }
    bool allowsMultipleSelectionDuringEditing() const {
        return allowsMultipleSelectionDuringEditing_;
    }
    void setAllowsMultipleSelectionDuringEditing(bool v);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    void setEditingAnimated(bool editing, bool animated);

    // --- Data
    void reloadData();
    // Answers from the cached sections and does not ask the data source, so it keeps the old count
    // until a reload or an update has been applied.
    int64_t numberOfSections() const { return int64_t(sections_.size()); }
    int64_t numberOfRowsInSection(int64_t section) const;

    // --- Updates. Inside begin/end the changes gather into one batch;
    // outside, each call is a batch of its own. Deletes and reloads name
    // rows before the batch, inserts rows after it.
    void beginUpdates();
    // Closes the matching beginUpdates. The data source must already answer the new counts: with 3
    // rows, 2 inserts and 1 delete in a section it has to report 4, or the batch is logged as
    // inconsistent and the table reloads in full.
    void endUpdates();
    // The updates are borrowed for the call, while completion is taken by value so it can be kept.
    // Whatever completion captures must stay valid until it runs.
    void performBatchUpdatesCompletion(const std::function<void()>& updates,
                                       std::function<void(bool finished)> completion);
    void insertRowsAtIndexPathsWithRowAnimation(const std::vector<IndexPath>& indexPaths,
                                                TableViewRowAnimation animation);
    // Numbering example for one batch on rows A, B, C: deleting row 0 and inserting row 2 gives B,
    // C, new. The delete counts in the old list and the insert in the finished one, so the order
    // of the two calls does not shift the numbers.
    void deleteRowsAtIndexPathsWithRowAnimation(const std::vector<IndexPath>& indexPaths,
                                                TableViewRowAnimation animation);
    void reloadRowsAtIndexPathsWithRowAnimation(const std::vector<IndexPath>& indexPaths,
                                                TableViewRowAnimation animation);
    void moveRowAtIndexPathToIndexPath(IndexPath from, IndexPath to);
    void insertSectionsWithRowAnimation(const std::vector<int64_t>& sections,
                                        TableViewRowAnimation animation);
    void deleteSectionsWithRowAnimation(const std::vector<int64_t>& sections,
                                        TableViewRowAnimation animation);
    void reloadSectionsWithRowAnimation(const std::vector<int64_t>& sections,
                                        TableViewRowAnimation animation);
    void moveSectionToSection(int64_t from, int64_t to);
    // A reference to the live log, not a snapshot. A later batch or clearUpdateLog can invalidate
    // iterators into it, so copy it before changing the table. It grows with each batch until it
    // is cleared.
    const std::vector<TableViewUpdateBatch>& updateLog() const { return updateLog_; }
    void clearUpdateLog() { updateLog_.clear(); }

    // --- Cells and places. Out-of-range index paths answer nil or an
    // empty rect (logged).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Makes one with the registered factory when the pool is empty.
    std::shared_ptr<TableViewCell>
    dequeueReusableCellWithIdentifierForIndexPath(const std::string& identifier,
                                                  IndexPath indexPath);
    // The identifier ties a factory to its reuse pool, so cells made here should carry the same
    // identifier or they will not be found under it again.
    void registerCellFactoryForCellReuseIdentifier(
        std::function<std::shared_ptr<TableViewCell>()> factory, const std::string& identifier);
    std::shared_ptr<TableViewHeaderFooterView>
    dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier);
    void registerHeaderFooterFactoryForReuseIdentifier(
        std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory,
        const std::string& identifier);
    // The cell of a visible row; nil off screen.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    // Holding one of these pointers keeps the cell alive but not its row: after scrolling, the
    // same cell may show another one. Keep the index path instead.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    // The raw pointer is borrowed from the table, which owns the view. Do not store it across
    // scrolling, reloads or updates.
    View* headerViewForSection(int64_t section) const;
    View* footerViewForSection(int64_t section) const;
    Rect rectForSection(int64_t section) const;
    Rect rectForHeaderInSection(int64_t section) const;
    Rect rectForFooterInSection(int64_t section) const;
    Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    void scrollToRowAtIndexPathAtScrollPositionAnimated(IndexPath indexPath,
                                                        TableViewScrollPosition position,
                                                        bool animated);

    // --- Selection. The calls from code tell the delegate nothing.
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    void selectRowAtIndexPathAnimatedScrollPosition(std::optional<IndexPath> indexPath,
                                                    bool animated,
                                                    TableViewScrollPosition position);
    void deselectRowAtIndexPathAnimated(IndexPath indexPath, bool animated);

    void layoutSubviews() override;
    bool touchesShouldCancelInContentView(View* view) override;
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    std::string className() const override { return "TableView"; }

    // --- For the cells' editing controls.
    void editingControlTappedInCell(TableViewCell& cell);
    void deleteConfirmationTappedInCell(TableViewCell& cell);
    // Starts a drag that must go on to Moved and finish with Ended. Those two receive no cell, so
    // the row and cell being dragged have to be remembered from this call.
    void reorderControlTouchBegan(TableViewCell& cell, Point windowPoint);
    void reorderControlTouchMoved(Point windowPoint);
    // Needed for a cancelled touch as well as a finished one, since the remembered drag state
    // would otherwise outlive the touch.
    void reorderControlTouchEnded(bool cancelled);
    // The row being dragged by its reorder control, if any.
    std::optional<IndexPath> reorderingRow() const;

protected:
    // Scrolling changes which rows are on screen, so this is where cells entering and leaving the
    // view have to be brought up to date.
    void contentOffsetDidChange() override;

private:
    // Cached layout of one section, which lets places be answered without asking the delegate
    // again. Example: top 100, padding 10 and header 28 put the header at 110 and rowsTop at 138.
    // Three rows of 44 then start at 138, 182 and 226 and end at 270, where the footer begins.
    struct SectionInfo {
        double top = 0; // of the header's top padding
        double headerHeight = 0;
        double footerHeight = 0;
        double rowsTop = 0;
        // Runs parallel to rowHeights, so both need the same length and must be changed together.
        // Because the tops are absolute, moving a section means shifting each entry and not just
        // top.
        std::vector<double> rowTops; // absolute
        std::vector<double> rowHeights;
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        double bottom() const;
    };
    struct PendingBatch;

    void initTableView();
    void rebuildGeometry();
    // The raw pointers are borrowed: the caller must keep the shared pointers it got from locking
    // the weak ones until this returns, as callbacks could otherwise release the objects.
    SectionInfo measureSection(TableViewDataSource* ds, TableViewDelegate* dg, int64_t section);
    // Resolves in steps: the delegate's height, then the table's property if that is automatic,
    // then the style's default. hasContent matters in the last step, where a grouped table gives
    // 38 with a title or view and 18 without.
    double resolvedHeaderHeight(TableViewDelegate* dg, int64_t section, bool hasContent) const;
    double resolvedFooterHeight(TableViewDelegate* dg, int64_t section, bool hasContent) const;
    // Section tops build on one another, so a height change in one section moves all those below
    // it.
    void relayoutSectionTops();
    // Index paths come from callers and can be stale after an update, so check them before
    // indexing sections_ or its row lists.
    bool isValid(IndexPath indexPath) const;
    void layoutVisibleContent();
    void layoutCells(double top, double bottom);
    void layoutHeadersAndFooters(double top, double bottom);
    void configureCell(TableViewCell& cell, IndexPath indexPath);
    // The argument is a reference and may refer to the entry in visibleCells_. Erasing that entry
    // first would leave it dangling, so copy the pointer or erase afterwards.
    void recycleCell(const std::shared_ptr<TableViewCell>& cell);
    // Takes any view because a delegate may supply one of its own. The pool holds only
    // TableViewHeaderFooterView, so other kinds cannot go into it.
    void recycleHeaderFooter(const std::shared_ptr<View>& view);
    void dropAllVisible();
    void addUpdate(TableViewUpdate update);
    // Takes the batch by value, so it no longer depends on pending_ and can be moved into the log.
    void applyBatch(TableViewUpdateBatch batch);
    // Const, so a batch is judged before the table is touched. The answer tells whether the counts
    // add up; problem, the section and row maps and the moves come back through the reference
    // arguments for the caller to use.
    bool checkBatch(const TableViewUpdateBatch& batch, std::string& problem,
                    std::vector<int64_t>& sectionMap, std::vector<std::vector<int64_t>>& rowMaps,
                    std::map<IndexPath, IndexPath>& moves) const;
    void userSelectRow(IndexPath indexPath);
    void setRowSelected(IndexPath indexPath, bool selected, bool animated);
    bool selectingAllowedNow() const;
    bool multipleSelectionNow() const;
    void updateCellEditing(TableViewCell& cell, IndexPath indexPath);
    void clearDeleteConfirmation();

    TableViewStyle style_;
    // Weak, since the source often owns the table, directly or through a screen. Strong references
    // both ways would keep both alive for good.
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    // Starts as a real height, unlike the header and footer heights below, which start as the
    // automatic marker.
    double rowHeight_ = kDefaultRowHeight;
    double estimatedRowHeight_ = 0;
    double sectionHeaderHeight_ = TableViewAutomaticDimension;
    double sectionFooterHeight_ = TableViewAutomaticDimension;
    double sectionHeaderTopPadding_ = 0;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::rgb(200, 199, 204);
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    // Editing has its own pair of flags. With these defaults a table allows one selected row at a
    // time normally and none while editing.
    bool allowsSelectionDuringEditing_ = false;
    bool allowsMultipleSelectionDuringEditing_ = false;
    bool editing_ = false;

    // Needed beside sections_, because an empty list alone cannot tell a table that has not loaded
    // from one with no sections.
    bool loaded_ = false;
    std::vector<SectionInfo> sections_;
    // Keys are current row numbers. Inserting at row 0 turns the cell at row 3 into row 4, so a
    // batch has to rebuild the keys along with the geometry or cells answer for the wrong rows.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visibleCells_;
    std::map<int64_t, std::shared_ptr<View>> visibleHeaders_;
    std::map<int64_t, std::shared_ptr<View>> visibleFooters_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> cellPool_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerPool_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> cellFactories_;
    std::map<std::string, std::function<std::shared_ptr<TableViewHeaderFooterView>()>>
        headerFactories_;
    // A list and not a set, to preserve the order of selection. It needs a check against
    // duplicates when adding, and renumbering after inserts, deletes and moves.
    std::vector<IndexPath> selected_; // in selection order
    std::vector<TableViewUpdateBatch> updateLog_;
    // A count and not a flag, so begin/end pairs can nest; zero means no batch is open.
    int updateDepth_ = 0;
    TableViewUpdateBatch pending_;
    // A single value, so at most one row can be showing its delete confirmation.
    std::optional<IndexPath> deleteConfirmationRow_;
    std::optional<IndexPath> touchedRow_;
    // Reordering
    std::optional<IndexPath> reorderFrom_;
    // A strong reference of its own keeps the dragged cell alive even if it leaves visibleCells_
    // during the drag.
    std::shared_ptr<TableViewCell> reorderCell_;
    double reorderGrab_ = 0;
    bool inLayout_ = false;
};

} // namespace platform
