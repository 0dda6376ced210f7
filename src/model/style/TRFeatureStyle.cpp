/*
 * Describes the known feature styles in one fixed table of value types, defaults, text keys and
 * thumbnail flags, which the lookups by style id share. Typed reads of a style dictionary go
 * through objectForID and fall back to the table's default when the stored value is missing or of
 * the wrong kind. The setters do not consult the table, so a wrong kind shows up when the value is
 * read or written out. Values leave as display text, as a stored string for one style, or as one
 * JSON object for a whole dictionary. Reading JSON keeps the values as parsed and leaves their
 * interpretation to the typed readers.
 */
#include "model/style/TRFeatureStyle.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

using platform::Value;

namespace {

// One row of the catalogue. The two keys are looked up in the localisation table on every request,
// so the row holds no display text.
struct StyleInfo {
    TRFeatureStyleValueType type;
    Value defaultValue;
    std::string titleKey;
    std::string descriptionKey;
    bool thumbnail;
};

using Catalogue = std::map<TRFeatureStyleID, StyleInfo>;

constexpr const char kTitlePrefix[] = "FeatureClass_StyleTT_";

// Short names keep the catalogue rows below one line each.
constexpr auto B = TRFeatureStyleValueTypeBoolean;
constexpr auto I = TRFeatureStyleValueTypeInt;
constexpr auto F = TRFeatureStyleValueTypeFloat;
constexpr auto T = TRFeatureStyleValueTypeText;
constexpr auto C = TRFeatureStyleValueTypeColor;
constexpr bool thumb = true;

// The catalogue; title keys are the prefix and a key part, descriptions the
// title key and "_DS", except where full keys are given.
void addStyle(Catalogue& c, TRFeatureStyleID styleID, TRFeatureStyleValueType type,
              Value defaultValue, const char* keyPart, bool thumbnail = false) {
    // With the key part "Tappable" the title key is "FeatureClass_StyleTT_Tappable" and the
    // description key "FeatureClass_StyleTT_Tappable_DS". A second row with the same id would
    // replace the first without notice.
    std::string title = std::string(kTitlePrefix) + keyPart;
    c[styleID] = StyleInfo{type, std::move(defaultValue), title, title + "_DS", thumbnail};
}

void addStyleWithKeys(Catalogue& c, TRFeatureStyleID styleID, TRFeatureStyleValueType type,
                      Value defaultValue, const char* titleKey, const char* descriptionKey,
                      bool thumbnail = false) {
    c[styleID] = StyleInfo{type, std::move(defaultValue), titleKey, descriptionKey, thumbnail};
}

void addGeneralAndPlaceStyles(Catalogue& c) {
    addStyle(c, 1, B, Value(true), "Tappable");
    addStyle(c, 2, B, Value(false), "NeatCallout");
    addStyle(c, 110, B, Value(true), "PlaceIconDisplay", thumb);
    addStyle(c, 111, TRFeatureStyleValueTypeImageID, Value(int32_t(0)), "PlaceIcon", thumb);
    addStyle(c, 112, C, Value(uint32_t(KSColorWhite)), "PlaceIconColor", thumb);
    addStyle(c, 113, F, Value(1.0f), "PlaceIconAlpha", thumb);
    addStyle(c, 120, B, Value(false), "PlaceLabelDisplay", thumb);
    addStyle(c, 121, C, Value(uint32_t(0x64171717)), "PlaceLabelColor", thumb);
    addStyle(c, 122, F, Value(1.0f), "PlaceLabelAlpha", thumb);
    // Bracketed defaults such as this one are plain text here: textOrDefault hands them out
    // unchanged, and nothing in the catalogue expands them.
    addStyle(c, 123, T, Value("[:name]"), "PlaceLabelText");
    addStyle(c, 130, F, Value(1.0f), "PlaceScale");
    addStyle(c, 131, F, Value(0.0f), "PlaceRotate", thumb);
    addStyle(c, 140, B, Value(false), "PlacePhotoMode", thumb);
    addStyle(c, 141, B, Value(true), "PlaceScaleWithMap", thumb);
    addStyle(c, 142, B, Value(false), "PlaceRotateWithMap", thumb);
    addStyle(c, 144, F, Value(1.0f), "PlaceLabelScale");
    addStyle(c, 150, T, Value("[:classname]"), "PlaceCADBlockName");
    addStyle(c, 151, T, Value("[:scale]"), "PlaceCADBlockScale");
    addStyle(c, 152, T, Value("[:rotate]"), "PlaceCADBlockAngle");
    addStyle(c, 160, I, Value(uint32_t(1)), "PlaceIconColor_BlendMode", thumb);
}

void addLineStyles(Catalogue& c) {
    addStyle(c, 210, I, Value(uint32_t(1)), "LineStrokeMode", thumb);
    addStyle(c, 211, C, Value(uint32_t(0x644B9AF2)), "LineStrokeColor", thumb);
    addStyle(c, 212, F, Value(1.0f), "LineStrokeAlpha", thumb);
    addStyle(c, 213, F, Value(2.0f), "LineStrokeWidth", thumb);
    addStyle(c, 220, B, Value(false), "LineLabelDisplay");
    addStyle(c, 221, T, Value("[:name]"), "LineLabelText");
    addStyle(c, 230, B, Value(false), "PathEndsDisplay");
    addStyle(c, 231, C, Value(uint32_t(0x64171717)), "LabelColor", thumb);
    addStyle(c, 232, F, Value(1.0f), "LabelSize");
    addStyleWithKeys(c, 233, B, Value(false), "Detail_Edit_StrokeWithEdge_TT",
                     "Detail_Edit_StrokeWithEdge_MSG");
    addStyleWithKeys(c, 234, B, Value(false), "Detail_Edit_StrokeWithDirArrow_TT",
                     "Detail_Edit_StrokeWithDirArrow_MSG");
    addStyleWithKeys(c, 235, I, Value(uint32_t(0)), "Detail_Edit_StrokeWithGraient_TT",
                     "Detail_Edit_StrokeWithGraient_MSG", thumb);
}

void addShapeAndTextStyles(Catalogue& c) {
    addStyle(c, 310, I, Value(uint32_t(1)), "ShapeStrokeMode", thumb);
    addStyle(c, 311, C, Value(uint32_t(0x64005AFF)), "ShapeStrokeColor", thumb);
    addStyle(c, 312, F, Value(1.0f), "ShapeStrokeAlpha", thumb);
    addStyle(c, 313, F, Value(1.0f), "ShapeStrokeWidth", thumb);
    addStyle(c, 320, I, Value(uint32_t(1)), "ShapeFillMode", thumb);
    addStyle(c, 321, C, Value(uint32_t(0x6467B9F9)), "ShapeFillColor", thumb);
    addStyle(c, 322, F, Value(0.5f), "ShapeFillAlpha", thumb);
    addStyle(c, 330, B, Value(false), "ShapeLabelDisplay");
    // Shares its title with the place label's text, style 123, but has its own description, so
    // both keys are spelled out.
    addStyleWithKeys(c, 331, T, Value("[:name]"), "FeatureClass_StyleTT_PlaceLabelText",
                     "FeatureClass_StyleTT_ShapeLabelText_DS");
    // Key parts may repeat: 231 and 332 both use "LabelColor", and 232 and 333 both use
    // "LabelSize", so each pair shows the same title and description.
    addStyle(c, 332, C, Value(uint32_t(0x64171717)), "LabelColor", thumb);
    addStyle(c, 333, F, Value(1.0f), "LabelSize");
    addStyle(c, 400, T, Value(""), "TextContent");
    addStyle(c, 401, I, Value(uint32_t(0)), "TextBoxType");
    // The text rows give their float defaults as doubles where the place, line and shape rows use
    // floats; TRFeatureStyleFloatValue narrows both to float on reading.
    addStyle(c, 402, F, Value(0.0), "TextRotate");
    addStyle(c, 403, F, Value(1.0), "TextScale");
    addStyle(c, 404, C, Value(uint32_t(KSColorBlack)), "TextColor", thumb);
    addStyle(c, 405, C, Value(uint32_t(0x00FFFFFF)), "TextHaloColor", thumb);
    addStyle(c, 406, C, Value(uint32_t(0x1EFFFFFF)), "TextFillColor", thumb);
    addStyle(c, 407, C, Value(uint32_t(KSColorBlack)), "TextLineColor", thumb);
    addStyle(c, 408, F, Value(2.0), "TextLineWidth");
    addStyle(c, 409, B, Value(true), "AutoFitBox");
    addStyle(c, 410, B, Value(false), "AutoBoxSize");
}

// Built on first use. C++ runs the initialiser of a local static once even when threads race for
// it, and the map is not changed afterwards, so it can be read without a lock and the row pointers
// from infoOf stay valid until the process ends.
const Catalogue& catalogue() {
    static const auto* c = [] {
        auto* out = new Catalogue();
        addGeneralAndPlaceStyles(*out);
        addLineStyles(*out);
        addShapeAndTextStyles(*out);
        return out;
    }();
    return *c;
}

// Null for an id outside the catalogue; callers must test the result before using the row.
const StyleInfo* infoOf(TRFeatureStyleID styleID) {
    auto it = catalogue().find(styleID);
    return it == catalogue().end() ? nullptr : &it->second;
}

// A lasting null object, needed because objectForID and numberOrDefault return references and must
// have something to refer to when there is no value.
const Value& nullValue() {
    static const auto* v = new Value();
    return *v;
}

// The value when it is a number, else the style's default when that is one,
// else the null value (which reads as zero).
const Value& numberOrDefault(const Value& value, TRFeatureStyleID styleID) {
    // The result may refer to the argument itself, so it must not outlive the value passed in. The
    // callers here read it within the same expression.
    if (value.isNumber())
        return value;
    // For example, a text stored under style 113 gives that row's default, 1.0, while a text under
    // an unknown id gives the null value.
    const StyleInfo* info = infoOf(styleID);
    return info && info->defaultValue.isNumber() ? info->defaultValue : nullValue();
}

// The low 32 bits, as the platform's 32-bit readers of a wider number give
// them; floating values saturate at the 64-bit limits first.
uint32_t low32Bits(const Value& number) {
    // A wider number loses its upper half: 0x100000002 gives 2.
    return uint32_t(number.uint64Value());
}

// A double beyond the float range becomes an infinity, not an undefined
// conversion.
float floatOf(double d) {
    // NaN fails both comparisons and passes through as NaN, so callers that cannot take it must
    // test for it, as jsonValueText does.
    if (d > FLT_MAX)
        return INFINITY;
    if (d < -FLT_MAX)
        return -INFINITY;
    return float(d);
}

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// A number under a text style is not turned into text; the default is used instead. Style 123
// holding 5 gives "[:name]". There is no result when the id is unknown or its default is no text.
std::optional<std::string> textOrDefault(const Value& value, TRFeatureStyleID styleID) {
    if (value.isString())
        return value.string();
    const StyleInfo* info = infoOf(styleID);
    if (info && info->defaultValue.isString())
        return info->defaultValue.string();
    return std::nullopt;
}

} // namespace

