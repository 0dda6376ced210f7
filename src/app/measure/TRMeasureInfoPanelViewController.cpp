/*
 * Runs the measuring panel: it feeds results into the banner and, when a stretch of a line is
 * measured, manages the picking of the line and its two end points. A tap on a pick column takes
 * the current selection or starts a pick on the map, and the chosen item ends in
 * handleDidPickItemForCell, which stores it, fills the column and hands the new stretch to the
 * map. Edit and delete notifications come back through the same method to refresh or clear a
 * column. The banner is made on first use, and many methods do nothing before that.
 */
#include "app/measure/TRMeasureInfoPanelViewController.h"

#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapPolyline.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// What the map view manager picks on a tap: lines for the line column,
// points for the start and end columns.
constexpr uint32_t kMeasurePickingTypeLine = 4;
constexpr uint32_t kMeasurePickingTypePoint = 2;

const platform::Color kMeasurePickedButtonColor{211.0 / 255, 241.0 / 255, 208.0 / 255, 1};

std::string measurePanelText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Callers pass the amount they show, or 1 when there is no result, so that the unit can still be
// named.
std::string measureDistanceWord(double meters) {
    return KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
               float(meters), TRSettingsDAO::sharedDAO().distanceFormat(), 2)
        .value_or("");
}

std::string measureAreaWord(double squareMeters, bool shortWord) {
    return KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
               squareMeters, TRSettingsDAO::sharedDAO().areaFormat(), shortWord, 2)
        .value_or("");
}

bool measureListHasAltitudes(const std::shared_ptr<TRCoordinateList>& list) {
    return list && list->is3D();
}

// A GIS layer's member cannot be followed through its edits: the layer
// rebuilds its members.
bool measureIsGISLayerItem(const TRMapItem& item) {
    const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(&item);
    return member && member->GISLayerID() != 0;
}

// A control point stands for the item it edits.
uint64_t measureDeletedIDOfPoint(const TRMapAnnotation& point) {
    if (const auto* control = dynamic_cast<const TRMapControlPoint*>(&point))
        return control->lastTargetItemID();
    if (point.itemID() != 0)
        return point.itemID();
    std::shared_ptr<TRMapItem> parent = point.superitem();
    return parent ? parent->itemID() : 0;
}

// The result points into the notification, so it must not be kept after the handler returns. Null
// covers both a missing entry and one of another kind.
const platform::IndexSet* measureChangedIDs(const platform::Notification& n) {
    auto entry = n.userInfo.find(TRNotificationKeyItemIDs);
    if (entry == n.userInfo.end() || !entry->second.isIndexSet())
        return nullptr;
    return &entry->second.indexSet();
}

} // namespace

TRMeasureInfoPanelViewController::TRMeasureInfoPanelViewController(int8_t measureType)
    : measureType_(measureType) {
    startObserveDefaultNotifications();
}

TRMeasureInfoPanelViewController::~TRMeasureInfoPanelViewController() {
    stopObserveDefaultNotifications();
    // The banner may outlive the panel in a view tree still shown.
    if (infoView_)
        infoView_->setDelegate(nullptr);
}

// A type that is neither a line segment nor a distance counts as an area.
int32_t TRMeasureInfoPanelViewController::bannerViewDisplayModeForMeasureType(int8_t measureType) {
    if (measureType == TRMeasureTypeLineSegment)
        return TRMeasureBannerDisplayModeLineSegment;
    if (measureType == TRMeasureTypeDistance)
        return TRMeasureBannerDisplayModeDistance;
    return TRMeasureBannerDisplayModeArea;
}

// Creates the banner on the first call. Methods that merely update it test infoView_ instead, so
// that they do not bring it to life.
std::shared_ptr<TRMeasureBannerView> TRMeasureInfoPanelViewController::infoView() {
    if (!infoView_) {
        infoView_ = std::make_shared<TRMeasureBannerView>(
            platform::Rect{0, 0, 0, 0}, bannerViewDisplayModeForMeasureType(measureType_));
        infoView_->setDelegate(this);
        // Needs infoView_ to be set already, since clearAll returns at once without it; it gives
        // the fresh cells their placeholders.
        clearAll();
    }
    return infoView_;
}

