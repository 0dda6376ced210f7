#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/collections/KSIntegerSet.h"

// The text form of a set of zoom levels: the levels in ascending order
// joined by "," ("3,5,7"). Tile sources and download conditions keep their
// zoom levels this way.

// Nothing for no set; the empty text for an empty set.
std::optional<std::string> TRZoomLevelSetToString(const KSIntegerSet* set);
// Nothing for no text; an empty set for the empty text. Integers are read
// one after another, each optionally followed by ","; reading stops where
// no integer follows ("3;5" gives only 3).
std::shared_ptr<KSIntegerSet> TRZoomLevelSetFromString(const std::optional<std::string>& text);
