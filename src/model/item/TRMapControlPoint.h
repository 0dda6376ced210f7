#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/item/TRMapAnnotation.h"

class KSImage;
class TRImage;

inline constexpr TRAnnotationType TRAnnotationTypeControlPoint = 60;

// What the user may do with a handle (0: nothing, the point is read-only).
using TRControlPointOperation = int32_t;
inline constexpr TRControlPointOperation TRControlPointOperationNone = 0;
inline constexpr TRControlPointOperation TRControlPointOperationInsert = 1;
inline constexpr TRControlPointOperation TRControlPointOperationMove = 2;
inline constexpr TRControlPointOperation TRControlPointOperationDelete = 4;
inline constexpr TRControlPointOperation TRControlPointOperationFastAdd = 8;

// Which values of the vertex a handle carries.
using TRControlPointDimension = uint8_t;
inline constexpr TRControlPointDimension TRControlPointDimensionPosition = 1;
inline constexpr TRControlPointDimension TRControlPointDimensionAltitude = 2;
inline constexpr TRControlPointDimension TRControlPointDimensionTime = 4;

// The handle the user drags, taps or inserts while an item is edited or a
// line is measured: one per vertex, one between two vertices to insert a
// new one, one to move a point item, one for fast adding. The edited item
// (not owned) interprets it.
class TRMapControlPoint : public TRMapAnnotation {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Coordinate (-180, -180) of type 100 without altitude, display mode 1,
    // index 0, operation 0, neither data point nor deleting.
    TRMapControlPoint();
    // Position and type always; the altitude only with dimension bit 2, the
    // time only with bit 4.
    TRMapControlPoint(const TRCoordinate4D& coordinate, uint32_t index, bool isDataPoint,
                      TRControlPointOperation operation, TRControlPointDimension dimension);

    // The handle of a point item: operation 2 (0 when read-only), dimension
    // 1, a data point.
    static std::shared_ptr<TRMapControlPoint>
    initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
        TRLocationCoordinate coordinate, TRCoordinateType type, bool readonly,
        std::optional<std::string> title, const std::shared_ptr<TRMapItem>& targetItem);
    // The fast-add handle: operation 8, dimension 1, a data point. The base
    // point is not used.
    static std::shared_ptr<TRMapControlPoint>
    initFastAddPointWithRecordCoordinateRecordTypeBasePointTargetItem(
        TRLocationCoordinate coordinate, TRCoordinateType type,
        const std::shared_ptr<TRMapControlPoint>& basePoint,
        const std::shared_ptr<TRMapItem>& targetItem);
    // An insert handle between two vertices (see below).
    static std::shared_ptr<TRMapControlPoint>
    initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
        const TRCoordinate4D& c1, const TRCoordinate4D& c2, uint32_t index,
        TRControlPointDimension dimension);

    // Places an insert handle at the midpoint of the two vertices in the
    // current projection (the short way across the antimeridian), in the
    // first one's type; altitude and time are their means when the
    // dimension carries them. Operation 1, not a data point.
    void setInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndex(const TRCoordinate4D& c1,
                                                                           const TRCoordinate4D& c2,
                                                                           uint32_t index);
    // Takes over the other point's position and type, and its altitude and
    // time where this point's dimension carries them. Nothing for null or
    // this point itself.
    void setPointValuePropertyWithPoint(const TRMapControlPoint* other);

    bool enableInsert() const { return (operation_ & TRControlPointOperationInsert) != 0; }
    bool enableMove() const { return (operation_ & TRControlPointOperationMove) != 0; }
    bool enableDelete() const { return (operation_ & TRControlPointOperationDelete) != 0; }
    void setEnableDelete(bool enable);

    TRCoordinate4D recordCoordinate4D() const;

    // The target's time zone when it has one, else 86400 (not set).
    int32_t timeZoneUTCOffset() const override;
    // The target's speed at this point; -1 when it cannot tell.
    double speedInMps() const;
    // A vertex of an item other than a point item.
    bool isSelectable() const override;
    bool enableSnapTo() const override { return isDataPointOfTarget_; }

    // The own title when not empty; else the insert or the update title
    // (numbered from 1).
    std::optional<std::string> title() const override;
    // Time, altitude and what a drag does.
    std::optional<std::string> subtitle() const override;
    // Time and altitude.
    std::optional<std::string> subtitleForList() const override;

    std::optional<std::string> iconImageNameForFly() const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;
    std::shared_ptr<TRImage> iconForMap() const override;

    // The edited item; null once it is gone or cleared.
    std::shared_ptr<TRMapItem> targetItem() const { return targetItem_.lock(); }
    // Not owned; a non-null target is remembered by id.
    void setTargetItem(const std::shared_ptr<TRMapItem>& item);
    // The id of the last non-null target, kept when the target is cleared.
    uint64_t lastTargetItemID() const { return lastTargetItemID_; }

    uint32_t index() const { return index_; }
    void setIndex(uint32_t index) { index_ = index; }
    TRControlPointOperation operation() const { return operation_; }
    void setOperation(TRControlPointOperation operation) { operation_ = operation; }
    double timestamp() const { return timestamp_; }
    void setTimestamp(double timestamp) { timestamp_ = timestamp; }
    bool isDeleting() const { return isDeleting_; }
    void setIsDeleting(bool deleting) { isDeleting_ = deleting; }
    TRControlPointDimension dimension() const { return dimension_; }
    void setDimension(TRControlPointDimension dimension) { dimension_ = dimension; }
    bool isDataPointOfTarget() const { return isDataPointOfTarget_; }
    void setIsDataPointOfTarget(bool isDataPoint) { isDataPointOfTarget_ = isDataPoint; }

    std::string debugDescription() const override;

private:
    // The time and altitude texts, joined by ", ".
    std::string timeAndAltitudeText(int64_t dateFormat) const;
    const char* imageNameForUsage(bool forMap) const;

    std::weak_ptr<TRMapItem> targetItem_;
    uint64_t lastTargetItemID_ = 0;
    uint32_t index_ = 0;
    TRControlPointOperation operation_ = TRControlPointOperationNone;
    double timestamp_ = 0;
    bool isDeleting_ = false;
    TRControlPointDimension dimension_ = 0;
    bool isDataPointOfTarget_ = false;
};
