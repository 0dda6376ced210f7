/*
 * Keeps a set of reminding items and a dictionary from item to circle in step, both guarded by
 * m_remindingItemsLock. Adding fills the two together, removing empties them together, and
 * updating restyles and resizes the circle already there. A new position enters through
 * handleRemindLocationChanged, which changes the reminder of an item that fires, updates or
 * removes its circle, and then tells the delegate. These methods call one another while holding
 * the lock, so it has to be one that the same thread can take again.
 */
#include "map/manager/TRMapViewManager.h"

#include <array>
#include <utility>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapCircle.h"

// Arrival and leaving reminders: a circle on the map around each item that
// reminds, and the distance test of every new position against them. The
// test runs under the reminder lock on a snapshot of the set, so that a
// reminder may be removed while it runs.

namespace {

// The ranges (metres) an arriving reminder steps down through as the user
// comes closer.
constexpr std::array<int64_t, 10> remindersRangeSteps{5000, 4000, 3000, 1500, 1000,
                                                      500,  300,  150,  80,   0};

// Direction decides the colours and repetition the line, so the four combinations look different.
// It sets each property in both branches because updateRemindOfItem restyles a circle that still
// carries its former look.
void remindersStyleCircle(TRMapCircle& circle, bool leaving, bool repeating) {
    if (leaving) {
        circle.setLineColor(KSColorMake(25, 198, 53, 50));
        circle.setFillColor(0);
    } else {
        circle.setLineColor(KSColorMake(220, 44, 44, 50));
        circle.setFillColor(KSColorMake(255, 210, 0, 10));
    }
    circle.setLineWidth(repeating ? 4 : 2);
    // Passing the flag, and not just switching the mask on, also clears it when a reminder stops
    // repeating.
    circle.setDisplayModeMaskEnable(4, repeating);
}

// The centre is expressed in the map's current projection, because the circle is drawn there. The
// distance test does not use it; see remindersRecordCoordinateOfItem.
TRCoordinate2D remindersCentreOfItem(const TRMapItem& item, TRMapProjectionID projection) {
    TRLocationCoordinate coordinate = item.coordinate();
    return TRCoordinate2DMakeForProjection(projection, item.regionID(), coordinate.latitude,
                                           coordinate.longitude);
}

// The coordinate for measuring is the recorded one of an annotation, or the key coordinate of
// another item. It does not pass through the map projection, so switching projections does not
// alter when a reminder fires.
TRCoordinate2D remindersRecordCoordinateOfItem(const TRMapItem& item) {
    if (auto* point = dynamic_cast<const TRMapAnnotation*>(&item))
        return point->recordCoordinate2D();
    return item.keyCoordinate2D();
}

// The range an arriving reminder takes at the distance; 0 when it is to be
// switched off.
int64_t remindersSteppedRange(double distance) {
    // The first midpoint at or below the distance picks the lower step of its pair. For 2000 m the
    // midpoints 4500, 3500 and 2250 are too large and 1250 fits, which gives 1000. Below 115 m the
    // answer is 0, either from the last pair or from the end of the loop. A step is smaller than
    // the distance it was chosen for, so the same position cannot fire the reminder again.
    for (size_t i = 0; i + 1 < remindersRangeSteps.size(); ++i) {
        int64_t midpoint = (remindersRangeSteps[i] + remindersRangeSteps[i + 1]) / 2;
        if (double(midpoint) <= distance)
            return remindersRangeSteps[i + 1];
    }
    return 0;
}

} // namespace

void TRMapViewManager::addRemindForItem(const std::shared_ptr<TRMapItem>& item) {
    // The cast also yields null for a null item, so this one test turns away both missing items
    // and those without reminder support.
    auto* remind = dynamic_cast<const TRRemindSupportItem*>(item.get());
    if (!remind)
        return;
    std::shared_ptr<TRMapCircle> circle;
    {
        // The inner scope ends the lock before the circle is put on the map. When
        // updateRemindOfItem is the caller, its own hold on the lock continues.
        std::lock_guard lock(m_remindingItemsLock);
        if (m_remindingItems.count(item) || !remind->isRemindEnable())
            return;
        m_remindingItems.insert(item);
        circle = std::make_shared<TRMapCircle>();
        circle->setRecordCenterCoordinate2DRadiusInMeters(
            remindersCentreOfItem(*item, m_mapProjectionID), double(remind->remindRangeInMeter()));
        remindersStyleCircle(*circle, remind->isRemindForLeaving(), remind->isRemindRepeatEnable());
        circle->setDashPattern(1);
        circle->setSelectable(false);
        m_remindItemOverlayDict[item] = circle;
    }
    addItemSelectedAnimated(circle, false, false);
}

