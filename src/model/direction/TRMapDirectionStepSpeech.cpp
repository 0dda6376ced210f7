// The texts of a direction step and when it speaks them.
#include <algorithm>
#include <cmath>

#include "foundation/text/KSStringEscaping.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/shape/TRLineFollowing.h"
#include "model/shape/TRShapeSupport.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// An absent text and an empty one count the same, so callers can fall back to the next source with
// one test.
bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The distances at which a step is announced, falling.
constexpr double kAnnouncementDistances[] = {10000000, 1000000, 600000, 100000, 50000, 30000, 6000,
                                             2000,     700,     300,    50,     20,    0};
// Equals the first table entry, and a threshold must lie more than 0.5 below the current one to be
// chosen. After a reset the largest threshold that can follow is therefore 1000000.
constexpr double kSpeechResetDistance = 10000000;
// Fixes this inaccurate (or without accuracy) are not worth speaking on.
constexpr double kSpeechAccuracyLimit = 200;
constexpr int64_t kSpeechPolicyDropWhileSpeaking = 0;

// How a travel mode speaks: the speed range (m/s) it is believed in, the
// distance under which the manoeuvre counts as right ahead (base + 4 v) and
// the distance under which nothing more is announced.
struct SpeechProfile {
    double minSpeed;
    double maxSpeed;
    double nearBase;
    double minDistance;
};

// Modes without a case of their own, transit among them, share the last profile.
SpeechProfile speechProfileOfTravelMode(TRDirectionTravelMode mode) {
    switch (mode) {
    case TRDirectionTravelModeAircraft:
        return {27, 320, 160, 120};
    case TRDirectionTravelModeBicycling:
        return {4.5, 9.1, 20, 30};
    case TRDirectionTravelModeWalking:
        return {1.1, 4.5, 0, 20};
    default:
        return {9, 64, 40, 40};
    }
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string spokenDistance(double meters) {
    return TRMeasurementFormatter::speechStringFromDistanceInMetersWithFormatReturnType(
               float(meters), TRSettingsDAO::sharedDAO().distanceFormat(), 0)
        .value_or("");
}

} // namespace

// ---- Texts ----

std::optional<std::string>
TRMapDirectionStepAnnotation::instructionForTurningWithHTMLTags(bool keepTags) const {
    // The subtitle wins over title and type. keepTags matters only here, as the title and the
    // localized texts are returned unchanged either way.
    std::optional<std::string> sub = subtitle();
    if (hasText(sub))
        return keepTags ? *sub : KSString::stringByDeletingHTMLTags(*sub);
    std::optional<std::string> name = title();
    switch (annotationType()) {
    case TRAnnotationTypeRouteEnd:
        if (hasText(name))
            return KSFormat(TRShapeLocalizedString("Directions_Instruction_Format_Arrived"), *name);
        return TRShapeLocalizedString("Directions_Instruction_Format_ArrivedHere");
    case TRAnnotationTypeRouteStart:
        if (hasText(name))
            return KSFormat(TRShapeLocalizedString("Directions_Instruction_Format_Start"), *name);
        return TRShapeLocalizedString("Directions_Instruction_Format_StartHere");
    default:
        if (hasText(name))
            return *name;
        return TRShapeLocalizedString("Directions_Instruction_Format_Continue");
    }
}

