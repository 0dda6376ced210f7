#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/item/TRKeyedComparator.h"
#include "model/item/TRMapItem.h"

class TRImage;
class TRMapAnnotation;

// Kinds of point items; they choose icon, scaling and selection.
using TRAnnotationType = uint8_t;
inline constexpr TRAnnotationType TRAnnotationTypeNone = 0;
inline constexpr TRAnnotationType TRAnnotationTypeDropPin = 3;
inline constexpr TRAnnotationType TRAnnotationTypeSearchResult = 4;
inline constexpr TRAnnotationType TRAnnotationTypeRouteStart = 10;
inline constexpr TRAnnotationType TRAnnotationTypeRoutePass = 11;
inline constexpr TRAnnotationType TRAnnotationTypeRouteStep = 12;
inline constexpr TRAnnotationType TRAnnotationTypeRouteEnd = 13;
inline constexpr TRAnnotationType TRAnnotationTypeTrackStart = 20;
inline constexpr TRAnnotationType TRAnnotationTypeTrackKey = 21;
inline constexpr TRAnnotationType TRAnnotationTypeTrackEnd = 22;
inline constexpr TRAnnotationType TRAnnotationTypeStoredTrackStart = 24;
inline constexpr TRAnnotationType TRAnnotationTypeStoredTrackEnd = 25;
inline constexpr TRAnnotationType TRAnnotationTypeUserPlacemark = 30;
inline constexpr TRAnnotationType TRAnnotationTypeAlbumAsset = 41;
inline constexpr TRAnnotationType TRAnnotationTypeGroup = 50;
inline constexpr TRAnnotationType TRAnnotationTypeAlbumAssetOther = 51;
inline constexpr TRAnnotationType TRAnnotationTypeCalloutCarrier = 100;

// The new display mode of point items: icon shown, scaled with the map.
inline constexpr TRMapItemDisplayMode TRAnnotationDisplayModeDefault =
    TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeScaleWithMap;

// The icons and scale range of an annotation type; names are bundle images,
// null where the type has none.
struct TRAnnotationTypeAppearance {
    const char* listIcon = nullptr;
    const char* mapIcon = nullptr;
    double hotspotX = 0.5;
    double hotspotY = 0.5;
    double minScale = 0.3;
    double maxScale = 1.0;
};
TRAnnotationTypeAppearance TRAnnotationTypeAppearanceOfType(TRAnnotationType type);

// The size of a map icon and where its centre lies from the position it
// marks (its hot spot sits on the position), in points before the map's
// scaling, y growing downwards.
struct TRAnnotationIconGeometry {
    double width = 0;
    double height = 0;
    double centerX = 0;
    double centerY = 0;
};

// Told before and after a point item's coordinate changes (the map moves
// the item's marker).
class TRMapAnnotationCoordinateObserver {
public:
    virtual ~TRMapAnnotationCoordinateObserver() = default;
    virtual void annotationWillChangeCoordinate(const TRMapAnnotation& annotation) = 0;
    virtual void annotationDidChangeCoordinate(const TRMapAnnotation& annotation) = 0;
};

