/*
 * Runs the measuring shape on the map: the first point creates a line or polygon, and later points
 * extend it through the control points of the item being edited. Each change of shape goes through
 * _setCurrentMeasureItem, which removes the old one, adds the new one, starts editing for distance
 * and area, and tells the delegate. A segment line is set from a coordinate list and is not edited
 * this way. The query at the end searches both item sets along a line.
 */
#include "map/manager/TRMapViewManager.h"

#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/query/TRMapGeometryQueries.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapPolyline.h"

// The measuring line or area the user draws in measuring mode, the segment
// line given from outside, and the query of held items along a line.

namespace {

// The order matters: types below the segment value are the ones put into editing when they are
// added.
constexpr int8_t measuringTypeDistance = 0;
constexpr int8_t measuringTypeArea = 1;
constexpr int8_t measuringTypeSegment = 2;

void measuringStyleShape(TRMapPolyline& shape, int8_t type) {
    switch (type) {
    case measuringTypeArea:
        shape.setFillColor(KSColorMake(66, 242, 12, 25));
        shape.setLineWidth(2);
        shape.setDisplayMode(3);
        break;
    case measuringTypeSegment:
        shape.setLineColor(KSColorMake(66, 242, 12, 70));
        shape.setLineWidth(8);
        shape.setDisplayMode(1);
        break;
    // Distance, and any unknown type, gets only a width and a display mode and keeps its default
    // colours.
    default:
        shape.setLineWidth(4);
        shape.setDisplayMode(1);
        break;
    }
    shape.setNeedDisplayTextOnMap(true);
}

} // namespace

void TRMapViewManager::setCurrentMeasuringType(int8_t type) {
    if (type == m_measureType)
        return;
    m_measureType = type;
    // Resetting tells the delegate by itself, so the other branch does so only when there is no
    // shape. Either way it hears of the type change once.
    if (m_currentMeasureItem)
        resetMeasuring();
    else if (m_delegate)
        m_delegate->mapDidChangedCurrentMeasureItem(*this);
    if (m_editingItem)
        stopEditingWithDeselectAnyItem(false);
    deselectAnyItemAnimated(true);
}

void TRMapViewManager::resetMeasuring() {
    if (m_currentMeasureItem)
        _setCurrentMeasureItem(nullptr);
}

void TRMapViewManager::_setCurrentMeasureItem(const std::shared_ptr<TRMapPolyline>& item) {
    if (item == m_currentMeasureItem)
        return;
    // The field is null while the old shape is being removed, so code run by the removal finds no
    // current shape. The mutex guards only the pointer changes and is released before the map
    // calls.
    std::shared_ptr<TRMapPolyline> old;
    {
        std::lock_guard<std::mutex> lock(m_currentMeasureItemMutex);
        old = std::move(m_currentMeasureItem);
        m_currentMeasureItem = nullptr;
    }
    if (old)
        removeItemAnimated(old, false);
    {
        std::lock_guard<std::mutex> lock(m_currentMeasureItemMutex);
        m_currentMeasureItem = item;
    }
    if (item) {
        if (m_measureType < measuringTypeSegment) {
            // Not retained by the block: a shape dropped before it reaches
            // the map is not edited.
            std::weak_ptr<TRMapViewManager> weak = weak_from_this();
            // Registered before the shape is added, so the block is in place when the shape
            // reaches the map.
            setAddinggComepetionBlockForItemCompletion(
                item, [weak](const std::shared_ptr<TRMapItem>& added) {
                    if (std::shared_ptr<TRMapViewManager> self = weak.lock())
                        self->beginEditItem(added);
                });
        }
        addItemSelectedAnimated(item, false, true);
    }
    // Also sent when the shape was cleared, so the delegate must expect no current shape.
    if (m_delegate)
        m_delegate->mapDidChangedCurrentMeasureItem(*this);
}

bool TRMapViewManager::handleAddMeasurePointAtCoordinate(TRLocationCoordinate coordinate) {
    // Points are taken in map mode 2 only. False tells the caller that the point was not used.
    if (m_mapMode != 2)
        return false;
    TRCoordinate2D typed = TRCoordinate2DMakeForProjection(
        m_mapProjectionID, 0, coordinate.latitude, coordinate.longitude);
    if (!m_currentMeasureItem) {
        // A segment line only comes from outside.
        if (m_measureType != measuringTypeDistance && m_measureType != measuringTypeArea) {
            KSLog("Can not create measure item");
            return false;
        }
        bool area = m_measureType == measuringTypeArea;
        auto list = std::make_shared<TRCoordinateList>(50, 1, area ? 3 : 2);
        // The shape starts with this single coordinate; the following points go in through
        // editing.
        list->addCoordinate2D(typed);
        std::shared_ptr<TRMapPolyline> shape =
            area ? std::make_shared<TRMapPolygon>(list) : std::make_shared<TRMapPolyline>(list);
        measuringStyleShape(*shape, m_measureType);
        _setCurrentMeasureItem(shape);
        return true;
    }
    std::shared_ptr<TRMapItem> measured = m_currentMeasureItem;
    // Further points are accepted only once the shape is being edited and has control points, so a
    // point that comes before editing has begun is refused.
    if (!isEditingItem(measured) || !m_editingControlPoints || m_editingControlPoints->empty())
        return false;
    // The last control point decides. One open for inserting takes the coordinate itself, one that
    // is already a data point gets a new point after it, and any other kind refuses.
    std::shared_ptr<TRMapControlPoint> last = m_editingControlPoints->back();
    if (last->enableInsert()) {
        last->setRecordCoordinateRecordType(typed.latlng, typed.type);
    } else if (last->isDataPointOfTarget()) {
        std::shared_ptr<TRMapControlPoint> added =
            m_currentMeasureItem->makeFastAddPointAtCoordinate2DAfterPoint(typed, last);
        if (!added)
            return false;
        m_editingControlPoints->push_back(added);
        addItemSelectedAnimated(added, false, true);
        last = added;
    } else {
        return false;
    }
    handleEditItemWithControlPoint(measured, last);
    return true;
}

void TRMapViewManager::setMeasureSegmentLineWithCoordinateList(
    const std::shared_ptr<TRCoordinateList>& list) {
    if (m_measureType != measuringTypeSegment)
        return;
    std::shared_ptr<TRMapPolyline> line;
    // Null or fewer than two coordinates leave `line` null, which clears the shown segment: a list
    // with one coordinate removes the old line and draws none.
    if (list && list->count() >= 2) {
        line = std::make_shared<TRMapPolyline>(list);
        measuringStyleShape(*line, measuringTypeSegment);
    }
    _setCurrentMeasureItem(line);
}

TRMapItemArray TRMapViewManager::itemsThatIntersectPolylineWithBuffer(
    const std::shared_ptr<TRMapPolyline>& polyline, double buffer) const {
    TRMapItemArray found;
    double zoomScale = standardZoomScale();
    // The background set is searched as well, so hidden items and group members are found too.
    // Foreground matches come first, and a set without a result adds nothing.
    for (const TRMapItemSet* set : {&m_foregroundItems, &m_backgroundItems}) {
        if (set->empty())
            continue;
        TRMapItemArray candidates(set->begin(), set->end());
        if (auto along = TRItemsAlongPolyline(candidates, polyline, buffer, zoomScale))
            found.insert(found.end(), along->begin(), along->end());
    }
    return found;
}
