// The icon download after an import: placeholders whose picture is still at
// a web link get the downloaded file.

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSFileDownloader.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSURLExtension.h"
#include "io/import/TRImportFileWithBusyScreen.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/host/TRAlertPresenter.h"
#include "uikit/host/TROperationHost.h"

namespace {

constexpr double kIconDownloadTimeout = 10;

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Web link -> the icons waiting for it.
std::map<std::string, std::vector<uint64_t>>
iconsOfWebLinks(const TRImageInfosNeedDownload& infos) {
    // Grouping by link means one download per picture: icons 5 and 9 with the same link become one
    // entry holding {5, 9}. Links that are not web links are dropped here and keep their
    // placeholder.
    std::map<std::string, std::vector<uint64_t>> icons;
    for (const auto& [iconID, link] : infos)
        if (KSURL::isWebURL(link))
            icons[link].push_back(iconID);
    return icons;
}

// The panel's cancel button may be pressed before the downloader hands out
// its canceller, or after: either order stops the downloads.
class DownloadCancel {
public:
    void cancel() {
        // The canceller is copied under the lock but called after it is released, so a canceller
        // that leads back into this object cannot deadlock on the mutex.
        KSFileDownloader::Canceller canceller;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            canceller = canceller_;
        }
        if (canceller)
            canceller();
    }
    void setCanceller(KSFileDownloader::Canceller canceller) {
        // The flag is read in the same locked step that stores the canceller. If cancel() came
        // first, it found no canceller and this side makes the call; if it comes later, it finds
        // the stored one. A press between the two steps cannot get lost.
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            canceller_ = canceller;
            cancelled = cancelled_;
        }
        if (cancelled)
            canceller();
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    KSFileDownloader::Canceller canceller_;
};

// The file goes into every icon of its link: copied while more than one
// icon shares it, so the first update cannot take it from the others.
size_t updateIconsWithFile(const std::vector<uint64_t>& iconIDs, const std::string& filePath) {
    size_t updated = 0;
    // With one icon the file may be consumed by the update. With three icons it is false for all
    // three, and the source remains until the caller removes the whole folder.
    bool deleteSource = iconIDs.size() == 1;
    for (uint64_t iconID : iconIDs) {
        // Each icon gets its own update call, so a failure costs only that icon: the loop goes on
        // and the count stays lower.
        bool ok = TRUserDataDAO::updateWithQuitBlock(
            nullptr, nullptr, [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* error) {
                return dao.updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(
                    iconID, filePath, deleteSource, {}, nullptr, error);
            });
        if (ok)
            ++updated;
    }
    return updated;
}

// Worker side: answers the count of icons updated (0 after a cancel).
size_t downloadIcons(const std::map<std::string, std::vector<uint64_t>>& icons,
                     const std::shared_ptr<TROperationHost>& host,
                     const std::shared_ptr<DownloadCancel>& cancel) {
    // A fresh UUID gives each run its own folder, so two downloads cannot mix their files and the
    // removal at the end touches nothing else.
    std::string folder = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), KSFileDownloaderTemporaryDirectoryName),
        KSString::aUUID());
    KSError error;
    // Returning 0 here makes the final step show the same alert as when no icon could be
    // downloaded.
    if (!KSFileCreateDirectoryAtPath(folder, &error)) {
        KSLogError("Can not create folder for icon download: %@", error.description());
        return 0;
    }
    std::vector<std::string> links;
    for (const auto& entry : icons)
        links.push_back(entry.first);
    std::weak_ptr<TROperationHost> weakHost = host;
    // Blocks the worker until the files are there; the code below relies on the result being
    // complete. The canceller is handed out through the last callback while this call is still
    // running.
    auto files = KSFileDownloader::downloadFilesWithHrefsToDirAtPathWithTimeoutOnProgressCancel(
        links, folder, kIconDownloadTimeout,
        [weakHost](float fraction) {
            platform::DispatchQueue::main()->async([weakHost, fraction] {
                if (auto h = weakHost.lock())
                    h->updateDownloadingProgress(fraction);
            });
        },
        [cancel](KSFileDownloader::Canceller canceller) {
            cancel->setCanceller(std::move(canceller));
        });
    size_t updated = 0;
    // After a cancel even files that did arrive are not used, so the placeholders stay as the
    // import stored them.
    if (!cancel->isCancelled()) {
        for (const auto& [link, path] : files) {
            if (!path)
                continue;
            // A server may answer with an error page instead of a picture; checking the file
            // itself keeps such content out of the icon.
            if (!KSImageFileExtensionOfPath(*path, std::nullopt)) {
                KSLog("Downloaded icon is no image: %@", link);
                continue;
            }
            // The lookup uses the link as key and would throw for an unknown one, so the
            // downloader's result must carry the links exactly as they were passed in.
            updated += updateIconsWithFile(icons.at(link), *path);
        }
    }
    // Runs after a cancel too, and clears what the updates left behind: shared sources, files that
    // are no picture and those whose update failed.
    KSFileRemoveIfExistAtPath(folder);
    return updated;
}

