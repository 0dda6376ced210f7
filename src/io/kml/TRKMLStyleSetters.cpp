/*
 * Applies a KML Style element to a map item and, when writing is allowed and the item already has
 * an id, copies the changes to its database row. The entry function picks the work by the item's
 * class: annotations get icon, colours, scales and visibility, shapes get a line style, and
 * polygons a fill as well. Icon hrefs are turned into image ids through a cache, a readable local
 * file, a stored or built-in image, or a placeholder record. A StyleContext carries the import's
 * settings through all these steps. For placemarks the order matters, since visibility is decided
 * from the colours and scales set before it.
 */
#include "io/kml/TRKMLStyleSetters.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/values/KSColor.h"
#include "geometry/math/KSMathHelpers.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// What every part of one style application needs besides the item.
struct StyleContext {
    // The reference members point at the caller's arguments, so a context must not outlive the
    // call that built it.
    const std::optional<std::string>& folderPath;
    bool addToDB;
    const std::shared_ptr<TRUserDataDAO>& dao;
    // The two maps and the policy may be null; the code tests each before using it.
    std::map<uint64_t, std::string>* imageInfosNeedDownload;
    std::map<std::string, uint64_t>* existIconIDForHref;
    const TRKMLPathPolicy* pathPolicy;

    // Guards whatever adds or updates rows. A lookup may need only the DAO, as in
    // iconIDOfLocalFile.
    bool writes() const { return addToDB && dao != nullptr; }
};

std::string trimmed(std::string_view text) {
    return KSString::stringByTrimmingCharactersInSet(
        text, KSCharacterSet::whitespaceAndNewlineCharacterSet());
}

// E[path]: the text of the last element at the path, trimmed; "" when it is
// missing (a blank text counts as missing too).
std::string textAt(const KSXMLElementData& element, std::string_view path) {
    std::optional<std::string> text = element.objectForKeyedSubscript(path);
    return text ? trimmed(*text) : std::string();
}

// E[path] as a number: none for a missing text, and none for one beyond
// what a float holds ("1e999"), which would give an endless width or scale.
std::optional<double> finiteNumberAt(const KSXMLElementData& element, std::string_view path) {
    std::string text = textAt(element, path);
    if (text.empty())
        return std::nullopt;
    double value = KSString::doubleValue(text);
    // The limit is that of float, not double, because scales are narrowed to float later: 1e39 is
    // a finite double but lies beyond the largest float, about 3.4e38.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return value;
}

// The extension of an href's last component in lower case; "" without one.
std::string lowercasedExtensionOfHref(const std::string& href) {
    // Cutting at the last slash of either kind first keeps a dot in a folder name from counting:
    // "icons\Pin.PNG" gives "png", while "a.b/pin" and "pin." give "".
    size_t slash = href.find_last_of("/\\");
    std::string name = slash == std::string::npos ? href : href.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return {};
    return KSString::lowercaseString(name.substr(dot + 1));
}

