/*
 * Watches one folder and turns bursts of inotify events into single delegate calls. Each watch's
 * thread blocks in poll, empties the descriptor and queues settle() on the serial queue; settle()
 * posts report() to the main queue, and report() frees the thread for the next round. Two locks
 * are involved: mutex_ guards the watcher's delegate, path and current watch, while each Watch has
 * its own mutex for the flags its thread waits on. A new watch stops the old one first, and a
 * report still under way recognises its watch by comparing pointers.
 */
#include "foundation/files/KSDirectoryWatcher.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Clock.h"

// One watch of one folder: the inotify descriptor (the folder's entries
// added, removed or renamed) and the thread that waits on it. After each
// change the thread waits until the report has been delivered, so that a
// burst of changes gives one report per settling; changes meanwhile stay
// pending in the descriptor.
struct KSDirectoryWatcher::Watch {
    int notifyFD = -1;
    int wakeFD = -1;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool reportPending = false;

    ~Watch() { stop(); }

    // May run twice, from invalidate() and again from the destructor: by then the thread is no
    // longer joinable and both descriptors are -1, so the second call closes nothing.
    void stop() {
        {
            // Set under the mutex so that the thread cannot test the flag, miss the notification
            // and then sleep for good.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        // The condition variable cannot end a poll(), so the eventfd is made readable to wake a
        // thread that is blocked there.
        if (wakeFD >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeFD, &one, sizeof one);
        }
        // A thread cannot join itself, so a stop that runs on the watch's own thread detaches it
        // instead. Otherwise the join comes before the descriptors are closed, because the thread
        // polls and reads them.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach();
        if (notifyFD >= 0)
            ::close(notifyFD);
        if (wakeFD >= 0)
            ::close(wakeFD);
        notifyFD = wakeFD = -1;
    }

    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void reportDelivered() {
        {
            std::lock_guard lock(mutex);
            reportPending = false;
        }
        changed.notify_all();
    }

    // Reads everything pending without waiting.
    void drain() {
        // The events' contents are not used; only their arrival matters. The descriptor is
        // non-blocking, so read() fails once the queue is empty and the loop ends.
        alignas(inotify_event) char buffer[4096];
        while (::read(notifyFD, buffer, sizeof buffer) > 0) {
        }
    }

    template <typename Fire> void run(Fire fire) {
        while (true) {
            pollfd fds[2] = {{notifyFD, POLLIN, 0}, {wakeFD, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                // A signal may interrupt the wait without any event, so poll() is simply repeated.
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents || isStopping())
                return;
            // Emptied before the report is started: a change that arrives later stays readable and
            // makes the next poll() return at once.
            drain();
            {
                std::lock_guard lock(mutex);
                // Set before fire(), since reportDelivered() may run before fire() returns;
                // setting it afterwards would erase that delivery and leave the thread waiting.
                // The lock is released first because reportDelivered() takes it too.
                reportPending = true;
            }
            fire();
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !reportPending || stopping; });
            if (stopping)
                return;
        }
    }
};

KSDirectoryWatcher::KSDirectoryWatcher(double settleInterval)
    : settleInterval_(settleInterval),
      _notifyQueue(platform::DispatchQueue::createSerial("com.kesora.directorywatcher")) {}

KSDirectoryWatcher::KSDirectoryWatcher(const std::shared_ptr<KSDirectoryWatcherDelegate>& delegate,
                                       double settleInterval)
    : KSDirectoryWatcher(settleInterval) {
    _delegate = delegate;
}

KSDirectoryWatcher::~KSDirectoryWatcher() {
    invalidate();
}

std::shared_ptr<KSDirectoryWatcherDelegate> KSDirectoryWatcher::delegate() const {
    std::lock_guard lock(mutex_);
    return _delegate.lock();
}

void KSDirectoryWatcher::setDelegate(const std::shared_ptr<KSDirectoryWatcherDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    _delegate = delegate;
}

