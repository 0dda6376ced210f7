/*
 * Tracks items that have an indicator and gives those outside the viewport an arrow view with an
 * angle and a distance. addIndicatorForItem assigns a number and puts the item into
 * m_indicatingItems; updateIndicatorOfItemForce then creates, refreshes or drops its view in
 * m_indicatorViewGroupDict, and taps are matched against these views. An item in sight stays in
 * the set without a view. Methods here call one another with the lock held, so
 * m_indicatingItemsLock has to be one that the same thread can take again.
 */
#include "map/manager/TRMapViewManager.h"

#include <algorithm>
#include <vector>

#include "geometry/hittest/TRHitTest.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/plane/KSGLineShape.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"

// The arrows on the edge of the viewport that point towards marked items
// outside it. The set and the views are guarded by the indicator lock: the
// region callbacks of the platform map may overlap with list changes.

namespace {

// How far beyond the visible map the crossing with the viewport's sides is
// looked for, in map points.
constexpr double indicatorsCrossingMargin = 100000;
// The state of a recogniser that has ended.
constexpr int32_t indicatorsGestureEnded = 3;

// The left and top edges belong to the rectangle, the right and bottom ones do not: with origin 0
// and width 100, x = 0 is inside and x = 100 is outside.
bool indicatorsRectContainsPoint(const KSGRect& rect, KSGPoint point) {
    return point.x >= rect.origin.x && point.y >= rect.origin.y &&
           point.x < rect.origin.x + rect.size.width && point.y < rect.origin.y + rect.size.height;
}

void indicatorsDetachView(const std::shared_ptr<TRMapItemIndicatorViewRecord>& view) {
    if (view)
        view->removeFromSuperview();
}

} // namespace

// Marks the numbers in use, then prefers the old one and otherwise takes the lowest free. With a
// limit of 3 and the numbers 1 and 3 taken, an old index of 3 gives 2. Zero means that no number
// is free, which is also the answer for a limit of zero or less.
int64_t TRMapViewManager::generateNewIndicatorIndexByOld(int64_t oldIndex) const {
    std::lock_guard lock(m_indicatingItemsLock);
    int64_t limit = std::max<int64_t>(0, m_indicatorIndexLimit);
    std::vector<bool> used(size_t(limit) + 1, false);
    for (const auto& item : m_indicatingItems) {
        auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item.get());
        int64_t index = indicator ? indicator->indicatorIndex() : 0;
        if (index >= 1 && index <= limit)
            used[size_t(index)] = true;
    }
    if (oldIndex >= 1 && oldIndex <= limit && !used[size_t(oldIndex)])
        return oldIndex;
    for (int64_t index = 1; index <= limit; ++index) {
        if (!used[size_t(index)])
            return index;
    }
    return 0;
}

void TRMapViewManager::addIndicatorForItem(const std::shared_ptr<TRMapItem>& item) {
    auto* indicator = dynamic_cast<TRIndicatorSupportItem*>(item.get());
    if (!indicator)
        return;
    std::lock_guard lock(m_indicatingItemsLock);
    if (m_indicatingItems.count(item) || !indicator->isIndicatorEnable())
        return;
    int64_t index = generateNewIndicatorIndexByOld(indicator->indicatorIndex());
    // With no number free, the indicator is switched off before the delegate is told. The item has
    // not entered the set yet, so nothing has to be taken back.
    if (index == 0) {
        indicator->setIndicatorEnable(false);
        if (m_delegate)
            m_delegate->mapFailedAddingIndicatorForItem(*this, item);
        return;
    }
    indicator->setIndicatorIndex(index);
    m_indicatingItems.insert(item);
    updateIndicatorOfItemForce(item, true);
}