bool isRemoteHref(const std::string& href) {
    std::string lower = KSString::lowercaseString(href.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

std::shared_ptr<TRUserImage> newIconOfHref(const std::string& href,
                                           const KSXMLElementDataRef& hotSpot, bool withFileType) {
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    image->setHref(href);
    if (withFileType) {
        std::string fileType = lowercasedExtensionOfHref(href);
        if (!fileType.empty())
            image->setOriginalFileType(fileType);
    }
    TRKMLSetHotspotWithElementData(*image, hotSpot);
    return image;
}

// The image file an href names, when the policy lets it be read and it is
// an image at all: a document must not turn the user's other files (or the
// store's own database) into icon data by naming them.
std::optional<std::string> readableIconFileOfHref(const std::string& href,
                                                  const StyleContext& context) {
    if (!context.folderPath || context.folderPath->empty())
        return std::nullopt;
    // Without a policy from the caller, the import folder becomes the only allowed root. The
    // optional is declared out here so that the policy pointer stays valid until the function
    // returns.
    std::optional<TRKMLPathPolicy> ownPolicy;
    const TRKMLPathPolicy* policy = context.pathPolicy;
    if (!policy)
        policy = &ownPolicy.emplace(*context.folderPath);
    std::optional<std::string> path = policy->regularFileOfHrefInFolder(href, *context.folderPath);
    if (!path || !TRKMLPathPolicy::isImageFileAtPath(*path))
        return std::nullopt;
    return path;
}

uint64_t iconIDOfLocalFile(const std::string& href, const std::string& path,
                           const KSXMLElementDataRef& hotSpot, const StyleContext& context) {
    // Looks for a stored image with this href and the same file first, even when nothing may be
    // written, so an import without a store can still find a known icon. Otherwise a new record is
    // made, and 0 means that there is no icon id.
    uint64_t imageID = 0;
    if (context.dao &&
        context.dao->existImageOfURLEqualsToImageAtPathImageIDTo(href, path, &imageID))
        return imageID;
    if (!context.writes())
        return 0;
    auto image = newIconOfHref(href, hotSpot, true);
    KSImageDecodeOptions options;
    image->setImage(KSImageCodecDecodeFile(path, options, nullptr));
    KSError error;
    if (!context.dao->addUserImageWithFilePathDeleteSourceOnProgressQuit(image, path, false, {},
                                                                         nullptr, &error)) {
        KSLogError("Can not store icon [%@]: %@", href, error.description());
        return 0;
    }
    return image->imageID();
}

// An href without a readable local file: a stored image of the same source,
// a built-in icon, or a record without data (remote icons are fetched later;
// a missing or refused file stays a placeholder).
uint64_t iconIDOfStoredOrPlaceholder(const std::string& href, const KSXMLElementDataRef& hotSpot,
                                     const StyleContext& context) {
    // Unlike the local file case, not even the lookup runs when writing is off.
    if (!context.writes())
        return 0;
    uint64_t imageID = 0;
    if (context.dao->existImageOfURLImageIDTo(href, &imageID))
        return imageID;
    imageID = TRBundleResourceDAO::sharedDAO().bundleImageIDOfURL(href);
    if (imageID != 0) {
        KSError error;
        // A failed add is only logged; the built-in id is returned all the same.
        if (!context.dao->addBundleImageOfID(imageID, &error))
            KSLogError("Can not store built-in icon %lu: %@", imageID, error.description());
        return imageID;
    }
    // Only an href that is not remote has its extension recorded as the file type.
    bool remote = isRemoteHref(href);
    auto image = newIconOfHref(href, hotSpot, !remote);
    KSError error;
    if (!context.dao->addUserImageWithImageData(image, std::nullopt, &error)) {
        KSLogError("Can not store icon [%@]: %@", href, error.description());
        return 0;
    }
    // The key is the id of the record just made, so the data fetched later can be matched to it.
    // This has to follow the add, which fails for records that must not be queued.
    if (remote && context.imageInfosNeedDownload)
        (*context.imageInfosNeedDownload)[image->imageID()] = href;
    return image->imageID();
}

uint64_t iconIDOfHref(const std::string& href, const KSXMLElementDataRef& hotSpot,
                      const StyleContext& context) {
    if (context.existIconIDForHref) {
        auto cached = context.existIconIDForHref->find(href);
        // Failures are cached as well: an href that once gave 0 gives 0 again without touching the
        // disk or the store.
        if (cached != context.existIconIDForHref->end())
            return cached->second;
    }
    uint64_t imageID = 0;
    std::optional<std::string> path;
    if (href.find("://") == std::string::npos)
        path = readableIconFileOfHref(href, context);
    if (path)
        imageID = iconIDOfLocalFile(href, *path, hotSpot, context);
    else
        imageID = iconIDOfStoredOrPlaceholder(href, hotSpot, context);
    if (context.existIconIDForHref)
        (*context.existIconIDForHref)[href] = imageID;
    return imageID;
}

// An iconID of 0 with hidden false means that the style gave no usable icon; hidden is set only by
// an Icon element without an href.
struct IconChoice {
    uint64_t iconID = 0;
    bool hidden = false;
};

IconChoice iconOfStyle(const KSXMLElementData& style, const StyleContext& context) {
    IconChoice choice;
    KSXMLElementDataRef iconStyle = style.subElementDataAtPath("IconStyle");
    // A style without IconStyle or Icon says nothing about the icon, so the choice stays at its
    // defaults. An Icon whose href is missing or blank asks for no icon at all, which is a
    // different answer.
    if (!iconStyle || !iconStyle->subElementDataAtPath("Icon"))
        return choice;
    std::string href = textAt(*iconStyle, "Icon>href");
    if (href.empty()) {
        choice.hidden = true;
        return choice;
    }
    choice.iconID = iconIDOfHref(href, iconStyle->subElementDataAtPath("hotSpot"), context);
    return choice;
}

// What a placemark's style changed, for the store (step 9).
struct PlacemarkChanges {
    bool iconColor = false;
    bool rotation = false;
    bool labelColor = false;
    bool iconScale = false;
    bool labelScale = false;
    bool displayMode = false;
    // These last two flags cause no database write. applyScales sets them for applyVisibility,
    // which must know that a scale was zero after the placemark itself has been given 1.
    bool iconScaledAway = false;
    bool labelScaledIn = false;
};

void applyColoursAndHeading(TRUserPlacemark& placemark, const KSXMLElementData& style,
                            PlacemarkChanges& changes) {
    std::string iconColor = textAt(style, "IconStyle>color");
    if (!iconColor.empty()) {
        placemark.setIconColorAndAlpha(KSColorFromHexString(iconColor));
        changes.iconColor = true;
    }
    std::string heading = textAt(style, "IconStyle>heading");
    // A heading that is missing, zero or not finite leaves the rotation as it was. Others are
    // wrapped into one turn and stored in radians, so 90 becomes about 1.571.
    double degrees = heading.empty() ? 0 : KSString::doubleValue(heading);
    if (degrees != 0 && std::isfinite(degrees)) {
        double wrapped = KSWrapValueIntoRange(false, degrees, 0, 360, 360);
        placemark.setIconRotate(float(wrapped * std::numbers::pi / 180));
        changes.rotation = true;
    }
    std::string labelColor = textAt(style, "LabelStyle>color");
    if (!labelColor.empty()) {
        placemark.setLabelColorAndAlpha(KSColorFromHexString(labelColor));
        changes.labelColor = true;
    }
}

void applyScales(TRUserPlacemark& placemark, const KSXMLElementData& style,
                 PlacemarkChanges& changes) {
    if (auto iconScale = finiteNumberAt(style, "IconStyle>scale")) {
        auto value = float(*iconScale);
        // KML hides an icon by scaling it to nothing; the scale itself stays
        // usable and the display mode decides what shows.
        changes.iconScaledAway = value == 0;
        // The test is made on the float, so a number too small for float counts as zero too. A
        // zero scale leaves 1 in the placemark and is not written as a scale change.
        changes.iconScale = value != 0;
        placemark.setIconScale(value == 0 ? 1.0f : value);
    }
    // KML scales the label on its own; here it is drawn relative to the icon.
    float scale = placemark.iconScale();
    // Uses the icon scale as just set above, so the icon part must run first. With an icon scale
    // of 2 and a label scale of 1, the label is stored as 0.5, and 0.5 times 2 gives back 1. A
    // scale of 0 is excluded to avoid dividing by it, and 1 would change nothing.
    bool divides = scale != 0 && scale != 1;
    if (auto labelScale = finiteNumberAt(style, "LabelStyle>scale")) {
        auto value = float(*labelScale);
        // A label scale of zero leaves labelScaledIn false, so applyVisibility does not take it as
        // a wish to show the label.
        if (value != 0) {
            placemark.setLabelScale(divides ? value / scale : value);
            changes.labelScaledIn = true;
            changes.labelScale = true;
        } else {
            placemark.setLabelScale(1.0f);
        }
    } else if (divides) {
        // The style gives no label scale, but the icon's scale would still resize the label, so
        // the current value is divided to cancel that.
        placemark.setLabelScale(placemark.labelScale() / scale);
        changes.labelScale = true;
    }
}

// Decides which of icon and label show. It reads the alpha values and the scale flags, so
// applyColoursAndHeading and applyScales must have run before.
void applyVisibility(TRUserPlacemark& placemark, bool iconHidden, PlacemarkChanges& changes) {
    bool iconVisible = !changes.iconScaledAway && placemark.iconAlpha() != 0;
    float labelAlpha = placemark.labelAlpha();
    bool showIcon = false;
    bool showLabel = false;
    // A nonzero label scale in the style, with a label that is not fully transparent, always shows
    // the label; the icon joins it unless it is hidden, scaled away or transparent.
    if (changes.labelScaledIn && labelAlpha != 0) {
        showLabel = true;
        showIcon = iconVisible && !iconHidden;
    } else if (iconHidden || iconVisible) {
        // Exactly one part shows here: the label when the style hides the icon, otherwise the
        // icon.
        showIcon = iconVisible && !iconHidden;
        showLabel = iconHidden;
    } else {
        // Scaled away or transparent: the title stands in for the icon when
        // there is one to show.
        std::optional<std::string> title = placemark.title();
        showLabel = title && !title->empty() && labelAlpha > 0;
        // Without a title to show, the icon is switched on instead, so the two are never both off.
        // An icon that was scaled away has a scale of 1 by now.
        showIcon = !showLabel;
    }
    // Icon alone is treated as the normal case: the placemark keeps the display mode it has and
    // nothing is marked for writing.
    if (showIcon && !showLabel)
        return;
    placemark.setDisplayModeMaskEnable(TRAnnotationDisplayModeIcon, showIcon);
    placemark.setDisplayModeMaskEnable(TRAnnotationDisplayModeLabel, showLabel);
    changes.displayMode = true;
}

void writePlacemarkChanges(const TRUserPlacemark& placemark, const PlacemarkChanges& changes,
                           TRUserDataDAO& dao) {
    uint64_t itemID = placemark.itemID();
    if (changes.iconColor)
        dao.updateItemOfIDIconColorAndAlpha(itemID, placemark.iconColorAndAlpha());
    if (changes.rotation)
        dao.updatePlaceOfIDIconRotate(itemID, placemark.iconRotate());
    if (changes.labelColor)
        dao.updatePlaceOfIDLabelColorAndAlpha(itemID, placemark.labelColorAndAlpha());
    if (changes.iconScale)
        dao.updatePlaceOfIDIconScale(itemID, placemark.iconScale());
    if (changes.labelScale)
        dao.updatePlaceOfIDLabelScale(itemID, placemark.labelScale());
    if (changes.displayMode)
        dao.updateItemOfIDDisplayMode(itemID, placemark.displayMode());
    // An id of 0 means that no icon was found, and the icon in the item's row is then left alone.
    if (placemark.mapIconID() != 0) {
        KSError error;
        if (!dao.updateItemOfIDIconID(itemID, placemark.mapIconID(), &error))
            KSLogError("Can not set icon of item %lu: %@", itemID, error.description());
    }
}

void applyAnnotationStyle(TRMapAnnotation& annotation, const KSXMLElementData& style,
                          const StyleContext& context) {
    // Runs before the cast, so the icon is looked up, and stored if need be, for annotations that
    // are not user placemarks too.
    IconChoice icon = iconOfStyle(style, context);
    auto* placemark = dynamic_cast<TRUserPlacemark*>(&annotation);
    if (!placemark)
        return;
    placemark->setMapIconID(icon.iconID);
    PlacemarkChanges changes;
    applyColoursAndHeading(*placemark, style, changes);
    applyScales(*placemark, style, changes);
    applyVisibility(*placemark, icon.hidden, changes);
    // A placemark with id 0 has no row to update yet; its values stay in the object for whoever
    // adds it.
    if (context.writes() && placemark->itemID() != 0)
        writePlacemarkChanges(*placemark, changes, *context.dao);
}

void applyShapeStyle(TRMapShape& shape, const KSXMLElementData& style,
                     const StyleContext& context) {
    std::string color = textAt(style, "LineStyle>color");
    // Unlike the placemark settings, a missing value here does not keep the old one: the line
    // becomes white, and a missing or unusable width becomes 1.
    shape.setLineColor(color.empty() ? KSColorWhite : KSColorFromHexString(color));
    shape.setLineWidth(finiteNumberAt(style, "LineStyle>width").value_or(1.0));
    if (!context.writes() || shape.itemID() == 0)
        return;
    context.dao->updateShapeOfIDWithLineColor(shape.itemID(), shape.lineColor(), nullptr);
    context.dao->updateShapeOfIDWithLineWidth(shape.itemID(), shape.lineWidth(), nullptr);
}

void applyPolygonStyle(TRMapPolygon& polygon, const KSXMLElementData& style,
                       const StyleContext& context) {
    std::string color = textAt(style, "PolyStyle>color");
    polygon.setFillColor(color.empty() ? KSColorWhite : KSColorFromHexString(color));
    bool stored = context.writes() && polygon.itemID() != 0;
    if (stored)
        context.dao->updateShapeOfIDWithFillColor(polygon.itemID(), polygon.fillColor(), nullptr);
    // A missing fill or outline keeps the present mode. "0" turns the part off and any other whole
    // number turns it on.
    std::string fill = textAt(style, "PolyStyle>fill");
    if (!fill.empty())
        polygon.setDisplayModeMaskEnable(TRShapeDisplayModeFill, KSString::intValue(fill) != 0);
    std::string outline = textAt(style, "PolyStyle>outline");
    if (!outline.empty())
        polygon.setDisplayModeMaskEnable(TRShapeDisplayModeStroke,
                                         KSString::intValue(outline) != 0);
    // Written once after both masks, so the row gets their combined result.
    if (stored)
        context.dao->updateItemOfIDDisplayMode(polygon.itemID(), polygon.displayMode());
}

} // namespace

void TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
    TRMapItem& item, const KSXMLElementDataRef& style, const std::optional<std::string>& folderPath,
    bool addToDB, const std::shared_ptr<TRUserDataDAO>& userDataDAO,
    std::map<uint64_t, std::string>* imageInfosNeedDownload,
    std::map<std::string, uint64_t>* existIconIDForHref, const TRKMLPathPolicy* pathPolicy) {
    // An item without a resolved style keeps its looks, and its row is not touched.
    if (!style)
        return;
    StyleContext context{folderPath,         addToDB,   userDataDAO, imageInfosNeedDownload,
                         existIconIDForHref, pathPolicy};
    // Most general first, as each class adds to what the one above it does;
    // other map items (image overlays among them) take nothing.
    if (auto* annotation = dynamic_cast<TRMapAnnotation*>(&item))
        applyAnnotationStyle(*annotation, *style, context);
    // A polygon is handled as a shape first and gets its line colour and width there; the fill is
    // then added on top.
    if (auto* shape = dynamic_cast<TRMapShape*>(&item)) {
        applyShapeStyle(*shape, *style, context);
        if (auto* polygon = dynamic_cast<TRMapPolygon*>(&item))
            applyPolygonStyle(*polygon, *style, context);
    }
}

