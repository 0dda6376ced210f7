#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/speech/SpeechSynthesizer.h"

// What happens to a new text while another is being spoken.
inline constexpr int64_t TRSpeechConflictPolicyDrop = 0;      // the new text is not spoken
inline constexpr int64_t TRSpeechConflictPolicyInterrupt = 1; // the current speech stops at once
inline constexpr int64_t TRSpeechConflictPolicyQueue = 2;     // the new text follows it

// The program's one voice: route instructions, off-route warnings, the
// messages of following and of arrival reminders, the speech-language
// sample. The voice follows the speech-language setting; the callers decide
// whether to speak at all (the mute setting is theirs to read).
//
// Main thread only: its calls, the delayed speech, the synthesiser's
// delegate calls and the audio-session interruptions all run there.
class TRInstructionSpeechManager : public platform::SpeechSynthesizerDelegate,
                                   public std::enable_shared_from_this<TRInstructionSpeechManager> {
public:
    // The single instance; the first call sets the audio session up for
    // playback mixed with (and ducking) other audio.
    static std::shared_ptr<TRInstructionSpeechManager> sharedManager();
    // A manager speaking through the given synthesiser (the platform's
    // default one when null).
    static std::shared_ptr<TRInstructionSpeechManager>
    create(std::shared_ptr<platform::SpeechSynthesizer> synthesizer = nullptr);
    ~TRInstructionSpeechManager() override;

    TRInstructionSpeechManager(const TRInstructionSpeechManager&) = delete;
    TRInstructionSpeechManager& operator=(const TRInstructionSpeechManager&) = delete;

    // Policy 1 and the current speech-language setting.
    bool speakText(const std::optional<std::string>& text);
    bool speakTextConflictPolicy(const std::optional<std::string>& text, int64_t policy);
    // Speaks the text that many seconds from now on the main queue, in the
    // speech language set at that moment. Cannot be cancelled.
    void startSpeakTextConflictPolicyAfterSeconds(const std::optional<std::string>& text,
                                                  int64_t policy, double seconds);
    // Language: 1 English ("en-US"), 2 Simplified Chinese ("zh-CN"), any
    // other value the synthesiser's default voice. Answers whether the text
    // was handed to the synthesiser.
    bool speakTextConflictPolicyInLanguage(const std::optional<std::string>& text, int64_t policy,
                                           int64_t language);
    bool speakUtteranceConflictPolicy(const std::shared_ptr<platform::SpeechUtterance>& utterance,
                                      int64_t policy);

    const std::shared_ptr<platform::SpeechSynthesizer>& synthesizer() const { return synthesizer_; }
    void setSynthesizer(std::shared_ptr<platform::SpeechSynthesizer> synthesizer);

    void handleAudioSessionDidInterrupte(const platform::Notification& notification);

    void speechSynthesizerDidStartSpeechUtterance(
        platform::SpeechSynthesizer& synthesizer,
        const std::shared_ptr<platform::SpeechUtterance>& utterance) override;
    void speechSynthesizerDidFinishSpeechUtterance(
        platform::SpeechSynthesizer& synthesizer,
        const std::shared_ptr<platform::SpeechUtterance>& utterance) override;
    void speechSynthesizerDidCancelSpeechUtterance(
        platform::SpeechSynthesizer& synthesizer,
        const std::shared_ptr<platform::SpeechUtterance>& utterance) override;

private:
    TRInstructionSpeechManager() = default;

    std::shared_ptr<platform::SpeechSynthesizer> synthesizer_;
    platform::NotificationCenter::Token interruptionObserver_ = 0;
};
