#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/shape/TRLineFollowing.h"
#include "model/shape/TRLocationFix.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRShapeMeasureTexts.h"

// A line of one or more parts over a coordinate list. Longitudes are
// chained to the nearest copy, so a line may run across the antimeridian;
// a line winding round the earth is drawn and hit-tested once per turn.
// The list is guarded by a read/write lock: render threads build the path
// under the read lock while editing and recording change the list under
// the write lock.
class TRMapPolyline : public TRMapShape, public TRTimeZoneSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapPolyline();
    explicit TRMapPolyline(std::shared_ptr<TRCoordinateList> list);
    ~TRMapPolyline() override;

    // ---- Geometry ----

    // Stores the list (null gives an empty shape) and recomputes the
    // bounding region, cross counts and callout coordinate. This and the
    // other changes of the geometry take the write lock themselves.
    virtual void setCoordinateList(std::shared_ptr<TRCoordinateList> list);
    std::shared_ptr<TRCoordinateList> coordinateList() const { return coordinateList_; }
    // The bounding region of the list (chained), cross counts untouched.
    TRCoordinateRegion recordedDataRegion() const;
    // Radians 0..2pi, clockwise from east in map points, of the segment
    // leaving the point (arriving at the last one); 0 when there is none.
    double directionAngleOfPointAtIndex(uint64_t index) const;
    void reverseCoordinates();

    std::optional<platform::Bytes> encodedCoordinatesData() const override;
    void setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                              TRCoordinateType type) override;
    void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) override;
    uint8_t coordinateDimension() const override;
    uint64_t pointCount() const;
    bool is3D() const;
    uint32_t regionID() const override;
    TRCoordinateType recordCoordinateType() const override;
    void setRecordCoordinateType(TRCoordinateType type) override;
    TRCoordinateStatistics caculateStatics() const override;
    double distanceInMeters() const override;
    double areaInSquarMeters() const override { return 0; }

    // ---- Fixed answers of the line kinds ----

    virtual bool usingNearestLineMode() const { return true; }
    virtual bool closeSubpath() const { return false; }
    virtual bool drawLineEndsWithLine() const { return false; }
    // 0 none, 1 relative, 2 fixed range (see TRPolyShapeGradient*).
    virtual uint32_t gradientTypeForLineRendering() const { return TRPolyShapeGradientNone; }
    bool isLineShape() const override { return true; }
    bool canBeAssociatedWithClassType(uint8_t classType) const override { return classType == 2; }
    int32_t timeZoneUTCOffset() const override { return TRTimeZoneUTCOffsetNone; }
    void setTimeZoneUTCOffset(int32_t offset) override { (void)offset; }
    virtual double maxAllowedFollowingOffset() const { return maxAllowedOffset_; }
    void setMaxAllowedFollowingOffset(double offset) { maxAllowedOffset_ = offset; }

    bool isEditing() const override { return editing_; }
    void setEditing(bool editing) override { editing_ = editing; }

    // ---- Editing with handles (TRMapPolylineEditing.cpp) ----

    bool supportEditing() const override;
    bool supportReadonlyEditing() const override { return supportEditing(); }
    bool supportAddPointInEditing() const override;
    // More points than the minimum: 2 for an open line, 3 for a ring, 4 for
    // a ring whose first and last points coincide.
    bool supportDeletePointInEditing() const override;
    bool supportMovePointInEditing() const override { return supportEditing(); }
    bool supportDividingAtPointOfIndex(uint64_t index) const override;
    bool divideAtPointOfIndexToItemsInUserDataDAO(uint64_t pointIndex,
                                                  std::vector<std::shared_ptr<TRItem>>* items,
                                                  TRUserDataDAO& dao, KSError* error) override;
    // A vertex handle per point, each followed by the insert handle of the
    // segment after it within its part; nothing without points.
    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    // The insert handle the editor puts after the vertex handle for a point
    // added quickly; null for another item's handle or when adding is off.
    std::shared_ptr<TRMapControlPoint>
    makeFastAddPointAtCoordinate2DAfterPoint(const TRCoordinate2D& coordinate,
                                             const std::shared_ptr<TRMapControlPoint>& base);
    // Moves, inserts or deletes the handle's vertex, keeps the handle array
    // in step and the ends of a closed ring together; the completion hears
    // once of the handles added, changed and removed and the rect to redraw.
    using TRMapShape::editWithControlPointAtZoomScaleInArrayCompletion;
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        TRControlPointArray& points, const TRControlEditCompletion& completion) override;
    // An array the caller cannot change is edited as a copy: the list
    // changes and the completion tells what to add and remove.
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;
    virtual bool editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        TRControlPointArray& points, bool handleLinkedEnds,
        const TRControlEditCompletion& completion);
    // Distance with altitudes over time from the point before (the second
    // point for the first); -1 without times.
    double speedOfControlPoint(const TRMapControlPoint* point) const override;
    // Between the neighbours' times; 50 years of 365 days on the open side
    // of an end point; 0, 0 without times.
    std::pair<double, double>
    validTimeRangeForControlPoint(const TRMapControlPoint* point) const override;

    // ---- Following with the device's location (TRMapPolylineFollowing.cpp) ----

    // At least 2 points and not closed.
    virtual bool supportFollowingNow() const;
    virtual void resetFollowing();
    virtual void clearFollowing();
    // 0 lost (or not following), 1 following, 2 arrived. Null: no location.
    virtual int64_t updateFollowingWithLocation(const TRLocationFix* location);
    virtual int64_t updateFollowingWithLocationRecusive(const TRLocationFix* location,
                                                        bool recursive);
    virtual bool arrived() const;
    // Radians clockwise from north of the line at the nearest point; 0 when
    // not following.
    virtual double headingForCurrentFollowingPoint() const;
    bool supportSpeech() const;
    void setSupportSpeech(bool support);
    void resetSpeechDistance();
    bool speekDistanceTextAtSpeedAccuracyPrepareNextAfterSpeakMute(double speed, double accuracy,
                                                                   bool prepareNext, bool mute);
    virtual double offsetInMeters() const;
    virtual bool hasSignificateOffset() const;
    virtual double distanceLeftInLine() const;
    virtual double totalDistanceInLine() const;
    virtual double durationLeftInLine() const;
    virtual double totalDurationInLine() const;
    // Null while not following.
    const TRLineFollowingInfo* followingInfo() const { return following_.get(); }

    // Runs the change on the list under the write lock and, when it
    // answers YES, recomputes the region and cross counts there (the
    // callout stays). NO without a list.
    bool changeCoordinateListUnderLock(const std::function<bool(TRCoordinateList&)>& change);

    // ---- Texts ----

    // The inherited subtitle with the length (lines) or area (closed
    // shapes) in the settings' format; nil when both are empty.
    std::optional<std::string> subtitleForViewItemCallout() const;
    // Share texts: the region size, perimeter and area of a closed shape;
    // the length, times, speed, altitudes and point count of a line. Titles
    // and texts are localized and in the settings' formats.
    platform::Dictionary propertiesForShare() const;
    virtual std::string formatedSimpleDescription() const;
    virtual std::string formatedSMSDescription() const { return formatedSimpleDescription(); }

    // ---- Bounds, hit tests, drawing ----

    // Screen points of the line-end marks at a standard zoom scale: 6 at
    // zoom level 16, 2/13 less per level below, 2/3 more per level above.
    static double lineEndsMarkerRadiusForStandardZoomScale(double zoomScale);
    double expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(double zoomScale) const override;
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;
    std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const override;
    bool drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
        KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode,
        double zoomFactor) const override;
    bool breakPathIfOutOfBound() const override;

    // ---- Locking ----

    void lockForReading() const override;
    void lockForWriting() override;
    void unlock() const override;

    std::string debugDescription() const override;

