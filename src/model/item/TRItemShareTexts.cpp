/*
 * Builds the texts with which an item is shared: an HTML description with tables, a plain-text
 * description and a short message. The three description builders first swap a shortcut for its
 * origin, then use dynamic casts to choose what fits the item's class. The rich description joins
 * its sections in a fixed order and puts a style block in front when they hold a table. Pairs from
 * propertiesForShare are plain text and are escaped later, whereas photo metadata pairs come
 * already escaped. The state kept here is the picture transform, guarded by its own mutex.
 */
#include "model/item/TRItemShareTexts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "foundation/image/KSImageCameraMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringURL.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemLabelProvider.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "model/script/TRFeatureScripts.h"
#include "model/shape/TRMapPolyline.h"
#include "model/store/TRItemStore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

using Formatter = TRMeasurementFormatter;

constexpr uint32_t kDefaultPictureSide = 400;
// Marks a record without an altitude. The value is exactly representable as a float, so comparing
// with == and != works.
constexpr float kNoAltitude = -100000.0f;
constexpr const char* kSeparator = "\n<br/>\n";

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::string html(std::string_view text) {
    return KSString::stringForHTMLInnerText(text);
}

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

const TRSettingsDAO& settings() {
    return TRSettingsDAO::sharedDAO();
}

std::string appName() {
    return TRAppInfo::appName().value_or("");
}

std::optional<std::string> latitudeText(TRLocationCoordinate c) {
    return Formatter::stringOfLatitudeFromCoordinateWithFormatDirection(
        c, settings().latlngFormat(), true);
}

std::optional<std::string> longitudeText(TRLocationCoordinate c) {
    return Formatter::stringOfLongitudeFromCoordinateWithFormatDirection(
        c, settings().latlngFormat(), true);
}

std::optional<std::string> altitudeText(float altitude) {
    return Formatter::stringFromAltitudeWithFormatReturnType(altitude, settings().altitudeFormat(),
                                                             0);
}

// An absent value drops the whole row, but an empty string still gets one. The value is stored
// unescaped, so whoever puts it into HTML has to escape it.
void add(TRShareProperties& properties, const char* key, const std::optional<std::string>& value) {
    if (value)
        properties.emplace_back(localized(key), *value);
}

// Reach this only with orientationTransformLock held. The object is never deleted, so it stays
// usable while other statics are being destroyed at exit.
TRShareImageOrientationTransform& orientationTransform() {
    static auto* transform = new TRShareImageOrientationTransform;
    return *transform;
}

std::mutex& orientationTransformLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Returns a copy so that the transform runs outside the lock. A transform that called
// TRSetShareImageOrientationTransform under the lock would otherwise deadlock.
TRShareImageOrientationTransform boundOrientationTransform() {
    std::lock_guard<std::mutex> guard(orientationTransformLock());
    return orientationTransform();
}

// The origin of a shortcut answers for it.
const TRItem& sharedItem(const TRItem& item) {
    // Follows one step per call, and a shortcut without an origin stands for itself. The returned
    // reference owns nothing, so the caller has to keep the passed item alive while using it.
    if (const auto* shortcut = dynamic_cast<const TRUserShortcut*>(&item))
        if (shortcut->originItem())
            return *shortcut->originItem();
    return item;
}

// Null for an item that is not a TRClassifiedItem, so callers have to test the result.
std::shared_ptr<TRUserFeatureClass> featureClassOf(const TRItem& item) {
    if (const auto* classified = dynamic_cast<const TRClassifiedItem*>(&item))
        return TRUserFeatureClassManager::sharedManager().featureClassOfID(
            classified->associatedClassID());
    return nullptr;
}

// Every line ends in a newline, so callers can append the next line directly. A missing or empty
// title is replaced by a default, while a missing or empty subtitle leaves no line.
std::string baseSimpleDescription(const TRItem& item) {
    std::optional<std::string> title = item.title();
    std::string text = (hasText(title) ? *title : localized("ShareItem_Default_Title")) + "\n";
    std::optional<std::string> subtitle = item.subtitle();
    if (hasText(subtitle))
        text += *subtitle + "\n";
    return text;
}

