/*
 * Converts packed colours to and from hex texts, changes their brightness by way of HSV, and
 * computes the stops of value-coloured gradients. The brightness functions unpack a colour with
 * hsvOfColor, alter the value or saturation, and repack it with colorOfHSV, carrying the alpha
 * byte around the conversion. The gradient part works on RGBA doubles instead of packed colours:
 * KSGradientStopsForValueRange sorts its bounds, has stopsOfCrossingSpan build the stops in
 * ascending order, then mirrors them if the caller's span ran downwards.
 */
#include "foundation/values/KSColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The leading hex digits; nothing when the first character is none. At most
// eight digits are ever read (longer texts are refused before).
std::optional<uint32_t> leadingHexNumber(std::string_view text) {
    if (text.empty() || hexDigit(text[0]) < 0)
        return std::nullopt;
    uint32_t n = 0;
    // Stops at the first other character without padding what was read: "12zzzz" gives 0x12, which
    // fills only the lowest byte.
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0)
            break;
        n = n << 4 | uint32_t(d);
    }
    return n;
}

// A component 0..1 as a byte, halves away from zero. Out-of-range inputs
// (a NaN level, say) clamp instead of overflowing the byte.
uint8_t unitToByte(double x) {
    double v = std::round(x * 255.0);
    // Written as a negated comparison because NaN fails every comparison and so lands here as 0.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : uint8_t(v);
}

// The hue here runs over 0..1, while KSColorHSVToRGB takes degrees; colorOfHSV multiplies by 360
// between the two.
struct HSV {
    double h = 0; // fraction of a turn
    double s = 0;
    double v = 0;
};

HSV hsvOfColor(KSColor c) {
    double r = KSColorRedByte(c) / 255.0;
    double g = KSColorGreenByte(c) / 255.0;
    double b = KSColorBlueByte(c) / 255.0;
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    HSV out;
    out.v = max;
    // Black and greys have no hue, and returning here also avoids dividing by a zero max or d
    // below. Hue and saturation stay 0.
    if (max == 0 || max == min)
        return out;
    double d = max - min;
    out.s = d / max;
    double h;
    if (max == r)
        h = (g - b) / d;
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    // Turns sixths into a fraction of a turn. Only the red case can be negative: magenta (255, 0,
    // 255) gives -1, then -1/6, and wraps to 5/6, which is 300 degrees.
    h /= 6;
    out.h = h < 0 ? h + 1 : h;
    return out;
}

KSColor colorOfHSV(const HSV& hsv, uint8_t alpha) {
    double r, g, b;
    KSColorHSVToRGB(hsv.h * 360.0, hsv.s, hsv.v, &r, &g, &b);
    return KSColorMake(unitToByte(r), unitToByte(g), unitToByte(b), alpha);
}

} // namespace

KSColor KSColorFromHexString(std::string_view text) {
    std::string trimmed = KSString::stringByTrimmingCharactersInSet(
        text, KSCharacterSet::whitespaceAndNewlineCharacterSet());
    std::u16string units = KSString::utf16(trimmed);
    if (units.size() == 7) {
        // A leading surrogate pair is removed as a whole, so no half character remains; five units
        // are then left and the length test refuses the text. trimmed is rebuilt as well, because
        // the digits are read from it and not from units.
        units.erase(0, std::u16string::size_type(units[0] >= 0xD800 && units[0] < 0xDC00) + 1);
        trimmed = KSString::fromUTF16(units);
    }
    if (units.size() != 6 && units.size() != 8)
        return KSColorNone;
    std::optional<uint32_t> n = leadingHexNumber(trimmed);
    if (!n)
        return KSColorNone;
    // RRGGBB has red in the highest byte, the reverse of the packed order, so the bytes are taken
    // apart: "FF8000" gives red 255, green 128, blue 0.
    if (units.size() == 6)
        return KSColorMake(uint8_t(*n >> 16), uint8_t(*n >> 8), uint8_t(*n), 100);
    // The lower three bytes are already in packed order and are copied as they are; only alpha
    // changes scale. "800000FF" has alpha 128, which rounds to 50 percent and gives 0x320000FF.
    // The result is at most 100, so it cannot become the 0xFF that marks no colour.
    float percent = std::round(float(*n >> 24) / 255.0f * 100.0f);
    return (*n & 0x00FFFFFF) | KSColor(uint8_t(percent)) << 24;
}

std::optional<std::string> KSColorHexString(KSColor color) {
    if (KSColorIsNone(color))
        return std::nullopt;
    return KSFormat("%02x%02x%02x", KSColorRedByte(color), KSColorGreenByte(color),
                    KSColorBlueByte(color));
}

