#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "model/item/TRItemProtocols.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapTrackPath.h"

// The shapes the item database stores: each adds the row role and the
// show-on-map flag to its map shape, and some their own default styles.

// The show-on-map flag of the stored shapes. Render threads may read it
// while the main thread changes it.
class TRUserShowOnMapFlag : public TRUserItem, public TRShowOnMapSupportItem {
public:
    bool isShowOnMap() const override { return showOnMap_.load(std::memory_order_relaxed); }
    void setShowOnMap(bool show) override { showOnMap_.store(show, std::memory_order_relaxed); }

private:
    std::atomic<bool> showOnMap_{false};
};

// Orange at alpha 100, the line colour of the stored shapes that set one.
inline constexpr KSColor TRUserShapeDefaultLineColor = 0x64007AFF;

class TRUserPolyline : public TRMapPolyline, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    using TRMapPolyline::TRMapPolyline;
    TRUserPolyline() = default;

    // The user chooses line ends through the display mode.
    bool drawLineEndsWithLine() const override {
        return isDisplayModeMaskEnable(TRShapeDisplayModeLineEnds);
    }
};

class TRUserPolygon : public TRMapPolygon, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    using TRMapPolygon::TRMapPolygon;
    TRUserPolygon() = default;
};

// A stored rectangle.
class TRUserRegion : public TRMapRectangle, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Line width 2, orange line.
    TRUserRegion();
};

// A stored multi-line; its sub-items are its lines.
class TRUserMultiPolyline : public TRMapMultiLineInterpolate, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }
};

class TRUserTrackPath : public TRMapTrackPath, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Orange line of width 4, a finished track (status 0).
    TRUserTrackPath();
};

class TRUserEllipse : public TRMapEllipse, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Line width 2, orange line.
    TRUserEllipse();
};

class TRUserCircle : public TRMapCircle, public TRUserShowOnMapFlag {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Line width 2, orange line.
    TRUserCircle();
};

// The shape that bounds a region of tiles to download, as stored with the
// downloaded map: 1 polygon, 2 rectangle, 3 ellipse, 4 circle, 0 none.
using TRDownloadRegionShapeCode = uint8_t;
inline constexpr TRDownloadRegionShapeCode TRDownloadRegionShapeNone = 0;
inline constexpr TRDownloadRegionShapeCode TRDownloadRegionShapePolygon = 1;
inline constexpr TRDownloadRegionShapeCode TRDownloadRegionShapeRectangle = 2;
inline constexpr TRDownloadRegionShapeCode TRDownloadRegionShapeEllipse = 3;
inline constexpr TRDownloadRegionShapeCode TRDownloadRegionShapeCircle = 4;

// A new region shape of the code's class from a coordinate-list blob, drawn
// dashed and filled in green, not selectable; null for codes other than
// 1 to 4.
std::shared_ptr<TRMapShape> TRDownloadRegionShapeCreate(uint64_t code,
                                                        std::span<const uint8_t> coordinates,
                                                        TRCoordinateType type);
// The code of a shape (polygon, ellipse, circle, rectangle tested in that
// order); 0 for none and for other shapes.
TRDownloadRegionShapeCode TRDownloadRegionShapeType(const TRMapShape* shape);
