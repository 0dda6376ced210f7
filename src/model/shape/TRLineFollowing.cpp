/*
 * Builds the texts spoken while a line is followed and passes texts on to a speaker function kept
 * in one slot under a mutex. The distances are worded by one helper that asks the settings for the
 * format at each call. The speech switch is stored inverted, as a mute setting;
 * TRLineFollowingSpeak does not look at it, so a caller has to ask for it first.
 */
#include "model/shape/TRLineFollowing.h"

#include <mutex>

#include "model/shape/TRShapeSupport.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Allocated once and never freed, like the speaker below, so both still exist for a call made
// during exit.
std::mutex& speakerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

TRLineFollowingSpeaker& installedSpeaker() {
    static auto* speaker = new TRLineFollowingSpeaker;
    return *speaker;
}

std::string speechDistance(double meters) {
    return TRMeasurementFormatter::speechStringFromDistanceInMetersWithFormatReturnType(
               float(meters), TRSettingsDAO::sharedDAO().distanceFormat(), 0)
        .value_or("");
}

} // namespace

void TRSetLineFollowingSpeaker(TRLineFollowingSpeaker speaker) {
    std::lock_guard lock(speakerMutex());
    installedSpeaker() = std::move(speaker);
}

bool TRLineFollowingSpeak(const std::string& text, int64_t policy) {
    TRLineFollowingSpeaker speaker;
    {
        // The speaker is copied under the lock and called outside it, so it may itself install
        // another speaker without a deadlock.
        std::lock_guard lock(speakerMutex());
        speaker = installedSpeaker();
    }
    return speaker ? speaker(text, policy) : false;
}

std::string TRLineFollowingOffsetAlertText(double offset) {
    return KSFormat(TRShapeLocalizedString("Directions_Follow_Offset_Alert_Fmt"),
                    speechDistance(offset));
}

std::string TRLineFollowingDistanceLeftText(double distanceLeft, double durationLeft,
                                            double speed) {
    std::string distance = speechDistance(distanceLeft);
    // Without a distance the sentence would have a gap, so there is no text.
    if (distance.empty())
        return "";
    std::string text = KSFormat(
        TRShapeLocalizedString("Directions_Follow_Total_Distance_Left_Instruction"), distance);
    if (durationLeft > 120 * speed) {
        std::optional<std::string> duration =
            TRMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(durationLeft,
                                                                                     2, false);
        if (duration && !duration->empty())
            text += KSFormat(
                TRShapeLocalizedString("Directions_Follow_Total_Duration_Left_Instruction"),
                *duration);
    }
    return text;
}

bool TRLineFollowingSpeechEnabled() {
    return !TRSettingsDAO::sharedDAO().muteDirectionRouteSpeech();
}

void TRSetLineFollowingSpeechEnabled(bool enabled) {
    TRSettingsDAO::sharedDAO().setMuteDirectionRouteSpeech(!enabled);
}
