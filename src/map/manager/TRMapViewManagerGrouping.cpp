/*
 * Merges map items into groups and splits groups again as the zoom changes. A request waits on a
 * background queue for the previous round and its animations, then works on the main queue: groups
 * release members that no longer need them, the candidates are clustered, and whatever is still
 * released gets shown. The shared AutoGroupingState holds a busy flag and two animation counts.
 * Each flight raises a count and has to lower it again, or the next round waits until its timeout.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "geometry/mappoints/TRMapRect.h"
#include "map/manager/TRMapAutoGroupingClusters.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace {

// The group's own coordinate decides, not its extent. The answer settles whether members fly or
// change places without a flight.
bool groupingIsInView(const std::shared_ptr<TRMapItem>& group, const TRMapRect& visible) {
    return TRMapRectContainsPoint(visible, TRMapPointForCoordinate(group->coordinate()));
}

// Falls back to a plain TRMapAnnotationGroup when the class is null, has no make function, is no
// subclass or makes something else, so the result is not null.
std::shared_ptr<TRMapAnnotationGroup> groupingMakeGroup(const TRItemClass* groupClass) {
    if (groupClass && groupClass->make &&
        groupClass->isSubclassOfClass(TRMapAnnotationGroup::classObject())) {
        if (auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(groupClass->make()))
            return group;
    }
    return std::make_shared<TRMapAnnotationGroup>();
}

} // namespace

// ---- Triggers ----

void TRMapViewManager::handleZoomScaleDidChangeAnimated(bool animated) {
    (void)animated;
    double scale = screenZoomScale();
    if (!allowAutogrouping())
        return;
    double last = m_autoGroupingLastZoomScale;
    // Zero means that no scale has been recorded yet. A change of up to a tenth is skipped without
    // being recorded, so small steps add up: after 1.0, a scale of 1.08 is skipped, but 1.12 after
    // it starts a round.
    if (last != 0 && !(std::fabs(last - scale) / last > 0.1))
        return;
    m_autoGroupingLastZoomScale = scale;
    autoGroupingMapItemsAnimated(true);
}

void TRMapViewManager::signalAutoGroupingCondition() {
    m_autoGroupingBusyCondition->condition.notify_all();
}

void TRMapViewManager::autoGroupingMapItemsAnimated(bool animated) {
    // The blocks share ownership of the state but hold the manager weakly, so a waiting request
    // does not keep the manager alive and still has a valid mutex once it is gone.
    std::shared_ptr<AutoGroupingState> state = m_autoGroupingBusyCondition;
    std::weak_ptr<TRMapViewManager> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QueuePriority::High)->async([state, weak, animated] {
        std::unique_lock lock(state->mutex);
        while (state->isBusy.load() || state->animationCount1.load() > 0 ||
               state->animationCount2.load() > 0) {
            auto timeout = platform::steadyDurationFromSeconds(state->waitTimeout.load());
            if (state->condition.wait_for(lock, timeout) == std::cv_status::timeout) {
                // Animations that never reported back count as finished.
                state->animationCount1.store(0);
                state->animationCount2.store(0);
            }
        }
        // Set while the lock is held, so of several waiting requests one passes and the others
        // find the flag raised.
        state->isBusy.store(true);
        state->animationCount1.store(0);
        state->animationCount2.store(0);
        platform::DispatchQueue::main()->async([state, weak, animated] {
            if (std::shared_ptr<TRMapViewManager> self = weak.lock())
                self->performAutoGroupingMapItemsAnimated(animated);
            // Cleared even if the manager is gone, because other requests may be waiting on the
            // same state.
            state->isBusy.store(false);
            state->condition.notify_all();
        });
    });
}

// ---- The regrouping ----

void TRMapViewManager::performAutoGroupingMapItemsAnimated(bool animated) {
    (void)animated;
    TRMapItemArray candidates;
    for (const auto& item : m_foregroundItems) {
        if (item->isAutoGroupingEnable())
            candidates.push_back(item);
    }
    if (candidates.empty())
        return;
    TRMapRect visible = visibleMapRectExceptEdgeMargin(false);
    double zoomScale = standardZoomScale();
    TRMapItemSet released;
    released.reserve(std::min<size_t>(candidates.size(), 128));
    // Releasing comes first because it appends the freed members to candidates, where a cluster
    // may take them again in the same round. clusterCandidates erases those from released, so they
    // are not shown below.
    releaseMembersOfGroups(candidates, released, visible, zoomScale);
    if (candidates.size() > 1)
        clusterCandidates(candidates, released, visible, zoomScale);
    if (!released.empty()) {
        TRMapItemArray toShow(released.begin(), released.end());
        showItems(toShow);
    }
}

void TRMapViewManager::releaseMembersOfGroups(TRMapItemArray& candidates, TRMapItemSet& released,
                                              const TRMapRect& visible, double zoomScale) {
    TRMapItemSet dissolved;
    TRMapItemArray dissolvedOrder;
    TRMapItemArray scratch;
    std::shared_ptr<AutoGroupingState> state = m_autoGroupingBusyCondition;
    std::weak_ptr<TRMapViewManager> weak = weak_from_this();
    for (const auto& candidate : candidates) {
        if (!candidate->isGroup())
            continue;
        auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(candidate);
        if (!group)
            continue;
        scratch.clear();
        // Read before any member leaves, so that the flights start where the group stood.
        TRLocationCoordinate groupCoordinate = group->coordinate();
        bool inView = groupingIsInView(group, visible);
        std::shared_ptr<TRMapItem> lastBelonging;
        TRMapItemArray members = group->members();
        for (const auto& member : members) {
            if (!member->needAutoGroupWithItemGroupClassAtStandardZoomScale(candidate, nullptr,
                                                                            zoomScale)) {
                scratch.push_back(member);
                released.insert(member);
            } else {
                lastBelonging = member;
            }
        }
        size_t n = members.size(), k = scratch.size();
        // A group of one makes no sense, so the last member goes too. With 5 members and 4 to
        // release, all 5 leave and the group dissolves; with 3 to release, 2 stay. k was taken
        // before this push, so the test below still sees one left.
        if (n - k == 1 && lastBelonging) {
            scratch.push_back(lastBelonging);
            released.insert(lastBelonging);
        }
        if (n - k <= 1 && dissolved.insert(candidate).second)
            dissolvedOrder.push_back(candidate);
        for (const auto& member : scratch) {
            group->removeMember(member);
            if (!inView)
                continue;
            // Counted when the block is stored, not when the flight starts, so the next round also
            // waits for members that are still to be shown.
            state->animationCount1.fetch_add(1);
            setAddinggComepetionBlockForItemCompletion(
                member, [weak, state, groupCoordinate](const std::shared_ptr<TRMapItem>& shown) {
                    std::shared_ptr<TRMapViewManager> self = weak.lock();
                    auto finish = [state](bool) {
                        state->animationCount1.fetch_sub(1);
                        state->condition.notify_all();
                    };
                    // The count has to drop on this path as well, or a waiting round would sit out
                    // its timeout.
                    if (!self) {
                        finish(false);
                        return;
                    }
                    self->flyItemFromCoordinateToCoordinateCompletion(shown, groupCoordinate,
                                                                      shown->coordinate(), finish);
                });
        }
    }
    std::erase_if(candidates, [&](const auto& item) { return dissolved.count(item) != 0; });
    for (const auto& member : released)
        candidates.push_back(member);
    if (!dissolvedOrder.empty())
        removeItemsAnimated(dissolvedOrder, false);
}

void TRMapViewManager::clusterCandidates(const TRMapItemArray& candidates, TRMapItemSet& released,
                                         const TRMapRect& visible, double zoomScale) {
    std::shared_ptr<AutoGroupingState> state = m_autoGroupingBusyCondition;
    std::weak_ptr<TRMapViewManager> weak = weak_from_this();
    for (TRMapAutoGroupingCluster& cluster : TRMapAutoGroupingFindClusters(candidates, zoomScale)) {
        auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(cluster.group);
        // A shared flag: the first fly completion or member that needs the
        // group on the map adds it.
        auto pending = std::make_shared<bool>(false);
        // A cluster without a usable group gets a new one that still has to be added to the map.
        // For an existing group the flag stays false and addPending does nothing.
        if (!group) {
            group = groupingMakeGroup(cluster.groupClass);
            *pending = true;
        }
        group->addMembers(cluster.members);
        TRLocationCoordinate groupCoordinate = group->coordinate();
        bool inView = groupingIsInView(group, visible);
        auto addPending = [weak, group, pending] {
            std::shared_ptr<TRMapViewManager> self = weak.lock();
            if (self && *pending) {
                *pending = false;
                self->addItemSelectedAnimated(group, false, false);
            }
        };
        auto takeOff = [weak](const std::shared_ptr<TRMapItem>& member) {
            std::shared_ptr<TRMapViewManager> self = weak.lock();
            if (!self)
                return;
            if (member->isGroup())
                self->removeItemAnimated(member, false);
            else
                self->hideItem(member);
        };
        for (const auto& member : cluster.members) {
            if (released.erase(member) != 0) {
                // The member was released earlier in this round and is not shown yet, so it needs
                // neither a flight nor hiding. With its block removed, finish will not run for it,
                // and the count is given back here instead.
                if (hasAddingComepetionBlockOfItem(member)) {
                    removeAddingComepetionBlockOfItem(member);
                    state->animationCount1.fetch_sub(1);
                    state->condition.notify_all();
                }
                addPending();
            } else if (inView) {
                state->animationCount2.fetch_add(1);
                // The swap happens on landing: the first member to arrive puts the group on the
                // map, and each member is then taken off.
                flyItemFromCoordinateToCoordinateCompletion(
                    member, member->coordinate(), groupCoordinate,
                    [state, addPending, takeOff, member](bool) {
                        addPending();
                        takeOff(member);
                        state->animationCount2.fetch_sub(1);
                        state->condition.notify_all();
                    });
            } else {
                addPending();
                takeOff(member);
            }
        }
    }
}

void TRMapViewManager::detachAndShowGrouppedItemCompletion(const std::shared_ptr<TRMapItem>& item,
                                                           TRMapItemAddingBlock completion) {
    if (!item)
        return;
    auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(item->group());
    if (!group)
        return;
    // Stored before showItem, so that the block is in place when the item is shown.
    if (completion)
        setAddinggComepetionBlockForItemCompletion(item, std::move(completion));
    showItem(item);
    // Read before the removal, to tell afterwards whether the member that left was the key one and
    // the icon needs an update.
    std::shared_ptr<TRMapItem> key = group->keyMember();
    group->removeMember(item);
    // Unlike in releaseMembersOfGroups, a single remaining member stays in its group here.
    if (group->isEmpty()) {
        removeItemAnimated(group, true);
        return;
    }
    group->updateBoundingRectForAllMembers();
    if (key && key->isEqual(*item))
        updateIconOfAnnotation(group);
}
