#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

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

// Items the user edits on the map through handles. The editing operations
// join as line editing is built; what handles ask of their item is here.
class TRControlEditableItem {
public:
    virtual ~TRControlEditableItem() = default;
    // Metres per second at the handle; -1 when unknown.
    virtual double speedOfControlPoint(const TRMapControlPoint* point) const {
        (void)point;
        return -1;
    }
};
