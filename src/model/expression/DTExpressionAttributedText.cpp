// The syntax-coloured copy of an expression text.
#include "model/expression/DTExpression.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>

namespace {

// The machine's font configuration, our own (not the library's default
// one), loaded once; released at exit so that the leak checker of the test
// build sees the library's caches freed.
FcConfig* fontConfig() {
    // The static is initialised on the first call only, and C++ makes other threads wait for it. A
    // failed load leaves null, which stays for the life of the process, so callers must test the
    // result.
    static FcConfig* config = [] {
        FcConfig* loaded = FcInitLoadConfigAndFonts();
        if (loaded)
            std::atexit([] { FcConfigDestroy(config); });
        return loaded;
    }();
    return config;
}

// Lists the installed fonts whose one given property equals the name and asks if there are any.
// FcFontList returns real matches only, whereas FcFontMatch would offer a nearest substitute for a
// missing font. The pattern, object set and font set are released here; the configuration is
// shared and must not be.
bool fontconfigHas(const char* object, const std::string& name) {
    FcConfig* config = fontConfig();
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = objects ? FcFontList(config, pattern, objects) : nullptr;
    bool found = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    if (objects)
        FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Dividing by 255.0 keeps the fraction: 199 gives about 0.78, where integer division would give 0.
DTTextColor rgb(int red, int green, int blue) {
    return DTTextColor{red / 255.0, green / 255.0, blue / 255.0, 1};
}

// The font is left unset so that a token keeps the base run's font. Operators, braces and
// separators get no style and stay in the base colour.
std::optional<DTTextAttributes> colourOfType(DTExpressionCompType type) {
    switch (type) {
    case DTExpressionCompTypeNumber:
    case DTExpressionCompTypeString:
        return DTTextAttributes{std::nullopt, rgb(199, 46, 154)};
    case DTExpressionCompTypeVariable:
        return DTTextAttributes{std::nullopt, rgb(234, 152, 62)};
    case DTExpressionCompTypeFunction:
        return DTTextAttributes{std::nullopt, rgb(0, 112, 182)};
    case DTExpressionCompTypeComments:
        return DTTextAttributes{std::nullopt, rgb(120, 186, 133)};
    default:
        return std::nullopt;
    }
}

} // namespace

// Answers are cached by name, misses included, so a font installed later is not noticed. The lock
// is held during the lookup too, and the heap objects are never freed, so they remain usable while
// statics are destroyed at exit.
bool DTTextFontIsAvailable(const std::string& name) {
    if (name.empty())
        return false;
    static std::mutex* lock = new std::mutex;
    static auto* known = new std::map<std::string, bool>;
    std::lock_guard<std::mutex> guard(*lock);
    auto it = known->find(name);
    if (it != known->end())
        return it->second;
    bool found = fontconfigHas(FC_FAMILY, name) || fontconfigHas(FC_POSTSCRIPT_NAME, name);
    known->emplace(name, found);
    return found;
}

// Walks every run without stopping early because a later one may override. Font and colour are
// settled separately: a base run with both and a token run with only a colour give the base font
// in the token's colour.
DTTextAttributes DTAttributedString::attributesAtIndex(uint64_t index) const {
    DTTextAttributes attributes;
    for (const auto& run : runs) {
        // Testing the location first keeps the subtraction from wrapping below zero, and no end
        // index is added up that could overflow.
        if (index < run.range.location || index - run.range.location >= run.range.length)
            continue;
        if (run.attributes.font)
            attributes.font = run.attributes.font;
        if (run.attributes.color)
            attributes.color = run.attributes.color;
    }
    return attributes;
}

std::optional<DTAttributedString>
DTExpression::attributedStringWithBaseStyleErrorStyleComponetStyle(
    const DTTextAttributes& base, const DTTextAttributes& errorStyle,
    const DTExpressionComponetStyle& componetStyle) const {
    const uint64_t length = utf16_.size();
    if (!componetStyle || length == 0)
        return std::nullopt;
    DTAttributedString out;
    out.string = *originalString();
    out.runs.push_back({KSRange{0, length}, base});
    // With a compile error the tokens are not coloured at all; the base run and at most one error
    // run are the result.
    if (KSError error = lastCompileError()) {
        KSRange range = errorRange(error);
        if (range.found() && range.location < length) {
            // Clips the range to the text: location 8 and length 5 in a text of 10 units leave
            // length 2.
            range.length = std::min(range.length, length - range.location);
            out.runs.push_back({range, errorStyle});
        }
        return out;
    }
    if (!RPNComponents_)
        return out;
    for (const auto& comp : *RPNComponents_) {
        uint64_t start = comp.startCharIndex();
        uint64_t end = comp.endCharIndex();
        // Token ends are inclusive, so an end equal to the length is already outside, and a
        // one-unit token with start and end 3 gets length 1 below.
        if (start > end || end >= length)
            continue;
        if (auto attributes = componetStyle(comp.type()))
            out.runs.push_back({KSRange{start, end - start + 1}, *attributes});
    }
    return out;
}

std::optional<DTAttributedString> DTExpression::defaultAttributedStringWithFontNameFontSize(
    const std::optional<std::string>& fontName, double fontSize) const {
    DTTextFont font{"", fontSize}; // the system font
    // The Courier names are tried only when no name was passed; a passed name that is not
    // available leaves the system font.
    if (fontName) {
        if (DTTextFontIsAvailable(*fontName))
            font.name = *fontName;
    } else if (DTTextFontIsAvailable("Courier-Bold")) {
        font.name = "Courier-Bold";
    } else if (DTTextFontIsAvailable("Courier")) {
        font.name = "Courier";
    }
    DTTextAttributes base{font, rgb(100, 100, 100)};
    DTTextAttributes error{std::nullopt, DTTextColor{1, 0, 0, 1}};
    return attributedStringWithBaseStyleErrorStyleComponetStyle(base, error, colourOfType);
}
