// The table's batched updates: gathering, checking the counts against the
// data source, and carrying cells and selection over to the new rows.
#include <algorithm>
#include <set>

#include "foundation/log/KSFileLog.h"
#include "platform/Format.h"
#include "ui/TableView.h"
#include "ui/UIClock.h"

namespace platform {

namespace {

using TvuKind = TableViewUpdate::Kind;

bool tvuContains(const std::set<int64_t>& s, int64_t v) {
    return s.count(v) > 0;
}

} // namespace

// Calls nest. Only the outermost one starts an empty batch; inner ones just raise the depth, so
// their changes join the same batch and are checked together.
void TableView::beginUpdates() {
    if (updateDepth_++ == 0)
        pending_ = TableViewUpdateBatch{};
}

void TableView::endUpdates() {
    // An unmatched call leaves before the decrement. If the depth fell to -1, the next
    // beginUpdates would only bring it back to 0, and the changes after it would be applied one by
    // one instead of gathered.
    if (updateDepth_ == 0) {
        KSLogError("TableView: endUpdates without beginUpdates");
        return;
    }
    if (--updateDepth_ > 0)
        return;
    // The batch is taken out and pending_ reset before anything is applied. The depth is already 0
    // here, so a change made from inside applyBatch goes through addUpdate as its own batch and
    // cannot alter this one.
    TableViewUpdateBatch batch = std::move(pending_);
    pending_ = TableViewUpdateBatch{};
    applyBatch(std::move(batch));
}

void TableView::performBatchUpdatesCompletion(const std::function<void()>& updates,
                                              std::function<void(bool finished)> completion) {
    // Inside an outer beginUpdates this pair only raises and lowers the depth, and the changes
    // wait for the outer endUpdates. The completion is scheduled either way. It runs later from
    // the clock, not within this call, and is given true even if the batch ended in a full reload.
    beginUpdates();
    if (updates)
        updates();
    endUpdates();
    if (completion)
        UIClock::scheduleAfter(0, [completion] { completion(true); });
}

// Outside a group each change is a batch by itself and is checked at once against the data source.
// Say 5 rows had one deleted and one added, so there are 5 again: an ungrouped delete expects 4,
// finds 5 and falls back to a full reload. Such pairs belong between beginUpdates and endUpdates.
void TableView::addUpdate(TableViewUpdate update) {
    if (updateDepth_ > 0) {
        pending_.updates.push_back(std::move(update));
        return;
    }
    TableViewUpdateBatch batch;
    batch.updates.push_back(std::move(update));
    applyBatch(std::move(batch));
}

void TableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<IndexPath>& ips,
                                                       TableViewRowAnimation animation) {
    addUpdate(TableViewUpdate{TvuKind::InsertRows, ips, {}, animation});
}

void TableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<IndexPath>& ips,
                                                       TableViewRowAnimation animation) {
    addUpdate(TableViewUpdate{TvuKind::DeleteRows, ips, {}, animation});
}

void TableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<IndexPath>& ips,
                                                       TableViewRowAnimation animation) {
    // Rows that do not exist cannot be reloaded: they are left out, logged.
    std::vector<IndexPath> valid;
    for (IndexPath ip : ips) {
        // Filtering here keeps one stale path from failing the whole batch in checkBatch, which
        // would reload the table and clear the selection. Before the first load there are no old
        // rows to test against, so every path passes.
        if (loaded_ && !isValid(ip)) {
            KSLogError("TableView: cannot reload row %lld of section %lld, out of range",
                       (long long)ip.row, (long long)ip.section);
            continue;
        }
        valid.push_back(ip);
    }
    addUpdate(TableViewUpdate{TvuKind::ReloadRows, valid, {}, animation});
}

void TableView::moveRowAtIndexPathToIndexPath(IndexPath from, IndexPath to) {
    // The order matters: checkBatch reads the first path as the source and the second as the
    // target, and ignores a move without exactly two. Section moves work the same way.
    addUpdate(TableViewUpdate{TvuKind::MoveRow, {from, to}, {}, TableViewRowAnimation::Automatic});
}

void TableView::insertSectionsWithRowAnimation(const std::vector<int64_t>& sections,
                                               TableViewRowAnimation animation) {
    addUpdate(TableViewUpdate{TvuKind::InsertSections, {}, sections, animation});
}