bool TRFeatureStyleBoolValue(const Value& value, TRFeatureStyleID styleID) {
    return numberOrDefault(value, styleID).boolValue();
}

int32_t TRFeatureStyleIntValue(const Value& value, TRFeatureStyleID styleID) {
    // Reinterprets the low 32 bits as signed, which undoes the unsigned storage in
    // setIntStyleForID: 4294967295 comes back as -1.
    return int32_t(low32Bits(numberOrDefault(value, styleID)));
}

float TRFeatureStyleFloatValue(const Value& value, TRFeatureStyleID styleID) {
    return floatOf(numberOrDefault(value, styleID).doubleValue());
}

KSColor TRFeatureStyleColorValue(const Value& value, TRFeatureStyleID styleID) {
    return low32Bits(numberOrDefault(value, styleID));
}

uint64_t TRFeatureStyleImageIDValue(const Value& value, TRFeatureStyleID styleID) {
    // Image ids keep all 64 bits, unlike ints and colours, which are cut to 32.
    return numberOrDefault(value, styleID).uint64Value();
}

// Dictionaries.

const Value& TRStyleDictionary::objectForID(TRFeatureStyleID styleID) const {
    // A missing entry and a stored null look the same to the caller, and both make the typed
    // getters use the default. The reference into the dictionary holds only as long as that entry
    // stays in place.
    auto it = find(styleID);
    return it == end() ? nullValue() : it->second;
}

