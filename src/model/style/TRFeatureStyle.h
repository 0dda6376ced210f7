#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/values/KSColor.h"
#include "platform/Value.h"

// Every visual property an item or a feature class can set is a numbered
// style. Ids not listed here are unknown.
using TRFeatureStyleID = uint32_t;

// General.
inline constexpr TRFeatureStyleID TRFeatureStyleIDTappable = 1;
inline constexpr TRFeatureStyleID TRFeatureStyleIDNeatCallout = 2;
// Places.
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceIconDisplay = 110;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceIcon = 111;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceIconColor = 112;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceIconAlpha = 113;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceLabelDisplay = 120;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceLabelColor = 121;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceLabelAlpha = 122;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceLabelText = 123;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceScale = 130;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceRotate = 131;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlacePhotoMode = 140;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceScaleWithMap = 141;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceRotateWithMap = 142;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceLabelScale = 144;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceCADBlockName = 150;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceCADBlockScale = 151;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceCADBlockAngle = 152;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPlaceIconColorBlendMode = 160;
// Lines.
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeMode = 210;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeColor = 211;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeAlpha = 212;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeWidth = 213;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineLabelDisplay = 220;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineLabelText = 221;
inline constexpr TRFeatureStyleID TRFeatureStyleIDPathEndsDisplay = 230;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineLabelColor = 231;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineLabelSize = 232;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeWithEdge = 233;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeWithDirArrow = 234;
inline constexpr TRFeatureStyleID TRFeatureStyleIDLineStrokeWithGradient = 235;
// Shapes.
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeStrokeMode = 310;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeStrokeColor = 311;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeStrokeAlpha = 312;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeStrokeWidth = 313;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeFillMode = 320;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeFillColor = 321;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeFillAlpha = 322;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeLabelDisplay = 330;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeLabelText = 331;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeLabelColor = 332;
inline constexpr TRFeatureStyleID TRFeatureStyleIDShapeLabelSize = 333;
// Text overlays.
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextContent = 400;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextBoxType = 401;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextRotate = 402;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextScale = 403;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextColor = 404;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextHaloColor = 405;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextFillColor = 406;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextLineColor = 407;
inline constexpr TRFeatureStyleID TRFeatureStyleIDTextLineWidth = 408;
inline constexpr TRFeatureStyleID TRFeatureStyleIDAutoFitBox = 409;
inline constexpr TRFeatureStyleID TRFeatureStyleIDAutoBoxSize = 410;

// What a style's value object holds. Alphas are 0..1, angles radians,
// scales factors; every enumeration is an int; label texts are expression
// templates such as "[:name]".
using TRFeatureStyleValueType = uint8_t;
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeNone = 0; // not a style id
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeBoolean = 1;
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeInt = 2;
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeImageID = 3; // 0 = none
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeFloat = 4;
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeText = 5;
inline constexpr TRFeatureStyleValueType TRFeatureStyleValueTypeColor = 6; // a KSColor

// Style values travel as dictionaries from style id to a value object: a
// number or a text. A JSON null read back stays in the dictionary as the
// null value, which every reader treats as absent. Readers fall back to the
// catalogue default when the value is missing or not of the right class.
class TRStyleDictionary : public std::map<TRFeatureStyleID, platform::Value> {
public:
    using std::map<TRFeatureStyleID, platform::Value>::map;

    bool booleanStyleForID(TRFeatureStyleID styleID) const;
    int32_t intStyleForID(TRFeatureStyleID styleID) const;
    float floatStyleForID(TRFeatureStyleID styleID) const;
    KSColor colorStyleForID(TRFeatureStyleID styleID) const;
    uint64_t imageIDStyleForID(TRFeatureStyleID styleID) const;
    // Nil only where the id has no text default.
    std::optional<std::string> textStyleForID(TRFeatureStyleID styleID) const;