std::shared_ptr<platform::View> TRMeasureInfoPanelViewController::panelContentView() {
    return infoView();
}

// Gives 0 if a delegate is there and declines the space; otherwise the base class decides.
double TRMeasureInfoPanelViewController::statusBarHeight() {
    auto delegate = delegate_.lock();
    if (delegate &&
        !delegate->reserveStatusBarSpaceForMeasurePanel(selfAs<TRMeasureInfoPanelViewController>()))
        return 0;
    return TRBasicSnapPanelViewController::statusBarHeight();
}

void TRMeasureInfoPanelViewController::setMeasureTypeAnimated(int8_t measureType, bool animated) {
    if (measureType == measureType_)
        return;
    // Cleared before the type changes, so picks and results of the old kind do not show up under
    // the new mode.
    clearAll();
    measureType_ = measureType;
    if (infoView_)
        infoView_->setDisplayModeAnimated(bannerViewDisplayModeForMeasureType(measureType),
                                          animated);
    // clearAll has already set this column, but by the old type; the answer is worked out again
    // for the new one.
    updateHorizontalDistanceVisibility();
}

// ---- Clearing and results ----

void TRMeasureInfoPanelViewController::resetMeasuring() {
    if (isLineSegmentMeasuring())
        clearAll();
    else
        clearResult();
}

void TRMeasureInfoPanelViewController::clearAll() {
    if (!infoView_)
        return;
    for (const auto& cell :
         {infoView_->lineCell(), infoView_->startPointCell(), infoView_->endPointCell()})
        cell->setButtonColorImageSubtitle(std::nullopt, nullptr, std::nullopt);
    infoView_->operationTipLabel()->setText("");
    segmeasure_Line_.reset();
    segmeasure_StartPoint_.reset();
    segmeasure_EndPoint_.reset();
    clearResult();
    // Comes after the line is dropped, because the answer depends on segmeasure_Line_.
    updateHorizontalDistanceVisibility();
}

void TRMeasureInfoPanelViewController::clearResult() {
    if (!infoView_)
        return;
    TRMeasureBannerView& banner = *infoView_;
    banner.pointCountCell()->setValueSubtitle(std::string("-"),
                                              measurePanelText("MeasureTool_PointCount_Unit"));
    banner.pointCountCell()->setValueTappable(false);
    banner.horizontalDistanceCell()->setValueSubtitle(std::nullopt, measureDistanceWord(1));
    banner.areaCell()->setValueSubtitle(std::string("-"), measureAreaWord(1, false));
    // Without a result the word is asked for 1 metre, so a unit still stands beside the dash.
    banner.distanceCell()->setValueSubtitle(std::string("-"), measureDistanceWord(1));
    banner.setNeedsLayout();
}

// The horizontal distance is shown just for a picked line with altitudes, so this has to run again
// whenever the line or the measure type changes.
void TRMeasureInfoPanelViewController::updateHorizontalDistanceVisibility() {
    if (!infoView_)
        return;
    bool shown = isLineSegmentMeasuring() && segmeasure_Line_ &&
                 measureListHasAltitudes(segmeasure_Line_->coordinateList());
    infoView_->horizontalDistanceCell()->setHidden(!shown);
}

