/*
 * Builds the handles used to edit an item and answers questions about them from two bit sets:
 * operation_ says which actions are open, dimension_ whether altitude and time are carried. Move
 * and fast-add handles go through the full constructor, while insert handles start plain, get
 * their dimension and are then placed between two vertices. The edited item is held weakly; time
 * zone, speed and selectability are found by locking it and testing its type, so each has an
 * answer for an absent target. The list and map icons follow from operation_ alone.
 */
#include "model/item/TRMapControlPoint.h"

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/image/TRImage.h"
#include "model/item/TRBundleImages.h"
#include "platform/Format.h"

const TRItemClass& TRMapControlPoint::classObject() {
    static const TRItemClass cls{"TRMapControlPoint", &TRMapAnnotation::classObject(),
                                 &TRItemClassMake<TRMapControlPoint>};
    return cls;
}

TRMapControlPoint::TRMapControlPoint() {
    setAnnotationType(TRAnnotationTypeControlPoint);
    // The qualified name calls the TRMapItem version directly, passing over any override in a
    // class between.
    TRMapItem::setDisplayMode(TRAnnotationDisplayModeIcon);
}

// The default constructor runs first and sets annotation type and display mode. With dimension 5
// (1 + 4) the time is copied and the altitude skipped; with 3 (1 + 2) the altitude is copied and
// timestamp_ stays 0.
TRMapControlPoint::TRMapControlPoint(const TRCoordinate4D& coordinate, uint32_t index,
                                     bool isDataPoint, TRControlPointOperation operation,
                                     TRControlPointDimension dimension)
    : TRMapControlPoint() {
    pureSetRecordCoordinateRecordType(coordinate.latlng, coordinate.type);
    if (dimension & TRControlPointDimensionAltitude)
        setRecordAltitude(coordinate.altitude);
    if (dimension & TRControlPointDimensionTime)
        timestamp_ = coordinate.timestamp;
    index_ = index;
    isDataPointOfTarget_ = isDataPoint;
    operation_ = operation;
    dimension_ = dimension;
}

std::shared_ptr<TRMapControlPoint>
TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
    TRLocationCoordinate coordinate, TRCoordinateType type, bool readonly,
    std::optional<std::string> title, const std::shared_ptr<TRMapItem>& targetItem) {
    // Altitude and time are only fillers here: dimension 1 has neither bit, so the constructor
    // does not take them over. A read-only handle gets operation 0 and with it the fixed image
    // instead of the move image.
    auto point = std::make_shared<TRMapControlPoint>(
        TRCoordinate4D{coordinate, type, TRCoordinateAltitudeNone, 0}, 0, true,
        readonly ? TRControlPointOperationNone : TRControlPointOperationMove,
        TRControlPointDimensionPosition);
    point->setTitle(std::move(title));
    point->setTargetItem(targetItem);
    return point;
}

std::shared_ptr<TRMapControlPoint>
TRMapControlPoint::initFastAddPointWithRecordCoordinateRecordTypeBasePointTargetItem(
    TRLocationCoordinate coordinate, TRCoordinateType type,
    const std::shared_ptr<TRMapControlPoint>& basePoint,
    const std::shared_ptr<TRMapItem>& targetItem) {
    (void)basePoint;
    // Operation 8 has neither the insert nor the move bit, so imageNameForUsage gives this handle
    // the fixed image.
    auto point = std::make_shared<TRMapControlPoint>(
        TRCoordinate4D{coordinate, type, TRCoordinateAltitudeNone, 0}, 0, true,
        TRControlPointOperationFastAdd, TRControlPointDimensionPosition);
    point->setTargetItem(targetItem);
    return point;
}

std::shared_ptr<TRMapControlPoint>
TRMapControlPoint::initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
    const TRCoordinate4D& c1, const TRCoordinate4D& c2, uint32_t index,
    TRControlPointDimension dimension) {
    auto point = std::make_shared<TRMapControlPoint>();
    // The dimension must be set before the placing, which reads it to decide on altitude and time;
    // with the initial 0 both would be left out.
    point->dimension_ = dimension;
    point->setInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndex(c1, c2, index);
    return point;
}

void TRMapControlPoint::setInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndex(
    const TRCoordinate4D& c1, const TRCoordinate4D& c2, uint32_t index) {
    TRLocationCoordinate second = c2.latlng;
    // The midpoint is taken in a single coordinate type, so the second vertex is converted to the
    // first one's type, which the handle then records.
    if (c1.type != c2.type)
        second = TRCoordinateConvertType(c2.type, c1.type, second);
    // The midpoint of the map points: across the antimeridian it lies on the
    // short side, where the segment is drawn.
    TRLocationCoordinate mid = TRCoordinateMidpointInProjection(
        c1.type, TRCurrentMapProjectionID.load(), c1.latlng.latitude, c1.latlng.longitude,
        second.latitude, second.longitude);
    pureSetRecordCoordinateRecordType(mid, c1.type);
    // Altitudes 100 and 150 give 125. The sum is formed in double, so rounding to float happens
    // once, at the end.
    if (dimension_ & TRControlPointDimensionAltitude)
        setRecordAltitude(float((double(c1.altitude) + double(c2.altitude)) / 2));
    if (dimension_ & TRControlPointDimensionTime)
        timestamp_ = (c1.timestamp + c2.timestamp) / 2;
    index_ = index;
    // This replaces the whole bit set, so a delete bit set earlier is lost; setEnableDelete has to
    // be called after the placing to last.
    operation_ = TRControlPointOperationInsert;
    isDataPointOfTarget_ = false;
}

