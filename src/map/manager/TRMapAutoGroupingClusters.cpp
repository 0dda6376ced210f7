#include "map/manager/TRMapAutoGroupingClusters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRMapAnnotationGroup.h"

namespace {

constexpr double clustersWorld = TRMapWorldLength;
// More columns than this would only spread a sparse map thinner.
constexpr int64_t clustersMaxCells = int64_t(1) << 22;

// The grid: each item is filed once, in the cell of its rect's origin.
// Cells are wider and higher than any rect, so two rects that meet have
// their origins in the same or neighbouring cells: columns wrap round the
// world, rows are clamped to it.
struct ClustersGrid {
    int64_t columns = 1;
    int64_t rows = 1;
    double cellWidth = clustersWorld;
    double cellHeight = clustersWorld;
    // (cell, item) pairs sorted by cell, and where each cell's run starts
    // and ends in them.
    std::vector<std::pair<int64_t, uint32_t>> entries;
    std::unordered_map<int64_t, std::pair<uint32_t, uint32_t>> runs;

    int64_t column(double x) const {
        return std::clamp(int64_t(std::floor(x / cellWidth)), int64_t(0), columns - 1);
    }
    int64_t row(double y) const {
        return std::clamp(int64_t(std::floor(y / cellHeight)), int64_t(0), rows - 1);
    }
    int64_t key(int64_t c, int64_t r) const { return r * columns + c; }
    int64_t cellOf(const TRMapRect& rect) const {
        return key(column(rect.origin.x), row(rect.origin.y));
    }

    // Calls visit with every item filed in the rect's cell or around it.
    template <typename Visit> void forEachNeighbour(const TRMapRect& rect, Visit&& visit) const {
        int64_t c0 = column(rect.origin.x), r0 = row(rect.origin.y);
        int64_t seen[3] = {-1, -1, -1};
        for (int64_t dc = -1; dc <= 1; dc++) {
            int64_t c = ((c0 + dc) % columns + columns) % columns;
            if (c == seen[0] || c == seen[1])
                continue; // fewer than three columns round the world
            seen[dc + 1] = c;
            for (int64_t r = std::max<int64_t>(r0 - 1, 0); r <= std::min(r0 + 1, rows - 1); r++) {
                auto run = runs.find(key(c, r));
                if (run == runs.end())
                    continue;
                for (uint32_t e = run->second.first; e < run->second.second; e++)
                    visit(entries[e].second);
            }
        }
    }
};

double clustersCellSide(const std::vector<TRMapRect>& rects, double zoomScale) {
    double side = 30 * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    for (const TRMapRect& rect : rects) {
        if (!TRMapRectIsNull(rect))
            side = std::max({side, rect.size.width, rect.size.height});
    }
    // A little more than the largest rect, so that rounding at a cell's edge
    // never puts two meeting rects two cells apart.
    return std::isfinite(side) && side > 0 ? side * (1 + 1e-6) : clustersWorld;
}

ClustersGrid clustersBuildGrid(const std::vector<TRMapRect>& rects, double zoomScale) {
    ClustersGrid grid;
    double side = clustersCellSide(rects, zoomScale);
    grid.columns = std::clamp(int64_t(clustersWorld / side), int64_t(1), clustersMaxCells);
    grid.rows = grid.columns;
    grid.cellWidth = clustersWorld / double(grid.columns);
    grid.cellHeight = clustersWorld / double(grid.rows);
    grid.entries.reserve(rects.size());
    for (uint32_t k = 0; k < rects.size(); k++) {
        if (!TRMapRectIsNull(rects[k]))
            grid.entries.emplace_back(grid.cellOf(rects[k]), k);
    }
    std::sort(grid.entries.begin(), grid.entries.end());
    for (uint32_t e = 0; e < grid.entries.size();) {
        uint32_t end = e;
        while (end < grid.entries.size() && grid.entries[end].first == grid.entries[e].first)
            end++;
        grid.runs.emplace(grid.entries[e].first, std::make_pair(e, end));
        e = end;
    }
    return grid;
}

// For each group, its key member among the candidates (and back): the one
// YES the grid cannot see, since a key member groups with its group
// wherever the two stand.
std::vector<std::vector<uint32_t>>
clustersKeyMemberPartners(const std::vector<std::shared_ptr<TRMapItem>>& items) {
    std::vector<std::vector<uint32_t>> partners(items.size());
    std::unordered_map<std::shared_ptr<TRItem>, uint32_t, TRItemPointerHash, TRItemPointerEqual>
        index;
    bool anyGroup = false;
    for (const auto& item : items)
        anyGroup = anyGroup || item->isGroup();
    if (!anyGroup)
        return partners;
    for (uint32_t k = 0; k < items.size(); k++)
        index.emplace(items[k], k);
    for (uint32_t k = 0; k < items.size(); k++) {
        if (!items[k]->isGroup())
            continue;
        auto* group = dynamic_cast<const TRMapAnnotationGroup*>(items[k].get());
        if (!group || !group->keyMember())
            continue;
        auto found = index.find(group->keyMember());
        if (found == index.end() || found->second == k)
            continue;
        partners[k].push_back(found->second);
        partners[found->second].push_back(k);
    }
    return partners;
}

} // namespace