protected:
    // Recomputes region, cross counts and (unless told not to) callout from
    // the list; called with the write lock held, so render threads see the
    // list and its region change together.
    void updateBoundingRegion(bool moveCallout = true);

private:
    TRShapeShareFigures shareFigures() const;
    // A delete needs more points than this.
    uint64_t minimumPointCountForDelete() const;
    // Distance and time still to go from the nearest point; NO when the
    // nearest range is neither a vertex nor a segment.
    bool updateDistanceLeft(const TRCoordinateList& list, const TRCoordinate2D& nearest);

    std::shared_ptr<TRCoordinateList> coordinateList_;
    bool editing_ = false;
    double maxAllowedOffset_ = 0;
    std::unique_ptr<TRLineFollowingInfo> following_;
    mutable pthread_rwlock_t lock_;
};

// A closed polyline: the first ring is the outline, further rings are
// holes. Filled and stroked by default.
class TRMapPolygon : public TRMapPolyline {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapPolygon();
    explicit TRMapPolygon(std::shared_ptr<TRCoordinateList> list);

    // The six-point ring north-east, south-east, south middle, south-west,
    // north-west, north middle of the region.
    static std::shared_ptr<TRMapPolygon> polygonForRegionType(const TRCoordinateRegion& region,
                                                              TRCoordinateType type);
    // Coordinates shown in a projection; the first one's type becomes the
    // list's type. Null for no coordinates.
    static std::shared_ptr<TRMapPolygon>
    polygonForDisplayCoordinatesCountProjectionID(const TRLocationCoordinate* coordinates,
                                                  uint64_t count, TRMapProjectionID projection);

    bool closeSubpath() const override { return true; }
    bool isLineShape() const override { return false; }
    bool isClosedShape() const override { return true; }
    bool supportFollowingNow() const override { return false; }
    bool canBeAssociatedWithClassType(uint8_t classType) const override {
        return classType == 3 || classType == 4;
    }
    // The outer ring less the holes, ellipsoidal.
    double areaInSquarMeters() const override;
    // Inside the outer ring and outside every hole.
    bool containsPointOfProjectionID(TRMapPoint point, TRMapProjectionID projection) const;
};

// A polyline of exactly two points.
class TRMapLine : public TRMapPolyline {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapLine() = default;
    TRMapLine(TRLocationCoordinate start, TRLocationCoordinate end, TRCoordinateType type);
    // Replaces the list by a new two-point line of the type.
    void setStartCoordinateEndCoordinateCoordinateType(TRLocationCoordinate start,
                                                       TRLocationCoordinate end,
                                                       TRCoordinateType type);
};