std::string KSDirectoryWatcher::dirPath() const {
    std::lock_guard lock(mutex_);
    return _dirPath;
}

bool KSDirectoryWatcher::isWatching() const {
    std::lock_guard lock(mutex_);
    return watch_ != nullptr;
}

void KSDirectoryWatcher::invalidate() {
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(mutex_);
        // Moving the pointer out leaves watch_ null, so isWatching() is false at once. The stop,
        // which may wait for the thread, then runs without holding mutex_.
        watch = std::move(watch_);
    }
    if (watch)
        watch->stop();
}

bool KSDirectoryWatcher::startMonitoringDirectory(const std::string& path) {
    invalidate();
    auto watch = std::make_shared<Watch>();
    {
        std::lock_guard lock(mutex_);
        // Stored before the watch is set up, so dirPath() names the new folder even when this call
        // returns false.
        _dirPath = path;
    }
    watch->notifyFD = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->notifyFD < 0)
        return false;
    // Writes to existing files are not in the mask: growth alone starts no report and is only seen
    // by the measuring in settle(). IN_ONLYDIR makes a path that is not a folder fail.
    uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
    if (path.empty() || ::inotify_add_watch(watch->notifyFD, path.c_str(), mask) < 0)
        return false; // the watch closes what it opened
    watch->wakeFD = ::eventfd(0, EFD_CLOEXEC);
    if (watch->wakeFD < 0)
        return false;
    std::weak_ptr<KSDirectoryWatcher> weakSelf = weak_from_this();
    // The thread gets weak pointers only. A strong one to the watch would keep alive the object
    // that owns the thread, and one to the watcher would prevent its destructor from stopping it.
    std::weak_ptr<Watch> weakWatch = watch;
    Watch* raw = watch.get();
    watch->thread = std::thread([raw, weakSelf, weakWatch] {
        raw->run([&] {
            auto current = weakWatch.lock();
            if (!current)
                return; // being stopped
            auto self = weakSelf.lock();
            // With the watcher gone nobody will report, so the round is completed here; otherwise
            // run() would wait until the stop.
            if (!self) {
                raw->reportDelivered();
                return;
            }
            // The queued settling holds both, so neither ends on this thread.
            self->_notifyQueue->async([self, current] { self->settle(current); });
        });
    });
    std::lock_guard lock(mutex_);
    watch_ = std::move(watch);
    return true;
}

void KSDirectoryWatcher::settle(const std::shared_ptr<Watch>& watch) {
    std::string path = dirPath();
    uint64_t size = filesTotalSizeInDirAtPath(path);
    // Sizes of 100, 300 and 300 take two intervals: 300 differs from 100 and becomes the new
    // reference, then matches. The sleep blocks the serial queue, so another settling waits its
    // turn.
    while (true) {
        std::this_thread::sleep_for(platform::steadyDurationFromSeconds(settleInterval_));
        uint64_t now = filesTotalSizeInDirAtPath(path);
        if (now == size)
            break;
        size = now;
    }
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, watch] { self->report(watch); });
}

void KSDirectoryWatcher::report(const std::shared_ptr<Watch>& watch) {
    // Called without mutex_ held, so the delegate may call invalidate() or start another watch
    // from its callback; the comparison below then notices it.
    if (auto delegate = this->delegate())
        delegate->directoryDidChange(*this);
    bool current;
    {
        std::lock_guard lock(mutex_);
        current = watch_ == watch;
    }
    if (!current || watch->isStopping()) {
        KSLogError("dirKQRef in kqueueFired is NULL!");
        return;
    }
    watch->reportDelivered();
}

uint64_t KSDirectoryWatcher::filesTotalSizeInDirAtPath(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return 0;
    uint64_t total = 0;
    // Files of 100 and 50 bytes beside a sub-folder and a hidden file give 150. The dot test also
    // drops "." and "..", links are not followed and so do not count, and an entry that vanishes
    // before fstatat() is skipped.
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            total += uint64_t(info.st_size);
    }
    ::closedir(dir);
    return total;
}
