/*
 * Simulates a voice on a clock that tests move by hand. The base class calls the backend hooks,
 * which set up, halt or pause the current text; advance() then counts off its words and reports
 * boundaries and the end to the base. The hooks run under the base's lock and take fakeMutex_
 * inside it, so code here must release fakeMutex_ before it calls the base.
 */
#include "platform/speech/FakeSpeechSynthesizer.h"

namespace platform {

namespace {

size_t countWords(const std::string& text) {
    size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!blank && !inWord)
            ++count;
        inWord = !blank;
    }
    return count;
}

} // namespace

std::shared_ptr<FakeSpeechSynthesizer> FakeSpeechSynthesizer::create(double secondsPerWord) {
    return std::make_shared<FakeSpeechSynthesizer>(secondsPerWord);
}

// With half a second per word, advance(0.75) ends the first word at 0.5 and leaves intoWord_ at
// 0.25; a further advance(0.25) ends the second word at 1.0. While idle or paused the clock moves
// on but no word does.
void FakeSpeechSynthesizer::advance(double seconds) {
    std::unique_lock lock(fakeMutex_);
    const double target = now_ + seconds;
    for (;;) {
        if (!active_ || paused_) {
            now_ = target;
            return;
        }
        // A text without words skips this and finishes with no time spent.
        if (wordIndex_ < wordCount_) {
            double wordEnd = now_ + (secondsPerWord_ - intoWord_);
            if (wordEnd > target) {
                intoWord_ += target - now_;
                now_ = target;
                return;
            }
            now_ = wordEnd;
            intoWord_ = 0;
            ++wordIndex_;
        }
        uint64_t serial = serial_;
        bool last = wordIndex_ >= wordCount_;
        // The last word is reported as the end, with no word boundary of its own. The history
        // entry goes in before the report, which may add the next "start".
        if (last) {
            active_ = false;
            history_.push_back("finish " + text_);
        }
        // The report may start the next utterance through our hooks.
        lock.unlock();
        if (last)
            backendFinishedUtterance(serial);
        else
            backendReachedWordBoundary(serial);
        lock.lock();
    }
}

double FakeSpeechSynthesizer::now() const {
    std::lock_guard lock(fakeMutex_);
    return now_;
}

std::vector<FakeSpeechSynthesizer::Record> FakeSpeechSynthesizer::records() const {
    std::lock_guard lock(fakeMutex_);
    return records_;
}

std::vector<std::string> FakeSpeechSynthesizer::startedTexts() const {
    std::lock_guard lock(fakeMutex_);
    std::vector<std::string> texts;
    for (const Record& record : records_)
        texts.push_back(record.text);
    return texts;
}

std::vector<std::string> FakeSpeechSynthesizer::commands() const {
    std::lock_guard lock(fakeMutex_);
    return commands_;
}

std::vector<std::string> FakeSpeechSynthesizer::history() const {
    std::lock_guard lock(fakeMutex_);
    return history_;
}

// Logs the request before the base judges it, so commands() also holds those answered with false.
void FakeSpeechSynthesizer::addCommand(const std::string& verb, SpeechBoundary boundary) {
    std::lock_guard lock(fakeMutex_);
    commands_.push_back(verb + (boundary == SpeechBoundary::Word ? " word" : " immediate"));
}

bool FakeSpeechSynthesizer::stopSpeakingAtBoundary(SpeechBoundary boundary) {
    addCommand("stop", boundary);
    return SpeechSynthesizer::stopSpeakingAtBoundary(boundary);
}

bool FakeSpeechSynthesizer::pauseSpeakingAtBoundary(SpeechBoundary boundary) {
    addCommand("pause", boundary);
    return SpeechSynthesizer::pauseSpeakingAtBoundary(boundary);
}

bool FakeSpeechSynthesizer::continueSpeaking() {
    {
        std::lock_guard lock(fakeMutex_);
        commands_.push_back("continue");
    }
    return SpeechSynthesizer::continueSpeaking();
}

void FakeSpeechSynthesizer::backendStart(const std::shared_ptr<SpeechUtterance>& utterance,
                                         uint64_t serial) {
    std::lock_guard lock(fakeMutex_);
    active_ = true;
    paused_ = false;
    serial_ = serial;
    text_ = utterance->speechString();
    wordCount_ = countWords(text_);
    wordIndex_ = 0;
    intoWord_ = 0;
    std::optional<std::string> language;
    if (utterance->voice())
        language = utterance->voice()->language();
    // now_ is the exact end of the previous text if its finish started this one: two one-word
    // texts at 0.5 seconds per word start at 0 and 0.5 within one advance(1.0).
    records_.push_back({utterance, text_, language, now_});
    history_.push_back("start " + text_);
}

void FakeSpeechSynthesizer::backendHalt(uint64_t serial) {
    std::lock_guard lock(fakeMutex_);
    // A text that has finished is no longer active and gets no "halt" entry.
    if (!active_ || serial != serial_)
        return;
    active_ = false;
    history_.push_back("halt " + text_);
}

void FakeSpeechSynthesizer::backendPause(uint64_t serial) {
    std::lock_guard lock(fakeMutex_);
    if (serial == serial_)
        paused_ = true;
}

void FakeSpeechSynthesizer::backendResume(uint64_t serial) {
    std::lock_guard lock(fakeMutex_);
    if (serial == serial_)
        paused_ = false;
}

} // namespace platform
