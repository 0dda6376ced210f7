#pragma once

#include <cstdint>
#include <functional>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <utility>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/style/TRFeatureStyle.h"

class KSImage;
class TRItem;
class TRMapControlPoint;
class TRMapItem;

// The roles items play beside their class tree. Each is an abstract class;
// optional operations answer what "not implemented" means.

// Anything shown in a tree of titles: items and tags.
class TRHierarchyItem {
public:
    virtual ~TRHierarchyItem() = default;
    virtual std::optional<std::string> title() const = 0;
};

// Anything the user orders by hand in a list.
class TRListOrderEditableItem {
public:
    virtual ~TRListOrderEditableItem() = default;
    virtual uint64_t listIdx() const = 0;
    virtual void setListIdx(uint64_t listIdx) = 0;
};

// Items that are rows of the item database (not the in-memory markers of
// the map).
class TRUserItem {
public:
    virtual ~TRUserItem() = default;
};

// Stored items with a flag for being shown on the main map.
class TRShowOnMapSupportItem {
public:
    virtual ~TRShowOnMapSupportItem() = default;
    virtual bool isShowOnMap() const = 0;
    virtual void setShowOnMap(bool show) = 0;
};

// Items whose list icon is a picture of their content.
class TRContentThumbnailSupportItem {
public:
    virtual ~TRContentThumbnailSupportItem() = default;
    // Whether the content must be read from the store before drawing it.
    virtual bool contentThumbnailShouldLoadFromDB() const { return false; }
    // Size in points; null when nothing can be drawn.
    virtual std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const = 0;
};

// Items that keep a geographic extent as stored.
class TRRecordBoundingRegionItem {
public:
    virtual ~TRRecordBoundingRegionItem() = default;
    virtual TRCoordinateRegionWithType recordBoundingRegionWithType() const = 0;
    virtual void setRecordBoundingRegionWithType(const TRCoordinateRegionWithType& region) = 0;
};

// Objects read by render threads while the main thread changes them.
class TRSafeAccessObject {
public:
    virtual ~TRSafeAccessObject() = default;
    virtual void lockForReading() const {}
    virtual void lockForWriting() {}
    virtual void unlock() const {}
};

// Items that may belong to a GIS layer.
class TRGISLayerSupportItem {
public:
    virtual ~TRGISLayerSupportItem() = default;
    // 0 when the item belongs to no layer.
    virtual uint64_t GISLayerID() const = 0;
    virtual void setGISLayerID(uint64_t layerID) = 0;
};

// Items that may belong to a feature class.
class TRClassifiedItem {
public:
    virtual ~TRClassifiedItem() = default;
    // 0 when the item belongs to no feature class.
    virtual uint64_t associatedClassID() const = 0;
    virtual void setAssociatedClassID(uint64_t classID) = 0;
    // Whether a feature class of the geometry kind may hold the item.
    virtual bool canBeAssociatedWithClassType(uint8_t classType) const = 0;
};

// Items with a time zone of their own (seconds east of UTC; 86400 = not set).
class TRTimeZoneSupportItem {
public:
    virtual ~TRTimeZoneSupportItem() = default;
    virtual int32_t timeZoneUTCOffset() const = 0;
    virtual void setTimeZoneUTCOffset(int32_t offset) = 0;
};

inline constexpr int32_t TRTimeZoneUTCOffsetNone = 86400;

class TRMapControlPoint;
using TRControlPointArray = std::vector<std::shared_ptr<TRMapControlPoint>>;
// Told once per edit: the handles to add, to refresh and to remove, and the
// map rect to redraw (the null rect when nothing needs it).
using TRControlEditCompletion =
    std::function<void(const TRControlPointArray& added, const TRControlPointArray& refreshed,
                       const TRControlPointArray& removed, const TRMapRect& updateRect)>;

// Items the user edits on the map through handles: the item makes its
// handles and changes its geometry for every change the on-map editor
// reports. The answers of the base are those of an item that cannot be
// edited.
class TRControlEditableItem {
public:
    virtual ~TRControlEditableItem() = default;

