#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRShapeSupport.h"

// Several lines in order as one item: the lines are its sub-items and draw
// themselves, while the multi-line draws only the straight connectors from
// the end of each line to the start of the next (dashed grey by default).
// Its statistics, length and point count add up the lines.
class TRMapMultiLineInterpolate : public TRMapShape, public TRTimeZoneSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Display mode 5 (dashed stroke), line colour grey 50 at alpha 100,
    // line width 2.
    TRMapMultiLineInterpolate();

    // Render threads draw the connectors while lines are added: changes
    // hold the write lock, path building the read lock.
    void lockForReading() const override { lock_.lockForReading(); }
    void lockForWriting() override { lock_.lockForWriting(); }
    void unlock() const override { lock_.unlock(); }

    // Appends a polyline with at least one point (anything else is
    // ignored) and becomes its super-item; the recorded region grows to
    // hold the line and the connector to it.
    void addPolyline(const std::shared_ptr<TRMapItem>& item);
    std::vector<std::shared_ptr<TRMapPolyline>> polylines() const;
    std::shared_ptr<TRMapPolyline> lastLine() const;
    std::vector<std::shared_ptr<TRMapItem>> subitems() const override;
    // Replaces a line by another polyline at the same position.
    void replaceSubitemWithItem(const std::shared_ptr<TRMapItem>& subitem,
                                const std::shared_ptr<TRMapItem>& item) override;

    // 1 with fewer than two lines, else the last line's.
    uint8_t coordinateDimension() const override;
    uint64_t pointCount() const;
    // The first line's; 0 without lines.
    uint32_t regionID() const override;
    // Sums of the lines' statistics (see the source for each field).
    TRCoordinateStatistics caculateStatics() const override;
    // The lines' lengths; the connectors do not count.
    double distanceInMeters() const override;
    bool canBeAssociatedWithClassType(uint8_t classType) const override { return classType == 2; }

    // The first line's; 86400 without lines.
    int32_t timeZoneUTCOffset() const override;
    // Sets the offset of every line.
    void setTimeZoneUTCOffset(int32_t offset) override;

    // The connectors as separate segments; null when there is none (one
    // line, or gaps shorter than the skip distance).
    std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const override;
    // Only the connectors are tested (the lines are hit as items of their
    // own), and only while the stroke is on.
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;

    std::string debugDescription() const override;

private:
    // The lines' end points in a projection: for each line with points, its
    // first and last map point.
    struct LineEnds {
        TRMapPoint first;
        TRMapPoint last;
    };
    std::vector<LineEnds> lineEndsForProjection(TRMapProjectionID projection) const;

    TRShapeRWLock lock_;
    // Render threads read the array while lines are added.
    mutable std::mutex linesMutex_;
    std::vector<std::shared_ptr<TRMapPolyline>> polylines_;
};