void TRMapViewManager::updateIndicatorOfItemForce(const std::shared_ptr<TRMapItem>& item,
                                                  bool force) {
    auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item.get());
    if (!indicator)
        return;
    std::lock_guard lock(m_indicatingItemsLock);
    if (!indicator->isIndicatorEnable()) {
        removeIndicatorOfItem(item);
        return;
    }
    // Drops the view but leaves the item in m_indicatingItems, so a later update can bring the
    // arrow back. removeIndicatorOfItem, used above, takes the item out of both.
    auto detach = [&] {
        auto found = m_indicatorViewGroupDict.find(item);
        if (found == m_indicatorViewGroupDict.end())
            return;
        indicatorsDetachView(found->second);
        m_indicatorViewGroupDict.erase(found);
    };
    // The map keeps the position in view while it follows it.
    if (m_currentLocationAnnotation && item == m_currentLocationAnnotation &&
        (m_userLocatingMode & 8)) {
        detach();
        return;
    }
    const TRMapHeadlessView* container = m_mapContainerView.get();
    KSGRect viewport = viewportInContanerView();
    KSGPoint centre{KSGRectGetMidX(viewport), KSGRectGetMidY(viewport)};
    TRLocationCoordinate centreCoordinate = convertPointToCoordinateFromView(centre, container);
    TRLocationCoordinate coordinate = item->coordinate();
    KSGPoint point = convertCoordinateToPointToView(coordinate, container);
    if (indicatorsRectContainsPoint(viewport, point)) {
        detach();
        return;
    }
    double left = viewport.origin.x, top = viewport.origin.y;
    double right = left + viewport.size.width, bottom = top + viewport.size.height;
    TRLocationCoordinate q1 = convertPointToCoordinateFromView({left, top}, container);
    TRLocationCoordinate q2 = convertPointToCoordinateFromView({right, top}, container);
    TRLocationCoordinate q3 = convertPointToCoordinateFromView({right, bottom}, container);
    TRLocationCoordinate q4 = convertPointToCoordinateFromView({left, bottom}, container);
    TRMapRect reference = visibleMapRectExceptEdgeMargin(false);
    // The origin moves out by one margin and the size grows by two, which widens all four sides
    // equally. A null rectangle is passed on unchanged.
    if (!TRMapRectIsNull(reference))
        reference = TRMapRectMake(reference.origin.x - indicatorsCrossingMargin,
                                  reference.origin.y - indicatorsCrossingMargin,
                                  reference.size.width + 2 * indicatorsCrossingMargin,
                                  reference.size.height + 2 * indicatorsCrossingMargin);
    TRLocationCoordinate crossing = TRLocationCoordinateInvalid;
    // The arrow aims at the point where the line from the centre to the item crosses the
    // viewport's sides. If no crossing is found, the item's own projected point gives the angle.
    if (TRCoordinateSegmentIntersectsQuadrilateral(&crossing, centreCoordinate, coordinate, q1, q2,
                                                   q3, q4, reference))
        point = convertCoordinateToPointToView(crossing, container);
    float angle = float(KSGAngleBetweenPoints(centre, point));
    // Measured from the centre of the viewport, not from the user's position, so it changes as the
    // map is panned.
    double distance = TRMetersBetweenCoodinates(coordinate, centreCoordinate);
    auto found = m_indicatorViewGroupDict.find(item);
    if (found != m_indicatorViewGroupDict.end()) {
        // The view lays itself out again only for a real change or when
        // forced; the record keeps the values either way.
        (void)force;
        found->second->setAngle(angle);
        found->second->setDistance(distance);
        return;
    }
    auto view = std::make_shared<TRMapItemIndicatorViewRecord>(item);
    view->setAngle(angle);
    view->setDistance(distance);
    if (m_mapContainerView)
        m_mapContainerView->addSubview(view);
    m_indicatorViewGroupDict[item] = view;
}

void TRMapViewManager::updateAllIndicators(bool force) {
    // Held for the whole pass, so no other thread can change the set between two items.
    std::lock_guard lock(m_indicatingItemsLock);
    // A copy: an item whose indicator was switched off leaves the set.
    TRMapItemArray items(m_indicatingItems.begin(), m_indicatingItems.end());
    for (const auto& item : items)
        updateIndicatorOfItemForce(item, force);
}

void TRMapViewManager::removeIndicatorOfItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item)
        return;
    std::lock_guard lock(m_indicatingItemsLock);
    // Leaving the set frees the number for other items. The item's own index is not reset here, so
    // it is offered as the old one if the item is added again.
    m_indicatingItems.erase(item);
    auto found = m_indicatorViewGroupDict.find(item);
    if (found == m_indicatorViewGroupDict.end())
        return;
    indicatorsDetachView(found->second);
    m_indicatorViewGroupDict.erase(found);
}

void TRMapViewManager::handleIndicatorTapGesture(int32_t state, KSGPoint pointInContainer) {
    if (state != indicatorsGestureEnded)
        return;
    // Runs for any ended tap, even one that hits no arrow.
    deselectAnyItemAnimated(false);
    TRMapItemArray tapped;
    {
        std::lock_guard lock(m_indicatingItemsLock);
        for (const auto& [item, view] : m_indicatorViewGroupDict) {
            KSGRect frame = view->frame();
            // Turns the container point into the view's own coordinates: a tap at x = 210 on a
            // view whose frame starts at 200 and bounds at 0 gives 10. Where arrows overlap, one
            // tap can match several.
            KSGPoint local{pointInContainer.x - frame.origin.x + view->bounds().origin.x,
                           pointInContainer.y - frame.origin.y + view->bounds().origin.y};
            if (indicatorsRectContainsPoint(view->bounds(), local))
                tapped.push_back(view->item());
        }
    }
    // The lock's scope has ended, so this method no longer holds it during the delegate call.
    if (tapped.empty() || !m_delegate)
        return;
    // The dictionary has no order of its own: the screen gets them by number.
    auto numberOf = [](const std::shared_ptr<TRMapItem>& item) {
        auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item.get());
        return indicator ? indicator->indicatorIndex() : 0;
    };
    std::stable_sort(tapped.begin(), tapped.end(),
                     [&](const auto& a, const auto& b) { return numberOf(a) < numberOf(b); });
    m_delegate->mapDidTapIndicatorsOfItemsAtPoint(*this, tapped, pointInContainer);
}

uint64_t TRMapViewManager::trackedItemCount() const {
    std::lock_guard lock(m_indicatingItemsLock);
    // Includes items in sight, so the count can exceed the number of arrows.
    return m_indicatingItems.size();
}

std::shared_ptr<TRMapItemIndicatorViewRecord>
TRMapViewManager::indicatorViewOfItem(const std::shared_ptr<TRMapItem>& item) const {
    // Null is a normal answer for a tracked item that is in sight. The shared pointer returned
    // keeps the view alive after the lock is released.
    std::lock_guard lock(m_indicatingItemsLock);
    auto found = m_indicatorViewGroupDict.find(item);
    return found == m_indicatorViewGroupDict.end() ? nullptr : found->second;
}