// ---- Hooks of the classes ----

TRShareProperties pointProperties(const TRMapAnnotation& point) {
    TRShareProperties properties;
    TRCoordinate3D record = point.recordCoordinate();
    // An invalid coordinate gives an empty list, and the rich description then has no table of
    // base properties for the point.
    if (!TRLocationCoordinateIsValid(record.latlng))
        return properties;
    std::string name = localized("Detail_Title_Position");
    // Any nonzero type adds the mark to the row's name, not to its value.
    if (TRCoordinateTypeForCoordinate(record.type, record.latlng) != 0)
        name += KSFormat("(%@)", localized("TR_CoordsType_NotReal"));
    properties.emplace_back(name, KSFormat("%@, %@", latitudeText(record.latlng).value_or(""),
                                           longitudeText(record.latlng).value_or("")));
    // An altitude of 0 is left out here as well as the marker value, whereas
    // formatedSimpleDescription leaves out only the marker.
    if (record.altitude != 0 && record.altitude != kNoAltitude)
        add(properties, "Detail_Title_Altitude", altitudeText(record.altitude));
    return properties;
}

TRShareProperties screenshotProperties(const TRUserScreenshot& screenshot) {
    TRShareProperties properties;
    const TRCoordinateRegion& r = screenshot.recordBoundingRegion();
    // Latitudes have to be in order, but longitudes are only checked for range, so a region across
    // the 180 degree meridian passes, for example west 170 and east -170. A NaN fails the
    // comparisons and makes the region invalid.
    bool valid = r.southwest.latitude >= -90 && r.southwest.latitude <= r.northeast.latitude &&
                 r.northeast.latitude <= 90 && r.southwest.longitude >= -180 &&
                 r.southwest.longitude <= 180 && r.northeast.longitude >= -180 &&
                 r.northeast.longitude <= 180;
    if (!valid)
        return properties;
    add(properties, "Detail_Title_RegionN", latitudeText(r.northeast));
    add(properties, "Detail_Title_RegionE", longitudeText(r.northeast));
    add(properties, "Detail_Title_RegionS", latitudeText(r.southwest));
    add(properties, "Detail_Title_RegionW", longitudeText(r.southwest));
    // Size and area are measured with the type the region was recorded in, so the type has to
    // travel with the region.
    TRCoordinateType type = screenshot.recordBoundingRegionType();
    add(properties, "Detail_Title_RegionSize",
        Formatter::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
            r, type, settings().distanceFormat(), false));
    add(properties, "Detail_Title_Area",
        Formatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
            TRCoordinateRegionAreaInSquareMeters(type, r), settings().areaFormat(), false, 0));
    return properties;
}

TRShareProperties textOverlayProperties(const TRMapTextOverlay& overlay) {
    // The stored detail is the current one: the overlay may be an old copy.
    const TRMapTextOverlay* current = &overlay;
    // Declared outside the block with the lock because current may point into this object until
    // the function returns.
    std::shared_ptr<TRItem> reloaded;
    if (overlay.isInDB()) {
        if (std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO()) {
            TRItemStoreReadLock lock(store);
            reloaded = store->itemOfIDWithDetail(overlay.itemID(), true, nullptr);
        }
        // If the store gives nothing, or an item of another class, the passed overlay stays in
        // use.
        if (const auto* fresh = dynamic_cast<const TRMapTextOverlay*>(reloaded.get()))
            current = fresh;
    }
    TRShareProperties properties;
    add(properties, "Detail_Title_LabelExpression", current->text());
    // The false asks for a label made without the cache, to go with the text just reloaded.
    add(properties, "Detail_Title_LabelText",
        TRItemLabelProvider::sharedManager()->onMapLabelForItemUseCache(*current, false));
    return properties;
}

// ---- The rich description ----

