/*
 * Supplies what a direction step shows: names and icons for travel modes and vehicles, the
 * indicator and reminder switches, its bounding rectangle and a debug text. Two constant tables,
 * addressed by mode or vehicle number, feed the static lookups. The step's icon is chosen from its
 * annotation type first, then from vehicle and mode, and the list, grid and detail views share
 * that choice. The indicator and reminder keep no separate flag: each is on exactly while its
 * stored number lies in range. Segments are steps with their own annotation type and inherit all
 * of this.
 */
#include "model/direction/TRMapDirectionStepAnnotation.h"

#include <typeinfo>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRBundleImages.h"
#include "model/shape/TRShapeSupport.h"
#include "platform/Format.h"

namespace {

// A row holds a localization key and a bundle image name. Its position in the table stands for the
// mode or vehicle number, so rows must not be reordered, and a new one needs the matching first or
// last constant adjusted.
struct TravelModeEntry {
    const char* key;
    const char* icon;
};

constexpr const char* kUnknownModeIcon = "detail_travel_mode_unknown";

// Modes 1 .. 5.
constexpr TravelModeEntry kTravelModes[] = {
    {"Directions_Instruction_Mode_Drive", "detail_travel_mode_car"},
    {"Directions_Instruction_Mode_Walk", "detail_travel_mode_walk"},
    {"Directions_Instruction_Mode_Bike", "detail_travel_mode_bike"},
    {"Directions_Instruction_Mode_Transit", "detail_travel_mode_bus"},
    {"Directions_Instruction_Mode_Aircraft", kUnknownModeIcon},
};

// Vehicle types 2 .. 17.
constexpr TravelModeEntry kVerhicleTypes[] = {
    {"Directions_Instruction_Mode_Rail", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_MetroRail", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_Subway", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_Tram", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_Monorail", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_HeavyRail", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_CommuterTrain", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_HighSpeedTrain", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_Bus", "detail_travel_mode_bus"},
    {"Directions_Instruction_Mode_IntercityBus", "detail_travel_mode_bus"},
    {"Directions_Instruction_Mode_Trolleybus", "detail_travel_mode_bus"},
    {"Directions_Instruction_Mode_ShareTaxi", "detail_travel_mode_car"},
    {"Directions_Instruction_Mode_Ferry", "detail_travel_mode_boat"},
    {"Directions_Instruction_Mode_CableCar", "detail_travel_mode_train"},
    {"Directions_Instruction_Mode_GondolaLift", "detail_travel_mode_lift"},
    {"Directions_Instruction_Mode_Funicular", "detail_travel_mode_lift"},
};

// Gives the table row of a mode, or null outside 1 .. 5. Mode 4 less 1 is index 3, the transit
// row. The check comes first because the type is unsigned, and mode 0 would wrap to a huge index.
const TravelModeEntry* travelModeEntry(TRDirectionTravelMode mode) {
    if (mode < TRDirectionTravelModeDriving || mode > TRDirectionTravelModeAircraft)
        return nullptr;
    return &kTravelModes[mode - TRDirectionTravelModeDriving];
}

// Works like travelModeEntry with a first value of 2: type 10 gives index 8, the bus row, while 0,
// 1 and 18 give null.
const TravelModeEntry* verhicleTypeEntry(TRDirectionVerhicleType type) {
    if (type < TRDirectionVerhicleTypeFirst || type > TRDirectionVerhicleTypeLast)
        return nullptr;
    return &kVerhicleTypes[type - TRDirectionVerhicleTypeFirst];
}

// All three limits belong to the enabled range. kRemindRangeMin is also the distance set when a
// reminder is switched on.
constexpr int64_t kIndicatorIndexMax = 100000;
constexpr int64_t kRemindRangeMin = 50;
constexpr int64_t kRemindRangeMax = 5000;

} // namespace

// The static is built once, on the first call, and its address stays the same afterwards. It names
// the parent class and the function that makes a new step.
const TRItemClass& TRMapDirectionStepAnnotation::classObject() {
    static const TRItemClass cls{"TRMapDirectionStepAnnotation", &TRMapAnnotation::classObject(),
                                 &TRItemClassMake<TRMapDirectionStepAnnotation>};
    return cls;
}

TRMapDirectionStepAnnotation::TRMapDirectionStepAnnotation() = default;