void TRKMLSetHotspotWithElementData(TRImage& image, const KSXMLElementDataRef& hotSpot) {
    if (!hotSpot)
        return;
    // The map is created once and deliberately never freed, so no destructor runs at program exit
    // while other code might still use it.
    static const auto& kUnits = *new std::unordered_map<std::string, TRImageHotspotUnit>{
        {"fraction", TRImageHotspotUnitFraction},
        {"pixels", TRImageHotspotUnitPixels},
        {"insetPixels", TRImageHotspotUnitInsetPixels}};
    auto unitOf = [](const std::string& text) {
        auto found = kUnits.find(text);
        // An unknown unit name becomes unit 0 instead of dropping the coordinate.
        return found == kUnits.end() ? TRImageHotspotUnit(0) : found->second;
    };
    std::optional<std::string> x = hotSpot->attributeNamed("x");
    std::optional<std::string> xUnits = hotSpot->attributeNamed("xunits");
    // Each axis needs both its value and its units, and is judged on its own. With x="0.5"
    // xunits="fraction" and y="1" without yunits, x is set to 0.5 as a fraction while y keeps what
    // the image had.
    if (x && !x->empty() && xUnits) {
        image.setHotspotX(KSString::floatValue(*x));
        image.setHotspotXUnit(unitOf(*xUnits));
    }
    std::optional<std::string> y = hotSpot->attributeNamed("y");
    std::optional<std::string> yUnits = hotSpot->attributeNamed("yunits");
    if (y && !y->empty() && yUnits) {
        image.setHotspotY(KSString::floatValue(*y));
        image.setHotspotYUnit(unitOf(*yUnits));
    }
}
