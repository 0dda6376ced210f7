/*
 * Speaks texts one at a time through a synthesiser and ducks other audio meanwhile. The text
 * methods all end in speakTextConflictPolicyInLanguage, which builds an utterance with the right
 * voice and passes it to speakUtteranceConflictPolicy, where a clash with current speech is
 * settled. The synthesiser then reports back through the delegate methods, which switch the audio
 * session on and off. An audio interruption stops the speech from outside this path.
 */
#include "location/speech/TRInstructionSpeechManager.h"

#include "foundation/log/KSFileLog.h"
#include "platform/Dispatch.h"
#include "platform/speech/AudioSession.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

constexpr int64_t speechLanguageEnglish = 1;
constexpr int64_t speechLanguageSimplifiedChinese = 2;

std::shared_ptr<platform::SpeechVoice> voiceOfLanguage(int64_t language) {
    switch (language) {
    case speechLanguageEnglish:
        return platform::SpeechVoice::voiceWithLanguage("en-US");
    case speechLanguageSimplifiedChinese:
        return platform::SpeechVoice::voiceWithLanguage("zh-CN");
    default:
        return nullptr;
    }
}

// Music playing in other programs is ducked while we speak, not stopped.
void setUpAudioSession() {
    KSError error;
    uint64_t options = platform::AudioSessionCategoryOptionMixWithOthers |
                       platform::AudioSessionCategoryOptionDuckOthers |
                       platform::AudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers;
    // A failure is only logged: speech is still attempted with whatever category the session has.
    if (!platform::AudioSession::sharedInstance().setCategoryWithOptions(
            platform::AudioSessionCategory::Playback, options, &error))
        KSLogError("Can not set Playback category for following. Error: %@", error);
}

// The option tells other programs when the session is given up, so that they can resume. Errors
// are ignored, as the null argument shows.
void setAudioSessionActive(bool active) {
    platform::AudioSession::sharedInstance().setActiveWithOptions(
        active, platform::AudioSessionSetActiveOptionNotifyOthersOnDeactivation, nullptr);
}

} // namespace

std::shared_ptr<TRInstructionSpeechManager> TRInstructionSpeechManager::sharedManager() {
    // The static initialiser runs once, so the category is set before the first shared manager
    // exists. The pointer is never freed, which keeps the manager usable during exit. Managers
    // made directly with create() leave the category alone.
    static auto* manager = [] {
        setUpAudioSession();
        return new std::shared_ptr<TRInstructionSpeechManager>(create());
    }();
    return *manager;
}

std::shared_ptr<TRInstructionSpeechManager>
TRInstructionSpeechManager::create(std::shared_ptr<platform::SpeechSynthesizer> synthesizer) {
    std::shared_ptr<TRInstructionSpeechManager> manager(new TRInstructionSpeechManager());
    // Has to wait until the shared pointer owns the manager: setSynthesizer uses weak_from_this,
    // which would still be empty inside the constructor.
    manager->setSynthesizer(synthesizer ? std::move(synthesizer)
                                        : platform::SpeechSynthesizer::makeDefault());
    // The observer holds the manager weakly. A strong capture would keep it alive for ever, and
    // the destructor that removes the observer would never run.
    std::weak_ptr<TRInstructionSpeechManager> weak = manager;
    manager->interruptionObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AudioSessionInterruptionNotification, nullptr,
        [weak](const platform::Notification& notification) {
            if (auto self = weak.lock())
                self->handleAudioSessionDidInterrupte(notification);
        },
        manager.get(), platform::DispatchQueue::main());
    return manager;
}

TRInstructionSpeechManager::~TRInstructionSpeechManager() {
    platform::NotificationCenter::defaultCenter().removeObserver(interruptionObserver_);
}

void TRInstructionSpeechManager::setSynthesizer(
    std::shared_ptr<platform::SpeechSynthesizer> synthesizer) {
    synthesizer_ = std::move(synthesizer);
    if (synthesizer_)
        synthesizer_->setDelegate(weak_from_this());
}

bool TRInstructionSpeechManager::speakText(const std::optional<std::string>& text) {
    return speakTextConflictPolicy(text, TRSpeechConflictPolicyInterrupt);
}

bool TRInstructionSpeechManager::speakTextConflictPolicy(const std::optional<std::string>& text,
                                                         int64_t policy) {
    return speakTextConflictPolicyInLanguage(
        text, policy, TRSettingsDAO::sharedDAO().directionRouteSpeechLanguage());
}