TRMapDirectionStepAnnotation::TRMapDirectionStepAnnotation(TRLocationCoordinate coordinate,
                                                           TRCoordinateType type,
                                                           TRAnnotationType annotationType)
    : TRMapAnnotation(coordinate, type, annotationType) {}

// ---- Travel modes and vehicles ----

std::optional<std::string>
TRMapDirectionStepAnnotation::stringForTravelMode(TRDirectionTravelMode mode) {
    // Mode 5 has a name here although its icon is the unknown one; mode 0 has no name at all.
    const TravelModeEntry* entry = travelModeEntry(mode);
    if (!entry)
        return std::nullopt;
    return TRShapeLocalizedString(entry->key);
}

std::shared_ptr<KSImage>
TRMapDirectionStepAnnotation::iconImageForTravelMode(TRDirectionTravelMode mode) {
    // Falls back to an icon name for every unlisted mode, so callers need no case of their own for
    // mode 0.
    const TravelModeEntry* entry = travelModeEntry(mode);
    return TRBundleImageNamed(entry ? entry->icon : kUnknownModeIcon);
}

std::optional<std::string>
TRMapDirectionStepAnnotation::stringForVerticleType(TRDirectionVerhicleType type) {
    const TravelModeEntry* entry = verhicleTypeEntry(type);
    if (!entry)
        return std::nullopt;
    return TRShapeLocalizedString(entry->key);
}

std::shared_ptr<KSImage>
TRMapDirectionStepAnnotation::iconImageForVerticleType(TRDirectionVerhicleType type) {
    // Returns null instead of an unknown icon, which lets iconImageForDetail fall back to the icon
    // of the travel mode.
    const TravelModeEntry* entry = verhicleTypeEntry(type);
    return entry ? TRBundleImageNamed(entry->icon) : nullptr;
}

// Creates the map on the first call, so after that transitDetails() is no longer null even if
// nothing was put in. The step owns the map, and callers must not delete it.
TRItemProperties* TRMapDirectionStepAnnotation::mutableProperties() {
    // Transit steps carry about a dozen details; std::map needs no reserve.
    if (!transitDetails_)
        transitDetails_ = std::make_unique<TRItemProperties>();
    return transitDetails_.get();
}

// ---- Indicator and reminder ----

bool TRMapDirectionStepAnnotation::isIndicatorEnable() const {
    return indicatorIndex_ >= 1 && indicatorIndex_ <= kIndicatorIndexMax;
}

// Switching off forgets the index: a step at 7 that is turned off and on again comes back at 1.
// Switching on also replaces an index above the maximum with 1.
void TRMapDirectionStepAnnotation::setIndicatorEnable(bool enable) {
    if (!enable)
        indicatorIndex_ = 0;
    else if (!isIndicatorEnable())
        indicatorIndex_ = 1;
}

bool TRMapDirectionStepAnnotation::isRemindEnable() const {
    return remindRange_ >= kRemindRangeMin && remindRange_ <= kRemindRangeMax;
}

// An out-of-range distance such as 6000 already counts as off, so switching off leaves it and the
// leaving flag untouched, while switching on replaces it with 50.
void TRMapDirectionStepAnnotation::setRemindEnable(bool enable) {
    bool enabled = isRemindEnable();
    if (enable && !enabled) {
        remindRange_ = kRemindRangeMin;
    } else if (!enable && enabled) {
        isRemindForLeaving_ = false;
        remindRange_ = 0;
    }
}

// ---- Icons and geometry ----

std::shared_ptr<KSImage> TRMapDirectionStepAnnotation::iconImageForDetail() const {
    // Since the list and grid icons come from here too, a step that hides its map icon has none in
    // those views either.
    if (!needDisplayIconOnMap())
        return nullptr;
    switch (annotationType()) {
    case TRAnnotationTypeRouteStart:
        return TRBundleImageNamed("marker_route_start");
    case TRAnnotationTypeRoutePass:
        return TRBundleImageNamed("marker_route_pass");
    case TRAnnotationTypeRouteEnd:
        return TRBundleImageNamed("marker_route_end");
    case TRAnnotationTypeRouteStep:
        // A transit step prefers the icon of its vehicle. With vehicle type 0 the lookup gives
        // null, and the travel mode below supplies the bus icon.
        if (travelMode_ == TRDirectionTravelModeTransit) {
            if (std::shared_ptr<KSImage> icon = iconImageForVerticleType(verhicleType_))
                return icon;
        }
        return iconImageForTravelMode(travelMode_);
    // Reached by segments, type 14, among others, which therefore have no icon.
    default:
        return nullptr;
    }
}

