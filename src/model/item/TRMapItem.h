#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/mappoints/TRMapRect.h"
#include "model/item/TRItem.h"
#include "platform/Value.h"

// The display-mode word of map items (t_item.display_mode). The high bits
// mean the same for every map item; the low bits per class family.
using TRMapItemDisplayMode = uint32_t;
inline constexpr TRMapItemDisplayMode TRMapItemDisplayModeNeatCallout = 0x10000000;
inline constexpr TRMapItemDisplayMode TRMapItemDisplayModeTopLayer = 0x40000000;
inline constexpr TRMapItemDisplayMode TRMapItemDisplayModeNotSelectable = 0x80000000;
// Point items.
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModeIcon = 1;
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModeLabel = 2;
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModeScaleWithMap = 4;
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModeRotateWithMap = 8;
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModePhotoMode = 16;
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModeAutoGrouping = 32;
inline constexpr TRMapItemDisplayMode TRPlacemarkDisplayModeRemindRepeat = 64;
// Line and area shapes.
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeStroke = 1;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeFill = 2;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeDash = 4;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeHidePathEnds = 8;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeLabel = 32;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeStrokeEdge = 128;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeDirectionArrows = 256;
inline constexpr TRMapItemDisplayMode TRShapeDisplayModeLineEnds = 512;
// Text overlays.
inline constexpr TRMapItemDisplayMode TRTextOverlayDisplayModeAutoFontSize = 1;
inline constexpr TRMapItemDisplayMode TRTextOverlayDisplayModeAutoBoxHeight = 2;

// The options key of hit tests and its values.
inline constexpr const char* TRMapItemInteractModeKey = "mapitem.interact.mode";
inline constexpr uint8_t TRMapItemInteractModeArea = 1;
inline constexpr uint8_t TRMapItemInteractModeSnap = 2;
// The interact mode hit-test options ask for; 0 when they name none.
uint8_t TRMapItemInteractModeOfOptions(const platform::Dictionary* options);

class TRMapItem;

// What the map's groups answer: a marker standing for several map items.
class TRMapItemGroup {
public:
    virtual ~TRMapItemGroup() = default;
    virtual uint64_t memberCount() const = 0;
    virtual bool containsMember(const std::shared_ptr<TRMapItem>& item) const = 0;
    virtual void removeMemberUpdateBoundingRect(const std::shared_ptr<TRMapItem>& item,
                                                bool update) = 0;
};