void TRMapViewManager::updateRemindOfItem(const std::shared_ptr<TRMapItem>& item) {
    auto* remind = dynamic_cast<const TRRemindSupportItem*>(item.get());
    if (!remind)
        return;
    std::lock_guard lock(m_remindingItemsLock);
    // An unknown item is added first, so updating also serves to start a reminder. If its reminder
    // is disabled nothing is added, and the lookup below ends the call.
    if (!m_remindingItems.count(item))
        addRemindForItem(item);
    auto found = m_remindItemOverlayDict.find(item);
    if (!remind->isRemindEnable() || found == m_remindItemOverlayDict.end())
        return;
    std::shared_ptr<TRMapCircle> circle = found->second;
    remindersStyleCircle(*circle, remind->isRemindForLeaving(), remind->isRemindRepeatEnable());
    // The circle leaves the map while it still has its old centre and radius, and returns once it
    // has the new ones.
    removeItemFromMapViewAnimated(circle, false);
    circle->setRecordCenterCoordinate2DRadiusInMeters(
        remindersCentreOfItem(*item, m_mapProjectionID), double(remind->remindRangeInMeter()));
    addItemToMapViewSelectedAnimated(circle, false, false);
}

void TRMapViewManager::removeRemindOfItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item)
        return;
    // Holds the circle beyond the erased dictionary entry, so that it can be taken off the map
    // after the lock is released. An item without a reminder leaves this empty, which makes a
    // repeated removal harmless.
    std::shared_ptr<TRMapCircle> circle;
    {
        std::lock_guard lock(m_remindingItemsLock);
        m_remindingItems.erase(item);
        auto found = m_remindItemOverlayDict.find(item);
        if (found != m_remindItemOverlayDict.end()) {
            circle = found->second;
            m_remindItemOverlayDict.erase(found);
        }
    }
    if (circle)
        removeItemAnimated(circle, false);
}

TRMapItemArray TRMapViewManager::allRemindItems() const {
    std::lock_guard lock(m_remindingItemsLock);
    // Returns a copy, so the caller can walk through it without the lock, though the set may have
    // changed by then.
    return TRMapItemArray(m_remindingItems.begin(), m_remindingItems.end());
}

uint64_t TRMapViewManager::remindItemCount() const {
    std::lock_guard lock(m_remindingItemsLock);
    return m_remindingItems.size();
}

std::shared_ptr<TRMapCircle>
TRMapViewManager::remindCircleOfItem(const std::shared_ptr<TRMapItem>& item) const {
    std::lock_guard lock(m_remindingItemsLock);
    auto found = m_remindItemOverlayDict.find(item);
    return found == m_remindItemOverlayDict.end() ? nullptr : found->second;
}

void TRMapViewManager::handleRemindLocationChanged(const TRCoordinate2D& coordinate) {
    std::lock_guard lock(m_remindingItemsLock);
    TRMapItemArray snapshot(m_remindingItems.begin(), m_remindingItems.end());
    for (const auto& item : snapshot) {
        auto* remind = dynamic_cast<TRRemindSupportItem*>(item.get());
        // The delegate's answer to an earlier item may have removed this
        // one; testing it would put its reminder back.
        if (!remind || !m_remindingItems.count(item))
            continue;
        double distance =
            TRCoordinate2DDistanceInMeters(remindersRecordCoordinateOfItem(*item), coordinate);
        double range = double(remind->remindRangeInMeter());
        bool repeating = remind->isRemindRepeatEnable();
        // Leaving fires at or beyond the range, arriving strictly inside it. At a range of 100 m,
        // a distance of exactly 100 counts as outside. A repeating reminder swaps direction each
        // time it fires: it reports arrival at 90 m, then waits for 100 m or more to report
        // leaving.
        if (remind->isRemindForLeaving()) {
            if (distance < range)
                continue;
            if (repeating) {
                // Change the item first, then update: updateRemindOfItem reads the direction back
                // from the item to colour the circle.
                remind->setRemindForLeaving(false);
                updateRemindOfItem(item);
            } else {
                remind->setRemindEnable(false);
                removeRemindOfItem(item);
            }
            if (m_delegate)
                (void)m_delegate->mapDidLeaveRemindingItemDistanceInMeterRangeChanged(
                    *this, item, distance, !repeating);
            continue;
        }
        if (distance >= range)
            continue;
        if (repeating) {
            remind->setRemindForLeaving(true);
            updateRemindOfItem(item);
        } else if (int64_t stepped = remindersSteppedRange(distance); stepped > 0) {
            // A reminder that does not repeat closes in by steps. With a range of 5000 m and a
            // distance of 4400 m it fires and shrinks to 3000, and stays quiet until the user is
            // nearer than that.
            remind->setRemindRangeInMeter(stepped);
            updateRemindOfItem(item);
        } else {
            // Reached when no smaller step is left: the reminder has done its work, so it is
            // disabled and its circle goes.
            remind->setRemindEnable(false);
            removeRemindOfItem(item);
        }
        if (m_delegate)
            (void)m_delegate->mapDidReachRemindingItemDistanceInMeterRangeChanged(
                *this, item, distance, !repeating);
    }
}