std::optional<std::string> TRMapDirectionStepAnnotation::instructionForDistance() const {
    // A step under one metre gets no text, even a transit step with a duration; the share footer
    // then leaves out its travel line.
    if (distanceInMeters_ < 1)
        return std::nullopt;
    bool transit = travelMode_ == TRDirectionTravelModeTransit;
    std::string means;
    // A vehicle is looked up only for transit. Without one the travel mode's name is used, and
    // failing that the text for an unknown mode.
    std::optional<std::string> vehicle =
        transit ? stringForVerticleType(verhicleType_) : std::nullopt;
    if (vehicle)
        means = KSFormat(TRShapeLocalizedString("Directions_Instruction_TravelWith"), *vehicle);
    else if (std::optional<std::string> mode = stringForTravelMode(travelMode_))
        means = *mode;
    else
        means = TRShapeLocalizedString("Directions_Instruction_Mode_Unknown");

    // A ride is described by its time instead of its length. A transit step shorter than one
    // second falls through to the distance text below.
    if (transit && durationInSeconds_ >= 1) {
        std::string duration =
            TRMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                durationInSeconds_, 2, true)
                .value_or("");
        std::optional<std::string> stops =
            stringPropertyValueOfID(TRDirectionPropertyNumberOfStops);
        if (hasText(stops))
            return KSFormat(
                TRShapeLocalizedString("Directions_Instruction_Format_ByTransitWithStops"), means,
                duration, *stops);
        return KSFormat(TRShapeLocalizedString("Directions_Instruction_Format_ByTransit"), means,
                        duration);
    }
    std::string distance =
        TRMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
            float(distanceInMeters_), TRSettingsDAO::sharedDAO().distanceFormat(), true, 0)
            .value_or("");
    return KSFormat(TRShapeLocalizedString("Directions_Instruction_Format_BySelf"), means,
                    distance);
}

std::optional<std::string> TRMapDirectionStepAnnotation::instructionOfTurningForSpeech() const {
    // The tags are kept at first because the paragraph is found by its tag; each return below
    // deletes them.
    std::optional<std::string> html = instructionForTurningWithHTMLTags(true);
    if (!html)
        return std::nullopt;
    // A paragraph after a lead-in holds what is worth saying.
    size_t open = html->find("<p ");
    // A paragraph at position 0 has no lead-in, so the whole text is used. With "Turn left" before
    // a paragraph reading "Main St", the tag is found at 9 and only "Main St" is spoken.
    if (open != std::string::npos && open >= 1) {
        size_t close = html->find('>', open);
        if (close != std::string::npos) {
            size_t start = close + 1;
            size_t end = html->find("</p>", start);
            // Without a closing tag the paragraph runs to the end of the text. An empty paragraph
            // falls through to the full text below.
            std::string inner = html->substr(start, end == std::string::npos ? end : end - start);
            if (!inner.empty())
                return KSString::stringByDeletingHTMLTags(inner);
        }
    }
    return KSString::stringByDeletingHTMLTags(*html);
}

void TRMapDirectionStepAnnotation::setInstructionWithSpeechActionAndDetailAction(
    const std::optional<std::string>& action, const std::optional<std::string>& detail) {
    if (!hasText(action)) {
        setSubtitle(detail);
        return;
    }
    std::string text = "<p>" + *action + "</p>";
    if (detail)
        text += "\n" + *detail;
    setSubtitle(text);
}

// The stored index counts from 0 and the title from 1, so index 2 shows as 3. Widening comes
// before the addition so that the sum is done in 64 bits.
std::string TRMapDirectionStepAnnotation::titleForStepIndex() const {
    return KSFormat(TRShapeLocalizedString("Directions_Step_Title"), int64_t(indexInRoute_) + 1);
}

std::string TRMapDirectionStepAnnotation::titleForList() const {
    std::optional<std::string> name = title();
    if (hasText(name)) {
        // Only plain steps carry their number before the name; start, pass and end markers show
        // the name alone.
        if (annotationType() == TRAnnotationTypeRouteStep)
            return titleForStepIndex() + KSFormat(" - %@", *name);
        return *name;
    }
    switch (annotationType()) {
    case TRAnnotationTypeRouteStart:
        return TRShapeLocalizedString("Directions_Start_Default_Title");
    case TRAnnotationTypeRoutePass:
        return TRShapeLocalizedString("Directions_Passby_Default_Title");
    case TRAnnotationTypeRouteEnd:
        return TRShapeLocalizedString("Directions_Stop_Default_Title");
    default:
        return titleForStepIndex();
    }
}

std::optional<std::string> TRMapDirectionStepAnnotation::subtitleForList() const {
    std::optional<std::string> sub = subtitle();
    if (!hasText(sub))
        return std::nullopt;
    return KSString::stringByDeletingHTMLTags(*sub);
}

