#include "app/screens/TRTreeDumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "foundation/files/KSFileUtilities.h"

namespace {
// Often enough for a test waiting on a change, rare enough to cost little.
constexpr double kTreeDumpFileInterval = 0.05;
// A large tree (thousands of pins) takes long to write out, above all in a
// sanitized build: the next look waits this many times as long, so that
// the dump never takes more than a fifth of the main loop from the program
// it shows.
constexpr double kTreeDumpFileCostFactor = 4;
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
    schedule(kTreeDumpFileInterval);
}

void TRTreeDumpFile::schedule(double interval) {
    timer_ = platform::Timer::scheduledTimerWithTimeIntervalRepeatsBlock(
        interval, false, [this](platform::Timer&) {
            // Measured on the clock the looks are scheduled on: under a
            // test's own time a slow disk must not move the next look past
            // the time the test gives it.
            const double began = platform::UIClock::now();
            write();
            const double cost = platform::UIClock::now() - began;
            schedule(std::max(kTreeDumpFileInterval, kTreeDumpFileCostFactor * cost));
        });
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
    if (hasWritten_ && text == written_) {
        // Looked at again, unchanged: the file's time says so, so that a
        // test tells a tree that stands still from a program too busy to
        // look.
        ::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0);
        return;
    }
    if (KSFileWriteContents(path_, platform::Bytes(text.begin(), text.end()))) {
        written_ = std::move(text);
        hasWritten_ = true;
    }
}