std::string tableRow(const std::pair<std::string, std::string>* pairs, size_t count, bool light,
                     size_t cellPairs) {
    std::string row = KSFormat("    <tr style=\"%@\">\n",
                               light ? "background-color: #f9f8f8;" : "background-color: #f3f2f2;");
    // The name is escaped here but the value is inserted as it is, so callers have to pass values
    // that are already HTML. cellPairs must not be below count, or the surplus pairs would be
    // dropped; above it, each missing pair becomes two empty cells.
    for (size_t i = 0; i < cellPairs; ++i) {
        if (i < count) {
            row += KSFormat("      <td><b>%@</b></td>\n", html(pairs[i].first));
            row += KSFormat("      <td>%@</td>\n", pairs[i].second);
        } else {
            row += "      <td></td>\n      <td></td>\n";
        }
    }
    return row + "    </tr>\n";
}

// Returns HTML, because tableRow does not escape values. The caller has already checked that the
// relation has a property. hasPicture is only ever raised, never cleared, so one flag can be
// passed through all the properties.
std::optional<std::string> customPropertyValue(const TRPropertyRelationItem& relation,
                                               const TRPropertyRelationList& relations,
                                               const TRRichDescriptionOptions& options,
                                               bool& hasPicture) {
    const std::string& name = relation.property()->name();
    switch (relation.property()->valueType()) {
    case TRPropertyValueTypeScript:
        // The script gets the whole list of relations, not just its own.
        return html(TREvaluateScriptPropertyValue(relations, name));
    case TRPropertyValueTypeFile: {
        std::optional<std::string> fileName;
        // The inner block releases the read lock before the name is escaped.
        if (std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO()) {
            TRItemStoreReadLock lock(store);
            fileName = store->nameWithExtensionOfFileID(relation.fileIDValue());
        }
        return fileName ? std::optional<std::string>(html(*fileName)) : std::nullopt;
    }
    case TRPropertyValueTypePhoto: {
        // Without a renderer the photo has no value; the caller still adds its row, with an empty
        // cell.
        if (!options.photoPropertyRenderer)
            return std::nullopt;
        std::optional<platform::Dictionary> metadata;
        // The renderer returns markup, so its result is not escaped. It may also fill in metadata,
        // which then becomes a second table inside the same cell.
        std::string value = options.photoPropertyRenderer(relation, &metadata);
        if (metadata && options.cameraDataTables) {
            auto pairs = TRItemShareTexts::richDecriptionNameValuePairsForPhotoMetadata(metadata);
            if (pairs)
                value +=
                    TRItemShareTexts::nameValueTableDiv(std::nullopt, "datatablebox", *pairs, 2)
                        .value_or("");
        }
        hasPicture = true;
        return value;
    }
    default: {
        // A text the person shares with people: numbers in the user's region.
        std::optional<std::string> text = relation.formattedPropertyValue();
        return text ? std::optional<std::string>(html(*text)) : std::nullopt;
    }
    }
}

std::optional<std::string> customPropertiesTable(const TRItem& item,
                                                 const TRRichDescriptionOptions& options,
                                                 bool& hasPicture) {
    TRPropertyRelationList relations;
    // A feature class shows the relations it carries itself; any other item gets those looked up
    // by its id and its feature class.
    if (const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(&item))
        relations = featureClass->customPropertyRelations();
    else
        relations =
            TRCustomPropertyRelationsOfItem(item.itemID(), featureClassOf(item), false, true);
    TRShareProperties pairs;
    for (const auto& relation : relations) {
        if (!relation || !relation->property())
            continue;
        // The name stays plain because tableRow escapes it, while the value is already HTML. A
        // property without a value keeps its row with an empty cell.
        pairs.emplace_back(
            relation->property()->name(),
            customPropertyValue(*relation, relations, options, hasPicture).value_or(""));
    }
    return TRItemShareTexts::nameValueTableDiv("tervio-custom-property", "datatablebox", pairs, 1);
}

