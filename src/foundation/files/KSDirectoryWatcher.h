#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Dispatch.h"

class KSDirectoryWatcher;

class KSDirectoryWatcherDelegate {
public:
    virtual ~KSDirectoryWatcherDelegate() = default;
    virtual void directoryDidChange(KSDirectoryWatcher& watcher) = 0;
};

// Tells its delegate, on the main thread, that the entries of one folder
// changed (added, removed or renamed), once the folder has settled: after a
// change it measures the total size of the folder's files every settle
// interval (0.5 s by default) until two measurements agree, and only then
// reports. A file copied in slowly therefore gives one report, after the
// copy. Changes inside sub-folders are not reported.
//
// The kernel's notifications (inotify) are read on a thread of the watch;
// the settling runs on the serial queue "com.kesora.directorywatcher"; the
// report runs on the main queue. Changes during a settling stay pending and
// give one more report after it. Must be owned by a shared pointer; a
// settling in progress keeps the watcher alive until its report.
class KSDirectoryWatcher : public std::enable_shared_from_this<KSDirectoryWatcher> {
public:
    explicit KSDirectoryWatcher(double settleInterval = 0.5);
    explicit KSDirectoryWatcher(const std::shared_ptr<KSDirectoryWatcherDelegate>& delegate,
                                double settleInterval = 0.5);
    ~KSDirectoryWatcher();
    KSDirectoryWatcher(const KSDirectoryWatcher&) = delete;
    KSDirectoryWatcher& operator=(const KSDirectoryWatcher&) = delete;

    // Replaces any earlier watch. False (and idle) when the folder cannot be
    // watched, a missing one for instance.
    bool startMonitoringDirectory(const std::string& path);
    void invalidate();
    bool isWatching() const;

    // The sizes of the regular files directly in the folder; sub-folders and
    // hidden entries do not count; 0 for an empty or unreadable folder.
    static uint64_t filesTotalSizeInDirAtPath(const std::string& path);

    std::shared_ptr<KSDirectoryWatcherDelegate> delegate() const;
    // Not owned.
    void setDelegate(const std::shared_ptr<KSDirectoryWatcherDelegate>& delegate);
    std::string dirPath() const;

private:
    struct Watch;
    void settle(const std::shared_ptr<Watch>& watch);
    void report(const std::shared_ptr<Watch>& watch);

    const double settleInterval_;
    mutable std::mutex mutex_;
    std::weak_ptr<KSDirectoryWatcherDelegate> _delegate;
    std::string _dirPath;
    std::shared_ptr<Watch> watch_;
    std::shared_ptr<platform::DispatchQueue> _notifyQueue;
};
