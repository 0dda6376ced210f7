#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/values/DTValue.h"

// Built-in properties of items: ids up to 10000 are reserved for them, and
// each id has one fixed raw type, so a stored value needs no type of its own.
using TRSystemPropertyID = uint64_t;

inline constexpr TRSystemPropertyID TRSystemPropertyIDRegion = 1; // blob of the coordinate region
inline constexpr TRSystemPropertyID TRSystemPropertyIDNote = 2;
inline constexpr TRSystemPropertyID TRSystemPropertyIDImageURL = 3;
inline constexpr TRSystemPropertyID TRSystemPropertyIDURL = 4;
inline constexpr TRSystemPropertyID TRSystemPropertyIDTimeZoneOffset = 10; // seconds, int32
// Place details.
inline constexpr TRSystemPropertyID TRSystemPropertyIDPlaceType = 100;
inline constexpr TRSystemPropertyID TRSystemPropertyIDAddress = 101;
inline constexpr TRSystemPropertyID TRSystemPropertyIDVicinity = 102;
inline constexpr TRSystemPropertyID TRSystemPropertyIDPhone = 103;
inline constexpr TRSystemPropertyID TRSystemPropertyIDInternationalPhone = 104;
inline constexpr TRSystemPropertyID TRSystemPropertyIDReference = 105;
inline constexpr TRSystemPropertyID TRSystemPropertyIDWebUrl = 107;
inline constexpr TRSystemPropertyID TRSystemPropertyIDStreet = 108;
inline constexpr TRSystemPropertyID TRSystemPropertyIDStreetNumber = 109;
inline constexpr TRSystemPropertyID TRSystemPropertyIDRoute = 110;
inline constexpr TRSystemPropertyID TRSystemPropertyIDCity = 111;
inline constexpr TRSystemPropertyID TRSystemPropertyIDState = 112;
inline constexpr TRSystemPropertyID TRSystemPropertyIDZipCode = 113;
inline constexpr TRSystemPropertyID TRSystemPropertyIDCountry = 114;
inline constexpr TRSystemPropertyID TRSystemPropertyIDSubLocality = 115;
inline constexpr TRSystemPropertyID TRSystemPropertyIDPlaceName = 116;
inline constexpr TRSystemPropertyID TRSystemPropertyIDArea = 117; // used in place of the state
inline constexpr TRSystemPropertyID TRSystemPropertyIDISOCountryCode = 118;
// Tracks and routes.
inline constexpr TRSystemPropertyID TRSystemPropertyIDTrackCreator = 200;
inline constexpr TRSystemPropertyID TRSystemPropertyIDStartTime = 201;    // seconds since 1970
inline constexpr TRSystemPropertyID TRSystemPropertyIDDuration = 210;     // seconds
inline constexpr TRSystemPropertyID TRSystemPropertyIDStepDistance = 211; // metres
inline constexpr TRSystemPropertyID TRSystemPropertyIDTravelMode = 220;
inline constexpr TRSystemPropertyID TRSystemPropertyIDRouteCopyright = 225;
inline constexpr TRSystemPropertyID TRSystemPropertyIDRouteWarning = 226;
inline constexpr TRSystemPropertyID TRSystemPropertyIDRouteSummary = 227;
inline constexpr TRSystemPropertyID TRSystemPropertyIDStepFirstPointIndex = 251;
inline constexpr TRSystemPropertyID TRSystemPropertyIDStepPointCount = 252;
// Imported network links, feature-class rules.
inline constexpr TRSystemPropertyID TRSystemPropertyIDNetworkLinkAddress = 400;
inline constexpr TRSystemPropertyID TRSystemPropertyIDRuleCondition = 600;
// GIS layers.
inline constexpr TRSystemPropertyID TRSystemPropertyIDLayerZOrder = 700;
inline constexpr TRSystemPropertyID TRSystemPropertyIDLayerMaximumZoom = 701;
inline constexpr TRSystemPropertyID TRSystemPropertyIDLayerMinimumZoom = 702;
// Requests of online tiled maps.
inline constexpr TRSystemPropertyID TRSystemPropertyIDTileReferer = 800;
inline constexpr TRSystemPropertyID TRSystemPropertyIDTilePostMethod = 801; // "P" for POST
inline constexpr TRSystemPropertyID TRSystemPropertyIDTileUserName = 802;
inline constexpr TRSystemPropertyID TRSystemPropertyIDTilePassword = 803;

// The id's raw type; 0 when the id is not a system property.
DTValueRawType rawTypeForSystemPropertyID(TRSystemPropertyID propertyID);

// A stored value read in the id's raw type and its default intent: nil for
// nil bytes or an id that is not a system property, the null value when the
// length does not fit a fixed-size type.
std::optional<DTValue> valueFromUserSystemPropertyBlobOfPropertyID(DTBytesView blob,
                                                                   TRSystemPropertyID propertyID);

// A value for the id when its raw type is the one named; otherwise the null
// value (logged for the first three).
DTValue doubleValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID, double value);
DTValue int32ValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID, int32_t value);
DTValue stringValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID,
                                           std::optional<std::string_view> value);
DTValue blobValueOfSystemPropertyIDValue(TRSystemPropertyID propertyID, DTBytesView value);

// The localized title; nil for ids without one.
std::optional<std::string> TRSystemPropertyTitle(TRSystemPropertyID propertyID);
