#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/values/KSColor.h"
#include "geometry/coordlist/TRCoordinateListStatistics.h"
#include "model/draw/TRPolyShapeDrawing.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapOverlay.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Value.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

class KSImage;

// What shapes answer as their statistics: the coordinate list's record.
using TRCoordinateStatistics = TRCoordinateListStatistics;

// Why a shape is drawn: on the map, as a thumbnail, or as the highlight of
// the effect layer (no dashes and no decorations there).
using TRShapeRenderMode = uint8_t;
inline constexpr TRShapeRenderMode TRShapeRenderModeMap = 0;
inline constexpr TRShapeRenderMode TRShapeRenderModeThumbnail = 1;
inline constexpr TRShapeRenderMode TRShapeRenderModeEffect = 2;

inline constexpr KSColor TRMapShapeDefaultLineColor = 0x64007AFF;
inline constexpr KSColor TRMapShapeDefaultFillColor = 0x32007AFF;
inline constexpr KSColor TRMapShapeDefaultLabelColor = 0x64141414;
inline constexpr double TRMapShapeDefaultLineWidth = 3.0;

// Highest item id of the fixed rows; stored user items lie above it.
inline constexpr uint64_t TRMapShapeMaxFixedItemID = 10000;

// The base of every item drawn as a line or an area: stroke, fill and label
// styles, z-order and the shared render layer, and the contract concrete
// shapes fill in (blob, statistics, hit test, path, editing). The base
// draws a shape into a context from the path its subclass builds, makes
// thumbnails and snaps.
class TRMapShape : public TRMapOverlay,
                   public TRClassifiedItem,
                   public TRContentThumbnailSupportItem,
                   public TRControlEditableItem,
                   public TRSnapSupportItem,
                   public TREncodedStyleSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    // Divides the line at a point into pieces stored in its place: the
    // line keeps the first, copies placed after it take the others. A plain
    // shape cannot be divided (NO).
    virtual bool
    divideAtPointOfIndexToItemsInUserDataDAO(uint64_t pointIndex,
                                             std::vector<std::shared_ptr<TRItem>>* items,
                                             TRUserDataDAO& dao, KSError* error);

    // Default styles, display mode 1 (stroke only).
    TRMapShape();

    // ---- Styles ----

    KSColor lineColor() const { return lineColor_; }
    void setLineColor(KSColor color) { lineColor_ = color; }
    KSColor fillColor() const { return fillColor_; }
    void setFillColor(KSColor color) { fillColor_ = color; }
    // Screen points; 0 means the platform's road width. Values below 0 are
    // kept as given and drawn and measured as 0.
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    // lineWidth with values below 0 taken as 0.
    double effectiveLineWidth() const { return lineWidth_ > 0 ? lineWidth_ : 0; }
    // Render threads read the cross counts while the main thread sets them.
    uint8_t crossLeftBounderCount() const {
        return crossLeftBounderCount_.load(std::memory_order_relaxed);
    }
    void setCrossLeftBounderCount(uint8_t count) {
        crossLeftBounderCount_.store(count, std::memory_order_relaxed);
    }
    uint8_t crossRightBounderCount() const {
        return crossRightBounderCount_.load(std::memory_order_relaxed);
    }
    void setCrossRightBounderCount(uint8_t count) {
        crossRightBounderCount_.store(count, std::memory_order_relaxed);
    }
    int16_t zOrder() const { return zOrder_; }
    void setZOrder(int16_t order) { zOrder_ = order; }
    KSColor labelColor() const { return labelColor_; }
    void setLabelColor(KSColor color) { labelColor_ = color; }
    float labelScale() const { return labelScale_; }
    void setLabelScale(float scale) { labelScale_ = scale; }
    uint64_t associatedClassID() const override { return associatedClassID_; }
    void setAssociatedClassID(uint64_t classID) override { associatedClassID_ = classID; }
    uint64_t renderShareLayerID() const { return renderShareLayerID_; }
    void setRenderShareLayerID(uint64_t layerID) { renderShareLayerID_ = layerID; }

    // The line colour at alpha 100; none stays none.
    KSColor lineOpaqueColor() const;
    // Alpha / 100; 1 for no colour.
    double lineAlpha() const;

    // ---- Display mode ----

    // None of the stroke, dash and fill bits is set.
    bool isInvisibleStyled() const override;
    // The mask bits on when the other mode has any of them, else off.
    void setDisplayModeMaskFromMode(TRMapItemDisplayMode mask, TRMapItemDisplayMode mode);
    bool needDisplayTextOnMap() const override;
    void setNeedDisplayTextOnMap(bool display) override;
    // The localized name of the stroke, dash and fill combination.
    static std::string stringForDisplayMode(TRMapItemDisplayMode mode);

    // ---- The contract of concrete shapes (base answers in brackets) ----

    // The stored geometry blob [nil].
    virtual std::optional<platform::Bytes> encodedCoordinatesData() const { return std::nullopt; }
    // [nothing]
    virtual void setCoordinatesWithDataCoordinateType(std::span<const uint8_t> data,
                                                      TRCoordinateType type) {
        (void)data;
        (void)type;
    }
    // [nothing]
    virtual void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) { (void)centre; }
    // [1]
    virtual uint8_t coordinateDimension() const { return 1; }
    // [zeros, altitudes -100000]
    virtual TRCoordinateStatistics caculateStatics() const { return TRCoordinateStatistics{}; }
    // [the recorded region's type]
    virtual TRCoordinateType recordCoordinateType() const { return recordBoundingRegionType(); }
    // [the recorded region kept, with the new type]
    virtual void setRecordCoordinateType(TRCoordinateType type);
    virtual bool isLineShape() const { return false; }
    virtual bool isClosedShape() const { return false; }
    // [dots for lines, dashes otherwise]
    virtual TRLineDashStyle dashPattern() const { return isLineShape() ? 1 : 0; }
    virtual double distanceInMeters() const { return 0; }
    virtual double areaInSquarMeters() const { return 0; }
    // Whether the copies beyond the antimeridian are left out [NO].
    virtual bool breakPathIfOutOfBound() const { return false; }
    // The path in drawing units of the drawing rect (the bounding map rect
    // converted to the context); points nearer than skip to the previous
    // drawn one are dropped. The point count goes to pointCount when given.
    // [null]
    virtual std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const {
        (void)drawRect;
        (void)skip;
        if (pointCount)
            *pointCount = 0;
        return nullptr;
    }
    // Extra marks on a thumbnail [YES, nothing drawn].
    virtual bool
    drawThumbnailAccessoriesInContextDrawRectLineWidth(platform::GraphicsContext* context,
                                                       const platform::Rect& drawRect,
                                                       double lineWidth) const {
        (void)context;
        (void)drawRect;
        (void)lineWidth;
        return true;
    }
    // Both forms: a caller holding the handle array mutable reaches the
    // lines' in-place edit through any shape.
    using TRControlEditableItem::editWithControlPointAtZoomScaleInArrayCompletion;
    // Calls the completion with nothing changed and the null rect; NO.
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;
    // Earliest and latest time stamp a handle may take [0, 0].
    virtual std::pair<double, double>
    validTimeRangeForControlPoint(const TRMapControlPoint* point) const {
        (void)point;
        return {0, 0};
    }
    // [NO]
    bool canBeAssociatedWithClassType(uint8_t classType) const override {
        (void)classType;
        return false;
    }

    // ---- Bounds ----

    // Half the stroke width in map points at the standard zoom scale.
    virtual double expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(double zoomScale) const;
    TRMapRect
    visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                TRMapProjectionID projection) const override;
    TRMapRect renderMapRectForUpdateRectAtStandardZoomScale(const TRMapRect& updateRect,
                                                            double zoomScale) const override;

    // ---- Drawing ----

    // Draws the shape's path into the context. The drawing rect is the
    // bounding map rect in context units, the line width is in context
    // units; colours that are none stand for the shape's own; the zoom
    // factor is map points per screen point. Answers whether a path was
    // drawn.
    virtual bool drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
        KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode,
        double zoomFactor) const;

    // Size in points; nil for an empty bounding rect or when nothing was
    // drawn.
    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    bool contentThumbnailShouldLoadFromDB() const override;
    // The thumbnail width of a line width: 0 gives 2, otherwise 1..3.
    static double thumbnailLineWidthForLineWidth(double lineWidth);

    // ---- Hit tests and snapping ----

    // The bounding rect against the query rect; concrete shapes test their
    // geometry.
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;
    bool findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(TRMapPoint point, double snapSize,
                                                                double zoomScale,
                                                                TRMapPoint* snapAt) const override;
    // Whether the options (or, without a mode, the fill bit) ask for an area
    // test rather than an outline test.
    bool isAreaHitTestWithOptions(const platform::Dictionary* options) const;

    // ---- Label styles ----

    void clearAllEncodeStyles() override;
    TRStyleDictionary encodedStyles() const override;
    void setStyleOfIDWithEncodedStyleValue(TRFeatureStyleID styleID,
                                           const platform::Value& value) override;
    TRFeatureStyleID labelColorStyleID() const;
    TRFeatureStyleID labelSizeStyleID() const;

    // ---- Render sharing ----

    // Stored user items only (ids above 10000).
    bool supportRenderShare() const override;
    bool isUsingRenderShare() const override { return renderShareLayerID_ != 0; }
    // The layer is the shared render layer's item.
    bool isShareRenderOfLayer(const TRItem* layer) const;
    void setRenderShareLayer(const TRItem* layer);
    using TRMapItem::isShareRenderOfLayer;
    using TRMapItem::setRenderShareLayer;
    int64_t zOrderForRenderShare() const override { return zOrder_; }

    std::string debugDescription() const override;

private:
    KSColor lineColor_ = TRMapShapeDefaultLineColor;
    KSColor fillColor_ = TRMapShapeDefaultFillColor;
    double lineWidth_ = TRMapShapeDefaultLineWidth;
    std::atomic<uint8_t> crossLeftBounderCount_{0};
    std::atomic<uint8_t> crossRightBounderCount_{0};
    int16_t zOrder_ = 0;
    KSColor labelColor_ = TRMapShapeDefaultLabelColor;
    float labelScale_ = 1.0f;
    uint64_t associatedClassID_ = 0;
    uint64_t renderShareLayerID_ = 0;
};
