#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/KSError.h"

class KSFileDownloader;
class TRBasicViewController;

// Fetching a custom icon's picture from its web link, for the icon library,
// chooser and editor. A link may come from an imported file and name
// anything, so only http, https and ftp are fetched; the body must decode as
// a picture and stay within kTRIconDownloadMaxBytes, or the download fails
// as one that got nothing, and the icon keeps what it had.

// The request time-out of icon downloads, seconds.
inline constexpr double kTRIconDownloadRequestTimeout = 6;
// The largest body taken as an icon.
inline constexpr uint64_t kTRIconDownloadMaxBytes = 32ull * 1024 * 1024;
// Titles and questions show the link cut in the middle to this length.
inline constexpr uint64_t kTRIconDownloadShortHrefLength = 30;

// The link as titles and questions show it.
std::string TRIconDownloadShortHref(const std::string& href);
// Whether the link is fetched at all: http://, https:// or ftp://.
bool TRIconDownloadCanFetchHref(const std::string& href);

enum class TRIconDownloadStatus : uint8_t { Downloaded, Failed, Cancelled };

// One download, run synchronously on a worker thread. The downloaded file
// lives in a scratch folder of its own and is removed by clearFile or at
// the latest when the task goes away, whatever the outcome.
class TRIconDownloadTask {
public:
    // Finite fractions only (the downloader reports infinity while the
    // total length is unknown).
    using Progress = std::function<void(float fraction)>;

    explicit TRIconDownloadTask(std::string href, double timeout = kTRIconDownloadRequestTimeout);
    ~TRIconDownloadTask();
    TRIconDownloadTask(const TRIconDownloadTask&) = delete;
    TRIconDownloadTask& operator=(const TRIconDownloadTask&) = delete;

    // Blocks until the end; never on the main thread. Failed fills the
    // error (a refused link, a network or HTTP failure, a body that is no
    // picture or too large); Cancelled after cancel().
    TRIconDownloadStatus run(Progress progress, KSError* error);
    // Any thread, before or during run().
    void cancel();
    bool isCancelled() const;

    const std::string& href() const { return href_; }
    // The checked picture after Downloaded, until clearFile.
    std::optional<std::string> filePath() const;
    // The file's lower-cased extension ("" without a file).
    std::string fileType() const;
    void clearFile();

private:
    TRIconDownloadStatus checkDownloadedFile(KSError* error);

    const std::string href_;
    const double timeout_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::shared_ptr<KSFileDownloader> downloader_;
    std::optional<std::string> filePath_;
};

// The screens' download: a progress panel titled "ChooseIcon_Download_Title"
// with the short link and a cancel button on the screen, the task on the
// default-priority global queue, then on the main queue all busy screens
// hide; a failure shows "PlaceStyle_Reload_Failed_TT" /
// "PlaceStyle_Reload_Failed_MSG" on the screen (a cancel shows nothing).
// The completion then gets the outcome and the task, whose file (on
// Downloaded) the caller stores; the file is removed after the completion
// returns. Nothing is called when the screen has gone meanwhile.
using TRIconDownloadCompletion =
    std::function<void(TRIconDownloadStatus status, const TRIconDownloadTask& task)>;
void TRIconDownloadStartInScreen(const std::shared_ptr<TRBasicViewController>& screen,
                                 const std::string& href, TRIconDownloadCompletion completion,
                                 double timeout = kTRIconDownloadRequestTimeout);
