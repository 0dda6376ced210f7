/*
 * Downloads an icon's picture to a file and accepts it only if it is within the size limit and can
 * be decoded. TRIconDownloadStartInScreen runs a task on a background queue, where run() blocks
 * until the downloader reports; progress and result then hop to the main queue. cancel() may come
 * from another thread meanwhile, so the downloader, the file path and the cancel flag are shared
 * under mutex_. The file belongs to the task and is just lent to the completion: it is cleared
 * right after that call.
 */
#include "style/icons/TRIconDownload.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <future>
#include <utility>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSFileDownloader.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

// Marks the refusals made here; an error from the downloader itself is passed on unchanged.
constexpr const char* kIconDownloadErrorDomain = "TRIconDownload";
// Error codes of the download's own refusals.
constexpr int64_t kIconDownloadRefusedLink = 1;
// Given both for a transfer stopped midway and for a finished file that is over the limit.
constexpr int64_t kIconDownloadTooLarge = 2;
// Covers a download that left no file as well as a file that cannot be decoded.
constexpr int64_t kIconDownloadNoPicture = 3;

std::string iconDownloadText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

bool iconDownloadHasPrefix(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

KSError iconDownloadError(int64_t code, const std::string& message) {
    return KSError::errorWithDomainCodeSimpleMessage(kIconDownloadErrorDomain, code, message);
}

} // namespace

// For titles and messages; the task itself is given the full link.
std::string TRIconDownloadShortHref(const std::string& href) {
    return KSString::stringByTuncateMiddleWithMaxLength(href, kTRIconDownloadShortHrefLength);
}

// run() asks this before it creates a downloader, so other schemes and plain paths cause no
// request.
bool TRIconDownloadCanFetchHref(const std::string& href) {
    return iconDownloadHasPrefix(href, "http://") || iconDownloadHasPrefix(href, "https://") ||
           iconDownloadHasPrefix(href, "ftp://");
}

TRIconDownloadTask::TRIconDownloadTask(std::string href, double timeout)
    : href_(std::move(href)), timeout_(timeout) {}

// The file does not outlive the task. Whoever wants to keep it has to move or copy it before.
TRIconDownloadTask::~TRIconDownloadTask() {
    clearFile();
}

// Blocks the calling thread until the downloader has reported, so call it off the main thread. On
// Downloaded the file is there and checked; on the other results it has been cleared.
TRIconDownloadStatus TRIconDownloadTask::run(Progress progress, KSError* error) {
    if (!TRIconDownloadCanFetchHref(href_)) {
        KSSetError(error, iconDownloadError(kIconDownloadRefusedLink,
                                            KSFormat("Icon link not fetched: %@", href_)));
        return TRIconDownloadStatus::Failed;
    }
    if (isCancelled())
        return TRIconDownloadStatus::Cancelled;
    auto downloader = KSFileDownloader::downloaderWithURL(href_);
    // The size is watched while the body arrives, so a huge answer stops
    // early instead of filling the disk first.
    auto tooLarge = std::make_shared<std::atomic<bool>>(false);
    // The downloader is handed the progress closure, and a strong pointer inside it could keep the
    // downloader alive through itself.
    std::weak_ptr<KSFileDownloader> weakDownloader = downloader;
    struct Outcome {
        std::optional<std::string> path;
        KSError error;
    };
    // Shared because a promise cannot be copied while the closure holding it may be.
    auto done = std::make_shared<std::promise<Outcome>>();
    // Setting a promise twice throws, so just the first report gets through.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    downloader->startDownloadWithTimeoutOnResponseReceivedDataCompletion(
        timeout_, {},
        [progress, tooLarge, weakDownloader](int64_t total, int64_t received, float fraction) {
            // The larger number decides. An announced size stops the transfer at once; if the
            // total is unknown, say -1 with 500 received, the received bytes count, and the cast
            // to unsigned sees 500.
            if (uint64_t(std::max<int64_t>(total, received)) > kTRIconDownloadMaxBytes) {
                // The exchange lets one report send the cancel, however many more arrive over the
                // limit.
                if (!tooLarge->exchange(true))
                    if (auto d = weakDownloader.lock())
                        d->cancel();
                return;
            }
            // A fraction worked out from an unknown total may be infinite or not a number, which a
            // progress bar cannot show.
            if (progress && std::isfinite(fraction))
                progress(fraction);
        },
        [done, reported](const std::optional<std::string>& path, bool, bool, const KSError& e,
                         bool* stop) {
            *stop = true;
            if (!reported->exchange(true))
                done->set_value(Outcome{path, e});
        });
    // cancel() reaches the downloader only once it has started: starting
    // clears a cancel made before, and the transfer would run on unseen.
    bool cancelledBeforeStart = false;
    {
        // Storing the downloader and reading the flag happen under one lock. A cancel() before
        // this point has set the flag, and one after it finds the downloader, so neither order
        // loses the cancel.
        std::lock_guard lock(mutex_);
        downloader_ = downloader;
        cancelledBeforeStart = cancelled_;
    }
    if (cancelledBeforeStart)
        downloader->cancel();
    // Waits here; if the report came already, the value is ready and this returns at once.
    Outcome outcome = done->get_future().get();
    const std::optional<std::string> path = outcome.error ? std::nullopt : outcome.path;
    const KSError downloadError = outcome.error;
    {
        std::lock_guard lock(mutex_);
        filePath_ = path;
    }
    // The order of these checks decides what is reported. The user's cancel comes first and is not
    // an error. The size comes next, because that stop is also made by cancelling the downloader
    // and would otherwise end as a plain missing file.
    if (isCancelled()) {
        clearFile();
        return TRIconDownloadStatus::Cancelled;
    }
    if (tooLarge->load()) {
        clearFile();
        KSSetError(error, iconDownloadError(kIconDownloadTooLarge,
                                            KSFormat("Icon larger than %llu bytes: %@",
                                                     kTRIconDownloadMaxBytes, href_)));
        return TRIconDownloadStatus::Failed;
    }
    if (downloadError || !path || downloader->hasCanceled()) {
        clearFile();
        KSSetError(error, downloadError ? downloadError
                                        : iconDownloadError(kIconDownloadNoPicture,
                                                            "Icon download gave no file"));
        return TRIconDownloadStatus::Failed;
    }
    return checkDownloadedFile(error);
}

