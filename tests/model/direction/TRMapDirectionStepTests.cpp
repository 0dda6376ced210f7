/*
 * Checks what direction steps and segments hand to lists, the map and speech: texts, icons,
 * reminder and indicator settings, bounds and transit properties. makeStep builds a step at a
 * fixed place, and the fixture fixes the distance unit so that distance texts can be predicted.
 * Many cases sit in tables, where a fresh step per row keeps one row from affecting the next. Two
 * helpers stand in for the surroundings: a recorder replaces the global bundle image loader, and a
 * small parent item gives steps their neighbours.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/image/KSImage.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/item/TRBundleImages.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Distances in metres, so the texts are predictable.
constexpr int8_t kMeters = 3;

// Asks for the short form because the travel texts contain that one; other flags would give a text
// that differs from the step's.
std::string distanceText(double meters) {
    return TRMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
               float(meters), kMeters, true, 0)
        .value_or("?");
}

// Title and subtitle are passed on as they are, so a test can tell a missing text (nullopt) from
// an empty one. BoundsReachTheNextStep repeats the coordinate 48.1, 11.5 for its expected points,
// so change both together.
std::shared_ptr<TRMapDirectionStepAnnotation>
makeStep(TRAnnotationType type, std::optional<std::string> title = std::nullopt,
         std::optional<std::string> subtitle = std::nullopt) {
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(TRLocationCoordinate{48.1, 11.5},
                                                               TRCoordinateTypeReal, type);
    step->setTitle(std::move(title));
    step->setSubtitle(std::move(subtitle));
    return step;
}

class DirectionStep : public ::testing::Test {
protected:
    // The settings object is shared, so the format is set before each test and does not depend on
    // what ran earlier.
    void SetUp() override { TRSettingsDAO::sharedDAO().setDistanceFormat(kMeters); }
};

// ---- Texts ----

TEST_F(DirectionStep, TravelTextNeedsOneMetre) {
    auto step = makeStep(TRAnnotationTypeRouteStep);
    step->setTravelMode(TRDirectionTravelModeWalking);
    // Below one metre there is no text at all, not one reading "0 m".
    step->setDistanceInMeters(0);
    EXPECT_EQ(step->instructionForDistance(), std::nullopt);
    step->setDistanceInMeters(1);
    EXPECT_EQ(step->instructionForDistance(),
              KSFormat(localized("Directions_Instruction_Format_BySelf"),
                       localized("Directions_Instruction_Mode_Walk"), distanceText(1)));
}

TEST_F(DirectionStep, TravelTextsByMeans) {
    // The vehicle word is first wrapped in its own phrase, and the result then fills the place of
    // the means in the travel sentence.
    std::string bus = KSFormat(localized("Directions_Instruction_TravelWith"),
                               localized("Directions_Instruction_Mode_Bus"));
    std::string duration =
        TRMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(600, 2, true)
            .value_or("?");
    // A transit step with a duration is told by its duration, and with its stops if that text is
    // not empty. Everything else is told by distance: the driving row gives 1500 m although it has
    // 600 s. Vehicle 18 has no word, so the transit mode's word steps in, and mode 9 falls back to
    // the word for unknown.
    struct Case {
        TRDirectionTravelMode mode;
        TRDirectionVerhicleType vehicle;
        int32_t seconds;
        std::optional<std::string> stops;
        std::string expected;
    } cases[] = {
        // A transit ride of 0 s is told by its distance.
        {TRDirectionTravelModeTransit, 10, 0, std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_BySelf"), bus, distanceText(1500))},
        {TRDirectionTravelModeTransit, 10, 600, std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_ByTransit"), bus, duration)},
        {TRDirectionTravelModeTransit, 10, 600, "7",
         KSFormat(localized("Directions_Instruction_Format_ByTransitWithStops"), bus, duration,
                  "7")},
        {TRDirectionTravelModeTransit, 10, 600, "",
         KSFormat(localized("Directions_Instruction_Format_ByTransit"), bus, duration)},
        // Without a vehicle text the mode names the means.
        {TRDirectionTravelModeTransit, 18, 600, std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_ByTransit"),
                  localized("Directions_Instruction_Mode_Transit"), duration)},
        // Only transit steps name their vehicle.
        {TRDirectionTravelModeDriving, 10, 600, std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_BySelf"),
                  localized("Directions_Instruction_Mode_Drive"), distanceText(1500))},
        {TRDirectionTravelModeAircraft, 0, 600, std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_BySelf"),
                  localized("Directions_Instruction_Mode_Aircraft"), distanceText(1500))},
        {9, 0, 600, std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_BySelf"),
                  localized("Directions_Instruction_Mode_Unknown"), distanceText(1500))},
    };
    for (const Case& c : cases) {
        auto step = makeStep(TRAnnotationTypeRouteStep);
        step->setTravelMode(c.mode);
        step->setVerhicleType(c.vehicle);
        step->setDistanceInMeters(1500);
        step->setDurationInSeconds(c.seconds);
        // Rows without stops leave the property unset, which is a different input from the row
        // that sets it to an empty string.
        if (c.stops)
            step->setStringPropertyValueForID(*c.stops, TRDirectionPropertyNumberOfStops);
        EXPECT_EQ(step->instructionForDistance(), c.expected)
            << c.mode << " " << c.vehicle << " " << c.seconds;
    }
}

// The subtitle wins over the title, and the title over a default text. Start and end steps put the
// title into a sentence, while a plain step shows it bare: "Town Hall" alone is formatted as an
// arrival, but with "Park on the left" as subtitle only that subtitle appears. Empty texts count
// as missing.
TEST_F(DirectionStep, TurningTextOfEachKind) {
    struct Case {
        TRAnnotationType type;
        std::optional<std::string> title;
        std::optional<std::string> subtitle;
        std::string expected;
    } cases[] = {
        {TRAnnotationTypeRouteEnd, std::nullopt, std::nullopt,
         localized("Directions_Instruction_Format_ArrivedHere")},
        {TRAnnotationTypeRouteEnd, "", "", localized("Directions_Instruction_Format_ArrivedHere")},
        {TRAnnotationTypeRouteEnd, "Town Hall", std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_Arrived"), "Town Hall")},
        {TRAnnotationTypeRouteEnd, "Town Hall", "Park on the left", "Park on the left"},
        {TRAnnotationTypeRouteStart, std::nullopt, std::nullopt,
         localized("Directions_Instruction_Format_StartHere")},
        {TRAnnotationTypeRouteStart, "Station", std::nullopt,
         KSFormat(localized("Directions_Instruction_Format_Start"), "Station")},
        {TRAnnotationTypeRouteStep, "Main St", std::nullopt, "Main St"},
        {TRAnnotationTypeRoutePass, std::nullopt, std::nullopt,
         localized("Directions_Instruction_Format_Continue")},
    };
    for (const Case& c : cases) {
        auto step = makeStep(c.type, c.title, c.subtitle);
        EXPECT_EQ(step->instructionForTurningWithHTMLTags(false), c.expected) << c.expected;
    }
}

TEST_F(DirectionStep, TurningTextKeepsOrDropsTags) {
    auto step = makeStep(TRAnnotationTypeRouteStep, "Main St", "Turn <b>left</b>");
    EXPECT_EQ(step->instructionForTurningWithHTMLTags(true), "Turn <b>left</b>");
    EXPECT_EQ(step->instructionForTurningWithHTMLTags(false), "Turn left");
    EXPECT_EQ(step->subtitleForList(), "Turn left");
    // An empty subtitle gives no list subtitle; the title "Main St" does not take its place.
    step->setSubtitle("");
    EXPECT_EQ(step->subtitleForList(), std::nullopt);
}

// If text comes before a paragraph, only the paragraph is spoken, up to its closing tag or the end
// of the text. In the first row "Head north" and "tail" both drop out and "Turn left" remains. An
// empty paragraph must not silence the step, so there the lead-in is used.
TEST_F(DirectionStep, SpeechTextNarrowsToItsParagraph) {
    struct Case {
        std::string subtitle;
        std::string expected;
    } cases[] = {
        {"Head <b>north</b><p style=\"x\">Turn <b>left</b></p>tail", "Turn left"},
        {"Head north<p class=\"a\">Keep right", "Keep right"},
        // No lead-in, or an empty paragraph: the whole text.
        {"<p class=\"a\">Keep right</p>", "Keep right"},
        {"Head north<p class=\"a\"></p>", "Head north"},
        {"Turn <b>left</b>", "Turn left"},
    };
    for (const Case& c : cases) {
        auto step = makeStep(TRAnnotationTypeRouteStep, std::nullopt, c.subtitle);
        std::string speech = step->instructionOfTurningForSpeech().value_or("?");
        // Paragraph breaks may leave line ends around the text.
        while (!speech.empty() && (speech.back() == '\n' || speech.back() == ' '))
            speech.pop_back();
        // Emptiness is tested first because front() and back() are undefined on an empty string. A
        // text made only of blanks and line ends shrinks to nothing and then fails the comparison.
        while (!speech.empty() && (speech.front() == '\n' || speech.front() == ' '))
            speech.erase(0, 1);
        EXPECT_EQ(speech, c.expected) << c.subtitle;
    }
}

// The action becomes a paragraph and the detail follows on a new line. A missing or empty part
// leaves neither tags nor a line end behind. One step serves all calls, so this also shows that
// each call replaces the former subtitle and that two missing parts clear it.
TEST_F(DirectionStep, ActionAndDetailMakeTheSubtitle) {
    auto step = makeStep(TRAnnotationTypeRouteStep);
    step->setInstructionWithSpeechActionAndDetailAction("Turn left", "Then 200 m");
    EXPECT_EQ(step->subtitle(), "<p>Turn left</p>\nThen 200 m");
    step->setInstructionWithSpeechActionAndDetailAction("Turn left", std::nullopt);
    EXPECT_EQ(step->subtitle(), "<p>Turn left</p>");
    step->setInstructionWithSpeechActionAndDetailAction("", "Only detail");
    EXPECT_EQ(step->subtitle(), "Only detail");
    step->setInstructionWithSpeechActionAndDetailAction(std::nullopt, std::nullopt);
    EXPECT_EQ(step->subtitle(), std::nullopt);
}

TEST_F(DirectionStep, ListTitles) {
    // The index counts from 0 and the displayed number from 1, so index 4 below reads as step 5.
    std::string stepFive = KSFormat(localized("Directions_Step_Title"), int64_t(5));
    // Only plain steps put the number before their title; a segment shows its title alone and uses
    // the number when it has none. Start, pass and end fall back to their own default titles, and
    // the empty start title shows that empty counts as missing.
    struct Case {
        TRAnnotationType type;
        std::optional<std::string> title;
        std::string expected;
    } cases[] = {
        {TRAnnotationTypeRouteStep, "Main St", stepFive + " - Main St"},
        {TRAnnotationTypeRouteStep, std::nullopt, stepFive},
        {TRAnnotationTypeRouteSegment, std::nullopt, stepFive},
        {TRAnnotationTypeRouteSegment, "Leg", "Leg"},
        {TRAnnotationTypeRouteStart, "Home", "Home"},
        {TRAnnotationTypeRouteStart, "", localized("Directions_Start_Default_Title")},
        {TRAnnotationTypeRoutePass, std::nullopt, localized("Directions_Passby_Default_Title")},
        {TRAnnotationTypeRouteEnd, std::nullopt, localized("Directions_Stop_Default_Title")},
    };
    for (const Case& c : cases) {
        auto step = makeStep(c.type, c.title);
        step->setIndexInRoute(4);
        EXPECT_EQ(step->titleForList(), c.expected) << int(c.type);
    }
    // Guards the expectations themselves: if the localized format had no place for the number,
    // both sides could agree on a text without it.
    EXPECT_NE(stepFive.find('5'), std::string::npos);
}

// ---- Travel modes and vehicles ----

TEST_F(DirectionStep, ModeAndVehicleWordsExistOnlyInTheirRanges) {
    // Values just outside the ranges have no word rather than a general one: 0 and 6 for modes, 1
    // and 18 for vehicles. The travel text relies on this to choose its fallback. For vehicles
    // both ends of the range, 2 and 17, are checked as well.
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForTravelMode(0), std::nullopt);
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForTravelMode(6), std::nullopt);
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForTravelMode(3),
              localized("Directions_Instruction_Mode_Bike"));
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForVerticleType(1), std::nullopt);
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForVerticleType(18), std::nullopt);
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForVerticleType(2),
              localized("Directions_Instruction_Mode_Rail"));
    EXPECT_EQ(TRMapDirectionStepAnnotation::stringForVerticleType(17),
              localized("Directions_Instruction_Mode_Funicular"));
}

// Records which bundle images are asked for and answers a 1 x 1 picture.
class BundleImageRecorder {
public:
    // The global loader keeps a pointer to this object, so the destructor must take it out again,
    // and the recorder has to outlive every icon request in its test.
    BundleImageRecorder() {
        TRSetBundleImageLoader([this](std::string_view name) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stores a copy, since the view need not stay valid after the call.
            names_.emplace_back(name);
            // A real picture, not null, lets the test tell "asked and received" from "no icon".
            return std::make_shared<KSImage>(1, 1);
        });
    }
    ~BundleImageRecorder() { TRSetBundleImageLoader(nullptr); }
    // The names asked since the last call.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reads and empties the list under one lock, so a name added by another thread cannot be
        // lost in between.
        return std::exchange(names_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> names_;
};

TEST_F(DirectionStep, IconsByKindModeAndVehicle) {
    BundleImageRecorder images;
    // Start, pass and end markers depend on the kind alone. Plain steps go by mode, and transit
    // (4) looks at the vehicle first: 16 gives the lift, 14 the boat, and 0 falls back to the bus.
    // Segments have no icon and ask for none.
    struct Case {
        TRAnnotationType type;
        TRDirectionTravelMode mode;
        TRDirectionVerhicleType vehicle;
        std::vector<std::string> asked;
    } cases[] = {
        {TRAnnotationTypeRouteStart, 1, 0, {"marker_route_start"}},
        {TRAnnotationTypeRoutePass, 1, 0, {"marker_route_pass"}},
        {TRAnnotationTypeRouteEnd, 1, 0, {"marker_route_end"}},
        {TRAnnotationTypeRouteStep, 2, 0, {"detail_travel_mode_walk"}},
        {TRAnnotationTypeRouteStep, 4, 16, {"detail_travel_mode_lift"}},
        {TRAnnotationTypeRouteStep, 4, 14, {"detail_travel_mode_boat"}},
        {TRAnnotationTypeRouteStep, 4, 0, {"detail_travel_mode_bus"}},
        // A vehicle counts only on a transit step.
        {TRAnnotationTypeRouteStep, 1, 16, {"detail_travel_mode_car"}},
        {TRAnnotationTypeRouteStep, 5, 0, {"detail_travel_mode_unknown"}},
        {TRAnnotationTypeRouteStep, 0, 0, {"detail_travel_mode_unknown"}},
        {TRAnnotationTypeRouteSegment, 1, 0, {}},
    };
    for (const Case& c : cases) {
        auto step = makeStep(c.type);
        step->setTravelMode(c.mode);
        step->setVerhicleType(c.vehicle);
        std::shared_ptr<KSImage> icon = step->iconImageForDetail();
        // Must run before the list and grid icons are requested, as their requests could add names
        // to the same record.
        EXPECT_EQ(images.take(), c.asked) << int(c.type) << " " << c.mode << " " << c.vehicle;
        EXPECT_EQ(icon != nullptr, !c.asked.empty());
        EXPECT_EQ(step->iconImageForList() != nullptr, !c.asked.empty());
        EXPECT_EQ(step->iconImageForGrid() != nullptr, !c.asked.empty());
        // Drops whatever the list and grid icons asked for, so the next row starts with an empty
        // record.
        images.take();
    }
    // A hidden icon is not just withheld: the loader is never asked for it.
    auto hidden = makeStep(TRAnnotationTypeRouteStart);
    hidden->setNeedDisplayIconOnMap(false);
    EXPECT_EQ(hidden->iconImageForDetail(), nullptr);
    EXPECT_EQ(hidden->iconImageForList(), nullptr);
    EXPECT_TRUE(images.take().empty());

    auto turned = makeStep(TRAnnotationTypeRouteStep);
    // Both settings would turn the icon on the map; lists and details must still show it upright,
    // at angle 0.
    turned->setIconRotate(1.2f);
    turned->setNeedRotateWithMap(true);
    EXPECT_EQ(turned->rotateAngleForList(), 0);
    EXPECT_EQ(turned->rotateAngleForDetail(), 0);
    // Lists and detail screens hold annotations by their base class.
    const TRMapAnnotation& seenAsAnnotation = *turned;
    // Calling through the base class proves that the step overrides these methods; if it merely
    // hid them, the two calls above would pass and these could fail.
    EXPECT_EQ(seenAsAnnotation.rotateAngleForList(), 0);
    EXPECT_EQ(seenAsAnnotation.rotateAngleForDetail(), 0);
}

// ---- Reminder and indicator ----

TEST_F(DirectionStep, ReminderRange) {
    auto step = makeStep(TRAnnotationTypeRouteStep);
    // Only the first pair spells out its type; the list takes its element type from that, and the
    // bare braces follow it.
    for (auto [range, on] : {std::pair{49, false}, {50, true}, {5000, true}, {5001, false}}) {
        step->setRemindRangeInMeter(range);
        EXPECT_EQ(step->isRemindEnable(), on) << range;
    }
    step->setRemindRangeInMeter(200);
    step->setRemindEnable(true);
    EXPECT_EQ(step->remindRangeInMeter(), 200);

    step->setRemindForLeaving(true);
    step->setRemindEnable(false);
    EXPECT_EQ(step->remindRangeInMeter(), 0);
    EXPECT_FALSE(step->isRemindForLeaving());

    // Off on a step that is already off changes nothing, not even a range
    // beyond the limits or the leaving flag.
    step->setRemindRangeInMeter(6000);
    step->setRemindForLeaving(true);
    step->setRemindEnable(false);
    EXPECT_EQ(step->remindRangeInMeter(), 6000);
    EXPECT_TRUE(step->isRemindForLeaving());
    // 6000 is outside the limits, so the reminder counts as off, and switching it on puts the
    // smallest valid range in its place.
    step->setRemindEnable(true);
    EXPECT_EQ(step->remindRangeInMeter(), 50);

    EXPECT_TRUE(step->supportArrivalNotification());
    EXPECT_FALSE(step->isRemindRepeatEnable());
    step->setRemindRepeatEnable(true);
    EXPECT_TRUE(step->isRemindRepeatEnable());
    EXPECT_TRUE(step->displayMode() & 64);
}

// Works like the reminder range, with 1 to 100000 as the valid indexes. Switching on keeps 42
// because it is already valid; after switching off the index is 0, so switching on again starts at
// 1 and does not bring 42 back.
TEST_F(DirectionStep, IndicatorIndex) {
    auto step = makeStep(TRAnnotationTypeRouteStep);
    for (auto [index, on] : {std::pair{0, false}, {1, true}, {100000, true}, {100001, false}}) {
        step->setIndicatorIndex(index);
        EXPECT_EQ(step->isIndicatorEnable(), on) << index;
    }
    step->setIndicatorIndex(42);
    step->setIndicatorEnable(true);
    EXPECT_EQ(step->indicatorIndex(), 42);
    step->setIndicatorEnable(false);
    EXPECT_EQ(step->indicatorIndex(), 0);
    step->setIndicatorEnable(true);
    EXPECT_EQ(step->indicatorIndex(), 1);
}

// ---- Geometry ----

// A parent that shows its steps in order, as a route does.
class StepParent : public TRMapItem {
public:
    std::vector<std::shared_ptr<TRMapItem>> subitems() const override { return items; }
    std::vector<std::shared_ptr<TRMapItem>> items;
};

// A step's bounds cover its own point and that of the step after it in the parent. An item that is
// not a step ends this, and the bounds shrink to the step's own point.
TEST_F(DirectionStep, BoundsReachTheNextStep) {
    auto parent = std::make_shared<StepParent>();
    auto first = makeStep(TRAnnotationTypeRouteStart);
    auto second = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{48.2, 11.7}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    auto other = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{10, 10},
                                                   TRCoordinateTypeReal, TRAnnotationTypeNone);
    parent->items = {first, second, other};
    // Filling the list does not link the items back to the parent. A step needs that link to find
    // its neighbour.
    for (auto& item : parent->items)
        item->setSuperitem(parent);

    const TRMapProjectionID projection = 1;
    TRMapPoint a =
        TRMapPointForCoordinateInProjection(TRCoordinateTypeReal, projection, 0, 48.1, 11.5);
    TRMapPoint b =
        TRMapPointForCoordinateInProjection(TRCoordinateTypeReal, projection, 0, 48.2, 11.7);
    TRMapRect both = first->boundingMapRectForProjection(projection);
    TRMapRect expected = TRMapRectMakeWithMapPoints(a, b);
    EXPECT_DOUBLE_EQ(both.origin.x, expected.origin.x);
    EXPECT_DOUBLE_EQ(both.origin.y, expected.origin.y);
    EXPECT_DOUBLE_EQ(both.size.width, expected.size.width);
    EXPECT_DOUBLE_EQ(both.size.height, expected.size.height);
    // Rules out two empty rectangles agreeing with each other.
    EXPECT_GT(both.size.width, 0);

    // The next item is no step: the step's own point.
    TRMapRect own = second->boundingMapRectForProjection(projection);
    // The plain annotation lies far off at 10, 10, so counting it in by mistake would give a width
    // well above 0.
    EXPECT_DOUBLE_EQ(own.origin.x, b.x);
    EXPECT_DOUBLE_EQ(own.size.width, 0);
}

// ---- Segments and properties ----

TEST_F(DirectionStep, SegmentHoldsSteps) {
    auto segment = std::make_shared<TRMapDirectionSegmentAnnotation>();
    EXPECT_EQ(segment->annotationType(), TRAnnotationTypeRouteSegment);
    EXPECT_TRUE(TRMapDirectionSegmentAnnotation::classObject().isSubclassOfClass(
        TRMapDirectionStepAnnotation::classObject()));
    EXPECT_TRUE(TRMapDirectionStepAnnotation::classObject().isSubclassOfClass(
        TRMapAnnotation::classObject()));
    // Creating through the class object must give a segment; the dynamic cast would return null
    // for a plain step.
    auto made = TRMapDirectionSegmentAnnotation::classObject().make();
    EXPECT_NE(std::dynamic_pointer_cast<TRMapDirectionSegmentAnnotation>(made), nullptr);

    auto inner = makeStep(TRAnnotationTypeRouteStep);
    segment->setSteps({inner, makeStep(TRAnnotationTypeRouteStep)});
    ASSERT_EQ(segment->steps().size(), 2u);
    // Compares pointers: the segment holds the very step it was given, not a copy.
    EXPECT_EQ(segment->steps()[0], inner);
}

TEST_F(DirectionStep, TransitDetailsAreTheProperties) {
    auto step = makeStep(TRAnnotationTypeRouteStep);
    // No property object exists until the first value is set, so callers have to expect null here.
    EXPECT_EQ(step->properties(), nullptr);
    step->setStringPropertyValueForID("U2", TRDirectionPropertyLineName);
    ASSERT_NE(step->transitDetails(), nullptr);
    // Both accessors return the same object, so a value set through one is seen through the other.
    EXPECT_EQ(step->transitDetails(), step->properties());
    EXPECT_EQ(step->stringPropertyValueOfID(TRDirectionPropertyLineName), "U2");
    step->setTravelMode(TRDirectionTravelModeTransit);
    std::string debug = step->debugDescription();
    // Looks only for the headings and the value, which leaves the rest of the description free to
    // change.
    EXPECT_NE(debug.find("---- TRMapDirectionStepAnnotation ----"), std::string::npos);
    EXPECT_NE(debug.find("---- TransitDetails:"), std::string::npos);
    EXPECT_NE(debug.find("U2"), std::string::npos);
}

} // namespace
