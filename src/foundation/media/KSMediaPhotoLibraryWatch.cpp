/*
 * Watches a photo library folder and its album folders and calls one callback when any of them
 * changes. The installed maker builds a KSMediaFolderWatch per root and starts it; a change of the
 * root scans again for new albums before the callback runs. The lock guards the map of watchers.
 */
#include "foundation/media/KSMediaPhotoLibraryWatch.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "foundation/files/KSDirectoryWatcher.h"
#include "platform/photos/FolderPhotoLibrary.h"

namespace {

// The watchers of one library folder: the folder itself (albums come and
// go) and each album folder in it (media come and go).
class KSMediaFolderWatch : public KSDirectoryWatcherDelegate,
                           public std::enable_shared_from_this<KSMediaFolderWatch> {
public:
    KSMediaFolderWatch(std::string root, std::function<void()> changed)
        : root_(std::move(root)), changed_(std::move(changed)) {}
    ~KSMediaFolderWatch() override {
        std::lock_guard guard(lock_);
        for (auto& [path, watcher] : watchers_)
            watcher->invalidate();
    }

    // Watches the folders there are now; new album folders join in.
    void watchFolders() {
        std::lock_guard guard(lock_);
        watchFolderLocked(root_);
        std::error_code ec;
        // The error_code forms keep a missing or vanishing folder from throwing; the scan just
        // stops. Names starting with a dot are skipped.
        for (fs_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) && it->path().filename().string().front() != '.')
                watchFolderLocked(it->path().string());
        }
    }

    void directoryDidChange(KSDirectoryWatcher& watcher) override {
        // watchFolders has released the lock when it returns, so the callback runs without it.
        if (watcher.dirPath() == root_)
            watchFolders();
        if (changed_)
            changed_();
    }

private:
    using fs_iterator = std::filesystem::directory_iterator;

    void watchFolderLocked(const std::string& path) {
        auto& watcher = watchers_[path];
        // Makes repeated scans harmless: active watchers stay, while one that has stopped is
        // started again on its path.
        if (watcher && watcher->isWatching())
            return;
        if (!watcher)
            watcher = std::make_shared<KSDirectoryWatcher>(shared_from_this());
        watcher->startMonitoringDirectory(path);
    }

    std::mutex lock_;
    const std::string root_;
    const std::function<void()> changed_;
    std::map<std::string, std::shared_ptr<KSDirectoryWatcher>> watchers_;
};

} // namespace

void KSMediaInstallPhotoLibraryFolderWatch() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::photos::FolderPhotoLibrary::setFolderWatchMaker(
            [](const std::string& root, std::function<void()> changed) -> std::shared_ptr<void> {
                // shared_from_this needs an owning shared_ptr, so watching starts after
                // construction, not in the constructor.
                auto watch = std::make_shared<KSMediaFolderWatch>(root, std::move(changed));
                watch->watchFolders();
                return watch;
            });
    });
}
