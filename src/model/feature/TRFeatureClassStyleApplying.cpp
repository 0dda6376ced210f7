/*
 * Works out which style values a feature class gives one item and writes such values into an item.
 * The first half starts from the class's base values, collects the variables its rule expressions
 * refer to, from the caller's extra data or from the item store under its read lock, and lets each
 * rule that holds overwrite entries. The second half sorts an item into roles by its type, then
 * sends each style id by its number range to the setter group for that role. The halves meet only
 * in the style dictionary, so a caller may change it in between.
 */
#include "model/feature/TRFeatureClassStyleApplying.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "foundation/files/KSValueObject.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/expression/DTExpression.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRItemStore.h"

// The cast yields null both for a null item and for an item that is not a TRClassifiedItem, so
// both end as 0.
uint64_t TRAssociatedClassIDOfItem(const TRItem* item) {
    const auto* classified = dynamic_cast<const TRClassifiedItem*>(item);
    return classified ? classified->associatedClassID() : 0;
}

// With a new colour of (10, 20, 30) at alpha 100 and a current alpha of 40, the result is (10, 20,
// 30) at 40. Without a current colour there is no alpha to keep, so the new colour brings its own
// 100. A new colour of none clears the item's colour, alpha included.
KSColor TRStyleColorKeepingAlpha(KSColor newColor, KSColor currentColor) {
    if (KSColorIsNone(newColor))
        return KSColorNone;
    uint8_t alpha =
        KSColorIsNone(currentColor) ? KSColorAlphaByte(newColor) : KSColorAlphaByte(currentColor);
    return KSColorMake(KSColorRedByte(newColor), KSColorGreenByte(newColor),
                       KSColorBlueByte(newColor), alpha);
}

// ---- Style set

namespace {

// These three names are answered by variablesForItem itself; other names a rule refers to are
// looked up in the store as custom properties.
constexpr const char* kZoomName = ":zoom";
constexpr const char* kMetersName = ":meters";
constexpr const char* kSquareMetersName = ":sqmeters";

// The integer part of the number cut to 16 bits, as a short of the number
// would be.
int16_t zoomLevelOfNumber(const platform::Value& zoom) {
    // Numbers that are not floating go straight to the 16-bit cut, without a detour through
    // double.
    if (!zoom.isFloatingNumber())
        return int16_t(zoom.uint64Value());
    double level = std::trunc(zoom.doubleValue());
    // The bound sits just under the int64_t limit of about 9.22e18. Converting a larger double, an
    // infinity or a NaN to an integer is undefined in C++, so those give zoom 0.
    if (!std::isfinite(level) || std::fabs(level) >= 9.2e18)
        return 0;
    // A zoom of 15.9 has become 15 by now. One of 70000 is cut to 70000 - 65536 = 4464.
    return int16_t(uint64_t(int64_t(level)));
}

// The list handed in, else the stored one read under the store's lock.
std::shared_ptr<TRCoordinateList>
coordinateListForItem(uint64_t itemID, const TRStyleSetExtraParam* extraParam, bool closeSubPath) {
    // A list that was handed in is used as it is: closeSubPath matters only for the stored read,
    // and the store is not touched.
    if (extraParam && extraParam->coordinateList)
        return extraParam->coordinateList;
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return nullptr;
    // The lock lives until the function returns, and the returned pointer is built before it is
    // released. The callers therefore measure the list after the lock is gone.
    TRItemStoreReadLock lock(store);
    return store->coordinateListOfShapeIDCloseSubPath(itemID, closeSubPath);
}

// The names are taken by value because the set is used up: each built-in name is erased once it is
// dealt with, and what remains is asked of the store in one query. A value that cannot be found is
// left out of the result rather than set to a default.
DTExpressionVariables variablesForItem(const TRUserFeatureClass& featureClass, uint64_t itemID,
                                       const TRStyleSetExtraParam* extraParam,
                                       std::set<std::string> names) {
    DTExpressionVariables variables;
    // The erase has to come first in the condition. It removes the name even when no zoom was
    // given, so ":zoom" does not reach the custom property query below.
    if (names.erase(kZoomName) && extraParam && extraParam->zoom.isNumber())
        variables[kZoomName] = DTValue::int16ValueOf(zoomLevelOfNumber(extraParam->zoom));
    if (names.erase(kMetersName)) {
        // The length is taken over the list as it stands, without closing sub-paths; the area
        // below asks for the closing read instead.
        if (auto list = coordinateListForItem(itemID, extraParam, false))
            variables[kMetersName] = DTValue::doubleValueOf(list->distanceInMeters());
    }
    if (names.erase(kSquareMetersName)) {
        if (extraParam && extraParam->coordinateList) {
            // Coordinates that were handed in are measured as one polygon, whereas the stored ones
            // go through the closed sub-path sum in the other branch.
            variables[kSquareMetersName] =
                DTValue::doubleValueOf(extraParam->coordinateList->polygonAreaInSquareMeters());
        } else if (auto list = coordinateListForItem(itemID, nullptr, true)) {
            // The stored blob of a line names its geometry itself, which the
            // closing read cannot override: the area is taken over closed
            // sub-paths here, so a rule on the area also meets lines.
            variables[kSquareMetersName] =
                DTValue::doubleValueOf(list->areaOfClosedSubPathsInSquareMeters());
        }
    }
    // Rules that use just the built-in names end here and spare the custom property query.
    if (names.empty())
        return variables;
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return variables;
    // Declared outside the block so that the lock covers the query alone; the values are moved
    // into the variables after it is released.
    std::optional<std::map<std::string, DTValue>> values;
    {
        TRItemStoreReadLock lock(store);
        values =
            store->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                itemID, names, featureClass.customPropertyRelations(), true);
    }
    if (values) {
        // The loop binds by non-const reference so that the move really takes the value out of the
        // map, which is dropped afterwards anyway.
        for (auto& [name, value] : *values)
            variables.insert_or_assign(name, std::move(value));
    }
    return variables;
}

} // namespace