std::shared_ptr<KSImage> TRMapDirectionStepAnnotation::defaultIconImageForList() const {
    return iconImageForDetail();
}

std::shared_ptr<KSImage> TRMapDirectionStepAnnotation::iconImageForList() const {
    return iconImageForDetail();
}

std::shared_ptr<KSImage> TRMapDirectionStepAnnotation::iconImageForGrid() const {
    return iconImageForDetail();
}

TRMapRect
TRMapDirectionStepAnnotation::boundingMapRectForProjection(TRMapProjectionID projection) const {
    // The cast gives null both when there is no next item and when it is of another kind; the step
    // then covers only what a plain annotation does. A following segment passes the cast, as it is
    // a step too.
    auto next = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(nextItem());
    if (!next)
        return TRMapAnnotation::boundingMapRectForProjection(projection);
    // Each step is converted with its own coordinate type and region, so two steps recorded
    // differently still end up in the same projection.
    auto mapPoint = [projection](const TRMapDirectionStepAnnotation& step) {
        TRCoordinate3D c = step.recordCoordinate();
        return TRMapPointForCoordinateInProjection(c.type, projection, step.regionID(),
                                                   c.latlng.latitude, c.latlng.longitude);
    };
    // Built from the two step positions alone; the line's points between them are not looked at.
    return TRMapRectMakeWithMapPoints(mapPoint(*this), mapPoint(*next));
}

std::string TRMapDirectionStepAnnotation::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // Removes the last character of the base text, its closing brace, so that the fields can be
    // appended before the brace added at the end. The base text must not be empty, as pop_back on
    // an empty string is undefined.
    text.pop_back();
    text += "  ---- TRMapDirectionStepAnnotation ----\n";
    // The arguments must keep the order of the format, and the 64-bit values are cast to match
    // %llu and %lld exactly.
    text += KSFormat(
        "  travelMode: %u, verhicleType: %u, duration: %d, distance: %d, indexInRoute: %d, "
        "indexInLeg: %d, segmentIndex: %d, distanceFinished: %d, distanceLeft: %d, "
        "durationFinished: %d, durationLeft: %d, range: (%llu, %llu), indicatorIndex: %lld, "
        "remindRange: %lld, remindForLeaving: %d, nextSpeech: %f\n",
        unsigned(travelMode_), unsigned(verhicleType_), durationInSeconds_, distanceInMeters_,
        indexInRoute_, indexInLeg_, segmentIndex_, distanceFinishedInMeters_, distanceLeftInMeters_,
        durationFinishedInSeconds_, durationLeftInSeconds_,
        (unsigned long long)indexRangeInPoints_.location,
        (unsigned long long)indexRangeInPoints_.length, (long long)indicatorIndex_,
        (long long)remindRange_, int(isRemindForLeaving_), distanceForNextSpeechNotification_);
    // The heading is printed for each transit step, with an empty list when no detail was set.
    if (travelMode_ == TRDirectionTravelModeTransit) {
        std::string details;
        if (transitDetails_) {
            for (const auto& [propertyID, value] : *transitDetails_)
                details +=
                    KSFormat("%llu = %@; ", (unsigned long long)propertyID, value.stringValue());
        }
        text += KSFormat("  ---- TransitDetails:\n  %@\n", details);
    }
    return text + "}";
}

// ---- Segment ----

const TRItemClass& TRMapDirectionSegmentAnnotation::classObject() {
    // Names the step class as parent, not TRMapAnnotation, so the chain of classes matches the C++
    // inheritance.
    static const TRItemClass cls{"TRMapDirectionSegmentAnnotation",
                                 &TRMapDirectionStepAnnotation::classObject(),
                                 &TRItemClassMake<TRMapDirectionSegmentAnnotation>};
    return cls;
}

// The default step constructor leaves the annotation type at 0, so the segment type has to be set
// here; the other constructor passes it to the base.
TRMapDirectionSegmentAnnotation::TRMapDirectionSegmentAnnotation() {
    setAnnotationType(TRAnnotationTypeRouteSegment);
}

TRMapDirectionSegmentAnnotation::TRMapDirectionSegmentAnnotation(TRLocationCoordinate coordinate,
                                                                 TRCoordinateType type)
    : TRMapDirectionStepAnnotation(coordinate, type, TRAnnotationTypeRouteSegment) {}