// Fills the columns from the item as far as its type allows: the point count needs a polyline,
// length and area any shape. A null item leaves the old results standing; clearResult blanks them.
void TRMeasureInfoPanelViewController::updateMeasureResultForItem(
    const std::shared_ptr<TRMapItem>& item) {
    if (!item || !infoView_)
        return;
    TRMeasureBannerView& banner = *infoView_;
    const auto* polyline = dynamic_cast<const TRMapPolyline*>(item.get());
    const uint64_t count = polyline ? polyline->pointCount() : 0;
    banner.pointCountCell()->setValueSubtitle(count > 0 ? KSFormat("%ld", long(count))
                                                        : std::string("-"),
                                              measurePanelText("MeasureTool_PointCount_Unit"));
    banner.pointCountCell()->setValueTappable(count > 0);

    const auto* shape = dynamic_cast<const TRMapShape*>(item.get());
    const double length = shape ? shape->distanceInMeters() : 0;
    if (length > 0) {
        const int8_t format = TRSettingsDAO::sharedDAO().distanceFormat();
        // Value and word are made from the same length and setting, so that the number and its
        // unit agree.
        banner.distanceCell()->setValueSubtitle(
            KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(float(length),
                                                                                   format, 1),
            measureDistanceWord(length));
    } else {
        banner.distanceCell()->setValueSubtitle(std::string("-"), measureDistanceWord(1));
    }

    if (isLineSegmentMeasuring() && polyline) {
        std::shared_ptr<TRCoordinateList> list = polyline->coordinateList();
        if (measureListHasAltitudes(list)) {
            const double horizontal = list->horizontalDistanceInMeters();
            std::optional<std::string> value;
            // A negative distance shows no value. Zero does show one, but with the word for 1
            // metre.
            if (horizontal >= 0)
                value = KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                    float(horizontal), TRSettingsDAO::sharedDAO().distanceFormat(), 1);
            banner.horizontalDistanceCell()->setValueSubtitle(
                value, measureDistanceWord(horizontal > 0 ? horizontal : 1));
        }
    }

    if (measureType_ == TRMeasureTypeArea) {
        const double area = shape ? shape->areaInSquarMeters() : 0;
        if (area > 0)
            banner.areaCell()->setValueSubtitle(
                KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
                    area, TRSettingsDAO::sharedDAO().areaFormat(), true, 1),
                measureAreaWord(area, true));
        else
            banner.areaCell()->setValueSubtitle(std::string("-"), measureAreaWord(1, true));
    }
    banner.setNeedsLayout();
}

// Goes through infoView(), so a tip can be shown before the banner was ever asked for. The text is
// set first and is in place when the mode switches; with the tip mode already on, a new layout is
// enough.
void TRMeasureInfoPanelViewController::setShowOperationTip(const std::string& tip) {
    std::shared_ptr<TRMeasureBannerView> banner = infoView();
    banner->operationTipLabel()->setText(tip);
    if (banner->displayMode() != TRMeasureBannerDisplayModeOperationTip)
        banner->setDisplayModeAnimated(TRMeasureBannerDisplayModeOperationTip, true);
    else
        banner->setNeedsLayout();
}

void TRMeasureInfoPanelViewController::hideOperationTips() {
    if (!infoView_)
        return;
    infoView_->operationTipLabel()->setText("");
    // The mode to return to is worked out from the measure type, so the one before the tip need
    // not be remembered. With no tip on show the mode stays as it is.
    if (infoView_->displayMode() == TRMeasureBannerDisplayModeOperationTip)
        infoView_->setDisplayModeAnimated(bannerViewDisplayModeForMeasureType(measureType_), true);
}

// ---- Picking the line and the points ----

void TRMeasureInfoPanelViewController::setLineSegmentMeasureLine(
    const std::shared_ptr<TRMapItem>& item) {
    // The three setters take the same path as a pick on the map, so an item of the wrong type
    // clears the column. Calling infoView() creates the banner, without which the pick would be
    // ignored.
    handleDidPickItemForCell(item, infoView()->lineCell().get());
}

void TRMeasureInfoPanelViewController::setLineSegmentMeasureStartPoint(
    const std::shared_ptr<TRMapItem>& item) {
    handleDidPickItemForCell(item, infoView()->startPointCell().get());
}

