/*
 * Converts the look of a map item into a plain value, and that value into a KML Style element.
 * TRStyleDataOfMapItem chooses a route by the item's class and fills in just the fields that apply
 * to it; infinite numbers, empty optionals and colours without a KML text mean "not given", and
 * styleXMLElementData leaves them out. Track end points and landscapes have fixed looks made by
 * static functions. Equality and hash work on the same value, so equal looks can be recognised
 * without comparing XML.
 */
#include "io/kml/TRUserItemStyleData.h"

#include <numbers>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/kml/TRKMLExportDAO.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Value.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRAppInfo.h"

namespace {

// The public host of the KML paddle icons; the built-in icon table lists
// its icons under the same addresses. Our own markers are on the server of
// links.json (TRServerBaseURL).
constexpr const char* kPaddleIconURLPrefix = "http://maps.google.com/mapfiles/kml/paddle/";

constexpr uint64_t kTRInvalidUserImageID = 0;

bool isSet(float value) {
    // Zero counts as set, which matters for scales: a scale of 0 has to reach the file, while an
    // infinite one must not.
    return !std::isinf(value);
}

// The platform number's own text: 0.8f gives "0.8", 2.0 gives "2".
std::string numberText(float value) {
    // Widened to double first, 0.8f would be about 0.80000001, so floats have an overload of their
    // own.
    return platform::Value(value).stringValue();
}
std::string numberText(double value) {
    return platform::Value(value).stringValue();
}

void setColor(KSXMLElementData& style, KSColor color, std::string_view path) {
    if (std::optional<std::string> text = KSColorKMLHexString(color))
        style.setObjectForKeyedSubscript(*text, path);
}

// The hotspot needs both coordinates and both unit words, else a viewer
// would place the icon by units we never meant.
void setHotspot(KSXMLElementData& style, const TRUserItemStyleData& data) {
    if (!isSet(data.iconHotspotX) || !isSet(data.iconHotspotY) || data.iconHotspotXUnit == 0 ||
        data.iconHotspotYUnit == 0)
        return;
    std::optional<std::string> xunits =
        TRKMLExportDAO::xmlValueOfIconHotspotUnit(data.iconHotspotXUnit);
    std::optional<std::string> yunits =
        TRKMLExportDAO::xmlValueOfIconHotspotUnit(data.iconHotspotYUnit);
    // Both unit words are checked before the element is created, so an unknown unit leaves no
    // empty hotSpot in the style.
    if (!xunits || !yunits)
        return;
    KSXMLElementDataRef hotspot =
        style.subElementDataAtPathCreateIfNotExist("IconStyle>hotSpot", true);
    auto attributes = std::make_shared<KSXMLAttributes>();
    attributes->setObjectForKey(numberText(data.iconHotspotX), "x");
    attributes->setObjectForKey(numberText(data.iconHotspotY), "y");
    attributes->setObjectForKey(*xunits, "xunits");
    attributes->setObjectForKey(*yunits, "yunits");
    hotspot->setAttributes(attributes);
}

// The icon, its hotspot and its id from the built-in table; the track end
// points are drawn with these.
TRUserItemStyleData builtInPaddleData(const char* fileName) {
    TRUserItemStyleData data;
    data.iconHref = TRKMLPaddleIconURLWithName(fileName);
    const TRBundleResourceDAO& bundle = TRBundleResourceDAO::sharedDAO();
    uint64_t bundleImageID = bundle.bundleImageIDOfURL(data.iconHref);
    // The link is already set at this point, so an icon the table doesn't know is still written
    // with its address, only without an id or hotspot.
    if (!KSExpect(bundleImageID != kTRInvalidUserImageID))
        return data;
    data.iconID = bundleImageID;
    if (const TRBundleIconData* row = bundle.pBundleIconDataOfID(bundleImageID)) {
        data.iconHotspotX = row->hotspotX;
        data.iconHotspotY = row->hotspotY;
        data.iconHotspotXUnit = row->hotspotXUnit;
        data.iconHotspotYUnit = row->hotspotYUnit;
    }
    return data;
}

// The stored image row without its picture: the style needs only the link
// and the hotspot, and decoding the picture for every item would dominate
// a large export.
std::shared_ptr<TRUserImage> imageRowOfID(TRUserDataDAO& dao, uint64_t imageID) {
    if (!dao.sqliteDB())
        return nullptr;
    auto rs = dao.sqliteDB()->executeQuery("SELECT * FROM t_image WHERE id = ?", imageID);
    if (!rs || !rs->next())
        return nullptr;
    // The image is built while the result set still stands on its row; closing comes after.
    std::shared_ptr<TRUserImage> image = KSSqliteResultSetExt::userImage(*rs);
    rs->close();
    return image;
}

void applyStoredIcon(TRUserItemStyleData& data, const TRMapAnnotation& annotation, uint64_t iconID,
                     TRUserDataDAO& dao) {
    // The id is kept even if no row is found for it; link and hotspot then stay unset.
    data.iconID = iconID;
    if (std::shared_ptr<TRUserImage> image = imageRowOfID(dao, iconID)) {
        data.iconHref = image->href();
        data.iconHotspotX = image->hotspotX();
        data.iconHotspotY = image->hotspotY();
        data.iconHotspotXUnit = image->hotspotXUnit();
        data.iconHotspotYUnit = image->hotspotYUnit();
    }
    // The item holds radians and KML wants degrees: pi / 2 becomes 90. No rotation leaves the
    // field unset, so no heading is written.
    if (annotation.iconRotate() != 0)
        data.iconRotate = float(annotation.iconRotate() * 180.0 / std::numbers::pi);
}

void applyPlacemarkLooks(TRUserItemStyleData& data, const TRUserPlacemark& placemark,
                         bool hasIcon) {
    // Colour and scale are skipped in one case only, a placemark that has an icon but hides it;
    // there the scale is set to 0 below.
    if (placemark.needDisplayIconOnMap() || !hasIcon) {
        data.iconColor = placemark.iconColorAndAlpha();
        data.iconScale = placemark.iconScale();
    }
    if (!placemark.needDisplayIconOnMap()) {
        if (hasIcon)
            data.iconScale = 0;
        else
            data.iconHref = std::string();
    }
    if (placemark.needDisplayTextOnMap()) {
        // The label is scaled relative to the icon: label 0.5 with icon 2 gives 1. An icon scale
        // of 0 counts as 1 here, otherwise the label would vanish with the icon.
        float iconScale = placemark.iconScale() == 0 ? 1.0f : placemark.iconScale();
        data.labelColor = placemark.labelColorAndAlpha();
        data.labelScale = placemark.labelScale() * iconScale;
    } else {
        // An unset scale would let a viewer show the label at its normal size, so hiding needs an
        // explicit 0.
        data.labelScale = 0;
    }
}

// A dropped pin or search result the user left as it came has no looks of
// its own: the writer draws it with the standard paddle inline instead.
bool isUntouchedPin(const TRUserPlacemark& placemark) {
    // All the tests must hold together: a dropped pin scaled to 1.5, or one with its label shown,
    // counts as changed and gets a style of its own.
    TRAnnotationType type = placemark.annotationType();
    return (type == TRAnnotationTypeDropPin || type == TRAnnotationTypeSearchResult) &&
           placemark.mapIconID() == 0 && KSColorIsNone(placemark.iconColorAndAlpha()) &&
           placemark.iconScale() == 1 && !placemark.needDisplayTextOnMap();
}

TRUserItemStyleData storedAnnotationData(const TRMapAnnotation& annotation, TRUserDataDAO& dao) {
    TRUserItemStyleData data;
    const auto* placemark = dynamic_cast<const TRUserPlacemark*>(&annotation);
    if (placemark && isUntouchedPin(*placemark))
        return data;
    // A placemark carries its icon id itself, while for other annotations the id is looked up in
    // the store by item id. In both cases 0 means no icon.
    uint64_t iconID = placemark ? placemark->mapIconID() : dao.iconIDOfItemID(annotation.itemID());
    if (iconID != 0)
        applyStoredIcon(data, annotation, iconID, dao);
    // Other annotations have no colours, scales or label settings to add, so their style holds the
    // icon, its hotspot and its rotation at most.
    if (placemark)
        applyPlacemarkLooks(data, *placemark, iconID != 0);
    return data;
}

TRUserItemStyleData directionStepData(const TRMapDirectionStepAnnotation& step) {
    TRUserItemStyleData data;
    const char* name = nullptr;
    switch (step.annotationType()) {
    case TRAnnotationTypeRoutePass:
    case TRAnnotationTypeRouteStep:
        name = "pause";
        break;
    case TRAnnotationTypeRouteEnd:
        data.iconScale = 1.2f;
        name = "stop";
        break;
    case TRAnnotationTypeRouteStart:
        data.iconScale = 1.2f;
        name = "go";
        break;
    default:
        // Any other type leaves with nothing set, before a link could be built from the null name.
        return data;
    }
    // A route end, for example, gets "stop.png" on the map and "stop-lv.png" in the viewer's list.
    data.iconHref = TRKMLPaddleIconURLWithName(std::string(name) + ".png");
    data.listIconHref = TRKMLPaddleIconURLWithName(std::string(name) + "-lv.png");
    // The built-in table isn't consulted here, so the hotspot is given directly and iconID keeps
    // its default. KML counts pixels from the lower left corner of the icon: 32 to the right and 1
    // up.
    data.iconHotspotX = 32;
    data.iconHotspotY = 1;
    data.iconHotspotXUnit = TRImageHotspotUnitPixels;
    data.iconHotspotYUnit = TRImageHotspotUnitPixels;
    return data;
}

TRUserItemStyleData shapeData(const TRMapShape& shape) {
    TRUserItemStyleData data;
    data.lineWidth = shape.lineWidth();
    data.lineColor = shape.lineColor();
    return data;
}

TRUserItemStyleData areaData(const TRMapShape& shape) {
    TRUserItemStyleData data = shapeData(shape);
    data.fillColor = shape.fillColor();
    // Outline and fill are separate masks of the display mode, so an area can have either one,
    // both or neither.
    data.outline = shape.isDisplayModeMaskEnable(1);
    data.fill = shape.isDisplayModeMaskEnable(2);
    return data;
}

bool isAreaShape(const TRMapItem& item) {
    // A shape class missing from this list is styled as a line and loses its fill colour, so a new
    // kind of area has to be added here.
    return dynamic_cast<const TRMapPolygon*>(&item) || dynamic_cast<const TRMapRectangle*>(&item) ||
           dynamic_cast<const TRMapCircle*>(&item);
}

} // namespace

