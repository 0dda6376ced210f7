#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/style/TRFeatureStyle.h"

class KSImage;

// The row images of the style catalogue, by the style's group: the two
// behaviour styles have their own, places, lines, shapes and text overlays
// one each. Nil for unknown ids.
std::optional<std::string> TRFeatureStyleIconNameForStyleOfID(TRFeatureStyleID styleID,
                                                              bool highlighted);
std::shared_ptr<KSImage> TRFeatureStyleIconForStyleOfID(TRFeatureStyleID styleID);
std::shared_ptr<KSImage> TRFeatureStyleHightlightedIconForStyleOfID(TRFeatureStyleID styleID);