std::vector<TRMapAutoGroupingCluster>
TRMapAutoGroupingFindClusters(const std::vector<std::shared_ptr<TRMapItem>>& candidates,
                              double zoomScale) {
    std::vector<TRMapAutoGroupingCluster> clusters;
    const size_t count = candidates.size();
    if (count < 2)
        return clusters;
    std::vector<TRMapRect> rects(count);
    for (size_t k = 0; k < count; k++) {
        rects[k] = candidates[k]->autoGroupingMapRectForStandardZoomScale(zoomScale);
        if (!TRMapRectIsNull(rects[k]))
            TRMapRectNormalize(rects[k]);
    }
    ClustersGrid grid = clustersBuildGrid(rects, zoomScale);
    std::vector<std::vector<uint32_t>> partners = clustersKeyMemberPartners(candidates);

    // The array of the pairwise walk, as positions: order[p] is the item at
    // position p, position[k] where item k stands.
    std::vector<uint32_t> order(count), position(count);
    for (uint32_t k = 0; k < count; k++)
        order[k] = position[k] = k;
    std::vector<uint32_t> seenBy(count, UINT32_MAX);
    size_t n = count;

    using Entry = std::pair<uint32_t, uint32_t>; // position, item
    // The later items the seed may group with, visited by position as the
    // pairwise walk visits them: a min-heap kept across seeds.
    std::vector<Entry> heap;
    auto push = [&heap](uint32_t p, uint32_t k) {
        heap.emplace_back(p, k);
        std::push_heap(heap.begin(), heap.end(), std::greater<Entry>());
    };
    for (size_t i = 0; i < n; i++) {
        const uint32_t seedItem = order[i];
        const std::shared_ptr<TRMapItem>& seed = candidates[seedItem];
        heap.clear();
        auto consider = [&](uint32_t k) {
            if (seenBy[k] == seedItem || position[k] <= i || position[k] >= n)
                return;
            seenBy[k] = seedItem;
            push(position[k], k);
        };
        if (!TRMapRectIsNull(rects[seedItem])) {
            grid.forEachNeighbour(rects[seedItem], consider);
        }
        for (uint32_t k : partners[seedItem])
            consider(k);

        TRMapAutoGroupingCluster cluster;
        cluster.seed = i;
        bool classKnown = false;
        if (seed->isGroup())
            cluster.group = seed;
        else
            cluster.members.push_back(seed);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<Entry>());
            auto [p, k] = heap.back();
            heap.pop_back();
            if (position[k] != p || p >= n)
                continue;
            // The rects are those the rule compares, already at hand: only
            // a key member may answer YES without meeting its group.
            if (!TRMapRectIntersectsRect(rects[seedItem], rects[k]) &&
                std::find(partners[seedItem].begin(), partners[seedItem].end(), k) ==
                    partners[seedItem].end())
                continue;
            const std::shared_ptr<TRMapItem>& other = candidates[k];
            const TRItemClass* named = nullptr;
            if (!seed->needAutoGroupWithItemGroupClassAtStandardZoomScale(
                    other, classKnown ? nullptr : &named, zoomScale))
                continue;
            if (!classKnown && named) {
                cluster.groupClass = named;
                classKnown = true;
            }
            if (!cluster.group && other->isGroup())
                cluster.group = other;
            else
                cluster.members.push_back(other);
            // The last item takes the absorbed one's place and is examined
            // there next, if the seed may group with it.
            n--;
            if (p < n) {
                uint32_t moved = order[n];
                order[p] = moved;
                position[moved] = p;
                if (seenBy[moved] == seedItem)
                    push(p, moved);
            }
            position[k] = uint32_t(count);
        }
        bool acts = cluster.group ? !cluster.members.empty() : cluster.members.size() >= 2;
        if (acts)
            clusters.push_back(std::move(cluster));
    }
    return clusters;
}
