#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/values/KSColor.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserImage.h"

// The stored placemark (item type 2, annotation type 30): a point the user
// keeps, with its own icon, icon and label colours with alpha, scales,
// place details kept as system properties, an arrival reminder, a position
// indicator, a time zone and a show-on-map flag. One handle moves it; other
// items snap to it.
class TRUserPlacemark : public TRMapAnnotation,
                        public TRUserItem,
                        public TRShowOnMapSupportItem,
                        public TRIndicatorSupportItem,
                        public TRRemindSupportItem,
                        public TRQRCodeImportSupportItem,
                        public TRSnapSupportItem,
                        public TRControlEditableItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Annotation type 30, display mode 5, untinted icon, black label.
    TRUserPlacemark();
    // Annotation types 3, 4 and 100 show the icon only (display mode 1).
    TRUserPlacemark(TRLocationCoordinate coordinate, TRCoordinateType type,
                    TRAnnotationType annotationType);
    // A placemark of another point item: its recorded position and type
    // (not its altitude), a copy of its subtitle, no title; indicator,
    // reminder and show-on-map flag where the source has them.
    static std::shared_ptr<TRUserPlacemark> initWithMapAnnotation(const TRMapAnnotation& source);
    // A placemark of a "GEO:" code text; nil for any other text and for an
    // invalid position.
    static std::shared_ptr<TRUserPlacemark> initWithQRCodeString(std::string_view text);

    // ---- Place details ----
    const TRItemProperties* properties() const override { return places_.get(); }
    TRItemProperties* mutableProperties() override;
    // The recorded region (system property 1); infinite values and type 100
    // when missing or malformed.
    TRCoordinateRegionWithType region() const;
    void setRegion(const TRCoordinateRegionWithType& region);
    std::optional<std::string> formattedTitleFromPlaceDetail() const;
    std::optional<std::string>
    formattedAddressFromPlaceDetailWithNameStateStreetZipCode(bool withName, bool withState,
                                                              bool withStreet, bool withZip) const;

    // ---- Icons ----
    // Usages of TRUserImage; for an item of a GIS layer the item is read
    // again with the layer's style applied.
    std::shared_ptr<TRImage> iconForUsageUseCache(TRUserImageUsage usage, bool useCache) const;
    std::shared_ptr<TRImage> _iconForUsageUseCache(TRUserImageUsage usage, bool useCache) const;
    std::shared_ptr<TRImage> iconForMap() const override;
    std::shared_ptr<KSImage> iconImageForDetail() const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;
    std::shared_ptr<TRImage> iconForPreview() const;
    double scaleFactorForMapAtZoomLevel(int64_t zoomLevel) const override;

    // ---- Colours (alpha in percent; white counts as untinted) ----
    KSColor iconOpaqueColor() const;
    void setIconOpaqueColor(KSColor color);
    uint8_t iconAlphaByte() const;
    void setIconAlphaByte(uint8_t alpha);
    float iconAlpha() const override;
    KSColor labelOpaqueColor() const;
    void setLabelOpaqueColor(KSColor color);
    uint8_t labelAlphaByte() const;
    void setLabelAlphaByte(uint8_t alpha);
    float labelAlpha() const;

    KSColor iconColorAndAlpha() const { return iconColorAndAlpha_; }
    void setIconColorAndAlpha(KSColor color) { iconColorAndAlpha_ = color; }
    KSColor labelColorAndAlpha() const { return labelColorAndAlpha_; }
    void setLabelColorAndAlpha(KSColor color) { labelColorAndAlpha_ = color; }
    float iconScale() const { return iconScale_; }
    void setIconScale(float scale) { iconScale_ = scale; }
    float labelScale() const { return labelScale_; }
    void setLabelScale(float scale) { labelScale_ = scale; }
    uint64_t mapIconID() const { return mapIconID_; }
    void setMapIconID(uint64_t imageID) { mapIconID_ = imageID; }

    // ---- Flags, reminder, indicator ----
    bool isShowOnMap() const override { return flags_ & kFlagShowOnMap; }
    void setShowOnMap(bool show) override { setFlag(kFlagShowOnMap, show); }
    bool isIndicatorEnable() const override;
    // Enabling an enabled indicator keeps its index; otherwise 1 or 0.
    void setIndicatorEnable(bool enable) override;
    int64_t indicatorIndex() const override { return indicatorIndex_; }
    void setIndicatorIndex(int64_t index) override { indicatorIndex_ = index; }
    bool isRemindEnable() const override;
    // Off clears the range and the leaving flag; on sets 50 m.
    void setRemindEnable(bool enable) override;
    int64_t remindRangeInMeter() const override { return remindRange_; }
    void setRemindRangeInMeter(int64_t range) override { remindRange_ = range; }
    bool supportArrivalNotification() const override { return true; }
    bool isRemindRepeatEnable() const override {
        return isDisplayModeMaskEnable(TRPlacemarkDisplayModeRemindRepeat);
    }
    void setRemindRepeatEnable(bool repeat) override {
        setDisplayModeMaskEnable(TRPlacemarkDisplayModeRemindRepeat, repeat);
    }
    bool isRemindForLeaving() const override { return flags_ & kFlagRemindForLeaving; }
    void setRemindForLeaving(bool leaving) override { setFlag(kFlagRemindForLeaving, leaving); }
    int32_t timeZoneUTCOffset() const override { return timeZoneUTCOffset_; }
    void setTimeZoneUTCOffset(int32_t offset) override { timeZoneUTCOffset_ = offset; }

    // ---- Snapping and editing ----
    // The zoom scale is not used.
    bool findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(TRMapPoint point, double snapSize,
                                                                double zoomScale,
                                                                TRMapPoint* snapAt) const override;
    bool supportEditing() const override { return true; }
    bool supportReadonlyEditing() const override { return true; }
    bool supportMovePointInEditing() const override { return true; }
    bool isEditing() const override { return flags_ & kFlagEditing; }
    void setEditing(bool editing) override { setFlag(kFlagEditing, editing); }
    // One move handle on the recorded position.
    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    // Moves the placemark to the handle; the update rect covers both places
    // and 60 screen points around them.
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;

    std::string debugDescription() const override;

private:
    static constexpr uint8_t kFlagShowOnMap = 1;
    static constexpr uint8_t kFlagEditing = 2;
    static constexpr uint8_t kFlagRemindForLeaving = 4;
    void setFlag(uint8_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    void applyDefaults();

    uint8_t flags_ = 0;
    int64_t indicatorIndex_ = 0;
    int64_t remindRange_ = 0;
    std::unique_ptr<TRItemProperties> places_;
    int32_t timeZoneUTCOffset_ = TRTimeZoneUTCOffsetNone;
    KSColor iconColorAndAlpha_ = KSColorNone;
    float iconScale_ = 1;
    KSColor labelColorAndAlpha_ = KSColorBlack;
    float labelScale_ = 1;
    uint64_t mapIconID_ = 0;
};
