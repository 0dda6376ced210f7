/*
 * Checks speech synthesis on a fake voice whose clock moves when a test advances it, on the
 * platform's default voice and, if TERVIO_HAVE_ESPEAK is defined, on the eSpeak voice with its
 * samples kept in memory. State queries such as isSpeaking() answer at once, while delegate calls
 * go through the main queue, so a test must drain or run that queue before it reads events.
 * RecordingDelegate turns those calls into strings, so one expectation can compare a whole
 * sequence. The fake takes half a second a word, and the boundary tests rest on that figure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/speech/AudioSession.h"
#include "platform/speech/EspeakSpeechSynthesizer.h"
#include "platform/speech/FakeSpeechSynthesizer.h"
#include "platform/speech/SpeechSynthesizer.h"

using namespace platform;

namespace {

// Writes down what the synthesiser tells, as "start A", "finish A", ...
class RecordingDelegate : public SpeechSynthesizerDelegate {
public:
    void
    speechSynthesizerDidStartSpeechUtterance(SpeechSynthesizer&,
                                             const std::shared_ptr<SpeechUtterance>& u) override {
        add("start", u);
    }
    void
    speechSynthesizerDidFinishSpeechUtterance(SpeechSynthesizer&,
                                              const std::shared_ptr<SpeechUtterance>& u) override {
        add("finish", u);
    }
    void
    speechSynthesizerDidCancelSpeechUtterance(SpeechSynthesizer&,
                                              const std::shared_ptr<SpeechUtterance>& u) override {
        add("cancel", u);
    }
    void
    speechSynthesizerDidPauseSpeechUtterance(SpeechSynthesizer&,
                                             const std::shared_ptr<SpeechUtterance>& u) override {
        add("pause", u);
    }
    void speechSynthesizerDidContinueSpeechUtterance(
        SpeechSynthesizer&, const std::shared_ptr<SpeechUtterance>& u) override {
        add("continue", u);
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Matches the whole string, such as "finish Next.", so a runMainUntil() predicate can wait for
    // one event whatever came before it.
    bool has(const std::string& event) {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }

private:
    // All five callbacks end here, so the thread check covers each kind of event. One space joins
    // kind and text, which leaves a trailing space when the text is empty.
    void add(const std::string& what, const std::shared_ptr<SpeechUtterance>& u) {
        EXPECT_TRUE(isMainThread());
        std::lock_guard lock(mutex_);
        events_.push_back(what + " " + u->speechString());
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

class FakeSynthesizerTest : public ::testing::Test {
protected:
    void SetUp() override { synth->setDelegate(delegate); }
    // Delivers the delegate calls a test left in the main queue, so that they don't run during the
    // next test.
    void TearDown() override { RunLoop::drainMain(); }

    void speak(const std::string& text) {
        synth->speakUtterance(SpeechUtterance::speechUtteranceWithString(text));
    }
    // Drains the main queue first, so the result includes calls posted up to now. Read
    // delegate->events() directly to see what has arrived without a drain.
    Events events() {
        RunLoop::drainMain();
        return delegate->events();
    }

    // The argument is the time one word takes on the fake's clock: "turn left" lasts 1.0 and "now"
    // lasts 0.5. Changing it shifts the word boundaries that the tests below step around.
    std::shared_ptr<FakeSpeechSynthesizer> synth = FakeSpeechSynthesizer::create(0.5);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

} // namespace

TEST_F(FakeSynthesizerTest, SpeaksTheQueueInOrderOnItsClock) {
    speak("turn left");
    speak("now");
    EXPECT_TRUE(synth->isSpeaking());
    // The first utterance starts as soon as it is queued, before the clock moves; the second waits
    // its turn.
    EXPECT_EQ(events(), (Events{"start turn left"}));

    // At 0.9 the two words are still being spoken. The next 0.1 reaches 1.0, where the first text
    // ends and "now" starts at that same moment, with no gap. It ends at 1.5.
    synth->advance(0.9);
    EXPECT_EQ(synth->startedTexts(), (std::vector<std::string>{"turn left"}));
    synth->advance(0.1);
    EXPECT_EQ(synth->startedTexts(), (std::vector<std::string>{"turn left", "now"}));
    EXPECT_DOUBLE_EQ(synth->records()[1].startTime, 1.0);
    synth->advance(0.5);
    EXPECT_FALSE(synth->isSpeaking());
    EXPECT_EQ(events(), (Events{"start turn left", "finish turn left", "start now", "finish now"}));
}

// Queues the same utterance object twice and then a null one. Both extra calls are ignored, and
// advancing by 5 leaves room for ten words, so a duplicate would have shown up.
TEST_F(FakeSynthesizerTest, AnUtteranceIsNotQueuedTwice) {
    auto utterance = SpeechUtterance::speechUtteranceWithString("once");
    synth->speakUtterance(utterance);
    synth->speakUtterance(utterance);
    synth->speakUtterance(nullptr);
    synth->advance(5);
    EXPECT_EQ(synth->startedTexts(), (std::vector<std::string>{"once"}));
}

// Text without words takes no time, yet it still reports both a start and a finish. Advancing by 0
// is enough to end it.
TEST_F(FakeSynthesizerTest, EmptyTextStartsAndFinishes) {
    speak("");
    synth->advance(0);
    EXPECT_FALSE(synth->isSpeaking());
    EXPECT_EQ(events(), (Events{"start ", "finish "}));
}

// The words end at 0.5, 1.0 and 1.5. A stop asked for at 0.2 is accepted at once but takes effect
// at 0.5, so the voice still speaks at 0.4. The fake's own history says "halt" where the delegate
// is told "cancel", and the queued "later" is dropped without any event.
TEST_F(FakeSynthesizerTest, StopAtWordWaitsForTheWordInProgress) {
    speak("one two three");
    speak("later");
    synth->advance(0.2);
    EXPECT_TRUE(synth->stopSpeakingAtBoundary(SpeechBoundary::Word));
    synth->advance(0.2);
    EXPECT_TRUE(synth->isSpeaking());
    EXPECT_EQ(synth->history(), (std::vector<std::string>{"start one two three"}));
    synth->advance(0.1);
    EXPECT_FALSE(synth->isSpeaking());
    EXPECT_EQ(synth->history(),
              (std::vector<std::string>{"start one two three", "halt one two three"}));
    synth->advance(10);
    EXPECT_EQ(events(), (Events{"start one two three", "cancel one two three"}));
}

// At 0.7 the second and last word is in progress, and its boundary at 1.0 is also the end of the
// text. The utterance therefore counts as finished and not as cancelled, but the stop still drops
// "later".
TEST_F(FakeSynthesizerTest, StopAtWordDuringTheLastWordLetsItFinish) {
    speak("one two");
    speak("later");
    synth->advance(0.7);
    synth->stopSpeakingAtBoundary(SpeechBoundary::Word);
    synth->advance(10);
    EXPECT_EQ(events(), (Events{"start one two", "finish one two"}));
}

TEST_F(FakeSynthesizerTest, StopImmediateCancelsAndDropsTheQueue) {
    // With nothing being spoken there is nothing to stop, so the call returns false.
    EXPECT_FALSE(synth->stopSpeakingAtBoundary(SpeechBoundary::Immediate));
    speak("one two three");
    speak("later");
    synth->advance(0.2);
    EXPECT_TRUE(synth->stopSpeakingAtBoundary(SpeechBoundary::Immediate));
    EXPECT_FALSE(synth->isSpeaking());
    synth->advance(10);
    EXPECT_EQ(events(), (Events{"start one two three", "cancel one two three"}));
    // Speech goes on normally afterwards.
    speak("again");
    synth->advance(1);
    EXPECT_EQ(synth->startedTexts(), (std::vector<std::string>{"one two three", "again"}));
}

// The pause asked for at 0.2 waits for the end of the first word at 0.5. The second word is still
// to come, so after continuing it takes another 0.5 to finish.
TEST_F(FakeSynthesizerTest, PauseAndContinue) {
    EXPECT_FALSE(synth->pauseSpeakingAtBoundary(SpeechBoundary::Immediate));
    speak("one two");
    synth->advance(0.2);
    EXPECT_TRUE(synth->pauseSpeakingAtBoundary(SpeechBoundary::Word));
    synth->advance(0.2);
    EXPECT_FALSE(synth->isPaused());
    synth->advance(0.1);
    EXPECT_TRUE(synth->isPaused());
    // Paused speech still counts as speaking, so isSpeaking() alone can't tell whether the voice
    // is silent.
    EXPECT_TRUE(synth->isSpeaking());
    synth->advance(100); // a paused voice stays where it is
    EXPECT_TRUE(synth->isPaused());
    // Pausing when already paused returns false, as does continuing when not paused; neither adds
    // an event to the sequence checked below.
    EXPECT_FALSE(synth->pauseSpeakingAtBoundary(SpeechBoundary::Immediate));
    EXPECT_TRUE(synth->continueSpeaking());
    EXPECT_FALSE(synth->continueSpeaking());
    synth->advance(0.5);
    EXPECT_FALSE(synth->isSpeaking());
    EXPECT_EQ(events(),
              (Events{"start one two", "pause one two", "continue one two", "finish one two"}));
}

// A paused voice has no word in progress that could reach its boundary, so a stop at a word can't
// wait: it cancels straight away. Otherwise the utterance would stay paused for good. The command
// log keeps the boundary that was asked for, "stop word", even though the effect is immediate.
TEST_F(FakeSynthesizerTest, StoppingPausedSpeechAtAWordEndsItAtOnce) {
    speak("one two three");
    speak("later");
    synth->advance(0.2);
    synth->pauseSpeakingAtBoundary(SpeechBoundary::Immediate);
    EXPECT_TRUE(synth->stopSpeakingAtBoundary(SpeechBoundary::Word));
    EXPECT_FALSE(synth->isPaused());
    EXPECT_FALSE(synth->isSpeaking());
    synth->advance(10);
    EXPECT_EQ(events(),
              (Events{"start one two three", "pause one two three", "cancel one two three"}));
    EXPECT_EQ(synth->commands(), (std::vector<std::string>{"pause immediate", "stop word"}));
}

TEST_F(FakeSynthesizerTest, DelegateCallsWaitForTheMainQueue) {
    speak("one");
    synth->advance(1);
    // Reads the delegate directly, because the fixture's events() would drain the queue and hide
    // the delay. The utterance has already ended on the fake's clock by now.
    EXPECT_TRUE(delegate->events().empty());
    EXPECT_EQ(events(), (Events{"start one", "finish one"}));
}

// Each record keeps the language of its own utterance, so the voice set on the first doesn't carry
// over to the second. An utterance without a voice records nullopt, not an empty string.
TEST_F(FakeSynthesizerTest, RecordsTheVoiceOfEachUtterance) {
    auto english = SpeechUtterance::speechUtteranceWithString("hello");
    english->setVoice(SpeechVoice::voiceWithLanguage("en-US"));
    synth->speakUtterance(english);
    speak("plain");
    synth->advance(2);
    auto records = synth->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].voiceLanguage, "en-US");
    EXPECT_EQ(records[1].voiceLanguage, std::nullopt);
    EXPECT_FLOAT_EQ(records[1].utterance->rate(), SpeechUtteranceDefaultSpeechRate);
}

// A malformed tag gives a null voice. A language without a region, such as "cmn", is accepted,
// while an empty tag, a space, a hyphen at either end or a non-ASCII letter is refused.
TEST(SpeechVoice, LanguageTags) {
    struct Case {
        const char* tag;
        bool valid;
    } cases[] = {{"en-US", true},  {"zh-CN", true}, {"cmn", true},  {"", false},
                 {"en US", false}, {"-en", false},  {"en-", false}, {"é", false}};
    for (const Case& c : cases) {
        auto voice = SpeechVoice::voiceWithLanguage(c.tag);
        EXPECT_EQ(voice != nullptr, c.valid) << c.tag;
        if (voice) {
            EXPECT_EQ(voice->language(), c.tag);
        }
    }
}

// The session is one shared object, so the category and options set here remain for whatever runs
// later in the process; the active flag is switched off again at the end.
TEST(AudioSession, KeepsCategoryOptionsAndActiveFlag) {
    AudioSession& session = AudioSession::sharedInstance();
    EXPECT_EQ(&session, &AudioSession::sharedInstance());
    uint64_t options = AudioSessionCategoryOptionMixWithOthers |
                       AudioSessionCategoryOptionDuckOthers |
                       AudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers;
    // Pins the combined value of the three flags: bits 0, 1 and 4.
    EXPECT_EQ(options, 0x13u);
    KSError error;
    EXPECT_TRUE(session.setCategoryWithOptions(AudioSessionCategory::Playback, options, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(session.category(), AudioSessionCategory::Playback);
    EXPECT_EQ(session.categoryOptions(), options);
    EXPECT_TRUE(session.setActiveWithOptions(
        true, AudioSessionSetActiveOptionNotifyOthersOnDeactivation, nullptr));
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.setActiveWithOptions(false, 0, nullptr));
    EXPECT_FALSE(session.isActive());
}

TEST(DefaultSpeechSynthesizer, StartsAndFinishesUtterances) {
    auto synth = SpeechSynthesizer::makeDefault();
    auto delegate = std::make_shared<RecordingDelegate>();
    synth->setDelegate(delegate);
    synth->speakUtterance(SpeechUtterance::speechUtteranceWithString("Arrived."));
    // Delegate calls arrive through the main queue, so the test has to run it while it waits;
    // blocking here would keep the finish from ever being delivered.
    EXPECT_TRUE(RunLoop::runMainUntil([&] { return delegate->has("finish Arrived."); }, 60));
    EXPECT_EQ(delegate->events(), (Events{"start Arrived.", "finish Arrived."}));
    EXPECT_FALSE(synth->isSpeaking());
}

#ifdef TERVIO_HAVE_ESPEAK

namespace {

// Samples the voice made, gathered on the voice's thread.
struct SampleBuffer {
    std::mutex mutex;
    std::vector<int16_t> samples;
    int sampleRate = 0;

    // The returned function holds a plain pointer to this buffer, so the buffer must outlive the
    // synthesiser that calls it. The tests declare the buffer first, which destroys it last.
    EspeakSpeechSynthesizer::SampleSink sink() {
        return [this](const int16_t* data, size_t count, int rate) {
            std::lock_guard lock(mutex);
            // The count is in samples, not bytes, so it can be added to the pointer as it is.
            samples.insert(samples.end(), data, data + count);
            sampleRate = rate;
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    // Largest distance from zero. Each sample is widened to int before abs(), because -32768 has
    // no positive counterpart in 16 bits.
    int peak() {
        std::lock_guard lock(mutex);
        int peak = 0;
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        return peak;
    }
};

} // namespace

TEST(EspeakSpeechSynthesizer, SpeaksIntoSamples) {
    SampleBuffer english;
    SampleBuffer chinese;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto englishSynth = EspeakSpeechSynthesizer::create(english.sink());
    auto chineseSynth = EspeakSpeechSynthesizer::create(chinese.sink());
    // Both voices report to one delegate. Their events may interleave, so the wait below looks for
    // each text by name and doesn't expect an order.
    englishSynth->setDelegate(delegate);
    chineseSynth->setDelegate(delegate);

    auto a = SpeechUtterance::speechUtteranceWithString("Turn left in two hundred metres.");
    a->setVoice(SpeechVoice::voiceWithLanguage("en-US"));
    auto b = SpeechUtterance::speechUtteranceWithString("前方两百米左转");
    b->setVoice(SpeechVoice::voiceWithLanguage("zh-CN"));
    englishSynth->speakUtterance(a);
    chineseSynth->speakUtterance(b);
    ASSERT_TRUE(RunLoop::runMainUntil(
        [&] {
            return delegate->has("finish Turn left in two hundred metres.") &&
                   delegate->has("finish 前方两百米左转");
        },
        60));
    // Speech of a second or more, at the voice's rate, and not silence.
    EXPECT_EQ(english.sampleRate, 22050);
    // A count above the sample rate means more than one second of sound: over 22050 samples at
    // 22050 a second.
    EXPECT_GT(english.count(), size_t(english.sampleRate));
    EXPECT_GT(english.peak(), 1000);
    EXPECT_GT(chinese.count(), size_t(chinese.sampleRate));
    EXPECT_GT(chinese.peak(), 1000);
}

TEST(EspeakSpeechSynthesizer, PausedSpeechStopsWhenAsked) {
    SampleBuffer buffer;
    std::shared_ptr<EspeakSpeechSynthesizer> synth;
    std::atomic<bool> pausedOnce{false};
    // The sink captures the synth variable by reference, since the object doesn't exist yet when
    // the lambda is made. The variable is assigned before anything is spoken, so it is set when
    // samples arrive.
    synth = EspeakSpeechSynthesizer::create([&](const int16_t* data, size_t count, int rate) {
        buffer.sink()(data, count, rate);
        // Pause from the voice's own thread after its first samples.
        if (!pausedOnce.exchange(true))
            synth->pauseSpeakingAtBoundary(SpeechBoundary::Immediate);
    });
    auto delegate = std::make_shared<RecordingDelegate>();
    synth->setDelegate(delegate);
    const std::string text = "This sentence is long enough to be paused well before it ends, "
                             "and then it is stopped instead of finishing.";
    synth->speakUtterance(SpeechUtterance::speechUtteranceWithString(text));
    ASSERT_TRUE(RunLoop::runMainUntil([&] { return delegate->has("pause " + text); }, 60));
    size_t pausedCount = buffer.count();
    EXPECT_TRUE(synth->isPaused());
    // A stop at a word must also end speech that is already paused, and it is reported as a
    // cancel, never as a finish.
    EXPECT_TRUE(synth->stopSpeakingAtBoundary(SpeechBoundary::Word));
    ASSERT_TRUE(RunLoop::runMainUntil([&] { return delegate->has("cancel " + text); }, 60));
    EXPECT_FALSE(delegate->has("finish " + text));
    // The voice is free for the next text.
    synth->speakUtterance(SpeechUtterance::speechUtteranceWithString("Next."));
    ASSERT_TRUE(RunLoop::runMainUntil([&] { return delegate->has("finish Next."); }, 60));
    EXPECT_GT(buffer.count(), pausedCount);
}

#endif