    void setBooleanStyleForID(bool value, TRFeatureStyleID styleID);
    // Stored as an unsigned 32-bit number.
    void setIntStyleForID(int32_t value, TRFeatureStyleID styleID);
    void setFloatStyleForID(float value, TRFeatureStyleID styleID);
    void setColorStyleForID(KSColor value, TRFeatureStyleID styleID);
    void setImageIDStyleForID(uint64_t value, TRFeatureStyleID styleID);
    // A nil value is ignored: nothing is ever removed through these.
    void setTextStyleForID(const std::optional<std::string>& value, TRFeatureStyleID styleID);
    void setStyleObjectForID(const std::optional<platform::Value>& value, TRFeatureStyleID styleID);

private:
    const platform::Value& objectForID(TRFeatureStyleID styleID) const;
};

// Readers of one value object: its reading when it is a number, else the
// same reading of the style's default (0, NO or 0.0 for unknown ids).
bool TRFeatureStyleBoolValue(const platform::Value& value, TRFeatureStyleID styleID);
int32_t TRFeatureStyleIntValue(const platform::Value& value, TRFeatureStyleID styleID);
float TRFeatureStyleFloatValue(const platform::Value& value, TRFeatureStyleID styleID);
KSColor TRFeatureStyleColorValue(const platform::Value& value, TRFeatureStyleID styleID);
uint64_t TRFeatureStyleImageIDValue(const platform::Value& value, TRFeatureStyleID styleID);

// The style catalogue. Value objects that may be nil are optionals: nullopt
// is nil, while a null platform::Value is the null object of JSON.
class TRFeatureStyle {
public:
    TRFeatureStyle() = delete;

    static TRFeatureStyleValueType valueTypeOfStyleID(TRFeatureStyleID styleID);
    // Localised texts of the main string table; nil for unknown ids.
    static std::optional<std::string> titleForStyleOfID(TRFeatureStyleID styleID);
    static std::optional<std::string> descriptionForStyleOfID(TRFeatureStyleID styleID);
    // Booleans, unsigned 32-bit enumerations and colours, floats (doubles
    // for 402, 403, 408), texts; nil for unknown ids.
    static std::optional<platform::Value> defaultValueForStyleOfID(TRFeatureStyleID styleID);
    // The text a style screen shows for a value; nil for unknown ids.
    static std::optional<std::string>
    formattedStringOfValueForStyleOfID(const std::optional<platform::Value>& value,
                                       TRFeatureStyleID styleID);
    // Whether a change of the style redraws the item's thumbnail.
    static bool needUpdateThumbnailWithFeatureStyleOfID(TRFeatureStyleID styleID);

    // The stored text of one value (the per-style rows of feature classes
    // and rules): the number's plain decimal text, or the text itself for
    // text styles; nil for nil, the null object, a value of the wrong class
    // and unknown ids.
    static std::optional<std::string>
    encodedStringForStyleValueObjectStyleID(const std::optional<platform::Value>& value,
                                            TRFeatureStyleID styleID);
    static std::optional<platform::Value>
    decodeValueObjectFromStringForStyleID(const std::optional<std::string>& text,
                                          TRFeatureStyleID styleID);
    // Equal when both stored texts are (so two nil texts are equal too).
    static bool isStyleValueEqualsToValueForStyleID(const std::optional<platform::Value>& a,
                                                    const std::optional<platform::Value>& b,
                                                    TRFeatureStyleID styleID);

    // The item row's style column: {"id":value, ...} in the dictionary's
    // order, members joined by ", "; nil for an empty dictionary. A value
    // that cannot be written (wrong class, unknown id, a float that is no
    // finite number) is written null, so the rest of the text stays JSON.
    static std::optional<std::string>
    JSONEncodedStringFromStyleValues(const TRStyleDictionary& values);
    // Nil for an empty text, "{}", an empty object, text that is no JSON
    // (logged) and JSON whose top level is no object. Values are kept as
    // parsed (numbers, texts, null); the typed readers check them.
    static std::optional<TRStyleDictionary> styleValuesFromJSONEncodedString(std::string_view text);
};
