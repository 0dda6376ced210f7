#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Speaking rates run from 0 (slowest) to 1 (fastest).
inline constexpr float SpeechUtteranceMinimumSpeechRate = 0.0f;
inline constexpr float SpeechUtteranceDefaultSpeechRate = 0.5f;
inline constexpr float SpeechUtteranceMaximumSpeechRate = 1.0f;

// A voice, known by its BCP 47 language tag ("en-US", "zh-CN").
class SpeechVoice {
public:
    // Null for a tag that names no language (empty, or not letters, digits
    // and hyphens); each synthesiser speaks a language it lacks with its
    // default voice.
    static std::shared_ptr<SpeechVoice> voiceWithLanguage(const std::string& language);

    explicit SpeechVoice(std::string language) : language_(std::move(language)) {}
    const std::string& language() const { return language_; }

private:
    std::string language_;
};

// One text to speak. Utterances have identity: the delegate is told which
// one started, finished or was cancelled.
class SpeechUtterance {
public:
    static std::shared_ptr<SpeechUtterance> speechUtteranceWithString(std::string text);
    explicit SpeechUtterance(std::string text) : speechString_(std::move(text)) {}

    const std::string& speechString() const { return speechString_; }
    float rate() const { return rate_; }
    void setRate(float rate) { rate_ = rate; }
    // Null: the synthesiser's default voice.
    const std::shared_ptr<SpeechVoice>& voice() const { return voice_; }
    void setVoice(std::shared_ptr<SpeechVoice> voice) { voice_ = std::move(voice); }

private:
    std::string speechString_;
    float rate_ = SpeechUtteranceDefaultSpeechRate;
    std::shared_ptr<SpeechVoice> voice_;
};

enum class SpeechBoundary { Immediate, Word };

class SpeechSynthesizer;

// What a synthesiser tells about its utterances. Calls arrive on the main
// queue, in the order the events happened.
class SpeechSynthesizerDelegate {
public:
    virtual ~SpeechSynthesizerDelegate() = default;
    virtual void speechSynthesizerDidStartSpeechUtterance(SpeechSynthesizer&,
                                                          const std::shared_ptr<SpeechUtterance>&) {
    }
    virtual void
    speechSynthesizerDidFinishSpeechUtterance(SpeechSynthesizer&,
                                              const std::shared_ptr<SpeechUtterance>&) {}
    virtual void
    speechSynthesizerDidCancelSpeechUtterance(SpeechSynthesizer&,
                                              const std::shared_ptr<SpeechUtterance>&) {}
    virtual void speechSynthesizerDidPauseSpeechUtterance(SpeechSynthesizer&,
                                                          const std::shared_ptr<SpeechUtterance>&) {
    }
    virtual void
    speechSynthesizerDidContinueSpeechUtterance(SpeechSynthesizer&,
                                                const std::shared_ptr<SpeechUtterance>&) {}
};

// A speech synthesiser: a queue of utterances spoken one after another,
// with speaking and paused states. This class keeps the queue and the
// states; a backend (a subclass) turns the current utterance into sound and
// reports its word boundaries and its end. Every call is safe from any
// thread; synthesisers are held by shared_ptr.
class SpeechSynthesizer : public std::enable_shared_from_this<SpeechSynthesizer> {
public:
    virtual ~SpeechSynthesizer() = default;

    // The program's synthesiser: spoken through espeak-ng where it was
    // built in, otherwise one that finishes every utterance at once.
    static std::shared_ptr<SpeechSynthesizer> makeDefault();

    std::shared_ptr<SpeechSynthesizerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> delegate);

    // True while an utterance is spoken or paused, or waits in the queue.
    bool isSpeaking() const;
    bool isPaused() const;

    // Queues the utterance behind those not yet finished. An utterance
    // already queued or being spoken is not queued twice.
    virtual void speakUtterance(std::shared_ptr<SpeechUtterance> utterance);
    // Ends the current utterance (cancelled) and drops the queue, now or once
    // the word being spoken is done. Paused speech has no word in progress and
    // stops at once. Answers false when there was nothing to stop.
    virtual bool stopSpeakingAtBoundary(SpeechBoundary boundary);
    virtual bool pauseSpeakingAtBoundary(SpeechBoundary boundary);
    virtual bool continueSpeaking();

protected:
    SpeechSynthesizer() = default;

    // Backend hooks, called with the synthesiser's lock held: they must not
    // block nor call back into the synthesiser. Each utterance the backend
    // is given carries a serial number; reports for an older serial are
    // ignored, so a backend may report late without harm.
    virtual void backendStart(const std::shared_ptr<SpeechUtterance>& utterance,
                              uint64_t serial) = 0;
    virtual void backendHalt(uint64_t serial) = 0;
    virtual void backendPause(uint64_t serial) = 0;
    virtual void backendResume(uint64_t serial) = 0;

    // Backend reports, from any thread except inside a hook.
    void backendReachedWordBoundary(uint64_t serial);
    void backendFinishedUtterance(uint64_t serial);

private:
    enum class EventKind { Start, Finish, Cancel, Pause, Continue };
    struct Event {
        EventKind kind;
        std::shared_ptr<SpeechUtterance> utterance;
    };
    enum class Pending { None, StopAtWord, PauseAtWord };

    void startNextLocked(std::vector<Event>& events);
    void cancelAllLocked(std::vector<Event>& events);
    void pauseLocked(std::vector<Event>& events);
    void deliver(std::vector<Event> events);

    mutable std::mutex mutex_;
    std::weak_ptr<SpeechSynthesizerDelegate> delegate_;
    std::deque<std::shared_ptr<SpeechUtterance>> queue_;
    std::shared_ptr<SpeechUtterance> current_;
    uint64_t serial_ = 0;
    bool paused_ = false;
    Pending pending_ = Pending::None;
};

} // namespace platform
