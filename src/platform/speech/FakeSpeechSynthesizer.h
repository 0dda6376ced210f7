#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/SpeechSynthesizer.h"

namespace platform {

// A synthesiser for tests. It records every utterance it starts and every
// stop, pause and continue it is asked for, and speaks on a clock of its own
// that only advance() moves: each word (a run of non-blank characters)
// lasts secondsPerWord. Driven from one thread; the delegate calls still
// arrive through the main queue.
class FakeSpeechSynthesizer : public SpeechSynthesizer {
public:
    struct Record {
        std::shared_ptr<SpeechUtterance> utterance;
        std::string text;
        std::optional<std::string> voiceLanguage; // empty: the default voice
        double startTime = 0;
    };

    static std::shared_ptr<FakeSpeechSynthesizer> create(double secondsPerWord = 0.5);
    explicit FakeSpeechSynthesizer(double secondsPerWord) : secondsPerWord_(secondsPerWord) {}

    // Moves the clock on, speaking meanwhile.
    void advance(double seconds);
    double now() const;

    // The utterances as they started, in order.
    std::vector<Record> records() const;
    // The texts started, in order.
    std::vector<std::string> startedTexts() const;
    // "stop word", "stop immediate", "pause word", "pause immediate",
    // "continue", in the order asked.
    std::vector<std::string> commands() const;
    // What the voice did: "start T", "halt T", "finish T" for text T.
    std::vector<std::string> history() const;

    bool stopSpeakingAtBoundary(SpeechBoundary boundary) override;
    bool pauseSpeakingAtBoundary(SpeechBoundary boundary) override;
    bool continueSpeaking() override;

protected:
    void backendStart(const std::shared_ptr<SpeechUtterance>& utterance, uint64_t serial) override;
    void backendHalt(uint64_t serial) override;
    void backendPause(uint64_t serial) override;
    void backendResume(uint64_t serial) override;

private:
    void addCommand(const std::string& verb, SpeechBoundary boundary);

    const double secondsPerWord_;
    mutable std::mutex fakeMutex_;
    double now_ = 0;
    bool active_ = false;
    bool paused_ = false;
    uint64_t serial_ = 0;
    std::string text_;
    size_t wordCount_ = 0;
    size_t wordIndex_ = 0;
    double intoWord_ = 0;
    std::vector<Record> records_;
    std::vector<std::string> commands_;
    std::vector<std::string> history_;
};

} // namespace platform