std::optional<std::string> KSColorKMLHexString(KSColor color) {
    if (KSColorIsNone(color))
        return std::nullopt;
    // Percent is coarser than a byte, so a round trip may shift alpha: 0x81 is read as 51 percent
    // and written as 0x82. Alpha bytes up to 100 keep the text at two digits.
    int alpha = int(std::round(float(KSColorAlphaByte(color)) / 100.0f * 255.0f));
    return KSFormat("%02x%02x%02x%02x", alpha, KSColorBlueByte(color), KSColorGreenByte(color),
                    KSColorRedByte(color));
}

std::optional<std::string> KSColorDebugString(KSColor color) {
    if (KSColorIsNone(color))
        return std::nullopt;
    return KSFormat("R:%d G:%d B:%d A:%d", KSColorRedByte(color), KSColorGreenByte(color),
                    KSColorBlueByte(color), KSColorAlphaByte(color));
}

KSColor KSColorWithBrightness(KSColor color, double level) {
    if (KSColorIsNone(color))
        return color;
    uint8_t alpha = KSColorAlphaByte(color);
    // Also catches a NaN level, which gives black with the alpha kept.
    if (!(level > 0))
        return KSColorMake(0, 0, 0, alpha);
    // Black and greys carry saturation 0, so they stay grey: black at level 0.5 becomes (128, 128,
    // 128).
    HSV hsv = hsvOfColor(color);
    hsv.v = std::min(level, 1.0);
    return colorOfHSV(hsv, alpha);
}

KSColor KSColorAdjustBrightness(KSColor color, double delta) {
    if (KSColorIsNone(color))
        return color;
    uint8_t alpha = KSColorAlphaByte(color);
    HSV hsv = hsvOfColor(color);
    double value = hsv.v + delta;
    if (!(value >= 0))
        return KSColorMake(0, 0, 0, alpha);
    // Pure red shifted by 0.4 reaches 1.4; the excess lowers saturation from 1 to 0.6, which gives
    // (255, 102, 102).
    if (value > 1) {
        hsv.s = std::max(0.0, hsv.s - (value - 1));
        value = 1;
    }
    hsv.v = value;
    return colorOfHSV(hsv, alpha);
}

void KSColorHSVToRGB(double hue, double saturation, double value, double* red, double* green,
                     double* blue) {
    double s = std::clamp(saturation, 0.0, 1.0);
    double v = std::clamp(value, 0.0, 1.0);
    double rgb[3] = {v, v, v};
    if (s > 0) {
        // A hue that is no number has no sector; it counts as red.
        double h = std::isfinite(hue) ? std::fmod(hue, 360.0) : 0.0;
        if (h < 0)
            h += 360.0;
        h /= 60.0;
        // Adding 360 to a tiny negative hue can round to exactly 360 and make h 6. The cap keeps
        // the table index valid, and f is then 1, which still gives red.
        int sector = std::min(int(h), 5);
        double f = h - sector;
        double p = v * (1 - s);
        double q = v * (1 - s * f);
        double t = v * (1 - s * (1 - f));
        // One row per 60 degrees. Hue 90 at full saturation and value has sector 1 and f 0.5, so
        // the row {q, v, p} gives (0.5, 1, 0).
        const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t},
                                    {p, q, v}, {t, p, v}, {v, p, q}};
        std::copy(table[sector], table[sector] + 3, rgb);
    }
    if (red)
        *red = rgb[0];
    if (green)
        *green = rgb[1];
    if (blue)
        *blue = rgb[2];
}

