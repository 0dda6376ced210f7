/*
 * Drives the speech manager with a fake synthesizer whose time the tests move by hand, so the
 * order and the start times of texts can be compared exactly. A text goes from the manager to the
 * fake, which keeps its history, its commands and a record of each text that started. The fake's
 * delegate calls come back through the main queue and switch the audio session, so a test drains
 * that queue before it looks at the session. The settings and the audio session are shared by the
 * whole process, and the fixture resets both before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "location/speech/TRInstructionSpeechManager.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/speech/AudioSession.h"
#include "platform/speech/FakeSpeechSynthesizer.h"
#include "store/settings/TRSettingsDAO.h"

using platform::AudioSession;
using platform::FakeSpeechSynthesizer;
namespace RunLoop = platform::RunLoop;
using Texts = std::vector<std::string>;

namespace {

// The fake, noting whether each utterance was handed over on the main thread.
class ThreadCheckingSynthesizer : public FakeSpeechSynthesizer {
public:
    ThreadCheckingSynthesizer() : FakeSpeechSynthesizer(0.5) {}
    // Notes the thread first and then lets the fake speak as usual, so the checks do not change
    // what a test hears.
    void speakUtterance(std::shared_ptr<platform::SpeechUtterance> utterance) override {
        if (!platform::isMainThread())
            offMainThread = true;
        // Counts what is handed over, not what starts: a queued text counts here before it has a
        // record.
        ++speakCalls;
        FakeSpeechSynthesizer::speakUtterance(std::move(utterance));
    }
    // Atomic, because a call from a wrong thread is just what this flag is there to catch.
    std::atomic<bool> offMainThread{false};
    std::atomic<int> speakCalls{0};
};

// Each word of the fake lasts half a second: "turn left now" lasts 1.5 s.
const std::string A = "turn left now";
// One word, so 0.5 s: queued behind A it runs from 1.5 s to 2.0 s.
const std::string B = "arrived";

class SpeechManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        TRSettingsDAO::resetSharedDAOForTesting();
        // An earlier test may have left the shared session active, which would make the first
        // check of the session meaningless.
        AudioSession::sharedInstance().setActiveWithOptions(false, 0, nullptr);
        manager = TRInstructionSpeechManager::create(synth);
    }
    // Drains first, while the synthesizer and the manager still exist, so that no block of this
    // test runs during the next one.
    void TearDown() override {
        RunLoop::drainMain();
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // Lets the fake speak on and the delegate calls arrive.
    void advance(double seconds) {
        // The order matters: moving the time makes the fake queue its delegate calls, and the
        // drain then delivers them. Without the drain the session would still show its old state.
        synth->advance(seconds);
        RunLoop::drainMain();
    }
    static bool sessionActive() { return AudioSession::sharedInstance().isActive(); }

    // Declared before the manager, so it is there when SetUp hands it over, and the fixture lets
    // go of it after the manager.
    std::shared_ptr<ThreadCheckingSynthesizer> synth =
        std::make_shared<ThreadCheckingSynthesizer>();
    std::shared_ptr<TRInstructionSpeechManager> manager;
};

} // namespace

TEST_F(SpeechManagerTest, DropPolicyWhileSpeakingKeepsTheCurrentSpeech) {
    EXPECT_TRUE(manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt));
    advance(0.7);
    // At 0.7 s A is still in its second word, so B is refused. The refusal is final: nothing is
    // kept for later, and in the ten seconds that follow only A is heard.
    EXPECT_FALSE(manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyDrop));
    advance(10);
    EXPECT_EQ(synth->startedTexts(), Texts{A});
    // A ends with "finish" and not "halt", so the refused call did not touch it.
    EXPECT_EQ(synth->history(), (Texts{"start " + A, "finish " + A}));
    // Once quiet, the same call speaks.
    EXPECT_TRUE(manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyDrop));
}

TEST_F(SpeechManagerTest, InterruptPolicyStopsTheCurrentSpeechAtOnce) {
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyQueue);
    advance(0.7); // in the middle of the second word
    EXPECT_TRUE(manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyInterrupt));
    // The stop must not wait for the end of the word. "left" runs from 0.5 s to 1.0 s, so a stop
    // at the word boundary would move B's start to 1.0 s instead of the 0.7 s expected below.
    EXPECT_EQ(synth->commands(), Texts{"stop immediate"});
    EXPECT_EQ(synth->history(), (Texts{"start " + A, "halt " + A, "start " + B}));
    EXPECT_DOUBLE_EQ(synth->records()[1].startTime, 0.7);
    advance(10);
    EXPECT_EQ(synth->history().back(), "finish " + B);
}

TEST_F(SpeechManagerTest, SpeakTextInterrupts) {
    // Called without a policy, speakText behaves like the interrupt policy: A is halted at 0.2 s
    // and B starts at once.
    manager->speakText(A);
    advance(0.2);
    EXPECT_TRUE(manager->speakText(B));
    EXPECT_EQ(synth->history(), (Texts{"start " + A, "halt " + A, "start " + B}));
}

TEST_F(SpeechManagerTest, QueuePolicySpeaksAfterTheCurrentText) {
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    advance(0.2);
    EXPECT_TRUE(manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyQueue));
    EXPECT_TRUE(manager->speakTextConflictPolicy("and more", 7)); // any other value queues too
    advance(10);
    EXPECT_EQ(synth->startedTexts(), (Texts{A, B, "and more"}));
    // A's three words take 3 x 0.5 = 1.5 s, and B follows without a gap.
    EXPECT_DOUBLE_EQ(synth->records()[1].startTime, 1.5);
    // Queueing sends the synthesizer neither a stop nor a pause.
    EXPECT_TRUE(synth->commands().empty());
}

// While speech is paused the policy makes no difference: the new text is refused, and the paused
// one is stopped together with whatever waits behind it.
TEST_F(SpeechManagerTest, AnyTextWhilePausedIsRefusedAndThePausedSpeechStops) {
    for (int64_t policy : {0, 1, 2}) {
        SCOPED_TRACE(policy);
        auto fake = FakeSpeechSynthesizer::create();
        // A new fake for each policy, so the commands and started texts of one pass do not show up
        // in the next.
        manager->setSynthesizer(fake);
        manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
        manager->speakTextConflictPolicy("queued", TRSpeechConflictPolicyQueue);
        fake->advance(0.2);
        fake->pauseSpeakingAtBoundary(platform::SpeechBoundary::Immediate);
        EXPECT_FALSE(manager->speakTextConflictPolicy(B, policy));
        // The stop is at a word boundary even for policy 1, which halts running speech
        // immediately.
        EXPECT_EQ(fake->commands(), (Texts{"pause immediate", "stop word"}));
        EXPECT_FALSE(fake->isSpeaking());
        fake->advance(10);
        // "queued" never starts either, so the stop has emptied the queue as well.
        EXPECT_EQ(fake->startedTexts(), Texts{A});
        RunLoop::drainMain();
        EXPECT_FALSE(sessionActive());
    }
}

// Language 1 gives an American English voice and 2 a Chinese one. Other numbers, negative ones
// included, leave the voice language unset instead of failing.
TEST_F(SpeechManagerTest, VoiceByLanguage) {
    struct Case {
        int64_t language;
        std::optional<std::string> voice;
    } cases[] = {
        {0, std::nullopt}, {1, "en-US"}, {2, "zh-CN"}, {3, std::nullopt}, {-1, std::nullopt}};
    // Queued, so that each text gets its turn and its record: five texts of 0.5 s take 2.5 s of
    // the ten seconds below.
    for (const Case& c : cases)
        manager->speakTextConflictPolicyInLanguage(B, TRSpeechConflictPolicyQueue, c.language);
    advance(10);
    auto records = synth->records();
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].voiceLanguage, cases[i].voice) << cases[i].language;
        EXPECT_FLOAT_EQ(records[i].utterance->rate(), platform::SpeechUtteranceDefaultSpeechRate);
    }
}

TEST_F(SpeechManagerTest, SpeakTextReadsTheSpeechLanguageSetting) {
    // Starts at once, so its voice is settled before the setting is written.
    manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyQueue); // never written: default
    TRSettingsDAO::sharedDAO().setDirectionRouteSpeechLanguage(2);
    manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyQueue);
    TRSettingsDAO::sharedDAO().setDirectionRouteSpeechLanguage(1);
    manager->speakText(B);
    auto records = synth->records();
    // Three calls but two records: the second text, in language 2, was still waiting when
    // speakText cleared the queue, and a text that never starts leaves no record.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].voiceLanguage, std::nullopt);
    EXPECT_EQ(records[1].voiceLanguage, "en-US"); // the policy-1 text replaced the queue
}

// The setting is read when the delay is over, not when the call is made: it goes from 1 to 2 in
// between, and the Chinese voice is used.
TEST_F(SpeechManagerTest, DelayedSpeechUsesTheLanguageSetAtItsMoment) {
    TRSettingsDAO::sharedDAO().setDirectionRouteSpeechLanguage(1);
    manager->startSpeakTextConflictPolicyAfterSeconds(B, TRSpeechConflictPolicyQueue, 0.05);
    TRSettingsDAO::sharedDAO().setDirectionRouteSpeechLanguage(2);
    EXPECT_TRUE(synth->records().empty());
    // The 30 is just an upper limit for a slow machine; the wait ends as soon as the text has
    // started.
    ASSERT_TRUE(RunLoop::runMainUntil([&] { return !synth->records().empty(); }, 30));
    EXPECT_EQ(synth->records()[0].voiceLanguage, "zh-CN");
    // It ran on the main queue, not beside the main thread.
    EXPECT_FALSE(synth->offMainThread);
}

TEST_F(SpeechManagerTest, DelayedSpeechFollowsItsPolicy) {
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    // Even with no delay the text goes through the main queue, so it is judged when that queue
    // runs and not inside this call.
    manager->startSpeakTextConflictPolicyAfterSeconds(B, TRSpeechConflictPolicyDrop, 0);
    // No text at all: this must not reach the synthesizer, or the count of two awaited below would
    // be met before "late" arrives.
    manager->startSpeakTextConflictPolicyAfterSeconds(std::nullopt, TRSpeechConflictPolicyQueue, 0);
    manager->startSpeakTextConflictPolicyAfterSeconds("late", TRSpeechConflictPolicyQueue, 0.01);
    // B comes before "late" and finds A still speaking.
    ASSERT_TRUE(RunLoop::runMainUntil([&] { return synth->speakCalls == 2; }, 30));
    // The two calls counted are A and "late". The fake's time has stood still so far, so "late" is
    // waiting behind A and needs this step to start.
    advance(10);
    EXPECT_EQ(synth->startedTexts(), (Texts{A, "late"}));
}

TEST_F(SpeechManagerTest, AudioSessionIsActiveOnlyWhileSpeaking) {
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyQueue);
    EXPECT_FALSE(sessionActive()); // the start is told through the main queue
    RunLoop::drainMain();
    EXPECT_TRUE(sessionActive());
    // A's end must not switch the session off while B is still to be spoken.
    advance(1.5); // A finished, B started
    EXPECT_TRUE(sessionActive());
    // B ends at 1.5 + 0.5 = 2.0 s, and with nothing left the session goes inactive.
    advance(0.5);
    EXPECT_FALSE(sessionActive());

    // Cancelled as the last utterance.
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    advance(0.2);
    EXPECT_TRUE(sessionActive());
    // Stops the synthesizer directly, behind the manager's back, so the session can only be
    // released through the delegate's cancel call.
    synth->stopSpeakingAtBoundary(platform::SpeechBoundary::Immediate);
    RunLoop::drainMain();
    EXPECT_FALSE(sessionActive());

    // Cancelled by the next text: active again for it, inactive after it.
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    advance(0.2);
    manager->speakTextConflictPolicy(B, TRSpeechConflictPolicyInterrupt);
    // Delivers both the cancel of A and the start of B. The session has to end up active, so the
    // cancel must not win over the new text.
    RunLoop::drainMain();
    EXPECT_TRUE(sessionActive());
    advance(0.5);
    EXPECT_FALSE(sessionActive());
}

TEST_F(SpeechManagerTest, InterruptionThatBeginsStopsTheSpeech) {
    // Posts an interruption the way the system would, with the shared session as sender, and
    // drains so that its effects have arrived when the caller looks.
    auto post = [](uint64_t type) {
        platform::NotificationCenter::defaultCenter().post(
            platform::AudioSessionInterruptionNotification, &AudioSession::sharedInstance(),
            {{platform::AudioSessionInterruptionTypeKey, platform::Value(type)}});
        RunLoop::drainMain();
    };
    post(platform::AudioSessionInterruptionTypeBegan); // nothing spoken: nothing happens
    EXPECT_TRUE(synth->commands().empty());

    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    advance(0.2);
    // The end of an interruption is no reason to stop a text that is being spoken.
    post(platform::AudioSessionInterruptionTypeEnded);
    // Handed straight to the handler under another name. It carries the "began" type, yet A goes
    // on, so the handler goes by the name as well as the type.
    manager->handleAudioSessionDidInterrupte(
        {"SomethingElse",
         nullptr,
         {{platform::AudioSessionInterruptionTypeKey,
           platform::Value(platform::AudioSessionInterruptionTypeBegan)}}});
    EXPECT_TRUE(synth->isSpeaking());
    post(platform::AudioSessionInterruptionTypeBegan);
    EXPECT_EQ(synth->commands(), Texts{"stop immediate"});
    EXPECT_FALSE(synth->isSpeaking());
    EXPECT_FALSE(sessionActive());

    // Paused speech is stopped too.
    manager->speakTextConflictPolicy(A, TRSpeechConflictPolicyInterrupt);
    synth->pauseSpeakingAtBoundary(platform::SpeechBoundary::Immediate);
    post(platform::AudioSessionInterruptionTypeBegan);
    EXPECT_FALSE(synth->isSpeaking());
}

// A missing text, a null utterance and a missing synthesizer each answer false. An empty string is
// still a text: it is accepted and spoken.
TEST_F(SpeechManagerTest, NothingToSpeakAnswersNo) {
    EXPECT_FALSE(manager->speakTextConflictPolicy(std::nullopt, TRSpeechConflictPolicyQueue));
    EXPECT_FALSE(manager->speakUtteranceConflictPolicy(nullptr, TRSpeechConflictPolicyQueue));
    EXPECT_TRUE(manager->speakTextConflictPolicy("", TRSpeechConflictPolicyQueue));
    manager->setSynthesizer(nullptr);
    EXPECT_FALSE(manager->speakText(B));
    EXPECT_FALSE(manager->speakUtteranceConflictPolicy(
        platform::SpeechUtterance::speechUtteranceWithString(B), TRSpeechConflictPolicyQueue));
    // The first synthesizer saw just the empty text; none of the refused calls left a trace in it.
    EXPECT_EQ(synth->startedTexts(), Texts{""});
}

TEST_F(SpeechManagerTest, ADroppedManagerHearsNoMore) {
    manager->speakText(A);
    // The fixture gives up its manager in the middle of A but keeps the synthesizer, which speaks
    // to the end: dropping the manager does not cut the speech short.
    manager.reset();
    advance(10); // delegate calls find no manager; nothing breaks
    EXPECT_EQ(synth->history(), (Texts{"start " + A, "finish " + A}));
}

// Uses no fixture, because the shared manager comes with a synthesizer of its own.
TEST(SpeechManagerShared, OneInstanceOverAPlaybackSession) {
    auto shared = TRInstructionSpeechManager::sharedManager();
    EXPECT_EQ(shared, TRInstructionSpeechManager::sharedManager());
    ASSERT_TRUE(shared->synthesizer());
    // Without this link the manager would hear of no start or finish, and could not switch the
    // session.
    EXPECT_EQ(shared->synthesizer()->delegate(), shared);
    EXPECT_EQ(AudioSession::sharedInstance().category(), platform::AudioSessionCategory::Playback);
    EXPECT_EQ(AudioSession::sharedInstance().categoryOptions(), 0x13u);
}