// On the main queue, like every other use of the synthesiser and the audio
// session: a global queue would race the main thread's calls.
void TRInstructionSpeechManager::startSpeakTextConflictPolicyAfterSeconds(
    const std::optional<std::string>& text, int64_t policy, double seconds) {
    // The strong capture keeps the manager alive until the delay is over, even if its last owner
    // lets go earlier. The conflict policy is also applied at that later moment, against whatever
    // is being spoken then.
    auto self = shared_from_this();
    platform::DispatchQueue::main()->after(seconds, [self, text, policy] {
        self->speakTextConflictPolicyInLanguage(
            text, policy, TRSettingsDAO::sharedDAO().directionRouteSpeechLanguage());
    });
}

bool TRInstructionSpeechManager::speakTextConflictPolicyInLanguage(
    const std::optional<std::string>& text, int64_t policy, int64_t language) {
    // Only an absent text is refused here; an empty string is still made into an utterance.
    if (!text || !synthesizer_)
        return false;
    auto utterance = platform::SpeechUtterance::speechUtteranceWithString(*text);
    utterance->setRate(platform::SpeechUtteranceDefaultSpeechRate);
    utterance->setVoice(voiceOfLanguage(language));
    return speakUtteranceConflictPolicy(utterance, policy);
}

// True means handed to the synthesiser, not that the text was heard to its end: a later
// interrupting text or an audio interruption can still cut it off.
bool TRInstructionSpeechManager::speakUtteranceConflictPolicy(
    const std::shared_ptr<platform::SpeechUtterance>& utterance, int64_t policy) {
    if (!utterance || !synthesizer_)
        return false;
    // Tested before the policy, so even a text meant to queue (policy 2) is refused while speech
    // is paused.
    if (synthesizer_->isPaused()) {
        // Paused speech is stale by now; the new text is not spoken either.
        synthesizer_->stopSpeakingAtBoundary(platform::SpeechBoundary::Word);
        return false;
    }
    // With speech running, policy 0 leaves here with false, policy 1 silences the current speech
    // and goes on, and policy 2 goes on untouched, relying on the synthesiser to queue. Any other
    // value behaves like 2.
    if (synthesizer_->isSpeaking()) {
        if (policy == TRSpeechConflictPolicyDrop)
            return false;
        if (policy == TRSpeechConflictPolicyInterrupt)
            synthesizer_->stopSpeakingAtBoundary(platform::SpeechBoundary::Immediate);
    }
    synthesizer_->speakUtterance(utterance);
    return true;
}

void TRInstructionSpeechManager::handleAudioSessionDidInterrupte(
    const platform::Notification& notification) {
    if (notification.name != platform::AudioSessionInterruptionNotification)
        return;
    // The type may be absent, so the lookup is checked before it is read. Only the beginning of an
    // interruption acts; its end does not resume the speech that was stopped.
    auto type = notification.userInfo.find(platform::AudioSessionInterruptionTypeKey);
    if (type == notification.userInfo.end() ||
        type->second.uint64Value() != platform::AudioSessionInterruptionTypeBegan)
        return;
    if (synthesizer_ && (synthesizer_->isPaused() || synthesizer_->isSpeaking()))
        synthesizer_->stopSpeakingAtBoundary(platform::SpeechBoundary::Immediate);
}

// The session is activated per utterance rather than per call, so a text that was dropped never
// ducks other audio.
void TRInstructionSpeechManager::speechSynthesizerDidStartSpeechUtterance(
    platform::SpeechSynthesizer&, const std::shared_ptr<platform::SpeechUtterance>&) {
    setAudioSessionActive(true);
}

// Deactivating lets the audio we ducked come back.
void TRInstructionSpeechManager::speechSynthesizerDidFinishSpeechUtterance(
    platform::SpeechSynthesizer&, const std::shared_ptr<platform::SpeechUtterance>&) {
    setAudioSessionActive(false);
}

// Cancelled speech must give the session up as finished speech does, or the other audio would stay
// ducked after an interrupting stop.
void TRInstructionSpeechManager::speechSynthesizerDidCancelSpeechUtterance(
    platform::SpeechSynthesizer&, const std::shared_ptr<platform::SpeechUtterance>&) {
    setAudioSessionActive(false);
}
