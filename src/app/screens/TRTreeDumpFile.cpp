#include "app/screens/TRTreeDumpFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "foundation/files/KSFileUtilities.h"

namespace {
// Often enough for a test waiting on a change, rare enough to cost little.
constexpr double kTreeDumpFileInterval = 0.05;
// A large tree (thousands of pins) takes long to put into words, above all
// in a sanitized build: the next look waits this many times as long, so
// that the dump never takes more than a fifth of the main loop from the
// program it shows. Only the words count: a write that a busy disk held
// for seconds says nothing of the next one, and multiplied it kept the
// dump stale for far longer than the disk did.
constexpr double kTreeDumpFileCostFactor = 4;

// Written beside and renamed, so that a reader never sees half a tree. Not
// synced to the disk: the file tells a test what the window shows now and
// is worth nothing after a crash, while a sync on a busy disk can hold the
// main loop for seconds, and the next look waits a multiple of what this
// one cost.
bool treeDumpWriteWhole(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0)
            done += size_t(wrote);
        else if (wrote < 0 && errno != EINTR)
            ok = false;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(partial.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(partial.c_str());
    return false;
}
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
            // test's own time a slow machine must not move the next look
            // past the time the test gives it.
            const double cost = write();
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

double TRTreeDumpFile::write() {
    if (path_.empty() || !text_)
        return 0;
    const double began = platform::UIClock::now();
    std::string text = text_();
    const bool unchanged = hasWritten_ && text == written_;
    const double cost = platform::UIClock::now() - began;
    if (unchanged) {
        // Looked at again, unchanged: the file's time says so, so that a
        // test tells a tree that stands still from a program too busy to
        // look.
        ::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0);
        return cost;
    }
    if (!hasWritten_)
        KSFileCreateDirectoryAtPath(std::filesystem::path(path_).parent_path().string(), nullptr);
    if (treeDumpWriteWhole(path_, text)) {
        written_ = std::move(text);
        hasWritten_ = true;
    }
    return cost;
}