TRUserItemStyleData TRUserItemStyleData::defaultData() {
    return {};
}

TRUserItemStyleData TRUserItemStyleData::landscapeData() {
    TRUserItemStyleData data;
    // Only the link is set; size, colour and hotspot are left to the viewer.
    data.iconHref = TRMarkerIconURLWithPath("/apps/tervio/marker/marker_landscape@2x.png");
    return data;
}

TRUserItemStyleData TRUserItemStyleData::trackPathStartPointData() {
    // The table entry is the base, and the fixed colour and scale are laid over it.
    TRUserItemStyleData data = builtInPaddleData("grn-circle.png");
    data.iconColor = KSColorMake(159, 188, 222, 100);
    data.iconScale = 0.8f;
    return data;
}

TRUserItemStyleData TRUserItemStyleData::trackPathEndPointData() {
    TRUserItemStyleData data = builtInPaddleData("blu-square.png");
    data.iconScale = 0.8f;
    return data;
}

bool TRUserItemStyleData::isFloatEqualToFloat(float a, float b) {
    // Two infinities of opposite sign also match, since isSet treats either as not given.
    return a == b || (std::isinf(a) && std::isinf(b));
}

bool TRUserItemStyleData::operator==(const TRUserItemStyleData& other) const {
    // Each field that styleXMLElementData writes is compared, and iconID as well. A new field that
    // reaches the XML must be added here, or styles differing only in it would be taken for the
    // same.
    return iconID == other.iconID && iconColor == other.iconColor &&
           labelColor == other.labelColor && lineColor == other.lineColor &&
           fillColor == other.fillColor && iconHotspotXUnit == other.iconHotspotXUnit &&
           iconHotspotYUnit == other.iconHotspotYUnit && outline == other.outline &&
           fill == other.fill && isFloatEqualToFloat(iconScale, other.iconScale) &&
           isFloatEqualToFloat(iconRotate, other.iconRotate) &&
           isFloatEqualToFloat(iconHotspotX, other.iconHotspotX) &&
           isFloatEqualToFloat(iconHotspotY, other.iconHotspotY) &&
           isFloatEqualToFloat(labelScale, other.labelScale) && lineWidth == other.lineWidth &&
           iconHref == other.iconHref && listIconHref == other.listIconHref;
}

