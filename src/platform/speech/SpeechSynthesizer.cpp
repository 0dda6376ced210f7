/*
 * Runs the queue of utterances and turns backend reports into delegate calls. Requests and reports
 * change the state under mutex_ and gather events, which deliver() posts to the main queue, so the
 * delegate is not called under that lock. The serial number ties a report to the utterance it
 * belongs to. A stop or pause meant for a word boundary waits in pending_ for the backend's next
 * report, and pending_ is set only while speech is not paused.
 */
#include "platform/speech/SpeechSynthesizer.h"

#include <algorithm>
#include <utility>

#include "platform/Dispatch.h"

#ifdef TERVIO_HAVE_ESPEAK
#include "platform/speech/EspeakSpeechSynthesizer.h"
#endif

namespace platform {

namespace {

// Checks the form only: "en-US" passes, while "en_US", "-en" and an empty tag do not.
bool isLanguageTag(const std::string& tag) {
    if (tag.empty() || tag.front() == '-' || tag.back() == '-')
        return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// Without a voice built in, speech is silent: each utterance ends as soon as
// the main queue gets to it, so callers see the usual start and finish.
class SilentSpeechSynthesizer : public SpeechSynthesizer {
protected:
    void backendStart(const std::shared_ptr<SpeechUtterance>&, uint64_t serial) override {
        // This hook runs under the base's lock, which backendFinishedUtterance() takes too, so the
        // finish has to be posted. The weak pointer lets the synthesiser go away meanwhile.
        std::weak_ptr<SpeechSynthesizer> weak = weak_from_this();
        DispatchQueue::main()->async([weak, serial] {
            // The cast is needed for access: a protected member of the base can be called here
            // only through the derived type.
            if (auto self = std::static_pointer_cast<SilentSpeechSynthesizer>(weak.lock()))
                self->backendFinishedUtterance(serial);
        });
    }
    // Nothing to halt: the base raises the serial after this call, so a finish already posted is
    // ignored.
    void backendHalt(uint64_t) override {}
    void backendPause(uint64_t) override {}
    void backendResume(uint64_t) override {}
};

} // namespace

std::shared_ptr<SpeechVoice> SpeechVoice::voiceWithLanguage(const std::string& language) {
    if (!isLanguageTag(language))
        return nullptr;
    return std::make_shared<SpeechVoice>(language);
}

std::shared_ptr<SpeechUtterance> SpeechUtterance::speechUtteranceWithString(std::string text) {
    return std::make_shared<SpeechUtterance>(std::move(text));
}

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::makeDefault() {
#ifdef TERVIO_HAVE_ESPEAK
    return EspeakSpeechSynthesizer::create();
#else
    return std::make_shared<SilentSpeechSynthesizer>();
#endif
}

std::shared_ptr<SpeechSynthesizerDelegate> SpeechSynthesizer::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SpeechSynthesizer::setDelegate(std::weak_ptr<SpeechSynthesizerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool SpeechSynthesizer::isSpeaking() const {
    std::lock_guard lock(mutex_);
    // Utterances wait in queue_ only while one is current, so this covers them too.
    return current_ != nullptr;
}

bool SpeechSynthesizer::isPaused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void SpeechSynthesizer::speakUtterance(std::shared_ptr<SpeechUtterance> utterance) {
    if (!utterance)
        return;
    std::lock_guard lock(mutex_);
    if (utterance == current_ || std::find(queue_.begin(), queue_.end(), utterance) != queue_.end())
        return;
    queue_.push_back(std::move(utterance));
    if (current_)
        return;
    std::vector<Event> events;
    startNextLocked(events);
    deliver(std::move(events));
}

bool SpeechSynthesizer::stopSpeakingAtBoundary(SpeechBoundary boundary) {
    std::lock_guard lock(mutex_);
    if (!current_)
        return false;
    // Paused speech reaches no word boundary, so a stop must not wait for one. A waiting stop
    // replaces a waiting pause.
    if (boundary == SpeechBoundary::Word && !paused_) {
        pending_ = Pending::StopAtWord;
        return true;
    }
    std::vector<Event> events;
    cancelAllLocked(events);
    deliver(std::move(events));
    return true;
}

bool SpeechSynthesizer::pauseSpeakingAtBoundary(SpeechBoundary boundary) {
    std::lock_guard lock(mutex_);
    if (!current_ || paused_)
        return false;
    if (pending_ == Pending::StopAtWord)
        return true; // the stop ends the speech before any pause could
    if (boundary == SpeechBoundary::Word) {
        pending_ = Pending::PauseAtWord;
        return true;
    }
    std::vector<Event> events;
    pauseLocked(events);
    deliver(std::move(events));
    return true;
}

bool SpeechSynthesizer::continueSpeaking() {
    std::lock_guard lock(mutex_);
    // The pause has not happened yet, so the delegate hears neither a pause nor a continue. A
    // waiting stop is not taken back; that case answers false below.
    if (pending_ == Pending::PauseAtWord) {
        pending_ = Pending::None;
        return true;
    }
    if (!paused_)
        return false;
    paused_ = false;
    backendResume(serial_);
    std::vector<Event> events{{EventKind::Continue, current_}};
    deliver(std::move(events));
    return true;
}

void SpeechSynthesizer::backendReachedWordBoundary(uint64_t serial) {
    std::lock_guard lock(mutex_);
    if (serial != serial_ || !current_)
        return;
    std::vector<Event> events;
    if (pending_ == Pending::StopAtWord)
        cancelAllLocked(events);
    else if (pending_ == Pending::PauseAtWord)
        pauseLocked(events);
    deliver(std::move(events));
}

void SpeechSynthesizer::backendFinishedUtterance(uint64_t serial) {
    std::lock_guard lock(mutex_);
    // The serial stays the same after a finish until the next start, so current_ is what rejects a
    // second report for the same utterance.
    if (serial != serial_ || !current_)
        return;
    std::vector<Event> events{{EventKind::Finish, current_}};
    current_ = nullptr;
    paused_ = false;
    Pending pending = std::exchange(pending_, Pending::None);
    if (pending == Pending::StopAtWord) {
        // The word asked to end the speech was the utterance's last one.
        queue_.clear();
    } else {
        // A word pause asked for during the last word of A, with B queued, gives Finish A, Start
        // B, Pause B. With an empty queue the pause lapses.
        startNextLocked(events);
        if (pending == Pending::PauseAtWord && current_)
            pauseLocked(events);
    }
    deliver(std::move(events));
}

// Callers make sure current_ is null; an empty queue leaves it so.
void SpeechSynthesizer::startNextLocked(std::vector<Event>& events) {
    if (queue_.empty())
        return;
    current_ = queue_.front();
    queue_.pop_front();
    ++serial_;
    events.push_back({EventKind::Start, current_});
    backendStart(current_, serial_);
}

// Only the current utterance is reported as cancelled; those still queued are dropped without an
// event. backendHalt() needs the number the backend was given, so serial_ is raised last: halting
// utterance 1 makes it 2, the next one starts as 3, and a late report for 1 matches neither.
void SpeechSynthesizer::cancelAllLocked(std::vector<Event>& events) {
    backendHalt(serial_);
    events.push_back({EventKind::Cancel, current_});
    current_ = nullptr;
    queue_.clear();
    paused_ = false;
    pending_ = Pending::None;
    // Reports still on their way for the halted utterance are stale now.
    ++serial_;
}

void SpeechSynthesizer::pauseLocked(std::vector<Event>& events) {
    pending_ = Pending::None;
    paused_ = true;
    backendPause(serial_);
    events.push_back({EventKind::Pause, current_});
}

// Posted under the lock, so events of different threads reach the main
// queue in the order they happened.
void SpeechSynthesizer::deliver(std::vector<Event> events) {
    if (events.empty())
        return;
    std::weak_ptr<SpeechSynthesizer> weakSelf = weak_from_this();
    // Taken now, so the events go to the delegate set when they happened, even if another is set
    // before the block runs.
    std::weak_ptr<SpeechSynthesizerDelegate> weakDelegate = delegate_;
    DispatchQueue::main()->async([weakSelf, weakDelegate, events = std::move(events)] {
        // Holding both through the loop keeps them alive if a delegate call drops the last other
        // reference.
        auto self = weakSelf.lock();
        auto delegate = weakDelegate.lock();
        if (!self || !delegate)
            return;
        for (const Event& event : events) {
            switch (event.kind) {
            case EventKind::Start:
                delegate->speechSynthesizerDidStartSpeechUtterance(*self, event.utterance);
                break;
            case EventKind::Finish:
                delegate->speechSynthesizerDidFinishSpeechUtterance(*self, event.utterance);
                break;
            case EventKind::Cancel:
                delegate->speechSynthesizerDidCancelSpeechUtterance(*self, event.utterance);
                break;
            case EventKind::Pause:
                delegate->speechSynthesizerDidPauseSpeechUtterance(*self, event.utterance);
                break;
            case EventKind::Continue:
                delegate->speechSynthesizerDidContinueSpeechUtterance(*self, event.utterance);
                break;
            }
        }
    });
}

} // namespace platform
