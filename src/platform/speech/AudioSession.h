#pragma once

#include <cstdint>
#include <mutex>

#include "platform/KSError.h"

namespace platform {

// The shared audio session: how the program's sound mixes with other
// programs' sound. Nothing on this machine arbitrates audio between
// programs, so the session keeps what it is told (category, options, the
// active flag) and its calls always succeed.
enum class AudioSessionCategory { SoloAmbient, Ambient, Playback };

inline constexpr uint64_t AudioSessionCategoryOptionMixWithOthers = 0x1;
inline constexpr uint64_t AudioSessionCategoryOptionDuckOthers = 0x2;
inline constexpr uint64_t AudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers = 0x11;

inline constexpr uint64_t AudioSessionSetActiveOptionNotifyOthersOnDeactivation = 0x1;

// Posted (object: the shared session) when something else takes the audio
// over or gives it back; the user info holds the interruption type under
// AudioSessionInterruptionTypeKey.
inline constexpr const char* AudioSessionInterruptionNotification =
    "AudioSessionInterruptionNotification";
inline constexpr const char* AudioSessionInterruptionTypeKey = "AudioSessionInterruptionTypeKey";
inline constexpr uint64_t AudioSessionInterruptionTypeEnded = 0;
inline constexpr uint64_t AudioSessionInterruptionTypeBegan = 1;

class AudioSession {
public:
    // The process-wide session, made on first use and never destroyed.
    static AudioSession& sharedInstance();

    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    bool setCategoryWithOptions(AudioSessionCategory category, uint64_t options, KSError* error);
    AudioSessionCategory category() const;
    uint64_t categoryOptions() const;

    bool setActiveWithOptions(bool active, uint64_t options, KSError* error);
    bool isActive() const;

private:
    AudioSession() = default;

    mutable std::mutex mutex_;
    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
    uint64_t categoryOptions_ = 0;
    bool active_ = false;
};

} // namespace platform
