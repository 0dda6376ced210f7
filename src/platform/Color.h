#pragma once

#include <optional>

#include "platform/Value.h"

namespace platform {

// The platform's colour object: red, green, blue and alpha, each 0..1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static Color colorWithRGBA(double red, double green, double blue, double alpha) {
        return Color{red, green, blue, alpha};
    }
    static Color whiteColor() { return Color{1, 1, 1, 1}; }
    static Color clearColor() { return Color{0, 0, 0, 0}; }

    bool operator==(const Color&) const = default;
};

// Keyed archives of our own format: the object's class name and its fields
// as JSON text in the bytes. Reading checks the class, as secure decoding
// does, and refuses anything else.
namespace KeyedArchiver {

// nullopt when the colour cannot be archived (a component not finite).
std::optional<Bytes> archivedDataWithColor(const Color& color);
std::optional<Color> unarchivedColorFromData(const Bytes& data);

// The wireless transfer's peer identifier, carried as its text.
std::optional<Bytes> archivedDataWithPeerID(const std::string& peerID);
std::optional<std::string> unarchivedPeerIDFromData(const Bytes& data);

} // namespace KeyedArchiver

} // namespace platform
