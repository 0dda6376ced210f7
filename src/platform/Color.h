#pragma once

namespace platform {

// The platform's colour object: red, green, blue and alpha, each 0..1. The
// drawing layer paints with it and the settings archive it.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const Color&) const = default;

    static Color colorWithRGBA(double red, double green, double blue, double alpha) {
        return Color{red, green, blue, alpha};
    }
    static Color whiteColor() { return Color{1, 1, 1, 1}; }
    static Color clearColor() { return Color{0, 0, 0, 0}; }
    static Color white(double white, double alpha = 1) { return Color{white, white, white, alpha}; }
    static Color rgb(int red, int green, int blue, double alpha = 1) {
        return Color{red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
};

} // namespace platform
