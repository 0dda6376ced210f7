#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/text/KSStringCore.h"

// What a line keeps while the user follows it with the device's location.
inline constexpr int32_t TRLineFollowingStateSearching = 0;
inline constexpr int32_t TRLineFollowingStateFollowing = 1;
inline constexpr int32_t TRLineFollowingStateArrived = 2;

struct TRLineFollowingInfo {
    int32_t state = TRLineFollowingStateSearching;
    double offset = 0;          // metres from the last location to the line
    double offLineSince = 0;    // seconds since 1970; 0 while on the line
    double lastOffsetAlert = 0; // seconds since 1970
    bool offLine = false;
    // The vertex and 1, or a segment's first vertex and 2; not found while
    // unknown.
    KSRange nearestRange;
    double totalDistance = 0;
    double distanceLeft = 0;
    double totalDuration = 0;
    double durationLeft = 0;
    uint64_t passedIndex = 0; // the vertex ahead at the last update
    double distanceFromPassed = 0;
    double durationFromPassed = 0;
    double nextSpeechDistance = 0; // the next milestone spoken; 0 none
};

// The milestones (metres) at which the distance left is spoken, falling.
inline constexpr double TRLineFollowingSpeechMilestones[] = {
    10000000, 5000000, 3000000, 2000000, 1000000, 500000, 300000, 200000, 100000,
    50000,    30000,   20000,   10000,   7000,    3000,   2000,   1000,   700,
    500,      200,     100,     60,      30,      15,     0};

// The item model cannot reach the program's voice, which lives in the
// location layer above it: that layer installs a speaker here at launch.
// The speaker takes a text and a conflict policy (0 drop while speaking,
// 1 interrupt, 2 queue) and answers whether the text was accepted. Without
// one nothing is spoken and every text counts as refused.
using TRLineFollowingSpeaker = std::function<bool(const std::string& text, int64_t policy)>;
void TRSetLineFollowingSpeaker(TRLineFollowingSpeaker speaker);
bool TRLineFollowingSpeak(const std::string& text, int64_t policy);

// The spoken texts of following, in the settings' distance format; kept
// apart from the shape classes like the other settings-dependent texts.
// The off-line warning for an offset in metres.
std::string TRLineFollowingOffsetAlertText(double offset);
// The distance left, and the time left when it is more than two minutes at
// the given speed (metres per second); empty when there is no text.
std::string TRLineFollowingDistanceLeftText(double distanceLeft, double durationLeft, double speed);
// The negation of the mute setting of direction speech.
bool TRLineFollowingSpeechEnabled();
void TRSetLineFollowingSpeechEnabled(bool enabled);