size_t TRUserItemStyleData::hash() const {
    if (iconID != 0)
        return size_t(iconID);
    return size_t(uint32_t(iconColor + labelColor + lineColor + fillColor));
}

KSXMLElementDataRef TRUserItemStyleData::styleXMLElementData() const {
    // Each path leads from the Style element down, so a scale of 0.8 ends up in a scale element
    // inside IconStyle. If nothing is set and outline and fill are both on, the result has no
    // children.
    KSXMLElementDataRef style = KSXMLElementData::dataWithName("Style");
    setColor(*style, iconColor, "IconStyle>color");
    if (isSet(iconScale))
        style->setObjectForKeyedSubscript(numberText(iconScale), "IconStyle>scale");
    if (isSet(iconRotate))
        style->setObjectForKeyedSubscript(numberText(iconRotate), "IconStyle>heading");
    // The test is for presence, not for text, so the link without text that applyPlacemarkLooks
    // sets is written too.
    if (iconHref)
        style->setObjectForKeyedSubscript(*iconHref, "IconStyle>Icon>href");
    setHotspot(*style, *this);
    if (listIconHref)
        style->setObjectForKeyedSubscript(*listIconHref, "ListStyle>ItemIcon>href");
    setColor(*style, labelColor, "LabelStyle>color");
    if (isSet(labelScale))
        style->setObjectForKeyedSubscript(numberText(labelScale), "LabelStyle>scale");
    // A zero width would hide the line in most viewers; the map draws it thin.
    if (!std::isinf(lineWidth))
        style->setObjectForKeyedSubscript(numberText(lineWidth == 0 ? 2.0 : lineWidth),
                                          "LineStyle>width");
    setColor(*style, lineColor, "LineStyle>color");
    setColor(*style, fillColor, "PolyStyle>color");
    // KML takes outline and fill as on when they are absent, so only the "off" state is written
    // and lines or points don't get a needless PolyStyle.
    if (!outline)
        style->setObjectForKeyedSubscript(std::string("0"), "PolyStyle>outline");
    if (!fill)
        style->setObjectForKeyedSubscript(std::string("0"), "PolyStyle>fill");
    return style;
}

