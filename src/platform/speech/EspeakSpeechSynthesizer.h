#pragma once

#ifdef TERVIO_HAVE_ESPEAK

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/speech/SpeechSynthesizer.h"

namespace platform {

// A synthesiser whose voice is espeak-ng. Speech is synthesised on one
// thread of its own (espeak-ng keeps its state per process, so all
// synthesisers share it) and handed on as 16-bit mono samples. Nothing on
// this machine plays them: the sink decides where they go, and a sink that
// blocks (a sound device writer) paces the speech to real time. Without a
// sink the samples are dropped and speech ends as soon as it is made.
class EspeakSpeechSynthesizer : public SpeechSynthesizer {
public:
    using SampleSink = std::function<void(const int16_t* samples, size_t count, int sampleRate)>;

    static std::shared_ptr<EspeakSpeechSynthesizer> create(SampleSink sink = {});
    explicit EspeakSpeechSynthesizer(SampleSink sink) : sink_(std::move(sink)) {}
    ~EspeakSpeechSynthesizer() override;

protected:
    void backendStart(const std::shared_ptr<SpeechUtterance>& utterance, uint64_t serial) override;
    void backendHalt(uint64_t serial) override;
    void backendPause(uint64_t serial) override;
    void backendResume(uint64_t serial) override;

private:
    struct Job;
    struct Voice;

    SampleSink sink_;
    std::shared_ptr<Job> job_; // the utterance being spoken; under the base's lock
};

} // namespace platform

#endif