// A point item: a coordinate kept exactly as recorded (with its type and
// altitude) and what the map derives from it in the current projection.
class TRMapAnnotation : public TRMapItem, public TRClassifiedItem, public TRTimeZoneSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Type 0, coordinate (-180, -180) of type 100 without altitude, display
    // mode 5.
    TRMapAnnotation();
    // Rotates with the map for type 24.
    TRMapAnnotation(TRLocationCoordinate coordinate, TRCoordinateType type,
                    TRAnnotationType annotationType);

    // Lettered drop pins first (A, B, ...), then numbered ones by value.
    static const TRKeyedComparator& comparatorForDropPins();

    // ---- Coordinates ----
    TRCoordinate3D recordCoordinate() const { return record_; }
    TRCoordinate2D recordCoordinate2D() const { return {record_.latlng, record_.type}; }
    TRCoordinateType recordCoordinateType() const { return record_.type; }
    // Stores latitude, longitude and type (the altitude stays), forgets the
    // region hint and tells the observers before and after.
    virtual void setRecordCoordinateRecordType(TRLocationCoordinate coordinate,
                                               TRCoordinateType type);
    // Stores them only: no notice, the region hint kept.
    void pureSetRecordCoordinateRecordType(TRLocationCoordinate coordinate, TRCoordinateType type);
    void setRecordAltitude(float altitude) { record_.altitude = altitude; }
    bool hasValidCoordinate() const;
    TRLocationCoordinate realCoordinate() const override;
    TRLocationCoordinate coordinate2DForType(TRCoordinateType type) const;
    // The coordinate shown in the current projection; a longitude of 180
    // reads -180.
    TRLocationCoordinate coordinate() const override;
    TRMapPoint displayMapPoint() const;
    uint32_t regionID() const override;

    void addCoordinateObserver(const std::shared_ptr<TRMapAnnotationCoordinateObserver>& observer);
    void removeCoordinateObserver(const TRMapAnnotationCoordinateObserver* observer);

    // ---- Appearance ----
    void setDisplayMode(TRMapItemDisplayMode mode) override { TRMapItem::setDisplayMode(mode); }
    bool needDisplayIconOnMap() const {
        return isDisplayModeMaskEnable(TRAnnotationDisplayModeIcon);
    }
    void setNeedDisplayIconOnMap(bool v) {
        setDisplayModeMaskEnable(TRAnnotationDisplayModeIcon, v);
    }
    bool needDisplayTextOnMap() const override {
        return isDisplayModeMaskEnable(TRAnnotationDisplayModeLabel);
    }
    void setNeedDisplayTextOnMap(bool v) override {
        setDisplayModeMaskEnable(TRAnnotationDisplayModeLabel, v);
    }
    bool needScaleWithMap() const {
        return isDisplayModeMaskEnable(TRAnnotationDisplayModeScaleWithMap);
    }
    void setNeedScaleWithMap(bool v) {
        setDisplayModeMaskEnable(TRAnnotationDisplayModeScaleWithMap, v);
    }
    bool needRotateWithMap() const {
        return isDisplayModeMaskEnable(TRAnnotationDisplayModeRotateWithMap);
    }
    void setNeedRotateWithMap(bool v) {
        setDisplayModeMaskEnable(TRAnnotationDisplayModeRotateWithMap, v);
    }
    bool isPhotoModeEnable() const {
        return isDisplayModeMaskEnable(TRAnnotationDisplayModePhotoMode);
    }
    void setPhotoModeOn(bool v) { setDisplayModeMaskEnable(TRAnnotationDisplayModePhotoMode, v); }
    bool isAutoGroupingEnable() const override {
        return isDisplayModeMaskEnable(TRAnnotationDisplayModeAutoGrouping);
    }
    void setAutoGroupingEnable(bool v) {
        setDisplayModeMaskEnable(TRAnnotationDisplayModeAutoGrouping, v);
    }
    // Neither icon nor label shown.
    bool isInvisibleStyled() const override;

    // The list icon of the type; none when the icon is hidden.
    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;
    // The bundle image flown onto the map when a pin is dropped, or nil.
    virtual std::optional<std::string> iconImageNameForFly() const;
    // The map icon of the type with its hot spot; none while the icon is
    // hidden, for types without one and for images the bundle lacks.
    virtual std::shared_ptr<TRImage> iconForMap() const;
    virtual std::shared_ptr<KSImage> iconImageForDetail() const;
    // The size and placement of the map icon; all 0 without an icon.
    TRAnnotationIconGeometry iconGeometryForMap() const;
    virtual float iconAlpha() const { return 1.0f; }
    // 0.6 for mode 2, 0.2 for mode 1, else 1.
    float iconAlphaForMapWithOperationMode(uint8_t mode) const;
    // min + (max - min) * zoomLevel / 18 of the type's range, unclamped; 1
    // when not scaled with the map and for type 100.
    virtual double scaleFactorForMapAtZoomLevel(int64_t zoomLevel) const;
    double rotateAngleForMapAtRotateAngle(double mapAngle) const;
    virtual double rotateAngleForList() const;
    virtual double rotateAngleForDetail() const { return rotateAngleForList(); }
    virtual bool enableSnapTo() const { return true; }
    int32_t timeZoneUTCOffset() const override { return TRTimeZoneUTCOffsetNone; }
    void setTimeZoneUTCOffset(int32_t offset) override { (void)offset; }

    // ---- On the map ----
    bool isEditable() const override;
    bool isSelectable() const override;
    // A rect of size 0 on the recorded coordinate's map point.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;
    // Where the icon covers the map at the scale.
    TRMapRect
    visibleMapRectAtStandardZoomScaleProjection(double zoomScale,
                                                TRMapProjectionID projection) const override;
    // Misses for scale 0 and for the null rect; the joint is the recorded
    // coordinate's map point.
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;
    // A square of 30 screen points around the displayed coordinate.
    TRMapRect autoGroupingMapRectForStandardZoomScale(double zoomScale) const override;
    bool needAutoGroupWithItemGroupClassAtStandardZoomScale(const std::shared_ptr<TRMapItem>& other,
                                                            const TRItemClass** groupClass,
                                                            double zoomScale) const override;

    // Point feature classes only (geometry kind 1).
    bool canBeAssociatedWithClassType(uint8_t classType) const override { return classType == 1; }
    uint64_t associatedClassID() const override { return associatedClassID_; }
    void setAssociatedClassID(uint64_t classID) override { associatedClassID_ = classID; }

    TRAnnotationType annotationType() const { return annotationType_; }
    void setAnnotationType(TRAnnotationType type) { annotationType_ = type; }
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text) { labelText_ = std::move(text); }
    float iconRotate() const { return iconRotate_; }
    void setIconRotate(float radians) { iconRotate_ = radians; }
    bool isQueryingAddress() const { return isQueryingAddress_; }
    void setIsQueryingAddress(bool querying) { isQueryingAddress_ = querying; }

    std::string debugDescription() const override;

private:
    void announceCoordinate(bool didChange) const;

    TRAnnotationType annotationType_ = TRAnnotationTypeNone;
    TRCoordinate3D record_{TRLocationCoordinateInvalid, TRCoordinateTypeInvalid,
                           TRCoordinateAltitudeNone};
    std::optional<std::string> labelText_;
    float iconRotate_ = 0;
    // Render threads read the hint while the main thread may reset it.
    mutable std::atomic<uint32_t> regionID_{0};
    bool isQueryingAddress_ = false;
    uint64_t associatedClassID_ = 0;
    std::vector<std::weak_ptr<TRMapAnnotationCoordinateObserver>> observers_;
};