// The id is used twice, first to find the stored value and then to find the default should that
// value be no number. The getters below work the same way.
bool TRStyleDictionary::booleanStyleForID(TRFeatureStyleID styleID) const {
    return TRFeatureStyleBoolValue(objectForID(styleID), styleID);
}

int32_t TRStyleDictionary::intStyleForID(TRFeatureStyleID styleID) const {
    return TRFeatureStyleIntValue(objectForID(styleID), styleID);
}

float TRStyleDictionary::floatStyleForID(TRFeatureStyleID styleID) const {
    return TRFeatureStyleFloatValue(objectForID(styleID), styleID);
}

KSColor TRStyleDictionary::colorStyleForID(TRFeatureStyleID styleID) const {
    return TRFeatureStyleColorValue(objectForID(styleID), styleID);
}

uint64_t TRStyleDictionary::imageIDStyleForID(TRFeatureStyleID styleID) const {
    return TRFeatureStyleImageIDValue(objectForID(styleID), styleID);
}

std::optional<std::string> TRStyleDictionary::textStyleForID(TRFeatureStyleID styleID) const {
    return textOrDefault(objectForID(styleID), styleID);
}

// Like the other setters, this checks neither that the id is catalogued nor that its type is
// Boolean. It replaces any earlier value, and a mismatch surfaces later as a default, a missing
// stored string or a JSON null.
void TRStyleDictionary::setBooleanStyleForID(bool value, TRFeatureStyleID styleID) {
    insert_or_assign(styleID, Value(value));
}

