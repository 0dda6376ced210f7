/*
 * Speaks utterances through espeak-ng on a single background thread shared by all synthesizers.
 * backendStart copies an utterance into a job and queues it; the thread synthesizes the job, and
 * the callback passes samples to the sink and word boundaries to the owner. Halting and pausing
 * only set flags in the job, which the thread reads between blocks of samples. The job's serial
 * ties each call and report to its utterance.
 */
#ifdef TERVIO_HAVE_ESPEAK

#include "platform/speech/EspeakSpeechSynthesizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/speech/EspeakLibrary.h"

namespace platform {

// Shared by the synthesizer and the voice's thread, so it outlives whichever lets go first. The
// fields above the mutex are set before the job is queued and not changed afterwards; the two
// flags need the mutex.
struct EspeakSpeechSynthesizer::Job {
    std::weak_ptr<EspeakSpeechSynthesizer> owner;
    uint64_t serial = 0;
    std::string text;
    std::optional<std::string> language;
    float rate = SpeechUtteranceDefaultSpeechRate;
    SampleSink sink;

    std::mutex mutex;
    std::condition_variable changed;
    bool halted = false;
    bool paused = false;

    // Does not wait for the voice's thread, so a report already under way can still arrive after
    // this returns.
    void halt() {
        std::lock_guard lock(mutex);
        halted = true;
        changed.notify_all();
    }
    void setPaused(bool value) {
        std::lock_guard lock(mutex);
        paused = value;
        changed.notify_all();
    }
    bool isHalted() {
        std::lock_guard lock(mutex);
        return halted;
    }
    // Holds the voice's thread while paused; false once halted.
    bool waitWhilePaused() {
        std::unique_lock lock(mutex);
        // Halting must also end the wait, or a job halted while paused would hold the thread and
        // the jobs behind it.
        changed.wait(lock, [this] { return !paused || halted; });
        return !halted;
    }
};

// The one thread that talks to espeak-ng, and its queue of jobs.
struct EspeakSpeechSynthesizer::Voice {
    static Voice& shared() {
        static auto* voice = new Voice();
        return *voice;
    }

    void submit(std::shared_ptr<Job> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Tested under the queue's mutex, so two first callers cannot start two threads. The
        // thread loops forever, which is why the Voice is never destroyed.
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        arrived_.notify_one();
    }

private:
    // The callback gets no job argument here, so speak leaves the job in these. They work because
    // synchronous synthesis runs the callback on the thread that called espeak_Synth.
    static thread_local Job* current_;
    static thread_local bool seenWord_;
    static thread_local int sampleRate_;