std::optional<std::string> notesOfItem(const TRItem& item) {
    // An item not in the database gets no notes at all, not even those of its feature class.
    if (!item.isInDB())
        return std::nullopt;
    std::optional<std::string> note;
    if (std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO()) {
        TRItemStoreReadLock lock(store);
        note = store->noteOfItemID(item.itemID());
    }
    // The notes of the class follow the item's own with nothing between them: \"A\" and \"B\" give
    // \"AB\". They also appear when the item has no note, and the result is null only when neither
    // has one.
    if (std::shared_ptr<TRUserFeatureClass> featureClass = featureClassOf(item))
        if (hasText(featureClass->notes()))
            note = note.value_or("") + *featureClass->notes();
    return note;
}

std::string notesSection(const TRItem& item, std::string note) {
    // Gives null when no shared pointer owns the item, the case handled next.
    std::shared_ptr<TRItem> shared = std::const_pointer_cast<TRItem>(item.weak_from_this().lock());
    // An item no shared pointer owns lives for this call: refer to it
    // without owning it.
    if (!shared)
        shared = std::shared_ptr<TRItem>(std::shared_ptr<TRItem>(), const_cast<TRItem*>(&item));
    // The note is HTML and goes in unescaped. The script is placed before it, because scripts run
    // in document order and those inside the note may need the data.
    std::optional<std::string> prelude = TRFeatureNoteScriptOfItem(shared, note, false, nullptr);
    if (hasText(prelude))
        note = KSFormat("<script id=\"feature-data\">\n%@\n</script>\n%@", *prelude, note);
    return KSFormat("<div id=\"com.kesora.tervio.notes\">\n<b>%@</b>: <br/>\n%@\n</div>",
                    localized("Detail_Title_Notes"), note);
}

std::string pictureSection(const std::string& source, uint32_t side,
                           const std::optional<platform::Dictionary>& metadata) {
    // Only a picture that states its orientation is turned upright.
    bool statesOrientation = metadata && metadata->count(KSImagePropertyOrientation) &&
                             metadata->at(KSImagePropertyOrientation).isNumber();
    // The upright form needs a bound transform, pixel sizes above 1, a CSS result and a shown
    // height above 1. If one of these is missing, control falls through to the plain picture at
    // the end.
    if (statesOrientation) {
        int64_t orientation = KSDictionary::cameraOrientation(*metadata);
        KSGSize pixels = KSDictionary::cameraImagePixelSize(*metadata);
        TRShareImageOrientationTransform transform = boundOrientationTransform();
        if (transform && pixels.width > 1 && pixels.height > 1) {
            KSGSize shown{0, 0};
            // shown receives the size of the turned picture and starts at zero, so a transform
            // that does not fill it in leads to the plain form. The outer div needs that size
            // because a CSS transform does not change the space an element takes in the layout.
            std::optional<std::string> css =
                transform(orientation, pixels.width, pixels.height, side, side, &shown);
            if (css && shown.height > 1)
                return KSFormat("<div style='width:%.0fpx;height:%.0fpx;overflow: hidden;'>\n",
                                shown.width, shown.height) +
                       KSFormat("  <img src =\"%@\" style=\"-webkit-transform-origin:0 0; "
                                "-webkit-transform:%@\">\n",
                                source, *css) +
                       "</div>";
        }
    }
    // Both limits are maxima, so a smaller picture keeps its size.
    return KSFormat("<div>\n<img style=\"max-width: %upx;max-height: %upx;\" src=\"%@\"/>\n</div>",
                    side, side, source);
}

} // namespace

// An empty transform switches the turning off, and pictureSection then writes the plain picture.
// The swap takes the lock because boundOrientationTransform may be copying at the same moment.
void TRSetShareImageOrientationTransform(TRShareImageOrientationTransform transform) {
    std::lock_guard<std::mutex> guard(orientationTransformLock());
    orientationTransform() = std::move(transform);
}

