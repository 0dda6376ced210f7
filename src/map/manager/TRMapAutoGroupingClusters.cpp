#include "map/manager/TRMapAutoGroupingClusters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <unordered_map>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRMapAnnotationGroup.h"

namespace {

constexpr double clustersWorld = TRMapWorldLength;
// More columns than this would only spread a sparse map thinner.
constexpr int64_t clustersMaxCells = int64_t(1) << 22;

// The grid: columns wrap round the world, rows are clamped to it.
struct ClustersGrid {
    int64_t columns = 1;
    int64_t rows = 1;
    double cellWidth = clustersWorld;
    double cellHeight = clustersWorld;
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;

    int64_t column(double x) const {
        return std::clamp(int64_t(std::floor(x / cellWidth)), int64_t(0), columns - 1);
    }
    int64_t row(double y) const {
        return std::clamp(int64_t(std::floor(y / cellHeight)), int64_t(0), rows - 1);
    }
    int64_t key(int64_t c, int64_t r) const { return r * columns + c; }

    // Calls visit with every cell the rect covers, each once.
    template <typename Visit> void forEachCell(const TRMapRect& rect, Visit&& visit) const {
        double x0 = rect.origin.x, x1 = TRMapRectGetMaxX(rect);
        int64_t r0 = row(rect.origin.y), r1 = row(TRMapRectGetMaxY(rect));
        auto spanColumns = [&](double from, double to, int64_t skipFrom, int64_t skipTo) {
            for (int64_t c = column(from); c <= column(to); c++) {
                if (c >= skipFrom && c <= skipTo)
                    continue;
                for (int64_t r = r0; r <= r1; r++)
                    visit(key(c, r));
            }
        };
        if (x1 <= clustersWorld) {
            spanColumns(x0, x1, 1, 0);
            return;
        }
        // Across the seam: the part up to the seam, then the part beyond it
        // from x = 0, without the columns the first part covered.
        int64_t c0 = column(x0), c1 = column(clustersWorld);
        spanColumns(x0, clustersWorld, 1, 0);
        spanColumns(0, std::min(x1 - clustersWorld, clustersWorld), c0, c1);
    }
};

double clustersCellSide(const std::vector<TRMapRect>& rects, double zoomScale) {
    double side = 30 * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    for (const TRMapRect& rect : rects) {
        if (!TRMapRectIsNull(rect))
            side = std::max({side, rect.size.width, rect.size.height});
    }
    return std::isfinite(side) && side > 0 ? side : clustersWorld;
}

ClustersGrid clustersBuildGrid(const std::vector<TRMapRect>& rects, double zoomScale) {
    ClustersGrid grid;
    double side = clustersCellSide(rects, zoomScale);
    grid.columns = std::clamp(int64_t(clustersWorld / side), int64_t(1), clustersMaxCells);
    grid.rows = grid.columns;
    grid.cellWidth = clustersWorld / double(grid.columns);
    grid.cellHeight = clustersWorld / double(grid.rows);
    for (uint32_t k = 0; k < rects.size(); k++) {
        if (TRMapRectIsNull(rects[k]))
            continue;
        grid.forEachCell(rects[k], [&](int64_t cell) { grid.cells[cell].push_back(k); });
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
        anyGroup = anyGroup || dynamic_cast<const TRMapAnnotationGroup*>(item.get());
    if (!anyGroup)
        return partners;
    for (uint32_t k = 0; k < items.size(); k++)
        index.emplace(items[k], k);
    for (uint32_t k = 0; k < items.size(); k++) {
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
    for (size_t i = 0; i < n; i++) {
        const uint32_t seedItem = order[i];
        const std::shared_ptr<TRMapItem>& seed = candidates[seedItem];
        // The later items the seed may group with, visited by position as
        // the pairwise walk visits them.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        auto consider = [&](uint32_t k) {
            if (seenBy[k] == seedItem || position[k] <= i || position[k] >= n)
                return;
            seenBy[k] = seedItem;
            queue.emplace(position[k], k);
        };
        if (!TRMapRectIsNull(rects[seedItem])) {
            grid.forEachCell(rects[seedItem], [&](int64_t cell) {
                auto found = grid.cells.find(cell);
                if (found != grid.cells.end()) {
                    for (uint32_t k : found->second)
                        consider(k);
                }
            });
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
        while (!queue.empty()) {
            auto [p, k] = queue.top();
            queue.pop();
            if (position[k] != p || p >= n)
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
                    queue.emplace(p, moved);
            }
            position[k] = uint32_t(count);
        }
        bool acts = cluster.group ? !cluster.members.empty() : cluster.members.size() >= 2;
        if (acts)
            clusters.push_back(std::move(cluster));
    }
    return clusters;
}
