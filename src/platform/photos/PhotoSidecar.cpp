/*
 * Converts an asset's sidecar between its struct and JSON text. Reading is strict about the object
 * and its identifier but lenient about the rest: a field that fails its check keeps the struct's
 * default and the other fields still count. The helpers return nothing instead of throwing, so one
 * bad value does not lose the whole sidecar.
 */
#include "platform/photos/PhotoSidecar.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace platform::photos {

namespace {

using json = nlohmann::json;

std::optional<double> finiteNumber(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    double value = it->get<double>();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<Coordinate> locationOf(const json& object) {
    auto it = object.find("location");
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    auto latitude = finiteNumber(*it, "latitude");
    auto longitude = finiteNumber(*it, "longitude");
    if (!latitude || !longitude)
        return std::nullopt;
    Coordinate c{*latitude, *longitude};
    // The default coordinate (-180, -180) fails here, as its latitude is below -90, so a stored
    // invalid coordinate reads back as no location.
    if (!CoordinateIsValid(c))
        return std::nullopt;
    return c;
}

} // namespace

bool PhotoSidecarIsPlainFileName(std::string_view name) {
    // A JSON string can hold an escaped NUL, which would cut the name short once it is used as a C
    // path.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<PhotoSidecar> PhotoSidecarParse(std::string_view bytes) {
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // fails the next test.
    json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    auto id = object.find("localIdentifier");
    if (id == object.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return std::nullopt;
    PhotoSidecar sidecar;
    sidecar.localIdentifier = id->get<std::string>();
    sidecar.creationDate = finiteNumber(object, "creationDate").value_or(0);
    sidecar.location = locationOf(object);
    if (auto type = finiteNumber(object, "mediaType"))
        if (*type == 1.0 || *type == 2.0 || *type == 3.0)
            sidecar.mediaType = static_cast<AssetMediaType>(int64_t(*type));
    if (auto duration = finiteNumber(object, "duration"); duration && *duration >= 0)
        sidecar.duration = *duration;
    if (auto favorite = object.find("favorite"); favorite != object.end() && favorite->is_boolean())
        sidecar.favorite = favorite->get<bool>();
    if (auto original = object.find("original"); original != object.end() && original->is_string())
        if (PhotoSidecarIsPlainFileName(original->get_ref<const std::string&>()))
            sidecar.original = original->get<std::string>();
    return sidecar;
}

std::string PhotoSidecarJSON(const PhotoSidecar& sidecar) {
    json object = json::object();
    object["localIdentifier"] = sidecar.localIdentifier;
    // A NaN or infinity is dumped as null, which finiteNumber treats as absent, so the date reads
    // back as 0.
    object["creationDate"] = sidecar.creationDate;
    if (sidecar.location)
        object["location"] = {{"latitude", sidecar.location->latitude},
                              {"longitude", sidecar.location->longitude}};
    object["mediaType"] = int64_t(sidecar.mediaType);
    object["duration"] = sidecar.duration;
    object["favorite"] = sidecar.favorite;
    if (sidecar.original)
        object["original"] = *sidecar.original;
    // Replacement characters instead of an exception: a sidecar is written
    // even for a name that is not valid UTF-8.
    return object.dump(2, ' ', false, json::error_handler_t::replace);
}

} // namespace platform::photos