namespace TRItemShareTexts {

// The rule is inserted verbatim after the shared ones; an empty string leaves just those.
std::string styleBlock(const std::string& tableRule) {
    return KSFormat("<style>\ntable{border-collapse:collapse; margin:5 5 10 0px;}\ntable "
                    "td{border: 1px solid #e0e0e0; padding:5px;}\ntable .head {font-weight: "
                    "bold; background-color:#f9f8f8;}\ntable .light {background-color: "
                    "#f9f8f8;}\ntable .dark {background-color: #f3f2f2;}\n%@</style>\n",
                    tableRule);
}

// The casts are tried in order and the first match decides, so their order matters for a class
// that fits more than one. Values are plain text and have to be escaped before they go into HTML.
// An item that fits none gives an empty list.
TRShareProperties propertiesForShare(const TRItem& original) {
    const TRItem& item = sharedItem(original);
    if (const auto* point = dynamic_cast<const TRMapAnnotation*>(&item))
        return pointProperties(*point);
    if (const auto* screenshot = dynamic_cast<const TRUserScreenshot*>(&item))
        return screenshotProperties(*screenshot);
    if (const auto* overlay = dynamic_cast<const TRMapTextOverlay*>(&item))
        return textOverlayProperties(*overlay);
    if (const auto* line = dynamic_cast<const TRMapPolyline*>(&item)) {
        TRShareProperties properties;
        // Strings are taken as they are; other kinds of value go through their description.
        for (const auto& [name, value] : line->propertiesForShare())
            properties.emplace_back(name, value.isString() ? value.string() : value.description());
        return properties;
    }
    return {};
}

// Gives no section for any item. The caller tests for text before appending, so nothing, not even
// a separator, is added.
std::optional<std::string>
frontPartOfFormatedRichDescriptionForShareWithOptions(const TRItem& item,
                                                      const TRRichDescriptionOptions& options) {
    (void)item;
    (void)options;
    return std::nullopt;
}

// Only a direction route has a footer; the empty string tells the caller to append nothing.
std::string formatedRichDescriptionFooterForShare(const TRItem& original) {
    if (const auto* route = dynamic_cast<const TRUserDirectionRoute*>(&sharedItem(original)))
        return route->formatedRichDescriptionFooterForShare();
    return "";
}

// Null means there was no metadata, while an empty list means there was some but none of it
// usable. Values are escaped here because nameValueTableDiv inserts them as they are, so they must
// not be escaped again.
std::optional<TRShareProperties>
richDecriptionNameValuePairsForPhotoMetadata(const std::optional<platform::Dictionary>& metadata) {
    if (!metadata)
        return std::nullopt;
    using namespace KSDictionary;
    const platform::Dictionary& m = *metadata;
    TRShareProperties pairs;
    // Skips absent and empty values, so the table has no blank rows for them.
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (hasText(value))
            pairs.emplace_back(localized(key), html(*value));
    };
    put("Detail_Title_Camera_XPTitle", cameraTiffTextValueOfKey(m, "XPTitle"));
    put("Detail_Title_Camera_XPSubject", cameraTiffTextValueOfKey(m, "XPSubject"));
    put("Detail_Title_Camera_XPComment", cameraTiffTextValueOfKey(m, "XPComment"));
    put("Detail_Title_Camera_ImageDescription", cameraImageDescription(m));
    put("Detail_Title_Camera_ImagePixelSize", cameraFormattedImagePixelSize(m));
    put("Detail_Title_Camera_ExposureTime", cameraExposureTime(m));
    put("Detail_Title_Camera_FName", cameraFNumber(m));
    put("Detail_Title_Camera_FocalLength", cameraFocalLength(m));
    auto gps = m.find(KSImagePropertyGPSDictionary);
    if (gps != m.end()) {
        const platform::Value& direction = gps->second["ImgDirection"];
        // The direction is in degrees and the formatter takes radians: 90 becomes about 1.571.
        // Unlike the entries made by put, this row is added even if the formatter returns nothing.
        if (direction.isNumber()) {
            std::optional<std::string> heading = Formatter::stringFromHeadingAngleInRadFormat(
                direction.doubleValue() * M_PI / 180.0, 1);
            pairs.emplace_back(localized("Detail_Title_Heading"), html(heading.value_or("")));
        }
    }
    put("Detail_Title_Camera_ISO", cameraISO(m));
    put("Detail_Title_Camera_ModelName", cameraModel(m));
    put("Detail_Title_Camera_LensModel", cameraLensModel(m));
    put("Detail_Title_Camera_Software", cameraTiffSoftware(m));
    return pairs;
}