    void run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait(lock, [this] { return !jobs_.empty(); });
                // The job is taken under the lock but spoken after its release, so submit does not
                // wait for speech to end.
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            speak(*job);
        }
    }

    bool initialise() {
        // 0 means not yet tried, a positive value is the rate in hertz, and -1 records a failure
        // so that later jobs do not try again.
        if (sampleRate_ == 0) {
            // Synchronous mode: no sound device, samples come to the callback.
            sampleRate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
            if (sampleRate_ <= 0)
                sampleRate_ = -1;
            else
                espeak_SetSynthCallback(&Voice::callback);
        }
        return sampleRate_ > 0;
    }

    static std::string espeakLanguage(const std::string& tag) {
        std::string lower = tag;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // espeak-ng names Mandarin by its own code rather than "zh".
        if (lower == "zh" || lower.rfind("zh-", 0) == 0)
            return "cmn";
        return lower;
    }

    static void chooseVoice(const Job& job) {
        if (job.language) {
            std::string language = espeakLanguage(*job.language);
            espeak_VOICE spec;
            std::memset(&spec, 0, sizeof spec);
            // Points into the local string, which must stay alive until the voice has been set.
            spec.languages = language.c_str();
            if (espeak_SetVoiceByProperties(&spec) == EE_OK)
                return;
        }
        espeak_SetVoiceByName("en");
    }

    // The default rate is espeak-ng's normal pace; other rates scale it.
    static int wordsPerMinute(float rate) {
        double scaled = espeakRATE_NORMAL * (double(rate) / SpeechUtteranceDefaultSpeechRate);
        // clamp lets NaN through, and converting NaN to int is undefined. Twice the default rate
        // gives 350 words a minute from the normal 175; four times gives 700, cut to the maximum
        // of 450.
        if (!std::isfinite(scaled))
            scaled = espeakRATE_NORMAL;
        return int(std::clamp(scaled, double(espeakRATE_MINIMUM), double(espeakRATE_MAXIMUM)));
    }

    static void report(Job& job, bool finished) {
        // The lock may turn into the last reference, and the destructor then halts the job from
        // this thread, so no caller may hold the job's mutex here.
        auto owner = job.owner.lock();
        if (!owner)
            return;
        if (finished)
            owner->backendFinishedUtterance(job.serial);
        else
            owner->backendReachedWordBoundary(job.serial);
    }

    void speak(Job& job) {
        if (job.isHalted())
            return;
        if (initialise()) {
            chooseVoice(job);
            espeak_SetParameter(espeakRATE, wordsPerMinute(job.rate), 0);
            current_ = &job;
            seenWord_ = false;
            // The size includes the closing NUL. The call returns once the callback has had
            // everything, so the raw job pointer is valid throughout.
            espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8, nullptr, nullptr);
            current_ = nullptr;
        }
        // A voice that cannot start still ends its utterances, so the queue
        // moves on.
        if (!job.isHalted())
            report(job, true);
    }

    static int callback(short* samples, int count, espeak_EVENT* events) {
        // Returning 1 makes espeak-ng abandon the text. A pause blocks right here, before the
        // block's samples reach the sink.
        Job* job = current_;
        if (!job || !job->waitWhilePaused())
            return 1;
        if (samples && count > 0 && job->sink)
            job->sink(reinterpret_cast<const int16_t*>(samples), size_t(count), sampleRate_);
        for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED;
             ++event) {
            if (event->type != espeakEVENT_WORD)
                continue;
            // The start of every word after the first ends the one before.
            if (seenWord_)
                report(*job, false);
            // For three words the second and third events each report a boundary, and the finished
            // report from speak covers the last word.
            seenWord_ = true;
        }
        return job->isHalted() ? 1 : 0;
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool started_ = false;
};

thread_local EspeakSpeechSynthesizer::Job* EspeakSpeechSynthesizer::Voice::current_ = nullptr;
thread_local bool EspeakSpeechSynthesizer::Voice::seenWord_ = false;
thread_local int EspeakSpeechSynthesizer::Voice::sampleRate_ = 0;

std::shared_ptr<EspeakSpeechSynthesizer> EspeakSpeechSynthesizer::create(SampleSink sink) {
    return std::make_shared<EspeakSpeechSynthesizer>(std::move(sink));
}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer() {
    if (job_)
        job_->halt();
}

void EspeakSpeechSynthesizer::backendStart(const std::shared_ptr<SpeechUtterance>& utterance,
                                           uint64_t serial) {
    // Without this the earlier utterance would be spoken to its end before the new one, as both
    // share the queue.
    if (job_)
        job_->halt();
    auto job = std::make_shared<Job>();
    // Held weakly, so a queued job does not keep its synthesizer alive. The object must be owned
    // by a shared_ptr, as create() makes it, or no report would reach it.
    job->owner = std::static_pointer_cast<EspeakSpeechSynthesizer>(weak_from_this().lock());
    job->serial = serial;
    job->text = utterance->speechString();
    if (utterance->voice())
        job->language = utterance->voice()->language();
    job->rate = utterance->rate();
    job->sink = sink_;
    // Kept before the submit, which moves the local pointer away.
    job_ = job;
    Voice::shared().submit(std::move(job));
}

void EspeakSpeechSynthesizer::backendHalt(uint64_t serial) {
    // A late call for an earlier serial must not stop the utterance that replaced it; pause and
    // resume test the same.
    if (job_ && job_->serial == serial) {
        job_->halt();
        job_ = nullptr;
    }
}

void EspeakSpeechSynthesizer::backendPause(uint64_t serial) {
    if (job_ && job_->serial == serial)
        job_->setPaused(true);
}

void EspeakSpeechSynthesizer::backendResume(uint64_t serial) {
    if (job_ && job_->serial == serial)
        job_->setPaused(false);
}

} // namespace platform

#endif