void TRStyleDictionary::setIntStyleForID(int32_t value, TRFeatureStyleID styleID) {
    // Stored as unsigned, so -1 is held as 4294967295; intStyleForID turns it back into -1.
    insert_or_assign(styleID, Value(uint32_t(value)));
}

void TRStyleDictionary::setFloatStyleForID(float value, TRFeatureStyleID styleID) {
    insert_or_assign(styleID, Value(value));
}

void TRStyleDictionary::setColorStyleForID(KSColor value, TRFeatureStyleID styleID) {
    insert_or_assign(styleID, Value(uint32_t(value)));
}

void TRStyleDictionary::setImageIDStyleForID(uint64_t value, TRFeatureStyleID styleID) {
    insert_or_assign(styleID, Value(value));
}

void TRStyleDictionary::setTextStyleForID(const std::optional<std::string>& value,
                                          TRFeatureStyleID styleID) {
    // No value means no change: an existing entry stays and is not removed.
    if (value)
        insert_or_assign(styleID, Value(*value));
}

void TRStyleDictionary::setStyleObjectForID(const std::optional<Value>& value,
                                            TRFeatureStyleID styleID) {
    // An absent value leaves the entry alone, whereas a present null Value is stored and hides the
    // earlier one, so later typed reads give the default.
    if (value)
        insert_or_assign(styleID, *value);
}

// Catalogue.

TRFeatureStyleValueType TRFeatureStyle::valueTypeOfStyleID(TRFeatureStyleID styleID) {
    const StyleInfo* info = infoOf(styleID);
    return info ? info->type : TRFeatureStyleValueTypeNone;
}

std::optional<std::string> TRFeatureStyle::titleForStyleOfID(TRFeatureStyleID styleID) {
    const StyleInfo* info = infoOf(styleID);
    if (!info)
        return std::nullopt;
    return localized(info->titleKey);
}

std::optional<std::string> TRFeatureStyle::descriptionForStyleOfID(TRFeatureStyleID styleID) {
    const StyleInfo* info = infoOf(styleID);
    if (!info)
        return std::nullopt;
    // For the gradient style this text then serves as the format for two doubles, 5000 and -50, so
    // a translation must keep floating-point placeholders for them in that order.
    std::string text = localized(info->descriptionKey);
    // The gradient's description names the altitudes its colours span.
    if (styleID == TRFeatureStyleIDLineStrokeWithGradient)
        return KSFormat(text, 5000.0, -50.0);
    return text;
}

std::optional<Value> TRFeatureStyle::defaultValueForStyleOfID(TRFeatureStyleID styleID) {
    const StyleInfo* info = infoOf(styleID);
    if (!info)
        return std::nullopt;
    // Each catalogued style has a default, so an empty result means that the id is unknown.
    return info->defaultValue;
}