void TableView::deleteSectionsWithRowAnimation(const std::vector<int64_t>& sections,
                                               TableViewRowAnimation animation) {
    addUpdate(TableViewUpdate{TvuKind::DeleteSections, {}, sections, animation});
}

void TableView::reloadSectionsWithRowAnimation(const std::vector<int64_t>& sections,
                                               TableViewRowAnimation animation) {
    addUpdate(TableViewUpdate{TvuKind::ReloadSections, {}, sections, animation});
}

void TableView::moveSectionToSection(int64_t from, int64_t to) {
    addUpdate(
        TableViewUpdate{TvuKind::MoveSection, {}, {from, to}, TableViewRowAnimation::Automatic});
}

// Checks a batch against the data source's new counts and works out where
// each old section and row goes (-1: gone). Deletes, reloads and move
// sources name the rows before the batch; inserts and move targets the rows
// after it.
bool TableView::checkBatch(const TableViewUpdateBatch& batch, std::string& problem,
                           std::vector<int64_t>& sectionMap,
                           std::vector<std::vector<int64_t>>& rowMaps,
                           std::map<IndexPath, IndexPath>& moves) const {
    auto ds = dataSource();
    if (!ds) {
        problem = "no data source";
        return false;
    }
    // The data source's methods take a mutable table, while this check is const.
    auto& self = const_cast<TableView&>(*this);
    // The table still holds the counts from before the change, and the data source already answers
    // with the new ones. The check needs both, so rebuildGeometry may only run after it.
    int64_t oldN = numberOfSections();
    int64_t newN = std::max<int64_t>(0, ds->numberOfSectionsInTableView(self));
    // Sets drop repeats, so a row or section named twice in a batch is counted once in the sums
    // below.
    std::set<int64_t> delS, insS, reloadS;
    std::map<int64_t, int64_t> moveS; // old -> new
    std::map<int64_t, std::set<int64_t>> delR, insR, reloadR;
    std::map<IndexPath, IndexPath> moveR;
    for (const TableViewUpdate& u : batch.updates) {
        switch (u.kind) {
        case TvuKind::DeleteSections:
            delS.insert(u.sections.begin(), u.sections.end());
            break;
        case TvuKind::InsertSections:
            insS.insert(u.sections.begin(), u.sections.end());
            break;
        case TvuKind::ReloadSections:
            reloadS.insert(u.sections.begin(), u.sections.end());
            break;
        case TvuKind::MoveSection:
            if (u.sections.size() == 2)
                moveS[u.sections[0]] = u.sections[1];
            break;
        case TvuKind::DeleteRows:
            for (IndexPath ip : u.indexPaths)
                delR[ip.section].insert(ip.row);
            break;
        case TvuKind::InsertRows:
            for (IndexPath ip : u.indexPaths)
                insR[ip.section].insert(ip.row);
            break;
        case TvuKind::ReloadRows:
            for (IndexPath ip : u.indexPaths)
                reloadR[ip.section].insert(ip.row);
            break;
        case TvuKind::MoveRow:
            if (u.indexPaths.size() == 2)
                moveR[u.indexPaths[0]] = u.indexPaths[1];
            break;
        }
    }
    // Records the reason and returns false, so a check can fail in one statement. The output maps
    // may be partly filled at that point; applyBatch does not read them after a failure.
    auto fail = [&](std::string text) {
        problem = std::move(text);
        return false;
    };
    for (int64_t s : delS)
        if (s < 0 || s >= oldN)
            return fail("deleted section out of range");
    for (int64_t s : reloadS)
        if (s < 0 || s >= oldN)
            return fail("reloaded section out of range");
    for (int64_t s : insS)
        if (s < 0 || s >= newN)
            return fail("inserted section out of range");
    for (auto [from, to] : moveS)
        if (from < 0 || from >= oldN || to < 0 || to >= newN)
            return fail("moved section out of range");
    // Moves do not change the total. With 4 sections, 1 deleted and 2 inserted, the data source
    // has to report 4 - 1 + 2 = 5.
    if (newN != oldN - int64_t(delS.size()) + int64_t(insS.size()))
        return fail("the number of sections does not add up");

    // Sections: survivors in order fill the new places nothing was
    // inserted or moved to.
    sectionMap.assign(size_t(oldN), -1);
    std::set<int64_t> moveTargets;
    for (auto [from, to] : moveS)
        moveTargets.insert(to);
    std::vector<int64_t> freeNew;
    for (int64_t s = 0; s < newN; ++s)
        if (!tvuContains(insS, s) && !tvuContains(moveTargets, s))
            freeNew.push_back(s);
    // With 3 old sections, section 0 deleted and a new one inserted at 2, the free places are 0
    // and 1. Old section 1 goes to 0, old section 2 goes to 1, and old section 0 keeps -1.
    size_t next = 0;
    for (int64_t s = 0; s < oldN; ++s) {
        if (tvuContains(delS, s))
            continue;
        if (auto m = moveS.find(s); m != moveS.end()) {
            sectionMap[size_t(s)] = m->second;
            continue;
        }
        // The totals can match and the places still run out. Take 3 sections with 0 both deleted
        // and moved to 1: the count of 2 is right, but the move holds place 1, leaving one free
        // place for two survivors.
        if (next >= freeNew.size())
            return fail("the sections do not add up");
        sectionMap[size_t(s)] = freeNew[next++];
    }

    // Each new section is asked for its count once, and every test below uses that answer. A
    // negative count is taken as 0.
    std::vector<int64_t> newCounts(static_cast<size_t>(newN), 0);
    for (int64_t s = 0; s < newN; ++s)
        newCounts[size_t(s)] = std::max<int64_t>(0, ds->tableViewNumberOfRowsInSection(self, s));
    std::map<int64_t, int64_t> movesOut, movesIn;
    // The source is tested against the old rows and the target against the new counts. The
    // target's section is tested before its count is looked up, which keeps the index in range.
    for (auto [from, to] : moveR) {
        if (!isValid(from) || to.section < 0 || to.section >= newN || to.row < 0 ||
            to.row >= newCounts[size_t(to.section)])
            return fail("moved row out of range");
        ++movesOut[from.section];
        ++movesIn[to.section];
    }
    for (const auto& [s, rows] : delR)
        for (int64_t r : rows)
            if (!isValid(IndexPath{s, r}))
                return fail("deleted row out of range");
    for (const auto& [s, rows] : reloadR)
        for (int64_t r : rows)
            if (!isValid(IndexPath{s, r}))
                return fail("reloaded row out of range");
    for (const auto& [s, rows] : insR)
        for (int64_t r : rows)
            if (s < 0 || s >= newN || r < 0 || r >= newCounts[size_t(s)])
                return fail("inserted row out of range");

    rowMaps.assign(size_t(oldN), {});
    for (int64_t o = 0; o < oldN; ++o) {
        int64_t n = sectionMap[size_t(o)];
        int64_t oldCount = numberOfRowsInSection(o);
        rowMaps[size_t(o)].assign(size_t(oldCount), -1);
        // Rows of a deleted or reloaded section all stay at -1. Their counts are not compared, so
        // a reloaded section may come back with any number of rows.
        if (n < 0 || tvuContains(reloadS, o))
            continue;
        // Deletes and outgoing moves are looked up by the old section, inserts and incoming moves
        // by the new one. With 5 rows, 2 deleted, 1 moved to another section and 1 inserted, 5 - 2
        // - 1 + 1 + 0 = 3 are expected. A move within the section cancels out, and reloaded rows
        // do not count.
        int64_t expected =
            oldCount - int64_t(delR[o].size()) - movesOut[o] + int64_t(insR[n].size()) + movesIn[n];
        if (newCounts[size_t(n)] != expected)
            return fail(
                KSFormat("the number of rows in section %lld does not add up: %lld, not %lld",
                         (long long)n, (long long)newCounts[size_t(n)], (long long)expected));
        // Survivors keep their order and fill the rows not taken by an insert or a move. With 4
        // rows, row 1 deleted and a new row at 0, the free rows are 1, 2 and 3: old row 0 goes to
        // 1, old row 2 to 2 and old row 3 to 3.
        std::set<int64_t> taken = insR[n];
        for (auto [from, to] : moveR)
            if (to.section == n)
                taken.insert(to.row);
        std::vector<int64_t> freeRows;
        for (int64_t r = 0; r < newCounts[size_t(n)]; ++r)
            if (!tvuContains(taken, r))
                freeRows.push_back(r);
        size_t k = 0;
        for (int64_t r = 0; r < oldCount; ++r) {
            // A moved row keeps -1 here as well; its target is found only in the moves map.
            if (tvuContains(delR[o], r) || moveR.count(IndexPath{o, r}))
                continue;
            if (k < freeRows.size())
                rowMaps[size_t(o)][size_t(r)] = freeRows[k++];
        }
    }
    moves = moveR;
    return true;
}

