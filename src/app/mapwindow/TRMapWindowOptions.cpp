/*
 * Turns the argument strings into an options struct and holds the usage text. The parser walks the
 * list once, checks each value by itself as it comes, and checks size and scale together only
 * after the loop, because they may come in either order. Everything is gathered in a local struct
 * that is copied out as the last step, so a refused command line leaves the caller's options as
 * they were.
 */
#include "app/mapwindow/TRMapWindowOptions.h"
#include "app/options/TRCommandLineOption.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "platform/Format.h"

namespace {

// The largest side of a window or picture in points, and the largest scale.
constexpr double kMapWindowMaxSide = 8192;
constexpr double kMapWindowMaxScale = 4;
// The largest side of a picture in pixels: a bitmap of 1 GiB at most, below
// what the drawing library can make, so a picture too large for memory is
// refused here rather than failing or exhausting memory while drawn.
constexpr double kMapWindowMaxPixelSide = 16384;

// The whole text must be one finite number. from_chars ignores the locale and takes no leading
// space or plus sign; "12px" is refused because reading stops at the "p", and "inf" or "nan" parse
// but fail the finite check.
std::optional<double> mapWindowNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "WxH", both whole points from 1 to the largest side.
bool mapWindowParseSize(const std::string& text, double* width, double* height) {
    // Splits at the first "x": "800x600x2" leaves "600x2" for the height, which is refused as a
    // number, and "800x" leaves an empty text, refused as well.
    size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    auto w = mapWindowNumber(text.substr(0, x));
    auto h = mapWindowNumber(text.substr(x + 1));
    // A fraction is refused because rounding down changes it: 800.5 becomes 800. An empty optional
    // fails before it is read.
    auto whole = [](const std::optional<double>& v) {
        return v && *v >= 1 && *v <= kMapWindowMaxSide && std::floor(*v) == *v;
    };
    if (!whole(w) || !whole(h))
        return false;
    *width = *w;
    *height = *h;
    return true;
}

} // namespace

bool TRMapWindowParseArguments(const std::vector<std::string>& arguments,
                               TRMapWindowOptions* options, std::string* message) {
    TRMapWindowOptions parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name;
        std::string value;
        // The index goes in by pointer so that the reader can step over a value given as an
        // argument of its own.
        const TRCommandLineRead read = TRCommandLineReadOption(
            arguments, &i,
            {{"--help", &parsed.showHelp}, {"-h", &parsed.showHelp}, {"--headless", &parsed.headless}},
            {"--snapshot", "--size", "--scale"}, &name, &value, message);
        if (read == TRCommandLineRead::Failed)
            return false;
        // The reader has already set the flag in the local struct. Parsing goes on even after
        // "--help", so a bad argument behind it still fails the whole line.
        if (read == TRCommandLineRead::Flag)
            continue;
        if (name == "--snapshot") {
            // An empty path stands for the window, so "--snapshot=" would silently open one
            // instead of making a picture.
            if (value.empty()) {
                *message = "--snapshot needs a file";
                return false;
            }
            parsed.snapshotPath = value;
        } else if (name == "--size") {
            if (!mapWindowParseSize(value, &parsed.width, &parsed.height)) {
                *message = KSFormat("--size needs WIDTHxHEIGHT in points (1 to %.0f), not %@",
                                    kMapWindowMaxSide, value);
                return false;
            }
        } else {
            // Only "--scale" is left here of the three names that take a value; a fourth name in
            // that list needs its own branch above. When an option is repeated, the last value
            // wins.
            auto scale = mapWindowNumber(value);
            if (!scale || *scale <= 0 || *scale > kMapWindowMaxScale) {
                *message = KSFormat("--scale needs a number above 0 and at most %.0f, not %@",
                                    kMapWindowMaxScale, value);
                return false;
            }
            parsed.scale = *scale;
        }
    }
    // Tests the longer side in pixels, rounded up. 8192 points at scale 2 give exactly 16384 and
    // pass; at scale 3 they give 24576 and are refused. This holds without "--snapshot" too,
    // although the window does not use the scale.
    if (std::ceil(std::max(parsed.width, parsed.height) * parsed.scale) > kMapWindowMaxPixelSide) {
        *message = KSFormat("--size %.0fx%.0f at --scale %g makes a picture over %.0f pixels wide "
                            "or high",
                            parsed.width, parsed.height, parsed.scale, kMapWindowMaxPixelSide);
        return false;
    }
    *options = parsed;
    return true;
}

// The defaults named in the text are typed by hand, so a change to those in TRMapWindowOptions has
// to be repeated here.
std::string TRMapWindowUsage() {
    return "Usage: tervio --map [--size WxH] [--headless] [--snapshot FILE.png [--scale N]]\n"
           "Shows the items of the store that are shown on the map over the base map\n"
           "(Library/BaseMaps.json), in a window when a display is there. Drag to pan,\n"
           "Ctrl+wheel or a touchpad pinch to zoom.\n"
           "  --size WxH        the window or picture in points (default 800x600)\n"
           "  --snapshot FILE   draws the map once into a PNG file and ends, no window\n"
           "  --scale N         pixels per point of the picture (default 2)\n"
           "  --headless        never opens a window\n"
           "  --help            this text\n";
}