// Returns null for an empty list so that callers can leave the section out. Names are plain text
// and values are HTML, as tableRow expects.
std::optional<std::string> nameValueTableDiv(const std::optional<std::string>& elementID,
                                             const std::string& elementClass,
                                             const TRShareProperties& pairs, int perRow) {
    if (pairs.empty())
        return std::nullopt;
    // Any perRow other than 2 means one pair per row. The row count is rounded up: 5 pairs in twos
    // give (5 + 1) / 2 = 3 rows, the last with count 1 and one padded pair. first stays below the
    // size, so taking its address is valid.
    size_t n = perRow == 2 ? 2 : 1;
    size_t rows = (pairs.size() + n - 1) / n;
    std::string table = "  <table>\n";
    for (size_t row = 0; row < rows; ++row) {
        size_t first = row * n;
        size_t count = std::min(n, pairs.size() - first);
        // A lone pair fills its single row; later short rows are padded.
        size_t cells = rows >= 2 ? n : count;
        table += tableRow(&pairs[first], count, row % 2 == 0, cells);
    }
    table += "  </table>\n";
    return KSFormat("<div id=\"%@\" class=\"%@\">\n%@</div>", elementID.value_or(""), elementClass,
                    table);
}

// The order of the steps is the order of the sections: subtitle, notes, picture, front part, base
// properties, custom properties, footer. The flags gathered on the way decide about the style
// block near the end.
std::string formatedRichDescriptionForShareWithOptions(const TRItem& original,
                                                       const TRRichDescriptionOptions& options) {
    const TRItem& item = sharedItem(original);
    std::string text;
    // Puts the separator only between sections, so the first one has none before it.
    auto append = [&](const std::string& section) {
        if (!text.empty())
            text += kSeparator;
        text += section;
    };
    std::optional<std::string> subtitle = item.subtitle();
    if (hasText(subtitle))
        append(KSFormat("<div id=\"com.kesora.tervio.subtitle\">\n%@\n</div>", html(*subtitle)));

    bool noteHasTable = false;
    if (options.notes) {
        std::optional<std::string> note = notesOfItem(item);
        if (hasText(note)) {
            // Looked up in the raw note, since a table written by the user needs the style block
            // even when no data table follows.
            noteHasTable = note->find("</table>") != std::string::npos;
            append(notesSection(item, *note));
        }
    }

    // 0 means no size was asked for and becomes 400.
    uint32_t side = options.pictureLargestSide ? options.pictureLargestSide : kDefaultPictureSide;
    bool hasPicture = false, hasDataTable = false;
    if (hasText(options.pictureSource)) {
        std::string picture = pictureSection(*options.pictureSource, side, options.pictureMetadata);
        if (options.pictureMetadata && options.cameraDataTables) {
            auto pairs = richDecriptionNameValuePairsForPhotoMetadata(options.pictureMetadata);
            std::optional<std::string> table =
                pairs ? nameValueTableDiv("tervio-image-metadata", "datatablebox", *pairs, 2)
                      : std::nullopt;
            // The metadata table joins the picture's section rather than forming its own, so no
            // separator comes between them.
            if (table) {
                picture += *table;
                hasDataTable = true;
            }
        }
        append(picture);
        hasPicture = true;
    }

    std::optional<std::string> front =
        frontPartOfFormatedRichDescriptionForShareWithOptions(item, options);
    if (hasText(front))
        append(*front);

    // The values are escaped here and the names are not, because tableRow escapes only the names.
    TRShareProperties base;
    for (const auto& [name, value] : propertiesForShare(item))
        base.emplace_back(name, html(value));
    if (std::optional<std::string> table =
            nameValueTableDiv("tervio-base-properties", "datatablebox", base, 1)) {
        append(*table);
        hasDataTable = true;
    }

    if (options.customProperties) {
        // This call may raise hasPicture, so it has to come before the style block reads the flag.
        if (std::optional<std::string> table = customPropertiesTable(item, options, hasPicture)) {
            append(*table);
            hasDataTable = true;
        }
    }

    // The style is put in front directly, since append would place it last. It comes before the
    // footer step, so a table inside the footer does not count here.
    if (hasDataTable) {
        uint32_t width = (hasPicture ? side : kDefaultPictureSide) + 200;
        text = styleBlock(
                   KSFormat(".datatablebox table {max-width=%upx; margin:5 5 5 0px;}\n", width)) +
               text;
    } else if (noteHasTable) {
        text = styleBlock("") + text;
    }

    std::string footer = formatedRichDescriptionFooterForShare(item);
    if (!footer.empty())
        append(footer);
    return text;
}