TRStyleDictionary TRUserFeatureClass::styleSetForApplyingToItemOfIDExtraParam(
    uint64_t itemID, const TRStyleSetExtraParam* extraParam) const {
    // A copy even without rules: callers add their own entries (drawing adds
    // highlight styles), which must never reach the class.
    TRStyleDictionary result = baseStyleValues_;
    if (rules_.empty())
        return result;
    DTExpressionVariables variables;
    // The names are gathered over all rules, so the store is asked once per item and not once per
    // rule. With no names the rules are still evaluated, just with an empty set of variables.
    std::optional<std::set<std::string>> names = allRuleReferNames();
    if (names && !names->empty())
        variables = variablesForItem(*this, itemID, extraParam, std::move(*names));
    for (const auto& rule : rules_) {
        // A rule without an expression does not count as one that holds: it is skipped, as is a
        // rule with nothing to contribute.
        if (!rule || !rule->expression() || rule->styleValues().empty())
            continue;
        // The error is fresh for each rule, so one failing expression drops its own rule and
        // leaves the later ones to be judged.
        KSError error;
        if (!rule->expression()->evaluateBooleanWithVariables(variables, &error) || error)
            continue;
        // Rules run in list order and overwrite, so where two matching rules set the same style id
        // the later one wins. Ids a rule does not mention keep the value from the base or from an
        // earlier rule.
        for (const auto& [styleID, value] : rule->styleValues())
            result.insert_or_assign(styleID, value);
    }
    return result;
}

// ---- Applying a style dictionary

namespace {

// The roles an item plays for the style table, found once per dictionary.
struct StyleTarget {
    // The pointers are borrowed from the item and are valid only as long as it is. A null pointer
    // means the item does not play that role, and several can be set at once.
    TRMapItem* mapItem = nullptr;
    TRUserPlacemark* placemark = nullptr;
    TRMapAnnotation* point = nullptr;
    TRMapShape* line = nullptr;   // a polyline that is no closed shape
    TRMapShape* closed = nullptr; // polygons count here only
    TRMapTrackPath* track = nullptr;
    TRUserPolyline* userPolyline = nullptr;
    TRMapTextOverlay* text = nullptr;

