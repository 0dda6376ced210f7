#include "app/screens/TRTreeDumpFile.h"

#include <utility>

#include "foundation/files/KSFileUtilities.h"

namespace {

// Often enough for a test waiting on a change, rare enough to cost nothing.
constexpr double kTreeDumpFileInterval = 0.05;

} // namespace

TRTreeDumpFile::TRTreeDumpFile(std::string path, std::function<std::string()> text)
    : path_(std::move(path)), text_(std::move(text)) {}

TRTreeDumpFile::~TRTreeDumpFile() {
    // The timer's block points at this object.
    if (timer_)
        timer_->invalidate();
}

void TRTreeDumpFile::start() {
    if (path_.empty() || timer_)
        return;
    timer_ = platform::Timer::scheduledTimerWithTimeIntervalRepeatsBlock(
        kTreeDumpFileInterval, true, [this](platform::Timer&) { write(); });
}

void TRTreeDumpFile::finish() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    write();
}

void TRTreeDumpFile::write() {
    if (path_.empty() || !text_)
        return;
    std::string text = text_();
    if (hasWritten_ && text == written_)
        return;
    if (KSFileWriteContents(path_, platform::Bytes(text.begin(), text.end()))) {
        written_ = std::move(text);
        hasWritten_ = true;
    }
}