void TRMeasureInfoPanelViewController::setLineSegmentMeasureEndPoint(
    const std::shared_ptr<TRMapItem>& item) {
    handleDidPickItemForCell(item, infoView()->endPointCell().get());
}

std::shared_ptr<TRMapItem> TRMeasureInfoPanelViewController::currentSelectItemOnTheOfMap() const {
    std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager();
    if (!map)
        return nullptr;
    // With two or more items selected it is unclear which one is meant, so the selection counts
    // only when it holds exactly one.
    std::optional<TRMapItemArray> selected = map->allSelectedItems();
    if (!selected || selected->size() != 1)
        return nullptr;
    return selected->front();
}

bool TRMeasureInfoPanelViewController::isPickable(
    const std::shared_ptr<TRMapItem>& item, const TRTopDropbannerButtonColumnCell* cell) const {
    if (!item || !infoView_)
        return false;
    if (cell == infoView_->lineCell().get())
        return dynamic_cast<const TRMapPolyline*>(item.get()) != nullptr;
    return dynamic_cast<const TRMapAnnotation*>(item.get()) != nullptr;
}

std::shared_ptr<TRItemPickerPanelDelegate>
TRMeasureInfoPanelViewController::selfAsPickerDelegate() {
    std::shared_ptr<TRMeasureInfoPanelViewController> self =
        selfAs<TRMeasureInfoPanelViewController>();
    // The aliasing constructor shares ownership with self but points to its delegate base, so
    // whoever holds this pointer keeps the panel alive.
    return std::shared_ptr<TRItemPickerPanelDelegate>(self, self.get());
}

void TRMeasureInfoPanelViewController::pickForColumnTipPickingType(
    TRTopDropbannerButtonColumnCell* cell, const char* tipKey, uint32_t pickingType) {
    std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager();
    std::shared_ptr<TRMapItem> selected = currentSelectItemOnTheOfMap();
    // A fitting item already selected on the map is taken at once, without a tip or a picking
    // round, and is then deselected.
    if (isPickable(selected, cell)) {
        handleDidPickItemForCell(selected, cell);
        if (map)
            map->deselectAnyItemAnimated(true);
        return;
    }
    setShowOperationTip(measurePanelText(tipKey));
    if (!map)
        return;
    // A weak pointer, so a pending pick does not keep the panel alive. The raw cell is used only
    // after lock() succeeds, and is compared with the banner's cells before it is touched.
    std::weak_ptr<TRMeasureInfoPanelViewController> weak =
        selfAs<TRMeasureInfoPanelViewController>();
    map->beginItemPickingOfTypeWithBlock(
        pickingType, [weak, cell](const TRMapItemArray& items, TRLocationCoordinate coordinate) {
            if (auto self = weak.lock())
                self->handleDidPickItemsForCellAtCoordinate(items, cell, coordinate);
            return true;
        });
}

void TRMeasureInfoPanelViewController::handleDidPickItemsForCellAtCoordinate(
    const TRMapItemArray& items, TRTopDropbannerButtonColumnCell* cell,
    TRLocationCoordinate coordinate) {
    if (items.size() == 1) {
        hideOperationTips();
        handleDidPickItemForCell(items.front(), cell);
        return;
    }
    // The picker reports just the chosen item, so the column it belongs to is remembered here,
    // before the delegate can open the picker. The tip stays up meanwhile.
    tmpWorkingCell_ = cell;
    if (auto delegate = delegate_.lock())
        delegate->showItemPickerForItemsAtCoordinateDelegate(items, coordinate,
                                                             selfAsPickerDelegate());
}

