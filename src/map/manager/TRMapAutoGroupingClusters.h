#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "model/item/TRItemClass.h"
#include "model/item/TRMapItem.h"

// One cluster of the greedy grouping: the seed's position in the candidate
// array, the group that takes the members (the seed when it is a group,
// else the first group it absorbed; none when a new group is to be made),
// the members in the order they joined (the seed first when it is no
// group) and the group class the first YES answer named (none when none
// did).
struct TRMapAutoGroupingCluster {
    size_t seed = 0;
    std::shared_ptr<TRMapItem> group;
    std::vector<std::shared_ptr<TRMapItem>> members;
    const TRItemClass* groupClass = nullptr;
};

// The greedy clustering of the candidates at the standard zoom scale: each
// remaining item in turn seeds a cluster and absorbs every later item it
// answers YES to (needAutoGroupWithItemGroupClassAtStandardZoomScale); an
// absorbed item leaves the array, the last item taking its place. Only
// clusters that change something are answered: a group with new members,
// or at least two items for a new group.
//
// The result is that of asking every pair in that order, but a seed asks
// only the items whose grouping rects start in its own cell of a grid or
// in the cells around it (cells larger than the largest rect, wrapping at
// the antimeridian) and the key member of a group: the items' rule answers
// YES only for intersecting grouping rects or a group and its key member.
std::vector<TRMapAutoGroupingCluster>
TRMapAutoGroupingFindClusters(const std::vector<std::shared_ptr<TRMapItem>>& candidates,
                              double zoomScale);
