/*
 * Checks when a route step speaks its turn instruction, in which words, and which distance it
 * waits for next. The fixture fixes the distance unit to metres and installs a speaker that
 * records each text with its policy, so a test feeds positions through speak() and then compares
 * the record and the step's next distance. The state under test lives in the step: an accepted
 * announcement moves the next distance down, and 0 means that nothing more will be said. Expected
 * texts are put together from the same localized strings and formatter, so they hold in the
 * bundle's language.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/shape/TRLineFollowing.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Must equal the format set in SetUp, otherwise the expected distances would be written in another
// unit than the spoken ones.
constexpr int8_t kMeters = 3;

// If the formatter has no text, "?" takes its place, so the comparison fails readably instead of
// throwing.
std::string spokenDistance(double meters) {
    return TRMeasurementFormatter::speechStringFromDistanceInMetersWithFormatReturnType(
               float(meters), kMeters, 0)
        .value_or("?");
}

// Lead-in of an ordinary announcement. The instruction follows directly, so tests append it
// without a separator of their own.
std::string after(double meters) {
    return KSFormat(localized("Directions_Follow_Distance_After_Instruction"),
                    spokenDistance(meters));
}

// One string for three rules: tags are dropped, a slash is spoken as a comma, and the call made
// right ahead of the turn stops before the first comma.
const std::string kTurn = "Turn <b>left</b> onto Main St, then keep right/left";
const std::string kTurnSpoken = "Turn left onto Main St, then keep right,left";
const std::string kTurnLast = "Turn left onto Main St";

// Records what the steps say; the voice accepts unless told otherwise.
class DirectionStepSpeech : public ::testing::Test {
protected:
    void SetUp() override {
        TRSettingsDAO::sharedDAO().setDistanceFormat(kMeters);
        // The speaker is global and captures this fixture, so TearDown has to remove it before the
        // fixture goes away.
        TRSetLineFollowingSpeaker([this](const std::string& text, int64_t policy) {
            spoken.push_back(text);
            policies.push_back(policy);
            return accepting;
        });
    }
    void TearDown() override { TRSetLineFollowingSpeaker(nullptr); }

    // Resetting comes last and makes the step ready to speak: its next distance becomes 10000000,
    // above any distance used here. Without it the distance would be 0 and the step mute.
    static std::shared_ptr<TRMapDirectionStepAnnotation>
    resetStep(TRDirectionTravelMode mode, std::optional<std::string> subtitle = kTurn) {
        auto step = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{48.1, 11.5}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep);
        step->setTravelMode(mode);
        step->setSubtitle(std::move(subtitle));
        step->resetSpeechDirectionInfo();
        return step;
    }

    // The defaults stand for a good fix with the voice on. The answer does not mean "something was
    // heard": a muted call can return true, and a call without prepare returns false although it
    // speaks.
    bool speak(TRMapDirectionStepAnnotation& step, double distance, double speed,
               double accuracy = 10, bool force = false, bool prepare = true, bool mute = false) {
        return step.speakInstructionAtDistanceSpeedAccuracyForceSpeekPrepareNextAfterSpeakMute(
            distance, speed, accuracy, force, prepare, mute);
    }

    std::vector<std::string> spoken;
    std::vector<int64_t> policies;
    bool accepting = true;
};

// The result is the largest announcement distance that is below both the last one and the present
// distance, or 0 if that falls under the minimum. From 10000000 at 2500 m it is 2000; from 2000 at
// 1999 m it is 700; from 50 at 45 m the next would be 20, under the minimum of 40, hence 0.
TEST_F(DirectionStepSpeech, NextAnnouncementDistance) {
    struct Case {
        double current;
        double distance;
        double minimum;
        double expected;
    } cases[] = {
        {10000000, 2500, 40, 2000},
        {2000, 1999, 40, 700},
        {50, 45, 40, 0},
        // The announcement just made is not repeated.
        {2000, 2000.4, 40, 700},
        {2000, 2100, 40, 700},
        {10000000, 10000000, 40, 1000000},
        {10000000, 60, 20, 50},
        {10000000, 35, 20, 20},
        // At or under the minimum, or after the last announcement: nothing.
        {10000000, 40, 40, 0},
        {0, 2500, 40, 0},
        {10000000, 0.3, 0, 0},
    };
    for (const Case& c : cases) {
        auto step = resetStep(TRDirectionTravelModeDriving);
        step->setDistanceForNextSpeechNotification(c.current);
        EXPECT_EQ(step->nextSpeechNotificationWithCurDistanceMinDistance(c.distance, c.minimum),
                  c.expected)
            << c.current << " " << c.distance << " " << c.minimum;
    }
}

TEST_F(DirectionStepSpeech, UnusableFixesSayNothing) {
    auto step = resetStep(TRDirectionTravelModeDriving);
    // Accuracy must lie from 0 to below 200. NaN needs its own case because it compares false with
    // every number, so a test like "accuracy >= 200" alone would let it pass.
    for (double accuracy : {200.0, 250.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(speak(*step, 1000, 10, accuracy)) << accuracy;
    EXPECT_FALSE(speak(*step, 0, 10));
    EXPECT_FALSE(speak(*step, -5, 10));
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 10000000);
    // The same step still speaks, which shows that the refused fixes used up nothing.
    EXPECT_TRUE(speak(*step, 1000, 10, 199.9));
}

// A next distance of 0 silences the step even when speech is forced. A default-constructed step
// starts in that state.
TEST_F(DirectionStepSpeech, StepNeverResetStaysSilent) {
    auto step = resetStep(TRDirectionTravelModeDriving);
    step->setDistanceForNextSpeechNotification(0);
    EXPECT_FALSE(speak(*step, 100, 10, 5, true));
    auto fresh = std::make_shared<TRMapDirectionStepAnnotation>();
    EXPECT_EQ(fresh->distanceForNextSpeechNotification(), 0);
    EXPECT_FALSE(speak(*fresh, 100, 10, 5, true));
    EXPECT_TRUE(spoken.empty());
}

// Muting only withholds the voice. The announcement counts as made, so the distance moves from
// 10000000 to 2000 as if it had been heard.
TEST_F(DirectionStepSpeech, MutedAnnouncementStillAdvances) {
    auto step = resetStep(TRDirectionTravelModeDriving);
    EXPECT_TRUE(speak(*step, 2500, 20, 10, false, true, true));
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 2000);
}

TEST_F(DirectionStepSpeech, WithoutPrepareSpeaksButKeepsTheDistance) {
    auto step = resetStep(TRDirectionTravelModeDriving);
    EXPECT_FALSE(speak(*step, 2500, 20, 10, false, false));
    EXPECT_EQ(spoken.size(), 1u);
    EXPECT_EQ(policies, std::vector<int64_t>{0});
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 10000000);
}

// The distance moves on only once the speaker takes the text, so the announcement is still due 10
// m later.
TEST_F(DirectionStepSpeech, RefusedTextIsTriedAgain) {
    auto step = resetStep(TRDirectionTravelModeDriving);
    accepting = false;
    EXPECT_FALSE(speak(*step, 2500, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 10000000);
    accepting = true;
    EXPECT_TRUE(speak(*step, 2490, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 2000);
}

TEST_F(DirectionStepSpeech, WalkingStep) {
    // At 1 m/s a walker counts as 1.1 m/s: 3.3 m in 3 s, right ahead under
    // 4.4 m, announcements down to 20 m.
    auto step = resetStep(TRDirectionTravelModeWalking);
    EXPECT_TRUE(speak(*step, 30, 1));
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], after(30) + kTurnSpoken);
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 20);

    auto close = resetStep(TRDirectionTravelModeWalking);
    // The way of 3 s is taken off first: 7 m less 3.3 m leaves 3.7 m, under the 4.4 m limit, so
    // the short form is used.
    EXPECT_TRUE(speak(*close, 7, 1));
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[1], localized("Directions_Follow_Distance_InFront_Instruction") + kTurnLast);
    EXPECT_EQ(close->distanceForNextSpeechNotification(), 0);
}

TEST_F(DirectionStepSpeech, DrivingStepFallsSilentAfterFiftyMetres) {
    // 20 m/s: 60 m in 3 s, right ahead under 120 m, nothing under 40 m.
    auto step = resetStep(TRDirectionTravelModeDriving);
    EXPECT_TRUE(speak(*step, 2500, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 2000);
    // 2061 m less 60 m is 2001 m, still beyond the next distance of 2000; at 2060 m it is reached.
    // In the same way 760, 360 and 110 m reach 700, 300 and 50.
    EXPECT_FALSE(speak(*step, 2061, 20));
    EXPECT_TRUE(speak(*step, 2060, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 700);
    EXPECT_TRUE(speak(*step, 760, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 300);
    EXPECT_TRUE(speak(*step, 360, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 50);
    EXPECT_FALSE(speak(*step, 111, 20));
    EXPECT_TRUE(speak(*step, 110, 20));
    EXPECT_EQ(step->distanceForNextSpeechNotification(), 0);
    EXPECT_FALSE(speak(*step, 20, 20));
    EXPECT_FALSE(speak(*step, 20, 20, 5, true));

    std::vector<std::string> expected = {
        after(2500) + kTurnSpoken, after(2060) + kTurnSpoken, after(760) + kTurnSpoken,
        after(360) + kTurnSpoken,
        localized("Directions_Follow_Distance_InFront_Instruction") + kTurnLast};
    EXPECT_EQ(spoken, expected);
}

TEST_F(DirectionStepSpeech, SpeedsAreHeldInTheModesRange) {
    // Driving: 9 .. 64 m/s, so h is 27 .. 192 m; the next distance is 2000.
    struct Case {
        TRDirectionTravelMode mode;
        double speed;
        // h is the way of 3 s at the limited speed. A bicycle at 1 m/s counts as 4.5 m/s, giving
        // 13.5 m; at 50 m/s it counts as 9.1, giving 27.3 m.
        double latestDistance; // 2000 + h
    } cases[] = {
        {TRDirectionTravelModeDriving, -1, 2027},     {TRDirectionTravelModeDriving, 0, 2027},
        {TRDirectionTravelModeDriving, 100, 2192},    {TRDirectionTravelModeBicycling, 1, 2013.5},
        {TRDirectionTravelModeBicycling, 50, 2027.3}, {TRDirectionTravelModeWalking, 10, 2013.5},
        {TRDirectionTravelModeAircraft, 1, 2081},     {TRDirectionTravelModeAircraft, 1000, 2960},
    };
    for (const Case& c : cases) {
        auto step = resetStep(c.mode);
        step->setDistanceForNextSpeechNotification(2000);
        // Both calls can share a step because a refused one leaves the next distance at 2000.
        EXPECT_FALSE(speak(*step, c.latestDistance + 0.01, c.speed)) << c.mode << " " << c.speed;
        EXPECT_TRUE(speak(*step, c.latestDistance - 0.001, c.speed)) << c.mode << " " << c.speed;
    }
}

TEST_F(DirectionStepSpeech, ForcedOrFarAnnouncementSaysContinue) {
    auto step = resetStep(TRDirectionTravelModeDriving);
    step->setDistanceForNextSpeechNotification(2000);
    // Forced beyond the next distance.
    EXPECT_TRUE(speak(*step, 5000, 20, 10, true));
    // Far away: beyond 3000 m + 61 times the way of 3 s.
    auto far = resetStep(TRDirectionTravelModeDriving);
    // At 20 m/s the limit is 3000 + 61 * 60 = 6660 m, so 7000 m counts as far.
    EXPECT_TRUE(speak(*far, 7000, 20));
    EXPECT_EQ(far->distanceForNextSpeechNotification(), 6000);
    std::string text = localized("Directions_Follow_Distance_Continue_Instruction");
    EXPECT_EQ(spoken, (std::vector<std::string>{KSFormat(text, spokenDistance(5000)),
                                                KSFormat(text, spokenDistance(7000))}));
}

TEST_F(DirectionStepSpeech, InstructionParagraphLinesAndArrival) {
    auto step = resetStep(TRDirectionTravelModeDriving, std::nullopt);
    step->setInstructionWithSpeechActionAndDetailAction("Keep left", "Toll road");
    step->setTitle("Ramp");
    EXPECT_TRUE(speak(*step, 2500, 20));
    ASSERT_EQ(spoken.size(), 1u);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(spoken[0].rfind(after(2500), 0), 0u) << spoken[0];
    std::string told = spoken[0].substr(after(2500).size());
    EXPECT_EQ(told.find('\n'), std::string::npos) << told;
    EXPECT_NE(told.find("Keep left"), std::string::npos) << told;
    EXPECT_NE(told.find("Toll road"), std::string::npos) << told;

    // An arrival step without texts still has something to say.
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{48.1, 11.5}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    end->resetSpeechDirectionInfo();
    EXPECT_TRUE(speak(*end, 30, 5));
    EXPECT_EQ(spoken.back(), localized("Directions_Follow_Distance_InFront_Instruction") +
                                 localized("Directions_Instruction_Format_ArrivedHere"));
}

} // namespace
