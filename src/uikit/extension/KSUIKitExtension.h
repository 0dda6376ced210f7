#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "platform/graphics/GraphicsTypes.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/View.h"

// Packed colours and colour ramps. A packed colour holds red in its low
// byte, then green, blue and alpha, each 0..255 (alpha in 255ths, unlike
// KSColor's percent). A colour whose components cannot be read (a pattern)
// is passed as nil.
namespace KSUIColor {

platform::Color initWithUIntegerValue(uint64_t value);
platform::Color colorWithUIntegerValue(uint64_t value);
// All bits set for a colour whose components cannot be read.
uint64_t UIntegerValue(const std::optional<platform::Color>& color);
// The first colour, the colours i / (count - 1) of the way for
// i = 1 .. count - 2, and the last colour; a count of 1 or 2 gives the two.
std::vector<platform::Color> colorsOfCountBetweenColor1AndColor2(int64_t count,
                                                                 const platform::Color& color1,
                                                                 const platform::Color& color2);

} // namespace KSUIColor

namespace KSUIFont {

// The families and faces of the font set text is laid out with, as a
// diagnostics text.
std::string allFontsInformation();

} // namespace KSUIFont

namespace KSUILabel {

// Zero without text or for a maximum side of 0 or less; else the text rect
// for the maximum, limited to the label's lines, rounded up and capped.
platform::Size sizeThatFitsMaxSize(const platform::Label& label, platform::Size maxSize);
double heightThatFitsWidth(const platform::Label& label, double width);

} // namespace KSUILabel

// Selection ranges of a text field in UTF-16 units.
struct KSUITextRange {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const KSUITextRange&) const = default;
};

namespace KSUITextField {

KSUITextRange selectedRange(const platform::TextField& field);
void setSelectedRange(platform::TextField& field, KSUITextRange range);
void selectAllText(platform::TextField& field);

} // namespace KSUITextField

// A script a web view runs in its pages.
struct KSUserScript {
    enum class InjectionTime : int32_t { AtDocumentStart = 0, AtDocumentEnd = 1 };
    std::string source;
    InjectionTime injectionTime = InjectionTime::AtDocumentEnd;
    bool forMainFrameOnly = true;
};

namespace KSWKUserScript {

// Shows pages at device width without pinch zoom.
KSUserScript noUserScalableUserScript();

} // namespace KSWKUserScript

namespace KSMPVolumeView {

// The first direct subview that is a button; there is no route button on
// this platform, so a volume view answers nil.
std::shared_ptr<platform::Button> airPlayButton(const platform::View& volumeView);

} // namespace KSMPVolumeView