bool TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(TRFeatureStyleID styleID) {
    const StyleInfo* info = infoOf(styleID);
    // Unknown ids answer false, so changing such a style asks for no new thumbnail.
    return info && info->thumbnail;
}

namespace {

std::string blendModeText(int32_t mode) {
    // The mode names are returned as they stand, without localisation; only the fallback is
    // localised. Mode 8 gives "Soft Light", while 4 has no case and gives the text for "Invalid".
    switch (mode) {
    case 0:
        return "Normal";
    case 1:
        return "Multiply";
    case 2:
        return "Screen";
    case 3:
        return "Overlay";
    case 8:
        return "Soft Light";
    case 12:
        return "Hue";
    case 14:
        return "Color";
    default:
        return localized("Invalid");
    }
}

// The localised key of an enumeration value, "Unknown" for other values.
std::string modeText(int32_t mode, std::initializer_list<std::pair<int32_t, const char*>> keys) {
    for (const auto& [value, key] : keys)
        if (value == mode)
            return localized(key);
    return localized("Unknown");
}

std::optional<std::string> enumerationText(const Value& v, TRFeatureStyleID styleID) {
    // A value that is no number is replaced by the style's default before the switch, so a text
    // stored as the icon's blend mode is shown as mode 1, "Multiply".
    int32_t mode = TRFeatureStyleIntValue(v, styleID);
    switch (styleID) {
    case TRFeatureStyleIDPlaceIconColorBlendMode:
        return blendModeText(mode);
    case TRFeatureStyleIDLineStrokeMode:
        // Lines have no entry for 0, so that mode is shown as "Unknown"; the shape stroke below
        // does name it, as "None".
        return modeText(mode,
                        {{1, "FeatureStyle_LineMode_Solid"}, {2, "FeatureStyle_LineMode_Dash"}});
    case TRFeatureStyleIDShapeStrokeMode:
        return modeText(mode, {{0, "FeatureStyle_LineMode_None"},
                               {1, "FeatureStyle_LineMode_Solid"},
                               {2, "FeatureStyle_LineMode_Dash"}});
    case TRFeatureStyleIDShapeFillMode:
        return modeText(mode,
                        {{0, "FeatureStyle_FillMode_None"}, {1, "FeatureStyle_FillMode_Fill"}});
    case TRFeatureStyleIDLineStrokeWithGradient:
        // Other gradient numbers give no text at all, where the modes above give "Unknown". The
        // check also lets the last branch of the choice below stand for 2 alone.
        if (mode < 0 || mode > 2)
            return std::nullopt;
        return localized(mode == 0   ? "None"
                         : mode == 1 ? "Detail_Edit_StrokeGraientTypeAltitudeRelative"
                                     : "Detail_Edit_StrokeGraientTypeAltitudeAbsolute");
    default: // the text box type has no names of its own
        return localized("Unknown");
    }
}

std::optional<std::string> floatText(const Value& v, TRFeatureStyleID styleID) {
    // Goes through the float reader, so a wrong kind of value shows the default, and what is
    // formatted is the float's exact value widened to double.
    double f = TRFeatureStyleFloatValue(v, styleID);
    switch (styleID) {
    case TRFeatureStyleIDPlaceIconAlpha:
    case TRFeatureStyleIDPlaceLabelAlpha:
    case TRFeatureStyleIDLineStrokeAlpha:
    case TRFeatureStyleIDShapeStrokeAlpha:
    case TRFeatureStyleIDShapeFillAlpha:
        // Alphas are stored as fractions and shown as whole percentages: 0.5 gives "50%". A stored
        // 0.7 is slightly less as a float, but rounding still gives "70%".
        return KSFormat("%.0f%%", f * 100);
    case TRFeatureStyleIDTextScale:
        // Drops trailing zeros, so a text scale of 1 shows as "1 X", while the default case below
        // shows "1.0 X" for the other scales.
        return KSFormat("%g X", f);
    case TRFeatureStyleIDPlaceRotate:
    case TRFeatureStyleIDTextRotate:
        // Rotations are held in radians and shown in whole degrees without a unit: pi / 2 gives
        // "90".
        return KSFormat("%.0f", f * 180 / std::numbers::pi);
    case TRFeatureStyleIDLineStrokeWidth:
        // Zero or less is shown as the automatic width for lines only; the shape and text line
        // widths below print the number, so 0 gives "0".
        if (f <= 0)
            return localized("Shape_LineWidth_Auto");
        return KSFormat("%.0f", f);
    case TRFeatureStyleIDShapeStrokeWidth:
    case TRFeatureStyleIDTextLineWidth:
        return KSFormat("%.0f", f);
    default: // scales of places, labels and shapes
        return KSFormat("%.1f X", f);
    }
}

} // namespace