// This point's dimension decides, not the other's: a position-only handle ignores the other's
// altitude and time. Index, operation and target stay, so the handle keeps its role while it
// moves.
void TRMapControlPoint::setPointValuePropertyWithPoint(const TRMapControlPoint* other) {
    if (!other || other == this)
        return;
    pureSetRecordCoordinateRecordType(other->recordCoordinate().latlng,
                                      other->recordCoordinateType());
    if (dimension_ & TRControlPointDimensionAltitude)
        setRecordAltitude(other->recordCoordinate().altitude);
    if (dimension_ & TRControlPointDimensionTime)
        timestamp_ = other->timestamp_;
}

// Changes the delete bit alone: operation 2 becomes 6 when enabled and 2 again when disabled.
void TRMapControlPoint::setEnableDelete(bool enable) {
    operation_ = enable ? (operation_ | TRControlPointOperationDelete)
                        : (operation_ & ~TRControlPointOperationDelete);
}

// timestamp_ is passed on whatever dimension_ says, so a handle that was given no time reports 0.
TRCoordinate4D TRMapControlPoint::recordCoordinate4D() const {
    TRCoordinate3D c = recordCoordinate();
    return TRCoordinate4D{c.latlng, c.type, c.altitude, timestamp_};
}

int32_t TRMapControlPoint::timeZoneUTCOffset() const {
    // The local shared_ptr keeps the target alive through the call. A target that is gone and one
    // without time zone support both make the cast null and lead to the default.
    auto target = targetItem();
    if (auto* zoned = dynamic_cast<const TRTimeZoneSupportItem*>(target.get()))
        return zoned->timeZoneUTCOffset();
    return TRTimeZoneUTCOffsetNone;
}

double TRMapControlPoint::speedInMps() const {
    auto target = targetItem();
    // The handle passes itself along, so the target can tell which of its points is meant.
    if (auto* editable = dynamic_cast<const TRControlEditableItem*>(target.get()))
        return editable->speedOfControlPoint(this);
    return -1;
}

// Insert handles drop out at the first test, as they are no data points. For a data point the cast
// gives null for a line-like target and also for none at all, so it counts as selectable in both
// cases.
bool TRMapControlPoint::isSelectable() const {
    if (!isDataPointOfTarget_)
        return false;
    auto target = targetItem();
    return !dynamic_cast<const TRMapAnnotation*>(target.get());
}

void TRMapControlPoint::setTargetItem(const std::shared_ptr<TRMapItem>& item) {
    targetItem_ = item;
    if (item)
        lastTargetItemID_ = item->itemID();
}

// The insert bit is tested first and wins over the move bit; the delete bit plays no part, so
// operation 6 still shows the move image. Operations 0, 4 and 8 reach the last line, the one place
// where map and list images differ.
const char* TRMapControlPoint::imageNameForUsage(bool forMap) const {
    if (operation_ & TRControlPointOperationInsert)
        return "marker_control_insert";
    if (operation_ & TRControlPointOperationMove)
        return "marker_control_move";
    return forMap ? "marker_control_fix" : "icon_control_fix";
}

std::optional<std::string> TRMapControlPoint::iconImageNameForFly() const {
    return std::string("marker_control_move_fly");
}

std::shared_ptr<KSImage> TRMapControlPoint::iconImageForList() const {
    return TRBundleImageNamed(imageNameForUsage(false));
}

std::shared_ptr<KSImage> TRMapControlPoint::iconImageForGrid() const {
    return iconImageForList();
}

std::shared_ptr<TRImage> TRMapControlPoint::iconForMap() const {
    return TRImage::imageOfImageHotspotFXHotspotFY(TRBundleImageNamed(imageNameForUsage(true)),
                                                   0.5f, 0.5f);
}

std::string TRMapControlPoint::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // Takes off the last character of the base text so that these lines join its block; the final
    // format string supplies the closing brace. This relies on the base text not being empty.
    text.pop_back();
    auto target = targetItem();
    text += "  ---- TRMapControlPoint ----\n";
    text += KSFormat("  target: %@ \n", target ? target->title() : std::nullopt);
    text += KSFormat("  index: %lu\n", (unsigned long)index_);
    text += KSFormat("  operation: %ld \n", (long)operation_);
    text += KSFormat("  timestamp: %.2f \n}", timestamp_);
    return text;
}
