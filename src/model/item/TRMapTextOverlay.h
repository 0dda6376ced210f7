#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/values/KSColor.h"
#include "model/item/TRMapOverlay.h"
#include "platform/graphics/GraphicsTypes.h"

namespace platform {
class GraphicsContext;
}

// A text box placed on the map over a region, with an optional arrow from
// the box to a target coordinate. The box text is the item's on-map label
// (its `text` is a label expression). The recorded bounding region is
// always the text region grown to include the target.
class TRMapTextOverlay : public TRMapOverlay,
                         public TRClassifiedItem,
                         public TRContentThumbnailSupportItem,
                         public TRControlEditableItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // An empty box of type 100; display mode 1 (automatic font size).
    TRMapTextOverlay();
    TRMapTextOverlay(const TRCoordinateRegion& textRegion, TRLocationCoordinate target,
                     TRCoordinateType type);

    // ---- Geometry ----
    const TRCoordinateRegion& recordTextBoundingRegion() const { return textRegion_; }
    void setRecordTextBoundingRegion(const TRCoordinateRegion& region);
    TRLocationCoordinate recordTargetCoordinate() const { return target_; }
    void setRecordTargetCoordinate(TRLocationCoordinate target);
    TRCoordinateType recordCoordinateType() const { return type_; }
    void setRecordCoordinateType(TRCoordinateType type);
    // Both at once; the callout moves to the centre of the text region.
    void setRecordTextBoundingRegionAndTargetCoordinate(const TRCoordinateRegion& region,
                                                        TRLocationCoordinate target);
    // Moves box and target together so that the box is centred there.
    void setCoordinatesWithNewCenter(const TRCoordinate2D& centre);
    // The recorded bounding region made again from text region and target.
    void invalidateRecordBoundingRegion();

    // ---- Style ----
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }
    uint32_t boxType() const { return boxType_; }
    void setBoxType(uint32_t type) { boxType_ = type; }
    float rotation() const { return rotation_; }
    void setRotation(float radians) { rotation_ = radians; }
    KSColor textColor() const { return textColor_; }
    void setTextColor(KSColor color) { textColor_ = color; }
    KSColor haloColor() const { return haloColor_; }
    void setHaloColor(KSColor color) { haloColor_ = color; }
    float textScale() const { return textScale_; }
    void setTextScale(float scale) { textScale_ = scale; }
    KSColor fillColor() const { return fillColor_; }
    void setFillColor(KSColor color) { fillColor_ = color; }
    KSColor lineColor() const { return lineColor_; }
    void setLineColor(KSColor color) { lineColor_ = color; }
    float lineWidth() const { return lineWidth_; }
    void setLineWidth(float width) { lineWidth_ = width; }
    bool enableAutoAdjustFontSize() const {
        return isDisplayModeMaskEnable(TRTextOverlayDisplayModeAutoFontSize);
    }
    void setEnableAutoAdjustFontSize(bool enable) {
        setDisplayModeMaskEnable(TRTextOverlayDisplayModeAutoFontSize, enable);
    }
    bool enableAutoAdjustBoxHeight() const {
        return isDisplayModeMaskEnable(TRTextOverlayDisplayModeAutoBoxHeight);
    }
    void setEnableAutoAdjustBoxHeight(bool enable) {
        setDisplayModeMaskEnable(TRTextOverlayDisplayModeAutoBoxHeight, enable);
    }
    bool needDisplayTextOnMap() const override { return true; }
    void setNeedDisplayTextOnMap(bool display) override { (void)display; }
    std::shared_ptr<KSImage> defaultIconImageForList() const override;

    // Text-overlay feature classes only (geometry kind 7).
    bool canBeAssociatedWithClassType(uint8_t classType) const override { return classType == 7; }
    uint64_t associatedClassID() const override { return associatedClassID_; }
    void setAssociatedClassID(uint64_t classID) override { associatedClassID_ = classID; }

    // ---- On the map ----
    TRMapRect
    visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                TRMapProjectionID projection) const override;
    // Never hit by a snap search; the joint lies on the box or on the arrow.
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;

    // ---- Drawing ----
    // The box B (drawing coordinates) with its arrow to the target point;
    // the graphics state is saved and left for the caller to restore. NO
    // when neither outline nor fill is visible.
    bool drawBGBoxInContextAtTargetPointLineWidthArrowHeadGapDistance(
        platform::GraphicsContext& context, const platform::Rect& box, platform::Point target,
        double lineWidth, double arrowGap) const;
    // The overlay whose bounding map rect shows in drawRect (font size 0:
    // automatic). YES when anything was drawn.
    bool drawInContextDrawRectLineWidthFontSizeArrowHeadGapDistanceIsEditing(
        platform::GraphicsContext& context, const platform::Rect& drawRect, double lineWidth,
        double fontSize, double arrowGap, bool isEditing) const;
    // A picture of the overlay (see the thumbnails); nil when nothing shows.
    std::shared_ptr<KSImage> generateImageForSizeImageScaleMeetBoundingRect(double width,
                                                                            double height,
                                                                            double imageScale,
                                                                            bool meet) const;
    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    bool contentThumbnailShouldLoadFromDB() const override;

    // ---- Editing: six handles (NE, NW, SW, SE, centre, target) ----
    bool supportEditing() const override { return true; }
    bool supportMovePointInEditing() const override { return true; }
    bool needRedrawWhileEditingChanged() const override { return true; }
    bool isEditing() const override { return editing_; }
    void setEditing(bool editing) override { editing_ = editing; }
    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;

    std::string debugDescription() const override;

private:
    TRCoordinateRegion textRegion_ = TRCoordinateRegionInvalid;
    TRLocationCoordinate target_ = TRLocationCoordinateInvalid;
    TRCoordinateType type_ = TRCoordinateTypeInvalid;
    std::optional<std::string> text_;
    uint32_t boxType_ = 0;
    float rotation_ = 0;
    KSColor textColor_ = KSColorBlack;
    KSColor haloColor_ = KSColorNone;
    float textScale_ = 1;
    KSColor fillColor_ = 0x46FFFFFF;
    KSColor lineColor_ = KSColorBlack;
    float lineWidth_ = 2;
    uint64_t associatedClassID_ = 0;
    bool editing_ = false;
};
