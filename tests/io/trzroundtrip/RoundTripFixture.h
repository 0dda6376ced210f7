#pragma once

#include <cstdint>
#include <string>

#include "platform/KSError.h"

namespace tervio::test {

// What the round trip selects and what it must bring along, as ids of the
// shared store that built it.
struct RoundTripFixture {
    // The selection: two categories below the user root.
    uint64_t surveyID = 0;
    uint64_t networkID = 0;
    // Survey: a placemark with a built-in icon and a photo, one with an icon
    // keyed by its web link and a photo (hidden on the map), a polyline with
    // a file value and a photo value, and a physical link between the two
    // placemarks.
    uint64_t wellID = 0;
    uint64_t gateID = 0;
    uint64_t trackID = 0;
    // Network: a shortcut to a placemark outside the selection, an image
    // overlay, and a placemark bound to a feature class (two private fields
    // with values, one rule) linked to the polyline.
    uint64_t shortcutID = 0;
    uint64_t overlayID = 0;
    uint64_t hydrantID = 0;
    // Outside the selection: the shortcut's target in a third category,
    // and the feature class below the user root.
    uint64_t elsewhereID = 0;
    uint64_t depotID = 0;
    uint64_t featureClassID = 0;
    uint64_t ruleID = 0;

    uint64_t builtInIconID = 0;
    uint64_t webIconID = 0;
    std::string webIconURL;
    uint64_t reportPropertyID = 0;
    uint64_t snapshotPropertyID = 0;
};

// Builds the items above in the open shared store with the store's own
// operations, from pictures and a document it writes into `scratchFolder`.
// Answers NO with the error of the first step that failed.
bool buildRoundTripFixture(const std::string& scratchFolder, RoundTripFixture* fixture,
                           KSError* error);

} // namespace tervio::test
