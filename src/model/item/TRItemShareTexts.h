#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/plane/KSGTypes.h"
#include "platform/Value.h"

class TRItem;
class TRPropertyRelationItem;

// The texts items leave the program as: a rich HTML description (mail
// bodies, KML descriptions), a plain text and a short SMS text with a
// place link. The builder asks the item's share hooks (its properties for
// sharing, a front part and a footer), which depend on the item's class:
// points, screenshots and text overlays fill them here, lines and routes
// answer their own.

// Localized name and value text, in order.
using TRShareProperties = std::vector<std::pair<std::string, std::string>>;

// Options of the rich description; the comments give the option keys of
// the callers (mail share: 4 and 5; KML export: all).
struct TRRichDescriptionOptions {
    // Renders a photo property: its HTML, and the picture's metadata when
    // it has some.
    using PhotoPropertyRenderer = std::function<std::string(
        const TRPropertyRelationItem& relation, std::optional<platform::Dictionary>* metadata)>;

    std::optional<std::string> pictureSource;            // 0: URL or relative path
    uint32_t pictureLargestSide = 0;                     // 1: 0 means 400
    std::optional<platform::Dictionary> pictureMetadata; // 2: EXIF, TIFF, GPS
    bool cameraDataTables = false;                       // 3
    bool notes = false;                                  // 4
    bool customProperties = false;                       // 5
    PhotoPropertyRenderer photoPropertyRenderer;         // 6
};

// The CSS transform that shows a picture of an orientation upright within a
// box, and the size it is shown at. The drawing layer binds it; unbound,
// pictures are shown in the plain form.
using TRShareImageOrientationTransform = std::function<std::optional<std::string>(
    int64_t orientation, double imageWidth, double imageHeight, double boxWidth, double boxHeight,
    KSGSize* fittedSize)>;
void TRSetShareImageOrientationTransform(TRShareImageOrientationTransform transform);

namespace TRItemShareTexts {

// The shared style block, its table rule filled in (or empty).
std::string styleBlock(const std::string& tableRule);

// The item's hooks.
TRShareProperties propertiesForShare(const TRItem& item);
std::optional<std::string>
frontPartOfFormatedRichDescriptionForShareWithOptions(const TRItem& item,
                                                      const TRRichDescriptionOptions& options);
std::string formatedRichDescriptionFooterForShare(const TRItem& item);

// Camera pairs of a picture's metadata; nil without metadata.
std::optional<TRShareProperties>
richDecriptionNameValuePairsForPhotoMetadata(const std::optional<platform::Dictionary>& metadata);
// A "table" of the pairs, `perRow` (1 or 2) pairs to a row, in a div of the
// id and class; nil without pairs.
std::optional<std::string> nameValueTableDiv(const std::optional<std::string>& elementID,
                                             const std::string& elementClass,
                                             const TRShareProperties& pairs, int perRow);

std::string formatedRichDescriptionForShareWithOptions(const TRItem& item,
                                                       const TRRichDescriptionOptions& options);
std::string formatedSimpleDescription(const TRItem& item);
std::string formatedSMSDescription(const TRItem& item);

} // namespace TRItemShareTexts
