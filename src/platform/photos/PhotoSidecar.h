#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/photos/PhotoLibrary.h"

// The JSON file beside each media file of the folder-backed photo library
// ("<media file>.asset.json"): what the library knows of the asset beyond
// its bytes. Written by the library, but the folder is the user's, so the
// reader takes any bytes.
namespace platform::photos {

inline constexpr const char* PhotoSidecarSuffix = ".asset.json";

struct PhotoSidecar {
    std::string localIdentifier;
    double creationDate = 0;
    std::optional<Coordinate> location;
    AssetMediaType mediaType = AssetMediaTypeUnknown;
    double duration = 0;
    bool favorite = false;
    // File name (in the same folder) of the unedited original of an edited
    // photo.
    std::optional<std::string> original;
    bool operator==(const PhotoSidecar&) const = default;
};

// Nothing for bytes that are no JSON object or lack a local identifier.
// Fields of the wrong kind read as absent: a location must be valid, a
// media type 0..3, numbers finite (a duration not negative), the original a
// plain file name (no folder part), so a sidecar never points outside its
// album.
std::optional<PhotoSidecar> PhotoSidecarParse(std::string_view bytes);
std::string PhotoSidecarJSON(const PhotoSidecar& sidecar);
// Whether the name is one file name inside a folder: not empty, not "." or
// "..", no slash and no NUL.
bool PhotoSidecarIsPlainFileName(std::string_view name);

} // namespace platform::photos
