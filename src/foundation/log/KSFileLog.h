#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Format.h"
#include "platform/Value.h"

// An append-only log file. Each entry is written by its own open, seek,
// write and close, so the file is complete on disk after every call; a lock
// per file path keeps entries from two threads whole.
//
// A file that an entry would take past the maximum size is rolled over
// first: it becomes the older copy (its path plus ".1", replacing the one
// before) and a fresh file with its banner takes the entry. So a log never
// holds much more than twice the maximum on disk, however long the program
// runs or whatever floods it.
class KSFileLog {
public:
    static constexpr uint64_t defaultMaximumFileSize = 10ull << 20;

    // A path naming an existing folder logs to "application.log" in that
    // folder's parent folder; no path makes the log a no-op.
    explicit KSFileLog(std::optional<std::string> filePath,
                       uint64_t maximumFileSize = defaultMaximumFileSize);
    // The file `name` (or "default") in the Documents folder.
    static std::shared_ptr<KSFileLog> initWithFileInDocument(std::optional<std::string> name);

    static void setApplicationErrorLog(std::shared_ptr<KSFileLog> log);
    static void setApplicationEventLog(std::shared_ptr<KSFileLog> log);
    static std::shared_ptr<KSFileLog> applicationErrorLog();
    static std::shared_ptr<KSFileLog> applicationEventLog();

    // Creates the missing folders and the file with its banner.
    static bool createFileAndIntermediateDirectoryForPath(const std::string& path);

    const std::optional<std::string>& filePath() const { return filePath_; }
    uint64_t maximumFileSize() const { return maximumFileSize_.load(); }
    void setMaximumFileSize(uint64_t size) { maximumFileSize_.store(size); }
    // Where a rolled-over file is kept: the path plus ".1".
    static std::string olderCopyPathOfPath(const std::string& path);

    template <typename... Args> void logFormat(std::string_view format, const Args&... args) {
        log(KSFormat(format, args...));
    }
    void log(const std::string& text);
    uint64_t fileSize() const;
    std::optional<platform::Bytes> contentOfFile() const;
    // Log files are never shortened, only rolled over at their size.
    void clear() {}

    // The instant as the log writes it: "yyyy-MM-dd HH:mm:ss.SS" and the UTC
    // offset ("+08:00", or "Z" for UTC), in the device's time zone.
    static std::string dateString(double secondsSince1970);
    static std::string bannerAt(double secondsSince1970);

private:
    // With the file's lock held: moves a file that the entry would take past
    // the maximum aside, so the entry starts a fresh one.
    void rollOverForEntryOfSize(const std::string& path, uint64_t entrySize) const;

    std::optional<std::string> filePath_;
    std::atomic<uint64_t> maximumFileSize_;
};

void KSSetupApplicationEventLog(const std::optional<std::string>& name);
void KSSetupApplicationErrorLog(const std::optional<std::string>& name);
std::optional<platform::Bytes> KSApplicationErrorLogContent();
std::optional<std::string> KSApplicationEventLogFilePath();
std::optional<std::string> KSApplicationErrorLogFilePath();

namespace ks_detail {
void logErrorText(const std::shared_ptr<KSFileLog>& log, std::string text);
void logEventText(const std::shared_ptr<KSFileLog>& log, const std::string& text);
void expectationFailed(const char* condition, const char* function, const char* file, int line);
} // namespace ks_detail

// Error entry: console line "[KSLogError] >>>>>>>> text" and an entry in the
// error log. Silent, without even formatting, until the error log is
// installed.
template <typename... Args> void KSLogError(std::string_view format, const Args&... args) {
    auto log = KSFileLog::applicationErrorLog();
    if (!log)
        return;
    ks_detail::logErrorText(log, KSFormat(format, args...));
}

// Event entry: console line "[KSLog] text" and an entry in the event log.
template <typename... Args> void KSLog(std::string_view format, const Args&... args) {
    auto log = KSFileLog::applicationEventLog();
    if (!log)
        return;
    ks_detail::logEventText(log, KSFormat(format, args...));
}

// The soft assertion: logs an expectation that did not hold and answers the
// condition, so the caller goes on with its fallback:
//     if (!KSExpect(index < count)) return 0;
#define KSExpect(condition)                                                                        \
    ((condition)                                                                                   \
         ? true                                                                                    \
         : (ks_detail::expectationFailed(#condition, __PRETTY_FUNCTION__, __FILE__, __LINE__),     \
            false))