// Whatever answered must be a picture the program can draw, and not too
// large, before it may replace an icon.
TRIconDownloadStatus TRIconDownloadTask::checkDownloadedFile(KSError* error) {
    auto path = filePath();
    KSError failure;
    if (!path) {
        failure = iconDownloadError(kIconDownloadNoPicture, "Icon download gave no file");
    } else if (KSFileSizeAtPath(*path) > kTRIconDownloadMaxBytes) {
        failure =
            iconDownloadError(kIconDownloadTooLarge, KSFormat("Icon larger than %llu bytes: %@",
                                                              kTRIconDownloadMaxBytes, href_));
    } else {
        KSImageDecodeOptions options;
        KSError decodeError;
        // The decoded image is not kept; decoding is the test. A web page sent in place of a
        // picture fails here and does not reach an icon.
        if (!KSImageCodecDecodeFile(*path, options, &decodeError))
            failure = iconDownloadError(
                kIconDownloadNoPicture,
                KSFormat("Icon download is no picture: %@ (%@)", href_, decodeError.description()));
    }
    if (!failure)
        return TRIconDownloadStatus::Downloaded;
    clearFile();
    KSSetError(error, failure);
    return TRIconDownloadStatus::Failed;
}

// May be called before, during or after run() and more than once. The flag is set even without a
// downloader, so a task cancelled early ends in run().
void TRIconDownloadTask::cancel() {
    std::shared_ptr<KSFileDownloader> downloader;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // Copied under the lock and called after it, so the downloader does not run with mutex_
        // held.
        downloader = downloader_;
    }
    if (downloader)
        downloader->cancel();
}

bool TRIconDownloadTask::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

std::optional<std::string> TRIconDownloadTask::filePath() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

// Taken from the file's name, not its content: "Icon.PNG" gives "png". Empty when there is no
// file.
std::string TRIconDownloadTask::fileType() const {
    auto path = filePath();
    return path ? KSString::lowercaseString(KSString::pathExtension(*path)) : std::string();
}

void TRIconDownloadTask::clearFile() {
    std::shared_ptr<KSFileDownloader> downloader;
    std::optional<std::string> path;
    {
        std::lock_guard lock(mutex_);
        downloader = downloader_;
        // The exchange empties the path in the same locked step, so a second call, such as the one
        // from the destructor, finds no path left to remove.
        path = std::exchange(filePath_, std::nullopt);
    }
    if (downloader)
        downloader->clearFile();
    if (path)
        KSFileRemoveIfExistAtPath(*path);
}

// Without a screen nothing starts and the completion is not called. Otherwise it runs on the main
// queue for success, failure and cancel alike, provided the screen still exists.
void TRIconDownloadStartInScreen(const std::shared_ptr<TRBasicViewController>& screen,
                                 const std::string& href, TRIconDownloadCompletion completion,
                                 double timeout) {
    if (!screen)
        return;
    auto task = std::make_shared<TRIconDownloadTask>(href, timeout);
    std::string shortHref = TRIconDownloadShortHref(href);
    // The button's closure shares the task, so it can be cancelled while the background queue is
    // blocked in run().
    screen->showDownloadingPanelWithTitleOnCancel(
        KSFormat(iconDownloadText("ChooseIcon_Download_Title"), shortHref),
        [task] { task->cancel(); });
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([task, weakScreen, shortHref, completion] {
            KSError error;
            auto status = task->run(
                [weakScreen](float fraction) {
                    platform::DispatchQueue::main()->async([weakScreen, fraction] {
                        if (auto s = weakScreen.lock())
                            s->updateProgress(fraction);
                    });
                },
                &error);
            // A cancel is left out of the log and gets no alert, being the user's own wish.
            if (status == TRIconDownloadStatus::Failed)
                KSLogError("Icon download failed: %@", error.description());
            platform::DispatchQueue::main()->async([task, weakScreen, shortHref, completion,
                                                    status] {
                auto screen = weakScreen.lock();
                if (screen) {
                    // The panel has to go before the alert or the completion puts something new on
                    // the screen.
                    screen->hideAllBusyScreenAnimated(true);
                    if (status == TRIconDownloadStatus::Failed)
                        screen->showAlertWithTitleMessageInViewController(
                            iconDownloadText("PlaceStyle_Reload_Failed_TT"),
                            KSFormat(iconDownloadText("PlaceStyle_Reload_Failed_MSG"), shortHref),
                            screen.get());
                    if (completion)
                        completion(status, *task);
                }
                // Outside the screen check, so the file is removed even if the screen has closed
                // and no completion ran.
                task->clearFile();
            });
        });
}