std::string formatedSimpleDescription(const TRItem& original) {
    const TRItem& item = sharedItem(original);
    // A line supplies its whole text, with no title or app name added here.
    if (const auto* line = dynamic_cast<const TRMapPolyline*>(&item))
        return line->formatedSimpleDescription();
    std::string text = baseSimpleDescription(item);
    const auto* point = dynamic_cast<const TRMapAnnotation*>(&item);
    // Items that are not points, and points with an invalid coordinate, end after the title and
    // subtitle, without the line naming the app.
    if (!point)
        return text;
    TRCoordinate3D record = point->recordCoordinate();
    if (!TRLocationCoordinateIsValid(record.latlng))
        return text;
    text += KSFormat("%@, %@", latitudeText(record.latlng).value_or(""),
                     longitudeText(record.latlng).value_or(""));
    TRCoordinateType type = TRCoordinateTypeForCoordinate(record.type, record.latlng);
    // Type 0 gets no mark, 1 gets the first text and any other type the second.
    if (type != 0)
        text += KSFormat(
            " (%@)", localized(type == 1 ? "TR_CoordsType_NotReal" : "TR_CoordsType_GCJ02Offset"));
    if (record.altitude != kNoAltitude)
        text += KSFormat(", %@", altitudeText(record.altitude).value_or(""));
    text += "\n";
    text += KSFormat(localized("ShareItem_Footer_ShareFrom"), appName());
    return text;
}

std::string formatedSMSDescription(const TRItem& original) {
    const TRItem& item = sharedItem(original);
    if (const auto* line = dynamic_cast<const TRMapPolyline*>(&item))
        return line->formatedSMSDescription();
    const auto* point = dynamic_cast<const TRMapAnnotation*>(&item);
    // Without a point there is no place to link to, so the text is just the title and subtitle.
    if (!point)
        return baseSimpleDescription(item);
    TRCoordinate3D record = point->recordCoordinate();
    std::string text = localized("ShareItem_SMS_Place_Header") + "\n";
    text +=
        KSFormat("trps://place?lat=%lf&lng=%lf", record.latlng.latitude, record.latlng.longitude);
    // The test uses the type derived from the position, but the link carries the recorded one. A
    // coordinate near China gets the parameter even with a derived type of 0, while a type 0
    // elsewhere leaves it out.
    if (TRCoordinateTypeForCoordinate(record.type, record.latlng) != 0 ||
        TRCoordinateIsNearChina(record.type, record.latlng))
        text += KSFormat("&ctype=%u", uint32_t(record.type));
    std::optional<std::string> title = point->title();
    // The title has to be percent-encoded, because a bare & in it would start a new parameter.
    // Without a title the parameter is left out.
    if (hasText(title))
        text += KSFormat("&name=%@", KSString::urlQueryValueStringByAddingPercentEncoding(*title));
    text += "\n";
    text += KSFormat(localized("ShareItem_Footer_OpenWith"), appName());
    return text;
}

} // namespace TRItemShareTexts