std::optional<std::string>
TRFeatureStyle::formattedStringOfValueForStyleOfID(const std::optional<Value>& value,
                                                   TRFeatureStyleID styleID) {
    // The type is settled first, so an unknown id gives no text even when the value is absent as
    // well.
    TRFeatureStyleValueType type = valueTypeOfStyleID(styleID);
    if (type == TRFeatureStyleValueTypeNone)
        return std::nullopt;
    // Only an absent value is "N/A". A present null Value goes on to the readers and shows the
    // default, for example "100%" for the place icon's alpha.
    if (!value)
        return localized("N/A");
    switch (type) {
    case TRFeatureStyleValueTypeBoolean:
        return localized(TRFeatureStyleBoolValue(*value, styleID) ? "Enabled" : "Disabled");
    case TRFeatureStyleValueTypeImageID:
        // An image id means nothing to a user, so a dash stands for it whether or not an image is
        // set.
        return "-";
    case TRFeatureStyleValueTypeColor:
        return KSColorHexString(TRFeatureStyleColorValue(*value, styleID));
    case TRFeatureStyleValueTypeText:
        return textOrDefault(*value, styleID);
    case TRFeatureStyleValueTypeFloat:
        return floatText(*value, styleID);
    // Of the catalogued types only Int arrives here, as None has already returned. A new type
    // needs its own case, or it would be read as an enumeration.
    default:
        return enumerationText(*value, styleID);
    }
}

// Stored texts.

std::optional<std::string>
TRFeatureStyle::encodedStringForStyleValueObjectStyleID(const std::optional<Value>& value,
                                                        TRFeatureStyleID styleID) {
    // Unlike the display text, the stored form never falls back to a default: a null, an unknown
    // id or a value of the wrong kind has no stored form, so the caller can tell that there is
    // nothing to save.
    if (!value || value->isNull())
        return std::nullopt;
    TRFeatureStyleValueType type = valueTypeOfStyleID(styleID);
    if (type == TRFeatureStyleValueTypeNone)
        return std::nullopt;
    if (type == TRFeatureStyleValueTypeText)
        return value->isString() ? std::optional(value->string()) : std::nullopt;
    return value->isNumber() ? std::optional(value->description()) : std::nullopt;
}

std::optional<Value>
TRFeatureStyle::decodeValueObjectFromStringForStyleID(const std::optional<std::string>& text,
                                                      TRFeatureStyleID styleID) {
    if (!text)
        return std::nullopt;
    // The catalogue decides how the text is parsed, since the stored string carries no type of its
    // own. An unknown id therefore cannot be decoded and gives nothing.
    switch (valueTypeOfStyleID(styleID)) {
    case TRFeatureStyleValueTypeBoolean:
        return Value(KSString::integerValue(*text) != 0);
    case TRFeatureStyleValueTypeInt:
        return Value(uint32_t(KSString::intValue(*text)));
    case TRFeatureStyleValueTypeImageID:
        return Value(uint64_t(KSString::integerValue(*text)));
    case TRFeatureStyleValueTypeFloat:
        return Value(KSString::floatValue(*text));
    case TRFeatureStyleValueTypeText:
        return Value(*text);
    case TRFeatureStyleValueTypeColor:
        // Colours take the 64-bit parser because an unsigned 32-bit colour such as 4294967295 does
        // not fit a signed 32-bit number; the cast then keeps the low 32 bits.
        return Value(uint32_t(KSString::longLongValue(*text)));
    default:
        return std::nullopt;
    }
}

