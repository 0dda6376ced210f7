#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The packed colour of the item model. Four bytes in memory: red, green,
// blue (0-255) and alpha in percent (0-100); read as one little-endian
// unsigned integer it is 0xAABBGGRR. Database columns, settings, style values
// and style JSON store exactly this integer.
using KSColor = uint32_t;

// Any value whose alpha byte is 0xFF means "no colour set" (the item keeps
// its own or default colours), not transparency. This is the canonical one,
// and what a NULL colour column reads as.
inline constexpr KSColor KSColorNone = 0xFFFFFFFF;
inline constexpr KSColor KSColorWhite = 0x64FFFFFF;
inline constexpr KSColor KSColorBlack = 0x64000000;

inline constexpr uint8_t KSColorRedByte(KSColor c) {
    return uint8_t(c);
}
inline constexpr uint8_t KSColorGreenByte(KSColor c) {
    return uint8_t(c >> 8);
}
inline constexpr uint8_t KSColorBlueByte(KSColor c) {
    return uint8_t(c >> 16);
}
inline constexpr uint8_t KSColorAlphaByte(KSColor c) {
    return uint8_t(c >> 24);
}
inline constexpr bool KSColorIsNone(KSColor c) {
    return KSColorAlphaByte(c) == 0xFF;
}
inline constexpr KSColor KSColorMake(uint8_t red, uint8_t green, uint8_t blue,
                                     uint8_t alphaPercent) {
    return KSColor(red) | KSColor(green) << 8 | KSColor(blue) << 16 | KSColor(alphaPercent) << 24;
}

// "RRGGBB" (alpha 100), "#RRGGBB" (any first character of seven is dropped)
// or the KML order "AABBGGRR" (alpha 0-255 turned into percent). Blanks and
// line ends around the text are ignored; any other length, or a text not
// starting with a hex digit, gives KSColorNone.
KSColor KSColorFromHexString(std::string_view text);
// "rrggbb" in lower-case hex; nil for no colour.
std::optional<std::string> KSColorHexString(KSColor color);
// "aabbggrr" with alpha scaled to 0-255; nil for no colour.
std::optional<std::string> KSColorKMLHexString(KSColor color);
// "R:%d G:%d B:%d A:%d" with alpha in percent; nil for no colour.
std::optional<std::string> KSColorDebugString(KSColor color);

// The colour with its HSV value set to the level (at most 1; 0 or less gives
// black). Hue, saturation and alpha are kept; no colour is returned as it is.
KSColor KSColorWithBrightness(KSColor color, double level);
// The colour with its HSV value shifted by delta. Past full value the excess
// lowers the saturation instead, so a bright colour moves towards white.
KSColor KSColorAdjustBrightness(KSColor color, double delta);
// Components 0..1 of a hue in degrees (any value, wrapped) and a saturation
// and value clamped to 0..1; written only where a pointer is given.
void KSColorHSVToRGB(double hue, double saturation, double value, double* red, double* green,
                     double* blue);

// Gradients of value-coloured lines. Colours are RGBA doubles 0..1.
inline constexpr int32_t KSGradientTableSpectrum = 0;
inline constexpr int32_t KSGradientTableGrey = 1;
// The most stops KSGradientStopsForValueRange writes: start, ten inner
// stops, end.
inline constexpr uint64_t KSGradientMaxStopCount = 12;

// The colour at value c between colour a at value va and colour b at value
// vb; ends beyond the pair take the colour of the nearer end.
void KSGradientColorAtValue(const double a[4], double va, const double b[4], double vb, double c,
                            double out[4]);
// The stops that draw the part from..to of a table spread over the range
// min..max: locations 0..1 along from..to (reversed when from > to) and four
// colour components per stop. Buffers hold KSGradientMaxStopCount stops.
// Answers whether at least two stops result; the count is written when the
// pointer is given.
bool KSGradientStopsForValueRange(int32_t table, double* locations, double* colors, uint64_t* count,
                                  double from, double to, double min, double max);