    virtual bool supportEditing() const { return false; }
    virtual bool supportReadonlyEditing() const { return false; }
    virtual bool supportAddPointInEditing() const { return false; }
    virtual bool supportDeletePointInEditing() const { return false; }
    virtual bool supportMovePointInEditing() const { return false; }
    virtual bool supportDividingAtPointOfIndex(uint64_t index) const {
        (void)index;
        return false;
    }
    virtual bool needRedrawWhileEditingChanged() const { return false; }
    virtual bool isEditing() const { return false; }
    virtual void setEditing(bool editing) { (void)editing; }

    // The handles shown when editing starts (read-only ones when asked).
    virtual TRControlPointArray initialControlPointsForReadOnly(bool readOnly) {
        (void)readOnly;
        return {};
    }
    // Applies the change of one handle among the handles shown (points);
    // the completion is called at most once. NO when nothing was applied.
    virtual bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) {
        (void)point;
        (void)zoomScale;
        (void)points;
        (void)completion;
        return false;
    }
    // The same with the editor's own array, which items whose handles come
    // and go (lines) change in place; the others answer the form above.
    virtual bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        TRControlPointArray& points, const TRControlEditCompletion& completion) {
        return editWithControlPointAtZoomScaleInArrayCompletion(
            point, zoomScale, static_cast<const TRControlPointArray&>(points), completion);
    }

    // Metres per second at the handle; -1 when unknown.
    virtual double speedOfControlPoint(const TRMapControlPoint* point) const {
        (void)point;
        return -1;
    }
};

// Items shown by an arrow on the edge of the map while they lie outside it.
// An index in 1..100000 means on (100000: the user's own position).
class TRIndicatorSupportItem {
public:
    virtual ~TRIndicatorSupportItem() = default;
    virtual bool isIndicatorEnable() const = 0;
    virtual void setIndicatorEnable(bool enable) = 0;
    virtual int64_t indicatorIndex() const = 0;
    virtual void setIndicatorIndex(int64_t index) = 0;
};

inline constexpr int64_t TRIndicatorIndexUserPosition = 100000;

// Items that remind the user on arriving within a range (50..5000 m = on).
class TRRemindSupportItem {
public:
    virtual ~TRRemindSupportItem() = default;
    virtual bool isRemindEnable() const = 0;
    virtual void setRemindEnable(bool enable) = 0;
    virtual int64_t remindRangeInMeter() const = 0;
    virtual void setRemindRangeInMeter(int64_t range) = 0;
    virtual bool isRemindForLeaving() const { return false; }
    virtual void setRemindForLeaving(bool leaving) { (void)leaving; }
    virtual bool isRemindRepeatEnable() const { return false; }
    virtual void setRemindRepeatEnable(bool repeat) { (void)repeat; }
    virtual bool supportArrivalNotification() const { return false; }
};

// Items that QR code texts can be made into (a marker interface: the
// classes have their own factories).
class TRQRCodeImportSupportItem {
public:
    virtual ~TRQRCodeImportSupportItem() = default;
};

// Items other items snap to while they are edited.
class TRSnapSupportItem {
public:
    virtual ~TRSnapSupportItem() = default;
    // YES when the square of the side centred on the point holds a snap
    // point of the item; the map point goes to snapAt when given.
    virtual bool findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(TRMapPoint point,
                                                                        double snapSize,
                                                                        double zoomScale,
                                                                        TRMapPoint* snapAt) const = 0;
};

// Items that keep some of their styles as an encoded style dictionary (the
// item row's style column).
class TREncodedStyleSupportItem {
public:
    virtual ~TREncodedStyleSupportItem() = default;
    // Puts back the defaults of the encoded styles.
    virtual void clearAllEncodeStyles() = 0;
    virtual TRStyleDictionary encodedStyles() const = 0;
    // Ids the item does not keep are ignored.
    virtual void setStyleOfIDWithEncodedStyleValue(TRFeatureStyleID styleID,
                                                   const platform::Value& value) = 0;
};