namespace {

// The two vectors run in parallel, with locations ascending from 0 to 1; stop k needs an entry in
// both.
struct GradientTable {
    std::vector<double> locations;
    std::vector<std::array<uint8_t, 3>> colors;
};

const GradientTable& gradientTable(int32_t table) {
    // Built on the first call and never freed, so the returned references stay valid. The index is
    // not checked here; KSGradientStopsForValueRange admits only the two known tables.
    static const auto* tables = new GradientTable[2]{
        {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
         {{{1, 34, 240}},
          {{115, 248, 190}},
          {{116, 249, 76}},
          {{142, 250, 77}},
          {{204, 251, 83}},
          {{252, 239, 79}},
          {{245, 192, 66}},
          {{239, 147, 54}},
          {{235, 105, 44}},
          {{233, 69, 38}},
          {{233, 51, 36}}}},
        {{0, 1}, {{{50, 50, 50}}, {{240, 240, 240}}}},
    };
    return tables[table];
}

// The location is measured along the drawn span, not along the table's own 0..1 scale.
struct Stop {
    double location;
    std::array<double, 4> color;
};

std::array<double, 4> tableColor(const GradientTable& t, size_t k) {
    return {t.colors[k][0] / 255.0, t.colors[k][1] / 255.0, t.colors[k][2] / 255.0, 1.0};
}

// Stops of a span that crosses the range (both ends not beyond the same
// side of it), in value order.
std::vector<Stop> stopsOfCrossingSpan(const GradientTable& t, double s, double e, double lo,
                                      double hi) {
    const size_t n = t.locations.size() - 1;
    auto valueOfStop = [&](size_t k) { return lo + (hi - lo) * t.locations[k]; };
    auto colorAt = [&](size_t k, double c) {
        std::array<double, 4> a = tableColor(t, k), b = tableColor(t, k + 1), out;
        KSGradientColorAtValue(a.data(), valueOfStop(k), b.data(), valueOfStop(k + 1), c,
                               out.data());
        return out;
    };
    std::vector<Stop> stops;
    // A value lying exactly on a stop belongs to both neighbouring intervals; these flags keep it
    // from being placed twice.
    bool startPlaced = false, endPlaced = false;
    // With the grey table over 0..10 and a span of -10..5, this places the darkest grey at 0. The
    // loop then repeats it at 10/15, where the range begins, and ends at 1 with the grey halfway.
    if (s <= lo) {
        stops.push_back({0, tableColor(t, 0)});
        startPlaced = true;
    }
    for (size_t k = 0; k < n; ++k) {
        double h = valueOfStop(k), l = valueOfStop(k + 1);
        if (!startPlaced && h <= s && s <= l) {
            stops.push_back({0, colorAt(k, s)});
            startPlaced = true;
        }
        // The strict comparisons leave out stops that coincide with an end of the span, which has
        // its own entry. They also rule out a division by zero when s equals e.
        if (s < h && h < e)
            stops.push_back({(h - s) / (e - s), tableColor(t, k)});
        if (!endPlaced && h <= e && e <= l) {
            stops.push_back({1, colorAt(k, e)});
            endPlaced = true;
        }
        if (h > e)
            break;
    }
    if (hi <= e && !endPlaced)
        stops.push_back({1, tableColor(t, n)});
    return stops;
}

} // namespace

void KSGradientColorAtValue(const double a[4], double va, const double b[4], double vb, double c,
                            double out[4]) {
    // Equal values are settled first because the interpolation divides by their difference. The
    // pair may be given in either order, hence the min and max.
    const double* end = nullptr;
    if (va == vb)
        end = va >= c ? a : b;
    else if (c < std::min(va, vb))
        end = va < vb ? a : b;
    else if (c > std::max(va, vb))
        end = va > vb ? a : b;
    if (end) {
        std::copy(end, end + 4, out);
        return;
    }
    double f = (c - va) / (vb - va);
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * f;
}

bool KSGradientStopsForValueRange(int32_t table, double* locations, double* colors, uint64_t* count,
                                  double from, double to, double min, double max) {
    // Cleared before any return, so a false answer leaves the count at 0.
    if (count)
        *count = 0;
    if (!locations || !colors || (table != KSGradientTableSpectrum && table != KSGradientTableGrey))
        return false;
    const GradientTable& t = gradientTable(table);
    const size_t n = t.locations.size() - 1;
    double lo = std::min(min, max), hi = std::max(min, max);
    double s = std::min(from, to), e = std::max(from, to);
    std::vector<Stop> stops;
    if (hi <= s || e <= lo || hi == lo) {
        // A span above the range takes the last colour and one below it the first. A range of zero
        // width inside the span takes the entry at n / 2, which is index 5 of the spectrum and 0
        // of the grey table. Two equal stops still make a drawable gradient.
        size_t k = hi <= s ? n : e <= lo ? 0 : n / 2;
        stops = {{0, tableColor(t, k)}, {1, tableColor(t, k)}};
    } else {
        stops = stopsOfCrossingSpan(t, s, e, lo, hi);
    }
    // A NaN from, for instance, matches none of the comparisons and leaves no stops.
    if (stops.size() < 2)
        return false;
    // Reversing the order and mirroring the locations together keeps them ascending: a stop at
    // 0.25 moves to 0.75.
    if (from > to) {
        std::reverse(stops.begin(), stops.end());
        for (Stop& stop : stops)
            stop.location = 1 - stop.location;
    }
    for (size_t i = 0; i < stops.size(); ++i) {
        locations[i] = stops[i].location;
        std::copy(stops[i].color.begin(), stops[i].color.end(), colors + 4 * i);
    }
    if (count)
        *count = stops.size();
    return true;
}
