/*
 * Derives what the position marker shows from a few stored values: status picks the picture and
 * the fallback title, colour index the tint, icon size the scale. Map and list pictures are chosen
 * separately, and a missing coloured image falls back to the plain one. Setting an angle can also
 * change the status, so the order of setAngle and setStatus calls matters.
 */
#include "map/manager/TRMapCurrentPositionAnnotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/image/TRImage.h"
#include "model/item/TRBundleImages.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::string currentPositionLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

const TRItemClass& TRMapCurrentPositionAnnotation::classObject() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid;
    // the parent's class object is fetched first.
    static const TRItemClass cls{"TRMapCurrentPositionAnnotation", &TRMapAnnotation::classObject(),
                                 &TRItemClassMake<TRMapCurrentPositionAnnotation>};
    return cls;
}

TRMapCurrentPositionAnnotation::TRMapCurrentPositionAnnotation(int32_t status) : status_(status) {
    setAnnotationType(TRAnnotationTypeCurrentPosition);
    setDisplayMode(TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeScaleWithMap);
}

std::shared_ptr<KSImage> TRMapCurrentPositionAnnotation::iconImageOfColorIndex(int32_t index) {
    if (index >= 1 && index <= 6) {
        if (auto image = TRBundleImageNamed(KSFormat("icon_user_location_%d", index)))
            return image;
    }
    return TRBundleImageNamed("icon_user_location");
}

std::optional<std::string> TRMapCurrentPositionAnnotation::titleOfIconSize(int64_t size) {
    switch (size) {
    case 0:
        return currentPositionLocalized("Set_GPS_CurrentPos_Scale_Opt_Default");
    case 1:
        return currentPositionLocalized("Set_GPS_CurrentPos_Scale_Opt_Big");
    case 2:
        return currentPositionLocalized("Set_GPS_CurrentPos_Scale_Opt_Small");
    default:
        return std::nullopt;
    }
}

std::shared_ptr<TRMapCurrentPositionAnnotation> TRMapCurrentPositionAnnotation::clone() const {
    auto copy = std::make_shared<TRMapCurrentPositionAnnotation>(status_);
    // The base getters are called by name because the overrides here return a localised fallback,
    // which the copy would then keep as its own title even after its status changed.
    copy->setTitle(TRMapAnnotation::title());
    copy->setSubtitle(TRMapAnnotation::subtitle());
    TRCoordinate3D record = recordCoordinate();
    copy->pureSetRecordCoordinateRecordType(record.latlng, record.type);
    copy->setRecordAltitude(record.altitude);
    copy->setItemID(0);
    // Written directly, since setMovingAngle would turn a copy with status 1 into status 2.
    copy->movingAngle_ = movingAngle_;
    copy->horizontalAccuracy_ = horizontalAccuracy_;
    copy->verticalAccuracy_ = verticalAccuracy_;
    copy->speedInMPS_ = speedInMPS_;
    copy->headingLightAngle_ = headingLightAngle_;
    copy->floorLevel_ = floorLevel_;
    return copy;
}

void TRMapCurrentPositionAnnotation::setMovingAngle(double radians) {
    movingAngle_ = radians;
    // Status 0 becomes 2 as well; only 3 survives a new angle.
    if (status_ != 3)
        status_ = 2;
}

void TRMapCurrentPositionAnnotation::setMovingAngleWithAzimuth(double azimuth) {
    // North (0) gives -pi/2, which wraps to 3 pi/2; east (pi/2) gives 0. Only one turn is added,
    // so the azimuth must already lie in [0, 2 pi).
    double angle = azimuth - std::numbers::pi / 2;
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    setMovingAngle(angle);
}

double TRMapCurrentPositionAnnotation::scaleFactorForMapAtZoomLevel(int64_t zoomLevel) const {
    // At zoom 18 a scaled marker gets 0.68, so 1.36 when big and 0.34 when small.
    double s = needScaleWithMap() ? 0.3 + 0.38 * double(zoomLevel) / 18 : 0.625;
    if (iconSize_ == 2)
        s /= 2;
    else if (iconSize_ == 1)
        s *= 2;
    // The lower bound matters for small markers: at zoom 0 the halved value is 0.15 and is raised
    // to 0.3.
    return std::clamp(s, 0.3, 2.0);
}

std::optional<std::string> TRMapCurrentPositionAnnotation::title() const {
    std::optional<std::string> own = TRMapAnnotation::title();
    if (own && !own->empty())
        return own;
    return currentPositionLocalized(status_ == 3 ? "Placemark_TT_Prev_Position"
                                                 : "Placemark_TT_Current_Position");
}

std::optional<std::string> TRMapCurrentPositionAnnotation::subtitle() const {
    std::optional<std::string> own = TRMapAnnotation::subtitle();
    if (own && !own->empty())
        return own;
    return std::nullopt;
}

std::shared_ptr<KSImage> TRMapCurrentPositionAnnotation::iconImageForMap() const {
    // Status 0, like any value outside 1 to 3, ends in a null image, so callers must expect one.
    if (status_ == 1 || status_ == 2) {
        if (colorIndex_ >= 1 && colorIndex_ <= 6) {
            if (auto image =
                    TRBundleImageNamed(KSFormat("marker_user_location_bg_%d", colorIndex_)))
                return image;
        }
        return TRBundleImageNamed("marker_user_location_bg");
    }
    if (status_ == 3)
        return TRBundleImageNamed("marker_user_location_off");
    return nullptr;
}

std::shared_ptr<TRImage> TRMapCurrentPositionAnnotation::iconForMap() const {
    // The hotspot is given as fractions of the image, so 0.5 and 0.5 put its centre on the
    // coordinate.
    return TRImage::imageOfImageHotspotFXHotspotFY(iconImageForMap(), 0.5f, 0.5f);
}

std::shared_ptr<KSImage> TRMapCurrentPositionAnnotation::iconImageForList() const {
    // Unlike the map picture, the list one ignores status except for 3, so a marker with status 0
    // still gets its coloured icon.
    if (status_ == 3)
        return TRBundleImageNamed("marker_user_location_off");
    return iconImageOfColorIndex(colorIndex_);
}

std::string TRMapCurrentPositionAnnotation::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // The last character of the base text is dropped because the format below ends the combined
    // text with its own brace.
    if (!text.empty())
        text.pop_back();
    return text + "  ---- TRMapCurrentPositionAnnotation ----\n" +
           KSFormat("  status: %ld\n  movingAngle: %.1f\n  horizontalAccuracy: %.2f\n  "
                    "verticalAccuracy: %.2f\n  speedInMPS: %.2f  headingLightAngle: %.2f, "
                    "showHeadingLight: %@\n}",
                    (long)status_, movingAngle_, horizontalAccuracy_, verticalAccuracy_,
                    double(speedInMPS_), headingLightAngle_, showHeadingLight_ ? "Yes" : "No");
}