// Stores, replaces or clears one pick. Null and an item of the wrong type both come out of the
// cast as null, which empties the column. A cell that is none of the three pick columns changes
// nothing.
void TRMeasureInfoPanelViewController::handleDidPickItemForCell(
    const std::shared_ptr<TRMapItem>& item, TRTopDropbannerButtonColumnCell* cell) {
    if (!cell || !infoView_)
        return;
    std::shared_ptr<TRMapItem> kept;
    if (cell == infoView_->lineCell().get()) {
        segmeasure_Line_ = std::dynamic_pointer_cast<TRMapPolyline>(item);
        kept = segmeasure_Line_;
        updateHorizontalDistanceVisibility();
    } else if (cell == infoView_->startPointCell().get()) {
        segmeasure_StartPoint_ = std::dynamic_pointer_cast<TRMapAnnotation>(item);
        kept = segmeasure_StartPoint_;
    } else if (cell == infoView_->endPointCell().get()) {
        segmeasure_EndPoint_ = std::dynamic_pointer_cast<TRMapAnnotation>(item);
        kept = segmeasure_EndPoint_;
    } else {
        return;
    }
    std::shared_ptr<TRCoordinateList> stretch;
    if (kept) {
        cell->setButtonColorImageSubtitle(kMeasurePickedButtonColor, kept->iconImageForGrid(),
                                          kept->titleForList());
        // Works from the stored picks, so it must come after the assignments above; it gives null
        // while one of the three is still open.
        stretch = coordinateListForLineSegmentMeasuring();
    } else {
        cell->setButtonColorImageSubtitle(std::nullopt, nullptr, std::nullopt);
    }
    // Called with a null stretch as well, so that the map is told when a pick is cleared or the
    // picks are incomplete.
    if (std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager())
        map->setMeasureSegmentLineWithCoordinateList(stretch);
}

void TRMeasureInfoPanelViewController::clearColumn(TRTopDropbannerButtonColumnCell* cell) {
    handleDidPickItemForCell(nullptr, cell);
}

// ---- The item picker ----

void TRMeasureInfoPanelViewController::itemPickerPanelDidPickItem(
    TRItemPickerPanel&, const std::shared_ptr<TRItem>& item) {
    // Taking the cell also resets it, so a second report finds null and handleDidPickItemForCell
    // returns at once.
    TRTopDropbannerButtonColumnCell* cell = std::exchange(tmpWorkingCell_, nullptr);
    handleDidPickItemForCell(std::dynamic_pointer_cast<TRMapItem>(item), cell);
}

// Takes down the tip that was left standing when the item picker was asked for.
void TRMeasureInfoPanelViewController::panelDidDismiss(KSShadowPanel&) {
    hideOperationTips();
}

// ---- Following edits and deletions ----

uint32_t TRMeasureInfoPanelViewController::implementedDataNotificationHandlers() const {
    return TRHandlesDidEditItem | TRHandlesDidDeleteItem;
}

void TRMeasureInfoPanelViewController::handleDidEditItemNotification(
    const platform::Notification& n) {
    if (const platform::IndexSet* ids = measureChangedIDs(n))
        handleDidEditItemOfIDs(*ids);
}

void TRMeasureInfoPanelViewController::repickEditedForColumn(
    const std::shared_ptr<TRMapItem>& item, TRTopDropbannerButtonColumnCell* cell) {
    if (measureIsGISLayerItem(*item)) {
        clearColumn(cell);
        return;
    }
    std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager();
    // The item that existsItem returns replaces the held one, and title, icon and stretch are read
    // anew; null from the map clears the column. Without a map the held item is picked again.
    handleDidPickItemForCell(map ? map->existsItem(item) : item, cell);
}