// An item that can be shown on the map: display mode, the super-item and
// the group it is shown in (both not owned), the GIS layer it belongs to.
// The base answers are those of an item with no place on the map.
class TRMapItem : public TRItem, public TRGISLayerSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapItemDisplayMode displayMode() const { return displayMode_; }
    virtual void setDisplayMode(TRMapItemDisplayMode mode) { displayMode_ = mode; }
    // Whether any bit of the mask is set.
    bool isDisplayModeMaskEnable(TRMapItemDisplayMode mask) const {
        return (displayMode_ & mask) != 0;
    }
    void setDisplayModeMaskEnable(TRMapItemDisplayMode mask, bool enable) {
        setDisplayMode(enable ? (displayMode_ | mask) : (displayMode_ & ~mask));
    }
    virtual bool isSelectable() const {
        return !isDisplayModeMaskEnable(TRMapItemDisplayModeNotSelectable);
    }
    void setSelectable(bool selectable) {
        setDisplayModeMaskEnable(TRMapItemDisplayModeNotSelectable, !selectable);
    }
    bool isNeatCallout() const { return isDisplayModeMaskEnable(TRMapItemDisplayModeNeatCallout); }
    void setNeatCallout(bool neat) {
        setDisplayModeMaskEnable(TRMapItemDisplayModeNeatCallout, neat);
    }

    std::shared_ptr<TRMapItem> superitem() const { return superitem_.lock(); }
    void setSuperitem(const std::shared_ptr<TRMapItem>& item) { superitem_ = item; }
    // The group the item is shown in; null when none.
    std::shared_ptr<TRMapItem> group() const { return group_.lock(); }
    void setGroup(const std::shared_ptr<TRMapItem>& group) { group_ = group; }
    bool isInGroup() const { return group() != nullptr; }
    virtual bool isGroup() const { return false; }
    uint64_t GISLayerID() const override { return GISLayerID_; }
    void setGISLayerID(uint64_t layerID) override { GISLayerID_ = layerID; }

    // Children shown on the map with the item; none in the base.
    virtual std::vector<std::shared_ptr<TRMapItem>> subitems() const { return {}; }
    virtual void replaceSubitemWithItem(const std::shared_ptr<TRMapItem>& subitem,
                                        const std::shared_ptr<TRMapItem>& item) {
        (void)subitem;
        (void)item;
    }
    virtual bool shouldShowSubitemsOnMap() const { return true; }
    // The neighbours in the super-item's subitems; null at either end, when
    // the item is not among them or has no super-item.
    std::shared_ptr<TRMapItem> previousItem() const;
    std::shared_ptr<TRMapItem> nextItem() const;

    // Shapes drawn together in one shared layer.
    virtual bool supportRenderShare() const { return false; }
    virtual bool isUsingRenderShare() const { return false; }
    virtual bool isShareRenderOfLayer(const void* layer) const {
        (void)layer;
        return false;
    }
    virtual void setRenderShareLayer(void* layer) { (void)layer; }
    virtual int64_t zOrderForRenderShare() const { return 0; }

    // Grouping of markers whose icons overlap.
    virtual bool isAutoGroupingEnable() const { return false; }
    virtual TRMapRect autoGroupingMapRectForStandardZoomScale(double zoomScale) const {
        (void)zoomScale;
        return TRMapRectNull;
    }
    // Whether the item and the other one are shown as one group at the
    // scale; on YES the class of that group goes to groupClass when given.
    virtual bool
    needAutoGroupWithItemGroupClassAtStandardZoomScale(const std::shared_ptr<TRMapItem>& other,
                                                       const TRItemClass** groupClass,
                                                       double zoomScale) const {
        (void)other;
        (void)groupClass;
        (void)zoomScale;
        return false;
    }

    // Latitude -180, longitude -180, type 100.
    virtual TRCoordinate2D keyCoordinate2D() const { return TRCoordinate2DInvalid; }
    // The displayed coordinate; the invalid coordinate in the base.
    virtual TRLocationCoordinate coordinate() const { return TRLocationCoordinateInvalid; }
    virtual void setCoordinate(TRLocationCoordinate coordinate) { (void)coordinate; }
    // The displayed coordinate in WGS-84.
    virtual TRLocationCoordinate realCoordinate() const;
    // The region hint of the item's position (0 = unknown).
    virtual uint32_t regionID() const { return 0; }

    // In the current projection.
    virtual TRMapRect boundingMapRect() const;
    virtual TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const {
        (void)projection;
        return TRMapRectNull;
    }
    virtual TRMapRect accurateBoundingMapRect() const { return boundingMapRect(); }
    TRMapRect visibleMapRectAtStandardZoomScale(double zoomScale) const;
    virtual TRMapRect
    visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                TRMapProjectionID projection) const {
        (void)zoomScale;
        (void)projection;
        return TRMapRectNull;
    }

    virtual bool needDisplayTextOnMap() const { return false; }
    virtual void setNeedDisplayTextOnMap(bool display) { (void)display; }
    virtual bool isInvisibleStyled() const { return false; }

    // Hit test of a query rect; the map point hit goes to joint when given.
    // Options may hold TRMapItemInteractModeKey.
    virtual bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const;
    bool intersectsMapRectAtStandardZoomScaleJointAt(const TRMapRect& rect, double zoomScale,
                                                     TRMapPoint* joint) const;
    bool intersectsMapRectWithProjectionID(const TRMapRect& rect,
                                           TRMapProjectionID projection) const;

    // The subtitle when non-empty, else nil.
    std::optional<std::string> subtitleForViewItemCallout() const;

    // The union (the shorter way round the world) of the items' accurate
    // rects; the null rect for none.
    template <typename P> static TRMapRect unionAllBoundingRectOfItems(const std::vector<P>& items);

    std::string debugDescription() const override;

private:
    TRMapItemDisplayMode displayMode_ = 0;
    std::weak_ptr<TRMapItem> superitem_;
    std::weak_ptr<TRMapItem> group_;
    uint64_t GISLayerID_ = 0;
};

template <typename P>
TRMapRect TRMapItem::unionAllBoundingRectOfItems(const std::vector<P>& items) {
    TRMapRect rect = TRMapRectNull;
    for (const P& item : items) {
        if (item)
            rect = TRMapRectNearestUnion(rect, item->accurateBoundingMapRect());
    }
    return rect;
}