// ---- Speech ----

void TRMapDirectionStepAnnotation::resetSpeechDirectionInfo() {
    distanceForNextSpeechNotification_ = kSpeechResetDistance;
}

// Picks the threshold for the announcement after this one; 0 means that none follows. With current
// 300 and a distance of 350, 300 is not far enough below current, so 50 is chosen. NaN distances
// fail the negated test and give 0.
double TRMapDirectionStepAnnotation::nextSpeechNotificationWithCurDistanceMinDistance(
    double curDistance, double minDistance) const {
    double current = distanceForNextSpeechNotification_;
    if (!(curDistance > minDistance) || current == 0)
        return 0;
    for (double t : kAnnouncementDistances) {
        // The table falls, so the first match is the largest. If it lies under minDistance, so do
        // all later ones, and the search can stop with 0.
        if (t <= curDistance && current > t + 0.5)
            return t >= minDistance ? t : 0;
    }
    return 0;
}

// Returns true only when the step has moved on to its next threshold. With prepareNextAfterSpeak
// off the result is false even if the text was spoken, and the threshold stays as it was.
bool TRMapDirectionStepAnnotation::
    speakInstructionAtDistanceSpeedAccuracyForceSpeekPrepareNextAfterSpeakMute(
        double distance, double speed, double accuracy, bool forceSpeek, bool prepareNextAfterSpeak,
        bool mute) {
    double next = distanceForNextSpeechNotification_;
    // Written as negations so that NaN inputs count as unusable too.
    if (!(accuracy >= 0 && accuracy < kSpeechAccuracyLimit) || !(distance > 0) || !(next > 0))
        return false;
    SpeechProfile profile = speechProfileOfTravelMode(travelMode_);
    // Too slow, too fast or NaN speeds are pulled into the profile's range. In the default profile
    // 20 m/s gives near = 40 + 80 = 120 and ahead = 60, while 2 m/s counts as 9.
    double v = speed >= profile.minSpeed ? std::min(speed, profile.maxSpeed) : profile.minSpeed;
    double near = profile.nearBase + 4 * v;
    double ahead = 3 * v; // the way covered in 3 s
    // Speaking starts three seconds early: at 20 m/s the threshold 300 is due from 360 m on.
    if (!forceSpeek && distance > next + ahead)
        return false;

    double following =
        nextSpeechNotificationWithCurDistanceMinDistance(distance, profile.minDistance);
    std::string text;
    // Far away only the distance to continue is spoken, without the manoeuvre. At 20 m/s that is
    // beyond 3000 + 61 * 60 = 6660 m. The second test can hold only when forced, since the check
    // above has returned otherwise.
    if (distance > 3000 + 61 * ahead || distance > next + ahead) {
        text = KSFormat(TRShapeLocalizedString("Directions_Follow_Distance_Continue_Instruction"),
                        spokenDistance(distance));
    } else {
        if (distance > near + ahead)
            text = KSFormat(TRShapeLocalizedString("Directions_Follow_Distance_After_Instruction"),
                            spokenDistance(distance));
        else
            text = TRShapeLocalizedString("Directions_Follow_Distance_InFront_Instruction");
        if (std::optional<std::string> speech = instructionOfTurningForSpeech()) {
            std::string said = *speech;
            // The last announcement keeps only the manoeuvre itself.
            if (following == 0)
                said = said.substr(0, said.find(','));
            // Must come after the cut at the first comma, or a slash turned into a comma would
            // shorten the last announcement too early.
            said = replacedAll(std::move(said), "/", ",");
            text += replacedAll(std::move(said), "\n", ", ");
        }
    }
    if (text.empty())
        return false;
    // Muting skips only the voice, so the threshold still advances. If speaking fails, the
    // threshold is kept and a later call can try again.
    if (!mute && !TRLineFollowingSpeak(text, kSpeechPolicyDropWhileSpeaking))
        return false;
    if (!prepareNextAfterSpeak)
        return false;
    distanceForNextSpeechNotification_ = following;
    return true;
}