bool TRFeatureStyle::isStyleValueEqualsToValueForStyleID(const std::optional<Value>& a,
                                                         const std::optional<Value>& b,
                                                         TRFeatureStyleID styleID) {
    // Two absent values are equal, and an absent one differs from any present one, even from a
    // present null.
    if (!a || !b)
        return !a && !b;
    // Comparing the stored forms makes equality mean "would be saved alike". Two present values
    // without a stored form, such as a null and a text under a float style, count as equal.
    return encodedStringForStyleValueObjectStyleID(a, styleID) ==
           encodedStringForStyleValueObjectStyleID(b, styleID);
}

// JSON.

namespace {

// One member's value; "null" for what cannot be written as its style.
std::string jsonValueText(const Value& v, TRFeatureStyleID styleID) {
    // The member is written by its catalogued type, not by the kind of value held, and no default
    // is filled in. An unknown id has type None and ends as "null" even when it holds a number.
    TRFeatureStyleValueType type = TRFeatureStyle::valueTypeOfStyleID(styleID);
    if (type == TRFeatureStyleValueTypeText)
        return v.isString()
                   ? "\"" + KSString::stringByAddingDashExcapseForJsonString(v.string()) + "\""
                   : "null";
    if (!v.isNumber())
        return "null";
    switch (type) {
    case TRFeatureStyleValueTypeBoolean:
        // Booleans are written as numbers, not as true and false.
        return v.boolValue() ? "1" : "0";
    case TRFeatureStyleValueTypeInt:
    case TRFeatureStyleValueTypeColor:
        // Written unsigned, so an int of -1 becomes 4294967295, which the int reader turns back
        // into -1.
        return std::to_string(low32Bits(v));
    case TRFeatureStyleValueTypeImageID:
        return std::to_string(v.uint64Value());
    case TRFeatureStyleValueTypeFloat: {
        // JSON has no words for NaN or infinities; "nan" would make the
        // whole text unreadable and lose every style of the item.
        float f = floatOf(v.doubleValue());
        if (!std::isfinite(f))
            return "null";
        // Three decimals are kept, so a round trip loses finer detail: 0.12345 is written as
        // 0.123, and 0.0004 as zero.
        return KSString::stringByTrimmingUncessaryNumberEnding(KSFormat("%.3f", double(f)));
    }
    default:
        return "null";
    }
}

} // namespace

std::optional<std::string>
TRFeatureStyle::JSONEncodedStringFromStyleValues(const TRStyleDictionary& values) {
    // An empty dictionary has no text, rather than "{}"; the reader below gives nothing for either
    // form.
    if (values.empty())
        return std::nullopt;
    std::string out = "{";
    for (const auto& [styleID, value] : values) {
        // The length exceeds 1 once a member follows the opening brace, so the separator is
        // skipped for the first member only.
        if (out.size() > 1)
            out += ", ";
        std::string text = jsonValueText(value, styleID);
        // JSON keys must be strings, so the id is quoted: style 210 holding 2 adds "210":2. An
        // empty value text is replaced by null, since a key without a value would make the whole
        // object unreadable.
        out += '"' + std::to_string(styleID) + "\":" + (text.empty() ? "null" : text);
    }
    return out + "}";
}

std::optional<TRStyleDictionary>
TRFeatureStyle::styleValuesFromJSONEncodedString(std::string_view text) {
    // Spares the parser for the two plain empty forms; an empty object written with spaces inside
    // is caught after parsing.
    if (text.empty() || text == "{}")
        return std::nullopt;
    std::string error;
    std::optional<Value> parsed = Value::fromJSON(text, &error);
    if (!parsed) {
        KSLogError("Decode Style JSON Error: %@", error);
        return std::nullopt;
    }
    // Valid JSON that is no object, such as an array, gives nothing and, unlike a syntax error, is
    // not logged.
    if (!parsed->isDictionary() || parsed->dictionary().empty())
        return std::nullopt;
    TRStyleDictionary out;
    // Values are taken over without a check against the catalogue, and unknown ids are kept too.
    // Keys are cut to 32 bits, and of two keys that come to the same id the later one wins. A null
    // written by the encoder stays in the dictionary as a null, which the typed getters read as
    // the default.
    for (const auto& [key, value] : parsed->dictionary())
        out.insert_or_assign(uint32_t(KSString::longLongValue(key)), value);
    return out;
}