void TRMeasureInfoPanelViewController::handleDidEditItemOfIDs(const platform::IndexSet& itemIDs) {
    if (!isLineSegmentMeasuring() || !isViewLoaded() || !infoView_)
        return;
    // ID 0 is left out, so an item without an ID is not taken for an edited one.
    auto changed = [&](const std::shared_ptr<TRMapItem>& item) {
        return item && item->itemID() != 0 && itemIDs.count(item->itemID()) != 0;
    };
    // Picking the line again rebuilds the stretch from both points too, so the point columns are
    // left alone in this round.
    if (changed(segmeasure_Line_)) {
        repickEditedForColumn(segmeasure_Line_, infoView_->lineCell().get());
        return;
    }
    if (changed(segmeasure_StartPoint_))
        repickEditedForColumn(segmeasure_StartPoint_, infoView_->startPointCell().get());
    if (changed(segmeasure_EndPoint_))
        repickEditedForColumn(segmeasure_EndPoint_, infoView_->endPointCell().get());
}

void TRMeasureInfoPanelViewController::handleDidDeleteItemNotification(
    const platform::Notification& n) {
    const platform::IndexSet* ids = measureChangedIDs(n);
    if (!ids || !isLineSegmentMeasuring() || !isViewLoaded() || !infoView_)
        return;
    // Each pick is tested on its own, as one notification may name the line and both points. A
    // control point goes with the item it edits, through measureDeletedIDOfPoint.
    if (segmeasure_Line_ && ids->count(segmeasure_Line_->itemID()))
        clearColumn(infoView_->lineCell().get());
    if (segmeasure_StartPoint_ && ids->count(measureDeletedIDOfPoint(*segmeasure_StartPoint_)))
        clearColumn(infoView_->startPointCell().get());
    if (segmeasure_EndPoint_ && ids->count(measureDeletedIDOfPoint(*segmeasure_EndPoint_)))
        clearColumn(infoView_->endPointCell().get());
}

// ---- Banner events ----

void TRMeasureInfoPanelViewController::measureViewDidClickCloseButton(TRMeasureBannerView&) {
    // A delegate can keep the panel open by returning false; without one it closes.
    auto delegate = delegate_.lock();
    if (delegate &&
        !delegate->measurePanelWillHideByCloseButton(selfAs<TRMeasureInfoPanelViewController>()))
        return;
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

void TRMeasureInfoPanelViewController::measureViewDidClickCancelOperationButton(
    TRMeasureBannerView&) {
    // Puts the banner back first, which works without a map; picking is then ended if there is
    // one.
    hideOperationTips();
    if (std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager())
        map->endItemPicking();
}

void TRMeasureInfoPanelViewController::measureViewDidClickPointCountButton(
    TRMeasureBannerView&, platform::Button& button) {
    if (auto delegate = delegate_.lock())
        delegate->measurePanelDidClickPointCountButton(selfAs<TRMeasureInfoPanelViewController>(),
                                                       button.sharedView());
}

// The column, its tip and the kind of item to pick are tied together here; the two point columns
// differ from each other in cell and tip alone.
void TRMeasureInfoPanelViewController::measureViewDidClickLine(TRMeasureBannerView& view) {
    pickForColumnTipPickingType(view.lineCell().get(), "MeasureTool_LineSeg_Tip_PickLine_TT",
                                kMeasurePickingTypeLine);
}

void TRMeasureInfoPanelViewController::measureViewDidClickPickStartPoint(
    TRMeasureBannerView& view) {
    pickForColumnTipPickingType(view.startPointCell().get(),
                                "MeasureTool_LineSeg_Tip_PickStartPint_TT",
                                kMeasurePickingTypePoint);
}

void TRMeasureInfoPanelViewController::measureViewDidClickPickEndPoint(TRMeasureBannerView& view) {
    pickForColumnTipPickingType(view.endPointCell().get(), "MeasureTool_LineSeg_Tip_PickEndPint_TT",
                                kMeasurePickingTypePoint);
}

// Passes the height change on to the panel's own delegate, and does nothing once that delegate is
// gone.
void TRMeasureInfoPanelViewController::measureViewDidChangeContentHeight(TRMeasureBannerView&) {
    if (auto delegate = delegate_.lock())
        delegate->measurePanelDidChangeHeight(selfAs<TRMeasureInfoPanelViewController>());
}
