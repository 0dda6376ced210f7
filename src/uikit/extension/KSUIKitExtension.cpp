/*
 * Helpers around the view layer that convert between its values and simpler ones: colours to and
 * from packed integers, text to a measured size, and text positions to numeric ranges. Others
 * build a listing of fonts and a viewport script, or search a view for a button. They keep no
 * changing state; the one shared object is the constant font table.
 */
#include "uikit/extension/KSUIKitExtension.h"

#include <cmath>
#include <limits>

#include "platform/Format.h"

using platform::Color;
using platform::Size;

namespace {

// The greatest length a measure may take: nothing on a screen comes near.
constexpr double kKSUIKitUnlimited = 1e7;

// Shifts the wanted byte to the bottom and masks off the rest, so 0x80 gives 128 / 255, about
// 0.502.
float ksuikitByteComponent(uint64_t value, int shift) {
    return float((value >> shift) & 0xFF) / 255.0f;
}

// Truncated to a byte; a component outside 0..1 (an extended-range colour)
// is held to the nearer end, and one that is not a number counts as 0, so
// no channel spills into or wraps around another.
uint64_t ksuikitComponentByte(double component) {
    // Written as a negated comparison because every comparison with NaN is false; a test for 0 or
    // less would let NaN through to the integer conversion, which is undefined for it.
    if (!(component > 0))
        return 0;
    if (component >= 1)
        return 255;
    // Reached only for values between 0 and 1, so the result fits a byte: 0.5 gives 127.5 and is
    // cut to 127.
    return uint64_t(component * 255);
}

double ksuikitBetween(double a, double b, double t) {
    return a + (b - a) * t;
}

struct KSUIKitFontFamily {
    const char* family;
    std::vector<const char*> fonts;
};

// The faces the program carries (platform/graphics/Fonts.h).
const std::vector<KSUIKitFontFamily>& ksuikitFontFamilies() {
    // Built on first use and never deleted, so the reference stays valid even while other static
    // objects are being destroyed.
    static const auto* families = new std::vector<KSUIKitFontFamily>{
        {"DejaVu Sans", {"DejaVuSans", "DejaVuSans-Bold"}},
        {"DejaVu Sans Mono", {"DejaVuSansMono", "DejaVuSansMono-Bold"}},
    };
    return *families;
}

} // namespace

namespace KSUIColor {

// Reads the low 32 bits and ignores higher ones. 0xFF0000FF gives red 1, green 0, blue 0 and alpha
// 1.
Color initWithUIntegerValue(uint64_t value) {
    return Color{ksuikitByteComponent(value, 0), ksuikitByteComponent(value, 8),
                 ksuikitByteComponent(value, 16), ksuikitByteComponent(value, 24)};
}

Color colorWithUIntegerValue(uint64_t value) {
    return initWithUIntegerValue(value);
}

// The value for nil cannot clash with a colour, since a packed one fills only the low 32 bits:
// opaque white is 0xFFFFFFFF, not all 64 bits. Unpacked again, though, the nil value would read as
// opaque white.
uint64_t UIntegerValue(const std::optional<Color>& color) {
    if (!color)
        return std::numeric_limits<uint64_t>::max();
    return ksuikitComponentByte(color->red) | ksuikitComponentByte(color->green) << 8 |
           ksuikitComponentByte(color->blue) << 16 | ksuikitComponentByte(color->alpha) << 24;
}

// Both ends are added as given, outside the loop, so they carry no rounding. A count of 5 puts
// three colours between them, at 0.25, 0.5 and 0.75. For a count of 2 or less, zero and negatives
// included, the loop does not run; this also keeps count - 1 from being a zero divisor.
std::vector<Color> colorsOfCountBetweenColor1AndColor2(int64_t count, const Color& color1,
                                                       const Color& color2) {
    std::vector<Color> colors{color1};
    for (int64_t i = 1; i <= count - 2; ++i) {
        double t = double(i) / double(count - 1);
        colors.push_back(Color{ksuikitBetween(color1.red, color2.red, t),
                               ksuikitBetween(color1.green, color2.green, t),
                               ksuikitBetween(color1.blue, color2.blue, t),
                               ksuikitBetween(color1.alpha, color2.alpha, t)});
    }
    colors.push_back(color2);
    return colors;
}

} // namespace KSUIColor