TRUserItemStyleData TRStyleDataOfMapItem(const TRMapItem& item, TRUserDataDAO& dao) {
    // A track is a shape as well, so it must be tested first; the shape branch below would drop
    // its marker icon.
    if (const auto* track = dynamic_cast<const TRMapTrackPath*>(&item)) {
        TRUserItemStyleData data = shapeData(*track);
        data.iconHref = TRMarkerIconURLWithPath("/apps/tervio/marker/track-0.png");
        return data;
    }
    if (const auto* shape = dynamic_cast<const TRMapShape*>(&item))
        return isAreaShape(item) ? areaData(*shape) : shapeData(*shape);
    if (const auto* annotation = dynamic_cast<const TRMapAnnotation*>(&item)) {
        // Only user items go through the store for their icon. Route steps are styled from their
        // type alone, and an annotation that is neither falls through to the default.
        if (dynamic_cast<const TRUserItem*>(&item))
            return storedAnnotationData(*annotation, dao);
        if (const auto* step = dynamic_cast<const TRMapDirectionStepAnnotation*>(&item))
            return directionStepData(*step);
    }
    return TRUserItemStyleData::defaultData();
}

std::string TRMarkerIconURLWithPath(const std::string& path) {
    // The parts are joined as they are, so the path has to bring its own leading slash.
    return TRServerBaseURL() + path;
}

std::string TRKMLPaddleIconURLWithName(const std::string& fileName) {
    // The name must include its extension, "go.png" rather than "go". builtInPaddleData also uses
    // the result as its lookup key, so the spelling has to match the table's.
    return kPaddleIconURLPrefix + fileName;
}