// Shows the panel, downloads on the global queue and returns to the main queue for the alerts and
// done. It must start on the main thread because it touches the host directly.
void startDownload(std::map<std::string, std::vector<uint64_t>> icons, size_t expected,
                   std::shared_ptr<TROperationHost> host,
                   std::shared_ptr<TRAlertPresenter> presenter, std::function<void()> done) {
    // Shared by the panel's button, the worker and the final step, which run at different times
    // and on different threads; the last holder frees it.
    auto cancel = std::make_shared<DownloadCancel>();
    host->showDownloadingPanelWithTitleOnCancel(localized("Downloading"),
                                                [cancel] { cancel->cancel(); });
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async(
            [icons = std::move(icons), expected, host, presenter, cancel, done = std::move(done)] {
                size_t updated = downloadIcons(icons, host, cancel);
                platform::DispatchQueue::main()->async(
                    [updated, expected, host, presenter, cancel, done] {
                        host->hideAllBusyScreenAnimated(true);
                        // A cancel gets no alert, since the user asked for it.
                        if (!cancel->isCancelled()) {
                            if (updated == 0)
                                presenter->showAlertWithTitleMessage(
                                    std::nullopt, localized("Import_Download_Icons_Failed"));
                            else if (updated < expected)
                                presenter->showAlertWithTitleMessage(
                                    std::nullopt, localized("Import_Download_Icons_Some_Failed"));
                        }
                        // Runs after success, failure and cancel alike: the import itself is
                        // already stored, and the caller's completion and notification hang on
                        // this call.
                        done();
                    });
            });
}

} // namespace

// Each path has to reach done once: at once when there is nothing to fetch, after a refusal, or at
// the end of the download. A path that dropped it would leave the importing screen without its
// result.
void TRImportOfferIconDownload(const std::shared_ptr<platform::Dictionary>& results,
                               std::shared_ptr<TROperationHost> host,
                               std::shared_ptr<TRAlertPresenter> presenter,
                               std::function<void()> done) {
    std::shared_ptr<TRImageInfosNeedDownload> infos =
        KSDictionary::imageInfosNeedDownload(*results);
    std::map<std::string, std::vector<uint64_t>> icons;
    if (infos)
        icons = iconsOfWebLinks(*infos);
    // Also covers a missing list and one without web links. done then runs before this function
    // returns, so callers must not count on it being deferred.
    if (icons.empty()) {
        done();
        return;
    }
    size_t expected = infos->size();
    // The number told is that of distinct links, not icons: four icons sharing two links are
    // announced as 2.
    std::string message =
        localized("Import_Succeed") + "\n" +
        KSFormat(localized("Import_Download_Icons_Format"), (unsigned long long)icons.size());
    // The handler is mutable and moves its captures onward, so it is good for a single call; a
    // second one would find them emptied.
    presenter->showAlertWithTitleMessageButtonsCompletion(
        std::nullopt, message, {localized("No"), localized("Yes")},
        [icons = std::move(icons), expected, host, presenter,
         done = std::move(done)](int64_t button) mutable {
            // Buttons count from 0 in the order of the list, so 1 is "Yes"; any other value is
            // taken as a refusal.
            if (button != 1) {
                done();
                return;
            }
            startDownload(std::move(icons), expected, std::move(host), std::move(presenter),
                          std::move(done));
        });
}