    // The casts are run once here so that applying a long dictionary does not repeat them for each
    // entry.
    explicit StyleTarget(TRItem* item) {
        mapItem = dynamic_cast<TRMapItem*>(item);
        placemark = dynamic_cast<TRUserPlacemark*>(item);
        point = dynamic_cast<TRMapAnnotation*>(item);
        auto* polyline = dynamic_cast<TRMapPolyline*>(item);
        bool isClosed = dynamic_cast<TRMapPolygon*>(item) || dynamic_cast<TRMapEllipse*>(item) ||
                        dynamic_cast<TRMapCircle*>(item) || dynamic_cast<TRMapRectangle*>(item);
        // The closed test comes before the polyline one, so an item that passes both is styled by
        // the shape ids and not by the line ids. At most one of closed and line is set.
        if (isClosed)
            closed = dynamic_cast<TRMapShape*>(item);
        else if (polyline)
            line = polyline;
        // These roles are found apart from the line or closed choice, since the path ends style
        // reads them directly.
        track = dynamic_cast<TRMapTrackPath*>(item);
        userPolyline = dynamic_cast<TRUserPolyline*>(item);
        text = dynamic_cast<TRMapTextOverlay*>(item);
    }
};

// Turns a fraction into the percent scale that alpha bytes use here: 0.5 becomes 50 and 1 becomes
// 100, not 255.
uint8_t alphaByteOfFloat(float alpha) {
    float percent = std::round(alpha * 100.0f);
    // The limit stays below the int32_t maximum of 2147483647, so the conversion that follows is
    // defined. NaN and infinities give 0, which is fully transparent.
    if (!std::isfinite(percent) || std::fabs(percent) >= 2.0e9f)
        return 0;
    return uint8_t(uint32_t(int32_t(percent)));
}

// The colour with the alpha style applied; no colour stays none.
KSColor colorWithAlphaStyle(KSColor color, const platform::Value& value) {
    // An alpha alone cannot bring a colour into being, so an alpha style on an item without a
    // colour changes nothing.
    if (KSColorIsNone(color))
        return KSColorNone;
    // Only the alpha is replaced; the three colour bytes are carried over. A value of 0.25 gives
    // an alpha of 25.
    double percent = std::round(double(KSFloatFromValueObject(value)) * 100.0);
    uint8_t alpha = std::isfinite(percent) && std::fabs(percent) < 2.0e9
                        ? uint8_t(uint32_t(int32_t(percent)))
                        : 0;
    return KSColorMake(KSColorRedByte(color), KSColorGreenByte(color), KSColorBlueByte(color),
                       alpha);
}

// Handles the ids that need a TRUserPlacemark. Ids of the same range that belong to
// applyPointStyle fall through to the default and are ignored here, as applyStyle offers each id
// to both.
void applyPlacemarkStyle(TRUserPlacemark& placemark, TRFeatureStyleID styleID,
                         const platform::Value& value) {
    switch (styleID) {
    case TRFeatureStyleIDPlaceIconDisplay:
        placemark.setDisplayModeMaskEnable(TRAnnotationDisplayModeIcon,
                                           KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDPlaceIcon:
        placemark.setMapIconID(KSUnsignedIntegerFromValueObject(value));
        break;
    case TRFeatureStyleIDPlaceIconColor:
        // The colour keeps the alpha the placemark has, and the alpha case below sets the alpha
        // byte alone, so the two styles can be given separately.
        placemark.setIconColorAndAlpha(
            TRStyleColorKeepingAlpha(KSColorFromValueObject(value), placemark.iconColorAndAlpha()));
        break;
    case TRFeatureStyleIDPlaceIconAlpha:
        placemark.setIconAlphaByte(alphaByteOfFloat(KSFloatFromValueObject(value)));
        break;
    case TRFeatureStyleIDPlaceLabelDisplay:
        placemark.setDisplayModeMaskEnable(TRAnnotationDisplayModeLabel,
                                           KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDPlaceLabelColor:
        placemark.setLabelColorAndAlpha(TRStyleColorKeepingAlpha(KSColorFromValueObject(value),
                                                                 placemark.labelColorAndAlpha()));
        break;
    case TRFeatureStyleIDPlaceLabelAlpha:
        placemark.setLabelAlphaByte(alphaByteOfFloat(KSFloatFromValueObject(value)));
        break;
    case TRFeatureStyleIDPlaceScale:
        placemark.setIconScale(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDPlaceLabelScale:
        placemark.setLabelScale(KSFloatFromValueObject(value));
        break;
    default:
        break;
    }
}

// Handles the ids that a plain TRMapAnnotation can also take, so points that are not placemarks
// still get their rotation and map-following modes.
void applyPointStyle(TRMapAnnotation& point, TRFeatureStyleID styleID,
                     const platform::Value& value) {
    switch (styleID) {
    case TRFeatureStyleIDPlaceRotate:
        point.setIconRotate(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDPlacePhotoMode:
        // Both bits are switched together, so turning photo mode off also turns automatic grouping
        // off.
        point.setDisplayModeMaskEnable(TRAnnotationDisplayModePhotoMode |
                                           TRAnnotationDisplayModeAutoGrouping,
                                       KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDPlaceScaleWithMap:
        point.setDisplayModeMaskEnable(TRAnnotationDisplayModeScaleWithMap,
                                       KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDPlaceRotateWithMap:
        point.setDisplayModeMaskEnable(TRAnnotationDisplayModeRotateWithMap,
                                       KSBoolFromValueObject(value));
        break;
    default:
        break;
    }
}

void applyLineStyle(TRMapShape& line, TRFeatureStyleID styleID, const platform::Value& value) {
    switch (styleID) {
    case TRFeatureStyleIDLineStrokeMode:
        // Mode 2 is dashed; other values clear the dash bit and leave a solid line. A line has no
        // mode here that hides its stroke, unlike a closed shape.
        line.setDisplayModeMaskEnable(TRShapeDisplayModeDash,
                                      KSUnsignedIntFromValueObject(value) == 2);
        break;
    case TRFeatureStyleIDLineStrokeColor:
        line.setLineColor(
            TRStyleColorKeepingAlpha(KSColorFromValueObject(value), line.lineColor()));
        break;
    case TRFeatureStyleIDLineStrokeAlpha:
        // Reads the line's current colour, so it works on what the colour style left when that id
        // came earlier in the dictionary.
        line.setLineColor(colorWithAlphaStyle(line.lineColor(), value));
        break;
    case TRFeatureStyleIDLineStrokeWidth:
        line.setLineWidth(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDLineLabelDisplay:
        line.setDisplayModeMaskEnable(TRShapeDisplayModeLabel, KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDLineLabelColor:
        // Label colours are written whole, with their own alpha, because labels have no alpha
        // style of their own in this range.
        line.setLabelColor(KSColorFromValueObject(value));
        break;
    case TRFeatureStyleIDLineLabelSize:
        line.setLabelScale(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDLineStrokeWithEdge:
        line.setDisplayModeMaskEnable(TRShapeDisplayModeStrokeEdge, KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDLineStrokeWithDirArrow:
        line.setDisplayModeMaskEnable(TRShapeDisplayModeDirectionArrows,
                                      KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDLineStrokeWithGradient:
        // The gradient needs a track path; on other lines the style is dropped.
        if (auto* track = dynamic_cast<TRMapTrackPath*>(&line))
            track->setGradientType(KSUnsignedIntFromValueObject(value));
        break;
    default:
        break;
    }
}

void applyClosedShapeStyle(TRMapShape& shape, TRFeatureStyleID styleID,
                           const platform::Value& value) {
    switch (styleID) {
    case TRFeatureStyleIDShapeStrokeMode: {
        constexpr TRMapItemDisplayMode outline = TRShapeDisplayModeStroke | TRShapeDisplayModeDash;
        // Both bits are cleared first so that a change from dashed to solid does not leave the
        // dash bit behind. Mode 2 then sets stroke and dash, mode 1 sets stroke alone, and other
        // values leave the shape without an outline.
        shape.setDisplayModeMaskEnable(outline, false);
        uint32_t mode = KSUnsignedIntFromValueObject(value);
        if (mode == 2)
            shape.setDisplayModeMaskEnable(outline, true);
        else if (mode == 1)
            shape.setDisplayModeMaskEnable(TRShapeDisplayModeStroke, true);
        break;
    }
    case TRFeatureStyleIDShapeStrokeColor:
        shape.setLineColor(
            TRStyleColorKeepingAlpha(KSColorFromValueObject(value), shape.lineColor()));
        break;
    case TRFeatureStyleIDShapeStrokeAlpha:
        shape.setLineColor(colorWithAlphaStyle(shape.lineColor(), value));
        break;
    case TRFeatureStyleIDShapeStrokeWidth:
        shape.setLineWidth(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDShapeFillMode:
        shape.setDisplayModeMaskEnable(TRShapeDisplayModeFill,
                                       KSUnsignedIntFromValueObject(value) == 1);
        break;
    case TRFeatureStyleIDShapeFillColor:
        shape.setFillColor(
            TRStyleColorKeepingAlpha(KSColorFromValueObject(value), shape.fillColor()));
        break;
    case TRFeatureStyleIDShapeFillAlpha:
        shape.setFillColor(colorWithAlphaStyle(shape.fillColor(), value));
        break;
    case TRFeatureStyleIDShapeLabelDisplay:
        shape.setDisplayModeMaskEnable(TRShapeDisplayModeLabel, KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDShapeLabelColor:
        shape.setLabelColor(KSColorFromValueObject(value));
        break;
    case TRFeatureStyleIDShapeLabelSize:
        shape.setLabelScale(KSFloatFromValueObject(value));
        break;
    default:
        break;
    }
}

void applyTextStyle(TRMapTextOverlay& text, TRFeatureStyleID styleID,
                    const platform::Value& value) {
    switch (styleID) {
    case TRFeatureStyleIDTextContent:
        // A value that is not a string leaves the present text alone instead of blanking it.
        if (value.isString())
            text.setText(value.string());
        break;
    case TRFeatureStyleIDTextBoxType:
        text.setBoxType(KSUnsignedIntFromValueObject(value));
        break;
    case TRFeatureStyleIDTextRotate:
        text.setRotation(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDTextScale:
        text.setTextScale(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDTextColor:
        // The text colours replace the old ones with their alpha, since this range has no alpha
        // styles that would have to be respected.
        text.setTextColor(KSColorFromValueObject(value));
        break;
    case TRFeatureStyleIDTextHaloColor:
        text.setHaloColor(KSColorFromValueObject(value));
        break;
    case TRFeatureStyleIDTextFillColor:
        text.setFillColor(KSColorFromValueObject(value));
        break;
    case TRFeatureStyleIDTextLineColor:
        text.setLineColor(KSColorFromValueObject(value));
        break;
    case TRFeatureStyleIDTextLineWidth:
        text.setLineWidth(KSFloatFromValueObject(value));
        break;
    case TRFeatureStyleIDAutoFitBox:
        text.setEnableAutoAdjustFontSize(KSBoolFromValueObject(value));
        break;
    case TRFeatureStyleIDAutoBoxSize:
        text.setEnableAutoAdjustBoxHeight(KSBoolFromValueObject(value));
        break;
    default:
        break;
    }
}

void applyPathEndsStyle(const StyleTarget& target, const platform::Value& value) {
    // The two kinds store the choice in opposite senses: a track has a bit that hides the ends, a
    // TRUserPolyline one that shows them. A value of true thus clears the bit on a track and sets
    // it on a polyline. The track is asked first and settles the matter if an item is both.
    if (target.track)
        target.track->setDisplayModeMaskEnable(TRShapeDisplayModeHidePathEnds,
                                               !KSBoolFromValueObject(value));
    else if (target.userPolyline)
        target.userPolyline->setDisplayModeMaskEnable(TRShapeDisplayModeLineEnds,
                                                      KSBoolFromValueObject(value));
}

void applyStyle(const StyleTarget& target, TRFeatureStyleID styleID, const platform::Value& value) {
    // The ids that are not tied to one kind of item are picked out by name before the range tests,
    // so they get here whatever range their number falls in.
    if (styleID == TRFeatureStyleIDTappable || styleID == TRFeatureStyleIDNeatCallout) {
        if (!target.mapItem)
            return;
        if (styleID == TRFeatureStyleIDTappable)
            target.mapItem->setSelectable(KSBoolFromValueObject(value));
        else
            target.mapItem->setNeatCallout(KSBoolFromValueObject(value));
    } else if (styleID == TRFeatureStyleIDPathEndsDisplay) {
        applyPathEndsStyle(target, value);
    } else if (styleID >= 100 && styleID < 200) {
        // A placemark that is also an annotation passes through both functions; each takes only
        // its own ids.
        if (target.placemark)
            applyPlacemarkStyle(*target.placemark, styleID, value);
        if (target.point)
            applyPointStyle(*target.point, styleID, value);
    } else if (styleID >= 200 && styleID < 300) {
        if (target.line)
            applyLineStyle(*target.line, styleID, value);
    } else if (styleID >= 300 && styleID < 400) {
        if (target.closed)
            applyClosedShapeStyle(*target.closed, styleID, value);
    } else if (styleID >= 400 && styleID < 500) {
        if (target.text)
            applyTextStyle(*target.text, styleID, value);
    }
}

} // namespace

void TRApplyStyleValuesToItem(const TRStyleDictionary& styleValues, TRItem* item) {
    if (!item || styleValues.empty())
        return;
    // One target serves the whole dictionary, so the item must stay alive and keep its type during
    // the loop.
    StyleTarget target(item);
    // Order matters for a colour and its alpha: on an item without a colour, an alpha applied
    // first would be lost, while after the colour it takes hold.
    for (const auto& [styleID, value] : styleValues)
        applyStyle(target, styleID, value);
}
