#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

// The lines of information drawn under an exported photo, from its image
// properties: latitude, date, longitude (in the user's coordinate format),
// then title, subject, description and the comment or, without one, the
// camera model (marked with the app icon when the photo was taken by this
// app). Nil when there is nothing to show.
std::optional<std::vector<std::string>>
TRPhotoInfoTextsFromMetadata(const platform::Dictionary& properties);
