/*
 * Turns a colour or a peer identifier into JSON bytes and back. Both writers go through archive,
 * which wraps one field and a class name in a dictionary. Both readers go through unarchive, which
 * hands back the field only when that shape and class match, and then check the type of the field
 * themselves. Input that fails a check gives nullopt.
 */
#include "platform/KeyedArchiver.h"

#include <cmath>
#include <string_view>

namespace platform::KeyedArchiver {

namespace {

const char* kClassKey = "$class";
const char* kColorClass = "Color";
const char* kPeerIDClass = "PeerID";

std::optional<Bytes> archive(const char* className, const char* field, Value value) {
    Value root(Dictionary{{kClassKey, Value(className)}, {field, std::move(value)}});
    std::string text = root.toJSON();
    return Bytes(text.begin(), text.end());
}

// The field of an archive of exactly the expected class, else null.
Value unarchive(const Bytes& data, const char* className, const char* field) {
    auto root =
        Value::fromJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // The count must be exactly two, the class and the field, so an archive with an extra key is
    // refused.
    if (!root || !root->isDictionary() || root->count() != 2)
        return Value();
    const Value& cls = (*root)[kClassKey];
    if (!cls.isString() || cls.string() != className)
        return Value();
    return (*root)[field];
}

} // namespace

std::optional<Bytes> archivedDataWithColor(const Color& color) {
    Array rgba;
    for (double c : {color.red, color.green, color.blue, color.alpha}) {
        // JSON has no way to write NaN or infinity, so one such component refuses the whole
        // colour.
        if (!std::isfinite(c))
            return std::nullopt;
        rgba.push_back(Value(c));
    }
    return archive(kColorClass, "rgba", Value(std::move(rgba)));
}

std::optional<Color> unarchivedColorFromData(const Bytes& data) {
    Value rgba = unarchive(data, kColorClass, "rgba");
    if (!rgba.isArray() || rgba.array().size() != 4)
        return std::nullopt;
    // Filled in the order the writer used: red, green, blue, alpha.
    double c[4];
    for (size_t i = 0; i < 4; ++i) {
        const Value& v = rgba.array()[i];
        if (!v.isNumber() || !std::isfinite(v.doubleValue()))
            return std::nullopt;
        c[i] = v.doubleValue();
    }
    return Color{c[0], c[1], c[2], c[3]};
}

std::optional<Bytes> archivedDataWithPeerID(const std::string& peerID) {
    return archive(kPeerIDClass, "displayName", Value(peerID));
}

std::optional<std::string> unarchivedPeerIDFromData(const Bytes& data) {
    Value name = unarchive(data, kPeerIDClass, "displayName");
    if (!name.isString())
        return std::nullopt;
    return name.string();
}

} // namespace platform::KeyedArchiver