void TableView::applyBatch(TableViewUpdateBatch batch) {
    if (!loaded_) {
        // Nothing shown yet: there is no old state to change, the rows are
        // read as they are now.
        batch.fullReload = true;
        updateLog_.push_back(std::move(batch));
        rebuildGeometry();
        layoutVisibleContent();
        return;
    }
    std::string problem;
    std::vector<int64_t> sectionMap;
    std::vector<std::vector<int64_t>> rowMaps;
    std::map<IndexPath, IndexPath> moves;
    // Runs before any table state is touched, so both outcomes start from the old cells and
    // selection.
    if (!checkBatch(batch, problem, sectionMap, rowMaps, moves)) {
        // The platform raises here; a wrong count in a screen must not end
        // the program, so the table shows the data source as it is.
        KSLogError("TableView: inconsistent update (%@), reloading all rows", problem);
        batch.inconsistent = true;
        batch.fullReload = true;
        batch.problem = problem;
        updateLog_.push_back(std::move(batch));
        dropAllVisible();
        clearDeleteConfirmation();
        // Without a valid mapping the old paths could point at different rows, so the selection is
        // dropped instead of carried over.
        selected_.clear();
        rebuildGeometry();
        layoutVisibleContent();
        return;
    }
    std::set<IndexPath> reloaded;
    std::set<int64_t> reloadedSections;
    for (const TableViewUpdate& u : batch.updates) {
        if (u.kind == TvuKind::ReloadRows)
            reloaded.insert(u.indexPaths.begin(), u.indexPaths.end());
        if (u.kind == TvuKind::ReloadSections)
            reloadedSections.insert(u.sections.begin(), u.sections.end());
    }
    // Gives a row's place after the batch, or nothing if it is gone or its section was reloaded.
    // The path has to be a valid old one, since it indexes the maps directly. Moves are looked up
    // before rowMaps, where a moved row reads as gone.
    auto mapRow = [&](IndexPath ip) -> std::optional<IndexPath> {
        int64_t s = sectionMap[size_t(ip.section)];
        if (s < 0 || reloadedSections.count(ip.section))
            return std::nullopt;
        if (auto m = moves.find(ip); m != moves.end())
            return m->second;
        int64_t r = rowMaps[size_t(ip.section)][size_t(ip.row)];
        if (r < 0)
            return std::nullopt;
        return IndexPath{s, r};
    };
    // Built as a separate map because new keys can equal old ones not yet visited: when row 2
    // becomes row 3, the old row 3 must still be found under its own key.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    for (const auto& [ip, cell] : visibleCells_) {
        auto to = mapRow(ip);
        if (to && !reloaded.count(ip))
            kept[*to] = cell;
        else
            recycleCell(cell);
    }
    visibleCells_ = std::move(kept);
    std::vector<IndexPath> selection;
    // A row that is merely reloaded stays selected, as mapRow does not look at reloaded rows; only
    // its cell is replaced. Rows that are gone drop out.
    for (IndexPath ip : selected_)
        if (auto to = mapRow(ip))
            selection.push_back(*to);
    selected_ = std::move(selection);
    // Follows the row to its new place, or becomes empty when the row no longer exists.
    if (deleteConfirmationRow_)
        deleteConfirmationRow_ = mapRow(*deleteConfirmationRow_);
    // Headers and footers are not mapped to new sections; all of them are recycled, even for
    // sections that did not change.
    for (const auto& [s, v] : visibleHeaders_)
        recycleHeaderFooter(v);
    visibleHeaders_.clear();
    for (const auto& [s, v] : visibleFooters_)
        recycleHeaderFooter(v);
    visibleFooters_.clear();
    // The batch is moved into the log only now, because the loops above still read its updates.
    updateLog_.push_back(std::move(batch));
    rebuildGeometry();
    // A kept cell may stand for a new index path, so it is configured again under that path before
    // the layout.
    for (const auto& [ip, cell] : visibleCells_)
        configureCell(*cell, ip);
    layoutVisibleContent();
}

} // namespace platform