namespace KSUIFont {

// Lists the families first, all on one line, and then each family with its faces. The sizes are
// cast to unsigned long to match %lu.
std::string allFontsInformation() {
    const std::string dashes32(32, '-');
    const auto& families = ksuikitFontFamilies();
    std::string text = "\n--------All Fonts Info On Current Device--------\n";
    text += dashes32 + "\n";
    text += KSFormat("All Fonts' Families: [%lu] set(s)\n", (unsigned long)families.size());
    text += dashes32 + "\n";
    for (const auto& family : families)
        text += KSFormat("    %@", std::string(family.family));
    text += "\n" + dashes32 + "\n";
    text += "Sub Fonts Of Each Family;       \n";
    text += dashes32 + "\n";
    for (const auto& family : families) {
        text += KSFormat("<%@>  -  [%lu] font(s)\n", std::string(family.family),
                         (unsigned long)family.fonts.size());
        for (const char* font : family.fonts)
            text += KSFormat("%@\n", std::string(font));
    }
    text += std::string(48, '-') + "\n";
    return text;
}

} // namespace KSUIFont

namespace KSUILabel {

// Either plain or attributed text counts as text. Rounding up keeps a fractional size from cutting
// the last glyph, and the cap then holds the result to the maximum: a width of 100.2 becomes 101,
// or 100.5 if that is the maximum.
Size sizeThatFitsMaxSize(const platform::Label& label, Size maxSize) {
    bool hasText = !label.text().empty() ||
                   (label.attributedText() && !label.attributedText()->string().empty());
    if (maxSize.width <= 0 || maxSize.height <= 0 || !hasText)
        return Size{};
    platform::Rect rect = label.textRectForBoundsLimitedToNumberOfLines(
        platform::Rect{0, 0, maxSize.width, maxSize.height}, label.numberOfLines());
    return Size{std::min(std::ceil(rect.width), maxSize.width),
                std::min(std::ceil(rect.height), maxSize.height)};
}

// A width of 0 or less gives a height of 0, through the check in sizeThatFitsMaxSize.
double heightThatFitsWidth(const platform::Label& label, double width) {
    return sizeThatFitsMaxSize(label, Size{width, kKSUIKitUnlimited}).height;
}

} // namespace KSUILabel

namespace KSUITextField {

// Turns positions into numbers: the start is counted from the beginning of the document, the
// length from the start. With "ell" selected in "hello" this gives location 1 and length 3.
KSUITextRange selectedRange(const platform::TextField& field) {
    platform::TextRange range = field.selectedTextRange();
    return KSUITextRange{
        field.offsetFromPositionToPosition(field.beginningOfDocument(), range.start),
        field.offsetFromPositionToPosition(range.start, range.end)};
}

// The reverse of selectedRange. Both positions are resolved before anything is set, so if either
// cannot be reached the present selection stays.
void setSelectedRange(platform::TextField& field, KSUITextRange range) {
    auto start = field.positionFromPositionOffset(field.beginningOfDocument(), range.location);
    if (!start)
        return;
    auto end = field.positionFromPositionOffset(*start, range.length);
    if (!end)
        return;
    field.setSelectedTextRange(platform::TextRange{*start, *end});
}

// Takes the document's own end positions, so no offsets have to be resolved and no check is
// needed.
void selectAllText(platform::TextField& field) {
    field.setSelectedTextRange(
        platform::TextRange{field.beginningOfDocument(), field.endOfDocument()});
}

} // namespace KSUITextField

namespace KSWKUserScript {

// Runs at document end because the script appends to the head element, which must exist by then.
// Only the main frame gets it, as the viewport belongs to the page as a whole.
KSUserScript noUserScalableUserScript() {
    return KSUserScript{
        "var meta = document.createElement('meta'); meta.setAttribute('name', 'viewport'); "
        "meta.setAttribute('content', 'width=device-width, user-scalable=no'); "
        "document.getElementsByTagName('head')[0].appendChild(meta);",
        KSUserScript::InjectionTime::AtDocumentEnd, true};
}

} // namespace KSWKUserScript

namespace KSMPVolumeView {

// The cast also accepts classes derived from Button, and the pointer returned shares ownership of
// the subview. Buttons nested deeper are not found.
std::shared_ptr<platform::Button> airPlayButton(const platform::View& volumeView) {
    for (const auto& subview : volumeView.subviews())
        if (auto button = std::dynamic_pointer_cast<platform::Button>(subview))
            return button;
    return nullptr;
}

} // namespace KSMPVolumeView
