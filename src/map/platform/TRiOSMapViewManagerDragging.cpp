/*
 * Decides which items can be dragged, starts and ends a drag, and carries out what follows from a
 * finished one. beginDragItem ends the earlier drag, then selects the item with a message; a user
 * placemark's view is also made draggable and the placemark kept in m_draggingUserPlacemark, so
 * that endDrag can undo it. A placemark still inside a group waits in m_pendingDragPlacemark until
 * it has been detached. State changes from the annotation views then adjust the selection, and a
 * drop is passed on to the control point's item, the delegate and the reminder.
 */
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRMapControlPoint.h"
#include "platform/Bundle.h"

// The manager's side of dragging placemarks, pins and control points: the
// annotation views run the drag and report its states here.

namespace {

constexpr uint64_t kDraggingItemMoved = 2;
constexpr TRAnnotationType kDraggingControlPoint = 60;
constexpr int8_t kDraggingMeasureMode = 2;

std::string draggingLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// A null item or one that is no annotation fails the cast and gives false. Control points are not
// covered by this answer, though beginDragItem has a case for them.
bool TRiOSMapViewManager::canDragItem(const std::shared_ptr<TRMapItem>& item) const {
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    return annotation && (annotation->annotationType() == TRAnnotationTypeDropPin ||
                          annotation->annotationType() == TRAnnotationTypeUserPlacemark);
}

// The running drag ends before the item is looked at, so even a null or unsupported item stops it.
void TRiOSMapViewManager::beginDragItem(const std::shared_ptr<TRMapItem>& item) {
    endDrag();
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    if (!annotation)
        return;
    switch (annotation->annotationType()) {
    // Control points and pins are just selected here; nothing is remembered for them, so endDrag
    // has nothing to undo.
    case kDraggingControlPoint:
        selectItemWithMessageAnimated(annotation, annotation->title(), true);
        break;
    case TRAnnotationTypeDropPin:
        selectItemWithMessageAnimated(annotation,
                                      draggingLocalized("Placemark_MSG_Drag_Tips_Start"), true);
        break;
    case TRAnnotationTypeUserPlacemark: {
        // Answers false, with nothing changed, when the map has no annotation view for the
        // placemark. It uses the raw this, so whoever runs it later must keep the manager alive.
        auto startDragging = [this](const std::shared_ptr<TRMapAnnotation>& placemark) {
            auto view = m_mkMapView ? std::dynamic_pointer_cast<TRiOSAnnotationView>(
                                          m_mkMapView->viewForAnnotation(placemark))
                                    : nullptr;
            if (!view)
                return false;
            view->setTrDraggable(true);
            selectItemWithMessageAnimated(placemark,
                                          draggingLocalized("Placemark_MSG_Drag_Tips_Start"), true);
            m_draggingUserPlacemark = placemark;
            return true;
        };
        if (startDragging(annotation))
            break;
        // A placemark hidden in a group comes out first; its view exists
        // once the map reports it added. Its drag starts then only if no
        // other drag began or ended in between.
        if (std::dynamic_pointer_cast<TRMapAnnotationGroup>(annotation->group())) {
            // Set before the detach call, because the completion compares against it and might run
            // within that call.
            m_pendingDragPlacemark = annotation;
            std::weak_ptr<TRMapViewManager> weak = weak_from_this();
            std::weak_ptr<TRMapAnnotation> weakAnnotation = annotation;
            detachAndShowGrouppedItemCompletion(
                annotation,
                [this, weak, weakAnnotation, startDragging](const std::shared_ptr<TRMapItem>&) {
                    // Holds the manager for the rest of the completion, which startDragging relies
                    // on.
                    auto keep = weak.lock();
                    auto placemark = weakAnnotation.lock();
                    // If placemark A waits and beginDragItem is called for B, endDrag clears the
                    // entry, so A's late completion finds null or B here and gives up.
                    if (!keep || !placemark || m_pendingDragPlacemark.lock() != placemark)
                        return;
                    m_pendingDragPlacemark.reset();
                    startDragging(placemark);
                });
        }
        break;
    }
    default:
        break;
    }
}

void TRiOSMapViewManager::endDrag() {
    m_pendingDragPlacemark.reset();
    // The member is emptied before the view is touched, so a nested endDrag finds no drag to end.
    auto dragging = std::exchange(m_draggingUserPlacemark, nullptr);
    if (!dragging || !m_mkMapView)
        return;
    auto view =
        std::dynamic_pointer_cast<TRiOSAnnotationView>(m_mkMapView->viewForAnnotation(dragging));
    if (view && view->trDraggable())
        view->setTrDraggable(false);
}

void TRiOSMapViewManager::annotationViewDidChangeDragingStatusFromStateToState(
    TRiOSAnnotationView& view, TRAnnotationDragState from, TRAnnotationDragState to) {
    auto annotation = view.annotation();
    if (!annotation)
        return;
    const TRAnnotationType type = annotation->annotationType();
    if (to == TRAnnotationDragStateLifting) {
        // Lifting clears the selection, except for a control point that is itself selected.
        if (!(type == kDraggingControlPoint && isSelectedItem(annotation)))
            deselectAnyItemAnimated(true);
        return;
    }
    if (to == TRAnnotationDragStateMoving) {
        if (type == TRAnnotationTypeDropPin)
            annotation->setSubtitle(std::nullopt);
        return;
    }
    if (to != TRAnnotationDragStateEnded)
        return;
    // An end reached from another state than dropping is no move: a user placemark still gets its
    // message, but the edit, the delegate and the reminder are skipped. The placemark stays
    // draggable either way until endDrag.
    const bool dropped = from == TRAnnotationDragStateDropping;
    if (type == TRAnnotationTypeUserPlacemark)
        selectItemWithMessageAnimated(annotation,
                                      draggingLocalized("Placemark_MSG_Drag_Tips_Continue"), true);
    if (!dropped)
        return;
    if (type == TRAnnotationTypeDropPin && mapMode() != kDraggingMeasureMode)
        selectItemWithMessageAnimated(annotation, std::nullopt, true);
    // The control point's item is edited first, so the delegate below is told after that edit.
    if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(annotation))
        handleEditItemWithControlPoint(point->targetItem(), point);
    if (delegate())
        delegate()->mapDidFinishedOperationForItem(*this, kDraggingItemMoved, annotation);
    auto remind = std::dynamic_pointer_cast<TRRemindSupportItem>(annotation);
    if (remind && remind->isRemindEnable())
        updateRemindOfItem(annotation);
}
